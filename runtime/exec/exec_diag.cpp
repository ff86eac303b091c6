// Execution diagnostics. The crossing note and the call/return watch run
// on the guest-execution road (inside probed calls and the interpreter's
// call handling): plain state only, nothing with a destructor.
#include "exec/exec_diag.h"

#include <pthread.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/exceptions_diag.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/json_out.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/psx_dispatch_loop.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_fatal.h"

namespace {

// --- Boundary-crossing probe ---

struct CallRetBefore {
    // Readings taken when a watched call begins. callret_call_end subtracts them from the current
    // counters, so a record holds only what happened during that call.
    uint64_t dstatic, dblocks, dexc;
};

// The module's state, re-initialised whole by exec_diag_reset.
struct ExecDiag {
    PsxXprobe xp;
    uint32_t xprobe_watch[PSX_XPROBE_WATCH_CAP];
    uint32_t xprobe_watch_n;
    int xprobe_watch_env_done;
    // Set by the first read of the trip switches, and also by dirty_ram_xprobe_arm, so that values
    // set by hand are not overwritten by the environment at the next crossing.
    int xprobe_env_done;
    // Latched at the first trip; only arming again or a full reset clears it.
    int xprobe_tripped;

    // The open frame.
    int64_t xf_frame = -1;
    uint32_t xf_crossings;
    uint32_t xf_a954;
    int32_t xf_depth_max;
    uint32_t xf_stk_max_kb;
    // Taken at the frame's first noted crossing, not at the frame's start, so a summary's cycles
    // run from that crossing to the moment the summary is written.
    uint64_t xf_cyc_start;
    // The report writes the open frame into the summary ring; its slot is
    // then rewritten, not appended again, when the frame closes.
    int xf_in_ring;
    int64_t xf_first_depth_frame = -1;
    uint64_t xf_first_depth_cycle;

    PsxCallRetWatch cr;
    // Runs parallel to cr.ring: the same slot number belongs to the same call in both.
    CallRetBefore callret_before[PSX_CALLRET_RING];

    // Re-entries into the interpreter at 0x8001A954 (not counted here).
    PsxHotSite site_interp;
};
ExecDiag s_ed;

// Linked into the environment module's switch list, so they stay objects
// of their own. Unset is told apart from any number a user can give.
struct ProbeSwitches {
    PsxEnvSwitch frame_trip = PSX_ENV_SWITCH("PSX_XPROBE_FRAME_TRIP", LONG_MIN);
    PsxEnvSwitch stk_kb = PSX_ENV_SWITCH("PSX_XPROBE_STK_KB", LONG_MIN);
    PsxEnvSwitch warmup = PSX_ENV_SWITCH("PSX_XPROBE_WARMUP", LONG_MIN);
};
ProbeSwitches s_env;

const char *const kTripMessage = "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                                 "armed threshold \xE2\x80\x94 see xprobe rings)";

inline bool is_sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// Replaces the list rather than adding to it. Parsing stops at the first token the number reader
// rejects, keeping the addresses before it, and also once 32 entries are stored. A repeated
// address takes a slot each time.
void watch_parse(const char *text) {
    s_ed.xprobe_watch_n = 0;
    if (!text) return;
    const char *p = text;
    while (*p && s_ed.xprobe_watch_n < PSX_XPROBE_WATCH_CAP) {
        while (*p && is_sep(*p)) p++;
        // Trailing separators leave nothing to read, and the reader must not be given an empty
        // token.
        if (!*p) break;
        const char *q = p;
        while (*q && !is_sep(*q)) q++;
        uint32_t v;
        if (!psx_diag_read_u32(p, static_cast<size_t>(q - p), &v)) break;
        // Dropping the top three bits makes the cached, uncached and physical forms of an address
        // equal: 0x8001A954 and 0xA001A954 both become 0x0001A954. watched() masks its target the
        // same way, so the two masks must stay alike.
        s_ed.xprobe_watch[s_ed.xprobe_watch_n++] = v & 0x1FFFFFFFu;
        p = q;
    }
}

// Reads the environment at the first use of the list. dirty_ram_xprobe_watch_set sets the same
// flag, so a list given at run time, even an empty one, is not replaced later.
void watch_env_once() {
    if (s_ed.xprobe_watch_env_done) return;
    s_ed.xprobe_watch_env_done = 1;
    watch_parse(std::getenv("PSX_XPROBE_WATCH"));
}

