// The two draw batches of the OpenGL backend. Primitives are appended to
// the untextured or the textured queue and drawn with one buffer upload
// when the next primitive needs other GL state, when a queue is full, or
// when another operation must see the surface up to date. At most one
// batch holds vertices at any time, which keeps the submission order.
#include <cassert>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_wide.h"
#include "platform/sdl_seam.h"

namespace glr {

namespace {

// Read once: the counter's frequency does not change while a process runs.
double perf_frequency() {
    static const double f = [] {
        const uint64_t q = qv_sdl_get_performance_frequency();
        return q ? static_cast<double>(q) : 1.0;
    }();
    return f;
}

// The bloom mark of an untextured flush: semi-transparent and 3D batches
// mark, opaque 2D ones clear, a mixed one (hi-res lines) does both.
template <typename Draw> void flat_bloom_passes(int semi, int mask_set, int b3d, int mask_check, Draw &&draw) {
    GlContext &G = gl_context();
    p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glDisable(GL_BLEND);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(2);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(G.geo_uBadd, semi == 1 || semi == 3);
    if (b3d == 0 && semi < 0) {
        p_glUniform1i(G.geo_uBadd, 0);
        p_glStencilFunc(GL_ALWAYS, 0, 255);
        p_glUniform1i(G.geo_uBcls, 2);
        draw();
    } else if (b3d < 0 && semi < 0) {
        p_glStencilFunc(GL_ALWAYS, 0, 255);
        p_glUniform1i(G.geo_uBcls, 2);
        draw();
        p_glStencilFunc(GL_ALWAYS, 2, 255);
        p_glUniform1i(G.geo_uBcls, 1);
        draw();
    } else {
        p_glStencilFunc(GL_ALWAYS, 2, 255);
        p_glUniform1i(G.geo_uBcls, 1);
        draw();
    }
    bcls_end_geo(semi, mask_set, mask_check);
}

void end_state() {
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Triangle runs and line runs of a batch that carries hi-res lines: each
// line is drawn as a GL line and its quad in the triangle stream skipped.
void flat_batch_draw_hr_lines(int n, int lines) {
    GlContext &G = gl_context();
    assert(G.hr_scale == 1);
    p_glLineWidth(static_cast<float>(G.hr_scale));
    int b = 0;
    for (int j = 0; j < lines;) {
        int k = j;
        while (k + 1 < lines && G.fbl_at[k + 1] == G.fbl_at[k] + 6) k++;
        if (b < G.fbl_at[j]) p_glDrawArrays(GL_TRIANGLES, b, G.fbl_at[j] - b);
        p_glDrawArrays(GL_LINES, n + 2 * j, 2 * (k - j + 1));
        b = G.fbl_at[k] + 6;
        j = k + 1;
    }
    if (b < n) p_glDrawArrays(GL_TRIANGLES, b, n - b);
}

} // namespace

void batch_site_count(int half, int code) {
    GlContext &G = gl_context();
    BatchSite *base = G.batch_sites + (half == kHalfTextured ? 0 : 128);
    const int start = code & 127;
    for (int i = 0; i < 128; i++) {
        BatchSite &e = base[(start + i) & 127];
        if (e.code == code) {
            e.count++;
            return;
        }
        if (e.code == 0) {
            e.code = code;
            e.count = 1;
            return;
        }
    }
}

void hr_begin(int scissor) {
    GlContext &G = gl_context();
    const int S = G.hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
    p_glViewport(0, 0, kVramW * S, kVramH * S);
    if (!scissor) {
        p_glDisable(GL_SCISSOR_TEST);
        return;
    }
    int x1 = G.area_x1 < 0 ? 0 : G.area_x1, y1 = G.area_y1 < 0 ? 0 : G.area_y1;
    int x2 = G.area_x2 > kVramW - 1 ? kVramW - 1 : G.area_x2, y2 = G.area_y2 > kVramH - 1 ? kVramH - 1 : G.area_y2;
    // A render pass draws only into its own rectangle.
    if (G.pass_active) {
        if (x1 < G.pass_x) x1 = G.pass_x;
        if (y1 < G.pass_y) y1 = G.pass_y;
        if (x2 > G.pass_x + G.pass_w - 1) x2 = G.pass_x + G.pass_w - 1;
        if (y2 > G.pass_y + G.pass_h - 1) y2 = G.pass_y + G.pass_h - 1;
    }
    const int w = x2 >= x1 ? x2 - x1 + 1 : 0, h = y2 >= y1 ? y2 - y1 + 1 : 0;
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x1 * S, y1 * S, w * S, h * S);
}

void geo_mask_stencil(int mask_set, int mask_check) {
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        p_glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void flat_bloom_draw(int semi, int mask_set, int b3d, int mask_check, GLenum mode, int n) {
    flat_bloom_passes(semi, mask_set, b3d, mask_check, [&] { p_glDrawArrays(mode, 0, n); });
}

void flush_flat_batch_impl() {
    GlContext &G = gl_context();
    wide_stencil_ready();
    // Native lines reach no window; queued wide draws go first so the
    // direct wide copy of the lines lands over them.
    if (G.fb_mode != GL_TRIANGLES && !(G.hiw && G.hiw_n > 0) && G.hq_n > 0) {
        G.hq_flushes++;
        hiw_flush_tail();
    }
    const int n = G.fb_n, lines = G.fbl_n;
    G.fb_n = 0;
    G.fbl_n = 0;
    const GLenum mode = G.fb_mode;
    const int semi = G.fb_semi, mask = G.fb_mask, depth = G.fb_depth;
    const int b3d = lines > 0 ? -1 : G.fb_b3d;
    hr_begin(1);
    if (semi < 0)
        p_glDisable(GL_BLEND);
    else
        apply_psx_blend(semi);
    geo_mask_stencil(mask, G.mask_check);
    // Native GL lines exist only on a 1x surface: a core profile draws no
    // wider ones.
    assert(mode != GL_LINES || G.hr_scale == 1);
    if (mode == GL_LINES) p_glLineWidth(static_cast<float>(G.hr_scale));
    p_glUseProgram(G.geo_prog);
    p_glBindVertexArray(G.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.geo_vbo);
    if (lines > 0) __builtin_memcpy(G.fb + n, G.fbl, sizeof(GEOV) * 2 * static_cast<size_t>(lines));
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GEOV)) * (n + 2 * lines), G.fb, GL_STREAM_DRAW);
    depth_apply_ex(depth, 0, n);
    auto draw = [&] {
        if (lines > 0)
            flat_batch_draw_hr_lines(n, lines);
        else
            p_glDrawArrays(mode, 0, n);
    };
    draw();
    if (G.bcls_on && depth != 2 && !G.fg_drawing) flat_bloom_passes(semi, mask, b3d, G.mask_check, draw);
    if (depth != 0) depth_restore_ex(depth, 0, n);
    wide_handoff_flat(n, mode, semi, mask, depth, G.fb_gate, b3d);
    end_state();
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void flush_tex_batch_impl() {
    GlContext &G = gl_context();
    wide_stencil_ready();
    const int n = G.tb_n;
    G.tb_n = 0;
    const int cls = G.tb_semi, depth = G.tb_depth;
    const uint64_t t0 = qv_sdl_get_performance_counter();
    G.cw_batches++;
    G.batch_total++;
    G.cw_flush_depth++;
    hr_begin(1);
    p_glUseProgram(tex_program());
    const GLuint vram_tex = G.tb_bank_tex ? G.tb_bank_tex : G.raw_tex;
    const GLuint palette_tex = !G.tb_bank_tex || G.tb_bank_live_clut ? G.raw_tex : G.tb_bank_tex;
    bind_textured_resources(vram_tex, palette_tex, G.tb_hd_tex);
    p_glUniform1i(G.uMaskset, G.tb_mask);
    p_glBindVertexArray(G.tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(TEXV)) * n, G.tb, GL_STREAM_DRAW);
    depth_apply_ex(depth, 1, n);
    tex_draw_passes_ex(n, cls, G.tb_mask, G.mask_check, 1, G.tb_b3d);
    if (depth != 0) depth_restore_ex(depth, 1, n);
    wide_handoff_tex(n, cls, depth, G.tb_gate, vram_tex, palette_tex, G.tb_hd_tex);
    end_state();
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (--G.cw_flush_depth == 0)
        G.cw_flush_ms += static_cast<double>(qv_sdl_get_performance_counter() - t0) * 1000.0 / perf_frequency();
}

