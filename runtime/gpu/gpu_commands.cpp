// The drawing-environment commands and the decoding rules every primitive
// shares: vertices, texture pages, the size rejection and the drawing-area
// cull. Runs inside guest stores and DMA, C-style.
#include "gpu/gpu_commands.h"

#include "diag/gpu_timeline.h"
#include "gpu/gpu.h"
#include "gpu/gpu_precise_tri.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_stage.h"
#include "gte/gte_precision.h"
#include "widescreen/widescreen.h"

namespace {

// Decodes the E1h-E6h words into the g_gpu register record and hands the renderer, through the gr_
// calls, the settings it keeps itself; the texture page stays in g_gpu until a draw asks for it.
// The primitive handlers use the rest: the size test takes vertices before the drawing offset, and
// the outside tests compare boxes with the drawing area so that a hidden primitive can be dropped
// early. While g_gpu_ws_live is set, the x bounds of those tests come from the widescreen stage
// instead of the registers.
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

// A vertex whose 11-bit x wrapped may still be drawn when the GTE kept its
// precise position and that position agrees with the decoded one.
bool vertex_precisely_known(int vertex, int x, int y) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    // Vertex 0 follows the command word and the others come one stride apart: in a shaded textured
    // triangle (34h, stride 3) vertex 2 is word 2 * 3 + 1 = 7.
    const int k = vertex * gp0_polygon_stride(static_cast<int>(buf[0] >> 24)) + 1;
    int x32 = 0, y32 = 0;
    if (!gte_precision_load_word(g_gpu.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(k), buf[k], &x32, &y32,
                                 nullptr))
        return false;
    // The GTE saturates screen coordinates at -1024 and 1023, so a y at either end may stand for a
    // row further out and proves nothing.
    if ((y32 >> 16) != y || y == -1024 || y == 1023) return false;
    if (x32 > 0x0FFFFFFF || x32 < -0x0FFFFFFF) return false;
    const int xi = x32 >> 16;
    // A saturated x agrees with any precise x at or beyond that end: -1024 accepts a precise
    // -1500, which the plain comparison below would turn down.
    if (x == -1024) return xi <= -1024;
    if (x == 1023) return xi >= 1023;
    return xi == x;
}

bool wide_triangle_rescued(const int xs[], const int ys[], int i, int j) {
    if (!s_native_wide_projection_correction || ws_config.mode != 2 || gpu_ws_present_native_43()) return false;
    if (ws_nw_configured_offset() <= 0 || gr_backend() != 1) return false;
    // Adding word offsets to this marker would wrap round to a low guest address, so it is ruled
    // out before any lookup.
    if (g_gpu.gp0_cmd_source_addr == kUnknownSource) return false;
    const int vertices[3] = {i, 1, j};
    for (int v : vertices)
        if (!vertex_precisely_known(v, xs[v], ys[v])) return false;
    return true;
}

} // namespace

// Page x 5, page y 1, blend mode 2 and colour mode 1 pack to 5 + 16 + 64 + 128 = D5h; bits 9 to 11
// stay zero.
uint16_t gp0_current_texpage() {
    return static_cast<uint16_t>(g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 |
                                 g_gpu.texpage_colors << 7 | g_gpu.rect_flip_x << 12 | g_gpu.rect_flip_y << 13);
}

// The page outlives the polygon, so later rectangles draw from it too. Load it before
// setup_textured_draw, which reads the blend mode stored here.
uint16_t gp0_load_texpage(uint32_t t1) {
    const uint16_t page = static_cast<uint16_t>((t1 >> 16) & 0x1FF);
    // The texture-disable bit is not taken from polygons.
    g_gpu.texpage_x = page & 0xF;
    g_gpu.texpage_y = (page >> 4) & 1;
    g_gpu.semi_transparency = (page >> 5) & 3;
    g_gpu.texpage_colors = (page >> 7) & 3;
    return page;
}

// The cheap spread test settles ordinary triangles; the precise lookups run just for those that
// fail it, such as x from -600 to 500 (spread 1100).
int gpu_triangle_rejected(const int xs[], const int ys[], int i, int j) {
    if (gp0_triangle_fits(xs, ys, i, j)) return 0;
    return wide_triangle_rescued(xs, ys, i, j) ? 0 : 1;
}

void setup_textured_draw(uint32_t colour24, int semi, int raw) {
    gr_set_color_modulation(static_cast<int>(colour24 & 0xFF), static_cast<int>((colour24 >> 8) & 0xFF),
                            static_cast<int>((colour24 >> 16) & 0xFF), raw);
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
}

// The drawing area's host x bounds: widened only by a live widescreen.
static void host_x_bounds(int *left, int *right) {
    if (g_gpu_ws_live) {
        draw_area_host_x_bounds(left, right);
        return;
    }
    *left = g_gpu.draw_area_left;
    *right = g_gpu.draw_area_right;
}

