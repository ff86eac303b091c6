// OpenGL backend, render-pass, stereo and OpenXR commands: the backend's
// 1x VRAM surface against the software copy, its coherence and present
// records and feature switches, the render-pass and stereo statistics with
// their arming commands, the OpenXR bridge (compiled out: zeros and
// refusals) and the render-pass frame trace.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "exec/interp_spans.h"
#include "gl/gl_backend_diag.h"
#include "gpu/gpu_render.h"
#include "gl/gl_options.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_xr.h"
#include "hostio/mod_controller_source.h"
#include "platform/sdl_seam.h"
#include "present/temporal_blend_gl.h"
#include "renderpass/frame_trace.h"
#include "gl/openxr_bridge.h"
#include "renderpass/render_mod.h"
#include "renderpass/render_transaction.h"

namespace {

// Compared with gr_backend() in dumps_possible, so it has to stay equal to the number the renderer
// reports for its OpenGL backend.
constexpr int kBackendOpenGl = 1;

// uint64_t is unsigned long on some platforms and unsigned long long on others. The cast makes
// each variadic argument match %llu on both, so every 64-bit value passed to a format goes through
// here.
unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

// Switch commands: -1 or absent leaves the setting.
void switch_reply(int id, const char *line, const char *key, int (*set)(int), int (*get)(void)) {
    // Any negative value counts as "leave it", not just -1. The reply prints get() instead of v,
    // so the client sees the setting the renderer holds after the call, and a command without the
    // key is a plain query.
    const int v = json_get_int(line, key, -1);
    if (v >= 0) set(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, get());
}

// The table is indexed by the kind number kept in the present records, so both its order and the
// upper bound 5 belong to that numbering. A number outside it prints "?" instead of reading past
// the array.
const char *present_kind(int k) {
    static const char *const kNames[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return k >= 0 && k <= 5 ? kNames[k] : "?";
}

// An arming command's folder: a client name made as a folder inside the
// diagnostics folder, handed on as the path to it.
// The renderer keeps a dump folder of at most 399 bytes, so the path is
// resolved into a buffer of that size and a longer one is refused here
// rather than answered ok and dropped.
constexpr size_t kDumpDirMax = 400;
// On false the error reply has already been sent, so the caller must return without answering
// again. Taking out as a reference to an array of kDumpDirMax keeps sizeof out equal to the full
// buffer; a plain pointer parameter would turn it into the size of a pointer.
bool dump_folder(int id, const char *line, char (&out)[kDumpDirMax]) {
    char name[400];
    size_t needed = 0;
    if (!json_get_str_n(line, "path", name, sizeof name, &needed)) {
        debug_server_send_error(id, "missing path");
        return false;
    }
    // needed is compared with the whole buffer because the terminator takes one byte: a name of
    // 399 characters is accepted and one of 400 is refused. Without the test a shortened name
    // could be resolved into a different folder.
    if (needed >= sizeof name) {
        debug_server_send_error(id, "\"path\" is too long");
        return false;
    }
    char err[320];
    if (!debug_client_path_resolve(name, 1, out, sizeof out, err, sizeof err)) {
        debug_server_send_error(id, err);
        return false;
    }
    return true;
}

} // namespace

void handle_gl_texwin_batch(int id, const char *line) {
    switch_reply(id, line, "on", gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching);
}
void handle_gl_wide_fast(int id, const char *line) {
    switch_reply(id, line, "on", gl_renderer_set_wide_fast, gl_renderer_get_wide_fast);
}
void handle_gl_ws_ablate(int id, const char *line) {
    switch_reply(id, line, "mode", gl_renderer_set_ws_ablate, gl_renderer_get_ws_ablate);
}

// Without "on" the command switches refusal on, so undoing it takes an explicit "on":0. Unlike in
// switch_reply, a negative value does not mean "leave": -1 is nonzero and becomes 1. The status in
// the reply is read after the change.
void handle_render_pass_refuse(int id, const char *line) {
    const int on = json_get_int(line, "on", 1) ? 1 : 0;
    gl_renderer_pass_force_refuse(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on, psx_mod_render_pass_status());
}

// The dumps come from the OpenGL renderer's passes: with another renderer
// none is armed, and the reply says so instead of promising files.
bool dumps_possible(int id) {
    // Like dump_folder, this sends the reply itself when it returns false. That reply is an ok
    // with count 0 and a reason, not an error, so a client has to look at count to know whether
    // anything was armed.
    if (gr_backend() == kBackendOpenGl) return true;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":0,\"reason\":\"the OpenGL renderer is not running: "
                          "nothing is dumped\"}",
                          id);
    return false;
}

