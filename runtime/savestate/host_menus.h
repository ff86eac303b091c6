/* What the host frame asks of the save-state, rewind and menu subsystem:
 * the on-screen display, the disc tray, the in-game menu and rewind. Main thread, inside the VBlank frame. */
#ifndef PSX_HOST_MENUS_H
#define PSX_HOST_MENUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QvSdlRenderer;

void host_osd_push(const char *text, int ms);
void host_osd_set_status(const char *text);
/* Draws the on-screen display over the software present. */
void host_osd_draw_sdl(struct QvSdlRenderer *renderer);
/* Above 0 when a requested disc cannot be had. */
int psx_disc_tray_auto_poll(int request, int flags);
int psx_runtime_menu_is_open(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t ticks_ms);
int psx_rewind_is_open(void);
/* The host's master volume in percent, 0..100. */
int host_volume_get(void);
void host_volume_adjust(int delta);
/* Reinserts or changes the disc; non-zero when disc changes are unavailable. */
int psx_disc_tray_cycle(int disc, int reason);
/* 0 when there is no menu, its fallback is disabled, or netplay is active. */
int psx_runtime_menu_open(void);
void psx_rewind_toggle(void);
int psx_rewind_title_blocked(void);
int savestate_title_blocked(void);
void psx_savestate_menu_set_unavailable(const char *reason);
void psx_savestate_menu_set_state(int open, int slot);

/* The host hotkey map: actions 0..10 (Fullscreen, Turbo, VolumeUp,
 * VolumeDown, DisplayPerf, Rewind, SaveStateMenu, Scanlines, TurboToggle,
 * CaptureMark, OpenLauncher), matched against a key event or the held
 * keys (one byte per scancode); 0 for an unbound action. */
enum {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
    HOST_KEY_OPEN_LAUNCHER = 10,
    HOST_KEY_ACTIONS = 11
};
int host_keymap_match_event(int action, uint32_t keycode, int scancode, uint16_t modifiers);
int host_keymap_down(int action, const uint8_t *keys, uint16_t modifiers);

#ifdef __cplusplus
}
#endif

#endif
