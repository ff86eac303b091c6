/* The OpenGL backend's side of the generation tick, the replay and the
 * generation surfaces: the hook tables that the render thread installs
 * when frame generation runs on it (and tests install on a bare context).
 * Thread owning the GL context. */
#ifndef PSX_FG_TICK_GL_H
#define PSX_FG_TICK_GL_H

#include "framegen/fg_replay.h"
#include "framegen/fg_tick.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The tick's operations over the backend's surfaces, batches and window. */
const FgTickOps *fg_tick_gl_ops(void);
/* The replay's operations: GL_BACKEND and the backend's wide target. */
const FgReplayOps *fg_replay_gl_ops(void);
/* Generation surfaces the size of the upscaled VRAM surface (and wide
 * ones of the wide width) with depth and stencil. */
const FgSurfaceOps *fg_surface_gl_ops(void);
/* The rectangle of a rectangle record (ops 13 to 15) for the ID pass. */
int fg_rect_of(uint16_t op, const uint8_t *payload, uint32_t bytes, float out[4]);

#ifdef __cplusplus
}
#endif

#endif