// A count of zero or below is passed on as 0 and not refused, unlike in handle_stereo_dump. The
// count in the reply is what the renderer returned from arming, which need not equal the number
// asked for.
void handle_render_pass_dump(int id, const char *line) {
    const int count = json_get_int(line, "count", 1);
    char dir[kDumpDirMax];
    // Both helpers answer the client on failure, and the short circuit makes sure that only one of
    // them does. The path is checked first, so a bad path is reported as such even when another
    // renderer is running.
    if (!dump_folder(id, line, dir) || !dumps_possible(id)) return;
    const int armed = gl_renderer_pass_dump_arm(dir, count > 0 ? count : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, armed);
}

void handle_stereo_dump(int id, const char *line) {
    const int count = json_get_int(line, "count", 1);
    // The count first: a refused request makes no folder.
    if (count < 1 || count > 100) return debug_server_send_error(id, "count must be 1..100");
    char dir[kDumpDirMax];
    if (!dump_folder(id, line, dir) || !dumps_possible(id)) return;
    // count is already within 1..100 here, so it goes on unchanged. The upper bound equals the
    // number of capture records that handle_stereo_stats reads back.
    const int armed = gl_renderer_stereo_dump_arm(dir, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, armed);
}

// Two renderer calls fill one flat reply, and several keys differ from the variables behind them:
// valid is sent as "history", presents as "swaps" and cadence as "flip_period". The flip flag is
// sent as the word "flip" or "vblank" under "source".
void handle_gl_interp(int id, const char *) {
    int enabled = 0, suspended = 0, valid = 0, flip = 0, cadence = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t presents = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &presents);
    gl_renderer_interpolation_source_diag(&flip, &cadence, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%d,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, enabled, suspended, valid, host_hz, target_hz, u(presents), flip ? "flip" : "vblank",
                          cadence, u(captures), u(duplicates));
}

void handle_gl_fbo_peek(int id, const char *line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    // The size is clamped before the vector is allocated, which bounds the reply: 128 by 128 gives
    // 16384 words, or 65536 hex digits. x and y are not clamped; a rectangle that does not fit is
    // left to the renderer to refuse in the call below.
    const int w = clamp_int(json_get_int(line, "w", 8), 1, 128), h = clamp_int(json_get_int(line, "h", 1), 1, 128);
    std::vector<uint16_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (!gl_renderer_fbo_peek(x, y, w, h, words.data()))
        return debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    // Read after the peek, so the dirty flag and the pending and pack rectangles describe the
    // state once the peek has run, not the state before it.
    int32_t dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    std::string hex;
    // Each word takes exactly four digits with no separator, so the client cuts the string every
    // four characters. The words 0x7FFF and 0x001F come out as "7fff001f".
    for (uint16_t v : words) appendf(hex, "%04x", v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0],
                          pack[1], pack[2], pack[3], pack[4], hex.c_str());
}

void handle_gl_vram_diff(int id, const char *) {
    uint32_t mismatches = 0;
    // The box starts inverted, with its minimum at 1024,512, just past the last VRAM column and
    // row, and its maximum at -1,-1. A reply that still shows these values means that no differing
    // pixel was put into the box.
    int32_t bbox[4] = {1024, 512, -1, -1}, values[8] = {};
    uint64_t xy[8] = {};
    if (!gl_renderer_vram_diff(&mismatches, bbox, xy, values)) return debug_server_send_error(id, "GL pipeline inactive");
    int32_t dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    std::string samples;
    // At most eight samples are kept, so both bounds matter: 3 mismatches list three samples and
    // 5000 list eight. Each xy word holds x in its low half and y in its high half. Each value
    // holds the surface's pixel in the low 16 bits and the software copy's in the high 16, so
    // 0x7FFF001F prints as 0x001F then 0x7FFF.
    for (uint32_t i = 0; i < 8 && i < mismatches; i++)
        appendf(samples, "%s[%u,%u,\"0x%04X\",\"0x%04X\"]", i ? "," : "", static_cast<uint32_t>(xy[i] & 0xFFFFFFFFu),
                static_cast<uint32_t>(xy[i] >> 32), static_cast<uint32_t>(values[i]) & 0xFFFFu,
                static_cast<uint32_t>(values[i]) >> 16);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, mismatches, bbox[0], bbox[1], bbox[2], bbox[3], dirty, samples.c_str());
}

