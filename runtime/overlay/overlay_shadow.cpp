// The shadow comparison runs on the dispatch road, between setjmp and
// longjmp (an exception may leave the interpreter or the native replay at
// any point), so it owns no C++ object with a destructor and all of its
// state is one plain record that the escape fix-ups can put back.
#include "overlay/overlay_shadow.h"

#include <stdio.h>
#include <string.h>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "exec/dirty_ram_interp.h"
#include "exec/lockstep.h"
#include "exec/psx_bios_backend.h"
#include "gte/gte_nclip.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "psx_cpu.h"

static_assert(sizeof(PsxShadowRecord) == 104, "divergence records are 104 bytes");

namespace {


// What the comparison changes and puts back.
struct Saved {
    int native_exec;
    uint32_t irq_calls;
    uint64_t irq_suppressed;
    int32_t mmio_watch;
    uint32_t exec_phase;
    // The replay may raise a call bail of its own, which must not reach the guest code that runs
    // after the comparison.
    uint32_t call_bail;
    uint32_t func_addr;
};

// The first divergence's registers, native against interpreted.
struct Detail {
    // Set by the first divergence and kept until the reset, so later ones do not overwrite the
    // registers.
    int captured;
    uint32_t addr;
    uint32_t gpr_native[32], gpr_interp[32];
    uint32_t hi_native, hi_interp, lo_native, lo_interp;
};

// The switches and the comparison in progress.
struct ShadowState {
    int diff_mode = 0;
    uint32_t diff_addr = 0;
    // Set for both halves of a comparison, the interpreted one and the native one.
    int in_shadow = 0;
    // The candidate whose native code is being replayed, and -1 at other times. An escape reads
    // from it which half it interrupted.
    int32_t cand = -1;
    // The setjmp epoch when the comparison began; the exception fix-up compares it with the epoch
    // of the escape.
    uint64_t epoch = 0;
    // Set when the native replay asked for a thread switch, which ends the replay and decides its
    // outcome.
    int scheduler_bail = 0;
    Saved saved = {};
    // Contexts of the comparison in progress: the state before, the
    // interpreted result and the native replay's work copy.
    CPUState pre = {}, interp = {}, work = {};
};
ShadowState s_sh;

// What the comparisons found: the counts, the divergence records and the
// first divergence's registers. All zero at start, so the records' pages
// stay out of memory until a comparison diverges.
struct ShadowDiag {
    // calls counts skipped comparisons too, so calls minus skipped_dev is the number that reached
    // the replay step. Comparisons left by an escape may be missing from calls.
    uint64_t calls = 0, divs = 0, skipped_dev = 0;
    uint32_t escapes = 0, escapes_native = 0;
    uint32_t sdiv_n = 0;
    PsxShadowRecord sdiv[PSX_SHADOW_RECORDS] = {};
    Detail detail = {};
};
ShadowDiag s_sd;

// Copies every setting before the first one is changed. Native execution then stays off for both
// halves, and the replay reaches its candidate directly through overlay_loader_shadow_call_cand.
// Each way out must go through leave(), which puts the setting back.
void save_and_enter() {
    gte_nclip_set_shadow_query(psx_overlay_shadow_diff_active);
    s_sh.in_shadow = 1;
    s_sh.epoch = psx_exception_setjmp_epoch();
    s_sh.saved.native_exec = overlay_loader_get_native_exec();
    overlay_module_irq_counters(&s_sh.saved.irq_calls, &s_sh.saved.irq_suppressed);
    s_sh.saved.mmio_watch = g_psx_bus.shadow_mmio_watch;
    s_sh.saved.exec_phase = g_psx_exec.exec_phase;
    s_sh.saved.call_bail = g_psx_exec.call_bail;
    s_sh.saved.func_addr = g_debug_current_func_addr;
    // Interrupt checks of native code are suppressed while a comparison
    // runs (the module layer asks psx_overlay_shadow_diff_active).
    overlay_loader_set_native_exec(0);
    s_sh.scheduler_bail = 0;
}

// What the replay steps change (execution phase, call bail, current
// function, the interrupt-check counters) and the memory-access watch.
void restore_replay_state() {
    overlay_module_set_irq_counters(s_sh.saved.irq_calls, s_sh.saved.irq_suppressed);
    g_psx_bus.shadow_mmio_watch = s_sh.saved.mmio_watch;
    g_psx_exec.exec_phase = s_sh.saved.exec_phase;
    g_psx_exec.call_bail = s_sh.saved.call_bail;
    // A bail that was pending before the comparison is raised again together with attention, the
    // same pair the thread-switch bail sets.
    if (g_psx_exec.call_bail) g_psx_exc.attention = 1;
    g_debug_current_func_addr = s_sh.saved.func_addr;
}

// Enough by itself on the skip paths, where no replay has run. After a replay,
// restore_replay_state must come first.
void leave() {
    s_sh.in_shadow = 0;
    s_sh.cand = -1;
    overlay_loader_set_native_exec(s_sh.saved.native_exec);
}

// Ends a comparison that a longjmp cut short. The escape may have come from the recording or from
// the replay, so the cycle, instruction cache and trace parts are all shut down, whatever stage
// was reached.
void shadow_escape_cleanup() {
    // Must be read first, since leave() resets cand. A candidate that was escaped from is gated,
    // though no divergence is counted.
    const bool native = s_sh.cand >= 0;
    if (native) overlay_loader_shadow_gate(s_sh.cand);
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s_sd.escapes++;
    if (native) s_sd.escapes_native++;
    restore_replay_state();
    leave();
}

struct Diff {
    uint32_t kind;
    int32_t index;
    uint32_t native, interp;
};

// Leaves *index alone when the arrays agree; compare() uses k only after a true result.
template <typename T>
bool first_diff(const T *a, const T *b, int n, int32_t *index) {
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) {
            *index = i;
            return true;
        }
    return false;
}

