// Dirty-RAM interpreter, dispatch and probe commands: the interpreter's
// counters, per-PC table, instruction log and freeze point
// (exec/dirty_ram_interp_diag.h), the boundary-crossing probe
// (exec/exec_diag.h), the lockstep windows (exec/lockstep.h), the
// unknown-dispatch records (diag/debug_hooks.h), the dispatch tail, the
// segment misses (diag/fntrace.h) and the execution event ring
// (diag/event_ring.h). The interpreter keeps no block or flow log, no
// instruction gate, no freeze-on-target point and no freeze snapshot in
// this build, and nothing fills a static-dispatch set: those commands
// answer the empty shapes and keep their settings for the day a reader
// exists (the developers' guide lists these inert commands). Files go
// through the client-path helper.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "diag/event_ring.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/exec_diag.h"
#include "exec/fallback_interp.h"
#include "exec/lockstep.h"
#include "exec/psx_dispatch_loop.h"

namespace {

// Settings of interpreter points this build does not have.
struct InertPoints {
    // These two values outlive the request: handle_dirty_insn_gate reads them, replaces them and
    // echoes them, and no code here tests an address against them. The starting pair spans the
    // full 32-bit range.
    uint32_t gate_lo = 0, gate_hi = 0xFFFFFFFFu;
    // Stays 0 until handle_insn_freeze_target stores an address. handle_insn_freeze_snapshot
    // echoes it as its target.
    uint32_t freeze_on_target = 0;
} s_inert;

// The seven conversions must match INSN_ARGS in number, order and type. With the widest values an
// entry is 146 characters, so the 256-byte buffers of both users hold it; check that again when a
// member is added.
#define INSN_FMT                                                                                                     \
    "{\"seq\":%llu,\"pc\":\"0x%08X\",\"value\":\"0x%08X\",\"frame\":%u,\"kind\":%d,\"word\":\"0x%08X\",\"extra\":"   \
    "\"0x%08X\"}"
// The argument is evaluated seven times, once for each member, so it must be an expression without
// side effects.
#define INSN_ARGS(e) static_cast<unsigned long long>((e).seq), (e).pc, (e).value, (e).frame, (e).kind, (e).word, (e).extra

// Reads a pair of hex bounds. The low key is settled first, and when it is refused the high key is
// not looked at, so one request gets one refusal. On false the callers return without a reply of
// their own, and they set both bounds to their defaults before the call.
bool window(int id, const char *line, const char *klo, const char *khi, uint32_t *lo, uint32_t *hi) {
    return !arg_refuse_hex(id, arg_hex(line, klo, lo), klo) && !arg_refuse_hex(id, arg_hex(line, khi, hi), khi);
}

// Shared tail of the two dump commands: it resolves the client's path, publishes the finished text
// and sends the one reply for each outcome. The entries number is only echoed, not counted from
// the text, so the caller must keep the two in step.
void publish_log(int id, const char *line, const char *def, const std::string &text, int entries) {
    char path[512], err[320];
    // A path that fails here is answered with the helper's own message, while a failure to publish
    // further down gets a fixed text.
    if (!debug_client_path_arg(line, "path", def, path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    if (!debug_client_path_publish(path, text.data(), text.size(), err, sizeof err)) {
        // The reply keeps its fixed text; why the file was refused goes to
        // the log.
        std::fprintf(stderr, "quorvalen: %s\n", err);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
    }
    // The path is quoted inside JSON, so it is escaped first. The buffer is over twice the size of
    // path because an escaped quote or backslash takes two characters.
    char file[1100];
    json_escape_string(file, sizeof file, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, file, entries);
}

} // namespace

// Sends the counters, then the per-PC entries inside the window, then the bitmaps and text
// counters. The entries go out through the listing as they are found, while everything after them
// is collected in a string and sent by debug_listing_end, since the totals are known only after
// the scan.
void handle_dirty_ram_stats(int id, const char *line) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    if (!window(id, line, "lo", "hi", &lo, &hi)) return;
    // Dropping the top three address bits makes the segment aliases equal: 0x80010000 and
    // 0xA0010000 both become 0x00010000. The table's PCs get the same mask below, so either form
    // can be given.
    lo &= 0x1FFFFFFFu;
    // The default upper bound stays whole to mean no limit. Masked, it would become 0x1FFFFFFF,
    // and as the bound is exclusive it would shut out that last address.
    hi = hi == 0xFFFFFFFFu ? hi : hi & 0x1FFFFFFFu;
    int skip = json_get_int(line, "skip", 0);
    if (skip < 0) skip = 0;
    DebugListing l;
    debug_listing_begin(&l, 63487,
                        "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,"
                        "\"guard_yields\":%llu,\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                        id, static_cast<unsigned long long>(dirty_ram_diag()->blocks_run),
                        static_cast<unsigned long long>(g_interp.insns_run),
                        static_cast<unsigned long long>(g_interp.aborts),
                        static_cast<unsigned long long>(dirty_ram_diag()->guard_yields),
                        static_cast<unsigned long long>(dirty_ram_diag()->native_handoffs), dirty_ram_get_bitmap());
    // The first counts the entries in the window, listed or not; the second counts those the
    // listing accepted. With 10 matches, skip 4 and room for 3, the reply says 10, 4 and 3, and a
    // client goes on with skip 7.
    int matching = 0, emitted = 0;
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_LEN; i++) {
        const PsxDirtyPcStat &e = dirty_ram_diag()->pc_table[i];
        const uint32_t p = e.pc & 0x1FFFFFFFu;
        // A slot with PC 0 or no dispatches holds nothing to report. The window is half open: lo
        // is included, hi is not.
        if (!e.pc || !e.dispatches || p < lo || p >= hi) continue;
        // The increment stands first so that it runs for every match, even once the listing is
        // cut. That is also why the loop does not break at a cut: per_pc_matching must cover the
        // whole table. With skip 2, matches 0 and 1 are passed over and the third is the first
        // listed.
        if (matching++ < skip || l.cut) continue;
        if (debug_listing_item(&l,
                               "{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":"
                               "\"0x%08X\",\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                               e.pc, static_cast<unsigned long long>(e.dispatches),
                               static_cast<unsigned long long>(e.insns),
                               static_cast<unsigned long long>(e.fresh_entries), e.resident_crc, e.resident,
                               e.entry_ra))
            emitted++;
    }
    // This one count sets the length of all three bitmap arrays below.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint64_t mismatches = 0;
    // Filled in a fixed order that the reply depends on: range, length, mismatch address, live
    // value, reference value.
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, last);
    std::string tail;
    char item[160];
    // A skip past the end is reported as the number really passed over: skip 50 with 12 matches
    // gives 12.
    std::snprintf(item, sizeof item, ",\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d", matching,
                  skip < matching ? skip : matching, emitted);
    tail += item;
    // Appends one named array of bitmap words, calling the given function once for each index. It
    // writes its own leading comma, so the text before it must not end in one. It also overwrites
    // item, so what item held must already be in tail.
    const auto words_of = [&](const char *key, uint32_t (*word)(uint32_t)) {
        tail += ",\"";
        tail += key;
        tail += "\":[";
        for (uint32_t i = 0; i < words; i++) {
            std::snprintf(item, sizeof item, "%s\"0x%08X\"", i ? "," : "", word(i));
            tail += item;
        }
        tail += "]";
    };
    words_of("dirty_bitmap_words", dirty_ram_get_bitmap_word);
    std::snprintf(item, sizeof item,
                  ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                  "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,",
                  static_cast<unsigned long long>(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(),
                  static_cast<unsigned long long>(mismatches), last[0], last[1]);
    tail += item;
    std::snprintf(item, sizeof item,
                  "\"text_exact_last_mismatch\":\"0x%08X\",\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
                  last[2], last[3], last[4]);
    tail += item;
    words_of("text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word);
    words_of("text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word);
    debug_listing_end(&l, "%s}\n", tail.c_str());
}

void handle_dirty_ram_unsupported(int id, const char *) {
    char reason[256];
    // The reason is free text placed between JSON quotes, so it is escaped before it goes into the
    // reply.
    json_escape_string(reason, sizeof reason, dirty_ram_diag()->last_unsupported_reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":"
                          "\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":"
                          "\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, static_cast<unsigned long long>(g_interp.aborts),
                          static_cast<unsigned long long>(dirty_ram_diag()->unsupported_midblock),
                          dirty_ram_diag()->last_unsupported_entry, dirty_ram_diag()->last_unsupported_entry_ra,
                          dirty_ram_diag()->last_unsupported_entry_sp, dirty_ram_diag()->last_unsupported_insns,
                          dirty_ram_diag()->last_unsupported_pc, dirty_ram_diag()->last_unsupported_insn, reason);
}

// The window is still parsed and echoed, so a malformed bound is refused here just as in the
// commands that have a log to filter.
void handle_dirty_block_log(int id, const char *line) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    if (!window(id, line, "target_lo", "target_hi", &lo, &hi)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x%08X\",\"target_hi\":"
                          "\"0x%08X\",\"entries\":[],\"emitted\":0}\n",
                          id, lo, hi);
}

// Shares the whole reply, and with it the key names target_lo and target_hi.
void handle_dirty_flow_log(int id, const char *line) { handle_dirty_block_log(id, line); }

// The interpreter's state holds a single record, the latest, beside a running sequence number.
// After 500 steps the reply therefore says total 500 and available 1, and lists at most that one
// entry.
void handle_dirty_insn_log(int id, const char *line) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    if (!window(id, line, "pc_lo", "pc_hi", &lo, &hi)) return;
    const int changed = json_get_int(line, "changed_only", 0) != 0;
    const uint64_t total = dirty_ram_diag()->insn_log_seq;
    // Copied once, so the window test and the printed entry use the same record.
    const PsxInsnLogEntry e = dirty_ram_diag()->insn_log;
    // The log keeps no register before and after its step, so no step can
    // be shown as one that changed s0.
    const bool show = total && !changed && e.pc >= lo && e.pc < hi;
    // Starts empty so that a record that is not shown leaves a valid empty array in the reply.
    char entry[256] = "";
    if (show) std::snprintf(entry, sizeof entry, INSN_FMT, INSN_ARGS(e));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"pc_lo\":\"0x%08X\",\"pc_hi\":"
                          "\"0x%08X\",\"changed_only\":%d,\"entries\":[%s],\"emitted\":%d}\n",
                          id, static_cast<unsigned long long>(total), total ? 1 : 0, lo, hi, changed, entry,
                          show ? 1 : 0);
}

