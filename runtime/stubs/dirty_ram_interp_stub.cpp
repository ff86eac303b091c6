#include "exec/dirty_ram_interp.h"

uint32_t g_exec_phase;

extern "C" void dirty_ram_ld_delay_discard(void) {}
extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {}
