/* The local mouse in the host: one policy a mod installs, fed with SDL's
 * events, the host frames and player 1's pad sampling, capturing the mouse
 * through relative mode on the session window. The frame, event and pad
 * entry points are in host/host_frame_steps.h, the clear at shutdown in
 * hostio/host_io.h; these are the mod's. Main thread. */
#ifndef PSX_LOCAL_MOUSE_H
#define PSX_LOCAL_MOUSE_H

#include <stdint.h>

#include "hostio/local_mouse_policy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when installed; a refusal is printed with the record's size. */
int32_t psx_mod_set_local_mouse_policy(const ZUVUraMousePolicy *policy);
/* 0 for a value above 1 or without a policy. */
int32_t psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int32_t psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);

#ifdef __cplusplus
}
#endif

#endif
