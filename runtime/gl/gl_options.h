/* The OpenGL backend's enhancement options, set by the host's video
 * settings and the debug server: texture LOD and anisotropy, accurate
 * blending, dithering and the batching and wide-surface switches. Each
 * setter breaks pending draw batches before the value changes; getters
 * return the stored value. Values for parts not built yet are stored
 * until those parts read them. */
#ifndef PSX_GL_OPTIONS_H
#define PSX_GL_OPTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Anisotropy is kept in 1..16 (0 or less gives 1); the driver applies it
 * only when it has the anisotropic-filtering extension. */
void gl_renderer_set_texture_lod(int enabled, int anisotropy);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
/* 1 dithers on the native VRAM position, 2 on the output pixel; anything
 * else is 0 (off). */
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
/* 0..3, anything else 0; returns 0. */
int gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);

#ifdef __cplusplus
}
#endif

#endif