void handle_dirty_block_dump_file(int id, const char *line) {
    publish_log(id, line, "dirty_block_log.json", "[]\n", 0);
}

// Writes the same single record as handle_dirty_insn_log but applies no window and no changed_only
// test. Before the first step the sequence number is 0 and the file holds an empty array.
void handle_dirty_insn_dump_file(int id, const char *line) {
    std::string text = "[";
    char entry[256];
    const bool any = dirty_ram_diag()->insn_log_seq != 0;
    if (any) {
        std::snprintf(entry, sizeof entry, INSN_FMT, INSN_ARGS(dirty_ram_diag()->insn_log));
        text += entry;
    }
    text += "]\n";
    publish_log(id, line, "dirty_insn_log.json", text, any ? 1 : 0);
}

void handle_dirty_insn_gate(int id, const char *line) {
    // The locals start from the settings in force, and the settings are written only after both
    // keys have passed, so a refused bound cannot leave the gate half changed.
    uint32_t lo = s_inert.gate_lo, hi = s_inert.gate_hi;
    if (!window(id, line, "lo", "hi", &lo, &hi)) return;
    s_inert.gate_lo = lo;
    s_inert.gate_hi = hi;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, lo, hi);
}

// Arms the freeze point. Both arguments are checked before any field is written, so a refused
// request changes nothing; an accepted one also restarts the count and unfreezes the log.
void handle_insn_freeze(int id, const char *line) {
    uint32_t addr = 0;
    const int r = arg_hex(line, "addr", &addr);
    if (arg_refuse_hex(id, r, "addr")) return;
    // -1 leaves the count in force; a number past the int range reads
    // saturated.
    const int nth = json_get_int(line, "nth", 1);
    if (nth < -1) return debug_server_send_error(id, "nth is not -1 or a count");
    // Reaching this line without ARG_OK means no usable address was given and none was refused, so
    // the address in force stays. A new one is stored without its segment bits: 0x80010000 is
    // kept, and echoed, as 0x00010000.
    if (r == ARG_OK) dirty_ram_diag()->insn_freeze_addr = addr & 0x1FFFFFFFu;
    if (nth >= 0) dirty_ram_diag()->insn_freeze_nth = static_cast<uint32_t>(nth);
    // The hit count and the frozen flag are cleared even when neither address nor count changed,
    // so repeating the request is a way to rearm the point.
    dirty_ram_diag()->insn_freeze_count = 0;
    dirty_ram_diag()->insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, dirty_ram_diag()->insn_freeze_addr,
                          dirty_ram_diag()->insn_freeze_nth);
}

