// The GPU's frame side: the VBlank tick with the host's per-frame callback
// and its deferred form, the description of the displayed picture, display
// pixels through the screen colour table, the 24-bit display staging of the
// host's presenter, and the split-screen trace of the widescreen engine.
// The tick and the callback run on the guest's stack: C-style code only.
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/netplay_seam.h"
#include "diag/gpu_timeline.h"
#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_seams.h"
#include "gpu/gpu_state.h"
#include "sio/sio.h"

namespace {

// Turns the display registers and VRAM into pixels for the host, and closes the per-frame records
// at each VBlank. gpu_get_display_info reduces the registers to a GpuDisplayInfo, which the pixel,
// row and staging functions then use to find their data in VRAM. Pixels of 15 bits pass through a
// colour table built on first use and rebuilt after its kind changes; 24-bit pixels bypass it.
// gpu_vblank_tick settles the split and offset records that drawing commands filled during the
// frame, raises the interrupt, and then either calls the host or leaves a present for
// gpu_vblank_flush_present.
constexpr int32_t kDoffMinNone = 0x7FFFFFFF, kDoffMaxNone = static_cast<int32_t>(0x80000001u);

} // namespace

extern "C" {
// The minimum and maximum start beyond any 11-bit offset, so the first offset of a frame replaces
// both. The ages start at 255, unseen.
GpuSplitState g_gpu_split = {{}, {}, 0, 0, 255, 255, 0, kDoffMinNone, kDoffMaxNone, 0, 0, 0};
}

namespace {

// Also supplies the opaque alpha that is ORed into each ARGB pixel.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint8_t kAgeUnseen = 255;

// The display colour table: the configured screen kind, the kind
// PSX_SCREEN names (-2 until read, -1 when unset or unknown) and the table
// built for the kind in force (null for a pass-through one).
struct ScreenState {
    int kind_cfg = 0;
    int env_kind = -2;
    unsigned char *lut = nullptr;
    // Kept apart from the pointer because a null table is a valid result; without this flag a raw
    // display would repeat the build for each pixel.
    int lut_init = 0;
};

// The display module's record: the host's VBlank present callback, the
// presents it owes (deferred while the guest is in an exception) with the
// flush guard, and the colour table, which a screen reset sets anew alone.
struct Display {
    void (*vblank_callback)(void) = nullptr;
    // The tick and the arm function raise this to 1 at most, so several VBlanks before a flush are
    // owed as one present.
    int present_pending = 0;
    // Set while the flush runs the callback, so that a flush called from inside it returns at
    // once.
    int flushing_present = 0;
    ScreenState screen;
};
Display s_disp;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int min_int(int a, int b) { return a < b ? a : b; }

// PSX_SCREEN, read once: the kind it names, or -1 when unset or unknown.
int screen_kind_from_env() {
    // An unset variable is stored as -1, not left at -2, so the environment is not searched again
    // for each lookup.
    if (s_disp.screen.env_kind == -2) {
        int named = -1;
        s_disp.screen.env_kind = screen_kind_from_name(std::getenv("PSX_SCREEN"), &named) ? named : -1;
    }
    return s_disp.screen.env_kind;
}

void rebuild_screen_lut() {
    color_lut_destroy(s_disp.screen.lut);
    s_disp.screen.lut = nullptr;
    const int kind = gpu_display_screen_kind();
    if (kind != 0) {
        ColorLutConfig cfg = {kind, -1.0, 0};
        s_disp.screen.lut = color_lut_create(&cfg);
        // A table that changes nothing is dropped, which lets the pixel loops take their plain
        // shift path.
        if (color_lut_is_passthrough(s_disp.screen.lut)) {
            color_lut_destroy(s_disp.screen.lut);
            s_disp.screen.lut = nullptr;
        }
    }
    s_disp.screen.lut_init = 1;
}

// Byte k of a VRAM row (2048 bytes, little-endian pixels).
uint8_t row_byte(const uint16_t *row, int k) { return static_cast<uint8_t>(row[k >> 1] >> ((k & 1) * 8)); }

void pixel_rgb(const uint16_t *vram, const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g, uint8_t *b) {
    if (info->depth24) {
        const uint16_t *row = vram + ((info->y + y) & 0x1FF) * 1024;
        // The display start counts 16-bit words and a pixel takes three bytes: x = 100, pixel 10
        // begins at byte 200 + 30 = 230.
        const int off = 2 * (info->x & 0x3FF) + 3 * x;
        // A pixel must lie whole within its 2048-byte row, else it is black. From column 0 the
        // last one is pixel 681, at bytes 2043 to 2045. The 15-bit path below wraps to column 0
        // instead.
        if (off < 0 || off + 2 >= 2048) {
            *r = *g = *b = 0;
            return;
        }
        *r = row_byte(row, off);
        *g = row_byte(row, off + 1);
        *b = row_byte(row, off + 2);
        return;
    }
    const uint16_t c = vram[((info->y + y) & 0x1FF) * 1024 + ((info->x + x) & 0x3FF)];
    if (!s_disp.screen.lut_init) rebuild_screen_lut();
    // Without a table the five-bit parts are just shifted up, so full intensity is 31 * 8 = 248,
    // not 255.
    if (s_disp.screen.lut) {
        color_lut_map555(s_disp.screen.lut, c, r, g, b);
        return;
    }
    *r = static_cast<uint8_t>((c & 0x1F) << 3);
    *g = static_cast<uint8_t>(((c >> 5) & 0x1F) << 3);
    *b = static_cast<uint8_t>(((c >> 10) & 0x1F) << 3);
}

// Visible display lines as the split trace counts them.
int split_visible_lines() {
    const bool pal = g_gpu.video_mode & 1;
    int lines = 240;
    // An empty or reversed range keeps the nominal 240 lines, while a range wholly outside the
    // visible lines gives 0.
    if (g_gpu.v_display_y1 < g_gpu.v_display_y2) {
        const int first = pal ? 20 : 16, last = pal ? 308 : 256;
        const int a = clamp_int(g_gpu.v_display_y1, first, last);
        const int b = clamp_int(g_gpu.v_display_y2, first, last);
        lines = b > a ? b - a : 0;
    }
    return g_gpu.vres ? lines * 2 : lines;
}

// The age stops at 255: one more step would wrap the byte to 0, which means seen in this frame.
void split_age_half(uint8_t seen, uint8_t *age, bool size_changed) {
    if (seen)
        *age = 0;
    else if (!size_changed && *age != kAgeUnseen)
        (*age)++;
}

bool within(int v, int centre, int tolerance) { return v >= centre - tolerance && v <= centre + tolerance; }

} // namespace

