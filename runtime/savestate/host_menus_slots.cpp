// The save-state menu image: a 640 x 480 slot picker the presenters lay
// over the game while the host's save-state menu loop runs. It keeps only
// what it shows (open, selected slot, the reason saving is unavailable)
// and draws again only when one of them, or the slot files, changed.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "savestate/host_keymap.h"
#include "savestate/host_menus.h"
#include "savestate/host_menus_seam.h"
#include "savestate/overlay_canvas.h"
#include "savestate/overlay_font.h"
#include "savestate/savestate_slots.h"

namespace {

constexpr int kW = 640, kH = 480, kSlots = 12;
constexpr int kThumbW = SAVESTATE_THUMB_W, kThumbH = SAVESTATE_THUMB_H;
constexpr int kBoxW = 136, kBoxH = 102;

constexpr uint32_t kBackground = 0xFF0F1118u, kPanel = 0xFF171B25u, kMuted = 0xFFB8BDC8u, kRange = 0xFF7F8796u;
constexpr uint32_t kGold = 0xFFFFD24Du, kRowFill = 0xFF191D27u, kRowBorder = 0xFF303746u, kRowText = 0xFFE2E5EBu;
constexpr uint32_t kSelFill = 0xFF2B2830u, kNewBox = 0xFF242A35u, kNewFrame = 0xFF3A4352u, kGrey = 0xFF707887u;

// dirty starts true, so the first image asked for while the menu is open gets drawn. Thumbnails
// are kept at their stored size and scaled at each redraw.
struct Menu {
    bool open;
    int slot;
    char reason[96];
    bool dirty = true;
    uint64_t redraws;
    uint32_t image[kW * kH];
    bool has_thumb[kSlots];
    uint32_t thumb[kSlots][kThumbW * kThumbH];
};
Menu s_menu;

// Points straight into s_menu, so the drawing helpers below need no canvas argument.
const OverlayCanvas kCanvas = {s_menu.image, kW, kH};

void fill(int x, int y, int w, int h, uint32_t c) { overlay_canvas_fill(&kCanvas, x, y, w, h, c); }

// A w x h box whose edge, t pixels thick, lies inside it.
void framed(int x, int y, int w, int h, uint32_t inside, uint32_t edge, int t) {
    // overlay_canvas_frame draws outside its rectangle, so the rectangle is inset by t to keep the
    // edge in the box: 592 x 108 at (24, 58) with t 2 has a 588 x 104 inside at (26, 60).
    fill(x + t, y + t, w - 2 * t, h - 2 * t, inside);
    overlay_canvas_frame(&kCanvas, x + t, y + t, w - 2 * t, h - 2 * t, t, edge);
}

void text(int x, int y, const char *s, uint32_t c) { overlay_font8_draw_text(s_menu.image, kW, kH, x, y, s, c); }

// The title's letters twice as wide as the font's.
void text_wide(int x, int y, const char *s, uint32_t c) {
    // Bit 0 of a glyph row is its leftmost pixel, so bit b lands at x + 2 * b and a letter
    // advances by 16.
    for (; *s; s++, x += 16) {
        const uint8_t *g = overlay_font8_glyph(*s);
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++)
                if ((g[r] >> b) & 1) fill(x + 2 * b, y + r, 2, 1, c);
    }
}

// The square, which the rewind panel does not show, as a 16 x 16 mask, bit 15 the leftmost column.
const uint16_t kSquare[16] = {0x0000, 0x7FFE, 0x7FFE, 0x6006, 0x6006, 0x6006, 0x6006, 0x6006,
                              0x6006, 0x6006, 0x6006, 0x6006, 0x6006, 0x7FFE, 0x7FFE, 0x0000};

void square(int x, int y, uint32_t c) {
    for (int r = 0; r < 16; r++)
        for (int b = 0; b < 16; b++)
            if (kSquare[r] & (0x8000u >> b)) fill(x + b, y + r, 1, 1, c);
}

