// The software menu renderer: integer drawing of the model into 0xAARRGGBB
// pixels with a 5x7 font, scaled by whole multiples of a 224-line screen.
// Every pixel it writes is opaque.
#include <cstdio>
#include <cstring>

#include "savestate/runtime_ui_internal.h"

namespace {

// Seven rows per glyph, bit 4 the leftmost column; ' ' to '_'. Rows of
// characters the font lacks are all 0xFF and draw the fallback glyph.
constexpr uint8_t kNone = 0xFF;
// Each row is a five-bit mask: 14 is 01110, the middle three columns. glyph returns these seven
// rows for characters that have no entry of their own.
constexpr uint8_t kFallback[7] = {14, 17, 2, 4, 4, 0, 4};
// Indexed by character code minus 32, so the row order must follow the character codes and no row
// can be dropped. An entry written as {kNone} has 0xFF in its first row and zeros in the other
// six.
const uint8_t kGlyphs[64][7] = {
    {0, 0, 0, 0, 0, 0, 0},         // space
    {4, 4, 4, 4, 4, 0, 4},         // !
    {kNone},                       // "
    {10, 31, 10, 10, 31, 10, 0},   // #
    {kNone},                       // $
    {17, 2, 4, 4, 8, 16, 17},      // %
    {kNone},                       // &
    {4, 4, 2, 0, 0, 0, 0},         // '
    {2, 4, 8, 8, 8, 4, 2},         // (
    {8, 4, 2, 2, 2, 4, 8},         // )
    {kNone},                       // *
    {0, 4, 4, 31, 4, 4, 0},        // +
    {0, 0, 0, 0, 6, 6, 4},         // ,
    {0, 0, 0, 31, 0, 0, 0},        // -
    {0, 0, 0, 0, 0, 6, 6},         // .
    {1, 2, 2, 4, 8, 8, 16},        // /
    {14, 17, 19, 21, 25, 17, 14},  // 0
    {4, 12, 4, 4, 4, 4, 14},       // 1
    {14, 17, 1, 2, 4, 8, 31},      // 2
    {30, 1, 1, 14, 1, 1, 30},      // 3
    {2, 6, 10, 18, 31, 2, 2},      // 4
    {31, 16, 16, 30, 1, 1, 30},    // 5
    {14, 16, 16, 30, 17, 17, 14},  // 6
    {31, 1, 2, 4, 8, 8, 8},        // 7
    {14, 17, 17, 14, 17, 17, 14},  // 8
    {14, 17, 17, 15, 1, 1, 14},    // 9
    {0, 4, 4, 0, 4, 4, 0},         // :
    {kNone},                       // ;
    {2, 4, 8, 16, 8, 4, 2},        // <
    {0, 0, 31, 0, 31, 0, 0},       // =
    {8, 4, 2, 1, 2, 4, 8},         // >
    {14, 17, 1, 2, 4, 0, 4},       // ?
    {kNone},                       // @
    {14, 17, 17, 31, 17, 17, 17},  // A
    {30, 17, 17, 30, 17, 17, 30},  // B
    {14, 17, 16, 16, 16, 17, 14},  // C
    {30, 17, 17, 17, 17, 17, 30},  // D
    {31, 16, 16, 30, 16, 16, 31},  // E
    {31, 16, 16, 30, 16, 16, 16},  // F
    {14, 17, 16, 23, 17, 17, 15},  // G
    {17, 17, 17, 31, 17, 17, 17},  // H
    {14, 4, 4, 4, 4, 4, 14},       // I
    {7, 2, 2, 2, 18, 18, 12},      // J
    {17, 18, 20, 24, 20, 18, 17},  // K
    {16, 16, 16, 16, 16, 16, 31},  // L
    {17, 27, 21, 21, 17, 17, 17},  // M
    {17, 25, 21, 19, 17, 17, 17},  // N
    {14, 17, 17, 17, 17, 17, 14},  // O
    {30, 17, 17, 30, 16, 16, 16},  // P
    {14, 17, 17, 17, 21, 18, 13},  // Q
    {30, 17, 17, 30, 20, 18, 17},  // R
    {15, 16, 16, 14, 1, 1, 30},    // S
    {31, 4, 4, 4, 4, 4, 4},        // T
    {17, 17, 17, 17, 17, 17, 14},  // U
    {17, 17, 17, 17, 17, 10, 4},   // V
    {17, 17, 17, 21, 21, 21, 10},  // W
    {17, 17, 10, 4, 10, 17, 17},   // X
    {17, 17, 10, 4, 4, 4, 4},      // Y
    {31, 1, 2, 4, 8, 16, 31},      // Z
    {14, 8, 8, 8, 8, 8, 14},       // [
    {kNone},                       // backslash
    {14, 2, 2, 2, 2, 2, 14},       // ]
    {kNone},                       // ^
    {0, 0, 0, 0, 0, 0, 31},        // _
};

// Lower case shares the capital shapes: 'g' becomes 'G', code 71, which is entry 39. The result
// points into static tables and always has seven rows.
const uint8_t *glyph(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    // The range test has to come before the table lookup, since it keeps the index within 0 to 63.
    // Testing the first row is enough to spot a lacking glyph, because a drawn row never exceeds
    // 31.
    if (c < ' ' || c > '_' || kGlyphs[c - ' '][0] == kNone) return kFallback;
    return kGlyphs[c - ' '];
}

// Colours are 0xRRGGBB with no alpha byte; Canvas::fill adds the opaque alpha and takes the
// strength as a separate argument.
struct Palette {
    uint32_t panel, accent, dim, border, text, selection;
};
const Palette kPlayStation = {0x121725, 0x2D7CFF, 0x7D89A2, 0x283147, 0xE8EBF5, 0x202C45};
const Palette kOther = {0x131A28, 0x9A5CFF, 0x8690A8, 0x2B3550, 0xEBEDF6, 0x242F46};

// Matches on the first two letters in either case, so "PSX" and "ps1" both give kPlayStation. A
// null, empty or one-letter word gives kOther, and the second letter is read only after the first
// has matched.
const Palette &palette_for(const char *word) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (word && lower(word[0]) == 'p' && lower(word[1]) == 's') return kPlayStation;
    return kOther;
}

