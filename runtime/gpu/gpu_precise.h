/* Precise and perspective triangle preparation: just before each triangle
 * draw the polygon decoder hands the triangle's vertex words (indices into
 * the command buffer) and its final positions, and the backend's
 * per-triangle state is set for the next draw. */
#ifndef PSX_GPU_PRECISE_H
#define PSX_GPU_PRECISE_H

#ifdef __cplusplus
extern "C" {
#endif

void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]);
void prepare_texture_triangle(int i0, int i1, int i2);
int gpu_texture_correction_enabled(void);
/* Native-wide projection correction (set through the widescreen engine's
 * mod setter). */
extern int s_native_wide_projection_correction;

#ifdef __cplusplus
}
#endif

#endif
