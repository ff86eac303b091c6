/* The precision timeline of the GTE: the geometry generation that
 * invalidates precise caches at once, the replay sandbox in which guest
 * code runs without leaving traces, and the foreground-source notes of
 * projected vertices. */
#ifndef PSX_GTE_PRECISION_H
#define PSX_GTE_PRECISION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Everything precise recorded so far is stale (after a state load). */
void gte_precision_timeline_invalidate(void);
/* Non-zero while a replay sandbox is open: commands and writes then skip
 * every hand-off to the precise-geometry and widescreen layers. */
int gte_replay_sandbox_active(void);
/* Non-zero when the foreground-source tables exist. */
int gte_fg_source_enabled(void);
/* Geometry correction (precise vertices) is on. */
int gte_geometry_correction_enabled(void);
/* The precise screen record kept for a vertex word (where: its guest
 * address, or that address's packet key): non-zero when one exists; fills
 * through each non-null pointer x and y in 16.16 and the depth. */
int gte_precision_load_word(uint32_t where, uint32_t word, int *x_fixed, int *y_fixed, uint16_t *z);

/* End of a projected vertex: the precise 16.16 position (x, y) of the
 * native screen word sxy enters the geometry-correction cache. */
void gte_geometry_correction_note(uint32_t sxy, int32_t x, int32_t y);

/* After an SWC2 store: the precise copy of GTE data register reg follows
 * the value to guest memory at address. */
void gte_precision_store_word(uint32_t address, uint32_t reg);

#ifdef __cplusplus
}

#include "gte/gte_commands.h"

/* Notes that vertex v of the command in s was projected to sxy, from the
 * guest call site site. */
void gte_fg_source_note(const Quorvalen::GTE::GTEState &s, uint32_t sxy,
                        const Quorvalen::GTE::GTEVector &v, uint32_t site);
#endif

#endif
