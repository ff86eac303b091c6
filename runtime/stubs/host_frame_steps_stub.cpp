#include "host/host_frame_steps.h"

// Neutral host-frame steps: nothing to do, nothing held, nothing consumed.
extern "C" void host_frame_diag_begin(void) {}
extern "C" void host_frame_diag_end(void) {}
extern "C" void host_load_transition_note(int) {}
extern "C" void present_ring_commit(int, int, int, int) {}
extern "C" void present_ring_mark_wide_fallback(void) {}
int g_smooth_60fps = 0;
extern "C" void smooth60_note_picture(const uint32_t *, int, int, int) {}
extern "C" void dynres_tick(void) {}
uint32_t g_direct_shortcut_allowed = 0;
int g_fullscreen = 0;
extern "C" int fps_readout_toggle(void) { return 0; }
extern "C" int scanlines_toggle(void) { return 0; }
extern "C" void refresh_widescreen_projection(void) {}
