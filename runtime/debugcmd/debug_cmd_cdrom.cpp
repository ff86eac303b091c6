// CD-ROM, disc and load commands: the controller's snapshot, timing ring,
// event trace and command and sector histories (cdrom/cdrom_diag.h,
// cdrom/cdrom_trace.h), the channel-3 transfer history and read log
// (core/dma_diag.h), bursts and the instant rate, the warm routes, the
// disc tray and the host's load switches.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_trace.h"
#include "core/dma_diag.h"
#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_text.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/json_out.h"
#include "host/host_vblank.h"
#include "savestate/host_menus.h"
#include "video/present_telemetry.h"

namespace {

using ull = unsigned long long;

const char *trace_kind_name(uint8_t k) {
    // Case matters: 'S' and 's', 'D' and 'd', 'F' and 'f', and 'A' and 'a' are different events.
    switch (k) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    // A kind without a name still yields a printable string, so the trace dump can pass the result
    // straight to %s.
    default: return "unknown";
    }
}

// Frame filters: a bound below 0 is off.
bool frame_in(uint32_t frame, int lo, int hi) {
    // Both bounds are inclusive. The sign test comes before the cast because -1 as an unsigned
    // value is 4294967295, which as a lower bound would reject almost every frame. With lo=100 and
    // hi=-1, frame 99 is out and frame 100 is in.
    return !(lo >= 0 && frame < static_cast<uint32_t>(lo)) && !(hi >= 0 && frame > static_cast<uint32_t>(hi));
}

// First index of the newest count of total records a ring of cap holds.
uint64_t window_start(uint64_t total, uint64_t cap, uint64_t count) {
    // The comparisons come before the subtractions so that the unsigned values cannot wrap. With
    // total 5000, cap 4096 and count 256, oldest is 904 and from is 4744, so the walk covers 4744
    // to 4999. With total 100 and the same count it starts at 0.
    const uint64_t oldest = total >= cap ? total - cap : 0;
    const uint64_t from = count >= total ? 0 : total - count;
    // Takes the later of the two starts, so a count larger than the ring cannot reach back to
    // overwritten records.
    return from > oldest ? from : oldest;
}

// "[\"0x%02X\",...]" of n bytes.
std::string byte_list(const uint8_t *b, unsigned n) {
    std::string s = "[";
    // The longest piece is a comma, two quotes and 0xFF, seven characters plus the terminator.
    char t[12];
    // With n of 0 the loop is skipped and the result is "[]", still a valid JSON array.
    for (unsigned i = 0; i < n; i++) {
        std::snprintf(t, sizeof t, "%s\"0x%02X\"", i ? "," : "", b[i]);
        s += t;
    }
    return s + "]";
}

// The same shape for 32-bit words. A piece takes at most 13 characters and a terminator, which
// fits the 16 bytes of t.
std::string word_list(const uint32_t *w, unsigned n) {
    std::string s = "[";
    char t[16];
    for (unsigned i = 0; i < n; i++) {
        std::snprintf(t, sizeof t, "%s\"0x%08X\"", i ? "," : "", w[i]);
        s += t;
    }
    return s + "]";
}

} // namespace

void handle_cdrom_state(int id, const char *) {
    // The controller's registers come from one snapshot call, while has_disc is asked for
    // separately when the reply is built.
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    // Several reply names differ from the fields behind them: sector_available is fifo_has_unread,
    // read_hold_cycles is present_cycles_left and int1_pending_now is pending_dataready.
    // read_hold_events is a flag, 1 while present_cycles_left is non-zero, and not a count. The
    // arguments are matched to the format by position, so a new field has to go into both at the
    // same place.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":\"0x%02X\",\"stat\":\"0x%02X\",\"request\":"
        "\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%u,"
        "\"response_read\":%u,\"response_count\":%u,\"sector_available\":%u,\"sector_read_pos\":%u,\"sector_size\":%u,"
        "\"reading\":%u,\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%u,"
        "\"read_hold_events\":%u,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\","
        "\"active\":%u,\"delay\":%u,\"phase\":%u},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":"
        "\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, static_cast<ull>(s.trace_seq), cdrom_has_disc(), s.index_reg, s.stat_reg, s.request_reg, s.irq_enable,
        s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count, s.fifo_has_unread, s.fifo_pos,
        s.fifo_size, s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay, s.present_cycles_left,
        s.present_cycles_left ? 1u : 0u, static_cast<ull>(s.int1_pended), static_cast<ull>(s.int1_lost),
        s.pending_dataready, static_cast<ull>(s.accel_consumer_waits), static_cast<ull>(s.accel_consumer_wait_cycles),
        static_cast<ull>(s.ring_starved), static_cast<ull>(s.ring_dropped), s.filter_file, s.filter_channel,
        s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_cmd, s.pending_armed, s.pending_cycles_left,
        s.pending_stage, s.last_sector_lba, s.last_sector_size, s.last_sector_frame, s.last_sector_mode,
        s.last_sector_have_raw, s.i_stat);
}

