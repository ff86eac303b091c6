// Function and call trace commands: the function-entry trace with its
// armed targets (diag/fntrace.h), the interpreter's call/return watch
// (exec/exec_diag.h), and the function entry/exit rings and the call-focus
// ring, which have no recorder in this build: their listings answer the
// empty shapes and their switches are kept for the day a recorder reads
// them (the developers' guide lists these inert commands).
#include "debugcmd/debug_handlers.h"

#include <cstring>
#include <initializer_list>

#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/exec_diag.h"

namespace {

// Reported as the capacity of both function rings by handle_fn_stats. The number is sent to the
// client as a figure and sizes no buffer in this file.
constexpr unsigned kFnRing = 262144u;
constexpr unsigned kCallFocusRing = 1048576u;

// The function rings' switches (no recorder reads them yet).
struct FnTraceSwitches {
    // The default range runs from 0 to 0xFFFFFFFF. The bounds outlive a command: handle_fn_filter
    // reads them back, so a request that names one bound keeps the other from before.
    uint32_t filter_lo = 0, filter_hi = 0xFFFFFFFFu;
    // handle_fn_filter sets this to 1 and handle_fn_disable sets it to 0. Here it is read for the
    // stats reply alone.
    int active = 0;
} s_fn;

// The window of the entry and exit dumps: every bound is read (and a bad
// one refused) even though the rings hold nothing.
bool fn_window(int id, const char *line, uint64_t *seq_lo, uint64_t *seq_hi) {
    // These locals are scratch. The parsed values are dropped, and the parse is there for its
    // verdict on bad text.
    uint64_t lo = 0, hi = 0;
    uint32_t a = 0;
    // A true result means the bound was refused. The caller then returns without a reply of its
    // own, so the refusal helper has to be the one that answers the client.
    if (arg_refuse_num(id, arg_u64(line, "seq_lo", &lo), "seq_lo")) return false;
    if (arg_refuse_num(id, arg_u64(line, "seq_hi", &hi), "seq_hi")) return false;
    if (arg_refuse_hex(id, arg_hex(line, "addr_lo", &a), "addr_lo")) return false;
    if (arg_refuse_hex(id, arg_hex(line, "addr_hi", &a), "addr_hi")) return false;
    // Raised to the oldest held and lowered to the total, both 0 here.
    *seq_lo = 0;
    *seq_hi = 0;
    return true;
}

// The armed targets as a client sees them: arming every target counts as
// the one target 0xFFFFFFFF, listed first.
int armed_count() { return fntrace_arm_count() + (fntrace_arm_all() ? 1 : 0); }

} // namespace

// The totals are literals. The values that can change between two calls are the filter bounds and
// the active flag.
void handle_fn_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,"
                          "\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":%u,"
                          "\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
                          "\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}",
                          id, kFnRing, kFnRing, s_fn.filter_lo, s_fn.filter_hi, s_fn.active);
}

// Replies ok and changes nothing: the filter bounds and the active flag stay as they were.
void handle_fn_clear(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// The filter bounds are kept, so a later filter command without arguments switches the same range
// back on.
void handle_fn_disable(int id, const char *) {
    s_fn.active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

void handle_fn_filter(int id, const char *line) {
    // Starting from the stored bounds makes an absent key mean "keep the old value", which relies
    // on arg_hex leaving the variable alone when the key is absent.
    uint32_t lo = s_fn.filter_lo, hi = s_fn.filter_hi;
    // Both bounds are parsed into locals before either is stored, so a bad hi cannot leave a new
    // lo paired with an old hi. The || also stops at the first refusal, which keeps it to one
    // error reply.
    if (arg_refuse_hex(id, arg_hex(line, "lo", &lo), "lo") || arg_refuse_hex(id, arg_hex(line, "hi", &hi), "hi"))
        return;
    s_fn.filter_lo = lo;
    s_fn.filter_hi = hi;
    // A request that gets this far switches the filter on, even one that named neither bound.
    s_fn.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}", id, lo, hi);
}

void handle_fn_entry_dump(int id, const char *line) {
    uint64_t lo = 0, hi = 0;
    // On false the refusal has already been reported, so sending here would give the client two
    // replies to one id.
    if (!fn_window(id, line, &lo, &hi)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                          "\"entries\":[],\"emitted\":0}",
                          id, static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi));
}

// The entry reply has no field that tells the two rings apart, so the exit dump can share it,
// bounds check included.
void handle_fn_exit_dump(int id, const char *line) { handle_fn_entry_dump(id, line); }

