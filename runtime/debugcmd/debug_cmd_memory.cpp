// Memory, watchpoint, frame-recording and kernel-event commands. Guest
// memory is reached only through the bus (core/memory.h) and only inside
// main RAM and the scratchpad: an address outside both, or a range that
// leaves the region it starts in, is refused, so no command reads or
// writes device registers or unmapped space by accident.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_evcb.h"
#include "debugcmd/debug_cmd_out.h"
#include "debugcmd/debug_cmd_text.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"

namespace {

using ull = unsigned long long;

// A physical address, compared after the segment bits are removed. With a size of 0x400 the last
// byte is 0x1F8003FF.
constexpr uint32_t kScratchBase = 0x1F800000u, kScratchSize = 0x400u;
constexpr unsigned kEvcbRing = 4096u;

// Room left in the RAM or scratchpad region holding addr (0 when addr is
// in neither). KUSEG, KSEG0 and KSEG1 name the same RAM; the scratchpad
// has no KSEG1 view.
uint32_t region_room(uint32_t addr) {
    // The top three bits pick the segment: 0 is KUSEG, 4 is KSEG0 and 5 is KSEG1. For example
    // 0x80010000 >> 29 is 4, and the mask below leaves 0x00010000.
    const uint32_t seg = addr >> 29;
    if (seg != 0 && seg != 4 && seg != 5) return 0;
    const uint32_t p = addr & 0x1FFFFFFFu;
    // With a RAM size of 0x200000, address 0x801FFFFC gives a room of 4: one word fits there and
    // five bytes do not.
    if (p < psx_ram_size()) return psx_ram_size() - p;
    // 0x1F8003FE and its KSEG0 form 0x9F8003FE both give 2, while 0xBF8003FE falls through to 0.
    if (seg != 5 && p >= kScratchBase && p < kScratchBase + kScratchSize) return kScratchBase + kScratchSize - p;
    return 0;
}

// Reads "addr" (required, hexadecimal); 0 after a refusal was sent.
bool need_addr(int id, const char *line, const char *key, uint32_t *out) {
    // Sends at most one refusal: arg_refuse_hex answers for a bad value, and the test below it for
    // an absent one. The key is a parameter because "val", "lo" and "hi" are read by the same
    // rules as "addr".
    const int r = arg_hex(line, key, out);
    if (arg_refuse_hex(id, r, key)) return false;
    if (r == ARG_ABSENT) {
        char m[40];
        std::snprintf(m, sizeof m, "missing %s", key);
        debug_server_send_error(id, m);
        return false;
    }
    return true;
}

// Checks that [addr, addr + len) lies inside one region; sends the refusal.
bool range_ok(int id, uint32_t addr, uint64_t len) {
    // A room of 0 means a bad start address, so the two refusals tell a wrong address from a range
    // that is merely too long.
    const uint32_t room = region_room(addr);
    if (!room) {
        debug_server_send_error(id, "addr outside RAM and scratchpad");
        return false;
    }
    // The length is compared with the room and never added to addr, so a range near the top of the
    // address space cannot wrap round and pass.
    if (len > room) {
        debug_server_send_error(id, "range leaves RAM or scratchpad");
        return false;
    }
    return true;
}

// "len" with base-0 rules: below 1 reads one byte, above the RAM size is
// refused; -1 after a refusal was sent.
int64_t read_len(int id, const char *line) {
    char t[32];
    // The value is fetched as text first, because the integer alone cannot tell an absent "len"
    // from a given 1, nor show a number too long for an int.
    if (!json_get_str(line, "len", t, sizeof t)) return 1;
    const int64_t v = json_get_int(line, "len", 1);
    // A text without a minus sign that still parses as negative becomes a huge unsigned number
    // here and is refused. More than 10 characters is refused whatever the integer parse made of
    // them. A text such as "-5" skips this test and ends up as 1.
    if (t[0] != '-' && (static_cast<uint64_t>(v) > psx_ram_size() || std::strlen(t) > 10)) {
        debug_server_send_error(id, "len above RAM size");
        return -1;
    }
    return v < 1 ? 1 : v;
}

// The order of the names is the numbering of the record types, so a new kind must keep the
// existing positions. handle_record_reads_dump relies on 3 being "mmior".
const char *rec_kind_name(uint8_t k) {
    static const char *const n[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return k <= 4 ? n[k] : "?";
}

// Joins four single-byte reads, highest address first, so addr needs no alignment: bytes 78 56 34
// 12 give 0x12345678. The address is not checked here; callers pass fixed low addresses or ones
// they have already compared with the RAM size.
uint32_t read_le_word(uint32_t addr) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | (psx_read_byte(addr + static_cast<uint32_t>(i)) & 0xFFu);
    return v;
}

} // namespace

