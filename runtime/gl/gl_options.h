/* The OpenGL backend's enhancement options, set by the host's video
 * settings and the debug server: texture LOD and anisotropy, accurate
 * blending, dithering and the batching and wide-surface switches. Each
 * setter breaks pending draw batches before the value changes; getters
 * return the stored value. Values for parts not built yet are stored
 * until those parts read them. */
#ifndef PSX_GL_OPTIONS_H
#define PSX_GL_OPTIONS_H

#include <stdint.h>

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

/* Precise-geometry depth: depth testing of opaque 3D triangles, colour
 * perspective and seam closing (0 off, 1 fine, 2 coarse); each setter
 * returns whether the renderer now wants precise vertices. A threshold of
 * 0 or less disables the clear on a jump to a farther mean depth. */
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth(void);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
int gl_renderer_set_pgxp_seam(int mode);
int gl_renderer_get_pgxp_seam(void);
void gl_renderer_set_pgxp_depth_threshold(float t);
float gl_renderer_get_pgxp_depth_threshold(void);
/* Depth clears per reason: 0 switch, 1 drawing area, 2 fill, 3 depth
 * jump, 4 present. */
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);
void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *depth_clears, uint64_t *seam_tris);

#ifdef __cplusplus
}
#endif

#endif