// Paints the whole image from back to front, so nothing of the previous picture needs erasing. All
// twelve slots are read through the ports each time; the dirty flag is what keeps that from
// happening on every presented frame.
void redraw() {
    const HostMenusPorts &p = host_menus_ports();
    fill(0, 0, kW, kH, kBackground);
    fill(0, 0, kW, 36, kPanel);
    fill(0, 416, kW, kH - 416, kPanel);
    text_wide(24, 14, "SAVE STATES", 0xFFFFFFFFu);
    char key[32] = "";
    const char *label = host_keymap_label(HOST_KEY_SAVE_STATE_MENU, key, sizeof key);
    char line[96];
    std::snprintf(line, sizeof line, "%s MENU", label && label[0] ? label : "F7");
    text(432, 18, line, kMuted);
    for (int slot = 0; slot < kSlots; slot++) {
        s_menu.has_thumb[slot] = p.read_thumb(slot, s_menu.thumb[slot], kThumbW, kThumbH) == 1;
        // Alpha is forced to opaque whatever the slot held. This also runs after a failed read,
        // where has_thumb keeps the pixels off the screen.
        for (uint32_t &px : s_menu.thumb[slot]) px |= 0xFF000000u;
    }
    // Three rows are shown, the selected one in the middle except at the ends of the list. Slot 0
    // gives first 0, slot 5 gives 4 (rows 4 to 6), and slot 11 gives 10, cut to 9 (rows 9 to 11).
    int first = s_menu.slot - 1;
    first = first < 0 ? 0 : first > kSlots - 3 ? kSlots - 3 : first;
    std::snprintf(line, sizeof line, "%02d-%02d / %02d", first + 1, first + 3, kSlots);
    text(24, 42, line, kRange);
    for (int i = 0; i < 3; i++) {
        // Rows are 108 high and start 114 apart, which leaves 6 pixels between them.
        const int slot = first + i, top = 58 + 114 * i, y = 114 * i;
        const bool sel = slot == s_menu.slot;
        framed(24, top, kW - 48, 108, sel ? kSelFill : kRowFill, sel ? kGold : kRowBorder, 2);
        std::snprintf(line, sizeof line, "SLOT %02d", slot + 1);
        text(46, y + 76, line, sel ? kGold : kRowText);
        const int bx = 140, by = top + 3;
        if (s_menu.has_thumb[slot]) {
            overlay_canvas_thumb(&kCanvas, s_menu.thumb[slot], kThumbW, kThumbH, bx, by, kBoxW, kBoxH);
        } else {
            framed(bx, by, kBoxW, kBoxH, kNewBox, kNewFrame, 1);
            text(bx + (kBoxW - 24) / 2, by + (kBoxH - 8) / 2, "NEW", kGrey);
        }
        int64_t when = 0;
        char stamp[32] = "NEW SLOT";
        // The time and the thumbnail are asked for separately, so a slot can show a date beside
        // the NEW box. NEW SLOT stays when there is no time or it cannot be converted.
        if (p.slot_mtime(slot, &when)) {
            const std::time_t t = static_cast<std::time_t>(when);
            std::tm local{};
            if (localtime_r(&t, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
        }
        text(306, y + 100, stamp, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
        if (sel) text(524, y + 140, "SELECT", kGold);
    }
    // A reason greys LOAD and SAVE and takes the place of the key hints.
    const bool blocked = s_menu.reason[0] != 0;
    overlay_canvas_dpad(&kCanvas, 32, 428, 0xFFD7DCE6u);
    text(56, 432, "SLOT", kRowText);
    overlay_canvas_cross(&kCanvas, 132, 428, 0xFF5FA8FFu);
    text(156, 432, "LOAD", blocked ? kGrey : kRowText);
    square(230, 428, 0xFFFF7EB6u);
    text(254, 432, "SAVE", blocked ? kGrey : kRowText);
    // The hole is filled with the strip's own colour, so the ring looks open.
    overlay_canvas_circle(&kCanvas, 328, 428, 0xFFFF6A6Bu, kPanel);
    text(352, 432, "BACK", kRowText);
    if (blocked)
        text(32, 454, s_menu.reason, kGold);
    else
        text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kMuted);
    s_menu.dirty = false;
    s_menu.redraws++;
}

} // namespace

// The old picture stays in memory; dirty makes the next open menu paint over it.
void host_menus_savestate_reset_for_tests() {
    s_menu.open = false;
    s_menu.slot = 0;
    s_menu.reason[0] = 0;
    s_menu.dirty = true;
    s_menu.redraws = 0;
}

uint64_t host_menus_savestate_redraws() { return s_menu.redraws; }

extern "C" {

// Clamps the slot first (-3 becomes 0, 40 becomes 11), so a repeated out-of-range value does not
// count as a change.
int psx_savestate_menu_set_state(int open, int slot) {
    slot = slot < 0 ? 0 : slot >= kSlots ? kSlots - 1 : slot;
    if ((open != 0) != s_menu.open || slot != s_menu.slot) s_menu.dirty = true;
    s_menu.open = open != 0;
    s_menu.slot = slot;
    return s_menu.open ? 1 : 0;
}

void psx_savestate_menu_set_unavailable(const char *text) {
    char next[sizeof s_menu.reason];
    // The text is cut to the buffer before the comparison. A reason too long to fit therefore
    // still equals its stored copy when it is set again, and causes no redraw.
    std::snprintf(next, sizeof next, "%s", text ? text : "");
    if (std::strcmp(next, s_menu.reason) == 0) return;
    std::memcpy(s_menu.reason, next, sizeof next);
    s_menu.dirty = true;
}

void psx_savestate_menu_get_state(int *open, int *slot, int *unavailable) {
    if (open) *open = s_menu.open ? 1 : 0;
    if (slot) *slot = s_menu.slot;
    if (unavailable) *unavailable = s_menu.reason[0] ? 1 : 0;
}

void psx_savestate_menu_note_slots_changed(void) { s_menu.dirty = true; }

int psx_savestate_menu_needs_present(void) { return s_menu.open ? 1 : 0; }

// Drawing is put off until an image is fetched, so several changes between two frames cost one
// redraw. While closed, dirty stays set for the next opening. The pixels handed out are the menu's
// own buffer, which a later redraw overwrites.
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
    if (s_menu.open && s_menu.dirty) redraw();
    if (pixels) *pixels = s_menu.open ? s_menu.image : nullptr;
    if (width) *width = s_menu.open ? kW : 0;
    if (height) *height = s_menu.open ? kH : 0;
    return s_menu.open ? 1 : 0;
}

} // extern "C"
