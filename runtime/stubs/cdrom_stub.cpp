/*
 * Reads give 0, writes and elapsed cycles are dropped, and no interrupt is ever due.
 */
#include "cdrom/cdrom.h"

extern "C" uint32_t cdrom_read(uint32_t) { return 0; }
extern "C" void cdrom_write(uint32_t, uint32_t) {}
extern "C" void cdrom_advance(uint32_t) {}
extern "C" uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
