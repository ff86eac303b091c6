// Host events, hotkeys and the fast-forward inputs. The keyboard hotkeys
// are tried in a fixed precedence and the first that matches handles the
// press; auto-repeat reaches only the few that make sense repeated.
#include "hostio/host_events.h"

#include <cstdio>
#include <cstdlib>

#include "diag/crash_trace.h"
#include "host/host_hooks.h"
#include "host/host_main.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/modal_loops.h"
#include "host/netplay_glue.h"
#include "host/present_cadence.h"
#include "host/session_window.h"
#include "hostio/audio_out.h"
#include "hostio/host_players.h"
#include "hostio/local_mouse.h"
#include "hostio/mod_host_input.h"
#include "hostio/psx_keybinds.h"
#include "mods/mod_host_frame.h"
#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "savestate/host_menus.h"
#include "savestate/savestate.h"
#include "video/host_look.h"
#include "video/present_telemetry.h"

namespace {

constexpr int kBack = 4, kLeftStick = 7;
constexpr uint32_t kButtonsMask = (1u << QV_SDL_GAMEPAD_BUTTON_COUNT) - 1;

// The module's state: the shortcut settings, the buttons claimed from the
// game, the edges of the gamepad shortcuts and the detached pad's retry.
struct EventsState {
    // The defaults are button sets above 1000: 1272 - 1000 = 272 = 256 + 16, buttons 8 and 4, so
    // Back with button 8 rewinds. Likewise 2040 gives buttons 10 and 4 for the save-state menu,
    // and 1528 gives 9 and 4 for fast forward. The toggle is unbound.
    HostShortcutSettings settings = {1, {1272, 2040, 1528, 0}};
    uint32_t claimed, claim_latched;
    // The was_down fields hold the level seen by the previous update, so a held input acts once,
    // on its press.
    int ssm_was_down, rewind_was_down, toggle_was_down, primary_was_down, toggle_held;
    uint64_t last_retry_ms;
};
EventsState s_events;

QvSdlGamepad *p1_pad() { return host_player(0)->gamepad; }

// A null pad yields an empty set, so callers may pass player 1's pad without checking it.
uint32_t held_buttons(QvSdlGamepad *pad) {
    uint32_t held = 0;
    for (int b = 0; pad && b < QV_SDL_GAMEPAD_BUTTON_COUNT; b++)
        if (qv_sdl_get_gamepad_button(pad, b)) held |= 1u << b;
    return held;
}

// The direct permission of a shortcut; rewind's counts only while rewind
// is enabled and the title allows it.
bool direct_allowed(int shortcut) {
    // The range check comes first because the index is used as a shift count.
    if (shortcut < 0 || shortcut > 3 || !(mod_host_input_direct_shortcuts() & (1u << shortcut))) return false;
    return shortcut != SHORTCUT_REWIND || (psx_rewind_active() && !psx_rewind_title_blocked());
}

// m & (m - 1) clears the lowest set bit: 8 becomes 0 and passes, 12 becomes 8 and fails. Zero is
// excluded separately.
bool single_bit(uint32_t m) { return m && !(m & (m - 1)); }

// Without a window there is no focus to lose, so the answer is true.
bool window_focused() {
    return !host_window().window || (qv_sdl_get_window_flags(host_window().window) & QV_SDL_WINDOW_INPUT_FOCUS) != 0;
}

// The Turbo key held in the keyboard state that player 1's suppressed keys
// leave over.
bool turbo_key_held() {
    const uint8_t *keys = qv_sdl_get_keyboard_state();
    if (!keys || !s_events.settings.enabled) return false;
    uint8_t host[QV_SDL_SCANCODE_COUNT];
    psx_keybinds_host_keys(keys, host);
    return host_keymap_down(HOST_KEY_TURBO, host, qv_sdl_get_mod_state()) != 0;
}

void push_text(const char *text, int ms) { host_osd_push(text, ms); }

// A null reason marks the menu as available. A block by the title or the mod is reported ahead of
// the netplay client's restriction.
void update_savestate_overlay() {
    const char *reason = nullptr;
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported())
        reason = "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    else if (psx_netplay_active() && !psx_netplay_is_host())
        reason = "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    psx_savestate_menu_set_unavailable(reason);
    psx_savestate_menu_set_state(modal_loops().savestate_menu_open, modal_loops().savestate_menu_slot);
}

