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
extern "C" void direct_shortcut_claims_update(void) {}
extern "C" void gamepad_shortcuts_update(void) {}
extern "C" int manual_fast_forward_active(void) { return 0; }
extern "C" void sample_pad_into_sio(void) {}
extern "C" void apply_input_override_to_sio(uint16_t) {}
extern "C" void mod_controller_source_begin_frame(void) {}
extern "C" void psx_local_mouse_begin(QvSdlWindow *, int) {}
extern "C" int local_mouse_live(void) { return 0; }
extern "C" int psx_local_mouse_installed(void) { return 0; }
extern "C" int host_event_consumed(const QvSdlEvent *) { return 0; }
extern "C" void rumble_ffb_update(int) {}
extern "C" void refresh_widescreen_projection(void) {}
