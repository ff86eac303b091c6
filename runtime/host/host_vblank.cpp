// The host VBlank frame: the callback wrapper and the frame body, its
// per-VBlank decisions, and the present by backend.
#include "host/host_vblank.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "cdrom/cdrom.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debugcmd/debug_input.h"
#include "diag/crash_trace.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/host_span.h"
#include "diag/latency_ring.h"
#include "exec/bios_hle.h"
#include "exec/code_provider.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_scheduler.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/host_hooks.h"
#include "host/host_main.h"
#include "host/host_window.h"
#include "host/modal_loops.h"
#include "host/netplay_glue.h"
#include "host/present_cadence.h"
#include "host/savestate_frontend.h"
#include "host/shell_diag.h"
#include "host/sw_present.h"
#include "hostio/audio_out.h"
#include "hostio/host_events.h"
#include "hostio/host_players.h"
#include "hostio/local_mouse.h"
#include "hostio/mod_controller_source.h"
#include "hostio/pad_sampling.h"
#include "hostio/psx_stick.h"
#include "mdec/mdec.h"
#include "mods/mod_host_frame.h"
#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "overlay/overlay_capture.h"
#include "platform/host_time.h"
#include "platform/sdl_seam.h"
#include "present/frame_pacer.h"
#include "psx_env.h"
#include "savestate/host_menus.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "video/dynres_host.h"
#include "video/host_look.h"
#include "video/present_telemetry.h"
#include "video/smooth60.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_present.h"

namespace {

bool sim_valid(uint32_t s) { return s != 0 && s != 0xFFFFFFFFu; }

double round_tenths(double v) { return std::floor(v * 10.0 + 0.5) / 10.0; }

void pace(double period_ms) {
    const uint64_t waited = frame_pacer_wait(&present_cadence().frame_pacer, period_ms);
    if (host_frame().dynres) host_frame().dynres_wait_ns += waited;
    host_frame().frame_report_wait_ns += waited;
}

// The netplay 24-bit movie present divisor, read once: 1 to 8, else 2.
int fmv_present_div() {
    if (host_frame().fmv_present_div < 0) {
        const char *v = std::getenv("PSX_NET_FMV_PRESENT_DIV");
        int d = 2;
        if (v && v[0] >= '1' && v[0] <= '8' && v[1] == '\0') d = v[0] - '0';
        host_frame().fmv_present_div = d;
    }
    return host_frame().fmv_present_div;
}

// FMV skip's action on a skipping VBlank: tell the game the movie ended,
// or press START on port 1.
void fmv_skip_act() {
    if (host_frame().fmv_skip_total_table) {
        const uint32_t movie = psx_read_byte(host_frame().fmv_skip_movie_id) & 0xFF;
        psx_host_write_half(host_frame().fmv_skip_total_table + 2 * movie, (uint32_t)host_frame().fmv_skip_end_total & 0xFFFF);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);
    }
}

