/* Precise and perspective triangle preparation. Just before each triangle
 * draw the polygon decoder names the triangle's three vertex words (indices
 * into the GP0 command buffer) and their final positions (widescreen hooks
 * applied, drawing offset added); the backend's per-triangle state
 * (precise sub-pixel positions, perspective weights, depth) is then set
 * for the next draw only. Also the switches that decide whether precise
 * vertex tracking runs, and the projective scope of a render pass. */
#ifndef PSX_GPU_PRECISE_TRI_H
#define PSX_GPU_PRECISE_TRI_H

#include <stdint.h>

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]);
void prepare_texture_triangle(int i0, int i1, int i2);

/* Perspective texture correction. hits is the software rasteriser's count
 * of perspective-corrected triangles; each stats pointer may be null. */
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *applied, uint64_t *disabled, uint64_t *no_source,
                                  uint64_t *failed);

/* Recomputes whether precise vertex tracking runs (after geometry
 * correction changed). */
void gpu_pgxp_rederive_enable(void);

/* Render passes may draw projectively (mod interface); returns what the
 * precise-geometry layer answered for projection tracking. */
int psx_mod_set_render_projective(int on);
/* The projective scope around one render transaction: begin returns 0 only
 * when a scope was wanted and could not be opened; a second begin keeps the
 * open one; end without a scope does nothing. */
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
int gpu_render_projective_enabled(void);
/* A mod asked for projective render passes. */
int gpu_render_projective_requested(void);

/* Native-wide projection correction (set through the widescreen engine's
 * mod setter), and the vertices whose wrapped x it replaced so far. */
extern int s_native_wide_projection_correction;
extern uint64_t s_native_wide_projection_vertices;

/* Geometry correction as it was last told (its switch rederives the
 * precise-tracking enable, which takes it). */
extern int g_gpu_precise_geometry;

/* Whether a triangle about to be drawn needs prepare_precise_triangle:
 * the backend may still hold per-triangle state, or geometry correction
 * or native-wide recovery is on. Otherwise that call would only clear
 * what is already clear. */
static inline int precise_triangle_wanted(void) {
    return (g_gr_triangle_state_set | g_gpu_precise_geometry | s_native_wide_projection_correction) != 0;
}

#ifdef __cplusplus
}
#endif

#endif
