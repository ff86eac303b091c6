/*
 * Connects an in-game menu provider to the running session and carries its requests to the main
 * thread. recomp_overlay_setup picks and attaches the provider, handing it a table of callbacks;
 * those answer from a snapshot of the host's state and record most changes as posts.
 * host_pause_service then refreshes the snapshot, applies the posts in a fixed order and handles
 * exit requests last. The shared state sits in one static object, whose mutex guards the snapshot
 * and posts while atomics hold the single-word requests. Setup must succeed before the service
 * does anything, and teardown undoes both the attachment and the overlay sources.
 */
#include "host/menu_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "config/runtime_files.h"
#include "diag/crash_trace.h"
#include "diag/watchdog.h"
#include "exec/psx_scheduler.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu_render.h"
#include "host/host_main.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/launcher_phase.h"
#include "host/netplay_glue.h"
#include "host/present_cadence.h"
#include "host/session_window.h"
#include "host/sw_present.h"
#include "hostio/audio_out.h"
#include "hostio/host_io.h"
#include "hostio/psx_keybinds.h"
#include "hostio/psx_sdl_audio.h"
#include "mods/mod_options.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "host/modal_loops.h"
#include "netplay/netplay.h"
#include "present/host_overlay.h"
#include "psx_env.h"
#include "savestate/host_menus.h"
#include "savestate/savestate.h"
#include "video/video_settings.h"

namespace QuorvalenV4 {

namespace {

// One queued mod change. The strings are owned copies, so the caller's pointers need not outlive
// mh_mod_set. An empty key marks a feature switch rather than an option, and value then carries
// the on/off text.
struct ModPost {
    std::string mod, feature, key, value;
};

// Declared ahead because the default member initializers of MenuHostState call both functions, and
// the reset for tests runs those initializers again.
PsxMenuHost make_menu_host_table();
HostShellPorts make_default_ports();

// The menu host's state. The provider's callbacks run on its own thread:
// they post under the mutex (the snapshot they answer from and what they
// post) or through the atomics, and the main thread takes the posts in
// host_pause_service.
struct MenuHostState {
    // The ports in use; the tests' reset keeps them (a test installs its
    // own before resetting).
    HostShellPorts ports = make_default_ports();
    // Lies outside mu: its applied values have their own mutex, and mh_refresh_snapshot fills the
    // rest. Callbacks read the boot record through video_boot_copy instead, which mu covers.
    VideoBoot video_boot;
    // The attached provider, the table it was given and the paths it was
    // told.
    bool on = false;
    // Set only after attach succeeded and cleared after detach, so the input and draw hooks test
    // it for null.
    const PsxMenuProvider *provider = nullptr;
    // The provider receives a pointer to this table, not to a temporary, so it has to stay in
    // place for as long as the provider is attached.
    PsxMenuHost table = make_menu_host_table();
    std::string name, argv0, keybinds, config, assets;

    // Guards the members from here down to mod_posts. It is not recursive: a function that holds
    // it must not call mh_restart_bits or mh_refresh_snapshot, which lock it themselves.
    std::mutex mu;
    PsxHostVideoSettings video_current{};
    PsxHostVideoSettings video_boot_copy{};
    bool netplay = false;
    // Entries have the form "mod\nfeature", the same key mh_mod_set builds for its lookup.
    std::vector<std::string> mod_live;
    std::vector<std::string> mod_host_only;
    // A single slot, not a queue: a second post before the next service pass replaces the first.
    // Mod changes differ, since each one is kept in mod_posts.
    PsxHostVideoSettings video_post{};
    bool video_pending = false;
    RecompLauncherCSettings ls_post{};
    bool ls_pending = false;
    std::vector<ModPost> mod_posts;