// A view of the caller's pixels that owns nothing. The methods are const because they change only
// what px points at. All drawing ends in fill, so clipping is done in that one place.
struct Canvas {
    uint32_t *px;
    int w, h;
    size_t stride; // in pixels
    int s;

    // A clipped rectangle at alpha a (255 writes the colour).
    void fill(int x, int y, int rw, int rh, uint32_t c, int a) const {
        // The far edges come from the unclipped x and y, so clipping trims the rectangle and does
        // not shift it: x = -3 with rw = 10 paints columns 0 to 6.
        int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
        const int x1 = x + rw > w ? w : x + rw, y1 = y + rh > h ? h : y + rh;
        // Zero and negative sizes end here too, which lets callers pass computed sizes, such as
        // the side bars of a border in a very low box.
        if (x1 <= x0 || y1 <= y0 || a <= 0) return;
        const uint32_t opaque = 0xFF000000u | (c & 0xFFFFFFu);
        const uint32_t cr = (c >> 16) & 0xFF, cg = (c >> 8) & 0xFF, cb = c & 0xFF;
        // The two weights add up to 255, so a blended channel stays within 0 to 255. Colour 200
        // over 100 at alpha 130 gives (200 * 130 + 100 * 125) / 255 = 150, rounded down.
        const uint32_t ka = uint32_t(a > 255 ? 255 : a), ko = 255 - ka;
        for (int yy = y0; yy < y1; yy++) {
            uint32_t *row = px + size_t(yy) * stride;
            // Full strength skips reading the old pixels, so an opaque fill does not depend on
            // what the buffer held before.
            if (ka == 255) {
                for (int xx = x0; xx < x1; xx++) row[xx] = opaque;
                continue;
            }
            for (int xx = x0; xx < x1; xx++) {
                const uint32_t o = row[xx];
                const uint32_t r = (cr * ka + ((o >> 16) & 0xFF) * ko) / 255;
                const uint32_t g = (cg * ka + ((o >> 8) & 0xFF) * ko) / 255;
                const uint32_t b = (cb * ka + (o & 0xFF) * ko) / 255;
                // The old alpha byte is ignored and replaced by 0xFF.
                row[xx] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        }
    }
    // An opaque border of thickness t inside the rectangle.
    void border(int x, int y, int rw, int rh, int t, uint32_t c) const {
        // Top and bottom bars take the full width and the side bars only the height between them,
        // so no corner is painted twice.
        fill(x, y, rw, t, c, 255);
        fill(x, y + rh - t, rw, t, c, 255);
        fill(x, y + t, t, rh - 2 * t, c, 255);
        fill(x + rw - t, y + t, t, rh - 2 * t, c, 255);
    }
    // Text at scale s, stopping before a glyph that would pass limit.
    void text(int x, int y, const char *str, uint32_t c, int limit) const {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str ? str : ""); *p; p++) {
            // Bytes from 128 up draw nothing and take no room. width_of skips the same bytes, and
            // the two must agree or right-aligned text would drift.
            if (*p >= 128) continue;
            // Only the five inked columns have to fit; the blank sixth may pass the limit. The
            // first glyph that does not fit ends the whole string.
            if (x + 5 * s > limit) return;
            const uint8_t *g = glyph(*p);
            for (int r = 0; r < 7; r++)
                for (int b = 0; b < 5; b++)
                    if (g[r] & (16 >> b)) fill(x + b * s, y + r * s, s, s, c, 255);
            x += 6 * s;
        }
    }
    // n counts bytes, not drawn characters, and its default measures up to the terminator. The gap
    // after the last glyph is included: three characters at scale 2 give 36, though the ink ends
    // at 34.
    int width_of(const char *str, size_t n = size_t(-1)) const {
        int chars = 0;
        for (size_t i = 0; str && str[i] && i < n; i++) chars += static_cast<unsigned char>(str[i]) < 128;
        return chars * 6 * s;
    }
    // Text ending at limit; one too wide for [from, limit) starts at from
    // and is cut at the limit instead of falling off the left.
    void text_right(int from, int limit, int y, const char *str, uint32_t c) const {
        // Since the width includes the trailing gap, the ink ends one scaled pixel short of limit.
        const int x = limit - width_of(str);
        text(x < from ? from : x, y, str, c, limit);
    }
};

