/*
 * Records guest thread events and reads of a few watched words into rings that can be read back
 * later, and keeps device events in a ring of their own. A stored thread event carries the watched
 * words' values and their last writers, which the write hook collects in between. An event that
 * hits the trigger address freezes the parity side until a reset, while device events go on.
 * Configuration precedes arming, arming allocates the rings, and a disarmed trace makes the
 * recording calls return at once.
 */
#include "diag/parity_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/event_ring.h"
#include "diag/fntrace.h"
#include "psx_cpu.h"
#include "psx_env.h"

extern "C" {
// Becomes 1 only once both parity rings exist, which is why the recording functions index them
// without a null check.
int32_t g_parity_trace_armed;
}

namespace {

struct LastWrite {
    uint32_t pc;
    uint64_t cycle;
    uint32_t frame;
    uint32_t thread;
};

// What a reset clears: the last writes, the thread, the freeze and the
// counts.
struct ParityRun {
    // Indexed like the watched list: last[i] describes the latest write that touched watched[i].
    LastWrite last[PARITY_WATCH_MAX];
    // Refreshed only by parity_trace_record, so a write between two events is credited to the
    // thread seen at the earlier one.
    uint32_t cur_tcb;
    int frozen;
    // Running counts, not ring positions: the slot is the count masked by the ring length, and the
    // count is also the next record's sequence number.
    uint64_t total, reads_total;
};

// The device-event trace's part; its ring is allocated when first armed.
struct DeviceTrace {
    DeviceTraceRecord *ring;
    uint64_t total;
    int armed;
};

// The parity trace's record: its configuration, the run, and the rings,
// allocated when the trace is first armed (25 MiB each), with the
// device-event trace's part.
struct Parity {
    uint32_t filter_tcb, trigger_pc;
    int epc_off, state_off;
    uint32_t watched[PARITY_WATCH_MAX];
    int count;
    ParityRun run;
    ParityRecord *ring;
    ParityReadRecord *reads;
    DeviceTrace dev;
};
Parity s_p;

// A ring is kept across disarming and arming again. A failed allocation leaves the pointer null,
// so the next arm tries once more.
template <class T> T *ring_alloc(T *&ring, size_t n) {
    if (!ring) ring = static_cast<T *>(std::calloc(n, sizeof(T)));
    return ring;
}

// Tests the four bytes at w against the range from lo up to but not including hi. For a word at
// 0x100, a byte write at 0x103 matches and one at 0x104 does not.
bool overlaps(uint32_t w, uint32_t lo, uint32_t hi) { return w < hi && lo < w + 4; }

// Copies the newest records, oldest first; cap must be a power of two for the mask to work. With
// total 10, cap 8 and max 3, entries 7, 8 and 9 come from slots 7, 0 and 1.
template <class T> uint32_t copy_newest(const T *ring, uint64_t total, uint32_t cap, T *out, uint32_t max) {
    if (!out || !max || !ring) return 0;
    uint64_t n = total < cap ? total : cap;
    if (n > max) n = max;
    for (uint64_t i = 0; i < n; i++) out[i] = ring[(total - n + i) & (cap - 1)];
    return static_cast<uint32_t>(n);
}

template <class R> void fill_last_writes(R &r) {
    for (int i = 0; i < PARITY_WATCH_MAX; i++) {
        r.wwpc[i] = s_p.run.last[i].pc;
        r.wwcy[i] = s_p.run.last[i].cycle;
        r.wwf[i] = s_p.run.last[i].frame;
        r.wwt[i] = s_p.run.last[i].thread;
    }
}

bool env_number(const char *p, const char *end, uint32_t *out) {
    return psx_diag_read_u32(p, static_cast<size_t>(end - p), out) != 0;
}

// An unset or empty variable gives the default silently; a malformed one gives it with a warning,
// so a typing error never turns into address 0.
uint32_t env_address(const char *name, uint32_t def) {
    const char *v = std::getenv(name);
    if (!v || !*v) return def;
    uint32_t out;
    if (env_number(v, v + std::strlen(v), &out)) return out;
    std::fprintf(stderr, "quorvalen: %s=\"%.40s\" is not a 32-bit address; 0x%08X is kept\n", name, v, def);
    return def;
}

} // namespace