// The first difference between the native (n) and interpreted (i)
// contexts, in the fixed order of the kinds.
Diff compare(const CPUState &n, const CPUState &i, uint64_t native_cycles, uint64_t interp_cycles) {
    // Kind 0 stands for no difference, and the caller tests for it.
    Diff d = {0, -1, 0, 0};
    int32_t k = -1;
    // The order decides what is reported when several things differ: a wrong register hides a
    // cycle difference, because cycles are compared last.
    if (n.pc != i.pc) return {PSX_SHADOW_PC, -1, n.pc, i.pc};
    if (first_diff(n.gpr, i.gpr, 32, &k)) return {PSX_SHADOW_GPR, k, n.gpr[k], i.gpr[k]};
    if (n.hi != i.hi) return {PSX_SHADOW_HI, -1, n.hi, i.hi};
    if (n.lo != i.lo) return {PSX_SHADOW_LO, -1, n.lo, i.lo};
    if (first_diff(n.cop0, i.cop0, 32, &k)) return {PSX_SHADOW_COP0, k, n.cop0[k], i.cop0[k]};
    if (first_diff(n.gte_data, i.gte_data, 32, &k)) return {PSX_SHADOW_GTE_DATA, k, n.gte_data[k], i.gte_data[k]};
    if (first_diff(n.gte_ctrl, i.gte_ctrl, 32, &k)) return {PSX_SHADOW_GTE_CTRL, k, n.gte_ctrl[k], i.gte_ctrl[k]};
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle)
        return {PSX_SHADOW_MULDIV_READY, -1, (uint32_t)n.muldiv_ready_cycle, (uint32_t)i.muldiv_ready_cycle};
    if (n.gte_ready_cycle != i.gte_ready_cycle)
        return {PSX_SHADOW_GTE_READY, -1, (uint32_t)n.gte_ready_cycle, (uint32_t)i.gte_ready_cycle};
    // This array has 33 entries, one more than there are general registers, so the reported index
    // can be 32.
    if (first_diff(n.ld_credit, i.ld_credit, 33, &k)) return {PSX_SHADOW_LD_CREDIT, k, n.ld_credit[k], i.ld_credit[k]};
    if (n.ld_credit_index != i.ld_credit_index) return {PSX_SHADOW_LD_INDEX, -1, n.ld_credit_index, i.ld_credit_index};
    if (n.ld_prev_target != i.ld_prev_target) return {PSX_SHADOW_LD_PREV, -1, n.ld_prev_target, i.ld_prev_target};
    if (n.ld_pending_target != i.ld_pending_target)
        return {PSX_SHADOW_LD_PENDING, -1, n.ld_pending_target, i.ld_pending_target};
    if (n.ld_pending_credit != i.ld_pending_credit)
        return {PSX_SHADOW_LD_PENDING_CREDIT, -1, (uint32_t)n.ld_pending_credit, (uint32_t)i.ld_pending_credit};
    // The test uses all 64 bits but Diff keeps the low 32: a count of 0x100000005 is stored as 5.
    // The record gets the full counts separately.
    if (native_cycles != interp_cycles) return {PSX_SHADOW_CYCLES, -1, (uint32_t)native_cycles, (uint32_t)interp_cycles};
    return d;
}