// Takes no window, so unlike the dump it never refuses a request over a malformed bound.
void handle_fn_entry_tail(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_fntrace_clear(int id, const char *) {
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fntrace_arm_clear(int id, const char *) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The target decides between four outcomes: absent is an error, malformed is refused, zero empties
// the armed list, and another value is armed and echoed with the new count.
void handle_fntrace_arm(int id, const char *line) {
    uint32_t target = 0;
    const int r = arg_hex(line, "target", &target);
    // Absence has to be caught before arg_refuse_hex, which lets an absent key through because
    // most commands treat their keys as optional. Without this test a missing target would stay 0
    // and clear the armed list.
    if (r == ARG_ABSENT) return debug_server_send_error(id, "missing target");
    if (arg_refuse_hex(id, r, "target")) return;
    if (target == 0) {
        fntrace_arm_clear();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    // The cast keeps the bit pattern, so addresses from 0x80000000 up travel as negative ints and
    // 0xFFFFFFFF as -1. The reply prints the unsigned original.
    fntrace_arm(static_cast<int>(target));
    // armed_count() runs after the arming, so the figure takes the new request into account.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%d}", id, target, armed_count());
}

void handle_fntrace_armed(int id, const char *) {
    DebugListing l;
    // n covers the individually armed targets, while the count in the reply adds one for "every
    // target". With two targets and arm-all set, count is 3 and three strings follow.
    const int n = fntrace_arm_count();
    debug_listing_begin(&l, 2048, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id,
                        static_cast<unsigned>(armed_count()));
    if (fntrace_arm_all()) debug_listing_item(&l, "\"0xFFFFFFFF\"");
    // A false return from debug_listing_item ends the loop, yet debug_listing_end still runs so
    // that the JSON gets closed.
    for (int i = 0; i < n; i++)
        if (!debug_listing_item(&l, "\"0x%08X\"", fntrace_arm_get(i))) break;
    debug_listing_end(&l, "}");
}

// Newest first by default; a seq_lo or seq_hi walks that range upward.
void handle_fntrace_dump(int id, const char *line) {
    // The target window is half open, as the test in the loop shows: target_lo is included and
    // target_hi is not. To see one target T, pass target_lo=T and target_hi=T+1.
    uint32_t tlo = 0, thi = 0xFFFFFFFFu;
    uint64_t qlo = 0, qhi = 0;
    if (arg_refuse_hex(id, arg_hex(line, "target_lo", &tlo), "target_lo") ||
        arg_refuse_hex(id, arg_hex(line, "target_hi", &thi), "target_hi"))
        return;
    // The parse results are kept beside the values because an absent seq_lo and a seq_lo of 0
    // differ: the second one selects the upward walk.
    const int rlo = arg_u64(line, "seq_lo", &qlo), rhi = arg_u64(line, "seq_hi", &qhi);
    if (arg_refuse_num(id, rlo, "seq_lo") || arg_refuse_num(id, rhi, "seq_hi")) return;
    // Limits the entries listed, not the records looked at, so a narrow target window may search
    // the whole ring to find its matches.
    const int count = clamp_int(json_get_int(line, "count", 256), 1, static_cast<int>(PSX_FNTRACE_RING_LEN));
    const uint64_t total = fntrace_write_count();
    const uint64_t available = total < PSX_FNTRACE_RING_LEN ? total : PSX_FNTRACE_RING_LEN;
    // Sequence numbers run from 0 to total - 1, and the ring holds the last of them. If the ring
    // held 1000 entries and 1500 had been written, available would be 1000 and oldest 500.
    const uint64_t oldest = total - available;
    const bool range = rlo == ARG_OK || rhi == ARG_OK;
    uint64_t seq_lo = 0, seq_hi = 0;
    if (range) {
        // seq_hi is exclusive. Absent, 0 or beyond the total all mean "up to the newest".
        seq_hi = rhi != ARG_OK || qhi == 0 || qhi > total ? total : qhi;
        seq_lo = rlo == ARG_OK && qlo > oldest ? qlo : oldest;
        // Collapses a reversed window to an empty one. Without it the unsigned seq_hi - seq_lo
        // below would wrap to a huge walk. With total 1500, seq_lo=2000 becomes 1500 and nothing
        // is walked.
        if (seq_lo > seq_hi) seq_lo = seq_hi;
    }
    DebugListing l;
    debug_listing_begin(&l, 4194048,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
                        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
                        static_cast<unsigned long long>(seq_lo), static_cast<unsigned long long>(seq_hi), tlo, thi,
                        static_cast<unsigned>(armed_count()));
    int emitted = 0;
    const uint64_t walk = range ? seq_hi - seq_lo : available;
    for (uint64_t i = 0; i < walk && emitted < count; i++) {
        // With total 1500 the default walk visits 1499, 1498 and so on down to the oldest held,
        // while a range starts at seq_lo and climbs.
        const uint64_t seq = range ? seq_lo + i : total - 1 - i;
        PsxFnTraceEntry e;
        // Entries that cannot be fetched or fall outside the target window are passed over without
        // using up the count.
        if (!fntrace_entry_at(seq, &e) || e.target < tlo || e.target >= thi) continue;
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":"
                                "\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\","
                                "\"frame\":%u}",
                                static_cast<unsigned long long>(seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3,
                                e.sp, e.frame))
            break;
        emitted++;
    }
    debug_listing_end(&l, ",\"emitted\":%d}\n", emitted);
}

// Call-focus totals are constants in the replies below, so there is no state to reset.
void handle_call_focus_reset(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void handle_call_focus_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0}", id,
                          kCallFocusRing);
}

