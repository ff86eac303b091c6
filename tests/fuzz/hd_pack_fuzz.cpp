// An HD texture pack folder holding one replacement image (the input):
// the pack opened, the image looked up, decoded and preloaded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "hdtex/hd_texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string root = [] {
        const std::string r = qvfuzz::scratch_dir() + "/pack";
        std::filesystem::create_directories(r);
        return r;
    }();
    qvfuzz::write_scratch("pack/12345678-9abcdef0.png", data, size);
    HdTexturePack *pack = nullptr;
    char msg[256];
    if (hd_texture_pack_create(root.c_str(), &pack, msg, sizeof msg) != 1) return 0;
    HdTexturePreloadStats stats;
    hd_texture_pack_preload(pack, 64u << 20, 1, &stats);
    HdTexturePixels px;
    if (hd_texture_pack_acquire_decoded(pack, 0x12345678u, 0x9abcdef0u, &px) == 1) hd_texture_pixels_release(&px);
    hd_texture_pack_destroy(pack);
    return 0;
}
