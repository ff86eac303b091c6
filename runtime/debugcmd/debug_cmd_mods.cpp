// Mod, resident-pack and launch-timing commands: the mod runtime's
// counters and command channel (mods/mod_guest_access.h), the function
// overrides (mods/func_override.h) and the launch-timing ring
// (config/launch_timing.h), and the resident packs' two reports
// (mods/mod_resident.h). Every text that comes from a mod goes through the
// escaper, so a name with a quote still parses.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/launch_timing.h"
#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "mods/func_override.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_resident.h"

namespace {

// Length of the three parallel arrays in handle_mod_counters; counters past it are not listed.
constexpr int kCounters = 128;

// The reply text of a mod command: escaped as any JSON string, except that
// a line feed is written \n and other control characters are dropped; at
// most 2045 characters, never ending inside an escape or a character.
void escape_reply(char *out, size_t cap, const char *in) {
    // Works line by line: characters gather in a buffer until a line feed or the end, then that
    // line is escaped and appended. A null input counts as empty text, and the output is
    // terminated from the start.
    if (!out || !cap) return;
    // room includes the terminator: a cap of 2048 gives 2046, and a cap of 100 gives 100.
    const size_t room = (cap - 1 < 2045 ? cap - 1 : 2045) + 1;
    size_t at = 0;
    out[0] = '\0';
    std::string line, piece;
    for (const char *p = in ? in : "";; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c && c != '\n') {
            // The character is unsigned, so bytes from 0x80 up, as in UTF-8 text, are kept and not
            // taken for control characters.
            if (c >= 0x20) line += static_cast<char>(c);
            continue;
        }
        // One line escaped whole; when it does not fit, the part that does
        // ends the text.
        piece.assign(line.size() * 6 + 1, '\0');
        const size_t n = json_escape_string(piece.data(), piece.size(), line.c_str());
        if (at + n + 1 > room) {
            json_escape_string(out + at, room - at, line.c_str());
            return;
        }
        std::memcpy(out + at, piece.data(), n + 1);
        at += n;
        // Another separator needs two characters and a terminator. When they do not fit, the text
        // ends cleanly after the line just copied.
        if (!c || at + 3 > room) return;
        // Three bytes are copied but at moves by two, so the next piece overwrites the terminator.
        // The input a, line feed, b thus becomes the four characters a, \, n, b.
        std::memcpy(out + at, "\\n", 3);
        at += 2;
        line.clear();
    }
}

} // namespace

// One snapshot call fills the names, counts and last frames, so entry i of each array belongs to
// the same counter. The overflow number travels in the closing text, after the list.
void handle_mod_counters(int id, const char *) {
    const char *names[kCounters] = {};
    uint64_t counts[kCounters] = {}, stamps[kCounters] = {};
    uint64_t overflow = 0;
    const int n = psx_mod_counters_snapshot(names, counts, stamps, kCounters, &overflow);
    const int shown = n < kCounters ? n : kCounters;
    DebugListing l;
    debug_listing_begin(&l, size_t(shown) * 160 + 256, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id,
                        static_cast<unsigned long long>(s_frame_count));
    for (int i = 0; i < shown; i++) {
        char name[96];
        json_escape_string(name, sizeof name, names[i]);
        if (!debug_listing_item(&l, "{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", name,
                                static_cast<unsigned long long>(counts[i]), static_cast<unsigned long long>(stamps[i])))
            break;
    }
    debug_listing_end(&l, ",\"overflow\":%llu}", static_cast<unsigned long long>(overflow));
}

// Commands are registered only by the mods compiled into the program
// (the registration has no road from a package), so a name reaches no
// other code.
void handle_mod_cmd(int id, const char *line) {
    // args starts empty, so a request without "args" runs the command with an empty string.
    char name[64], args[1024] = "";
    size_t needed = 0;
    if (!json_get_str_n(line, "name", name, sizeof name, &needed) || !name[0])
        return debug_server_send_error(id, "name required");
    // needed is the full length of the value, not the part that was stored. A 64-character name is
    // refused here, so a shortened name cannot match some other command.
    if (needed >= sizeof name) return debug_server_send_error(id, "name is longer than 63 characters");
    if (json_get_str_n(line, "args", args, sizeof args, &needed) && needed >= sizeof args)
        return debug_server_send_error(id, "args is longer than 1023 characters");
    char reply[1024];
    const int r = psx_mod_run_command(name, args, reply, sizeof reply);
    // Only -1 is read as an unknown name; any other result, negative ones included, goes back to
    // the client in "result".
    if (r == -1) return debug_server_send_error(id, "unknown mod command");
    char text[2048];
    escape_reply(text, sizeof text, reply);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, r, text);
}

void handle_resident_status(int id, const char *) {
    // The report grows until it fits: 4 KiB, then four times as much, six sizes.
    std::vector<char> text;
    uint32_t size = 4096;
    // The sizes run from 4 KiB to 4 MiB. A zero return from the report is taken as "did not fit"
    // whatever its cause, so every such failure ends in the same error.
    for (int attempt = 0; attempt < 6; attempt++, size *= 4) {
        try {
            text.assign(size, '\0');
        } catch (const std::bad_alloc &) {
            return debug_server_send_error(id, "alloc failed");
        }
        // The report is inserted as it stands, so it must be a complete JSON value.
        if (psx_resident_status_json(text.data(), size))
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"packs\":%s}", id, text.data());
    }
    debug_server_send_error(id, "resident status too large");
}

