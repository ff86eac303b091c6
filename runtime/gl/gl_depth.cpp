// Precise-geometry depth: when the GTE's screen depth of each vertex is
// known, opaque 3D triangles are depth-tested against each other (the
// colour pass tests with a small bias against depths written without it,
// then a depth-only pass writes them), colour can be interpolated
// perspective-correctly, and each 3D triangle can be widened by a fraction
// of a pixel to close seams. The depth buffer is cleared lazily, just
// before the next depth-tested triangle.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl/gl_renderer_triangle.h"
#include "psx_env.h"

namespace glr {

namespace {

// Precise-geometry depth: whether the draw paths want precise vertices,
// the depth jump that clears, the near plane, tolerance and seam width
// (-1 until read from the environment), the counters, and the triangle
// log with whether its "%s.on" switch file exists now.
struct DepthState {
    int pgxp_render_wanted = 0;
    float pgxp_depth_threshold = 4096.0f;
    float pgxp_depth_near = -1.0f, pgxp_depth_tol = -1.0f, pgxp_seam_px = -1.0f;
    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0, depth_clear_reason[5] = {};
    FILE *tri_log = nullptr;
    char tri_log_path[401] = {};
    int tri_log_read = 0;
};
DepthState s_dp;

// Unparsable text gives 0, as the float parser does.
float env_float(const char *name, float fallback) {
    const char *v = psx_env_value(name);
    return v ? std::strtof(v, nullptr) : fallback;
}
float depth_near() {
    if (s_dp.pgxp_depth_near < 0) s_dp.pgxp_depth_near = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
    return s_dp.pgxp_depth_near;
}
float depth_tol() {
    if (s_dp.pgxp_depth_tol < 0) {
        const float t = env_float("PSX_PGXP_DEPTH_TOL", 0.02f);
        s_dp.pgxp_depth_tol = t < 0 ? 0 : t > 0.5f ? 0.5f : t;
    }
    return s_dp.pgxp_depth_tol;
}
float seam_px() {
    if (s_dp.pgxp_seam_px < 0) {
        const float w = env_float("PSX_PGXP_SEAM_PX", 1.0f);
        s_dp.pgxp_seam_px = w < 0 ? 0 : w;
    }
    return s_dp.pgxp_seam_px;
}

void update_wanted() {
    s_dp.pgxp_render_wanted =
        gl_context().pgxp_depth || gl_context().pgxp_cpersp || gl_context().pgxp_seam > 0 || gl_context().bcls_on;
}

GLint current_zbias_loc(int textured) { return textured ? gl_context().tex_uZbias : gl_context().geo_uZbias; }

} // namespace

void precise_render_update() { update_wanted(); }

void depth_request_clear(int reason) {
    GlContext &G = gl_context();
    if (reason != 0 && !G.depth_used) return;
    G.depth_need_clear = 1;
    G.depth_need_reason = reason;
}

int pgxp_tri_depth_mode(int semi) {
    GlContext &G = gl_context();
    if (!G.pgxp_depth || semi >= 0 || !G.pc_valid || !G.pz_valid) return 0;
    const float m = std::fmin(G.pz[0], std::fmin(G.pz[1], G.pz[2]));
    return m >= depth_near() ? 1 : 0;
}

void depth_before_tri() {
    GlContext &G = gl_context();
    const float avg = (G.pz[0] + G.pz[1] + G.pz[2]) * 0.33333334f;
    int reason = G.depth_need_reason;
    // Only a jump to a farther mean starts a new depth scene.
    const bool jump = G.depth_used && s_dp.pgxp_depth_threshold > 0 && avg - G.depth_last_avg >= s_dp.pgxp_depth_threshold;
    G.depth_last_avg = avg;
    if (jump) reason = 3;
    if (!jump && !G.depth_need_clear) {
        s_dp.depth_tris++;
        G.depth_used = 1;
        return;
    }
    G.depth_need_clear = 0;
    flush_flat_at(4533);
    flush_tex_at(4534);
    // One quad of depth-clear vertices over the drawing area, widened by
    // 1024 pixels on each side for wide surfaces.
    const float x0 = static_cast<float>(G.area_x1 - 1024), x1 = static_cast<float>(G.area_x2 + 1 + 1024);
    const float y0 = static_cast<float>(G.area_y1), y1 = static_cast<float>(G.area_y2 + 1);
    const float q[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; i++) G.fb[i] = GEOV{q[i][0], q[i][1], 0, 0, 0, -1.0f};
    G.fb_n = 6;
    G.fb_mode = GL_TRIANGLES;
    G.fb_semi = -1;
    G.fb_gate = 0;
    G.fb_depth = 2;
    G.fb_b3d = 0;
    G.fb_mask = G.mask_set;
    flush_flat_at(4545);
    s_dp.depth_clears++;
    s_dp.depth_clear_reason[reason < 0 || reason > 4 ? 0 : reason]++;
    if (FILE *f = static_cast<FILE *>(pgxp_tri_log())) std::fputs("C\n", f);
    s_dp.depth_tris++;
    G.depth_used = 1;
}

// Mode 1 writes the batch's depths first, in a depth-only pass without
// bias, and then draws colour testing LEQUAL with the bias that lets a
// surface pass against its own depth: triangles of one batch hide each
// other whatever their order.
void depth_apply_ex(int mode, int textured, int count) {
    GlContext &G = gl_context();
    if (mode == 2) {
        p_glEnable(GL_DEPTH_TEST);
        p_glDepthMask(GL_TRUE);
        p_glDepthFunc(GL_ALWAYS);
        p_glDisable(GL_STENCIL_TEST);
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    } else if (mode == 1) {
        p_glEnable(GL_DEPTH_TEST);
        p_glDepthFunc(GL_LEQUAL);
        p_glUniform1f(current_zbias_loc(textured), 0.0f);
        const GLboolean stencil = p_glIsEnabled(GL_STENCIL_TEST), blend = p_glIsEnabled(GL_BLEND);
        p_glDisable(GL_STENCIL_TEST);
        p_glDisable(GL_BLEND);
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        p_glDepthMask(GL_TRUE);
        if (textured) p_glUniform1i(G.uSemipass, 0);
        p_glDrawArrays(GL_TRIANGLES, 0, count);
        p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil) p_glEnable(GL_STENCIL_TEST);
        if (blend) p_glEnable(GL_BLEND);
        p_glDepthMask(GL_FALSE);
        p_glUniform1f(current_zbias_loc(textured), depth_tol());
    }
}

