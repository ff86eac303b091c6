/* Mod memory arenas: allocation, save-state section, render-pass journal. */
#ifndef PSX_MOD_MEMORY_H
#define PSX_MOD_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Journals the arena pages a render-pass store touches before it lands.
 * page_bias is 256 for the GPU-DMA arena and 0 for the mod arena.
 * Returns 1 when journalled, 0 when the store must be dropped. */
/* 1 when length is non-zero and the physical range at address lies wholly
 * inside the used part of the GPU-DMA arena at 0x00800000. */
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);

int rp_mod_journal(uint8_t *arena, uint32_t page_bias, uint32_t offset, uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