uint32_t records_for(uint32_t addr) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_sd.sdiv_n; i++)
        if (s_sd.sdiv[i].addr == addr) n++;
    return n;
}

// ops comes from the end of the recording and the other fields from the end of the replay. They
// stay zero if the replay never began.
struct TraceResult {
    uint32_t ops, consumed, kind, pc, addr, actual, expected;
};

// The replay's stores differed from the recording: a store with another
// value or address than the recorded one, or the replay ended leaving a
// recorded store unmade. Registers can agree while memory does not, so
// this is a divergence of its own.
bool store_mismatch(const TraceResult &t) {
    if (t.kind == LS_MISMATCH_WRITE_ADDR || t.kind == LS_MISMATCH_WRITE_VALUE) return true;
    // Any other kind of trace mismatch is not a store difference and does not count here.
    if (t.kind != LS_MISMATCH_NONE) return false;
    // With 10 recorded operations and 7 consumed, entries 7, 8 and 9 are searched. A write among
    // them is a store the native code never made; leftover reads are ignored.
    for (uint32_t i = t.consumed; i < t.ops; i++) {
        LsTraceEntry e;
        if (ls_trace_entry(i, &e) && e.is_write) return true;
    }
    return false;
}

// Gates the candidate for every kind of divergence. A thread switch or a store mismatch blacklists
// it as well.
void diverged(int32_t ci, const Diff &d, uint64_t native_cycles, uint64_t interp_cycles, const TraceResult &t) {
    const uint32_t addr = overlay_loader_shadow_cand_addr(ci);
    s_sd.divs++;
    overlay_loader_shadow_gate(ci);
    if (d.kind == PSX_SHADOW_THREAD_SWITCH) overlay_loader_shadow_blacklist(ci, "scheduler");
    if (d.kind == PSX_SHADOW_STORE_MISMATCH) overlay_loader_shadow_blacklist(ci, "store");
    // Comes before the record limits, so the registers are captured independently of them.
    if (!s_sd.detail.captured) {
        s_sd.detail.captured = 1;
        s_sd.detail.addr = addr;
        memcpy(s_sd.detail.gpr_native, s_sh.work.gpr, sizeof s_sd.detail.gpr_native);
        memcpy(s_sd.detail.gpr_interp, s_sh.interp.gpr, sizeof s_sd.detail.gpr_interp);
        s_sd.detail.hi_native = s_sh.work.hi;
        s_sd.detail.hi_interp = s_sh.interp.hi;
        s_sd.detail.lo_native = s_sh.work.lo;
        s_sd.detail.lo_interp = s_sh.interp.lo;
    }
    // Past either limit the divergence is still counted and gated, just not recorded. The limit
    // per address keeps one routine from filling the table.
    if (s_sd.sdiv_n >= PSX_SHADOW_RECORDS || records_for(addr) >= PSX_SHADOW_RECORDS_PER_ADDR) return;
    PsxShadowRecord &r = s_sd.sdiv[s_sd.sdiv_n++];
    memset(&r, 0, sizeof r);
    // calls was already raised for this comparison, so the very first one has number 1.
    r.seq = s_sd.calls;
    r.addr = addr;
    r.kind = d.kind;
    r.index = d.index;
    r.cycle_native = native_cycles;
    r.cycle_interp = interp_cycles;
    r.trace_ops = t.ops;
    r.replay_ops = t.consumed;
    r.trace_kind = (int32_t)t.kind;
    r.trace_pc = t.pc;
    r.trace_addr = t.addr;
    r.trace_expected = t.expected;
    r.trace_actual = t.actual;
    // reg names a general register or is -1, while the next two fields carry the differing values
    // of any kind. For a HI difference they hold both HI values and reg is -1.
    r.reg = d.kind == PSX_SHADOW_GPR ? d.index : -1;
    r.reg_native = d.native;
    r.reg_interp = d.interp;
    r.hi = d.kind == PSX_SHADOW_HI;
    r.lo = d.kind == PSX_SHADOW_LO;
    // RAM contents are not compared here: the offset is marked as none, and the two RAM values
    // keep the zeros from memset.
    r.ram_off = -1;
}

} // namespace

