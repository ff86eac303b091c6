// Video settings, dynamic resolution, HD texture and enhancement commands.
// Switches take -1 (or no argument) to leave the setting and always answer
// the value read back from the owning subsystem.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "diag/crash_trace.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "fmvhd/fmv_hd.h"
#include "framegen/fg_settings.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_dyn_apply.h"
#include "gl/gl_options.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_diag.h"
#include "postfx/postfx_settings.h"
#include "video/dynres_host.h"
#include "video/host_look.h"
#include "video/video_settings.h"

namespace {

// Matches 64-bit counters to the %llu conversions in the replies on platforms where uint64_t is a
// different type.
unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

const char *backend_name() {
    // Every backend number other than 1 and 2 reads as software; handle_hd_textures tests for the
    // same 1 to report OpenGL.
    const int b = gr_backend();
    return b == 1 ? "opengl" : b == 2 ? "vulkan" : "software";
}

// A number argument; -1 (the reader's "leave") when absent or not a number.
double decimal_arg(const char *line, const char *key) {
    // A missing key and a malformed number both give -1, so the caller cannot tell them apart and
    // treats either as no change.
    double v = 0;
    return arg_double(line, key, &v) == ARG_OK ? v : -1.0;
}

} // namespace

void handle_dithering(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    // The mode is passed on as given. The reply reads the setting back instead of echoing the
    // argument, so it shows what the renderer holds after the call.
    if (mode >= 0) gl_renderer_set_dithering(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_dithering());
}

void handle_texture_filter(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gr_set_texture_filter(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void handle_accurate_blending(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    // An on of 0 is a real request to change the setting, so the test is for 0 or more and not for
    // a nonzero value.
    if (on >= 0) gl_renderer_set_accurate_blending(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_accurate_blending());
}

void handle_texture_lod(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1), aniso = json_get_int(line, "aniso", -1);
    // One setter takes both values, so whichever argument is absent is filled with its current
    // setting: a request with only aniso keeps the mode. With neither given, the setter is not
    // called at all.
    if (mode >= 0 || aniso >= 0)
        gl_renderer_set_texture_lod(mode >= 0 ? mode : gl_renderer_texture_lod(),
                                    aniso >= 0 ? aniso : gl_renderer_anisotropy());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void handle_fmv_chroma(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_fmv_chroma_smoothing(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          u(gl_renderer_fmv_chroma_frames()));
}

void handle_post_aa(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_post_aa(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), u(gl_renderer_post_aa_passes()), 0.0);
}

// The presets folder: "presets" beside the diagnostics folder, among the
// writable files (the working directory's when none is set).
static std::string presets_path(const char *name) {
    // The last folder name is replaced by presets: /data/diag with the name crt.txt gives
    // /data/presets/crt.txt. A folder without any slash gives the relative presets/crt.txt.
    std::string dir = psx_crash_trace_folder();
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string("presets") : dir.substr(0, slash) + "/presets";
    return dir + "/" + name;
}

// A preset is loaded only from the presets folder: a bare file name or a
// relative name below it, never an absolute name or one with "..".
void handle_post_shader(int id, const char *line) {
    char path[512];
    size_t needed = 0;
    // Without a path, nothing is loaded and the command only reports. A needed length that does
    // not fit the buffer is refused, so a cut-off name is not loaded in place of the one asked
    // for.
    if (json_get_str_n(line, "path", path, sizeof path, &needed)) {
        if (needed >= sizeof path) return debug_server_send_error(id, "path too long");
        bool up = false;
        // Walks the name one segment at a time and flags only a segment that is exactly two dots:
        // crt/../x is refused, while crt/a..b passes this test.
        for (const char *p = path; *p;) {
            const char *slash = std::strchr(p, '/');
            const size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
            if (n == 2 && p[0] == '.' && p[1] == '.') up = true;
            if (!slash) break;
            p = slash + 1;
        }
        // Backslashes and colons are refused anywhere in the name, because Windows reads them as
        // separators and drive markers, which the walk over forward slashes does not see. An empty
        // path is refused too.
        if (!path[0] || path[0] == '/' || path[0] == '\\' || std::strchr(path, '\\') || std::strchr(path, ':') || up)
            return debug_server_send_error(id, "post_shader loads only presets inside the presets folder");
        // No result is taken from this call; whether a shader is in place shows in the loaded
        // value read for the reply.
        gl_renderer_set_post_shader(presets_path(path).c_str());
    }
    char diag[1536];
    // The diagnostics are bare members placed directly into the reply object, so without them the
    // command has to answer an error. A path given in the same request has already been handed to
    // the renderer by then.
    if (gl_renderer_post_shader_debug(diag, sizeof diag) <= 0)
        return debug_server_send_error(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(), diag);
}

void handle_bloom(int id, const char *line) {
    PfxBloomReport r{};
    // One call both passes the settings and fills the report, with -1 for each number that was not
    // given. In the reply, timed and us_mean come from the cpu fields, gen_timed and gen_us_mean
    // from the gpu fields.
    gl_renderer_bloom_debug(static_cast<float>(decimal_arg(line, "strength")),
                            static_cast<float>(decimal_arg(line, "threshold")), json_get_int(line, "time", 0), &r);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,"
                          "\"timed\":%llu,\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, static_cast<double>(r.strength), static_cast<double>(r.threshold), u(r.passes),
                          u(r.cpu_samples), r.cpu_avg_us, u(r.gpu_samples), r.gpu_avg_us, u(r.reused));
}

