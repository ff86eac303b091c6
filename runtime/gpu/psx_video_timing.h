/* Scanline and frame lengths of the current video standard, for the root
 * counters and the interrupt scheduler. */
#ifndef PSX_VIDEO_TIMING_H
#define PSX_VIDEO_TIMING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_lines_per_frame;
extern uint32_t g_psx_hblank_cycles; /* CPU cycles per scanline */
extern uint32_t g_psx_vblank_cycles; /* CPU cycles per frame */

/* 1 when the standard changed, else 0. */
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
int psx_video_timing_generation(void);

#ifdef __cplusplus
}
#endif

#endif
