// SIO, pad and memory-card commands: serial port 0's registers and
// counters, byte trace, interrupt ring, pacing model and card
// transactions (sio/sio_diag.h), the card images (sio/memcard.h) and the
// card read and write summaries (diag/card_read_summary.h). The
// control-register trace and the card-manager trace have no recorder in
// this build (the SIO write hook is empty), so they answer their empty
// shapes.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <string>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_evcb.h"
#include "debugcmd/debug_cmd_text.h"
#include "diag/card_read_summary.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Turns a transaction's close code into the text reported as end_reason. Code 0 reads as "open",
// which card_txn_json also uses for the live transaction, and a code of 7 or more falls back to
// "unknown" instead of indexing past the seven names. A new close code needs its name at the
// matching position and a higher bound here.
const char *txn_end_name(uint8_t r) {
    static const char *const k[] = {"open", "success", "abort_reselect", "abort_reset", "abort_slot", "abort_bad_cmd",
                                    "abort_other"};
    return r < 7 ? k[r] : "unknown";
}

// Names the kind of a handoff record. Kind 0 and any value above 5 both come out as "?", so the
// reply does not tell those cases apart.
const char *handoff_kind_name(uint8_t k) {
    static const char *const n[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return k <= 5 ? n[k] : "?";
}

// These codes are also what the src argument of the interrupt commands is compared with, so src=1
// keeps the card's interrupts and src=2 the pad's.
const char *irq_src_name(uint8_t s) { return s == 1 ? "card" : s == 2 ? "pad" : "unknown"; }

// Renders one transaction as a complete JSON object, for closed records from the ring as well as
// the one still running. With live set, close_reason is ignored and end_reason is forced to
// "open".
std::string card_txn_json(const SioCardTxn &t, bool live) {
    // The loop copies at most SIO_TXN_MAX_BYTES from each of the two byte arrays, while the
    // "bytes" field below prints the raw count. If the count is above the limit, "bytes" is larger
    // than the length of the tx and rx lists.
    const unsigned n = t.bytes < SIO_TXN_MAX_BYTES ? t.bytes : SIO_TXN_MAX_BYTES;
    std::string tx = "[", rx = "[";
    // The longest fragment for a byte value is a comma plus a quoted 0xFF, 7 characters and the
    // terminator, so 12 is enough.
    char b[12];
    for (unsigned i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%s\"0x%02X\"", i ? "," : "", t.sent[i]);
        tx += b;
        std::snprintf(b, sizeof b, "%s\"0x%02X\"", i ? "," : "", t.answered[i]);
        rx += b;
    }
    char head[512];
    // This part of the object stops after a trailing comma. The byte lists stay out of the fixed
    // buffer because their length varies, and the return statement appends them and the closing
    // brackets.
    std::snprintf(head, sizeof head,
                  "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                  "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                  "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,",
                  t.txn_seq, t.slot, t.command, t.sector, t.bytes, t.acks, t.byte_seq_open, t.byte_seq_last,
                  t.func_open, t.func_close, txn_end_name(live ? 0 : t.close_reason), t.state_at_close,
                  live ? "true" : "false");
    return std::string(head) + "\"tx\":" + tx + "],\"rx\":" + rx + "]}";
}

// Adds one byte-trace record to a listing, so that handle_sio_trace and handle_sio_trace_window
// share one entry layout. The result of debug_listing_item is passed on, and both callers stop
// their loop when it is zero.
int sio_trace_item(DebugListing *l, const SioTraceRecord &r) {
    return debug_listing_item(l,
                              "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,"
                              "\"dev_post\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,"
                              "\"in_exc\":%u,\"ctr\":%u,\"sr\":\"0x%08X\",\"slot0\":%u,\"slot1\":%u}",
                              r.seq, r.tx, r.rx, r.mc_state_before, r.mc_state_after, r.device_before, r.device_after,
                              r.ctrl, r.func, r.aborted_card, r.irq_countdown, r.in_exception, r.ram_7514,
                              r.cop0_status, r.slot0_state, r.slot1_state);
}