void handle_gl_coh_ring(int id, const char *line) {
    const int n = clamp_int(json_get_int(line, "n", 200), 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    const size_t limit = static_cast<size_t>(n + 1) * 64 - 128;
    std::string ev;
    // Walks the last n sequence numbers, oldest first. The comparison guards the unsigned
    // subtraction: with n 200, a total of 1000 starts at 800, while a total of 50 starts at 0
    // instead of wrapping to a huge number.
    for (uint64_t q = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
         q < total && ev.size() < limit; q++) {
        GlCoherenceEvent e{};
        // A record the renderer does not supply is passed over, so the listed sequence numbers can
        // have gaps. Each event carries its own number for that reason.
        if (!gl_renderer_coh_get(q, &e)) continue;
        // The sign is tested before the cast, since -1 as an unsigned value is 4294967295 and
        // would drop practically every event. The filter works inside the last n events and does
        // not search further back to make up for those it drops.
        if (frame_min >= 0 && e.frame < static_cast<uint32_t>(frame_min)) continue;
        // The comma depends on the text so far and not on q, because the first events of the walk
        // may have been skipped. The kind is checked against 1..11 before its name is asked for;
        // other numbers print "?".
        appendf(ev, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", ev.empty() ? "" : ",", u(q), e.frame,
                e.kind >= 1 && e.kind <= 11 ? gl_renderer_coh_kind_name(e.kind) : "?", e.x0, e.y0, e.x1, e.y1);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[%s]}", id, u(total), ev.c_str());
}

void handle_gl_present_ring(int id, const char *line) {
    const int n = clamp_int(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = gl_renderer_present_probe_total();
    // A budget for the event text of about 112 characters per event: 300 events give 33536. It is
    // tested before an event is added and not after, so the last event is still written whole and
    // may carry the text past the limit.
    const size_t limit = static_cast<size_t>(n) * 112 - 64;
    std::string ev;
    for (uint64_t q = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
         q < total && ev.size() < limit; q++) {
        GlPresentProbe p{};
        if (!gl_renderer_present_probe_get(q, &p)) continue;
        // One event is a positional array: sequence, frame, kind, ticks, source rectangle,
        // destination rectangle, destination colour, GL error, then source colour with src_read as
        // its fourth element. Clients read it by position, so a new value belongs at the end. The
        // rectangles go through int16_t so that a stored 0xFFFF prints as -1 and not 65535.
        appendf(ev, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                ev.empty() ? "" : ",", u(q), static_cast<uint32_t>(p.frame), present_kind(p.kind),
                static_cast<uint32_t>(p.ticks), static_cast<int16_t>(p.src[0]), static_cast<int16_t>(p.src[1]),
                static_cast<int16_t>(p.src[2]), static_cast<int16_t>(p.src[3]), static_cast<int16_t>(p.dst[0]),
                static_cast<int16_t>(p.dst[1]), static_cast<int16_t>(p.dst[2]), static_cast<int16_t>(p.dst[3]),
                p.dst_rgb[0], p.dst_rgb[1], p.dst_rgb[2], p.gl_error & 0xFFFFu, p.src_rgb[0], p.src_rgb[1],
                p.src_rgb[2], p.src_read);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[%s]}", id, u(total),
                          static_cast<uint32_t>(qv_sdl_get_ticks()), ev.c_str());
}

void handle_openxr_input(int id, const char *) {
    PsxOpenXrInput in{};
    // The structure carries its own size, which is filled in before the call so that the callee
    // can tell which layout it was handed. handle_openxr_hands does the same.
    in.size = sizeof in;
    psx_openxr_input_snapshot(&in);
    // All the fields come from the one snapshot except p1_source, which asks the mod controller
    // source about index 0 at the moment the reply is built. It can therefore be 1 while the
    // snapshot itself is all zeros.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
        "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
        "\"p1_source\":%d}",
        id, u(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1], static_cast<double>(in.stick[0][0]),
        static_cast<double>(in.stick[0][1]), static_cast<double>(in.stick[1][0]), static_cast<double>(in.stick[1][1]),
        static_cast<double>(in.trigger[0]), static_cast<double>(in.trigger[1]), static_cast<double>(in.squeeze[0]),
        static_cast<double>(in.squeeze[1]), in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0],
        in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0], in.buttons_active[1],
        mod_controller_source_present(0) ? 1 : 0);
}

