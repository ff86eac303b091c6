/*
 * Finds emoji sequences in UTF-8 text, draws each one once as an RGBA sprite and swaps it in
 * displayed text for a single three-byte code point that the font atlas maps to that sprite.
 * emoji_display registers and encodes the sequences, and emoji_restore turns the code points back
 * into the original bytes. Pictures come from a loaded flag sheet first and from the FreeType
 * renderer otherwise. Both directions share one registry, in which a sprite's index fixes its code
 * point. For the atlas the order is emoji_atlas_render at a pixel size, emoji_atlas_reserve before
 * the font atlas is built, then emoji_atlas_place once it is.
 */
#include "launcher/ui/ui_emoji.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_util.h"
#include "launcher/ui/ui_emoji_ft.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"
#include "platform/image_decode.h"

namespace {

// Both ends are inclusive. The tables of these must stay sorted by lo and free of overlaps,
// because in_set searches them by bisection.
struct Range {
    uint32_t lo, hi;
};

// Code points that are an emoji by themselves.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that are an emoji only with the presentation selector U+FE0F.
constexpr Range kTextPresentation[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr uint32_t kZwj = 0x200D, kVs16 = 0xFE0F, kKeycap = 0x20E3;
constexpr uint32_t kRegionalA = 0x1F1E6, kRegionalZ = 0x1F1FF;
constexpr uint32_t kToneLo = 0x1F3FB, kToneHi = 0x1F3FF;
// Tag characters follow a base emoji to spell out a variant of it; the cancel tag closes the run.
constexpr uint32_t kTagLo = 0xE0020, kTagHi = 0xE007E, kCancelTag = 0xE007F;
// The size in bytes, terminator included, that emoji_restore assumes for its output buffer.
constexpr size_t kRestoreCap = 1024;

// upper_bound finds the first range that starts after cp, so only the range before it can hold cp.
// For U+2615 it stops at 0x2648, and the range before, 0x2614 to 0x2615, contains it. When even
// the first range starts after cp there is no range before it, hence the test against set.
template <size_t N> bool in_set(const Range (&set)[N], uint32_t cp) {
    const Range *r = std::upper_bound(set, set + N, cp, [](uint32_t v, const Range &x) { return v < x.lo; });
    return r != set && cp <= (r - 1)->hi;
}

bool regional(uint32_t cp) { return cp >= kRegionalA && cp <= kRegionalZ; }
bool tone(uint32_t cp) { return cp >= kToneLo && cp <= kToneHi; }

// One code point at s (n bytes left): its length, or 1 with U+FFFD for a
// byte that does not start a complete form. Overlong forms and surrogates
// are not refused: nothing here turns them into anything else.
size_t utf8_decode(const unsigned char *s, size_t n, uint32_t *cp) {
    *cp = 0xFFFD;
    if (!n) return 0;
    const unsigned c = s[0];
    size_t len;
    uint32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // The lead byte gives the length and the top bits of the value, and each further byte adds
        // six. C2 A9 starts with v = 2 and ends as (2 << 6) | 0x29 = 0xA9.
        len = 2, v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, v = c & 0x07;
    } else {
        return 1;
    }
    // A form cut off by the end of the text counts as one bad byte, which also keeps the loop
    // below from reading past n.
    if (len > n) return 1;
    for (size_t i = 1; i < len; i++) {
        // Only the lead byte is skipped, so decoding resumes at the byte that broke the form,
        // which may itself start a character. *cp still holds U+FFFD here.
        if ((s[i] & 0xC0) != 0x80) return 1;
        v = (v << 6) | (s[i] & 0x3F);
    }
    *cp = v;
    return len;
}

// The code point at s, with its length in *len (0 at the end).
uint32_t peek(const unsigned char *s, size_t n, size_t *len) {
    uint32_t cp = 0;
    *len = utf8_decode(s, n, &cp);
    // At the end utf8_decode leaves U+FFFD; it becomes 0 so that the end is not mistaken for a bad
    // byte.
    return *len ? cp : 0;
}

// The length of the emoji element at the start of s, 0 if none.
size_t scan_element(const unsigned char *s, size_t n) {
    size_t l0 = 0;
    const uint32_t cp = peek(s, n, &l0);
    if (!l0) return 0;
    size_t at = l0, l = 0;
    // At most two regional indicators are taken per call, so a run of four splits into two flags.
    // One without a partner is still an element of its own.
    if (regional(cp)) {
        const uint32_t next = peek(s + at, n - at, &l);
        return l && regional(next) ? at + l : at;
    }
    // Keycaps: the base is plain ASCII, so it counts only when U+20E3 follows, with or without the
    // selector between. "1" U+FE0F U+20E3 gives 1 + 3 + 3 = 7 bytes, while a bare "1" gives 0 and
    // stays text.
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
        uint32_t next = peek(s + at, n - at, &l);
        if (l && next == kVs16) at += l, next = peek(s + at, n - at, &l);
        return l && next == kKeycap ? at + l : 0;
    }
    if (in_set(kEmojiPresentation, cp)) {
        uint32_t next = peek(s + at, n - at, &l);
        if (l && next == kVs16) at += l, next = peek(s + at, n - at, &l);
        // The tone code points lie inside the 0x1F300 to 0x1F64F range, so one standing alone is
        // an element too; the second test keeps it from swallowing another tone after it. A
        // four-byte base with a tone makes 8 bytes.
        if (l && tone(next) && !tone(cp)) at += l, next = peek(s + at, n - at, &l);
        // Tags count only when the cancel tag ends them.
        size_t tags = at;
        while (l && next >= kTagLo && next <= kTagHi) tags += l, next = peek(s + tags, n - tags, &l);
        // At least one tag must precede the cancel tag. Otherwise at stays behind the base and the
        // tags are left as text.
        if (tags > at && l && next == kCancelTag) at = tags + l;
        return at;
    }
    if (in_set(kTextPresentation, cp)) {
        uint32_t next = peek(s + at, n - at, &l);
        // Without the selector these are ordinary symbols and stay text. U+2764 alone gives 0,
        // U+2764 U+FE0F gives 6 bytes.
        if (!l || next != kVs16) return 0;
        at += l;
        next = peek(s + at, n - at, &l);
        if (l && tone(next)) at += l;
        return at;
    }
    return 0;
}

