#include "host/session.h"
#include "host/overlay_worker.h"
#include "host/session_apply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/disc_identity.h"
#include "cdrom/disc_resolve.h"
#include "config/runtime_files.h"
#include "config/startup_config.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/parity_trace.h"
#include "exec/bios_hle.h"
#include "exec/bios_hle_plan.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gl/gl_options.h"
#include "gl/gl_present.h"
#include "gte/pgxp_session.h"
#include "host/bios_resolve.h"
#include "host/disc_swap.h"
#include "config/disc_verify.h"
#include "host/host_vblank.h"
#include "host/netplay_glue.h"
#include "host/savestate_frontend.h"
#include "host/shell_diag.h"
#include "host/present_cadence.h"
#include "host/session_window.h"
#include "host/sw_present.h"
#include "hostio/audio_out.h"
#include "mdec/mdec.h"
#include "mods/mod_builtin.h"
#include "mods/mod_disc.h"
#include "mods/mod_runtime.h"
#include "video/video_settings.h"
#include "netplay/netplay.h"
#include "netplay/psx_selfcheck.h"
#include "exec/guest_threads.h"
#include "savestate/host_menus.h"
#include "savestate/savestate.h"
#include "savestate/savestate_slots.h"
#include "sio/memcard.h"
#include "hostio/host_events.h"
#include "hostio/host_players.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "video/host_look.h"
#include "video/video_session.h"
#include "psx_env.h"
#include "xlate/text_xlate.h"

