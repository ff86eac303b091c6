/* Interrupt controller, scheduled events and exception delivery. */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_irq_set_cause_ptr(uint32_t *cause);
/* Sets bit `line` of the interrupt status and refreshes Cause IP2;
 * `detail` goes only to the device trace. */
void psx_irq_raise(int line, int detail);
/* Recomputes Cause bit 10 (IP2) from I_STAT and I_MASK. */
void psx_irq_refresh_cause_ip2(void);
/* Non-zero while an exception is being delivered. */
int psx_get_in_exception(void);
uint32_t interrupts_get_cycles_since_vblank(void);

/* Scheduled events of the device deadline: the VBlank event once per
 * frame period and the SPU sample event on 768-cycle boundaries. */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(int cycles);
void interrupts_service_scheduled_events(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

/* Interrupt checks and escapes used by the interpreters and native code. */
struct CPUState;
void psx_check_interrupts(struct CPUState *cpu);
/* The check made at a native check point that resumes at pc. */
void psx_check_interrupts_at(struct CPUState *cpu, uint32_t pc);
/* 1 when a check already ran at this cycle for this PC. */
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* RFE seen: marks an escape from a running handler; returns in_exception. */
int psx_rfe_mark_escape(void);
/* Takes a pending RFE escape back to the handler's jump point. */
void psx_rfe_escape_check(struct CPUState *cpu);
/* Leaves the running handler at once (the exception sentinel was reached). */
void psx_exception_longjmp(void);
extern uint32_t g_rfe_escape_pending;
/* Where an asynchronous RFE wants the run to resume; 0 = none. */
extern uint32_t g_async_rfe_resume_pc;

#ifdef __cplusplus
}
#endif

#endif
