// GTE and precise-geometry commands.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "gl/gl_options.h"
#include "gte/gte_diag.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp_lookup.h"
#include "psx_cpu.h"
#include "widescreen/widescreen.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"

// Geometry and texture correction with the precise-geometry counters, in
// the counters' own order.
void handle_geom_correction(int id, const char *) {
    // The texture counters come back under other names in the reply: calls as attempts, applied as
    // armed, disabled as no_correction and failed as no_depth.
    uint64_t calls = 0, applied = 0, disabled = 0, no_source = 0, failed = 0;
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_source, &failed);
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    PGXPStats p{};
    pgxp_get_stats(&p);
    // Index i of this table labels p.n[i], so a counter added or moved in the enum needs its name
    // at the same place here. "lookups" stands twice because the word counters go into an object
    // of their own.
    static const char *const kNames[PGXP_STAT_COUNT] = {
        "lookups",        "dataflow_hit",  "fallback_hit",        "native",      "value_mismatch", "trunc_reject",
        "tolerance_reject", "depth_only",  "w_valid",             "produced",    "swc2_stores",    "ppp_produced",
        "ppp_window_fallback", "tri_precise", "tri_mixed",        "tri_native",  "rect_bypass",    "rect_partial",
        "nclip_precise",  "nclip_disagree", "nclip_corrected",    "lookups",     "hit",            "untracked",
        "mismatch",       "partial",       "no_z"};
    constexpr int kWordFirst = PGXP_STAT_WORD_LOOKUPS;
    // Room for the whole list: the longest name has 19 characters and a 64-bit number at most 20
    // digits, so 27 entries of up to 43 characters stay below 1200.
    char counters[2048];
    int at = 0;
    // snprintf returns the length it wanted to write, which can be more than the space left, so
    // the loop also ends once at reaches the buffer size and the size argument can't wrap below
    // zero.
    for (int i = 0; i < PGXP_STAT_COUNT && at < static_cast<int>(sizeof counters); i++)
        at += std::snprintf(counters + at, sizeof counters - static_cast<size_t>(at), "%s\"%s\":%llu",
                            i == kWordFirst ? ",\"word\":{" : ",", kNames[i], static_cast<unsigned long long>(p.n[i]));
    // The counters text brings its own leading comma, so it follows the culling number directly.
    // It also leaves the "word" object open, which is why the format ends in three braces: word,
    // pgxp, then the reply.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
        "\"perspective_triangles\":%d,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
        "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,"
        "\"pgxp\":{\"enabled\":%u,\"cpu_mode\":%u,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d%s}}}",
        id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
        gpu_texture_correction_hits(), static_cast<unsigned long long>(calls),
        static_cast<unsigned long long>(applied), static_cast<unsigned long long>(disabled),
        static_cast<unsigned long long>(no_source), static_cast<unsigned long long>(failed), lookups, unrecorded,
        ambiguous, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), counters);
}

namespace {

// uint64_t is unsigned long on some platforms, so a value must be cast before it goes to a %llu
// format.
unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

// The text one of the compiled-out GTE rings writes (its empty list).
std::string gte_ring_text(int (*dump)(char *, size_t, ...), size_t bytes, int count, int newest) {
    // An empty string comes back only when the buffer could not be allocated. A dump that writes
    // nothing gives "[]", so callers can take empty as out of memory and otherwise paste the text
    // into their reply as a JSON array.
    std::string text;
    try {
        text.assign(bytes, '\0');
    } catch (...) {
        return std::string();
    }
    if (dump(&text[0], text.size(), count, newest) <= 0) return "[]";
    // The buffer was filled with zeros at its full size, so it is cut at the first zero byte to
    // leave just the text that was written.
    text.resize(std::strlen(text.c_str()));
    return text.empty() ? "[]" : text;
}

} // namespace

