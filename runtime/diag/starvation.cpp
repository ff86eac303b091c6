// Empty in this build: the device service keeps calling them on their
// periods so a watchdog can be added without touching the service.
#include "diag/starvation.h"

extern "C" void starvation_watchdog_check(void) {}
extern "C" void starvation_ring_pc_sample(void) {}
extern "C" void starvation_ring_record(uint8_t, uint8_t, uint8_t, uint16_t) {}
