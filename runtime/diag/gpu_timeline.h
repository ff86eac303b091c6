/* GPU timeline feed of the diagnostics. */
#ifndef PSX_GPU_TIMELINE_H
#define PSX_GPU_TIMELINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_timeline_note(int kind, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
