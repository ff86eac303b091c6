// Widescreen commands: the target aspect and the GTE's squash, native wide
// and its projection correction, culling margins, HUD tagging, backdrop
// stretching, the dome and far-threshold tweaks, per-site statistics, the
// UI-grouping and backdrop rings, the primitive census, the whole wide
// surface as a picture, the batch-break sites and the zett background
// fix. A switch left at -1 (or absent) keeps its value.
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
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "gpu/gpu_render.h"
#include "gte/gte_diag.h"
#include "gte/gte_projection.h"
#include "video/host_look.h"
#include "widescreen/widescreen.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_prepass.h"
#include "widescreen/ws_sites.h"

namespace {

// The %llu conversions in the replies take exactly unsigned long long, while uint64_t is unsigned
// long on some platforms. A counter passed through a variadic call has to have the matching type,
// so each one goes through this cast.
unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

// Marks an absent argument where negative values are meaningful and -1 cannot stand for "not
// given", as in the far threshold and the backdrop margin. A client that sends this very number is
// treated as having sent nothing.
constexpr int kLeave = -123456789;

} // namespace

void handle_ws_aspect(int id, const char *line) {
    // Both terms default to 0, so a missing one is refused by the same test as a zero or negative
    // one, before the GTE is touched.
    const int num = json_get_int(line, "num", 0), den = json_get_int(line, "den", 0);
    if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// Two kinds of request share this command. A fixed aspect must pass the range and ratio test; an
// adaptive one ignores that test and may leave both terms out, since 0 is accepted there.
void handle_display_aspect(int id, const char *line) {
    const int num = json_get_int(line, "num", 0), den = json_get_int(line, "den", 0);
    const int adaptive = json_get_int(line, "adaptive", 0) ? 1 : 0;
    // The ratio is compared by cross-multiplying, which keeps it in whole numbers: 16:9 gives 48
    // >= 36 and passes, 4:3 gives 12 >= 12 and passes, 5:4 gives 15 >= 16 and fails. The range
    // tests come first, so the products stay small.
    const bool fixed_ok = num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
    // Negative terms are refused in adaptive mode too, because the cast to unsigned would turn
    // them into huge values. The setter runs last, only for arguments that passed, and its own
    // refusal gives the same error text.
    if ((!adaptive && !fixed_ok) || (adaptive && (num < 0 || den < 0)) ||
        !psx_debug_display_aspect(static_cast<unsigned>(num), static_cast<unsigned>(den), adaptive))
        return debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_ws_nw(int id, const char *line) {
    // With neither argument the command only reports. Both switches are applied before any state
    // is read, so the reply describes the result of this request.
    const int on = json_get_int(line, "on", -1), pc = json_get_int(line, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on ? 1 : 0);
    if (pc >= 0) psx_mod_set_native_wide_projection_correction(pc ? 1 : 0);
    WsDebugInfo w{};
    gpu_ws_get_debug(&w);
    uint64_t vertices = 0;
    const int correction = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, psx_ws_get_native_wide(), w.mode, w.nw_extra, correction, u(vertices),
                          u(gpu_ws_native_wide_nclip_rescues()), u(gl_renderer_wide_triangle_recovery_count()));
}

void handle_ws_margin(int id, const char *line) {
    // The default lies far below -1 so that a missing value can be told from -1, which is a real
    // request to clear the override.
    const int v = json_get_int(line, "value", -1000000);
    if (v < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(v);
    // Read after the override is set. Only "override" in the reply echoes the request; the margins
    // and the active flag come from this structure.
    WsDebugInfo w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
                          "\"active\":%d}",
                          id, v, w.x_margin, w.activation_margin, w.active);
}

void handle_ws_hud_mode(int id, const char *line) {
    const int v = json_get_int(line, "tag_rects", -1);
    if (v < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
    // The reply carries what the setter returned, not what the client asked for, so the two can be
    // compared. Any positive tag_rects counts as 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, gpu_ws_set_nw_hud_tag_rects(v ? 1 : 0) ? 1 : 0);
}

void handle_ws_dome(int id, const char *line) {
    // Unlike the other switches here, absent arguments are not left alone: each call sets all
    // three values. A bare command turns the expansion on at 16/9, and a request with only "on"
    // puts the ratio back to 16/9.
    const int on = json_get_int(line, "on", 1) ? 1 : 0, num = json_get_int(line, "num", 16),
              den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on, num, den);
}

void handle_ws_dome_probe(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), thr = json_get_int(line, "thr", -1);
    // The probe is switched only when "on" is given, and a missing or negative threshold becomes
    // 0. The dump below runs either way, so a bare command reads the counts without changing the
    // switch.
    if (on >= 0) gte_dome_probe(on, thr > 0 ? thr : 0);
    int32_t sites[48] = {}, counts[48] = {}, max_sz[48] = {};
    int n = gte_dome_probe_dump(sites, counts, max_sz, 48);
    // The count is forced into 0..48 before it sizes the vector and bounds the loops, because the
    // three arrays hold 48 entries.
    if (n < 0) n = 0;
    if (n > 48) n = 48;
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) order[static_cast<size_t>(i)] = i;
    // Insertion sort of the indices, highest count first, leaving the three parallel arrays in
    // place. The strict comparison keeps ties in dump order: counts 5, 9, 9 start as 0 1 2, become
    // 1 0 2 and end as 1 2 0.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && counts[order[static_cast<size_t>(j)]] > counts[order[static_cast<size_t>(j - 1)]]; j--)
            std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(j - 1)]);
    std::string list;
    // The length is tested before an entry is added, so the last one may run past the limit but is
    // never cut in half. An entry takes at most 57 characters, so 48 of them stay under 2800 and
    // the limit matters only if the arrays grow.
    for (int k = 0; k < n && list.size() <= 4015; k++) {
        const int i = order[static_cast<size_t>(k)];
        appendf(list, "%s{\"ra\":\"0x%08X\",\"n\":%d,\"max_sz\":%d}", k ? "," : "", static_cast<uint32_t>(sites[i]),
                counts[i], max_sz[i]);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[%s]}", id, n, list.c_str());
}

