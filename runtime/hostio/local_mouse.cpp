// The local mouse's SDL glue: one static policy, the host callbacks
// (relative mode on the session window, keybind suppression, the on-screen
// notice), event routing and the host snapshot. SDL2 reports no mouse
// removal, so only focus loss, hiding, minimising and staleness reset.
#include "hostio/local_mouse.h"

#include <cstdio>

#include "host/host_hooks.h"
#include "host/host_vblank.h"
#include "host/modal_loops.h"
#include "hostio/host_io.h"
#include "hostio/pad_external.h"
#include "hostio/pad_sampling.h"
#include "hostio/psx_keybinds.h"
#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "platform/host_time.h"
#include "renderpass/render_pass.h"
#include "savestate/host_menus.h"

namespace {

using psx::MouseControl;

constexpr int kPlayer1 = 1;
constexpr int kNoticeMs = 2000;

// Declared ahead because the policy inside MouseState is built with its address, while its body
// needs s_mouse.
bool host_capture(void *, bool on);
void host_suppress(void *, MouseControl c) { psx_keybinds_suppress_control(kPlayer1, psx::mouse_control_key_code(c)); }
void host_notice(void *, const char *text) { host_osd_push(text, kNoticeMs); }

// The mouse's state: the window it captures in, whether the session
// enables it, the pad facts of the last sampling and the mod's policy.
struct MouseState {
    QvSdlWindow *window = nullptr;
    bool enabled = false;
    psx::LocalMouseHost pad;
    psx::LocalMousePolicy policy{psx::LocalMouseCallbacks{nullptr, host_capture, host_suppress, host_notice}};
};
MouseState s_mouse;

bool host_capture(void *, bool on) {
    // Without a window, letting go of the mouse counts as done and capturing it as failed.
    if (!s_mouse.window) return !on;
    return qv_sdl_set_window_relative_mouse_mode(s_mouse.window, on ? 1 : 0) != 0;
}

psx::LocalMousePolicy &policy() { return s_mouse.policy; }

bool window_focused() {
    if (!s_mouse.window) return false;
    const uint64_t f = qv_sdl_get_window_flags(s_mouse.window);
    // The focus flag alone is not enough: a hidden or minimised window counts as unfocused even if
    // it still carries it.
    return (f & QV_SDL_WINDOW_INPUT_FOCUS) && !(f & (QV_SDL_WINDOW_HIDDEN | QV_SDL_WINDOW_MINIMIZED));
}

bool bound_to_player1(int code) {
    // Code 0 means the policy has no hold control, and must not match a binding slot that holds 0.
    if (code == 0) return false;
    for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++)
        if (psx_keybinds_get_button(kPlayer1, i) == code || psx_keybinds_get_button_alt(kPlayer1, i) == code)
            return true;
    return false;
}

// Joins the pad facts stored by the last psx_local_mouse_pad call with focus and key bindings read
// afresh. It runs before events and samples are handed on, so the policy judges them against
// current conditions.
void update(uint64_t now) {
    psx::LocalMouseHost h = s_mouse.pad;
    h.enabled = s_mouse.enabled;
    h.focused = window_focused();
    h.hold_bound = bound_to_player1(psx::mouse_control_key_code(policy().hold_control()));
    policy().update(now, h);
}

bool hold_control_down(MouseControl c) {
    // SDL's button mask keeps button n at bit n-1, so button 3 is bit 2.
    if (c == MouseControl::Button3) return (qv_sdl_get_mouse_buttons() & (1u << 2)) != 0;
    if (c == MouseControl::LeftAlt) return qv_sdl_key_held(226) != 0;
    return false;
}

// A control's event: consumed when the policy took it or its key had been
// suppressed for player 1; a release ends the suppression.
bool control(uint64_t t, uint64_t now, MouseControl c, bool down, bool repeat) {
    const int code = psx::mouse_control_key_code(c);
    const bool took = policy().control(t, now, c, down, repeat);
    // Read before the release below ends the suppression, so that the key's own release event is
    // still consumed.
    const bool suppressed = psx_keybinds_control_suppressed(kPlayer1, code) != 0;
    if (!down) psx_keybinds_release_control(kPlayer1, code);
    return took || suppressed;
}

