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

/* -1 until decided, then 0 or 1 (main may set them directly). */
extern int32_t g_idle_skip_enabled;
extern int32_t g_idle_skip_ext;
/* While set the check does nothing. */
extern uint32_t g_idle_note_suppress;
extern uint64_t g_idle_skip_cycles;
extern uint64_t g_idle_skip_count;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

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