void handle_insn_freeze_target(int id, const char *line) {
    uint32_t t = 0;
    const int r = arg_hex(line, "target", &t);
    if (arg_refuse_hex(id, r, "target")) return;
    // Kept exactly as sent, with no segment mask, unlike the address in handle_insn_freeze.
    if (r == ARG_OK) s_inert.freeze_on_target = t;
    // This part does reach the interpreter's state: the log is unfrozen even when no target is
    // given. The hit count of the address freeze point is left alone.
    dirty_ram_diag()->insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, s_inert.freeze_on_target);
}

// Only reads, so a client can poll it while waiting for frozen to change without disturbing the
// count.
void handle_insn_freeze_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%u,"
                          "\"insn_log_seq\":%llu}\n",
                          id, dirty_ram_diag()->insn_freeze_addr, dirty_ram_diag()->insn_freeze_nth, dirty_ram_diag()->insn_freeze_count, dirty_ram_diag()->insn_log_frozen,
                          static_cast<unsigned long long>(dirty_ram_diag()->insn_log_seq));
}

void handle_insn_freeze_snapshot(int id, const char *) {
    // No freeze snapshot is taken in this build: every register reads 0.
    char regs[PSX_JSON_GPR_MEMBERS_BYTES];
    // The register members are still written out in full, so a client can parse the same shape;
    // valid 0 tells it that the zeros are not readings.
    json_gpr_members(regs, sizeof regs, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"tcb\":"
                          "\"0x00000000\",\"target\":\"0x%08X\",\"regs\":{%s}}\n",
                          id, s_inert.freeze_on_target, regs);
}

