// The binding capture step: while a key, pad, shortcut, hotkey or camera
// capture runs, every input event comes here instead of the toolkit, and
// the next suitable key, mouse button, gamepad button, stick or chord
// becomes the binding; Escape cancels every capture, Backspace unbinds.
// Once per frame the polled pad state ends a release wait and catches
// D-pad directions a pad reports only in its state. On SDL2 a pad press
// also arrives as a joystick event; only gamepad events bind (the seam
// hands joystick events on as events of no type).
#include <bit>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_controller.h"
#include "platform/sdl_seam.h"

namespace ui {

namespace {

struct Held {
    uint32_t id;
    uint32_t mask;
};

// The pads of the last poll, and the buttons each pad's events have pressed
// and not yet released during captures, besides the pad's polled state;
// each frame's poll drops the ones it does not see held (a release may come
// while no capture runs).
struct CaptureState {
    LauncherPadInfo pads[LAUNCHER_INPUT_SLOTS] = {};
    int pad_count = 0;
    Held held[LAUNCHER_INPUT_SLOTS] = {};
};
CaptureState s_capture;

uint32_t &held_of(uint32_t id) {
    for (Held &h : s_capture.held)
        if (h.id == id) return h.mask;
    for (Held &h : s_capture.held)
        if (h.id == 0 || h.mask == 0) {
            h = Held{id, 0};
            return h.mask;
        }
    s_capture.held[0] = Held{id, 0};
    return s_capture.held[0].mask;
}

void note_held(const QvSdlEvent &e) {
    const int b = e.gamepad_button.button;
    if (b >= 32) return;
    uint32_t &mask = held_of(e.which);
    if (e.type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN) mask |= 1u << b;
    else mask &= ~(1u << b);
}

constexpr uint32_t kEscape = 41, kBackspace = 42;
// Left and right Ctrl, Shift, Alt and GUI.
constexpr uint32_t kFirstModifier = 224, kLastModifier = 231;
// The modifier bits a hotkey keeps (Ctrl, Shift, Alt, GUI; not the locks).
constexpr uint16_t kHotkeyMods = 0x0FFF;
// A stick or trigger must pass this to count as a press.
constexpr int kAxisPress = 20000;
// The gamepad D-pad buttons: up, down, left, right.
constexpr int kDpad[4] = {11, 12, 13, 14};

int player_of(const LauncherModel *m) {
    const int p = m->selected_player;
    return p < 0 ? 0 : p >= LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS - 1 : p;
}

// A control capture is done: Map All moves on, anything else ends.
void finish(LauncherModel *m) {
    m->capture_release_wait = 0;
    if (m->map_all_active && !m->capture_assist) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

void cancel_everything(LauncherModel *m) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    m->capture_release_wait = 0;
}

bool dpad_button(int b) { return b >= kDpad[0] && b <= kDpad[3]; }

// The PlayStation's D-pad controls take only their own D-pad button, and
// no other control takes a D-pad button.
bool button_fits(const LauncherModel *m, int control, int button) {
    if (!profile_is_psx(m)) return true;
    if (control >= 0 && control < 4) return button == kDpad[control];
    return !dpad_button(button);
}

// Sticks (axes 0..3) bind only to the stick controls; triggers to any.
bool axis_fits(const LauncherModel *m, int control, int axis) {
    if (!profile_is_psx(m) || axis >= 4) return true;
    return control >= 16 && control <= 23;
}

void check_release(LauncherModel *m, uint32_t device, uint32_t which) {
    if ((device == 0 || which == device) && launcher_input_gamepad_at_rest(which)) m->capture_release_wait = 0;
}

void key_down(LauncherModel *m, const QvSdlEvent &e) {
    const uint32_t sc = e.key.scancode;
    const bool control = m->capture_active != 0;
    if (sc == kEscape) {
        cancel_everything(m);
        return;
    }
    if (sc == kBackspace && !e.key.repeat) {
        if (m->camera_capture_active) {
            launcher_binds_set_camera(m, m->camera_capture_index, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hotkey_capture_active) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (control) {
            // A shortcut's code 0 is unbound; a control's pad binding is
            // cleared by a negative value, its key slot by key 0.
            if (m->capture_pad) launcher_model_set_captured_pad(m, m->capture_assist ? 0 : -1);
            else launcher_model_set_captured_key(m, 0);
            finish(m);
        }
        return;
    }
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, int32_t(sc));
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active && !control) {
        if (sc >= kFirstModifier && sc <= kLastModifier) return;
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, e.key.key, uint32_t(e.key.mod & kHotkeyMods));
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!control || m->capture_pad) return;
    if (m->map_all_active && e.key.repeat) return;
    launcher_model_set_captured_key(m, int(sc));
    finish(m);
}

void mouse_down(LauncherModel *m, const QvSdlEvent &e) {
    if (!m->capture_active || m->capture_pad || m->capture_assist || !m->capture_mouse_ok) return;
    if (e.mouse.button < 1 || e.mouse.button > 5) return;
    launcher_model_set_captured_key(m, 0x200 + e.mouse.button);
    finish(m);
}

