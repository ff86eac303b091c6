/* The widescreen engine: game-aware widening of the picture. The GTE tells
 * it about every projection so that it can recognise 3D scenes and map
 * where projected vertices land on screen. */
#ifndef PSX_WIDESCREEN_H
#define PSX_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Backdrop stretch: on (default 1) lets backdrop primitives be stretched
 * into the wide surface; the percentage (0 or less = automatic) sets by
 * how much. The predicate says whether the primitive being drawn belongs
 * to the backdrop. */
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
int psx_ws_prim_in_backdrop(void);

/* n vertices were projected in the current frame. */
void psx_ws_note_gte_project(uint32_t n);
/* A projected vertex landed at screen position (sx, sy). */
void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy);

#ifdef __cplusplus
}
#endif

#endif