// An empty list matches nothing, so with no addresses set the crossing note returns before it
// records or checks anything.
bool watched(uint32_t target) {
    watch_env_once();
    uint32_t p = target & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < s_ed.xprobe_watch_n; i++)
        if (s_ed.xprobe_watch[i] == p) return true;
    return false;
}

// A switch that is not set leaves the present value alone. This runs from the crossing note,
// before the thresholds are compared.
void trip_env_once() {
    if (s_ed.xprobe_env_done) return;
    s_ed.xprobe_env_done = 1;
    long v = psx_env_number(&s_env.frame_trip);
    if (v != LONG_MIN) s_ed.xp.frame_trip = (int32_t)v;
    v = psx_env_number(&s_env.stk_kb);
    if (v != LONG_MIN) s_ed.xp.stk_kb = (int32_t)v;
    v = psx_env_number(&s_env.warmup);
    if (v != LONG_MIN) s_ed.xp.warmup = (int32_t)v;
}

// Host stack in use on this thread, in KiB; 0 off the thread's own stack
// (a guest-thread fiber), where no base is known.
uint32_t host_stack_kb() {
    // Per thread: each thread has its own stack bounds.
    static thread_local struct {
        // Both bounds stay 0 when the lookup fails; the range test below then rejects every stack
        // pointer and the result is 0.
        uintptr_t lo, hi;
        int known;
    } s_stack;
    if (!s_stack.known) {
        // Set before the lookup, so a failed one is not repeated at each crossing.
        s_stack.known = 1;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                s_stack.lo = (uintptr_t)addr;
                s_stack.hi = s_stack.lo + size;
            }
            // A successful pthread_getattr_np leaves attr initialised, so it is released whether
            // or not the bounds could be read.
            pthread_attr_destroy(&attr);
        }
    }
    // The stack grows downwards, so the part in use is the distance from this frame up to the high
    // end. A distance of 10300 bytes gives 10, as the remainder is dropped.
    uintptr_t sp = (uintptr_t)__builtin_frame_address(0);
    if (sp < s_stack.lo || sp >= s_stack.hi) return 0;
    return (uint32_t)((s_stack.hi - sp) / 1024u);
}

// Callers must have an open frame (xf_frame >= 0), since the frame number is stored unsigned.
void summary_write() {
    // With sum_seq at 5, the first write for a frame uses sequence 5 and leaves sum_seq at 6; a
    // later write for the same frame goes back to 6 - 1 = 5. Repeated reports therefore do not
    // fill the ring with copies of one frame.
    uint64_t slot = s_ed.xf_in_ring ? s_ed.xp.sum_seq - 1 : s_ed.xp.sum_seq++;
    PsxXprobeSummary &s = s_ed.xp.sum[slot % PSX_XSUM_RING];
    s.frame = (uint32_t)s_ed.xf_frame;
    s.crossings = s_ed.xf_crossings;
    s.a954 = s_ed.xf_a954;
    s.depth_max = s_ed.xf_depth_max;
    s.stk_max_kb = s_ed.xf_stk_max_kb;
    s.cycles = psx_get_cycle_count() - s_ed.xf_cyc_start;
    s_ed.xf_in_ring = 1;
}

const char *op_name(uint32_t op) {
    static const char *const kNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    return op < 7 ? kNames[op] : "?";
}

// Report margins: records are added while this much of the buffer remains.
constexpr size_t kRecordMargin = 240;
constexpr size_t kSummaryMargin = 160;
constexpr size_t kHistoryMargin = 96;

// Crossing notes are stored as PSX_XOP_RES after passing the watch list of their time, so they
// stay in the report when the list is changed later. Records with another op are tested against
// the present list.
bool record_watched(const PsxXprobeDetail &d) { return d.op == PSX_XOP_RES || watched(d.target); }

// Returns whether the item was written. Callers clear their first flag only then, so an item that
// did not fit does not leave the next one with a leading comma.
bool put_detail(PsxJsonOut *o, const PsxXprobeDetail &d, bool first, bool with_irq) {
    char irq[64] = "";
    if (with_irq) std::snprintf(irq, sizeof irq, ",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\"", d.i_stat, d.i_mask);
    return psx_json_put_item(o,
                      "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
                      "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u%s}",
                      first ? "" : ",", d.frame, (unsigned long long)d.cycle, op_name(d.op), (unsigned)d.site,
                      d.source, d.target, d.ds, d.sp, d.ra, (unsigned)d.depth, d.stk_kb, irq);
}

// --- Call/return watch ---


uint64_t exception_entries() {
    PsxFreezeDiag f;
    psx_get_freeze_diag(&f);
    return f.entries;
}

} // namespace