// SDL also makes mouse events out of touch and pen input; those carry reserved ids and must not
// steer the captured mouse.
bool real_mouse(const QvSdlEvent &e) { return e.which != QV_SDL_TOUCH_MOUSEID && e.which != QV_SDL_PEN_MOUSEID; }

// The key code of a mouse button or key event; 0 for other events.
int event_code(const QvSdlEvent &e, bool *down) {
    switch (e.type) {
    case QV_SDL_EVENT_MOUSE_BUTTON_DOWN:
    case QV_SDL_EVENT_MOUSE_BUTTON_UP:
        *down = e.type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN;
        // Mouse buttons take codes 513 to 517, above the scancodes, so both share one number space
        // in the key bindings.
        return e.mouse.button >= 1 && e.mouse.button <= 5 ? 512 + e.mouse.button : 0;
    case QV_SDL_EVENT_KEY_DOWN:
    case QV_SDL_EVENT_KEY_UP:
        *down = e.type == QV_SDL_EVENT_KEY_DOWN;
        return e.key.scancode > 0 && e.key.scancode < 512 ? static_cast<int>(e.key.scancode) : 0;
    default: return 0;
    }
}

} // namespace

extern "C" int32_t psx_mod_set_local_mouse_policy(const ZUVUraMousePolicy *p) {
    if (policy().install(p)) return 1;
    std::fprintf(stderr,
                 "quorvalen: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 p ? p->struct_size : 0u, 32u);
    return 0;
}

extern "C" int32_t psx_mod_set_local_mouse_persistent_capture(uint32_t on) {
    // Passing a valid value ends a running capture, even when the switch already has that value.
    if (on > 1 || !policy().installed()) return 0;
    policy().persistent_capture(on != 0);
    return 1;
}

extern "C" int32_t psx_mod_set_local_mouse_capture_across_transitions(uint32_t on) {
    if (on > 1 || !policy().installed()) return 0;
    policy().capture_across_transitions(on != 0);
    return 1;
}

extern "C" int psx_local_mouse_installed(void) { return policy().installed() ? 1 : 0; }

extern "C" void psx_local_mouse_reset(void) { policy().reset(); }

extern "C" void psx_local_mouse_clear(void) {
    // Must come first: releasing the capture goes through host_capture, which needs the window
    // that the next line forgets.
    policy().clear();
    s_mouse.window = nullptr;
    s_mouse.enabled = false;
    s_mouse.pad = psx::LocalMouseHost{};
}

// Called at the start of each host frame. It refreshes the policy even when no events arrive, and
// then makes up for releases that SDL did not deliver to this window.
extern "C" void psx_local_mouse_begin(QvSdlWindow *window, int enabled) {
    if (!policy().installed()) return;
    if (window != s_mouse.window) policy().reset(); // releases on the old window
    s_mouse.window = window;
    s_mouse.enabled = enabled != 0;
    const uint64_t now = psx_host_mono_ns();
    update(now);
    // The global button state also shows a left button that was let go outside the window.
    policy().sync_left(now, (qv_sdl_get_global_mouse_buttons() & 1u) != 0);
    // A release missed while unfocused still ends a hold.
    const MouseControl hold = policy().hold_control();
    if (hold != MouseControl::None && !hold_control_down(hold)) policy().control(now, now, hold, false, false);
}

extern "C" int psx_local_mouse_event(const QvSdlEvent *event) {
    if (!event) return 0;
    const QvSdlEvent &e = *event;
    // With no policy installed, a key suppressed earlier still has to be swallowed up to its
    // release, or the game would see half a key press.
    if (!policy().installed()) {
        bool down = false;
        const int code = event_code(e, &down);
        if (code == 0 || !psx_keybinds_control_suppressed(kPlayer1, code)) return 0;
        if (!down) psx_keybinds_release_control(kPlayer1, code);
        return 1;
    }
    const uint64_t now = psx_host_mono_ns();
    update(now);
    const uint32_t mine = qv_sdl_get_window_id(s_mouse.window);
    const bool in_window = s_mouse.window && e.window_id == mine;
    switch (e.type) {
    case QV_SDL_EVENT_WINDOW_HIDDEN:
    case QV_SDL_EVENT_WINDOW_MINIMIZED:
    case QV_SDL_EVENT_WINDOW_FOCUS_LOST:
        // The event is reported as not taken, so the host's other handlers still see the window
        // change.
        if (in_window) policy().reset();
        return 0;
    case QV_SDL_EVENT_MOUSE_MOTION:
        if (in_window && real_mouse(e)) policy().motion(e.timestamp_ns, now, e.mouse.xrel, e.mouse.yrel);
        return 0;
    case QV_SDL_EVENT_MOUSE_BUTTON_DOWN:
    case QV_SDL_EVENT_MOUSE_BUTTON_UP: {
        const bool down = e.type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN;
        // A press must be inside the window, but a release is accepted from elsewhere; ignoring it
        // would leave the button latched as down.
        if ((down && !in_window) || !real_mouse(e) || e.mouse.button < 1 || e.mouse.button > 5) return 0;
        return control(e.timestamp_ns, now, static_cast<MouseControl>(e.mouse.button), down, false) ? 1 : 0;
    }
    case QV_SDL_EVENT_KEY_DOWN:
    case QV_SDL_EVENT_KEY_UP: {
        if (!in_window) return 0;
        MouseControl c = MouseControl::None;
        // 41 and 226 are SDL's scancodes for Escape and left Alt, the only keys the policy listens
        // to.
        if (e.key.scancode == 41) c = MouseControl::Escape;
        else if (e.key.scancode == 226) c = MouseControl::LeftAlt;
        else return 0;
        return control(e.timestamp_ns, now, c, e.type == QV_SDL_EVENT_KEY_DOWN, e.key.repeat != 0) ? 1 : 0;
    }
    default: return 0;
    }
}

// Called with player 1's sampled pad, whose right stick it may overwrite in place. The pad facts
// are stored first because update copies them into the policy before the sample is taken.
extern "C" void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y) {
    if (!policy().installed() || !right_x || !right_y) return;
    s_mouse.pad.pad_buttons = buttons;
    s_mouse.pad.pad_valid = valid != 0;
    s_mouse.pad.analog = analog != 0;
    // Any deflection from the centre value 128 counts, without a dead zone, and blocks the mouse
    // in favour of the stick.
    s_mouse.pad.stick_moved = *right_x != 128 || *right_y != 128;
    // The button bits are active low: a clear bit 0x0008 means Start is held.
    s_mouse.pad.start_held = (buttons & 0x0008) == 0;
    const uint64_t now = psx_host_mono_ns();
    update(now);
    policy().sample(now, *right_x, *right_y);
}

extern "C" int local_mouse_live(void) {
    // Only gathers the conditions; pad_ext_live decides from them.
    PadLiveConditions c{};
    c.headless = host_frame().headless != 0;
    c.netplay_active = psx_netplay_active() != 0;
    c.netplay_resimulating = psx_netplay_is_resimulating() != 0;
    c.selfcheck_input_locked = psx_selfcheck_input_locked() != 0;
    c.selfcheck_resim_active = psx_selfcheck_resim_active() != 0;
    c.render_pass_active = g_psx_render_pass_active != 0;
    c.savestate_menu_open = modal_loops().savestate_menu_open != 0;
    c.rewind_open = psx_rewind_is_open() != 0;
    c.savestate_guard_active = pad_ext_guard_active(nullptr) != 0;
    c.host_ui_capture_active = psx_host_ui_capture_active() != 0;
    return pad_ext_live(&c);
}