// The same arrangement for interrupt records, shared by handle_sio_irq_dump and
// handle_sio_irq_window. The source is printed by name, although those commands filter by number.
int sio_irq_item(DebugListing *l, const SioIrqRecord &r) {
    return debug_listing_item(l,
                              "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                              "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                              "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                              r.irq_seq, irq_src_name(r.source), r.slot, r.delay, r.byte_seq, r.mc_state,
                              r.active_device, r.ctrl, r.func, r.ram_7514, r.i_stat_before, r.i_stat_after);
}

// The byte window [lo, hi] around an anchor.
void byte_window(uint32_t anchor, int before, int after, uint64_t *lo, uint64_t *hi) {
    // Negative margins count as zero, and the lower edge stops at 0 instead of wrapping. Anchor
    // 100 with before 8 and after 16 gives 92 to 116, and anchor 5 with before 8 gives a lower
    // edge of 0. The sums are 64-bit so that a large after cannot wrap the upper edge.
    if (before < 0) before = 0;
    *lo = static_cast<uint64_t>(before) >= anchor ? 0 : anchor - static_cast<uint64_t>(before);
    *hi = after < 0 ? anchor : static_cast<uint64_t>(anchor) + static_cast<uint64_t>(after);
}

} // namespace

// Has external linkage, unlike the helpers above, and returns the snapshot as a finished JSON
// object for the caller to place in its own reply. A nonzero tag is printed as "exit" and zero as
// "entry".
std::string evcb_snapshot_json(const EvcbSnapshot &s) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
                  "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
                  "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                  static_cast<ull>(s.seq), static_cast<ull>(s.fn_entry_seq), s.tag ? "exit" : "entry", s.evcb_base,
                  s.evcb_total_bytes, s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755A, s.flag_75C0,
                  s.frame);
    std::string out = head;
    // The header prints entry_count as recorded, but the loop is held to the size of the entries
    // array. A corrupt or large count therefore shows up in the reply without causing a read past
    // the array.
    const unsigned n = s.entry_count < EVCB_MAX_ENTRIES ? s.entry_count : EVCB_MAX_ENTRIES;
    for (unsigned i = 0; i < n; i++) {
        // Each entry is a row of words whose first five are printed in the order class, status,
        // spec, mode, fhandler.
        const uint32_t *e = s.entries[i];
        char b[192];
        std::snprintf(b, sizeof b,
                      "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                      "\"fhandler\":\"0x%08X\"}",
                      i ? "," : "", i, e[0], e[1], e[2], e[3], e[4]);
        out += b;
    }
    return out + "]}";
}

// Takes no arguments and answers with one flat object of current register values and counters. The
// last caller is cast to 32 bits so that it matches the %08X conversion in the variadic call.
void handle_sio_state(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":"
        "\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
        "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(), sio_get_mc_probe_count(),
        sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(), sio_get_mc_read_done(),
        static_cast<uint32_t>(sio_get_mc_last_caller()), sio_get_mc_abort_count(), sio_get_mc_abort_state(),
        sio_get_mc_abort_ctrl(), sio_get_mc_max_state(), sio_get_tx_writes(), sio_get_tx_gated(),
        sio_get_last_ctrl_on_tx());
}

