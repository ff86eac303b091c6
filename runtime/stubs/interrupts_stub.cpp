#include "core/interrupts.h"

extern "C" void psx_irq_set_cause_ptr(uint32_t *) {}
extern "C" void psx_irq_refresh_cause_ip2(void) {}
extern "C" int psx_get_in_exception(void) { return 0; }
