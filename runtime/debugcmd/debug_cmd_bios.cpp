// BIOS, history, capture and freeze-check commands: the active BIOS image,
// the kernel-call trace and the BIOS service ring, the guest's text
// output, the GPU's upload and read-back histories, the per-frame
// history, the capture freeze and mark, and one snapshot of the counters
// that matter when the guest seems frozen.
#include "debugcmd/debug_handlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bios_image.h"
#include "core/exceptions.h"
#include "core/exceptions_diag.h"
#include "core/guest_tty.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "debugcmd/debug_commands.h"
#include "debugcmd/debug_cmd_text.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/gpu_timeline.h"
#include "diag/json_out.h"
#include "diag/present_image_ring.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/fallback_interp.h"
#include "exec/interp_spans.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu_stats.h"
#include "psx_cpu.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Zero means no freeze frame is set: handle_capture_freeze tests the value itself before it
// compares frames, so asking for frame 0 clears the marker.
uint32_t s_capture_freeze_frame;

// The unique-table filters: index (with table when both are given), else
// table alone.
bool call_passes(uint32_t table, uint32_t index, int want_index, bool has_table, uint32_t want_table) {
    // A negative want_index means no index filter, which is why the sign is tested before the cast
    // to unsigned. An index given without a table matches that index in every table; an index with
    // a table needs both to match.
    if (want_index >= 0) return index == static_cast<uint32_t>(want_index) && (!has_table || table == want_table);
    return !has_table || table == want_table;
}

} // namespace

// Reports the active image's description together with two word sums: the one recorded with the
// image and the one memory.h returns at the time of the call. match is 1 when they are equal, so a
// client can tell whether the described image and the checksummed one agree. Null id or hash
// strings are sent as empty strings, because passing null to %s is undefined.
void handle_bios_info(int id, const char *) {
    const struct psx_bios_image &b = psx_bios_image_state()->image;
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
                          "\"bundled\":%u,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":"
                          "\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":"
                          "\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}",
                          id, b.image_id ? b.image_id : "", b.sha256 ? b.sha256 : "", b.crc32, b.size, b.bundled,
                          b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret,
                          b.image_wordsum, loaded, b.image_wordsum == loaded ? 1 : 0);
}

// Answers in one of two forms. Without a positive tail it lists the unique table, one row per
// table and index pair with its call count; with one it lists single calls from the ring, oldest
// first. The same index and table filters apply to both through call_passes.
void handle_bioscall_dump(int id, const char *line) {
    const DebugBiosCallLog &calls = debug_hooks()->bioscall;
    const int tail = json_get_int(line, "tail", 0);
    const int want_index = json_get_int(line, "index", -1);
    uint32_t want_table = 0;
    const int tr = arg_u32(line, "table", &want_table);
    // A refused table argument ends the command before a listing is begun. has_table is kept apart
    // from want_table so that a table value of 0 can still be a filter.
    if (arg_refuse_num(id, tr, "table")) return;
    const bool has_table = tr == ARG_OK;
    const uint64_t total = calls.seq;
    DebugListing l;
    if (tail <= 0) {
        // total and unique describe the whole log and are not reduced by the filters, so they may
        // exceed the number of rows that follow.
        debug_listing_begin(&l, 2096896, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id,
                            static_cast<ull>(total), calls.unique_count);
        for (const DebugBiosCallUnique &u : calls.unique) {
            // A slot with a zero count is empty. It is skipped rather than taken as the end, so
            // the loop does not depend on the used slots being packed at the front.
            if (!u.count || !call_passes(u.table, u.index, want_index, has_table, want_table)) continue;
            if (!debug_listing_item(&l, "{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", u.table, u.index,
                                    static_cast<ull>(u.count)))
                break;
        }
        return debug_listing_end(&l, "}");
    }
    // total counts every call logged, while the ring keeps at most DEBUG_BIOSCALL_RING of them, so
    // older sequence numbers no longer have a slot to read.
    const uint64_t avail = std::min<uint64_t>(total, DEBUG_BIOSCALL_RING);
    // Capping n by avail keeps total - n from wrapping below zero: with 10 calls logged and a tail
    // of 50, n is 10 and the loop starts at sequence 0.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(std::min(tail, 65536)), avail);
    debug_listing_begin(&l, 2096640, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(n));
    // The filters run inside the tail window and do not widen it. A tail of 100 with an index
    // filter looks at the last 100 calls and may return far fewer, while the header still gives
    // 100 as tail.
    for (uint64_t seq = total - n; seq < total; seq++) {
        // The mask turns a sequence number into a slot and equals a modulo only while
        // DEBUG_BIOSCALL_RING is a power of two.
        const DebugBiosCallEntry &e = calls.ring[seq & (DEBUG_BIOSCALL_RING - 1)];
        if (!call_passes(e.table, e.index, want_index, has_table, want_table)) continue;
        // When the listing takes no more items the loop stops, but the closing call below still
        // runs, so the reply is finished either way.
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                                "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                                "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                                static_cast<ull>(e.seq), e.table, e.index, e.func, e.a0, e.a1, e.a2, e.a3, e.ra,
                                e.current_func, e.in_exc, e.frame))
            break;
    }
    debug_listing_end(&l, "}");
}