// Writes up to room bytes of s (n bytes) at out + *w without splitting a
// UTF-8 character; false when not all of it fitted.
bool put(char *out, size_t *w, size_t room, const char *s, size_t n) {
    // *w must not exceed room on entry, as room - *w is unsigned. The function keeps that true for
    // the next call, since it never advances *w beyond room.
    const size_t fit = *w + n > room ? launcher_util::utf8_fit(s, room - *w) : n;
    std::memcpy(out + *w, s, fit);
    *w += fit;
    return fit == n;
}

// Holds for U+0800 to U+FFFF only, the range of three-byte forms, and writes no terminator. U+E000
// becomes EE 80 80.
void encode3(uint32_t cp, char *b) {
    b[0] = char(0xE0 | (cp >> 12));
    b[1] = char(0x80 | ((cp >> 6) & 0x3F));
    b[2] = char(0x80 | (cp & 0x3F));
}

// Moves a rendered image into the sprite and counts its bytes.
void take_image(ui::EmojiSprite &sp, RecompEmojiImage &img) {
    sp.width = img.width;
    sp.height = img.height;
    // The pixels are tightly packed, four bytes each with no row padding. They are copied into the
    // vector, and the renderer's own buffer is released below.
    sp.pixels.assign(img.pixels, img.pixels + size_t(img.width) * size_t(img.height) * 4);
    sp.ready = true;
    ui::emoji_registry().sprite_bytes += sp.pixels.size();
    recomp_emoji_free(&img);
}

