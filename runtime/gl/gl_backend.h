/* The OpenGL renderer backend. */
#ifndef PSX_GL_BACKEND_H
#define PSX_GL_BACKEND_H

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL table (the render-thread form while that thread runs), or
 * null when no OpenGL context exists. */
const GpuBackendOps *gl_backend_get(void);

/* Mod texture banks: selects a bank for the following draws (0 deselects),
 * non-zero on success; and whether the renderer has them at all. */
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_texture_banks_supported(void);

#ifdef __cplusplus
}
#endif

#endif
