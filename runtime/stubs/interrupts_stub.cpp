#include "core/interrupts.h"
#include "core/memory.h"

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
