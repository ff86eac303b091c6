// Pad sampling: nothing is cached between VBlanks; every sample asks SDL
// for the live button and axis state. Walks over the connected gamepads
// open a pad SDL has not opened yet and leave it open; its removal event
// closes it.
#include "hostio/pad_sampling.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "diag/debug_hooks.h"
#include "host/controller_map.h"
#include "host/host_hooks.h"
#include "hostio/controller_policy.h"
#include "hostio/host_events.h"
#include "hostio/local_mouse.h"
#include "hostio/mod_controller_source.h"
#include "hostio/mod_pad_transform.h"
#include "hostio/psx_keybinds.h"
#include "hostio/psx_stick.h"
#include "netplay/netplay_frame.h"
#include "sio/sio.h"

namespace {

// A released button is a set bit and 128 is a stick's centre. The trailing type and valid fields
// are both 0, so code that copies this value must set them itself before reporting a usable pad.
constexpr PsxNetPad kNeutral = {0xFFFF, {128, 128, 128, 128}, 0, 0};
// The four direction bits of the active-low word: 0x10 up, 0x20 right, 0x40 down, 0x80 left. All
// four set means no direction is pressed.
constexpr uint16_t kDpadBits = 0x00F0;

const uint8_t *keyboard() { return qv_sdl_get_keyboard_state(); }

// Says whether one mapped source is pressed. A button whose bit is set in claimed reads as
// released here; the limit of 31 keeps the shift inside the 32-bit mask, so higher codes can't be
// claimed.
bool source_active(QvSdlGamepad *pad, const PadSource &s, int32_t threshold, bool analog, uint32_t claimed) {
    if (s.kind == kPadSourceButton) {
        if (s.code <= 31 && (claimed & (1u << s.code))) return false;
        return qv_sdl_get_gamepad_button(pad, static_cast<int>(s.code)) != 0;
    }
    // Axes 0 to 3 are the two sticks. An analog pad reports them as stick bytes, so they must not
    // press buttons as well; higher axes such as the triggers still do.
    if (analog && s.code <= 3) return false;
    const int v = qv_sdl_get_gamepad_axis(pad, static_cast<int>(s.code));
    // Both comparisons are strict: with a threshold of 8000, a value of 8000 is still at rest and
    // 8001 counts.
    if (s.kind == kPadSourceAxisPositive) return v > threshold;
    if (s.kind == kPadSourceAxisNegative) return v < -threshold;
    return false;
}

// One active source is enough. A claimed button drops only that source, so another source of the
// same entry can still press it.
bool entry_active(QvSdlGamepad *pad, const PsxButtonMap &e, int32_t threshold, bool analog, uint32_t claimed) {
    for (const PadSource &s : e.sources)
        if (source_active(pad, s, threshold, analog, claimed)) return true;
    return false;
}

// The map's word on one gamepad.
int32_t map_word(QvSdlGamepad *pad, const ControllerMap &map, int32_t threshold, bool analog, uint32_t claimed) {
    // Starts with every bit set and clears the bits of each active entry, so an empty or idle map
    // gives -1. An active entry with mask 0x0010 leaves 0xFFEF in the low half. For a digital pad
    // the entry's dpad_mask is cleared too, which is how a stick entry can press the d-pad.
    int32_t word = -1;
    for (const PsxButtonMap &e : map)
        if (entry_active(pad, e, threshold, analog, claimed))
            word &= ~static_cast<int32_t>(analog ? e.psx_mask : (e.psx_mask | e.dpad_mask));
    return word;
}

// A name that is not in the map yields the map's first entry, so callers must pass names spelled
// exactly as the map has them.
const PsxButtonMap &entry(const ControllerMap &map, const char *name) {
    for (const PsxButtonMap &e : map)
        if (std::strcmp(e.name, name) == 0) return e;
    return map[0];
}

// An entry with a second source fails this test, because the raw axis alone would then miss what
// the other source does.
bool is_exactly(const PsxButtonMap &e, uint32_t kind, uint32_t axis) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].code == axis;
}