namespace {

// Shared by the stats command and by handle_openxr_control, which calls it after making its
// changes, so that a control reply shows the resulting state in the same shape.
void send_openxr_stats(int id) {
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    std::string r;
    // The object is built in two pieces: this one ends in a comma and the next one closes the
    // brace, so neither is valid alone. Null stage and failure pointers are replaced before
    // escaping. The escaped strings are temporaries that live until the end of the full call,
    // which is what keeps their c_str() pointers usable inside it.
    appendf(r,
            "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
            "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\","
            "\"last_failure\":\"%s\",\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,"
            "\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu,\"session_generation\":%llu,"
            "\"submitted_session_generation\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,"
            "\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,\"units_per_meter\":%.6f,",
            id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
            json_escaped(s.stage ? s.stage : "off").c_str(), json_escaped(s.runtime).c_str(),
            json_escaped(s.last_failure ? s.last_failure : "").c_str(), s.last_failure_result, u(s.view_flags),
            u(s.waits), u(s.submitted), u(s.empty), u(s.failures), u(s.session_generation),
            u(s.submitted_session_generation), u(s.predicted_time), static_cast<double>(s.ipd_m),
            static_cast<double>(s.origin_up_dot), s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter);
    // swapchain_format is printed as signed, unlike the counters around it, so it needs the long
    // long cast and %lld instead of u().
    appendf(r,
            "\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,\"swapchain_format\":%lld,"
            "\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,\"native_submitted\":%llu,"
            "\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,"
            "\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,\"surface_failures\":%llu}",
            u(s.gl_version), u(s.min_gl_version), u(s.max_gl_version), static_cast<long long>(s.swapchain_format),
            s.submitted_layer, u(s.quad_submitted), s.submitted_source, u(s.native_submitted),
            u(s.submitted_native_frame), s.quad_distance_m, s.quad_width_m, s.quad_height_m, u(s.losses),
            s.submitted_surfaces, u(s.surface_uploads), u(s.surface_failures));
    debug_server_send_line(r.c_str());
}

} // namespace

void handle_openxr_stats(int id, const char *) { send_openxr_stats(id); }

void handle_openxr_control(int id, const char *line) {
    // Recentering comes first and is not undone if the enable request below is refused. A client
    // that sends both can thus get an error although the recenter call has been made.
    if (json_get_int(line, "recenter", 0)) psx_mod_openxr_recenter();
    // A missing or negative "enable" skips the switch, so an empty command merely reports. Zero is
    // a real request to turn it off and is passed on like any other value.
    const int enable = json_get_int(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable))
        return debug_server_send_error(id, "OpenXR enable refused (not compiled or rendering)");
    send_openxr_stats(id);
}

