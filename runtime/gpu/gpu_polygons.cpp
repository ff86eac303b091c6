// GP0 polygons 20h-3Fh: triangles and quads, flat or shaded, textured or
// not. Each is decoded, size-tested, passed through the widescreen hooks,
// moved by the drawing offset, culled against the drawing area and handed
// to the backend as triangles (a quad as (P0, P1, P2) and (P2, P1, P3)) or,
// for the shapes that are really rectangles, as one rectangle. The
// precise-geometry preparation runs immediately before each triangle.
#include <cstddef>

#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_precise_tri.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_seams.h"
#include "gpu/gpu_stats.h"
#include "gpu/gpu_ws_stage.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

struct Polygon {
    int stride;
    int xs[4], ys[4]; // drawn positions, changed in place by hooks and offset
    int dx[4], dy[4]; // as decoded; these and the texels only when textured
    int us[4], vs[4];
    uint32_t cs[4];  // 24-bit colours
    uint32_t c15[4]; // the same in 15 bits, for the untextured shapes (kept in
                     // 32-bit lanes: no narrowing on the way in)
    uint16_t clut_x, clut_y, texpage; // only when textured
    bool textured;
};

int vertex_word(const Polygon &p, int k) { return 1 + k * p.stride; }

// Four lanes of 32 bits: a polygon's vertices are decoded side by side.
typedef Gp0U32x4 U32x4;
typedef Gp0I32x4 I32x4;
typedef int16_t I16x8 __attribute__((vector_size(16)));

// The words at buf[first], buf[first + stride], ... in four lanes; a
// triangle's fourth lane reads a word of the buffer it never uses.
template <int kStride> inline __attribute__((always_inline)) U32x4 lanes(const uint32_t *buf, int first) {
    return U32x4{buf[first], buf[first + kStride], buf[first + 2 * kStride], buf[first + 3 * kStride]};
}

// gp0_vertex_x in each lane.
inline __attribute__((always_inline)) I32x4 signed11(U32x4 v) { return reinterpret_cast<I32x4>(gp0_signed11_bits(v)); }

// A textured polygon loads its texture page into the environment here,
// before any test can reject it. Each shape has its own copy, so that the
// vertex fields are taken with their count and stride known, all four
// lanes at once (a triangle's fourth is never read).
template <bool kGouraud, bool kTextured> inline __attribute__((always_inline)) void decode_shape(Polygon *p) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    constexpr int stride = gp0_polygon_stride(0x20 | (kGouraud ? 0x10 : 0) | (kTextured ? 0x04 : 0));
    p->stride = stride;
    p->textured = kTextured;
    const U32x4 v = lanes<stride>(buf, 1);
    const I32x4 xs = signed11(v), ys = signed11(v >> 16);
    __builtin_memcpy(p->xs, &xs, sizeof xs);
    __builtin_memcpy(p->ys, &ys, sizeof ys);
    const U32x4 cs = (kGouraud ? lanes<stride>(buf, 0) : U32x4{buf[0], buf[0], buf[0], buf[0]}) & 0xFFFFFFu;
    __builtin_memcpy(p->cs, &cs, sizeof cs);
    if (kTextured) {
        __builtin_memcpy(p->dx, &xs, sizeof xs);
        __builtin_memcpy(p->dy, &ys, sizeof ys);
        const U32x4 t = lanes<stride>(buf, 2);
        const I32x4 us = reinterpret_cast<I32x4>(t & 0xFFu), vs = reinterpret_cast<I32x4>((t >> 8) & 0xFFu);
        __builtin_memcpy(p->us, &us, sizeof us);
        __builtin_memcpy(p->vs, &vs, sizeof vs);
        p->clut_x = gp0_clut_x(buf[2]);
        p->clut_y = gp0_clut_y(buf[2]);
        p->texpage = gp0_load_texpage(buf[2 + stride]);
    } else if (kGouraud) {
        const U32x4 c15 = gpu_color15_bits(cs);
        __builtin_memcpy(p->c15, &c15, sizeof c15);
    } else {
        p->c15[0] = gpu_color15(buf[0]);
    }
}

// Inlined where it is called with the opcode's shape known, so the switch
// folds away.
inline __attribute__((always_inline)) void decode(int opcode, Polygon *p) {
    switch ((opcode >> 2) & 5) { // gouraud, textured
    case 0: decode_shape<false, false>(p); return;
    case 1: decode_shape<false, true>(p); return;
    case 4: decode_shape<true, false>(p); return;
    default: decode_shape<true, true>(p); return;
    }
}

