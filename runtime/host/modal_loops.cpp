/*
 * Runs the loops that take over the main thread while a menu is open or the host is paused, and
 * holds the save-state actions and frozen-screen presents that go with them. Each loop turn serves
 * stop and debug requests, takes input, presents again, feeds the watchdog and sleeps; the loop
 * ends when its open flag or pause depth says so. Input, time and presentation come through the
 * ports that P() returns. The save-state menu's flags and slot live in one static state, reached
 * through modal_loops(), so hotkey code and the loop see the same values. Code that changes the
 * open flag or the slot must then sync the overlay, which is told both values explicitly.
 */
#include "host/modal_loops.h"

#include <cstdio>

#include "diag/debug_server.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "host/host_hooks.h"
#include "host/host_vblank.h"
#include "host/menu_host.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "hostio/audio_out.h"
#include "hostio/psx_stick.h"
#include "platform/sdl_seam.h"
#include "savestate/host_menus.h"


namespace {

using QuorvalenV4::host_shell_ports;

// Slots run 0 to 11. slot_for_key maps exactly this many keys, so a change here needs a change
// there.
constexpr int kSlots = 12;
// Pad buttons of the active-low PlayStation word.
constexpr int kPadSelect = 0, kPadR3 = 2, kPadUp = 4, kPadRight = 5, kPadDown = 6, kPadLeft = 7;
constexpr int kPadCircle = 13, kPadCross = 14, kPadSquare = 15;
// Stick deflection that counts as a direction. The comparisons are strict, so exactly 16000 or
// -16000 is still neutral.
constexpr int kStick = 16000;
// Gamepad buttons of the runtime menu (SDL's numbering).
constexpr int kGpSouth = 0, kGpEast = 1, kGpBack = 4, kGpLeftStick = 7;
constexpr int kGpUp = 11, kGpDown = 12, kGpLeft = 13, kGpRight = 14;

// Auto-repeat and edge state of the loop (the menu state itself is shared
// with the host's hotkey code).
struct SaveStateMenu {
    // Direction of the last step, or 0 once the input was seen neutral, which lets the next push
    // step at once.
    int held_direction;
    uint32_t last_step_ms;
    // Pad levels from the previous savestate_pad call: chord, Cross, Square and Circle.
    int prev_toggle, prev_load, prev_save, prev_cancel;
};
// The loops' state: the part shared with the hotkeys and the save-state
// menu loop's own.
struct ModalLoopsState {
    ModalLoops shared;
    SaveStateMenu menu{};
};
ModalLoopsState s_loops;

const QuorvalenV4::HostShellPorts &P() { return host_shell_ports(); }

// The word is active-low, so a clear bit means pressed: 0xBFFF has just bit 14 clear and reads as
// Cross held.
bool pad_pressed(uint16_t word, int bit) { return (word & (1u << bit)) == 0; }

void arm_guard() { host_arm_input_guard(P().now_ms()); }

// Quit and gamepad arrival or loss, the same in every loop; true when the
// event was one of them.
bool common_event(const QvSdlEvent &e) {
    switch (e.type) {
    case QV_SDL_EVENT_QUIT:
        P().end_process("sdl_window_close");
        return true;
    case QV_SDL_EVENT_GAMEPAD_ADDED:
        P().players_refresh(0);
        return true;
    case QV_SDL_EVENT_GAMEPAD_REMOVED:
        P().players_refresh(1);
        return true;
    default:
        return false;
    }
}

void close_savestate_menu() {
    modal_loops().savestate_menu_open = 0;
    // Drops a pending keyboard step so that it cannot move the slot when the menu opens again.
    modal_loops().savestate_menu_key_direction = 0;
    savestate_menu_sync_overlay();
    P().osd_push("Save states closed", 800);
}

// Follows the number row from left to right: '1' gives 0, '9' gives 8, '0' gives 9, '-' gives 10
// and '=' gives 11. Other keys give -1, which the caller takes as "not a slot key".
int slot_for_key(uint32_t key) {
    if (key >= '1' && key <= '9') return int(key - '1');
    if (key == '0') return 9;
    if (key == '-') return 10;
    if (key == '=') return 11;
    return -1;
}

void savestate_key_down(const QvSdlEvent &e) {
    const uint32_t k = e.key.key;
    // The key that opened the menu is ignored until its release clears savestate_menu_open_key in
    // the pause loop; otherwise the same hold could act on the menu, for instance by matching the
    // toggle hotkey and closing it.
    if (e.key.repeat || (modal_loops().savestate_menu_open_key && int(k) == modal_loops().savestate_menu_open_key)) return;
    // Slot keys are tested before the hotkey, so a menu hotkey bound to a digit picks a slot here
    // instead of closing the menu.
    const int slot = slot_for_key(k);
    if (slot >= 0) {
        modal_loops().savestate_menu_slot = slot;
        savestate_menu_sync_overlay();
    } else if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, k, int(e.key.scancode), e.key.mod) ||
               k == QV_SDL_KEY_ESCAPE || k == QV_SDL_KEY_BACKSPACE) {
        close_savestate_menu();
    } else if (k == QV_SDL_KEY_LEFT || k == QV_SDL_KEY_UP) {
        // Just records the step. The pause loop merges it with held keys, pad and stick, so one
        // press seen by several sources still moves one slot.
        modal_loops().savestate_menu_key_direction = -1;
    } else if (k == QV_SDL_KEY_RIGHT || k == QV_SDL_KEY_DOWN) {
        modal_loops().savestate_menu_key_direction = 1;
    } else if (k == QV_SDL_KEY_RETURN || k == QV_SDL_KEY_SPACE) {
        // Plain Return or Space loads; with Shift held it saves.
        savestate_menu_submit((e.key.mod & QV_SDL_KMOD_SHIFT) ? 1 : 0);
    } else if (k == 'l') {
        savestate_menu_submit(0);
    } else if (k == 's') {
        savestate_menu_submit(1);
    }
}

