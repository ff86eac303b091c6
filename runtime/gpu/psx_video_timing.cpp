#include "gpu/psx_video_timing.h"

namespace {
// The standard in force and how many times it changed; the derived
// figures stay named below, read by the cycle charging.
struct VideoTiming {
    int pal = 0;
    int generation = 0;
};
VideoTiming s_vt;
} // namespace

extern "C" {

uint32_t g_psx_lines_per_frame = 263;
uint32_t g_psx_hblank_cycles = 2146;
uint32_t g_psx_vblank_cycles = 564480;

int psx_video_timing_set_pal(int pal) {
    int p = pal != 0;
    if (p == s_vt.pal) return 0;
    s_vt.pal = p;
    s_vt.generation++;
    g_psx_lines_per_frame = p ? 314 : 263;
    g_psx_hblank_cycles = p ? 2157 : 2146;
    g_psx_vblank_cycles = p ? 677376 : 564480;
    return 1;
}

int psx_video_timing_is_pal(void) { return s_vt.pal; }
int psx_video_timing_generation(void) { return s_vt.generation; }

} // extern "C"
