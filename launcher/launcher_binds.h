/* The launcher's binding state: the labels the views show for every
 * player's keys and pad controls and for the host hotkeys, the players'
 * pads kept in step with the connected ones, the pad profiles saved before
 * the game starts, and the edits, each written at once to its file:
 * keybinds.ini (launcher_keybinds.h), input.ini beside it
 * (launcher_pad_binds.h) and the [KeyMap] section of config.ini. The
 * platform word "psx" selects this road; the entry points of other
 * consoles' roads answer neutrally. Players are 1..8, controls 0..23. A
 * failed read or write leaves its file as it was and its reason in the
 * model's binds_error. Main thread only. */
#ifndef PSX_LAUNCHER_BINDS_H
#define PSX_LAUNCHER_BINDS_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path);
void launcher_binds_refresh(LauncherModel *m);
void launcher_binds_set_button(LauncherModel *m, int player, int control, int32_t code);
void launcher_binds_set_button_slot(LauncherModel *m, int player, int control, int slot, int32_t code);
/* kind 0 clears, 1 an SDL gamepad button, 2 an SDL axis (direction below 0:
 * its minus half). */
void launcher_binds_set_pad_button(LauncherModel *m, int player, int control, int kind, int code, int direction);
void launcher_binds_reset_player(LauncherModel *m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *m, int player);
void launcher_binds_save_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player);
/* player is 0..7 (clamped). */
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *m);
/* Every frame after the gamepad poll. */
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count);
/* The gamepad poll keeps its last records here (launcher_input_poll); the
 * entry hands them to the launch below. */
void launcher_binds_note_polled(const LauncherPadInfo *pads, int count);
int launcher_binds_last_polled(LauncherPadInfo *out, int capacity);
/* Once when the window loop ends with play or relaunch, before the commit. */
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char *identity, size_t identity_size, char *name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char *identity);
/* hotkey 0..17; keycode 0 clears; modifiers are SDL's bits. */
void launcher_binds_set_hotkey(LauncherModel *m, int hotkey, uint32_t keycode, uint32_t modifiers);
/* The hotkey's name in [KeyMap] ("Fullscreen" ...); "" outside 0..17. */
const char *launcher_binds_hotkey_name(int hotkey);
/* The hotkeys this launcher shows (bit i for hotkey i). */
unsigned launcher_binds_hotkeys_shown(const LauncherModel *m);
/* Another shown hotkey that has one of this one's keys, or -1. A key that
 * launcher_binds_set_hotkey would give a second hotkey is refused there
 * (binds_error says which action holds it). */
int launcher_binds_hotkey_conflict(const LauncherModel *m, int hotkey);
/* 1 and a sentence naming the first key two shown hotkeys share. */
int launcher_binds_conflict_text(const LauncherModel *m, char *buf, size_t size);
/* Gives each listed hotkey its default key again, in config.ini too. */
void launcher_binds_reset_hotkeys(LauncherModel *m, const int *hotkeys, int count);
/* Sets one "key = value" line in a section of an INI file, keeping every
 * other line byte for byte (a file with CRLF line ends keeps them). 1 when
 * written; 0 when the file could not be read or written (it is left as it
 * was; why gets the reason when given). */
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value, char *why,
                          size_t why_size);
/* The roads of other consoles' hosts: never taken on the PlayStation. */
void launcher_binds_set_field(LauncherModel *m, int player, int control, int slot, int value, int mode);
void launcher_binds_set_camera(LauncherModel *m, int action, int32_t code);
void launcher_binds_reset_camera(LauncherModel *m);
void launcher_binds_refresh_camera(LauncherModel *m);
void launcher_binds_set_zapper(LauncherModel *m, int mouse, int crosshair);
int launcher_binds_snes_profile_exists(LauncherModel *m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count);
void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);

#ifdef __cplusplus
}

#include <string>

/* The text launcher_ini_kv_write makes of a file's text (no file access). */
std::string launcher_ini_kv_text(const std::string &text, const char *section, const char *key, const char *value);
#endif

#endif