// Reads the CPU state through the global pointer at the moment of the call, and answers with an
// error while that pointer is null.
void handle_get_registers(int id, const char *) {
    const CPUState *c = debug_cpu_ptr;
    if (!c) return debug_server_send_error(id, "no cpu");
    std::string g;
    // The longest piece is a comma, two quotes and ten characters, 14 bytes with the terminator.
    char b[16];
    for (int i = 0; i < 32; i++) {
        std::snprintf(b, sizeof b, "%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
        g += b;
    }
    // COP0 registers 12, 13 and 14 are status, cause and EPC. The interrupt status and mask are
    // not part of the CPU state and come from the memory module.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[%s],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":"
                          "\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                          id, static_cast<ull>(s_frame_count), g.c_str(), c->hi, c->lo, c->cop0[12], c->cop0[13],
                          c->cop0[14], memory_get_i_stat(), memory_get_i_mask(), c->pc);
}

namespace {

// The bytes of "addr" and "len" (read_len's rules); false after a refusal
// was sent.
bool guest_bytes(int id, const char *line, uint32_t *addr, std::string *bytes) {
    // Each step that fails has already sent its own refusal, so a caller must return on false
    // without replying again.
    if (!need_addr(id, line, "addr", addr)) return false;
    const int64_t len = read_len(id, line);
    if (len < 0 || !range_ok(id, *addr, static_cast<uint64_t>(len))) return false;
    // The buffer is sized only after the range check, so a request cannot allocate more than the
    // region that holds addr.
    bytes->assign(static_cast<size_t>(len), '\0');
    for (int64_t i = 0; i < len; i++)
        (*bytes)[static_cast<size_t>(i)] = static_cast<char>(psx_read_byte(*addr + static_cast<uint32_t>(i)));
    return true;
}

} // namespace

void handle_read_ram(int id, const char *line) {
    uint32_t addr = 0;
    std::string bytes;
    if (!guest_bytes(id, line, &addr, &bytes)) return;
    const int64_t len = static_cast<int64_t>(bytes.size());
    // "len" counts guest bytes; the hex text has two characters for each of them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%lld,\"hex\":\"%s\"}", id, addr,
                          static_cast<long long>(len),
                          hex_lower(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<unsigned>(len)).c_str());
}