// One stick: the raw axes through the stick law when its four entries are
// the natural axis halves, else full deflection from whichever is active.
void stick(QvSdlGamepad *pad, const ControllerMap &map, int32_t threshold, const char *const names[4], int x_axis,
           uint8_t *ox, uint8_t *oy) {
    const PsxButtonMap &up = entry(map, names[0]), &down = entry(map, names[1]), &left = entry(map, names[2]),
                       &right = entry(map, names[3]);
    // Relies on a stick's vertical axis following its horizontal one: 0 and 1 for the left stick,
    // 2 and 3 for the right.
    const uint32_t y_axis = static_cast<uint32_t>(x_axis + 1);
    if (is_exactly(up, kPadSourceAxisNegative, y_axis) && is_exactly(down, kPadSourceAxisPositive, y_axis) &&
        is_exactly(left, kPadSourceAxisNegative, static_cast<uint32_t>(x_axis)) &&
        is_exactly(right, kPadSourceAxisPositive, static_cast<uint32_t>(x_axis))) {
        psx_stick_to_dualshock(qv_sdl_get_gamepad_axis(pad, x_axis), qv_sdl_get_gamepad_axis(pad, x_axis + 1),
                               threshold, controller_maps().anti_deadzone, ox, oy);
        return;
    }
    *ox = *oy = 128;
    // Passing analog as false lets stick axes count here, since this path may have to read a
    // remapped stick. Later lines overwrite earlier ones, so right wins over left and down over up
    // when both are active.
    if (entry_active(pad, left, threshold, false, 0)) *ox = 0;
    if (entry_active(pad, right, threshold, false, 0)) *ox = 255;
    if (entry_active(pad, up, threshold, false, 0)) *oy = 0;
    if (entry_active(pad, down, threshold, false, 0)) *oy = 255;
}

constexpr const char *kLeftNames[4] = {"ls_up", "ls_down", "ls_left", "ls_right"};
constexpr const char *kRightNames[4] = {"rs_up", "rs_down", "rs_left", "rs_right"};

// Visits every connected gamepad (opened when SDL has not opened it yet);
// the list is asked for again at each step.
template <class Fn> void for_each_gamepad(Fn &&fn) {
    // Only the count is kept from this list, which is freed at once. The callback returns true to
    // end the walk and false to go on to the next pad.
    int count = 0;
    qv_sdl_free(qv_sdl_get_joysticks(&count));
    for (int i = 0; i < count; i++) {
        const uint32_t id = psx_sdl_joystick_id_for_index(i);
        if (id == 0 || !qv_sdl_is_gamepad(id)) continue;
        QvSdlGamepad *pad = qv_sdl_get_gamepad_from_id(id);
        if (!pad) pad = qv_sdl_open_gamepad(id);
        if (pad && fn(id, pad)) return;
    }
}

// Stops at the first held button, both inside a pad and across pads. It reads raw buttons, so the
// maps and claimed buttons play no part.
bool any_pad_button_held() {
    bool held = false;
    for_each_gamepad([&](uint32_t, QvSdlGamepad *pad) {
        for (int b = 0; b < QV_SDL_GAMEPAD_BUTTON_COUNT && !held; b++) held = qv_sdl_get_gamepad_button(pad, b) != 0;
        return held;
    });
    return held;
}

void set_sticks(uint8_t dst[4], uint8_t v) { std::memset(dst, v, 4); }

// The map a connected pad of developer input selects by its own GUID.
const ControllerMap &map_of_pad(QvSdlGamepad *pad) {
    // The map lookup takes a player, so a temporary one is built carrying just the pad's GUID and
    // pad mode 1.
    PlayerInput tmp{};
    char guid[QV_SDL_GUID_TEXT];
    qv_sdl_get_gamepad_guid(pad, guid, sizeof guid);
    std::snprintf(tmp.device_guid, sizeof tmp.device_guid, "%s", guid);
    tmp.pad_mode = 1;
    return controller_map_for(tmp);
}

// Measures the distance from the centre, not each axis alone: 6000 on both axes is about 8485 and
// passes a threshold of 8000. Doubles are needed because two axes at -32768 give squares summing
// to 2147483648, one more than a 32-bit int holds.
bool left_stick_beyond(QvSdlGamepad *pad, int32_t threshold) {
    const double x = qv_sdl_get_gamepad_axis(pad, 0), y = qv_sdl_get_gamepad_axis(pad, 1);
    return std::sqrt(x * x + y * y) > threshold;
}