    // Zero means no request, so the kinds 0 to 2 are stored as 1 to 3. The service takes the value
    // with exchange, which reads and clears it in one step, so a request posted meanwhile is kept
    // for the next pass.
    std::atomic<int> exit_req{0};
    std::atomic<int> reload_binds{0};
    // Disc numbers start at 1, which leaves 0 free to mean that nothing is requested.
    std::atomic<int> disc_req{0};
    // Only a wish: the service turns it into a real pause while the menu is open, and pause_held
    // records whether that pause was obtained.
    std::atomic<int> pause_wanted{0};
    bool pause_held = false; // main thread only
};
MenuHostState s_mh;

const HostShellPorts &P() { return host_shell_ports(); }

// ---- the host callbacks ----

int mh_set_paused(int paused) {
    // Pausing is refused with 0 during netplay, judged by the last snapshot. Releasing is accepted
    // in either case, so a pause can be given up after a netplay session has begun.
    if (paused) {
        {
            std::lock_guard<std::mutex> hold(s_mh.mu);
            if (s_mh.netplay) return 0;
        }
        s_mh.pause_wanted.store(1);
        return 1;
    }
    s_mh.pause_wanted.store(0);
    return 1;
}

int mh_netplay_active() {
    std::lock_guard<std::mutex> hold(s_mh.mu);
    return s_mh.netplay ? 1 : 0;
}

void mh_video_get(PsxHostVideoSettings *out) {
    if (!out) return;
    std::lock_guard<std::mutex> hold(s_mh.mu);
    *out = s_mh.video_current;
}

uint32_t mh_video_apply(const PsxHostVideoSettings *wanted) {
    if (!wanted) return 0;
    {
        std::lock_guard<std::mutex> hold(s_mh.mu);
        s_mh.video_post = *wanted;
        s_mh.video_pending = true;
    }
    // Called after the block above has released mu, because mh_restart_bits locks it again. The
    // answer tells the provider at once what needs a restart, though the post itself is applied
    // later.
    return mh_restart_bits(*wanted);
}

// A null key switches the whole feature, otherwise the key names an option. The return value is 1
// only for an option whose feature is listed as live-capable. A 0 therefore does not mean refusal:
// feature switches and options of other features are queued and still return 0.
int mh_mod_set(const char *mod, const char *feature, const char *key, const char *value) {
    if (!mod || !feature || !value) return 0;
    // The plan and the session belong to the main thread; the answers are
    // the snapshot's.
    const std::string wanted = std::string(mod) + "\n" + feature;
    auto listed = [&](const std::vector<std::string> &keys) {
        return std::find(keys.begin(), keys.end(), wanted) != keys.end();
    };
    std::lock_guard<std::mutex> hold(s_mh.mu);
    // During netplay only an option of a host-only feature passes. Feature switches, which have no
    // key, are turned away before anything is queued.
    if (s_mh.netplay && !(key && listed(s_mh.mod_host_only))) return 0;
    s_mh.mod_posts.push_back({mod, feature, key ? key : "", value});
    if (!key) return 0;
    return listed(s_mh.mod_live) ? 1 : 0;
}

void mh_reload_bindings() { s_mh.reload_binds.store(1); }

// Shifts the kind by one to keep 0 free: 0 becomes 1 (end the process), 1 becomes 2 (back to the
// frontend) and 2 becomes 3 (relaunch). A kind outside that range, such as 7 or -1, is stored as 1
// and ends the process.
void mh_request_exit(int kind) { s_mh.exit_req.store(kind >= 0 && kind <= 2 ? kind + 1 : 1); }

int mh_disc_count() { return psx_disc_tray_disc_count(); }
int mh_disc_mounted() { return psx_disc_tray_mounted_disc(); }
const char *mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

// Returns 0 when the request is stored, -1 for a number outside 1 to the disc count, and 3 during
// netplay. A 0 does not yet mean the disc is in: the change happens in the service, which reports
// a failure on screen.
int mh_disc_insert(int disc) {
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (P().netplay_active()) return 3;
    s_mh.disc_req.store(disc);
    return 0;
}

const char *const kMenuRenderers[3] = {"Software", "OpenGL", "Vulkan"};

// The title and the two paths point into strings owned by s_mh. They stay valid until
// recomp_overlay_setup assigns those strings again or the state is reset.
void mh_launcher_game_info(RecompLauncherCGameInfo *info) {
    if (!info) return;
    launcher_profile_apply(info, "psx");
    info->title = s_mh.name.c_str();
    info->menu_config_path = s_mh.config.c_str();
    info->menu_keybinds_path = s_mh.keybinds.c_str();
    // Vulkan is the table's third name and is not offered.
    for (int i = 0; i < 3; i++) info->renderers[i] = i < 2 ? kMenuRenderers[i] : nullptr;
    info->renderer_count = 2;
    info->mods = P().mod_launcher_provider();
}

// Writes only these six fields and leaves the rest of the block as the caller passed it. The video
// values come from the snapshot, so a change just posted shows up only after the service has run.
void mh_launcher_settings_get(RecompLauncherCSettings *s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> hold(s_mh.mu);
        s->fullscreen = s_mh.video_current.fullscreen;
        s->frame_generation = s_mh.video_current.frame_generation;
        s->renderer = s_mh.video_current.renderer;
        s->render_thread = s_mh.video_current.render_thread;
        s->present_thread = s_mh.video_current.present_thread;
    }
    s->p1_device_choice = P().player1_device_kind();
}

// The wanted record of a launcher block over the current settings.
PsxHostVideoSettings wanted_from_block(const PsxHostVideoSettings &cur, int fullscreen, int frame_generation,
                                       int renderer, int render_thread, int present_thread) {
    // Starting from the current record keeps the fields that are not passed in, such as the
    // internal resolution and the window scale.
    PsxHostVideoSettings w = cur;
    // The block's fullscreen value counts only as on or off. With the current mode 2, a block
    // value of 1 keeps 2; with the current mode 0 it gives 1; a block value of 0 gives 0.
    w.fullscreen = fullscreen == 0 ? 0 : cur.fullscreen != 0 ? cur.fullscreen : 1;
    w.frame_generation = frame_generation ? 1 : 0;
    w.render_thread = render_thread ? 1 : 0;
    w.present_thread = present_thread ? 1 : 0;
    w.renderer = renderer;
    return w;
}

uint32_t mh_launcher_settings_apply(const RecompLauncherCSettings *s) {
    if (!s) return 0;
    PsxHostVideoSettings wanted;
    {
        std::lock_guard<std::mutex> hold(s_mh.mu);
        // This record serves only the restart answer below. The service builds its own from the
        // posted block and the settings current at that time.
        wanted = wanted_from_block(s_mh.video_current, s->fullscreen, s->frame_generation, s->renderer,
                                   s->render_thread, s->present_thread);
        s_mh.ls_post = *s;
        s_mh.ls_pending = true;
    }
    return mh_restart_bits(wanted);
}

PsxMenuHost make_menu_host_table() {
    return {1,
            mh_set_paused,
            mh_netplay_active,
            mh_video_get,
            mh_video_apply,
            mh_mod_set,
            mh_reload_bindings,
            mh_request_exit,
            mh_disc_count,
            mh_disc_mounted,
            mh_disc_path,
            mh_disc_insert,
            mh_launcher_game_info,
            mh_launcher_settings_get,
            mh_launcher_settings_apply,
            nullptr,
            0};
}

// Returns the provider's own answer for the event, or 0 when there is no provider or it has no
// event hook.
int ovl_sink(const void *event, void *) {
    const PsxMenuProvider *p = s_mh.provider;
    return p && p->event ? p->event(p->user, event) : 0;
}

void ovl_draw(int width, int height, void *) {
    const PsxMenuProvider *p = s_mh.provider;
    if (p && p->draw) p->draw(p->user, width, height);
}

int provider_open() {
    const PsxMenuProvider *p = s_mh.provider;
    return p && p->is_open && p->is_open(p->user) ? 1 : 0;
}
void provider_set_open(int open) {
    const PsxMenuProvider *p = s_mh.provider;
    if (p && p->set_open) p->set_open(p->user, open);
}

// Pops only a pause this host pushed, so holds taken by others stay in the pause depth. Clearing
// the flag makes a second call harmless.
void pop_held_pause() {
    if (s_mh.pause_held) psx_host_pause_pop();
    s_mh.pause_held = false;
}

// boot with the internal resolution and supersampling the renderer runs at.
PsxHostVideoSettings applied_boot() {
    // The caller must already hold s_mh.mu, since the boot copy is read here without locking.
    // Taking applied_mutex inside it follows the lock order set for the two.
    PsxHostVideoSettings b = s_mh.video_boot_copy;
    VideoBoot &vb = video_boot();
    std::lock_guard<std::mutex> hold(vb.applied_mutex);
    b.internal_resolution = vb.applied_ir;
    b.supersample_milli = vb.applied_ss;
    return b;
}

// ---- the ports of this build ----

void default_video_read(PsxHostVideoSettings *out) {
    const int scale = gr_scale();
    out->fullscreen = host_window().fullscreen.mode;
    out->frame_generation = host_frame().frame_generation ? 1 : 0;
    out->renderer = present_cadence().video_renderer;
    // Packs three cases into one number: -2 while the resolution is dynamic, 1 at native scale,
    // and -(100 + scale) for a fixed scale. A scale of 3 gives -103.
    out->internal_resolution = host_frame().dynres ? -2 : scale > 1 ? -(100 + scale) : 1;
    out->scale = sw_present().video_scale;
    out->render_thread = host_frame().render_thread ? 1 : 0;
    out->present_thread = host_frame().present_thread ? 1 : 0;
    out->supersample_milli = 1000;
}

// A 32-bit millisecond count wraps after about 49.7 days. Differences taken in uint32_t stay right
// across the wrap, while comparing two times directly does not.
uint32_t default_now_ms() { return static_cast<uint32_t>(qv_sdl_get_ticks()); }
void default_sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void default_end_process(const char *origin) { QuorvalenV4::session_end_process(origin); }

// The exit origin is recorded before the shutdown, and the runtime is shut down before the new
// process is started. The arguments this process was started with are fetched for the new one.
void default_relaunch() {
    psx_crash_trace_set_exit_origin("menu_relaunch");
    shutdown_runtime();
    std::fputs("quorvalen: relaunching\n", stderr);
    int argc = 0;
    char **argv = nullptr;
    host_main_args(argc, argv);
    host_relaunch_or_exit(argc, argv);
}

// Neighbours that have not landed answer neutrally: nothing is held,
// nothing is saved or loaded.
int zero() { return 0; }
// The menu's mod changes go to the mod runtime: the selection (state.toml)
// and, for an option, the running plan's live value.
int mod_option(const char *mod, const char *feature, const char *key, const char *value) {
    return psx_mod_feature_set_option(mod, feature, key, value);
}
void mod_option_live(const char *mod, const char *feature, const char *key, const char *value) {
    psx_mod_set_option_live(mod, feature, key, value);
}
void mod_enable(const char *mod, const char *feature, int enabled) { psx_mod_feature_enable(mod, feature, enabled); }
void mod_save() { psx_mod_save_selection(); }
void nothing() {}
void nothing_int(int) {}
// What applies now changes the session, the rest waits in settings.toml
// for the restart.
void apply_video_live(const PsxHostVideoSettings *wanted) { psx_video_apply_live(wanted); }
void reload_keybinds(const char *argv0) {
    psx_keybinds_init(resolve_existing_runtime_path("keybinds.ini", argv0).string().c_str());
}
int keyboard_player() { return RECOMP_LAUNCHER_DEVICE_KEYBOARD; }
// The pad word is active low, so all bits set means that no button is pressed.
uint16_t idle_pad() { return 0xFFFF; }
// -1 reports the chord as not configured, which differs from 0, a configured chord that is not
// held.
int no_chord() { return -1; }
int no_button(int) { return 0; }
int slot_none(int) { return 0; }
int is_headless() { return host_frame().headless; }
int gl_on() { return present_cadence().gl_active; }
void *window() { return host_window().window; }
void *no_context() { return nullptr; }
void audio_paused(int paused) {
    // A device id of 0 means that no audio device is open, and the call is skipped.
    if (const uint32_t dev = host_audio_status()->device) psx_sdl_audio_set_paused(dev, paused);
}
void present_frozen_default() { host_present_while_frozen(); }
void reset_presentation(int runtime_menu) { host_loop_presentation_reset(runtime_menu); }

HostShellPorts make_default_ports() {
    // Value-initialization leaves a port that is not assigned below as a null pointer, and callers
    // invoke ports without checking. A field added to HostShellPorts therefore needs an assignment
    // here too.
    HostShellPorts p{};
    p.video_read = default_video_read;
    // With this port answering 0, live_capable stays 0 in the snapshot even while OpenGL is
    // active.
    p.live_rescale_capable = zero;
    p.netplay_active = psx_netplay_active;
    p.netplay_is_host = zero;
    p.video_apply_live = apply_video_live;
    p.mod_host_only_features = mod_host_only_features;
    p.mod_live_capable_features = mod_live_capable_features;
    p.mod_feature_set_option = mod_option;
    p.mod_set_option_live = mod_option_live;
    p.mod_feature_enable = mod_enable;
    p.mod_save_selection = mod_save;
    p.mod_launcher_provider = mod_runtime_launcher_provider;
    p.reload_bindings = reload_keybinds;
    p.player1_device_kind = keyboard_player;
    p.disc_cycle = psx_disc_tray_cycle;
    p.osd_push = host_osd_push;
    p.end_process = default_end_process;
    p.service_stop = session_service_stop_request;
    p.relaunch = default_relaunch;
    p.soft_exit = netplay_soft_exit;
    p.return_to_lobby = psx_request_return_to_lobby;
    p.headless = is_headless;
    p.opengl_active = gl_on;
    p.sdl_window = window;
    p.gl_context = no_context;
    p.now_ms = default_now_ms;
    p.sleep_ms = default_sleep_ms;
    p.poll_event = qv_sdl_poll_event;
    p.key_held = qv_sdl_key_held;
    p.pad_word = idle_pad;
    p.stick_x = zero;
    p.has_gamepad = zero;
    p.savestate_chord = no_chord;
    p.gamepad_button = no_button;
    p.heartbeat_paused = freeze_heartbeat_set_paused;
    // The modal loops feed the starvation watchdog, which this build keeps
    // empty.
    p.watchdog_feed = nothing;
    p.audio_paused = audio_paused;
    p.mouse_start = nothing;
    p.mouse_reset = psx_local_mouse_clear;
    p.present_frozen = present_frozen_default;
    p.players_refresh = nothing_int;
    p.ffb_stop = nothing;
    p.presentation_reset = reset_presentation;
    p.savestate_unavailable = savestate_title_blocked;
    p.slot_exists = savestate_slot_exists;
    p.request_save = savestate_request_save;
    p.request_load = savestate_request_load;
    p.netplay_request_save = slot_none;
    p.netplay_request_load = slot_none;
    return p;
}

} // namespace