// The renderers' state: the flag sheet (RGBA rows of sheet_w pixels, 26 x
// 26 cells, with whether each cell has a visible pixel) and whether the
// colour font renderer draws, asked once.
struct FontProbe {
    // Kept apart from backend_ok so that a renderer that failed is not asked again on each call.
    bool probed = false;
    bool backend_ok = false;
};
struct EmojiRenderers {
    std::vector<uint8_t> sheet;
    int sheet_w = 0, cell_w = 0, cell_h = 0;
    // Indexed by the first letter as row and the second as column, like the sheet itself.
    bool present[26][26] = {};
    FontProbe font;
};

// The module's state: the sprites drawn so far and the renderers.
struct EmojiState {
    ui::EmojiRegistry registry;
    EmojiRenderers render;
};
EmojiState s_emoji;

int letter_index(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

// Draws U+1F600 at 16 pixels as the test; whatever comes out decides for the rest of the run,
// until the state is reset.
void probe() {
    if (s_emoji.render.font.probed) return;
    s_emoji.render.font.probed = true;
    RecompEmojiImage img{};
    s_emoji.render.font.backend_ok = recomp_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) != 0;
    recomp_emoji_free(&img);
}

// Rounds to nearest with halves going up: 5 / 2 gives (10 + 2) / 4 = 3. den must not be 0.
uint64_t round_div(uint64_t num, uint64_t den) { return (2 * num + den) / (2 * den); }

} // namespace

extern "C" {

// Reports the first sequence at or after start. The position counts from the beginning of text,
// not from start, and the outputs stay untouched when the result is 0.
int recomp_emoji_scan(const char *text, size_t length, size_t start, size_t *out_pos, size_t *out_len) {
    if (!text || !out_pos || !out_len) return 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t at = start; at < length;) {
        size_t n = scan_element(s + at, length - at);
        if (!n) {
            uint32_t cp = 0;
            // At least one byte is consumed here because at < length, so malformed text cannot
            // stall the loop.
            at += utf8_decode(s + at, length - at, &cp);
            continue;
        }
        // Joined elements make one sequence; a joiner with nothing after
        // it stays text.
        for (;;) {
            size_t l = 0;
            const uint32_t next = peek(s + at + n, length - at - n, &l);
            if (!l || next != kZwj) break;
            // The part behind the joiner must be an element itself. Two four-byte emoji joined
            // this way give 4 + 3 + 4 = 11 bytes; otherwise the sequence ends before the joiner.
            const size_t more = scan_element(s + at + n + l, length - at - n - l);
            if (!more) break;
            n += l + more;
        }
        *out_pos = at;
        *out_len = n;
        return 1;
    }
    return 0;
}

// *out is emptied before the arguments are checked, so after a failure the caller holds an empty
// image rather than stale pointers.
int recomp_emoji_render(const char *text, size_t length, int px, RecompEmojiImage *out) {
    if (!out) return 0;
    *out = RecompEmojiImage{};
    if (!text || !length || px <= 0) return 0;
    char a = 0, b = 0;
    // The sheet wins over the font for the flags it has. A pair whose cell is blank falls through
    // to the font.
    if (recomp_emoji_flags_code(text, length, &a, &b) && recomp_emoji_flags_has(a, b))
        return recomp_emoji_flags_render(a, b, px, out);
    probe();
    return s_emoji.render.font.backend_ok ? recomp_emoji_render_freetype(text, length, px, out) : 0;
}

// Releases with std::free, so a renderer must allocate pixels with malloc, as emoji_box_scale
// does. Clearing the struct makes a second call free only null.
void recomp_emoji_free(RecompEmojiImage *image) {
    if (!image) return;
    std::free(image->pixels);
    *image = RecompEmojiImage{};
}

int recomp_emoji_backend_available(void) {
    probe();
    return s_emoji.render.font.backend_ok ? 1 : 0;
}

const char *recomp_emoji_backend_name(void) { return recomp_emoji_backend_available() ? "freetype" : "none"; }