// Collects up to eight lines as pointers into the ui's own strings, measures the widest, then
// draws one box with the lines inside it. The body lines are not terminated, so each pointer goes
// with its length.
void draw_toast(const RecompRuntimeUi *ui, const Canvas &cv, const Palette &pal) {
    const char *lines[8];
    size_t lens[8];
    int count = 0;
    if (ui->toast_title[0]) {
        lines[count] = ui->toast_title;
        lens[count++] = std::strlen(ui->toast_title);
    }
    // Lines past the eighth are dropped. An empty line in the middle keeps its place, while a
    // newline at the very end adds no line.
    for (const char *p = ui->toast_body; *p && count < 8;) {
        const char *nl = std::strchr(p, '\n');
        const size_t n = nl ? size_t(nl - p) : std::strlen(p);
        lines[count] = p;
        lens[count++] = n;
        if (!nl) break;
        p = nl + 1;
    }
    if (count == 0) return;
    const int s = cv.s;
    int widest = 0;
    for (int i = 0; i < count; i++) {
        const int w = cv.width_of(lines[i], lens[i]);
        if (w > widest) widest = w;
    }
    // Leaves 4 * s of padding on either side of the widest line, then caps the box at the canvas
    // width less two pixels.
    int w = widest + 8 * s;
    if (w > cv.w - 2) w = cv.w - 2;
    // A line takes 9 * s, seven glyph rows and two blank. Two lines at scale 1 make a box 24 high,
    // with 4 pixels free above and below the text.
    const int h = count * 9 * s + 6 * s;
    const int x = (cv.w - w) / 2, y = 4 * s;
    cv.fill(x, y, w, h, pal.panel, int(230.0f * ui->opacity));
    // s / 2 would be 0 at scale 1 and the border would vanish, hence the separate case.
    cv.border(x, y, w, h, s == 1 ? 1 : s / 2, pal.accent);
    const bool titled = ui->toast_title[0] != 0;
    for (int i = 0; i < count; i++) {
        char line[320];
        // The copy gives the line the terminator that text needs; a line over 319 bytes is cut to
        // that length.
        const size_t n = lens[i] < sizeof line - 1 ? lens[i] : sizeof line - 1;
        std::memcpy(line, lines[i], n);
        line[n] = 0;
        cv.text(x + 4 * s, 8 * s + i * 9 * s, line, titled && i == 0 ? pal.accent : pal.text, x + w - 4 * s);
    }
}

