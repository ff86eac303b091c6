/* Instruction-cache model: tag test on fetch, isolated-cache stores. */
#ifndef PSX_ICACHE_H
#define PSX_ICACHE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_icache_reset(void);
/* A store made while Status isolates the cache. */
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
