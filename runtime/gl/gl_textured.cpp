// Textured primitives of the OpenGL backend: the software-rasteriser gate
// and order of each authority mode, the PS1 texture page, depth and CLUT,
// the inclusive UV bounds that reproduce the PS1's texel coverage, the
// pack of anything drawn since the last pack that the draw samples, the
// HD replacement, the dirty marking and the TEXV records of the textured
// batch.
#include <cmath>
#include <cstdio>

#include "gl/gl_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_sources.h"
#include "gpu/gpu_sw_renderer.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"

namespace glr {

// A non-zero result is the GL texture name of the replacement, with img filled; zero means the
// draw samples VRAM. The caller below passes img to hd_release in both cases.
GLuint hd_replacement(uint32_t texpage, int clut_x, int clut_y, const uint32_t bounds[4], uint32_t window, int semi,
                      GlHdImage *img);
void hd_release(GlHdImage *img);
int bank_batchable(int has_bank, int mask_check, int semi);

// Packs a depth and the colour-perspective flag into the one float carried as vertex alpha. Depths
// up to 65535 become negative, with the flag adding 65536: z 100 gives -100, or -65636 with cp 1.
// Larger depths stay positive but lie above 65536, so neither form can equal the plain 1.0 of a
// vertex without depth. The caller passes only z above 0.
float tex_depth_code(float z, int cp) {
    if (z <= 65535.0f) return -(z + 65536.0f * static_cast<float>(cp));
    float f = z + 2.0f;
    uint32_t bits;
    __builtin_memcpy(&bits, &f, 4);
    // Large depths have no spare range for the flag, so it takes bit 1 of the float's own bits.
    // Clearing the low three bits first costs a little precision and keeps leftover mantissa bits
    // from reading as the flag.
    bits = (bits & ~7u) | (cp ? 2u : 0u);
    __builtin_memcpy(&f, &bits, 4);
    return f;
}

// Grows the dirty rectangles by the primitive's inclusive bounding box. This happens when the
// primitive is queued, not when it is drawn, so the rectangles also cover triangles still waiting
// in a batch.
void mark_prim_dirty(const int xs[], const int ys[], int n) {
    GlContext &G = gl_context();
    G.scene_prims++;
    G.bdg_prims++;
    if (G.ptrace_n < 200) G.ptrace_n++;
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; i++) {
        x0 = xs[i] < x0 ? xs[i] : x0, x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0, y1 = ys[i] > y1 ? ys[i] : y1;
    }
    // With pc_valid the vertices drawn are the float pc_x/pc_y rather than these integers, so the
    // box gets one more pixel to the right and below.
    if (G.pc_valid) x1++, y1++;
    if (x0 < G.area_x1) x0 = G.area_x1;
    if (y0 < G.area_y1) y0 = G.area_y1;
    if (x1 > G.area_x2) x1 = G.area_x2;
    if (y1 > G.area_y2) y1 = G.area_y2;
    // The record at the end takes the box as clipped to the draw area but not to VRAM, and is made
    // even when the box is empty.
    const int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > kVramW - 1) x1 = kVramW - 1;
    if (y1 > kVramH - 1) y1 = kVramH - 1;
    if (x0 <= x1 && y0 <= y1) {
        dirty_grow(G.pack_dirty, x0, y0, x1, y1);
        if (G.out_scale > 1) dirty_grow(G.stencil_stale, x0, y0, x1, y1);
        // When the CPU copy is the truth it is not marked as lacking this draw; the same holds
        // while 24-bit uploads are being skipped.
        if (!cpu_authority() && !G.depth24_skip_up) {
            dirty_grow(G.cpu_dirty, x0, y0, x1, y1);
            G.gpu_dirty = 1;
        }
    }
    coh_record(5, cx0, cy0, cx1, cy1);
}

