/*
 * Keeps guest time still: the counter can be read, but nothing here advances it.
 */
#include "core/psx_cycles.h"

extern "C" {
uint64_t psx_cycle_count;
uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
void psx_devices_mmio_sync(void) {}
void psx_gte_set(struct CPUState *, uint32_t) {}
uint32_t psx_gte_cmd_latency(uint32_t) { return 0; }
}
