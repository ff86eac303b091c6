#include "host/host_main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <sys/stat.h>

#include "codegen/codegen_host.h"
#include "config/game_config.h"
#include "config/runtime_files.h"
#include "config/startup_config.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "diag/crash_trace.h"
#include "diag/debug_client_path.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "debugcmd/debug_commands.h"
#include "diag/fntrace.h"
#include "platform/publish_file.h"
#include "diag/watchdog.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "overlay/autocompile.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/traps.h"
#include "exec/psx_scheduler.h"
#include "fmvhd/fmv_hd.h"
#include "gpu/gpu.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu_render.h"
#include "host/bios_resolve.h"
#include "host/host_hooks.h"
#include "host/disc_resolution.h"
#include "config/disc_verify.h"
#include "host/netplay_glue.h"
#include "host/session.h"
#include "host/session_apply.h"
#include "host/session_window.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "host/launcher_disc_services.h"
#include "host/host_vblank.h"
#include "host/launcher_phase.h"
#include "hostio/host_events.h"
#include "hostio/host_io.h"
#include "hostio/host_players.h"
#include "hostio/psx_jogcon_ffb.h"
#include "launcher/launcher_timing.h"
#include "modpkg/mod_audit.h"
#include "mods/mod_builtin.h"
#include "host/overlay_worker.h"
#include "overlay/overlay_capture.h"
#include "platform/folder_lock.h"
#include "platform/publish_file.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"
#include "psx_fatal.h"
#include "regional/regional.h"
#include "savestate/savestate.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "video/host_look.h"
#include "video/video_session.h"
#include "video/video_settings.h"
#include "widescreen/ws_census.h"

#ifndef QV_BUILD_IDENTITY
#define QV_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace QuorvalenV4 {

