/*
 * Remembers, per slot, the analog or digital say a mod has taken over a pad, and applies it to a
 * sample. The two mod entry points check their arguments and write slot 0, the one player index
 * they accept. Resolving a mode builds a query from the sample and hands it to the installed
 * callback, whose answer counts if it is 1 or 2; otherwise the caller's mode stands. The forced
 * mode is stored beside the policy and plays no part in that resolution. The state is a plain
 * static without a lock, so calls must not overlap.
 */
#include "hostio/controller_policy.h"

#include <cstdio>

#include "hostio/pad_sampling.h"

// Twelve uint32 fields of 4 bytes make 48. The size literal in controller_policy_resolve_mode has
// to change together with this one.
static_assert(sizeof(ZUVUraControllerPolicyQuery) == 48, "the mod interface fixes the query at 48 bytes");

namespace {

// The module's state: each slot's policy and mode override, as a mod left
// them; the host's reset of the mod state re-initialises it.
struct PolicyState {
    ModControllerPolicy policy[HOST_PLAYERS] = {{nullptr, 1, 0}};
    int32_t mode_override[HOST_PLAYERS] = {-1};
};
PolicyState s_policy;

// A non-null callback is what marks a policy as installed. The lookup also rejects slots out of
// range, so the functions built on it need no check of their own.
const ModControllerPolicy *policy_of(int slot) {
    if (slot < 0 || slot >= HOST_PLAYERS || !s_policy.policy[slot].callback) return nullptr;
    return &s_policy.policy[slot];
}

} // namespace

extern "C" {

int controller_policy_ask(int slot, int mode, const ZUVUraControllerPolicyQuery *query) {
    const ModControllerPolicy *p = policy_of(slot);
    if (!p || !query) return mode;
    const uint32_t answer = p->callback(query);
    if (answer == 1 || answer == 2) return static_cast<int>(answer);
    std::fprintf(stderr, "quorvalen: mod controller policy returned invalid mode %u (player %u)\n", answer,
                 query->player_no);
    return mode;
}

int controller_policy_resolve_mode(int slot, int player_no, int mode, const PadSources *sources,
                                   const PlayerInput *player, uint16_t buttons, const uint8_t sticks[4]) {
    if (!policy_of(slot)) return mode;
    const PadSources none = {0, 0, 0};
    if (!sources) sources = &none;
    // The callback sees anything but 2 as analog, while the fallback returns the raw mode: mode 0
    // is asked as 1 but comes back as 0 after an invalid answer.
    const uint32_t requested = mode == 2 ? 2 : 1;
    ZUVUraControllerPolicyQuery q = {48, static_cast<uint32_t>(player_no), static_cast<uint32_t>(slot), requested,
                                     requested, 0, 0, buttons, 128, 128, 128, 128};
    // Without stick data the axes keep 128, the middle of their byte range.
    if (sticks) q.left_x = sticks[0], q.left_y = sticks[1], q.right_x = sticks[2], q.right_y = sticks[3];
    q.stick_active = static_cast<uint32_t>(pad_policy_stick_active(sources, player));
    q.dpad_active = static_cast<uint32_t>(pad_policy_dpad_active(sources, player, player_no));
    return controller_policy_ask(slot, mode, &q);
}

int controller_policy_installed(int slot) { return policy_of(slot) != nullptr; }

ModControllerPolicyCallback controller_policy_callback(int slot) {
    const ModControllerPolicy *p = policy_of(slot);
    return p ? p->callback : nullptr;
}

int32_t controller_policy_mode_override(int slot) {
    return slot >= 0 && slot < HOST_PLAYERS ? s_policy.mode_override[slot] : -1;
}

uint32_t controller_policy_initial_mode(int slot) {
    const ModControllerPolicy *p = policy_of(slot);
    return p ? p->initial_mode : 1;
}

uint32_t controller_policy_config_capable(int slot) {
    const ModControllerPolicy *p = policy_of(slot);
    return p ? p->config_capable : 0;
}

void controller_policy_reset_mod_state(void) {
    s_policy = PolicyState{};
}

int psx_mod_set_controller_presentation_policy(uint32_t player, ModControllerPolicyCallback callback,
                                               uint32_t initial_mode, uint32_t config_capable) {
    if (player != 0 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "quorvalen: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    s_policy.policy[0] = {callback, initial_mode, config_capable != 0 ? 1u : 0u};
    return 1;
}

// The mode must be 1 or 2, so this call cannot withdraw an override; the mod-state reset brings
// back -1.
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "quorvalen: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    s_policy.mode_override[0] = static_cast<int32_t>(mode);
    return 1;
}

int psx_mod_controller_mode_override(void) { return s_policy.mode_override[0]; }

} // extern "C"