// All four lanes move: a triangle's fourth is never read.
inline void add_offset(Polygon *p) {
    I32x4 xs, ys;
    __builtin_memcpy(&xs, p->xs, sizeof xs);
    __builtin_memcpy(&ys, p->ys, sizeof ys);
    xs += g_gpu.draw_offset_x;
    ys += g_gpu.draw_offset_y;
    __builtin_memcpy(p->xs, &xs, sizeof xs);
    __builtin_memcpy(p->ys, &ys, sizeof ys);
}

bool axis_aligned(const int xs[4], const int ys[4]) {
    return xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
}

void prepare_precise(const Polygon &p, int a, int b, int c) {
    const int txs[3] = {p.xs[a], p.xs[b], p.xs[c]}, tys[3] = {p.ys[a], p.ys[b], p.ys[c]};
    prepare_precise_triangle(vertex_word(p, a), vertex_word(p, b), vertex_word(p, c), txs, tys);
}

void prepare(const Polygon &p, int a, int b, int c) {
    if (precise_triangle_wanted()) prepare_precise(p, a, b, c);
    if (p.textured) prepare_texture_triangle(vertex_word(p, a), vertex_word(p, b), vertex_word(p, c));
}

// An untextured triangle needs no texture preparation.
inline void prepare_untextured(const Polygon &p, int a, int b, int c) {
    if (precise_triangle_wanted()) prepare_precise(p, a, b, c);
}

void flat_triangle(const Polygon &p, int a, int b, int c) {
    prepare_untextured(p, a, b, c);
    gr_draw_flat_triangle(p.xs[a], p.ys[a], p.xs[b], p.ys[b], p.xs[c], p.ys[c], static_cast<uint16_t>(p.c15[0]));
}

inline __attribute__((always_inline)) void gouraud_triangle(const Polygon &p, int a, int b, int c) {
    prepare_untextured(p, a, b, c);
    gr_draw_gouraud_triangle(p.xs[a], p.ys[a], static_cast<uint16_t>(p.c15[a]), p.xs[b], p.ys[b],
                             static_cast<uint16_t>(p.c15[b]), p.xs[c], p.ys[c], static_cast<uint16_t>(p.c15[c]));
}

void textured_triangle(const Polygon &p, int a, int b, int c) {
    prepare(p, a, b, c);
    gr_draw_textured_triangle(p.xs[a], p.ys[a], p.us[a], p.vs[a], p.xs[b], p.ys[b], p.us[b], p.vs[b], p.xs[c],
                              p.ys[c], p.us[c], p.vs[c], p.clut_x, p.clut_y, p.texpage);
}

void draw_shaded_textured(const Polygon &p, int a, int b, int c) {
    gr_draw_shaded_textured_triangle(p.xs[a], p.ys[a], p.us[a], p.vs[a], static_cast<int>(p.cs[a]), p.xs[b],
                                     p.ys[b], p.us[b], p.vs[b], static_cast<int>(p.cs[b]), p.xs[c], p.ys[c], p.us[c],
                                     p.vs[c], static_cast<int>(p.cs[c]), p.clut_x, p.clut_y, p.texpage,
                                     gp0_raw(g_gpu.gp0_cmd_buf[0]));
}

void shaded_textured_triangle(const Polygon &p, int a, int b, int c) {
    prepare(p, a, b, c);
    draw_shaded_textured(p, a, b, c);
}

// A triangle packet decoded and placed in drawing space (widescreen
// adjustment, then the drawing offset); false for a triangle too large to
// draw.
inline __attribute__((always_inline)) bool triangle_in_drawing_space(int opcode, Polygon *p) {
    decode(opcode, p);
    if (gpu_triangle_rejected(p->xs, p->ys, 0, 2)) return false;
    if (g_gpu_ws_live) {
        ws_auto_ui_transform_part(p->xs, p->ys);
        ws_nw_hud_shift_vertices(p->xs, 3);
    }
    add_offset(p);
    return true;
}

} // namespace

// 20h and 30h.
template <bool kGouraud> void gp0_untextured_triangle() {
    Polygon p;
    if (!triangle_in_drawing_space(kGouraud ? 0x30 : 0x20, &p)) return;
    if (gp0_points_outside(p.xs, p.ys, 3)) return;
    gr_set_semi_transparency(gp0_semi(g_gpu.gp0_cmd_buf[0]), g_gpu.semi_transparency);
    if (kGouraud)
        gouraud_triangle(p, 0, 1, 2);
    else
        flat_triangle(p, 0, 1, 2);
}