void handle_scanline(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    float strength = 0;
    // The current state is read first because the setter takes both values: pct 50 alone keeps the
    // switch and sets 0.5, and on alone keeps the strength. A pct outside 0 to 100 counts as
    // absent.
    const int cur = psx_video_get_scanlines(&strength);
    if (on >= 0 || (pct >= 0 && pct <= 100))
        psx_video_set_scanlines(on >= 0 ? on : cur, pct >= 0 && pct <= 100 ? static_cast<float>(pct) / 100.0f : strength);
    const int now = psx_video_get_scanlines(&strength);
    // Adding one half before the cast rounds to the nearest percent: 0.35 held as a float is
    // slightly below 35 hundredths, and plain truncation would print 34.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                          static_cast<int>(static_cast<double>(strength) * 100.0 + 0.5));
}

void handle_frame_gen(int id, const char *) {
    char text[4096];
    // Failure and empty text both become one member that reports the feature as off, so the reply
    // has an enabled value in these cases too.
    if (gl_renderer_frame_gen_json(text, sizeof text) <= 0 || !text[0]) std::snprintf(text, sizeof text, "\"enabled\":0");
    send_members(id, text);
}

void handle_fmv_hd(int id, const char *) {
    char text[512];
    // On failure the text is emptied, so the uninitialised buffer is not sent.
    if (gl_renderer_fmv_hd_debug_json(text, sizeof text) <= 0) text[0] = '\0';
    send_members(id, text);
}

void handle_dynres(int id, const char *) {
    char text[2048];
    if (psx_dynres_status_json(text, sizeof text) <= 0) text[0] = '\0';
    send_members(id, text);
}

void handle_dynres_force(int id, const char *line) {
    const int scale = json_get_int(line, "scale", -1);
    // A scale of 0 is a valid request that releases the forced scale, so only a missing or
    // negative value is refused. The forced member of the reply is 0 after a release and 1
    // otherwise.
    if (scale < 0) return debug_server_send_error(id, "need scale (0 releases)");
    const int level = psx_dynres_force(scale);
    if (level < 0) return debug_server_send_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale ? 1 : 0);
}

