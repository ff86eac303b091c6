/* Idle-loop skip: recognises a guest busy-wait loop at the interrupt check
 * points and moves guest time forward to the next event the loop could
 * observe, instead of running its iterations one by one. Configured by
 * main; called by the interrupt check with the check point's PC. */
#ifndef PSX_IDLE_SKIP_H
#define PSX_IDLE_SKIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_IDLE_MAX_SITES 16u
/* Identical iterations needed before a skip, and the longest skip. */
#define PSX_IDLE_MIN_STREAK 4u
#define PSX_IDLE_MAX_SKIP_CYCLES 1200000u

/* The switches: -1 until decided (from PSX_IDLE_SKIP and
 * PSX_IDLE_SKIP_EXT at first use), then 0 or 1; the session sets them. */
int32_t psx_idle_skip_setting(void);
void psx_idle_skip_set_enabled(int32_t on);
void psx_idle_skip_set_ext(int32_t on);
/* Nested quiet scopes (on: enter, 0: leave): while one is open the check
 * does nothing. */
void psx_idle_note_suppress(int on);
uint32_t psx_idle_note_suppressed(void);

typedef struct PsxIdleSkipStats {
    uint64_t cycles;       /* guest cycles skipped */
    uint64_t count;        /* skips taken */
    uint32_t last_pc;      /* check point of the last skip */
    uint32_t last_quantum; /* its iteration length in cycles */
} PsxIdleSkipStats;
const PsxIdleSkipStats *psx_idle_skip_stats(void);
/* Everything as at start: switches undecided, no hooks, no statistics. */
void psx_idle_skip_reset(void);

typedef void (*psx_idle_host_writer)(uint32_t address, uint32_t value);

int psx_idle_skip_is_enabled(void);
void psx_idle_skip_set_host_writer(psx_idle_host_writer writer);
/* The memory map's last-store flag, address and value; null selects the
 * private default for that pointer. */
void psx_idle_skip_set_store_tracker(int32_t *track, const uint32_t *last_addr, const uint32_t *last_val);
/* PCs whose stores count as loop counters (at most 16 are kept). */
void psx_idle_skip_set_store_counter_sites(const uint32_t *pcs, int count);
void psx_idle_skip_set_audited_only(int on);

void psx_idle_note_check(struct CPUState *cpu, uint32_t pc);
/* The distance a skip aims at with the current I_MASK. */
uint32_t psx_idle_cycles_to_next_observable_event(void);

/* Forgets the loop being tracked; `now` becomes its last cycle. */
void psx_idle_skip_reset_detector(uint64_t now);

#ifdef __cplusplus
}
#endif

#endif