void handle_ws_far_threshold(int id, const char *line) {
    const int t = json_get_int(line, "t", kLeave);
    if (t != kLeave) gte_ws_set_far_threshold(t);
    int32_t mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    // With no samples the minimum is reported as 0, whatever the statistics call left in mn.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%d,"
                          "\"sz_far\":%d}",
                          id, gte_ws_get_far_threshold(), n ? mn : 0, mx, n, far);
}

void handle_ws_backdrop_margin(int id, const char *line) {
    const int m = json_get_int(line, "m", kLeave);
    // Stored within the backdrop x range (0..0x7FFF), so value +/- margin
    // cannot overflow; every negative other than -2 is whole-row.
    if (m != kLeave) ws_site_settings()->backdrop_margin = m == -2 ? -2 : m < 0 ? -1 : m > 0x7FFF ? 0x7FFF : m;
    // Read back from the settings so that the reply shows the stored value: a request of 100000
    // answers 32767 and "widen-cols", -7 answers -1 and "whole-row", and 0 answers "off".
    const int v = ws_site_settings()->backdrop_margin;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v,
                          v == -2 ? "adaptive" : v < 0 ? "whole-row" : v > 0 ? "widen-cols" : "off");
}

namespace {

// Appends one "dbg" member with neither a leading comma nor an enclosing brace. The caller must
// have an object open and a comma already written, and must close the object afterwards.
void stretch_dbg(std::string &out) {
    uint64_t applied = 0, prims = 0;
    int32_t cur = 0, base = 0, width = 0, off = 0;
    gl_renderer_backdrop_stretch_diag(&applied, &prims, &cur, &base, &width, &off);
    uint32_t src_lo = 0, src_hi = 0;
    ws_backdrop_source_range(&src_lo, &src_hi);
    // The engine keeps no backdrop address range of its own: bd_lo and
    // bd_hi read 0.
    appendf(out,
            "\"dbg\":{\"applied\":%llu,\"prims\":%llu,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,"
            "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}",
            u(applied), u(prims), cur, base, width, off, 0u, 0u, src_lo, src_hi);
}

} // namespace

void handle_ws_backdrop_stretch(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1),
              thresh = json_get_int(line, "thresh", -1), mode = json_get_int(line, "mode", -1);
    if (on >= 0) ws_config.bd_stretch = on;
    if (pct >= 0) ws_config.bd_stretch_pct = pct;
    // Called even when both arguments are absent, relying on -1 to keep the current value. The
    // read-back that follows then gives the reply the mode and threshold in force.
    gl_renderer_backdrop_phase_set(mode, thresh);
    int m = 0, t = 0;
    gl_renderer_backdrop_phase_get(&m, &t);
    std::string s;
    // This opening ends in a comma because stretch_dbg writes its member directly after it.
    appendf(s, "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,", id, ws_config.bd_stretch,
            ws_config.bd_stretch_pct, t, m);
    stretch_dbg(s);
    s += "}";
    debug_server_send_line(s.c_str());
}