// The d-pad of a map on a pad as an analog pad sees it: trigger axes count,
// stick axes do not.
bool map_presses_dpad(QvSdlGamepad *pad, const ControllerMap &map, int32_t threshold) {
    // A pressed direction clears its bit, so anything other than all four bits set means at least
    // one is down.
    return (map_word(pad, map, threshold, true, 0) & kDpadBits) != kDpadBits;
}

bool open_gamepad_player(const PadSources *sources, const PlayerInput *player) {
    return sources->has_device && player && player->device_kind == PLAYER_DEVICE_GAMEPAD && player->gamepad;
}

// Host callbacks of the resolve chain.
int host_capture_local(void *, int slot, PsxNetPad *out, int guarded) {
    // Leaves force_sticks at 0, so the sticks follow the presented mode. A guarded capture still
    // reports the right pad type, but with neutral input.
    return capture_pad_slot_view(slot, out, guarded != 0, 0);
}

int host_pad(void *, int slot, uint16_t *buttons, uint8_t sticks[4]) {
    if (slot != 0) return 0;
    PsxNetPad tmp;
    // Forces the sticks, so the host's stick positions come back even while the port presents a
    // digital pad. The word then leaves stick axes out of the d-pad. Either output pointer may be
    // null.
    if (!capture_pad_slot_view(0, &tmp, 0, 1)) return 0;
    if (buttons) *buttons = tmp.buttons;
    if (sticks) std::memcpy(sticks, tmp.sticks, 4);
    return 1;
}

int host_source_sample(void *, int slot, ZUVUraControllerState *state, int *release) {
    int32_t released = 0;
    const int32_t got = mod_controller_source_sample(slot, state, &released);
    if (release) *release = released;
    return got;
}

int host_pad_transform(void *, int slot, const ZUVUraPadFrame *frame, const ZUVUraPadOutput *current,
                       ZUVUraPadOutput *result) {
    return mod_pad_transform_run(slot, frame, current, result);
}

// True when the slot sits on a multitap that is not set to analog. Such a slot is held to digital
// whatever a policy or mod source asks for.
bool digital_multitap(int slot) { return sio_pad_on_multitap(slot) && !sio_get_multitap_analog(); }

void host_mouse_reset(void *) { psx_local_mouse_reset(); }

void host_mouse_fold(void *, int valid, int type, uint16_t buttons, uint8_t *rx, uint8_t *ry) {
    psx_local_mouse_pad(valid != 0, type != 0, buttons, rx, ry);
}

// Filled by position, so the order must match the fields of PadExternalHost. The user pointer is
// null because these callbacks ignore it.
const PadExternalHost kHost = {
    nullptr,          pad_ext_guard_active, host_capture_local,  host_source_sample,
    pad_ext_source_release, pad_ext_source_resolve, host_mouse_reset, host_mouse_fold,
    pad_ext_host_extras,  host_pad_transform, host_pad,
};

} // namespace

