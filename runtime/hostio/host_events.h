/* Host events and hotkeys of the VBlank frame: the event queue (quit,
 * gamepad hot-plug, keyboard hotkeys in their precedence), the gamepad
 * shortcut codes and the buttons direct shortcuts claim from the game, the
 * in-game menu chord, recovery of a detached gamepad, and fast forward
 * held or latched. Called by the host frame on the main thread. */
#ifndef PSX_HOST_EVENTS_H
#define PSX_HOST_EVENTS_H

#include <stdint.h>

#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gamepad shortcut codes from the settings (player 1's gamepad, Back = 4):
 * 0 or less unbound; 1..99 Back + button (code - 1); 100..111 Back + an
 * axis (code / 2 - 50) beyond +16000 (odd) or -16000 (even); above 1000 a
 * set of buttons (code - 1000) held together, a single button also with
 * Back unless it is allowed direct. */
enum { SHORTCUT_REWIND = 0, SHORTCUT_SAVE_STATE_MENU = 1, SHORTCUT_FAST_FORWARD = 2, SHORTCUT_FAST_FORWARD_TOGGLE = 3 };
typedef struct HostShortcutSettings {
    /* 0 while Assist Tools is off: the host shortcuts (rewind, the
     * save-state menu, fast forward and its toggle) do nothing, from keys
     * or pads. */
    int enabled;
    int pad_codes[4]; /* by SHORTCUT_* */
} HostShortcutSettings;
/* The session's settings: the module's state starts over with them (null:
 * with the defaults, on and the three Back combinations). */
void host_shortcuts_configure(const HostShortcutSettings *settings);
const HostShortcutSettings *host_shortcuts(void);

/* Player 1's gamepad buttons (bit n = SDL button n) hidden from the game
 * by direct shortcuts this VBlank (those claimed now and those latched
 * while held). */
uint32_t host_events_p1_claimed_buttons(void);

int hotkey_shortcut_down(int shortcut, int code);
/* The same over a given held-button set and axis values (no gamepad). */
int hotkey_shortcut_down_in(int shortcut, int code, uint32_t held, const int16_t axes[6]);
void direct_shortcut_claims_update(void);
/* The menu chord, gamepad recovery, the gamepad shortcuts and the
 * fast-forward inputs, after the events and the pause service. */
void gamepad_shortcuts_update(void);
/* 1 when manual fast forward is held or latched on this VBlank. */
int manual_fast_forward_active(void);
void fast_forward_toggle_flip(void);

/* What a first or repeated key press did, in the hotkeys' precedence. */
typedef enum HostKeyRule {
    HOST_KEY_RULE_NONE = 0,
    HOST_KEY_RULE_OPEN_MENU,
    HOST_KEY_RULE_NETPLAY_ESCAPE,
    HOST_KEY_RULE_REWIND,
    HOST_KEY_RULE_SAVE_STATE_MENU,
    HOST_KEY_RULE_DISC_REINSERT,
    HOST_KEY_RULE_TURBO_TOGGLE,
    HOST_KEY_RULE_CAPTURE_MARK,
    HOST_KEY_RULE_DISPLAY_PERF,
    HOST_KEY_RULE_SCANLINES,
    HOST_KEY_RULE_VOLUME_UP,
    HOST_KEY_RULE_VOLUME_DOWN,
    HOST_KEY_RULE_FULLSCREEN
} HostKeyRule;
HostKeyRule host_key_press(const QvSdlEvent *key_down);

/* The gate the SPU consults before it produces output: 1 while netplay or
 * the self-check resimulate, or while FMV skipping mutes the audio (the
 * fast sink still produces output, which the pump discards). */
int spu_output_suppressed(void);

#ifdef __cplusplus
}
#endif

#endif
