#include "savestate/host_menus.h"

// No on-screen display, tray, menu, rewind or volume control yet.
extern "C" void host_osd_push(const char *, int) {}
extern "C" void host_osd_set_status(const char *) {}
extern "C" void host_osd_draw_sdl(struct QvSdlRenderer *) {}
extern "C" int psx_disc_tray_auto_poll(int, int) { return 0; }
extern "C" int psx_runtime_menu_is_open(void) { return 0; }
extern "C" void psx_rewind_note_frame(void) {}
extern "C" void psx_rewind_present_tick(uint64_t) {}
extern "C" int psx_rewind_is_open(void) { return 0; }
// No volume control yet: the host audio path leaves samples untouched.
extern "C" int host_volume_get(void) { return 100; }
extern "C" void host_volume_adjust(int) {}
extern "C" int psx_disc_tray_cycle(int, int) { return 1; }
extern "C" int psx_runtime_menu_open(void) { return 0; }
extern "C" void psx_rewind_toggle(void) {}
extern "C" int psx_rewind_title_blocked(void) { return 0; }
extern "C" void psx_savestate_menu_set_unavailable(const char *) {}
extern "C" void psx_savestate_menu_set_state(int, int) {}
