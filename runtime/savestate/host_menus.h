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
struct RecompRuntimeUi;

/* ---- the disc tray ----
 * Over the CD-ROM drive's roster (1-based discs). Count, mounted disc and
 * path answer 0 / null with fewer than two discs. */
int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char *psx_disc_tray_disc_path(int disc);
/* Results of a cycle. */
enum {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4
};
/* Who asked for a cycle. */
enum {
    PSX_DISC_TRAY_ORIGIN_MENU = 1,
    PSX_DISC_TRAY_ORIGIN_HOTKEY_REINSERT = 2,
    PSX_DISC_TRAY_ORIGIN_DEBUG_SELECT = 3,
    PSX_DISC_TRAY_ORIGIN_DEBUG_REINSERT = 4,
    PSX_DISC_TRAY_ORIGIN_DEBUG_MENU = 5,
    PSX_DISC_TRAY_ORIGIN_AUTO = 6
};
/* Disc 0 re-inserts the current disc; another disc is selected behind a
 * lid cycle and, when it differs from the one before, rewind forgets its
 * history, the save-state menu rereads its slots and the host hook runs.
 * Every call is logged. */
int psx_disc_tray_cycle(int disc, int origin);
/* The disc a mod asks for, tried once per requested disc: -1 when nothing
 * was tried, else the cycle's result (above 0 when it cannot be had). */
int psx_disc_tray_auto_poll(int disc, int allowed);
void psx_disc_tray_reset_session(void);
typedef void (*psx_disc_tray_hook_fn)(void *ctx, int disc, const char *path);
void psx_disc_tray_set_host_hook(psx_disc_tray_hook_fn fn, void *ctx);
/* "ok", "no_roster", ...; "unknown" for other values. */
const char *psx_disc_tray_result_name(int result);
/* "menu", "hotkey_reinsert", ...; "unknown" for 0 and other values. */
const char *psx_disc_tray_origin_name(int origin);

/* One logged attempt (40 bytes). */
typedef struct DiscTrayLogEntry {
    uint64_t sequence; /* entries written before this one */
    uint64_t cycle;    /* guest cycles at the attempt */
    uint32_t origin;
    uint32_t requested; /* 0: re-insert */
    uint32_t previous;  /* 0 without a roster */
    uint32_t mounted;
    uint32_t result;
    uint32_t discarded; /* rewind thumbnails the change dropped */
} DiscTrayLogEntry;
#define PSX_DISC_TRAY_LOG_SIZE 32
/* The last 32 attempts, entry n at n mod 32; returns the entries ever
 * written. */
uint64_t psx_disc_tray_log(const DiscTrayLogEntry **entries);

/* ---- the save-state menu image (640 x 480, redrawn when dirty) ---- */
/* Slot clamped to 0..11; returns the open flag. */
int psx_savestate_menu_set_state(int open, int slot);
/* Null or empty: available. */
void psx_savestate_menu_set_unavailable(const char *text);
void psx_savestate_menu_get_state(int *open, int *slot, int *unavailable);
void psx_savestate_menu_note_slots_changed(void);
/* 1 while the save-state menu needs frames presented. */
int psx_savestate_menu_needs_present(void);
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);

/* ---- the fallback runtime menu ("Game menu") ----
 * Disc choice, "Insert disc and resume" and "Resume" for a game of two or
 * more discs, drawn by the software menu renderer. Input codes: 0 toggle,
 * 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept. */
void psx_runtime_menu_init(void);
/* 0 when there is no menu, its fallback is disabled, or netplay is active. */
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
void psx_runtime_menu_input(int code, int repeat);
int psx_runtime_menu_select_disc(int disc);
/* 1 when the disc was changed and the menu closed. */
int psx_runtime_menu_insert(void);
int psx_runtime_menu_selected_disc(void);
struct RecompRuntimeUi *psx_runtime_menu_model(void);
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *width, int *height);

/* The menu image showing (the runtime menu, else the save-state menu):
 * 1 with ARGB8888 pixels and their size, else 0 with null and 0 x 0. */
int psx_host_menu_overlay_image(const uint32_t **pixels, int *width, int *height);

/* The built-in PlayStation menu provider (menu/psx_menu_provider.cpp). */
const struct PsxMenuProvider *recomp_ui_psx_menu_provider(void);

#ifdef __cplusplus
}
#endif

#endif
