/*
 * Turns resolution requests into an integer internal scale and applies changed video settings
 * while the game runs. A request comes from the environment, a mod or the stored value; the
 * resolver maps it, with display height and supersampling, to a scale in sw_present().video_scale,
 * which the renderer may then accept or refuse. The state separates what was requested, what was
 * in force at boot and what was last applied, and restart bits are computed from the last two.
 * Requests belong to the main thread; applied values are shared with other threads through a mutex
 * and atomics.
 */
#include "video/video_settings.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "config/user_settings.h"
#include "config/value_parsers.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "video/dynres_host.h"
#include "video/video_ports.h"

namespace {

// The request as a process starts with it.
constexpr VideoRequest kRequestAtStart = {0, 0, 0, 1000, 240, 0, 0, 1, 1};
// The request, the game description's request for this run, the boot
// settings and the user settings file: re-initialised whole by the tests'
// reset.
struct VideoSettingsValues {
    VideoRequest req = kRequestAtStart;
    PsxTitleVideo title = {1, 1000, {0, 0}};
    PsxHostVideoSettings boot{};
    // False until psx_video_current first runs, which fills boot and sets this.
    bool boot_valid = false;
    std::filesystem::path user_file;
};
// With what was applied. Readers on other threads (the debug server) take
// the applied request and supersampling under the mutex and the live flags
// by exchange, so these are set through those roads, never copied.
struct VideoSettingsState : VideoSettingsValues {
    // The mutex and the atomics cannot be copied, so they live in this derived type while the
    // resettable values stay in the base.
    std::mutex res_applied_mutex;
    int res_applied_ir = 0, res_applied_ss = 1000;
    std::atomic<uint8_t> res_live_capable{0}, res_live_failed{0};
};
VideoSettingsState s_vs;

// Fetched anew on each use, so ports replaced by a test are seen at once.
const VideoPorts &P() { return *video_ports(); }

constexpr int kMaxSupersample = 4000;
constexpr long long kMaxSupersampledLines = 34560;

// Rounds up, for a of 0 or more and b above 0: 1080 over 240 gives (1080 + 239) / 240 = 5. The sum
// is done in 64 bits; the quotient must fit an int.
int ceil_div(long long a, long long b) { return int((a + b - 1) / b); }

const char *preset_label(int code) {
    for (const PsxIrPreset &p : k_psx_ir_presets)
        if (p.value == code) return p.label;
    return "?";
}

// The request in force before auto is folded into match display.
int raw_request() {
    // The environment wins over a mod, and a mod over the stored request. At each level 0 means no
    // choice and passes the question on.
    if (s_vs.req.internal_res_env) return s_vs.req.internal_res_env;
    if (const int mod = P().mod_internal_resolution()) return mod;
    return s_vs.req.internal_res;
}

// Besides answering, publishes the result for readers on other threads. The order of the tests
// means the renderer is asked about live scaling only when OpenGL is active and scaling applies.
bool live_capable_now() {
    const bool capable = P().gl_active() && s_vs.req.scale_applies && P().internal_scale_live_capable();
    s_vs.res_live_capable.exchange(capable ? 1 : 0);
    return capable;
}

int display_lines_for_window() {
    // An unknown height arrives as 0, passes the limit unchanged and makes a match-display request
    // resolve to scale 1.
    int lines = P().display_pixel_height(1);
    if (s_vs.req.match_max_lines > 0 && lines > s_vs.req.match_max_lines) lines = s_vs.req.match_max_lines;
    return lines;
}

// Both values change under one lock, so a reader cannot pair a new resolution with an old
// supersampling factor.
void store_applied(int ir, int ss) {
    std::lock_guard<std::mutex> hold(s_vs.res_applied_mutex);
    s_vs.res_applied_ir = ir;
    s_vs.res_applied_ss = ss;
}

// The settings.toml keys that follow a live change; a file that could not
// be read is left alone.
void save_user_file(const PsxHostVideoSettings &w) {
    if (s_vs.user_file.empty()) return;
    const bool saved = QuorvalenV4::update_user_settings(s_vs.user_file, [&](QuorvalenV4::UserSettings &s) {
        // Five settings are written here; internal resolution and supersampling are not among
        // them.
        s.has_fullscreen = s.has_renderer = s.has_frame_generation = true;
        s.has_render_thread = s.has_present_thread = true;
        s.fullscreen = w.fullscreen;
        s.renderer = w.renderer;
        s.frame_generation = w.frame_generation != 0;
        s.render_thread = w.render_thread != 0;
        s.present_thread = w.present_thread != 0;
    });
    if (!saved)
        std::fprintf(stderr, "quorvalen: video settings not saved to %s (the file could not be read or written)\n",
                     s_vs.user_file.string().c_str());
}

} // namespace