void handle_cdrom_timing(int id, const char *line) {
    // The reset comes before the statistics are gathered, so the reply shows the state after it.
    // Values other than 1 leave the statistics alone.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048];
    // The helper writes bare JSON members, which the next line places inside the reply object. A
    // result of 0 or less leaves nothing to place there, so the request ends in an error.
    if (cdrom_timing_stats_json(stats, sizeof stats) <= 0) return debug_server_send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_cdrom_timing_dump(int id, const char *line) {
    // tail limits how many records are examined. The LBA filter comes afterwards, so the reply may
    // hold fewer entries than tail even when older records would match.
    const unsigned tail = static_cast<unsigned>(clamp_int(json_get_int(line, "tail", 1024), 1, CDROM_TIMING_SIZE));
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    for (uint64_t seq = window_start(total, CDROM_TIMING_SIZE, tail); seq < total; seq++) {
        CdromTimingRecord r{};
        // A sequence number that yields no record is skipped and the walk goes on with the next
        // one.
        if (!cdrom_timing_record(seq, &r)) continue;
        // Both LBA bounds are inclusive, and a negative one is off.
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        // The flags are unpacked from bit 0 upward as data, dma, pended, lost, irq_armed and
        // intc_seen. A flags value of 0x13 has bits 0, 1 and 4 set, so data, dma and irq_armed
        // print 1 and the others 0.
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                                "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                                "\"intc_seen\":%u}",
                                static_cast<ull>(r.seq), r.lba, r.frame, static_cast<ull>(r.scheduled),
                                static_cast<ull>(r.service), static_cast<ull>(r.posted), static_cast<ull>(r.raised),
                                r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u,
                                (r.flags >> 4) & 1u, (r.flags >> 5) & 1u))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_cdrom_bursts(int id, const char *line) {
    // The upper limit must stay equal to the length of the array below, since count is what
    // cdrom_get_bursts is given as its room.
    const int count = clamp_int(json_get_int(line, "count", 32), 1, 128);
    CdromBurst b[128];
    const int n = cdrom_get_bursts(b, count);
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%d,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                        cdrom_get_burst_total(), cdrom_get_instant_rate());
    // The second test keeps the loop within the requested room even if n were larger than count.
    // The first and last frames both belong to the burst, hence the + 1: frames 100 to 109 print
    // as 10.
    for (int i = 0; i < n && i < count; i++)
        if (!debug_listing_item(&l,
                                "{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                                "\"rate\":%u,\"divisor\":%u}",
                                b[i].first_frame, b[i].last_frame, b[i].last_frame - b[i].first_frame + 1,
                                static_cast<ull>(b[i].last_tick_ms - b[i].first_tick_ms), b[i].sectors, b[i].rate,
                                b[i].divisor))
            break;
    debug_listing_end(&l, "}");
}

void handle_cdrom_instant_rate(int id, const char *line) {
    const int n = json_get_int(line, "n", 0);
    // An absent, zero or negative n makes the command a plain query. The reply reads the rate back
    // from the controller, so it shows the value in force and not the one requested.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id, cdrom_get_instant_rate());
}

// The controller keeps no interrupt-overwrite counters: nothing replaces a
// pending response without it being traced as an 'O' event.
void handle_cd_overwrite(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                          "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
                          id);
}