// Paints from back to front, each step over the one before. The row loop also notes what is
// selected, which the footer needs later. Drawing changes the model in one respect: it counts down
// status_frames.
void draw_menu(RecompRuntimeUi *ui, const Canvas &cv, const Palette &pal) {
    const int s = cv.s, W = cv.w, H = cv.h;
    // 1. The backdrop: 130 at the default dim, in single precision.
    const float dim_alpha = 130.0f * ui->dim / (150.0f / 255.0f);
    // A dim of 150/255 gives 130 and a dim of 1 gives about 221. Large values are capped while
    // still a float, before the conversion to int.
    cv.fill(0, 0, W, H, 0x000000, dim_alpha >= 255.0f ? 255 : int(dim_alpha));
    // 2. The panel.
    const int pw = 244 * s < W - 12 * s ? 244 * s : W - 12 * s;
    const int x0 = (W - pw) / 2;
    cv.fill(x0, 6 * s, pw, H - 12 * s, pal.panel, int(238.0f * ui->opacity));
    cv.border(x0, 6 * s, pw, H - 12 * s, s, pal.accent);
    // 3. The header: title left, subtitle or folder path right.
    const int left = x0 + 8 * s, limit = x0 + pw - 8 * s;
    const char *title = ui->d.title ? ui->d.title : "Settings";
    char right[256];
    if (ui->in_section && ui->depth > 0)
        recomp_runtime_ui_page_title(ui, right, sizeof right);
    else
        std::snprintf(right, sizeof right, "%s", ui->d.subtitle ? ui->d.subtitle : "");
    int dy = 0;
    int right_y = 14 * s;
    // Title and right-hand text share a line only if both fit with a gap of 4 * s. In a 244-wide
    // panel at scale 1 that is 37 characters together; from 38 on, the right text drops a line and
    // dy moves the divider and rows down with it.
    if (cv.width_of(title) + cv.width_of(right) + 4 * s > pw - 16 * s) {
        right_y = 24 * s;
        dy = 10 * s;
    }
    cv.text(left, 14 * s, title, pal.accent, limit);
    cv.text_right(left, limit, right_y, right, pal.dim);
    // 4. The divider.
    cv.fill(left, 30 * s + dy, pw - 16 * s, s, pal.border, 255);
    // 5. The rows; the selection stays on the last visible line.
    const int first_y = 38 * s + dy, pitch = 15 * s;
    // The 34 * s held back at the bottom is for the footer. At height 224 and scale 1 this gives
    // 152 / 15 = 10 rows, or 9 when the header takes two lines.
    int visible = (H - 34 * s - first_y) / pitch;
    // At least one row is kept on a very low canvas, which also keeps the unsigned arithmetic for
    // first valid.
    if (visible < 1) visible = 1;
    const size_t rows = recomp_runtime_ui_view_row_count(ui), sel = recomp_runtime_ui_view_selected_row(ui);
    // With 10 visible rows and row 12 selected, first is 3 and rows 3 to 12 are shown.
    const size_t first = sel < size_t(visible) ? 0 : sel - size_t(visible) + 1;
    const RecompRuntimeUiItem *selected_item = nullptr;
    bool folder_selected = false;
    for (size_t i = first; i < rows && i < first + size_t(visible); i++) {
        RecompRuntimeUiRow row;
        // A row that cannot be fetched leaves its line blank; the others keep their places because
        // y comes from the index.
        if (!recomp_runtime_ui_view_row(ui, i, &row)) continue;
        const int y = first_y + int(i - first) * pitch;
        const bool is_sel = i == sel;
        if (is_sel) {
            // The bar is exactly one pitch high and starts 3 * s above the text, so it never runs
            // into the neighbouring rows' bars.
            cv.fill(x0 + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, pal.selection, 255);
            selected_item = row.item;
            folder_selected = ui->in_section && !row.item;
        }
        // A row without an item is a folder: it gets a ">" in the last glyph cell before the limit
        // instead of a value.
        if (!row.item) {
            cv.text(left, y, row.label, is_sel ? pal.text : pal.dim, limit);
            cv.text(limit - 5 * s, y, ">", is_sel ? pal.accent : pal.dim, limit);
            continue;
        }
        // A disabled row can be selected and gets the bar, but its text stays dim.
        const bool lit = is_sel && row.enabled;
        // The value is placed first because its left edge sets where the label must stop, 8 * s
        // before it.
        const int value_x = limit - cv.width_of(row.value);
        cv.text(value_x, y, row.value, lit ? pal.accent : pal.dim, limit);
        cv.text(left, y, row.label, lit ? pal.text : pal.dim, value_x - 8 * s);
    }
    // 6. The footer hint.
    cv.fill(left, H - 38 * s, pw - 16 * s, s, pal.border, 255);
    const char *hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (ui->in_section && selected_item && selected_item->help && selected_item->help[0])
        hint = selected_item->help;
    else if (folder_selected)
        hint = "ENTER OPEN  ESC BACK";
    // A hint too wide for the panel takes two lines, broken at the last
    // blank that fits, above the status line.
    const size_t room = size_t((limit - left - 5 * s) / (6 * s) + 1);
    const size_t length = std::strlen(hint);
    size_t cut = room;
    while (cut > 0 && hint[cut] != ' ') cut--;
    // A long hint with no blank to break at stays on one line, and text cuts it at the limit.
    if (length <= room || cut == 0) {
        cv.text(left, H - 31 * s, hint, pal.dim, limit);
    } else {
        char first_line[256];
        size_t end = cut;
        while (end > 0 && hint[end - 1] == ' ') end--;
        // With room for 38, the default hint of 47 characters breaks after "CHANGE", and "ENTER
        // ACCEPT" goes on the second line.
        std::snprintf(first_line, sizeof first_line, "%.*s", int(end), hint);
        const char *rest = hint + cut;
        while (*rest == ' ') rest++;
        cv.text(left, H - 35 * s, first_line, pal.dim, limit);
        cv.text(left, H - 26 * s, rest, pal.dim, limit);
    }
    // 7. The status line, counted down per drawn frame.
    if (ui->status_frames > 0) {
        // The count falls only when the menu is drawn, so a status set while the menu is closed
        // keeps its full time.
        cv.text_right(left, limit, H - 18 * s, ui->status, pal.accent);
        ui->status_frames--;
    }
}

} // namespace

// The stride is in bytes and must hold at least width pixels; bad arguments return with nothing
// drawn. When the menu is closed and no toast is visible, the pixels are left as they were.
extern "C" void recomp_runtime_ui_render_argb8888(RecompRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                                  int stride) {
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < width * 4) return;
    // Whole multiples only: height 480 gives 2 and 720 gives 3, while anything under 448 gives 1.
    const int s = height / 224 < 1 ? 1 : height / 224;
    const Canvas cv{pixels, width, height, size_t(stride) / 4, s};
    const Palette &pal = palette_for(ui->d.platform);
    if (ui->open) draw_menu(ui, cv, pal);
    // Drawn after the menu so that a toast lies on top of it.
    if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, cv, pal);
}
