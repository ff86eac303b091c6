/* The entry points of exception delivery that guest execution calls: the
 * interrupt checks, the RFE escape and the handler escapes. Kept in this
 * one header so that guest execution depends on exception delivery in a
 * single place. Plain C99. */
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
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* RFE executed by guest code; returns whether a handler runs. */
int psx_rfe_mark_escape(void);
/* Leaves a handler whose RFE ran deeper in native code. */
void psx_rfe_escape_check(struct CPUState *ctx);
/* Leaves the running handler at once (the exception sentinel was reached). */
void psx_exception_longjmp(void);
extern uint32_t g_rfe_escape_pending;
/* The interpreter's safe resume PC (0 = none) and the kind of place the
 * resume context was taken at (0 = none), read by the delivery. */
extern uint32_t g_dirty_safe_resume_pc;
extern int32_t g_cosim_dirty_pump_site;

#ifdef __cplusplus
}
#endif

#endif
