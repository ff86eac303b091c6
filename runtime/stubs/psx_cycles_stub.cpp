#include "core/psx_cycles.h"

extern "C" void psx_devices_mmio_sync(void) {}