void video_settings_set_user_file(const std::filesystem::path &file) { s_vs.user_file = file; }

extern "C" {

// Folds dynamic resolution, -2, into match display, -1; other codes pass through.
int effective_internal_resolution(void) {
    const int r = raw_request();
    return r == -2 ? -1 : r;
}

// Maps a request to a scale in one of three ways: -101 to -132 name a factor directly, -1 aims at
// the display's lines, and 2 or more is a line count. Other values give 1. A line target is
// multiplied by the supersampling factor in thousandths, then divided by the reference lines,
// rounding up. With 240 reference lines, 1080 gives 5; at a factor of 2000 the target is 2160 and
// the scale 9, if max_scale allows it.
int psx_resolve_internal_scale_ss_cap(int request, int ref_lines, int display_lines, int max_scale, int ss_milli,
                                      int cap_lines) {
    const int R = ref_lines > 0 ? ref_lines : 240;
    if (request >= -132 && request <= -101) {
        // So -103 means 3x. A factor above max_scale becomes 4, as -108 does under a limit of 4.
        // Supersampling and the line cap do not touch this road.
        const int n = -100 - request;
        return n <= max_scale ? n : 4;
    }
    long long target = 0;
    int scale = 0;
    if (ss_milli <= 1000) {
        if (request == -1)
            target = display_lines;
        else if (request >= 2)
            target = request;
        else
            return 1;
    } else {
        const int S = ss_milli < kMaxSupersample ? ss_milli : kMaxSupersample;
        if (request == -1) {
            if (display_lines <= 0)
                scale = 1;
            else
                target = ceil_div((long long)display_lines * S, 1000);
        } else if (request >= 2) {
            // Limits the target before it is narrowed to int: 20000 lines at 2000 would be 40000
            // and becomes 34560. With the default 240 reference lines that is already 144x, so
            // max_scale is returned directly.
            if ((long long)request * S > kMaxSupersampledLines * 1000) {
                if (ref_lines <= 0) return max_scale;
                target = kMaxSupersampledLines;
            } else {
                target = ceil_div((long long)request * S, 1000);
            }
        } else {
            return 1;
        }
    }
    if (!scale) {
        // Targets up to the reference height, including 0 for an unknown display, never go below
        // scale 1.
        if (target <= R) {
            scale = 1;
        } else {
            scale = ceil_div(target, R);
            if (scale > max_scale) scale = max_scale;
        }
    }
    // The cap binds match display alone and is not supersampled. A 1080-line display at factor
    // 2000 asks for 9x, but a cap of 1440 over 240 lines holds it to 6x. A cap at or below the
    // reference height means 1x.
    if (request == -1 && cap_lines > 0) {
        int cap = 1;
        if (cap_lines != 1 && cap_lines > R) {
            cap = ceil_div(cap_lines, R);
            if (cap > max_scale) cap = max_scale;
        }
        if (cap < 1) cap = 1;
        if (scale > cap) scale = cap;
    }
    return scale;
}

void apply_internal_resolution(int display_lines) {
    int request = raw_request();
    // No request leaves video_scale as the caller set it, which is how the title's own scale
    // survives.
    if (!request) return;
    if (request == -2) request = -1;
    const int max_scale = present_cadence().video_renderer == 1 ? 32 : 4;
    int ss = s_vs.req.ss_milli;
    // Judged by the primary display's real height, not by display_lines, which may already be
    // limited. An unknown height of 0 cannot reach a positive threshold, so supersampling then
    // stays on.
    if (s_vs.req.ss_disable_at_lines > 0 && P().display_pixel_height(0) >= s_vs.req.ss_disable_at_lines) ss = 1000;
    sw_present().video_scale = psx_resolve_internal_scale_ss_cap(request, s_vs.req.ref_lines, display_lines, max_scale, ss,
                                                      s_vs.req.match_max_lines);
}

// Chooses the session's stored request: 1 when the enhancement is off, the title's own when it is
// on with 0, otherwise the value it names, where -2 also turns on dynamic resolution. It only
// stores; apply_internal_resolution must follow to resolve the scale.
void session_internal_resolution(void) {
    PsxHostEnhRequests r{};
    P().host_enh_requests(&r);
    sw_present().video_scale = s_vs.title.scale;
    s_vs.req.ss_milli = s_vs.title.ss_milli;
    if (!r.internal_resolution_on) {
        s_vs.req.internal_res = 1;
        s_vs.req.dynres = 0;
    } else if (r.internal_resolution == 0) {
        s_vs.req.internal_res = s_vs.title.resolution.request;
        s_vs.req.dynres = s_vs.title.resolution.dynres;
    } else {
        s_vs.req.internal_res = r.internal_resolution;
        s_vs.req.dynres = r.internal_resolution == -2;
        std::printf("quorvalen: host enhancements: Internal Resolution %s\n", preset_label(r.internal_resolution));
    }
}

// Stores the new request first and then tries to bring it into force, returning 1 if the renderer
// took it. On refusal the old scale comes back, yet the request stays stored while the applied
// values keep their former contents. That difference is what later reports a restart as needed. An
// ss_milli outside 1000 to 4000, such as 0, keeps the current factor.
int video_resolution_apply_live(int request, int dynres, int ss_milli) {
    const bool dynres_before = s_vs.req.dynres != 0;
    s_vs.req.internal_res = request;
    s_vs.req.dynres = dynres ? 1 : 0;
    const int applied_ir = dynres ? -2 : request;
    if (ss_milli >= 1000 && ss_milli <= kMaxSupersample) s_vs.req.ss_milli = ss_milli;
    const int old_scale = sw_present().video_scale;
    bool ok = false;
    if (live_capable_now()) {
        // With no request anywhere, apply_internal_resolution returns early, so the title's scale
        // must be put in place here or the previous request's scale would remain.
        if (!s_vs.req.internal_res_env && !P().mod_internal_resolution() && !s_vs.req.internal_res)
            sw_present().video_scale = s_vs.title.scale;
        apply_internal_resolution(display_lines_for_window());
        // The renderer may settle on a different scale than asked; its answer is what gets stored,
        // and 0 means refusal.
        const int now = P().set_internal_scale_live(sw_present().video_scale);
        if (now) {
            std::printf("quorvalen: internal scale %dx (live)\n", now);
            sw_present().video_scale = now;
            store_applied(applied_ir, s_vs.req.ss_milli);
            s_vs.res_live_failed.exchange(0);
            dynres_setup();
            ok = true;
        }
    }
    if (!ok) {
        sw_present().video_scale = old_scale;
        s_vs.res_live_failed.exchange(1);
        std::printf("quorvalen: internal resolution change needs a relaunch (live change unavailable)\n");
    }
    std::fflush(stdout);
    // Dynamic resolution follows the new request.
    if (!dynres_requested()) {
        host_frame().dynres = 0;
    } else if (!(dynres_before && host_frame().dynres)) {
        // Runs even when the scale change failed, unless dynamic resolution was both requested and
        // engaged before. If setup leaves it off although the ceiling is above 1, the flag is set
        // afterwards.
        dynres_setup();
        if (!host_frame().dynres && P().dynamic_resolution_ceiling() > 1) host_frame().dynres = 1;
    }
    return ok ? 1 : 0;
}

// Reapplies what the mods now ask, by the same three cases as at session start. Under netplay, or
// without live scaling, it returns 0 before touching the stored request. The last argument of 0
// keeps the supersampling factor.
int host_resolution_apply_live(void) {
    if (P().netplay_active() || !live_capable_now()) return 0;
    PsxHostEnhRequests r{};
    P().host_enh_requests(&r);
    if (!r.internal_resolution_on) return video_resolution_apply_live(1, 0, 0);
    if (r.internal_resolution == 0)
        return video_resolution_apply_live(s_vs.title.resolution.request, s_vs.title.resolution.dynres, 0);
    return video_resolution_apply_live(r.internal_resolution, r.internal_resolution == -2, 0);
}

void psx_video_current(PsxHostVideoSettings *out) {
    if (!out) return;
    PsxHostVideoSettings s{};
    s.fullscreen = P().fullscreen_mode();
    s.frame_generation = host_frame().frame_generation != 0;
    s.renderer = present_cadence().video_renderer;
    s.internal_resolution = s_vs.req.dynres ? -2 : s_vs.req.internal_res;
    // Once the boot record exists its scale is reported, so later live changes do not show in this
    // field.
    s.scale = s_vs.boot_valid ? s_vs.boot.scale : sw_present().video_scale;
    s.render_thread = host_frame().render_thread != 0;
    s.present_thread = host_frame().present_thread != 0;
    s.supersample_milli = s_vs.req.ss_milli;
    // Called for its side effect of refreshing the published capability flag.
    live_capable_now();
    // The first call defines the boot settings and the starting applied values, so it belongs
    // after the session's scale has been chosen.
    if (!s_vs.boot_valid) {
        s_vs.boot = s;
        s_vs.boot_valid = true;
        store_applied(s.internal_resolution, s.supersample_milli);
    }
    *out = s;
}

// Compares the wanted settings with the current ones, applies what can change now, saves the file
// and returns the bits for what still needs a restart. Under netplay only fullscreen is applied;
// any other live change adds 8 to the result.
unsigned psx_video_apply_live(const PsxHostVideoSettings *wanted) {
    if (!wanted) return 0;
    const PsxHostVideoSettings w = *wanted;
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    const uint32_t live = psx_host_video_live_changes(&cur, &w);
    unsigned netplay_bit = 0;
    const bool netplay = P().netplay_active() != 0;
    if (netplay && (live & ~uint32_t(PSX_VIDEO_LIVE_FULLSCREEN))) netplay_bit = 8;
    if (live & PSX_VIDEO_LIVE_FULLSCREEN) {
        if (P().fullscreen_set(w.fullscreen) == 0) P().cadence_changed();
    }
    if (!netplay) {
        if (live & PSX_VIDEO_LIVE_RESOLUTION) {
            int request = s_vs.req.internal_res, dynamic = s_vs.req.dynres;
            // Equal or 0 means keep the stored pair. If 1080 is stored with dynamic resolution on,
            // the current value reads -2; a wanted -2 that changes just the supersampling then
            // keeps 1080 as the request.
            if (w.internal_resolution != 0 && w.internal_resolution != cur.internal_resolution) {
                request = w.internal_resolution;
                dynamic = w.internal_resolution == -2;
            }
            video_resolution_apply_live(request, dynamic, w.supersample_milli);
        }
        if ((live & PSX_VIDEO_LIVE_FRAME_GENERATION) && P().gl_active()) {
            host_frame().frame_generation = w.frame_generation != 0;
            P().set_frame_generation(host_frame().frame_generation);
        }
    }
    save_user_file(w);
    // Resolution is compared with what was last applied rather than with the boot value, so a
    // change that succeeded live asks for no restart, while a refused one does.
    PsxHostVideoSettings boot = s_vs.boot;
    {
        std::lock_guard<std::mutex> hold(s_vs.res_applied_mutex);
        boot.internal_resolution = s_vs.res_applied_ir;
        boot.supersample_milli = s_vs.res_applied_ss;
    }
    return netplay_bit | psx_host_video_restart_bits_backend(&boot, &w, 0);
}

// Any of the pointers may be null. The pair is read under the lock; the flags are separate atomics
// and may belong to a slightly later moment.
void psx_video_resolution_applied(int *ir, int *ss, int *live_capable, int *live_failed) {
    {
        std::lock_guard<std::mutex> hold(s_vs.res_applied_mutex);
        if (ir) *ir = s_vs.res_applied_ir;
        if (ss) *ss = s_vs.res_applied_ss;
    }
    if (live_capable) *live_capable = s_vs.res_live_capable.load() ? 1 : 0;
    if (live_failed) *live_failed = s_vs.res_live_failed.load() ? 1 : 0;
}

void psx_video_resolution_info(int *ir, int *ref_lines, int *requested_scale, int *hidpi, int *win_w, int *win_h,
                               int *pixel_w, int *pixel_h) {
    if (ir) *ir = effective_internal_resolution();
    if (ref_lines) *ref_lines = s_vs.req.ref_lines;
    if (requested_scale) *requested_scale = s_vs.req.requested_scale;
    if (hidpi) *hidpi = host_window().hidpi;
    // Zeroed first, so the sizes are defined even if a port fails without writing them.
    int w = 0, h = 0, pw = 0, ph = 0;
    P().window_size(&w, &h);
    P().window_pixel_size(&pw, &ph);
    if (win_w) *win_w = w;
    if (win_h) *win_h = h;
    if (pixel_w) *pixel_w = pw;
    if (pixel_h) *pixel_h = ph;
}

void psx_video_config_telemetry(PsxVideoConfigTelemetry *out) {
    if (!out) return;
    int w = 0, h = 0;
    const bool window = P().window_size(&w, &h) != 0;
    // Tested in order: 2 for OpenGL, 3 for Vulkan, 1 for a window without either, 0 when headless
    // or windowless.
    out->backend = P().gl_active() ? 2 : present_cadence().vk_active ? 3 : (!host_frame().headless && window) ? 1 : 0;
    out->internal_resolution = effective_internal_resolution();
    out->aspect_num = sw_present().aspect_num;
    out->aspect_den = sw_present().aspect_den;
    // Cross-multiplying recognises 4:3 in any terms without division: 8:6 gives 24 on both sides,
    // while 16:9 gives 48 against 36 and counts as wide.
    out->widescreen = host_frame().ws_engaged && sw_present().aspect_num * 3 != sw_present().aspect_den * 4 ? 1 : 0;
}

PsxTitleVideo *video_title_settings(void) { return &s_vs.title; }

VideoRequest *video_request(void) { return &s_vs.req; }

void video_settings_reset_for_tests(void) {
    // Assigns the base part alone, since the mutex and atomics cannot be assigned; the applied
    // values and flags are then reset through their own roads.
    static_cast<VideoSettingsValues &>(s_vs) = VideoSettingsValues{};
    sw_present().video_scale = 1;
    store_applied(0, 1000);
    s_vs.res_live_capable.exchange(0);
    s_vs.res_live_failed.exchange(0);
}

} // extern "C"