int gpu_display_width() {
    static const int kBase[4] = {256, 320, 512, 640};
    static const int kDivider[4] = {10, 8, 5, 4};
    const int base = g_gpu.hres2 ? 368 : kBase[g_gpu.hres1 & 3];
    const int divider = g_gpu.hres2 ? 7 : kDivider[g_gpu.hres1 & 3];
    const uint32_t x1 = static_cast<uint32_t>(g_gpu.h_display_x1), x2 = static_cast<uint32_t>(g_gpu.h_display_x2);
    if (x1 < x2) {
        // The range is in GPU clocks, divided by the clocks per pixel and rounded to a multiple of
        // four: 2560 clocks give 320 at divider 8, but at divider 7 they give 365, then 364.
        // Ranges too short for four pixels round to 0 and are raised to 4.
        int w = (static_cast<int>((x2 - x1) / static_cast<uint32_t>(divider)) + 2) & ~3;
        if (w == 0) w = 4;
        if (w > 640) w = 640;
        return w;
    }
    return base < 640 ? base : 640;
}

void gpu_display_reset_state() {
    // The display size and the offset statistics carry over a reset.
    g_gpu_split.cur = g_gpu_split.last = SplitTrace{};
    g_gpu_split.left_age = g_gpu_split.right_age = kAgeUnseen;
    // Zero means no upload is known: gpu_depth24_rgb_limit then allows no pixels of a 24-bit
    // display, while the staging leaves out its trim for stale columns.
    g_gpu.d24_upload_x1 = 0;
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
    g_gpu.d24_prev_disp_h = 0;
}

