/*
 * Holds the timers still: reads give zero and the next interrupt is maximally distant.
 */
#include "core/timers.h"

extern "C" uint32_t timers_read(uint32_t) { return 0; }
extern "C" void timers_write(uint32_t, uint32_t) {}
extern "C" void timers_advance(uint32_t) {}
extern "C" uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