// Replaces the sheet but does not redraw sprites already registered; those pick it up when
// emoji_atlas_render runs with a different size.
int recomp_emoji_flags_load(const char *path) {
    if (!path || !*path) return 0;
    const PsxImageLimits limits{kPsxImagePng, 8192, 64ull << 20};
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string error;
    // Decoding goes into locals, so a file that fails here or at the size check leaves the
    // previous sheet in use.
    if (!psx_image_decode_file(path, limits, px, w, h, error)) return 0;
    // The sheet is a grid of 26 by 26 letters and needs whole cells: 1300 x 780 gives cells of 50
    // x 30.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        std::fprintf(stderr, "[rui] flag sheet %s is %dx%d; both sides must be multiples of 26\n", path, w, h);
        return 0;
    }
    EmojiRenderers &fs = s_emoji.render;
    fs.sheet = std::move(px);
    fs.sheet_w = w;
    fs.cell_w = w / 26;
    fs.cell_h = h / 26;
    for (int r = 0; r < 26; r++)
        for (int c = 0; c < 26; c++) {
            bool any = false;
            for (int y = 0; y < fs.cell_h && !any; y++) {
                const uint8_t *row = &fs.sheet[(size_t(r * fs.cell_h + y) * size_t(w) + size_t(c * fs.cell_w)) * 4];
                // Byte 3 of a pixel is its alpha. One non-zero alpha is enough to make the flag
                // present and ends the search of the cell.
                for (int x = 0; x < fs.cell_w && !any; x++) any = row[x * 4 + 3] != 0;
            }
            fs.present[r][c] = any;
        }
    return 1;
}

int recomp_emoji_flags_available(void) { return s_emoji.render.sheet.empty() ? 0 : 1; }

int recomp_emoji_flags_has(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    // The order matters: a letter_index of -1 stops the chain before it can index present.
    return r >= 0 && c >= 0 && !s_emoji.render.sheet.empty() && s_emoji.render.present[r][c] ? 1 : 0;
}

// Exactly one flag is accepted: 8 bytes are two regional indicators of four each. U+1F1E9 U+1F1EA
// gives 'D' and 'E'. Either output may be null.
int recomp_emoji_flags_code(const char *text, size_t length, char *first, char *second) {
    if (!text || length != 8) return 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    uint32_t a = 0, b = 0;
    if (utf8_decode(s, 8, &a) != 4 || utf8_decode(s + 4, 4, &b) != 4 || !regional(a) || !regional(b)) return 0;
    if (first) *first = char('A' + (a - kRegionalA));
    if (second) *second = char('A' + (b - kRegionalA));
    return 1;
}

int recomp_emoji_flags_render(char first, char second, int px, RecompEmojiImage *out) {
    if (!out) return 0;
    *out = RecompEmojiImage{};
    if (px <= 0 || !recomp_emoji_flags_has(first, second)) return 0;
    const EmojiRenderers &fs = s_emoji.render;
    // px is the height, and the width follows the cell's proportions, rounded to nearest. A 50 x
    // 30 cell at 16 gives (1600 + 30) / 60 = 27.
    const long w = (long(fs.cell_w) * px * 2 + fs.cell_h) / (2L * fs.cell_h);
    if (w < 1) return 0;
    const int r = letter_index(first), c = letter_index(second);
    const uint8_t *cell = &fs.sheet[(size_t(r * fs.cell_h) * size_t(fs.sheet_w) + size_t(c * fs.cell_w)) * 4];
    return ui::emoji_box_scale(cell, fs.cell_w, fs.cell_h, size_t(fs.sheet_w) * 4, int(w), px, out);
}

} // extern "C"

