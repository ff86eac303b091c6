/*
 * Keeps the host's choices about how the picture looks and passes them on to the renderer, the GTE
 * projection and the window. A session start merges the title's look with the built-in mods'
 * requests and applies the result; a live change repeats the picture part of that merge. Aspect
 * setters record a ratio in state shared with the presentation code, and
 * refresh_widescreen_projection turns it into one of three projection modes. It remembers what it
 * last applied, so setting the remembered mode to -1 forces a new pass. Several mod setters just
 * record a value for other modules to read.
 */
#include "video/host_look.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "core/memory.h"
#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "mods/mod_builtin.h"
#include "mods/mod_host_frame.h"
#include "mods/mod_runtime.h"
#include "video/video_ports.h"
#include "widescreen/widescreen.h"

namespace {

// The state a process starts with.
constexpr HostLookState kLookAtStart = {4, 3, 1.0, 0, 0, 0, {0, 0, 50, 1, 0, 0, 0}, 0, 0, 0, 0.5f, 0, 50, 15, -1,
                                        0, "", -1, -1, -1, -1, 0};
HostLookState s_look = kLookAtStart;

} // namespace

namespace {

const VideoPorts &P() { return *video_ports(); }

// Both terms must lie in 1..99 and the shape may not be narrower than 4:3. The cross product
// avoids division: 16:9 gives 48 >= 36 and passes, 5:4 gives 15 < 16 and fails.
bool aspect_ok(unsigned num, unsigned den) {
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// The format must hold exactly two %u conversions, since both values are passed on unchecked.
void reject(const char *fmt, unsigned a, unsigned b) {
    std::fprintf(stderr, fmt, a, b);
    std::fflush(stderr);
}

// Clears the adaptive flag, so a fixed choice made after an adaptive one wins. The projection and
// the renderer are not told here; a caller that needs an immediate effect has to refresh them
// itself.
void set_fixed_aspect(unsigned num, unsigned den) {
    sw_present().aspect_num = int(num);
    sw_present().aspect_den = int(den);
    host_frame().ws_adaptive_view = 0;
    std::printf("quorvalen: mod selected fixed display aspect %u:%u\n", num, den);
    std::fflush(stdout);
}

// The look fields one merge decides.
struct Look {
    int screen, scanlines, smoothing, texture_filter, fmv_filter;
    int strength; // percent
};

// Starts from the title's values and lets a request replace them field by field, provided its
// group switch is on; -1 leaves the title's value. With a title strength of 50, a CRT request with
// scanlines 1 and strength 30 gives 30, while scanlines 0 turns them off and keeps 50.
Look merged_look(const PsxHostEnhRequests &r) {
    const PsxTitleLook &t = s_look.title_look;
    Look l{t.screen, t.scanlines, t.smoothing, t.texture_filter, t.fmv_filter, t.scanline_strength};
    if (r.crt_on) {
        if (r.screen_kind != -1) l.screen = r.screen_kind;
        if (r.scanlines == 0) {
            l.scanlines = 0;
        } else if (r.scanlines != -1) {
            l.scanlines = 1;
            l.strength = r.scanline_strength;
        }
    }
    if (r.image_filtering_on) {
        if (r.smoothing != -1) l.smoothing = r.smoothing != 0;
        if (r.texture_filter != -1) l.texture_filter = r.texture_filter;
        if (r.fmv_filter != -1) l.fmv_filter = r.fmv_filter;
    }
    return l;
}

// The look in force from now: the screen kind, scanlines, texture and
// movie filters reach the renderer, as a live change makes them do.
void apply_look(const Look &l) {
    // Percent becomes a fraction here, 50 to 0.5. A result outside 0..1 leaves the strength
    // already in force.
    psx_video_set_scanlines(l.scanlines, float(l.strength) / 100.0f);
    s_look.video_screen = l.screen;
    P().set_screen_kind(l.screen);
    s_look.video_texfilter = l.texture_filter;
    // A filter chosen by a mod outranks the merged one: the merged value is still recorded, but
    // the renderer keeps the mod's.
    if (s_look.mod_texfilter < 0) P().set_texture_filter(l.texture_filter);
    sw_present().video_aa = l.smoothing != 0;
    host_frame().video_fmv_filter = l.fmv_filter;
    // The setting is stored above in either case, but handed to the renderer only while GL is
    // active.
    if (P().gl_active()) P().set_fmv_filter(l.fmv_filter);
}

} // namespace

extern "C" {

void refresh_widescreen_projection(void) {
    const VideoPorts &p = P();
    // Widescreen may not stay engaged before the game has started, so the GTE and the widescreen
    // engine go back to 4:3. The mode -1 matches no real mode, so the next engaged refresh applies
    // its result in full.
    if (host_frame().ws_engaged && !p.game_started()) {
        host_frame().ws_engaged = 0;
        host_frame().ws_projection_mode = -1;
        p.gte_display_aspect(4, 3);
        p.ws_configure(4, 3, s_look.ws_anchor_addr, 0, 0);
    }
    // The scale is passed as the ratio 1000:den, so 1.25 gives 1000:1250. A tiny scale such as
    // 0.0001 rounds to 0 and is raised to 1 to keep the denominator nonzero; zero or negative
    // scales count as neutral. This runs even when widescreen is not engaged.
    if (s_look.fov_scale > 0 && s_look.fov_scale != 1.0) {
        const int den = int(s_look.fov_scale * 1000.0 + 0.5);
        p.gte_fov_scale(1000, den > 1 ? den : 1);
    } else {
        p.gte_fov_scale(1, 1);
    }
    if (!host_frame().ws_engaged) return;
    int num = sw_present().aspect_num, den = sw_present().aspect_den;
    const bool is43 = num * 3 == den * 4;
    const bool viewport = host_frame().netplay_local_viewport == 1;
    const bool netplay = p.netplay_active() != 0;
    // A local viewport with its own projection rules out native wide; in netplay a local viewport
    // follows the vertical split instead; otherwise the native-wide flag decides.
    bool wide_rule;
    if (viewport && host_frame().netplay_local_viewport_projection)
        wide_rule = false;
    else if (viewport && netplay)
        wide_rule = p.ws_vertical_split() != 0;
    else
        wide_rule = host_frame().ws_native_wide != 0;
    // The order matters: a 4:3 ratio gives mode 0 whatever the wide rule says, and native wide is
    // tested before the local-view-only case, which also keeps the guest projection at 4:3.
    int mode;
    if (is43)
        mode = 0;
    else if (wide_rule)
        mode = 2;
    else if (p.ws_local_view_only())
        mode = 0;
    else
        mode = 1;
    // With a vertical split each view gets twice the ratio, reduced by the common divisor: 16:9
    // becomes 32:9, and 21:9 becomes 42:9 and then 14:3. A disabled, 24-bit or at most one pixel
    // wide display keeps the ratio as it was.
    if (mode == 1 && viewport && netplay && p.ws_vertical_split() && !is43 && num * 3 > den * 4) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        if (!d.disabled && !d.depth24 && d.width > 1) {
            const int g = std::gcd(2 * num, den);
            num = 2 * num / g;
            den /= g;
        }
    }
    // Repeated calls with the same mode and ratio stop here. The anchor address and the HUD
    // setting are not compared, so a change to those alone needs the mode set to -1 first.
    if (mode == host_frame().ws_projection_mode && num == s_look.ws_projection_num && den == s_look.ws_projection_den) return;
    host_frame().ws_projection_mode = mode;
    s_look.ws_projection_num = num;
    s_look.ws_projection_den = den;
    // Mode 1 is the one case where the GTE itself gets the display ratio; in modes 0 and 2 it
    // stays at 4:3 and the widescreen engine receives the real ratio together with the mode.
    if (mode == 1)
        p.gte_display_aspect(num, den);
    else
        p.gte_display_aspect(4, 3);
    p.ws_configure(num, den, s_look.ws_anchor_addr, s_look.ws_hud_sprt, mode);
}

void psx_ws_set_native_wide(int on) {
    host_frame().ws_native_wide = on != 0;
    host_frame().ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return host_frame().ws_native_wide; }

// The adaptive form merely records the limit through the mod setter. The fixed form takes effect
// at once: renderer aspect, logical size, then a forced projection refresh.
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!aspect_ok(num, den)) {
        reject("quorvalen: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    set_fixed_aspect(num, den);
    P().set_display_aspect(int(num), int(den));
    // The width follows from a 480-line height times the scale, multiplied before dividing to
    // limit rounding: 16:9 at scale 2 gives 15360 / 9 = 1706, beside a height of 960.
    sw_present().logical_w = int(num) * sw_present().video_scale * 480 / int(den);
    P().sw_logical_presentation(sw_present().logical_w, 480 * sw_present().video_scale);
    host_frame().ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}

int psx_debug_window_size(int w, int h) {
    if (w < 64 || w > 16384 || h < 64 || h > 16384) return 0;
    return P().set_window_size(w, h) ? 1 : 0;
}

// Unless the viewport is on and an aspect is chosen, the local viewport is switched off and the
// recorded aspect is left alone.
void apply_netplay_local_viewport_aspect(int on) {
    if (!on || host_frame().netplay_local_viewport != 1 || s_look.netplay_local_viewport_aspect == 0) {
        P().ws_set_netplay_local_viewport(0, 0);
        return;
    }
    P().ws_set_netplay_local_viewport(1, 0);
    switch (s_look.netplay_local_viewport_aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 3:
        // The fixed call has to come first because it clears the adaptive flag, which the second
        // call then sets. 16:9 remains as the initial shape.
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(21, 9);
        break;
    case 4:
        // Compares by cross product, so an unreduced 42:18 also counts as 21:9 (378 on both
        // sides).
        if (sw_present().aspect_num * 9 == sw_present().aspect_den * 21)
            psx_mod_set_fixed_display_aspect(21, 9);
        else
            psx_mod_set_fixed_display_aspect(16, 9);
        break;
    default: break;
    }
}

void session_host_look(void) {
    PsxHostEnhRequests r{};
    P().host_enh_requests(&r);
    const Look l = merged_look(r);
    s_look.video_scanline_strength = float(l.strength) / 100.0f;
    apply_look(l);
    // A request can turn enhanced audio on but cannot turn off what the title asks for.
    s_look.audio_spu_hq = r.enhanced_audio ? 1 : s_look.title_look.enhanced_audio != 0;
    if (r.rewind_on) {
        s_look.rewind_depth = r.rewind_depth;
        s_look.rewind_interval = r.rewind_interval;
    } else {
        // These equal the starting values, so the depth and interval of an earlier session's
        // request do not linger.
        s_look.rewind_depth = 50;
        s_look.rewind_interval = 15;
    }
    // The rewind module sets up its ring from this choice; without a mod's
    // request its own depth and interval (PSX_REWIND_DEPTH and the like)
    // stand, and PSX_REWIND still wins over the switch.
    if (r.rewind_on)
        P().set_rewind(1, s_look.rewind_depth, s_look.rewind_interval);
    else
        P().set_rewind(0, 0, 0);
    if (r.crt_on || r.image_filtering_on || r.enhanced_audio || r.rewind_on) {
        std::printf("quorvalen: host enhancements:%s%s%s%s\n", r.crt_on ? " CRT Filter" : "",
                    r.image_filtering_on ? " Image Filtering" : "", r.enhanced_audio ? " Enhanced Audio" : "",
                    r.rewind_on ? " Rewind" : "");
        std::fflush(stdout);
    }
}

// Repeats the picture part alone; enhanced audio and rewind keep what session_host_look last set.
void host_look_apply_live(void) {
    PsxHostEnhRequests r{};
    P().host_enh_requests(&r);
    apply_look(merged_look(r));
}

// A strength outside 0..1, or NaN, fails the test and the previous one stays, so a caller can
// switch scanlines without knowing the strength. The result is the renderer's answer.
int psx_video_set_scanlines(int on, float strength) {
    s_look.video_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) s_look.video_scanline_strength = strength;
    return P().set_scanlines(s_look.video_scanlines, s_look.video_scanline_strength);
}