void handle_openxr_views(int id, const char *) {
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    std::string r;
    appendf(r,
            "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
            "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
            id, u(s.predicted_time), u(s.submitted_pair_id), u(s.submitted_guest_cycle),
            u(s.submitted_predicted_time));
    for (int e = 0; e < 2; e++) {
        // The pose is seven floats, three of position followed by a quaternion in x, y, z, w
        // order. The field of view is four floats in left, right, up, down order. Both are printed
        // by index, so a change of order in the structure would go unnoticed here.
        const float *p = s.eye_pose[e], *f = s.eye_fov_lrud[e];
        // The same eye in the integer form: these values are printed raw, not converted. In q12,
        // 4096 stands for 1.0, and in q16, 65536 does, so a rotation entry of 2048 means 0.5.
        const PsxOpenXrEyeView &v = s.eye_view[e];
        appendf(r,
                "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
                "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[",
                e ? "," : "", e, static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
                static_cast<double>(p[3]), static_cast<double>(p[4]), static_cast<double>(p[5]),
                static_cast<double>(p[6]), static_cast<double>(f[0]), static_cast<double>(f[1]),
                static_cast<double>(f[2]), static_cast<double>(f[3]));
        // The 3 by 3 rotation goes out as nine numbers in one flat array, in storage order.
        for (int i = 0; i < 9; i++) appendf(r, "%s%d", i ? "," : "", v.rotation_q12[i]);
        appendf(r, "],\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}", v.translation[0],
                v.translation[1], v.translation[2], v.projection_q16[0], v.projection_q16[1], v.projection_q16[2],
                v.projection_q16[3]);
    }
    r += "]}";
    debug_server_send_line(r.c_str());
}

void handle_openxr_hands(int id, const char *) {
    PsxOpenXrHands h{};
    h.size = sizeof h;
    // This call can fail, unlike the input snapshot, and then no part of the structure is
    // reported.
    if (!psx_openxr_hands(&h)) return debug_server_send_error(id, "hand snapshot unavailable");
    std::string r;
    appendf(r,
            "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
            "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
            "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
            id, u(h.sequence), h.synthetic, h.focused, h.origin_valid, u(h.predicted_time), h.age_ms,
            h.origin_position_m[0], h.origin_position_m[1], h.origin_position_m[2], h.origin_orientation_xyzw[0],
            h.origin_orientation_xyzw[1], h.origin_orientation_xyzw[2], h.origin_orientation_xyzw[3]);
    // Builds "pose" as two arrays, one per hand, each with two pose objects, so pose[1][0] in the
    // reply is h.pose[1][0] here. An inactive pose is still printed and marked by its "active"
    // field, which keeps those positions fixed.
    for (int hand = 0; hand < 2; hand++) {
        r += hand ? ",[" : "[";
        for (int k = 0; k < 2; k++) {
            const PsxOpenXrPose &p = h.pose[hand][k];
            appendf(r,
                    "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                    "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                    k ? "," : "", p.active, p.flags, static_cast<double>(p.position_m[0]),
                    static_cast<double>(p.position_m[1]), static_cast<double>(p.position_m[2]),
                    static_cast<double>(p.orientation_xyzw[0]), static_cast<double>(p.orientation_xyzw[1]),
                    static_cast<double>(p.orientation_xyzw[2]), static_cast<double>(p.orientation_xyzw[3]));
        }
        r += "]";
    }
    r += "]}";
    debug_server_send_line(r.c_str());
}

namespace {

// The stereo capture record the backend keeps (48 bytes).
struct StereoCapture {
    // Two 8-byte words, two 4-byte words and six 4-byte integers: 16 + 8 + 24 = 48 bytes, with no
    // padding in between. The first index of view is the eye and the second the component of its
    // offset.
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view[2][3];
};
// The renderer fills the records through the pointer it is given, and this type is private to the
// file, so the two layouts have to agree byte for byte. The check catches a change of size but not
// two fields of equal size swapped.
static_assert(sizeof(StereoCapture) == 48, "the backend's capture record");

} // namespace