// Reports the pacing model from one array whose meaning is given purely by position, so the
// indexes here must stay in step with sio_get_pace_state. Values 0 and 7 become names and the rest
// are printed as numbers. timing_active is the exception: it comes from its own call and not from
// the array.
void handle_pace_state(int id, const char *) {
    int64_t v[SIO_PACE_STATE_VALUES] = {};
    sio_get_pace_state(v);
    const char *owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%lld,\"timing_active\":%d,"
        "\"shift_active\":%lld,\"shift_remaining\":%lld,\"tx_buffered\":%lld,\"ack_active\":%lld,\"ack_remaining\":%lld,"
        "\"bus_owner\":\"%s\",\"bus_byte_index\":%lld,\"tx_writes_buffered\":%lld,\"tx_writes_dropped_busy\":%lld,"
        "\"tx_writes_dropped_cross_device\":%lld,\"tx_buffer_promoted\":%lld,\"tx_buffer_promoted_during_card\":%lld,"
        "\"pad_byte_processed_in_card_data\":%lld,\"cross_device_pad_during_card\":%lld}",
        id, v[0] ? "cycle_paced" : "access_legacy", static_cast<long long>(v[1]), sio_timing_active(),
        static_cast<long long>(v[2]), static_cast<long long>(v[3]), static_cast<long long>(v[4]),
        static_cast<long long>(v[5]), static_cast<long long>(v[6]), owner, static_cast<long long>(v[8]),
        static_cast<long long>(v[9]), static_cast<long long>(v[10]), static_cast<long long>(v[11]),
        static_cast<long long>(v[12]), static_cast<long long>(v[13]), static_cast<long long>(v[14]),
        static_cast<long long>(v[15]));
}

// The statistics arrive as a packed byte buffer holding nine 64-bit values, so at least 72 bytes
// are read from it. The first eight are printed as numbers and the ninth selects the name of the
// last break reason.
void handle_sio_burst_stats(int id, const char *) {
    uint8_t raw[SIO_BURST_STATS_BYTES] = {};
    sio_get_burst_stats(raw);
    uint64_t v[9];
    for (int i = 0; i < 9; i++) {
        v[i] = 0;
        // Each value is stored with its low byte first. Starting at byte 7 and shifting left puts
        // byte 0 in the lowest position, so the bytes 34 12 followed by six zeros give 0x1234.
        // Building it this way depends on neither the host's byte order nor the buffer's
        // alignment.
        for (int b = 7; b >= 0; b--) v[i] = v[i] << 8 | raw[i * 8 + b];
    }
    const char *reason = v[8] == 1 ? "idle" : v[8] == 2 ? "mode_clear" : v[8] == 3 ? "capped" : "n/a";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                          "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,"
                          "\"last_iters\":%llu,\"last_break_reason\":\"%s\"}",
                          id, static_cast<ull>(v[0]), static_cast<ull>(v[1]), static_cast<ull>(v[2]),
                          static_cast<ull>(v[3]), static_cast<ull>(v[4]), static_cast<ull>(v[5]),
                          static_cast<ull>(v[6]), static_cast<ull>(v[7]), reason);
}

// The audit is a flat word array with seven words for each of three devices, in the order card,
// pad, none. The countdown after the last card byte is fetched separately.
void handle_sio_arm_audit(int id, const char *) {
    uint32_t a[SIO_ARM_AUDIT_WORDS] = {};
    sio_get_card_arm_audit(a);
    static const char *const kDev[3] = {"card", "pad", "none"};
    std::string by;
    for (int i = 0; i < 3; i++) {
        // Points at the device's group of seven words. For the pad, i is 1, so its ctrl_last is
        // a[7 + 4], word 11.
        const uint32_t *o = a + 7 * i;
        char b[256];
        std::snprintf(b, sizeof b,
                      "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                      "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                      i ? "," : "", kDev[i], o[0], o[1], o[2], o[3], o[4], o[5], o[6]);
        by += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%u,\"by_device\":{%s}}", id,
                          sio_get_card_arm_countdown_after(), by.c_str());
}