void handle_ws_dbg_stretch(int id, const char *line) {
    uint32_t lo = 0, hi = 0, clut = 0;
    // All three values are parsed, and the bad ones refused, before anything is stored, so a
    // request with one malformed number changes nothing. An absent one passes the refusal and is
    // skipped further down.
    const int rlo = arg_hex_text(line, "lo", 39, &lo), rhi = arg_hex_text(line, "hi", 39, &hi),
              rclut = arg_hex_text(line, "clut", 39, &clut);
    if (arg_refuse_hex(id, rlo, "lo") || arg_refuse_hex(id, rhi, "hi") || arg_refuse_hex(id, rclut, "clut")) return;
    const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
    WsBackdropClassifier &d = *ws_backdrop_classifier();
    // Giving a mode, 0 included, also turns the backdrop stretch on and selects phase mode 1,
    // leaving the phase threshold as it was. The other arguments have no such side effect.
    if (mode >= 0) {
        d.mode = mode;
        ws_config.bd_stretch = 1;
        gl_renderer_backdrop_phase_set(1, -1);
    }
    if (pct >= 0) ws_config.bd_stretch_pct = pct;
    // Addresses are kept as physical ones: the mask drops the top three segment bits, so
    // 0x80010000 is stored as 0x00010000.
    if (rlo == ARG_OK) d.lo = lo & 0x1fffffffu;
    if (rhi == ARG_OK) d.hi = hi & 0x1fffffffu;
    if (rclut == ARG_OK) d.clut = clut & 0xFFFFu;
    uint64_t applied = 0;
    // Only the applied count is wanted here, so the other five outputs are passed as null.
    gl_renderer_backdrop_stretch_diag(&applied, nullptr, nullptr, nullptr, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%llu}",
                          id, d.mode, ws_config.bd_stretch, ws_config.bd_stretch_pct, d.lo, d.hi, d.clut, d.matches,
                          d.tagged, u(applied));
}

void handle_ws_tag_stats(int id, const char *) {
    uint64_t hud[6] = {}, bg[6] = {}, roles[2][6] = {};
    gpu_ws_get_tag_stats(hud, bg);
    gpu_ws_get_role_stats(roles[0], roles[1]);
    // Six counters each: calls, refusals, hits, stale lookups, the frame of
    // the last hit and of the last accepted tag; no guard check is counted.
    auto obj = [](std::string &o, const char *name, const uint64_t *c) {
        // The last two arguments are swapped on purpose: the array holds the hit frame at 4 and
        // the tag frame at 5, while the reply names the tag frame first. Each object begins with
        // its own comma, so the text before it must not end in one.
        appendf(o,
                ",\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":0,"
                "\"last_tag_frame\":%llu,\"last_hit_frame\":%llu}",
                name, u(c[0]), u(c[1]), u(c[2]), u(c[3]), u(c[5]), u(c[4]));
    };
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"frame\":%llu", id, u(s_frame_count));
    obj(s, "hud", hud);
    obj(s, "background", bg);
    obj(s, "hud_roles", roles[0]);
    obj(s, "world_roles", roles[1]);
    s += "}";
    debug_server_send_line(s.c_str());
}

void handle_ws_aspect_cone_site(int id, const char *line) {
    uint32_t addr = 0;
    const int r = arg_hex_text(line, "address", 31, &addr);
    if (r == ARG_ABSENT) return debug_server_send_error(id, "missing address");
    if (arg_refuse_hex(id, r, "address")) return;
    // The record is packed: a 32-bit address followed directly by eight 64-bit counters, 68 bytes
    // in all.
    unsigned char rec[4 + 8 * 8] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(addr & 0x1fffffffu, rec))
        return debug_server_send_error(id, "aspect-cone site not configured");
    uint32_t a = 0;
    uint64_t c[8];
    // The counters start at offset 4, which is not aligned for 64-bit access, so they are copied
    // out instead of being read through a cast pointer.
    std::memcpy(&a, rec, 4);
    std::memcpy(c, rec + 4, sizeof c);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, a, u(c[0]), u(c[1]), u(c[2]), u(c[3]), u(c[4]), u(c[5]), u(c[6]), u(c[7]));
}

