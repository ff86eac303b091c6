// 2D background layers: the column hooks' arithmetic, the camera-driven
// and per-layer wide views, the host arena's packets and the refill of the
// ring buffers from the scratchpad's map and tile pointers. The refill
// writes through the host memory writer so dirty tracking and recording
// see it; it allocates nothing.
#include "widescreen/ws_bg2d.h"

#include <algorithm>

#include "core/memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_stage.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_sites.h"

extern "C" {
// The two consecutive 31-bit marker values a host-arena packet carries at
// +24 (the second one says its x is a signed halfword).
constinit WsBg2dHost ws_bg2d_host = {0, 0, 0, 0x57324430u};
}

namespace {

// Both scratchpad words hold pointers, which are read again on each walk of the rings.
constexpr uint32_t kMapBase = 0x1F800004u;
constexpr uint32_t kTileBase = 0x1F800008u;
// Display modes wider than this many pixels are left without any widening.
constexpr int kMaxWide = 384;

// [widescreen.bg2d] with its defaults.
struct Config {
    uint32_t sites[7];
    uint32_t layer_base = 0x800971F8u;
    uint32_t ring_base = 0x800A21B8u;
    uint32_t map_size_addr = 0x800CD338u;
    uint32_t layer_stride_addr = 0x8008EC10u;
    // Must be a power of two because ring_slot wraps columns with a mask. 64 columns of 16 pixels
    // make a ring 1024 pixels wide.
    uint32_t ring_cols = 64;
    uint32_t layer_count = 3;
    uint32_t layer_struct_stride = 84;
    uint32_t init_func = 0;
    uint32_t packet_cap = 1000;
};

// The module's state: the configuration, the switches, the per-frame
// stamps of the streamer's maintenance, the layer being drawn, and the
// columns the game streams natively (the last value the cols hooks saw).
struct Bg2dState {
    Config cfg;
    int parent_links = 1;
    int freshfix = 1;
    int32_t refill_cols;
    // The -1 stamps match no early frame number, so work limited to once per frame also runs in
    // frame 0.
    int32_t refill_frame = -1;
    int32_t stage_init_frame = -1;
    int32_t bg_phase_frame = -1;
    // -1 means no layer is being drawn, and the hooks then use the frame's common view.
    int view_layer = -1;
    uint32_t independent_mask;
    // Used by the refill until a cols hook reports the real count; 21 columns of 16 pixels cover
    // 336 pixels.
    int32_t native_cols = 21;
    uint32_t void_generation;
};
Bg2dState s_bg;

int32_t frame_now() { return static_cast<int32_t>(static_cast<uint32_t>(s_frame_count)); }
bool native_wide() { return ws_config.mode == 2 && !gpu_ws_present_native_43(); }
bool narrow_enough() { return ws_disp_w() <= kMaxWide; }
bool camera_configured() {
    return ws_view_camera_configured();
}

// Widening of the column hooks applies.
bool active() { return native_wide() && narrow_enough() && !ws_bg2d_host.size; }

// Whole 16-pixel columns needed for v pixels: 53 gives 4, and zero or a negative value gives 0.
int ceil16(int v) { return v > 0 ? (v + 15) / 16 : 0; }
// Sign-extends the low halfword, so 0xFFF0 reads as -16; scroll and camera values can be negative.
int s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }

// L and R of the layer being drawn.
void current_extra(int *l, int *r) {
    WsView v;
    ws_bg2d_layer_view(&v, s_bg.view_layer);
    *l = v.v[0];
    *r = v.v[1];
}

// For 53 pixels on each side this is 4 + 4 = 8 more columns.
int extra_columns(int l, int r) { return ceil16(l) + (r + 15) / 16; }

struct Layer {
    int x, y;        // scroll, with the parent's when linked
    int own_x;       // the layer's own x scroll
    int first, last; // map blocks
    // Bit 0x80 marks a layer without a parent; otherwise the byte is the index of the parent
    // layer.
    int flags;
};

uint32_t layer_record(int i) { return s_bg.cfg.layer_base + static_cast<uint32_t>(i) * s_bg.cfg.layer_struct_stride; }

