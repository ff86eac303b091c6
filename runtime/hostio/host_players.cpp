// Player 1's devices: the device text, choosing and re-opening the gamepad
// as devices come and go, the report to the serial port, closing, and the
// per-VBlank rumble and JogCon step. Every walk over the connected
// gamepads asks SDL for the list again at each step, so a device that
// disappears mid-walk reads as instance 0 and is skipped.
#include "hostio/host_players.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/controller_map.h"
#include "host/session_apply.h"
#include "hostio/controller_policy.h"
#include "hostio/host_io.h"
#include "hostio/local_mouse.h"
#include "hostio/mod_pad_transform.h"
#include "hostio/psx_stick.h"
#include "netplay/netplay.h"
#include "sio/sio.h"

namespace {

// The module's state: the players, the rumble step's VBlank count with the
// mod's request laid over the game's motors, and the force-feedback
// inversion setting.
struct PlayersState {
    // The record starts with no device, pad mode 1 and both instance ids at PLAYER_NO_INSTANCE
    // rather than 0, because 0 is how a failed lookup reads. The haptic's effect ids start at -1,
    // since values from 0 up count as existing effects.
    PlayerInput players[HOST_PLAYERS] = {{PLAYER_DEVICE_NONE, "", 1, nullptr, PLAYER_NO_INSTANCE,
                                          PLAYER_NO_INSTANCE, 0, 0, 0, 0, 0, {nullptr, -1, -1}, 0, 0, 0, 0}};
    ModRumble mod_rumble;
    // Advances once per rumble_ffb_update call and serves only as the clock that ages a mod's
    // rumble request.
    int32_t rumble_vblank;
    int jogcon_ffb_invert;
};
PlayersState s_players;

// Tokens must be lower case, because they are searched for inside a lowered copy of the gamepad's
// name. A match anywhere in the name is enough.
constexpr const char *kWheelTokens[] = {"wheel", "g29",  "g920", "g923", "g27",       "g25",          "driving force",
                                        "t150",  "t300", "t500", "t248", "tx racing", "thrustmaster", "fanatec",
                                        "moza"};

// Returns the lowered text for comparing keywords, and hands back the trimmed text with its case
// intact, which a GUID needs since it is later compared exactly. Null text counts as empty.
std::string trimmed_lower(const char *text, std::string *trimmed) {
    std::string t = trim_copy(text ? text : "");
    if (trimmed) *trimmed = t;
    for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Text that is neither empty nor one of the two keywords counts as a gamepad, so a GUID lands here
// as well as "auto" or a misspelt word.
int device_kind_of(const std::string &lower) {
    if (lower.empty() || lower == "none") return PLAYER_DEVICE_NONE;
    if (lower == "keyboard") return PLAYER_DEVICE_KEYBOARD;
    return PLAYER_DEVICE_GAMEPAD;
}

// Text longer than 39 characters is cut to leave room for the terminator, and null gives an empty
// GUID.
void copy_guid(char (&dst)[40], const char *src) { std::snprintf(dst, sizeof dst, "%s", src ? src : ""); }

// Chooses among the connected gamepads and opens one.
void open_best_gamepad(PlayerInput &p) {
    // Three ranks of candidate: the preferred instance, then the first gamepad with the wanted
    // GUID, then the first gamepad found.
    int chosen = -1, first_guid = -1, first_any = -1;
    int count = 0;
    // This list is wanted only for its count, so it is freed at once; the walk looks each id up
    // again.
    qv_sdl_free(qv_sdl_get_joysticks(&count));
    for (int i = 0; i < count; i++) {
        const uint32_t id = psx_sdl_joystick_id_for_index(i);
        if (id == 0 || !qv_sdl_is_gamepad(id)) continue;
        char guid[QV_SDL_GUID_TEXT];
        qv_sdl_get_joystick_guid_for_id(id, guid, sizeof guid);
        const bool guid_matches = p.device_guid[0] && std::strcmp(guid, p.device_guid) == 0;
        // A matching instance id is not enough when a GUID is wanted too: both must agree, or the
        // walk goes on and the device can win only by a lower rank.
        if (id == p.preferred_instance_id && (!p.device_guid[0] || guid_matches)) {
            chosen = i;
            break;
        }
        if (guid_matches && first_guid < 0) first_guid = i;
        if (first_any < 0) first_any = i;
    }
    if (chosen < 0) chosen = first_guid >= 0 ? first_guid : first_any;
    if (chosen < 0) return;
    // The id is looked up again because the list may have changed since the walk; a position that
    // has vanished gives 0 and nothing is opened.
    const uint32_t id = psx_sdl_joystick_id_for_index(chosen);
    QvSdlGamepad *pad = id ? qv_sdl_open_gamepad(id) : nullptr;
    if (!pad) return;
    p.gamepad = pad;
    const uint32_t joy = qv_sdl_get_gamepad_id(pad);
    // The opened instance becomes the preferred one, so a later re-open picks the same device
    // while it stays connected.
    p.instance_id = p.preferred_instance_id = joy ? joy : PLAYER_NO_INSTANCE;
    char guid[QV_SDL_GUID_TEXT];
    qv_sdl_get_gamepad_guid(pad, guid, sizeof guid);
    // From here the record wants this GUID even if it accepted any gamepad before. If no such
    // device is found on a later re-open, the first gamepad still serves.
    copy_guid(p.device_guid, guid);
    const char *name = qv_sdl_get_gamepad_name(pad);
    p.is_wheel = name && psx_controller_name_is_wheel(name) ? 1 : 0;
    std::printf("quorvalen runtime: opened controller for slot %d (instance %d): %s\n", 1,
                static_cast<int>(p.instance_id), name ? name : "(unnamed)");
    if (p.is_wheel) std::printf("quorvalen runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
    // Clearing this makes the next rumble step treat the motors as changed, so the new pad gets a
    // first command even when both motors are off.
    p.rumble_sent = 0;
    p.rumble_error_reported = 0;
}

// Tells the serial port about the pad in rising priority: the pad mode or an installed policy's
// initial mode, then a wheel, then a mod transform's type. The config-capable flag is set first
// from the mode or policy, and the branches below may raise it to 1 but never lower it.
void report_to_sio(const PlayerInput &p) {
    const int mode = effective_player_mode_for_sio(&p, 0);
    const bool policy = controller_policy_installed(0) != 0;
    const int effective = policy ? static_cast<int>(controller_policy_initial_mode(0)) : mode;
    sio_set_pad_connected(0, p.device_kind != PLAYER_DEVICE_NONE);
    sio_set_pad_config_capable(0, policy ? (controller_policy_config_capable(0) != 0) : (mode != 2 || p.is_wheel));
    int type;
    const int t = mod_pad_transform_initial_type(0);
    if (t >= 0) {
        type = t;
        if (t == 1 || t == 2) sio_set_pad_config_capable(0, 1);
    } else if (p.is_wheel) {
        type = 2;
        sio_set_pad_config_capable(0, 1);
    } else if (effective == 1) {
        type = 1;
        sio_set_pad_config_capable(0, 1);
    } else {
        type = 0;
    }
    // The four 128s put both sticks at their centre until real samples arrive.
    sio_set_pad_type(0, type, 128, 128, 128, 128);
}

} // namespace

extern "C" {

int psx_controller_name_is_wheel(const char *name) {
    if (!name || !*name) return 0;
    std::string whole(name);
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (char &c : whole) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *token : kWheelTokens)
        if (whole.find(token) != std::string::npos) return 1;
    return 0;
}

// Only the wish is recorded here: an open gamepad stays open until refresh_player_devices compares
// it with the new record. " Auto " gives a gamepad with an empty GUID, while an unrecognised word
// is kept as the GUID in its own case.
void set_player_device(PlayerInput *player, const char *device_text, int pad_mode) {
    if (!player) return;
    player->device_guid[0] = '\0';
    player->pad_mode = pad_mode;
    std::string trimmed;
    const std::string lower = trimmed_lower(device_text, &trimmed);
    player->device_kind = static_cast<uint32_t>(device_kind_of(lower));
    if (player->device_kind == PLAYER_DEVICE_GAMEPAD && lower != "auto" && lower != "gamepad" && lower != "controller")
        copy_guid(player->device_guid, trimmed.c_str());
}

int launcher_source_from_device(const char *device_text) { return device_kind_of(trimmed_lower(device_text, nullptr)); }

uint32_t psx_sdl_joystick_id_for_index(int index) {
    int count = 0;
    uint32_t *ids = qv_sdl_get_joysticks(&count);
    const uint32_t id = ids && index >= 0 && index < count ? ids[index] : 0;
    qv_sdl_free(ids);
    return id;
}

// A slot on a multitap without analog support is digital (2) whatever the player asked for.
// Without a player record the answer is analog (1).
int effective_player_mode_for_sio(const PlayerInput *player, int slot) {
    if (sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) return 2;
    return player ? player->pad_mode : 1;
}

int32_t host_players_deadzone(void) {
    const int d = QuorvalenV4::host_runtime_config().controller_deadzone;
    // For example, -5 becomes 0 and 40000 becomes 32767.
    return d < 0 ? 0 : d > 32767 ? 32767 : d;
}

// Stops output before closing the handle that carries it: the force effect before the haptic, the
// motors before the gamepad. Each handle and flag is reset, so closing twice does no harm. The
// device kind, GUID and preferred instance stay, which lets refresh_player_devices open the same
// device again.
void close_player(PlayerInput *player) {
    if (!player) return;
    PsxJogconFfbBackend backend{};
    psx_jogcon_player_backend(&backend, &player->jogcon_haptic);
    if (player->jogcon_ffb_active && backend.stop) backend.stop(backend.user);
    player->jogcon_effect_constant = 0;
    player->jogcon_effect_spring = 0;
    player->jogcon_ffb_active = 0;
    psx_jogcon_haptic_close(&player->jogcon_haptic);
    // The next gamepad gets its own single attempt at opening a haptic device.
    player->jogcon_haptic_tried = 0;
    if (player->gamepad) {
        if (player->rumble_small_sent || player->rumble_large_sent) qv_sdl_rumble_gamepad(player->gamepad, 0, 0, 0);
        qv_sdl_close_gamepad(player->gamepad);
        player->gamepad = nullptr;
        player->instance_id = PLAYER_NO_INSTANCE;
    }
    player->rumble_small_sent = player->rumble_large_sent = 0;
    player->rumble_sent = player->rumble_error_reported = 0;
    player->is_wheel = 0;
}

// Run this after the player's settings change or a device comes or goes. A gamepad that still fits
// stays open, so its rumble and force-feedback state carries on; otherwise it is closed before
// another is chosen.
void refresh_player_devices(void) {
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active() != 0;
    PlayerInput &p = s_players.players[0];
    bool keep = false;
    if (p.gamepad) {
        const bool connected = qv_sdl_gamepad_connected(p.gamepad) != 0;
        char guid[QV_SDL_GUID_TEXT];
        qv_sdl_get_gamepad_guid(p.gamepad, guid, sizeof guid);
        // An empty GUID on either side counts as a match, so a pad that reports none is not closed
        // and opened again on each refresh.
        keep = p.device_kind == PLAYER_DEVICE_GAMEPAD && connected &&
               (!p.device_guid[0] || !guid[0] || std::strcmp(guid, p.device_guid) == 0);
        if (!keep) close_player(&p);
    }
    if (!keep) {
        // If no gamepad can be opened the kind stays gamepad, and a later refresh tries again.
        if (p.device_kind == PLAYER_DEVICE_GAMEPAD) open_best_gamepad(p);
        else close_player(&p);
    }
    // While netplay is active the emulated port keeps the pad type and connection it already has,
    // whatever happens to the host's devices.
    if (!netplay) report_to_sio(p);
}

PlayerInput *host_player(int slot) { return slot >= 0 && slot < HOST_PLAYERS ? &s_players.players[slot] : nullptr; }

void host_players_set_mod_rumble(int small_on, uint8_t large) {
    // Stamped with the count of the last step. Since the step counts up before comparing, a
    // request stamped at 100 is applied at steps 101 to 107 and has lapsed at 108.
    s_players.mod_rumble = ModRumble{static_cast<uint8_t>(small_on != 0), large, 1, s_players.rumble_vblank};
}

void host_players_clear_mod_rumble(void) { s_players.mod_rumble = ModRumble{}; }

const ModRumble *host_players_mod_rumble(void) { return &s_players.mod_rumble; }

void host_players_set_jogcon_ffb_invert(int invert) { s_players.jogcon_ffb_invert = invert != 0; }

int p1_host_axis_value(void *, int axis) {
    const PlayerInput &p = s_players.players[0];
    // Without a gamepad, or for an axis outside 0..5, the answer is 0, the same as a stick at
    // rest.
    if (!p.gamepad || axis < 0 || axis > 5) return 0;
    return qv_sdl_get_gamepad_axis(p.gamepad, axis);
}

void host_players_close(void) {
    for (PlayerInput &p : s_players.players) close_player(&p);
}

void host_players_reset_for_tests(void) {
    // Handles must be closed before the assignment below, which would otherwise overwrite the only
    // pointers to them.
    host_players_close();
    s_players = PlayersState{};
}

void host_players_configure(const char *device_text, int pad_mode, int pad_index) {
    PlayerInput &p = s_players.players[0];
    set_player_device(&p, device_text, pad_mode);
    // The 1-based index is stored less one as the wanted instance id, so 3 becomes 2. An index of
    // 0 or below leaves no preference.
    p.preferred_instance_id = pad_index >= 1 ? static_cast<uint32_t>(pad_index - 1) : PLAYER_NO_INSTANCE;
}

void host_players_report_unreachable(int player, const char *device_text) {
    std::printf("quorvalen runtime: player %d's input device (%s) is unavailable: this build's console has "
                "controller port 1 only\n",
                player, device_text && *device_text ? device_text : "none");
}

void host_players_first_report(void) {
    const PlayerInput &p = s_players.players[0];
    const int mode = effective_player_mode_for_sio(&p, 0);
    // Unlike the later reports, development input alone is enough to make the pad count as
    // connected.
    sio_set_pad_connected(0, p.device_kind != PLAYER_DEVICE_NONE || dev_any_input_enabled());
    sio_set_pad_analog(0, mode == 1, 128, 128, 128, 128);
    sio_set_pad_config_capable(0, mode != 2);
}

void host_players_input_start(const char *argv0) {
    load_input_config(argv0);
    // input.ini's own dead zone is the file's; the session's is the one in force.
    const InputIniValues &ini = input_ini_values();
    if (ini.has_deadzone && ini.deadzone != host_players_deadzone())
        std::printf("quorvalen input: input.ini [controller] deadzone %d not used: the stick dead zone is the "
                    "session's (%d)\n",
                    static_cast<int>(ini.deadzone), static_cast<int>(host_players_deadzone()));
    refresh_player_devices();
}

// Compares the wanted motors with the last ones sent, but leaves the record alone;
// rumble_ffb_update stores the new values after sending.
int rumble_call_due(const PlayerInput *player, uint8_t small_motor, uint8_t large_motor, RumbleCall *out) {
    const bool on = small_motor || large_motor;
    const bool changed = !player->rumble_sent || small_motor != player->rumble_small_sent ||
                         large_motor != player->rumble_large_sent;
    // Each command lasts 100 ms, so running motors need it repeated at every step, while stopped
    // motors need a single command at the change.
    if (!changed && !on) return 0;
    if (out) {
        // Multiplying by 257 spreads 0..255 over the full 16 bits: 128 gives 32896 and 255 gives
        // 65535.
        out->low = static_cast<uint16_t>(large_motor * 257u);
        out->high = small_motor ? 0xFFFF : 0;
        out->ms = on ? 100u : 0u;
    }
    return 1;
}

// Meant to run once per VBlank, since the mod overlay's age is counted in calls.
void rumble_ffb_update(int trace) {
    s_players.rumble_vblank += 1;
    PlayerInput &p = s_players.players[0];
    // JogCon force feedback from the game's motor command.
    uint8_t cmd = 0, strength = 0;
    const bool jogcon = psx_jogcon_ffb_player_enabled() && sio_get_pad_analog(0) == 2;
    if (jogcon) {
        sio_get_pad_jogcon_motor(0, &cmd, &strength);
        // The flag is set before the attempt, so a gamepad without a usable haptic device is asked
        // once and not at every step.
        if (p.gamepad && !p.jogcon_haptic_tried) {
            p.jogcon_haptic_tried = 1;
            if (psx_jogcon_haptic_open(&p.jogcon_haptic, p.gamepad))
                std::printf("quorvalen runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring "
                            "%s)\n",
                            1, p.jogcon_haptic.constant_effect >= 0 ? "yes" : "no",
                            p.jogcon_haptic.spring_effect >= 0 ? "yes" : "no");
        }
    }
    PsxJogconFfbBackend backend{};
    psx_jogcon_player_backend(&backend, &p.jogcon_haptic);
    PsxJogconFfb effect{0, 0};
    // The low four bits of the command choose the effect: 0 none, 1 and 2 a constant force in
    // opposite directions, anything higher a spring.
    const int c = cmd & 0xF;
    // Scales a strength of 0..15 to 0..32767; 8 gives 17475. The product is taken before the
    // division to keep precision.
    const int f = (strength & 0xF) * 32767 / 15;
    if (jogcon && c != 0 && f != 0) {
        if (c <= 2) {
            int force = c == 1 ? f : -f;
            if (s_players.jogcon_ffb_invert) force = -force;
            effect.constant = static_cast<int16_t>(force);
        } else {
            effect.spring = static_cast<uint16_t>(f);
        }
        if (backend.play) backend.play(backend.user, &effect, 120);
        p.jogcon_ffb_active = 1;
    } else if (p.jogcon_ffb_active) {
        // Reached once when a force ends, because the flag is cleared with it; later idle steps
        // send nothing.
        if (backend.stop) backend.stop(backend.user);
        p.jogcon_ffb_active = 0;
    }
    // Must be compared before the new values are stored, or a change would never be traced.
    const bool ffb_changed = effect.constant != p.jogcon_effect_constant || effect.spring != p.jogcon_effect_spring;
    p.jogcon_effect_constant = effect.constant;
    p.jogcon_effect_spring = effect.spring;
    if (trace && ffb_changed)
        std::printf("quorvalen ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1, cmd,
                    strength, effect.constant, effect.spring, p.jogcon_haptic.device ? "wheel" : "none");

    // Motors, with a mod's request laid over the game's.
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    // The unsigned difference stays right when the counter wraps, and a stamp ahead of the counter
    // gives a huge value that counts as lapsed.
    if (s_players.mod_rumble.active &&
        static_cast<uint32_t>(s_players.rumble_vblank - s_players.mod_rumble.vblank) < 8u) {
        // The mod can only add to the game's rumble: with a mod value of 100, a game value of 40
        // becomes 100 and one of 200 stays.
        if (s_players.mod_rumble.small_on && !small) small = 255;
        if (s_players.mod_rumble.large > large) large = s_players.mod_rumble.large;
    }
    const bool changed = !p.rumble_sent || small != p.rumble_small_sent || large != p.rumble_large_sent;
    if (!p.gamepad) {
        if (trace && changed) std::printf("quorvalen rumble: slot=%d small=%u large=%u host=none\n", 1, small, large);
    } else {
        RumbleCall call{};
        // A refusal is printed once per opened gamepad, though later commands are still tried.
        if (rumble_call_due(&p, small, large, &call) &&
            !qv_sdl_rumble_gamepad(p.gamepad, call.low, call.high, call.ms) && !p.rumble_error_reported) {
            p.rumble_error_reported = 1;
            std::fprintf(stderr, "quorvalen runtime: controller for slot %d rejected rumble: %s\n", 1,
                         qv_sdl_get_error());
        }
        if (trace && changed) std::printf("quorvalen rumble: slot=%d small=%u large=%u\n", 1, small, large);
    }
    // Recorded even without a gamepad or after a refusal, so the trace prints only when the motors
    // change.
    p.rumble_small_sent = small;
    p.rumble_large_sent = large;
    p.rumble_sent = 1;
}

} // extern "C"