void handle_ws_backdrop_ring(int id, const char *) {
    std::string text;
    // A failed allocation throws, and catching it here turns it into an error reply instead of
    // letting it leave the handler.
    try {
        text.assign(65536, '\0');
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    // When nothing was written the text is made empty. The buffer keeps its full size with zero
    // padding, so it is handed on as a C string that ends at the first zero.
    if (psx_ws_backdrop_ring_json(&text[0], static_cast<int>(text.size())) <= 0) text[0] = '\0';
    send_members(id, text.c_str());
}

void handle_ws_ui_groups(int id, const char *) {
    std::string text;
    try {
        // The same pattern as the backdrop ring with a larger buffer, 512 KiB, whose size is
        // passed on without narrowing to int.
        text.assign(512 * 1024, '\0');
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    if (psx_ws_ui_groups_json(&text[0], text.size()) <= 0) text[0] = '\0';
    send_members(id, text.c_str());
}

void handle_ws_census(int id, const char *line) {
    char action[8];
    size_t needed = 0;
    // The needed length must fit the buffer, so a longer word that was cut is not taken for an
    // action. Any other word falls through to the dump, which then asks for start and end.
    if (json_get_str_n(line, "action", action, sizeof action, &needed) && needed < sizeof action &&
        (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
        // Only "on" and "off" reach this point, and their second letter tells them apart.
        const int on = gpu_ws_census_set(action[1] == 'n' ? 1 : 0);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                     u(gpu_ws_census_seq()));
    }
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end (or action on|off)");
    char path[256], err[320];
    if (!debug_client_path_arg(line, "out", "psx_census.csv", path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    // The census writes a plain file name inside the diagnostics folder.
    if (std::strchr(path, '/') || !debug_client_path_check(path, err, sizeof err))
        return debug_server_send_error(id, "census dump: cannot open file");
    const int64_t rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), path);
    // Only a negative result is a failure; a range that holds no rows still answers ok with rows
    // 0.
    if (rows < 0) return debug_server_send_error(id, "census dump: cannot open file");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%lld,\"path\":\"%s\",\"seq\":%llu}", id,
                          static_cast<long long>(rows), json_escaped(path).c_str(), u(gpu_ws_census_seq()));
}

void handle_wide_full(int id, const char *line) {
    gl_renderer_sync_cpu();
    char path[512];
    // A refused name has already been answered inside client_path, so a second reply here would be
    // one too many.
    if (!client_path(id, line, "path", "psx_wide_full.png", path)) return;
    const int base_x = json_get_int(line, "base_x", 0), alpha = json_get_int(line, "alpha", 0);
    // The capacity is counted in pixels, not bytes: 4194304 pixels of 32 bits take 16 MiB, enough
    // for 2048 by 2048.
    constexpr int kCap = 4194304;
    std::vector<uint32_t> surf;
    try {
        surf.resize(kCap);
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    int w = 0, h = 0;
    // The product is taken in 64 bits because two large sides could overflow an int. Once it
    // passes, w * h fits both the int loop below and the buffer.
    if (gr_wide_dump_full(surf.data(), kCap, &w, &h, base_x) <= 0 || w <= 0 || h <= 0 ||
        static_cast<int64_t>(w) * h > kCap)
        return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    if (alpha)
        for (int i = 0; i < w * h; i++) {
            // Shows the alpha channel as grey by copying the top byte into the three colour bytes:
            // 0x80FF0000 becomes 0x00808080.
            const uint32_t a = surf[static_cast<size_t>(i)] >> 24;
            surf[static_cast<size_t>(i)] = a << 16 | a << 8 | a;
        }
    if (publish_argb(id, path, surf.data(), w, h, static_cast<size_t>(w), "alloc failed"))
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id,
                              json_escaped(path).c_str(), w, h);
}

void handle_batch_sites(int id, const char *) {
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true", id);
    // Pass 0 writes the "tex" list and pass 1 the "flat" list, each with its own length limit
    // measured from where that list began. A zero or negative count leaves an empty list.
    for (int half = 0; half < 2; half++) {
        int32_t codes[128];
        uint64_t counts[128];
        const int n = gl_renderer_batch_sites(half, codes, counts, 128);
        const size_t start = s.size();
        appendf(s, ",\"%s\":[", half ? "flat" : "tex");
        // An entry is at most 35 characters, so 128 of them stay below 4500 and this limit does
        // not shorten a list at the present array size.
        for (int i = 0; i < n && s.size() - start <= 8127; i++)
            appendf(s, "%s[%d,%llu]", i ? "," : "", codes[i], u(counts[i]));
        s += "]";
    }
    s += "}";
    debug_server_send_line(s.c_str());
}

void handle_zett_freshfix(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), validate = json_get_int(line, "validate", 0);
    if (on >= 0) gpu_ws_zett_set_freshfix(on);
    // A total of 0 with bad -1 means that no validation was asked for. When one runs, bad starts
    // at 0, and it runs after the switch is applied.
    int32_t total = 0, bad = -1;
    if (validate > 0) {
        bad = 0;
        total = gpu_ws_zett_validate(&bad);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_zett_freshfix_get(), gpu_ws_zett_refill_cols(), total, bad);
}