extern "C" {

int overlay_shadow_diff_mode(void) { return s_sh.diff_mode; }
uint32_t overlay_shadow_diff_addr(void) { return s_sh.diff_addr; }
// Gives -1 during the interpreted half too, since cand is set only around native code.
int32_t overlay_shadow_replaying_candidate(void) { return s_sh.in_shadow ? s_sh.cand : -1; }

// Runs one routine twice from the same state. The interpreter goes first, on the live context,
// while memory operations and the instruction cache are recorded. The candidate's native code then
// runs on a work copy against that recording, and the two results are compared. The caller's
// context therefore always ends with the interpreted result, whatever the verdict.
void overlay_shadow_run(CPUState *ctx, int32_t ci, uint32_t pc) {
    save_and_enter();
    s_sh.pre = *ctx;
    // Read before the routine runs, because the routine may overwrite register 31. Both halves use
    // the same return address.
    const uint32_t ret = ctx->gpr[31];
    // Cycles still in the batch belong to earlier code; without the flush they would be counted as
    // the interpreter's.
    psx_cyc_batch_flush();
    const uint64_t start = g_psx_clock.cycle_count;

    const int icache = psx_icache_shadow_record_begin();
    if (!icache || !ls_shadow_record_begin()) {
        if (icache) psx_icache_shadow_abort();
        // The guest still needs the routine's effect, so it is interpreted even when nothing can
        // be recorded.
        dirty_ram_dispatch(ctx, pc, ret);
        s_sd.calls++;
        s_sd.skipped_dev++;
        leave();
        return;
    }
    // Only the change of this counter matters, so it is never cleared.
    const uint64_t mmio_before = g_psx_bus.shadow_mmio_hits;
    g_psx_bus.shadow_mmio_watch = 1;
    dirty_ram_dispatch(ctx, pc, ret);
    // Put back at once, because the skip path below calls leave() alone, which does not touch the
    // watch.
    g_psx_bus.shadow_mmio_watch = s_sh.saved.mmio_watch;
    TraceResult t = {0, 0, 0, 0, 0, 0, 0};
    int saw_exception = 0;
    const int replayable = ls_shadow_record_end(&t.ops, &saw_exception);
    // Either a device access or an exception makes the run unfit for a replay.
    const bool device = g_psx_bus.shadow_mmio_hits != mmio_before || saw_exception;
    s_sd.calls++;
    s_sh.interp = *ctx;
    psx_cyc_batch_flush();
    // With a start of 1000 and a clock now at 1240, the interpreter took 240 cycles.
    const uint64_t interp_cycles = g_psx_clock.cycle_count - start;
    // The interpreted result stands, and the candidate neither passes nor is gated.
    if (!replayable || device) {
        s_sd.skipped_dev++;
        psx_icache_shadow_abort();
        leave();
        return;
    }

    // The replay starts from the state before the interpreter ran, not from the live context.
    s_sh.work = s_sh.pre;
    // Each part begins only if the one before it did, and the three flags later choose which parts
    // to end or abort.
    const int trace = ls_shadow_replay_begin();
    const int cache = trace && psx_icache_shadow_replay_begin();
    const int cycles = cache && psx_cycle_replay_begin(start);
    uint64_t native_cycles = 0;
    if (trace && cache && cycles) {
        // From here an escape or a thread switch is charged to this candidate.
        s_sh.cand = ci;
        g_psx_exec.exec_phase = PSX_PHASE_NATIVE;
        overlay_loader_shadow_call_cand(ci, &s_sh.work);
        // Native code may return with a PC still to be served, and each step hands that PC to the
        // dispatcher. The replay is over when the PC is 0 or the return address, or when a bail is
        // raised. The step cap stops a replay that never gets there, and the state it reached is
        // compared as it is.
        for (uint32_t steps = 0; s_sh.work.pc != 0 && s_sh.work.pc != ret && !g_psx_exec.call_bail &&
                                 steps < PSX_SHADOW_STEP_CAP;
             steps++) {
            const uint32_t resume = s_sh.work.pc;
            // Cleared first, so that the loop goes on only if the dispatched code sets a new PC.
            s_sh.work.pc = 0;
            g_psx_exec.exec_phase = PSX_PHASE_HOST_CALL;
            psx_dispatch_call(&s_sh.work, resume, ret);
        }
        s_sh.cand = -1;
        // The batch must be flushed while the cycle replay is still open, or the last native
        // cycles would be missing from the count.
        psx_cyc_batch_flush();
        native_cycles = psx_cycle_replay_end() - start;
    }
    if (cache) psx_icache_shadow_replay_end();
    else psx_icache_shadow_abort();
    if (trace) ls_shadow_replay_end(&t.consumed, &t.kind, &t.pc, &t.addr, &t.actual, &t.expected);
    // Also removes the bail a thread switch raised, before the live guest can see it.
    restore_replay_state();

    // A replay that could not run or tried to switch threads decides the
    // outcome before any context difference it leaves behind.
    Diff d;
    // An incomplete replay goes through diverged() too, so it is counted as a divergence and gates
    // the candidate.
    if (!(trace && cache && cycles))
        d = {PSX_SHADOW_INCOMPLETE, -1, 0, 0};
    else if (s_sh.scheduler_bail)
        d = {PSX_SHADOW_THREAD_SWITCH, -1, s_sh.work.pc, s_sh.interp.pc};
    else
        d = compare(s_sh.work, s_sh.interp, native_cycles, interp_cycles);
    // Memory is looked at only when the contexts agree, so a register difference keeps its own
    // kind.
    if (d.kind == 0 && store_mismatch(t)) d = {PSX_SHADOW_STORE_MISMATCH, -1, t.actual, t.expected};
    if (d.kind == 0)
        overlay_loader_shadow_pass(ci);
    else
        diverged(ci, d, native_cycles, interp_cycles, t);
    leave();
}

int psx_overlay_shadow_diff_active(void) { return s_sh.in_shadow; }

int overlay_loader_set_diff_mode(int on) {
    s_sh.diff_mode = on != 0;
    return s_sh.diff_mode;
}

// Drops the segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
void overlay_loader_set_diff_addr(uint32_t phys) { s_sh.diff_addr = phys & 0x1FFFFFFFu; }

// Returns 1 when the switch was asked for by the native replay. The bail ends the step loop, and
// the flag makes the outcome a thread-switch divergence. Outside a replay it returns 0 and changes
// nothing.
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_sh.in_shadow || s_sh.cand < 0) return 0;
    s_sh.scheduler_bail = 1;
    g_psx_exec.call_bail = 1;
    g_psx_exc.attention = 1;
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t value) {
    (void)value;
    overlay_module_escape_fixup();
    // A comparison begun at epoch 5 is cleaned up when the argument is 5 or less; an argument of 6
    // leaves it in progress.
    if (s_sh.in_shadow && s_sh.epoch >= epoch) shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    overlay_module_escape_fixup();
    // A scheduler escape has no epoch to compare, so it ends any comparison in progress.
    if (s_sh.in_shadow) shadow_escape_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *detail_addr) {
    *calls = s_sd.calls;
    *divergences = s_sd.divs;
    *detail_addr = s_sd.detail.captured ? s_sd.detail.addr : 0;
}

