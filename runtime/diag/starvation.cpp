// Empty in this build: the device service keeps calling them on their
// periods so a watchdog can be added without touching the service.
#include "diag/starvation.h"

extern "C" void starvation_watchdog_check(void) {}
extern "C" void starvation_ring_pc_sample(void) {}
// There is no starvation watchdog to feed; the heartbeat still exists so a
// plugin's long work keeps calling the keep-alive hook it was promised.
extern "C" void starvation_watchdog_heartbeat(void) {}
extern "C" void starvation_ring_record(uint8_t, uint8_t, uint8_t, uint16_t) {}
