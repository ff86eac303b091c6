// Stencil bit 0 of the upscaled surface mirrors the mask bit held in the
// colour alpha, so that check-mask becomes a stencil test. Draws that
// write alpha without the stencil let the two drift apart; the stencil is
// rebuilt from the alpha only when check-mask is switched on, and at
// output scale 2 or more only over the stale rectangle, in tiles of at
// most 2048 x 2048 so the scratch texture stays bounded.
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_wide.h"

namespace glr {

namespace {

GLint s_uStencilSrc = -1, s_uStencilOff = -1;

// Looked up at each rebuild: rebuilds are rare, and a new context brings
// a new program.
void use_stencil_program(int off_x, int off_y) {
    GlContext &G = gl_context();
    const GLuint prog = stencil_program();
    p_glUseProgram(prog);
    s_uStencilSrc = p_glGetUniformLocation(prog, "u_src");
    s_uStencilOff = p_glGetUniformLocation(prog, "u_off");
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, G.scratch_tex);
    p_glUniform1i(s_uStencilSrc, 0);
    p_glUniform2i(s_uStencilOff, off_x, off_y);
}

// Clears bit 0 where the scissor allows and sets it where alpha says.
void draw_stencil_from_alpha() {
    GlContext &G = gl_context();
    p_glDisable(GL_BLEND);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    p_glClearStencil(0);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    p_glStencilFunc(GL_ALWAYS, 1, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glBindVertexArray(G.empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void stencil_done() {
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

void rebuild_target_stencil(GLuint fbo, int w, int h) {
    GlContext &G = gl_context();
    if (G.scratch_w < w || G.scratch_h < h) {
        G.scratch_w = G.scratch_w > w ? G.scratch_w : w;
        G.scratch_h = G.scratch_h > h ? G.scratch_h : h;
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, G.scratch_tex);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, G.scratch_w, G.scratch_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, G.scratch_fbo);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(0, 0, w, h);
    use_stencil_program(0, 0);
    draw_stencil_from_alpha();
    G.stencil_tiles++;
    stencil_done();
}

void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h) {
    GlContext &G = gl_context();
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (w > W - x) w = W - x;
    if (h > H - y) h = H - y;
    if (w <= 0 || h <= 0) return;
    const int tw = w < 2048 ? w : 2048, th = h < 2048 ? h : 2048;
    if (!scratch_fit(tw, th))
        return;
    for (int ty = y; ty < y + h; ty += th) {
        const int rh = th < y + h - ty ? th : y + h - ty;
        for (int tx = x; tx < x + w; tx += tw) {
            const int rw = tw < x + w - tx ? tw : x + w - tx;
            p_glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, G.scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + rw, ty + rh, 0, 0, rw, rh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            p_glViewport(0, 0, W, H);
            p_glEnable(GL_SCISSOR_TEST);
            p_glScissor(tx, ty, rw, rh);
            use_stencil_program(tx, ty);
            draw_stencil_from_alpha();
            G.stencil_tiles++;
        }
    }
    p_glUniform2i(s_uStencilOff, 0, 0);
    stencil_done();
}

// The upscaled surface and the window tiles over the stale rectangle, and
// the wide surfaces over their own stale rectangles.
void rebuild_mask_stencils() {
    GlContext &G = gl_context();
    const int S = G.hr_scale, W = kVramW * S, H = kVramH * S;
    G.stencil_rebuilds++;
    hiw_flush_pending();
    if (G.out_scale <= 1) {
        rebuild_target_stencil(G.hr_fbo, W, H);
    } else if (G.stencil_stale.valid) {
        const VramDirtyRect &r = G.stencil_stale;
        rebuild_target_stencil_tiled(G.hr_fbo, W, H, r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
        const int O = G.out_scale;
        for (int i = 0; G.hiw && i < G.hiw_n; i++) {
            const HiresWindow &t = G.hiw_t[i];
            const int lo = t.x0 > r.x0 ? t.x0 : r.x0, hi = r.x1 + 1 < t.x1 ? r.x1 + 1 : t.x1;
            if (lo < hi)
                rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * O, kVramH * O, (lo - t.x0) * O, r.y0 * O,
                                             (hi - lo) * O, (r.y1 - r.y0 + 1) * O);
        }
    }
    wide_rebuild_mask_stencils();
    G.stencil_stale.valid = 0;
    G.stencil_valid = 1;
}

} // namespace glr
