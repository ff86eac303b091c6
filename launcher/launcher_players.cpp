// The per-player operations of the launcher model: input sources, pad
// modes and dead zones, the capture of keys, gamepad buttons and hotkeys
// (with the map-all walk over the PlayStation controls), and the multitap.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"

using launcher_util::put;

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// An out-of-range player becomes the nearest valid one (-1 becomes 0), so the result can index the
// per-player arrays directly.
int player(int p) { return clamp(p, 0, LAUNCHER_MAX_PLAYERS - 1); }

// The positions are the button indices that launcher_button_name takes; its bound of 12 has to
// match this table, as the bound of 18 has to match the hotkey names below.
const char *const kButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char *const kHotkeyNames[] = {"Fullscreen",      "Reset",          "Pause",          "Pause (dimmed)",
                                    "Fast-forward",    "Window bigger",  "Window smaller", "Volume up",
                                    "Volume down",     "FPS readout",    "Toggle renderer", "Solar level up",
                                    "Solar level down", "Resume live solar", "Rewind",     "Save states menu",
                                    "Open launcher",   "Fast-forward toggle"};

// A model without a profile or without a word is not "psx", which turns off map-all and the
// two-player limit for it.
bool psx(const LauncherModel *m) {
    return m->platform_profile && m->platform_profile->word && std::strcmp(m->platform_profile->word, "psx") == 0;
}

// The buttons a capture may fill: the profile's (at most 24), 12 without one.
int profile_buttons(const LauncherModel *m) {
    return m->platform_profile ? clamp(m->platform_profile->button_count, 0, LAUNCHER_CONTROLS) : 12;
}

// Keyboard players play on the D-pad, gamepad players on the sticks.
void follow_pad_mode(LauncherModel *m, int p) {
    if (!m->offers_pad_mode || !m->pad_mode_selectable || (m->platform_profile && m->platform_profile->pad_modes))
        return;
    // A player without a source keeps the mode last set.
    if (m->player_source[p] == LAUNCHER_SOURCE_KEYBOARD) m->player_pad_mode[p] = 2;
    else if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD) m->player_pad_mode[p] = 1;
}

// The zero ref is what marks "no particular gamepad", since 0 is also a possible gamepad id.
void clear_gamepad(LauncherModel *m, int p) {
    m->player_gamepad_id[p] = 0;
    m->player_gamepad_ref[p] = 0;
    m->player_gamepad_name[p][0] = '\0';
    m->player_gamepad_guid[p][0] = '\0';
}

// Button, assist, hotkey and camera captures exclude one another, so starting one clears the
// others. The map-all fields are left alone because the walk starts its own steps through here.
void start_capture(LauncherModel *m, int i, bool pad) {
    m->capture_index = i;
    m->capture_active = 1;
    m->capture_alt = 0;
    m->capture_mouse_ok = 1;
    m->capture_pad = pad;
    m->capture_assist = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 0;
}

// A gamepad source without a GUID does not count, and map-all then captures keys for that player.
bool pad_player(const LauncherModel *m, int p) {
    return m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD && m->player_gamepad_guid[p][0];
}

void capture_at(LauncherModel *m, int index, bool pad) {
    if (index >= 0 && index < profile_buttons(m)) start_capture(m, index, pad);
    else if (m->capture_active) m->capture_pad = pad; // only marks the running capture
}

// A capture goes to the binding files through the binding state.
void default_sink(LauncherModel *m, int p, int i, int pad, int value) {
    // The binding state numbers players from 1, the model from 0. A negative button goes out with
    // a 0 where a real one sends 1; keys choose their slot by capture_alt.
    if (pad) launcher_binds_set_pad_button(m, p + 1, i, value < 0 ? 0 : 1, value, 0);
    else launcher_binds_set_button_slot(m, p + 1, i, m->capture_alt ? 1 : 0, value);
}
// Where captures go (a test puts its own in), and the dead-zone label.
struct PlayersState {
    // The sink is called after the model's own arrays are updated, so a replacement can already
    // read the new value there.
    LauncherCaptureSink sink = default_sink;
    char deadzone_label[16] = {};
};
PlayersState s_players;

