/* What the host frame asks of the save-state, rewind and menu subsystem:
 * the on-screen display, the disc tray, the save-state menu image, the
 * fallback runtime menu, the built-in menu provider and rewind. Main
 * thread, inside the VBlank frame. */
#ifndef PSX_HOST_MENUS_H
#define PSX_HOST_MENUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QvSdlRenderer;
struct PsxMenuProvider;

void host_osd_push(const char *text, int ms);
void host_osd_set_status(const char *text);
/* Draws the on-screen display over the software present. */
void host_osd_draw_sdl(struct QvSdlRenderer *renderer);
/* Above 0 when a requested disc cannot be had. */
int psx_disc_tray_auto_poll(int request, int flags);
/* The disc tray, over the CD-ROM drive's roster (1-based discs). Count,
 * mounted disc and path answer 0 / null with fewer than two discs. */
int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char *psx_disc_tray_disc_path(int disc);
/* Results of a cycle; origins name who asked (1 the menu). */
enum {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4
};
enum { PSX_DISC_TRAY_ORIGIN_MENU = 1, PSX_DISC_TRAY_ORIGIN_HOTKEY_REINSERT = 2 };
/* Disc 0 re-inserts the current disc; another disc is selected behind a
 * lid cycle and, when it differs from the one before, the host hook runs. */
int psx_disc_tray_cycle(int disc, int origin);
void psx_disc_tray_reset_session(void);
typedef void (*psx_disc_tray_hook_fn)(void *ctx, int disc, const char *path);
void psx_disc_tray_set_host_hook(psx_disc_tray_hook_fn fn, void *ctx);

/* The save-state menu image. */
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_set_unavailable(const char *text);
void psx_savestate_menu_note_slots_changed(void);

/* The fallback runtime menu: actions 1 back, 2 up, 3 down, 4 left,
 * 5 right, 6 confirm. */
void psx_runtime_menu_init(void);
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_is_open(void);
void psx_runtime_menu_close(void);
void psx_runtime_menu_input(int action, int repeat);

/* The built-in PlayStation menu provider, or null when there is none. */
const struct PsxMenuProvider *recomp_ui_psx_menu_provider(void);


void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t ticks_ms);
int psx_rewind_is_open(void);
void psx_rewind_toggle(void);
/* Steps the rewind view from the held navigation inputs. */
void psx_rewind_nav_held(int back, int forward, int confirm, int cancel, uint32_t now_ms);
/* Blocks rewind for the title (and drops its history); the result is the
 * module's answer. */
int psx_rewind_set_title_blocked(int blocked);
/* The host's master volume in percent, 0..100. */
int host_volume_get(void);
void host_volume_adjust(int delta);
/* 0 when there is no menu, its fallback is disabled, or netplay is active. */
int psx_runtime_menu_open(void);
int psx_rewind_title_blocked(void);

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
