// The widescreen stage of GP0 command execution: before a complete command
// is dispatched it tracks each frame's background phase, hands the backend
// the widescreen view of the packet, records the census, counts frames
// with off-screen geometry and fills the native-wide backdrop coverage
// grid; for split-screen interface elements it dispatches the command once
// per local viewport. It reads the widescreen engine's configuration and
// tables and never changes the command. Runs on the guest's stack inside
// GP0 writes: C-style code only.
#include "gpu/gpu_ws_stage.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"

namespace {
constexpr WsStageMarks kStageMarksStart = {-1000, -1, 0, -1};
}

extern "C" {
constinit WsStageMarks ws_stage_marks = kStageMarksStart;
int g_gpu_ws_live = 1;
}

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
constexpr int kOffscreenSlack = 24;
constexpr int kOffscreenPolygonsToStamp = 4;

// Per drawing-area top row: the frame (plus 1) and the 2D-host generation
// at which the row's wide margins were last cleared.
struct MarginClears {
    int32_t frame[512];
    uint32_t generation[512];
};

// The scene state taken with the last render-pass checkpoint.
struct SceneState {
    int32_t valid;
    WsScene scene;
};

// The display width with no local viewport set, which only the
// horizontal display range and the dot clock decide, as last worked out
// for them (x1 of -1 for none): the off-screen history asks for it on
// every polygon. Each pair of fields is compared as one 64-bit word, as
// the GPU's record keeps them side by side.
struct DisplayWidthMemo {
    int range[2] = {-1, 0}; // h_display_x1, h_display_x2
    int clock[2] = {0, 0};  // hres2, hres1
    int width = 0;
};
static_assert(offsetof(GpuState, h_display_x2) == offsetof(GpuState, h_display_x1) + sizeof(int) &&
              offsetof(GpuState, hres1) == offsetof(GpuState, hres2) + sizeof(int));
inline uint64_t int_pair(const int *first) {
    uint64_t v;
    std::memcpy(&v, first, sizeof v);
    return v;
}

// The stage's record: the margin clears, which a stage reset starts anew,
// the checkpoint's scene, which it keeps, and the display width memo,
// which names what it was worked out for.
struct Stage {
    MarginClears clears;
    SceneState checkpoint;
    DisplayWidthMemo width;
};
Stage s_stage;

bool drawing_opcode(int opcode) { return opcode >= 0x20 && opcode <= 0x7F; }

int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int ceil_div_positive(int a, int b) { return (a + b - 1) / b; }

bool camera_view_configured() {
    return ws_view_camera_configured();
}

bool draw_area_is_frame_buffer() {
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == g_gpu.draw_area_left) return true;
    return false;
}

// x range of the command's vertices as decoded (no drawing offset): all
// three or four polygon vertices, else the first vertex.
void vertex_x_range(int opcode, int *xmin, int *xmax) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    int lo = gp0_vertex_x(buf[1]), hi = lo;
    if (opcode < 0x40) {
        const int n = gp0_polygon_vertices(opcode);
        const int stride = gp0_polygon_stride(opcode);
        for (int k = 1; k < n; k++) {
            const int x = gp0_vertex_x(buf[1 + k * stride]);
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
    }
    *xmin = lo;
    *xmax = hi;
}

void clear_wide_margins_once(int32_t frame, const WsView &cur) {
    const int y = g_gpu.draw_area_top < 511 ? (g_gpu.draw_area_top < 0 ? 0 : g_gpu.draw_area_top) : 511;
    bool due;
    if (ws_bg2d_host.size)
        due = s_stage.clears.generation[y] != ws_bg2d_host.generation;
    else
        due = (cur.v[3] || cur.v[4]) && s_stage.clears.frame[y] != frame + 1;
    if (!due || !draw_area_is_frame_buffer()) return;
    s_stage.clears.frame[y] = frame + 1;
    s_stage.clears.generation[y] = ws_bg2d_host.generation;
    gr_wide_clear_margins(g_gpu.draw_area_left, y, g_gpu.draw_area_bottom - y + 1, 0, 3);
}

