/* The three root counters. Called by the memory bus for their registers
 * and by the device deadline. */
#ifndef PSX_TIMERS_H
#define PSX_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

/* Device deadline: advance all three counters by CPU cycles; cycles to the
 * first enabled timer interrupt among the timers selected by mask (bits
 * 4-6), 0xFFFFFFFF when none. */
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
