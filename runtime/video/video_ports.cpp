// The neighbours of the video modules as this build has them.
#include "video/video_ports.h"

#include "video/dynres_ctl_ports.h"

#include "diag/fntrace.h"
#include "framegen/fg_settings.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gl/gl_dyn_apply.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gte/gte_projection.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "mdec/mdec.h"
#include "mods/mod_builtin.h"
#include "netplay/netplay.h"
#include "present/frame_pacer.h"
#include "overlay/autocompile.h"
#include "present/temporal_blend_gl.h"
#include "platform/sdl_seam.h"
#include "savestate/rewind.h"
#include "widescreen/widescreen.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_present.h"

namespace {

// Gives the neutral answer for the ports whose feature has no counterpart in this build, so
// callers need no null check before asking.
int zero() { return 0; }

// A mod's blend choice reaches the renderer at once.
void interpolation_blend(int blend) { gl_renderer_set_interpolation_blend(blend); }

// The flag is read at the time of the call, not captured when the table is built, so a renderer
// that comes up later is seen.
int gl_active() { return present_cadence().gl_active; }

// The renderer's statistics as the host reads them.
void gl_stats(DynresRendererStats *out) {
    // Both structures start zeroed, so a field without a counterpart in the copy below, such as
    // last_interval_ms, reads 0 instead of leftover memory.
    DynresStats s{};
    gl_renderer_dynres_stats(&s);
    *out = DynresRendererStats{};
    out->level = s.level;
    out->ceiling = s.ceiling;
    out->steps = s.steps;
    out->deferred = s.deferred;
    out->last_ms = s.last_ms;
    out->last_prep_ms = s.last_prep_ms;
    out->last_seed_ms = s.last_seed_ms;
    out->last_rects_ms = s.last_rects_ms;
    out->last_wide_ms = s.last_wide_ms;
    out->hr_reallocs = s.hr_reallocs;
    out->wide_reallocs = s.wide_reallocs;
}
// Frame generation's counters as the host reads them: generated frames,
// real frames shown, and the total time of the generated frames whose cost
// was measured (it only grows, so the host's differences stay whole).
void fg_costs(uint64_t *generated, uint64_t *rendered, uint64_t *ns) {
    // The generated count comes from the same call that yields ns, so a host dividing time by
    // frames uses a matching pair. The counts call is asked for the real frames alone.
    gl_renderer_frame_gen_costs(generated, nullptr, ns);
    gl_renderer_frame_gen_counts(nullptr, rendered);
}

// Folds three conditions into 1 or 0. The movie decoder is asked last, and only when the display
// is enabled and not in 24-bit mode.
int display_unsteady() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.disabled || d.depth24 || mdec_recently_active(2) ? 1 : 0;
}
int overlay_busy() { return autocompile_busy(); }
// What the built-in mods asked for this session.
void mod_requests(PsxHostEnhRequests *out) { psx_host_enh_video_requests(out); }
int mod_internal_resolution() { return static_cast<int>(psx_mod_internal_resolution_request()); }
void hud_proportional(int on) { gpu_ws_set_auto_ui_proportional(on); }
void gte_aspect(int num, int den) { gte_set_display_aspect(num, den); }
void gte_fov(int num, int den) { gte_set_fov_scale(num, den); }

// Both outputs are zeroed before anything can fail, so a caller without a window reads 0 by 0
// together with the result 0. The pointers are written unconditionally and must not be null.
int window_pixel_size(int *w, int *h) {
    *w = *h = 0;
    return host_window().window && qv_sdl_get_window_size_in_pixels(host_window().window, w, h) ? 1 : 0;
}
int window_size(int *w, int *h) {
    *w = *h = 0;
    return host_window().window && qv_sdl_get_window_size(host_window().window, w, h) ? 1 : 0;
}
int set_window_size(int w, int h) { return host_window().window && qv_sdl_set_window_size(host_window().window, w, h) ? 1 : 0; }
// Finds a display in two steps: the window's own when of_window is set and a window exists,
// otherwise, or when that lookup yields 0, the primary one. Before the window is created the
// primary display is therefore the answer either way.
int display_pixel_height(int of_window) {
    QvSdlDisplayId id = of_window && host_window().window ? qv_sdl_get_display_for_window(host_window().window) : 0;
    if (!id) id = qv_sdl_get_primary_display();
    QvSdlDisplayMode m{};
    if (!id || !qv_sdl_get_current_display_mode(id, &m) || m.h <= 0) return 0;
    // SDL states mode sizes in window coordinates, so the density turns them into pixels: 1080 at
    // density 1.5 gives 1620. A density of 0 or less counts as 1, and adding 0.5 rounds to the
    // nearest line.
    const double density = m.pixel_density > 0 ? m.pixel_density : 1.0;
    return int(m.h * density + 0.5);
}
int fullscreen_mode() { return host_window().fullscreen.mode; }
// A fullscreen mode chosen in the settings is the configured one from then
// on: the hotkey goes back to it.
int fullscreen_set(int mode) {
    // Other values, 0 among them, leave the remembered mode alone, so switching to one of them
    // does not lose the configured choice.
    if (mode == 1 || mode == 2) host_window().fullscreen_mode = mode;
    return psx_window_fullscreen_set(host_window().window, &host_window().fullscreen, mode);
}
// The cadence is applied first, so the log call runs with the new one in force.
void cadence_changed() {
    apply_present_cadence();
    log_present_cadence();
}
// Without a software renderer there is nothing to configure and the call does nothing.
void logical_presentation(int w, int h) {
    if (sw_present().renderer) qv_sdl_set_render_logical_presentation(sw_present().renderer, w, h, QV_SDL_LOGICAL_PRESENTATION_LETTERBOX);
}
void texture_filter(int filter) { gr_set_texture_filter(filter); }
// Depth and interval are tested before the conversion to unsigned, because a negative value would
// otherwise wrap: -1 would become 4294967295 snapshots or frames.
void rewind_choice(int on, int depth, int interval) {
    psx_rewind_set_enabled(on);
    if (depth > 0) psx_rewind_set_depth(unsigned(depth));
    if (interval > 0) psx_rewind_set_interval(unsigned(interval));
}

