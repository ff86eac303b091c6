// Host timing and renderer performance commands: the span ring and frame
// stamps, the latency ring, the video cadence, the GPU timeline, the host
// profile (no sampler in this build), the OpenGL per-frame timings and
// render thread, and the Vulkan timings (compiled out).
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <string>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/gpu_timeline.h"
#include "diag/host_span.h"
#include "diag/latency_ring.h"
#include "diag/video_telemetry.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_options.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu_render.h"

namespace {

// The %llu conversion needs exactly unsigned long long, while uint64_t is unsigned long on some
// platforms, so 64-bit arguments pass through this cast.
unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

} // namespace

void handle_perf(int id, const char *line) {
    char text[512];
    // A result of zero or less blanks the buffer, so send_members is not handed uninitialised
    // stack bytes. Without arguments, window_ms and reset are both 0.
    if (psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), text,
                                         sizeof text) <= 0)
        text[0] = '\0';
    send_members(id, text);
}

void handle_latency(int id, const char *line) {
    const int window = json_get_int(line, "window", 240), raw = json_get_int(line, "raw", 0),
              count = json_get_int(line, "count", 120);
    // The string serves as a zero-filled C buffer: once the writer returns, the resize cuts it at
    // the first null, so the padding does not count as text. A failed summary becomes an empty
    // object, which keeps the reply valid JSON.
    std::string summary(2048, '\0');
    if (latency_ring_summary_json(&summary[0], static_cast<int>(summary.size()), window) <= 0) summary.assign("{}");
    summary.resize(std::char_traits<char>::length(summary.c_str()));
    // The per-frame dump is built only when raw is nonzero; count has no effect without it.
    if (!raw) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary.c_str());
    std::string frames(16384, '\0');
    if (latency_ring_dump_json(&frames[0], static_cast<int>(frames.size()), count) <= 0) frames.assign("[]");
    frames.resize(std::char_traits<char>::length(frames.c_str()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary.c_str(),
                          frames.c_str());
}

void handle_render_thread(int id, const char *) {
    char text[4096];
    // The buffer is read only after a positive result, because the test short-circuits. Failure
    // and empty text both fall back to a single member. The text is bare members without outer
    // braces, as the fallback shows.
    if (gl_renderer_render_thread_json(text, sizeof text) <= 0 || !text[0])
        std::snprintf(text, sizeof text, "\"active\":0");
    send_members(id, text);
}