// A separate copy, so replacing entries in host_shell_ports does not change what is returned here.
const HostShellPorts &host_shell_default_ports() {
    static const HostShellPorts ports = make_default_ports();
    return ports;
}
HostShellPorts &host_shell_ports() { return s_mh.ports; }

VideoBoot &video_boot() { return s_mh.video_boot; }

// Calls the ports before taking s_mh.mu, so a provider callback is not held up by them. The swaps
// leave the old lists in the locals, which are destroyed after the lock is released.
void mh_refresh_snapshot() {
    PsxHostVideoSettings cur{};
    P().video_read(&cur);
    VideoBoot &vb = video_boot();
    // From the second call on, the scale stays the one read first, so a later window scale does
    // not appear in the snapshot.
    if (vb.boot_valid) cur.scale = vb.boot.scale;
    vb.live_capable = P().opengl_active() && P().live_rescale_capable() ? 1 : 0;
    // The first snapshot becomes the boot record that restart answers are measured against. The
    // applied resolution and supersampling start from the same values. applied_mutex is released
    // at the end of this block, before s_mh.mu is taken.
    if (!vb.boot_valid) {
        vb.boot = cur;
        vb.boot_valid = true;
        std::lock_guard<std::mutex> hold(vb.applied_mutex);
        vb.applied_ir = cur.internal_resolution;
        vb.applied_ss = cur.supersample_milli;
    }
    const bool netplay = P().netplay_active() != 0;
    std::vector<std::string> live = P().mod_live_capable_features();
    std::vector<std::string> host_only = P().mod_host_only_features();
    std::lock_guard<std::mutex> hold(s_mh.mu);
    s_mh.mod_live.swap(live);
    s_mh.mod_host_only.swap(host_only);
    s_mh.video_current = cur;
    s_mh.netplay = netplay;
    s_mh.video_boot_copy = vb.boot;
}

