/* Keyboard and mouse binds of the emulated pad: for each of five players a
 * primary and an alternate key code for the 16 buttons and the eight
 * stick directions, kept in keybinds.ini, and the pad sampling's queries
 * (buttons held, stick overrides, d-pad in use). Other host features can
 * suppress a key for a player until it is released. Key readers take the
 * keyboard state array as an argument. Main thread only. */
#ifndef PSX_KEYBINDS_H
#define PSX_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KEYBINDS_PLAYERS 5
#define PSX_KEYBINDS_CONTROLS 24
/* Key codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. */
#define PSX_KEYBINDS_MOUSE1 513
#define PSX_KEYBINDS_CODES 518

typedef struct PsxKeybindSet {
    int32_t code[PSX_KEYBINDS_CONTROLS];
} PsxKeybindSet;

/* Sets the file from path (its folder, or the folder itself), then loads
 * it; only a file that does not exist is written with the current binds. */
void psx_keybinds_init(const char *path);
/* Writes the file; "keybinds.ini" in the working folder when no path was
 * ever set. */
void psx_keybinds_save(void);

/* The active-low pad word of the held buttons; -1 for a player outside
 * 1..5 or null keys. */
int32_t psx_keybinds_pad_word(const uint8_t *keys, int player);
/* Overrides out (left X, left Y, right X, right Y) for held directions. */
void psx_keybinds_sticks(const uint8_t *keys, int player, uint8_t out[4]);
int32_t psx_keybinds_dpad_active(const uint8_t *keys, int player);
/* The keyboard state without the keys suppressed for player 1. */
void psx_keybinds_host_keys(const uint8_t keys[512], uint8_t out[512]);

void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int32_t psx_keybinds_control_suppressed(int player, int code);

/* While set, a player's primary codes come from the session record and
 * its alternates are unused. */
int32_t psx_keybinds_set_session_player(int player, const int32_t binds[PSX_KEYBINDS_CONTROLS]);
void psx_keybinds_clear_session_players(void);

/* Editing. A key set on a control is taken off every other control of
 * the player, so a key drives at most one control. */
const PsxKeybindSet *psx_keybinds_get(void);
int psx_keybinds_button_count(void);
const char *psx_keybinds_button_name(int i);
const char *psx_keybinds_button_label(int i);
int32_t psx_keybinds_get_button(int player, int i);
void psx_keybinds_set_button(int player, int i, int32_t code);
int32_t psx_keybinds_get_button_alt(int player, int i);
void psx_keybinds_set_button_alt(int player, int i, int32_t code);
void psx_keybinds_reset_player(int player);

#ifdef __cplusplus
}
#endif

#endif