void handle_xprobe(int id, const char *) {
    // The text may be large, so it lives on the heap and not on the stack of the command handler.
    std::vector<char> text(56000);
    const int n = dirty_ram_xprobe_json(text.data(), static_cast<int>(text.size()));
    // Without text the member becomes a bare null, which keeps the reply valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, n > 0 ? text.data() : "null");
}

void handle_xprobe_arm(int id, const char *line) {
    // A missing key reads as 0 and is passed on as 0; the reply echoes the request and not the
    // state of the probe.
    const int trip = json_get_int(line, "frame_trip", 0), stk = json_get_int(line, "stk_kb", 0),
              warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(trip, stk, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, stk,
                          warmup);
}

void handle_xprobe_watch(int id, const char *line) {
    char targets[512];
    size_t needed = 0;
    // Without targets the watch list is left as it is and only reported, so the same command
    // serves to set and to query.
    if (json_get_str_n(line, "targets", targets, sizeof targets, &needed)) {
        // An overlong list is refused whole. Cut at 511 characters, it could end in the middle of
        // an address and watch the wrong one.
        if (needed >= sizeof targets) return debug_server_send_error(id, "targets is longer than 511 characters");
        dirty_ram_xprobe_watch_set(targets);
    }
    // Read after the list is set, so the count and the addresses below describe the new list.
    const int count = dirty_ram_xprobe_watch_count();
    DebugListing l;
    debug_listing_begin(&l, 744 + 96, "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[", id, count);
    uint32_t a = 0;
    for (int i = 0; dirty_ram_xprobe_watch_get(i, &a); i++)
        if (!debug_listing_item(&l, "\"0x%08X\"", a)) break;
    debug_listing_end(&l, "%s}", count ? ""
                                      : ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                        "regardless of what the game calls; pass targets=0x... to watch\"");
}

