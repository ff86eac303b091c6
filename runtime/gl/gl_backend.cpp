// The immediate OpenGL backend table, its small state setters and the
// primitive operations with their software-rasteriser gates. Every setter
// also tells the software rasteriser, which keeps its own 1x copy of VRAM
// exact for the modes where the CPU copy is the truth.
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_wide.h"
#include "gpu/gpu_sw_renderer.h"

namespace glr {
namespace {

// The software rasteriser starts from a cleared draw state; the mirrors
// start from the same one, or GL would draw with what a previous session
// left behind.
int glb_init(uint16_t *vram) {
    GlContext &G = gl_context();
    G.vram = vram;
    flush_draw_batches(5004, 5005);
    G.area_x1 = G.area_y1 = 0;
    G.area_x2 = kVramW - 1;
    G.area_y2 = kVramH - 1;
    G.semi_en = G.semi_mode = 0;
    G.mask_set = G.mask_check = 0;
    G.tw_mask_x = G.tw_mask_y = G.tw_off_x = G.tw_off_y = 0;
    G.mod_r = G.mod_g = G.mod_b = 128;
    G.mod_raw = 0;
    // The texture filter is the host's choice, not GPU state: a GPU reset
    // (the BIOS's first GP1(00)) keeps it.
    G.pc_valid = G.pq_valid = G.pz_valid = 0;
    return sw_init(vram);
}

int glb_set_scale(int scale) {
    GlContext &G = gl_context();
    G.req_scale = scale <= 0 ? 1 : scale > 32 ? 32 : scale;
    sw_set_scale(1);
    return G.req_scale;
}

int glb_scale(void) { return gl_context().out_scale; }

int glb_set_texture_filter(int filter) {
    GlContext &G = gl_context();
    G.tex_filter = filter >= 0 && filter <= 3 ? filter : 0;
    return sw_set_texture_filter(filter != 0);
}

int glb_texture_filter(void) { return gl_context().tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    GlContext &G = gl_context();
    G.semi_en = enabled;
    G.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

// A change of check-mask breaks the batches; set-mask alone does not
// (each batch carries its own set-mask bit).
void glb_set_mask_bits(int set_mask, int check_mask) {
    GlContext &G = gl_context();
    const int check = check_mask != 0;
    if (check != G.mask_check) flush_draw_batches(5378, 5379);
    if (check && !G.mask_check && G.raster_ok) {
        flush_uploads_if_pending();
        if (!G.stencil_valid && G.raster_ok) rebuild_mask_stencils();
    }
    G.mask_check = check;
    G.mask_set = set_mask != 0;
    sw_set_mask_bits(set_mask, check_mask);
}

void glb_set_texture_window(uint32_t word) {
    GlContext &G = gl_context();
    G.tw_mask_x = static_cast<int>(word & 31);
    G.tw_mask_y = static_cast<int>((word >> 5) & 31);
    G.tw_off_x = static_cast<int>((word >> 10) & 31);
    G.tw_off_y = static_cast<int>((word >> 15) & 31);
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    GlContext &G = gl_context();
    G.mod_r = r;
    G.mod_g = g;
    G.mod_b = b;
    G.mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    GlContext &G = gl_context();
    G.pc_valid = valid != 0;
    if (G.pc_valid) {
        const float k = 1.0f / 65536.0f;
        G.pc_x[0] = static_cast<float>(x0) * k, G.pc_y[0] = static_cast<float>(y0) * k;
        G.pc_x[1] = static_cast<float>(x1) * k, G.pc_y[1] = static_cast<float>(y1) * k;
        G.pc_x[2] = static_cast<float>(x2) * k, G.pc_y[2] = static_cast<float>(y2) * k;
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    GlContext &G = gl_context();
    G.pq[0] = q0, G.pq[1] = q1, G.pq[2] = q2;
    G.pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_set_depth_triangle(int valid, uint32_t a, uint32_t b, uint32_t c) {
    GlContext &G = gl_context();
    // The table carries the three depths as float bits.
    const uint32_t bits[3] = {a, b, c};
    for (int i = 0; i < 3; i++) __builtin_memcpy(&G.pz[i], &bits[i], sizeof(float));
    G.pz_valid = valid && G.pz[0] > 0 && G.pz[1] > 0 && G.pz[2] > 0;
}

void glb_set_dither(int on) { gl_context().dither_bit = on != 0; }

void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2) { sw_get_draw_area(x1, y1, x2, y2); }

// The side inputs of one triangle are used once.
void clear_side_inputs() {
    gl_context().pc_valid = gl_context().pq_valid = gl_context().projected_uv_valid = gl_context().pz_valid = 0;
}

// The software draw of a primitive, exact-1x under HD native authority
// (the previous mode restored after).
template <typename F> void sw_draw(F &&draw) {
    GlContext &G = gl_context();
    if (!G.hd_native_authority) {
        draw();
        return;
    }
    const int prev = sw_faithful_authority();
    sw_set_faithful_authority(1);
    draw();
    sw_set_faithful_authority(prev);
}

// Pending uploads carry CPU words to the GL side; they leave before a
// software draw changes those words.
void gate_prologue() {
    GlContext &G = gl_context();
    if (!G.raster_ok) return;
    depth24_upload_policy();
    flush_uploads_if_pending();
}

// Textured primitives: GL alone while the GL surfaces are the truth; with
// a CPU authority the software rasteriser draws too, first, or after GL
// under HD native authority (whose GL draw may use a replacement).
template <typename S, typename Gl> void textured_gate(S &&sw, Gl &&gl) {
    GlContext &G = gl_context();
    gate_prologue();
    if (!G.raster_ok) {
        sw_draw(sw);
        return;
    }
    const bool authority = G.hd_native_authority || G.cpu_auth_dual;
    if (!G.depth24_skip_up && (!authority || G.pass_active || G.fg_drawing)) {
        gl();
        return;
    }
    if (!G.hd_native_authority) {
        sw();
        gl();
    } else {
        gl();
        sw_draw(sw);
    }
}

// Untextured primitives: the software draw, when there is one, always
// comes first. False when GL does not draw.
template <typename S> bool untextured_gate(S &&sw) {
    GlContext &G = gl_context();
    gate_prologue();
    const bool authority = (G.cpu_auth_dual || G.hd_native_authority) && !G.pass_active && !G.fg_drawing;
    if (!G.raster_ok || G.depth24_skip_up || authority) sw_draw(sw);
    return G.raster_ok != 0;
}

int semi_arg() { return gl_context().semi_en ? gl_context().semi_mode : -1; }

void mod_colours(float out[9]) {
    GlContext &G = gl_context();
    for (int i = 0; i < 3; i++) {
        out[3 * i] = static_cast<float>(G.mod_r) / 255.0f;
        out[3 * i + 1] = static_cast<float>(G.mod_g) / 255.0f;
        out[3 * i + 2] = static_cast<float>(G.mod_b) / 255.0f;
    }
}

void rgb_colours(int c0, int c1, int c2, float out[9]) {
    const int c[3] = {c0, c1, c2};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) out[3 * i + k] = static_cast<float>((c[i] >> (8 * k)) & 255) / 255.0f;
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (untextured_gate([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c, c, c};
        gpu_geometry_tri(xs, ys, cs, semi_arg());
    }
    clear_side_inputs();
}
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    GlContext &G = gl_context();
    G.prim_shaded = 1;
    if (untextured_gate([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c0, c1, c2};
        gpu_geometry_tri(xs, ys, cs, semi_arg());
    }
    G.prim_shaded = 0;
    clear_side_inputs();
}
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    GlContext &G = gl_context();
    textured_gate([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp); },
                  [&] {
                      const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
                      int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                      float col[9];
                      mod_colours(col);
                      gpu_textured_triangle(xs, ys, us, vs, col, tp, cx, cy, G.mod_raw, semi_arg(), nullptr);
                  });
    clear_side_inputs();
}
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                       int c1, int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy,
                                       uint16_t tp, int raw) {
    textured_gate(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp,
                                             raw);
        },
        [&] {
            const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
            int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            float col[9];
            rgb_colours(c0, c1, c2, col);
            gpu_textured_triangle(xs, ys, us, vs, col, tp, cx, cy, raw, semi_arg(), nullptr);
        });
    clear_side_inputs();
}
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!untextured_gate([&] { sw_draw_flat_rect(x, y, w, h, c); }) || w <= 0 || h <= 0) return;
    const int x2 = x + w, y2 = y + h;
    const uint16_t cs[3] = {c, c, c};
    const int ax[3] = {x, x2, x}, ay[3] = {y, y, y2};
    gpu_geometry_tri(ax, ay, cs, semi_arg());
    const int bx[3] = {x2, x, x2}, by[3] = {y, y2, y2};
    gpu_geometry_tri(bx, by, cs, semi_arg());
}
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    GlContext &G = gl_context();
    G.prim_rect = 1;
    textured_gate([&] { sw_draw_textured_rect(x, y, w, h, u, v, cx, cy, tp); },
                  [&] {
                      // Bits 12 and 13 of the page are the drawing mode's texel flips.
                      const int su = (tp >> 12) & 1 ? -1 : 1, sv = (tp >> 13) & 1 ? -1 : 1;
                      if (w > 0 && h > 0)
                          gpu_textured_rect(x, y, w, h, u, v, u + su * w, v + sv * h, cx, cy, tp, semi_arg());
                  });
    G.prim_rect = 0;
}
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    GlContext &G = gl_context();
    G.prim_rect = 1;
    textured_gate([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp); },
                  [&] {
                      // A flipped axis runs its texel span the other way from its start.
                      const int fu = (tp >> 12) & 1 ? 2 * u0 - u1 : u1, fv = (tp >> 13) & 1 ? 2 * v0 - v1 : v1;
                      if (w > 0 && h > 0) gpu_textured_rect(x, y, w, h, u0, v0, fu, fv, cx, cy, tp, semi_arg());
                  });
    G.prim_rect = 0;
}
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!untextured_gate([&] { sw_draw_line(x0, y0, x1, y1, c); })) return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c, c};
    gpu_geometry_line(xs, ys, cs, semi_arg());
}
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    GlContext &G = gl_context();
    G.prim_shaded = 1;
    if (untextured_gate([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); })) {
        const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
        const uint16_t cs[2] = {c0, c1};
        gpu_geometry_line(xs, ys, cs, semi_arg());
    }
    G.prim_shaded = 0;
}

} // namespace
} // namespace glr

using namespace glr;

extern "C" {

const GpuBackendOps GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr, // hd_texture_note
    nullptr, // vram_upload_open
    glb_wide_feedback_rect,
    {nullptr, nullptr, nullptr},
};

const GpuBackendOps *gl_backend_get(void) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (!G.ctx) return nullptr;
    return R.rth_on ? &GL_RT_BACKEND : &GL_BACKEND;
}

// What the GPU core asks of this backend beyond its table.
static const GpuRendererSeam kGlRendererSeam = {
    gl_backend_get,
    gl_renderer_texture_banks_supported,
    gl_renderer_select_texture_bank,
    gl_renderer_note_wide_triangle_recovery,
    gl_renderer_frame_generation,
    gl_renderer_fg_source,
    gl_renderer_pgxp_render_wanted,
    gl_renderer_projective_supported,
    gl_renderer_draw_projected_triangle,
};

void gl_backend_install(void) { gr_set_renderer_seam(&kGlRendererSeam); }

} // extern "C"
