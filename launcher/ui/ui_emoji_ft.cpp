#include "launcher/ui/ui_emoji_ft.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_util.h"

namespace {

constexpr int kMaxSide = 1024;

// The colour font, opened at the first use.
struct EmojiFont {
    std::string path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    bool tried = false;
    bool ok = false;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t *font = nullptr;
};
EmojiFont s_ft;

// Opens the font once per process; a missing or unusable font is said once
// and leaves emoji as text for the whole run.
bool open_font() {
    if (s_ft.tried) return s_ft.ok;
    s_ft.tried = true;
    const char *path = s_ft.path.c_str();
    const char *why = nullptr;
    if (!launcher_util::readable_file(path)) why = "is missing";
    else if (FT_Init_FreeType(&s_ft.lib) != 0) why = "cannot be read: FreeType did not start";
    else if (FT_New_Face(s_ft.lib, path, 0, &s_ft.face) != 0) why = "is not a font FreeType opens";
    else if (!FT_HAS_COLOR(s_ft.face) || s_ft.face->num_fixed_sizes <= 0) why = "has no colour bitmaps";
    if (why) {
        std::fprintf(stderr, "[rui] colour emoji font %s %s; emoji are shown as text\n", path, why);
        if (s_ft.face) FT_Done_Face(s_ft.face), s_ft.face = nullptr;
        if (s_ft.lib) FT_Done_FreeType(s_ft.lib), s_ft.lib = nullptr;
        return false;
    }
    s_ft.font = hb_ft_font_create_referenced(s_ft.face);
    s_ft.ok = s_ft.font != nullptr;
    return s_ft.ok;
}

// The smallest strike at least px tall (downscaling keeps detail), else the
// tallest there is.
int pick_strike(int px) {
    int best = -1, tallest = 0;
    for (int i = 0; i < s_ft.face->num_fixed_sizes; i++) {
        const int h = s_ft.face->available_sizes[i].height;
        if (h > s_ft.face->available_sizes[tallest].height) tallest = i;
        if (h >= px && (best < 0 || h < s_ft.face->available_sizes[best].height)) best = i;
    }
    return best >= 0 ? best : tallest;
}

// The glyph the whole sequence shapes to, or 0 when it does not become
// exactly one glyph of the font.
unsigned single_glyph(const char *text, size_t length) {
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, int(length), 0, int(length));
    hb_buffer_guess_segment_properties(buf);
    // Variation selectors and joiners the font does not fold into a
    // ligature would otherwise stay behind as invisible glyphs.
    hb_buffer_set_flags(buf, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_shape(s_ft.font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const unsigned glyph = count == 1 ? info[0].codepoint : 0;
    hb_buffer_destroy(buf);
    return glyph;
}

// Premultiplied BGRA rows into straight RGBA.
void straighten(const FT_Bitmap &bm, std::vector<uint8_t> &out) {
    const int w = int(bm.width), h = int(bm.rows);
    out.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; y++) {
        const uint8_t *row = bm.buffer + (bm.pitch >= 0 ? ptrdiff_t(y) : ptrdiff_t(y - h + 1)) * bm.pitch;
        for (int x = 0; x < w; x++) {
            const uint8_t *s = row + x * 4;
            uint8_t *d = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const unsigned a = s[3];
            const unsigned c[3] = {s[2], s[1], s[0]};
            for (int k = 0; k < 3; k++) {
                const unsigned v = a == 0 || a == 255 ? c[k] : c[k] * 255u / a;
                d[k] = uint8_t(v > 255 ? 255 : v);
            }
            d[3] = uint8_t(a);
        }
    }
}

} // namespace

extern "C" {

int recomp_emoji_render_freetype(const char *text, size_t length, int px, RecompEmojiImage *out) {
    if (!out) return 0;
    *out = RecompEmojiImage{};
    if (!text || !length || px <= 0 || px > kMaxSide || !open_font()) return 0;
    if (FT_Select_Size(s_ft.face, pick_strike(px)) != 0) return 0;
    hb_ft_font_changed(s_ft.font);
    const unsigned glyph = single_glyph(text, length);
    if (!glyph || FT_Load_Glyph(s_ft.face, glyph, FT_LOAD_COLOR) != 0) return 0;
    const FT_Bitmap &bm = s_ft.face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0 || !bm.buffer) return 0;
    // Height px, the width keeping the strike's shape (rounded half up).
    const long w = (long(bm.width) * px * 2 + long(bm.rows)) / (2 * long(bm.rows));
    if (w < 1 || w > kMaxSide) return 0;
    std::vector<uint8_t> straight;
    straighten(bm, straight);
    return ui::emoji_box_scale(straight.data(), int(bm.width), int(bm.rows), size_t(bm.width) * 4, int(w), px, out);
}

const char *recomp_emoji_freetype_name(void) { return open_font() ? "freetype" : "none"; }

} // extern "C"

namespace ui {

void emoji_ft_set_font_for_test(const char *path) {
    // The font opened before is let go, so the next use opens this one.
    if (s_ft.font) hb_font_destroy(s_ft.font);
    if (s_ft.face) FT_Done_Face(s_ft.face);
    if (s_ft.lib) FT_Done_FreeType(s_ft.lib);
    s_ft = EmojiFont{};
    s_ft.path = path ? path : "";
    emoji_backend_forget_for_test();
}

} // namespace ui
