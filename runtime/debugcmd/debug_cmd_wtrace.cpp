// Write-trace commands. The four write traces (main, boot, transition,
// all writes) have no recorder in this build: the write-check hook is
// empty, so every total stays 0, the listings answer the empty shapes
// after checking their arguments, and the main trace's armed ranges are
// kept for the day a recorder reads them (the developers' guide lists
// these inert commands).
#include "debugcmd/debug_handlers.h"

#include <initializer_list>

#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"

namespace {

// Capacity of the main trace's range list. The preset fills 22 slots, which leaves 42 for
// handle_wtrace_arm.
constexpr int kRangeSlots = 64;
// Only reported as "capacity" in the statistics replies; no storage of these sizes is set aside
// here.
constexpr unsigned kMainRing = 262144u, kBootRing = 262144u, kTransRing = 1048576u, kAllRing = 4194304u;

// The main trace's ranges, preset at start to the game's watched words.
struct WriteRanges {
    // Element i of lo belongs with element i of hi. Slots past the listed values start at zero and
    // lie outside count.
    uint32_t lo[kRangeSlots] = {0x79EB0,  0x79DF0,  0xE044,  0x66940, 0x1B6810, 0x7514,  0x7528,  0x755A,
                                0x7520,   0x74A4,   0x75C0,  0x74B8,  0x72F0,   0xB9D0,  0x66BC0, 0x97420,
                                0xB4E2C,  0xB4E50,  0xB4ECC, 0xE3880, 0x13AF50, 0x7260};
    uint32_t hi[kRangeSlots] = {0x79EC0,  0x79E04,  0xE054,  0x66954, 0x1B6830, 0x7518,  0x7530,  0x755C,
                                0x7524,   0x74A8,   0x75C8,  0x74C0,  0x72F4,   0xB9F0,  0x66BD0, 0x97430,
                                0xB4E40,  0xB4E68,  0xB4ED4, 0xE3888, 0x13AF60, 0x7270};
    // Slots 0 to count - 1 are live. Adding or removing a preset means changing lo, hi and this
    // number together.
    int count = 22;
    // The boot and transition traces start with one range each; the
    // environment's ranges are not read in this build.
    int boot_count = 1, trans_count = 1;
} s_w;

void ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// lo and hi, both required, masked to physical.
bool read_range(int id, const char *line, uint32_t *lo, uint32_t *hi) {
    // The bounds are read in order and the first problem is answered at once, so a false result
    // means the reply has been sent and the caller must simply return.
    const int rlo = arg_hex(line, "lo", lo);
    if (rlo == ARG_ABSENT) {
        debug_server_send_error(id, "missing lo");
        return false;
    }
    if (arg_refuse_hex(id, rlo, "lo")) return false;
    const int rhi = arg_hex(line, "hi", hi);
    if (rhi == ARG_ABSENT) {
        debug_server_send_error(id, "missing hi");
        return false;
    }
    if (arg_refuse_hex(id, rhi, "hi")) return false;
    *lo &= 0x1FFFFFFFu;
    *hi &= 0x1FFFFFFFu;
    // Both bounds are now physical: 0x80079EB0 comes back as 0x00079EB0, so any segment alias of
    // an address gives the same range.
    return true;
}

// Only checks the filters: the parsed values are dropped, as there are no entries to filter.
// Stopping at the first bad key keeps it to one error reply. Every caller in this file passes an
// empty hex_keys list.
bool filters_ok(int id, const char *line, std::initializer_list<const char *> hex_keys) {
    uint32_t v = 0;
    uint64_t q = 0;
    for (const char *k : {"addr_lo", "addr_hi"})
        if (arg_refuse_hex(id, arg_hex(line, k, &v), k)) return false;
    for (const char *k : hex_keys)
        if (arg_refuse_hex(id, arg_hex(line, k, &v), k)) return false;
    return !arg_refuse_num(id, arg_u64(line, "seq_lo", &q), "seq_lo");
}

} // namespace

// Assigning a new object runs the member initialisers again, which restores the preset ranges and
// the counts in one step.
void debug_cmd_wtrace_reset(void) { s_w = WriteRanges{}; }

