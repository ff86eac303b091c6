// GPU state, VRAM and frame-record commands: the GPU core's registers and
// counters, VRAM samples and the top of VRAM as a picture, the GP0/GP1
// traces (empty in this build) and the per-frame records the frame hook
// keeps.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "host/present_cadence.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_cull.h"

namespace {

// Where a frame number stands against the frame history.
enum class Held { kYes, kOutside, kMismatch };
// On kYes, *out points at the record; on the other two results it is null, so callers must test
// the result before using it. kOutside means the number is not in the window of kept frames, and
// kMismatch that it is, but the lookup returned no record for it.
Held frame_held(uint64_t frame, const DebugFrameRecord **out) {
    *out = nullptr;
    const uint64_t count = debug_hooks()->frames.history_count;
    // The first test protects the second: with frame below count the unsigned subtraction cannot
    // wrap. If the history held 600 frames and count were 1000, frame 400 would be the oldest one
    // kept, 399 would be too old and 1000 would not exist yet.
    if (frame >= count || count - frame > DEBUG_HISTORY_LEN) return Held::kOutside;
    *out = debug_server_history_get(frame);
    return *out ? Held::kYes : Held::kMismatch;
}

unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

} // namespace

void handle_frame(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, u(s_frame_count));
}

void handle_display_timing(int id, const char *) {
    char text[4096];
    // The buffer is not initialised, so on failure it is made an empty string before it is passed
    // on; otherwise send_members could be handed leftover bytes.
    if (psx_display_timing_json(text, sizeof text) <= 0) text[0] = '\0';
    send_members(id, text);
}

void handle_gpu_ring_stats(int id, const char *) {
    int first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,"
                          "\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, u(gpu_gp0_ring_total()), static_cast<unsigned>(gpu_gp0_ring_capacity()),
                          static_cast<unsigned>(gpu_gp0_ring_max_words()), static_cast<unsigned>(first),
                          static_cast<unsigned>(last));
}

void handle_gpu_opcodes(int id, const char *) {
    std::string ops;
    // Only opcodes with a nonzero count are listed, so a missing key means zero. The comma depends
    // on the text so far, since the first opcodes may have been skipped: three uses of 0x20 alone
    // give {"0x20":3}.
    for (uint32_t op = 0; op < 256; op++)
        if (const uint32_t n = gpu_get_opcode_count(op)) appendf(ops, "%s\"0x%02X\":%u", ops.empty() ? "" : ",", op, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"opcodes\":{%s}}", id, ops.c_str());
}

void handle_capture_quads(int id, const char *) {
    // First half of a two-step exchange: this arms the capture and returns at once with no data.
    // The client fetches the result later through handle_get_quads.
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_quads(int id, const char *) {
    const GpuShadedQuadCapture *q = nullptr;
    // q is set to the GPU core's own storage, which is only read here and must not be freed. It
    // may stay null, so the loop tests it as well as the count.
    const int count = gpu_get_shaded_quad_capture(&q);
    std::string list;
    // Stops adding quads once the text is longer than 7935 characters, while "count" still gives
    // the full number, so a client must not expect that many entries. "v" holds x and y in turn
    // for the four corners. The colours are masked to 24 bits, which keeps them at six digits.
    for (int i = 0; q && i < count && list.size() <= 7935; i++)
        appendf(list, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                i ? "," : "", q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2], q[i].x[3], q[i].y[3],
                q[i].color[0] & 0xFFFFFFu, q[i].color[1] & 0xFFFFFFu, q[i].color[2] & 0xFFFFFFu,
                q[i].color[3] & 0xFFFFFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[%s]}", id, count, list.c_str());
}