// Records are stored in the order they were found, and an index past the last one returns 0 with
// *out untouched.
int overlay_shadow_record_at(uint32_t i, PsxShadowRecord *out) {
    if (i >= s_sd.sdiv_n) return 0;
    *out = s_sd.sdiv[i];
    return 1;
}

uint32_t overlay_shadow_record_count(void) { return s_sd.sdiv_n; }

void overlay_shadow_counters(PsxShadowCounters *out) {
    out->calls = s_sd.calls;
    out->divergences = s_sd.divs;
    out->skipped_dev = s_sd.skipped_dev;
    out->escapes = s_sd.escapes;
    out->escapes_native = s_sd.escapes_native;
}

int overlay_loader_dump_shadow(char *buffer, int size) {
    overlay_loader_dispatch_stats st;
    overlay_loader_get_dispatch_stats(&st);
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 3); // "]}" and the terminator
    psx_json_put(&o,
                 "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                 "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
                 "\"records\":[",
                 s_sh.diff_mode, (unsigned long long)s_sd.calls, (unsigned long long)s_sd.divs,
                 (unsigned long long)s_sd.skipped_dev, (unsigned long long)st.diffgate_interp, s_sh.in_shadow,
                 overlay_loader_get_native_exec(), s_sd.escapes, s_sd.escapes_native);
    // Stops early when room runs short, so the list may hold fewer records than were stored while
    // the closing brackets still fit.
    for (uint32_t i = 0; i < s_sd.sdiv_n && psx_json_room(&o) > 200; i++) {
        const PsxShadowRecord &r = s_sd.sdiv[i];
        if (!psx_json_put_item(
                &o,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%u,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
                "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                i ? "," : "", (unsigned long long)r.seq, r.addr, r.kind, r.index, r.reg, r.reg_native, r.reg_interp,
                r.hi, r.lo, (long long)r.ram_off, r.ram_native, r.ram_interp, (unsigned long long)r.cycle_native,
                (unsigned long long)r.cycle_interp, r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc, r.trace_addr,
                r.trace_expected, r.trace_actual))
            break;
    }
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