namespace {

// The process's state: its command line, the buffers stdio was given,
// the exit handlers' registration, the session's CPU context (which the
// exit trace reads once a session runs) and the switches and notes that
// are taken once per process.
struct HostMainState {
    int argc = 0;
    char **argv = nullptr;
    char stdout_buf[512] = {};
    char stderr_buf[512] = {};
    bool exit_handlers_registered = false;
    CPUState cpu{};
    CPUState *session_cpu = nullptr;
    PsxEnvSwitch exit_halt = PSX_ENV_SWITCH("PSX_EXIT_HALT", 0);
    bool told_unsaved = false;
};
HostMainState s_main;

// The host pause veto: refuses every pause while netplay runs.
int host_pause_refuse_netplay(const char *) { return psx_netplay_active() ? 1 : 0; }

bool begins_with_two_hyphens(const char *s) { return s[0] == '-' && s[1] == '-'; }

bool path_exists(const std::string &p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

// Unquoted paths with spaces arrive as several arguments: take the longest
// run of following arguments that, joined with spaces, names an existing
// entry; else the single next argument. Returns the index of the last piece.
int read_path(int argc, char **argv, int first, std::string &out) {
    std::string joined;
    int best = -1;
    std::string best_text;
    for (int j = first; j < argc && !begins_with_two_hyphens(argv[j]); j++) {
        if (j > first) joined += ' ';
        joined += argv[j];
        if (path_exists(joined)) {
            best = j;
            best_text = joined;
        }
    }
    if (best >= 0) {
        out = best_text;
        return best;
    }
    out = argv[first];
    return first;
}

void copy_text(char (&dst)[64], const char *src) {
    std::strncpy(dst, src, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

// Guest function-trace entry at seq, for the exit trace.
bool live_trace_entry(uint64_t seq, PsxFnTraceEntry &e) { return fntrace_entry_at(seq, &e) != 0; }

// One diagnostics folder beside the writable files: the last-run report and
// freeze files, the files debug clients ask for by relative name and the
// widescreen census all go there. It is created (owner only) up front so a
// client's first file does not wait for a report to be written.
void set_diagnostics_folder(const std::filesystem::path &writable_dir) {
    psx_crash_trace_set_writable_dir(writable_dir.c_str());
    const char *folder = psx_crash_trace_folder();
    if (*folder && ::mkdir(folder, 0700) != 0 && errno != EEXIST)
        std::fprintf(stderr, "quorvalen: cannot create the diagnostics folder %s: %s\n", folder,
                     std::strerror(errno));
    debug_client_path_set_folder(folder);
    gpu_ws_set_diagnostics_folder(folder);
}

// What the debug hooks' frame record and capture mark use of the renderer.
// VRAM is read from the OpenGL surface, the newer copy while that backend
// draws; the read brings the render thread to the caller first, so the
// words are there when it returns (the deferred read would leave the
// ring's slot unwritten while the thread records). Without a pipeline the
// read is refused and the software VRAM is copied. The capture mark's
// wide picture is the wide_shot command's.
const DebugRenderSeam kDebugRender{gl_renderer_fbo_peek, gl_renderer_sync_cpu, gl_renderer_render_thread_sync,
                                   debug_cmd_write_wide_png};

// One run per folder it writes into; false (and said) when another run
// holds it. A folder that cannot take a lock file is used as it is.
bool lock_folder(const std::filesystem::path &dir) {
    long holder = 0;
    char why[PATH_MAX + 128];
    switch (psx_folder_lock(dir.c_str(), &holder, why, sizeof why)) {
    case PSX_FOLDER_HELD:
        std::fprintf(stderr,
                     "quorvalen: the folder %s is in use by another tovalin (process %ld); two runs on one folder "
                     "would overwrite each other's memory cards and save states. Close that one first, or start "
                     "this one with --memcard-dir naming another folder.\n",
                     dir.c_str(), holder);
        return false;
    case PSX_FOLDER_UNLOCKABLE:
        std::fprintf(stderr, "quorvalen: %s; a second run on this folder would not be noticed\n", why);
        return true;
    case PSX_FOLDER_LOCKED:
        break;
    }
    return true;
}

// A temporary a killed write left in the writable folder, beside a file
// the system wrote there.
int owns_existing_file(const char *name, void *dir) {
    struct stat st;
    const std::string path = *static_cast<const std::string *>(dir) + "/" + name;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void register_exit_handlers() {
    if (s_main.exit_handlers_registered) return;
    s_main.exit_handlers_registered = true;
    std::atexit(host_exit_handlers);
}

// The Game menu's "Return to launcher": the session is shut down as for
// a quit (cards and options written, the window closed) and the program
// starts over at its launcher. Everything a session set up lives for the
// process, so a fresh image is the one state the launcher is known to
// start from.
[[noreturn]] void return_to_launcher() {
    psx_crash_trace_set_exit_origin("menu_to_launcher");
    shutdown_runtime();
    session_window_close_at_exit();
    qv_sdl_quit();
    std::fputs("quorvalen: returning to the launcher\n", stderr);
    std::vector<std::string> args = launcher_command_line(s_main.argc, s_main.argv);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    host_relaunch_or_exit(static_cast<int>(args.size()), argv.data());
}

int finish_run(CPUState &cpu) {
    // The lobby road: the Game menu asked for the launcher.
    if (psx_return_to_lobby_requested() && netplay_glue().from_lobby) return_to_launcher();
    host_write_exit_trace();
    if (psx_env_flag(&s_main.exit_halt))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");

    std::fprintf(stderr, "quorvalen runtime: execution completed, PC=0x%08X\n", cpu.pc);
    PsxSliceDiag d;
    psx_scheduler_slice_diag(&d);
    std::fprintf(stderr,
                 "quorvalen runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                 "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                 static_cast<unsigned long long>(d.slice_fired), static_cast<unsigned long long>(d.slice_irq_taken),
                 static_cast<unsigned long long>(d.dirty_insns), d.exit_pc, d.reason, d.iter, d.dispatchable,
                 d.dirty, d.in_text, d.want);
    shutdown_runtime();
    session_window_close_at_exit();
    // A PlayStation program never ends by itself: the guest leaving the
    // top-level dispatch means the run stopped abnormally.
    std::fprintf(stderr, "quorvalen runtime: the guest stopped running (top-level dispatch returned at PC=0x%08X)\n",
                 cpu.pc);
    return 1;
}

// The session's plan from the configuration pushed at start-up and the
// command line, with the disc the launcher phase resolved.
int run_session(const LaunchOptions &opts, const PsxNetplayConfig &net, const std::filesystem::path &disc) {
    const HostRuntimeConfig &cfg = host_runtime_config();
    SessionPlan plan;
    plan.argv0 = s_main.argc > 0 ? s_main.argv[0] : nullptr;
    const SessionBiosChoice bios = session_bios_choice(cfg, opts.bios_path, opts.bios_given);
    plan.bios_option = bios.option;
    plan.bios_given = bios.given_by != nullptr;
    if (bios.given_by) plan.bios_given_by = bios.given_by;
    bios_set_openbios_allowed(cfg.openbios);
    if (cfg.has_game_config) {
        host_set_disc_expectations(cfg.game);
        bios_set_picker_game_name(cfg.game.name);
        plan.entry_pc = cfg.game.entry_pc;
        plan.has_game_config = true;
        plan.game_exe = cfg.game.exe.string();
        plan.load_address = cfg.game.load_address;
    }
    plan.game_discs = cfg.discs;
    plan.disc_path = session_disc_path(disc);
    plan.state_dir = cfg.writable_dir.string();
    plan.memcard_dir = cfg.memcard_dir.string();
    plan.window_title = cfg.window_title;
    plan.window_width = cfg.video.window_width;
    plan.renderer = cfg.video.renderer;
    plan.antialias = cfg.video.antialiasing_mode != 0;
    plan.video = cfg.video;
    // game.toml's preset, or the one settings.toml chose.
    plan.post_shader = cfg.game.runtime.post_shader.string();
    if (cfg.has_game_config) {
        plan.bloom = cfg.game.runtime.bloom;
        plan.game_name = cfg.game.name;
    }
    // The built-in mods change the look and the internal resolution while
    // the game runs through these.
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier([](int32_t) { return host_resolution_apply_live(); });
    video_session_configure(cfg.video, cfg.settings_path);
    plan.scale = video_session_scale(plan.renderer);
    plan.disc_speed = cfg.disc_speed;
    plan.instant_rate = static_cast<int>(cfg.instant_max_per_frame);
    plan.warm_cd_routes = cfg.warm_cd_routes;
    plan.bios_hle = cfg.bios_hle;
    plan.bios_hle_keep_intro = cfg.bios_hle_keep_intro;
    plan.fast_boot = cfg.fast_boot;
    if (cfg.has_game_config) {
        const RuntimeConfig &r = cfg.game.runtime;
        plan.audio_buffer_ms = r.buffer_ms;
        // The movie-skip tables stay the game's even while skipping itself
        // is left to a mod; the 24-bit trailing margin and the JogCon's
        // force direction are the game's.
        host_frame().fmv_skip_total_table = r.fmv_skip_total_table;
        host_frame().fmv_skip_movie_id = r.fmv_skip_movie_id;
        if (r.fmv_skip_end_total != 0) host_frame().fmv_skip_end_total = static_cast<int>(r.fmv_skip_end_total);
        host_frame().fmv_skip_no_xa = r.fmv_skip_no_xa ? 1 : 0;
        host_frame().fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;
        sw_present().depth24_trailing_margin = r.depth24_trailing_margin;
        host_players_set_jogcon_ffb_invert(r.experimental_jogcon_force_feedback_invert ? 1 : 0);
        PGXPSessionRequest &g = plan.pgxp;
        g.geometry_correction = r.geometry_correction ? 1 : 0;
        g.perspective_texturing = r.perspective_texturing ? 1 : 0;
        g.cpu_mode = r.pgxp_cpu_mode ? 1 : 0;
        g.tolerance = static_cast<float>(r.pgxp_tolerance);
        g.tolerance_set = r.has_pgxp_tolerance ? 1 : 0;
        g.position_fallback = r.pgxp_position_fallback ? 1 : 0;
        g.position_fallback_set = r.has_pgxp_position_fallback ? 1 : 0;
        g.preserve_projection = r.pgxp_preserve_projection ? 1 : 0;
        g.mod_only = r.pgxp_mod_only ? 1 : 0;
    }
    if (cfg.settings.has_disc_selected) plan.disc_selected = cfg.settings.disc_selected;
    // With --memcard-dir that folder holds both cards; otherwise the card
    // files the launcher chose, anchored on the executable's folder (an
    // empty one is the folder's own card, not the folder itself).
    const UserSettings &cards = cfg.settings;
    if (!opts.has_memcard_dir) {
        if (cards.has_memcard_card1 && !cards.memcard_card1.empty())
            plan.memcard_paths[0] = host_resolve(cfg.exe_dir, cards.memcard_card1).string();
        if (cards.has_memcard_card2 && !cards.memcard_card2.empty())
            plan.memcard_paths[1] = host_resolve(cfg.exe_dir, cards.memcard_card2).string();
    }
    plan.memcard_enabled[0] = cards.memcard_enable1;
    plan.memcard_enabled[1] = cards.memcard_enable2;
    plan.headless = opts.headless;
    plan.headless_opengl = opts.headless_opengl;
    plan.hidden_window = opts.hidden_window;
    plan.netplay = net.enabled != 0;
    plan.net = &net;
    const UserSettings &us = cfg.settings;
    // Player 1's pad mode: settings.toml's, else the game's default; a
    // game that takes only a digital pad gets one.
    const RuntimeConfig &game_rt = cfg.game.runtime;
    const bool digital_only = cfg.has_game_config && game_rt.controller == "digital";
    if (digital_only && us.has_player_pad_mode[0] && us.player_pad_mode[0] != 2)
        std::printf("quorvalen: settings.toml p1_mode analog not used: game.toml [runtime] controller = \"digital\" "
                    "(player 1's pad is digital)\n");
    const int pad_mode = digital_only                   ? 2
                         : us.has_player_pad_mode[0]    ? us.player_pad_mode[0]
                         : cfg.has_game_config && game_rt.has_pad_modes ? game_rt.p1_mode
                                                                         : us.player_pad_mode[0];
    plan.pad_mode = pad_mode;
    plan.pad_analog = pad_mode == 1;
    host_players_configure(cfg.controller_device.c_str(), pad_mode, 0);
    // The later players' devices are kept in settings.toml but cannot reach
    // the game (a match's other seats come through the netplay session).
    if (!plan.netplay)
        for (int p = 1; p < kSettingsPlayers; p++)
            if (us.has_player_device[p] && launcher_source_from_device(us.player_device[p].c_str()) != PLAYER_DEVICE_NONE)
                host_players_report_unreachable(p + 1, us.player_device[p].c_str());
    psx_jogcon_ffb_set_player_enabled(cfg.jogcon_force_feedback ? 1 : 0);
    const HostShortcutSettings shortcuts = {us.assist_tools ? 1 : 0,
                                            {us.rewind_pad, us.save_state_menu_pad, us.fast_forward_pad,
                                             us.fast_forward_toggle_pad}};
    host_shortcuts_configure(&shortcuts);
    host_frame().fast_forward_preference = psx_fast_forward_preference(us.fast_forward_speed);
    host_frame().fast_forward_toggle_mode = us.fast_forward_mode ? 1 : 0;
    if (!us.assist_tools)
        std::printf("quorvalen: Assist Tools are off: rewind, the save-state menu and fast forward do nothing this "
                    "session\n");
    // Card files outside the writable folder: their folders are this
    // run's too.
    for (int slot = 0; slot < 2; slot++)
        if (plan.memcard_enabled[slot] && !plan.memcard_paths[slot].empty() &&
            !lock_folder(std::filesystem::path(plan.memcard_paths[slot]).parent_path()))
            return 1;
    session_install_stop_signals();
    register_exit_handlers();

    CPUState &cpu = s_main.cpu;
    s_main.session_cpu = &cpu;
    // The freeze watchdog starts once the first session's memory cards
    // are set up.
    SessionOps ops = session_default_ops();
    ops.first_session_hooks = [] { freeze_heartbeat_start("psx-runtime"); };
    if (session_run(plan, ops, cpu) != 0) return 1;
    return finish_run(cpu);
}

} // namespace

LaunchOptions parse_command_line(int argc, char **argv, PsxNetplayConfig *net) {
    LaunchOptions o;
    auto is = [](const char *a, const char *b) { return std::strcmp(a, b) == 0; };
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (is(a, "--bios") && has_value) {
            i = read_path(argc, argv, i + 1, o.bios_path);
            o.bios_given = true;
        } else if (is(a, "--game") && has_value) {
            i = read_path(argc, argv, i + 1, o.game_path);
            o.has_game_path = true;
        } else if (is(a, "--disc") && has_value) {
            i = read_path(argc, argv, i + 1, o.disc_path);
            o.has_disc_path = true;
        } else if (is(a, "--debug-port")) {
            const char *v = has_value ? argv[++i] : "";
            char *end = nullptr;
            errno = 0;
            const long port = std::strtol(v, &end, 10);
            if (*v >= '0' && *v <= '9' && *end == '\0' && errno == 0 && port >= 1 && port <= 65535)
                o.debug_port = static_cast<int>(port);
            else
                o.debug_port_error = std::string("--debug-port value '") + v + "' is not a port number (1..65535)";
        } else if (is(a, "--memcard-dir") && has_value) {
            i = read_path(argc, argv, i + 1, o.memcard_dir);
            o.has_memcard_dir = true;
        } else if (is(a, "--window-title") && has_value) {
            o.window_title = argv[++i];
            o.has_window_title = true;
        } else if (is(a, "--netplay-query") && has_value) {
            i++;
            o.force_launcher = true;
        } else if (is(a, "--renderer") && has_value) {
            const char *w = argv[++i];
            const int named = is(w, "software") ? 0 : is(w, "opengl") ? 1 : is(w, "vulkan") ? 2 : -1;
            if (named >= 0) o.renderer = named, o.renderer_unknown.clear();
            else o.renderer_unknown = w;
        } else if (is(a, "--launcher-disc-check")) {
            o.launcher_disc_check = true;
        } else if (is(a, "--launcher")) {
            ::setenv("RECOMP_LAUNCHER_PREGAME", "1", 1);
            o.force_launcher = true;
        } else if (is(a, "--no-launcher")) {
            o.no_launcher = true;
        } else if (is(a, "--game-mode")) {
            o.game_mode = 1;
        } else if (is(a, "--no-game-mode")) {
            o.game_mode = 0;
        } else if (is(a, "--headless-opengl")) {
            o.headless = o.headless_opengl = o.no_launcher = true;
        } else if (is(a, "--headless")) {
            o.headless = o.no_launcher = true;
        } else if (is(a, "--hidden-window")) {
            o.hidden_window = o.no_launcher = true;
        } else if (is(a, "--netplay")) {
            if (net) net->enabled = 1;
        } else if (is(a, "--net-slot") && has_value) {
            if (net) net->slot = psx_atoi_saturating(argv[i + 1]), net->enabled = 1;
            i++;
        } else if (is(a, "--net-input-player") && has_value) {
            if (net) net->input_player = psx_atoi_saturating(argv[i + 1]), net->enabled = 1;
            i++;
        } else if (is(a, "--net-bind") && has_value) {
            if (net) copy_text(net->bind, argv[i + 1]), net->enabled = 1;
            i++;
        } else if (is(a, "--net-peer") && has_value) {
            if (net) copy_text(net->peer, argv[i + 1]), net->enabled = 1;
            i++;
        } else if (is(a, "--net-delay") && has_value) {
            if (net) net->delay = psx_atoi_saturating(argv[i + 1]), net->enabled = 1;
            i++;
        } else if (is(a, "--net-session-id") && has_value) {
            if (net)
                net->session_id = psx_atou32_saturating(argv[i + 1]), net->enabled = 1;
            i++;
        } else if (a[0] == '-') {
            // unknown options, and options missing their value, are ignored
        } else if (!o.bios_given) {
            o.bios_path = a;
            o.bios_given = true;
        } else {
            std::fprintf(stderr, "quorvalen: ignoring unexpected positional argument after BIOS selection: %s\n", a);
        }
    }
    return o;
}

void apply_headless_environment(LaunchOptions &opts) {
    if (psx_env_parse_on_off(std::getenv("PSX_HEADLESS")) == 1) opts.headless = opts.no_launcher = true;
    if (psx_env_parse_on_off(std::getenv("PSX_HIDDEN_WINDOW")) == 1) opts.hidden_window = true;
}

int run_mod_plugin_audit(int argc, char **argv) {
    int at = -1;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) {
            at = i;
            break;
        }
    if (at < 0) return -1;
    std::vector<std::string> paths;
    for (int i = at + 1; i < argc && !begins_with_two_hyphens(argv[i]); i++) paths.emplace_back(argv[i]);
    ModPluginAudit audit = mod_audit_registered_plugins(paths);
    std::vector<std::string> registered = mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                audit.manifests, audit.declared.size(), registered.size());
    for (const std::string &e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string &u : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", u.c_str());
    bool pass = !paths.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass ? 0 : 1;
}

bool write_exit_trace(const std::string &path, const CPUState &cpu, uint64_t count,
                      const std::function<bool(uint64_t, PsxFnTraceEntry &)> &entry) {
    std::string text;
    auto add = [&text](const char *fmt, auto... args) {
        char line[256];
        const int n = std::snprintf(line, sizeof line, fmt, args...);
        if (n > 0) text.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    };
    add("{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
        "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
        cpu.pc, cpu.gpr[31], cpu.gpr[29], static_cast<unsigned long long>(count));
    uint64_t n = count < 128 ? count : 128;
    if (n > PSX_FNTRACE_RING_LEN) n = PSX_FNTRACE_RING_LEN;
    for (uint64_t k = 0; k < n; k++) {
        uint64_t seq = count - n + k;
        PsxFnTraceEntry e{};
        entry(seq, e);
        add("    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
            static_cast<unsigned long long>(seq), e.frame, e.target, e.ra, e.sp, e.a0, e.a1, k + 1 < n ? "," : "");
    }
    text += "  ],\n  \"stack\": [\n";
    uint32_t base = (cpu.gpr[29] - 64u) & ~3u;
    for (uint32_t k = 0; k < 40; k++) {
        uint32_t addr = base + 4u * k;
        uint32_t val = cpu.read_word ? cpu.read_word(addr) : 0;
        add("    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, k + 1 < 40 ? "," : "");
    }
    text += "  ]\n}\n";
    return psx_publish_file(path.c_str(), text.data(), text.size(), nullptr, 0) != 0;
}

void host_write_exit_trace() {
    char path[4096];
    if (!s_main.session_cpu || !psx_crash_trace_path("psx_cps_exit_trace.json", path, sizeof path)) return;
    // The trace is a diagnostic: a folder that cannot take it does not
    // change how the run ends.
    (void)write_exit_trace(path, *s_main.session_cpu, fntrace_write_count(), live_trace_entry);
}

void host_relaunch_or_exit(int argc, char **argv) {
    psx_relaunch_self(argc, argv);
    int e = errno;
    std::fprintf(stderr, "quorvalen: relaunch failed: %s\n", e ? std::strerror(e) : "no command line");
    std::fflush(nullptr);
    std::_Exit(1);
}

std::vector<std::string> launcher_command_line(int argc, char **argv) {
    std::vector<std::string> args;
    bool has_launcher = false;
    for (int i = 0; i < argc && argv[i]; i++) {
        args.emplace_back(argv[i]);
        has_launcher = has_launcher || (i > 0 && args.back() == "--launcher");
    }
    if (!has_launcher) args.emplace_back("--launcher");
    return args;
}

void host_main_args(int &argc, char **&argv) {
    argc = s_main.argc;
    argv = s_main.argv;
}

int host_main(int argc, char **argv) {
    s_main.argc = argc;
    s_main.argv = argv;
    // Output into a closed pipe (`tovalin | head`) fails the write and
    // nothing else: the run goes on, and ends the way it would have.
    std::signal(SIGPIPE, SIG_IGN);
    int regional = regional::startup(argc, argv);
    if (regional != -1) return regional;

    std::setvbuf(stdout, s_main.stdout_buf, _IOLBF, sizeof s_main.stdout_buf);
    std::setvbuf(stderr, s_main.stderr_buf, _IOLBF, sizeof s_main.stderr_buf);
    std::fputs("quorvalen: main() entered\n", stderr);
    // Paths and text are UTF-8 on Linux: there is no code page to check.
    std::fprintf(stderr, "quorvalen: execution=%s identity=%s\n", "REFERENCE", QV_BUILD_IDENTITY);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);

    int audit = run_mod_plugin_audit(argc, argv);
    if (audit >= 0) return audit;

    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    psx_crash_trace_set_build(QV_BUILD_IDENTITY);
    static const PsxCrashExecReaders exec_readers{.autocompile_degraded_reason = autocompile_degraded_reason,
                                                  .dirty_insns_run = &g_interp.insns_run,
                                                  .dirty_blocks_run = &dirty_ram_diag()->blocks_run,
                                                  .dirty_pump_count = &g_interp.pump_count,
                                                  .dirty_pump_max_gap_insns = &g_interp.pump_max_gap_insns,
                                                  .bail_first = &g_psx_dispatch.bail_first,
                                                  .bail_resolved = &g_psx_dispatch.bail_resolved,
                                                  .bail_flattened = &g_psx_dispatch.bail_flattened,
                                                  .bail_ledger = psx_bail_ledger_view,
                                                  .present_slow_count = &sw_present().slow_count,
                                                  .present_vsync_disabled = &present_cadence().present_vsync_disabled};
    psx_crash_trace_set_exec_readers(&exec_readers);
    launcher_boot_timing_mark("host:crash_handlers");

    PsxNetplayConfig net;
    psx_netplay_config_defaults(&net);
    psx_netplay_apply_env(&net);
    LaunchOptions opts = parse_command_line(argc, argv, &net);
    if (!opts.debug_port_error.empty()) {
        std::fprintf(stderr, "quorvalen: %s\n", opts.debug_port_error.c_str());
        return 1;
    }
    apply_headless_environment(opts);
    host_set_prompts_headless(opts.headless || opts.hidden_window);
    if (take_regional_disc(opts.has_disc_path, opts.disc_path)) opts.has_disc_path = true;
    const char *argv0 = argc > 0 ? argv[0] : nullptr;
    HostRuntimeConfig &cfg = host_runtime_config();
    if (int code = configure_runtime(opts, argv0, cfg); code >= 0) return code;
    if (!opts.renderer_unknown.empty())
        std::printf("quorvalen: --renderer %s is not a renderer (software, opengl or vulkan); using %s\n",
                    opts.renderer_unknown.c_str(), session_renderer_name(cfg.video.renderer));
    // Reports, freeze files and debug-client files go beside the writable files.
    set_diagnostics_folder(cfg.writable_dir);
    // The overlay cache is prepared beside the launcher phase and joined
    // before the session; the worker's destructor joins on any other way out.
    OverlayWorker overlay_worker;
    if (cfg.overlay_cache)
        overlay_worker.start(overlay_worker_inputs(cfg, opts, argv0),
                             [](const char *name) { return static_cast<const char *>(std::getenv(name)); });
    else
        overlay_print_no_tier("the game configuration leaves [runtime] overlay_cache off");
    ae_rui_set_sidecar_paths(argv0);
    psx_relaunch_set_before_hook(host_exit_handlers);

    if (opts.launcher_disc_check) {
        if (!overlay_worker.join()) return 1;
        return run_launcher_disc_check(opts, cfg, argv0);
    }
    if (!lock_folder(cfg.writable_dir)) return 1;
    {
        const std::string dir = cfg.writable_dir.string();
        psx_publish_remove_stale(dir.c_str(), owns_existing_file, const_cast<std::string *>(&dir));
    }
    if (int code = run_launch_decision(opts, cfg, argv0, launcher_phase_default_ops(),
                                       [&overlay_worker] { return overlay_worker.join(); });
        code >= 0)
        return code;
    if (!overlay_worker.join()) return 1;
    std::filesystem::path disc;
    if (int code = resolve_launch_disc(cfg, opts.has_disc_path ? opts.disc_path.c_str() : nullptr, argv0, disc);
        code >= 0)
        return code;
    if (int code = commit_launch_mods(cfg, disc, net.enabled != 0); code >= 0) return code;
    if (opts.debug_port > 0) {
        debug_server_set_quit_handler(session_end_process);
        debug_server_set_command_runner(debug_command_run);
        debug_server_set_render_seam(&kDebugRender);
        debug_server_init(opts.debug_port);
    }
    return run_session(opts, net, disc);
}

} // namespace QuorvalenV4

extern "C" void shutdown_runtime(void) {
    // The process may end from inside the VBlank callback: the render
    // thread is joined before the exit handlers run.
    gl_renderer_render_thread_stop();
    // No present asks for HD movie frames any more: their decoders stop.
    gpu_fmv_hd_shutdown();
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    game_options_save_now();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    host_audio_shutdown();
    host_players_close();
    debug_server_shutdown();
}

extern "C" void host_exit_handlers(void) {
    memcard_flush_all();
    game_options_save_now();
    // The exit code stays what the run's ending made it; the user learns
    // here which saves are not on disk, once per process.
    if (QuorvalenV4::s_main.told_unsaved) return;
    QuorvalenV4::s_main.told_unsaved = true;
    for (int slot = 0; slot < 2; slot++) {
        char why[MEMCARD_PATH_MAX + 200];
        if (!memcard_unsaved(slot, why, sizeof why)) continue;
        const char *path = nullptr;
        memcard_debug_info(slot, &path, nullptr, nullptr, nullptr);
        std::fprintf(stderr, "quorvalen: memory card %d (%s) was left unsaved: %s\n", slot + 1, path ? path : "",
                     why);
    }
    std::fflush(stderr);
}
