#include "gpu/gpu_stats.h"

// No history is kept until the command statistics land.
extern "C" int gpu_hist_a0_open(uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
extern "C" void gpu_hist_a0_word(int, uint32_t) {}
extern "C" int gpu_hist_c0_open(uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
extern "C" void gpu_hist_c0_word(int, uint32_t) {}
