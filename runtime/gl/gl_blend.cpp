// PS1 semi-transparency on the upscaled surface: the GL blend set-up of
// the four modes, and the pass sequences that split opaque and STP texels
// so each pass can write its own mask-bit stencil, with the bloom-source
// marks on stencil bit 1.
#include "gl/gl_internal.h"

namespace glr {

// F is the incoming fragment, B the surface. The written alpha is always
// the fragment's (the mask bit), never blended. With accurate blending
// colours are k * 8 / 255, so halving is 128/255 and a quarter 64/255.
void apply_psx_blend(int mode) {
    GlContext &G = gl_context();
    p_glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0: {
        const float h = G.accurate_blend ? 128.0f / 255.0f : 0.5f;
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
        p_glBlendColor(h, h, h, h);
        break;
    }
    case 1:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default: {
        const float q = G.accurate_blend ? 64.0f / 255.0f : 0.25f;
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
        p_glBlendColor(q, q, q, q);
        break;
    }
    }
}

void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex) {
    GlContext &G = gl_context();
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, vram_tex);
    p_glUniform1i(G.uVram, 0);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, palette_tex);
    p_glUniform1i(G.uPalette, 1);
    p_glActiveTexture(GL_TEXTURE2);
    p_glBindTexture(GL_TEXTURE_2D, hd_tex ? hd_tex : G.up_tex);
    p_glUniform1i(G.uHdTexture, 2);
    p_glActiveTexture(GL_TEXTURE0);
}

namespace {

// Draw only where the mask bit is 0.
void check_with(GLenum op) {
    p_glStencilFunc(GL_EQUAL, 0, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, op);
}
void always_with(int ref) {
    p_glStencilFunc(GL_ALWAYS, ref, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// Opaque texels and modes 0, 1 and 3 in one draw: the program's second
// output carries the destination factor of each fragment.
void dual_source_blend() {
    p_glEnable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

void draw(int n) { p_glDrawArrays(GL_TRIANGLES, 0, n); }

// The state of the last colour pass of each class, set again after the
// bloom passes.
void last_colour_pass(int cls, int mask_set, int mask_check) {
    GlContext &G = gl_context();
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (cls == 4) {
        dual_source_blend();
        if (mask_set) always_with(1);
        else p_glDisable(GL_STENCIL_TEST);
        p_glUniform1i(G.uSemipass, 0);
    } else if (cls >= 0) {
        apply_psx_blend(cls);
        if (mask_check) check_with(GL_INVERT);
        else always_with(1);
        p_glUniform1i(G.uSemipass, 2);
    } else {
        p_glDisable(GL_BLEND);
        if (mask_check) {
            check_with(GL_INVERT);
            p_glUniform1i(G.uSemipass, 2);
        } else {
            always_with(mask_set);
            p_glUniform1i(G.uSemipass, 0);
        }
    }
}

} // namespace

void tex_draw_passes_ex(int n, int cls, int mask_set, int mask_check, int track_stencil, int b3d) {
    GlContext &G = gl_context();
    p_glUniform1i(G.uSemimode, cls < 0 ? 0 : cls);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (cls < 0) {
        p_glDisable(GL_BLEND);
        if (mask_check) {
            check_with(mask_set ? GL_INVERT : GL_KEEP);
            p_glUniform1i(G.uSemipass, 0);
            draw(n);
            // STP texels carry their own mask bit into the stencil.
            p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            check_with(GL_INVERT);
            p_glUniform1i(G.uSemipass, 2);
            draw(n);
            p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else {
            always_with(mask_set);
            p_glUniform1i(G.uSemipass, 0);
            draw(n);
            // STP texels wrote alpha 1 over stencil 0.
            if (!mask_set && track_stencil) G.stencil_valid = 0;
        }
    } else if (cls == 4 && !mask_check) {
        dual_source_blend();
        if (mask_set) {
            always_with(1);
        } else {
            p_glDisable(GL_STENCIL_TEST);
            if (track_stencil) G.stencil_valid = 0;
        }
        p_glUniform1i(G.uSemipass, 0);
        draw(n);
    } else {
        p_glDisable(GL_BLEND);
        if (mask_check) check_with(mask_set ? GL_INVERT : GL_KEEP);
        else always_with(mask_set);
        p_glUniform1i(G.uSemipass, 1);
        draw(n);
        apply_psx_blend(cls);
        if (mask_check) check_with(GL_INVERT);
        else always_with(1);
        p_glUniform1i(G.uSemipass, 2);
        draw(n);
    }
    if (G.bcls_on && !G.fg_drawing) {
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        p_glDisable(GL_BLEND);
        p_glEnable(GL_STENCIL_TEST);
        p_glStencilMask(2);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        if (b3d != 1) {
            p_glStencilFunc(GL_ALWAYS, 0, 255);
            p_glUniform1i(G.tex_uBcls, 2);
            draw(n);
        }
        if (b3d != 0) {
            p_glStencilFunc(GL_ALWAYS, 2, 255);
            p_glUniform1i(G.tex_uBcls, 1);
            draw(n);
        }
        p_glUniform1i(G.tex_uBcls, 0);
        p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        last_colour_pass(cls, mask_set, mask_check);
    }
}

void bcls_end_geo(int semi, int mask_set, int mask_check) {
    GlContext &G = gl_context();
    p_glUniform1i(G.geo_uBcls, 0);
    p_glUniform1i(G.geo_uBadd, 0);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (semi < 0)
        p_glDisable(GL_BLEND);
    else
        apply_psx_blend(semi);
    geo_mask_stencil(mask_set, mask_check);
}

} // namespace glr