extern "C" {

uint32_t parity_host_frame(void) { return static_cast<uint32_t>(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }

/* The traced addresses come from the user and the guest: peek, never go
   through the bus (I/O reads have side effects). */
uint32_t parity_rw_cb(void *ctx, uint32_t address) {
    (void)ctx;
    // A failed peek reads as 0, which parity_trace_record takes as "no current thread" when it
    // follows the pointer.
    uint32_t v = 0;
    return psx_peek_word(address, &v) ? v : 0;
}

void parity_trace_config(uint32_t filter_tcb, uint32_t trigger_pc, int epc_offset, int state_offset,
                         const uint32_t *watched, int count) {
    s_p.filter_tcb = filter_tcb;
    s_p.trigger_pc = trigger_pc;
    s_p.epc_off = epc_offset;
    s_p.state_off = state_offset;
    s_p.count = count < 0 ? 0 : count > PARITY_WATCH_MAX ? PARITY_WATCH_MAX : count;
    for (int i = 0; i < PARITY_WATCH_MAX; i++) s_p.watched[i] = watched && i < s_p.count ? watched[i] : 0;
    // The last writes are indexed by the old word list and would be credited to the wrong words.
    // The event count, the event ring and a freeze survive a new configuration.
    std::memset(s_p.run.last, 0, sizeof s_p.run.last);
    s_p.run.reads_total = 0;
}

void parity_trace_arm(int on) {
    // When either allocation fails, the armed flag stays as it was.
    if (on && (!ring_alloc(s_p.ring, PARITY_RING_LEN) || !ring_alloc(s_p.reads, PARITY_RING_LEN))) return;
    g_parity_trace_armed = on ? 1 : 0;
}

int parity_trace_reset(void) {
    // This is the only place that lifts a freeze. The configuration, the armed flag and the device
    // trace are kept.
    s_p.run = ParityRun{};
    if (s_p.ring) std::memset(s_p.ring, 0, PARITY_RING_LEN * sizeof *s_p.ring);
    if (s_p.reads) std::memset(s_p.reads, 0, PARITY_RING_LEN * sizeof *s_p.reads);
    return 0;
}

int parity_trace_is_armed(void) { return g_parity_trace_armed; }
int parity_trace_is_frozen(void) { return s_p.run.frozen; }
uint64_t parity_trace_total(void) { return s_p.run.total; }
uint64_t parity_trace_reads_total(void) { return s_p.run.reads_total; }

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         parity_read_word_fn read, void *ctx) {
    if (!g_parity_trace_armed || s_p.run.frozen || !read) return;
    // Two steps lead to the current thread: the word at 0x108 points to a cell, and that cell
    // holds the thread block's address.
    const uint32_t ptr = read(ctx, 0x108);
    const uint32_t tcb = ptr ? read(ctx, ptr) : 0;
    // Set before the filter returns, so that writes made by threads the filter leaves out are
    // still credited to them.
    s_p.run.cur_tcb = tcb;
    if (s_p.filter_tcb && (!ptr || tcb != s_p.filter_tcb)) return;
    ParityRecord &r = s_p.ring[s_p.run.total & (PARITY_RING_LEN - 1)];
    std::memset(&r, 0, sizeof r);
    r.frame = parity_host_frame();
    r.kind = kind;
    r.cycle = parity_host_cycle();
    r.cur_tcb = tcb;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    // Without a filter thread, epc and state stay 0 from the clearing above.
    if (s_p.filter_tcb) {
        r.epc = read(ctx, s_p.filter_tcb + static_cast<uint32_t>(s_p.epc_off));
        r.state = read(ctx, s_p.filter_tcb + static_cast<uint32_t>(s_p.state_off));
    }
    r.target = target;
    for (int i = 0; i < s_p.count; i++)
        if (s_p.watched[i]) r.w[i] = read(ctx, s_p.watched[i]);
    fill_last_writes(r);
    r.seq = s_p.run.total++;
    // Checked after the record is stored, so the triggering event is the last one kept; its own
    // kind is replaced by the trigger kind.
    if (s_p.trigger_pc && target == s_p.trigger_pc) {
        s_p.run.frozen = 1;
        r.kind = PARITY_TRIGGER;
    }
}

void parity_trace_note_write(uint32_t p, uint32_t width, uint32_t store_pc) {
    if (!g_parity_trace_armed || s_p.run.frozen) return;
    // The mask drops the segment bits, so 0x801FEB78 and 0xA01FEB78 both compare as 0x001FEB78. A
    // width of 0 counts as one byte.
    const uint32_t lo = p & 0x1FFFFFFFu, hi = lo + (width ? width : 1);
    // No early exit: one write may touch several watched words, and each needs its last writer
    // updated.
    for (int i = 0; i < s_p.count; i++) {
        if (!overlaps(s_p.watched[i] & 0x1FFFFFFFu, lo, hi)) continue;
        s_p.run.last[i] = LastWrite{store_pc, parity_host_cycle(), parity_host_frame(), s_p.run.cur_tcb};
    }
}

// Stores at most one record per read, for the first watched word it overlaps, and fills only that
// word's last-write fields. The read is taken as four bytes wide.
void parity_trace_note_read(uint32_t address, uint32_t second, uint32_t value) {
    if (!g_parity_trace_armed || s_p.run.frozen) return;
    const uint32_t lo = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_p.count; i++) {
        if (!overlaps(s_p.watched[i] & 0x1FFFFFFFu, lo, lo + 4)) continue;
        ParityReadRecord &r = s_p.reads[s_p.run.reads_total & (PARITY_RING_LEN - 1)];
        std::memset(&r, 0, sizeof r);
        r.seq = s_p.run.reads_total;
        r.frame = parity_host_frame();
        r.cycle = parity_host_cycle();
        r.addr = address;
        r.value = value;
        r.second = second;
        r.wwpc[i] = s_p.run.last[i].pc;
        r.wwcy[i] = s_p.run.last[i].cycle;
        r.wwf[i] = s_p.run.last[i].frame;
        r.wwt[i] = s_p.run.last[i].thread;
        s_p.run.reads_total++;
        return;
    }
}