void handle_wtrace_range(int id, const char *line) {
    uint32_t lo = 0, hi = 0;
    if (!read_range(id, line, &lo, &hi)) return;
    // Replaces the whole list, not just slot 0, because count drops to 1 and the later slots stop
    // being live.
    s_w.lo[0] = lo;
    s_w.hi[0] = hi;
    // Equal bounds disarm the trace. They are compared after masking, so 0x80001000 with
    // 0xA0001000 also counts as equal and leaves no range.
    s_w.count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_arm(int id, const char *line) {
    uint32_t lo = 0, hi = 0;
    if (!read_range(id, line, &lo, &hi)) return;
    // Tested after the arguments, so a malformed request gets its own error even when the list is
    // full.
    if (s_w.count >= kRangeSlots) return debug_server_send_error(id, "max ranges reached");
    const int slot = s_w.count++;
    s_w.lo[slot] = lo;
    s_w.hi[slot] = hi;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_wtrace_disarm(int id, const char *line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= s_w.count) return debug_server_send_error(id, "invalid slot");
    // Closes the gap so the live slots stay contiguous. Slots above the removed one are
    // renumbered: after slot 3 goes, the old slot 4 answers as 3, so a client removing several
    // should work from the highest down.
    for (int i = slot; i + 1 < s_w.count; i++) {
        s_w.lo[i] = s_w.lo[i + 1];
        s_w.hi[i] = s_w.hi[i + 1];
    }
    s_w.count--;
    ok(id);
}

void handle_wtrace_disarm_all(int id, const char *) {
    // The bounds stay in the arrays, but with count at 0 they are neither listed nor removable,
    // and the next arm starts again at slot 0.
    s_w.count = 0;
    ok(id);
}

void handle_wtrace_ranges(int id, const char *) {
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_w.count);
    for (int i = 0; i < s_w.count; i++)
        debug_listing_item(&l, "{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_w.lo[i], s_w.hi[i]);
    debug_listing_end(&l, "}");
}

// The four resets leave the ranges alone. Only debug_cmd_wtrace_reset brings the preset back.
void handle_wtrace_reset(int id, const char *) { ok(id); }
void handle_wtrace_boot_reset(int id, const char *) { ok(id); }
void handle_wtrace_trans_reset(int id, const char *) { ok(id); }
void handle_wtrace_all_reset(int id, const char *) { ok(id); }

void handle_wtrace_stats(int id, const char *) {
    // The range count is the live one, so it follows arm, disarm and range requests even though
    // the totals are constant.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}", id,
        kMainRing, s_w.count);
}

void handle_wtrace_boot_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":%u,\"newest_seq\":0,"
                          "\"ranges\":%d,\"full\":false,\"env_ranges\":0,\"env_error\":\"\"}",
                          id, kBootRing, s_w.boot_count);
}

void handle_wtrace_trans_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0,"
                          "\"ranges\":%d,\"env_ranges\":0,\"env_error\":\"\"}",
                          id, kTransRing, s_w.trans_count);
}

void handle_wtrace_all_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0}", id,
                          kAllRing);
}

void handle_wtrace_dump(int id, const char *line) {
    // These defaults cover the full 32-bit space. The bounds are echoed as given, without the
    // physical masking applied to ranges.
    uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    if (!filters_ok(id, line, {}) || arg_refuse_hex(id, arg_hex(line, "pc_lo", &pc_lo), "pc_lo") ||
        arg_refuse_hex(id, arg_hex(line, "pc_hi", &pc_hi), "pc_hi"))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\",\"pc_hi\":"
                          "\"0x%08X\",\"entries\":[],\"emitted\":0}",
                          id, pc_lo, pc_hi);
}

void handle_wtrace_boot_dump(int id, const char *line) {
    if (!filters_ok(id, line, {})) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_wtrace_trans_dump(int id, const char *line) {
    if (!filters_ok(id, line, {})) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

// Shares the transition dump because both accept the same filters and answer the same empty shape.
void handle_wtrace_all_dump(int id, const char *line) { handle_wtrace_trans_dump(id, line); }

// Filters are checked here as in the dumps, so a malformed one is an error and not an empty
// summary.
void handle_wtrace_boot_summary(int id, const char *line) {
    if (!filters_ok(id, line, {})) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}", id);
}
