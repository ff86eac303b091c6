/*
 * Gives mods and the debug server a way into the host's input. Stick reads go straight to player
 * 1's device, shortcut bits collect in s_direct_shortcuts until mod_host_input_reset, and rumble
 * is passed on to the player module. The debug key, button and mouse calls turn a name or position
 * into SDL events and only queue them, so their effect comes when the queue is drained.
 */
#include "hostio/mod_host_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host_vblank.h"
#include "host/host_window.h"
#include "hostio/host_players.h"
#include "hostio/pad_sampling.h"
#include "hostio/psx_keybinds.h"
#include "hostio/psx_stick.h"
#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "platform/sdl_seam.h"

namespace {

uint32_t window_id() { return qv_sdl_get_window_id(host_window().window); }

QvSdlEvent mouse_event(uint32_t type, float x, float y) {
    QvSdlEvent e{};
    e.type = type;
    e.window_id = window_id();
    e.mouse.x = x, e.mouse.y = y;
    return e;
}

QvSdlEvent click_event(uint32_t type, float x, float y) {
    QvSdlEvent e = mouse_event(type, x, y);
    e.mouse.button = 1;
    e.mouse.down = type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.mouse.clicks = 1;
    return e;
}

} // namespace

extern "C" int psx_mod_read_local_pad_sticks(int player, uint8_t out[4]) {
    if (!out) return 0;
    // Centred before the checks below, so a caller that ignores a 0 result still reads resting
    // sticks.
    std::memset(out, 128, 4);
    if (psx_netplay_active() || psx_netplay_is_resimulating() || player != 0) return 0;
    const PlayerInput &p = *host_player(0);
    if (p.device_kind == PLAYER_DEVICE_KEYBOARD) {
        psx_keybinds_sticks(qv_sdl_get_keyboard_state(), 1, out);
        return 1;
    }
    // A gamepad player without an open gamepad falls through to the development input below.
    if (p.device_kind == PLAYER_DEVICE_GAMEPAD && p.gamepad) {
        pad_sticks_for(&p, out);
        return 1;
    }
    if (dev_any_input_enabled()) {
        psx_keybinds_sticks(qv_sdl_get_keyboard_state(), 1, out);
        dev_any_controller_sticks(out);
        return 1;
    }
    return 0;
}

namespace {
// The shortcuts a mod allowed without Back (bit n = SHORTCUT_* n).
uint32_t s_direct_shortcuts;
} // namespace

extern "C" int psx_mod_allow_direct_shortcut(uint32_t n) {
    // Checked before the shift, so only bits 0 to 3 can be set; n = 2 sets 4.
    if (n > 3) return 0;
    s_direct_shortcuts |= 1u << n;
    return 1;
}

extern "C" uint32_t mod_host_input_direct_shortcuts(void) { return s_direct_shortcuts; }

extern "C" int psx_mod_set_host_rumble(int player, int on, uint32_t strength) {
    if (player != 0) return 0;
    // The other peer's rumble is its own, and a resimulated frame has
    // already been felt.
    if (psx_netplay_active() && (psx_netplay_is_resimulating() || psx_netplay_local_port() != 0)) return 1;
    // Clamped before the cast: 300 becomes 255, where the cast alone would leave 44.
    host_players_set_mod_rumble(on, static_cast<uint8_t>(std::min<uint32_t>(strength, 255u)));
    return 1;
}

extern "C" int psx_debug_push_host_key(const char *name, int down) {
    const int scancode = qv_sdl_get_scancode_from_name(name ? name : "");
    // The name is checked before the headless test, so a wrong name gives 0 even in a headless
    // run.
    if (scancode == QV_SDL_SCANCODE_UNKNOWN) return 0;
    if (host_frame().headless) return -1;
    QvSdlEvent e{};
    e.type = down ? QV_SDL_EVENT_KEY_DOWN : QV_SDL_EVENT_KEY_UP;
    e.window_id = window_id();
    e.key.scancode = static_cast<uint32_t>(scancode);
    // Both the scancode and the key code are set, so a handler may match on either.
    e.key.key = qv_sdl_get_key_from_scancode(scancode);
    e.key.down = down != 0;
    return qv_sdl_push_event(&e) ? 1 : -2;
}

extern "C" int psx_debug_push_host_button(const char *name, int down) {
    const int button = qv_sdl_get_gamepad_button_from_string(name ? name : "");
    if (button < 0) return 0;
    if (host_frame().headless) return -1;
    QvSdlEvent e{};
    e.type = down ? QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN : QV_SDL_EVENT_GAMEPAD_BUTTON_UP;
    // Carries player 1's device id, so the event looks as if it came from that player's gamepad.
    e.which = host_player(0)->instance_id;
    e.gamepad_button.button = static_cast<uint8_t>(button);
    e.gamepad_button.down = down != 0;
    return qv_sdl_push_event(&e) ? 1 : -2;
}

// The motion goes first, so the new pointer position is queued ahead of the wheel step or click.
extern "C" int psx_debug_push_host_mouse(float x, float y, int wheel) {
    const QvSdlEvent motion = mouse_event(QV_SDL_EVENT_MOUSE_MOTION, x, y);
    if (!qv_sdl_push_event(&motion)) return 0;
    if (wheel != 0) {
        QvSdlEvent e = mouse_event(QV_SDL_EVENT_MOUSE_WHEEL, x, y);
        e.mouse.wheel_y = static_cast<float>(wheel);
        return qv_sdl_push_event(&e);
    }
    const QvSdlEvent press = click_event(QV_SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
    if (!qv_sdl_push_event(&press)) return 0;
    const QvSdlEvent release = click_event(QV_SDL_EVENT_MOUSE_BUTTON_UP, x, y);
    return qv_sdl_push_event(&release);
}

extern "C" int psx_debug_toggle_key(const char *, char *buf, size_t size) {
    if (buf && size > 0) std::snprintf(buf, size, "%s", "unavailable (debug tools not built)");
    return 0;
}

// Allowed shortcuts only accumulate while mods run; this is the one place that clears them.
extern "C" void mod_host_input_reset(void) {
    s_direct_shortcuts = 0;
    host_players_clear_mod_rumble();
}
