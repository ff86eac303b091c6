// A post-effect preset file with the shader files it names read from its
// folder: the input cut at NUL bytes into the preset and two shader files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "postfx/pfx_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool made = [] {
        std::filesystem::create_directories(qvfuzz::scratch_dir() + "/pfx");
        return true;
    }();
    (void)made;
    const auto parts = qvfuzz::split_input(data, size, 3);
    qvfuzz::write_scratch("pfx/a.glsl", parts.size() > 1 ? parts[1] : "");
    qvfuzz::write_scratch("pfx/b.glsl", parts.size() > 2 ? parts[2] : "");
    const std::string preset = qvfuzz::write_scratch("pfx/preset.pfx", parts[0]);
    static PfxChain chain;
    char msg[256];
    pfx_chain_load_file(preset.c_str(), &chain, msg, sizeof msg);
    pfx_chain_free(&chain);
    return 0;
}