// The count argument is parsed and then discarded, so it has no influence on the reply. When the
// writer yields nothing, vk_perf is an empty array.
void handle_vk_perf(int id, const char *line) {
    (void)json_get_int(line, "count", 60);
    std::string text(49152, '\0');
    if (vk_perf_json(&text[0], static_cast<int>(text.size())) <= 0 || !text[0]) text.assign("[]");
    text.resize(std::char_traits<char>::length(text.c_str()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, text.c_str());
}

void handle_frame_wall_ring(int id, const char *line) {
    const uint64_t total = host_frame_stamp_total();
    // Stamps are numbered from 0 and the listing goes back at most one ring length: with ten more
    // stamps than the ring holds, the oldest index is 10. Comparing first keeps the unsigned
    // subtraction from wrapping.
    const uint64_t oldest = total > HOST_FRAME_STAMP_RING_LEN ? total - HOST_FRAME_STAMP_RING_LEN : 0;
    const int from = json_get_int(line, "from", -1);
    // A from that is absent, negative or older than the ring starts at the oldest stamp. One at or
    // past total is kept as it is, and the loop then lists nothing.
    const uint64_t start = from >= 0 && static_cast<uint64_t>(from) >= oldest ? static_cast<uint64_t>(from) : oldest;
    const int n = clamp_int(json_get_int(line, "n", 20000), 1, static_cast<int>(HOST_FRAME_STAMP_RING_LEN));
    // The text is bounded as well as the count: an n of 1 allows 256 bytes and an n of 100 allows
    // 6592, and the loop stops once fewer than 96 of them remain.
    const size_t cap = static_cast<size_t>(n + 3) * 64;
    std::string f;
    int listed = 0;
    for (uint64_t q = start; q < total && listed < n && f.size() + 96 <= cap; q++) {
        HostFrameStamp s{};
        // A stamp that cannot be fetched is skipped without being counted, which is why the comma
        // depends on listed and not on q.
        if (!host_frame_stamp_get(q, &s)) continue;
        // Six numbers per stamp go into one flat array, matching the stride of 6 in the reply; a
        // value added here needs a new stride there.
        appendf(f, "%s%u,%llu,%u,%u,%u,%u", listed ? "," : "", s.frame, u(s.time_us), s.second, s.third,
                s.page_faults, s.read_kib);
        listed++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,"
                          "\"stride\":6,\"f\":[%s]}",
                          id, u(total), u(oldest), u(start), u(host_clock_us()), f.c_str());
}

void handle_host_span_ring(int id, const char *line) {
    const uint64_t total = host_span_total();
    const uint64_t oldest = total > HOST_SPAN_RING_LEN ? total - HOST_SPAN_RING_LEN : 0;
    const int from = json_get_int(line, "from", -1);
    const uint64_t start = from >= 0 && static_cast<uint64_t>(from) >= oldest ? static_cast<uint64_t>(from) : oldest;
    const int n = clamp_int(json_get_int(line, "n", 4096), 1, static_cast<int>(HOST_SPAN_RING_LEN));
    // Same double bound as for the frame stamps: an n of 1 gives 256 bytes, enough for the first
    // event to pass the 128-byte margin in the loop.
    const size_t cap = static_cast<size_t>(n) * 96 + 160;
    std::string ev;
    int listed = 0;
    for (uint64_t q = start; q < total && listed < n && ev.size() + 128 < cap; q++) {
        HostSpan s{};
        if (!host_span_get(q, &s)) continue;
        // Each event carries its own index first, so a client can see the gaps left by skipped
        // spans and go on later with from set to the last index plus one.
        appendf(ev, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", listed ? "," : "", u(q), host_span_kind_name(s.kind),
                u(s.start), s.duration, s.frame, s.on_frame_thread, s.detail);
        listed++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[%s]}", id,
                          u(total), u(oldest), u(host_clock_us()), ev.c_str());
}

void handle_gpu_timeline(int id, const char *line) {
    const uint64_t total = gpu_timeline_total();
    const uint64_t first = total > GPU_TIMELINE_LEN ? total - GPU_TIMELINE_LEN : 0;
    GpuTimelineRecord r{};
    uint32_t newest_frame = 0, oldest_frame = 0;
    // Looks up both ends of the ring for the frame range in the reply; with no records, or when a
    // lookup fails, that end stays 0.
    if (total && gpu_timeline_get(total - 1, &r)) newest_frame = r.frame;
    if (total && gpu_timeline_get(first, &r)) oldest_frame = r.frame;
    const int to = json_get_int(line, "to", static_cast<int>(newest_frame));
    // The default window is eight frames: with newest frame 100 it runs from 93 to 100, and with
    // newest frame 3 the start of -4 is raised to 0. A negative to then fails the next check, so
    // the unsigned casts in the loop see no negative value.
    int from = json_get_int(line, "from", to - 7);
    if (from < 0) from = 0;
    if (to < from) return debug_server_send_error(id, "to < from");
    std::string ev;
    int listed = 0;
    // The size is tested before each append, so the last event may carry the text past the limit.
    // Records outside the frame window do not count toward the 4096.
    for (uint64_t q = first; q < total && listed < 4096 && ev.size() <= 327807; q++) {
        if (!gpu_timeline_get(q, &r)) continue;
        if (r.frame < static_cast<uint32_t>(from) || r.frame > static_cast<uint32_t>(to)) continue;
        appendf(ev, "%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "", u(q), u(r.cycle), r.frame,
                gpu_timeline_kind_name(r.kind), r.a, r.b);
        listed++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[%s],"
                          "\"truncated\":%s}",
                          id, u(total), oldest_frame, newest_frame, ev.c_str(), listed == 4096 ? "true" : "false");
}