void handle_window_size(int id, const char *line) {
    const int w = json_get_int(line, "w", 0), h = json_get_int(line, "h", 0);
    // The range tests come first and short-circuit, so the resize is tried only with both sides
    // from 64 to 16384. A size out of range and a failed resize share one error text.
    if (w < 64 || w > 16384 || h < 64 || h > 16384 || !psx_debug_window_size(w, h))
        return debug_server_send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void handle_hd_uploads(int id, const char *line) {
    // The buffer starts zero-filled and is printed through c_str, so the reply ends at the first
    // null and carries none of the padding. A missing x or y means 0.
    std::string text(16384, '\0');
    const int count = gpu_hd_textures_debug_uploads_at(json_get_int(line, "x", 0), json_get_int(line, "y", 0), &text[0],
                                                       text.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count, text.c_str());
}

void handle_video_info(int id, const char *) {
    int dyn = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dyn, &level, &floor, &ceiling);
    // Starts from zeros, so fields that the query leaves untouched print as 0. The gl member tells
    // whether the query succeeded, and alloc_scale is forced to 0 when it did not.
    GlScaleInfo g{};
    const int gl = gl_renderer_scale_info(&g) ? 1 : 0;
    int ir = 0, ref = 0, req = 0, hidpi = 0, ww = 0, wh = 0, pw = 0, ph = 0;
    psx_video_resolution_info(&ir, &ref, &req, &hidpi, &ww, &wh, &pw, &ph);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int scale = gr_scale();
    std::string s;
    // internal_lines is the scale, taken as at least 1, times the picture height: scale 4 with 240
    // lines gives 960. The floor prints as 0 unless dynamic resolution is on.
    appendf(s,
            "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
            "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,"
            "\"texture_filter\":%d,\"internal_lines\":%d,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,"
            "\"gl_swap_interval\":%d,\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,"
            "\"fbo_w\":%d,\"fbo_h\":%d,",
            id, dyn, level, dyn ? floor : 0, gl ? g.alloc_scale : 0, backend_name(), ir, ref, req, scale,
            gr_texture_filter(), (scale > 1 ? scale : 1) * d.picture_height, gl, g.gl_max_dim, g.gl_max_scale,
            gl_renderer_get_swap_interval(), g.gl_clamp_reason, g.gl_alloc_retries, g.gl_budget_mib, g.fbo_w, g.fbo_h);
    // Continues the object opened above, whose text ends in a comma, so at least one member has to
    // follow here before the closing brace.
    appendf(s,
            "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,"
            "\"display_x\":%d,\"display_y\":%d,\"display_w\":%d,\"display_h\":%d,\"hr_scale\":%d,\"windowed\":%d,"
            "\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,"
            "\"hires_window_grows\":%d,\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
            hidpi, ww, wh, pw, ph, d.x, d.y, d.width, d.picture_height, g.hr_scale, g.windowed, g.hires_window_x,
            g.hires_window_w, g.hires_fbo_w, g.hires_fbo_h, g.hires_window_grows, g.hires_window_tiles,
            g.hires_window_mib);
    debug_server_send_line(s.c_str());
}

void handle_video_set(int id, const char *line) {
    // The usual -1 cannot mark a missing argument here, because -1 and -2 are valid internal
    // resolutions.
    constexpr int kAbsent = -1000000;
    const int ir = json_get_int(line, "internal_resolution", kAbsent), ss = json_get_int(line, "supersample", kAbsent);
    if (ir == kAbsent && ss == kAbsent)
        return debug_server_send_error(id, "video_set needs internal_resolution and/or supersample");
    // Both values are checked before either is stored, so a request with one bad value changes
    // nothing. Here 0, -3 and 8641 are refused.
    if (ir != kAbsent && !(ir == 1 || ir == -1 || ir == -2 || (ir >= 2 && ir <= 8640)))
        return debug_server_send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 "
                                           "lines)");
    // Supersampling is counted in thousandths, so 1500 means a factor of 1.5.
    if (ss != kAbsent && (ss < 1000 || ss > 4000))
        return debug_server_send_error(id, "invalid supersample (1000..4000 thousandths)");
    // The whole settings structure is applied at once, so it starts as a copy of the current one;
    // otherwise the settings not named in the request would be applied as zeros.
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    if (ir != kAbsent) v.internal_resolution = ir;
    if (ss != kAbsent) v.supersample_milli = ss;
    const unsigned restart = psx_video_apply_live(&v);
    // The applied values are queried separately from the requested ones, so a client can see from
    // the reply when a setting is stored but still waits for a restart.
    int air = 0, ass = 0, live = 0, pending = 0;
    psx_video_resolution_applied(&air, &ass, &live, &pending);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
                          "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
                          "\"restart_pending\":%d}\n",
                          id, restart, v.internal_resolution, v.supersample_milli, air, ass, live, pending);
}

namespace {

// FNV-1a over the 1x VRAM, each word low byte first.
uint64_t vram_hash() {
    // The sync has to come before the first peek, so that the words hashed include what the
    // renderer has drawn.
    gl_renderer_sync_cpu();
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint32_t y = 0; y < GPU_VRAM_HEIGHT; y++)
        for (uint32_t x = 0; x < GPU_VRAM_WIDTH; x++) {
            const uint16_t w = gpu_vram_peek(x, y);
            h = (h ^ (w & 0xFFu)) * 0x100000001b3ull;
            h = (h ^ (w >> 8)) * 0x100000001b3ull;
        }
    return h;
}

} // namespace

