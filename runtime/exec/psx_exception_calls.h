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
#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lowers g_psx_exc.attention and returns 1 when the interrupt check at a
 * control transfer would find nothing to do but count itself: no handler
 * running, no call frame unwinding, no switch waiting and no listener, no
 * save-state request, guest time running, no cycles in a local
 * accumulator, no enabled interrupt pending, no software interrupt, no
 * idle-skip watch and no netplay. Otherwise leaves it raised: 0. */
int psx_irq_attention_settle(const struct CPUState *cpu);

/* psx_irq_check_would_be_quiet for a caller that found g_psx_exc.attention
 * lowered: the deadline and the host poll only. */
static inline int psx_irq_check_would_be_quiet_lowered(void) {
    if (g_psx_clock.cycle_count + g_psx_clock.batch >= g_psx_clock.next_service_cycle) return 0;
    return ((g_psx_exc.irq_quiet_checks + 1u) & PSX_IRQ_POLL_PERIOD_MASK) != 0;
}

/* 1 when the check at a control transfer would be quiet: nothing raised
 * the attention word (or it settles), the batched cycles are short of the
 * next device deadline (so a flush would service nothing), and the
 * periodic host poll is not due. */
static inline int psx_irq_check_would_be_quiet(const struct CPUState *cpu) {
    if (g_psx_exc.attention && !psx_irq_attention_settle(cpu)) return 0;
    return psx_irq_check_would_be_quiet_lowered();
}

/* The check made inline when it is quiet (counted as the full check
 * counts its quiet path): 1; otherwise 0 and the caller makes the full
 * check. Generated code's MTC0 writes Cause and Status in place without
 * raising the attention word, so this form also looks at the software
 * interrupt bits. */
static inline int psx_irq_check_quiet(const struct CPUState *cpu) {
    if (cpu->cop0[PSX_COP0_STATUS] & cpu->cop0[PSX_COP0_CAUSE] & PSX_CAUSE_SW) return 0;
    if (!psx_irq_check_would_be_quiet(cpu)) return 0;
    g_psx_exc.irq_quiet_checks++;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
