// Projected triangles: a textured triangle in homogeneous clip form from
// the native-wide projection, clipped in double precision against the
// near plane w >= 1 and against the drawable span (the drawing area joined
// with the current wide surface, each widened by a pixel), then fanned
// into triangles of the ordinary textured path with precise sub-pixel
// positions and, when asked, perspective-correct texels.
#include <cmath>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_ops.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_wide.h"

namespace glr {
namespace {

constexpr int kValues = 8, kMaxClipped = 3 + 5;

struct Poly {
    double v[kMaxClipped + 1][kValues];
    int n;
};

// The signed distance of a vertex to plane p (inside when >= 0).
double plane_value(int p, const double *v, double left, double right) {
    GlContext &G = gl_context();
    const double x = v[0], y = v[1], w = v[2];
    switch (p) {
    case 0: return w - 1.0;
    case 1: return x - w * (left - 1.0);
    case 2: return w * (right + 1.0) - x;
    case 3:
        return y - w * (static_cast<double>(G.area_y1) - 1.0);
    default:
        return w * (static_cast<double>(G.area_y2) + 1.0) - y;
    }
}

// One Sutherland-Hodgman step; every value is interpolated linearly.
void clip_plane(const Poly &in, Poly &out, int p, double left, double right) {
    out.n = 0;
    for (int i = 0; i < in.n; i++) {
        const double *a = in.v[i], *b = in.v[(i + 1) % in.n];
        const double da = plane_value(p, a, left, right), db = plane_value(p, b, left, right);
        if (da >= 0 && out.n <= kMaxClipped) {
            for (int k = 0; k < kValues; k++) out.v[out.n][k] = a[k];
            out.n++;
        }
        if ((da >= 0) != (db >= 0) && out.n <= kMaxClipped) {
            const double t = da / (da - db);
            for (int k = 0; k < kValues; k++) out.v[out.n][k] = a[k] + (b[k] - a[k]) * t;
            out.n++;
        }
    }
}

void clear_precise() {
    gl_context().pc_valid = gl_context().pq_valid = gl_context().projected_uv_valid = gl_context().pz_valid = 0;
}

} // namespace
} // namespace glr

using namespace glr;

extern "C" int gl_renderer_projective_supported(void) {
    GlContext &G = gl_context();
    if (!G.raster_ok) return 0;
    if (G.pass_active) return 1;
    const int cur = gl_rth_recording() ? gl_rth_wide_current_mirrored() : G.wide_cur;
    return cur && !G.cpu_auth_dual && !G.hd_native_authority && !G.depth24_skip_up;
}

extern "C" void gl_renderer_draw_projected_triangle(const double vertices[3][8], int texpage, int clut_x, int clut_y,
                                                    int raw, int semi, int perspective) {
    GlContext &G = gl_context();
    if (!G.raster_ok || !vertices) return;
    // While the render thread records, the whole request is one record.
    if (auto *p = static_cast<uint8_t *>(
            gl_rth_record_begin(RTOP_DRAW_PROJECTED_TRIANGLE, gl_rth_draw_flags(), 216, "projected_oversize"))) {
        const int32_t args[6] = {texpage, clut_x, clut_y, raw, semi, perspective};
        std::memcpy(p, vertices, RT_PROJECTED_BLOCK);
        std::memcpy(p + RT_PROJECTED_BLOCK, args, sizeof args);
        rt_cmd_commit();
        return;
    }
    // 1. Bounds in native VRAM pixels.
    const int shift = G.view_shift + G.wide_off;
    const double left = G.wide_cur_base - shift < G.area_x1 ? G.wide_cur_base - shift : G.area_x1;
    const double right =
        G.wide_cur_base + G.wide_w - shift > G.area_x2 + 1 ? G.wide_cur_base + G.wide_w - shift : G.area_x2 + 1;
    // 2. The five planes, near plane first.
    Poly a{}, b{};
    a.n = 3;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < kValues; k++) a.v[i][k] = vertices[i][k];
    Poly *in = &a, *out = &b;
    for (int p = 0; p < 5 && in->n > 0; p++) {
        clip_plane(*in, *out, p, left, right);
        Poly *t = in;
        in = out;
        out = t;
    }
    // 3. The primitive's texel bounds hold for every fan triangle.
    double ulo = vertices[0][3], uhi = ulo, vlo = vertices[0][4], vhi = vlo;
    for (int i = 1; i < 3; i++) {
        ulo = std::fmin(ulo, vertices[i][3]), uhi = std::fmax(uhi, vertices[i][3]);
        vlo = std::fmin(vlo, vertices[i][4]), vhi = std::fmax(vhi, vertices[i][4]);
    }
    const int limits[4] = {static_cast<int>(ulo), static_cast<int>(vlo), static_cast<int>(uhi), static_cast<int>(vhi)};
    // 4. The fan (P0, Pk, Pk+1).
    const Poly &c = *in;
    for (int k = 1; k + 1 < c.n; k++) {
        const double *f[3] = {c.v[0], c.v[k], c.v[k + 1]};
        int xs[3], ys[3], us[3], vs[3];
        float colours[9];
        for (int i = 0; i < 3; i++) {
            const double w = f[i][2], sx = f[i][0] / w, sy = f[i][1] / w;
            G.pc_x[i] = static_cast<float>(sx);
            G.pc_y[i] = static_cast<float>(sy);
            G.pq[i] = static_cast<float>(1.0 / w);
            G.projected_u[i] = static_cast<float>(f[i][3]);
            G.projected_v[i] = static_cast<float>(f[i][4]);
            xs[i] = static_cast<int>(std::floor(sx));
            ys[i] = static_cast<int>(std::floor(sy));
            us[i] = static_cast<int>(f[i][3]);
            vs[i] = static_cast<int>(f[i][4]);
            for (int j = 0; j < 3; j++) colours[3 * i + j] = static_cast<float>(f[i][5 + j] / 255.0);
        }
        G.pc_valid = 1;
        G.projected_uv_valid = 1;
        G.pq_valid = perspective != 0;
        gpu_textured_triangle(xs, ys, us, vs, colours, static_cast<uint32_t>(texpage), clut_x, clut_y, raw, semi,
                              limits);
        G.pz_valid = 0;
    }
    clear_precise();
}