Layer read_layer(int i) {
    const uint32_t rec = layer_record(i);
    Layer l{};
    l.x = l.own_x = s16(psx_read_half(rec + 10));
    l.y = s16(psx_read_half(rec + 14));
    l.first = static_cast<int>(psx_read_byte(rec + 77));
    l.last = static_cast<int>(psx_read_byte(rec + 78));
    l.flags = static_cast<int>(psx_read_byte(rec + 82));
    const int parent = l.flags;
    // A layer that names itself or an index past layer_count counts as unlinked. Only one level is
    // followed: the parent's own parent is not added.
    if (s_bg.parent_links && !(l.flags & 0x80) && parent != i && parent < static_cast<int>(s_bg.cfg.layer_count)) {
        const uint32_t p = layer_record(parent);
        l.x += s16(psx_read_half(p + 10));
        l.y += s16(psx_read_half(p + 14));
    }
    return l;
}

// A layer's ring is 32 rows of ring_cols halfwords, which is cols * 64 bytes. Row and column wrap
// by masking, so negative columns are valid: with 64 columns, layer 1, row 33, column -1 lies 4096
// + 128 + 126 bytes past ring_base.
uint32_t ring_slot(int layer, int row, int col) {
    const uint32_t cols = s_bg.cfg.ring_cols;
    return s_bg.cfg.ring_base + static_cast<uint32_t>(layer) * cols * 64u +
           cols * (static_cast<uint32_t>(row) & 31u) * 2u + (static_cast<uint32_t>(col) & (cols - 1u)) * 2u;
}

// Walks every ring entry the refill writes: writes it (compare null) or
// compares it, counting entries and mismatches. Returns the columns done.
int32_t walk_rings(int32_t *compared, int32_t *mismatches) {
    const uint32_t map_base = psx_read_word(kMapBase), tile_base = psx_read_word(kTileBase);
    const uint32_t map_width = psx_read_byte(s_bg.cfg.map_size_addr);
    const uint32_t layer_stride = psx_read_half(s_bg.cfg.layer_stride_addr);
    // If a pointer or the map width is still zero, no map data is read; only the blank columns
    // left of the map are written.
    const bool pointers = map_base && tile_base && map_width;
    const int ring_px = 16 * static_cast<int>(s_bg.cfg.ring_cols);
    int32_t columns = 0;
    // Writing and checking share this one walk, so gpu_ws_zett_validate compares exactly the slots
    // a refill would write.
    auto put = [&](uint32_t slot, uint32_t value) {
        if (!compared) {
            psx_host_write_half(slot, value);
            return;
        }
        (*compared)++;
        if ((psx_read_half(slot) & 0xFFFFu) != (value & 0xFFFFu)) (*mismatches)++;
    };
    for (int i = 0; i < static_cast<int>(s_bg.cfg.layer_count); i++) {
        const Layer l = read_layer(i);
        WsView v;
        ws_bg2d_layer_view(&v, i);
        // The game's own columns are 0 to native_cols - 1. With 21 of them and 53 pixels on each
        // side, j runs from -4 to 24.
        const int j0 = -ceil16(v.v[0]), j1 = s_bg.native_cols + ceil16(v.v[1]) - 1;
        // The walk starts one 16-pixel row above the scroll position, or at row 0 with one row
        // fewer if that would lie above the map. For y 600, top is 584, giving ring row 72 / 16 =
        // 4, map row 2 and cell row 4.
        const int top = l.y - 16;
        const int rows = top < 0 ? 17 : 18;
        const int ytop = top < 0 ? 0 : top;
        const int start_row = top < 0 ? 0 : (top & 511) / 16;
        for (int j = j0; j <= j1; j++) {
            const int xj = l.x + 16 * j;
            // Columns left of the map are blanked, or the ring would still show the tiles that
            // last used those slots. With scroll 40 and j -4 the column is 2 - 4 = -2, which
            // ring_slot wraps to 62.
            if (xj < 0) {
                const int col = l.x / 16 + j;
                for (int k = 0; k < rows; k++) put(ring_slot(i, start_row + k, col), 0);
                continue;
            }
            if (!pointers) continue;
            // Counted ahead of the range tests, so the total includes columns that they leave
            // untouched.
            columns++;
            int block = xj / 256;
            // Columns before the layer's first block keep what the ring already holds.
            if (xj < l.first * 256) continue;
            // Past the last block the map repeats from the first one, unless the layer's own
            // scroll is already beyond the end. With blocks 2 to 5, x 1600 is block 6 and reads
            // block 2.
            if (block > l.last) {
                if (l.own_x >= (l.last + 1) * 256) continue;
                block -= l.last - l.first + 1;
            }
            const int ring_col = (xj % ring_px) / 16;
            const int cell_col = ring_col & 15;
            int map_row = ytop / 256, cell_row = (ytop / 16) & 15;
            for (int k = 0; k < rows; k++) {
                // The map holds one byte per 256-pixel block, and that byte selects a 512-byte
                // tile of 16 rows by 16 halfword entries.
                const uint32_t map_byte = map_base + static_cast<uint32_t>(i) * layer_stride +
                                          static_cast<uint32_t>(map_row) * map_width + static_cast<uint32_t>(block);
                const uint32_t tile = psx_read_byte(map_byte);
                const uint32_t entry = psx_read_half(tile_base + tile * 512u + static_cast<uint32_t>(cell_row) * 32u +
                                                     static_cast<uint32_t>(cell_col) * 2u);
                put(ring_slot(i, start_row + k, ring_col), entry);
                // After 16 cells the walk moves down into the next map row and looks up a new tile
                // byte.
                if (++cell_row > 15) cell_row = 0, map_row++;
            }
        }
    }
    return columns;
}