// The pad's save-state actions, edge-detected against the last sample.
void savestate_pad(uint16_t pad) {
    int chord = 0;
    // A negative value means that no chord can be read, either for want of a gamepad or because
    // the port says so. The wait for its release is then dropped, since that release could not be
    // seen.
    const int cfg = P().has_gamepad() ? P().savestate_chord() : -1;
    if (cfg >= 0) {
        chord = cfg == 1;
        if (modal_loops().savestate_menu_ignore_toggle_release && !chord) modal_loops().savestate_menu_ignore_toggle_release = 0;
    } else {
        modal_loops().savestate_menu_ignore_toggle_release = 0;
    }
    const int cross = pad_pressed(pad, kPadCross), square = pad_pressed(pad, kPadSquare);
    const int circle = pad_pressed(pad, kPadCircle);
    // Cross and Square act on the press alone: a button that was already down in the previous
    // sample is not fresh.
    const bool fresh_cross = cross && !s_loops.menu.prev_load, fresh_square = square && !s_loops.menu.prev_save;
    if (modal_loops().savestate_menu_ignore_toggle_release && chord) {
        // The chord that opened the menu does nothing until released.
    } else if (chord && !s_loops.menu.prev_toggle) {
        if (fresh_cross)
            savestate_menu_submit(0);
        else if (fresh_square)
            savestate_menu_submit(1);
        // An accepted submit has already closed the menu, so testing the flag again avoids a
        // second close and its message. A refused submit leaves the menu open, and the chord then
        // closes it here.
        if (modal_loops().savestate_menu_open && !s_loops.menu.prev_cancel) close_savestate_menu();
    } else if (fresh_cross) {
        savestate_menu_submit(0);
    } else if (fresh_square) {
        savestate_menu_submit(1);
    } else if (circle && !s_loops.menu.prev_cancel && modal_loops().savestate_menu_open) {
        close_savestate_menu();
    }
    // Stored on every path, including the one that ignores the opening chord. A button pressed
    // during that wait is therefore old by the time the chord is released and does not fire late.
    s_loops.menu.prev_toggle = chord;
    s_loops.menu.prev_load = cross;
    s_loops.menu.prev_save = square;
    s_loops.menu.prev_cancel = circle;
}

// Each turn of a modal loop: a stop request, and the debug port's queue,
// so a session with a menu open can still be inspected and ended.
void serve_while_frozen() {
    P().service_stop();
    debug_server_poll();
}

// Shared exit of the save-state and rewind loops; it undoes the heartbeat pause they set on entry.
// The guard is armed last, so its window counts from the moment of leaving.
void leave_loop() {
    P().heartbeat_paused(0);
    P().mouse_reset();
    arm_guard();
}

} // namespace

