// A native-text catalog in JSON, and every translation it accepts laid
// out in glyph codes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xlate/native_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QuorvalenV4::NativeTextCatalog catalog;
    std::string error;
    if (!catalog.load(std::string_view(reinterpret_cast<const char *>(data), size), "fr", error)) return 0;
    std::map<uint32_t, uint16_t> glyphs;
    for (uint32_t c = 0x21; c < 0x7F; c++) glyphs[c] = static_cast<uint16_t>(c);
    const QuorvalenV4::NativeTextLayout layout{16, 4, 0x20, 0x100, 0x200, 0x400, 0, 0};
    for (const auto &kv : catalog.entries()) {
        std::vector<uint16_t> codes;
        QuorvalenV4::native_text_encode(kv.second.translation, glyphs, layout, codes, error);
    }
    return 0;
}