void hand_over_view(int opcode, int32_t frame) {
    if (!ws_config.view_camera_addr && !ws_config.view_manual && !ws_bg2d_host.size) return;
    const bool native43 = gpu_ws_present_native_43() != 0;
    const int f = (ws_config.mode == 2 && !native43 && ws_disp_w() <= 384) ? 1 : 0;
    const bool camera = camera_view_configured();
    WsView cur;
    ws_view_current(&cur);
    if (drawing_opcode(opcode) && f && ((ws_config.view_manual || camera) || ws_bg2d_host.size))
        clear_wide_margins_once(frame, cur);

    WsView pv;
    ws_view_packet(&pv);
    int a = pv.v[2], b = pv.v[3], c = pv.v[4];
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const bool known = source != kUnknownSource;
    const uint32_t phys = source & 0x1FFFFFFFu;
    bool anchored = true;
    if (ws_config.mode == 2 && !native43 && known && phys >= ws_config.nw_left_hud_lo &&
        phys < ws_config.nw_left_hud_hi) {
        a = b = c = 0;
    } else if (ws_bg2d_host.size && known && gpu_ws_role_wide_x(source)) {
        // anchored as it stands
    } else if (ws_config.mode == 2) {
        int anchor = 0;
        if (!native43 && ws_explicit_hud_anchor_ex(&anchor, nullptr)) {
            (void)ws_nw_configured_offset();
            a = b = c = 0;
        }
    } else {
        anchored = false;
    }
    int enabled;
    if (anchored)
        enabled = (ws_config.view_manual || camera) ? f : 0;
    else
        enabled = (camera && !ws_config.view_manual) ? f : 0;
    gr_wide_set_view(enabled, a, b, c);
}

void record_census(int opcode, int32_t frame) {
    WsCensusRecord *slot = ws_census_next();
    if (!slot) return;
    WsCensusRecord &r = *slot;
    int x, y, xmin, xmax;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    vertex_x_range(opcode, &xmin, &xmax);
    r.frame = static_cast<uint32_t>(frame);
    r.src_addr = g_gpu.gp0_cmd_source_addr;
    r.cam_x = static_cast<int16_t>(psx_read_half_raw(0x1F800176u));
    r.cam_y = static_cast<int16_t>(psx_read_half_raw(0x1F800186u));
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.xmin = static_cast<int16_t>(xmin);
    r.xmax = static_cast<int16_t>(xmax);
    r.base_x = static_cast<int16_t>(g_gpu.draw_area_left);
    r.opcode = static_cast<uint8_t>(opcode);
    r.tagged = static_cast<uint8_t>(psx_ws_prim_is_tagged() ? 1 : 0);
}

// The width worked out again, with what it was worked out for: out of
// line, as the display range and dot clock seldom change.
[[gnu::noinline]] int display_width_worked_out() {
    s_stage.width = DisplayWidthMemo{{g_gpu.h_display_x1, g_gpu.h_display_x2}, {g_gpu.hres2, g_gpu.hres1}, ws_disp_w()};
    return s_stage.width.width;
}

// The memo holds the width for the display as it is now.
inline __attribute__((always_inline)) bool display_width_current() {
    const DisplayWidthMemo &m = s_stage.width;
    return ((int_pair(m.range) ^ int_pair(&g_gpu.h_display_x1)) | (int_pair(m.clock) ^ int_pair(&g_gpu.hres2))) == 0;
}

// Whether a vertex of the polygon lies outside the span (the display's
// width with the slack either side), its words read where the shape of
// opcode kShape (its bits 2 to 4) puts them. The vertices are tested side
// by side, a triangle's first twice; an unsigned compare in lanes is a
// signed one with the top bit flipped.
template <int kShape> inline __attribute__((always_inline)) bool vertices_outside(const uint32_t *buf, uint32_t span) {
    constexpr int stride = gp0_polygon_stride(kShape << 2), n = gp0_polygon_vertices(kShape << 2);
    const Gp0U32x4 words = {buf[1], buf[1 + stride], buf[1 + 2 * stride], buf[1 + (n == 4 ? 3 * stride : 0)]};
    const Gp0U32x4 shifted = gp0_signed11_bits(words) + static_cast<uint32_t>(kOffscreenSlack);
    const Gp0I32x4 flipped = reinterpret_cast<Gp0I32x4>(shifted ^ 0x80000000u);
    const Gp0U64x2 out = reinterpret_cast<Gp0U64x2>(flipped > static_cast<int32_t>(span ^ 0x80000000u));
    return (out[0] | out[1]) != 0;
}

inline __attribute__((always_inline)) bool polygon_offscreen(int opcode, uint32_t span) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    switch ((opcode >> 2) & 7) {
    case 0: return vertices_outside<0>(buf, span);
    case 1: return vertices_outside<1>(buf, span);
    case 2: return vertices_outside<2>(buf, span);
    case 3: return vertices_outside<3>(buf, span);
    case 4: return vertices_outside<4>(buf, span);
    case 5: return vertices_outside<5>(buf, span);
    case 6: return vertices_outside<6>(buf, span);
    default: return vertices_outside<7>(buf, span);
    }
}