void refill() { s_bg.refill_cols = walk_rings(nullptr, nullptr); }

// The once-per-frame work of the startcol and cols hooks.
void frame_work() {
    const int32_t frame = frame_now();
    // The first active hook call in a frame does the work and the later ones return here.
    if (frame == s_bg.refill_frame) return;
    s_bg.refill_frame = frame;
    // The sample must precede the refill, which takes its column range from the views derived from
    // it. In manual mode the stored view is left alone.
    if (camera_configured() && !ws_config.view_manual) ws_view_sample();
    if (s_bg.freshfix && ws_nw_configured_offset() > 0) refill();
}

uint32_t startcol(uint32_t col, uint32_t mask) {
    if (!active()) return col;
    frame_work();
    int l, r;
    current_extra(&l, &r);
    // The mask wraps a start that falls below zero: column 2 minus 4 becomes 62 with mask 0x3F.
    // Inactive calls return the column unmasked.
    return (l > 0 ? col - static_cast<uint32_t>(ceil16(l)) : col) & mask;
}

uint32_t cols(uint32_t n) {
    // Stored even when widening is off, and before frame_work, because the refill computes its
    // last column from it.
    s_bg.native_cols = static_cast<int32_t>(n);
    if (!active()) return n;
    frame_work();
    int l, r;
    current_extra(&l, &r);
    return n + static_cast<uint32_t>(extra_columns(l, r));
}

uint32_t startx(uint32_t x) {
    if (!active()) return x;
    int l, r;
    current_extra(&l, &r);
    // Moves by whole columns, 64 pixels for l = 53, to stay in step with the 4 columns startcol
    // moves back.
    return l > 0 ? x - static_cast<uint32_t>((l + 15) & ~15) : x;
}

uint32_t stream_right(uint32_t x) {
    if (!active()) return x;
    int l, r;
    current_extra(&l, &r);
    // Rounds the right extension up to whole columns as well, so 53 becomes 64.
    return r > 0 ? x + static_cast<uint32_t>(r + 15 - (r + 15) % 16) : x;
}

uint32_t undercap(uint32_t count, uint32_t cap) {
    if (!active()) return count < cap ? 1u : 0u;
    int l, r;
    current_extra(&l, &r);
    // The larger configured cap replaces the caller's only if the current view adds columns;
    // otherwise the original limit still holds.
    return count < (extra_columns(l, r) > 0 ? s_bg.cfg.packet_cap : cap) ? 1u : 0u;
}

} // namespace