int psx_video_get_scanlines(float *strength) {
    if (strength) *strength = s_look.video_scanline_strength;
    return s_look.video_scanlines;
}

int scanlines_toggle(void) {
    psx_video_set_scanlines(!s_look.video_scanlines, s_look.video_scanline_strength);
    return s_look.video_scanlines;
}

void debug_get_fmv_config(int *auto_skip, uint32_t *total_table, uint32_t *movie_id, int *no_xa_hold,
                          const char **config_path) {
    if (auto_skip) *auto_skip = host_frame().auto_skip_fmv;
    if (total_table) *total_table = host_frame().fmv_skip_total_table;
    // The setting is an address in guest memory, and the id is the byte found there now; address 0
    // means none is configured and reports 0.
    if (movie_id) *movie_id = host_frame().fmv_skip_movie_id ? psx_read_byte(host_frame().fmv_skip_movie_id) & 0xFF : 0;
    if (no_xa_hold) *no_xa_hold = host_frame().fmv_skip_no_xa_hold;
    if (config_path) *config_path = "(null)";
}

// ---- the mod video setters ----

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!aspect_ok(num, den)) {
        reject("quorvalen: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    set_fixed_aspect(num, den);
    return 1;
}

// 0:0 lifts the upper limit, but a single zero, as in 21:0, is rejected. The current fixed ratio
// is kept as the initial shape.
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den) {
    const bool unlimited = max_num == 0 && max_den == 0;
    if (!unlimited && !aspect_ok(max_num, max_den)) {
        reject("quorvalen: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    host_frame().ws_adaptive_view = 1;
    gpu_ws_set_adaptive_view_max(int(max_num), int(max_den));
    if (unlimited)
        std::printf("quorvalen: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    sw_present().aspect_num, sw_present().aspect_den);
    else
        std::printf("quorvalen: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    sw_present().aspect_num, sw_present().aspect_den, max_num, max_den);
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_widescreen_hud_size(unsigned size) {
    if (size > 1) return 0;
    P().ws_set_hud_proportional(int(size));
    return 1;
}

// Once stored, the choice keeps apply_look from sending its own filter. Values above 2 are ignored
// without a log line.
void psx_mod_set_texture_filter(unsigned filter) {
    if (filter > 2) return;
    s_look.mod_texfilter = int(filter);
    P().set_texture_filter(int(filter));
}

// Rate 0 follows the display's refresh; otherwise 60..1000 is accepted. Interpolation also
// overrides the renderer and vsync settings, and the mod runtime is told that vsync was forced
// off.
int psx_mod_set_frame_interpolation(unsigned rate) {
    if (rate != 0 && (rate < 60 || rate > 1000)) {
        std::fprintf(stderr, "quorvalen: mod rejected invalid interpolated frame rate %u FPS\n", rate);
        return 0;
    }
    present_cadence().video_renderer = 1;
    present_cadence().video_vsync = 0;
    mod_runtime_note_vsync_forced_off();
    present_cadence().frame_interpolation = 1;
    present_cadence().frame_interpolation_fps = int(rate);
    if (rate)
        std::printf("quorvalen: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    rate);
    else
        std::printf("quorvalen: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned blend) {
    static const char *const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                         "hold (render passes supply in-between frames)"};
    // This check also guards the kNames lookup below, so a new blend mode needs a new name and a
    // higher bound together.
    if (blend > 2) {
        std::fprintf(stderr, "quorvalen: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    present_cadence().frame_interpolation_blend = int(blend);
    P().set_interpolation_blend(int(blend));
    std::printf("quorvalen: frame-interpolation blend = %s\n", kNames[blend]);
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_frame_interpolation_source(unsigned source) {
    if (source > 1) {
        std::fprintf(stderr, "quorvalen: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    s_look.frame_interpolation_source = int(source);
    std::printf("quorvalen: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_auto_skip_fmv(int on) {
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "quorvalen: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    host_frame().auto_skip_fmv = on;
    std::printf("quorvalen: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_bezel_artwork(const char *path) {
    if (!path || !*path) {
        std::fputs("quorvalen: mod rejected empty bezel artwork path\n", stderr);
        return 0;
    }
    // The comparison includes equality to leave room for the terminator: the 512-byte buffer takes
    // 511 characters. Whether the file exists is not tested here.
    if (std::strlen(path) >= sizeof s_look.bezel_path) {
        std::fprintf(stderr, "quorvalen: mod rejected bezel artwork path longer than %zu bytes\n",
                     sizeof s_look.bezel_path - 1);
        return 0;
    }
    std::snprintf(s_look.bezel_path, sizeof s_look.bezel_path, "%s", path);
    present_cadence().video_renderer = 1;
    std::printf("quorvalen: mod selected bezel artwork %s\n", path);
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_load_acceleration(unsigned multiplier, unsigned frames) {
    if (multiplier > 1024 || frames > 60) {
        reject("quorvalen: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier, frames);
        return 0;
    }
    s_look.mod_load_wall_multiplier = int(multiplier);
    s_look.mod_load_release_frames = int(frames);
    return 1;
}

int psx_mod_load_acceleration(int *release_frames) {
    if (release_frames) *release_frames = s_look.mod_load_release_frames;
    return s_look.mod_load_wall_multiplier;
}

// Two exclusive forms: a divisor of 1..1024 ignores the budget, and divisor 0 needs a budget of
// 1..256. So (4, 100) stores 4 and -1, (0, 8) stores 0 and 8, and (0, 0) is rejected with the old
// values kept.
int psx_mod_set_disc_speed(unsigned divisor, unsigned budget) {
    if (divisor >= 1 && divisor <= 1024) {
        s_look.mod_disc_speed_divisor = int(divisor);
        s_look.mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && budget >= 1 && budget <= 256) {
        s_look.mod_disc_speed_divisor = 0;
        s_look.mod_disc_instant_rate = int(budget);
        return 1;
    }
    reject("quorvalen: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, budget);
    return 0;
}

int psx_mod_set_post_aa(unsigned mode) {
    if (mode > 2) {
        std::fprintf(stderr, "quorvalen: mod rejected post-AA mode %u\n", mode);
        return 0;
    }
    s_look.video_post_aa = int(mode);
    return 1;
}

HostLookState *host_look(void) { return &s_look; }

// Also resets the aspect and widescreen fields that live in the shared host-frame and presentation
// state, since replacing s_look does not reach them.
void host_look_reset_for_tests(void) {
    s_look = kLookAtStart;
    host_frame().ws_projection_mode = -1;
    sw_present().aspect_num = 4;
    sw_present().aspect_den = 3;
    host_frame().ws_adaptive_view = 0;
    gpu_ws_set_adaptive_view_max(16, 9);
    host_frame().ws_engaged = 0;
    host_frame().ws_native_wide = 0;
}

} // extern "C"

namespace {
// The built-ins and the render passes reach the presentation's setters
// through the mods' table; installed before main, before any mod runs.
[[maybe_unused]] const bool s_presentation_installed = [] {
    // The entries are matched by position. Several share a signature, such as the fixed and the
    // adaptive aspect setters, so a swapped pair would still compile and call the wrong one.
    QuorvalenV4::mod_presentation_install({psx_mod_set_disc_speed, psx_mod_set_load_acceleration,
                                           psx_mod_set_bezel_artwork, psx_mod_set_fixed_display_aspect,
                                           psx_mod_set_adaptive_display_aspect, psx_mod_set_post_aa,
                                           psx_mod_set_frame_interpolation, psx_mod_set_frame_interpolation_blend,
                                           psx_mod_set_frame_interpolation_source});
    return true;
}();
} // namespace
