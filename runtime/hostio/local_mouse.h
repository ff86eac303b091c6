/* The local mouse in the host: one policy a mod installs, fed with SDL's
 * events, the host frames and player 1's pad sampling, capturing the mouse
 * through relative mode on the session window. The mod's entry points,
 * then the host's (the clear at shutdown is in hostio/host_io.h). Main
 * thread. */
#ifndef PSX_LOCAL_MOUSE_H
#define PSX_LOCAL_MOUSE_H

#include <stdint.h>

#include "hostio/local_mouse_policy.h"
#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when installed; a refusal is printed with the record's size. */
int32_t psx_mod_set_local_mouse_policy(const ZUVUraMousePolicy *policy);
/* 0 for a value above 1 or without a policy. */
int32_t psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int32_t psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);

/* The host frame's steps: the start of each frame, whether the mouse is
 * live, the policy's presence and reset. */
void psx_local_mouse_begin(QvSdlWindow *window, int live);
int local_mouse_live(void);
int psx_local_mouse_installed(void);
void psx_local_mouse_reset(void);
/* 1 when the local mouse took the event. */
int psx_local_mouse_event(const QvSdlEvent *event);
/* The local mouse may drive the right stick of a live pad. */
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);

#ifdef __cplusplus
}
#endif

#endif