void handle_lockstep(int id, const char *line) {
    // The -1 defaults mark keys that were not given, which lets a plain request read the state
    // without changing it.
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1), ro = json_get_int(line, "record_only", -1);
    if (ro >= 0) ls_set_record_only(ro);
    // The window changes only when both bounds are given; one alone is ignored without an error.
    // Both settings are applied before the text is fetched, so the reply follows the change.
    if (lo >= 0 && hi >= 0) ls_set_window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    char text[4096];
    const int n = ls_get_diverge_json(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lockstep\":%s}", id, n > 0 ? text : "null");
}

// The same protocol as handle_lockstep, but for the function-level comparison, which has its own
// window and record_only setting and a larger text buffer.
void handle_lockstep_func(int id, const char *line) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1), ro = json_get_int(line, "record_only", -1);
    if (ro >= 0) ls_func_set_record_only(ro);
    if (lo >= 0 && hi >= 0) ls_func_set_window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    char text[8192];
    const int n = ls_get_func_json(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lockstep_func\":%s}", id, n > 0 ? text : "null");
}

// Gathers counters from three owners: the dispatch loop, the unknown-dispatch records and the
// segment misses. The miss_unique value can fall between two calls, because the summary form of
// handle_unknown_dispatch_log rebuilds that table; miss_total is not touched by it.
void handle_dispatch_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, static_cast<unsigned long long>(g_psx_dispatch.static_hits),
                          static_cast<unsigned long long>(debug_hooks()->unknown.seq), debug_hooks()->unknown.unique_count,
                          static_cast<unsigned long long>(psx_segment_miss_total()), psx_segment_miss_unique());
}

// Nothing fills the static-dispatch set in this build, so no address is
// found; the address is still checked.
void handle_dispatch_check(int id, const char *line) {
    uint32_t addr = 0;
    if (arg_refuse_num(id, arg_u32(line, "addr", &addr), "addr")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}\n", id, addr);
}

void handle_dispatch_tail(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}");
}

