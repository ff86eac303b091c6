/* Port 1's pad from the host's devices: the button word of a player from
 * its gamepad through the controller map or from its keyboard binds, the
 * stick bytes, developer input (every connected gamepad drives port 1),
 * the local capture of a slot, the host's side of the resolve chain, and
 * the per-VBlank sample into the serial port with its forced-word path.
 * Called by the host frame, the menu loops and the mod input on the main
 * thread. */
#ifndef PSX_PAD_SAMPLING_H
#define PSX_PAD_SAMPLING_H

#include <stdint.h>

#include "hostio/controller_policy.h"
#include "hostio/host_players.h"
#include "hostio/pad_external.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The active-low word (upper bits set); analog: the pad is presented as
 * analog, so stick axes press nothing here. */
int32_t pad_buttons_for(const PlayerInput *player, int player_no, int analog);
/* The four stick bytes from the player's open gamepad; out starts at 128. */
void pad_sticks_for(const PlayerInput *player, uint8_t out[4]);
void dev_any_controller_sticks(uint8_t out[4]);

/* What a presentation policy is told of the player's activity: the left
 * stick past the threshold, and a d-pad press from the gamepad's map, from
 * developer input's pads or from the keyboard binds. */
int pad_policy_stick_active(const PadSources *sources, const PlayerInput *player);
int pad_policy_dpad_active(const PadSources *sources, const PlayerInput *player, int player_no);

int pad_ext_guard_active(void *user);
/* A mod controller source hands the port back (one neutral frame), or
 * drives it with the state it sampled. */
void pad_ext_source_release(void *user, int slot, PsxNetPad *out);
void pad_ext_source_resolve(void *user, int slot, const ZUVUraControllerState *state, int guarded, PsxNetPad *out);
void pad_ext_host_extras(void *user, int slot, uint32_t *caps, uint32_t *l2, uint32_t *r2);

/* The local pad of a slot; 0 when the slot has no local device. */
int capture_pad_slot_view(int slot, PsxNetPad *out, int neutral, int force_sticks);

/* The host's table for the resolve chain. */
const PadExternalHost *pad_sampling_host(void);

void sample_pad_into_sio(void);
/* A forced button word on port 1, with sticks from its d-pad bits. */
void apply_input_override_to_sio(uint16_t word);

#ifdef __cplusplus
}
#endif

#endif
