/* GPU timeline and event ring feeds of the diagnostics. */
#ifndef PSX_GPU_TIMELINE_H
#define PSX_GPU_TIMELINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
void event_ring_record_aux(int kind, int detail, uint32_t aux);

#ifdef __cplusplus
}
#endif

#endif
