/* Guest time: one cycle count (33,868,800 per emulated second), the
 * batch of cycles charged but not yet committed, and the single device
 * deadline at which the devices are brought up to date. */
#ifndef PSX_CYCLES_H
#define PSX_CYCLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_CPU_HZ 33868800u

/* Cycles committed so far; excludes the batch still accumulating. */
extern uint64_t psx_cycle_count;

/* The current guest time: committed count plus pending batch. */
uint64_t psx_get_cycle_count(void);

/* Brings every device up to the current cycle before an I/O access. */
void psx_devices_mmio_sync(void);

/* GTE timing: a command starts (waits for the previous one, then stamps
 * when this one is ready), and the latency of a command word. */
void psx_gte_set(struct CPUState *cpu, uint32_t latency);
uint32_t psx_gte_cmd_latency(uint32_t command);

#ifdef __cplusplus
}
#endif

#endif
