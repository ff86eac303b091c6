/* The GPU core: GP0/GP1 command processing, GPUSTAT and GPUREAD, VRAM.
 * Called by the memory bus, DMA channel 2 and mods. */
#ifndef PSX_GPU_H
#define PSX_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
/* Names the guest address of the next GP0 word before gpu_write_gp0. */
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t value);
void gpu_write_gp1(uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
