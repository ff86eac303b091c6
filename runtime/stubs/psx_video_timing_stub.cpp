#include "gpu/psx_video_timing.h"

// The power-on standard (NTSC) until the video timing module lands.
extern "C" {
uint32_t g_psx_lines_per_frame = 263;
uint32_t g_psx_hblank_cycles = 2146;
uint32_t g_psx_vblank_cycles = 564480;
}