// Tests the rectangle drawn since the last pack against the texture page and the CLUT row, and
// packs only on overlap. A page_x of -1 skips the page test, for draws that take only their CLUT
// from VRAM.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    GlContext &G = gl_context();
    const VramDirtyRect &r = G.pack_dirty;
    if (!r.valid) return;
    bool page_hit = false, clut_hit = false;
    if (page_x != -1) {
        // A page is 256 texels wide, which in 16-bit VRAM units is 64 at 4 bits per texel, 128 at
        // 8 bits and 256 at 16 bits.
        const int W = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        const int y_end = page_y == 0 ? 255 : 511;
        page_hit = r.x0 < page_x + W && page_x <= r.x1 && r.y0 <= y_end && page_y <= r.y1;
    }
    // Only the 4-bit and 8-bit depths use a CLUT: 16 or 256 entries on a single row.
    if (!page_hit && depth < 2) {
        const int n = depth == 0 ? 16 : 256;
        clut_hit = r.x0 < clut_x + n && clut_x <= r.x1 && r.y0 <= clut_y && clut_y <= r.y1;
    }
    if (!page_hit && !clut_hit) return;
    // Both batches go out before the pack, since the dirty rectangle may come from triangles that
    // are queued but not yet on the surface. The numbers passed tell the page case from the CLUT
    // case.
    flush_flat_at(page_hit ? 3220 : 3227);
    flush_tex_at(page_hit ? 3221 : 3228);
    if (G.raster_ok && G.pack_dirty.valid && !G.fg_drawing) pack_flush();
}

// Returns 1 for a primitive to be treated as backdrop in the wide view. The result is part of the
// batch state, so a change of it between two triangles breaks the batch.
int bd_prim_gate(const int xs[], int n, int textured) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (G.wide_w <= 0 || !G.ws_bd_stretch_on_gl) return 0;
    (void)textured;
    // Replayed on the render thread, the tags come from the record header.
    const bool recorded = R.rthx_prim && rt_on_render_thread();
    // In phase mode the backdrop flag alone decides; the extent test below is not reached.
    if (G.ws_bd_phase_mode) return (recorded ? R.rthx_backdrop != 0 : psx_ws_prim_in_backdrop() != 0) ? 1 : 0;
    if (G.wide_w - 2 * G.wide_off <= 0 || (recorded ? R.rthx_tagged : psx_ws_prim_is_tagged())) return 0;
    int lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; i++) lo = xs[i] < lo ? xs[i] : lo, hi = xs[i] > hi ? xs[i] : hi;
    const int t = G.ws_bd_phase_thresh;
    // The primitive must lie wholly within the unwidened span, give or take the threshold. With
    // wide_w 428, wide_off 54, base 0 and threshold 8 the span is 320 wide, and x from -8 to 328
    // passes.
    return lo >= G.wide_cur_base - t && hi <= G.wide_w + G.wide_cur_base + t - 2 * G.wide_off;
}