template void gp0_untextured_triangle<false>();
template void gp0_untextured_triangle<true>();

// 24h.
void gp0_textured_triangle() {
    if (native_wide_projective_draw()) return;
    Polygon p;
    if (!triangle_in_drawing_space(0x24, &p)) return;
    if (gp0_bbox_outside(p.xs, p.ys)) return;
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    setup_textured_draw(w0, gp0_semi(w0), gp0_raw(w0));
    textured_triangle(p, 0, 1, 2);
}

// 34h: the one family a mod may retexture from one of its banks.
void gp0_shaded_textured_triangle() {
    if (native_wide_projective_draw()) return;
    Polygon p;
    if (!triangle_in_drawing_space(0x34, &p)) return;
    if (gp0_points_outside(p.xs, p.ys, 3)) return;
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const GpuModSeam *mods = g_gpu_mod_seam;
    const int bank = mods ? mods->texture_packet_bank(source, g_gpu.gp0_cmd_buf, 9) : 0;
    const int semi = gp0_semi(g_gpu.gp0_cmd_buf[0]);
    if (bank == 0) {
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        shaded_textured_triangle(p, 0, 1, 2);
        return;
    }
    // A bank that cannot be selected drops the primitive.
    // Banks are the OpenGL renderer's, so its seam is installed.
    if (gr_backend() != 1 || !g_gr_renderer_seam->select_texture_bank(bank)) return;
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
    prepare(p, 0, 1, 2);
    float q[3], xy[6];
    if (mods->texture_packet_precision(source, q, xy)) {
        int fixed[6];
        for (int k = 0; k < 6; k++)
            fixed[k] = static_cast<int>((xy[k] + static_cast<float>((k & 1) ? g_gpu.draw_offset_y : g_gpu.draw_offset_x)) *
                                        65536.0f);
        gr_set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
        gr_set_perspective_triangle(1, q[0], q[1], q[2]);
    }
    draw_shaded_textured(p, 0, 1, 2);
    g_gr_renderer_seam->select_texture_bank(0);
}

namespace {

// Which halves of a quad pass the size test, and each half's bounds as
// decoded, as (x, y) pairs of 16-bit lanes: the first half's, the
// second's, and the two again.
struct QuadHalves {
    bool first, second;
    I16x8 lo, hi;
};

// A quad's decoded vertices as (x, y) pairs of 16-bit lanes, vertex k in
// lanes 2k and 2k + 1: the 11-bit positions and their spreads fit.
inline __attribute__((always_inline)) I16x8 vertex_pairs(const Polygon &p) {
    I32x4 xs, ys;
    __builtin_memcpy(&xs, p.xs, sizeof xs);
    __builtin_memcpy(&ys, p.ys, sizeof ys);
    return reinterpret_cast<I16x8>((reinterpret_cast<U32x4>(xs) & 0xFFFFu) | reinterpret_cast<U32x4>(ys) << 16);
}

// Each half of a quad is size-tested on its own.
// Both halves share vertices 1 and 2: each pair takes the bounds of its
// half's own vertex (0 or 3) with vertices 1 and 2, x and y side by side.
inline __attribute__((always_inline)) QuadHalves size_test_quad(const Polygon &p) {
    const I16x8 v = vertex_pairs(p);
    const I16x8 own = __builtin_shufflevector(v, v, 0, 1, 6, 7, 0, 1, 6, 7);
    const I16x8 v1 = __builtin_shufflevector(v, v, 2, 3, 2, 3, 2, 3, 2, 3);
    const I16x8 v2 = __builtin_shufflevector(v, v, 4, 5, 4, 5, 4, 5, 4, 5);
    const I16x8 lo12 = v1 < v2 ? v1 : v2, hi12 = v1 < v2 ? v2 : v1;
    const I16x8 lo = own < lo12 ? own : lo12, hi = own > hi12 ? own : hi12;
    constexpr short kX = kGp0MaxSpreadX, kY = kGp0MaxSpreadY;
    const U32x4 over = reinterpret_cast<U32x4>((hi - lo) > I16x8{kX, kY, kX, kY, kX, kY, kX, kY});
    return {over[0] == 0 || !gpu_triangle_rejected(p.xs, p.ys, 0, 2),
            over[1] == 0 || !gpu_triangle_rejected(p.xs, p.ys, 2, 3), lo, hi};
}

// The drawing area drops a quad moved by the drawing offset: with no
// widescreen hook live its vertices are the decoded ones, whose halves'
// bounds together are the quad's box; a live hook may have moved them.
inline __attribute__((always_inline)) bool quad_outside(const Polygon &p, const QuadHalves &ok) {
    if (g_gpu_ws_live) return gp0_points_outside(p.xs, p.ys, 4);
    const I16x8 lo_other = __builtin_shufflevector(ok.lo, ok.lo, 2, 3, 0, 1, 2, 3, 0, 1);
    const I16x8 hi_other = __builtin_shufflevector(ok.hi, ok.hi, 2, 3, 0, 1, 2, 3, 0, 1);
    const I16x8 lo = ok.lo < lo_other ? ok.lo : lo_other, hi = ok.hi > hi_other ? ok.hi : hi_other;
    const int ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
    return gp0_box_outside(lo[0] + ox, lo[1] + oy, hi[0] + ox, hi[1] + oy);
}

} // namespace

