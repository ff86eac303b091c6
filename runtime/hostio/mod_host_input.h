/* The host input that mods and the debug server reach: player 1's local
 * sticks, gamepad shortcuts allowed without their modifier, a host rumble
 * request, and synthetic key, gamepad-button and mouse events put on the
 * event queue, where the next event drain handles them like real input.
 * Main thread. */
#ifndef PSX_MOD_HOST_INPUT_H
#define PSX_MOD_HOST_INPUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with player 1's local sticks (left X, left Y, right X, right Y) in
 * out; 0 with them centred (netplay, another player, no local device). */
int psx_mod_read_local_pad_sticks(int player, uint8_t out[4]);
/* Lets direct shortcut n (0 rewind, 1 save-state menu, 2 fast forward,
 * 3 fast-forward toggle) use its gamepad button alone; 0 for n above 3. */
int psx_mod_allow_direct_shortcut(uint32_t n);
/* Asks for host rumble on player 1 for the next 8 VBlanks. */
int psx_mod_set_host_rumble(int player, int on, uint32_t strength);

/* Each returns 1 when the queue took the event, 0 for a name that names no
 * key or button, -1 in a headless run (no window takes host events) and -2
 * when the queue refused it. */
int psx_debug_push_host_key(const char *name, int down);
int psx_debug_push_host_button(const char *name, int down);
/* Motion to (x, y), then a wheel step, or a left click at (x, y) when
 * wheel is 0. */
int psx_debug_push_host_mouse(float x, float y, int wheel);
int psx_debug_toggle_key(const char *name, char *buf, size_t size);

/* The shortcuts a mod allowed without Back (bit n = SHORTCUT_* n, set by
 * psx_mod_allow_direct_shortcut). */
uint32_t mod_host_input_direct_shortcuts(void);
/* Forgets the shortcut bits and the rumble request when the host resets
 * the mod state. */
void mod_host_input_reset(void);

#ifdef __cplusplus
}
#endif

#endif