extern "C" {

PsxXprobe *dirty_ram_xprobe(void) { return &s_ed.xp; }
PsxCallRetWatch *callret_watch(void) { return &s_ed.cr; }
// Assigning a fresh record also brings back the non-zero starting values: xf_frame and
// xf_first_depth_frame return to -1, meaning no frame yet.
void exec_diag_reset(void) { s_ed = ExecDiag{}; }

int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
int psx_game_text_native_ok_full(uint32_t) { return 0; }
void interp_init(void) {}
int interp_step(void) { return 0; }
int interp_run(void) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_add(uint32_t) { return -1; }
int interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
uint32_t interp_trace_count(void) { return 0; }
int interp_trace_get(uint32_t, uint32_t *) { return 0; }

// The open frame's count is kept. If 40 crossings were already noted in this frame, arming with a
// limit of 30 trips at the next one, once warmup is past.
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_ed.xprobe_env_done = 1;
    s_ed.xprobe_tripped = 0;
    s_ed.xp.frame_trip = frame_trip;
    s_ed.xp.stk_kb = stk_kb;
    s_ed.xp.warmup = warmup;
}

void dirty_ram_xprobe_watch_set(const char *text) {
    s_ed.xprobe_watch_env_done = 1;
    watch_parse(text);
}

// out is written only on success. The negative test comes first because the index is then compared
// as unsigned.
int dirty_ram_xprobe_watch_get(int index, uint32_t *out) {
    watch_env_once();
    if (index < 0 || (uint32_t)index >= s_ed.xprobe_watch_n) return 0;
    *out = s_ed.xprobe_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    watch_env_once();
    return (int)s_ed.xprobe_watch_n;
}

int dirty_ram_xprobe_tripped(void) { return s_ed.xprobe_tripped; }

// Files one crossing: rolls the per-frame totals over when the frame changed, appends a detail
// record, then compares the totals with the trip limits. A null context or an unwatched target
// leaves everything untouched.
void dirty_ram_xprobe_call_note(CPUState *ctx, uint32_t target, uint32_t source, int kind) {
    if (!ctx || !watched(target)) return;
    const int64_t frame = (int64_t)s_frame_count;
    const uint64_t now = psx_get_cycle_count();
    const bool a954 = target == PSX_XPROBE_A954;
    if (frame == s_ed.xf_frame) {
        s_ed.xf_crossings++;
        if (a954) s_ed.xf_a954++;
        if (s_ed.xp.mixed_depth > s_ed.xf_depth_max) s_ed.xf_depth_max = s_ed.xp.mixed_depth;
        // Keeps only the first crossing noted at a positive depth; later ones do not move it until
        // a reset.
        if (s_ed.xp.mixed_depth > 0 && s_ed.xf_first_depth_frame < 0) {
            s_ed.xf_first_depth_frame = frame;
            s_ed.xf_first_depth_cycle = now;
        }
    } else {
        // The old totals must reach the ring before they are overwritten below. Any different
        // frame number closes the open frame, a lower one included.
        if (s_ed.xf_frame >= 0) summary_write();
        s_ed.xf_frame = frame;
        s_ed.xf_crossings = 1;
        s_ed.xf_a954 = a954 ? 1u : 0u;
        s_ed.xf_depth_max = 0;
        s_ed.xf_stk_max_kb = 0;
        s_ed.xf_cyc_start = now;
        s_ed.xf_in_ring = 0;
    }
    const uint32_t stk = host_stack_kb();
    if (stk > s_ed.xf_stk_max_kb) s_ed.xf_stk_max_kb = stk;

    // det_seq counts every record ever made and is reduced only to pick the slot: record 16384
    // overwrites slot 0.
    PsxXprobeDetail &d = s_ed.xp.det[s_ed.xp.det_seq++ % PSX_XDET_RING];
    d.frame = (uint32_t)frame;
    d.cycle = now;
    d.source = source;
    d.target = target;
    // A non-zero low byte of kind marks a return, where register 2 (v0) holds the result;
    // otherwise register 4 (a0) holds the first argument.
    d.ds = (kind & 0xFF) ? ctx->gpr[2] : ctx->gpr[4];
    d.sp = ctx->gpr[29];
    d.ra = ctx->gpr[31];
    d.stk_kb = stk;
    d.i_stat = memory_get_i_stat();
    d.i_mask = memory_get_i_mask();
    // Clamped to fit the 16-bit field: -1 is stored as 0 and 70000 as 65535.
    d.depth = (uint16_t)(s_ed.xp.mixed_depth < 0 ? 0 : s_ed.xp.mixed_depth > 0xFFFF ? 0xFFFF : s_ed.xp.mixed_depth);
    d.op = PSX_XOP_RES;
    // A call is stored as site 20 and a return as site 21.
    d.site = (uint8_t)(kind + 20);

    trip_env_once();
    // The record above is stored first, so the rings already contain the crossing that trips.
    if (s_ed.xprobe_tripped || frame < s_ed.xp.warmup) return;
    // The sign test keeps a setting of 0 or less switched off. The limit itself is still allowed:
    // with 100, the 101st crossing of a frame trips.
    const bool over_crossings = s_ed.xp.frame_trip > 0 && s_ed.xf_crossings > (uint32_t)s_ed.xp.frame_trip;
    const bool over_stack = s_ed.xp.stk_kb > 0 && stk > (uint32_t)s_ed.xp.stk_kb;
    if (!over_crossings && !over_stack) return;
    // Latched before the halt, so a report made from then on shows the trip.
    s_ed.xprobe_tripped = 1;
    psx_fatal_halt(kTripMessage);
}