void start_backdrop_grid(int32_t frame, int offset) {
    WsBackdropGrid &g = ws_scene.bdx;
    if (g.active && frame < g.frame)
        std::memset(&g, 0, sizeof g);
    else if (g.active && g.pending)
        ws_bdx_evaluate();
    g.frame = frame;
    g.offset = offset;
    g.width = ws_disp_w();
    g.height = gp0_display_height();
    g.active = g.pending = 1;
    const int total = g.width + 2 * offset;
    if (total > 8192) {
        g.origin_x = (g.width - 8192) / 2;
        g.columns = 1024;
    } else {
        g.origin_x = -offset;
        g.columns = total > 0 ? ceil_div_positive(total, 8) : 0;
    }
    if (g.height <= 0) {
        g.cell_h = 1;
        g.rows = 0;
    } else {
        g.cell_h = (g.height + 31) >> 5;
        g.rows = ceil_div_positive(g.height, g.cell_h);
    }
    g.min_x = 0x7FFFFFFF;
    g.max_x = static_cast<int32_t>(0x80000000u);
    g.hits = 0;
    std::memset(g.mask, 0, sizeof g.mask);
}

int grid_row(int y, int cell) { return floor_div(y - cell / 2 + cell - 1, cell); }

void cover_backdrop_rect(int opcode) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() || gpu_ws_bg2d_marked_packet(g_gpu.gp0_cmd_source_addr))
        return;
    int x, y, w, h;
    parse_vertex(buf[1], &x, &y);
    switch ((opcode >> 3) & 3) {
    case 0:
        w = static_cast<int>(buf[3] & 0x3FFu);
        h = static_cast<int>((buf[3] >> 16) & 0x1FFu);
        break;
    case 1:
        w = h = 1;
        break;
    case 2:
        w = h = 8;
        break;
    default:
        w = h = 16;
        break;
    }
    WsBackdropGrid &g = ws_scene.bdx;
    if (!g.active || !g.pending || w <= 0 || h <= 0) return;
    g.hits++;
    if (x < g.min_x) g.min_x = x;
    if (x + w > g.max_x) g.max_x = x + w;
    int c0 = floor_div(x - g.origin_x + 3, 8), c1 = floor_div(x + w - g.origin_x + 3, 8);
    if (c0 < 0) c0 = 0;
    if (c1 > g.columns) c1 = g.columns;
    int r0 = grid_row(y, g.cell_h), r1 = grid_row(y + h, g.cell_h);
    if (r0 < 0) r0 = 0;
    if (r1 > g.rows) r1 = g.rows;
    if (c0 >= c1 || r0 >= r1) return;
    const uint32_t bits = static_cast<uint32_t>(((uint64_t{1} << r1) - 1) & ~((uint64_t{1} << r0) - 1));
    for (int c = c0; c < c1; c++) g.mask[c] |= bits;
}

void track_backdrop(int opcode, int32_t frame) {
    const int offset = ws_nw_configured_offset();
    if (offset <= 0) return;
    if (!ws_scene.bdx.active || ws_scene.bdx.frame != frame) start_backdrop_grid(frame, offset);
    if (opcode <= 0x5F) {
        // The first polygon or line of a frame ends its backdrop.
        if (ws_scene.bdx.pending) {
            ws_scene.bdx.pending = 0;
            ws_bdx_evaluate();
        }
        return;
    }
    if (opcode & 0x04) cover_backdrop_rect(opcode);
}

bool local_viewport_state_matches() {
    if (!ws_config.local_viewport_state_addr || !ws_config.local_viewport_state_count) return true;
    const uint32_t word = psx_read_word_raw(ws_config.local_viewport_state_addr);
    const int n = ws_config.local_viewport_state_count < 16 ? ws_config.local_viewport_state_count : 16;
    for (int i = 0; i < n; i++)
        if (ws_config.local_viewport_state_values[i] == word) return true;
    return false;
}

} // namespace

