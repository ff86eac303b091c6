/* Wide surfaces of the OpenGL backend: up to four surfaces wider than the
 * guest frame buffer, one per frame-buffer base, that every primitive is
 * drawn into besides the upscaled VRAM surface while the widescreen engine
 * has one selected; their clears, feedback copies and readouts, the
 * centre copy of the fast path and the lazy repair of their mask stencil.
 * The batch flushes call the hand-off here; the backend table holds the
 * glb_wide_* operations. Internal to runtime/gl; GL-owning thread only. */
#ifndef PSX_GL_WIDE_H
#define PSX_GL_WIDE_H

#include <GL/glcorearb.h>
#include <stdint.h>

#include "gl/gl_internal.h"

namespace glr {

/* ---- the table's operations ---------------------------------------------- */
void glb_wide_configure(int w, int off);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void *glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int glb_wide_feedback_rect(int sbase, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi);
int glb_render_wide_display(uint32_t *buf, int pitch, int base, int y, int h);
int glb_wide_dump_full(uint32_t *dst, int capacity, int *out_w, int *out_h, int base);

/* ---- helpers of the flushes and presentation ------------------------------- */
/* The surface of a frame-buffer base, made in a free slot when needed; 0
 * when wide surfaces are off, too large for the GPU or all slots taken. */
GLuint wide_fbo_for(int base);
/* The slot of a surface's framebuffer, -1 when it is none of them. */
int wide_slot_of(GLuint fbo);
/* The slot already holding a base (never allocates), -1 when none. */
int wide_slot_for_base(int base);
bool wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
void wide_free_all();
/* The context is gone: every name this module cached is forgotten and
 * the view is reset. */
void wide_context_lost();
/* The uniforms through which a draw program maps native x into a target. */
struct PlaceUniforms {
    GLint xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, shift = -1, out_scale = -1;
};
PlaceUniforms place_uniforms(GLuint prog);
void wide_target_begin(float offset, GLuint prog);
void wide_target_end(GLuint prog);
void wide_band_scissor_x(int x, int w);
void wide_bd_scale(int gate, float *scale, float *centre);
void wide_set_bd_scale(GLuint prog);
/* No view, split-screen viewport or full composite: the 4:3 centre of a
 * wide surface is a copy of the frame buffer. */
bool wide_fast_situation();
int mirror_x_center_only(int minx, int maxx);
void wide_blit_center(GLuint fbo, int base);
void wst_add(int slot, int x0, int y0, int x1, int y1);
void wst_rebuild(int slot, int margins_only);
void wide_stencil_ready();
/* The wide part of the mask-stencil rebuild when check-mask comes on. */
void wide_rebuild_mask_stencils();

/* The wide part of a batch flush, after its draw into the upscaled
 * surface with the batch's program, buffer and textures still bound.
 * Each draws the batch into the current wide surface, queues it for the
 * windows and wide targets, or leaves it to the centre copy. */
void wide_handoff_flat(int n, GLenum mode, int semi, int mask_set, int depth, int gate, int b3d);
void wide_handoff_tex(int n, int cls, int depth, int gate, GLuint vram_tex, GLuint palette_tex, GLuint hd_tex);

} // namespace glr

#endif
