/*
 * Raised lines are recorded in the interrupt status held by the memory module, but nothing is
 * delivered from it: the checks are empty and no scheduled event ever comes due.
 */
#include "core/interrupts.h"
#include "core/memory.h"
#include "exec/psx_exception_calls.h"

extern "C" void psx_irq_set_cause_ptr(uint32_t *) {}
extern "C" void psx_irq_raise(int line, int) {
    if (line >= 0 && line < 11) memory_set_i_stat(memory_get_i_stat() | (1u << line));
}
extern "C" void psx_irq_refresh_cause_ip2(void) {}
extern "C" int psx_get_in_exception(void) { return 0; }
extern "C" uint32_t interrupts_get_cycles_since_vblank(void) { return 0; }
extern "C" uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFFu; }
extern "C" void interrupts_advance_cycles(int) {}
extern "C" void interrupts_service_scheduled_events(void) {}
extern "C" uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFFu; }
extern "C" void psx_spu_sample_event_service(void) {}

// No delivery yet: a check finds nothing to deliver and never escapes.
extern "C" {
uint32_t g_rfe_escape_pending;
uint32_t g_dirty_safe_resume_pc;
int32_t g_cosim_dirty_pump_site;
void psx_check_interrupts(struct CPUState *) {}
void psx_check_interrupts_at(struct CPUState *, uint32_t) {}
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
int psx_rfe_mark_escape(void) { return 0; }
void psx_rfe_escape_check(struct CPUState *) {}
// Returns normally, so the code after the call goes on running.
void psx_exception_longjmp(void) {}
}
