// GP0 single lines (40h-47h, 50h-57h) and rectangles (60h-7Fh): decoded,
// passed through the widescreen hooks, moved by the drawing offset, culled
// and handed to the backend. Polylines are run by the GP0 port itself.
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_stage.h"
#include "widescreen/widescreen.h"

namespace {

int abs_int(int v) { return v < 0 ? -v : v; }
int min_int(int a, int b) { return a < b ? a : b; }
int max_int(int a, int b) { return a > b ? a : b; }

// The bar between split-screen viewports is drawn without wide targeting.
void draw_divider_rect(int x, int y, int w, int h, uint16_t colour) {
    gr_wide_disable_target();
    gr_set_semi_transparency(0, g_gpu.semi_transparency);
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
    ws_nw_sync_target();
}

// Squeezes a span toward an anchor: the left edge as any x, the width
// rounded, never below one pixel.
void squeeze_span(int anchor, int *x, int *w) {
    *x = anchor + gp0_ws_squeeze(*x - anchor);
    const int64_t squeezed = (static_cast<int64_t>(ws_config.xnum) * *w + ws_config.xden / 2) / ws_config.xden;
    *w = squeezed < 1 ? 1 : static_cast<int>(squeezed);
}

struct FixedRect {
    int x, y, w, h; // w as the transform answered: 0 = the nominal size
    uint32_t t;     // texture word, 0 when untextured
};

// The common front of the fixed sizes: vertex, the sprite transform and
// HUD shift, then the drawing offset.
FixedRect decode_fixed(int size) {
    FixedRect r;
    gp0_vertex(g_gpu.gp0_cmd_buf[1], &r.x, &r.y);
    r.h = size;
    r.w = 0;
    if (g_gpu_ws_live) {
        r.w = ws_sprt_fixed_transform(&r.x, &r.y, size, &r.h);
        r.x += ws_nw_hud_shift(r.x, size);
    }
    r.x += g_gpu.draw_offset_x;
    r.y += g_gpu.draw_offset_y;
    r.t = g_gpu.gp0_cmd_buf[2];
    return r;
}

int nominal(int w, int size) { return (w == 0 || w == size) ? size : w; }

void textured_fixed(const FixedRect &r, int w, int h, int size, bool mirrored) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int u = static_cast<int>(r.t & 0xFF), v = static_cast<int>((r.t >> 8) & 0xFF);
    const uint16_t cx = gp0_clut_x(r.t), cy = gp0_clut_y(r.t), page = gp0_current_texpage();
    setup_textured_draw(w0, gp0_semi(w0), gp0_raw(w0));
    if (mirrored)
        gr_draw_textured_rect_scaled(r.x, r.y, size, size, u + size - 1, v, u - 1, v + size, cx, cy, page);
    else if (w == size && h == size)
        gr_draw_textured_rect(r.x, r.y, w, h, u, v, cx, cy, page);
    else
        gr_draw_textured_rect_scaled(r.x, r.y, w, h, u, v, u + size, v + size, cx, cy, page);
}

inline __attribute__((always_inline)) void flat(int x, int y, int w, int h) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    gr_set_semi_transparency(gp0_semi(w0), g_gpu.semi_transparency);
    gr_draw_flat_rect(x, y, w, h, gpu_color15(w0));
}

// A screen-tagged element that repeats (a tiled band) is drawn tile by
// tile across the visible span, each tile squeezed around the anchor.
// Returns false when the repetition is abandoned.
bool repeat_screen_tag(const WsScreenTag &tag, int x, int y, int u, int v, int tw, int th) {
    const int a = tag.anchor_x, p = tag.repeat_period;
    const int64_t disp_x = ws_disp_x(), disp_w = ws_disp_w();
    const int64_t left = a + static_cast<int64_t>(ws_config.xden) * (disp_x - a) / ws_config.xnum;
    const int64_t right = a + static_cast<int64_t>(ws_config.xden) * (disp_x + disp_w - a) / ws_config.xnum;
    const int64_t first = (left - x) / p - 1, last = (right - x) / p + 1;
    if (last - first > 128) return false;
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const uint32_t t = buf[2];
    const uint16_t cx = gp0_clut_x(t), cy = gp0_clut_y(t), page = gp0_current_texpage();
    setup_textured_draw(buf[0], gp0_semi(buf[0]), gp0_raw(buf[0]));
    int host_left, host_right;
    draw_area_host_x_bounds(&host_left, &host_right);
    const int sy = y + g_gpu.draw_offset_y;
    for (int64_t k = first; k <= last; k++) {
        const int64_t xk = x + p * k;
        if (!(xk + tw > left && xk < right)) continue;
        const int d = static_cast<int>(xk - a);
        const int tile_left = a + gp0_ws_squeeze(d);
        const int width = gp0_ws_squeeze(d + tw) - gp0_ws_squeeze(d);
        if (width <= 0) continue;
        const int sx = tile_left + g_gpu.draw_offset_x;
        if (sx + width <= host_left || sx > host_right) continue;
        if (sy + th <= g_gpu.draw_area_top || sy > g_gpu.draw_area_bottom) continue;
        gr_draw_textured_rect_scaled(sx, sy, width, th, u, v, u + tw, v + th, cx, cy, page);
    }
    return true;
}