// Steps the internal scale through a list of values and checks after each step that the VRAM hash
// is unchanged, then returns to the starting level.
void handle_dynres_check(int id, const char *line) {
    char seq[256];
    size_t needed = 0;
    if (!json_get_str_n(line, "seq", seq, sizeof seq, &needed)) return debug_server_send_error(id, "need seq");
    if (needed >= sizeof seq) return debug_server_send_error(id, "seq too long");
    GlScaleInfo g{};
    if (!gl_renderer_scale_info(&g) || g.alloc_scale <= 1)
        return debug_server_send_error(id, "runtime scale steps are not available");
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    // The level and the hash are taken before the first step. Every later hash is compared with
    // this one and not with the previous step, so a lasting change is counted again at each step
    // that follows.
    const int start_level = st.level;
    const uint64_t hash0 = vram_hash();
    std::string steps;
    int mismatches = 0;
    // strtok writes nulls into seq and skips empty items, so 2,,4 runs two steps; atoi turns an
    // item that is not a number into 0. The run also ends once the collected text reaches 3936
    // bytes.
    for (char *tok = std::strtok(seq, ","); tok && steps.size() < 3936; tok = std::strtok(nullptr, ",")) {
        const int to = std::atoi(tok);
        // A refused step does not end the run: its result is recorded, and the hash is still
        // compared.
        const int ok = gl_renderer_step_internal_scale_now(to);
        gl_renderer_dynres_stats(&st);
        const bool same = vram_hash() == hash0;
        if (!same) mismatches++;
        appendf(steps, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                steps.empty() ? "" : ",", to, ok, st.level, same ? 1 : 0, st.last_ms, st.rect_count);
    }
    // The way back is checked too, but adds no entry to steps, so mismatches can be one higher
    // than the number of entries with same at 0.
    gl_renderer_step_internal_scale_now(start_level);
    gl_renderer_dynres_stats(&st);
    if (vram_hash() != hash0) mismatches++;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,"
                          "\"steps\":[%s]}",
                          id, u(hash0), mismatches, st.level, steps.c_str());
}

void handle_hd_textures(int id, const char *line) {
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    const int repl = json_get_int(line, "replacements", -1), dump = json_get_int(line, "dump", -1),
              reload = json_get_int(line, "reload", 0);
    // With none of the three arguments given, the command changes nothing and only reports.
    if (repl != -1 || dump != -1 || reload) {
        if (repl < -1 || repl > 1 || dump < -1 || dump > 1)
            return debug_server_send_error(id, "replacements and dump must be 0 or 1");
        // Changes need a configured pack folder; a null root and an empty one are both refused,
        // which also makes the copy of root further down valid.
        if (!d.root || !d.root[0])
            return debug_server_send_error(id, "no texture pack is configured; enable the mod and click Play");
        // Starts empty, so that a call that fails without writing a message gets the fallback
        // text.
        char msg[512] = "";
        // Without replacements, the dump switch is set first and a reload follows if asked for.
        // With replacements, a full configure call runs instead, and reload is not looked at.
        if (repl == -1) {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(msg, sizeof msg))
                return debug_server_send_error(id, msg[0] ? msg : "reload failed");
        } else {
            // The folder name is copied first, so the argument does not point into text that the
            // configure call may itself replace. An absent dump argument passes the current dump
            // state.
            const std::string root = d.root;
            if (!gpu_hd_textures_configure(root.c_str(), repl, dump != -1 ? dump : static_cast<int>(d.dump), msg,
                                           sizeof msg))
                return debug_server_send_error(id, msg[0] ? msg : "configure failed");
        }
        // Read again after the change, so the reply describes the state that resulted and not the
        // one used for the checks.
        gpu_hd_textures_get_diag(&d);
    }
    const bool gl = gr_backend() == 1;
    std::string s;
    appendf(s,
            "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%u,"
            "\"backend\":\"%s\",\"replacement_backend_supported\":%s,",
            id, json_escaped(d.root).c_str(), d.active ? "true" : "false", d.replacements ? "true" : "false",
            d.dump ? "true" : "false", d.format, backend_name(), gl ? "true" : "false");
    // The diagnostic text, like the root above, is escaped because a quote or backslash in it
    // would break the JSON.
    appendf(s,
            "\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,\"ready_draws\":%llu,"
            "\"applied_draws\":%llu,\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,"
            "\"composition_hits\":%llu,\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,"
            "\"gl_evictions\":%llu,\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,"
            "\"diagnostic\":\"%s\"}",
            u(d.replacement_count), u(d.draw_queries), u(d.matched_draws), u(d.ready_draws), u(d.applied_draws),
            u(d.dumped_textures), u(d.pending_dump_sources), u(d.composition_hits), u(d.composition_builds),
            u(d.composition_pixels), u(d.gl_uploads), u(d.gl_evictions), u(d.decoded_images), u(d.decode_evictions),
            u(d.decoded_bytes), json_escaped(d.diagnostic).c_str());
    debug_server_send_line(s.c_str());
}