// A captured key or gamepad button, stored where the running capture of
// that kind points; the capture itself goes on until it is ended.
void store_capture(LauncherModel *m, bool pad, int value) {
    // A key that arrives during a gamepad capture is dropped, and so is a gamepad button during a
    // key capture. Input with no capture running changes nothing.
    if (!m || !m->capture_active || (m->capture_pad != 0) != pad) return;
    const int i = m->capture_index, p = player(m->selected_player);
    if (m->capture_assist) {
        // Assist binds belong to no player: they are stored in their own arrays and reach neither
        // the settings block nor the sink.
        if (i >= 0 && i < m->assist_action_count) (pad ? m->assist_pad_bind : m->assist_key_bind)[i] = value;
        return;
    }
    if (i < 0 || i >= launcher_model_active_button_count(m, p)) return;
    (pad ? m->pad_bind : m->key_bind)[p][i] = value;
    // Hosts that keep bindings in the settings block get a second copy there, so that the live
    // array and the block agree. The sink runs in both cases.
    if (m->binds_in_settings) (pad ? m->settings.pad_bind : m->settings.key_bind)[p][i] = value;
    s_players.sink(m, p, i, pad, value);
}

// Indexed by map-all step, giving the control to capture: step 4 asks for control 16, step 8 for
// control 6. Each control from 0 to 23 appears once, so a full walk visits them all without a
// repeat.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

} // namespace

extern "C" {

const int *launcher_psx_bind_order(void) { return kPsxGamepadBindOrder; }

// Null puts the default sink back, so the pointer can be called without a test.
void launcher_set_capture_sink(LauncherCaptureSink sink) { s_players.sink = sink ? sink : default_sink; }

// ---- sources, modes and sticks ----

int launcher_model_cycle_player_src(LauncherModel *m, int p) {
    if (!m) return 0;
    p = player(p);
    // Steps 0, 1, 2 and back to 0. The stored gamepad is not cleared, so its name and GUID are
    // still there when the cycle returns to the gamepad source.
    m->player_source[p] = (m->player_source[p] + 1) % 3;
    follow_pad_mode(m, p);
    return m->player_source[p];
}

void launcher_model_set_source(LauncherModel *m, int p, int source, int gamepad_id, const char *name,
                               const char *guid) {
    if (!m) return;
    p = player(p);
    if (source < 0) {
        m->player_source[p] = LAUNCHER_SOURCE_NONE;
        clear_gamepad(m, p);
    } else {
        // Sources above 2 count as 2. A negative one took the branch above, which also forgets the
        // gamepad.
        m->player_source[p] = source < 2 ? source : 2;
        if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD) {
            m->player_gamepad_id[p] = gamepad_id;
            // Stored one higher than the id so that 0 stays free for "none": gamepad id 0 gives
            // ref 1. Tests for an assigned gamepad have to use the ref.
            m->player_gamepad_ref[p] = gamepad_id + 1;
            put(m->player_gamepad_name[p], name ? name : "Gamepad");
            put(m->player_gamepad_guid[p], guid ? guid : "");
        } else {
            clear_gamepad(m, p);
        }
    }
    follow_pad_mode(m, p);
}

void launcher_model_set_pad_mode(LauncherModel *m, int p, int mode) {
    if (!m || !m->offers_pad_mode || !m->pad_mode_selectable) return;
    p = player(p);
    const LauncherSystemProfile *prof = m->platform_profile;
    // A profile with its own list accepts just the listed modes, for any source; an unlisted mode
    // leaves the player's mode as it was.
    if (prof && prof->pad_modes) {
        for (int i = 0; i < prof->pad_mode_count; i++)
            if (prof->pad_modes[i] == mode) m->player_pad_mode[p] = mode;
        return;
    }
    // Without a list, a keyboard player can be set to mode 2 alone; other requests are ignored,
    // not corrected.
    if (m->player_source[p] == LAUNCHER_SOURCE_KEYBOARD) {
        if (mode == 2) m->player_pad_mode[p] = 2;
        return;
    }
    // For the other sources the result is 1 or 2: -1 and 0 give 1, 5 gives 2.
    m->player_pad_mode[p] = mode < 0 ? 1 : clamp(mode, 1, 2);
}