// A HUD sprite is squeezed toward the left edge, the middle or the right
// edge of its viewport, whichever third its centre lies in.
void squeeze_hud_sprite(int *x, int *w) {
    int view_x = 0, view_w = 0;
    if (!ws_local_viewport_layout(&view_x, &view_w, nullptr, nullptr)) {
        view_x = 0;
        view_w = ws_disp_w();
    }
    if (view_w <= 0) view_w = 320;
    const int i = *x - view_x, twice_centre = 6 * i + 3 * *w;
    int anchor = view_x;
    if (twice_centre >= 2 * view_w) anchor = 4 * view_w >= twice_centre ? view_x + view_w / 2 : view_x + view_w;
    squeeze_span(anchor, x, w);
}

// A variable-size flat rectangle as decoded, or as the widescreen hooks
// moved it.
struct FlatRect {
    int x, y, w, h;
};

// Moved by the drawing offset, culled against the drawing area and drawn.
inline __attribute__((always_inline)) void place_flat_rect(const FlatRect &r) {
    const int x = r.x + g_gpu.draw_offset_x, y = r.y + g_gpu.draw_offset_y;
    if (gp0_rect_outside(x, y, r.w, r.h)) return;
    flat(x, y, r.w, r.h);
}

// The widescreen hooks of a flat rectangle, which may draw it themselves,
// and then the rest of its road: off the plain road, which so keeps the
// rectangle in registers.
[[gnu::noinline]] void widescreen_flat_rect(FlatRect r, uint16_t colour, int semi) {
    if (ws_local_viewport_divider(r.x, r.y, r.x + r.w, r.y + r.h, colour, semi)) {
        draw_divider_rect(r.x, r.y, r.w, r.h, colour);
        return;
    }
    if (ws_config.mode == 2 && !gpu_ws_present_native_43() && r.x <= ws_disp_x() &&
        r.x + r.w >= ws_disp_x() + ws_disp_w() && r.y <= 0 && r.y + r.h >= gp0_display_height()) {
        r.x -= ws_nw_offset();
        r.w += 2 * ws_nw_offset();
    }
    if ((ws_active() & 1) && r.w > 0) {
        if (const WsScreenTag *tag = ws_screen_tag())
            squeeze_span(tag->anchor_x, &r.x, &r.w);
        else
            ws_auto_ui_transform_rect(&r.x, &r.y, &r.w, &r.h);
    }
    r.x += ws_nw_hud_shift(r.x, r.w);
    place_flat_rect(r);
}

} // namespace

// The handlers the opcode table names: variable, 1 x 1, 8 x 8 and 16 x 16,
// flat or textured.
void gp0_flat_dot() {
    const FixedRect r = decode_fixed(1);
    if (gp0_box_outside(r.x, r.y, r.x, r.y)) return;
    flat(r.x, r.y, 1, 1);
}

// A textured dot and the plain 16 x 16 rectangle go to the backend
// unculled: it clips them itself.
void gp0_textured_dot() { textured_fixed(decode_fixed(1), 1, 1, 1, false); }

template <bool kTextured> void gp0_rect8() {
    const FixedRect r = decode_fixed(8);
    const int w = nominal(r.w, 8);
    if (w <= 0 || r.h <= 0 || gp0_span_outside(r.x, r.y, w, r.h)) return;
    if (kTextured)
        textured_fixed(r, w, r.h, 8, false);
    else
        flat(r.x, r.y, w, r.h);
}
template void gp0_rect8<false>();
template void gp0_rect8<true>();

void gp0_flat_rect16() {
    const FixedRect r = decode_fixed(16);
    flat(r.x, r.y, nominal(r.w, 16), r.h);
}

// The 2D background streamer's packets keep their size and position; a
// marked one is drawn mirrored.
void gp0_textured_rect16() {
    const uint32_t host = ws_bg2d_host_packet();
    FixedRect r;
    int w = 16;
    if (host) {
        gp0_vertex(g_gpu.gp0_cmd_buf[1], &r.x, &r.y);
        r.x += g_gpu.draw_offset_x;
        r.y += g_gpu.draw_offset_y;
        r.h = 16;
        r.t = g_gpu.gp0_cmd_buf[2];
    } else {
        r = decode_fixed(16);
        w = nominal(r.w, 16);
    }
    if (gp0_rect_outside(r.x, r.y, w, r.h)) return;
    uint32_t flags = 0;
    const bool mirrored = host && psx_peek_word(host + 28, &flags) && (flags & 0x80000000u);
    textured_fixed(r, w, r.h, 16, mirrored);
}

