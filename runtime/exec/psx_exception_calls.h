/* The entry points of exception delivery that guest execution calls: the
 * interrupt checks, the RFE escape and the compiled resume latch. Kept in
 * this one header so that guest execution depends on exception delivery
 * in a single place. Plain C99: generated routines include it. */
#ifndef PSX_EXCEPTION_CALLS_H
#define PSX_EXCEPTION_CALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void psx_check_interrupts(struct CPUState *ctx);
/* Generated code's check point: an exception taken here resumes at pc. */
void psx_check_interrupts_at(struct CPUState *ctx, uint32_t pc);
/* As above, skipped when a check already ran at this cycle and PC. */
void psx_check_interrupts_dispatch_entry(struct CPUState *ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* RFE executed by guest code; returns whether a handler runs. */
int psx_rfe_mark_escape(void);
/* Leaves a handler whose RFE ran deeper in native code. */
void psx_rfe_escape_check(struct CPUState *ctx);
/* Leaves a handler with the status as jump code (2: a new context was
 * put in place, dispatch again from its PC). */
void deferred_exception_longjmp(int status, uint32_t detail);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_snapshot_host_call_reset(void);

#ifdef __cplusplus
}
#endif

#endif
