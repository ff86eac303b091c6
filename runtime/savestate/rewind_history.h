/* The snapshots of the rewind history as they are kept in the snapshot
 * ring: the newest one as its whole raw container, each older one as the
 * blocks in which it differs from the next newer one (its "undo" record).
 * A capture writes the machine straight over the newest container,
 * keeping the blocks it changes as the record of the snapshot before; a
 * snapshot is rebuilt by applying the records from the newest down to it.
 * The oldest snapshot can be dropped without touching the others. When
 * the container's size changes between two captures (a mod's data grew,
 * another disc), the older one is kept whole instead. Main thread only. */
#ifndef PSX_REWIND_HISTORY_H
#define PSX_REWIND_HISTORY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
struct RbeSnapRing;

/* Stores the machine of ctx under tick; tick must not be older than the
 * newest snapshot (the same tick replaces it). 1 when stored; on failure
 * the history is as it was. */
int rewind_history_capture(struct RbeSnapRing *ring, uint32_t tick, struct CPUState *ctx, uint32_t bios,
                           uint32_t entry);
/* The whole raw container of tick in a new heap buffer the caller frees;
 * 0 when the ring has no such snapshot or a record is damaged. */
int rewind_history_snapshot(const struct RbeSnapRing *ring, uint32_t tick, uint8_t **out_data, size_t *out_len);
/* After the snapshot of tick was loaded from data (rebuilt by
 * rewind_history_snapshot): drops the newer snapshots and keeps data,
 * which the history takes over, as the newest. */
void rewind_history_keep_loaded(struct RbeSnapRing *ring, uint32_t tick, uint8_t *data, size_t len);
/* Frees the capture's scratch buffers (the ring is the caller's). */
void rewind_history_release(void);

#ifdef __cplusplus
}
#endif

#endif