bool gp0_box_outside_wide(int min_x, int min_y, int max_x, int max_y) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return max_x < left || min_x > right || max_y < g_gpu.draw_area_top || min_y > g_gpu.draw_area_bottom;
}

bool gp0_span_outside(int x, int y, int w, int h) {
    int left, right;
    host_x_bounds(&left, &right);
    // x + w is one past the last column, hence <= on that side: x = 10, w = 5 covers 10 to 14 and
    // misses an area starting at 15.
    return x + w <= left || x > right || y + h <= g_gpu.draw_area_top || y > g_gpu.draw_area_bottom;
}

bool gp0_rect_outside_wide(int x, int y, int w, int h) { return draw_area_out_rect(x, y, w, h) != 0; }

bool gp0_bbox_outside(const int xs[3], const int ys[3]) {
    if (g_gpu_ws_live) return draw_area_out_bbox(xs, ys) != 0;
    const Gp0Box b = gp0_box_of(xs, ys, 3);
    // The box includes its last row and column, so 1 is added to each size; a triangle collapsed
    // to one point counts as 1 x 1, not as empty.
    return gp0_rect_outside(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
}

int gp0_ws_squeeze(int n) {
    const int half = n < 0 ? -(ws_config.xden / 2) : ws_config.xden / 2;
    // The half takes the sign of n because division truncates toward zero: at 3/4, 5 gives 17 / 4
    // = 4 and -5 gives -17 / 4 = -4. The 64-bit product cannot overflow.
    return static_cast<int>((static_cast<int64_t>(n) * ws_config.xnum + half) / ws_config.xden);
}

int gp0_display_height() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // The height is zero when the vertical range lies wholly outside the visible lines.
    return d.picture_height ? d.picture_height : 240;
}

void gp0_set_environment() {
    const uint32_t w = g_gpu.gp0_cmd_buf[0];
    const int opcode = static_cast<int>(w >> 24);
    switch (opcode) {
    case 0xE1:
        g_gpu.texpage_x = static_cast<int>(w & 0xF);
        g_gpu.texpage_y = static_cast<int>((w >> 4) & 1);
        g_gpu.semi_transparency = static_cast<int>((w >> 5) & 3);
        g_gpu.texpage_colors = static_cast<int>((w >> 7) & 3);
        g_gpu.dither_enabled = static_cast<int>((w >> 9) & 1);
        g_gpu.draw_to_display = static_cast<int>((w >> 10) & 1);
        g_gpu.texture_disable = static_cast<int>((w >> 11) & 1);
        g_gpu.rect_flip_x = static_cast<int>((w >> 12) & 1);
        g_gpu.rect_flip_y = static_cast<int>((w >> 13) & 1);
        gr_set_dither(g_gpu.dither_enabled);
        return;
    case 0xE2:
        g_gpu.texture_window_value = w & 0xFFFFFu;
        gr_set_texture_window(g_gpu.texture_window_value);
        return;
    case 0xE3:
    case 0xE4:
        // Both rows take ten bits: a drawing area may name rows up to 1023.
        if (opcode == 0xE3) {
            g_gpu.draw_area_left = static_cast<int>(w & 0x3FF);
            g_gpu.draw_area_top = static_cast<int>((w >> 10) & 0x3FF);
        } else {
            g_gpu.draw_area_right = static_cast<int>(w & 0x3FF);
            g_gpu.draw_area_bottom = static_cast<int>((w >> 10) & 0x3FF);
        }
        // Each command replaces one corner, so between E3h and E4h the area pairs a new corner
        // with an old one; the trace ignores it when that leaves no width or height.
        split_trace_note_draw_area();
        gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
        ws_nw_sync_target();
        if (opcode == 0xE3)
            gpu_timeline_note(3, static_cast<uint32_t>(g_gpu.draw_area_left),
                              static_cast<uint32_t>(g_gpu.draw_area_top));
        return;
    case 0xE5:
        g_gpu.draw_offset_x = gp0_vertex_x(w);
        // The y field starts at bit 11, not 16, so the x decoder is used on the shifted word: 7F0h
        // becomes -16.
        g_gpu.draw_offset_y = gp0_vertex_x(w >> 11);
        if (g_gpu.draw_offset_y < g_gpu_split.doff_min_this) g_gpu_split.doff_min_this = g_gpu.draw_offset_y;
        if (g_gpu.draw_offset_y > g_gpu_split.doff_max_this) g_gpu_split.doff_max_this = g_gpu.draw_offset_y;
        g_gpu_split.doff_cnt_this++;
        gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
        return;
    case 0xE6:
        g_gpu.set_mask_bit = static_cast<int>(w & 1);
        g_gpu.check_mask_bit = static_cast<int>((w >> 1) & 1);
        gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
        return;
    default:
        return;
    }
}

extern "C" int parse_vertex(uint32_t word, int *x, int *y) {
    gp0_vertex(word, x, y);
    return *x;
}
