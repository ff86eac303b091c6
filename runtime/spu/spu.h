/* The sound processing unit. Called by the memory bus for the SPU
 * registers, by DMA channel 4 and by the host audio path. */
#ifndef PSX_SPU_H
#define PSX_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
