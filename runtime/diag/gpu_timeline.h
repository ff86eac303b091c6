/* The GPU timeline: the newest 32768 GPU and presentation events (VBlank,
 * display start, drawing area, linked lists, presents, display captures,
 * fills) with guest cycle and debug frame, fed by the GPU core, DMA and
 * the present paths, read by the GPU timeline command. A capture mark
 * freezes it. While the recorders are off (diag_recorders.h) a note costs
 * one flag test. Emulation thread and the present paths. */
#ifndef PSX_GPU_TIMELINE_H
#define PSX_GPU_TIMELINE_H

#include <stdint.h>

#include "diag/diag_recorders.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_TIMELINE_LEN 32768u

enum {
    GPU_TIMELINE_VBLANK = 1,
    GPU_TIMELINE_DISP_START = 2,
    GPU_TIMELINE_DRAW_AREA = 3,
    GPU_TIMELINE_LL_START = 4,
    GPU_TIMELINE_LL_END = 5,
    GPU_TIMELINE_PRESENT = 6,
    GPU_TIMELINE_PRESENT_SKIP = 7,
    GPU_TIMELINE_DISP_CAPTURE = 8,
    GPU_TIMELINE_FILL = 9
};

typedef struct GpuTimelineRecord {
    uint64_t cycle;
    uint32_t frame;
    uint32_t a;
    uint32_t b;
    uint8_t kind;
} GpuTimelineRecord;

/* The out-of-line part of gpu_timeline_note. */
void gpu_timeline_note_on(int kind, uint32_t a, uint32_t b);
/* One event; ignored while off or frozen. */
static inline void gpu_timeline_note(int kind, uint32_t a, uint32_t b) {
    if (g_diag_recorders_on) gpu_timeline_note_on(kind, a, b);
}
/* Empties the timeline and thaws it (no note may be taken meanwhile). */
void gpu_timeline_reset(void);
void gpu_timeline_set_frozen(int on);
int gpu_timeline_frozen(void);
uint64_t gpu_timeline_total(void);
/* 1 with the record of that sequence when it is among the newest 32768. */
int gpu_timeline_get(uint64_t seq, GpuTimelineRecord *out);
/* "vblank" .. "fill"; "?" for other kinds. */
const char *gpu_timeline_kind_name(int kind);

#ifdef __cplusplus
}
#endif

#endif
