/* Video timing of the current standard: scanline and frame lengths in CPU
 * cycles, read by the root counters and the VBlank event. */
#ifndef PSX_VIDEO_TIMING_H
#define PSX_VIDEO_TIMING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_lines_per_frame;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_vblank_cycles;

#ifdef __cplusplus
}
#endif

#endif