void handle_stereo_stats(int id, const char *) {
    std::vector<StereoCapture> caps(100);
    const unsigned n = gl_renderer_stereo_capture_records(caps.data(), 100);
    std::string list;
    // The returned count is bounded again by the length of the vector, so a count above 100 cannot
    // lead to a read past its end.
    for (unsigned i = 0; i < n && i < 100; i++) {
        const StereoCapture &c = caps[i];
        appendf(list,
                "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,\"right_eye\":1,"
                "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                i ? "," : "", u(c.pair_id), u(c.guest_cycle), c.width, c.height, c.view[0][0], c.view[0][1],
                c.view[0][2], c.view[1][0], c.view[1][1], c.view[1][2]);
        // An oversized list turns the whole request into an error instead of a cut list. Nothing
        // has been sent at this point, so the error is the only reply.
        if (list.size() > 32766) return debug_server_send_error(id, "capture metadata response overflow");
    }
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    // Two of these words pack a pair of 32-bit values. For example, word 3 as 0x0000000300000001
    // is reported as valid 1 and staged_mask 3, meaning that both eye bits are set.
    uint64_t g[6] = {};
    gl_renderer_stereo_diag(g);
    std::string r;
    // The eye hashes are sent as quoted hex because many JSON readers hold numbers as doubles,
    // which are exact for integers only up to 2^53. The status comes from its own call and not
    // from the statistics copied above.
    appendf(r,
            "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
            "\"status\":%d,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
            "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,",
            id, u(s.attempts), u(s.pairs), u(s.refused), u(s.failed), u(s.shed), psx_mod_render_stereo_status(),
            u(s.last_pair_id), u(s.last_guest_cycle), u(s.eye_cycles[0]), u(s.eye_cycles[1]), u(s.eye_hashes[0]),
            u(s.eye_hashes[1]), s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0],
            s.eye_view[1][1], s.eye_view[1][2], s.last_eye);
    // last_failure and last_failed_reason are separate pointers and either may be null; each is
    // then sent as an empty string so that the key stays a string.
    appendf(r,
            "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,"
            "\"last_failed_reason\":\"%s\",\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,"
            "\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,"
            "\"budget_ms\":%.3f,\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,"
            "\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,",
            json_escaped(s.last_failure ? s.last_failure : "").c_str(), u(s.last_failed_attempt), s.last_failed_eye,
            json_escaped(s.last_failed_reason ? s.last_failed_reason : "").c_str(), u(s.retained_pair_id),
            s.shedding, u(s.shed_streak), s.shed_streak_ms, u(s.shed_streak_max), u(s.stale_frames),
            u(s.budget_resets), s.budget_ms, s.budget_source, u(s.checkpoint_saves), u(s.checkpoint_reuses),
            u(s.checkpoint_ram_bytes), u(s.last_pair_age_ms), s.last_pair_ms, s.avg_pair_ms);
    // The backend's six words: the shown pair's id and time, its presents,
    // the valid flag and built-eye mask, the left eye's width and the mode,
    // its height.
    appendf(r,
            "\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%llu,"
            "\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":[%s]}",
            static_cast<uint32_t>(g[3] & 0xFFFFFFFFu), u(g[0]), u(g[1]), static_cast<uint32_t>(g[4] & 0xFFFFFFFFu),
            u(g[5]), static_cast<uint32_t>(g[3] >> 32), static_cast<uint32_t>(g[4] >> 32), u(g[2]), list.c_str());
    debug_server_send_line(r.c_str());
}

