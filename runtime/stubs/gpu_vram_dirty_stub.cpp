#include "gpu/gpu_vram_dirty.h"

// Tracking stays off until the dirty rows land.
extern "C" int g_psx_vram_dirty_tracking;
int g_psx_vram_dirty_tracking;
extern "C" void gpu_vram_dirty_mark_row_impl(int) {}
extern "C" void gpu_vram_dirty_mark_all(void) {}
