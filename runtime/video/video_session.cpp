/*
 * Takes a session from merged configuration to running video in three steps, which must run in
 * order. Configuring stores requests in the modules; choosing the scale resolves them against the
 * display and the renderer; the last step starts dynamic resolution and records the boot settings.
 * The scale step copies the title's request into the active one, and the boot record includes the
 * scale it chose.
 */
#include "video/video_session.h"

#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "video/dynres_host.h"
#include "video/host_look.h"
#include "video/smooth60.h"
#include "video/video_ports.h"
#include "video/video_settings.h"

namespace QuorvalenV4 {

void video_session_configure(const HostVideoConfig &v, const std::filesystem::path &settings_file) {
    // The start-up road has already laid the environment over the files,
    // so the request it hands over is the game description's for this run.
    PsxTitleVideo &title = *video_title_settings();
    title.resolution = {v.internal_resolution, v.dynamic_resolution || v.internal_resolution == -2 ? 1 : 0};
    title.ss_milli = v.supersample_milli >= 1000 && v.supersample_milli <= 4000 ? v.supersample_milli : 1000;
    dynres_set_floor_request(v.dynamic_resolution_min);
    host_look()->title_look.scanlines = v.scanlines ? 1 : 0;
    // Stored in whole percent; adding 0.5 rounds, so 0.29, whose product falls just below 29, is
    // not cut to 28.
    host_look()->title_look.scanline_strength = int(v.scanline_strength * 100.0 + 0.5);
    host_look()->title_look.texture_filter = v.texture_filter;
    host_look()->title_look.screen = v.screen_kind;
    host_look()->title_look.smoothing = v.smoothing ? 1 : 0;
    host_look()->title_look.fmv_filter = v.fmv_filter;
    host_look()->title_look.enhanced_audio = v.spu_hq ? 1 : 0;
    title.scale = v.title_scale >= 1 ? v.title_scale : 1;
    video_request()->ref_lines = v.reference_lines >= 120 ? v.reference_lines : 240;
    video_request()->match_max_lines = v.match_display_max_lines;
    video_request()->ss_disable_at_lines = v.supersample_disable_at_lines;
    psx_smooth_60fps_set(v.smooth_60fps ? 1 : 0);
    present_cadence().video_vsync = v.vsync;
    host_frame().low_latency_input = v.low_latency_input ? 1 : 0;
    host_frame().gl_fbo_present = v.gl_force_cpu_present ? 0 : 1;
    if (v.aspect[0] > 0 && v.aspect[1] > 0) {
        sw_present().aspect_num = v.aspect[0];
        sw_present().aspect_den = v.aspect[1];
    }
    host_frame().ws_native_wide = v.native_wide ? 1 : 0;
    host_look()->fov_scale = v.fov_scale;
    video_settings_set_user_file(settings_file);
}

int video_session_scale(int renderer) {
    // Must be set first: resolving the scale reads it to choose the limit of 32 or 4.
    present_cadence().video_renderer = renderer;
    session_internal_resolution();
    int lines = video_ports()->display_pixel_height(0);
    const int cap = video_request()->match_max_lines;
    if (cap > 0 && lines > cap) lines = cap;
    apply_internal_resolution(lines);
    if (sw_present().video_scale < 1) sw_present().video_scale = 1;
    // A request of 0 leaves the title's own scale unresolved, so the limit is enforced here too.
    if (renderer != 1 && sw_present().video_scale > 4) sw_present().video_scale = 4;
    video_request()->requested_scale = sw_present().video_scale;
    return sw_present().video_scale;
}

void video_session_started() {
    // The renderer prepares its live scale change before the controllers
    // read its ceiling.
    const int requested = dynres_requested();
    video_ports()->set_dynamic_resolution(requested && video_request()->scale_applies ? 1 : 0);
    dynres_setup();
    // The result is discarded; this first call is made to store the boot settings, after dynamic
    // resolution is set up.
    PsxHostVideoSettings boot{};
    psx_video_current(&boot);
    session_host_look();
}

} // namespace QuorvalenV4
