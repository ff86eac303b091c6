#include "host/host_frame_steps.h"

// Neutral host-frame steps: nothing to do, nothing held, nothing consumed.
extern "C" void openxr_ready_report_tick(uint64_t) {}
extern "C" void runtime_menu_host_loop(void) {}
extern "C" void host_pause_service(void) {}
extern "C" void host_pause_loop(void) {}
extern "C" void netplay_barrier_admit(int) {}
extern "C" void netplay_hold_last_present_tick(void) {}
extern "C" void netplay_note_present(void) {}
extern "C" void post_load_probe_on_vblank(int, int) {}
extern "C" void netplay_soft_exit(const char *) {}
extern "C" void mod_frame_hooks_run(void) {}
extern "C" void host_frame_diag_begin(void) {}
extern "C" void host_frame_diag_end(void) {}
extern "C" void host_load_transition_note(int) {}
extern "C" void present_ring_commit(int, int, int, int) {}
extern "C" void present_ring_mark_wide_fallback(void) {}
int g_smooth_60fps = 0;
extern "C" void smooth60_note_picture(const uint32_t *, int, int, int) {}
extern "C" void dynres_tick(void) {}
extern "C" void psx_local_mouse_begin(QvSdlWindow *, int) {}
extern "C" int local_mouse_live(void) { return 0; }
extern "C" int psx_local_mouse_installed(void) { return 0; }
extern "C" void psx_local_mouse_reset(void) {}
extern "C" int psx_local_mouse_event(const QvSdlEvent *) { return 0; }
extern "C" void psx_local_mouse_pad(int, int, uint16_t, uint8_t *, uint8_t *) {}
uint32_t g_direct_shortcut_allowed = 0;
int savestate_menu_open = 0, savestate_menu_open_key = 0, savestate_menu_ignore_toggle_release = 0;
int savestate_menu_key_direction = 0, savestate_menu_slot = 0;
extern "C" void savestate_menu_sync_overlay(void) {}
int g_rewind_enabled = 0;
int g_fullscreen = 0;
extern "C" int fps_readout_toggle(void) { return 0; }
extern "C" int scanlines_toggle(void) { return 0; }
extern "C" void refresh_widescreen_projection(void) {}
