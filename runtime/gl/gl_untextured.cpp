// Untextured primitives of the OpenGL backend: triangles and rectangles
// into the untextured batch; lines as native GL lines (1x surface with a
// wide surface), as one-pixel-wide quads (output scale above 1) or drawn
// at once otherwise.
#include <cmath>
#include <cstdio>

#include "gl/gl_internal.h"

namespace glr {

float geo_plain_code(int mask, int dither) {
    return static_cast<float>(mask + 2 * GPU_GEO_DITHER_CODE * dither);
}

// Depths are whole GTE units in the near code, so the mask bit and the
// flags decode exactly; beyond 65535 the float's low mantissa bits carry
// them.
float geo_depth_code(float z, int cp, int mask, int dither) {
    if (z <= 65535.0f) {
        const float zi = std::floor(z + 0.5f);
        return 2.0f * (zi + 65536.0f * static_cast<float>(cp)) + static_cast<float>(mask) +
               static_cast<float>(2 * GPU_GEO_DITHER_CODE * dither);
    }
    float f = z + 2.0f;
    uint32_t bits;
    __builtin_memcpy(&bits, &f, 4);
    bits = (bits & ~7u) | static_cast<uint32_t>(mask) | (cp ? 2u : 0u) | (dither ? 4u : 0u);
    __builtin_memcpy(&f, &bits, 4);
    return -f;
}

namespace {

void colour_of(uint16_t c, GEOV &v) {
    v.r = static_cast<float>((c & 31) * 8) / 255.0f;
    v.g = static_cast<float>(((c >> 5) & 31) * 8) / 255.0f;
    v.b = static_cast<float>(((c >> 10) & 31) * 8) / 255.0f;
}

void log_geo(int mode, int semi, const GEOV *v, const float *z) {
    GlContext &G = gl_context();
    FILE *f = static_cast<FILE *>(pgxp_tri_log());
    if (!f) return;
    std::fprintf(f, "%c %d %d %d", 'G', mode, semi, G.pz_valid);
    for (int i = 0; i < 3; i++) std::fprintf(f, " %.3f %.3f %.1f", v[i].x, v[i].y, G.pz_valid ? z[i] : 0.0);
    std::fprintf(f, " area %d %d %d %d\n", G.area_x1, G.area_y1, G.area_x2, G.area_y2);
}

// The untextured batch key of a line form: breaks and capacity.
void line_key(GLenum mode, int semi, int state_site, int cap_site, int cap_test) {
    GlContext &G = gl_context();
    if (G.fb_n > 0 &&
        (G.fb_mode != mode || G.fb_semi != semi || G.fb_mask != G.mask_set || G.fb_gate != 0 || G.fb_depth != 0))
        flush_flat_at(state_site);
    if (G.fb_n >= cap_test) flush_flat_at(cap_site);
    if (G.fb_n == 0) {
        G.fb_mode = mode;
        G.fb_semi = semi;
        G.fb_mask = G.mask_set;
        G.fb_gate = 0;
        G.fb_depth = 0;
        G.fb_b3d = 0;
    }
}

} // namespace

void gpu_geometry_tri(const int xs[3], const int ys[3], const uint16_t cs[3], int semi) {
    GlContext &G = gl_context();
    flush_tex_at(4661);
    flush_uploads_if_pending();
    mark_prim_dirty(xs, ys, 3);
    const int gate = bd_prim_gate(xs, 3, 0);
    const int dmode = pgxp_tri_depth_mode(semi);
    if (dmode) depth_before_tri();
    const int b3d = G.bcls_on && G.pc_valid && G.pz_valid;
    if (G.fb_n > 0 && (G.fb_mode != GL_TRIANGLES || G.fb_semi != semi || G.fb_mask != G.mask_set || G.fb_gate != gate ||
                       G.fb_depth != dmode || G.fb_b3d != b3d))
        flush_flat_at(4831);
    if (G.fb_n > kBatchVerts - 3) flush_flat_at(4833);
    if (G.fb_n == 0) {
        G.fb_mode = GL_TRIANGLES;
        G.fb_semi = semi;
        G.fb_mask = G.mask_set;
        G.fb_gate = gate;
        G.fb_depth = dmode;
        G.fb_b3d = b3d;
    }
    const int dither = G.dither_mode && G.dither_bit && G.prim_shaded;
    GEOV *v = G.fb + G.fb_n;
    const float code = geo_plain_code(G.mask_set, dither);
    for (int i = 0; i < 3; i++) {
        v[i].x = G.pc_valid ? G.pc_x[i] : static_cast<float>(xs[i]);
        v[i].y = G.pc_valid ? G.pc_y[i] : static_cast<float>(ys[i]);
        colour_of(cs[i], v[i]);
        v[i].a = code;
    }
    float sz[3] = {G.pz[0], G.pz[1], G.pz[2]};
    if (G.pc_valid && G.pz_valid) {
        float px[3] = {v[0].x, v[1].x, v[2].x}, py[3] = {v[0].y, v[1].y, v[2].y}, M[9];
        if (dmode == 1 && G.pgxp_seam && seam_expand(px, py, pgxp_seam_width(), M)) {
            const GEOV old[3] = {v[0], v[1], v[2]};
            for (int i = 0; i < 3; i++) {
                const float *w = M + 3 * i;
                float cw[3], den = 0;
                for (int j = 0; j < 3; j++) {
                    cw[j] = G.pgxp_cpersp ? w[j] / sz[j] : w[j];
                    den += cw[j];
                }
                if (den <= 1e-12f) {
                    for (int j = 0; j < 3; j++) cw[j] = w[j];
                    den = 1.0f;
                }
                v[i].r = (cw[0] * old[0].r + cw[1] * old[1].r + cw[2] * old[2].r) / den;
                v[i].g = (cw[0] * old[0].g + cw[1] * old[1].g + cw[2] * old[2].g) / den;
                v[i].b = (cw[0] * old[0].b + cw[1] * old[1].b + cw[2] * old[2].b) / den;
                v[i].x = px[i], v[i].y = py[i];
            }
            seam_sz(M, sz);
        }
        for (int i = 0; i < 3; i++)
            if (sz[i] > 0) v[i].a = geo_depth_code(sz[i], G.pgxp_cpersp, G.mask_set, dither);
    }
    G.fb_n += 3;
    log_geo(dmode, semi, v, sz);
}

// A one-pixel-wide quad over the pixels of the PS1 line. The programs
// sample each pixel at its integer position (see u_shift), so the quad's
// centre line runs through the endpoints themselves, pushed half a pixel
// outward along the major axis; a quad around the pixel-area centres
// (x + 0.5) would move diagonal lines half a pixel off.
void line_to_quad(const GEOV in[2], GEOV out[6]) {
    const float X0 = in[0].x, Y0 = in[0].y, X1 = in[1].x, Y1 = in[1].y;
    const float dx = X1 - X0, dy = Y1 - Y0;
    float ox, oy, wx, wy;
    if (std::fabs(dx) >= std::fabs(dy)) {
        const float s = dx < 0 ? -0.5f : 0.5f;
        ox = s;
        oy = dx != 0 ? dy * s / dx : 0.0f;
        wx = 0.0f, wy = 0.5f;
    } else {
        const float s = dy < 0 ? -0.5f : 0.5f;
        oy = s;
        ox = dx * s / dy;
        wx = 0.5f, wy = 0.0f;
    }
    // A zero-length line is the 1 x 1 square around the pixel centre.
    if (dx == 0 && dy == 0) ox = 0.5f, oy = 0.0f, wx = 0.0f, wy = 0.5f;
    const float p0x = X0 - ox, p0y = Y0 - oy, p1x = X1 + ox, p1y = Y1 + oy;
    const GEOV &a = in[0], &b = in[1];
    out[0] = GEOV{p0x - wx, p0y - wy, a.r, a.g, a.b, a.a};
    out[1] = GEOV{p1x - wx, p1y - wy, b.r, b.g, b.b, b.a};
    out[2] = GEOV{p0x + wx, p0y + wy, a.r, a.g, a.b, a.a};
    out[3] = GEOV{p1x - wx, p1y - wy, b.r, b.g, b.b, b.a};
    out[4] = GEOV{p0x + wx, p0y + wy, a.r, a.g, a.b, a.a};
    out[5] = GEOV{p1x + wx, p1y + wy, b.r, b.g, b.b, b.a};
}

void gpu_geometry_line(const int xs[2], const int ys[2], const uint16_t cs[2], int semi) {
    GlContext &G = gl_context();
    flush_tex_at(4661);
    flush_uploads_if_pending();
    mark_prim_dirty(xs, ys, 2);
    const int dither = G.dither_mode && G.dither_bit && G.prim_shaded;
    GEOV ends[2];
    for (int i = 0; i < 2; i++) {
        ends[i].x = static_cast<float>(xs[i]);
        ends[i].y = static_cast<float>(ys[i]);
        colour_of(cs[i], ends[i]);
        ends[i].a = geo_plain_code(G.mask_set, dither);
    }
    if (G.hr_scale == 1 && !G.hiw && G.wide_cur) {
        line_key(GL_LINES, semi, 4685, 4687, kBatchVerts - 1);
        G.fb[G.fb_n++] = ends[0];
        G.fb[G.fb_n++] = ends[1];
        return;
    }
    GEOV quad[6];
    line_to_quad(ends, quad);
    if (G.out_scale > 1) {
        line_key(GL_TRIANGLES, semi, 4732, 4734, kBatchVerts - 5);
        if (G.hiw && G.fbl_n < kHrLines) {
            G.fbl[2 * G.fbl_n] = ends[0];
            G.fbl[2 * G.fbl_n + 1] = ends[1];
            G.fbl_at[G.fbl_n++] = G.fb_n;
        }
        for (int i = 0; i < 6; i++) G.fb[G.fb_n++] = quad[i];
        return;
    }
    // Drawn at once: a 1x surface without a wide one. The quad covers the
    // same pixel centres as the PS1 line, so no GL line is needed.
    flush_flat_at(4754);
    G.fb_mode = GL_TRIANGLES;
    G.fb_semi = semi;
    G.fb_mask = G.mask_set;
    G.fb_gate = 0;
    G.fb_depth = 0;
    G.fb_b3d = 0;
    for (int i = 0; i < 6; i++) G.fb[i] = quad[i];
    G.fb_n = 6;
    flush_flat_batch_impl();
}

} // namespace glr
