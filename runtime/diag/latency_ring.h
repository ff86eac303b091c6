/* The input-to-photon latency ring and the presentation telemetry that the
 * host frame stamps: latency points (1 paced, 2 drawn, 3 presented), the
 * frame stamp, and the compose and present records of each present. */
#ifndef PSX_LATENCY_RING_H
#define PSX_LATENCY_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void latency_ring_frame_begin(void);
void latency_ring_mark(int point);
void latency_ring_restamp_input(void);
void latency_ring_set_present_mode(int swap_interval);
void host_frame_stamp(uint64_t frame, uint64_t dirty_ram_insns, int flags);
/* path 1 = the software present. */
void psx_video_telemetry_compose(int path, int scale, int a, int b, int out_w, int out_h, int c, int d);
void psx_video_telemetry_present(int ok);

#ifdef __cplusplus
}
#endif

#endif
