// Whether a font file's bytes are a font the toolkit's rasteriser can open:
// the toolkit stops the program on one it cannot, so each file is tried
// here, with the same rasteriser, before it is handed over.
#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

namespace ui {

bool font_data_usable(const void *data, size_t size) {
    if (!data || size < 12) return false;
    const auto *bytes = static_cast<const unsigned char *>(data);
    const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || size_t(offset) >= size) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, bytes, offset) != 0;
}

} // namespace ui
