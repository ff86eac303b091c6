// The in-game menu host: attaches a menu provider to the running session
// (recomp_overlay_setup), forwards SDL events and draws to it through the
// host hooks, and hands it the PsxMenuHost callbacks. Callbacks that change
// the running system only post into a mailbox (one mutex plus atomic
// request words); host_pause_service applies the posts on the main thread
// at the next VBlank or pause-loop turn. Lock order: the menu mailbox
// mutex before the applied-video-resolution mutex.
//
// What the host reaches of its neighbours (video, mods, the disc tray, the
// on-screen display, the process roads, input and time for the modal
// loops) goes through one table of ports that tests replace.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_hooks.h"
#include "host/modal_loops.h"
#include "launcher/recomp_launcher.h"
#include "platform/sdl_seam.h"

namespace QuorvalenV4 {

struct HostShellPorts {
    // ---- video and netplay ----
    // The video settings as the host runs them (scale = the window scale).
    void (*video_read)(PsxHostVideoSettings *out);
    int (*live_rescale_capable)();
    int (*netplay_active)();
    int (*netplay_is_host)();
    void (*video_apply_live)(const PsxHostVideoSettings *wanted);
    // ---- mods ----
    // The features whose plugins are all host-only ("mod\nfeature"), read
    // on the main thread.
    std::vector<std::string> (*mod_host_only_features)();
    // The live-capable features ("mod\nfeature"), read on the main thread.
    std::vector<std::string> (*mod_live_capable_features)();
    // 1 when the selection took the value, 0 when it was refused.
    int (*mod_feature_set_option)(const char *mod, const char *feature, const char *key, const char *value);
    void (*mod_set_option_live)(const char *mod, const char *feature, const char *key, const char *value);
    void (*mod_feature_enable)(const char *mod, const char *feature, int enabled);
    void (*mod_save_selection)();
    const RecompLauncherCModProvider *(*mod_launcher_provider)();
    // ---- bindings, players, disc, display ----
    void (*reload_bindings)(const char *argv0);
    int (*player1_device_kind)(); // 1 keyboard, 2 gamepad
    int (*disc_cycle)(int disc, int origin);
    void (*osd_push)(const char *text, int ms);
    // ---- process roads ----
    void (*end_process)(const char *origin); // shutdown_runtime, then exit 0
    // A stop signal (SIGTERM, SIGINT) that arrived ends the process as a
    // closed window does; returns when none is pending.
    void (*service_stop)();
    void (*relaunch)();                      // returns only when no new process started
    void (*soft_exit)(const char *reason);
    void (*return_to_lobby)();
    // ---- the session's window ----
    int (*headless)();
    int (*opengl_active)();
    void *(*sdl_window)();
    void *(*gl_context)();
    // ---- the modal loops ----
    uint32_t (*now_ms)();
    void (*sleep_ms)(uint32_t ms);
    int (*poll_event)(QvSdlEvent *out);
    int (*key_held)(int scancode);
    uint16_t (*pad_word)();   // player 1, active low
    int (*stick_x)();         // player 1's left stick, -32768..32767
    int (*has_gamepad)();
    int (*savestate_chord)(); // -1 not configured, else 1 while held
    int (*gamepad_button)(int button);
    void (*heartbeat_paused)(int paused);
    void (*watchdog_feed)();
    void (*audio_paused)(int paused);
    void (*mouse_start)();
    void (*mouse_reset)();
    void (*present_frozen)();
    void (*players_refresh)(int removed);
    void (*ffb_stop)();
    // Clears the presentation state when a loop ends (1: the runtime menu's
    // session reset).
    void (*presentation_reset)(int runtime_menu);
    // ---- save states ----
    int (*savestate_unavailable)(); // title-blocked or unsupported by the mod profile
    int (*slot_exists)(int slot);
    int (*request_save)(int slot);
    int (*request_load)(int slot);
    int (*netplay_request_save)(int slot);
    int (*netplay_request_load)(int slot);
};

// The ports of this build, and the ones in use.
const HostShellPorts &host_shell_default_ports();
HostShellPorts &host_shell_ports();

// Called once the OpenGL context of the game window is up: installs the
// host's overlay images (display, volume, rewind panel, menu image) into
// the OpenGL present, then attaches the menu provider. The game name is
// the one the launcher picked.
void recomp_overlay_setup(const char *argv0, const std::string &game_name);
// Removes the overlay images from the OpenGL present and detaches the
// provider (teardown): draw callback, sink and capture
// removed, a held pause popped, the pause request cleared, the provider's
// detach called and the fallback runtime menu enabled again.
void menu_host_teardown();
// Restores the state a process starts with (tests).
void menu_host_reset_for_tests();

// 1 while a provider is attached; the attached provider.
int menu_host_attached();
const PsxMenuProvider *menu_host_provider();
const PsxMenuHost &menu_host_table();

void mh_refresh_snapshot();
uint32_t mh_restart_bits(const PsxHostVideoSettings &wanted);

// The applied internal resolution and supersampling (under their mutex);
// the first snapshot of the process.
struct VideoBoot {
    std::mutex applied_mutex;
    int32_t applied_ir = 0, applied_ss = 0;
    PsxHostVideoSettings boot{};
    bool boot_valid = false;
    int live_capable = 0;
};
VideoBoot &video_boot();

} // namespace QuorvalenV4

extern "C" {
// The debug server's menu-host query: JSON members without braces.
int psx_debug_menu_host_json(char *buf, size_t size);
}