extern "C" {

void gpu_vblank_tick(void) {
    g_gpu.lcf ^= 1;
    gpu_timeline_note(1, static_cast<uint32_t>(g_gpu.lcf), 0);
    if (g_gpu.vertical_interlace) g_gpu.interlace_field = 1 - g_gpu.lcf;

    // The flag is taken before the count drops, so a hold of 2 marks this VBlank and the next, and
    // the third is clear.
    g_gpu.d24_present_skip = g_gpu.d24_present_hold > 0;
    if (g_gpu.d24_present_hold > 0) g_gpu.d24_present_hold--;

    // A frame that set no offset leaves the last statistics standing.
    if (g_gpu_split.doff_cnt_this != 0) {
        g_gpu_split.doff_cnt_last = g_gpu_split.doff_cnt_this;
        g_gpu_split.doff_min_last = g_gpu_split.doff_min_this;
        g_gpu_split.doff_max_last = g_gpu_split.doff_max_this;
    }
    g_gpu_split.doff_min_this = kDoffMinNone;
    g_gpu_split.doff_max_this = kDoffMaxNone;
    g_gpu_split.doff_cnt_this = 0;

    g_gpu_split.last = g_gpu_split.cur;
    bool size_changed = false;
    // A width of 0 means that no usable drawing area was noted in this frame, so there is no size
    // to compare.
    if (g_gpu_split.cur.width != 0 &&
        (g_gpu_split.cur.width != g_gpu_split.display_w || g_gpu_split.cur.height != g_gpu_split.display_h)) {
        g_gpu_split.left_age = g_gpu_split.right_age = kAgeUnseen;
        g_gpu_split.display_w = g_gpu_split.cur.width;
        g_gpu_split.display_h = g_gpu_split.cur.height;
        size_changed = true;
    }
    // Ageing follows the reset, so a half seen in the very frame that changed the size still ends
    // at 0.
    split_age_half(g_gpu_split.cur.left_seen, &g_gpu_split.left_age, size_changed);
    split_age_half(g_gpu_split.cur.right_seen, &g_gpu_split.right_age, size_changed);
    g_gpu_split.cur = SplitTrace{};

    g_gpu.gpustat_poll_count = 0;
    if (const GpuModSeam *mods = g_gpu_mod_seam) mods->on_vblank();
    // The guest gets its interrupt whether or not a host callback is set, hence before the return
    // below.
    psx_irq_raise(0, 0);

    if (!s_disp.vblank_callback) return;
    if (psx_seam_netplay_active()) {
        // Under netplay the frame's host work waits for a guest safe point.
        if (s_disp.present_pending <= 0) s_disp.present_pending = 1;
        return;
    }
    s_disp.vblank_callback();
}

void gpu_set_vblank_callback(void (*fn)(void)) { s_disp.vblank_callback = fn; }

const GpuModSeam *g_gpu_mod_seam;
void gpu_set_mod_seam(const GpuModSeam *seam) { g_gpu_mod_seam = seam; }

// Returns the presents still owed, or 0 when called from inside a running flush. An exception in
// progress or a memory card hold under netplay leaves the debt for a later call.
int gpu_vblank_flush_present(void) {
    if (s_disp.flushing_present) return 0;
    if (s_disp.present_pending <= 0) return s_disp.present_pending;
    if (psx_get_in_exception()) return s_disp.present_pending;
    if (psx_seam_netplay_active() && sio_hold_present_for_card()) return s_disp.present_pending;
    s_disp.flushing_present = 1;
    if (s_disp.vblank_callback) {
        while (s_disp.vblank_callback && s_disp.present_pending > 0) {
            // Counted off before the call, so a present armed by the callback itself is kept and
            // served by the next turn. The loop tests the pointer again because the callback may
            // clear it.
            s_disp.present_pending--;
            s_disp.vblank_callback();
        }
    } else if (s_disp.present_pending > 0) {
        // With nobody to present to, the debt is dropped rather than kept for a callback set
        // later.
        s_disp.present_pending = 0;
    }
    s_disp.flushing_present = 0;
    return s_disp.present_pending;
}

int gpu_vblank_arm_deferred_present(void) {
    // The caller gets the count from before the call and can tell whether a present was already
    // owed.
    const int prev = s_disp.present_pending;
    if (s_disp.present_pending <= 0) s_disp.present_pending = 1;
    return prev;
}

int gpu_vblank_present_pending(void) { return s_disp.present_pending > 0; }

void gpu_vblank_clear_deferred_present(void) {
    s_disp.present_pending = 0;
    s_disp.flushing_present = 0;
}

// A callback that leaves without returning to the flush would keep the guard set and block later
// flushes; this lifts it and keeps the presents owed.
void gpu_vblank_release_present_flush_guard(void) { s_disp.flushing_present = 0; }

int gpu_get_display_info(GpuDisplayInfo *out) {
    GpuDisplayInfo d;
    std::memset(&d, 0, sizeof d);
    d.x = g_gpu.display_area_x;
    d.y = g_gpu.display_area_y;
    d.width = gpu_display_width();
    d.depth24 = g_gpu.display_depth & 1;
    d.disabled = g_gpu.display_disabled;

    const bool pal = g_gpu.video_mode & 1;
    const int first = pal ? 20 : 16, last = pal ? 308 : 256;
    const int frame = pal ? 288 : 240, frame_i = pal ? 576 : 480, centre = pal ? 326 : 272;
    const int y1 = g_gpu.v_display_y1, y2 = g_gpu.v_display_y2;

    // A reversed or empty range is shown at the nominal height, the same for PAL and NTSC.
    if (y1 >= y2) {
        d.picture_height = d.frame_height = g_gpu.vres ? 480 : 240;
    } else {
        const int a = clamp_int(y1, first, last), b = clamp_int(y2, first, last);
        if (a >= b) {
            // An empty visible window: a 24-bit display keeps its frame.
            d.frame_height = d.depth24 ? (g_gpu.vres ? frame_i : frame) : 0;
        } else {
            int lines = b - a;
            // Lines programmed above the visible area: NTSC y1 = 10, y2 = 250 is clamped to
            // 16..250, which gives 234 lines, 6 skipped and top 0.
            int skipped = y1 < first ? first - y1 : 0;
            int top = a - first;
            // Distance of the picture's middle from the nominal one: NTSC 26..250 gives (276 -
            // 272) / 2 = 2 lines down.
            int centring = (a + b - centre) / 2;
            if (!g_gpu.vres) {
                if (!d.depth24) {
                    d.picture_height = d.frame_height = lines;
                    // A 15-bit picture is its own frame, with no bars, so its place on the screen
                    // survives just in centring.
                    top = skipped = 0;
                } else {
                    // A 24-bit picture keeps the full frame and is placed top lines down, cut so
                    // that it ends within the frame.
                    d.frame_height = frame;
                    top = min_int(top, frame);
                    d.picture_height = top >= frame ? 0 : min_int(lines, frame - top);
                }
            } else {
                skipped *= 2;
                lines *= 2;
                top *= 2;
                centring *= 2;
                if (!d.depth24) {
                    // VRAM has 512 rows; a full PAL range of 576 lines would show some of them
                    // twice.
                    d.picture_height = d.frame_height = lines > 512 ? 512 : lines;
                    top = skipped = 0;
                } else {
                    d.frame_height = frame_i;
                    top = min_int(2 * (a - first), frame_i);
                    d.picture_height = top >= frame_i ? 0 : min_int(lines, frame_i - top);
                }
            }
            d.top = top;
            d.skipped = skipped;
            d.centring = centring;
        }
    }
    if (out) *out = d;
    return d.centring;
}

int gpu_display_is_depth24(void) { return g_gpu.display_depth & 1; }

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g, uint8_t *b) {
    pixel_rgb(g_vram, info, x, y, r, g, b);
}

