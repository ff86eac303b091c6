/* The three root counters (0x1F801100-0x1F80112F): 16-bit counters of CPU
 * cycles, the dot clock, scanlines or CPU cycles / 8, with target and wrap
 * interrupts on lines 4, 5 and 6. Called by the memory bus for their
 * registers and by the device deadline, which advances them in closed form. */
#ifndef PSX_TIMERS_H
#define PSX_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_TIMER_COUNT 3

/* Power-on state, with the interrupts fired per timer (diagnostics) at 0. */
void timers_init(void);
uint32_t timers_read(uint32_t address);
/* The counter or target register as a read would find it after the
 * counters advance by `cycles`, leaving them as they are: 1 with *value
 * set when no counter reaches its target or wrap on the way, else 0 (and
 * always 0 for the mode, whose read clears its reached bits). */
int timers_read_ahead(uint32_t address, uint32_t cycles, uint32_t *value);
void timers_write(uint32_t address, uint32_t value);

/* Device deadline: advance all three counters by CPU cycles; cycles to the
 * first enabled timer interrupt among the timers selected by mask (bits
 * 4-6), 0xFFFFFFFF when none. */
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t mask);

/* Whole state, copied field by field with no side effects (save states,
 * render passes, netplay digests). */
void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]);
/* Diagnostics for timer 0..2; each non-null pointer is filled. */
void timers_get_debug(int timer, uint16_t *counter, uint16_t *target, uint32_t *mode, uint64_t *irq_count);
/* Older per-increment stepping entry point (no caller in the run loop). */
void timers_tick(int cycles);

#ifdef __cplusplus
}
#endif

#endif
