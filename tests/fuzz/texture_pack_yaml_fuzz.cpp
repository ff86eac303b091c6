// A config.yaml texture pack: the input cut at a NUL byte into config.yaml
// (settings and aliases) and one replacement image, opened as a pack and
// the image decoded within a fixed budget.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "hdtex/duck_texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string root = [] {
        const std::string r = qvfuzz::scratch_dir() + "/yamlpack";
        std::filesystem::create_directories(r + "/textures");
        return r;
    }();
    const auto parts = qvfuzz::split_input(data, size, 2);
    qvfuzz::write_scratch("yamlpack/config.yaml", parts[0]);
    const std::string image = parts.size() > 1 ? parts[1] : "";
    qvfuzz::write_scratch("yamlpack/textures/replacement.png", image);
    const DuckTexturePackOps *ops = duck_texture_pack_builtin_ops();
    char msg[256];
    DuckTexturePack *pack = nullptr;
    if (ops->create(root.c_str(), &pack, msg, sizeof msg) == 1) {
        DuckTexturePackInfo info;
        ops->get_info(pack, &info);
        ops->destroy(pack);
    }
    uint32_t w = 0, h = 0;
    ops->image_decode(reinterpret_cast<const uint8_t *>(image.data()), image.size(), 16u << 20, &w, &h, msg,
                      sizeof msg);
    return 0;
}
