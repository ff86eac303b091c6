#include "gpu/gpu.h"

extern "C" uint32_t gpu_read_gpuread(void) { return 0; }
extern "C" uint32_t gpu_read_gpustat(void) { return 0; }
extern "C" void gpu_set_gp0_source(uint32_t) {}
extern "C" void gpu_write_gp0(uint32_t) {}
extern "C" void gpu_write_gp1(uint32_t) {}
// VBlank work of the GPU core: nothing to present without it.
extern "C" void gpu_vblank_tick(void) {}
extern "C" int gpu_vblank_flush_present(void) { return 0; }
extern "C" void gpu_vblank_clear_deferred_present(void) {}