int dirty_ram_xprobe_json(char *buffer, int size) {
    // Puts the open frame's totals so far into the ring, so the summary below includes it.
    if (s_ed.xf_frame >= 0) summary_write();
    PsxJsonOut o;
    // The 3 reserved bytes are for the closing "]}" and the terminator.
    psx_json_begin(&o, buffer, size, 3);
    psx_json_put(&o,
                 "{\"tripped\":%d,\"trip_frame\":%lld,\"mixed_depth_now\":%d,\"first_depth_frame\":%lld,"
                 "\"first_depth_cycle\":%llu,\"frame_trip\":%d,\"stk_kb_trip\":%d,\"warmup\":%d,\"watched\":[",
                 s_ed.xprobe_tripped, (long long)s_ed.xf_frame, s_ed.xp.mixed_depth, (long long)s_ed.xf_first_depth_frame,
                 (unsigned long long)s_ed.xf_first_depth_cycle, s_ed.xp.frame_trip, s_ed.xp.stk_kb,
                 s_ed.xp.warmup);

    // The oldest record still in the ring: after 20000 records that is number 3616.
    const uint64_t det_first = s_ed.xp.det_seq > PSX_XDET_RING ? s_ed.xp.det_seq - PSX_XDET_RING : 0;
    bool first = true;
    // Goes oldest first and stops when the room runs low, so a small buffer loses the newest
    // records here and leaves little for the arrays that follow.
    for (uint64_t s = det_first; s < s_ed.xp.det_seq && psx_json_room(&o) >= kRecordMargin; s++) {
        const PsxXprobeDetail &d = s_ed.xp.det[s % PSX_XDET_RING];
        if (record_watched(d) && put_detail(&o, d, first, false)) first = false;
    }

    psx_json_put(&o, "],\"summary\":[");
    const uint64_t sum_first = s_ed.xp.sum_seq > PSX_XSUM_RING ? s_ed.xp.sum_seq - PSX_XSUM_RING : 0;
    first = true;
    for (uint64_t s = sum_first; s < s_ed.xp.sum_seq && psx_json_room(&o) >= kSummaryMargin; s++) {
        const PsxXprobeSummary &m = s_ed.xp.sum[s % PSX_XSUM_RING];
        if (psx_json_put_item(&o, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
                              first ? "" : ",", m.frame, m.crossings, m.a954, m.depth_max, m.stk_max_kb,
                              (unsigned long long)m.cycles))
            first = false;
    }

    // The newest 24 records of the open frame, oldest first.
    psx_json_put(&o, "],\"detail\":[");
    uint64_t from = s_ed.xp.det_seq;
    uint32_t taken = 0;
    // Walks back from the newest record and stops at the first one of another frame, at 24
    // records, or at the oldest one kept. The loop after it then prints forwards from there.
    while (from > det_first && taken < 24 && s_ed.xp.det[(from - 1) % PSX_XDET_RING].frame == (uint32_t)s_ed.xf_frame &&
           s_ed.xf_frame >= 0) {
        from--;
        taken++;
    }
    first = true;
    for (uint64_t s = from; s < s_ed.xp.det_seq && psx_json_room(&o) >= kRecordMargin; s++)
        if (put_detail(&o, s_ed.xp.det[s % PSX_XDET_RING], first, true)) first = false;
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

int callret_armed(void) { return s_ed.cr.lo < s_ed.cr.hi ? 1 : 0; }

uint64_t callret_call_begin(CPUState *ctx, uint32_t pc, uint32_t target) {
    if (!callret_armed() || pc < s_ed.cr.lo || pc >= s_ed.cr.hi) return 0;
    const uint64_t seq = s_ed.cr.seq++;
    const uint32_t slot = (uint32_t)(seq % PSX_CALLRET_RING);
    PsxCallRetRecord &r = s_ed.cr.ring[slot];
    // Clears what an earlier call left in the slot; path stays 0 until callret_call_end fills it,
    // which marks a call still in progress.
    r = PsxCallRetRecord{};
    r.cyc = psx_get_cycle_count();
    r.f = (uint32_t)s_frame_count;
    r.pc = pc;
    r.tgt = target;
    r.sp_b = ctx->gpr[29];
    r.ra_b = ctx->gpr[31];
    r.s0_b = ctx->gpr[16];
    r.s3_b = ctx->gpr[19];
    s_ed.callret_before[slot] = CallRetBefore{g_psx_dispatch.static_hits, dirty_ram_diag()->blocks_run, exception_entries()};
    // Shifted by one so that the first record, sequence 0, gets handle 1 and 0 can mean not
    // watched.
    return seq + 1;
}

// Works from the handle alone, so a record is completed even if the watch window was moved or
// disarmed during the call.
void callret_call_end(uint64_t handle, CPUState *ctx, uint32_t path) {
    if (handle == 0) return;
    const uint64_t seq = handle - 1;
    // Record 0 is intact while cr.seq is at most 64. At 65, record 64 has taken slot 0, and
    // writing here would mix two calls.
    if (s_ed.cr.seq - seq > PSX_CALLRET_RING) return; // nested calls wrapped the ring over it
    const uint32_t slot = (uint32_t)(seq % PSX_CALLRET_RING);
    PsxCallRetRecord &r = s_ed.cr.ring[slot];
    const CallRetBefore &b = s_ed.callret_before[slot];
    r.path = path;
    r.pc_a = ctx->pc;
    r.ra_a = ctx->gpr[31];
    r.sp_a = ctx->gpr[29];
    r.s0_a = ctx->gpr[16];
    r.s3_a = ctx->gpr[19];
    r.v0_a = ctx->gpr[2];
    r.bail = g_psx_exec.call_bail;
    r.rfe = g_psx_exc.rfe_escape_pending;
    r.esc = g_psx_exc.escape_reason;
    r.in_exc = g_psx_exc.in_exception;
    // Subtracted in 64 bits and then narrowed, so the size of the running totals does not matter,
    // only the growth during the call.
    r.dstatic = (uint32_t)(g_psx_dispatch.static_hits - b.dstatic);
    r.dblocks = (uint32_t)(dirty_ram_diag()->blocks_run - b.dblocks);
    r.dexc = (uint32_t)(exception_entries() - b.dexc);
    r.last_func = g_psx_last_fn_entry;
}

int dirty_ram_re954_json(char *buffer, int size) {
    struct Named {
        const char *name;
        const PsxHotSite *site;
    };
    // The order counts: output ends at the first site whose opening does not fit, so the later
    // ones are the first to be lost.
    const Named sites[] = {{"reentry_interp_8001A954", &s_ed.site_interp},
                           {"dispatch_8001A954", &dirty_ram_diag()->site_dd954},
                           {"dispatch_80046264", &dirty_ram_diag()->site_dd264}};
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 5); // "]},\n" and the terminator
    int written = 0;
    for (const Named &n : sites) {
        const PsxHotSite &s = *n.site;
        if (!psx_json_put_item(&o, "\"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[",
                               n.name, s.max_per_frame, s.cur_frame, s.cur_count))
            break;
        const uint64_t oldest = s.seq > PSX_HOT_SITE_RING ? s.seq - PSX_HOT_SITE_RING : 0;
        bool first = true;
        // A history may be cut short for lack of room, but its closing text is still put, so the
        // member stays well formed.
        for (uint64_t i = oldest; i < s.seq && psx_json_room(&o) >= kHistoryMargin; i++) {
            const PsxHotSiteEntry &e = s.ring[i % PSX_HOT_SITE_RING];
            if (psx_json_put_item(&o, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", first ? "" : ",", e.frame, e.count,
                                  (unsigned long long)e.cycle))
                first = false;
        }
        psx_json_put_tail(&o, "]},\n");
        written++;
    }
    if (!written) return 0;
    return psx_json_end(&o);
}

} // extern "C"