void gp0_flat_quad() {
    Polygon p;
    decode(0x28, &p);
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int semi = gp0_semi(w0);
    const uint16_t colour = gpu_color15(w0);
    if (g_gpu_ws_live && axis_aligned(p.xs, p.ys) &&
        ws_local_viewport_divider(p.xs[0], p.ys[0], p.xs[1], p.ys[2], colour, semi)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, g_gpu.semi_transparency);
        gr_draw_flat_rect(p.xs[0] + g_gpu.draw_offset_x, p.ys[0] + g_gpu.draw_offset_y, p.xs[1] - p.xs[0],
                          p.ys[2] - p.ys[0], colour);
        ws_nw_sync_target();
        return;
    }
    const QuadHalves ok = size_test_quad(p);
    if (!ok.first && !ok.second) return;
    const int radial = g_gpu_ws_live && ws_nw_radial_mask_transform(p.xs, p.ys);
    if (g_gpu_ws_live) {
        if (!radial) ws_auto_ui_transform_quad(p.xs, p.ys);
        ws_screen_transform_quad(p.xs);
    }

    // A quad covering the whole picture is the frame's backdrop: one
    // rectangle, widened into the margins of a native-wide surface.
    if (axis_aligned(p.xs, p.ys) && p.xs[0] <= 0 && p.ys[0] <= 0 && p.xs[1] >= ws_disp_w() &&
        p.ys[2] >= gp0_display_height()) {
        int x = p.xs[0], w = p.xs[1] - p.xs[0];
        if (ws_config.mode == 2 && !gpu_ws_present_native_43()) {
            int view_x = 0, view_w = 0;
            if (!ws_local_viewport_layout(&view_x, &view_w, nullptr, nullptr)) view_x = 0;
            if (p.xs[0] <= view_x && p.xs[1] >= view_x + ws_disp_w()) {
                const int margin = ws_nw_configured_offset();
                x -= margin;
                w += 2 * margin;
            }
        }
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gr_draw_flat_rect(x + g_gpu.draw_offset_x, p.ys[0] + g_gpu.draw_offset_y, w, p.ys[2] - p.ys[0], colour);
        return;
    }
    if (g_gpu_ws_live && !radial) {
        ws_nw_backdrop_stretch_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
    }
    add_offset(&p);
    if (gp0_points_outside(p.xs, p.ys, 4)) return;
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
    if (semi && ws_axis_aligned_quad(p.xs, p.ys)) {
        int min_x = p.xs[0], max_x = p.xs[0], min_y = p.ys[0], max_y = p.ys[0];
        for (int k = 1; k < 4; k++) {
            if (p.xs[k] < min_x) min_x = p.xs[k];
            if (p.xs[k] > max_x) max_x = p.xs[k];
            if (p.ys[k] < min_y) min_y = p.ys[k];
            if (p.ys[k] > max_y) max_y = p.ys[k];
        }
        // One rectangle blends every pixel once; two triangles would
        // have to agree exactly on their shared edge.
        if (max_x > min_x && max_y > min_y) {
            gr_draw_flat_rect(min_x, min_y, max_x - min_x, max_y - min_y, colour);
            return;
        }
    }
    if (ok.first) flat_triangle(p, 0, 1, 2);
    if (ok.second) flat_triangle(p, 2, 1, 3);
}

