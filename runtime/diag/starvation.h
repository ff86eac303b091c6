/* The starvation watchdog and its PC sampler, called by the device
 * service every 0x10000 and 0x100000 cycles, its heartbeat, and the event
 * ring the serial port reports to. This build has no watchdog: all four
 * are empty. */
#ifndef PSX_STARVATION_H
#define PSX_STARVATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
/* Progress of main-thread work that runs no frame; the session installs it
 * as the mod runtime's keep-alive hook. */
void starvation_watchdog_heartbeat(void);
/* One serial-port event (kind 1-14) with two bytes of detail and CTRL. */
void starvation_ring_record(uint8_t kind, uint8_t a, uint8_t b, uint16_t ctrl);

#ifdef __cplusplus
}
#endif

#endif