void depth_restore_ex(int mode, int textured, int count) {
    (void)count;
    if (mode == 1) p_glUniform1f(current_zbias_loc(textured), 0.0f);
    p_glDepthMask(GL_TRUE);
    p_glDisable(GL_DEPTH_TEST);
    if (mode == 2) p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

float pgxp_seam_width() {
    GlContext &G = gl_context();
    if (G.out_scale <= 1) return 0.0f;
    if (G.pgxp_seam == 1) return seam_px() / static_cast<float>(G.out_scale);
    if (G.pgxp_seam == 2) return 0.5f;
    return 0.0f;
}

int seam_expand(float xs[3], float ys[3], float width, float M[9]) {
    if (width <= 0) return 0;
    const double area2 =
        (static_cast<double>(xs[1]) - xs[0]) * (ys[2] - ys[0]) - (static_cast<double>(xs[2]) - xs[0]) * (ys[1] - ys[0]);
    if (std::fabs(area2) < 1e-4) return 0;
    double nx[3], ny[3];
    const double sgn = area2 > 0 ? 1.0 : -1.0;
    for (int e = 0; e < 3; e++) {
        const int a = e, b = (e + 1) % 3;
        const double dx = static_cast<double>(xs[b]) - xs[a], dy = static_cast<double>(ys[b]) - ys[a];
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-5) return 0;
        // Outward: to the right of the edge for counter-clockwise (positive) winding.
        nx[e] = sgn * dy / len;
        ny[e] = -sgn * dx / len;
    }
    double ox[3], oy[3];
    for (int v = 0; v < 3; v++) {
        const int e0 = (v + 2) % 3, e1 = v; // the two edges meeting at v
        const double sx = nx[e0] + nx[e1], sy = ny[e0] + ny[e1];
        const double d = 1.0 + nx[e0] * nx[e1] + ny[e0] * ny[e1];
        if (d < 0.25) {
            const double l = std::sqrt(sx * sx + sy * sy);
            ox[v] = l > 1e-6 ? sx * 2.0 / l : 0.0;
            oy[v] = l > 1e-6 ? sy * 2.0 / l : 0.0;
        } else {
            ox[v] = sx / d;
            oy[v] = sy / d;
        }
    }
    float nxs[3], nys[3];
    for (int v = 0; v < 3; v++) {
        nxs[v] = static_cast<float>(xs[v] + ox[v] * width);
        nys[v] = static_cast<float>(ys[v] + oy[v] * width);
    }
    // Barycentric weights of the input triangle at each new corner.
    for (int i = 0; i < 3; i++) {
        const double px = nxs[i], py = nys[i];
        for (int j = 0; j < 3; j++) {
            const int a = (j + 1) % 3, b = (j + 2) % 3;
            const double w = ((static_cast<double>(xs[b]) - xs[a]) * (py - ys[a]) -
                              (static_cast<double>(ys[b]) - ys[a]) * (px - xs[a])) /
                             area2;
            M[i * 3 + j] = static_cast<float>(w);
        }
    }
    for (int v = 0; v < 3; v++) xs[v] = nxs[v], ys[v] = nys[v];
    s_dp.seam_tris++;
    return 1;
}