// With a tail of 1 or more it lists the newest records and changes nothing. Otherwise it sends a
// summary by count, and that form uses up the table of unique addresses and then rebuilds it, so
// two summaries in a row can show different counts.
void handle_unknown_dispatch_log(int id, const char *line) {
    DebugUnknownLog &unknown = debug_hooks()->unknown;
    int tail = json_get_int(line, "tail", 0);
    const uint64_t total = unknown.seq;
    // The sequence number runs on while the ring keeps only its last DEBUG_UNKNOWN_RING records,
    // so no more than that can be read back.
    const uint64_t held = total < DEBUG_UNKNOWN_RING ? total : DEBUG_UNKNOWN_RING;
    DebugListing l;
    if (tail >= 1) {
        const uint64_t shown = uint64_t(tail) < held ? uint64_t(tail) : held;
        debug_listing_begin(&l, 2096896, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%llu,\"entries\":[",
                            id, static_cast<unsigned long long>(total), unknown.unique_count,
                            static_cast<unsigned long long>(shown));
        // Goes from oldest to newest. With total 10 and tail 3 it reads records 7, 8 and 9, each
        // from its slot modulo the ring length.
        for (uint64_t s = total - shown; s < total; s++) {
            const DebugUnknownEntry &e = unknown.ring[s % DEBUG_UNKNOWN_RING];
            if (!debug_listing_item(&l,
                                    "{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":"
                                    "\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                                    static_cast<unsigned long long>(e.seq), e.addr, e.phys, e.ra, e.a0, e.a1, e.frame))
                break;
        }
        return debug_listing_end(&l, "}\n");
    }
    debug_listing_begin(&l, 2097024, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id,
                        static_cast<unsigned long long>(total), unknown.unique_count);
    // A selection by repeated search: each round finds the largest count left and lists it, for at
    // most 200 rounds. Counts 5, 9, 9 in slots 0, 1, 2 come out as slots 1, 2, 0, since on a tie
    // the lower slot wins.
    for (int listed = 0; listed < 200; listed++) {
        int best = -1;
        for (uint32_t i = 0; i < DEBUG_UNKNOWN_UNIQUE; i++)
            if (unknown.unique[i].count && (best < 0 || unknown.unique[i].count > unknown.unique[best].count))
                best = int(i);
        if (best < 0) break;
        if (!debug_listing_item(&l, "{\"phys\":\"0x%08X\",\"count\":%llu}", unknown.unique[best].phys,
                                static_cast<unsigned long long>(unknown.unique[best].count)))
            break;
        // Zeroing takes the listed slot out of the next rounds; without it the same address would
        // be listed again each time. It destroys the count, which is one reason the table must be
        // rebuilt afterwards.
        unknown.unique[best].count = 0;
    }
    debug_listing_end(&l, "}\n");
    // The table is rebuilt from the records the ring still holds: counts
    // from before them are dropped.
    std::memset(unknown.unique, 0, sizeof unknown.unique);
    unknown.unique_count = 0;
    uint32_t inserted = 0;
    // Replays the held records from oldest to newest, adding one for each. An address hit 5000
    // times with 20 records left in the ring comes back with a count of 20.
    for (uint64_t s = total - held; s < total; s++) {
        const uint32_t phys = unknown.ring[s % DEBUG_UNKNOWN_RING].phys;
        for (uint32_t k = 0; k < DEBUG_UNKNOWN_UNIQUE; k++) {
            // Linear probing: the search starts at the address divided by 4, modulo the table
            // size, and moves on one slot at a time until it meets the same address or a free
            // slot. If the table is full of other addresses, the record is left uncounted.
            DebugUnknownUnique &u = unknown.unique[(phys / 4 + k) % DEBUG_UNKNOWN_UNIQUE];
            if (u.count && u.phys == phys) {
                u.count++;
                break;
            }
            if (!u.count) {
                u.phys = phys;
                u.count = 1;
                inserted++;
                break;
            }
        }
    }
    if (inserted) unknown.unique_count = inserted;
}

void handle_disp_ring(int id, const char *line) {
    // The upper limit is the ring length, so the loop below cannot visit a slot twice.
    const int count = clamp_int(json_get_int(line, "count", 64), 1, int(PSX_DISP_TAIL_LEN));
    uint64_t total = 0;
    const PsxDispTailEntry *ring = fntrace_disp_tail(&total);
    uint64_t shown = uint64_t(count);
    // Keeps total - shown from wrapping below zero while fewer dispatches than requested have been
    // recorded.
    if (shown > total) shown = total;
    DebugListing l;
    debug_listing_begin(&l, shown * 130 + 56, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                        static_cast<unsigned long long>(total));
    for (uint64_t s = total - shown; s < total; s++) {
        // The entry holds no sequence number of its own that is used here; the loop index serves
        // as both the slot and the printed seq.
        const PsxDispTailEntry &e = ring[s % PSX_DISP_TAIL_LEN];
        if (!debug_listing_item(&l, "{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                                static_cast<unsigned long long>(s), static_cast<unsigned long long>(e.cycle), e.target,
                                e.ra, e.sp))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_event_ring_clear(int id, const char *) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

void handle_event_ring_tail(int id, const char *line) {
    const int n = clamp_int(json_get_int(line, "n", 64), 1, 4000);
    // Allows 256 bytes for each event and two more shares on top: 64 events give 16896 bytes. The
    // clamp to 4000 above keeps this at 1024512 at most, well inside an int.
    const int size = (n + 2) * 256;
    char *text = static_cast<char *>(std::malloc(size_t(size)));
    if (!text) return debug_server_send_error(id, "alloc failed");
    const int len = event_ring_dump_json(text, size, n);
    // The buffer is freed only after this call, which still reads the text from it.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, len > 0 ? text : "null");
    std::free(text);
}

void handle_event_ring_dump(int id, const char *line) {
    char path[256], err[320];
    if (!debug_client_path_arg(line, "path", "event_ring.json", path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    // A negative result means that the file could not be written; otherwise it is the number of
    // entries, which goes straight into the reply.
    const int n = event_ring_dump_file(path);
    if (n < 0) return debug_server_send_error(id, "event_ring file open failed");
    char file[600];
    json_escape_string(file, sizeof file, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, file, n);
}

// Like handle_unknown_dispatch_log, it sends a summary unless a tail of 1 or more is given, but
// here neither form changes the records.
void handle_segment_misses(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    DebugListing l;
    if (tail < 1) {
        // Four parallel arrays: index i in each describes the same miss. Their length must match
        // the limit passed to psx_segment_miss_summary, so change all the 200s together.
        uint32_t pcs[200], homes[200], kinds[200];
        uint64_t counts[200];
        const int n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
        debug_listing_begin(&l, 524175, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id,
                            static_cast<unsigned long long>(total), psx_segment_miss_unique());
        for (int i = 0; i < n; i++)
            if (!debug_listing_item(&l, "{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                                    pcs[i], homes[i], static_cast<unsigned long long>(counts[i]),
                                    psx_segment_miss_kind_name(kinds[i])))
                break;
        return debug_listing_end(&l, "}\n");
    }
    uint64_t shown = uint64_t(tail);
    // Two limits apply: the misses recorded so far and the slots in the ring. With total 5 and
    // tail 20, five are shown; the first limit also keeps the start of the loop from wrapping
    // below zero.
    if (shown > total) shown = total;
    if (shown > PSX_SEGMENT_MISS_LEN) shown = PSX_SEGMENT_MISS_LEN;
    debug_listing_begin(&l, 524127, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%llu,\"entries\":[",
                        id, static_cast<unsigned long long>(total), psx_segment_miss_unique(),
                        static_cast<unsigned long long>(shown));
    for (uint64_t s = total - shown; s < total; s++) {
        PsxSegmentMiss m;
        // A slot that cannot be read is passed over and the loop goes on, so the list may be
        // shorter than the tail number sent in the opening.
        if (!psx_segment_miss_get(&m, static_cast<uint32_t>(s % PSX_SEGMENT_MISS_LEN))) continue;
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":"
                                "\"0x%08X\",\"frame\":%u,\"kind\":\"%s\"}",
                                static_cast<unsigned long long>(m.seq), m.pc, m.home, m.ra, m.sp, m.frame,
                                psx_segment_miss_kind_name(m.kind)))
            break;
    }
    debug_listing_end(&l, "}\n");
}