void handle_vram_peek(int id, const char *line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = clamp_int(json_get_int(line, "w", 8), 1, 128), h = clamp_int(json_get_int(line, "h", 1), 1, 128);
    std::string hex;
    // Four digits per pixel; with both sides clamped to 128 the product is at most 65536 and fits
    // an int.
    hex.reserve(static_cast<size_t>(w * h * 4));
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            // Computed in 64 bits so that an x near INT_MAX plus the column cannot overflow.
            // Coordinates that do not fit an unsigned 32-bit value read as 0 instead of failing
            // the request: with x -1 and w 2, the first pixel is "0000" and the second is read
            // from column 0.
            const int64_t px = int64_t{x} + c, py = int64_t{y} + r;
            const uint16_t v = px < 0 || py < 0 || px > 0xFFFFFFFF || py > 0xFFFFFFFF
                                   ? 0
                                   : gpu_vram_peek(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
            appendf(hex, "%04x", v);
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                          hex.c_str());
}

// Reads the state through a series of separate getters and then prints it in pieces. Each piece
// but the last ends in a comma, so their order and their braces form one unit.
void handle_gpu_state(int id, const char *) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    WsDebugInfo w{};
    gpu_ws_get_debug(&w);
    std::string s;
    // The display mode flag appears twice, as "depth" in bits, 24 or 15, and as the raw "depth24".
    // "height" is the picture height, and "screen_offset_y" is the centring value.
    appendf(s,
            "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
            "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%d,%d],"
            "\"v_display\":[%d,%d],\"hres1\":%d,\"hres2\":%d,\"gpustat\":\"0x%08X\",",
            id, d.x, d.y, d.width, d.picture_height, d.centring, d.depth24 ? 24 : 15, d.depth24, d.disabled, x1, x2, y1,
            y2, hres1, hres2, gpu_read_gpustat());
    appendf(s,
            "\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,"
            "\"gp0_copy\":%llu,\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],"
            "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
            u(gpu_get_gp0_count()), u(nop), u(fill), u(draw), u(env), u(copy), a.left, a.top, a.right, a.bottom,
            a.offset_x, a.offset_y, split, left_age, right_age);
    // This opens "ws" and leaves it open: "auto_ui", "aspect_cone", "terrain_angle" and "backdrop"
    // are all nested inside it. The three braces at the end of the last piece close "backdrop",
    // "ws" and the reply.
    appendf(s,
            "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
            "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
            "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%d,"
            "\"cur_frame\":%lld,\"last_tag_frame\":%d,\"last_3d_frame\":%d,\"gte_verts\":%d,"
            "\"last_world3d_frame\":%d,\"ovh_prims\":%d,\"last_ovh_frame\":%d,",
            w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.xnum, w.xden,
            w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right, w.view_shift, w.view_padding[0],
            w.view_padding[1], w.bg2d_generations, static_cast<long long>(w.cur_frame), w.last_tag_frame,
            w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims, w.last_ovh_frame);
    appendf(s,
            "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%u,"
            "\"transforms\":%u},",
            w.ui_configured, w.ui_in_place, w.ui_dense, static_cast<uint32_t>(w.ui_ot_rank),
            static_cast<uint32_t>(w.ui_candidates), static_cast<uint32_t>(w.ui_transforms));
    // The eight counters come from the debug copy by position, while the three queue marks are
    // read straight from the culling statistics.
    appendf(s,
            "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
            "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
            "\"queue_highwater\":[%u,%u,%u]},",
            u(w.cone[0]), u(w.cone[1]), u(w.cone[2]), u(w.cone[3]), u(w.cone[4]), u(w.cone[5]), u(w.cone[6]),
            u(w.cone[7]), ws_aspect_cone_stats()->queue_highwater[0], ws_aspect_cone_stats()->queue_highwater[1],
            ws_aspect_cone_stats()->queue_highwater[2]);
    const int32_t *b = w.backdrop;
    appendf(s,
            "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%llu,\"max_widened\":%llu},"
            "\"backdrop\":{\"veto\":%d,\"eval_frame\":%d,\"rects\":%d,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
            "\"reveal\":%d,\"canon_pct\":%d,\"left_pct\":%d,\"right_pct\":%d,\"last_short\":%d,"
            "\"evaluations\":%u,\"short_frames\":%u}}}",
            u(w.angle[0]), u(w.angle[1]), u(w.angle[2]), u(w.angle[3]), b[0], b[1], b[2], b[3], b[4],
            b[2] ? b[5] : 0, b[2] ? b[5] : 0, b[6], b[7], b[8], b[9], b[10],
            static_cast<uint32_t>(b[11]), static_cast<uint32_t>(b[12]));
    debug_server_send_line(s.c_str());
}

