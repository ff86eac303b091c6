/* The precision timeline of the GTE: the geometry-correction cache (the
 * precise position last projected to each native screen position), the
 * foreground-source notes of projected vertices, the geometry generation
 * that invalidates all of it at once, speculative sections, the replay
 * sandbox in which guest code runs without leaving traces, and the
 * checkpoints of render-pass transactions. Also the thin hooks through
 * which the interpreter, compiled code and the GPU reach the precise layer. */
#ifndef PSX_GTE_PRECISION_H
#define PSX_GTE_PRECISION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Geometry correction: on allocates the 64 MiB cache on first use. */
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
/* The precise 16.16 position recorded for a packed native SXY in the
 * current generation; the probe counts nothing. */
int gte_geometry_correction_lookup(int32_t sxy, int32_t *x, int32_t *y);
int gte_geometry_correction_lookup_probe(int32_t sxy, int32_t *x, int32_t *y);
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *miss_unrecorded,
                                   uint32_t *miss_ambiguous);
uint32_t gte_geometry_correction_hits(void);
/* End of a projected vertex: the precise 16.16 position (x, y) of the
 * native screen word sxy enters the cache. */
void gte_geometry_correction_note(uint32_t sxy, int32_t x, int32_t y);

/* The generation; it advances on every whole invalidation. */
uint32_t gte_geometry_generation(void);
/* Everything precise recorded so far is stale (after a state load). */
void gte_precision_timeline_invalidate(void);
/* Nested sections whose guest work leaves no trace in the cache or the
 * NCLIP data. */
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int gte_precision_speculative_active(void);
/* The replay sandbox: commands and writes skip every hand-off to the
 * precise-geometry and widescreen layers. Begin answers 1 when it opened
 * it; end answers the restored caller address (0 when none was open). */
int gte_replay_side_effects_begin(void);
uint32_t gte_replay_side_effects_end(void);
int gte_replay_sandbox_active(void);
/* Render-pass transactions: a nested checkpoint and its rollback, over the
 * cache and the precise shadows. */
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

/* Foreground sources: the tables exist while on. */
void gte_fg_source_set(int on);
int gte_fg_source_enabled(void);

/* Precise tracking on or off. */
void gte_precision_tracking_set(int on);
/* After an SWC2 store: the precise copy of GTE data register reg follows
 * the value to guest memory at address (screen registers only). */
void gte_precision_store_word(uint32_t address, uint32_t reg);
/* The precise screen record kept for a vertex word at a guest address
 * (or its packet key): 1 with x and y in 16.16 and a non-zero depth. */
int gte_precision_load_word(uint32_t where, uint32_t word, int *x_fixed, int *y_fixed, uint16_t *z);
void gte_precision_invalidate_word(void);

#ifdef __cplusplus
}

#include "gte/gte_commands.h"

/* Notes that vertex v of the command in s was projected to sxy, from the
 * guest call site site. */
void gte_fg_source_note(const Quorvalen::GTE::GTEState &s, uint32_t sxy,
                        const Quorvalen::GTE::GTEVector &v, uint32_t site);
#endif

#endif