// Without a positive tail this is a status query: it gives the backend, the boot flags and the
// total, and ignores the other arguments. With one it lists ring records, and since, when given,
// replaces tail as the choice of starting point.
void handle_hle_dump(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    const int fn = json_get_int(line, "fn", -1), route = json_get_int(line, "route", -1);
    const int since = json_get_int(line, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}", id,
            psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
            static_cast<ull>(total));
    uint64_t start;
    // A given since is raised to the oldest sequence number the ring can still hold. With total
    // equal to the ring length plus 100, a since of 40 starts at 100, while a since of 150 is used
    // as it is. A since at or past total gives an empty list, because the loop below never runs.
    if (since < 0)
        start = total - std::min<uint64_t>(std::min<uint64_t>(total, PSX_HLE_RING_LEN), static_cast<uint64_t>(tail));
    else
        start = static_cast<uint64_t>(since) + PSX_HLE_RING_LEN < total ? total - PSX_HLE_RING_LEN
                                                                      : static_cast<uint64_t>(since);
    DebugListing l;
    debug_listing_begin(&l, 8388096, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(start));
    // Tells a client that the list ended early rather than at total. It can ask again with since
    // set one past the last seq it received, along with a positive tail.
    int truncated = 0;
    for (uint64_t seq = start; seq < total; seq++) {
        const PsxHleRecord *r = psx_hle_ring_entry(seq);
        // A null record means the sequence number has nothing to show and is passed over. The fn
        // and route filters are off while negative, and they drop records from the range without
        // extending it.
        if (!r || (fn >= 0 && r->function != static_cast<uint32_t>(fn)) || (route >= 0 && r->kind != route)) continue;
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
                                "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":"
                                "\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                                static_cast<ull>(r->seq), static_cast<ull>(r->first_cycle),
                                static_cast<ull>(r->last_cycle), r->vector, r->function, r->a0, r->a1, r->a2, r->a3,
                                r->ra, r->result, r->count, r->thread, r->in_exception, r->kind)) {
            truncated = 1;
            break;
        }
    }
    debug_listing_end(&l, ",\"truncated\":%d}", truncated);
}

// Sends the newest bytes of the guest's text output as hex, so control characters, quotes and
// bytes outside ASCII need no JSON escaping.
void handle_guest_tty_dump(int id, const char *line) {
    const int want = json_get_int(line, "tail", 4096);
    // Zero and negative tails become 0 before the cast, since a negative int turned into size_t
    // would be huge and would select the whole ring.
    const size_t tail = want <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(want), PSX_GUEST_TTY_RING);
    std::vector<char> all(PSX_GUEST_TTY_RING);
    uint64_t total = 0;
    // The snapshot fills a buffer as large as the ring and returns how many bytes it holds, which
    // may be fewer than were asked for.
    const size_t held = psx_guest_tty_snapshot(all.data(), all.size(), &total);
    const size_t n = std::min(tail, held);
    // The newest bytes sit at the end of the held part, so the text starts at held - n. With 5000
    // bytes held and a tail of 4096 the offset is 904; with 1000 held, n is 1000 and the offset 0.
    // As n never exceeds held, the subtraction cannot wrap.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"%s\"}\n", id,
                          static_cast<ull>(total), n,
                          hex_lower(reinterpret_cast<const uint8_t *>(all.data()) + (held - n), static_cast<unsigned>(n))
                              .c_str());
}