namespace ui {

// Both target sizes must be positive, as they are divided by. On success the caller owns
// out->pixels and releases them with recomp_emoji_free; when the allocation fails out is not
// touched.
int emoji_box_scale(const uint8_t *src, int src_w, int src_h, size_t stride, int dst_w, int dst_h, RecompEmojiImage *out) {
    uint8_t *dst = static_cast<uint8_t *>(std::malloc(size_t(dst_w) * size_t(dst_h) * 4));
    if (!dst) return 0;
    // Output row i covers source rows [i*src_h/dst_h, (i+1)*src_h/dst_h),
    // at least one and clipped to the source; columns alike.
    auto span = [](int i, int src, int dst, int *lo, int *hi) {
        *lo = int(int64_t(i) * src / dst);
        *hi = std::max(*lo + 1, int(int64_t(i + 1) * src / dst));
        *hi = std::min(*hi, src);
    };
    for (int y = 0; y < dst_h; y++) {
        int y0, y1;
        // Shrinking 5 rows to 2 makes row 0 cover 0 and 1 and row 1 cover 2 to 4. Enlarging 2 rows
        // to 4 makes rows 0 and 1 both read source row 0.
        span(y, src_h, dst_h, &y0, &y1);
        for (int x = 0; x < dst_w; x++) {
            int x0, x1;
            span(x, src_w, dst_w, &x0, &x1);
            uint64_t sum[3] = {0, 0, 0}, alpha = 0, count = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const uint8_t *p = src + size_t(sy) * stride + size_t(sx) * 4;
                    // Colours are weighted by alpha so that invisible pixels do not darken the
                    // edges. An opaque red pixel averaged with a transparent one stays 255 red,
                    // with alpha 255 / 2 rounded to 128.
                    for (int k = 0; k < 3; k++) sum[k] += uint64_t(p[k]) * p[3];
                    alpha += p[3];
                    count++;
                }
            uint8_t *d = dst + (size_t(y) * size_t(dst_w) + size_t(x)) * 4;
            // With no alpha at all there is no weight to divide by, so the pixel becomes
            // transparent black.
            if (!count || !alpha) {
                std::memset(d, 0, 4);
                continue;
            }
            for (int k = 0; k < 3; k++) d[k] = uint8_t(round_div(sum[k], alpha));
            d[3] = uint8_t(round_div(alpha, count));
        }
    }
    out->width = int32_t(dst_w);
    out->height = int32_t(dst_h);
    out->pixels = dst;
    return 1;
}

// capacity includes the terminator. out must not overlap text, because out is cleared before text
// is read.
void emoji_display(const char *text, char *out, size_t capacity) {
    if (!out || !capacity) return;
    out[0] = '\0';
    if (!text || !*text) return;
    EmojiRegistry &reg = emoji_registry();
    const size_t len = std::strlen(text), room = capacity - 1;
    size_t w = 0, at = 0, pos = 0, n = 0;
    // Pieces are written in order until one does not fit; the output ends
    // there.
    while (at < len) {
        if (!recomp_emoji_scan(text, len, at, &pos, &n)) {
            put(out, &w, room, text + at, len - at);
            break;
        }
        if (!put(out, &w, room, text + at, pos - at)) break;
        at = pos + n;
        int index = -1;
        // Until a pixel size is set nothing is registered, and sequences go out as their own
        // bytes. The same happens to new sequences once the sprite count or byte limit is reached.
        // The byte total is tested before drawing, so the last image may carry it past the limit.
        if (reg.px > 0) {
            const std::string seq(text + pos, n);
            const auto found = reg.lookup.find(seq);
            if (found != reg.lookup.end()) {
                index = found->second;
            } else if (reg.sprites.size() < size_t(kEmojiMaxSprites) && reg.sprite_bytes <= kEmojiMaxSpriteBytes) {
                // A sequence that cannot be drawn stays registered without
                // an image, so it is not tried again.
                index = int(reg.sprites.size());
                EmojiSprite sp;
                sp.sequence = seq;
                // The code point is derived from the position in the vector. Sprites may therefore
                // only be appended: removing or reordering them would change what text already
                // converted shows and restores to.
                sp.codepoint = kEmojiSpriteBase + uint32_t(index);
                RecompEmojiImage img{};
                if (recomp_emoji_render(seq.data(), seq.size(), reg.px, &img)) {
                    take_image(sp, img);
                    // The font atlas does not hold this sprite yet; the flag stays set until
                    // emoji_atlas_place has run.
                    reg.atlas_dirty = true;
                }
                reg.sprites.push_back(std::move(sp));
                reg.lookup.emplace(seq, index);
            }
        }
        if (index >= 0 && reg.sprites[size_t(index)].ready) {
            // The three bytes are written whole or not at all, since a partial form could not be
            // restored.
            if (w + 3 > room) break;
            encode3(reg.sprites[size_t(index)].codepoint, out + w);
            w += 3;
        } else if (!put(out, &w, room, text + pos, n)) {
            break;
        }
    }
    out[w] = '\0';
}