// Returns the settings groups of the wanted record that need a restart, or 0 when none does. It
// works on the snapshot, not on live values, and locks s_mh.mu itself.
uint32_t mh_restart_bits(const PsxHostVideoSettings &wanted) {
    std::lock_guard<std::mutex> hold(s_mh.mu);
    const PsxHostVideoSettings current = s_mh.video_current;
    PsxHostVideoSettings boot = applied_boot();
    // A restart is due only for a value that differs from both the one the
    // process started with and the one it runs now.
    uint32_t bits = psx_host_video_restart_bits_backend(&boot, &wanted, 0) &
                    psx_host_video_restart_bits(&current, &wanted);
    // The mask above drops a bit unless both comparisons raise it. For a changed resolution or
    // supersampling, the resolution bit is judged again against the applied values alone and added
    // if due.
    if (wanted.internal_resolution != current.internal_resolution ||
        wanted.supersample_milli != current.supersample_milli) {
        boot = applied_boot();
        bits |= psx_host_video_restart_bits_backend(&boot, &wanted, 0) & PSX_VIDEO_RESTART_RESOLUTION;
    }
    // During netplay the top bit is added when the live changes go beyond the fullscreen one. It
    // is separate from the restart bits, so callers comparing the result with 0 see it as well.
    if (s_mh.netplay && psx_host_video_live_changes(&current, &wanted) > PSX_VIDEO_LIVE_FULLSCREEN)
        bits |= 0x80000000u;
    return bits;
}