void disc_reinsert() {
    push_text(psx_disc_tray_cycle(0, 2) ? "Disc changes are unavailable in this game mode." : "CD reinsert", 1500);
}

bool ctrl_c(const QvSdlEvent &e) { return e.key.key == 99 && (e.key.mod & QV_SDL_KMOD_CTRL); }

// The instance id is compared only while a pad is open. Player 1's pad is closed before the
// refresh looks for a replacement, and the return keeps it from being closed a second time below.
void gamepad_removed(uint32_t which) {
    PlayerInput &p = *host_player(0);
    if (p.gamepad && which == p.instance_id) {
        close_player(&p);
        refresh_player_devices();
        return;
    }
    // Developer input and the guard open pads of their own; they go with
    // their device.
    if (QvSdlGamepad *other = qv_sdl_get_gamepad_from_id(which)) qv_sdl_close_gamepad(other);
}

} // namespace

extern "C" {

// Starting over also drops the claims, the press edges and the retry time, so nothing held under
// the old settings carries into the new ones.
void host_shortcuts_configure(const HostShortcutSettings *settings) {
    s_events = EventsState{};
    if (settings) s_events.settings = *settings;
}

const HostShortcutSettings *host_shortcuts(void) { return &s_events.settings; }

uint32_t host_events_p1_claimed_buttons(void) { return s_events.claimed; }

int hotkey_shortcut_down_in(int shortcut, int code, uint32_t held, const int16_t axes[6]) {
    const bool back = (held & (1u << kBack)) != 0;
    if (code <= 0) return 0;
    // Code 9 means Back + button 8. Codes 27 to 99 name no button within the limit of 25 and never
    // fire.
    if (code <= 99) {
        const int b = code - 1;
        return b <= 25 && back && (held & (1u << b)) ? 1 : 0;
    }
    if (code <= 111) {
        // Integer division pairs the codes: 102 and 103 both give axis 1, the even one for the
        // negative direction and the odd one for the positive. The range 100 to 111 thus covers
        // axes 0 to 5, the size of the array.
        const int axis = code / 2 - 50;
        const int v = axes ? axes[axis] : 0;
        return back && ((code & 1) ? v > 16000 : v < -16000) ? 1 : 0;
    }
    if (code <= 1000) return 0;
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    if (mask & ~kButtonsMask) return 0;
    // Extra held buttons do not prevent a match; the set just has to be contained in what is held.
    if ((held & mask) != mask) return 0;
    // Code 1256 is button 8 alone. Without direct permission it also needs Back, so that an
    // ordinary game button does not trigger a host action.
    if (single_bit(mask) && !direct_allowed(shortcut) && !back) return 0;
    return 1;
}

int hotkey_shortcut_down(int shortcut, int code) {
    QvSdlGamepad *pad = p1_pad();
    if (!pad || !s_events.settings.enabled) return 0;
    int16_t axes[6];
    for (int a = 0; a < 6; a++) axes[a] = qv_sdl_get_gamepad_axis(pad, a);
    return hotkey_shortcut_down_in(shortcut, code, held_buttons(pad), axes);
}

void direct_shortcut_claims_update(void) {
    const int *codes = s_events.settings.pad_codes;
    uint32_t claim = 0;
    for (int i = 0; i < 4; i++) {
        // Only lone buttons with direct permission are claimed. Combinations with Back stay
        // visible to the game.
        if (!direct_allowed(i) || codes[i] <= 1000) continue;
        const uint32_t mask = static_cast<uint32_t>(codes[i] - 1000);
        if (single_bit(mask) && !(mask & ~kButtonsMask)) claim |= mask;
    }
    const uint32_t held = held_buttons(p1_pad());
    // A claimed button stays latched until it is released, even if its permission ends meanwhile;
    // otherwise the game would see the rest of that press as a new one.
    s_events.claim_latched = (s_events.claim_latched | claim) & held;
    // The current claim is added whether or not the button is down, so a press is hidden from its
    // very first sample.
    s_events.claimed = s_events.claim_latched | claim;
}

// The text describes the state after the flip, hence "off" when the latch was set before. A
// negative multiplier is shown as max; 2.0 reads "2.0x (locked)".
void fast_forward_toggle_flip(void) {
    const int was = host_frame().manual_turbo_latched;
    host_frame().manual_turbo_latched = !was;
    char msg[40];
    const double m = manual_fast_forward_multiplier();
    if (was)
        std::snprintf(msg, sizeof msg, "Fast forward: off");
    else if (m < 0)
        std::snprintf(msg, sizeof msg, "Fast forward: max (locked)");
    else
        std::snprintf(msg, sizeof msg, "Fast forward: %.1fx (locked)", m);
    push_text(msg, 900);
}

void gamepad_shortcuts_update(void) {
    const int *code = s_events.settings.pad_codes;
    PlayerInput &p = *host_player(0);
    // The in-game menu chord: Back with the left stick click.
    const uint32_t chord = (1u << kBack) | (1u << kLeftStick);
    if ((held_buttons(p.gamepad) & chord) == chord) {
        // The chord is recorded as down even when the menu may not open, so holding it until
        // another menu closes does not open this one; it must be released first.
        if (!modal_loops().runtime_menu_chord_was && window_focused() && !modal_loops().savestate_menu_open && !psx_rewind_is_open())
            psx_runtime_menu_open();
        modal_loops().runtime_menu_chord_was = 1;
    } else {
        modal_loops().runtime_menu_chord_was = 0;
    }
    // A gamepad that vanished without its removal event.
    if (p.device_kind == PLAYER_DEVICE_GAMEPAD) {
        const uint64_t now = qv_sdl_get_ticks();
        // A vanished pad is refreshed at once. While none is open, later attempts are at least 500
        // ms apart, which avoids rescanning devices on every update.
        if (p.gamepad && !qv_sdl_gamepad_connected(p.gamepad)) {
            std::fprintf(stderr, "quorvalen input: detached controller slot=%d instance=%d; recovering\n", 1,
                         static_cast<int>(p.instance_id));
            s_events.last_retry_ms = now;
            refresh_player_devices();
        } else if (!p.gamepad && now - s_events.last_retry_ms > 499) {
            s_events.last_retry_ms = now;
            refresh_player_devices();
        }
    }
    // This test follows the recovery because the refresh may have changed the player's pad. With
    // no pad the levels are cleared, so a shortcut held when a pad returns counts as a new press.
    if (!p.gamepad) {
        s_events.ssm_was_down = s_events.rewind_was_down = 0;
        s_events.toggle_held = 0;
    } else {
        const int ssm = code[SHORTCUT_SAVE_STATE_MENU]
                            ? hotkey_shortcut_down(SHORTCUT_SAVE_STATE_MENU, code[SHORTCUT_SAVE_STATE_MENU])
                            : 0;
        if (ssm && !s_events.ssm_was_down && !psx_rewind_is_open()) {
            psx_local_mouse_reset();
            if (modal_loops().savestate_menu_open) {
                modal_loops().savestate_menu_open = 0;
                modal_loops().savestate_menu_key_direction = 0;
                update_savestate_overlay();
                push_text("Save states closed", 800);
            } else {
                modal_loops().savestate_menu_open = 1;
                modal_loops().savestate_menu_ignore_toggle_release = 1;
                // Zero records that no key opened the menu, unlike the keyboard path, which stores
                // its key code here.
                modal_loops().savestate_menu_open_key = 0;
                update_savestate_overlay();
            }
        }
        // The level is stored even when the open rewind blocked the action, so the same press
        // cannot fire once rewind closes.
        s_events.ssm_was_down = ssm;
        const int rw = code[SHORTCUT_REWIND] ? hotkey_shortcut_down(SHORTCUT_REWIND, code[SHORTCUT_REWIND]) : 0;
        if (rw && !s_events.rewind_was_down && !psx_rewind_is_open()) {
            psx_local_mouse_reset();
            psx_rewind_toggle();
        }
        s_events.rewind_was_down = rw;
        s_events.toggle_held =
            code[SHORTCUT_FAST_FORWARD_TOGGLE]
                ? hotkey_shortcut_down(SHORTCUT_FAST_FORWARD_TOGGLE, code[SHORTCUT_FAST_FORWARD_TOGGLE])
                : 0;
    }
    // Fast forward: the Turbo key or the fast-forward shortcut, held or
    // (in toggle mode) flipping the latch once per press.
    const bool ff_pad = p.gamepad && code[SHORTCUT_FAST_FORWARD] &&
                        hotkey_shortcut_down(SHORTCUT_FAST_FORWARD, code[SHORTCUT_FAST_FORWARD]);
    // Focus is required of the key but not of the gamepad shortcut.
    const bool primary = (turbo_key_held() && window_focused()) || ff_pad;
    bool check_toggle = true;
    if (primary) {
        // With the toggle shortcut already held, a primary press does not flip the latch. It is
        // still recorded as down, so letting go of the toggle later does not cause a late flip.
        if (host_frame().fast_forward_toggle_mode && !s_events.toggle_held && !s_events.primary_was_down) {
            fast_forward_toggle_flip();
            check_toggle = false;
        }
        s_events.primary_was_down = 1;
    } else {
        s_events.primary_was_down = 0;
    }
    // The dedicated toggle flips the latch in either mode, whether or not the primary input is set
    // to toggle.
    if (check_toggle && s_events.toggle_held && !s_events.toggle_was_down) fast_forward_toggle_flip();
    s_events.toggle_was_down = s_events.toggle_held;
}

// The latch wins outright. In toggle mode a held input counts for nothing here, since its press
// has already flipped the latch.
int manual_fast_forward_active(void) {
    const int *code = s_events.settings.pad_codes;
    if (host_frame().manual_turbo_latched) return 1;
    if (host_frame().fast_forward_toggle_mode) return 0;
    if (window_focused() && turbo_key_held()) return 1;
    return host_player(0)->gamepad && code[SHORTCUT_FAST_FORWARD] &&
           hotkey_shortcut_down(SHORTCUT_FAST_FORWARD, code[SHORTCUT_FAST_FORWARD]);
}

HostKeyRule host_key_press(const QvSdlEvent *e) {
    if (!e || e->type != QV_SDL_EVENT_KEY_DOWN) return HOST_KEY_RULE_NONE;
    const uint32_t k = e->key.key;
    const int sc = static_cast<int>(e->key.scancode);
    const uint16_t m = e->key.mod;
    auto is = [&](int action) { return host_keymap_match_event(action, k, sc, m) != 0; };
    const bool netplay = psx_netplay_active() != 0;
    // The rules a held key's repeats keep as well as its first press; each
    // gives NONE for a key that is not its own.
    auto netplay_escape = [&] {
        // 27 is the Escape key; outside netplay it is left for the rules that follow.
        if (k != 27 || !netplay) return HOST_KEY_RULE_NONE;
        netplay_soft_exit("netplay_escape");
        return HOST_KEY_RULE_NETPLAY_ESCAPE;
    };
    auto reinsert = [&] {
        if (!ctrl_c(*e)) return HOST_KEY_RULE_NONE;
        disc_reinsert();
        return HOST_KEY_RULE_DISC_REINSERT;
    };
    auto volume = [&] {
        const bool up = is(HOST_KEY_VOLUME_UP);
        if (!up && !is(HOST_KEY_VOLUME_DOWN)) return HOST_KEY_RULE_NONE;
        host_volume_adjust(up ? 5 : -5);
        return up ? HOST_KEY_RULE_VOLUME_UP : HOST_KEY_RULE_VOLUME_DOWN;
    };
    HostKeyRule rule;
    // Repeats end here, so holding a toggle key such as rewind or fullscreen does not switch it
    // back and forth, while holding a volume key keeps stepping by 5.
    if (e->key.repeat) {
        if ((rule = netplay_escape()) != HOST_KEY_RULE_NONE || (rule = reinsert()) != HOST_KEY_RULE_NONE) return rule;
        return volume();
    }
    // The menu call comes last in the condition: when another menu is open or the call returns 0,
    // the press goes on to the later rules, so an Escape bound here can still leave netplay.
    if (is(HOST_KEY_OPEN_LAUNCHER) && !modal_loops().savestate_menu_open && !psx_rewind_is_open() && psx_runtime_menu_open())
        return HOST_KEY_RULE_OPEN_MENU;
    if ((rule = netplay_escape()) != HOST_KEY_RULE_NONE) return rule;
    if (s_events.settings.enabled && is(HOST_KEY_REWIND)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
        return HOST_KEY_RULE_REWIND;
    }
    if (s_events.settings.enabled && is(HOST_KEY_SAVE_STATE_MENU)) {
        psx_local_mouse_reset();
        if (!psx_rewind_is_open()) {
            if (modal_loops().savestate_menu_open) {
                modal_loops().savestate_menu_open = 0;
                modal_loops().savestate_menu_key_direction = 0;
                savestate_menu_sync_overlay();
                push_text("Save states closed", 800);
            } else {
                modal_loops().savestate_menu_open = 1;
                modal_loops().savestate_menu_open_key = static_cast<int>(k);
                modal_loops().savestate_menu_ignore_toggle_release = 1;
                savestate_menu_sync_overlay();
            }
        }
        // The press is consumed even while rewind is open and nothing changed, so it cannot reach
        // a later rule.
        return HOST_KEY_RULE_SAVE_STATE_MENU;
    }
    if ((rule = reinsert()) != HOST_KEY_RULE_NONE) return rule;
    // With the shortcuts disabled this test fails and the key stays available to the rules below.
    if (s_events.settings.enabled && is(HOST_KEY_TURBO_TOGGLE)) {
        fast_forward_toggle_flip();
        return HOST_KEY_RULE_TURBO_TOGGLE;
    }
    if (is(HOST_KEY_CAPTURE_MARK)) {
        push_text("Capture mark needs a debug-tools build", 2000);
        return HOST_KEY_RULE_CAPTURE_MARK;
    }
    if (is(HOST_KEY_DISPLAY_PERF)) {
        push_text(fps_readout_toggle() ? "FPS readout on" : "FPS readout off", 1500);
        return HOST_KEY_RULE_DISPLAY_PERF;
    }
    if (is(HOST_KEY_SCANLINES)) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "Scanlines %s", scanlines_toggle() ? "on" : "off");
        push_text(msg, 1200);
        return HOST_KEY_RULE_SCANLINES;
    }
    if ((rule = volume()) != HOST_KEY_RULE_NONE) return rule;
    if (is(HOST_KEY_FULLSCREEN)) {
        // Read before the switch, so the message afterwards names the new state. Mode 0 is
        // windowed; entering fullscreen uses the configured mode, or 1 when that is 0.
        const bool windowed = host_window().fullscreen.mode == 0;
        const int mode = windowed ? (host_window().fullscreen_mode ? host_window().fullscreen_mode : 1) : 0;
        if (psx_window_fullscreen_set(host_window().window, &host_window().fullscreen, mode) != 0) {
            push_text("Fullscreen change failed", 1500);
        } else {
            // The cadence is applied again only after a successful change; a failed one leaves it
            // alone.
            apply_present_cadence();
            log_present_cadence();
            push_text(windowed ? "Fullscreen" : "Windowed", 1500);
        }
        return HOST_KEY_RULE_FULLSCREEN;
    }
    return HOST_KEY_RULE_NONE;
}