void flush_flat_at(int site) {
    GlContext &G = gl_context();
    if (G.fb_n == 0) return;
    batch_site_count(kHalfUntextured, site);
    flush_flat_batch_impl();
}

void flush_tex_at(int site) {
    GlContext &G = gl_context();
    if (G.tb_n == 0) return;
    batch_site_count(kHalfTextured, site);
    flush_tex_batch_impl();
}

void flush_line_batch() {
    GlContext &G = gl_context();
    batch_site_count(kHalfUntextured, 4883);
    if (G.fb_n) flush_flat_batch_impl();
}

void flush_draw_batches(int flat_site, int textured_site) {
    GlContext &G = gl_context();
    if (!G.raster_ok) return;
    flush_flat_at(flat_site);
    flush_tex_at(textured_site);
    hiw_flush_pending();
}

// Classes 0..3 need two passes per batch, so the LLE policy isolates every
// semi-transparent primitive that is not a batchable bank draw: overlaps
// then blend in submission order. Class 4 mixes opaque texels and modes
// 0, 1 and 3 in one dual-source pass.
BatchClass gl_batch_policy_lle(int semi, int mask_check, int bank_batchable) {
    BatchClass c{};
    c.semi_class = semi < 0 ? -1 : (mask_check || semi == 2) ? semi : 4;
    c.isolate = semi >= 0 && !bank_batchable;
    return c;
}

BatchClass gl_batch_policy_hle(int semi, int mask_check, int bank_batchable) {
    if (!mask_check && semi != 2) return BatchClass{4, 0};
    return gl_batch_policy_lle(semi, mask_check, bank_batchable);
}

BatchClass gl_batch_classify(int semi, int mask_check, int bank_batchable) {
    return gl_batch_policy_lle(semi, mask_check, bank_batchable);
}

const char *gl_batch_policy_name() { return "LLE"; }

} // namespace glr
