/* The starvation watchdog and its PC sampler, called by the device
 * service every 0x10000 and 0x100000 cycles. This build has no watchdog:
 * both are empty. */
#ifndef PSX_STARVATION_H
#define PSX_STARVATION_H

#ifdef __cplusplus
extern "C" {
#endif

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

#ifdef __cplusplus
}
#endif

#endif