void gpu_display_pixel_rgb_in(const uint16_t *vram_copy, const GpuDisplayInfo *info, int x, int y, uint8_t *r,
                              uint8_t *g, uint8_t *b) {
    // The copy must have the full 1024 x 512 layout, since coordinates wrap at those sizes.
    pixel_rgb(vram_copy, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, int x, int y) {
    uint8_t r, g, b;
    pixel_rgb(g_vram, info, x, y, &r, &g, &b);
    return kBlack | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

namespace {

// The pixels of row y at columns xs[i] (or 0 .. count - 1 without xs), as
// gpu_display_pixel_argb gives them: the table is looked up once and the
// row's words read in place.
void row_argb(const GpuDisplayInfo *info, int y, const int *xs, uint32_t *dst, int count) {
    if (info->depth24) {
        for (int i = 0; i < count; i++) dst[i] = gpu_display_pixel_argb(info, xs ? xs[i] : i, y);
        return;
    }
    const uint16_t *row = g_vram + ((info->y + y) & 0x1FF) * 1024;
    if (!s_disp.screen.lut_init) rebuild_screen_lut();
    const int x0 = info->x & 0x3FF;
    for (int i = 0; i < count; i++) {
        // The mask is applied to each column, so a display starting near the right edge goes on at
        // column 0 of the same row.
        const uint16_t c = row[(x0 + (xs ? xs[i] : i)) & 0x3FF];
        if (s_disp.screen.lut) {
            unsigned char r, g, b;
            color_lut_map555(s_disp.screen.lut, c, &r, &g, &b);
            dst[i] = kBlack | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
        } else {
            // Each five-bit part lands in the top of its byte: red shifts by 16 + 3, so 001Fh
            // becomes FFF80000h.
            dst[i] = kBlack | (c & 0x1Fu) << 19 | ((c >> 5) & 0x1Fu) << 11 | ((c >> 10) & 0x1Fu) << 3;
        }
    }
}

} // namespace

void gpu_display_row_argb(const GpuDisplayInfo *info, int y, uint32_t *dst, int count) {
    row_argb(info, y, nullptr, dst, count);
}

void gpu_display_cols_argb(const GpuDisplayInfo *info, int y, const int *xs, uint32_t *dst, int count) {
    row_argb(info, y, xs, dst, count);
}

int gpu_display_screen_kind(void) {
    const int named = screen_kind_from_env();
    return named >= 0 ? named : s_disp.screen.kind_cfg;
}

void gpu_screen_reset(void) {
    // Freed first, because the assignment below overwrites the one pointer to the table.
    color_lut_destroy(s_disp.screen.lut);
    s_disp.screen = ScreenState{};
}

void gpu_set_screen_kind(int kind) {
    if (kind < 0 || kind > 3) kind = 0;
    if (kind == s_disp.screen.kind_cfg) return;
    s_disp.screen.kind_cfg = kind;
    // Just marks the table stale; the old one stays allocated until the next 15-bit pixel rebuilds
    // it.
    s_disp.screen.lut_init = 0;
}

void gpu_depth24_present_row(const GpuDisplayInfo *info, int row, uint32_t *dst, int count) {
    const uint16_t *line = g_vram + ((info->y + row) & 0x1FF) * 1024;
    const int ix = info->x & 0x3FF;
    int n = 0;
    // Column 1023 leaves two bytes, less than a pixel. The formula below would still give 1 there,
    // since -1 / 3 truncates to 0.
    if (ix != 1023) {
        const int e = 2 * ix;
        // Counts the pixels whose first byte is at most 2045: from column 0, 2045 / 3 + 1 = 682.
        n = min_int(count, (2045 - e) / 3 + 1);
        for (int i = 0; i < n; i++) {
            const int k = e + 3 * i;
            dst[i] = kBlack | static_cast<uint32_t>(row_byte(line, k)) << 16 |
                     static_cast<uint32_t>(row_byte(line, k + 1)) << 8 | row_byte(line, k + 2);
        }
    }
    for (int i = n < 0 ? 0 : n; i < count; i++) dst[i] = kBlack;
}

// dst must hold width * frame_height pixels. The whole frame is blackened first, which makes the
// bars around the picture; the return value is the number of picture rows written.
int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *dst, int width, int right_margin) {
    if (!dst || !info || width <= 0 || info->frame_height <= 0) return 0;
    const int fh = info->frame_height;
    for (int i = 0; i < width * fh; i++) dst[i] = kBlack;
    if (info->top >= fh) return 0;
    const int rows = min_int(info->picture_height, fh - info->top);
    // The source starts after the skipped lines and the target below the top bar, so the two row
    // numbers differ.
    for (int i = 0; i < rows; i++)
        gpu_depth24_present_row(info, info->skipped + i, dst + (info->top + i) * width, width);
    if (rows <= 0 || width <= 7 || right_margin <= 0 || right_margin >= width) return rows < 0 ? 0 : rows;
    int start = width - right_margin;
    const int ix = info->x & 0x3FF;
    if (info->depth24 && ix < g_gpu.d24_upload_x1) {
        // Columns right of the widest recent 24-bit upload hold stale bytes.
        int l = 2 * (g_gpu.d24_upload_x1 - ix);
        if (l > 3) {
            l /= 3;
            if (l < width) start = min_int(start, l);
        }
    }
    for (int i = 0; i < rows; i++) {
        uint32_t *line = dst + (info->top + i) * width;
        for (int x = start; x < width; x++) line[x] = kBlack;
    }
    return rows;
}

// Limits a run of count pixels from VRAM column x to those the recent 24-bit uploads cover; in a
// 15-bit display the count passes unchanged.
int gpu_depth24_rgb_limit(int x, int count) {
    if (!(g_gpu.display_depth & 1) || count == 0) return count;
    const int ix = x & 0x3FF;
    if (ix >= g_gpu.d24_upload_x1) return 0;
    const int d = 2 * (g_gpu.d24_upload_x1 - ix);
    // d is even, so this catches the case of two bytes, less than one pixel.
    if (d <= 3) return 0;
    return min_int(d / 3, count);
}

void gpu_depth24_upload_span_reset(void) { g_gpu.d24_upload_x1 = 0; }
// Reads the flag set by the last gpu_vblank_tick and changes nothing, so it may be called
// repeatedly within a frame.
int gpu_depth24_present_hold_tick(void) { return g_gpu.d24_present_skip; }

void gpu_depth24_on_savestate_loaded(void) {
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
}

void split_trace_note_draw_area(void) {
    if (g_gpu.display_depth & 1) return;
    const int width = gpu_display_width();
    if (width < 256 || (width & 1)) return;
    const int lines = split_visible_lines();
    if (lines < 128 || g_gpu.display_disabled) return;
    const int dx = g_gpu.display_area_x;
    // A display that would wrap round the edge of VRAM is left out, as the halves below are
    // compared without wrapping.
    if (dx + width > 1024 || g_gpu.display_area_y + min_int(lines, 512) > 512) return;
    const int left = g_gpu.draw_area_left, right = g_gpu.draw_area_right;
    if (!(left < right && g_gpu.draw_area_top < g_gpu.draw_area_bottom)) return;

    const int mid = dx + width / 2;
    // At x = 0 and width 320 the tolerance is 10 and the middle 160: a left half ends at 149..169,
    // a right half starts at 150..170 and reaches at least 309.
    const int tolerance = width < 288 ? 8 : width / 32;
    // Halves noted earlier in the frame for another display size do not count for this one.
    if (g_gpu_split.cur.width != width || g_gpu_split.cur.height != lines)
        g_gpu_split.cur.left_seen = g_gpu_split.cur.right_seen = 0;
    if (left <= dx + tolerance && within(right, mid - 1, tolerance)) g_gpu_split.cur.left_seen = 1;
    g_gpu_split.cur.width = static_cast<uint16_t>(width);
    g_gpu_split.cur.height = static_cast<uint16_t>(lines);
    if (within(left, mid, tolerance) && right >= dx + width - 1 - tolerance) g_gpu_split.cur.right_seen = 1;
}

// Gives the raw register values, before any clamping; a null pointer skips its value.
void gpu_get_crtc_debug(int *x1, int *x2, int *y1, int *y2, int *hres1, int *hres2) {
    if (x1) *x1 = g_gpu.h_display_x1;
    if (x2) *x2 = g_gpu.h_display_x2;
    if (y1) *y1 = g_gpu.v_display_y1;
    if (y2) *y2 = g_gpu.v_display_y2;
    if (hres1) *hres1 = g_gpu.hres1;
    if (hres2) *hres2 = g_gpu.hres2;
}

} // extern "C"