void handle_get_frame(int id, const char *line) {
    // A missing frame and a negative one both arrive as a negative number and get the same error.
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return debug_server_send_error(id, "missing frame");
    const DebugFrameRecord *r = nullptr;
    const Held h = frame_held(static_cast<uint64_t>(f), &r);
    if (h == Held::kOutside) return debug_server_send_error(id, "frame not in buffer");
    if (h == Held::kMismatch) return debug_server_send_error(id, "frame record mismatch");
    std::string s;
    appendf(s,
            "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
            "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
            "\"display\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"disabled\":%u},\"pad_buttons\":\"0x%04X\","
            "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,",
            id, r->frame, r->verify_pass, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask,
            r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl,
            r->dispatch_count, u(r->total_dispatches));
    // One byte longer than the field, because last_func is a fixed array that need not end in a
    // zero byte. The precision given to %.*s stops the read at the end of the array, and the extra
    // byte leaves room for the terminator when the name fills it.
    char fn[sizeof r->last_func + 1];
    std::snprintf(fn, sizeof fn, "%.*s", static_cast<int>(sizeof r->last_func), r->last_func);
    appendf(s, "\"last_func\":\"%s\",\"gpr\":[", json_escaped(fn).c_str());
    for (int i = 0; i < 32; i++) appendf(s, "%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    s += "]}";
    debug_server_send_line(s.c_str());
}