int launcher_model_active_button_count(const LauncherModel *m, int p) {
    if (!m) return 0;
    (void)p; // no pad-mode list on this system: every mode has the profile's buttons
    return profile_buttons(m);
}

void launcher_model_deadzone_delta(LauncherModel *m, int p, int d) {
    // The stored range is 0 to 100, so 95 plus 10 stops at 100. The percentage cycle below works
    // in the narrower 0 to 50.
    if (m) m->player_deadzone[player(p)] = clamp(m->player_deadzone[player(p)] + d, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel *m, int p, int v) {
    if (m) m->player_deadzone[player(p)] = clamp(v, 0, 100);
}

int launcher_model_cycle_deadzone_pct(LauncherModel *m) {
    if (!m) return 0;
    // The integer division rounds down to a multiple of 5 before the step: 12 becomes 10, then 15.
    // 50 becomes 55, which wraps to 0. Player 0's value is the starting point, and players 0 and 1
    // both get the result.
    int v = clamp(m->player_deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    m->player_deadzone[0] = m->player_deadzone[1] = v;
    return v;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
    // A stored dead zone above 50 is shown as 50%. The text lives in one shared buffer and changes
    // with the next call.
    std::snprintf(s_players.deadzone_label, sizeof s_players.deadzone_label, "%d%%",
                  clamp(m ? m->player_deadzone[0] : 0, 0, 50));
    return s_players.deadzone_label;
}

void launcher_model_set_mouse_source(LauncherModel *m, int on) {
    if (!m || !m->offers_mouse) return;
    // The mouse belongs to player 0, who becomes a keyboard player whether the mouse is switched
    // on or off; any gamepad assigned there is forgotten.
    m->player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
    clear_gamepad(m, 0);
    follow_pad_mode(m, 0);
    m->settings.mouse_enabled = on != 0;
}

// The mouse and gyro set-up is ignored where the host offers neither.
float launcher_model_set_mouse_sensitivity(LauncherModel *m, float v) {
    if (!m) return 0.0f;
    if (!m->offers_mouse) return m->settings.mouse_sensitivity;
    // Written as a negated test so that a NaN also ends at 0.01. A value of 0.9 is cut to 0.5.
    m->settings.mouse_sensitivity = !(v >= 0.01f) ? 0.01f : v > 0.5f ? 0.5f : v;
    return m->settings.mouse_sensitivity;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
    if (m && m->offers_mouse) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
    if (m && m->offers_mouse) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel *m, int i, int v) {
    // There are three mouse binds, and any negative value is stored as -1.
    if (m && m->offers_mouse && i >= 0 && i < 3) m->settings.mouse_bind[i] = v < 0 ? -1 : v;
}

float launcher_model_set_gyro_sensitivity(LauncherModel *m, float v) {
    if (!m) return 0.0f;
    // Limited to 0.25 to 4, with NaN going to 0.25. Without gyro support the stored value is
    // returned unchanged.
    if (m->offers_gyro) m->settings.gyro_sensitivity = !(v >= 0.25f) ? 0.25f : v > 4.0f ? 4.0f : v;
    return m->settings.gyro_sensitivity;
}

const char *launcher_model_player_src_label(const LauncherModel *m, int p) {
    if (!m) return "None";
    p = player(p);
    const int s = m->player_source[p];
    if (s < 1) return "None";
    if (s == LAUNCHER_SOURCE_KEYBOARD)
        return m->offers_mouse && p == 0 && m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
    const char *name = m->player_gamepad_name[p];
    // A real name comes first, then the GUID, then plain "Gamepad". The first two point into the
    // model, so the text changes when the player's gamepad does.
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    return m->player_gamepad_guid[p][0] ? m->player_gamepad_guid[p] : "Gamepad";
}

// ---- binding capture ----

int launcher_model_begin_capture(LauncherModel *m, int i) {
    if (!m || i < 0 || i >= profile_buttons(m)) return 0;
    start_capture(m, i, false);
    return 1;
}

int launcher_model_begin_capture_slot(LauncherModel *m, int i, int slot) {
    if (!launcher_model_begin_capture(m, i)) return 0;
    // Set after the capture has begun, because beginning it resets capture_alt to 0.
    m->capture_alt = slot == 1;
    return 1;
}

int launcher_model_begin_pad_capture(LauncherModel *m, int i) {
    if (!m) return 0;
    if (i < 0 || i >= profile_buttons(m)) {
        // An index outside the profile starts nothing and returns 0, yet a capture already running
        // is switched to gamepad input.
        if (m->capture_active) m->capture_pad = 1;
        return 0;
    }
    start_capture(m, i, true);
    return 1;
}

int launcher_model_begin_assist_capture(LauncherModel *m, int i, int pad) {
    if (!m || i < 0 || i >= m->assist_action_count) return 0;
    // Assist actions have their own index range, checked against assist_action_count.
    // capture_assist is what makes the store use the assist arrays for this index.
    m->capture_active = 1;
    m->capture_assist = 1;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 0;
    m->capture_pad = pad != 0;
    m->capture_index = i;
    m->capture_alt = 0;
    return 1;
}

void launcher_model_set_captured_key(LauncherModel *m, int code) { store_capture(m, false, code); }
void launcher_model_set_captured_pad(LauncherModel *m, int button) { store_capture(m, true, button); }

int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int pad_id, int button) {
    if (button < 0 || button >= 32) return 0;
    // The assist gamepad gets a bit code above 1000, other gamepads a number counted from 1.
    // Button 3 gives 1000 + 8 = 1008 on the assist gamepad and 4 elsewhere. 0 is left for a button
    // outside 0 to 31.
    if (m && pad_id == m->assist_pad_id) return 1000 + (1 << button);
    return button + 1;
}

void launcher_model_begin_map_all(LauncherModel *m) {
    if (!m || !psx(m)) return;
    const int p = player(m->selected_player);
    m->map_all_step = 0;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    // Control 0 is also the first entry of the bind order, so the walk and the table agree from
    // step 0.
    if (profile_buttons(m) > 0) start_capture(m, 0, pad_player(m, p));
}

void launcher_model_map_all_advance(LauncherModel *m) {
    if (!m || !m->map_all_active) return;
    // The steps run from 0 to 23. Advancing past the last one ends both the walk and the capture,
    // and resets the step for the next walk.
    if (++m->map_all_step > 23) {
        m->map_all_active = m->map_all_pad = m->capture_active = m->capture_pad = 0;
        m->map_all_step = 0;
        return;
    }
    const int p = player(m->selected_player);
    // Looked up again at each step, so a changed source or selected player takes effect with the
    // next control.
    m->map_all_pad = pad_player(m, p);
    capture_at(m, kPsxGamepadBindOrder[m->map_all_step], m->map_all_pad);
}

void launcher_model_cancel_capture(LauncherModel *m) {
    if (!m) return;
    // Ends button and assist captures and the map-all walk together. Hotkey and camera captures
    // have cancels of their own.
    m->capture_active = m->capture_assist = m->capture_pad = 0;
    m->map_all_active = m->map_all_pad = 0;
    m->map_all_step = 0;
}

int launcher_model_pad_is_players(const LauncherModel *m, int p, uint32_t pad_id) {
    if (!m) return 0;
    p = player(p);
    if (m->player_source[p] != LAUNCHER_SOURCE_GAMEPAD) return 0;
    // With no particular gamepad assigned (ref 0), any gamepad counts as this player's.
    return m->player_gamepad_ref[p] == 0 || uint32_t(m->player_gamepad_id[p]) == pad_id;
}

void launcher_model_pads_present(LauncherModel *m, const uint32_t *ids, int count) {
    if (!m || !m->capture_active || !m->capture_pad || m->capture_assist) return;
    const int p = player(m->selected_player);
    // Without an assigned gamepad there is none that could go missing, so the capture goes on.
    // Otherwise an id absent from the list ends it, and an empty or null list counts as absent.
    if (m->player_gamepad_ref[p] == 0) return;
    for (int i = 0; i < count; i++)
        if (ids && ids[i] == uint32_t(m->player_gamepad_id[p])) return;
    launcher_model_cancel_capture(m);
}

// Only a host whose bindings live in the settings block resets them here;
// with the binding files, the binding state resets the player's file entry.
void launcher_model_reset_player_bindings(LauncherModel *m, int p) {
    if (!m || !m->binds_in_settings || !m->defaults_available) return;
    p = player(p);
    // The defaults go to the settings block first and from there to the live arrays, which leaves
    // both with the same binds.
    std::memcpy(m->settings.key_bind[p], m->host_defaults.key_bind[p], sizeof m->settings.key_bind[p]);
    std::memcpy(m->settings.pad_bind[p], m->host_defaults.pad_bind[p], sizeof m->settings.pad_bind[p]);
    std::memcpy(m->key_bind[p], m->settings.key_bind[p], sizeof m->key_bind[p]);
    std::memcpy(m->pad_bind[p], m->settings.pad_bind[p], sizeof m->pad_bind[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
    if (!m) return;
    for (int i = 0; i < 8; i++) {
        // The default table holds the 8 keys first and the 8 gamepad binds after them: action 2
        // takes its key from entry 2 and its button from entry 10.
        m->assist_key_bind[i] = m->assist_default_binds[i];
        m->assist_pad_bind[i] = m->assist_default_binds[8 + i];
    }
}

void launcher_model_begin_hk_capture(LauncherModel *m, int i) {
    // The range matches the 18 hotkey names.
    if (!m || i < 0 || i > 17) return;
    m->capture_active = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = i;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
    if (m) m->hotkey_capture_active = 0;
}

// The camera keys of hosts whose mods declare camera controls; this
// program's host declares none, so nothing begins one here.
void launcher_model_begin_camera_capture(LauncherModel *m, int i) {
    if (!m || i < 0 || i > 11) return;
    m->capture_active = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = i;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
    if (m) m->camera_capture_active = 0;
}

const char *launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }
const char *launcher_hotkey_name(int i) { return i >= 0 && i < 18 ? kHotkeyNames[i] : "?"; }

// ---- multitap and player counts ----

// The serial port has no multitap yet (runtime/sio): nothing the launcher
// could set would reach the game, so it is not offered until there is one.
constexpr bool kSerialPortHasMultitap = false;

int launcher_model_multitap_available(const LauncherModel *m) {
    // While the constant is false this is 0 for every model. The enabled queries then give 0 and
    // both toggles do nothing.
    return kSerialPortHasMultitap && m && m->player_count > 2 && psx(m);
}

int launcher_model_multitap_enabled(const LauncherModel *m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

int launcher_model_visible_player_count(const LauncherModel *m) {
    if (!m) return 1;
    // A "psx" model with 4 players shows 2 until the multitap is on. Other systems show their own
    // count, held to 1 to 8.
    if (psx(m) && m->player_count > 2 && !launcher_model_multitap_enabled(m)) return 2;
    return clamp(m->player_count, 1, 8);
}

void launcher_model_toggle_multitap(LauncherModel *m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = !m->settings.multitap;
    const int visible = m->settings.multitap ? clamp(m->player_count, 1, 8) : 2;
    // Turning the multitap off can hide the selected player; with 2 visible, a selection of 3
    // moves back to 1.
    if (m->selected_player >= visible) m->selected_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel *m) {
    // A pad mode fixed at 2 rules the analog option out; a selectable mode or another default
    // leaves it open.
    return launcher_model_multitap_available(m) && !(!m->pad_mode_selectable && m->default_pad_mode == 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel *m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag) {
    (void)flag; // this host's netplay table has no room query
    if (!m) return 2;
    // A room has at least 2 players and at most 8, whatever the model's own count.
    return m->player_count >= 2 ? clamp(m->player_count, 2, 8) : 2;
}

} // extern "C"
