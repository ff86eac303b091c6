/* The entry points of exception delivery that guest execution calls: the
 * interrupt checks, the RFE escape and the compiled resume latch. Guest
 * execution reaches exception delivery through this one header. Plain
 * C99: generated routines include it. */
#ifndef PSX_EXCEPTION_CALLS_H
#define PSX_EXCEPTION_CALLS_H

#include "core/exceptions.h"
#include "core/idle_skip.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/psx_bios_backend.h"
#include "netplay/netplay.h"
#include "psx_cpu.h"
#include "savestate/savestate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the interrupt check at a control transfer would find nothing to
 * do but count itself: no handler running, no call frame unwinding, no
 * switch waiting and no listener, no save-state request, guest time
 * running, no cycles in a local accumulator, the batched cycles short of
 * the next device deadline (so a flush would service nothing), no enabled
 * interrupt pending, no software interrupt, no idle-skip watch, no
 * netplay, and the periodic host poll not due. */
static inline int psx_irq_check_would_be_quiet(const struct CPUState *cpu) {
    if (in_exception | g_psx_call_bail | g_psx_irq_check_busy | (uint32_t)g_psx_savestate_pending |
        g_psx_guest_time_frozen | (uint32_t)g_idle_skip_enabled)
        return 0;
    if (g_psx_cyc_local_acc || psx_cycle_count + g_psx_cyc_batch >= psx_next_service_cycle) return 0;
    if ((g_psx_i_stat & g_psx_i_mask & 0x7FFu) ||
        (cpu->cop0[PSX_COP0_STATUS] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u))
        return 0;
    if (!((uint32_t)(g_psx_irq_quiet_checks + 1) & PSX_IRQ_POLL_PERIOD_MASK)) return 0;
    return !psx_netplay_active();
}

/* The check made inline when it is quiet (counted as the full check
 * counts its quiet path): 1; otherwise 0 and the caller makes the full
 * check. */
static inline int psx_irq_check_quiet(const struct CPUState *cpu) {
    if (!psx_irq_check_would_be_quiet(cpu)) return 0;
    g_psx_irq_quiet_checks++;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