// Lists the newest trace records, oldest of them first. The count in the header is settled before
// any record is written, so it can be higher than the number of entries if the listing stops
// early.
void handle_sio_trace(int id, const char *line) {
    const uint32_t count = static_cast<uint32_t>(clamp_int(json_get_int(line, "count", 64), 1, SIO_TRACE_CAPACITY));
    const SioTraceRecord *ring = nullptr;
    int idx = 0;
    const uint32_t total = sio_get_trace(&ring, &idx);
    // total counts all records made and may exceed the ring's capacity, or be smaller than the
    // request. Taking the smaller value keeps slots that were never filled out of the reply.
    uint32_t n = count < total ? count : total;
    if (n > SIO_TRACE_CAPACITY) n = SIO_TRACE_CAPACITY;
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, n);
    // idx is treated as the slot after the newest record, so the first one wanted lies n slots
    // behind it. With a capacity of 8, idx 3 and n 5, the slots visited are 6, 7, 0, 1, 2. Adding
    // the capacity before subtracting n keeps the sum from going below zero.
    for (uint32_t i = 0; ring && i < n; i++)
        if (!sio_trace_item(&l, ring[(static_cast<uint32_t>(idx) + SIO_TRACE_CAPACITY - n + i) % SIO_TRACE_CAPACITY]))
            break;
    debug_listing_end(&l, "}");
}