// Sends the 32 control and 32 data words of the GTE as hexadecimal strings, read straight from the
// CPU state without changing it. It needs debug_cpu_ptr and answers with an error while that is
// null.
void handle_gte_state(int id, const char *) {
    if (!debug_cpu_ptr) return debug_server_send_error(id, "no cpu");
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, u(gte_get_exec_count()));
    for (int i = 0; i < 32; i++) appendf(s, "%s\"0x%08X\"", i ? "," : "", debug_cpu_ptr->gte_ctrl[i]);
    s += "],\"gte_data\":[";
    for (int i = 0; i < 32; i++) appendf(s, "%s\"0x%08X\"", i ? "," : "", debug_cpu_ptr->gte_data[i]);
    s += "]}";
    debug_server_send_line(s.c_str());
}

// Sets whichever options the line names and then reads them all back, so the reply shows the state
// after the change. A missing or negative option stays as it is, and a line without options is a
// plain query.
void handle_pgxp(int id, const char *line) {
    const int geometry = json_get_int(line, "geometry", -1), texture = json_get_int(line, "texture", -1);
    if (geometry >= 0) {
        // Setting geometry also calls the texture setter, with the current texture state when the
        // line gives none. {"geometry":1,"texture":0} therefore turns one on and the other off,
        // while {"geometry":1} alone keeps texture as it was.
        gte_geometry_correction_set(geometry ? 1 : 0);
        gpu_texture_correction_set(texture >= 0 ? (texture ? 1 : 0) : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture ? 1 : 0);
    }
    const int cpu = json_get_int(line, "cpu_mode", -1), fallback = json_get_int(line, "position_fallback", -1),
              preserve = json_get_int(line, "preserve_projection", -1), culling = json_get_int(line, "culling", -1);
    if (cpu >= 0) pgxp_set_cpu_mode(cpu ? 1 : 0);
    if (fallback >= 0) pgxp_set_position_fallback(fallback ? 1 : 0);
    if (preserve >= 0) pgxp_set_preserve_projection(preserve ? 1 : 0);
    if (culling >= 0) pgxp_set_culling(culling ? 1 : 0);
    // A tolerance that is not a number leaves the current one.
    double tolerance = 0;
    if (arg_double(line, "tolerance", &tolerance) == ARG_OK) pgxp_set_tolerance(static_cast<float>(tolerance));
    // The five reason counts are printed by position as config, area, fill, threshold and present,
    // so their order must match the order the renderer fills them in.
    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0, reasons[5] = {};
    gl_renderer_pgxp_render_stats(&depth_tris, &depth_clears, &seam_tris);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%u,\"cpu_mode\":%u,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%d,\"active\":%d,\"depth_buffer\":%d,"
        "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
        "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
        id, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), pgxp_test_suppress_depth(), pgxp_test_active(),
        gl_renderer_get_pgxp_depth(), u(depth_tris), u(depth_clears), u(seam_tris), u(reasons[0]), u(reasons[1]),
        u(reasons[2]), u(reasons[3]), u(reasons[4]));
}

