/* Diagnostics of the GTE's widescreen decisions for the debug server: the
 * far-threshold statistics, the dome probe that finds which projection
 * sites draw far background geometry, and the trace interfaces (empty in
 * this build). The projection steps feed the first two. */
#ifndef PSX_GTE_DIAG_H
#define PSX_GTE_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The statistics and the probe back to the start (probe off, threshold
 * 4000, no slots). */
void gte_diag_reset(void);
/* Far-test statistics since the last call (min reads 0 when the count is
 * 0); the call resets them. Each pointer may be null. */
void gte_ws_get_sz_stats(int32_t *min, int32_t *max, int32_t *count, int32_t *far_count);
/* Probe on (slots cleared) or off (slots kept); a threshold above 0
 * replaces the current one either way. */
void gte_dome_probe(int32_t on, int32_t threshold);
int32_t gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int32_t capacity);

uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
uint64_t gte_get_exec_count(void);
int gte_rtp_ring_dump_json(char *buf, size_t size, ...);
int gte_latch_dump_json(char *buf, size_t size, ...);
int gte_intpl_ring_dump_json(char *buf, size_t size, ...);
int gte_fstat_dump_json(char *buf, size_t size, ...);

/* Fed by the projection: one far test on SZ3 (statistics), and one
 * projection from the caller address ra at depth SZ3 (probe). */
void gte_diag_note_far_test(int32_t sz3, int far);
void gte_diag_note_projection(uint32_t ra, int32_t sz3);

#ifdef __cplusplus
}
#endif

#endif