void recomp_overlay_setup(const char *argv0, const std::string &game_name) {
    // The host's own overlays are drawn whether or not a provider attaches.
    static const PresentOverlaySources sources = {host_osd_image,
                                                  host_osd_volume_image,
                                                  psx_rewind_overlay_image,
                                                  psx_rewind_slide,
                                                  psx_host_menu_overlay_image,
                                                  host_osd_needs_present,
                                                  host_osd_present_done,
                                                  host_osd_set_view_size};
    present_set_overlay_sources(&sources);
    // A PSX_OVERLAY value starting with 0 keeps the provider from attaching. The overlay sources
    // above are installed regardless.
    const char *env = std::getenv("PSX_OVERLAY");
    const PsxMenuProvider *provider = psx_menu_provider();
    s_mh.table.default_selection = 0;
    // A registered provider takes precedence over the built-in one, and default_selection tells
    // which of them was taken.
    if (!provider) {
        provider = recomp_ui_psx_menu_provider();
        s_mh.table.default_selection = 1;
    }
    if (!provider) return;
    if (s_mh.on || !P().opengl_active() || P().headless() || (env && env[0] == '0')) return;
    s_mh.name = game_name;
    s_mh.argv0 = argv0 ? argv0 : "";
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    s_mh.keybinds = (dir / "keybinds.ini").string();
    s_mh.config = (dir / "config.ini").string();
    s_mh.assets = (dir / "assets").string();
    s_mh.table.assets = s_mh.assets.c_str();
    // Filled before attach because the provider may use the callbacks as soon as it has the table,
    // and they would otherwise answer from empty records.
    mh_refresh_snapshot();
    if (!provider->attach || !provider->attach(provider->user, P().sdl_window(), P().gl_context(), &s_mh.table))
        return;
    // Reached only after a successful attach, so a failure leaves no hooks behind and the fallback
    // menu enabled. The pointer is set before the hooks that read it are registered.
    s_mh.provider = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    s_mh.on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("quorvalen: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
    std::fflush(stdout);
}

void menu_host_teardown() {
    // Comes before the attachment test because setup installs the sources even when no provider
    // attaches.
    present_set_overlay_sources(nullptr);
    if (!s_mh.on) return;
    // The hooks go first, so neither events nor draws reach the provider while it detaches.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    pop_held_pause();
    s_mh.pause_wanted.store(0);
    // The provider releases its GL objects: the context becomes this
    // thread's while the render thread runs.
    gl_renderer_render_thread_sync("menu_detach");
    // The provider pointer is cleared only after this call, which still needs it.
    if (s_mh.provider && s_mh.provider->detach) s_mh.provider->detach(s_mh.provider->user);
    s_mh.provider = nullptr;
    s_mh.on = false;
    psx_runtime_menu_set_fallback_enabled(1);
}

void menu_host_reset_for_tests() {
    menu_host_teardown();
    // The ports stay: a test installs its own before resetting.
    const HostShellPorts ports = s_mh.ports;
    // The state holds a mutex and atomics, which cannot be assigned, so it is destroyed and
    // rebuilt in place. Its address stays the same, and boot_valid is false again, so the next
    // refresh takes a new boot record.
    std::destroy_at(&s_mh);
    std::construct_at(&s_mh);
    s_mh.ports = ports;
}

int menu_host_attached() { return s_mh.on ? 1 : 0; }
const PsxMenuProvider *menu_host_provider() { return s_mh.provider; }
const PsxMenuHost &menu_host_table() { return s_mh.table; }

} // namespace QuorvalenV4

