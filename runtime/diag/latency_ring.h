/* The input-to-present latency ring: per host frame, the input stamp
 * (latency_ring_frame_begin, restamped by a late input), the paced point
 * (1), the swap's begin (2) and end (3), with the percentile summary and
 * the raw frame list the latency command reports. Written by the main and
 * present threads, read without locks; nothing is recorded while the
 * recorders are off (diag_recorders.h). The present paths that mark
 * latency also report to the video telemetry and the frame stamps, so
 * this header brings those declarations too. */
#ifndef PSX_LATENCY_RING_H
#define PSX_LATENCY_RING_H

#include <stdint.h>

#include "diag/host_span.h"
#include "diag/video_telemetry.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LATENCY_RING_LEN 4096u

/* Starts the next frame: clears its slot and stamps its input. */
void latency_ring_frame_begin(void);
/* Stamps point 1 (paced), 2 (swap begin) or 3 (swap end) of the newest
 * frame; other points, and marks before the first frame, are ignored. */
void latency_ring_mark(int point);
/* A late input replaces the newest frame's input stamp. */
void latency_ring_restamp_input(void);
/* The backend name (15 characters kept) and present mode of the report. */
void latency_ring_set_backend(const char *name);
void latency_ring_set_present_mode(int swap_interval);
/* Frames begun so far. */
/* Forgets the recorded frames (no stamp may be taken meanwhile); the
 * backend and present mode stay. */
void latency_ring_reset(void);
uint64_t latency_ring_frames(void);
/* The same as frame_begin and mark with a caller-supplied host-clock time
 * in nanoseconds (tests and replays). */
void latency_ring_frame_begin_at(uint64_t ns);
void latency_ring_mark_at(int point, uint64_t ns);

/* {"backend":..,"present_mode":..,"frames":..,"frame_period":{..},
 * "input_to_swap":{..},"swap_block":{..},"input_to_paced":{..}} over the
 * newest frames (240 when 0 or less, at most 4096). Each set holds
 * mean_us, min_us, max_us, p50_us, p95_us and n. Returns the length, 0
 * when it does not fit. */
int latency_ring_summary_json(char *buf, int size, int frames);
/* A JSON array of the newest frames (120 when 0 or less): f, input,
 * paced, swap_begin, swap_end in microseconds from the first listed
 * frame's input, -1 for a missing stamp. Frames stop while fewer than 128
 * bytes remain. Returns the length. */
int latency_ring_dump_json(char *buf, int size, int frames);

#ifdef __cplusplus
}
#endif

#endif