// Collects figures from the pass statistics, the span recorder and the renderer, builds the
// "last_failure" and "admission" objects as text of their own, and then joins everything into one
// flat object. Each joined piece ends in a comma until the last one closes the object.
void handle_render_pass_stats(int id, const char *) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    PsxSpanFailure span{};
    dirty_ram_span_last_failure(&span);
    uint64_t d[10] = {}, plan[12] = {};
    gl_renderer_pass_diag(d);
    gl_renderer_pass_plan_diag(plan);
    uint64_t image_bytes = 0;
    const unsigned image_textures = gl_renderer_pass_image_textures(&image_bytes);
    // The bare JSON null stays in place when no failure has been recorded. The reason pointer is
    // the marker for that, so the other fields of the attempt are looked at only when it is set.
    std::string failure = "null";
    if (s.last_failure.reason) {
        const RenderPassAttempt &a = s.last_failure;
        const uint64_t *g = a.gl_diag;
        const char *greason = gl_pass_diag_text(g[0]);
        // Removes the "null" placed above; without this the object would be appended behind it and
        // the reply would not parse.
        failure.clear();
        appendf(failure,
                "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,"
                "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
                json_escaped(a.reason).c_str(), u(a.attempt), u(a.plan), u(a.guest_cycle), a.status, a.alpha_q16,
                a.struct_size, a.rect[0], a.rect[1], a.rect[2], a.rect[3]);
        // Word 1 is printed whole and the later ones are split into halves. Some pairs straddle
        // two words: the capture size is the high half of word 8 and the low half of word 9, the
        // requested size the high half of 9 and the low half of 10, and the rectangle runs from
        // the high half of 10 to the low half of 12. The two closing braces end "gl" and the
        // failure object.
        appendf(failure,
                "\"gl\":{\"reason\":\"%s\",\"resource\":%llu,\"status\":%u,\"active\":%u,\"open_gen\":%u,"
                "\"generation\":%u,\"valid\":%u,\"promoted\":%u,\"hr_scale\":%u,\"out_scale\":%u,\"source_path\":%u,"
                "\"wide\":%u,\"requested_w\":%u,\"requested_h\":%u,\"capture_w\":%u,\"capture_h\":%u,"
                "\"generation_rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},\"fbo_status\":%u,"
                "\"gl_error_before\":%u,\"gl_error\":%u}}",
                json_escaped(greason ? greason : "").c_str(), u(g[1]), gl_pass_diag_low(g[2]), gl_pass_diag_low(g[4]),
                gl_pass_diag_high(g[4]), gl_pass_diag_low(g[5]), gl_pass_diag_high(g[5]), gl_pass_diag_low(g[6]),
                gl_pass_diag_high(g[6]), gl_pass_diag_low(g[7]), gl_pass_diag_high(g[7]), gl_pass_diag_low(g[8]),
                gl_pass_diag_high(g[9]), gl_pass_diag_low(g[10]), gl_pass_diag_high(g[8]), gl_pass_diag_low(g[9]),
                gl_pass_diag_high(g[10]), gl_pass_diag_low(g[11]), gl_pass_diag_high(g[11]),
                gl_pass_diag_low(g[12]), gl_pass_diag_high(g[2]), gl_pass_diag_low(g[3]), gl_pass_diag_high(g[3]));
    }
    // The plan's twelve words: plans made, then in microseconds the
    // present, idle and pass times, the budget input, the estimate and the
    // budget; the phases planned, the candidates, plans with candidates and
    // no budget, the budget percentage and the phase limit.
    // The frame of the plan is not kept: the frame counter stands for it;
    // the present reserve has no word of its own and reads 0.
    auto ms = [](uint64_t us) { return static_cast<double>(us) / 1000.0; };
    std::string admission;
    // spare_ms is the budget minus the estimate. The words are unsigned, so the comparison has to
    // come before the subtraction: a budget of 4000 us against an estimate of 2500 gives 1.500,
    // while 2000 against 2500 gives 0 instead of a huge wrapped number.
    appendf(admission,
            "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
            "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
            "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%llu,\"planned\":%llu}",
            u(plan[0]), u(s_frame_count), u(plan[9]), ms(plan[2]), ms(plan[1]), ms(plan[3]), 0.0,
            plan[6] > plan[5] ? ms(plan[6] - plan[5]) : 0.0, ms(plan[4]), ms(plan[5]), ms(plan[6]), u(plan[8]),
            u(plan[7]));
    std::string r;
    // The six dropped counters are named purely by position: spu, cd, timer, dma, gpu, other. This
    // order has to follow the indexes used where they are counted.
    appendf(r,
            "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
            "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
            "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,"
            "\"verify_checks\":%llu,\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,"
            "\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},",
            id, u(s.plans), u(s.planned), u(s.wanted), u(s.refused), u(s.passes), u(s.aborted), u(s.discarded),
            u(s.watchdog), u(s.vram_leaks), u(s.nesting_repairs), u(s.device_reads), s.last_device_read,
            s.last_device_read_width, u(s.verify_checks), u(s.verify_mismatch), u(s.dropped[0]), u(s.dropped[1]),
            u(s.dropped[2]), u(s.dropped[3]), u(s.dropped[4]), u(s.dropped[5]));
    appendf(r,
            "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
            "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
            s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms,
            u(s.guest_cycles_last), s.disabled);
    // The ten words of d are not printed in index order: "promotions" is word 4 and
    // "unmatched_flips" is word 0. When a key moves, its argument has to move with it, since all
    // of them share one type and a mix-up would compile quietly.
    appendf(r,
            "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
            "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
            "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,"
            "\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,",
            u(d[4]), u(d[5]), u(d[2]), u(d[3]), u(d[8]), u(d[0]), u(d[1]), u(d[6]), u(d[9]), u(d[7]),
            u(gl_renderer_pass_journaled()), image_textures, u(image_bytes), psx_mod_render_pass_status(),
            u(gl_renderer_pass_backups_reused()));
    // admission and failure are inserted without quotes because each is already finished JSON, an
    // object or null. Only the plain text fields are escaped and quoted.
    appendf(r,
            "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
            "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
            "\"local_attempts\":%llu,\"local_status\":%d,\"admission\":%s,\"last_failure\":%s,"
            "\"last_abort_detail\":\"%s\",",
            u(s.pass_attempts), u(s.argument_refused), u(s.status_refused), u(s.begin_refused),
            u(s.checkpoint_refused), u(s.spans), u(s.span_failures), u(s.local_views), u(s.local_attempts),
            psx_mod_render_local_view_status(), admission.c_str(), failure.c_str(),
            json_escaped(s.last_abort_detail).c_str());
    // Printed whether or not a span has failed; the structure was zeroed before the query. Three
    // keys differ from their fields: "reason" is code, "stop" is end and "after" is detail.
    appendf(r,
            "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\","
            "\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
            span.code, span.pc, span.start, span.end, span.ra, span.detail, u(span.insns));
    debug_server_send_line(r.c_str());
}

