/* What the host frame asks of the save-state, rewind and menu subsystem:
 * the on-screen display, the disc tray, the save-state menu image, the
 * fallback runtime menu, the built-in menu provider and rewind. Main
 * thread, inside the VBlank frame. */
#ifndef PSX_HOST_MENUS_H
#define PSX_HOST_MENUS_H

#include <stdint.h>

#include "savestate/host_keymap.h"
#include "savestate/host_osd.h"
#include "savestate/rewind.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxMenuProvider;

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
/* 1 while the save-state menu needs frames presented. */
int psx_savestate_menu_needs_present(void);
/* The menu image showing (the runtime menu, else the save-state menu):
 * 1 with ARGB8888 pixels and their size, else 0 with null and 0 x 0. */
int psx_host_menu_overlay_image(const uint32_t **pixels, int *width, int *height);

/* The fallback runtime menu: actions 1 back, 2 up, 3 down, 4 left,
 * 5 right, 6 confirm. */
void psx_runtime_menu_init(void);
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_is_open(void);
void psx_runtime_menu_close(void);
void psx_runtime_menu_input(int action, int repeat);

/* The built-in PlayStation menu provider, or null when there is none. */
const struct PsxMenuProvider *recomp_ui_psx_menu_provider(void);


/* 0 when there is no menu, its fallback is disabled, or netplay is active. */
int psx_runtime_menu_open(void);

#ifdef __cplusplus
}
#endif

#endif