extern "C" {

// ---- Configuration -------------------------------------------------------------

void gpu_ws_set_bg2d(const uint32_t p[GPU_WS_BG2D_PARAMS]) {
    Config c{};
    // The parameter order here must match gpu_ws_bg2d_config, which writes the same array back
    // out.
    for (int i = 0; i < 7; i++) c.sites[i] = p[i];
    c.layer_base = p[7], c.ring_base = p[8], c.map_size_addr = p[9], c.layer_stride_addr = p[10];
    // The ring arithmetic masks by ring_cols - 1: a non-power of two (the
    // configuration reader refuses one) keeps the default.
    if (p[11] && !(p[11] & (p[11] - 1))) c.ring_cols = p[11];
    c.layer_count = p[12], c.layer_struct_stride = p[13], c.init_func = p[14], c.packet_cap = p[15];
    s_bg.cfg = c;
}

void gpu_ws_bg2d_config(uint32_t out[GPU_WS_BG2D_PARAMS]) {
    const Config &c = s_bg.cfg;
    const uint32_t v[GPU_WS_BG2D_PARAMS] = {c.sites[0],     c.sites[1],          c.sites[2],
                                            c.sites[3],     c.sites[4],          c.sites[5],
                                            c.sites[6],     c.layer_base,        c.ring_base,
                                            c.map_size_addr, c.layer_stride_addr, c.ring_cols,
                                            c.layer_count,  c.layer_struct_stride, c.init_func,
                                            c.packet_cap};
    std::copy(v, v + GPU_WS_BG2D_PARAMS, out);
}

void gpu_ws_bg2d_set_parent_links(int on) { s_bg.parent_links = on != 0; }

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    // An arena smaller than 32 bytes or not aligned to 32 is turned off. A size of 0 is what the
    // rest of the module tests for "no host arena".
    if (size < 32 || (base & 31u)) base = size = 0;
    ws_bg2d_host.base = base & 0x1FFFFFFFu;
    ws_bg2d_host.size = size;
}

void gpu_ws_zett_set_freshfix(int on) { s_bg.freshfix = on != 0; }
int gpu_ws_zett_freshfix_get(void) { return s_bg.freshfix; }
int32_t gpu_ws_zett_refill_cols(void) { return s_bg.refill_cols; }

// ---- Hooks -----------------------------------------------------------------------

uint32_t psx_ws_bg2d_startcol(uint32_t col, uint32_t mask) { return startcol(col, mask); }
// The zett hooks share the same arithmetic with fixed operands: mask 0x3F for a 64-column ring
// here, and a cap of 1000 in the undercap hook.
uint32_t psx_ws_zett_bg_startcol(uint32_t col) { return startcol(col, 0x3Fu); }
uint32_t psx_ws_bg2d_cols(uint32_t n) { return cols(n); }
uint32_t psx_ws_zett_bg_cols(uint32_t n) { return cols(n); }
uint32_t psx_ws_bg2d_startx(uint32_t x) { return startx(x); }
uint32_t psx_ws_zett_bg_startx(uint32_t x) { return startx(x); }
uint32_t psx_ws_bg2d_stream_left(uint32_t x) { return startx(x); }
uint32_t psx_ws_zett_bg_stream_left(uint32_t x) { return startx(x); }
uint32_t psx_ws_bg2d_stream_right(uint32_t x) { return stream_right(x); }
uint32_t psx_ws_zett_bg_stream_right(uint32_t x) { return stream_right(x); }
uint32_t psx_ws_bg2d_undercap(uint32_t count, uint32_t cap) { return undercap(count, cap); }
uint32_t psx_ws_zett_bg_undercap(uint32_t count) { return undercap(count, 1000); }
uint32_t psx_ws_zett_bg_bufbase(uint32_t addr) { return addr; }

// ---- Views -----------------------------------------------------------------------

