/* Idle-loop skip: recognises a guest busy-wait loop at the interrupt check
 * points and moves guest time forward to the next event the loop could
 * observe. Configured by main; called by the interrupt check. */
#ifndef PSX_IDLE_SKIP_H
#define PSX_IDLE_SKIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the loop being tracked; `now` becomes its last cycle. */
void psx_idle_skip_reset_detector(uint64_t now);

#ifdef __cplusplus
}
#endif

#endif