int overlay_loader_dump_shadow_detail(char *buffer, int size) {
    char tail[160];
    // The tail is formatted first because its exact length, plus the terminator, has to be
    // reserved before the register list is written.
    snprintf(tail, sizeof tail, "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\","
             "\"interp\":\"0x%08X\"}}",
             s_sd.detail.hi_native, s_sd.detail.hi_interp, s_sd.detail.lo_native, s_sd.detail.lo_interp);
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, strlen(tail) + 1);
    psx_json_put(&o, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_sd.detail.captured, s_sd.detail.addr);
    // A flag and not the register number decides about the comma, since equal registers are
    // skipped. If only registers 4 and 9 differ, 4 gets none and 9 gets one.
    bool first = true;
    for (int r = 0; r < 32; r++) {
        if (s_sd.detail.gpr_native[r] == s_sd.detail.gpr_interp[r]) continue;
        if (!psx_json_put_item(&o, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                               first ? "" : ",", r, psx_gpr_name(static_cast<unsigned>(r)), s_sd.detail.gpr_native[r],
                               s_sd.detail.gpr_interp[r]))
            break;
        first = false;
    }
    psx_json_put_tail(&o, tail);
    return psx_json_end(&o);
}

// Clears the diff mode and address as well as the results. The saved settings are dropped without
// being put back, so it belongs between comparisons and not inside one.
void overlay_shadow_reset(void) {
    s_sh = ShadowState{};
    s_sd = ShadowDiag{};
}

} // extern "C"