// Without "path" the bytes come back as hex, as read_ram gives them; with
// one they are written raw into that file of the diagnostics folder.
void handle_dump_ram(int id, const char *line) {
    char path[512], err[320];
    // The default name is empty, so a request without "path" gives an empty path and not an error.
    // handle_read_ram then parses the same line again from the start.
    if (!debug_client_path_arg(line, "path", "", path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    if (!path[0]) return handle_read_ram(id, line);
    uint32_t addr = 0;
    std::string bytes;
    if (!guest_bytes(id, line, &addr, &bytes)) return;
    const long long len = static_cast<long long>(bytes.size());
    // The bytes are copied out of guest memory before the file step, and the ok reply goes out
    // only when the publish call has accepted them.
    if (!debug_client_path_publish(path, bytes.data(), bytes.size(), err, sizeof err))
        return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%lld,\"path\":\"%s\"}", id, addr,
                          len, json_escaped(path).c_str());
}

// "width" 1, 2 or 4 bytes (default 1) stored little-endian; a value that
// does not fit in the width is refused rather than cut.
void handle_write_ram(int id, const char *line) {
    uint32_t addr = 0, val = 0;
    if (!need_addr(id, line, "addr", &addr)) return;
    // "val" goes through need_addr for its parsing only: it is required and hexadecimal, and no
    // region check applies to it.
    if (!need_addr(id, line, "val", &val)) return;
    const int width = json_get_int(line, "width", 1);
    if (width != 1 && width != 2 && width != 4) return debug_server_send_error(id, "width must be 1, 2 or 4");
    // Width 4 is left out because any 32-bit value fits, and shifting a 32-bit value by 32 is
    // undefined. For example 0x1FF with width 1 leaves 1 after the shift and is refused with the
    // hint 2; 0x12345 gets the hint 4.
    if (width < 4 && val >> (8 * width)) {
        char m[96];
        std::snprintf(m, sizeof m, "val 0x%X does not fit in %d byte%s (give \"width\":%d)", val, width,
                      width > 1 ? "s" : "", val > 0xFFFFu ? 4 : 2);
        return debug_server_send_error(id, m);
    }
    // The whole width is checked before the first byte is stored, so a refused write changes
    // nothing.
    if (!range_ok(id, addr, static_cast<uint64_t>(width))) return;
    // Lowest byte first: 0x1234 with width 2 stores 0x34 at addr and 0x12 at addr + 1.
    for (int i = 0; i < width; i++)
        psx_host_write_byte(addr + static_cast<uint32_t>(i), (val >> (8 * i)) & 0xFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"width\":%d}", id, addr, width);
}

void handle_mem_words(int id, const char *line) {
    uint32_t addr = 0;
    if (!need_addr(id, line, "addr", &addr)) return;
    // The count is clamped before the range check, so the check covers what is really read. The
    // limit of 256 words is 1024 bytes, exactly the scratchpad when addr is its first byte.
    const int count = clamp_int(json_get_int(line, "count", 16), 1, 256);
    if (!range_ok(id, addr, static_cast<uint64_t>(count) * 4)) return;
    std::string w;
    char b[16];
    for (int i = 0; i < count; i++) {
        std::snprintf(b, sizeof b, "%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * static_cast<uint32_t>(i)));
        w += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[%s]}", id, addr, w.c_str());
}

// Nothing in this build runs the watchpoint check, so slots are kept but
// never fire: the replies say so.
void handle_watch(int id, const char *line) {
    // Takes the lowest free slot and stores the byte now at the address beside it. There is no
    // test for duplicates: watching one address twice uses two slots.
    uint32_t addr = 0;
    if (!need_addr(id, line, "addr", &addr)) return;
    if (!range_ok(id, addr, 1)) return;
    for (int i = 0; i < DEBUG_WATCHPOINTS; i++) {
        if (debug_hooks()->watchpoints[i].active) continue;
        debug_hooks()->watchpoints[i] = DebugWatchpoint{addr, static_cast<uint8_t>(psx_read_byte(addr)), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\",\"inert\":true}", id, i,
                                     addr);
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

// Frees the first active slot whose address is equal bit for bit. 0x80010000 does not match a slot
// set as 0x00010000, although both name the same RAM, and an address watched twice needs two
// calls.
void handle_unwatch(int id, const char *line) {
    uint32_t addr = 0;
    if (!need_addr(id, line, "addr", &addr)) return;
    for (DebugWatchpoint &w : debug_hooks()->watchpoints) {
        if (!w.active || w.addr != addr) continue;
        w.active = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"inert\":true}", id);
    }
    debug_server_send_error(id, "watchpoint not found");
}

// Any negative frame, or none given, is stored as -1. Clearing the count also hides the earlier
// records, since both dump commands stop at rec_count.
void handle_record_frame(int id, const char *line) {
    DebugFrameRecords &rec = debug_hooks()->frames;
    const int f = json_get_int(line, "frame", -1);
    rec.rec_frame = f < 0 ? -1 : f;
    rec.rec_count = 0;
    rec.rec_overflow = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(rec.rec_frame), static_cast<ull>(s_frame_count));
}

// "offset" is an index into all records, not into those matching "kind", and "i" in each entry is
// that same index. To page on, pass the last "i" plus 1.
void handle_record_frame_dump(int id, const char *line) {
    DebugFrameRecords &rec = debug_hooks()->frames;
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = clamp_int(json_get_int(line, "count", 1500), 1, 4000);
    const int kind = json_get_int(line, "kind", -1);
    DebugListing l;
    // The requested size grows with the number of entries: the default count of 1500 asks for
    // 240512 bytes.
    debug_listing_begin(&l, size_t(count) * 160 + 512,
                        "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%llu,\"offset\":%d,"
                        "\"entries\":[",
                        id, static_cast<long long>(rec.rec_frame), rec.rec_count, static_cast<ull>(rec.rec_overflow), offset);
    for (uint32_t i = static_cast<uint32_t>(offset); i < rec.rec_count && l.items < count; i++) {
        const DebugReadRecord *r = debug_server_rec_get(i);
        // A negative kind, which is also the default, lets every type through.
        if (!r || (kind >= 0 && r->type != kind)) continue;
        // "pc" and "ra" are literal zeros in this reply and carry nothing from the record.
        if (!debug_listing_item(&l,
                                "{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                                "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                                i, rec_kind_name(r->type), r->addr, r->value, 0u, 0u, static_cast<ull>(r->cycle)))
            break;
    }
    debug_listing_end(&l, "}");
}

// Lists the records of type 3 alone. Here "offset" counts matching reads, unlike in
// handle_record_frame_dump, while "total" still counts records of all types.
void handle_record_reads_dump(int id, const char *line) {
    DebugFrameRecords &rec = debug_hooks()->frames;
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = clamp_int(json_get_int(line, "count", 1500), 1, 4000);
    DebugListing l;
    debug_listing_begin(&l, size_t(count) * 112 + 512,
                        "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
                        static_cast<long long>(rec.rec_frame), rec.rec_count, offset);
    int seen = 0;
    for (uint32_t i = 0; i < rec.rec_count && l.items < count; i++) {
        const DebugReadRecord *r = debug_server_rec_get(i);
        if (!r || r->type != 3) continue;
        // With reads at indices 2, 5 and 9 and an offset of 1, index 2 is passed over and 5 and 9
        // are listed. The scan starts at 0 each time because the matches before the offset must be
        // counted.
        if (seen++ < offset) continue;
        if (!debug_listing_item(&l, "{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", i, r->addr,
                                r->value, 0u))
            break;
    }
    debug_listing_end(&l, "}");
}

// Address 0 switches a slot off, but it has to be given: an absent "addr" is refused and leaves
// the slot as it was.
void handle_set_snapshot(int id, const char *line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot > 3) return debug_server_send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!need_addr(id, line, "addr", &addr)) return;
    // A snapshot covers 128 bytes, so that much room must follow the address. Since 0 means off,
    // the start of RAM has to be named as 0x80000000 or 0xA0000000.
    if (addr && (region_room(addr) < 128)) return debug_server_send_error(id, "addr outside RAM and scratchpad");
    debug_hooks()->frames.snap_addr[slot] = addr;
    debug_hooks()->frames.snap_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

// Shows the present slot settings. A recorded frame carries its own snapshot addresses, and
// handle_read_frame_ram goes by those.
void handle_get_snapshots(int id, const char *) {
    std::string s;
    char b[96];
    for (int i = 0; i < 4; i++) {
        std::snprintf(b, sizeof b, "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%s}", i ? "," : "", i,
                      debug_hooks()->frames.snap_addr[i], debug_hooks()->frames.snap_active[i] ? "true" : "false");
        s += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[%s]}", id, s.c_str());
}

// Answers from the bytes stored with a past frame and never from present memory. The request must
// lie wholly inside one of that frame's four snapshots; a range spread over two of them is not
// joined.
void handle_read_frame_ram(int id, const char *line) {
    char t[32];
    if (!json_get_str(line, "frame", t, sizeof t)) return debug_server_send_error(id, "missing frame");
    const int frame = json_get_int(line, "frame", -1);
    uint32_t addr = 0;
    if (!need_addr(id, line, "addr", &addr)) return;
    const int len = clamp_int(json_get_int(line, "len", 1), 1, 128);
    // A negative frame is stopped here, before the cast could turn it into a huge frame number.
    const DebugFrameRecord *r = frame < 0 ? nullptr : debug_server_history_get(static_cast<uint64_t>(frame));
    if (!r) return debug_server_send_error(id, "frame not in buffer");
    for (int s = 0; s < 4; s++) {
        const uint32_t base = r->snap_addr[s];
        // The sums are 64-bit, so they cannot wrap. With a base of 0x80010000, addr 0x80010070 and
        // len 16 end exactly at base + 128 and fit, while len 17 does not. Addresses are compared
        // as given, so addr must use the same segment as the snapshot.
        if (!base || addr < base || static_cast<uint64_t>(addr) + static_cast<uint64_t>(len) > base + 128ull) continue;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                                     id, frame, addr, len,
                                     hex_lower(r->snap[s] + (addr - base), static_cast<unsigned>(len)).c_str());
    }
    debug_server_send_error(id, "address not in any snapshot region for this frame");
}