// The presented frame as the widescreen engine saw it. The engine's
// backdrop evidence is already judged against its own frame counter (the
// host's), so a live backdrop reads as stamped this frame.
void ws_debug(PresentWsDebug *out) {
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    *out = PresentWsDebug{};
    out->game_mode = d.game_mode;
    out->native43 = d.present_native_43;
    // These two values are asked of the widescreen engine directly; the rest of the record comes
    // from the snapshot in d.
    out->native_wide_presenting = ws_native_wide_active();
    out->native_wide_offset = ws_nw_configured_offset();
    out->tag_stamp = uint32_t(d.last_tag_frame);
    out->gte_verts = uint32_t(d.gte_verts);
    out->overhead = uint32_t(d.ovh_prims);
    // A set backdrop flag is reported as the current frame number and a clear one as 0, the value
    // readers take as no backdrop.
    out->backdrop_stamp = d.backdrop[0] ? uint32_t(d.cur_frame) : 0;
}
// Writes zeros as well as returning 0, so a caller that ignores the result still prints defined
// figures. The three pointers must be valid; the window length is not used.
int no_cadence(int, double *rate, unsigned *hitches, unsigned *max_ms) {
    *rate = 0;
    *hitches = *max_ms = 0;
    return 0;
}
// The narrowed count wraps after about 49.7 days, so two readings should be compared by unsigned
// subtraction, not by which is larger.
uint32_t host_ms() { return uint32_t(qv_sdl_get_ticks()); }

// Builds a complete table by value. It starts with null entries, so a port added to VideoPorts
// must also be assigned here or by the controllers' installer; callers invoke the entries without
// checking them.
VideoPorts make_defaults() {
    VideoPorts p{};
    p.gl_active = gl_active;
    p.internal_scale_live_capable = gl_renderer_internal_scale_live_capable;
    p.set_internal_scale_live = gl_renderer_set_internal_scale_live;
    p.set_dynamic_resolution = gl_renderer_set_dynamic_resolution;
    p.dynamic_resolution_ceiling = gl_renderer_dynamic_resolution_ceiling;
    p.dynres_stats = gl_stats;
    p.step_internal_scale_now = gl_renderer_step_internal_scale_now;
    p.host_ledger = gl_renderer_host_ledger;
    p.render_thread_active = gl_renderer_render_thread_active;
    p.render_thread_measure = gl_renderer_render_thread_measure;
    p.render_thread_costs = gl_renderer_render_thread_costs;
    p.render_thread_waits = gl_renderer_render_thread_waits;
    p.frame_gen_costs = fg_costs;
    p.frame_gen_hold = gl_renderer_frame_gen_hold;
    p.set_frame_generation = gl_renderer_set_frame_generation;
    p.set_display_aspect = gl_renderer_set_display_aspect;
    p.set_scanlines = gl_renderer_set_scanlines;
    p.set_fmv_filter = gl_renderer_set_fmv_filter;
    p.set_interpolation_blend = interpolation_blend;
    // The entries of the two controllers, dynres_ and dynrt_, are not assigned in this function
    // and are left to this call.
    dynres_ctl_install_ports(&p);
    p.netplay_active = psx_netplay_active;
    p.netplay_resimulating = zero;
    p.game_started = fntrace_is_game_started;
    p.display_unsteady = display_unsteady;
    p.fast_forward = psx_presentation_fast_forward;
    p.overlay_compile_busy = overlay_busy;
    p.mod_internal_resolution = mod_internal_resolution;
    p.host_enh_requests = mod_requests;
    p.ws_configure = gpu_ws_configure;
    p.ws_local_view_only = gpu_ws_local_view_only;
    p.ws_vertical_split = gpu_last_frame_vertical_split_screen;
    p.ws_set_netplay_local_viewport = gpu_ws_set_netplay_local_viewport;
    p.ws_set_hud_proportional = hud_proportional;
    p.gte_display_aspect = gte_aspect;
    p.gte_fov_scale = gte_fov;
    p.window_pixel_size = window_pixel_size;
    p.window_size = window_size;
    p.set_window_size = set_window_size;
    p.display_pixel_height = display_pixel_height;
    p.fullscreen_mode = fullscreen_mode;
    p.fullscreen_set = fullscreen_set;
    p.cadence_changed = cadence_changed;
    p.sw_logical_presentation = logical_presentation;
    p.set_screen_kind = gpu_set_screen_kind;
    p.set_texture_filter = texture_filter;
    p.set_rewind = rewind_choice;
    p.ws_debug = ws_debug;
    p.netplay_in_load_barrier = zero;
    p.present_cadence = no_cadence;
    p.host_ms = host_ms;
    p.counter = qv_sdl_get_performance_counter;
    p.frequency = qv_sdl_get_performance_frequency;
    return p;
}

// The live table is filled during static initialisation, so it must not be used from another
// file's static initialisers, whose order relative to this one is not fixed.
VideoPorts s_ports = make_defaults();

} // namespace

extern "C" {

// Keeps a second table, built on the first call and separate from the live one, so fakes written
// into the live table never alter what a test copies back.
const VideoPorts *video_default_ports(void) {
    static const VideoPorts defaults = make_defaults();
    return &defaults;
}

// Hands out the live table for writing. A replaced entry takes effect at the next call made
// through it.
VideoPorts *video_ports(void) { return &s_ports; }

} // extern "C"