namespace {

// Precise geometry covers a sprite-shaped quad only when all four vertices
// have precise positions; then it is drawn as triangles.
bool sprite_left_to_precise(const Polygon &p) {
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (!(gte_geometry_correction_enabled() || gpu_texture_correction_enabled()) || source == kUnknownSource)
        return false;
    int precise = 0;
    for (int k = 0; k < 4; k++) {
        const int at = vertex_word(p, k);
        if (pgxp_probe_precise_vertex(source + 4u * static_cast<uint32_t>(at), g_gpu.gp0_cmd_buf[at], p.dx[k],
                                      p.dy[k]) == 2)
            precise++;
    }
    if (precise == 4) {
        pgxp_note_rect_bypass(1);
        return true;
    }
    if (precise > 0) pgxp_note_rect_bypass(0);
    return false;
}

// An axis-aligned textured quad with matching texel corners is one
// textured rectangle; mirrored texels make it a scaled one. Returns false
// when the quad is to be drawn as triangles.
bool draw_textured_sprite(const Polygon &p) {
    const int *x = p.xs, *y = p.ys, *u = p.us, *v = p.vs;
    if (!(axis_aligned(x, y) && u[0] == u[2] && u[1] == u[3] && v[0] == v[1] && v[2] == v[3])) return false;
    if (sprite_left_to_precise(p)) return false;
    const int w = x[1] > x[0] ? x[1] - x[0] : x[0] - x[1];
    const int h = y[2] > y[0] ? y[2] - y[0] : y[0] - y[2];
    if (w == 0 || h == 0) return false;
    const bool left0 = x[0] <= x[1], top0 = y[0] <= y[2];
    const int rx = left0 ? x[0] : x[1], ry = top0 ? y[0] : y[2];
    const int ua = left0 ? u[0] : u[1], ub = left0 ? u[1] : u[0];
    const int va = top0 ? v[0] : v[2], vb = top0 ? v[2] : v[0];
    if (ub - ua == w && vb - va == h)
        gr_draw_textured_rect(rx, ry, w, h, ua, va, p.clut_x, p.clut_y, p.texpage);
    else
        gr_draw_textured_rect_scaled(rx, ry, w, h, ua, va, ub, vb, p.clut_x, p.clut_y, p.texpage);
    return true;
}

} // namespace

void gp0_textured_quad() {
    if (native_wide_projective_draw()) return;
    Polygon p;
    decode(0x2C, &p);
    const QuadHalves ok = size_test_quad(p);
    if (!ok.first && !ok.second) return;
    int anchor = 0;
    if (g_gpu_ws_live) {
        if (ws_tagged_anchor(&anchor))
            for (int k = 0; k < 4; k++) p.xs[k] = anchor + gp0_ws_squeeze(p.xs[k] - anchor);
        ws_auto_ui_transform_quad(p.xs, p.ys);
        ws_nw_backdrop_stretch_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
    }
    add_offset(&p);
    if (quad_outside(p, ok)) return;
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    setup_textured_draw(w0, gp0_semi(w0), gp0_raw(w0));
    if (draw_textured_sprite(p)) return;
    if (ok.first) textured_triangle(p, 0, 1, 2);
    if (ok.second) textured_triangle(p, 2, 1, 3);
}

void gp0_shaded_quad() {
    Polygon p;
    decode(0x38, &p);
    const QuadHalves ok = size_test_quad(p);
    if (!ok.first && !ok.second) return;
    if (g_gpu_ws_live && !ws_nw_radial_mask_transform(p.xs, p.ys)) {
        ws_screen_transform_quad(p.xs);
        ws_auto_ui_transform_quad(p.xs, p.ys);
        ws_nw_backdrop_stretch_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
    }
    add_offset(&p);
    if (quad_outside(p, ok)) return;
    gpu_hist_shaded_quad(p.xs, p.ys, p.cs);
    gr_set_semi_transparency(gp0_semi(g_gpu.gp0_cmd_buf[0]), g_gpu.semi_transparency);
    if (ok.first) gouraud_triangle(p, 0, 1, 2);
    if (ok.second) gouraud_triangle(p, 2, 1, 3);
}

void gp0_shaded_textured_quad() {
    if (native_wide_projective_draw()) return;
    Polygon p;
    decode(0x3C, &p);
    const QuadHalves ok = size_test_quad(p);
    if (!ok.first && !ok.second) return;
    if (g_gpu_ws_live) {
        ws_screen_transform_quad(p.xs);
        ws_auto_ui_transform_quad(p.xs, p.ys);
        ws_nw_hud_shift_vertices(p.xs, 4);
    }
    add_offset(&p);
    if (quad_outside(p, ok)) return;
    gr_set_semi_transparency(gp0_semi(g_gpu.gp0_cmd_buf[0]), g_gpu.semi_transparency);
    if (ok.first) shaded_textured_triangle(p, 0, 1, 2);
    if (ok.second) shaded_textured_triangle(p, 2, 1, 3);
}

