/* How a port's pad is presented (analog or digital) when a mod takes a
 * say: the presentation policy a mod installs, asked at every capture
 * with what the player is doing, and the pad mode a mod forces while its
 * own controller source drives the port. Installed through the two mod
 * entry points; asked by the pad sampling on the main thread. */
#ifndef PSX_CONTROLLER_POLICY_H
#define PSX_CONTROLLER_POLICY_H

#include <stdint.h>

#include "hostio/host_players.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the policy callback sees; every field is a uint32. */
typedef struct ZUVUraControllerPolicyQuery {
    uint32_t size; /* 48 */
    uint32_t player_no;
    uint32_t slot;
    uint32_t requested_mode; /* 1 analog, 2 digital */
    uint32_t mode;           /* the requested mode again */
    uint32_t stick_active;
    uint32_t dpad_active;
    uint32_t buttons; /* active-low word in the low half */
    uint32_t left_x, left_y, right_x, right_y;
} ZUVUraControllerPolicyQuery;

typedef uint32_t (*ModControllerPolicyCallback)(const ZUVUraControllerPolicyQuery *query);

typedef struct ModControllerPolicy {
    ModControllerPolicyCallback callback; /* null: no policy */
    uint32_t initial_mode;                /* reported before the callback is asked */
    uint32_t config_capable;              /* the pad may enter configuration mode */
} ModControllerPolicy;

/* Which inputs count as the player's activity. */
typedef struct PadSources {
    uint8_t has_device; /* the player has a device */
    uint8_t keyboard;   /* keyboard binds count */
    uint8_t any_device; /* developer input: every connected gamepad counts */
} PadSources;

/* The presentation mode of this sample: mode unchanged without a policy
 * or when the policy answers something other than 1 or 2. */
int controller_policy_resolve_mode(int slot, int player_no, int mode, const PadSources *sources,
                                   const PlayerInput *player, uint16_t buttons, const uint8_t sticks[4]);
/* Asks the slot's policy with a filled query; mode when there is none or
 * the answer is invalid (reported on standard error). */
int controller_policy_ask(int slot, int mode, const ZUVUraControllerPolicyQuery *query);

int controller_policy_installed(int slot);
/* The slot's policy callback, null without one. */
ModControllerPolicyCallback controller_policy_callback(int slot);
/* -1: none; 1 or 2: the mode while a mod controller source drives the slot. */
int32_t controller_policy_mode_override(int slot);
uint32_t controller_policy_initial_mode(int slot);
uint32_t controller_policy_config_capable(int slot);
/* Forgets the policy and the override when the host resets the mod state. */
void controller_policy_reset_mod_state(void);

/* Mod entry points: 1 when accepted, else 0 with the previous setting kept. */
int psx_mod_set_controller_presentation_policy(uint32_t player, ModControllerPolicyCallback callback,
                                               uint32_t initial_mode, uint32_t config_capable);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
/* The controller mode a mod chose for player 1 this session (1 analog,
 * 2 digital, -1 none), asked by the session start beside the mod netplay
 * profile's aspect. */
int psx_mod_controller_mode_override(void);

#ifdef __cplusplus
}
#endif

#endif