extern "C" {

ModalLoops &modal_loops(void) { return s_loops.shared; }

// Sets the guard's two times from now: at 1000 ms they are 1090 and 1700. The additions are
// unsigned, so they wrap with the tick counter rather than overflow.
void host_arm_input_guard(uint32_t now_ms) {
    pad_guard_set(static_cast<int32_t>(now_ms + 90u), static_cast<int32_t>(now_ms + 700u));
}

// A null text clears an earlier notice, so this also has to run when nothing blocks saving. A game
// mode without save states takes precedence over the netplay notice.
void savestate_menu_sync_overlay(void) {
    const char *text = nullptr;
    if (P().savestate_unavailable())
        text = "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    else if (P().netplay_active() && !P().netplay_is_host())
        text = "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    psx_savestate_menu_set_unavailable(text);
    psx_savestate_menu_set_state(modal_loops().savestate_menu_open, modal_loops().savestate_menu_slot);
}

// Saves (nonzero) or loads (0) the selected slot. Refusals show a message and return with the menu
// still open; an accepted request closes it.
void savestate_menu_submit(int save) {
    const int slot = modal_loops().savestate_menu_slot;
    if (P().savestate_unavailable()) {
        P().osd_push("Save states are unavailable in this game mode", 1800);
        return;
    }
    const bool netplay = P().netplay_active() != 0;
    int accepted = 0;
    if (save) {
        if (netplay && !P().netplay_is_host()) {
            P().osd_push("Save states are host-only in netplay", 1500);
            return;
        }
        accepted = netplay ? P().netplay_request_save(slot) : P().request_save(slot);
    } else {
        // An empty slot is refused before the mouse and the input guard are touched, so the player
        // can simply pick another one. The message counts from 1: slot 0 reads "Slot 1 is empty".
        if (!P().slot_exists(slot)) {
            char text[64];
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            P().osd_push(text, 1200);
            return;
        }
        P().mouse_reset();
        arm_guard();
        if (netplay && !P().netplay_is_host()) {
            P().osd_push("Save states are host-only in netplay", 1500);
            return;
        }
        accepted = netplay ? P().netplay_request_load(slot) : P().request_load(slot);
    }
    // The open test lets a submit made with the menu closed pass without touching the overlay.
    if (accepted && modal_loops().savestate_menu_open) {
        modal_loops().savestate_menu_open = 0;
        savestate_menu_sync_overlay();
    }
}

void savestate_menu_host_pause_loop(void) {
    P().ffb_stop();
    P().mouse_start();
    P().mouse_reset();
    P().heartbeat_paused(1);
    while (modal_loops().savestate_menu_open) {
        serve_while_frozen();
        QvSdlEvent e;
        while (P().poll_event(&e)) {
            if (common_event(e)) continue;
            // This release ends the ignore period that savestate_key_down applies to the opening
            // key.
            if (e.type == QV_SDL_EVENT_KEY_UP && modal_loops().savestate_menu_open_key && int(e.key.key) == modal_loops().savestate_menu_open_key)
                modal_loops().savestate_menu_open_key = 0;
            else if (e.type == QV_SDL_EVENT_KEY_DOWN)
                savestate_key_down(e);
        }
        const uint32_t now = P().now_ms();
        const uint16_t pad = P().pad_word();
        const int stick = P().stick_x();
        // The pending direction is joined with the held state, so a key tapped and released
        // between two turns still moves one slot.
        const bool minus = modal_loops().savestate_menu_key_direction < 0 || P().key_held(QV_SDL_SCANCODE_LEFT) ||
                           P().key_held(QV_SDL_SCANCODE_UP) || pad_pressed(pad, kPadUp) ||
                           pad_pressed(pad, kPadLeft) || stick < -kStick;
        const bool plus = modal_loops().savestate_menu_key_direction > 0 || P().key_held(QV_SDL_SCANCODE_RIGHT) ||
                          P().key_held(QV_SDL_SCANCODE_DOWN) || pad_pressed(pad, kPadRight) ||
                          pad_pressed(pad, kPadDown) || stick > kStick;
        // Consumed before anything below can close the menu, so one tap gives one step and none is
        // left over.
        modal_loops().savestate_menu_key_direction = 0;
        savestate_pad(pad);
        // Key events or savestate_pad may have closed the menu in this same turn; the slot must
        // not move after that.
        if (modal_loops().savestate_menu_open) {
            // With both directions held, plus wins.
            const int dir = plus ? 1 : minus ? -1 : 0;
            if (dir == 0) {
                s_loops.menu.held_direction = 0;
            } else if (dir != s_loops.menu.held_direction || now - s_loops.menu.last_step_ms > 159u) {
                // The added kSlots keeps the result positive, as % can give a negative value in
                // C++: from slot 0, -1 becomes -1 + 12 = 11, and from slot 11, +1 becomes 0.
                modal_loops().savestate_menu_slot = ((modal_loops().savestate_menu_slot + dir) % kSlots + kSlots) % kSlots;
                savestate_menu_sync_overlay();
                s_loops.menu.held_direction = dir;
                s_loops.menu.last_step_ms = now;
            }
        }
        P().present_frozen();
        P().watchdog_feed();
        P().sleep_ms(8);
    }
    leave_loop();
}

// Passes plain held levels with the time and keeps no edges of its own. Up and Down are not read,
// unlike in the save-state menu.
void rewind_poll_nav(uint32_t now_ms) {
    const uint16_t pad = P().pad_word();
    const int stick = P().stick_x();
    const int back = P().key_held(QV_SDL_SCANCODE_LEFT) || pad_pressed(pad, kPadLeft) || stick < -kStick;
    const int forward = P().key_held(QV_SDL_SCANCODE_RIGHT) || pad_pressed(pad, kPadRight) || stick > kStick;
    const int confirm = P().key_held(QV_SDL_SCANCODE_RETURN) || P().key_held(QV_SDL_SCANCODE_SPACE) ||
                        pad_pressed(pad, kPadCross);
    const int cancel = P().key_held(QV_SDL_SCANCODE_ESCAPE) || P().key_held(QV_SDL_SCANCODE_BACKSPACE) ||
                       pad_pressed(pad, kPadCircle) || pad_pressed(pad, kPadSelect) || pad_pressed(pad, kPadR3);
    psx_rewind_nav_held(back, forward, confirm, cancel, now_ms);
}

void rewind_host_pause_loop(void) {
    P().ffb_stop();
    P().mouse_start();
    P().mouse_reset();
    P().heartbeat_paused(1);
    while (psx_rewind_is_open()) {
        serve_while_frozen();
        // Headless runs skip the event pump and the present, but still poll navigation and feed
        // the watchdog.
        if (P().headless()) {
            rewind_poll_nav(P().now_ms());
            P().watchdog_feed();
            P().sleep_ms(1);
            continue;
        }
        QvSdlEvent e;
        while (P().poll_event(&e)) {
            if (common_event(e)) continue;
            // Repeats are skipped, because holding the hotkey would otherwise toggle rewind on and
            // off.
            if (e.type == QV_SDL_EVENT_KEY_DOWN && !e.key.repeat &&
                host_keymap_match_event(HOST_KEY_REWIND, e.key.key, int(e.key.scancode), e.key.mod))
                psx_rewind_toggle();
        }
        rewind_poll_nav(P().now_ms());
        P().present_frozen();
        P().watchdog_feed();
        P().sleep_ms(8);
    }
    leave_loop();
}

void host_pause_loop(void) {
    // Leaves before anything is paused or reset, so a call without a pending pause has no side
    // effects.
    if (psx_host_pause_depth() <= 0) return;
    P().mouse_start();
    P().mouse_reset();
    P().heartbeat_paused(1);
    P().audio_paused(1);
    const bool headless = P().headless() != 0;
    while (psx_host_pause_depth() > 0) {
        serve_while_frozen();
        if (!headless) {
            QvSdlEvent e;
            while (P().poll_event(&e)) {
                // A closed window ends the process even while a menu
                // provider takes the input.
                if (e.type == QV_SDL_EVENT_QUIT || !psx_host_input_sink_dispatch(&e)) common_event(e);
            }
        }
        host_pause_service();
        if (!headless) P().present_frozen();
        P().watchdog_feed();
        P().sleep_ms(headless ? 1 : 8);
    }
    P().audio_paused(0);
    P().heartbeat_paused(0);
    P().presentation_reset(0);
    P().mouse_reset();
    arm_guard();
}

void runtime_menu_host_loop(void) {
    // The order is the menu's input code minus one: index 0 (East) sends 1 like Escape, indices 1
    // to 4 send the directions 2 to 5, and index 5 (South) sends 6 like Return. Reordering the
    // list changes what the buttons do.
    static const int kButtons[6] = {kGpEast, kGpUp, kGpDown, kGpLeft, kGpRight, kGpSouth};
    P().mouse_start();
    P().mouse_reset();
    P().heartbeat_paused(1);
    P().audio_paused(1);
    int prev[6] = {};
    const bool pad = P().has_gamepad() != 0;
    // Buttons already down on entry count as old, so the press that opened the menu does not act
    // inside it.
    for (int i = 0; i < 6; i++) prev[i] = pad ? P().gamepad_button(kButtons[i]) : 0;
    int prev_chord = pad && P().gamepad_button(kGpBack) && P().gamepad_button(kGpLeftStick);
    const bool headless = P().headless() != 0;
    while (psx_runtime_menu_is_open()) {
        serve_while_frozen();
        if (!headless) {
            QvSdlEvent e;
            while (P().poll_event(&e)) {
                // Closing the menu as well ends the loop at its next test if end_process returns.
                if (e.type == QV_SDL_EVENT_QUIT) psx_runtime_menu_close();
                if (common_event(e)) continue;
                if (e.type != QV_SDL_EVENT_KEY_DOWN) continue;
                const uint32_t k = e.key.key;
                const int repeat = e.key.repeat ? 1 : 0;
                if (!repeat &&
                    host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, k, int(e.key.scancode), e.key.mod))
                    psx_runtime_menu_close();
                else if (k == QV_SDL_KEY_ESCAPE || k == QV_SDL_KEY_BACKSPACE)
                    psx_runtime_menu_input(1, repeat);
                else if (k == QV_SDL_KEY_UP)
                    psx_runtime_menu_input(2, repeat);
                else if (k == QV_SDL_KEY_DOWN)
                    psx_runtime_menu_input(3, repeat);
                else if (k == QV_SDL_KEY_LEFT)
                    psx_runtime_menu_input(4, repeat);
                else if (k == QV_SDL_KEY_RIGHT)
                    psx_runtime_menu_input(5, repeat);
                else if (k == QV_SDL_KEY_RETURN || k == QV_SDL_KEY_SPACE)
                    psx_runtime_menu_input(6, repeat);
            }
        }
        if (P().has_gamepad()) {
            const int chord = P().gamepad_button(kGpBack) && P().gamepad_button(kGpLeftStick);
            // Acts on the press of the chord alone; one still held from opening the menu does not
            // close it.
            if (chord && !prev_chord) psx_runtime_menu_close();
            prev_chord = chord;
            for (int i = 0; i < 6; i++) {
                const int now = P().gamepad_button(kButtons[i]);
                if (now && !prev[i]) psx_runtime_menu_input(i + 1, 0);
                prev[i] = now;
            }
        } else {
            // With the pad gone its samples are cleared, so a button held when a pad returns
            // counts as a new press.
            prev_chord = 0;
            for (int &p : prev) p = 0;
        }
        // A headless run presents just when OpenGL is active.
        if (!headless || P().opengl_active()) P().present_frozen();
        P().watchdog_feed();
        P().sleep_ms(headless ? 1 : 8);
    }
    // Hands the chord's last level to the hotkey code, which can then tell a chord still held from
    // a new press.
    modal_loops().runtime_menu_chord_was = prev_chord;
    P().audio_paused(0);
    P().heartbeat_paused(0);
    P().presentation_reset(1);
    P().mouse_reset();
    arm_guard();
}

