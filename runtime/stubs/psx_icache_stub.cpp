/*
 * Ignores instruction-cache resets and stores, keeping no cache state.
 */
#include "core/psx_icache.h"

extern "C" void psx_icache_reset(void) {}
extern "C" void psx_icache_isc_store(uint32_t, uint32_t, uint32_t) {}
