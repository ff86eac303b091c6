/* GPU command statistics and transfer histories. */
#ifndef PSX_GPU_STATS_H
#define PSX_GPU_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Upload (A0h) history: opens an entry, -1 when full; words are captured
 * into it as they arrive. */
int gpu_hist_a0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_hist_a0_word(int slot, uint32_t word);
/* Read (C0h) history ring: opens an entry; GPUREAD words go into it until
 * the read ends. */
int gpu_hist_c0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_hist_c0_word(int slot, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