void host_present_while_frozen(void) {
    psx_rewind_present_tick(qv_sdl_get_ticks());
    // The OpenGL path repeats its last picture, and the software path redraws the held texture.
    // With vk_active set and gl_active clear, neither branch draws.
    if (present_cadence().gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        // The last presented picture stays on screen; a blank frame only
        // when nothing was presented yet.
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
    } else if (!present_cadence().vk_active) {
        rewind_pause_present();
    }
}

void rewind_pause_present(void) {
    if (!sw_present().renderer) return;
    qv_sdl_set_render_draw_color(sw_present().renderer, 0, 0, 0, 255);
    qv_sdl_render_clear(sw_present().renderer);
    // Without a valid held frame the screen stays black. The on-screen messages are drawn
    // afterwards, so they show on top in both cases.
    if (sw_present().texture && sw_present().hold_valid) qv_sdl_render_texture(sw_present().renderer, sw_present().texture, &sw_present().hold_src, &sw_present().hold_dst);
    host_osd_draw_sdl(reinterpret_cast<struct QvSdlRenderer *>(sw_present().renderer));
    software_present_with_telemetry(sw_present().renderer);
}

void host_loop_presentation_reset(int runtime_menu) {
    if (runtime_menu) {
        present_session_reset();
    } else {
        sw_present().disabled_frame_presented = 0;
        sw_present().force_present_after_load = 0;
        // The held frame is dropped, so rewind_pause_present shows black until a new one is marked
        // valid.
        sw_present().hold_valid = 0;
        present_cadence().frame_pacer = 0;
        host_frame_session_reset();
        gpu_vblank_clear_deferred_present();
        host_audio_set_fade_in(0);
    }
    // Both kinds of reset ask for the resync.
    host_audio_request_resync();
}

void modal_loops_reset_for_tests(void) {
    s_loops = ModalLoopsState{};
    // The save-state overlay shows the menu closed again.
    psx_savestate_menu_set_unavailable(nullptr);
    // The overlay and the guard keep their state outside s_loops, so replacing the struct alone
    // would leave them as they were.
    psx_savestate_menu_set_state(0, 0);
    pad_guard_set(0, 0);
}

} // extern "C"