void handle_dirty_break_range(int id, const char *line) {
    DebugDirtyBreak &brk = debug_hooks()->dirty_break;
    uint32_t lo = 0, hi = 0;
    if (!need_addr(id, line, "lo", &lo) || !need_addr(id, line, "hi", &hi)) return;
    // Equal bounds are refused along with reversed ones.
    if (lo >= hi) return debug_server_send_error(id, "invalid range");
    brk.lo = lo;
    brk.hi = hi;
    // Wipes the registers captured earlier, so that the state command does not show an old capture
    // under the new range. The hit count is not touched, and active is set last, once the rest is
    // in place.
    brk.target = brk.ra = brk.a0 = brk.a1 = brk.a2 =
        brk.a3 = brk.sp = 0;
    brk.frame = 0;
    brk.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

// Answers whether or not the break is active; "paused" is a fixed false.
void handle_dirty_break_state(int id, const char *) {
    DebugDirtyBreak &brk = debug_hooks()->dirty_break;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":"
                          "\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%llu,\"paused\":false}",
                          id, brk.active ? "true" : "false", brk.lo, brk.hi,
                          static_cast<ull>(brk.hits), brk.target, brk.ra,
                          brk.a0, brk.a1, brk.a2, brk.a3, brk.sp,
                          static_cast<ull>(brk.frame));
}

