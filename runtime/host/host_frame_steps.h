/* Steps of the host VBlank frame that live in other modules: the
 * diagnostics readouts and present ring (video/present_telemetry.h),
 * smooth-60 (video/smooth60.h), dynamic resolution (video/dynres_host.h),
 * the widescreen projection and scanlines (video/host_look.h), and the
 * local mouse (hostio/local_mouse.cpp). The host shell's steps come with
 * their headers below. Main thread only. */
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

/* Smooth-60 (video/smooth60.h): the staged picture of each present, which
 * it may blend in place (null for a blank one). */
void smooth60_note_picture(uint32_t *pixels, int width, int height, int may_interpolate);

/* Dynamic internal resolution, once per VBlank. */
void dynres_tick(void);

/* The mod input stages and the local mouse. */
void psx_local_mouse_begin(QvSdlWindow *window, int live);
int local_mouse_live(void);
int psx_local_mouse_installed(void);
void psx_local_mouse_reset(void);
/* 1 when the local mouse took the event. */
int psx_local_mouse_event(const QvSdlEvent *event);
/* The local mouse may drive the right stick of a live pad. */
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);

/* The save-state menu's state, shared by the host events and the menu
 * loops, is host/modal_loops.h's. */

/* The FPS readout and scanlines toggles of the host hotkeys; each returns
 * the new state. */
int fps_readout_toggle(void);
int scanlines_toggle(void);

/* Widescreen projection of the host look. */
void refresh_widescreen_projection(void);

#ifdef __cplusplus
}
#endif

#endif