using namespace QuorvalenV4;

// Runs on the main thread and does nothing until a provider is attached. Posts that arrive after
// the take below wait for the next call.
extern "C" void host_pause_service(void) {
    if (!s_mh.on) return;
    // 1. What the host runs now.
    mh_refresh_snapshot();
    // 2. A disc request: the last one posted wins.
    if (const int disc = s_mh.disc_req.exchange(0)) {
        const int result = P().disc_cycle(disc, PSX_DISC_TRAY_ORIGIN_MENU);
        // A failed change opens the menu again so the player can choose another disc. This comes
        // before the open state is read, so capture and pause follow in the same pass.
        if (result != 0) {
            P().osd_push("Disc unavailable. Check files and choose again.", 5000);
            provider_set_open(1);
        }
        std::printf("quorvalen: in-game menu disc %d -> %d\n", disc, result);
    }
    // 3-4. Capture and pause follow the menu.
    const int open = provider_open();
    psx_host_set_ui_capture(open);
    // Closing the menu drops the pause even if the provider never withdrew its wish, and opening
    // it again takes it back. A push that returns 0 leaves pause_held false and is tried again on
    // the next call.
    if (s_mh.pause_wanted.load() && open) {
        if (!s_mh.pause_held) s_mh.pause_held = psx_host_pause_push("overlay") != 0;
    } else {
        pop_held_pause();
    }
    // 5. Take the posts; they are applied with the mutex released, so the
    // provider may post again meanwhile.
    bool video = false, block = false;
    PsxHostVideoSettings video_post{};
    RecompLauncherCSettings ls{};
    std::vector<ModPost> mods;
    {
        std::lock_guard<std::mutex> hold(s_mh.mu);
        if (s_mh.video_pending) {
            video_post = s_mh.video_post;
            s_mh.video_pending = false;
            video = true;
        }
        // Swapping empties the shared queue and keeps the posting order without copying the
        // entries under the lock.
        mods.swap(s_mh.mod_posts);
        if (s_mh.ls_pending) {
            ls = s_mh.ls_post;
            s_mh.ls_pending = false;
            block = true;
        }
    }
    // 6. Video, the posted record first.
    if (video) P().video_apply_live(&video_post);
    if (block) {
        PsxHostVideoSettings cur;
        {
            std::lock_guard<std::mutex> hold(s_mh.mu);
            cur = s_mh.video_current;
        }
        const PsxHostVideoSettings w = wanted_from_block(cur, ls.fullscreen, ls.frame_generation, ls.renderer,
                                                         ls.render_thread, ls.present_thread);
        P().video_apply_live(&w);
    }
    // 7. Mod posts in posting order; only the exact text "true" enables.
    for (const ModPost &m : mods) {
        // An empty key is what mh_mod_set stores for a null one.
        if (!m.key.empty()) {
            // A value the selection refused never becomes the running one.
            if (P().mod_feature_set_option(m.mod.c_str(), m.feature.c_str(), m.key.c_str(), m.value.c_str()))
                P().mod_set_option_live(m.mod.c_str(), m.feature.c_str(), m.key.c_str(), m.value.c_str());
        } else {
            P().mod_feature_enable(m.mod.c_str(), m.feature.c_str(), m.value == "true" ? 1 : 0);
        }
    }
    // One save covers the whole batch, after all of its entries were applied.
    if (!mods.empty()) P().mod_save_selection();
    // 8. Bindings.
    if (s_mh.reload_binds.exchange(0)) P().reload_bindings(s_mh.argv0.c_str());
    // 9.
    mh_refresh_snapshot();
    // 10. Exit requests.
    const int exit_kind = s_mh.exit_req.exchange(0);
    // Exits come after the posts, so a setting changed just before a quit or relaunch is applied
    // and the mod selection saved first.
    if (exit_kind == 2) {
        // The wish is cleared along with the held pause, so a later pass does not push it again,
        // and the menu is closed before the session is left.
        s_mh.pause_wanted.store(0);
        pop_held_pause();
        provider_set_open(0);
        if (P().netplay_active()) {
            P().soft_exit("menu_to_frontend");
        } else {
            std::printf("quorvalen: in-game menu -> frontend loop%s\n", "");
            netplay_glue().from_lobby = 1;
            netplay_glue().ovl_launch_to_start = 0;
            P().return_to_lobby();
        }
    } else if (exit_kind == 3) {
        std::printf("quorvalen: in-game menu -> relaunch for restart-only settings\n");
        std::fflush(stdout);
        P().relaunch();
    } else if (exit_kind != 0) {
        // During netplay the session is left through soft_exit, under the same reason text,
        // instead of ending the process here.
        if (P().netplay_active())
            P().soft_exit("menu_quit");
        else
            P().end_process("menu_quit");
    }
}