namespace {

// frame_range / frame_timeseries: start..end inclusive, 200 at most.
bool frame_window(int id, const char *line, int *start, int *end) {
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    // A false result means that the error has already been sent. Missing and negative bounds are
    // not told apart.
    if (*start < 0 || *end < 0) {
        debug_server_send_error(id, "missing start/end");
        return false;
    }
    // Both ends count, so 0..199 is 200 frames and passes, while 0..200 is refused. An end below
    // the start also passes and gives an empty list, as the callers' loops then do not run.
    if (int64_t{*end} - *start >= 200) {
        debug_server_send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

} // namespace

void handle_frame_range(int id, const char *line) {
    int start = 0, end = 0;
    if (!frame_window(id, line, &start, &end)) return;
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    // The counter is 64 bits wide so that an end of INT_MAX still terminates; an int would
    // overflow on the last increment. Every frame asked for gets an entry, so the comma can depend
    // on the first number alone.
    for (int64_t f = start; f <= end; f++) {
        const DebugFrameRecord *r = nullptr;
        if (f != start) s += ',';
        if (frame_held(static_cast<uint64_t>(f), &r) == Held::kYes)
            appendf(s, "{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                    r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->pad_buttons);
        else
            appendf(s, "{\"frame\":%lld,\"available\":false}", static_cast<long long>(f));
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_frame_timeseries(int id, const char *line) {
    int start = 0, end = 0;
    if (!frame_window(id, line, &start, &end)) return;
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    // A frame that is not held becomes null and is not left out, so that ts[i] stays frame start +
    // i.
    for (int64_t f = start; f <= end; f++) {
        const DebugFrameRecord *r = nullptr;
        if (f != start) s += ',';
        if (frame_held(static_cast<uint64_t>(f), &r) == Held::kYes)
            appendf(s, "{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                       "\"dc\":%u}",
                    r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons, r->dispatch_count);
        else
            s += "null";
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_frame_fingerprint(int id, const char *line) {
    DebugFrameRecords &rec = debug_hooks()->frames;
    // Arming is a request of its own: it sets the flag and returns without listing any entries,
    // even if the other keys are present.
    if (json_get_int(line, "reset_on_load", 0)) {
        rec.fp_reset_on_load = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    const int count = clamp_int(json_get_int(line, "count", 1024), 1, static_cast<int>(DEBUG_FP_RING));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const uint64_t available = rec.fp_total < DEBUG_FP_RING ? rec.fp_total : DEBUG_FP_RING;
    // Once the ring has filled, the head is the oldest slot, the next to be overwritten; before
    // that the oldest is slot 0. With 5 entries written after the first full round, the head is 5
    // and the walk starts there.
    const uint32_t first = rec.fp_total >= DEBUG_FP_RING ? rec.fp_head : 0;
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, u(rec.fp_total),
            u(available));
    int listed = 0;
    // Goes from oldest to newest, and count limits the entries listed, not those examined. When
    // more match than count allows, the oldest are returned, and a higher frame_lo is the way to
    // reach later ones.
    for (uint64_t i = 0; i < available && listed < count; i++) {
        // The index is not reduced to the ring's length here, so first + i can run past it. The
        // loop relies on debug_server_fp_get to map such an index and to return an entry, as the
        // result is used without a null test.
        const DebugFpEntry *e = debug_server_fp_get(first + static_cast<uint32_t>(i));
        // Both limits are inclusive and either may be absent: 100 and 200 keep frames 100 to 200,
        // and frame_lo alone has no upper end. The test further down covers frame_hi given alone.
        // The sign is tested before each cast, so an absent limit is not taken for a huge frame
        // number.
        if (lo >= 0 && (e->frame < static_cast<uint32_t>(lo) || (hi >= 0 && e->frame > static_cast<uint32_t>(hi))))
            continue;
        if (lo < 0 && hi >= 0 && e->frame > static_cast<uint32_t>(hi)) continue;
        appendf(s,
                "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                listed ? "," : "", e->frame, u(e->fp[0]), u(e->fp[1]), u(e->fp[2]), u(e->fp[3]), u(e->fp[4]),
                u(e->fp[5]), u(e->fp[6]), u(e->fp[7]), u(e->fp[8]), u(e->cycles));
        listed++;
    }
    s += "]}\n";
    debug_server_send_line(s.c_str());
}

// Nothing in this build writes GP1 records: the trace answers empty.
void handle_gp1_dump(int id, const char *line) {
    (void)line;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

// The GP0 ring is compiled out of the GPU core: the reply keeps its shape
// with no entries.
void handle_gpu_frame_dump(int id, const char *line) {
    // The frame is still required and echoed, although no entries follow, so a request without it
    // gets an error as in handle_get_frame.
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":0,\"max_words\":%d,\"entries\":[]}", id,
                          frame, gpu_gp0_ring_max_words());
}

void handle_dump_buffer(int id, const char *line) {
    // Has to come before the pixel loop, which reads through the GPU core: drawing held by the GL
    // renderer is first brought over to the software copy.
    gl_renderer_sync_cpu();
    // VRAM rows wrap at 512; wrapped here, so a y near INT_MAX cannot
    // overflow the row sums of the display reader.
    const int y = json_get_int(line, "y", 0) & 0x1FF;
    char path[512];
    // client_path is given the id and answers a bad path itself. It runs before the allocation, so
    // returning here leaves nothing to free.
    if (!client_path(id, line, "path", "psx_buffer.png", path)) return;
    constexpr int kW = 512, kH = 240;
    // 512 by 240 pixels at three bytes each, 368640 bytes, taken from the heap and not from the
    // stack.
    uint8_t *rgb = static_cast<uint8_t *>(std::malloc(size_t{kW} * kH * 3));
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    // A made-up display area, not the one the game has set, so the picture covers the same 512 by
    // 240 region whatever the display mode is. The fields not set below stay zero, among them
    // depth24, so the pixels are read as 15-bit colour.
    GpuDisplayInfo info{};
    info.x = 0;
    info.y = y;
    info.width = kW;
    info.picture_height = kH;
    info.frame_height = kH;
    uint8_t *o = rgb;
    for (int r = 0; r < kH; r++)
        for (int c = 0; c < kW; c++, o += 3) gpu_display_pixel_rgb(&info, c, r, &o[0], &o[1], &o[2]);
    // publish_rgb also receives the id and reports its own failure, so a reply is sent below only
    // on success. The result is kept in ok so that the buffer is freed on both paths.
    const bool ok = publish_rgb(id, path, rgb, kW, kH);
    std::free(rgb);
    if (ok)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, json_escaped(path).c_str(), y);
}