// Each upload is put together from three getters that take the same index and fill different
// fields. The locals are reset to zero on each turn, so a field a getter leaves alone reads as
// zero and not as the previous upload's value.
void handle_a0_history(int id, const char *) {
    const int count = gpu_get_a0_count();
    DebugListing l;
    debug_listing_begin(&l, 65035, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    for (int i = 0; i < count; i++) {
        uint32_t x = 0, y = 0, w = 0, h = 0, w0 = 0, w1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0,
                 a1 = 0, frame = 0;
        uint64_t stack[5] = {};
        gpu_get_a0_history(i, &x, &y, &w, &h, &w0, &w1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stack);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        std::string stk;
        // The longest piece is a comma, two quotes, 0x and eight digits: 13 characters plus the
        // terminator, which fits.
        char b[16];
        // The five 64-bit stack values carry ten 32-bit words, low half first. For k = 3 that is
        // the high half of stack[1], and for k = 4 the low half of stack[2].
        for (int k = 0; k < 10; k++) {
            std::snprintf(b, sizeof b, "%s\"0x%08X\"", k ? "," : "",
                          static_cast<uint32_t>(stack[k / 2] >> ((k & 1) ? 32 : 0)));
            stk += b;
        }
        if (!debug_listing_item(&l,
                                "{\"i\":%d,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
                                "\"words\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\","
                                "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[%s]}",
                                i, x, y, w, h, w0, w1, words, func, sp, ra, s1, s2, a0, a1, frame, stk.c_str()))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_c0_history(int id, const char *) {
    // The cap is applied while the value is still 64 bits wide, so narrowing to int cannot change
    // it. count is the capped number of rows to visit, and total in the reply comes from a
    // separate counter.
    const int count = static_cast<int>(std::min<uint64_t>(gpu_get_c0_count(), 256));
    DebugListing l;
    debug_listing_begin(&l, 65235, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count,
                        static_cast<ull>(gpu_get_c0_total()));
    for (int i = 0; i < count; i++) {
        uint32_t x = 0, y = 0, w = 0, h = 0, func = 0, sp = 0, s1 = 0, w0 = 0, w1 = 0, words = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &w0, &w1, &words);
        if (!debug_listing_item(&l,
                                "{\"i\":%d,\"frame\":%d,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"func\":\"0x%08X\",\"sp\":"
                                "\"0x%08X\",\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%u}",
                                i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, w0, w1, words))
            break;
    }
    debug_listing_end(&l, "}");
}

// Frames are numbered from 0, so with c recorded the newest is c - 1 and the oldest still kept is
// c - DEBUG_HISTORY_LEN, or 0 until the ring has filled. An empty history also gives 0 for both,
// so a client must look at count to tell it from a history of one frame.
void handle_history(int id, const char *) {
    const uint64_t c = debug_hooks()->frames.history_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          static_cast<ull>(c), static_cast<ull>(c > DEBUG_HISTORY_LEN ? c - DEBUG_HISTORY_LEN : 0),
                          static_cast<ull>(c ? c - 1 : 0));
}

void handle_first_failure(int id, const char *) {
    const uint64_t c = debug_hooks()->frames.history_count;
    // Scanning from the oldest kept frame upwards makes the first hit the earliest failure still
    // in the history. A failure in a frame that has already dropped out of the ring is not found.
    for (uint64_t f = c > DEBUG_HISTORY_LEN ? c - DEBUG_HISTORY_LEN : 0; f < c; f++) {
        const DebugFrameRecord *r = debug_server_history_get(f);
        // Exactly 0 counts as a failure; other verify_pass values are passed over, as are frames
        // for which no record is returned.
        if (r && r->verify_pass == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                         r->diff_count);
    }
    // Finding no failure is a successful answer, so ok stays true and frame -1 is the sign to test
    // for.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

// Nothing else reads the freeze frame: it is a marker a client sets and
// reads back.
void handle_capture_freeze(int id, const char *line) {
    // A missing or negative frame leaves the marker as it was, which makes the command a plain
    // query.
    const int f = json_get_int(line, "frame", -1);
    if (f >= 0) s_capture_freeze_frame = static_cast<uint32_t>(f);
    const uint32_t cur = static_cast<uint32_t>(s_frame_count);
    // frozen is worked out on each request and not stored. With a marker of 100 it is 0 at frame
    // 99 and 1 from frame 100 on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          s_capture_freeze_frame, cur, s_capture_freeze_frame && cur >= s_capture_freeze_frame ? 1 : 0);
}

// All three operations end in the same status reply, built after any change has been made, so a
// mark or release reports the state it left behind.
void handle_capture_mark(int id, const char *line) {
    DebugCaptureMark &cap = debug_hooks()->capture;
    // The default makes a request without an op a status query.
    char op[16] = "status";
    size_t needed = 0;
    // An op that does not fit the buffer gets a first character that none of the accepted words
    // has, so its cut-off text is refused below.
    if (json_get_str_n(line, "op", op, sizeof op, &needed) && needed >= sizeof op) op[0] = '?';
    const bool mark = std::strcmp(op, "mark") == 0, release = std::strcmp(op, "release") == 0;
    if (!mark && !release && std::strcmp(op, "status") != 0)
        return debug_server_send_error(id, "op must be status|mark|release");
    // A mark during a freeze is ignored, without an error, so the capture already held is not
    // replaced. A client that wants a new one must release first, and can compare mark_frame or
    // count to see whether its mark was taken.
    if (mark && !cap.frozen) debug_server_capture_mark();
    // The freeze is spread over this flag and three separate rings, and all four must be cleared
    // for recording to resume everywhere. The mark's frame, count and picture path are left alone,
    // so the reply still describes the last mark after a release.
    if (release) {
        cap.frozen = 0;
        gpu_gp0_ring_set_frozen(0);
        present_image_ring_set_frozen(0);
        gpu_timeline_set_frozen(0);
    }
    int gp_first = 0, gp_last = 0;
    gpu_gp0_ring_frame_span(&gp_first, &gp_last);
    // The render thread may still be writing a display-ring slot.
    gl_renderer_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    bool any = false;
    // The span is found by comparing frame numbers, because slot order says nothing about age once
    // a ring has wrapped. The any flag seeds both ends from the first valid slot; starting the
    // minimum at 0 would pin it there. With no valid slot the reply shows [0,0].
    for (const DebugDispSlot &s : debug_hooks()->frames.disp_ring) {
        if (!s.valid) continue;
        lo = any ? std::min(lo, s.frame) : s.frame;
        hi = any ? std::max(hi, s.frame) : s.frame;
        any = true;
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, cap.wide_path);
    // A mark that wrote no wide picture says why.
    std::string why;
    // The count test keeps the error out of replies sent before any mark was made. The text
    // carries its own leading comma because it is placed straight after wide_ok; left empty, it
    // adds nothing and the JSON stays valid.
    if (cap.count && !cap.wide_ok) {
        const char *w = debug_cmd_wide_png_error();
        why = ",\"wide_error\":\"" + json_escaped(w && *w ? w : "no wide picture writer in this run") + "\"";
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%u,\"wide_path\":\"%s\","
                          "\"wide_ok\":%d%s,\"display_ring\":[%u,%u],\"gp0_ring\":[%d,%d],\"frame\":%llu}",
                          id, cap.frozen, static_cast<ull>(cap.frame), cap.count, esc,
                          cap.wide_ok, why.c_str(), lo, hi, gp_first, gp_last, static_cast<ull>(s_frame_count));
}

// Gathers counters from the exception, SIO, interpreter, slice and cycle code into one reply, and
// adds a histogram of recently entered functions. A few functions dominating the histogram suggest
// a loop, and comparing two replies shows which counters still move.
void handle_freeze_check(int id, const char *line) {
    // The lower bound of 1 also keeps the window positive for the unsigned cast and subtraction
    // that find the start of the scan.
    const int window = clamp_int(json_get_int(line, "window", 256), 1, 65536);
    PsxFreezeDiag fd{};
    psx_get_freeze_diag(&fd);
    int irq_pending = 0, countdown = 0, card_active = 0;
    uint16_t stat = 0, ctrl = 0;
    sio_get_freeze_diag(&irq_pending, &countdown, &stat, &ctrl, &card_active);
    // The call below needs somewhere to put the ring and its index, but the reply uses just the
    // total it returns.
    const SioIrqRecord *irq_ring = nullptr;
    int irq_idx = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_idx);
    // Recent-function histogram over the newest window entries of the
    // function-entry trace.
    struct Bin {
        uint32_t func, count;
    };
    // Holds at most 16 functions, which bounds both the search made for each entry and the size of
    // the reply.
    std::vector<Bin> hist;
    const uint64_t fn_total = fntrace_write_count();
    uint32_t recent = 0, fmin = 0, fmax = 0;
    // The comparison comes before the subtraction, since the unsigned result would wrap on a short
    // trace. With 1000 entries and a window of 256 the scan covers 744 to 999; with 100 entries it
    // starts at 0.
    for (uint64_t seq = fn_total > static_cast<uint64_t>(window) ? fn_total - window : 0; seq < fn_total; seq++) {
        PsxFnTraceEntry e{};
        // Entries that cannot be read are skipped and not counted, so recent_total may be smaller
        // than the window.
        if (!fntrace_entry_at(seq, &e)) continue;
        // recent is still 0 at the first readable entry, which therefore sets both ends of the
        // address range. It must be raised after these two lines, not before.
        fmin = recent ? std::min(fmin, e.target) : e.target;
        fmax = recent ? std::max(fmax, e.target) : e.target;
        recent++;
        auto it = std::find_if(hist.begin(), hist.end(), [&](const Bin &b) { return b.func == e.target; });
        if (it != hist.end()) {
            it->count++;
        } else if (hist.size() < 16) {
            hist.push_back({e.target, 1});
        } else {
            // With all bins taken, a new function replaces the lowest bin if that has been seen
            // just once; otherwise the newcomer is dropped. The counts are thus approximate: a
            // function pushed out and seen again restarts at 1, and the bins may add up to less
            // than recent_total. The address range above still covers dropped functions.
            auto low = std::min_element(hist.begin(), hist.end(), [](const Bin &a, const Bin &b) { return a.count < b.count; });
            if (low->count <= 1) *low = {e.target, 1};
        }
    }
    // Puts the most frequent function first; the stable sort leaves equal counts in bin order.
    std::stable_sort(hist.begin(), hist.end(), [](const Bin &a, const Bin &b) { return a.count > b.count; });
    std::string h;
    char b[64];
    for (size_t i = 0; i < hist.size(); i++) {
        std::snprintf(b, sizeof b, "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", hist[i].func, hist[i].count);
        h += b;
    }
    // COP0 register 12 is the status register, and its bit 0, the current interrupt enable, is
    // sent as nestgate_iec. Without a CPU pointer that field reads 0, which then does not prove
    // interrupts are disabled.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
    // The arguments must follow the format string in order and width, so a new field goes into
    // both at the same place, with a cast to ull for each %llu. paused, step_count and run_to are
    // literal zeros in the text, and async_rfe_set is passed as a constant 0, so none of these
    // four reflects live state.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
        "\"dispatch_count\":%u,\"in_exception\":%u,\"post_exception_cooldown\":%llu,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":"
        "\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,\"sio_irq_total\":%u,"
        "\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,\"tx_writes\":%d,"
        "\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,\"step_count\":0,\"run_to\":0,"
        "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
        "\"recent_total\":%u,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
        "\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%d,"
        "\"nestgate_rfepend\":%u,\"nestgate_escreason\":%u,\"nestgate_iec\":%u,\"hist\":[%s]}",
        id, g_debug_current_func_addr, g_debug_last_store_pc, static_cast<ull>(fd.total_checks), fd.dispatch_count,
        fd.in_exception, static_cast<ull>(fd.cooldown_left), static_cast<ull>(fd.entries),
        static_cast<ull>(fd.reentry_blocks), irq_pending, countdown, stat, ctrl, card_active, memory_get_i_stat(),
        memory_get_i_mask(), dirty_ram_async_rfe_resume_pc(), g_psx_exc.dirty_safe_resume_pc, 0ull,
        static_cast<ull>(dirty_ram_diag()->async_rfe_fire_count), static_cast<ull>(dirty_ram_diag()->sentinel_reach_dirty),
        static_cast<ull>(dirty_ram_diag()->sentinel_reach_traps), dirty_ram_diag()->sentinel_reach_async, static_cast<ull>(dirty_ram_diag()->blocks_run),
        static_cast<ull>(g_interp.insns_run), static_cast<ull>(g_interp.aborts),
        static_cast<ull>(dirty_ram_diag()->guard_yields), static_cast<ull>(psx_slice_stats()->fired),
        static_cast<ull>(psx_slice_stats()->irq_taken), psx_slice_stats()->last_block, psx_slice_stats()->last_first_pc, psx_slice_stats()->last_first_insn,
        psx_slice_stats()->last_committed, psx_slice_stats()->last_istat, psx_slice_stats()->last_imask, psx_slice_stats()->last_sr, psx_slice_stats()->entry_deliverable,
        static_cast<ull>(fn_total), sio_irq_total, sio_get_seq(), sio_get_mc_max_state(), sio_get_mc_abort_count(),
        sio_get_mc_read_done(), sio_get_tx_writes(), static_cast<ull>(psx_get_cycle_count()),
        static_cast<ull>(s_frame_count), debug_server_is_connected(), window, fmin, fmax, recent,
        static_cast<ull>(dirty_ram_diag()->pczero_count), dirty_ram_diag()->pczero_addr, dirty_ram_diag()->pczero_ra, dirty_ram_diag()->pczero_in_exc, dirty_ram_diag()->pczero_async_rfe,
        dirty_ram_diag()->pczero_dirty_safe, g_psx_exc.nest_depth, g_psx_exc.rfe_escape_pending, g_psx_exc.escape_reason, sr & 1u, h.c_str());
}
