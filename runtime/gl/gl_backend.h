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

#ifdef __cplusplus
}
#endif

#endif
