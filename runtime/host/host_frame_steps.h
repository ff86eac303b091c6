/* Steps of the host VBlank frame whose own modules come later: the
 * diagnostics readouts and present ring, smooth-60, dynamic resolution,
 * pads, the local mouse, audio and the widescreen projection. Each is a
 * neutral stand-in under runtime/stubs until its module lands; the host
 * shell's steps come with their headers below. Main thread only. */
#ifndef PSX_HOST_FRAME_STEPS_H
#define PSX_HOST_FRAME_STEPS_H

#include <stdint.h>

#include "host/modal_loops.h"
#include "host/netplay_glue.h"
#include "host/savestate_frontend.h"
#include "host/shell_diag.h"
#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Diagnostics readouts and the present ring. */
void host_frame_diag_begin(void);
void host_frame_diag_end(void);
void host_load_transition_note(int turbo);
void present_ring_commit(int kind, int width, int rows, int presented_width);
void present_ring_mark_wide_fallback(void);

/* Smooth-60: the staged picture of each present (null for a blank one). */
extern int g_smooth_60fps;
void smooth60_note_picture(const uint32_t *pixels, int width, int height, int may_interpolate);

/* Dynamic internal resolution, once per VBlank. */
void dynres_tick(void);

/* Pads and the local mouse. */
void direct_shortcut_claims_update(void);
void gamepad_shortcuts_update(void);
/* 1 when manual fast forward is held or latched on this VBlank. */
int manual_fast_forward_active(void);
void sample_pad_into_sio(void);
void apply_input_override_to_sio(uint16_t word);
void mod_controller_source_begin_frame(void);
void psx_local_mouse_begin(QvSdlWindow *window, int live);
int local_mouse_live(void);
int psx_local_mouse_installed(void);
/* Offers an event to the local mouse and the host input sink; 1 when
 * one of them took it. */
int host_event_consumed(const QvSdlEvent *event);
void rumble_ffb_update(int trace);

/* Widescreen projection of the host look. */
void refresh_widescreen_projection(void);

#ifdef __cplusplus
}
#endif

#endif