void gp0_flat_rect() {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const uint32_t s = buf[2];
    const FlatRect r{gp0_vertex_x(buf[1]), gp0_vertex_y(buf[1]), (s & 0xFC00u) ? 1023 : static_cast<int>(s & 0x3FF),
                     min_int(static_cast<int>(s >> 16), 511)};
    if (g_gpu_ws_live) {
        widescreen_flat_rect(r, gpu_color15(buf[0]), gp0_semi(buf[0]));
        return;
    }
    place_flat_rect(r);
}

void gp0_textured_rect() {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const uint32_t t = buf[2], s = buf[3];
    int x, y;
    gp0_vertex(buf[1], &x, &y);
    int u = static_cast<int>(t & 0xFF);
    const int v = static_cast<int>((t >> 8) & 0xFF);
    int tw = static_cast<int>(s & 0x3FF);
    const int th = static_cast<int>((s >> 16) & 0x1FF);

    if (const WsScreenTag *tag = g_gpu_ws_live ? ws_screen_tag() : nullptr) {
        if (tag->repeat_period > 0 && tw && th) {
            if (tag->repeat_width > 0) {
                x -= u;
                u = 0;
                tw = tag->repeat_width;
            }
            if (repeat_screen_tag(*tag, x, y, u, v, tw, th)) return;
        }
    }

    int w = tw, h = th, anchor = 0;
    if (!g_gpu_ws_live) {
        if (ws_config.hud_sprt) squeeze_hud_sprite(&x, &w);
    } else if (ws_tagged_anchor(&anchor)) {
        squeeze_span(anchor, &x, &w);
    } else if (!ws_auto_ui_transform_rect(&x, &y, &w, &h) && ws_config.hud_sprt) {
        squeeze_hud_sprite(&x, &w);
    }
    if (g_gpu_ws_live) x += ws_nw_hud_shift(x, tw);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    // A texel width of 0 still reaches the backend; only a width the
    // widescreen hooks emptied is dropped here.
    if (h < 1 || (w != tw && w < 1)) return;
    if (gp0_span_outside(x, y, w, h)) return;

    setup_textured_draw(buf[0], gp0_semi(buf[0]), gp0_raw(buf[0]));
    const uint16_t cx = gp0_clut_x(t), cy = gp0_clut_y(t), page = gp0_current_texpage();
    if (w == tw && h == th)
        gr_draw_textured_rect(x, y, tw, th, u, v, cx, cy, page);
    else
        gr_draw_textured_rect_scaled(x, y, w, h, u, v, u + tw, v + th, cx, cy, page);
    if (g_gpu_ws_live) ws_repeat_textured_rect_reveal(x, y, tw, th, u, v, cx, cy);
}

void gp0_draw_line() {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const int opcode = static_cast<int>(buf[0] >> 24);
    const bool shaded = opcode & 0x10;
    const int semi = gp0_semi(buf[0]);
    const uint16_t c0 = gpu_color15(buf[0]);
    int xs[2], ys[2];
    gp0_vertex(buf[1], &xs[0], &ys[0]);
    gp0_vertex(buf[shaded ? 3 : 2], &xs[1], &ys[1]);
    if (abs_int(xs[1] - xs[0]) > kGp0MaxSpreadX || abs_int(ys[1] - ys[0]) > kGp0MaxSpreadY) return;
    if (g_gpu_ws_live && !shaded && xs[0] == xs[1] &&
        ws_local_viewport_divider(xs[0], min_int(ys[0], ys[1]), xs[0] + 1, max_int(ys[0], ys[1]) + 1, c0, semi)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, g_gpu.semi_transparency);
        const int x = xs[0] + g_gpu.draw_offset_x;
        gr_draw_line(x, ys[0] + g_gpu.draw_offset_y, x, ys[1] + g_gpu.draw_offset_y, c0);
        ws_nw_sync_target();
        return;
    }
    if (g_gpu_ws_live) ws_nw_hud_shift_vertices(xs, 2);
    for (int k = 0; k < 2; k++) {
        xs[k] += g_gpu.draw_offset_x;
        ys[k] += g_gpu.draw_offset_y;
    }
    if (gp0_points_outside(xs, ys, 2)) return;
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
    if (shaded)
        gr_draw_shaded_line(xs[0], ys[0], c0, xs[1], ys[1], gpu_color15(buf[2]));
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
}