uint32_t parity_trace_get(ParityRecord *out, uint32_t max) {
    return copy_newest(s_p.ring, s_p.run.total, PARITY_RING_LEN, out, max);
}

uint32_t parity_trace_reads_get(ParityReadRecord *out, uint32_t max) {
    return copy_newest(s_p.reads, s_p.run.reads_total, PARITY_RING_LEN, out, max);
}

const char *parity_kind_str(uint32_t kind) {
    static const char *const k[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof k / sizeof k[0] ? k[kind] : "?";
}

void parity_trace_start_from_env(void) {
    // The debug commands parity_dump and devtrace_dump read the traces out.
    parity_trace_arm_from_env();
}

void parity_trace_arm_from_env(void) {
    const bool parity = psx_env_on("PSX_PARITY_TRACE") != 0;
    if (parity) {
        const uint32_t tcb = env_address("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_address("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watch[PARITY_WATCH_MAX] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                            0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = PARITY_WATCH_MAX;
        bool dropped = false;
        const char *list = std::getenv("PSX_PARITY_WATCH");
        if (list && *list) {
            // A given list replaces the built-in words entirely. "0x80010000,,bad" leaves one
            // watched word: the empty item is skipped silently and the bad one with a warning.
            count = 0;
            for (const char *p = list; *p;) {
                const char *comma = std::strchr(p, ',');
                const char *end = comma ? comma : p + std::strlen(p);
                while (p < end && (*p == ' ' || *p == '\t')) p++;
                uint32_t a;
                if (p == end) {
                    // an empty item is skipped
                } else if (!env_number(p, end, &a)) {
                    std::fprintf(stderr, "quorvalen: PSX_PARITY_WATCH: \"%.*s\" is not a 32-bit address; skipped\n",
                                 static_cast<int>(end - p > 40 ? 40 : end - p), p);
                } else if (count < PARITY_WATCH_MAX) {
                    watch[count++] = a;
                } else {
                    // Only remembered here, so that a long list warns once after the loop.
                    dropped = true;
                }
                p = comma ? comma + 1 : end;
            }
        }
        if (dropped)
            std::fprintf(stderr, "quorvalen: PSX_PARITY_WATCH: only the first %d words are watched; the rest are "
                                 "ignored\n",
                         PARITY_WATCH_MAX);
        // 136 and 0 are byte offsets into the filter thread's block: with the default thread, epc
        // is read at 0xA000E3E4 and state at 0xA000E35C.
        parity_trace_config(tcb, trigger, 136, 0, watch, count);
        parity_trace_arm(1);
        // Tested again because arming gives no result and may have failed to allocate.
        if (g_parity_trace_armed)
            std::fprintf(stderr, "quorvalen: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger,
                         count);
    }
    // The parity trace brings the device trace with it; PSX_DEVTRACE arms the device trace alone.
    if (parity || psx_env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        if (s_p.dev.armed) std::fprintf(stderr, "quorvalen: device-event trace ARMED\n");
    }
}

void device_trace_arm(int on) {
    if (on && !ring_alloc(s_p.dev.ring, DEVICE_TRACE_LEN)) return;
    s_p.dev.armed = on ? 1 : 0;
}

void device_trace_reset(void) {
    s_p.dev.total = 0;
    if (s_p.dev.ring) std::memset(s_p.dev.ring, 0, DEVICE_TRACE_LEN * sizeof *s_p.dev.ring);
}

int device_trace_is_armed(void) { return s_p.dev.armed; }
uint64_t device_trace_total(void) { return s_p.dev.total; }

// Depends only on its own armed flag, so device events keep arriving after the parity trigger has
// frozen the other rings.
void device_trace_note(int source, int detail) {
    if (!s_p.dev.armed) return;
    DeviceTraceRecord &r = s_p.dev.ring[s_p.dev.total & (DEVICE_TRACE_LEN - 1)];
    r.cycle = parity_host_cycle();
    r.frame = parity_host_frame();
    r.source = static_cast<uint32_t>(source);
    r.detail = static_cast<uint32_t>(detail);
    r.seq = s_p.dev.total++;
}

uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t max) {
    return copy_newest(s_p.dev.ring, s_p.dev.total, DEVICE_TRACE_LEN, out, max);
}

// The table order is the source number; a number past its end gives "?".
const char *device_source_str(uint32_t source) {
    static const char *const k[] = {"vblank", "gpu",    "cdrom", "dma", "timer0", "timer1",
                                    "timer2", "sio0", "sio1",  "spu", "pio"};
    return source < sizeof k / sizeof k[0] ? k[source] : "?";
}

} // extern "C"