void handle_frame_trace(int id, const char *line) {
    int max = json_get_int(line, "max", 240);
    // Done before the casts to unsigned below, where -1 would otherwise turn into 4294967295
    // records. What 0 selects is up to the exporter.
    if (max < 0) max = 0;
    char format[32] = "json";
    size_t needed = 0;
    // A missing "format" falls back to plain JSON. The default is written again after the failed
    // lookup, so the result does not depend on what the lookup left in the buffer.
    if (!json_get_str_n(line, "format", format, sizeof format, &needed)) std::snprintf(format, sizeof format, "json");
    if (needed >= sizeof format) return debug_server_send_error(id, "\"format\" is too long");
    const bool chrome = std::strcmp(format, "chrome") == 0;
    // Both exporters share one signature, so the measuring and the writing call below are sure to
    // use the same one. Only the exact word "chrome" selects the second format; any other word
    // gets the plain export.
    auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // The first call has no buffer and only measures. The length it returns does not count the
    // terminator, which is why one byte is added to the allocation and to the size passed in the
    // second call.
    const int len = exporter(nullptr, 0, static_cast<unsigned>(max));
    if (len <= 0) return debug_server_send_error(id, "frame trace export failed");
    std::string text;
    try {
        // The trace can be large, so a failed allocation is caught and answered as an error and
        // does not leave the handler as an exception.
        text.resize(static_cast<size_t>(len) + 1);
    } catch (...) {
        return debug_server_send_error(id, "out of memory");
    }
    const int wrote = exporter(&text[0], len + 1, static_cast<unsigned>(max));
    // The export is made afresh, so its length may differ from the measured one. A shorter text is
    // accepted; a longer one would not have fitted and is refused, because a cut trace would break
    // the JSON around it.
    if (wrote <= 0 || wrote > len) return debug_server_send_error(id, "frame trace export failed");
    // Drops the terminator and any unused tail. A zero byte left inside the string would end the
    // reply early, as it is sent through c_str(). With a measured length of 100, the buffer has
    // 101 bytes and ends up as 100.
    text.resize(static_cast<size_t>(wrote));
    std::string r;
    appendf(r,
            "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,"
            "\"format\":\"%s\",\"max\":%d,\"trace\":",
            id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), u(psx_frame_trace_committed()),
            u(psx_frame_trace_dropped()), u(psx_frame_trace_missing()), json_escaped(format).c_str(), max);
    // Appended as it stands, without quotes or escaping, because the trace is itself a JSON value.
    r += text;
    r += "}";
    debug_server_send_line(r.c_str());
}
