// The HD texture pack's "HDT1" tracking blob, as a save state's side file
// brings it: check and load must agree, a loaded blob saves back to the
// same bytes, and the loaded tracking survives writes and draws over it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hdtex/hd_texture_pack.h"

namespace {

HdTexturePack *pack() {
    static HdTexturePack *p = [] {
        qvfuzz::write_scratch("00000001-index.png", "not decoded here");
        HdTexturePack *made = nullptr;
        char msg[128];
        if (!hd_texture_pack_create(qvfuzz::scratch_dir().c_str(), &made, msg, sizeof msg)) std::abort();
        return made;
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint16_t> vram(HD_TEXTURE_VRAM_WORDS);
    HdTexturePack *p = pack();
    const int valid = hd_texture_pack_tracking_state_check(data, size);
    if (hd_texture_pack_tracking_state_load(p, data, size) != valid) std::abort();
    if (!valid) return 0;
    uint8_t *saved = nullptr;
    size_t length = 0;
    if (!hd_texture_pack_tracking_state_save(p, &saved, &length) || length != size ||
        std::memcmp(saved, data, size) != 0)
        std::abort();
    std::free(saved);
    // Draws and writes over whatever the blob laid out.
    for (int i = 0; i < 4; i++) {
        const uint8_t b = size > 24 + (size_t)i ? data[24 + i] : 0;
        hd_texture_pack_match_draw(p, b & 0x1F | (b & 0x60) << 2, 0, 480, b, (uint8_t)(b * 7), 0, 255, vram.data(),
                                   vram.size(), nullptr);
        hd_texture_pack_invalidate(p, b * 13, b * 5, 1 + b % 64, 1 + b % 32);
    }
    char text[512];
    hd_texture_pack_debug_uploads_at(p, 10, 10, text, sizeof text);
    hd_texture_pack_track_upload(p, 1000, 500, 64, 32, vram.data(), vram.size(), nullptr);
    return 0;
}