namespace {

// Trims one axis of a triangle's bounds by the sign of its screen
// gradient, as the PS1 covers texels: the far texel of an increasing
// coordinate is never reached, and a decreasing one starts one higher.
void trim_axis(const int xs[3], const int ys[3], int t[3], int D, int &lo, int &hi) {
    // gx and gy are the screen gradients of t multiplied by D, twice the signed area. That avoids
    // a division; only their signs matter, and 64 bits keep the products from overflowing.
    const long long gx = static_cast<long long>(t[0]) * (ys[1] - ys[2]) + static_cast<long long>(t[1]) * (ys[2] - ys[0]) +
                         static_cast<long long>(t[2]) * (ys[0] - ys[1]);
    const long long gy = static_cast<long long>(t[0]) * (xs[2] - xs[1]) + static_cast<long long>(t[1]) * (xs[0] - xs[2]) +
                         static_cast<long long>(t[2]) * (xs[1] - xs[0]);
    // Trims only when t changes along exactly one screen axis. A rotated or skewed mapping, or a
    // constant coordinate, leaves g at 0 and the bounds whole.
    long long g = (gx != 0) != (gy != 0) ? (gx != 0 ? gx : gy) : 0;
    // The opposite winding makes D negative and flips both scaled gradients, so the sign is turned
    // back here.
    if (D < 0) g = -g;
    // For corners (0,0), (16,0), (0,16) with u 0, 16, 0, D and gx are both 256 and gy is 0, so the
    // bounds 0..16 become 0..15.
    if (g > 0 && lo < hi) hi--;
    if (g < 0) {
        if (lo < hi) lo++;
        // The caller's coordinates move up with the bounds: u 16, 0, 16 on those corners gives
        // bounds 1..16 and vertices 17, 1, 17. The arrays are changed in place and later feed the
        // vertex records.
        for (int i = 0; i < 3; i++) t[i]++;
    }
}

// Reduces bounds to 8-bit texel coordinates. Within one block of 256 they are just masked, so
// 256..271 becomes 0..15; a range that crosses a block, such as 250..260, wraps and needs the
// whole 0..255. Trimming has to come first: 192..256 would otherwise open the full page instead of
// 192..255.
void block_rule(int lo, int hi, int &out_lo, int &out_hi) {
    if ((lo >> 8) == (hi >> 8)) {
        out_lo = lo & 255;
        out_hi = hi & 255;
    } else {
        out_lo = 0;
        out_hi = 255;
    }
}

int minmax(const int v[3], int &lo) {
    lo = v[0];
    int hi = v[0];
    for (int i = 1; i < 3; i++) lo = v[i] < lo ? v[i] : lo, hi = v[i] > hi ? v[i] : hi;
    return hi;
}

uint32_t window_word() {
    GlContext &G = gl_context();
    // Four 5-bit fields make at most 20 bits, which a float holds exactly; the vertex records rely
    // on that. Mask x 3, offset x 2 and offset y 1 give 34819.
    return static_cast<uint32_t>(G.tw_mask_x | G.tw_mask_y << 5 | G.tw_off_x << 10 | G.tw_off_y << 15);
}

void log_triangle(char kind, int mode, int semi, const float *x, const float *y, const float *z) {
    GlContext &G = gl_context();
    FILE *f = static_cast<FILE *>(pgxp_tri_log());
    if (!f) return;
    std::fprintf(f, "%c %d %d %d", kind, mode, semi, G.pz_valid);
    for (int i = 0; i < 3; i++) std::fprintf(f, " %.3f %.3f %.1f", x[i], y[i], G.pz_valid ? z[i] : 0.0);
    std::fprintf(f, " area %d %d %d %d\n", G.area_x1, G.area_y1, G.area_x2, G.area_y2);
}

} // namespace