// Returns what snprintf returns: the length the full text needs, which is size or more when the
// text was cut. While nothing is attached it describes the registered provider, if there is one,
// so the name can be filled with attached at 0.
extern "C" int psx_debug_menu_host_json(char *buf, size_t size) {
    PsxHostVideoSettings cur;
    {
        std::lock_guard<std::mutex> hold(s_mh.mu);
        cur = s_mh.video_current;
    }
    const PsxMenuProvider *p = s_mh.on ? s_mh.provider : psx_menu_provider();
    const int discs = psx_disc_tray_disc_count();
    const int mounted = psx_disc_tray_mounted_disc();
    bool netplay;
    {
        std::lock_guard<std::mutex> hold(s_mh.mu);
        netplay = s_mh.netplay;
    }
    const int open = p && p->is_open ? (p->is_open(p->user) ? 1 : 0) : 0;
    return std::snprintf(buf, size,
                         "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                         "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,"
                         "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,"
                         "\"disc_mounted\":%d",
                         p && p->name ? p->name : "", s_mh.on ? 1 : 0, s_mh.table.default_selection, open,
                         s_mh.pause_held ? 1 : 0, psx_host_pause_depth(), psx_host_ui_capture_active(),
                         netplay ? 1 : 0, cur.internal_resolution, cur.fullscreen, cur.render_thread,
                         cur.frame_generation, discs, mounted);
}