// A shortcut takes a chord of held buttons, or one button other than
// Select, or a stick or trigger direction.
void assist_pad(LauncherModel *m, const QvSdlEvent &e) {
    if (e.type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        const int b = e.gamepad_button.button;
        const uint32_t mask = launcher_input_gamepad_button_mask(e.which) | held_of(e.which);
        if (std::popcount(mask) > 1) {
            launcher_model_set_captured_pad(m, int(1000 + mask));
        } else {
            if (std::strcmp(settings_pad_button_label(b), "select") == 0) return;
            launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_index, b));
        }
        launcher_model_cancel_capture(m);
    } else if (e.type == QV_SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        const int v = e.gamepad_axis.value, a = e.gamepad_axis.axis;
        if (std::abs(v) < kAxisPress) return;
        launcher_model_set_captured_pad(m, v < 0 ? 100 + 2 * a : 101 + 2 * a);
        launcher_model_cancel_capture(m);
    }
}

void control_pad(LauncherModel *m, const QvSdlEvent &e) {
    const int p = player_of(m), i = m->capture_index;
    const uint32_t device = capture_target_pad(m, p);
    // With no pad of its own the player's capture takes none on the
    // PlayStation (any pad counts elsewhere).
    const bool from_device = device ? e.which == device : !profile_is_psx(m);
    switch (e.type) {
    case QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        if (m->capture_release_wait) return check_release(m, device, e.which);
        const int b = e.gamepad_button.button;
        if (!from_device || !button_fits(m, i, b)) return;
        launcher_model_set_captured_pad(m, b);
        return finish(m);
    }
    case QV_SDL_EVENT_GAMEPAD_BUTTON_UP: return check_release(m, device, e.which);
    case QV_SDL_EVENT_GAMEPAD_AXIS_MOTION: {
        if (!from_device) return;
        if (m->capture_release_wait) return check_release(m, device, e.which);
        const int v = e.gamepad_axis.value, a = e.gamepad_axis.axis;
        if (std::abs(v) < kAxisPress || !axis_fits(m, i, a)) return;
        launcher_binds_set_pad_button(m, p + 1, i, 2, a, v < 0 ? -1 : 1);
        return finish(m);
    }
    default: return;
    }
}

} // namespace

void controller_set_pads(const LauncherPadInfo *pads, int count) {
    s_capture.pad_count = !pads || count < 0 ? 0 : count > LAUNCHER_INPUT_SLOTS ? LAUNCHER_INPUT_SLOTS : count;
    for (int i = 0; i < s_capture.pad_count; i++) s_capture.pads[i] = pads[i];
}

const LauncherPadInfo *controller_pads(int *count) {
    if (count) *count = s_capture.pad_count;
    return s_capture.pads;
}

uint32_t capture_target_pad(const LauncherModel *m, int p) {
    if (!m || p < 0 || p >= LAUNCHER_MAX_PLAYERS) return 0;
    if (m->player_gamepad_ref[p]) return uint32_t(m->player_gamepad_id[p]);
    if (m->player_source[p] != LAUNCHER_SOURCE_GAMEPAD || !m->player_gamepad_guid[p][0]) return 0;
    for (int k = 0; k < s_capture.pad_count; k++)
        if (std::strcmp(s_capture.pads[k].guid, m->player_gamepad_guid[p]) == 0) return s_capture.pads[k].id;
    return 0;
}

bool capture_event(LauncherModel *m, const QvSdlEvent &e) {
    if (!m || !(m->capture_active || m->camera_capture_active || m->hotkey_capture_active)) return false;
    switch (e.type) {
    case QV_SDL_EVENT_KEY_DOWN: key_down(m, e); break;
    case QV_SDL_EVENT_MOUSE_BUTTON_DOWN:
        // A key capture on a profile with more than one key slot.
        if (profile_is_psx(m)) mouse_down(m, e);
        break;
    case QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case QV_SDL_EVENT_GAMEPAD_BUTTON_UP:
        note_held(e);
        [[fallthrough]];
    case QV_SDL_EVENT_GAMEPAD_AXIS_MOTION:
        if (!m->capture_active || !m->capture_pad) break;
        if (m->capture_assist) assist_pad(m, e);
        else control_pad(m, e);
        break;
    default: break;
    }
    return true;
}

void capture_polled_step(LauncherModel *m) {
    for (Held &h : s_capture.held)
        if (h.mask) h.mask &= launcher_input_gamepad_button_mask(h.id);
    if (!m || !m->capture_active || !m->capture_pad || m->capture_assist) return;
    const int p = player_of(m);
    if (!m->player_gamepad_ref[p]) return;
    const uint32_t id = uint32_t(m->player_gamepad_id[p]);
    if (m->capture_release_wait && launcher_input_gamepad_at_rest(id)) m->capture_release_wait = 0;
    const int i = m->capture_index;
    if (m->capture_release_wait || i < 0 || i > 3 || !profile_is_psx(m)) return;
    if (!(launcher_input_gamepad_button_mask(id) & (1u << kDpad[i]))) return;
    launcher_model_set_captured_pad(m, kDpad[i]);
    finish(m);
}

} // namespace ui