// Only the active flag is dropped, so the range and the last capture can still be read with the
// state command.
void handle_dirty_break_clear(int id, const char *) {
    debug_hooks()->dirty_break.active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Nothing records kernel event-block walks in this build: the ring stays
// empty and the dump lists nothing.
void handle_evcb_walk_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":%u,\"max_entries\":%u}",
                          id, kEvcbRing, EVCB_MAX_ENTRIES);
}

void handle_evcb_walk_dump(int id, const char *line) {
    (void)clamp_int(json_get_int(line, "count", 8), 1, static_cast<int>(kEvcbRing));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]}", id);
}

// Reads the event-block table from guest memory as it is now, independent of the walk ring, and
// adds the registers of the moment.
void handle_evcb_snapshot(int id, const char *) {
    const CPUState *c = debug_cpu_ptr;
    if (!c) return debug_server_send_error(id, "no cpu ptr");
    EvcbSnapshot s{};
    // No walk numbers this snapshot, so both sequence fields are set to all ones.
    s.seq = s.fn_entry_seq = ~0ull;
    s.evcb_base = read_le_word(0x120);
    s.evcb_total_bytes = read_le_word(0x124);
    // By the MIPS convention registers 4 and 5 are a0 and a1, and register 2 is v0.
    s.a0 = c->gpr[4];
    s.a1 = c->gpr[5];
    s.v0 = c->gpr[2];
    s.counter_7514 = read_le_word(0x7514);
    s.flag_755A = psx_read_byte(0x755A) & 0xFFu;
    s.flag_75C0 = read_le_word(0x75C0);
    s.frame = static_cast<uint32_t>(s_frame_count);
    // An entry takes 28 bytes, so 448 bytes give 16 entries. The division is used up to 923 bytes,
    // which gives 32; from 924, which is 33 * 28, the fixed maximum is used. The size comes from
    // guest memory and may be anything, and this limit bounds the index into s.entries.
    s.entry_count = s.evcb_total_bytes > 923 ? EVCB_MAX_ENTRIES : s.evcb_total_bytes / 28;
    // The guest stores a pointer with segment bits; the mask turns it into a RAM offset. With a
    // mask of 0x1FFFFF, 0xA000E028 becomes 0xE028.
    const uint32_t base = s.evcb_base & g_psx_ram_mask;
    uint32_t read = 0;
    for (; read < s.entry_count; read++) {
        const uint64_t at = static_cast<uint64_t>(base) + 28ull * read;
        // Stops at the first entry that would run past the end of RAM, so a damaged base or size
        // yields fewer entries and no read outside.
        if (at + 28 > psx_ram_size()) break;
        // Only the first five words, 20 of the 28 bytes, are kept.
        for (int w = 0; w < 5; w++) s.entries[read][w] = read_le_word(static_cast<uint32_t>(at) + 4u * w);
    }
    // The count becomes the number of entries really read, while evcb_total_bytes keeps the size
    // the guest gave.
    s.entry_count = read;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":%s}", id, evcb_snapshot_json(s).c_str());
}