void handle_resident_events(int id, const char *line) {
    const int count = json_get_int(line, "count", 4096);
    // A zero or negative count is refused, not raised to 1 as in commands that clamp.
    if (count <= 0) return debug_server_send_error(id, "count must be positive");
    int lo = json_get_int(line, "frame_lo", 0);
    if (lo < 0) lo = 0;
    const int hi = json_get_int(line, "frame_hi", -1);
    // A negative or absent "frame_hi" means no upper limit, while 0 is a real limit. The lower
    // bound has no such special value: below 0 it becomes 0.
    const uint64_t highest = hi < 0 ? UINT64_MAX : static_cast<uint64_t>(hi);
    // 64 KiB, then four times as much, five sizes; the report's own fields
    // follow "ok" (its opening brace dropped).
    std::vector<char> text;
    // The largest of the five sizes is 16 MiB.
    uint32_t size = 64u << 10;
    for (int attempt = 0; attempt < 5; attempt++, size *= 4) {
        try {
            text.assign(size, '\0');
        } catch (const std::bad_alloc &) {
            return debug_server_send_error(id, "alloc failed");
        }
        // The closing brace of the report closes the whole reply: {"a":1} for id 7 is sent as
        // {"id":7,"ok":true,"a":1}. The test for the opening brace guards the skipped first
        // character.
        if (psx_resident_events_json(text.data(), size, static_cast<uint64_t>(lo), highest,
                                     static_cast<uint32_t>(count)) &&
            text[0] == '{')
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s", id, text.data() + 1);
    }
    debug_server_send_error(id, "resident events too large");
}

void handle_func_override(int id, const char *) {
    DebugListing l;
    debug_listing_begin(&l, 16127, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, func_override_count());
    for (int i = 0; i < func_override_count(); i++) {
        // The raw name has at most 63 characters, which at six each need 379 bytes, so the escaped
        // name fits.
        char raw[64], name[400];
        uint32_t addr = 0, guarded = 0;
        uint64_t calls = 0, misses = 0;
        int32_t credit = 0;
        // The loop ends early when an index has no override, so the list can be shorter than
        // "count", which was read beforehand.
        if (!func_override_get_ex(i, raw, sizeof raw, &addr, &calls, &misses, &guarded, &credit)) break;
        json_escape_string(name, sizeof name, raw);
        char cr[16];
        // A negative credit is sent as the string "self" and any other as a bare number, so a
        // client must accept both types in this field.
        if (credit < 0)
            std::snprintf(cr, sizeof cr, "\"self\"");
        else
            std::snprintf(cr, sizeof cr, "%d", credit);
        if (!debug_listing_item(&l,
                                "{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%u,"
                                "\"credit\":%s}",
                                name, addr, static_cast<unsigned long long>(calls),
                                static_cast<unsigned long long>(misses), guarded, cr))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_host_launch_timings(int id, const char *line) {
    using namespace QuorvalenV4;
    // Clamped to the ring's capacity, which also bounds the vector below.
    const int count = clamp_int(json_get_int(line, "count", 256), 1, HostLaunchTimingRing::kCapacity);
    std::vector<HostLaunchTimingRecord> r(static_cast<size_t>(count));
    uint64_t total = 0, overwritten = 0;
    // Only the first n records are filled; the loop goes by n and not by the requested count.
    const uint32_t n = host_launch_timing_snapshot(r.data(), static_cast<uint32_t>(count), &total, &overwritten);
    DebugListing l;
    debug_listing_begin(&l, size_t(n) * 1536 + 512,
                        "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,"
                        "\"capacity\":%u,\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
                        id, HostLaunchTimingRing::kCapacity, static_cast<unsigned long long>(total),
                        static_cast<unsigned long long>(overwritten));
    for (uint32_t i = 0; i < n; i++) {
        const HostLaunchTimingRecord &e = r[i];
        char label[sizeof e.label + 1], detail[sizeof e.detail + 1], pkg[385], feat[385], stage[64];
        // The fixed fields may be full to the last byte, so each is copied whole into a buffer one
        // byte longer and terminated there before it is treated as a string.
        std::memcpy(label, e.label, sizeof e.label);
        label[sizeof e.label] = '\0';
        std::memcpy(detail, e.detail, sizeof e.detail);
        detail[sizeof e.detail] = '\0';
        json_escape_string(pkg, sizeof pkg, label);
        json_escape_string(feat, sizeof feat, detail);
        json_escape_string(stage, sizeof stage, host_launch_timing_stage_name(static_cast<uint32_t>(e.stage)));
        // "scope_id" and "parent_id" describe the nesting. A parent's duration includes that of
        // its children, as the header's flag says, so adding up all entries counts time twice.
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                                "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\","
                                "\"labels_truncated\":%u}",
                                static_cast<unsigned long long>(e.sequence), static_cast<unsigned long long>(e.scope_id),
                                static_cast<unsigned long long>(e.parent_id), stage,
                                static_cast<unsigned long long>(e.start_us),
                                static_cast<unsigned long long>(e.duration_us), e.succeeded, pkg, feat,
                                (e.flags & HOST_LAUNCH_LABEL_CUT) ? 1u : 0u))
            break;
    }
    debug_listing_end(&l, "}");
}