// Lists consecutive shadow slots, starting at a register index for the "gpr" and "gte" spaces or
// at an address for memory. The list ends early, still with an ok reply, at the first key out of
// range or the first slot the lookup refuses.
void handle_pgxp_shadow(int id, const char *line) {
    char space[8] = "";
    size_t needed = 0;
    // A name that does not fit in the buffer is dropped whole, so its cut-off start can't match a
    // register space. Like a missing or unknown name, it selects memory.
    if (!json_get_str_n(line, "space", space, sizeof space, &needed) || needed >= sizeof space) space[0] = '\0';
    const int kind = std::strcmp(space, "gpr") == 0 ? 1 : std::strcmp(space, "gte") == 0 ? 2 : 0;
    const int count = clamp_int(json_get_int(line, "count", 1), 1, 256);
    uint32_t key = 0;
    if (kind) {
        const int index = json_get_int(line, "index", 0);
        if (index < 0) return debug_server_send_error(id, "index is negative");
        key = static_cast<uint32_t>(index);
    } else if (arg_refuse_hex(id, arg_hex_text(line, "addr", 31, &key), "addr")) {
        return;
    }
    // Register keys must stay below this limit: 0 to 33 for gpr and 0 to 31 for gte. Memory has no
    // limit here and is bounded by the 32-bit address check in the loop.
    const uint32_t limit = kind == 1 ? 34 : kind == 2 ? 32 : 0;
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    const size_t head = s.size();
    // The reply size is bounded as well as the count. The length is tested before a slot is added,
    // so the last slot may carry the list a little past 28671 characters.
    for (int i = 0; i < count && s.size() - head <= 28671; i++) {
        // Registers step by 1 and memory by 4 bytes. The sum is made in 64 bits so that it can't
        // wrap: address 0xFFFFFFFC with count 2 gives 0x100000000 for the second slot, and the
        // next line stops there instead of going on at address 0.
        const uint64_t k = kind ? uint64_t{key} + static_cast<uint64_t>(i) : uint64_t{key} + 4ull * static_cast<uint64_t>(i);
        if ((kind && k >= limit) || k > 0xFFFFFFFFull) break;
        int32_t live = 0, value = 0, flags = 0, x = 0, y = 0;
        int16_t z = 0;
        if (!pgxp_debug_shadow(kind, static_cast<uint32_t>(k), &live, &value, &flags, &x, &y, &z)) break;
        // z is signed in the shadow but is printed as its unsigned 16-bit pattern, so -1 reads
        // 65535.
        appendf(s, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%d,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                i ? "," : "", static_cast<uint32_t>(k), live, static_cast<uint32_t>(value), flags, x, y,
                static_cast<uint16_t>(z));
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

// Filters the triangle ring by frame, pass and screen box. It walks from the newest record back so
// that count keeps the latest matches, then prints those from oldest to newest.
void handle_pgxp_tri_ring(int id, const char *line) {
    const PGXPTriangleRecord *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &cap);
    const int frame = json_get_int(line, "frame", -1), pass = json_get_int(line, "pass", -1);
    // Only the presence of "x0" turns the box filter on; y0, x1 or y1 without it have no effect.
    // Sides left out of the line default to -2048 and 2047.
    const bool box = std::strstr(line, "\"x0\"") != nullptr;
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048),
              x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const int count = clamp_int(json_get_int(line, "count", 4096), 1, 16384);
    // Without a ring avail is 0, so the loop never runs and cap is never used as a divisor. The
    // reply is then an empty list and not an error.
    const uint64_t avail = ring && cap ? (total < cap ? total : cap) : 0;
    std::vector<const PGXPTriangleRecord *> picked;
    for (uint64_t back = 0; back < avail && picked.size() < static_cast<size_t>(count); back++) {
        // Sequence numbers run on without limit and the slot is the number modulo cap. With total
        // 10 and cap 4 the walk visits 9, 8, 7 and 6, which lie in slots 1, 0, 3 and 2.
        const uint64_t seq = total - 1 - back;
        const PGXPTriangleRecord &r = ring[seq % cap];
        // A slot is used only if it still carries the number expected there; any other record in
        // it is passed over.
        if (r.seq != seq) continue;
        PgxpTriangleDetail d{};
        // The detail is stored as raw bytes, so it is copied into a typed object and not read
        // through a cast pointer. The smaller of the two sizes is copied, and fields beyond it
        // stay zero.
        std::memcpy(&d, r.detail, sizeof d < sizeof r.detail ? sizeof d : sizeof r.detail);
        if (frame >= 0 && d.frame != static_cast<uint32_t>(frame)) continue;
        if (pass >= 0 && r.checkpoint != pass) continue;
        if (box) {
            bool in = false;
            // One vertex inside the box, edges included, is enough. The test looks at vertices
            // alone, not at the area the triangle covers.
            for (const PgxpTriangleVertex &v : d.v) in = in || (v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1);
            if (!in) continue;
        }
        picked.push_back(&r);
    }
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"tris\":[", id, u(total), picked.size());
    // picked runs from newest to oldest, so counting down gives ascending sequence numbers. The
    // first one printed has index size - 1 and is the one without a comma.
    for (size_t i = picked.size(); i-- > 0;) {
        const PGXPTriangleRecord &r = *picked[i];
        PgxpTriangleDetail d{};
        std::memcpy(&d, r.detail, sizeof d < sizeof r.detail ? sizeof d : sizeof r.detail);
        appendf(s, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
                i + 1 == picked.size() ? "" : ",", u(r.seq), d.frame, d.source, static_cast<uint32_t>(d.opcode) & 0xFFu,
                r.checkpoint);
        for (int k = 0; k < 3; k++) {
            const PgxpTriangleVertex &v = d.v[k];
            // Depth is limited to 0 to 65535 before the cast, because converting a negative or too
            // large float to unsigned is undefined. A depth of -3.5 prints 0 and 70000 prints
            // 65535.
            const float z = v.depth < 0 ? 0.0f : v.depth > 65535.0f ? 65535.0f : v.depth;
            appendf(s, "%s[%d,\"0x%08X\",%d,%d,%d,%d,%d,%u]", k ? "," : "", v.precise, v.word, v.x, v.y, v.fx, v.fy,
                    v.word_index, static_cast<unsigned>(z));
        }
        s += "]}";
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

// Works like the triangle ring, newest matches kept and printed oldest first, but filters by
// address range, program counter and frame. Here a ring that does not exist is an error and not an
// empty list.
void handle_pgxp_store_ring(int id, const char *line) {
    const PGXPStoreRecord *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_store_ring(&ring, &cap);
    if (!ring || !cap) return debug_server_send_error(id, "pgxp store ring not allocated (engine never armed)");
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    const int rlo = arg_hex_text(line, "addr_lo", 31, &lo), rhi = arg_hex_text(line, "addr_hi", 31, &hi),
              rpc = arg_hex_text(line, "pc", 31, &pc);
    // The checks stop at the first argument refused, so a line with several bad values ends the
    // command on the first of them.
    if (arg_refuse_hex(id, rlo, "addr_lo") || arg_refuse_hex(id, rhi, "addr_hi") || arg_refuse_hex(id, rpc, "pc")) return;
    const int frame = json_get_int(line, "frame", -1);
    const int count = clamp_int(json_get_int(line, "count", 1024), 1, 65536);
    const uint64_t avail = total < cap ? total : cap;
    std::vector<const PGXPStoreRecord *> picked;
    for (uint64_t back = 0; back < avail && picked.size() < static_cast<size_t>(count); back++) {
        const uint64_t seq = total - 1 - back;
        const PGXPStoreRecord &r = ring[seq % cap];
        if (r.seq != seq) continue;
        if (frame >= 0 && r.frame != static_cast<uint32_t>(frame)) continue;
        // The range includes addr_lo and excludes addr_hi: 0x1000 to 0x1010 takes 0x100F but not
        // 0x1010.
        if (r.address < lo || r.address >= hi) continue;
        // The filter depends on whether pc was given and not on its value, so a search for pc 0
        // works.
        if (rpc == ARG_OK && r.pc != pc) continue;
        picked.push_back(&r);
    }
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"stores\":[", id, u(total), picked.size());
    for (size_t i = picked.size(); i-- > 0;) {
        const PGXPStoreRecord &r = *picked[i];
        appendf(s,
                "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
                "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                i + 1 == picked.size() ? "" : ",", u(r.seq), r.frame, r.pc, r.address, r.value, r.op, r.reg,
                r.source_current, r.source_flags, r.slot_flags, r.slot_x, r.slot_y);
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

// Prints the last records of the miss ring in one forward pass. With no filters the starting point
// is known at once, so no list of picked records is needed.
void handle_pgxp_miss_ring(int id, const char *line) {
    const PGXPMissRecord *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &cap);
    const int count = json_get_int(line, "count", 256);
    const uint64_t avail = ring && cap ? (total < cap ? total : cap) : 0;
    // n is the smaller of count and avail, and a negative count gives 0. Since avail is 0 without
    // a ring, the loop below then never touches ring or cap.
    const uint64_t n = count < 0 ? 0 : static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
    static const char *const kReason[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u(total));
    bool first = true;
    for (uint64_t seq = total - n; seq < total; seq++) {
        const PGXPMissRecord &r = ring[seq % cap];
        // A skipped slot still counts towards n and no older record replaces it, so the list can
        // be shorter than the count asked for.
        if (r.seq != seq) continue;
        appendf(s,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                "\"live\":%u,\"reason\":\"%s\"}",
                first ? "" : ",", u(r.seq), r.address, r.value, r.stored, r.flags, r.current,
                kReason[r.reason <= 4 ? r.reason : 0]);
        // The record at total - n may be skipped, so the comma depends on whether something has
        // been printed and not on the sequence number.
        first = false;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

// The reply shows the statistics from before "reset" and "exact" act.
void handle_nclip_stats(int id, const char *line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    std::vector<GteNclipStat> funcs(256), sites(256);
    // The returned counts are used as indexes into the 256-entry vectors, so they are held to 0 to
    // 256 whatever the call returns.
    const int nf = clamp_int(gte_nclip_func_stats(funcs.data(), 256), 0, 256);
    const int ns = clamp_int(gte_nclip_site_stats(sites.data(), 256), 0, 256);
    // Both tables share this layout: key, calls, disagreements, third and frame, as arrays without
    // names. A client reads them by position.
    auto list = [](std::string &o, const std::vector<GteNclipStat> &v, int n) {
        for (int i = 0; i < n; i++) {
            const GteNclipStat &e = v[static_cast<size_t>(i)];
            appendf(o, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", e.key, e.calls, e.disagreements, e.third, e.frame);
        }
    };
    std::string s;
    appendf(s,
            "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
            "\"disagreements\":%llu,\"funcs\":[",
            id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), u(hits), u(fallbacks), u(disagreements));
    list(s, funcs, nf);
    s += "],\"sites\":[";
    list(s, sites, ns);
    s += "]}";
    debug_server_send_line(s.c_str());
    if (json_get_int(line, "reset", 0)) gte_nclip_stats_reset();
    // exact is changed only when given and not negative, so a plain query can't switch the mode.
    const int exact = json_get_int(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact ? 1 : 0);
}

// Each ring dump sizes its buffer from the clamped count, here 720 bytes an entry plus 256. The
// default of 64 gives 46336 bytes.
void handle_gte_latch_dump(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 256);
    const std::string e = gte_ring_text(gte_latch_dump_json, static_cast<size_t>(count) * 720 + 256, count, 1);
    if (e.empty()) return debug_server_send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":%u,\"emitted\":0,\"entries\":%s}", id,
                          gte_latch_total(), e.c_str());
}

// The unit here is frames at 96 bytes each, so the default of 120 needs 11776 bytes and the
// maximum of 512 needs 49408.
void handle_gte_frame_stats(int id, const char *line) {
    const int frames = clamp_int(json_get_int(line, "frames", 120), 1, 512);
    const std::string e = gte_ring_text(gte_fstat_dump_json, static_cast<size_t>(frames) * 96 + 256, frames, 1);
    if (e.empty()) return debug_server_send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":0,\"frames\":%s}", id, e.c_str());
}

// newest is on unless the line gives 0, and is reduced to 0 or 1 before it is passed on.
void handle_gte_intpl_dump(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 512);
    const int newest = json_get_int(line, "newest", 1) ? 1 : 0;
    const int offset = json_get_int(line, "offset", 0);
    (void)json_get_int(line, "frame", -1);
    const std::string e = gte_ring_text(gte_intpl_ring_dump_json, static_cast<size_t>(count) * 420 + 512, count, newest);
    if (e.empty()) return debug_server_send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"emitted\":0,\"offset\":%d,\"entries\":%s}", id,
                          gte_intpl_ring_total(), offset < 0 ? 0 : offset, e.c_str());
}

// The largest of these dumps: 4096 entries at 720 bytes plus 512 come to 2949632 bytes, so the
// clamp on count also bounds the allocation.
void handle_gte_ring_dump(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 4096);
    const int newest = json_get_int(line, "newest", 1) ? 1 : 0;
    const std::string e = gte_ring_text(gte_rtp_ring_dump_json, static_cast<size_t>(count) * 720 + 512, count, newest);
    if (e.empty()) return debug_server_send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"emitted\":0,\"entries\":%s}", id,
                          gte_rtp_ring_total(), e.c_str());
}
