#include "exec/psx_exception_calls.h"

// Exception delivery has not landed: no interrupt is ever delivered, no
// handler runs, so there is nothing to escape from.
extern "C" {
void psx_check_interrupts(struct CPUState *) {}
void psx_check_interrupts_at(struct CPUState *, uint32_t) {}
void psx_check_interrupts_dispatch_entry(struct CPUState *, uint32_t) {}
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
int psx_rfe_mark_escape(void) { return 0; }
void psx_rfe_escape_check(struct CPUState *) {}
void deferred_exception_longjmp(int, uint32_t) {}
void psx_irq_arm_compiled_resume_pc(uint32_t) {}
void psx_snapshot_host_call_reset(void) {}
}
