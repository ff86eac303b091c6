// Post-effect presets: the "pfx 1" parser over any text, with the loader of
// built-in shaders so that no file is opened.
#include <cstddef>
#include <cstdint>
#include <string>

#include "postfx/pfx_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    static PfxChain chain;
    char msg[256];
    pfx_chain_parse(text.c_str(), "fuzz", pfx_builtin_only, "", &chain, msg, sizeof msg);
    pfx_chain_free(&chain);
    return 0;
}