extern "C" {

int gpu_ws_bg2d_marked_packet(uint32_t source) {
    if (!ws_bg2d_host.size) return 0;
    const uint32_t a = source & 0x1FFFFFFFu;
    if (a == 4 || a < ws_bg2d_host.base + 4) return 0;
    const uint32_t rel = a - ws_bg2d_host.base - 4;
    if (rel % 32 != 0 || ws_bg2d_host.size < 32 || rel > ws_bg2d_host.size - 32) return 0;
    const uint32_t mark = psx_read_word_raw(a + 24) & 0x7FFFFFFFu;
    return mark == ws_bg2d_host.packet_marker || mark == ws_bg2d_host.packet_marker + 1;
}

int gpu_ws_role_wide_x(uint32_t source) {
    if (source == kUnknownSource) return 0;
    const uint32_t key = psx_gpu_packet_key(source - 4);
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    const WsPrimitiveRole *roles = ws_primitive_role_table();
    for (uint32_t i = 0; i < 4; i++) {
        const WsPrimitiveRole &r = roles[((key >> 2) + i) & 0xFFF];
        if (r.key == key && frame - r.frame <= 2 && (r.flags & WS_ROLE_WIDE_X)) return 1;
    }
    return 0;
}

void gpu_ws_stage_prepare(int opcode) {
    const int32_t frame = gpu_ws_stage_frame();
    gpu_ws_stage_frame_phase(opcode, frame);
    hand_over_view(opcode, frame);
    if (!drawing_opcode(opcode)) return;
    if (ws_config.census) record_census(opcode, frame);
    if (opcode <= 0x3F && !psx_ws_prim_is_tagged()) gpu_ws_stage_track_offscreen(opcode, frame);
    if (ws_config.mode == 2) track_backdrop(opcode, frame);
}

namespace {

// The span a polygon's vertices must lie within: the display's width with
// the slack either side.
inline uint32_t offscreen_span(int width) { return static_cast<uint32_t>(width + 2 * kOffscreenSlack); }

// A frame's polygons with a vertex past the display's width: counted
// within the frame; from kOffscreenPolygonsToStamp of them the frame is
// stamped, and a stamp on the frame after a stamped one marks the
// evidence sustained.
[[gnu::noinline]] void count_offscreen(int32_t frame) {
    if (ws_scene.ovh_frame != frame) {
        ws_scene.ovh_prev = ws_scene.ovh_frame == frame - 1 ? ws_scene.ovh_count : 0;
        ws_scene.ovh_frame = frame;
        ws_scene.ovh_count = 1;
        return;
    }
    ws_scene.ovh_count++;
    if (ws_scene.ovh_count < kOffscreenPolygonsToStamp || ws_scene.last_ovh_stamp == frame) return;
    if (ws_scene.last_ovh_stamp == frame - 1) ws_scene.sust_ovh_stamp = frame;
    ws_scene.last_ovh_stamp = frame;
}

// The test against a width asked for again: a local viewport's, or the
// display's worked out anew.
[[gnu::noinline]] void track_offscreen_asking(int opcode, int32_t frame) {
    const int width = ws_config.local_viewport ? ws_disp_w() : display_width_worked_out();
    if (polygon_offscreen(opcode, offscreen_span(width))) count_offscreen(frame);
}

} // namespace

// Every polygon asks: the usual one, with the display's width as last
// worked out and inside it, passes through and leaves without a call.
void gpu_ws_stage_track_offscreen(int opcode, int32_t frame) {
    if (ws_config.local_viewport || !display_width_current()) {
        track_offscreen_asking(opcode, frame);
        return;
    }
    if (polygon_offscreen(opcode, offscreen_span(s_stage.width.width))) count_offscreen(frame);
}

int gpu_ws_stage_split_shared(int opcode) {
    const bool quad = (opcode & 0xE8) == 0x28;
    const bool rect = opcode >= 0x60 && opcode <= 0x7F;
    if (!quad && !rect) return 0;
    if (!ws_config.local_viewport || ws_config.mode == 2) return 0;
    if (g_gpu_split.left_age > 8 || g_gpu_split.right_age > 8) return 0;
    if (!local_viewport_state_matches() || psx_ws_prim_is_tagged() || !ws_auto_ui_item()) return 0;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
    const WsUiList &list = *ws_ui_list();
    for (int i = 0; i < list.count && i < WS_UI_PREPASS_MAX; i++) {
        if (list.items[i].src != key) continue;
        if (!list.items[i].shared) return 0;
        ws_stage_marks.shared_ui_copy = 0;
        gp0_dispatch_command(opcode);
        ws_stage_marks.shared_ui_copy = 1;
        gp0_dispatch_command(opcode);
        ws_stage_marks.shared_ui_copy = -1;
        return 1;
    }
    return 0;
}

void gpu_ws_stage_reset(void) {
    std::memset(&ws_scene.bdx, 0, sizeof ws_scene.bdx);
    ws_stage_marks = kStageMarksStart;
    ws_scene.ovh_frame = -1000;
    ws_scene.ovh_count = ws_scene.ovh_prev = 0;
    ws_scene.last_ovh_stamp = ws_scene.sust_ovh_stamp = -1000;
    s_stage.clears = MarginClears{};
}

void gpu_ws_stage_scene_save(void) {
    s_stage.checkpoint.valid = 1;
    s_stage.checkpoint.scene = ws_scene;
}

int gpu_pass_scene_transfer(void) {
    if (!s_stage.checkpoint.valid) return 0;
    ws_scene = s_stage.checkpoint.scene;
    return 1;
}

} // extern "C"