// The backend's aggregates are 18 words: the frame count, then times in
// microseconds and counts in hundredths, in the order of the reply.
void handle_frame_perf(int id, const char *) {
    uint64_t all[18], wide[18], a43[18];
    // The first argument selects the frames: -1 for all, 1 for the wide ones and 0 for 4:3,
    // matching the three objects of the reply.
    const int samples = gl_renderer_perf_aggregate(-1, all);
    if (samples <= 0)
        return debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    gl_renderer_perf_aggregate(1, wide);
    gl_renderer_perf_aggregate(0, a43);
    double tex = 0;
    gl_renderer_perf_prim_split(&tex);
    uint64_t batch[9] = {};
    gl_renderer_batch_diag(batch);
    // Unit conversions for the aggregate words: 2500 microseconds print as 2.500 ms, and 250
    // hundredths as 2.5.
    auto ms = [](uint64_t us) { return static_cast<double>(us) / 1000.0; };
    auto n100 = [](uint64_t v) { return static_cast<double>(v) / 100.0; };
    // Spreads a time in milliseconds over a count and gives microseconds per item: 2.5 ms over 500
    // primitives is 5.000. A count of zero gives 0 instead of a division by zero.
    auto per = [](double num_ms, double den) { return den > 0 ? 1000.0 * num_ms / den : 0.0; };
    std::string s;
    // The reply is assembled in pieces that each leave the JSON open for the next: this one ends
    // inside the batch_diag array, and the last one closes both a4_3 and the whole object.
    appendf(s, "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%llu,\"frames_4_3\":%llu,\"tex_frac\":%.3f,"
               "\"ws_ablate\":%d,\"batch_diag\":[",
            id, samples, u(wide[0]), u(a43[0]), tex, gl_renderer_get_ws_ablate());
    for (int i = 0; i < 9; i++) appendf(s, "%s%llu", i ? "," : "", u(batch[i]));
    appendf(s,
            "],\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
            "\"present_wall_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,"
            "\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},",
            ms(all[1]), ms(all[2]), ms(all[3]), ms(all[4]), ms(all[5]), ms(all[6]), ms(all[7]), ms(all[8]),
            n100(all[9]));
    // Scene time less mirror time, held at zero: 6 ms of scene with 2 ms of mirror gives 4, and a
    // mirror average above the scene average does not print as a negative time.
    const double w_canon = ms(wide[5]) > ms(wide[10]) ? ms(wide[5]) - ms(wide[10]) : 0.0;
    appendf(s,
            "\"wide_16_9\":{\"n\":%llu,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
            "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
            "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,"
            "\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,"
            "\"batches_avg\":%.1f,\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},",
            u(wide[0]), ms(wide[1]), ms(wide[3]), ms(wide[5]), ms(wide[6]), ms(wide[7]), n100(wide[9]),
            per(ms(wide[5]), n100(wide[9])), ms(wide[10]), ms(wide[11]), w_canon, n100(wide[12]),
            per(ms(wide[10]), n100(wide[12])), ms(wide[13]), ms(wide[14]), n100(wide[15]), n100(wide[16]),
            n100(wide[17]));
    appendf(s,
            "\"a4_3\":{\"n\":%llu,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
            "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
            "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
            u(a43[0]), ms(a43[1]), ms(a43[3]), ms(a43[5]), ms(a43[6]), ms(a43[7]), n100(a43[9]),
            per(ms(a43[5]), n100(a43[9])), ms(a43[13]), n100(a43[15]));
    debug_server_send_line(s.c_str());
}

// No host sampler is built in: nothing is sampled, and the lists are
// empty.
void handle_host_profile(int id, const char *line) {
    (void)clamp_int(json_get_int(line, "top", 60), 1, 400);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,"
                          "\"unbinned\":0,\"top\":[],\"modules\":[]}",
                          id);
}
