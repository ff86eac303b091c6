/* The post effects on the OpenGL thread: after a present path drew its
 * picture into the window and before the swap, postfx_present runs the
 * enabled stages (bloom, the user's preset, FXAA or FXAA HQ) over the
 * output rectangle; the mask and depth maps they may read are resampled
 * from the upscaled surface the present path registered with
 * postfx_note_source. The backend joins the post-effect module when its
 * context starts and leaves it at shutdown. */
#ifndef PSX_GL_POSTFX_H
#define PSX_GL_POSTFX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the stages over (x, y, w, h) of the window, origin bottom left.
 * fresh_source: the registered source belongs to this picture, so the maps
 * are rebuilt from it; real_frame: 0 for a generated frame, which skips
 * the reuse passes and the post-AA stages. */
void postfx_present(int fresh_source, int real_frame, int x, int y, int w, int h);
/* Registers the presented surface (its framebuffer and texture, the
 * rectangle in logical units of a logical_w x logical_h surface) as the
 * source of the maps. */
void postfx_note_source(uint32_t fbo, uint32_t tex, int logical_w, int logical_h, int x, int y, int w, int h);
/* Registers the 4:3 centre of a wide picture, after postfx_note_source
 * (which forgets it): its surface and rectangle as above, and the columns
 * it covers as fractions x0..x1 of the output width. */
void postfx_note_centre_band(uint32_t fbo, uint32_t tex, int logical_w, int logical_h, int x, int y, int w, int h,
                             float x0, float x1);
/* The rectangle in texels of tex: out_rect = x0, y0, x1, y1. */
void pfx_rect_px(uint32_t tex, int logical_w, int logical_h, int x, int y, int w, int h, int out_rect[4], int *out_tw,
                 int *out_th);
/* Creates the texture when *tex is 0, then defines its storage: format 1
 * RGBA16F, -2 R32F, -1 R8, else RGBA8; nearest or linear; clamped. */
void pfx_tex_alloc(uint32_t *tex, int w, int h, int format, int nearest);
/* The backend's side of the post-effect module: on installs the hooks and
 * hands the current mask want to the draw paths; off deletes every GL
 * object of the effects (the context is about to go). */
void postfx_join_backend(int on);

/* What a present leaves behind, for tests and diagnostics. */
typedef struct PostfxGlState {
    int source_valid;  /* a registered source waits for the next call */
    int mask_ok;       /* the mask map holds a real frame's mask */
    int depth_ok;
    int mask_w, mask_h; /* the maps' size (the last output size) */
    uint32_t mask_tex, depth_tex;
} PostfxGlState;
void postfx_gl_state(PostfxGlState *out);

#ifdef __cplusplus
}

#include <string>

struct PfxPass;
/* The fragment source of a pass: the common declarations, one sampler per
 * input, the declared uniforms the body does not declare itself, then the
 * body. */
std::string pfx_pass_fragment_source(const PfxPass &pass);
/* The full-screen triangle every pass draws with. */
const char *pfx_pass_vs();
#endif

#endif