void ws_view_sample(void) {
    int32_t lo, hi;
    if (ws_config.view_bounds_override) {
        lo = ws_site_settings()->view_bounds_min, hi = ws_site_settings()->view_bounds_max;
    } else {
        hi = s16(psx_read_half(ws_config.view_max_addr));
        lo = s16(psx_read_half(ws_config.view_min_addr));
    }
    const int32_t cam = s16(psx_read_half(ws_config.view_camera_addr));
    WsView v{};
    const bool wide = native_wide();
    const int32_t offset = ws_nw_configured_offset();
    if (!wide) {
        // all zero
    } else if (offset <= 0 || hi < lo || cam < lo || cam > hi) {
        // Unusable bounds, or a camera outside them, give the plain symmetric view.
        v = WsView{{offset, offset, 0, 0, 0}};
    } else {
        // The two sides share 2 * offset pixels, and what one side cannot use goes to the other.
        // With offset 53, bounds 0 to 1000 and camera 20, the left gets 20 and the right 86, for a
        // shift of -33.
        const int32_t total = 2 * offset, room = cam - lo;
        const int32_t right = std::min(hi - cam, total - std::min(offset, room));
        const int32_t left = std::min(room, total - right);
        // When both sides together fall short, the rest is split into two voids. Bounds 0 to 60
        // with camera 20 give left 20, right 40 and a gap of 46, so 23 on each side and a shift of
        // 20 + 23 - 53 = -10.
        const int32_t gap = total - left - right, left_void = gap / 2;
        v = WsView{{left, right, left + left_void - offset, left_void, gap - left_void}};
    }
    // A zero byte at view_active_addr overrides whatever was computed above with the symmetric
    // view.
    if (psx_read_byte(ws_config.view_active_addr) == 0) {
        const int32_t o = wide ? offset : 0;
        v = WsView{{o, o, 0, 0, 0}};
    }
    ws_view_store(&v);
}

void ws_bg2d_layer_view(WsView *out, int layer) {
    // The frame's view: the sampled one while an anchor drives it, else
    // the symmetric one (both 0 outside native-wide frames).
    WsView v;
    ws_view_current(&v);
    // The range test comes first because the index may be -1, which must not reach the shift.
    const bool independent = layer >= 0 && layer <= 7 && ((s_bg.independent_mask >> layer) & 1u);
    if (independent && native_wide() && narrow_enough() && layer < static_cast<int>(s_bg.cfg.layer_count)) {
        const Layer l = read_layer(layer);
        // Only layers without a parent get a view of their own; linked ones keep the frame's view.
        if (l.flags & 0x80) {
            const int offset = ws_nw_configured_offset();
            const int S = l.own_x, Q = l.first * 256, P = (l.last + 1) * 256, N = ws_disp_w();
            const int m = N + 2 * offset;
            // The map is narrower than the wide picture, so it is centred between two voids. With
            // N 320, offset 53 and a single block at scroll 0, m is 426 and the voids are 85 each.
            // This needs the host arena.
            if (P - Q < m && ws_bg2d_host.size && l.first < l.last + 1) {
                const int w = (m + Q - P) / 2;
                v.v[0] = Q < S ? S - Q : 0;
                v.v[2] = S - Q + w - offset;
                v.v[3] = m + Q - P - w;
                v.v[4] = w;
                v.v[1] = S + N < P ? P - S - N : 0;
            } else if (S >= Q && P >= S + N) {
                // Starts from the frame view's left share, limited to the map left of the scroll,
                // then raised if the map ends too soon on the right. With S 694, P 1024, N 320 and
                // offset 53, the left becomes 426 - 330 = 96 and the right 10, ending exactly at
                // 1024.
                const int U = std::min(S - Q, v.v[2] + offset);
                v.v[0] = std::max(U, m - (P - S));
                v.v[2] = v.v[0] - offset;
                v.v[1] = 2 * offset - v.v[0];
            }
        }
    }
    *out = v;
}