void adaptive_view() {
    int w = 0, h = 0;
    if (!qv_sdl_get_window_size(host_window().window, &w, &h) || w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    adaptive_view_aspect(w, h, ws_config.adaptive_max_num, ws_config.adaptive_max_den, &num, &den);
    if (host_frame().ws_native_wide && den * 4 < num * 3) gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    if (num == sw_present().aspect_num && den == sw_present().aspect_den) return;
    sw_present().aspect_num = num;
    sw_present().aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    if (sw_present().renderer) {
        sw_present().logical_w = sw_present().video_scale * num * 480 / den;
        qv_sdl_set_render_logical_presentation(sw_present().renderer, sw_present().logical_w, 480 * sw_present().video_scale,
                                               QV_SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    refresh_widescreen_projection();
}

// The late input of a low-latency frame; false when the frame must end.
// The debug overrides the frame applied (debug_input) stand again over
// the new sample.
bool late_input(bool debug_input) {
    qv_sdl_update_gamepads();
    if (!psx_local_mouse_installed()) {
        qv_sdl_pump_events();
    } else {
        psx_local_mouse_begin(host_window().window, local_mouse_live());
        if (!drain_host_events()) return false;
        host_pause_service();
        if (psx_host_pause_depth() > 0) host_pause_loop();
        psx_local_mouse_begin(host_window().window, local_mouse_live());
    }
    sample_pad_into_sio();
    env_pad_hold_apply();
    if (debug_input) debug_input_reapply();
    latency_ring_restamp_input();
    return true;
}

// The present by backend; 1 when a present reached a backend.
int present_frame() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (sw_present().force_present_after_load && present_cadence().gl_active) gl_renderer_flush_cpu_uploads();
    depth24_cutover_note(d.depth24, mdec_recently_active(3), mdec_recently_active(30));
    if (d.disabled || d.width == 0 || d.picture_height == 0) {
        smooth60_note_picture(nullptr, 0, 0, 0);
        present_ring_commit(0, 0, 0, 0);
        if (sw_present().disabled_frame_presented && !sw_present().force_present_after_load) return 0;
        sw_present().disabled_frame_presented = 1;
        sw_present().force_present_after_load = 0;
        if (present_cadence().gl_active) {
            gl_renderer_present_blank();
            return 1;
        }
        return sw_present_blank();
    }
    sw_present().disabled_frame_presented = 0;
    sw_present().force_present_after_load = 0;
    const int rows = d.depth24 && d.frame_height ? d.frame_height : d.picture_height;
    const bool native = d.depth24 || !host_frame().ws_engaged || gpu_ws_present_native_43();
    if (present_cadence().gl_active) gl_renderer_set_interpolation_suspended(native || mdec_recently_active(2) ? 1 : 0);
    const bool wide = !native && host_frame().ws_engaged && ws_native_wide_active() && gr_wide_supported();
    const int W = wide ? d.width + ws_nw_extra() : d.width;
    const int kind = native ? 1 : wide ? 2 : 3;
    const bool keeps_43 = host_frame().netplay_local_viewport == 1 && host_frame().netplay_local_viewport_projection == 0
                              ? host_frame().ws_projection_mode == 2
                              : host_frame().ws_native_wide != 0;
    bool pillarbox = native || (host_frame().ws_engaged && keeps_43);
    present_ring_commit(kind, d.width, rows, W);
    if (present_cadence().gl_active && host_frame().gl_fbo_present && !d.depth24) {
        if (!wide) {
            gl_renderer_present_vram(d.x, d.y, W, d.picture_height, sw_present().video_aa, pillarbox ? 1 : 0);
            return 1;
        }
        if (gl_renderer_present_wide_fbo(d.x, d.y, d.picture_height, sw_present().video_aa)) return 1;
        gl_renderer_sync_cpu();
    } else if (present_cadence().gl_active && !host_frame().gl_fbo_present && !d.depth24) {
        gl_renderer_sync_cpu();
    }
    // A buffer that cannot grow presents nothing, and says so. The OpenGL
    // surface presents above never need it.
    if (!ensure_sdl_pixel_buf_capacity(sw_present_stage_pixels(&d, W, gr_scale(), sw_present().video_scale))) return 0;
    SwStaged st;
    if (!sw_present_stage(&d, &st)) return 0;
    if (st.wide) pillarbox = false;
    smooth60_note_picture(sw_present().pixel_buf, st.width, st.height,
                          !present_cadence().gl_active && !present_cadence().vk_active && !st.depth24 && !st.native43);
    if (!present_cadence().gl_active) sw_present_frame_blend(&st);
    if (present_cadence().gl_active) {
        gl_renderer_set_fmv_filter(host_frame().video_fmv_filter);
        gl_renderer_note_present_depth24(st.depth24);
        // The guest time runs the HD movie clock between matches.
        gl_renderer_present(sw_present().pixel_buf, st.width, st.height, sw_present().video_aa, pillarbox ? 1 : 0, 0, psx_get_cycle_count(),
                            s_frame_count, 0, cdrom_get_stream_generation(), cdrom_get_stream_start_lba(),
                            cdrom_get_delivered_lba(), (int)mdec_get_decode_count());
        netplay_note_present();
        return 1;
    }
    return sw_present_draw(&st, pillarbox ? 1 : 0);
}

// One presented OpenGL frame's timings for the backend's frame_perf
// aggregate: the time since the previous host work began, the guest's part
// since the previous host work ended, and the present call.
void note_frame_perf(uint64_t begin_ns, uint64_t present_ns, int presented) {
    uint64_t &prev_begin_ns = host_frame().perf_prev_begin_ns, &prev_end_ns = host_frame().perf_prev_end_ns;
    const uint64_t end_ns = psx_host_mono_ns();
    if (present_cadence().gl_active && presented && prev_begin_ns) {
        GlFramePerf f{};
        f.total_us = (begin_ns - prev_begin_ns) / 1000;
        f.emu_cpu_us = begin_ns > prev_end_ns ? (begin_ns - prev_end_ns) / 1000 : 0;
        f.present_us = present_ns / 1000;
        f.wide = host_frame().ws_engaged && ws_native_wide_active() ? 1 : 0;
        gl_renderer_perf_note_frame(&f);
    }
    prev_begin_ns = begin_ns;
    prev_end_ns = end_ns;
}

} // namespace

extern "C" {


double manual_fast_forward_multiplier(void) {
    if (const char *v = std::getenv("PSX_FAST_FORWARD_SPEED"); v && *v) {
        if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) return -1.0;
        char *end = nullptr;
        const double x = std::strtod(v, &end);
        if (end != v && *end == '\0' && std::isfinite(x) && x >= 1.0 && x <= 16.0) return round_tenths(x);
    }
    const double p = host_frame().fast_forward_preference;
    if (!std::isfinite(p)) return 4.0;
    if (p < 1.0) return 1.0;
    return round_tenths(p < 5.0 ? p : 5.0);
}

double psx_fast_forward_preference(double x) {
    if (!std::isfinite(x)) return 4.0;
    return round_tenths(x < 1.0 ? 1.0 : x > 5.0 ? 5.0 : x);
}

int turbo_load_step(TurboLoadState *s, int allowed, int loading, int release_frames) {
    if (!allowed) {
        s->load_run = s->release_run = 0;
        return 0;
    }
    if (!loading) {
        s->load_run = 0;
        if (s->release_run > 0) {
            s->release_run--;
            return 1;
        }
        return 0;
    }
    if (s->load_run > 0xFFFFF || ++s->load_run > 3 || s->release_run > 0) {
        s->release_run = release_frames;
        return 1;
    }
    return 0;
}

int fmv_skip_step(FmvSkipState *s, uint32_t n, int xa, int no_xa, int no_xa_hold) {
    const bool changed = n != s->last_mdec;
    s->last_mdec = n;
    if (!changed) {
        if (s->hold > 0) s->hold--;
        return s->hold > 0 && (xa || no_xa);
    }
    if (xa) {
        s->hold = 4;
        return 1;
    }
    if (no_xa) {
        s->hold = no_xa_hold;
        return no_xa_hold > 0;
    }
    if (s->hold > 0) s->hold--;
    return 0;
}

FastForwardStep fast_forward_step(int *turbo_skip, double m, double period) {
    FastForwardStep r{0.0, 0};
    int div = 4;
    if (m >= 0) {
        div = (int)std::ceil(m);
        if (div < 1) div = 1;
        if (m >= 1 && period > 0) r.wait_ms = period / m;
    }
    *turbo_skip = (*turbo_skip + 1) % div;
    r.present = *turbo_skip == 0;
    return r;
}

int present_one_in_30(int *counter) {
    *counter = (*counter + 1) % 30;
    return *counter == 0;
}

void adaptive_view_aspect(int w, int h, int max_num, int max_den, int *num, int *den) {
    *num = 4;
    *den = 3;
    if (!((long)h * 4 < (long)(w - 1) * 3)) return;
    if (max_num < 1 || max_den < 1 || (long)w * max_den < (long)h * max_num) {
        int a = w, b = h;
        while (b) {
            const int t = a % b;
            a = b;
            b = t;
        }
        *num = w / a;
        *den = h / a;
    } else {
        *num = max_num;
        *den = max_den;
    }
}

void host_memcard_failure_note(int slot) {
    char why[600];
    if (!memcard_take_failure_news(slot, why, sizeof why)) return;
    // The system's words for the fault, without the path the log names.
    const char *cause = std::strrchr(why, ':');
    cause = cause && cause[1] ? cause + 2 : why;
    char text[640];
    std::snprintf(text, sizeof text, "Memory card %d not saved: %s", slot + 1, cause);
    host_osd_push(text, 6000);
}

void host_frame_session_reset(void) { host_frame().skips = HostFrameSkips{}; }

HostFrameOutcome sdl_vblank_present_body(HostFrameOutcome *out) {
    HostFrameOutcome o{0, 0, -1};
    host_frame().body_turbo = host_frame().body_presented = 0;
    int turbo = 0, skipping = 0, ff_active = 0, paced = 0;
    psx_scheduler_top_level_resume_clear();
    // 2-4: frame count, local mouse, diagnostics.
    s_frame_count += 1;
    host_frame_stamp(s_frame_count, g_interp.insns_run, 0);
    // The per-frame history the debug commands read back is kept only while
    // a client can ask for it; only then can an input override be set, so
    // the input step below runs behind the same test.
    int debug_listening = 0;
    bool debug_input = false;
    debug_server_get_status(&debug_listening, nullptr, nullptr);
    if (debug_listening) debug_server_record_frame();
    // The frame timings the debug client's frame_perf reads, taken behind
    // the same test.
    const uint64_t body_begin_ns = debug_listening ? psx_host_mono_ns() : 0;
    uint64_t present_ns = 0;
    psx_local_mouse_begin(host_window().window, local_mouse_live());
    openxr_ready_report_tick(s_frame_count);
    host_frame_diag_begin();
    // 5-6: overlay autocapture and the code provider's poll.
    {
        const uint64_t t = host_span_begin(), perf = runtime_perf_section_begin();
        overlay_autocapture_tick();
        host_span_end(1, t, 0);
        runtime_perf_section_done(RUNTIME_PERF_AUTOCAPTURE, perf);
    }
    if (const CodeProvider *cp = code_provider_active(); cp && cp->poll) {
        const uint64_t t = host_span_begin(), perf = runtime_perf_section_begin();
        cp->poll();
        host_span_end(2, t, 0);
        runtime_perf_section_done(RUNTIME_PERF_PROVIDER_POLL, perf);
    }
    // 7: disc requests from mods.
    {
        int flags = 0;
        const int request = mod_runtime_disc_request(&flags);
        if (psx_disc_tray_auto_poll(request, flags) > 0)
            host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
    }
    // A memory card whose file stopped taking writes: said on the screen
    // once, not with every sector the game writes.
    for (int slot = 0; slot < 2; slot++) host_memcard_failure_note(slot);
    // 8-10: menus, shortcut claims, events and modal loops.
    if (host_frame().headless && psx_runtime_menu_is_open()) runtime_menu_host_loop();
    direct_shortcut_claims_update();
    // Rewind keeps its snapshots headless too: "rewind on" holds for every
    // run, and a debug client can see them.
    psx_rewind_note_frame();
    if (!host_frame().headless) {
        psx_local_mouse_begin(host_window().window, local_mouse_live());
        if (!drain_host_events()) goto end;
        host_pause_service();
        gamepad_shortcuts_update();
        psx_rewind_present_tick(qv_sdl_get_ticks());
        if (psx_runtime_menu_is_open()) runtime_menu_host_loop();
        if (modal_loops().savestate_menu_open) savestate_menu_host_pause_loop();
        if (psx_rewind_is_open()) rewind_host_pause_loop();
        if (psx_host_pause_depth() > 0) host_pause_loop();
    } else if (psx_host_pause_depth() > 0) {
        host_pause_loop();
    }
    // 11-12: netplay or the offline pads.
    o.netplay_active = psx_netplay_active() != 0;
    if (o.netplay_active) {
        psx_netplay_finish_frame();
    } else {
        const bool started = fntrace_is_game_started() != 0;
        if (host_frame().offline_pad_count > 2 && started && !sio_get_multitap()) {
            sio_set_multitap(1);
            if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) {
                sio_set_pad_config_capable(0, 0);
                sio_set_pad_analog(0, 0, 128, 128, 128, 128);
            }
        }
        mod_controller_source_begin_frame();
        if (!psx_selfcheck_replay_input()) {
            if (!host_frame().headless) {
                sample_pad_into_sio();
            } else {
                uint16_t word = 0xFFFF;
                if (psx_selfcheck_mash_override(&word)) {
                    apply_input_override_to_sio(word);
                } else {
                    sio_set_pad_state_slot(0, 0xFFFF);
                    sio_set_pad_state_slot(1, 0xFFFF);
                }
            }
            env_pad_hold_apply();
            if (debug_listening) debug_input_apply(), debug_input = true;
        }
        psx_selfcheck_finish_frame(host_frame().offline_pad_count > 2 && !sio_get_multitap());
    }
    // 13-15: rumble, latency frame, save-state CD boost.
    if (!host_frame().headless || psx_env_on("PSX_RUMBLE_TRACE")) rumble_ffb_update(psx_env_on("PSX_RUMBLE_TRACE"));
    latency_ring_frame_begin();
    {
        const bool resim = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
        if (!resim) cdrom_savestate_boost_vblank();
        // 16-17: turbo loads and FMV skipping.
        const bool loading =
            fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
        turbo = turbo_load_step(&host_frame().turbo, host_frame().turbo_loads_enabled && !o.netplay_active && !psx_selfcheck_resim_active(),
                                loading, host_frame().turbo_load_release_frames);
        turbo |= psx_bios_hle_boot_turbo_active() ? 1 : 0;
        host_frame().body_turbo = turbo;
        host_load_transition_note(turbo);
        if (host_frame().auto_skip_fmv && !o.netplay_active && !psx_selfcheck_resim_active()) {
            skipping = fmv_skip_step(&host_frame().skips.fmv, mdec_get_decode_count(), cdrom_xa_stream_active(), host_frame().fmv_skip_no_xa,
                                     host_frame().fmv_skip_no_xa_hold);
            if (skipping) fmv_skip_act();
        }
        // 18-19: manual fast forward held, audio. A debug client's turbo
        // switch holds fast forward as the Turbo key would; it can only be
        // set while the port listens, so it is read behind that test.
        ff_active = manual_fast_forward_active() || (debug_listening && debug_server_turbo_enabled());
        if (!resim) {
            HostAudioFrame a{};
            a.frame = (uint32_t)s_frame_count;
            a.skipping = skipping;
            a.turbo = turbo;
            a.sink_on_turbo = host_frame().turbo_audio_sink_enabled;
            a.audio_sync = psx_audio_sync_enabled();
            a.fast_audio = psx_bios_hle_boot_turbo_active() || (ff_active && manual_fast_forward_multiplier() != 1.0);
            a.netplay_active = o.netplay_active;
            a.wall_pace = present_should_wall_pace();
            a.has_deadline = present_cadence().frame_pacer != 0;
            // The pacer's deadline is on the host clock, in ns.
            a.now = psx_host_mono_ns();
            a.deadline = present_cadence().frame_pacer;
            a.frame_period_ticks = present_cadence().frame_period_ms > 0 ? (uint64_t)(present_cadence().frame_period_ms * 1e6) : 0;
            host_audio_frame_update(&a);
        }
    }
    // 20-23: fast-forward flag, frame hooks, adaptive view, widescreen.
    psx_presentation_set_fast_forward(turbo || skipping);
    mod_frame_hooks_run();
    if (host_frame().ws_adaptive_view && host_window().window) adaptive_view();
    if (!host_frame().ws_engaged && fntrace_is_game_started()) {
        host_frame().ws_engaged = 1;
        host_frame().ws_projection_mode = -1;
    }
    if (host_frame().ws_engaged) refresh_widescreen_projection();
    // 24: headless runs present and pace nothing.
    if (host_frame().headless) {
        o.skip_wait = 1;
        goto end;
    }
    if (host_window().window) refresh_host_display_cadence(0, 0);
    // 26: manual fast forward presents one VBlank in ceil(m).
    if (ff_active) {
        const double m = manual_fast_forward_multiplier();
        psx_presentation_set_fast_forward(1);
        if (!host_frame().turbo_was_down && !host_frame().manual_turbo_latched) {
            char msg[40];
            if (m < 0)
                std::snprintf(msg, sizeof msg, "Fast forward: max");
            else
                std::snprintf(msg, sizeof msg, "Fast forward: %.1fx", m);
            host_osd_push(msg, 900);
        }
        host_frame().turbo_was_down = 1;
        const FastForwardStep f = fast_forward_step(&host_frame().turbo_skip, m, present_cadence().frame_period_ms);
        if (f.wait_ms > 0) {
            pace(f.wait_ms);
            latency_ring_mark(1);
        }
        if (!f.present) {
            o.skip_wait = 1;
            goto end;
        }
    } else {
        host_frame().turbo_skip = 0;
        host_frame().turbo_was_down = 0;
    }
    // 27-28: turbo loads and FMV skipping present one VBlank in 30.
    if (turbo) {
        host_frame().turbo_loads_frames++;
        if (host_frame().turbo_load_wall_multiplier > 1 && present_cadence().frame_period_ms > 0) {
            pace(present_cadence().frame_period_ms / host_frame().turbo_load_wall_multiplier);
            latency_ring_mark(1);
            paced = 1;
        }
        if (!present_one_in_30(&host_frame().skips.turbo_present_skip)) {
            o.skip_wait = 1;
            goto end;
        }
    }
    if (skipping && !present_one_in_30(&host_frame().skips.fmv_skip_present_skip)) {
        o.skip_wait = 1;
        goto end;
    }
    // 29: the present stage.
    if (o.netplay_active && gpu_display_is_depth24() && mdec_recently_active(8)) {
        const int div = fmv_present_div();
        if (div >= 2) {
            if (host_frame().skips.netplay_depth24_present_skip > 0) {
                host_frame().skips.netplay_depth24_present_skip--;
                goto end;
            }
            host_frame().skips.netplay_depth24_present_skip = div - 1;
        }
    } else {
        host_frame().skips.netplay_depth24_present_skip = 0;
    }
    if (!o.netplay_active && !psx_selfcheck_resim_active()) {
        if (!ff_active && !paced && present_should_wall_pace()) {
            pace(present_cadence().frame_period_ms);
            latency_ring_mark(1);
        }
        if (host_frame().low_latency_input && !psx_selfcheck_input_locked() && !late_input(debug_input)) goto end;
    }
    if (gpu_depth24_present_hold_tick()) goto end;
    {
        const uint32_t sim = psx_netplay_sim_tick();
        if (psx_netplay_is_resimulating()) {
            const uint32_t r = psx_netplay_rb_confirmed_remaining();
            const bool ahead = sim_valid(sim) && sim > host_frame().netplay_present_sim_watermark;
            bool hold = false;
            if (ahead) {
                hold = psx_netplay_rb_fmv_media_active() != 0;
            } else if (psx_netplay_rb_fmv_media_active()) {
                hold = true;
            } else {
                const uint64_t now = qv_sdl_get_ticks();
                const bool recent = host_frame().catchup_present_ms != 0 && host_frame().catchup_present_ms <= now &&
                                    now - host_frame().catchup_present_ms < 150;
                if (r < 25 || recent) {
                    hold = true;
                } else {
                    host_frame().catchup_present_ms = now ? now : 1;
                    if (sim != host_frame().log_sim) {
                        host_frame().log_sim = sim;
                        std::fprintf(stderr, "quorvalen: rb catchup frontier_rem=%u sim=%u target=%u present=live\n",
                                     r, sim, psx_netplay_rb_episode_target());
                        std::fflush(stderr);
                    }
                }
            }
            if (hold) {
                netplay_hold_last_present_tick();
                goto end;
            }
        }
        if (sim_valid(sim) && sim > host_frame().netplay_present_sim_watermark) host_frame().netplay_present_sim_watermark = sim;
    }
    {
        const uint64_t span = host_span_begin(), present_begin_ns = debug_listening ? psx_host_mono_ns() : 0;
        host_frame().body_presented = present_frame();
        host_span_end(HOST_SPAN_FRAME_PRESENT, span, host_frame().body_presented);
        if (debug_listening) present_ns = psx_host_mono_ns() - present_begin_ns;
    }
end:
    // 30: the end of the host work.
    if (debug_listening) note_frame_perf(body_begin_ns, present_ns, host_frame().body_presented);
    host_frame_diag_end();
    post_load_probe_on_vblank(turbo, host_frame().body_presented);
    if (out) *out = o;
    return o;
}

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    HostFrameOutcome o{0, 0, -1};
    if (present_cadence().gl_active) gl_renderer_pass_note_vblank();
    try {
        sdl_vblank_present_body(&o);
    } catch (const std::exception &e) {
        post_load_probe_on_vblank(host_frame().body_turbo, host_frame().body_presented);
        std::fprintf(stderr, "quorvalen: host frame stopped by an exception: %s\n", e.what());
    } catch (...) {
        post_load_probe_on_vblank(host_frame().body_turbo, host_frame().body_presented);
        std::fprintf(stderr, "quorvalen: host frame stopped by an exception\n");
    }
    if (host_frame().render_thread) {
        if (!host_frame().render_thread_tried) {
            host_frame().render_thread_tried = 1;
            gl_renderer_set_present_thread(host_frame().present_thread, host_frame().present_thread_slots);
            if (present_cadence().gl_active && gr_backend() == 1 && gl_renderer_render_thread_start(host_frame().render_thread_frames)) {
                apply_present_cadence();
                log_present_cadence();
                std::printf("quorvalen: render thread on (OpenGL, %d frame(s) in flight)\n", host_frame().render_thread_frames);
                if (host_frame().frame_generation) {
                    gl_renderer_set_frame_generation_method(host_frame().frame_generation_method);
                    gl_renderer_set_frame_generation(1);
                    std::printf("quorvalen: Smooth motion (frame generation) on (render thread, from surplus only)\n");
                }
            } else {
                std::printf("quorvalen: render thread requested but not started (needs the OpenGL backend without "
                            "netplay, frame interpolation or a 24-bit display)\n");
                if (host_frame().frame_generation)
                    std::printf("quorvalen: Smooth motion (frame generation) needs the render thread; off\n");
            }
            std::fflush(stdout);
        }
        if (host_frame().frame_generation) {
            const double guest_hz = present_cadence().guest_frame_period_ms > 0 ? 1000.0 / present_cadence().guest_frame_period_ms : 0.0;
            const double host_hz =
                present_cadence().video_vsync == 2 && present_cadence().host_refresh_max_hz > 0 ? present_cadence().host_refresh_max_hz : present_cadence().host_refresh_hz;
            gl_renderer_frame_gen_configure(host_hz, guest_hz);
        }
        gl_renderer_render_thread_frame_boundary();
    }
    psx_selfcheck_flush_load();
    dynres_tick();
    if (!o.netplay_active) return;
    const bool lobby = psx_return_to_lobby_requested() != 0;
    if (!lobby) netplay_barrier_admit(o.admit_hint);
    psx_netplay_rb_flush_resume();
    if (o.skip_wait || lobby || psx_netplay_is_resimulating() || psx_netplay_rb_tip_holding()) return;
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    if (!(present_cadence().frame_interpolation && present_cadence().gl_active && gl_renderer_interpolation_owns_cadence()) && present_cadence().frame_period_ms > 0)
        frame_pacer_wait(&present_cadence().frame_pacer, present_cadence().frame_period_ms);
    latency_ring_mark(1);
}

} // extern "C"