// Queues one triangle in the textured batch, first flushing whatever must reach the surface before
// it. With limits null the UV bounds are derived here and us and vs may be shifted; a caller that
// passes limits has already done both.
void gpu_textured_triangle(const int xs[3], const int ys[3], int us[3], int vs[3], const float colours[9],
                           uint32_t texpage, int clut_x, int clut_y, int raw, int semi, const int *limits) {
    GlContext &G = gl_context();
    // 1-2. Dither eligibility and the sampling mode word.
    const int dither = G.dither_mode && G.dither_bit && !raw && !G.prim_rect;
    int filter = 0;
    // Bank draws keep filter 0. Draws with precise positions or perspective take the chosen
    // filter, plus 16 for LOD; other draws take it too, except that filter 2 falls back to 0.
    if (!G.selected_bank_tex) {
        const bool three_d =
            G.prim_rect ? G.projected_uv_valid && (G.pc_valid || G.pq_valid) : G.pc_valid || G.pq_valid;
        if (three_d)
            filter = G.tex_filter + (G.tex_lod ? 16 : 0);
        else
            filter = G.tex_filter == 2 ? 0 : G.tex_filter;
    }
    // 3. UV bounds.
    int lim[4];
    if (limits) {
        for (int i = 0; i < 4; i++) lim[i] = limits[i];
    } else {
        int ulo, vlo;
        int uhi = minmax(us, ulo), vhi = minmax(vs, vlo);
        // With perspective the texel step is not constant over the triangle, so the affine trim is
        // skipped and the plain minimum and maximum stand.
        if (!G.pq_valid) {
            const int D = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
            if (D != 0) {
                trim_axis(xs, ys, us, D, ulo, uhi);
                trim_axis(xs, ys, vs, D, vlo, vhi);
            }
        }
        block_rule(ulo, uhi, lim[0], lim[2]);
        block_rule(vlo, vhi, lim[1], lim[3]);
    }
    // 4. Page, depth and CLUT.
    G.scene_prims_tex++;
    const int page_x = static_cast<int>(texpage & 15) * 64, page_y = static_cast<int>((texpage >> 4) & 1) * 256;
    int depth = static_cast<int>((texpage >> 7) & 3);
    // Depth code 3 is handled as 16-bit direct colour, like 2.
    if (depth == 3) depth = 2;
    // 5-6. What the draw samples must be current.
    flush_uploads_if_pending();
    const GLuint bank = G.selected_bank_tex;
    // Checked before this triangle is marked dirty, so its own rectangle is not taken for earlier
    // drawing that it samples.
    if (G.pack_dirty.valid) {
        if (bank) {
            if (G.selected_bank_live_clut) flush_pack_if_sampling(-1, 0, depth, clut_x, clut_y);
        } else {
            flush_pack_if_sampling(page_x, page_y, depth, clut_x, clut_y);
        }
    }
    // 7. HD replacement.
    GlHdImage img{};
    GLuint hd = 0;
    const uint32_t window = window_word();
    if (G.hd_native_authority && !bank) {
        const uint32_t b[4] = {static_cast<uint32_t>(lim[0]), static_cast<uint32_t>(lim[1]),
                               static_cast<uint32_t>(lim[2]), static_cast<uint32_t>(lim[3])};
        hd = hd_replacement(texpage, clut_x, clut_y, b, window, semi, &img);
    }
    // The mode is copied into every vertex, so without a texture it must be 0 whatever the image
    // holds.
    if (!hd) img.mode = 0;
    // 8-10.
    mark_prim_dirty(xs, ys, 3);
    // Flat primitives queued earlier must be drawn before this one to keep the submission order.
    flush_flat_at(4965);
    const int gate = bd_prim_gate(xs, 3, 1);
    const BatchClass bc = gl_batch_classify(semi, G.mask_check, bank_batchable(bank != 0, G.mask_check, semi));
    const int dmode = pgxp_tri_depth_mode(semi);
    if (dmode) depth_before_tri();
    const int b3d = G.bcls_on && G.pc_valid && G.pz_valid;
    const int live = bank ? G.selected_bank_live_clut : 0;
    const int tw[4] = {G.tw_mask_x, G.tw_mask_y, G.tw_off_x, G.tw_off_y};
    // 11. Break tests, then capacity.
    if (G.tb_n > 0) {
        // One set of state serves a whole batch, so a difference closes it. The first test that
        // matches picks the counter, even if several differ; 6 is kept for the capacity case
        // below.
        int reason = -1;
        // The window also travels in each vertex, so with twin_batching on and check-mask off
        // triangles with different windows can share a batch. The filter is per vertex too and
        // likewise breaks only under check-mask.
        const bool twin_differs =
            tw[0] != G.tb_twin[0] || tw[1] != G.tb_twin[1] || tw[2] != G.tb_twin[2] || tw[3] != G.tb_twin[3];
        if (bank != G.tb_bank_tex || live != G.tb_bank_live_clut || hd != G.tb_hd_tex || bc.isolate)
            reason = 0;
        else if (bc.semi_class != G.tb_semi)
            reason = 1;
        else if (G.mask_set != G.tb_mask)
            reason = 2;
        else if (G.mask_check && filter != G.tb_filter)
            reason = 3;
        else if (gate != G.tb_gate)
            reason = 4;
        else if (twin_differs && (G.mask_check || !G.twin_batching))
            reason = 5;
        else if (dmode != G.tb_depth || (G.bcls_on && b3d != G.tb_b3d))
            reason = 7;
        if (reason >= 0) {
            G.batch_reason[reason]++;
            batch_site_count(kHalfTextured, 4998);
            flush_tex_batch_impl();
        }
    }
    // Leaves room for the three vertices written below.
    if (G.tb_n > kBatchVerts - 3) {
        G.batch_reason[6]++;
        batch_site_count(kHalfTextured, 5000);
        flush_tex_batch_impl();
    }
    // The first triangle of an empty batch sets the state that later ones are compared with.
    if (G.tb_n == 0) {
        G.tb_semi = bc.semi_class;
        G.tb_filter = filter;
        G.tb_mask = G.mask_set;
        G.tb_gate = gate;
        G.tb_depth = dmode;
        G.tb_b3d = b3d;
        for (int i = 0; i < 4; i++) G.tb_twin[i] = tw[i];
        G.tb_bank_tex = bank;
        G.tb_bank_live_clut = live;
        G.tb_hd_tex = hd;
    }
    // 12. The three records.
    TEXV *v = G.tb + G.tb_n;
    // 0 is opaque, 1..4 are blend modes 0..3, and 8 is added for dither: mode 1 with dither gives
    // 10.
    const float semi_code = static_cast<float>((semi < 0 ? 0 : semi + 1) + (dither ? 8 : 0));
    for (int i = 0; i < 3; i++) {
        TEXV &t = v[i];
        t.x = G.pc_valid ? G.pc_x[i] : static_cast<float>(xs[i]);
        t.y = G.pc_valid ? G.pc_y[i] : static_cast<float>(ys[i]);
        t.u = G.projected_uv_valid ? G.projected_u[i] : static_cast<float>(us[i]);
        t.v = G.projected_uv_valid ? G.projected_v[i] : static_cast<float>(vs[i]);
        t.r = colours[3 * i], t.g = colours[3 * i + 1], t.b = colours[3 * i + 2], t.a = 1.0f;
        t.tpage_x = static_cast<float>(page_x), t.tpage_y = static_cast<float>(page_y);
        t.clut_x = static_cast<float>(clut_x), t.clut_y = static_cast<float>(clut_y);
        t.depth = static_cast<float>(depth), t.raw = static_cast<float>(raw);
        for (int k = 0; k < 4; k++) t.limits[k] = static_cast<float>(lim[k]);
        t.semi = semi_code;
        // 0 marks a vertex without perspective.
        t.q = G.pq_valid ? G.pq[i] : 0.0f;
        t.twin = static_cast<float>(window);
        t.hd_source[0] = static_cast<float>(img.src_x), t.hd_source[1] = static_cast<float>(img.src_y);
        t.hd_source[2] = static_cast<float>(img.src_w), t.hd_source[3] = static_cast<float>(img.src_h);
        t.hd_mode = static_cast<float>(img.mode);
        t.filter = static_cast<float>(filter);
    }
    // 13. Depth codes and seams.
    float sz[3] = {G.pz[0], G.pz[1], G.pz[2]};
    if (G.pc_valid && G.pz_valid) {
        float px[3] = {v[0].x, v[1].x, v[2].x}, py[3] = {v[0].y, v[1].y, v[2].y}, M[9];
        // On success px and py hold the moved corners, and row i of M holds the weights of the
        // three old corners at new corner i. All attributes are re-evaluated from these, so the
        // texture does not stretch with the triangle.
        if (dmode == 1 && G.pgxp_seam && seam_expand(px, py, pgxp_seam_width(), M)) {
            // Each new corner reads all three old ones, so they are copied before v is
            // overwritten.
            TEXV old[3] = {v[0], v[1], v[2]};
            for (int i = 0; i < 3; i++) {
                const float *w = M + 3 * i;
                const float q[3] = {G.pq_valid ? old[0].q : 1.0f, G.pq_valid ? old[1].q : 1.0f,
                                    G.pq_valid ? old[2].q : 1.0f};
                float den = w[0] * q[0] + w[1] * q[1] + w[2] * q[2];
                // A corner outside the old triangle has a negative weight, so den can come close
                // to zero or below it; the UVs then fall back to the affine weights.
                const bool persp = G.pq_valid && den > 1e-12f;
                float su = 0, sv = 0;
                for (int j = 0; j < 3; j++) {
                    const float wj = persp ? w[j] * q[j] : w[j];
                    su += wj * old[j].u, sv += wj * old[j].v;
                }
                if (persp) su /= den, sv /= den;
                v[i].u = su, v[i].v = sv;
                // Colour: perspective weights, or 1/depth, with colour perspective on.
                float cw[3];
                float cden = 0;
                for (int j = 0; j < 3; j++) {
                    // Without q, 1/depth serves as the perspective weight.
                    cw[j] = G.pgxp_cpersp ? w[j] * (G.pq_valid ? q[j] : 1.0f / sz[j]) : w[j];
                    cden += cw[j];
                }
                // Too small a sum to divide by: the plain weights are used undivided.
                if (cden <= 1e-12f) {
                    for (int j = 0; j < 3; j++) cw[j] = w[j];
                    cden = 1.0f;
                }
                v[i].r = (cw[0] * old[0].r + cw[1] * old[1].r + cw[2] * old[2].r) / cden;
                v[i].g = (cw[0] * old[0].g + cw[1] * old[1].g + cw[2] * old[2].g) / cden;
                v[i].b = (cw[0] * old[0].b + cw[1] * old[1].b + cw[2] * old[2].b) / cden;
                if (G.pq_valid && den > 1e-9f) v[i].q = den;
                v[i].x = px[i], v[i].y = py[i];
            }
            // The depths must follow the corners to their new places before they are encoded.
            seam_sz(M, sz);
        }
        // A corner whose depth is not positive keeps alpha 1.0, meaning no depth.
        for (int i = 0; i < 3; i++)
            if (sz[i] > 0) v[i].a = tex_depth_code(sz[i], G.pgxp_cpersp);
    }
    // 14. The triangle log.
    const float lx[3] = {v[0].x, v[1].x, v[2].x}, ly[3] = {v[0].y, v[1].y, v[2].y};
    log_triangle('T', dmode, semi, lx, ly, sz);
    // 15-16.
    G.tb_n += 3;
    // An isolated triangle already forced out the batch before it; flushing now keeps the next one
    // from joining it.
    if (bc.isolate) flush_tex_at(5060);
    // The records hold copies of the image's fields, so the image can go; this also runs when none
    // was acquired.
    hd_release(&img);
}

