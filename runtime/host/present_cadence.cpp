// Present cadence: which clock paces the guest's frames on the host.
#include "host/present_cadence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/latency_ring.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "gpu/psx_video_timing.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/sw_present.h"
#include "mods/mod_host_frame.h"
#include "netplay/netplay.h"
#include "present/frame_pacer.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"
#include "spu/spu_shadow.h"

namespace {

// The panel matches the guest when within 2 % of its rate.
bool panel_matches(double panel_hz, double guest_period_ms) {
    // Either side can be zero: an unknown panel or an uncapped guest matches nothing, and the
    // division below needs a positive period.
    if (panel_hz <= 0 || guest_period_ms <= 0) return false;
    const double g = 1000.0 / guest_period_ms;
    // The band scales with the guest rate. At 59.94 Hz it is about 1.2 Hz each way, so a 60 Hz
    // panel matches and a 75 Hz one does not.
    return std::fabs(panel_hz - g) <= 0.02 * g;
}

// Both signs count as wanted; present_effective_swap_interval passes the sign on unchanged to the
// OpenGL presenter.
bool vsync_wanted() { return present_cadence().video_vsync == 1 || present_cadence().video_vsync == -1; }

bool interpolation_owns_cadence() {
    return present_cadence().frame_interpolation && present_cadence().gl_active && gl_renderer_interpolation_owns_cadence();
}

// A positive decimal from the environment, or 0.
double env_hz(const char *name) {
    // Unset, empty, non-numeric, infinite, zero and negative values all give 0, which callers take
    // as "no override". Text after the number is ignored, so "60Hz" reads as 60.
    const char *v = std::getenv(name);
    if (!v || !*v) return 0;
    char *end = nullptr;
    const double d = std::strtod(v, &end);
    return end != v && std::isfinite(d) && d > 0 ? d : 0;
}

} // namespace

// Nonzero means swaps must not be relied on to hold the frame rate. The environment switch is
// tested first and overrides the detection; otherwise every condition below must hold. The result
// turns the swap interval off and stops vsync from owning the cadence, leaving the wall clock to
// pace.
extern "C" int host_driver_vsync_unreliable(void) {
    if (psx_env_parse_on_off(std::getenv("PSX_TRUST_DRIVER_VSYNC")) == 1) return 0;
    // There the desktop compositor composes the window and the driver's
    // vsync does not pace.
    return present_cadence().video_renderer == 1 && present_cadence().gl_active && host_window().fullscreen.mode != 2 &&
           gl_renderer_render_thread_active() && gl_renderer_vendor_is_nvidia();
}

// The interval the presenters should use now, worked out afresh from the shared state on each
// call. Any reason to keep swaps from blocking gives 0 before the panel is looked at.
extern "C" int present_effective_swap_interval(void) {
    if (present_cadence().netplay_vsync_forced_off) return 0;
    if (psx_netplay_active() || present_cadence().frame_interpolation || present_cadence().present_vsync_disabled) return 0;
    if (host_driver_vsync_unreliable()) return 0;
    if (present_cadence().frame_period_ms <= 0) return 0;
    // There is a lower bound but no upper one. For 16.683 ms frames the limit is about 58.7 Hz: 60
    // and 144 Hz panels get synchronized swaps, while a 50 Hz panel does not, because waiting for
    // it would slow the game to 50 frames a second.
    if (vsync_wanted() && present_cadence().host_refresh_hz > 0 && present_cadence().host_refresh_hz >= 0.98 * 1000.0 / present_cadence().frame_period_ms)
        return present_cadence().video_vsync;
    return 0;
}

// Pushes the current decision to the presenters and the latency log. It reads the shared state, so
// it has to run after the rate, period or vsync fields are updated.
extern "C" void apply_present_cadence(void) {
    // The OpenGL presenter asks the rule below before it skips a present.
    gl_renderer_set_vsync_cadence_probe(psx_present_vsync_owns_cadence);
    const int s = present_effective_swap_interval();
    if (present_cadence().gl_active) gl_renderer_set_swap_interval(s);
    // The SDL renderer is told just on or off, so an interval of -1 becomes plain on here.
    if (sw_present().renderer) qv_sdl_set_render_vsync(sw_present().renderer, s != 0);
    latency_ring_set_present_mode(s);
}