// The inverse of emoji_display. No capacity is passed: out must hold kRestoreCap bytes. The result
// can be longer than the input, as three bytes may stand for a flag of eight, and it ends before
// the first piece that does not fit.
void emoji_restore(const char *text, char *out) {
    if (!out) return;
    out[0] = '\0';
    if (!text) return;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    const EmojiRegistry &reg = emoji_registry();
    const size_t len = std::strlen(text), room = kRestoreCap - 1;
    size_t w = 0;
    for (size_t at = 0; at < len;) {
        uint32_t cp = 0;
        const size_t l = utf8_decode(s + at, len - at, &cp);
        const char *piece = text + at;
        size_t n = l;
        // ready is not asked: text converted earlier may still hold the code point of a sprite
        // whose image was since dropped. Code points beyond the registered ones are copied
        // unchanged.
        if (l == 3 && cp >= kEmojiSpriteBase && cp < kEmojiSpriteBase + reg.sprites.size()) {
            const std::string &seq = reg.sprites[cp - kEmojiSpriteBase].sequence;
            piece = seq.data();
            n = seq.size();
        }
        if (w + n > room) break;
        std::memcpy(out + w, piece, n);
        w += n;
        // Reading advances by the input's length l, while writing advanced by the length n of the
        // piece.
        at += l;
    }
    out[w] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf) return 0;
    char plain[kRestoreCap], shown[kRestoreCap];
    // Restoring first lets new input join an emoji already shown as a sprite. A skin tone typed
    // behind one would otherwise stand alone, since the scan does not see a sprite's code point as
    // an emoji.
    emoji_restore(data->Buf, plain);
    emoji_display(plain, shown, sizeof shown);
    const int shown_len = int(std::strlen(shown));
    // Unchanged text keeps its cursor and selection. A form that would not fit with its terminator
    // is not applied either.
    if (std::strcmp(shown, data->Buf) == 0 || shown_len >= data->BufSize) return 0;
    // The cursor goes behind the display form of what stood before it.
    char head[kRestoreCap];
    const int cursor = std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, int(sizeof head) - 1));
    std::memcpy(head, data->Buf, size_t(cursor));
    head[cursor] = '\0';
    char head_plain[kRestoreCap], head_shown[kRestoreCap];
    emoji_restore(head, head_plain);
    emoji_display(head_plain, head_shown, sizeof head_shown);
    // The head is converted on its own, so a cursor inside a sequence can make it longer than the
    // whole shown text; the position is cut to that length.
    const int at = std::min(int(std::strlen(head_shown)), shown_len);
    // The edit goes through ImGui's own calls, which keep BufTextLen current and mark the buffer
    // as changed. They also move the cursor, so it is set afterwards.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
    return 0;
}

void np_draw_country_flag(const LauncherTheme *t, const char *code) {
    // The first test fails on an empty string, so code[1] is not read past its terminator. Only
    // the first two letters count, in either case.
    if (!code || letter_index(code[0]) < 0 || letter_index(code[1]) < 0) return;
    const char a = char('A' + letter_index(code[0])), b = char('A' + letter_index(code[1]));
    // The colour font is trusted to have every flag; without it, only the
    // sheet's flags are pictures.
    const bool as_emoji = recomp_emoji_backend_available() || recomp_emoji_flags_has(a, b);
    const char letters[3] = {a, b, '\0'};
    if (as_emoji) {
        // The letters' regional indicators differ in the last byte only: A is A6, D is A9 and Z is
        // BF, the highest value a continuation byte can take.
        const char pair[9] = {'\xF0', '\x9F', '\x87', char(0xA6 + (a - 'A')),
                              '\xF0', '\x9F', '\x87', char(0xA6 + (b - 'A')), '\0'};
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        item_log_add(shown);
        item_log_tooltip(letters);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", letters);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%s]", letters);
        ImGui::TextColored(colour(t ? t : current_theme(), kDimText), "%s", text);
        item_log_add(text);
    }
    // Leaves the line open so that the next item, such as a name, follows the flag. An invalid
    // code returns earlier and leaves the layout alone.
    ImGui::SameLine(0.0f, 6.0f);
}