extern "C" {

// Without a player or an open gamepad the result is -1, meaning nothing is pressed, so it can be
// ANDed with other words. The analog argument affects gamepads only.
int32_t pad_buttons_for(const PlayerInput *player, int player_no, int analog) {
    if (!player) return -1;
    if (player->device_kind == PLAYER_DEVICE_KEYBOARD) return psx_keybinds_pad_word(keyboard(), player_no);
    if (player->device_kind != PLAYER_DEVICE_GAMEPAD || !player->gamepad) return -1;
    // Host events can claim buttons of player 1's pad alone; other players pass no claims.
    const uint32_t claimed = player_no == 1 ? host_events_p1_claimed_buttons() : 0;
    return map_word(player->gamepad, controller_map_for(*player), host_players_deadzone(), analog != 0, claimed);
}

// Returns without writing when there is no open gamepad, which is why the caller has to centre the
// bytes first.
void pad_sticks_for(const PlayerInput *player, uint8_t out[4]) {
    if (!player || !player->gamepad || !out) return;
    const ControllerMap &map = controller_map_for(*player);
    const int32_t threshold = host_players_deadzone();
    stick(player->gamepad, map, threshold, kLeftNames, 0, &out[0], &out[1]);
    stick(player->gamepad, map, threshold, kRightNames, 2, &out[2], &out[3]);
}

void dev_any_controller_sticks(uint8_t out[4]) {
    for_each_gamepad([&](uint32_t, QvSdlGamepad *pad) {
        uint8_t s[4];
        psx_stick_to_dualshock(qv_sdl_get_gamepad_axis(pad, 0), qv_sdl_get_gamepad_axis(pad, 1), host_players_deadzone(),
                               controller_maps().anti_deadzone, &s[0], &s[1]);
        psx_stick_to_dualshock(qv_sdl_get_gamepad_axis(pad, 2), qv_sdl_get_gamepad_axis(pad, 3), host_players_deadzone(),
                               controller_maps().anti_deadzone, &s[2], &s[3]);
        // Each stick is written only when it is off centre, so a resting pad doesn't cancel
        // another pad or the value already in out. If several pads move the same stick, the last
        // one visited wins.
        if (s[0] != 128 || s[1] != 128) out[0] = s[0], out[1] = s[1];
        if (s[2] != 128 || s[3] != 128) out[2] = s[2], out[3] = s[3];
        return false;
    });
}

int pad_policy_stick_active(const PadSources *sources, const PlayerInput *player) {
    if (!sources) return 0;
    // The player's own pad is tried first; the walk over all pads happens only for developer
    // input. The assignment in the callback's return both records the result and ends the walk at
    // the first active pad.
    if (open_gamepad_player(sources, player) && left_stick_beyond(player->gamepad, host_players_deadzone()))
        return 1;
    if (!sources->any_device) return 0;
    bool active = false;
    for_each_gamepad([&](uint32_t, QvSdlGamepad *pad) { return active = left_stick_beyond(pad, host_players_deadzone()); });
    return active ? 1 : 0;
}

int pad_policy_dpad_active(const PadSources *sources, const PlayerInput *player, int player_no) {
    if (!sources) return 0;
    if (open_gamepad_player(sources, player) &&
        map_presses_dpad(player->gamepad, controller_map_for(*player), host_players_deadzone()))
        return 1;
    // With developer input on, the answer of the connected pads is final and the keyboard binds
    // below are not consulted.
    if (sources->any_device) {
        bool active = false;
        for_each_gamepad([&](uint32_t, QvSdlGamepad *pad) {
            return active = map_presses_dpad(pad, map_of_pad(pad), host_players_deadzone());
        });
        return active ? 1 : 0;
    }
    if (sources->keyboard) return psx_keybinds_dpad_active(keyboard(), player_no) != 0 ? 1 : 0;
    return 0;
}

void pad_ext_source_release(void *, int slot, PsxNetPad *out) {
    if (slot < 0 || slot >= HOST_PLAYERS || !out) return;
    const PlayerInput &p = *host_player(slot);
    const int mode = effective_player_mode_for_sio(&p, slot);
    const bool policy = controller_policy_installed(slot) != 0;
    // An installed policy decides the starting mode in place of the player's setting. Only mode 1
    // is presented as analog; the others give type 0.
    const int effective = policy ? static_cast<int>(controller_policy_initial_mode(slot)) : mode;
    // The slot counts as connected if the player has a device, or if it is slot 0 and developer
    // input may drive it.
    sio_set_pad_connected(slot, p.device_kind != PLAYER_DEVICE_NONE || (slot == 0 && dev_any_input_enabled()));
    sio_set_pad_config_capable(slot, policy ? controller_policy_config_capable(slot) != 0 : mode != 2 || p.is_wheel);
    *out = kNeutral;
    out->type = effective == 1 ? 1 : 0;
    out->valid = 1;
}

// Reads out->buttons without filling it from the state on the connected path, so the caller must
// have put the button word there beforehand.
void pad_ext_source_resolve(void *, int slot, const ZUVUraControllerState *state, int guarded, PsxNetPad *out) {
    if (slot < 0 || slot >= HOST_PLAYERS || !state || !out) return;
    const PlayerInput &p = *host_player(slot);
    // Only the low byte of each value is kept: 255 stays 255, but 256 would become 0.
    const uint8_t sticks[4] = {static_cast<uint8_t>(state->lx), static_cast<uint8_t>(state->ly),
                               static_cast<uint8_t>(state->rx), static_cast<uint8_t>(state->ry)};
    std::memcpy(out->sticks, sticks, 4);
    // A disconnected source still passes on its buttons and sticks, but marks the pad invalid and
    // unplugs the port.
    if (!mod_controller_source_connected(slot)) {
        out->buttons = static_cast<uint16_t>(state->buttons);
        out->valid = 0;
        out->type = state->analog != 0 ? 1 : 0;
        sio_set_pad_connected(slot, 0);
        return;
    }
    out->valid = 1;
    int mode = effective_player_mode_for_sio(&p, slot);
    // The order sets the priority: a policy override replaces the player's mode unless a digital
    // multitap is in the way, and a digital state from the source then forces mode 2 over both.
    const int32_t forced = controller_policy_mode_override(slot);
    if (forced >= 0 && !digital_multitap(slot)) mode = forced;
    if (state->analog == 0) mode = 2;
    const PadSources sources = {static_cast<uint8_t>(p.device_kind != PLAYER_DEVICE_NONE), 1,
                                static_cast<uint8_t>(slot == 0 && dev_any_input_enabled())};
    const int resolved = controller_policy_resolve_mode(slot, slot + 1, mode, &sources, &p, out->buttons, out->sticks);
    // Analog needs all three: an analog state, a port that allows it, and a policy result of 1.
    // Otherwise the sticks are centred so a digital pad carries no leftover position.
    if (state->analog != 0 && !digital_multitap(slot) && resolved == 1) {
        out->type = 1;
    } else {
        out->type = 0;
        set_sticks(out->sticks, 128);
    }
    // Blanking comes after the policy has seen the real input and the type is set, so the guard
    // hides presses without changing which kind of pad is presented.
    if (guarded) {
        set_sticks(out->sticks, 128);
        out->buttons = 0xFFFF;
    }
    sio_set_pad_connected(slot, 1);
    const bool policy = controller_policy_installed(slot) != 0;
    sio_set_pad_config_capable(slot, policy ? controller_policy_config_capable(slot) != 0 : mode != 2);
}

int pad_ext_guard_active(void *) {
    // With no guard window set, this returns before the button check, which would walk and
    // possibly open every connected gamepad.
    if (pad_guard_window().max_until == 0) return 0;
    return pad_guard_withholds(static_cast<uint32_t>(qv_sdl_get_ticks()), keyboard(), any_pad_button_held() ? 1 : 0);
}

void pad_ext_host_extras(void *, int slot, uint32_t *caps, uint32_t *l2, uint32_t *r2) {
    uint32_t c = 0, a = 0, b = 0;
    const PlayerInput &p = *host_player(0);
    if (slot == 0 && p.device_kind == PLAYER_DEVICE_GAMEPAD && p.gamepad) {
        // The bits are 1 for a gamepad, 2 for a left trigger and 4 for a right one. A pad with
        // both gives 7, and a trigger that is missing keeps the value 0.
        c = 1;
        if (qv_sdl_gamepad_has_axis(p.gamepad, 4)) c |= 2, a = psx_trigger_to_byte(qv_sdl_get_gamepad_axis(p.gamepad, 4));
        if (qv_sdl_gamepad_has_axis(p.gamepad, 5)) c |= 4, b = psx_trigger_to_byte(qv_sdl_get_gamepad_axis(p.gamepad, 5));
    }
    // The debug server's trigger override, then its host-pad layer, stand
    // for a host gamepad's triggers.
    int lt = 0, rt = 0;
    uint8_t hl = 0, hr = 0;
    // The trigger override adds 6, both triggers but no gamepad, while the host-pad layer adds 7.
    // Either one replaces values read from a real pad, and the second is asked only if the first
    // declines.
    if (slot == 0 && debug_server_get_trigger_override(&lt, &rt))
        c |= 6, a = static_cast<uint32_t>(lt), b = static_cast<uint32_t>(rt);
    else if (slot == 0 && debug_server_get_host_pad(nullptr, nullptr, &hl, &hr))
        c |= 7, a = hl, b = hr;
    if (caps) *caps = c;
    if (l2) *l2 = a;
    if (r2) *r2 = b;
}

int capture_pad_slot_view(int slot, PsxNetPad *out, int neutral, int force_sticks) {
    if (!out || slot < 0 || slot >= HOST_PLAYERS) return 0;
    neutral = neutral || psx_host_ui_capture_active();
    *out = kNeutral;
    const PlayerInput &p = *host_player(slot);
    const int pn = slot + 1;
    const bool any = dev_any_input_enabled() && slot == 0;
    // Here out has already been set to neutral with valid 0, unlike the bad-argument return above,
    // which leaves it untouched.
    if (!any && p.device_kind == PLAYER_DEVICE_NONE) return 0;
    const uint8_t *keys = keyboard();
    const int mode = effective_player_mode_for_sio(&p, slot);
    uint8_t sticks[4] = {128, 128, 128, 128};
    const bool policy = controller_policy_installed(slot) != 0;
    // An installed policy needs the stick positions to make its decision, so they are read even
    // when the player's mode is not 1. They are centred again further down if the final
    // presentation has no use for them.
    if (mode == 1 || p.is_wheel || policy || force_sticks) {
        if (p.device_kind == PLAYER_DEVICE_KEYBOARD) psx_keybinds_sticks(keys, pn, sticks);
        else if (p.device_kind == PLAYER_DEVICE_GAMEPAD && p.gamepad) pad_sticks_for(&p, sticks);
    }
    // A first reading, made as an analog pad, for the policy alone. It keeps stick movement from
    // looking like a d-pad press; the word that is reported is read again once the mode is known.
    const int32_t pre = p.device_kind != PLAYER_DEVICE_NONE ? pad_buttons_for(&p, pn, 1) : 0xFFFF;
    const PadSources sources = {static_cast<uint8_t>(p.device_kind != PLAYER_DEVICE_NONE), 1,
                                static_cast<uint8_t>(any)};
    int resolved = controller_policy_resolve_mode(slot, pn, mode, &sources, &p, static_cast<uint16_t>(pre), sticks);
    int type;
    bool analog_buttons, sticks_used;
    if (resolved == 1) {
        type = p.is_wheel ? 2 : 1;
        analog_buttons = sticks_used = true;
    } else {
        type = p.is_wheel ? 2 : 0;
        // A wheel, or a caller that asked for sticks, gets its axes as stick bytes, so they must
        // not press the d-pad too.
        analog_buttons = p.is_wheel || force_sticks;
        sticks_used = force_sticks != 0;
        resolved = 0;
    }
    // Placed after the mode is resolved so that a withheld frame keeps the same type and only its
    // input goes neutral.
    if (neutral) {
        *out = kNeutral;
        out->type = static_cast<uint8_t>(type);
        out->valid = 1;
        return 1;
    }
    int32_t buttons = p.device_kind != PLAYER_DEVICE_NONE ? pad_buttons_for(&p, pn, analog_buttons) : 0xFFFF;
    // ANDing active-low words joins their presses: 0xFFFE with 0xFFF7 gives 0xFFF6, both buttons
    // down. The player's keyboard binds therefore work beside a gamepad.
    buttons &= psx_keybinds_pad_word(keys, pn);
    if (any) {
        for_each_gamepad([&](uint32_t, QvSdlGamepad *pad) {
            buttons &= map_word(pad, map_of_pad(pad), host_players_deadzone(), analog_buttons, 0);
            return false;
        });
        // The keyboard goes first, so a pad stick that is off centre overrides it and a resting
        // one leaves it alone.
        if (sticks_used) {
            psx_keybinds_sticks(keys, pn, sticks);
            dev_any_controller_sticks(sticks);
        }
    } else if (sticks_used) {
        psx_keybinds_sticks(keys, pn, sticks);
    }
    // A wheel keeps its axes even when the policy resolves to digital. For other pads, sticks that
    // were read only for the policy are dropped here.
    const bool keep = sticks_used ? (resolved == 1 || p.is_wheel || force_sticks) : p.is_wheel != 0;
    if (!keep) set_sticks(sticks, 128);
    out->buttons = static_cast<uint16_t>(buttons);
    std::memcpy(out->sticks, sticks, 4);
    if (psx_host_ui_capture_active()) *out = kNeutral;
    out->type = static_cast<uint8_t>(type);
    out->valid = 1;
    return 1;
}

const PadExternalHost *pad_sampling_host(void) { return &kHost; }

void apply_input_override_to_sio(uint16_t word) {
    sio_set_pad_state_slot(0, word);
    const PlayerInput &p = *host_player(0);
    // Developer input without a player device counts as mode 1; otherwise the player's own setting
    // applies.
    const int mode = p.device_kind == PLAYER_DEVICE_NONE && dev_any_input_enabled() ? 1 : p.pad_mode;
    bool analog = mode == 1;
    if (controller_policy_installed(0)) {
        // No gamepad is involved: the d-pad activity is the forced word's.
        const uint32_t requested = mode == 2 ? 2 : 1;
        // The sticks are given as centred because a forced word carries no stick position, and any
        // requested mode other than 2 is passed as 1.
        const ZUVUraControllerPolicyQuery q = {
            48, 1, 0, requested, requested, 0, (word & kDpadBits) != kDpadBits ? 1u : 0u, word, 128, 128, 128, 128};
        analog = controller_policy_ask(0, mode, &q) == 1;
    }
    uint8_t x = 128, y = 128;
    int type = 0;
    // For example, 0xFF9F has right and down pressed and gives x 255, y 255, while 0xFFFF leaves
    // both at 128. A digital pad keeps the centre whatever the word says.
    if (analog) {
        // Pressed bits are clear; right beats left, down beats up.
        x = !(word & 0x0020) ? 255 : !(word & 0x0080) ? 0 : 128;
        y = !(word & 0x0040) ? 255 : !(word & 0x0010) ? 0 : 128;
        type = 1;
    }
    // Comes last so that a wheel stays type 2 whatever the mode or policy chose.
    if (p.is_wheel) type = 2;
    sio_set_pad_sticks(0, x, y, 128, 128);
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, word, x, y, 128, 128, static_cast<uint8_t>(type));
}