void handle_cdrom_trace_dump(int id, const char *line) {
    // As in the timing dump, count picks the newest records first and the frame filter then thins
    // them out.
    const unsigned count = static_cast<unsigned>(clamp_int(json_get_int(line, "count", 256), 1, CDROM_TRACE_SIZE));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    // The call hands out a pointer to the ring itself, not a copy. It starts as null, and the loop
    // tests it, so a trace without a ring lists no entries.
    const CdromTraceRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = total >= CDROM_TRACE_SIZE ? total - CDROM_TRACE_SIZE : 0;
    DebugListing l;
    // The budget is 800 bytes for each requested entry and 256 for the header and tail. Adding a
    // field to the entry format means checking that an entry still fits its share.
    debug_listing_begin(&l, size_t(count) * 800 + 256, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[",
                        id, static_cast<ull>(total), static_cast<ull>(oldest));
    for (uint64_t seq = window_start(total, CDROM_TRACE_SIZE, count); ring && seq < total; seq++) {
        const CdromTraceRecord &r = ring[seq % CDROM_TRACE_SIZE];
        // The slot is found by remainder, so the stored sequence number is compared to make sure
        // the slot really holds this record and not another one that shares it.
        if (r.seq != seq || !frame_in(r.frame, lo, hi)) continue;
        if (!debug_listing_item(
                &l,
                "{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
                "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":\"0x%02X\",\"stat\":\"0x%02X\","
                "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%u,"
                "\"sector_size\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%u,\"reading\":%u,"
                "\"read_cmd\":\"0x%02X\",\"read_delay\":%u}",
                static_cast<ull>(r.seq), trace_kind_name(r.kind), r.address, r.value, r.width, r.func_addr,
                r.last_store_pc, r.frame, r.i_stat, r.index_reg, r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag,
                r.mode_reg, r.param_count, r.response_read, r.response_count, r.data_fifo_unread, r.data_fifo_pos,
                r.data_fifo_size, r.pending_cmd, r.pending_armed, r.pending_cycles_left, r.reading, r.read_cmd,
                r.read_delay))
            break;
    }
    // l.items is the listing's own tally, so emitted is taken from what was accepted and not from
    // the number of records visited.
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_cdrom_command_history(int id, const char *line) {
    const unsigned count =
        static_cast<unsigned>(clamp_int(json_get_int(line, "count", 128), 1, CDROM_COMMAND_HISTORY_SIZE));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = total >= CDROM_COMMAND_HISTORY_SIZE ? total - CDROM_COMMAND_HISTORY_SIZE : 0;
    DebugListing l;
    debug_listing_begin(&l, size_t(count) * 1024 + 256,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(oldest));
    // Walks from the newest record back, and count limits the matches, so older records are
    // searched until enough pass the filter. seq stays one above the record it reads, which lets
    // the unsigned loop stop cleanly at oldest. With total 5 and oldest 0 it visits records 4, 3,
    // 2, 1 and 0.
    for (uint64_t seq = total; ring && seq > oldest && static_cast<unsigned>(l.items) < count; seq--) {
        const CdromCommandRecord &r = ring[(seq - 1) % CDROM_COMMAND_HISTORY_SIZE];
        if (r.seq != seq - 1 || !frame_in(r.frame, lo, hi)) continue;
        // At most 16 bytes of each array are printed, although param_count goes out as recorded
        // and may be larger than the list.
        const unsigned np = r.param_count < 16 ? r.param_count : 16, nr = r.response_count < 16 ? r.response_count : 16;
        // The strings made by byte_list are temporaries that live until this whole call expression
        // ends, so their c_str() pointers stay valid while the item is formatted.
        if (!debug_listing_item(
                &l,
                "{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
                "\"params\":%s,\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":"
                "\"0x%02X\",\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":"
                "\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\","
                "\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":%s}",
                static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame,
                r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown", r.command, r.param_count,
                byte_list(r.params, np).c_str(), r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg,
                r.seek_min, r.seek_sec, r.seek_sect, r.read_min, r.read_sec, r.read_sect, r.read_cmd, r.reading,
                r.pending_cmd, r.pending_armed, r.queued_cmd, r.queued, r.func_addr, r.last_store_pc, r.i_stat,
                byte_list(r.response, nr).c_str()))
            break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_cdrom_sector_history(int id, const char *line) {
    const unsigned count =
        static_cast<unsigned>(clamp_int(json_get_int(line, "count", 64), 1, CDROM_SECTOR_HISTORY_SIZE));
    // This lba goes through arg_hex, unlike the lba_lo and lba_hi of the timing dump and the read
    // log, which are read with json_get_int.
    uint32_t want = 0;
    const int has_lba = arg_hex(line, "lba", &want);
    if (arg_refuse_hex(id, has_lba, "lba")) return;
    const CdromSectorRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = total >= CDROM_SECTOR_HISTORY_SIZE ? total - CDROM_SECTOR_HISTORY_SIZE : 0;
    DebugListing l;
    debug_listing_begin(&l, size_t(count) * 760 + 256,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(oldest));
    // Runs newest first, with seq one above the record read, and count limits the matches. A
    // search for one LBA can therefore reach back through the whole history.
    for (uint64_t seq = total; ring && seq > oldest && static_cast<unsigned>(l.items) < count; seq--) {
        const CdromSectorRecord &r = ring[(seq - 1) % CDROM_SECTOR_HISTORY_SIZE];
        if (r.seq != seq - 1) continue;
        // has_lba holds the parse result and is not a boolean, so it has to be compared with
        // ARG_OK. When the key is absent, every LBA passes.
        if (has_lba == ARG_OK && static_cast<uint32_t>(r.lba) != want) continue;
        // Limits the dump to what the record's own buffer can hold, even if bytes_copied claims
        // more. The same n is sent as bytes_len, so a client can check the length of the hex text
        // against it.
        const unsigned n = r.bytes_copied < sizeof r.data ? r.bytes_copied : sizeof r.data;
        // Three reply names need care when tracing a value back: data_delivered prints stored,
        // xa_audio_delivered prints xa_taken and skip_reason prints audio.
        if (!debug_listing_item(
                &l,
                "{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":%u,"
                "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\","
                "\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"%s\"}",
                static_cast<ull>(r.seq), r.lba, r.length, r.frame, r.mode_reg, r.have_raw, r.header_mode, r.file,
                r.channel, r.submode, r.coding, r.stored, r.xa_taken, r.audio, n, hex_lower(r.data, n).c_str()))
            break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_cdrom_sector_dump(int id, const char *line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    // The limit of 2340 is the size of the bytes array, so the two have to change together.
    const int len = clamp_int(json_get_int(line, "len", 128), 1, 2340);
    uint8_t bytes[2340];
    CdromLastSectorInfo info{};
    const int n = cdrom_debug_copy_last_sector(offset, len, bytes, &info);
    // A zero or negative result becomes 0 before the cast to unsigned, which would otherwise turn
    // it into a huge length. The reply is still ok:true, with len 0. The array is not initialised,
    // so just the first copied bytes may be read.
    const int copied = n > 0 ? n : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%u,\"read_pos\":%u,\"size\":%u},"
                          "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                          "\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}",
                          id, info.fifo_has_unread, info.fifo_pos, info.fifo_size, info.lba, info.size, info.frame,
                          info.mode, info.have_raw, offset, copied,
                          hex_lower(bytes, static_cast<unsigned>(copied)).c_str());
}

// The command and sector histories are cleared by commands of their own below.
void handle_cdrom_trace_clear(int id, const char *) {
    cdrom_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_cdrom_command_history_clear(int id, const char *) {
    cdrom_debug_clear_command_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_cdrom_sector_history_clear(int id, const char *) {
    cdrom_debug_clear_sector_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dma_cdrom_history(int id, const char *line) {
    const unsigned count =
        static_cast<unsigned>(clamp_int(json_get_int(line, "count", 256), 1, DMA_CDROM_HISTORY_LEN));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    // newest changes where the walk starts, not its direction: entries come out in rising sequence
    // order either way.
    const bool newest = json_get_int(line, "newest", 0) != 0;
    uint64_t total = 0;
    const DmaCdromHistoryEntry *ring = dma_debug_get_cdrom_history(&total);
    const uint64_t oldest = total >= DMA_CDROM_HISTORY_LEN ? total - DMA_CDROM_HISTORY_LEN : 0;
    DebugListing l;
    debug_listing_begin(&l, size_t(count) * 1152 + 256,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(oldest));
    // Without newest the walk starts at the oldest transfer held and stops after count matches.
    // With it, the walk covers just the last count transfers, so the filter can leave fewer. With
    // 1000 transfers held, no filter and count 256, the default lists 0 to 255 and newest lists
    // 744 to 999.
    for (uint64_t seq = newest ? window_start(total, DMA_CDROM_HISTORY_LEN, count) : oldest;
         ring && seq < total && static_cast<unsigned>(l.items) < count; seq++) {
        const DmaCdromHistoryEntry &e = ring[seq % DMA_CDROM_HISTORY_LEN];
        // The filter looks at the starting frame alone, so a transfer that began before frame_lo
        // and ended inside the window is left out.
        if (e.seq != seq || !frame_in(e.frame_start, lo, hi)) continue;
        // Short transfers fill fewer than 16 words, so both word lists are cut to the number
        // really moved.
        const unsigned nf = e.moved_words < 16 ? e.moved_words : 16;
        // The last words are kept as a ring indexed by the count moved.
        uint32_t last[16];
        // Puts the last words back in transfer order. With 20 words moved, nf is 16 and the slots
        // are read 4 to 15 and then 0 to 3, which are words 4 to 19. With 5 moved, the slots are
        // simply 0 to 4.
        for (unsigned i = 0; i < nf; i++) last[i] = e.last[(e.moved_words - nf + i) % 16];
        // final_addr is worked out here as the start plus four bytes for each word moved, so it
        // points just past the last word of an upward transfer. closed is split in two: 1 is
        // completed, 2 is cancelled, and another value prints 0 for both.
        if (!debug_listing_item(
                &l,
                "{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_cycle\":%llu,\"end_cycle\":%llu,"
                "\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,"
                "\"pc\":\"0x%08X\",\"lba\":%d,\"completed\":%u,\"cancelled\":%u,\"first_words\":%s,\"last_words\":%s}",
                static_cast<ull>(e.seq), e.frame_start, e.frame_end, static_cast<ull>(e.start_cycle),
                static_cast<ull>(e.end_cycle), e.address, e.address + e.moved_words * 4u, e.total_words,
                e.moved_words, e.pc, e.lba, e.closed == 1 ? 1u : 0u, e.closed == 2 ? 1u : 0u,
                word_list(e.first, nf).c_str(), word_list(last, nf).c_str()))
            break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_cd_read_log(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 256);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    // A second limit that counts listed entries, where tail counts examined ones. Zero or a
    // negative value lists nothing.
    const int max_entries = json_get_int(line, "max_entries", DMA_CD_LOG_LEN);
    const uint32_t total = cd_dma_log_get_total();
    const uint32_t avail = total < DMA_CD_LOG_LEN ? total : DMA_CD_LOG_LEN;
    // The test for tail <= 0 comes first because a negative tail cast to unsigned would be taken
    // as larger than the log. With total 100 and tail 256, count is 100.
    const uint32_t count = tail <= 0 ? 0 : static_cast<uint32_t>(tail) < avail ? static_cast<uint32_t>(tail) : avail;
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, count);
    // count never exceeds total, so the start cannot wrap below 0. The walk goes upward, so
    // max_entries keeps the oldest matches of the tail.
    for (uint32_t i = total - count; i < total && l.items < max_entries; i++) {
        // Starting at -1 means an entry that the call leaves unfilled is dropped by the lba < 0
        // test below.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba < 0 || (lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) continue;
        if (!debug_listing_item(&l, "{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", lba, dest, size)) break;
    }
    debug_listing_end(&l, "}");
}

void handle_cd_reinsert(int id, const char *) {
    // A result of 0 counts as success. has_disc is read after the cycle, so it shows the state the
    // tray call left behind.
    const int r = psx_disc_tray_cycle(0, PSX_DISC_TRAY_ORIGIN_DEBUG_REINSERT);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, r == 0 ? "true" : "false",
                          cdrom_has_disc() ? "true" : "false");
}

void handle_disc_select(int id, const char *line) {
    // Without a roster there is nothing to select or list, so even a plain query gets the error.
    const int count = cdrom_disc_roster_count();
    if (count <= 0) return debug_server_send_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    // n of 0 or absent lists the roster without touching the tray. Other values, negative ones
    // included, are not checked here but passed to psx_disc_tray_cycle, and a non-zero result
    // turns ok to false. The listing follows in either case.
    const bool ok = n == 0 || psx_disc_tray_cycle(n, PSX_DISC_TRAY_ORIGIN_DEBUG_SELECT) == 0;
    DebugListing l;
    // The selection is read after the attempt, so a client can see which disc is selected even
    // when ok is false.
    debug_listing_begin(&l, 32704, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id,
                        ok ? "true" : "false", count, cdrom_disc_selected());
    char esc[2048];
    // The roster is numbered from 1, which leaves n=0 free to mean "no change".
    for (int i = 1; i <= count; i++) {
        // Paths can contain backslashes and quotes, which would break the JSON string if they were
        // printed as they are.
        json_escape_string(esc, sizeof esc, cdrom_disc_roster_path(i));
        if (!debug_listing_item(&l, "\"%s\"", esc)) break;
    }
    debug_listing_end(&l, ",\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", cdrom_has_disc() ? "true" : "false",
                      static_cast<unsigned>(cdrom_mounted_sector_count()), cdrom_mounted_track_count());
}

void handle_disc_tray_log(int id, const char *) {
    const DiscTrayLogEntry *ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    DebugListing l;
    debug_listing_begin(&l, 12288, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
    // Lists oldest first, starting at 0 until more events have been logged than the ring holds and
    // at the oldest one kept after that. The null test gives an empty list when no ring was handed
    // out.
    for (uint64_t seq = total > PSX_DISC_TRAY_LOG_SIZE ? total - PSX_DISC_TRAY_LOG_SIZE : 0; ring && seq < total;
         seq++) {
        const DiscTrayLogEntry &e = ring[seq % PSX_DISC_TRAY_LOG_SIZE];
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%u,\"from\":%u,\"to\":%u,"
                                "\"result\":\"%s\",\"rewind_dropped\":%u}",
                                static_cast<ull>(e.sequence), static_cast<ull>(e.cycle),
                                psx_disc_tray_origin_name(static_cast<int>(e.origin)), e.requested, e.previous,
                                e.mounted, psx_disc_tray_result_name(static_cast<int>(e.result)), e.discarded))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_load_transitions(int id, const char *line) {
    // Limiting count to the ring size keeps the starting point below from reaching back past what
    // the ring can hold.
    const uint64_t count =
        static_cast<uint64_t>(clamp_int(json_get_int(line, "count", 128), 1, LOAD_TRANSITION_RING_SIZE));
    const uint64_t total = load_transition_total();
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, static_cast<ull>(total));
    // total > count is tested before subtracting, so a short history starts at 0 and does not
    // wrap.
    for (uint64_t seq = total > count ? total - count : 0; seq < total; seq++) {
        LoadTransitionRecord r{};
        // A record that cannot be fetched is left out, so seq may show gaps between neighbouring
        // entries.
        if (!load_transition_get(seq, &r)) continue;
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                                "\"load_run\":%u}",
                                static_cast<ull>(seq), r.frame, r.host_ms, r.read, r.load, r.turbo, r.load_run))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_turbo_loads(int id, const char *line) {
    const int n = json_get_int(line, "n", -1);
    // Just 0 and 1 are stored. The default of -1 makes a request without n a query, and other
    // numbers are ignored without an error.
    if (n == 0 || n == 1) host_frame().turbo_loads_enabled = n;
    // enabled is read back from the host's state, so after an ignored n it still shows the setting
    // in force.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%llu}",
                          id, host_frame().turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                          static_cast<ull>(host_frame().turbo_loads_frames));
}

// The warm read routes: "enable" 0 or 1 switches them (other values leave
// them), then their state and counters.
void handle_warm_cd_route(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    // The switch is applied before the statistics are collected, so the reply describes the routes
    // after the change.
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    char stats[512];
    cdrom_warm_route_stats_json(stats, sizeof stats);
    // As with the timing statistics, stats is placed in the reply as bare JSON members, without
    // braces of its own.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}
