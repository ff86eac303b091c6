/* The OpenGL renderer backend: its context and resources, the immediate
 * backend table and the choice between it and the render-thread table.
 * The session set-up calls gl_renderer_init_context once on the thread
 * that will own the context and installs the table only when it succeeds;
 * the GPU core then calls nothing but the table. */
#ifndef PSX_GL_BACKEND_H
#define PSX_GL_BACKEND_H

#include "gpu/gpu_render.h"
#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The immediate table ("opengl"). Every operation also feeds the software
 * rasteriser, which keeps a 1x copy of VRAM exact. */
extern const GpuBackendOps GL_BACKEND;

/* The OpenGL table (the render-thread form while that thread runs), or
 * null when no OpenGL context exists. */
const GpuBackendOps *gl_backend_get(void);

/* Makes the backend known to the GPU core (its renderer seam): done by
 * gl_renderer_init_context before anything else; until then an OpenGL
 * request falls back to software. */
void gl_backend_install(void);

/* Creates the context on the window and everything drawn with; 1 when the
 * pipeline is ready, 0 when the caller must keep the software renderer
 * (the context is then gone). The requested scale is the table's
 * set_scale value. */
int gl_renderer_init_context(QvSdlWindow *window);
/* Tears everything down, the CPU copy made current first; safe after a
 * failed initialisation. */
void gl_renderer_shutdown(void);
/* The same teardown when the process ends next: what only the GL surfaces
 * hold is left there, as nothing reads the CPU copy again (the readback
 * would build the pack program, a driver compile of several MB, as the
 * run's last act). */
void gl_renderer_shutdown_at_exit(void);
/* After a save state, rewind snapshot or netplay switch replaced VRAM:
 * every GL copy is rebuilt from the CPU copy. */
void gl_renderer_restage_vram_after_savestate(void);

/* Mod texture banks: selects a bank for the following draws (0 deselects
 * and always succeeds), non-zero on success; the live-CLUT form keeps
 * reading the palette from VRAM. A refused selection keeps the previous
 * bank. Whether the renderer has banks at all, and dropping the textures
 * of the indices first .. first + count - 1. */
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);
int gl_renderer_texture_banks_supported(void);
void gl_renderer_forget_texture_bank_range(int first, int count);

/* The GPU cache of HD replacement images: whether an image is on the GPU
 * (its size then), and emptying the cache. */
int gl_renderer_hd_texture_cached(uint64_t key0, uint64_t key1, int *width, int *height);
void gl_renderer_clear_hd_texture_cache(void);
/* HD native authority: while on, the CPU copy of VRAM is the truth and
 * textured draws may use replacements. */
void gl_renderer_set_hd_texture_mode(int on);

#ifdef __cplusplus
}
#endif

#endif
