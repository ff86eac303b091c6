#include "exec/dirty_ram_interp.h"

uint32_t g_exec_phase;

// Without the interpreter nothing can run RAM code the table lacks.
extern "C" int dirty_ram_dispatch(struct CPUState *, uint32_t, uint32_t) { return 0; }
extern "C" void dirty_ram_ld_delay_discard(void) {}
extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {}

#include "core/exceptions.h"
extern "C" {
uint32_t g_dirty_interp_active;
uint32_t g_precise_mode;
}
