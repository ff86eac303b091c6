/* Leaf computations of the pad state from host input: the law that turns
 * an SDL stick into DualShock bytes, the save-state input guard, the
 * trigger bytes offered to pad transforms, developer input's switch and
 * the PSX_HOLD_PADS held words. Called by the pad sampling on the main
 * thread. */
#ifndef PSX_STICK_H
#define PSX_STICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* x, y: SDL axis values (low 16 bits, sign-extended). A radial dead zone
 * d; past it the radius jumps to the anti-dead zone a and grows to full
 * scale at 32767, direction kept. Bytes 0..255, 128 centre. */
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t dead_zone, int32_t anti_dead_zone, uint8_t *out_x,
                            uint8_t *out_y);

/* A trigger value 0..32767 as a byte, rounded to nearest. */
uint8_t psx_trigger_to_byte(int32_t v);

/* PSX_DEV_INPUT, read once: "1", "true", "yes" or "on" (any case,
 * trimmed) let every connected gamepad drive port 1. */
int dev_any_input_enabled(void);

/* PSX_HOLD_PADS ("%x,%x"), read once: the held words replace the sampled
 * buttons of port 1 and, with two words, plug in and hold port 2. */
void env_pad_hold_apply(void);

/* The save-state input guard, in SDL tick milliseconds (0 = off): set by
 * the save-state paths after a load or save, cleared with 0, 0. */
typedef struct PadInputGuard {
    int32_t min_until, max_until;
} PadInputGuard;
void pad_guard_set(int32_t min_until, int32_t max_until);
PadInputGuard pad_guard_window(void);
/* 1 while input is withheld: always until min_until, then until max_until
 * as long as a confirming key (Return, keypad Enter, Space, L), a key bind
 * of player 1 or a gamepad button (pads_held) is still down. keys is the
 * 512-byte keyboard state (may be null). Clears the guard when it ends. */
int pad_guard_withholds(uint32_t now_ms, const uint8_t *keys, int pads_held);

#ifdef __cplusplus
}
#endif

#endif