void handle_call_focus_dump(int id, const char *line) {
    uint64_t q = 0;
    uint32_t a = 0;
    // q is overwritten by every key and then ignored. The loop exists so that a malformed bound
    // gets an error and not an empty listing.
    for (const char *k : {"seq_lo", "seq_hi", "frame_lo", "frame_hi"})
        if (arg_refuse_num(id, arg_u64(line, k, &q), k)) return;
    for (const char *k : {"func", "func_lo", "func_hi"})
        if (arg_refuse_hex(id, arg_hex(line, k, &a), k)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,"
                          "\"seq_hi\":0,\"entries\":[],\"emitted\":0}",
                          id);
}

void handle_callret_watch(int id, const char *line) {
    // The note below tells a client to pass disarm=true, so the word is
    // taken as well as a non-zero number.
    char word[8];
    // The number is tried first and the string only when the number is 0 or absent. The eight
    // bytes of word are enough for "true" and its terminator.
    if (json_get_int(line, "disarm", 0) != 0 ||
        (json_get_str(line, "disarm", word, sizeof word) && std::strcmp(word, "true") == 0)) {
        // lo == hi is an empty window, which is what disarmed means here. Resetting seq makes the
        // next listing report total 0, so old records left in the ring are not shown.
        callret_watch()->hi = callret_watch()->lo = 0;
        callret_watch()->seq = 0;
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    }
    uint32_t lo = 0, hi = 0;
    const int rlo = arg_hex(line, "lo", &lo), rhi = arg_hex(line, "hi", &hi);
    if (arg_refuse_hex(id, rlo, "lo") || arg_refuse_hex(id, rhi, "hi")) return;
    // Both bounds are stored even when hi <= lo. That window records nothing, and the reply says
    // so through armed:false and the note.
    if (rlo == ARG_OK && rhi == ARG_OK) {
        callret_watch()->lo = lo;
        callret_watch()->hi = hi;
        // Restarts the numbering so that a listing never mixes records of the new window with
        // those of the previous one.
        callret_watch()->seq = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n",
                                     id, lo, hi, lo < hi ? "true" : "false",
                                     lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    // Since the pair was handled above, a parsed lo here means hi is absent. A non-zero lo is
    // turned down, and the reply shows the window still in force.
    if (rlo == ARG_OK && lo != 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
            id, callret_armed() ? "true" : "false", callret_watch()->lo, callret_watch()->hi);
    // What remains of the lone lo case is lo=0, which disarms just as disarm=true does.
    if (rlo == ARG_OK) {
        callret_watch()->hi = callret_watch()->lo = 0;
        callret_watch()->seq = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":"
                                     "\"0x00000000\",\"note\":\"disarmed (legacy lo=0 spelling; prefer "
                                     "disarm=true)\"}\n",
                                     id);
    }
    // Reached when lo is absent, so a request with hi alone also lists the ring and leaves the
    // window as it is.
    const uint64_t total = callret_watch()->seq;
    const uint64_t n = total < PSX_CALLRET_RING ? total : PSX_CALLRET_RING;
    DebugListing l;
    // Allows 512 bytes for each record and one more share for the header and the closing text.
    debug_listing_begin(&l, (n + 1) * 512,
                        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,"
                        "\"entries\":[",
                        id, callret_armed() ? "true" : "false", callret_watch()->lo, callret_watch()->hi,
                        static_cast<unsigned long long>(total));
    // Walks from the oldest record still held to the newest. total - n cannot go below 0 because n
    // is at most total.
    for (uint64_t s = total - n; s < total; s++) {
        // The mask equals a modulo only while PSX_CALLRET_RING is a power of two. With a ring of
        // 8, record 10 would sit in slot 2.
        const PsxCallRetRecord &r = callret_watch()->ring[s & (PSX_CALLRET_RING - 1)];
        if (!debug_listing_item(
                &l,
                "{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
                "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
                "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,"
                "\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,"
                "\"last_func\":\"0x%08X\"}",
                static_cast<unsigned long long>(r.cyc), r.f, r.pc, r.tgt, r.path, r.sp_b, r.ra_b, r.s0_b, r.s3_b,
                r.pc_a, r.ra_a, r.sp_a, r.s0_a, r.s3_a, r.v0_a, r.bail, r.rfe, r.esc, r.in_exc, r.dstatic, r.dblocks,
                r.dexc, r.last_func))
            break;
    }
    debug_listing_end(&l, "}");
}
