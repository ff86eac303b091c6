/* The host player record: which host device drives emulated port 1 (none,
 * keyboard or a gamepad), which gamepad is wanted and which is open, the
 * pad mode asked for, whether the pad is a steering
 * wheel, and the rumble and JogCon bookkeeping of the VBlank frame. The
 * serial port models port 1 only, so there is one player (slot 0). Called
 * by the session set-up, the host events, the pause and menu loops and the
 * pad sampling, on the main thread. */
#ifndef PSX_HOST_PLAYERS_H
#define PSX_HOST_PLAYERS_H

#include <stdint.h>

#include "hostio/psx_jogcon_ffb.h"
#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PLAYER_DEVICE_NONE = 0, PLAYER_DEVICE_KEYBOARD = 1, PLAYER_DEVICE_GAMEPAD = 2 };
#define PLAYER_NO_INSTANCE 0xFFFFFFFFu

typedef struct PlayerInput {
    uint32_t device_kind;
    char device_guid[40]; /* wanted gamepad's GUID text; after an open, the opened one's; empty = any */
    int32_t pad_mode;     /* 1 analog, 2 digital */
    QvSdlGamepad *gamepad;
    uint32_t instance_id;
    uint32_t preferred_instance_id;
    uint8_t rumble_small_sent;
    uint8_t rumble_large_sent;
    uint8_t rumble_sent;
    uint8_t rumble_error_reported;
    uint8_t is_wheel;
    PsxJogconHaptic jogcon_haptic;
    int16_t jogcon_effect_constant;
    uint16_t jogcon_effect_spring;
    uint32_t jogcon_ffb_active;
    uint8_t jogcon_haptic_tried;
} PlayerInput;

#define HOST_PLAYERS 1
/* A player's record (slot 0 .. HOST_PLAYERS-1), null for another slot. */
PlayerInput *host_player(int slot);

void set_player_device(PlayerInput *player, const char *device_text, int pad_mode);
/* 0 none, 1 keyboard, 2 gamepad: the launcher's input-source code. */
int launcher_source_from_device(const char *device_text);
void refresh_player_devices(void);
void close_player(PlayerInput *player);
/* Closes the players' devices and starts the record over as a process
 * starts: no device, analog mode, no mod rumble (tests). */
void host_players_reset_for_tests(void);
int effective_player_mode_for_sio(const PlayerInput *player, int slot);
/* The joystick instance at a position of a fresh list; 0 when out of range. */
uint32_t psx_sdl_joystick_id_for_index(int index);
int p1_host_axis_value(void *user, int axis);
int psx_controller_name_is_wheel(const char *name);
/* The stick dead zone in raw SDL axis units (0..32767): the threshold for
 * an axis half to count as pressed and the radius the stick law ignores.
 * Read from the session's resolved configuration each time, which owns
 * it, so the launcher's or a file's value is the one the pad reading uses. */
int32_t host_players_deadzone(void);

/* The session set-up of player 1, before the serial port is told about
 * the pad: the settings' device text, pad mode and pad index (1-based; 0 =
 * none). */
void host_players_configure(const char *device_text, int pad_mode, int pad_index);
/* Says that a later player's device (player counts from 1) does not
 * reach the game: the serial port has controller port 1 only. */
void host_players_report_unreachable(int player, const char *device_text);
/* The first report to the serial port. */
void host_players_first_report(void);
/* Once SDL's gamepads are up: the controller map and the gamepad chosen. */
void host_players_input_start(const char *argv0);

/* Rumble: what to send for the game's motors (small on/off, large 0..255)
 * given what was sent; 1 with the call's arguments when a call is due. */
typedef struct RumbleCall {
    uint16_t low, high;
    uint32_t ms;
} RumbleCall;
int rumble_call_due(const PlayerInput *player, uint8_t small_motor, uint8_t large_motor, RumbleCall *out);

/* Mod rumble overlay: written by psx_mod_set_host_rumble, stamped with the
 * rumble step's VBlank count; it lapses 8 VBlanks after its stamp. */
typedef struct ModRumble {
    uint8_t small_on, large, active;
    int32_t vblank;
} ModRumble;
void host_players_set_mod_rumble(int small_on, uint8_t large);
void host_players_clear_mod_rumble(void);
const ModRumble *host_players_mod_rumble(void);
/* The JogCon force-feedback inversion setting. */
void host_players_set_jogcon_ffb_invert(int invert);

/* The rumble and JogCon step of the VBlank frame (port 1). */
void rumble_ffb_update(int trace);

#ifdef __cplusplus
}
#endif

#endif
