#include "exec/dirty_ram_interp.h"

// Without the interpreter nothing can run RAM code the table lacks.
uint32_t g_exec_phase;
extern "C" int dirty_ram_dispatch(struct CPUState *, uint32_t, uint32_t) { return 0; }
extern "C" void dirty_ram_ld_delay_discard(void) {}
extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {}
