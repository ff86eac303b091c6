/* Dirty-RAM dispatch: runs RAM code that the image's table does not serve,
 * through a native overlay routine, a mod hook or the fallback interpreter,
 * with the interrupt pumps that keep devices and the host fed while
 * interpreted code loops. Keeps per-PC statistics and bitmaps over
 * physical RAM of what was dispatched here and executed; the memory bus
 * forgets a page's bits when a store may have overwritten its code.
 * Called by the dispatch loop and the interpreted spans. Main thread only. */
#ifndef PSX_DIRTY_RAM_INTERP_H
#define PSX_DIRTY_RAM_INTERP_H

#include <stdint.h>

#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/psx_cycles.h"
#include "exec/fallback_interp.h"
#include "exec/guest_hooks.h"
#include "overlay/overlay_loader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The dispatched and executed bitmaps are the interpreter's record
 * (g_interp, exec/fallback_interp.h). */

/* Clears every bitmap of what ran (boot). */
void dirty_ram_interp_reset_bitmaps(void);
/* Code on page (0..2047) may have changed: its word bits in the executed
 * and dispatched bitmaps and its executed-page bit are cleared. */
void dirty_ram_interp_forget_page(uint32_t page);

struct CPUState;

/* Runs pc; ret is the dispatch loop's return PC (0 at top level). 1 when
 * it ran (the PC slot holds the next PC to dispatch, or 0), 0 when nothing
 * could run it. */
int dirty_ram_dispatch(struct CPUState *ctx, uint32_t pc, uint32_t ret);

/* 1 while a dirty dispatch runs (g_psx_exec.dirty_interp_active), and the
 * execution phase (g_psx_exec.exec_phase, PSX_PHASE_*), both core/exceptions.h. */
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);

/* Instructions interpreted and the interrupt pump's accounting are
 * g_interp's (exec/fallback_interp.h). Which check runs (g_psx_exc.cosim_dirty_pump_site, with the resume PC in
 * g_psx_exc.dirty_safe_resume_pc): the PSX_PUMP_* site. */
enum {
    PSX_PUMP_TRANSFER = 1,
    PSX_PUMP_CALL_RETURN = 2,
    PSX_PUMP_CLEAN_PAGE = 3,
    PSX_PUMP_GUARD = 4,
    PSX_PUMP_CALL_BOUNDARY = 5,
    PSX_PUMP_EXIT = 6
};
/* Marks an interrupt check made now. Inline: quiet transfer checks make
 * it at every taken transfer. */
static inline void dirty_ram_note_pump(void) {
    const uint64_t now = g_interp.insns_run, gap = now - g_interp.pump_last_insns;
    if (gap > g_interp.pump_max_gap_insns) g_interp.pump_max_gap_insns = gap;
    g_interp.pump_last_insns = now;
    g_interp.pump_count++;
}
/* Runs the interrupt check at pc for the given site unless one already
 * ran this cycle there, with the resume PC and site published for it.
 * The PC slot is pc before the check. */
void dirty_ram_pump_check(struct CPUState *ctx, uint32_t pc, uint32_t site);

/* The counts a quiet interrupt check at transfer target t leaves, unless
 * the check already ran at this cycle and PC. Quiet means no cycle
 * accumulator: guest time is count plus batch. */
static inline void dirty_ram_count_quiet_transfer(uint32_t t) {
    if (g_psx_clock.cycle_count + g_psx_clock.batch != g_psx_exc.last_irq_check_cycle ||
        ((t ^ g_psx_exc.last_irq_check_pc) & 0x1FFFFFFFu)) {
        dirty_ram_note_pump();
        g_psx_exc.irq_quiet_checks++;
    }
}

/* Whether a native runner (a known overlay entry, a mod's entry hook or
 * function replacement) could take a transfer target: while not, the
 * offer is skipped. */
static inline int dirty_ram_native_runner_live(void) {
    return (g_overlay_candidate_live | g_psx_mod_counts.function_entry_hooks | g_psx_mod_counts.function_replacements) != 0;
}

/* Where an asynchronous RFE wants the run to resume; 0 = none. */
uint32_t dirty_ram_async_rfe_resume_pc(void);
/* Instructions one run interprets before it yields to the dispatch loop. */
#define PSX_DIRTY_INSN_GUARD 1000000u

/* The interpreter's pending load (a load whose value the next instruction
 * must not see yet). */
typedef struct PsxLdDelayRecord {
    uint32_t rt;
    uint32_t value;
    uint32_t age;
    uint32_t armed;
} PsxLdDelayRecord;
/* Commits a pending load into regs (r0 stays 0); returns its register or 0. */
uint32_t dirty_ram_ld_delay_flush(uint32_t *regs);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(PsxLdDelayRecord *record);
void dirty_ram_ld_delay_restore(const PsxLdDelayRecord *record);
/* 1 while a load is pending. */
int dirty_ram_ld_delay_pending(void);

/* After a state restore: zero the entry-poll counter and set the last
 * pump mark to the current instruction count. */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