namespace QuorvalenV4 {

namespace {

// The sessions of this process and what the save-state slots are made
// for: the game entry of the machine states (header word 3 of the
// container), kept for the self-check bound with the CPU, the session's
// disc, and the identity of the disc in the drive, worked out once per
// disc (it reads the first sectors).
struct SessionRecord {
    int count = 0;
    uint32_t state_entry_pc = 0;
    std::string state_disc_path;
    std::string identity_for_path, identity;
    // The frame period and native VBlank rate the first session began with.
    double baseline_frame_period_ms = 0, baseline_guest_frame_period_ms = 0;
    int baseline_native_vblank_rate = 0;
};
SessionRecord s_rec;

// The identity of the disc in the drive for the save-state slots: the
// roster's disc n, or the session's single disc for 0.
const char *state_disc_identity(int disc) {
    const char *roster = disc > 0 ? cdrom_disc_roster_path(disc) : nullptr;
    const std::string path = roster ? roster : s_rec.state_disc_path;
    if (path != s_rec.identity_for_path) {
        s_rec.identity_for_path = path;
        s_rec.identity = disc_state_identity(path);
    }
    return s_rec.identity.c_str();
}

bool all_digits(const char *s, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Steps of subsystems that have not landed in this build: each is a named
// place in the order that does nothing yet.
void nothing() {}

// The host's part of the session mod-state reset.
const SessionResetHostSteps &host_reset_steps() {
    static const SessionResetHostSteps steps = [] {
        SessionResetHostSteps s;
        s.restore_turbo_audio_sink = [](bool configured) { host_frame().turbo_audio_sink_enabled = configured ? 1 : 0; };
        s.cadence_baseline = [](bool first) {
            if (first) {
                s_rec.baseline_frame_period_ms = present_cadence().frame_period_ms;
                s_rec.baseline_guest_frame_period_ms = present_cadence().guest_frame_period_ms;
                s_rec.baseline_native_vblank_rate = present_cadence().mod_native_vblank_rate;
                return;
            }
            present_cadence().frame_period_ms = s_rec.baseline_frame_period_ms;
            present_cadence().guest_frame_period_ms = s_rec.baseline_guest_frame_period_ms;
            present_cadence().mod_native_vblank_rate = s_rec.baseline_native_vblank_rate;
        };
        s.clear_presentation = [] { present_cadence().frame_interpolation_blend = 0; };
        s.controller_mode = [](int mode) {
            const HostRuntimeConfig &cfg = host_runtime_config();
            host_players_configure(cfg.controller_device.c_str(), mode, 0);
        };
        return s;
    }();
    return steps;
}

// The OpenGL backend's options in their order: precise-geometry depth,
// movie chroma smoothing, texture LOD and anisotropy, accurate blending,
// dithering, colour perspective, seams, the depth threshold, texture-window
// batching, then the threads, frame generation and the scanlines; last the
// display aspect. Each setter only stores its value until a context reads
// it, so this runs whichever renderer the session gets.
void apply_gl_options(const SessionPlan &plan) {
    const HostVideoConfig &v = plan.video;
    gl_renderer_set_pgxp_depth(v.pgxp_depth_buffer ? 1 : 0);
    gl_renderer_set_fmv_chroma_smoothing(v.fmv_chroma_smoothing ? 1 : 0);
    gl_renderer_set_texture_lod(v.texture_lod, v.anisotropic_filtering);
    gl_renderer_set_accurate_blending(v.accurate_blending ? 1 : 0);
    gl_renderer_set_dithering(v.dithering);
    gl_renderer_set_pgxp_color_perspective(v.pgxp_color_correction ? 1 : 0);
    gl_renderer_set_pgxp_seam(v.pgxp_seam);
    gl_renderer_set_pgxp_depth_threshold(float(v.pgxp_depth_threshold));
    gl_renderer_set_texture_window_batching(v.texture_window_batching ? 1 : 0);
    host_frame().render_thread = v.render_thread ? 1 : 0;
    host_frame().present_thread = v.present_thread ? 1 : 0;
    host_frame().present_thread_slots = v.present_thread_slots >= 1 ? v.present_thread_slots : 3;
    host_frame().frame_generation = v.frame_generation ? 1 : 0;
    host_frame().frame_generation_method = v.frame_generation_method;
    host_frame().render_thread_frames = v.render_thread_frames >= 1 ? v.render_thread_frames : 2;
    gl_renderer_set_scanlines(v.scanlines ? 1 : 0, float(v.scanline_strength));
    gl_renderer_set_display_aspect(sw_present().aspect_num, sw_present().aspect_den);
}

SessionOps make_default_ops() {
    SessionOps o{};
    o.mod_state_reset = [](bool netplay) {
        // What a built-in mod chooses for loading is asked again of this
        // session's mods.
        host_look()->mod_load_wall_multiplier = host_look()->mod_load_release_frames = -1;
        host_look()->mod_disc_speed_divisor = host_look()->mod_disc_instant_rate = -1;
        if (!session_mod_state_reset(netplay, host_reset_steps())) return false;
        // Host pacing of loads as the mod chose it (0: uncapped).
        host_frame().turbo_loads_enabled = host_look()->mod_load_wall_multiplier >= 0 ? 1 : 0;
        if (host_frame().turbo_loads_enabled) {
            host_frame().turbo_load_wall_multiplier = host_look()->mod_load_wall_multiplier;
            host_frame().turbo_load_release_frames = host_look()->mod_load_release_frames;
        }
        return true;
    };
    o.text_language = [] { text_xlate_set_language(host_runtime_config().language.c_str()); };
    o.resolve_bios = resolve_bios_for_runtime;
    o.reset_video_state = nothing;
    o.original_disc_matches = [](const std::string &disc, std::string *why) {
        return required_original_disc_matches(disc, why);
    };
    o.boot_reset = [] { psx_cycles_reset_for_boot(); };
    o.validate_bios = validate_bios_for_launch;
    o.memory_init = memory_init;
    o.set_backend = session_select_backend;
    o.gpu_init = gpu_init;
    o.set_scale = gr_set_scale;
    // A built-in mod's internal resolution, asked for at activation, is
    // resolved again; without one the plan's scale stands.
    o.mod_scale = [](const SessionPlan &plan) {
        PsxHostEnhRequest r{};
        psx_host_enh_requests(&r);
        return r.resolution_requested ? video_session_scale(plan.renderer) : plan.scale;
    };
    o.pgxp_arm = [](const PGXPSessionRequest &req) { return psx_pgxp_session_arm(&req, nullptr); };
    o.gl_options = apply_gl_options;
    o.dma_init = dma_init;
    o.mdec_init = mdec_init;
    o.timers_init = timers_init;
    o.interrupts_init = interrupts_init;
    o.sio_init = sio_init;
    o.event_step_env_init = psx_event_step_conservative_env_init;
    // The pad as player 1's settings describe it.
    o.connect_pad = [](bool, bool) { host_players_first_report(); };
    o.spu_init = spu_init;
    // The drive reads through the committed mod plan once its disc is in.
    o.cdrom_init = [](const char *path) {
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        cdrom_init(path);
        mod_runtime_enable_disc_patches();
    };
    o.cdrom_has_disc = [] { return cdrom_has_disc() != 0; };
    o.disc_roster = [](const std::vector<std::string> &paths, int selected) {
        std::vector<const char *> p;
        for (const std::string &s : paths) p.push_back(s.c_str());
        cdrom_disc_roster_set(p.data(), int(p.size()), selected);
        // Mods read files from the roster's disc that is in the drive.
        mod_runtime_set_mounted_disc_resolver([] { return cdrom_disc_roster_path(cdrom_disc_selected()); },
                                              cdrom_disc_selected);
    };
    o.disc_tray_and_menu = [](const SessionPlan &plan) {
        const int selected = cdrom_disc_selected();
        disc_swap_install(exe_dir_from_argv(plan.argv0) / "settings.toml", selected > 0 ? selected : 1,
                          plan.disc_path);
        psx_disc_tray_reset_session();
        psx_runtime_menu_init();
    };
    o.disc_region_pal = [](const SessionPlan &plan, std::string *region, std::string *serial) {
        if (plan.disc_path.empty()) return 0;
        // The region comes from the boot serial; the whole-image checksum
        // is not needed for it.
        const std::string expected = expected_serial_for_disc(plan.disc_path, std::string());
        const DiscIdentity id = identify_disc(plan.disc_path, expected, 0, false, false, nullptr);
        *region = id.region;
        *serial = id.boot_serial;
        return id.region == "PAL" ? 1 : 0;
    };
    o.warm_cd_route = [](const RuntimeConfig::WarmCdRoute &route) {
        std::vector<int> lbas(route.lbas.begin(), route.lbas.end());
        return cdrom_register_warm_route(int(route.arm_lba), lbas.data(), int(lbas.size()),
                                         int(route.instant_max_per_frame)) != 0;
    };
    o.power_on_video_mode = gpu_set_power_on_video_mode;
    o.disc_speed = [](int divisor, int rate) {
        cdrom_set_game_speed(divisor);
        if (rate >= 1) cdrom_set_instant_rate(rate);
    };
    // The game's card writes are made off the thread that runs it.
    o.memcard_init = [](const char *dir, const MemcardSlotBinding *bind) {
        memcard_set_background_writes(1);
        memcard_init_slots(dir, bind);
    };
    o.first_session_hooks = nothing;
    // Headless runs open no device; the window's run plays through the
    // rate-controlled ring at game.toml's fill target.
    o.audio_open = [](bool headless, int buffer_ms) {
        if (!headless) host_audio_start(buffer_ms, spu_output_suppressed);
    };
    o.hidden_gl_open = session_hidden_gl_open;
    o.window_open = [](const SessionPlan &plan, int backend, std::string *error) {
        if (!session_window_open(plan, backend, error)) return false;
        host_players_input_start(plan.argv0);
        return true;
    };
    o.vblank_callback = [](bool windowed) {
        host_frame().headless = windowed ? 0 : 1;
        gpu_set_vblank_callback(windowed ? session_window_vblank : session_headless_vblank);
        video_session_started();
    };
    o.netplay_start = [] { return psx_netplay_start(nullptr); };
    o.cpu_context = [](CPUState *cpu) {
        psx_cpu_state_init(cpu);
        psx_icache_reset();
    };
    o.bios_hle = [](const SessionPlan &plan) {
        PsxBiosHleRequest req{};
        req.call_hle = plan.bios_hle ? 1 : 0;
        req.keep_intro = plan.bios_hle_keep_intro ? 1 : 0;
        req.fast_boot = plan.fast_boot ? 1 : 0;
        req.has_deliver_event = psx_bios_image_state()->image.deliver_event_ret != 0;
        req.has_shell_entry = psx_bios_image_state()->image.shell_entry_phys != 0;
        // A staged state load replaces the boot anyway; netplay brings its
        // own boot order (never started in this build).
        req.boot_skip_allowed = plan.netplay ? 0 : 1;
        const PsxBiosHlePlan p = psx_bios_hle_plan(req);
        const char *image = psx_bios_image_state()->image.image_id && *psx_bios_image_state()->image.image_id ? psx_bios_image_state()->image.image_id : "?";
        if (p.call_tier_unavailable)
            std::printf("quorvalen: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel "
                        "calls stay LLE\n",
                        image);
        if (p.boot_skip_unavailable)
            std::printf("quorvalen: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real "
                        "intro\n",
                        image);
        psx_bios_hle_configure(int(p.call_tier_on), int(p.boot_skip_on));
        std::printf("quorvalen: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                    psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
        std::fflush(stdout);
    };
    o.savestates = [](const SessionPlan &plan) {
        s_rec.state_entry_pc = plan.entry_pc;
        psx_frontend_install_savestate_hooks();
        if (plan.entry_pc == 0) return;
        // Slots are kept apart by BIOS: the built-in image's states are
        // not a retail BIOS's.
        const psx_bios_backend *bundled = psx_bios_bundled();
        const bool builtin = psx_bios_active && psx_bios_active->image && psx_bios_active->image->bundled;
        const uint32_t version = bundled && bundled->image ? bundled->image->image_wordsum : 0;
        s_rec.state_disc_path = plan.disc_path;
        savestate_set_disc_identity_source(state_disc_identity);
        savestate_set_disc_scope(cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0);
        savestate_configure(plan.state_dir.c_str(), memory_get_bios_checksum(), plan.entry_pc,
                            builtin ? "openbios" : "scph1001", version);
        psx_rewind_configure(memory_get_bios_checksum(), plan.entry_pc);
    };
    o.stage_load = [](int slot) { return savestate_request_load(slot) != 0; };
    o.bind_cpu = [](CPUState *cpu) {
        memory_set_sr_ptr(&cpu->cop0[PSX_COP0_STATUS]);
        psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
        debug_server_set_cpu(cpu);
        psx_selfcheck_init(cpu, memory_get_bios_checksum(), s_rec.state_entry_pc);
    };
    o.run = psx_scheduler_run;
    return o;
}

// The drive found no disc in the session's image (one the launch check let
// through, or one a mod made).
void warn_unmounted(const std::string &path) {
    const DiscPathResolution r = resolve_disc_path(path);
    std::string text = "The CD-ROM drive could not mount the disc image, so the game would boot with an empty "
                       "drive.\n\nSelected:\n" +
                       path;
    if (!r.mount_path.empty() && r.mount_path.string() != path) text += "\nMounted as:\n" + r.mount_path.string();
    if (!r.message.empty()) text += "\n\n" + r.message;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
            "directly also works.";
    launcher_warning("Disc Could Not Be Mounted", text.c_str());
}

void mount_disc(const SessionPlan &plan, const SessionOps &ops) {
    ops.cdrom_init(plan.disc_path.empty() ? nullptr : plan.disc_path.c_str());
    if (!plan.disc_path.empty() && !ops.cdrom_has_disc()) {
        warn_unmounted(plan.disc_path);
        return;
    }
    if (plan.game_discs.size() < 2) return;
    std::vector<std::string> roster;
    // A disc that is not in the roster keeps the previous selection.
    int selected = 0;
    for (const std::filesystem::path &d : plan.game_discs) {
        roster.push_back(d.lexically_normal().string());
        if (!plan.disc_path.empty() && roster.back() == std::filesystem::path(plan.disc_path).lexically_normal())
            selected = int(roster.size());
    }
    if (selected == 0) selected = plan.disc_selected >= 1 && plan.disc_selected <= int(roster.size()) ? plan.disc_selected : 1;
    ops.disc_roster(roster, selected);
}

} // namespace

void session_say_unusable_video_options(const HostVideoConfig &v, int backend) {
    if (v.present_thread && !v.render_thread)
        std::printf("quorvalen: present thread not started: it runs beside the render thread, which is off "
                    "(PSX_RENDER_THREAD=1 or [video] render_thread = true); presenting without it\n");
    if (v.scanlines && backend == kRendererSoftware)
        std::printf("quorvalen: scanlines not drawn: the software renderer has none (they need the OpenGL "
                    "renderer); the picture is plain\n");
}

const char *session_renderer_name(int renderer) {
    return renderer == kRendererOpenGL ? "opengl" : renderer == kRendererVulkan ? "vulkan" : "software";
}

RendererDecision session_choose_renderer(int renderer, bool headless, bool headless_opengl, bool netplay,
                                         bool netplay_allowed) {
    RendererDecision d;
    if (headless_opengl) renderer = kRendererOpenGL;
    if (netplay && !netplay_allowed) {
        d.refuse = true;
        d.lines.push_back("quorvalen: this title's netplay profile requires OpenGL retained textures; select the "
                          "OpenGL renderer");
        return d;
    }
    if (renderer == kRendererVulkan) {
        d.lines.push_back("quorvalen: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
                          "OpenGL instead.");
        renderer = kRendererOpenGL;
    }
    if (netplay) {
        d.backend = renderer == kRendererOpenGL ? kRendererOpenGL : kRendererSoftware;
        d.lines.push_back(renderer == kRendererOpenGL
                              ? "quorvalen: renderer backend requested: opengl (netplay dual-raster)"
                              : "quorvalen: renderer backend requested: software (netplay sim)");
        return d;
    }
    d.backend = headless && !headless_opengl ? kRendererSoftware : renderer;
    const char *note = headless_opengl ? " (hidden context)"
                       : headless && renderer != kRendererSoftware ? " (headless)"
                                                                    : "";
    d.lines.push_back(std::string("quorvalen: renderer backend requested: ") + session_renderer_name(renderer) + note);
    return d;
}

int session_cap_supersampling(int renderer, int scale, std::string *line) {
    const int cap = renderer == kRendererOpenGL ? 32 : 4;
    if (scale <= cap) return scale;
    if (line) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "quorvalen: supersampling %dx clamped to %dx (%s maximum)", scale, cap,
                      session_renderer_name(renderer));
        *line = buf;
    }
    return cap;
}

int session_disc_speed(const std::string &speed, int mod_divisor) {
    if (mod_divisor >= 0) return mod_divisor;
    if (speed == "instant") return 0;
    if (speed == "4x") return 4;
    if (speed == "2x") return 2;
    return 1;
}

bool session_parse_load_slot(const char *text, int *slot) {
    if (!text) return false;
    const size_t n = std::strlen(text);
    if (!all_digits(text, n) || n > 2) return false;
    const int v = std::atoi(text);
    if (v > kLastLoadSlot) return false;
    if (slot) *slot = v;
    return true;
}

const SessionOps &session_default_ops() {
    static const SessionOps ops = make_default_ops();
    return ops;
}

void session_reset_for_tests() { s_rec = SessionRecord{}; }

int session_run(const SessionPlan &plan, const SessionOps &ops, CPUState &cpu) {
    // 1. Per-session mod state and the translation language.
    if (!ops.mod_state_reset(plan.netplay)) return 1;
    ops.text_language();

    // 3. The BIOS, then the disc of this session.
    const std::string bios =
        ops.resolve_bios(plan.bios_option, plan.argv0, plan.bios_given ? plan.bios_given_by.c_str() : nullptr);
    if (bios.empty()) {
        std::fputs("quorvalen: no BIOS selected; exiting.\n", stderr);
        return 1;
    }
    // 4. Per-session video state.
    ops.reset_video_state();
    // 5. A title that demands its original disc refuses any other.
    std::string reason;
    if (!ops.original_disc_matches(plan.disc_path, &reason)) {
        std::fprintf(stderr, "quorvalen: %s\n", reason.c_str());
        return 1;
    }
    // 6-8. Boot state, the BIOS backend, then memory with the image.
    const char *rematch = ++s_rec.count > 1 ? " (rematch)" : "";
    std::fprintf(stderr, "quorvalen runtime: loading BIOS from %s%s\n", bios.c_str(), rematch);
    ops.boot_reset();
    if (!ops.validate_bios(bios)) {
        std::fprintf(stderr, "quorvalen: BIOS activate failed for %s%s\n", bios.c_str(), rematch);
        return 1;
    }
    ops.memory_init(bios.c_str());

    // 9. The renderer backend is chosen before the GPU starts.
    const RendererDecision r = session_choose_renderer(plan.renderer, plan.headless, plan.headless_opengl,
                                                       plan.netplay, psx_mod_netplay_renderer_allowed(plan.renderer));
    for (const std::string &l : r.lines) std::fprintf(r.refuse ? stderr : stdout, "%s\n", l.c_str());
    if (r.refuse) return 1;
    ops.set_backend(r.backend);
    // 10-11. The GPU and its supersampling.
    ops.gpu_init();
    int scale = ops.mod_scale ? ops.mod_scale(plan) : plan.scale;
    if (scale < 1) scale = 1;
    // The factor (game.toml, then PSX_SUPERSAMPLE) already went into the
    // scale the internal resolution resolved to.
    // Supersampling scales a target in lines (given, or the display's);
    // the native picture and the fixed scales have none.
    if (video_request()->ss_disable_at_lines <= 0 && plan.video.supersample_milli > 1000 &&
        plan.video.supersample_milli <= 4000) {
        const int ir = effective_internal_resolution();
        if (ir == -1 || ir >= 2)
            std::printf("quorvalen: supersample %.3gx on the internal-resolution target\n",
                        plan.video.supersample_milli / 1000.0);
        else
            std::printf("quorvalen: supersample %.3gx unavailable: the internal resolution is %s, which it does not "
                        "scale (give one in lines or \"display\")\n",
                        plan.video.supersample_milli / 1000.0, ir <= -101 ? "a fixed scale" : "native");
    }
    std::string clamp;
    scale = session_cap_supersampling(r.backend, scale, &clamp);
    if (!clamp.empty()) std::printf("%s\n", clamp.c_str());
    ops.set_scale(plan.netplay ? 1 : scale);
    // 13. Precise geometry, then the OpenGL backend's options.
    PGXPSessionRequest pgxp = plan.pgxp;
    pgxp.netplay = plan.netplay ? 1 : 0;
    const PGXPSessionResult geometry = ops.pgxp_arm(pgxp);
    ops.gl_options(plan);
    session_say_unusable_video_options(plan.video, r.backend);
    if (geometry.geometry_correction || geometry.texture_correction)
        std::printf("quorvalen: geometry correction %s, perspective texturing %s%s%s\n",
                    geometry.geometry_correction ? "on" : "off", geometry.texture_correction ? "on" : "off",
                    geometry.texture_correction && scale < 2
                        ? " (needs an internal resolution of 2x or more to be visible)"
                        : "",
                    geometry.culling ? ", precise culling" : "");
    // 14. The supersampling the session runs at.
    if (scale >= 2 || plan.video.texture_filter == 1)
        std::printf("quorvalen: supersampling %dx (antialiasing %s, texture filter %s)\n", scale,
                    plan.antialias ? "on" : "off", plan.video.texture_filter == 1 ? "bilinear" : "nearest");

    // 15. Devices.
    ops.dma_init();
    ops.mdec_init();
    ops.timers_init();
    ops.interrupts_init();
    ops.sio_init();
    ops.event_step_env_init();
    // 16. Player 1's pad (netplay brings its own canonical pads).
    if (!plan.netplay && plan.any_input_enabled) ops.connect_pad(plan.pad_analog, plan.pad_mode != 2);
    // 17-18. Sound, then the drive with the session's disc.
    ops.spu_init();
    mount_disc(plan, ops);
    // 19. Disc tray hook and the in-game menu.
    ops.disc_tray_and_menu(plan);
    for (const RuntimeConfig::WarmCdRoute &route : plan.warm_cd_routes) {
        if (!ops.warm_cd_route(route)) {
            std::fprintf(stderr, "quorvalen: warm CD route at LBA %u refused by the drive\n", route.arm_lba);
            continue;
        }
        std::printf("quorvalen: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", int(route.arm_lba),
                    route.lbas.size(), int(route.instant_max_per_frame));
    }
    // 20. The disc's region sets the power-on video mode.
    std::string region, serial;
    const int pal = ops.disc_region_pal(plan, &region, &serial);
    if (!region.empty()) std::printf("quorvalen: disc region %s (serial %s)\n", region.c_str(), serial.c_str());
    ops.power_on_video_mode(pal);
    // 21. With a game configuration, the text-image guard.
    if (plan.has_game_config) arm_text_image_guard(plan.game_exe, plan.load_address, plan.disc_path);
    // 22. Disc speed, applied once the BIOS has booted.
    // A mod's disc speed: the plan's when it names one, else what the
    // session's mods chose at activation.
    const int mod_divisor = plan.mod_disc_divisor >= 0 ? plan.mod_disc_divisor : host_look()->mod_disc_speed_divisor;
    const int mod_rate = plan.mod_instant_rate >= 1 ? plan.mod_instant_rate : host_look()->mod_disc_instant_rate;
    const int divisor = session_disc_speed(plan.disc_speed, mod_divisor);
    const int budget = mod_rate >= 1 ? mod_rate : plan.instant_rate >= 1 ? plan.instant_rate : 0;
    ops.disc_speed(divisor, budget);
    if (divisor != 1)
        std::printf("quorvalen: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor, budget);
    // 23. Memory cards; exit handlers once per process.
    const MemcardSlotBinding cards[2] = {{plan.memcard_paths[0].c_str(), plan.memcard_enabled[0] ? 1 : 0},
                                         {plan.memcard_paths[1].c_str(), plan.memcard_enabled[1] ? 1 : 0}};
    ops.memcard_init((plan.memcard_dir.empty() ? plan.state_dir : plan.memcard_dir).c_str(), cards);
    if (s_rec.count == 1) ops.first_session_hooks();
    fntrace_set_game_range(plan.entry_pc, 0);

    // 24-26. Audio before the window, or the headless road: plain, or
    // with a hidden OpenGL context that has no fallback.
    const bool windowed = !plan.headless;
    ops.audio_open(plan.headless, psx_audio_sync_target(plan.audio_buffer_ms));
    std::string error;
    if (plan.headless_opengl) {
        if (!ops.hidden_gl_open(plan, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    } else if (plan.headless) {
        std::puts("quorvalen: headless frontend enabled");
    } else if (!ops.window_open(plan, r.backend, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // 27. The VBlank callback, last before the CPU context.
    ops.vblank_callback(windowed);
    // 28. Netplay never starts in this build.
    if (plan.netplay) {
        if (plan.disc_path.empty() || !ops.cdrom_has_disc()) {
            std::fputs("quorvalen: netplay refused \xE2\x80\x94 disc mount not valid for online (no disc mounted)\n",
                       stderr);
            return 1;
        }
        const int code = ops.netplay_start();
        // A start failure ends the process with code 1, like every other
        // refusal; only real soft exits end with 0.
        if (code < 0) {
            netplay_start_failure(code, plan.net);
            return 1;
        }
    }
    // 29-30. The CPU context and the BIOS HLE plan.
    ops.cpu_context(&cpu);
    ops.bios_hle(plan);
    // 32. Save states and a staged load.
    ops.savestates(plan);
    if (const char *slot = std::getenv("PSX_LOAD_SLOT"); slot && *slot) {
        int n = 0;
        if (!session_parse_load_slot(slot, &n)) {
            std::fprintf(stderr, "quorvalen: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", slot, kLastLoadSlot);
            openxr_ready_record_load_request(-1, "state_load_request_invalid");
        } else if (plan.netplay) {
            std::printf("quorvalen: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", n);
            openxr_ready_record_load_request(n, "state_load_unavailable_netplay");
        } else if (ops.stage_load(n)) {
            std::printf("quorvalen: PSX_LOAD_SLOT=%d staged\n", n);
            openxr_ready_record_load_request(n, nullptr);
        } else {
            std::fprintf(stderr, "quorvalen: PSX_LOAD_SLOT=%d could not be staged\n", n);
            openxr_ready_record_load_request(n, "state_load_request_refused");
        }
    }
    // 33. Bind the CPU to memory, interrupts and the debug server.
    ops.bind_cpu(&cpu);
    std::fprintf(stderr, "quorvalen runtime: executing from PC=0x%08X\n", cpu.pc);
    std::fprintf(stderr, "quorvalen: thread scheduler = %s (PSX_HLE_SCHEDULER)\n", psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stderr);
    // 34. The parity and device-event traces, when their switches ask.
    parity_trace_start_from_env();
    // 36. Run until the guest stops.
    ops.run(&cpu);
    return 0;
}

} // namespace QuorvalenV4