// Draws the rectangle as two triangles that share the diagonal from top right to bottom left. Both
// get the same precomputed bounds, which also keeps the triangle path from trimming and shifting a
// second time.
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       uint32_t texpage, int semi) {
    GlContext &G = gl_context();
    int lim[4];
    int cu[2] = {u0, u1}, cv[2] = {v0, v1};
    for (int axis = 0; axis < 2; axis++) {
        int *c = axis == 0 ? cu : cv;
        int lo = c[0] < c[1] ? c[0] : c[1], hi = c[0] < c[1] ? c[1] : c[0];
        // The rule of trim_axis, with the direction read straight from the two ends. A mirrored u
        // from 15 to -1 gives bounds 0..15, and the ends then move to 16 and 0.
        if (c[1] > c[0] && lo < hi) hi--;
        if (c[1] < c[0] && lo < hi) lo++;
        // Fills the limits in the order u min, v min, u max, v max.
        block_rule(lo, hi, lim[axis], lim[axis + 2]);
        if (c[1] < c[0]) c[0]++, c[1]++;
    }
    const float m[3] = {static_cast<float>(G.mod_r) / 255.0f, static_cast<float>(G.mod_g) / 255.0f,
                        static_cast<float>(G.mod_b) / 255.0f};
    const float col[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
    const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
    int au[3] = {cu[0], cu[1], cu[0]}, av[3] = {cv[0], cv[0], cv[1]};
    gpu_textured_triangle(ax, ay, au, av, col, texpage, clut_x, clut_y, G.mod_raw, semi, lim);
    const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
    int bu[3] = {cu[1], cu[0], cu[1]}, bv[3] = {cv[0], cv[1], cv[1]};
    gpu_textured_triangle(bx, by, bu, bv, col, texpage, clut_x, clut_y, G.mod_raw, semi, lim);
}

} // namespace glr