// Looks records up by absolute sequence number instead of by age. The requested range is cut to
// what the ring can still hold, and a seq beyond the newest record gives an empty list, not an
// error.
void handle_sio_trace_window(int id, const char *line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return debug_server_send_error(id, "missing seq");
    const int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    const SioTraceRecord *ring = nullptr;
    int idx = 0;
    const uint64_t total = sio_get_trace(&ring, &idx);
    // Records are numbered from 0, so after 10 records in a ring of 8 the oldest one left is
    // number 2.
    const uint64_t oldest = total > SIO_TRACE_CAPACITY ? total - SIO_TRACE_CAPACITY : 0;
    const uint64_t b = before < 0 ? 0 : static_cast<uint64_t>(before);
    const uint64_t s = static_cast<uint64_t>(seq);
    // Testing b < s first keeps the unsigned subtraction from wrapping. For seq 20 and before 8
    // the start is 12, but if the oldest record left is 15 the start moves up to 15.
    const uint64_t start = b < s && s - b >= oldest ? s - b : oldest;
    uint64_t end = after < 0 ? s : s + static_cast<uint64_t>(after);
    // The check on total matters because total - 1 would wrap to a huge value for an empty trace.
    if (total && end > total - 1) end = total - 1;
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq\":%d,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(oldest), seq);
    for (uint64_t q = start; ring && total && q <= end; q++) {
        // The mask works as a modulo only while the capacity is a power of two, and it relies on
        // record q being stored in slot q modulo the capacity.
        const SioTraceRecord &r = ring[q & (SIO_TRACE_CAPACITY - 1)];
        // A slot whose stored number differs does not hold the record asked for, so it is skipped.
        // The stored seq is compared as 32 bits, hence the cast of q.
        if (r.seq != static_cast<uint32_t>(q)) continue;
        if (!sio_trace_item(&l, r)) break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

// Lists the newest interrupt records, with an optional source filter. The filter is applied after
// the newest n have been picked, so "shown" is the number examined and "emitted" the number that
// matched; older matches are not pulled in to fill the gap.
void handle_sio_irq_dump(int id, const char *line) {
    const uint32_t count = static_cast<uint32_t>(clamp_int(json_get_int(line, "count", 64), 1, SIO_IRQ_CAPACITY));
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord *ring = nullptr;
    int idx = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &idx);
    uint32_t n = count < total ? count : total;
    if (n > SIO_IRQ_CAPACITY) n = SIO_IRQ_CAPACITY;
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", id,
                        total, n, src);
    for (uint32_t i = 0; ring && i < n; i++) {
        const SioIrqRecord &r = ring[(static_cast<uint32_t>(idx) + SIO_IRQ_CAPACITY - n + i) % SIO_IRQ_CAPACITY];
        // src defaults to -1, and a negative value turns the filter off.
        if (src >= 0 && r.source != src) continue;
        if (!sio_irq_item(&l, r)) break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

// The anchor is a serial byte number, not an interrupt number. Since nothing here ties a byte
// number to a ring position, every record held is scanned and compared with the window.
void handle_sio_irq_window(int id, const char *line) {
    const int anchor = json_get_int(line, "byte_seq", -1);
    if (anchor < 0) return debug_server_send_error(id, "missing byte_seq");
    const int src = json_get_int(line, "src", -1);
    uint64_t lo = 0, hi = 0;
    byte_window(static_cast<uint32_t>(anchor), json_get_int(line, "before", 8), json_get_int(line, "after", 16), &lo,
                &hi);
    const SioIrqRecord *ring = nullptr;
    int idx = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &idx);
    const uint32_t avail = total < SIO_IRQ_CAPACITY ? total : SIO_IRQ_CAPACITY;
    DebugListing l;
    debug_listing_begin(&l, 0,
                        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
                        "\"entries\":[",
                        id, total, avail, anchor, src);
    for (uint32_t i = 0; ring && i < avail; i++) {
        // The position comes from total, unlike the dump above, which uses idx. With total 10 and
        // a capacity of 8, avail is 8 and the scan starts at slot 2, the oldest record. The
        // capacity must be a power of two for the mask to work.
        const SioIrqRecord &r = ring[(total + i - avail) & (SIO_IRQ_CAPACITY - 1)];
        // Both ends of the window are inclusive.
        if (r.byte_seq < lo || r.byte_seq > hi || (src >= 0 && r.source != src)) continue;
        if (!sio_irq_item(&l, r)) break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_sio_ctrl_reg_trace(int id, const char *line) {
    (void)clamp_int(json_get_int(line, "count", 200), 0, 65536);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// A missing or negative byte_seq is still refused, just as in handle_sio_irq_window, and otherwise
// the anchor is echoed beside the empty list.
void handle_sio_ctrl_reg_window(int id, const char *line) {
    const int anchor = json_get_int(line, "byte_seq", -1);
    if (anchor < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", id, anchor);
}

void handle_sio_ctrl_reg_clear(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// The address bounds are parsed only so that a malformed one is refused; neither value affects the
// reply. When arg_refuse_hex reports a refusal the handler returns at once, so that a second reply
// is not sent for the same id.
void handle_sio_pc_trace(int id, const char *line) {
    uint32_t a = 0;
    if (arg_refuse_hex(id, arg_hex(line, "addr_lo", &a), "addr_lo")) return;
    if (arg_refuse_hex(id, arg_hex(line, "addr_hi", &a), "addr_hi")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_sio_pc_window(int id, const char *line) {
    const int anchor = json_get_int(line, "byte_seq", -1);
    if (anchor < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", id, anchor);
}

// Lists the newest handoff records, oldest first, along with whether recording is armed. The
// capacity is asked for at run time instead of being a constant.
void handle_card_handoff(int id, const char *line) {
    const int count = json_get_int(line, "count", 64);
    int head = 0, total = 0;
    const SioCardHandoff *ring = sio_get_card_handoff(&head, &total);
    const int cap = sio_card_handoff_cap();
    // Unlike the trace dumps, which raise the count to at least 1, a zero or negative count here
    // gives an empty list. The header with armed and total is still sent.
    int n = count < 0 ? 0 : count;
    if (n > cap) n = cap;
    if (n > total) n = total;
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                        sio_card_handoff_armed(), total, n);
    for (int i = 0; ring && i < n; i++) {
        // head is the slot after the newest record. A capacity of 0 would have forced n to 0
        // above, so the modulo is not reached with a zero divisor.
        const SioCardHandoff &r = ring[(head + cap - n + i) % cap];
        if (!debug_listing_item(&l,
                                "{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":"
                                "\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                                handoff_kind_name(r.kind), r.value, r.i_mask, r.store_pc, r.func, r.ctrl, r.stat,
                                r.mc_state, static_cast<ull>(r.cycle)))
            break;
    }
    debug_listing_end(&l, "}");
}

// Lists closed transactions from the ring, oldest first, and then the one still open, if there is
// one. "count" covers only the closed ones examined before the slot filter, so "emitted" can be
// lower, or one higher when the open one is added.
void handle_card_txn_dump(int id, const char *line) {
    const uint32_t count = static_cast<uint32_t>(clamp_int(json_get_int(line, "count", 16), 1, SIO_TXN_CAPACITY));
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn *ring = nullptr;
    int idx = 0, open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &idx, &open);
    uint32_t n = closed < SIO_TXN_CAPACITY ? closed : SIO_TXN_CAPACITY;
    if (count < n) n = count;
    DebugListing l;
    debug_listing_begin(&l, 0,
                        "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%u,"
                        "\"entries\":[",
                        id, closed, open ? "true" : "false", slot, n);
    // A plain break would end the loop, but the result is needed again afterwards: once an item
    // has been refused, the live transaction must not be tried either.
    bool full = false;
    for (uint32_t i = 0; ring && i < n && !full; i++) {
        const SioCardTxn &t = ring[(static_cast<uint32_t>(idx) + SIO_TXN_CAPACITY - n + i) % SIO_TXN_CAPACITY];
        if (slot >= 0 && t.slot != slot) continue;
        // The finished JSON goes through "%s" so that its text is not itself read as a format
        // string.
        full = !debug_listing_item(&l, "%s", card_txn_json(t, false).c_str());
    }
    // The live record is requested only when the ring call reported one open, and it must pass the
    // same slot filter as the closed ones.
    const SioCardTxn *live = open ? sio_get_card_txn_live() : nullptr;
    if (!full && live && (slot < 0 || live->slot == slot)) debug_listing_item(&l, "%s", card_txn_json(*live, true).c_str());
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

// Builds one object per card slot, with the image's path, its first two bytes and the result of
// the last flush. The locals are preset, so whatever memcard_debug_info leaves unset is reported
// as absent, clean and zero.
void handle_mc_status(int id, const char *) {
    std::string slots;
    for (int s = 0; s < 2; s++) {
        const char *path = nullptr;
        uint8_t head[2] = {0, 0};
        int present = 0, dirty = 0;
        memcard_debug_info(s, &path, head, &present, &dirty);
        char esc[1024];
        // The path has to be escaped because a backslash or quote in it would break the reply. A
        // null path becomes an empty string.
        json_escape_string(esc, sizeof esc, path ? path : "");
        char magic[3];
        for (int i = 0; i < 2; i++) magic[i] = head[i] >= 32 && head[i] <= 126 && head[i] != '"' && head[i] != '\\'
                                                    ? static_cast<char>(head[i])
                                                    : '?';
        magic[2] = 0;
        // Leaves room for a completely filled esc of 1024 bytes plus the fixed fields around it.
        char b[1400];
        std::snprintf(b, sizeof b,
                      "%s\"slot%d\":{\"present\":%d,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%s\","
                      "\"flush_result\":%d}",
                      s ? "," : "", s, present, dirty ? "true" : "false", esc, magic, hex_upper(head, 2).c_str(),
                      memcard_last_flush_result(s));
        slots += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, slots.c_str());
}

// Returns part of a card image as hex. Each check answers and returns, so exactly one reply goes
// out, and the "len" sent back is the number of bytes actually read, which may be less than was
// asked for.
void handle_card_buffer_dump(int id, const char *line) {
    constexpr int kCard = 131072;
    const int slot = json_get_int(line, "slot", 0);
    const int offset = json_get_int(line, "offset", 0);
    int len = json_get_int(line, "len", 256);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    // An offset equal to the card size passes this test, but the length is then cut to 0 and the
    // request ends in the "slot empty or read failed" error.
    if (offset < 0 || offset > kCard) return debug_server_send_error(id, "bad offset");
    if (len <= 0) return debug_server_send_error(id, "bad len");
    // Trims a read that would run over the end: offset 131000 with len 256 becomes 72 bytes. The
    // offset check above guarantees that the difference is not negative.
    if (len > kCard - offset) len = kCard - offset;
    // Keeps at least one byte in the buffer even when the length was cut to 0.
    std::string bytes(static_cast<size_t>(len > 0 ? len : 1), '\0');
    const uint32_t got =
        len > 0 ? memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset), static_cast<uint32_t>(len),
                                            reinterpret_cast<uint8_t *>(bytes.data()))
                : 0;
    if (got == 0) return debug_server_send_error(id, "slot empty or read failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"%s\"}", id, slot,
                          offset, got, hex_lower(reinterpret_cast<const uint8_t *>(bytes.data()), got).c_str());
}

// Answers with an empty list and echoes the count, capped at 65536. "filtered" tells only whether
// either address bound was given as a string; the bounds themselves are not parsed.
void handle_card_trace_dump(int id, const char *line) {
    int count = json_get_int(line, "count", 200);
    if (count > 65536) count = 65536;
    char t[40];
    const bool filtered = json_get_str(line, "addr_lo", t, sizeof t) || json_get_str(line, "addr_hi", t, sizeof t);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}", id, count,
                          filtered ? 1 : 0);
}

void handle_card_mgr_trace(int id, const char *line) {
    (void)clamp_int(json_get_int(line, "count", 256), 1, 65536);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

void handle_card_mgr_clear(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Lists the newest recorded card data writes, oldest first. The recorder reports separately how
// many records it holds and how many it has ever made, and the request is limited by the first of
// these.
void handle_card_data_writes(int id, const char *line) {
    const uint32_t count =
        static_cast<uint32_t>(clamp_int(json_get_int(line, "count", 256), 1, CARD_DATA_WRITES_LEN));
    const CardDataWrite *ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const uint32_t n = count < avail ? count : avail;
    DebugListing l;
    debug_listing_begin(&l, 65024, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[",
                        id, static_cast<ull>(total), avail, n);
    for (uint32_t i = 0; ring && i < n; i++) {
        // head is the slot after the newest record, so the walk starts n slots behind it and wraps
        // at the end of the ring.
        const CardDataWrite &w = ring[(head + CARD_DATA_WRITES_LEN - n + i) % CARD_DATA_WRITES_LEN];
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,"
                                "\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                                static_cast<ull>(w.seq), static_cast<ull>(w.cyc), w.addr, w.value, w.width,
                                w.card_state, w.data_idx, w.slot, w.store_pc, w.current_func))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_card_data_writes_reset(int id, const char *) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Takes no count and lists every summary held. The entries are read straight from index 0 to n - 1
// without wrapping, so this store is a plain array, unlike the rings above; "cap" lets the reader
// see whether it is full.
void handle_card_read_summary(int id, const char *) {
    const CardReadSummary *s = nullptr;
    const uint32_t n = card_read_summary_get(&s);
    DebugListing l;
    debug_listing_begin(&l, 15871, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%u,\"entries\":[", id, n,
                        CARD_READ_SUMMARY_MAX);
    for (uint32_t i = 0; s && i < n; i++)
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":"
                                "\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\","
                                "\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}",
                                static_cast<ull>(s[i].seq), static_cast<ull>(s[i].cyc), s[i].slot, s[i].cmd,
                                s[i].sector, s[i].checksum, s[i].data_idx, s[i].current_func, s[i].last_store_pc,
                                s[i].dest_ram, hex_upper(s[i].data_peek, 16).c_str()))
            break;
    debug_listing_end(&l, "}");
}

void handle_card_read_summary_reset(int id, const char *) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
