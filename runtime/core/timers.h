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

#ifdef __cplusplus
}
#endif

#endif
