#include "host/host_frame_steps.h"

// Neutral host-frame steps: nothing to do, nothing held, nothing consumed.
extern "C" void psx_local_mouse_begin(QvSdlWindow *, int) {}
extern "C" int local_mouse_live(void) { return 0; }
extern "C" int psx_local_mouse_installed(void) { return 0; }
extern "C" void psx_local_mouse_reset(void) {}
extern "C" int psx_local_mouse_event(const QvSdlEvent *) { return 0; }
extern "C" void psx_local_mouse_pad(int, int, uint16_t, uint8_t *, uint8_t *) {}
uint32_t g_direct_shortcut_allowed = 0;
int g_rewind_enabled = 0;
int g_fullscreen = 0;