int spu_output_suppressed(void) {
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || host_audio_gate() == HOST_AUDIO_GATE_MUTED;
}

// Returns 1 once the queue is empty and 0 as soon as a netplay exit has begun, leaving the
// remaining events queued for a later call.
int drain_host_events(void) {
    QvSdlEvent e;
    while (qv_sdl_poll_event(&e)) {
        // The local mouse is offered each event first, then the input sink. An event that either
        // takes reaches neither the other handlers nor the hotkeys.
        if (psx_local_mouse_event(&e) || psx_host_input_sink_dispatch(&e)) continue;
        switch (e.type) {
        case QV_SDL_EVENT_QUIT:
            if (psx_netplay_active()) {
                netplay_soft_exit("sdl_window_close");
                return 0;
            }
            // The road of a stop signal: the exit trace, orderly shutdown,
            // the window and its presentation destroyed, then the exit
            // handlers.
            QuorvalenV4::session_end_process("sdl_window_close");
        case QV_SDL_EVENT_GAMEPAD_ADDED: refresh_player_devices(); break;
        case QV_SDL_EVENT_GAMEPAD_REMOVED: gamepad_removed(e.which); break;
        case QV_SDL_EVENT_KEY_DOWN:
            if (host_key_press(&e) == HOST_KEY_RULE_NETPLAY_ESCAPE) return 0;
            break;
        default: break;
        }
    }
    return 1;
}

} // extern "C"