// Redraws the registered sequences for a new size. Sequences, indices and code points stay, so
// text already converted remains valid.
void emoji_atlas_render(int px) {
    EmojiRegistry &reg = emoji_registry();
    if (px == reg.px) return;
    reg.px = px;
    reg.sprite_bytes = 0;
    for (EmojiSprite &sp : reg.sprites) {
        sp.pixels.clear();
        sp.ready = false;
        sp.width = sp.height = 0;
        // Past the byte limit the remaining sprites lose their images, and emoji_display writes
        // their sequences as text until another size is rendered.
        if (reg.sprite_bytes > kEmojiMaxSpriteBytes) continue;
        RecompEmojiImage img{};
        if (recomp_emoji_render(sp.sequence.data(), sp.sequence.size(), px, &img)) take_image(sp, img);
    }
}

void emoji_atlas_reserve(ImFont *font, float size) {
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    EmojiRegistry &reg = emoji_registry();
    for (EmojiSprite &sp : reg.sprites) {
        // An index from an earlier atlas means nothing in the new one; -1 makes emoji_atlas_place
        // skip the sprite.
        sp.atlas_rect = -1;
        if (!font || !sp.ready) continue;
        // The advance leaves one pixel after the picture, and the offset centres it in the line:
        // size 20 and height 16 move it down by 2.
        sp.atlas_rect = atlas->AddCustomRectFontGlyph(font, ImWchar(sp.codepoint), sp.width, sp.height,
                                                      float(sp.width + 1), ImVec2(0.0f, (size - float(sp.height)) * 0.5f));
    }
}

// Needs the rectangles of emoji_atlas_reserve and a built atlas, because their positions are known
// only after packing.
void emoji_atlas_place(ImFont *font) {
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    unsigned char *tex = nullptr;
    int tw = 0, th = 0;
    EmojiRegistry &reg = emoji_registry();
    for (const EmojiSprite &sp : reg.sprites) {
        if (!sp.ready || sp.atlas_rect < 0) continue;
        // The sprites are written into the RGBA texture the renderer
        // uploads; the first one makes it from the built atlas.
        if (!tex) atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(sp.atlas_rect);
        if (!tex || !r || !r->IsPacked()) continue;
        // The smaller of rectangle and sprite limits the copy, so neither the sprite's rows nor
        // the neighbours in the texture are overrun.
        const int rows = std::min(int(r->Height), sp.height), cols = std::min(int(r->Width), sp.width);
        for (int y = 0; y < rows && r->Y + y < th; y++)
            std::memcpy(tex + (size_t(r->Y + y) * size_t(tw) + r->X) * 4, &sp.pixels[size_t(y) * size_t(sp.width) * 4],
                        size_t(std::min(cols, tw - int(r->X))) * 4);
        // The text colour must not tint a picture.
        if (font)
            if (ImFontGlyph *g = const_cast<ImFontGlyph *>(font->FindGlyphNoFallback(ImWchar(sp.codepoint)))) g->Colored = 1;
    }
    reg.atlas_dirty = false;
}

EmojiRegistry &emoji_registry() { return s_emoji.registry; }

// Forgets the sprites and the pixel size but keeps the sheet and the font probe.
void emoji_reset_for_test() { s_emoji.registry = EmojiRegistry{}; }

// Makes the next query draw the test emoji again; sheet and sprites stay.
void emoji_backend_forget_for_test() { s_emoji.render.font = FontProbe{}; }

// Drops the sheet together with the font probe, while sprites already drawn keep their images.
void emoji_renderers_reset_for_test() { s_emoji.render = EmojiRenderers{}; }

} // namespace ui