// Must be paired with gpu_ws_bg2d_end_view_layer: between the two calls the hooks use this layer's
// view, and the packet addresses bracket what the layer drew.
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t packet, uint32_t independent_mask) {
    if (!(camera_configured() || ws_config.view_manual) || !native_wide() || !narrow_enough()) return;
    if (index < 0 || index > 7) return;
    // With a host arena the hooks return before frame_work, so the view is sampled here instead.
    // Layer 0 opens a new generation.
    if (ws_bg2d_host.size) {
        ws_view_sample();
        if (index == 0) ws_bg2d_host.generation++;
    }
    s_bg.view_layer = index;
    s_bg.independent_mask = independent_mask;
    WsViewLayer &l = *ws_view_layer(index);
    l.lo = l.hi = packet & 0x1FFFFFFFu;
    l.frame = frame_now();
}

void gpu_ws_bg2d_end_view_layer(int index, uint32_t packet) {
    if (index >= 0 && index <= 7) {
        WsViewLayer &l = *ws_view_layer(index);
        l.hi = packet & 0x1FFFFFFFu;
        // The view is recorded while the mask passed to the begin call is still in force.
        ws_bg2d_layer_view(&l.view, index);
        l.used = 1;
    }
    // Cleared even for an index out of range, so the hooks fall back to the frame's view in any
    // case.
    s_bg.view_layer = -1;
}

// Returns the display width as its success value, or 0 with out untouched when no widening
// applies; out may be null.
int gpu_ws_bg2d_get_view(int layer, WsView *out) {
    if (!native_wide() || !narrow_enough()) return 0;
    WsView v;
    ws_bg2d_layer_view(&v, layer);
    if (out) *out = v;
    return ws_disp_w();
}

uint32_t ws_bg2d_host_packet(void) {
    if (!ws_bg2d_host.size) return 0;
    const uint32_t source = gpu_gp0_current_packet(nullptr, nullptr);
    if (source == 0xFFFFFFFFu || !gpu_ws_bg2d_marked_packet(source)) return 0;
    // The result is the physical address of the word just before the current packet's first
    // command word; 0 means the packet is not a marked arena packet.
    return (source & 0x1FFFFFFFu) - 4;
}

// ---- The streamer's maintenance ----------------------------------------------

int32_t gpu_ws_bg2d_native_cols(void) { return s_bg.native_cols; }

void psx_ws_zett_bg_stage_init(void) {
    if (!ws_config.clear_reveal || ws_config.mode != 2) return;
    const int32_t frame = frame_now();
    // Repeated calls within one frame count once, so the generation rises by at most one per
    // frame.
    if (frame == s_bg.stage_init_frame) return;
    s_bg.stage_init_frame = frame;
    s_bg.void_generation++;
    // The generation is raised with a host arena too, but the margins of the frame buffers are
    // cleared only without one.
    if (ws_bg2d_host.size) return;
    for (int i = 0; i < ws_fb_n && i < 4; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

// Unlike frame_work this is not limited to once per frame and takes no new view sample; each call
// rewrites the rings from the stored view.
void psx_ws_zett_bg_refill_all(void) {
    if (ws_bg2d_host.size || !s_bg.freshfix || !native_wide() || !narrow_enough()) return;
    if (ws_nw_configured_offset() <= 0) return;
    refill();
}

// Reads only, leaving the rings as they are. Returns the number of entries compared; mismatches
// may be null.
int32_t gpu_ws_zett_validate(int32_t *mismatches) {
    int32_t compared = 0, diff = 0;
    walk_rings(&compared, &diff);
    if (mismatches) *mismatches = diff;
    return compared;
}

void ws_bg_phase_note(int phase) {
    const int32_t frame = frame_now();
    // The first note of a new frame reopens the backdrop phase. Once a phase from 48 to 63 has
    // closed it, later phases of the same frame do not open it again, and psx_ws_prim_in_backdrop
    // depends on that.
    if (frame != s_bg.bg_phase_frame) {
        s_bg.bg_phase_frame = frame;
        ws_stage_marks.bg_phase_over = 0;
    }
    if (phase >= 48 && phase <= 63) {
        ws_stage_marks.bg_phase_over = 1;
        ws_stage_marks.last_3d_stamp = frame;
    }
}

} // extern "C"