void seam_sz(const float M[9], float sz[3]) {
    const float cap = std::fmax(sz[0], std::fmax(sz[1], sz[2])) > 65535.0f ? 2147483648.0f : 65535.0f;
    float out[3];
    for (int i = 0; i < 3; i++) {
        const double d = M[i * 3] / sz[0] + M[i * 3 + 1] / sz[1] + M[i * 3 + 2] / sz[2];
        const float z = d > 1e-9 ? static_cast<float>(1.0 / d) : sz[i];
        out[i] = z < 1.0f ? 1.0f : std::fmin(z, cap);
    }
    std::memcpy(sz, out, sizeof out);
}

void *pgxp_tri_log() {
    if (!s_dp.tri_log_read) {
        s_dp.tri_log_read = 1;
        const char *p = psx_env_value("PSX_PGXP_TRI_LOG");
        std::snprintf(s_dp.tri_log_path, sizeof s_dp.tri_log_path, "%s", p ? p : "");
    }
    if (!s_dp.tri_log_path[0]) return nullptr;
    char on[420];
    std::snprintf(on, sizeof on, "%s.on", s_dp.tri_log_path);
    FILE *probe = std::fopen(on, "r");
    if (!probe) {
        if (s_dp.tri_log) std::fclose(s_dp.tri_log);
        s_dp.tri_log = nullptr;
        return nullptr;
    }
    std::fclose(probe);
    if (!s_dp.tri_log) s_dp.tri_log = std::fopen(s_dp.tri_log_path, "a");
    return s_dp.tri_log;
}

} // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_set_pgxp_depth(int on) {
    GlContext &G = gl_context();
    depth_request_clear(0);
    G.pgxp_depth = on != 0;
    G.pz_valid = 0;
    update_wanted();
    return s_dp.pgxp_render_wanted;
}
int gl_renderer_get_pgxp_depth(void) { return gl_context().pgxp_depth; }
int gl_renderer_set_pgxp_color_perspective(int on) {
    GlContext &G = gl_context();
    G.pgxp_cpersp = on != 0;
    update_wanted();
    return s_dp.pgxp_render_wanted;
}
int gl_renderer_get_pgxp_color_perspective(void) { return gl_context().pgxp_cpersp; }
int gl_renderer_set_pgxp_seam(int mode) {
    GlContext &G = gl_context();
    G.pgxp_seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    update_wanted();
    return s_dp.pgxp_render_wanted;
}
int gl_renderer_get_pgxp_seam(void) { return gl_context().pgxp_seam; }
void gl_renderer_set_pgxp_depth_threshold(float t) { s_dp.pgxp_depth_threshold = t; }
float gl_renderer_get_pgxp_depth_threshold(void) { return s_dp.pgxp_depth_threshold; }
int gl_renderer_pgxp_render_wanted(void) { return s_dp.pgxp_render_wanted; }
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
    if (out) std::memcpy(out, s_dp.depth_clear_reason, sizeof s_dp.depth_clear_reason);
}
void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *depth_clears, uint64_t *seam_tris) {
    if (depth_tris) *depth_tris = s_dp.depth_tris;
    if (depth_clears) *depth_clears = s_dp.depth_clears;
    if (seam_tris) *seam_tris = s_dp.seam_tris;
}

} // extern "C"