// This stays true when driver vsync owns the cadence, so the wall clock still acts as a cap. It is
// false when interpolation does its own timing, which avoids waiting twice per frame, and when a
// period of 0 means uncapped.
extern "C" int present_should_wall_pace(void) {
    if (interpolation_owns_cadence()) return 0;
    return present_cadence().frame_period_ms > 0;
}

// Stricter than a nonzero swap interval: the panel must match the guest in both directions. A 144
// Hz panel can have synchronized swaps with a 59.94 Hz guest, yet the wall clock paces it. The
// comparison uses the guest's own period, since frame_period_ms may already have been adjusted to
// the panel.
extern "C" int psx_present_vsync_owns_cadence(void) {
    return vsync_wanted() && !present_cadence().present_vsync_disabled && !host_driver_vsync_unreliable() && present_cadence().frame_period_ms > 0 &&
           !present_cadence().frame_interpolation && !present_cadence().netplay_vsync_forced_off && !psx_netplay_active() &&
           panel_matches(present_cadence().host_refresh_hz, present_cadence().guest_frame_period_ms);
}

// Prints one line for the first case that applies, so the order of the tests matters. The
// conditions mirror those of the decision functions above and need to change together with them.
extern "C" void log_present_cadence(void) {
    const double p = present_cadence().frame_period_ms, panel = present_cadence().host_refresh_hz;
    const bool unreliable = host_driver_vsync_unreliable() != 0;
    static const char kUncapped[] = "quorvalen: present cadence: uncapped (no pacer, no vsync)\n";
    bool plain_pacer_case = false; // step 4 of the summary
    if (vsync_wanted() && !present_cadence().present_vsync_disabled && !unreliable) {
        if (p <= 0) {
            std::printf(kUncapped);
            return;
        }
        if (!present_cadence().frame_interpolation && !present_cadence().netplay_vsync_forced_off && !psx_netplay_active() &&
            panel_matches(panel, present_cadence().guest_frame_period_ms)) {
            std::printf("quorvalen: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                        panel, p);
            return;
        }
    } else if ((vsync_wanted() && unreliable) || present_cadence().present_vsync_disabled) {
        if (p <= 0) {
            std::printf(kUncapped);
            return;
        }
        // Skips the short message for vsync switched off in the settings, so that the chain at the
        // end can give the reason driver vsync is off.
        plain_pacer_case = true;
    }
    if (!plain_pacer_case) {
        if (p <= 0) {
            std::printf(kUncapped);
            return;
        }
        if (present_cadence().video_vsync == 0) {
            std::printf("quorvalen: present cadence: wall-clock pacer (%.4f ms/frame)\n", p);
            return;
        }
    }
    if (present_cadence().frame_interpolation || present_cadence().netplay_vsync_forced_off)
        std::printf("quorvalen: present cadence: wall-clock pacer (%.4f ms/frame)\n", p);
    else if (unreliable)
        std::printf("quorvalen: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", p,
                    "Windows GL, NVIDIA render thread: DWM composes");
    else if (present_effective_swap_interval() != 0)
        std::printf("quorvalen: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n",
                    p, panel);
    else if (panel > 0)
        std::printf("quorvalen: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    p, panel);
    else
        std::printf("quorvalen: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                    p);
}

// Returns the period to pace at and describes the choice in `line`, which may be null. A guest
// period of 16.683 ms on a 60 Hz panel becomes 16.6667 ms, so the pacer and panel do not drift
// apart; on a 144 Hz panel it stays 16.683 ms. A guest period of 0 is returned as 0 and remains
// uncapped.
extern "C" double present_cadence_pacing_period(double guest_period_ms, double refresh_hz, char *line, int line_cap) {
    const double g = guest_period_ms > 0 ? 1000.0 / guest_period_ms : 0.0;
    double period = guest_period_ms;
    char buf[160];
    if (refresh_hz <= 0) {
        std::snprintf(buf, sizeof buf, "quorvalen: host refresh unknown; keeping %.2f Hz pacing\n", g);
    } else if (guest_period_ms <= 0) {
        std::snprintf(buf, sizeof buf, "quorvalen: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                      refresh_hz, 0.0);
    } else if (std::fabs(refresh_hz - g) <= 0.02 * g) {
        // A 60 Hz panel paces an NTSC game at exactly 60 Hz.
        period = 1000.0 / refresh_hz;
        std::snprintf(buf, sizeof buf, "quorvalen: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n",
                      refresh_hz, period);
    } else {
        std::snprintf(buf, sizeof buf, "quorvalen: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                      refresh_hz, g);
    }
    if (line && line_cap > 0) std::snprintf(line, (size_t)line_cap, "%s", buf);
    return period;
}

// Finds the panel's rate and, if it changed, recomputes the pacing. The two flags differ: `now`
// bypasses the one-second limit on probing, while `force` makes the result apply even when the
// rate is the same. `force` alone can still be held back by the limit.
extern "C" void refresh_host_display_cadence(int force, int now) {
    uint64_t t = qv_sdl_get_ticks();
    const int d = (int)qv_sdl_get_display_for_window(host_window().window);
    // A move to another display is probed at once. The `<=` test on the last probe keeps the
    // unsigned subtraction from wrapping.
    if (!now && d == present_cadence().host_refresh_display_idx && present_cadence().host_refresh_last_probe_ms != 0 &&
        present_cadence().host_refresh_last_probe_ms <= t && t - present_cadence().host_refresh_last_probe_ms <= 999)
        return;
    // Zero is reserved for "not probed yet", so a probe at tick 0 is recorded as 1.
    present_cadence().host_refresh_last_probe_ms = t ? t : 1;
    double refresh = 0, max = 0;
    const QvSdlDisplayId id = d ? (QvSdlDisplayId)d : qv_sdl_get_primary_display();
    QvSdlDisplayMode cur;
    if (id && qv_sdl_get_current_display_mode(id, &cur) && cur.refresh_rate > 0) {
        refresh = max = cur.refresh_rate;
        int n = 0;
        QvSdlDisplayMode *modes = qv_sdl_get_fullscreen_display_modes(id, &n);
        // Only modes of the current size count towards the maximum, so a faster rate at a lower
        // resolution is left out.
        for (int i = 0; i < n; i++)
            if (modes[i].w == cur.w && modes[i].h == cur.h && modes[i].refresh_rate > max) max = modes[i].refresh_rate;
        qv_sdl_free(modes);
    }
    // Overrides come after the probe, so they also work when the display reports no rate.
    if (const double o = env_hz("PSX_HOST_REFRESH_HZ"); o > 0) refresh = o;
    if (const double o = env_hz("PSX_HOST_REFRESH_MAX_HZ"); o > 0) max = o;
    // The maximum is kept at or above the current rate: an override of 144 Hz on a display whose
    // modes stop at 60 Hz gives 144.
    present_cadence().host_refresh_max_hz = refresh > max ? refresh : max;
    // Differences up to 0.05 Hz are treated as noise, so repeated probes do not reprint the
    // message or reapply the swap interval.
    if (d != present_cadence().host_refresh_display_idx || force || std::fabs(refresh - present_cadence().host_refresh_hz) > 0.05) {
        present_cadence().host_refresh_display_idx = d;
        present_cadence().host_refresh_hz = refresh;
        char line[160];
        // Starts from the guest period, not from the last pacing period, so moving from a 60 Hz to
        // a 144 Hz panel restores the guest's own rate.
        present_cadence().frame_period_ms = present_cadence_pacing_period(present_cadence().guest_frame_period_ms, refresh, line, sizeof line);
        std::fputs(line, stdout);
        apply_present_cadence();
    }
}

// Follows a game's switch between PAL and NTSC. The generation counter makes repeated calls cheap
// when nothing has changed.
extern "C" void sync_guest_cadence_to_video_standard(void) {
    const int n = psx_video_timing_generation();
    if (n == present_cadence().video_timing_generation_seen) return;
    present_cadence().video_timing_generation_seen = n;
    // A rate chosen by a mod outranks the video standard. The generation is already marked as
    // seen, so the change is not looked at again later.
    if (present_cadence().mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? PSX_PAL_FRAME_PERIOD_MS : PSX_NTSC_FRAME_PERIOD_MS;
    if (period == present_cadence().guest_frame_period_ms) return;
    // Both periods are set so that pacing is right even without a window; with one, the refresh
    // below may fit the second to the panel.
    present_cadence().guest_frame_period_ms = present_cadence().frame_period_ms = period;
    std::printf("quorvalen: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", pal ? 50.0 : 59.94);
    if (host_window().window) {
        // Both flags are needed: the panel rate is probably unchanged and may have been probed
        // less than a second ago, but the pacing period must be recomputed.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    // Runs after the refresh because the base rate passed on comes from the adjusted
    // frame_period_ms.
    if (present_cadence().frame_interpolation && present_cadence().gl_active)
        gl_renderer_set_interpolation(present_cadence().frame_interpolation, present_cadence().host_refresh_hz, present_cadence().frame_interpolation_fps,
                                      1000.0 / present_cadence().frame_period_ms, present_cadence().frame_interpolation_blend);
}

// Clears pacing and pending-present state between sessions; the panel rate, periods and vsync
// choice are not reset here.
extern "C" void present_session_reset(void) {
    present_cadence().frame_pacer = 0;
    sw_present_session_reset();
    host_frame_session_reset();
    gpu_vblank_clear_deferred_present();
}

// Accepts 0 for uncapped or 60 to 1000, returning 1. Any other rate returns 0 and leaves the state
// untouched.
extern "C" int psx_mod_set_native_vblank_rate(unsigned rate) {
    if (rate == 0) {
        present_cadence().mod_native_vblank_rate = 1;
        // A zero period switches off wall pacing, and clearing vsync as well keeps the swap from
        // becoming the cap instead.
        present_cadence().guest_frame_period_ms = present_cadence().frame_period_ms = 0;
        present_cadence().video_vsync = 0;
        mod_runtime_note_vsync_forced_off();
        std::printf("quorvalen: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    if (rate >= 60 && rate <= 1000) {
        present_cadence().mod_native_vblank_rate = 1;
        present_cadence().guest_frame_period_ms = present_cadence().frame_period_ms = 1000.0 / rate;
        // At 60 the user's vsync choice survives, since a common panel can show that rate. At 120,
        // with a period of 8.3333 ms, waiting for a 60 Hz panel would halve it.
        if (rate != 60) {
            present_cadence().video_vsync = 0;
            mod_runtime_note_vsync_forced_off();
        }
        std::printf("quorvalen: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", rate,
                    present_cadence().frame_period_ms);
        return 1;
    }
    std::fprintf(stderr, "quorvalen: mod rejected invalid native VBlank rate %u FPS\n", rate);
    return 0;
}

// Writes members without the enclosing braces, for the caller to place in an object. The return
// value is snprintf's: the full length needed, which can exceed `size`. A null buffer just
// measures.
extern "C" int psx_display_timing_json(char *buf, int size) {
    const bool pal = psx_video_timing_is_pal() != 0;
    SpuShadowInfo spu{};
    spu_shadow_get_info(&spu);
    char swaps[2048];
    // Starts as an empty string so that "swaps" is still a valid empty object if nothing is
    // written to it.
    swaps[0] = '\0';
    gl_renderer_swap_timing_json(swaps, sizeof swaps);
    // The guest rate is the standard's, not a mod's.
    return std::snprintf(
        buf, buf && size > 0 ? (size_t)size : 0,
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
        "\"swap_requested\":%d,\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,"
        "\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,"
        "\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal ? 1 : 0, pal ? 50.0 : 59.94, present_cadence().frame_period_ms > 0 ? 1000.0 / present_cadence().frame_period_ms : 0.0, present_cadence().host_refresh_hz,
        present_cadence().video_vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence(),
        psx_presentation_fast_forward(), spu.enabled, spu.active, (unsigned long long)spu.degrade_count,
        (double)spu.last_correlation, (double)spu.last_ratio, (double)spu.gain, manual_fast_forward_multiplier(),
        host_frame().fast_forward_toggle_mode, swaps);
}