void sample_pad_into_sio(void) {
    uint16_t word = 0xFFFF;
    // A forced word bypasses the resolve chain completely, so the mouse is reset here and the
    // frame ends without the logging below.
    if (psx_selfcheck_mash_override(&word)) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(word);
        return;
    }
    // Taken before the pad is resolved, so the note and the log below both carry the frame number
    // from the start of this sample. It is 0 when the consumer is off.
    const uint32_t sim = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
    PsxNetPad pad = kNeutral;
    // Without a pad the port keeps its last state, and nothing is noted for this frame.
    if (!pad_ext_resolve(&kHost, 0, &pad)) return;
    psx_pad_apply_to_sio(0, &pad);
    psx_selfcheck_note_pad(0, pad.buttons, pad.sticks[0], pad.sticks[1], pad.sticks[2], pad.sticks[3], pad.type);
    if (psx_start_consumer_enabled()) psx_start_consumer_note(0, sim, pad.buttons);
    // Follows Start through three stages: the raw device, the resolved pad and the port. The port
    // is read back after the apply above, so a difference shows where a press was lost. Gamepad
    // button 6 is read directly, past the controller map.
    if (psx_start_bisect_enabled()) {
        const PlayerInput &p = *host_player(0);
        int host_start = 0;
        if (p.device_kind == PLAYER_DEVICE_GAMEPAD && p.gamepad) host_start = qv_sdl_get_gamepad_button(p.gamepad, 6);
        else if (p.device_kind == PLAYER_DEVICE_KEYBOARD)
            host_start = !(psx_keybinds_pad_word(keyboard(), 1) & 0x0008);
        const int pad_start = !(pad.buttons & 0x0008);
        const int port_start = !(sio_get_pad_buttons_slot(0) & 0x0008);
        psx_start_bisect_log("offline", sim, host_start, pad_start, pad_start, port_start, 1, 0, 0);
    }
}

} // extern "C"
