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

/* The mod input stages and the local mouse. */
void mod_controller_source_begin_frame(void);
void psx_local_mouse_begin(QvSdlWindow *window, int live);
int local_mouse_live(void);
int psx_local_mouse_installed(void);
void psx_local_mouse_reset(void);
/* 1 when the local mouse took the event. */
int psx_local_mouse_event(const QvSdlEvent *event);
/* The local mouse may drive the right stick of a live pad. */
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);
/* The mod presentation policy of a slot: whether one is installed, its
 * initial mode and configuration permission, and the mode it resolves for
 * a sample (mode unchanged without one). */
int controller_policy_installed(int slot);
uint32_t controller_policy_initial_mode(int slot);
uint32_t controller_policy_config_capable(int slot);
int controller_policy_resolve_mode(int slot, int player_no, int mode, int has_device, int any_device,
                                   uint16_t buttons, const uint8_t sticks[4]);
/* The pad type a mod pad transform starts the slot as; -1 for none. */
int mod_pad_transform_initial_type(int slot);
/* The mod state the netplay and menu resets clear. */
extern uint32_t g_direct_shortcut_allowed;

/* The save-state menu's state, shared by the host events and the menu
 * loops, is host/modal_loops.h's. */
/* Whether rewind is enabled in the settings. */
extern int g_rewind_enabled;
/* The configured fullscreen mode (1 borderless, 2 exclusive; 0 = 1). */
extern int g_fullscreen;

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
