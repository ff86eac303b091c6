// Lockstep record and replay. The hooks run inside every guest access and
// the replays drive the interpreter, so this file is on the guest-execution
// road: plain state, no objects with destructors.
#include "exec/lockstep.h"

#include <cstdio>
#include <cstring>

#include "core/bus_observer.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/mips_decode.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fallback_interp.h"
#include "psx_cpu.h"

extern "C" {
// Checks compiled guest code against the interpreter by recording the bus accesses of a live
// native run and then interpreting the same code with those accesses as its only memory. Leaders,
// function entries and shadow calls each start a recording through set_mode, which installs the
// matching bus observer; later replay() or a shadow caller runs against the trace, and the first
// difference is kept for the JSON reports. Block, function and shadow runs share one trace buffer
// and one cursor, so each start refuses or gives way while another is open. Recording has to end
// before a replay begins, and a begin needs its matching end or abort.
PsxLockstepFlags g_ls;
}

namespace {

// A divergence report: the same shape serves blocks and functions.
struct LsDivergence {
    uint32_t found;
    uint32_t kind;
    uint32_t frame;
    uint32_t where; // block PC or function entry
    uint32_t pc;
    uint32_t addr;
    // What the replay did; for an address mismatch this is the address it used, not a value.
    uint32_t interp_value;
    uint32_t native_value;
    // Register number, nonzero only when a general register differed.
    uint32_t reg;
    uint32_t trace_ops;
    uint32_t replay_ops;
    uint64_t steps;
};

// The module's state, re-initialised whole by ls_reset (with the flags and
// the observers back to off).
struct Lockstep {
    // A recorded access is open: the accesses it makes itself are not
    // recorded.
    int ls_op_active;
    // Nested suppressions of recording (host work between guest accesses).
    int32_t ls_suppress_record;
    // Set while the dirty-RAM code is being observed: no block recordings
    // start.
    uint32_t ls_dirty_observe;
    // Includes blocks that were only recorded; blocks whose trace overflowed are left out.
    uint64_t blocks_checked;
    // The recording.
    LsTraceEntry ls_trace[LS_TRACE_CAP];
    uint32_t ls_trace_n;
    // Replay cursor: the next entry to be consumed. It stays on an entry whose address, width or
    // direction did not match.
    uint32_t ls_trace_idx;
    uint32_t ls_overflow;

    // The replay's first mismatch.
    uint32_t ls_mismatch;
    uint32_t ls_m_kind;
    uint32_t ls_m_pc;
    uint32_t ls_m_addr;
    uint32_t ls_m_act;
    uint32_t ls_m_exp;
    // Set when the replay asked for an access after the last recorded entry; the access then reads
    // as 0.
    uint32_t ls_replay_done;
    uint32_t ls_cur_pc;

    // Shadow runs.
    uint32_t ls_shadow_owner;
    uint32_t ls_unreplayable;
    uint32_t ls_shadow_saw_exception;

    // Block lockstep.
    uint32_t ls_frame_lo, ls_frame_hi;
    uint32_t ls_record_only;
    // Registers as they stood at the pending block's leader, before the block ran; the replay
    // starts from a copy.
    CPUState ls_R0;
    uint32_t ls_block;
    uint32_t ls_prev_valid; // a block recording is pending
    LsDivergence ls_div;
    LsTraceEntry ls_div_trace[LS_DIV_TRACE_CAP];
    uint32_t ls_div_trace_n;
    uint32_t ls_div_idx;

    // Function lockstep.
    uint32_t lsf_frame_lo, lsf_frame_hi;
    uint32_t lsf_record_only;
    uint32_t lsf_active;    // armed by the entry
    uint32_t lsf_recording; // the first leader after arming started it
    uint32_t lsf_saw_irq;
    CPUState lsf_R0;
    uint32_t lsf_entry;
    uint32_t lsf_dispatch_entry;
    // Frame in which the function was armed. The report shows this one, since the exit may come in
    // a later frame.
    uint32_t lsf_frame;
    LsDivergence lsf_div;
    LsTraceEntry lsf_div_trace[LS_DIV_TRACE_CAP];
    uint32_t lsf_div_trace_n;
    uint32_t lsf_div_idx;
    LsFuncCounters lsf_count;
    // Instructions run by the latest function replay, reported while no divergence has been found.
    uint64_t steps;
};
// Zero-initialised, so both windows start with a high frame of 0 and no check runs until one is
// set.
Lockstep s_lk;

// ---- the bus observers: installed while a recording or a replay runs ----

inline uint32_t width_mask(uint32_t w) { return w == 4 ? 0xFFFFFFFFu : (w == 2 ? 0xFFFFu : 0xFFu); }

// A replay answers every access from the recording; memory is untouched.
int replay_read(uint32_t a, uint32_t w, uint32_t *value) {
    *value = ls_read_hook(a, w, 0);
    return 1;
}

// The hook compares the write with the trace and then it is dropped, so a replay cannot change
// guest memory or touch a device.
int replay_write(uint32_t a, uint32_t v, uint32_t w) {
    ls_write_hook(a, w, v);
    return 1;
}

// Host work and DMA between guest accesses are not the guest's.
bool record_opens() { return !s_lk.ls_op_active && !s_lk.ls_suppress_record && g_dma_move.depth == 0; }

// The access is carried out here with ls_op_active set, so whatever it triggers on the bus passes
// through unrecorded. Accesses made inside an exception are carried out but not recorded, because
// a replay does not run the handler.
int record_read(uint32_t a, uint32_t w, uint32_t *value) {
    if (!record_opens()) return 0;
    s_lk.ls_op_active = 1;
    uint32_t v = psx_bus_read_unobserved(a, w);
    s_lk.ls_op_active = 0;
    // The trace keeps just the bits of the access width: a byte read that returns 0xFFFFFF80 is
    // stored as 0x80, and that is what the replay gets back. The live caller still receives the
    // unmasked value.
    if (!psx_get_in_exception()) ls_read_hook(a, w, v & width_mask(w));
    *value = v;
    return 1;
}

int record_write(uint32_t a, uint32_t v, uint32_t w) {
    if (!record_opens()) return 0;
    // Unlike a read, the value goes into the trace as passed, with no masking, and the replay
    // compares all 32 bits of it.
    if (!psx_get_in_exception()) ls_write_hook(a, w, v);
    s_lk.ls_op_active = 1;
    psx_bus_write_unobserved(a, v, w);
    s_lk.ls_op_active = 0;
    return 1;
}

const PsxBusObserver kReplayObserver = {replay_read, replay_write, nullptr};
// Only recording carries the third callback, which marks an open shadow recording as impossible to
// replay.
const PsxBusObserver kRecordObserver = {record_read, record_write, ls_shadow_record_unreplayable};

// Mode changes go through here so that the flag and the observers cannot disagree: one slot at
// most is filled, and LS_MODE_OFF empties both.
void set_mode(int32_t mode) {
    g_ls.mode = mode;
    psx_bus_observer_set(PSX_BUS_OBS_REPLAY, mode == LS_MODE_REPLAY ? &kReplayObserver : nullptr);
    psx_bus_observer_set(PSX_BUS_OBS_RECORD, mode == LS_MODE_RECORD ? &kRecordObserver : nullptr);
}

// Keeps the module's own flag and the bus's copy in step.
void set_replay(int32_t on) {
    g_ls.replay_active = on;
    g_psx_bus_replaying = on;
    // The next charge must see the switch on the slow road.
    psx_cyc_batch_close_if_empty();
}

// Exception delivery, heard for as long as the program runs: handler
// entries mark the checks, and while recording is suppressed each
// interrupt check ends one suppression (the check hook is installed only
// then, so checks pay nothing otherwise).
void delivery_checked();
void delivery_resynced();

const PsxDeliveryObserver kDelivery = {ls_note_exception_entry, nullptr, delivery_resynced, nullptr, nullptr, nullptr};
const PsxDeliveryObserver kDeliverySuppressed = {ls_note_exception_entry, delivery_checked, delivery_resynced,
                                                 nullptr,                 nullptr,          nullptr};
// The variable exists for its initialiser, which registers the observer during static
// initialisation, so exception entries are heard without any setup call.
[[maybe_unused]] const bool s_delivery_registered =
    (psx_exception_set_observer(PSX_DELIVERY_OBS_RECORDER, &kDelivery), true);

// Sets the depth and picks the observer to match it: going from 0 to 1 installs the interrupt
// check hook, and going back to 0 removes it.
void set_suppress(int32_t n) {
    s_lk.ls_suppress_record = n;
    psx_exception_set_observer(PSX_DELIVERY_OBS_RECORDER, n > 0 ? &kDeliverySuppressed : &kDelivery);
}

void delivery_checked() {
    if (s_lk.ls_suppress_record > 0) set_suppress(s_lk.ls_suppress_record - 1);
}

// Drops every nested suppression at once, whatever the depth.
void delivery_resynced() { set_suppress(0); }

enum : uint32_t { kOwnerNone = 0, kOwnerRecording = 1, kOwnerReplaying = 2 };


// Kind names by code; a code beyond a table prints "none".
const char *const kBlockKinds[] = {"none",      "reg",       "hi",         "lo",
                                   "write-val", "read-addr", "write-addr", "trace-exhausted",
                                   "compiled-extra-ops", "path-cap"};
// Indices into kBlockKinds, so the order of both must stay in step. They do not match the function
// codes: 4 is "write-val" here but "pc" in kFuncKinds.
enum : uint32_t { kBlkWriteVal = 4, kBlkReadAddr = 5, kBlkWriteAddr = 6, kBlkTraceExhausted = 7 };
const char *const kFuncKinds[] = {"none",      "gpr",        "hi",
                                  "lo",        "pc",         "write-val",
                                  "read-addr", "write-addr", "trace-exhausted",
                                  "trace-leftover", "path-cap", "unsupported"};
enum : uint32_t {
    kFnGpr = 1,
    kFnHi = 2,
    kFnLo = 3,
    kFnPc = 4,
    kFnWriteVal = 5,
    kFnReadAddr = 6,
    kFnWriteAddr = 7,
    kFnTraceExhausted = 8,
    kFnTraceLeftover = 9,
    kFnPathCap = 10,
    kFnUnsupported = 11
};

inline uint32_t frame_now() { return (uint32_t)s_frame_count; }
// Drops the segment bits so that mirrors compare equal: 0x80012340 and 0xA0012340 both give
// 0x00012340.
inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
// A leader or entry the checks take: RAM above the first 64 KiB.
inline bool checkable_ram(uint32_t pc) {
    // For example 0x80010000 passes, while 0x8000FFFC falls in the first 64 KiB and the BIOS at
    // 0xBFC00000 lies beyond RAM.
    uint32_t p = phys(pc);
    return p >= 0x10000u && p < psx_ram_size();
}

void append(uint8_t is_write, uint32_t address, uint32_t width, uint32_t value) {
    // A full buffer drops the new access and raises the flag, so the trace stays a correct prefix
    // of the run. The checks then discard it, because a replay would run out of entries early.
    if (s_lk.ls_trace_n >= LS_TRACE_CAP) {
        s_lk.ls_overflow = 1;
        return;
    }
    LsTraceEntry &e = s_lk.ls_trace[s_lk.ls_trace_n++];
    e.is_write = is_write;
    e.size = (uint8_t)width;
    e.address = address;
    e.value = value;
}

// Resetting the count is enough; old entries past ls_trace_n are never read.
void clear_recording() {
    s_lk.ls_trace_n = 0;
    s_lk.ls_trace_idx = 0;
    s_lk.ls_overflow = 0;
}

// Keeps only the first mismatch, since what follows it is usually a consequence of it. The
// instruction that caused it may still make further accesses before the replay loop stops.
void note_mismatch(uint32_t kind, uint32_t addr, uint32_t act, uint32_t exp) {
    if (s_lk.ls_mismatch) return;
    s_lk.ls_mismatch = 1;
    s_lk.ls_m_kind = kind;
    s_lk.ls_m_pc = s_lk.ls_cur_pc;
    s_lk.ls_m_addr = addr;
    s_lk.ls_m_act = act;
    s_lk.ls_m_exp = exp;
}

// Rewinds the cursor but leaves the recording alone, so one trace can be replayed again.
void reset_replay_result() {
    s_lk.ls_trace_idx = 0;
    s_lk.ls_mismatch = 0;
    s_lk.ls_m_kind = s_lk.ls_m_pc = s_lk.ls_m_addr = s_lk.ls_m_act = s_lk.ls_m_exp = 0;
    s_lk.ls_replay_done = 0;
}

// Both conditions are needed, as function and shadow recordings also use LS_MODE_RECORD.
bool block_pending() { return g_ls.mode == LS_MODE_RECORD && s_lk.ls_prev_valid; }

// What the interpreter keeps outside the context, saved around a replay so
// the live run does not notice it.
struct InterpSave {
    uint32_t seen, pc, insn;
    const char *reason;
    uint64_t aborts, insns_run;
    PsxLdDelayRecord ld;
};

void interp_save(InterpSave *s) {
    s->seen = g_interp.unsupported_seen;
    s->pc = g_interp.unsupported_pc;
    s->insn = g_interp.unsupported_insn;
    s->reason = g_interp.unsupported_reason;
    s->aborts = g_interp.aborts;
    s->insns_run = g_interp.insns_run;
    // Saved first and then discarded: a load still pending in the live run must not land in the
    // scratch registers, and interp_restore puts it back afterwards.
    dirty_ram_ld_delay_save(&s->ld);
    dirty_ram_ld_delay_discard();
}

void interp_restore(const InterpSave *s) {
    g_interp.unsupported_seen = s->seen;
    g_interp.unsupported_pc = s->pc;
    g_interp.unsupported_insn = s->insn;
    g_interp.unsupported_reason = s->reason;
    g_interp.aborts = s->aborts;
    g_interp.insns_run = s->insns_run;
    dirty_ram_ld_delay_restore(&s->ld);
}

// Instructions a replay must not run: a trap would act on the real machine
// (a thread switch, a kernel handler, a crash stop) for a scratch context.
inline bool replay_refuses(uint32_t w) {
    if (mips_op(w) != MIPS_OP_SPECIAL) return false;
    uint32_t fn = mips_funct(w);
    return fn == MIPS_FN_SYSCALL || fn == MIPS_FN_BREAK;
}

// kStopMemory covers both a mismatch and a trace that ran out.
enum ReplayStop { kStopTransfer, kStopLeader, kStopCap, kStopMemory, kStopUnsupported, kStopExit };

// Interprets from pc on ctx with every access answered by the recording.
// Block replays stop after a control transfer or at the next leader;
// function replays follow transfers until the PC reaches the exit.
ReplayStop replay(CPUState *ctx, uint32_t pc, uint32_t stop_phys, bool follow_transfers, uint32_t cap,
                  uint64_t *steps) {
    InterpSave saved;
    interp_save(&saved);
    reset_replay_result();
    set_mode(LS_MODE_REPLAY);
    set_replay(1);
    // kStopCap doubles as "still running": the loop goes on while it holds, and if the instruction
    // limit ends the loop it is already the right answer.
    ReplayStop why = kStopCap;
    uint64_t n = 0;
    while (why == kStopCap && n < cap) {
        // note_mismatch takes the PC from here, so it has to be set before the instruction makes
        // its accesses.
        s_lk.ls_cur_pc = pc;
        uint32_t w = interp_fetch_word(pc);
        if (replay_refuses(w)) {
            why = kStopUnsupported;
            break;
        }
        // Cleared for each instruction so that the test below speaks of this one alone.
        g_interp.unsupported_seen = 0;
        uint32_t next = pc + 4u;
        int r = exec_one_fetched(ctx, pc, w, &next);
        n++;
        // Tested before the other outcomes, because after a wrong or missing access the
        // instruction's result and its branch target mean nothing.
        if (s_lk.ls_mismatch || s_lk.ls_replay_done) {
            why = kStopMemory;
            break;
        }
        if (g_interp.unsupported_seen) {
            why = kStopUnsupported;
            break;
        }
        if (r) {
            if (!follow_transfers) {
                why = kStopTransfer;
                break;
            }
            // The transfer left its target in the PC slot. It is taken and the slot cleared, so a
            // stale target cannot be mistaken for the next one.
            next = ctx->pc;
            ctx->pc = 0;
            if (next == 0) { // the interpreter ended the run: nowhere to go on
                pc = 0;
                why = kStopExit;
                break;
            }
        }
        pc = next;
        // Tested after an instruction has run, so a loop block whose next leader is its own start
        // still runs at least once. Addresses are compared without segment bits.
        if (phys(pc) == stop_phys) why = follow_transfers ? kStopExit : kStopLeader;
    }
    // Function replays have their registers compared, so a load still in its delay must be
    // committed first. Block replays compare accesses only and skip this.
    if (follow_transfers) {
        ctx->pc = pc;
        dirty_ram_ld_delay_flush(ctx->gpr);
    }
    set_mode(LS_MODE_OFF);
    set_replay(0);
    // Must follow the flush above, which works on the replay's pending load; this brings back the
    // live one.
    interp_restore(&saved);
    *steps = n;
    return why;
}

void keep_trace(LsTraceEntry *dst, uint32_t *n_out) {
    // Only the start of a long trace is kept, so the reported index can lie beyond the entries
    // shown.
    uint32_t n = s_lk.ls_trace_n < LS_DIV_TRACE_CAP ? s_lk.ls_trace_n : LS_DIV_TRACE_CAP;
    std::memcpy(dst, s_lk.ls_trace, n * sizeof *dst);
    *n_out = n;
}

void fill_div(LsDivergence *d, uint32_t kind, uint32_t where, uint32_t pc, uint32_t addr, uint32_t interp,
              uint32_t native, uint32_t reg) {
    d->found = 1;
    d->kind = kind;
    d->frame = frame_now();
    d->where = where;
    d->pc = pc;
    d->addr = addr;
    d->interp_value = interp;
    d->native_value = native;
    d->reg = reg;
}

// The pending block ends at the leader new_pc: replay it and compare.
void check_block(uint32_t new_pc) {
    // Recording stops before anything else, so the replay reads a finished trace.
    set_mode(LS_MODE_OFF);
    s_lk.ls_prev_valid = 0;
    if (s_lk.ls_overflow) return; // the recording is incomplete: nothing to compare
    if (s_lk.ls_record_only) {
        s_lk.blocks_checked++;
        return;
    }
    // Works on a copy, leaving the live context untouched; the PC slot is cleared because the
    // interpreter uses it to hand back transfer targets.
    CPUState scratch = s_lk.ls_R0;
    scratch.pc = 0;
    uint64_t steps = 0;
    // The start is rebuilt as a cached-segment address: a leader of 0x00012340 is replayed from
    // 0x80012340.
    replay(&scratch, phys(s_lk.ls_block) | 0x80000000u, phys(new_pc), false, LS_BLOCK_REPLAY_CAP, &steps);
    s_lk.blocks_checked++;
    // The stop reason is ignored here: only a wrong access or one past the end of the trace
    // counts. Registers and entries left unconsumed are not compared for blocks.
    if (s_lk.ls_div.found || !(s_lk.ls_mismatch || s_lk.ls_replay_done)) return;
    uint32_t kind = kBlkTraceExhausted;
    if (s_lk.ls_mismatch) {
        kind = s_lk.ls_m_kind == LS_MISMATCH_READ         ? kBlkReadAddr
               : s_lk.ls_m_kind == LS_MISMATCH_WRITE_ADDR ? kBlkWriteAddr
                                                       : kBlkWriteVal;
        fill_div(&s_lk.ls_div, kind, s_lk.ls_block, s_lk.ls_m_pc, s_lk.ls_m_addr, s_lk.ls_m_act, s_lk.ls_m_exp, 0);
    } else {
        fill_div(&s_lk.ls_div, kind, s_lk.ls_block, s_lk.ls_cur_pc, 0, 0, 0, 0);
    }
    s_lk.ls_div.trace_ops = s_lk.ls_trace_n;
    s_lk.ls_div.replay_ops = s_lk.ls_trace_idx;
    s_lk.ls_div.steps = steps;
    s_lk.ls_div_idx = s_lk.ls_trace_idx;
    keep_trace(s_lk.ls_div_trace, &s_lk.ls_div_trace_n);
}

void block_at_leader(uint32_t pc, CPUState *ctx) {
    // A found divergence freezes block checking, so the report keeps the first one until ls_reset.
    if (s_lk.ls_div.found || g_ls.replay_active || s_lk.ls_shadow_owner != kOwnerNone) return;
    uint32_t f = frame_now();
    // A window switched off holds no frame: a recording it left running
    // would otherwise go on until the trace overflows.
    if (!s_lk.ls_frame_hi || f < s_lk.ls_frame_lo || f > s_lk.ls_frame_hi) {
        if (block_pending()) set_mode(LS_MODE_OFF);
        s_lk.ls_prev_valid = 0;
        return;
    }
    // One leader both ends the previous block and starts the next, and the check must come first
    // because the new recording reuses the same trace buffer.
    if (block_pending()) check_block(pc);
    if (s_lk.ls_div.found) return;
    if (s_lk.ls_dirty_observe || !checkable_ram(pc)) return;
    // Taken before recording is switched on, so the registers and the first recorded access belong
    // to the same moment.
    s_lk.ls_R0 = *ctx;
    s_lk.ls_block = pc;
    s_lk.ls_prev_valid = 1;
    clear_recording();
    set_mode(LS_MODE_RECORD);
}

// Compares the interpreted run with the native one and returns the first
// difference (0 = none) with its details.
uint32_t func_compare(const CPUState *interp, const CPUState *native, ReplayStop why, uint32_t *pc,
                      uint32_t *addr, uint32_t *iv, uint32_t *nv, uint32_t *reg) {
    *pc = s_lk.ls_cur_pc;
    *addr = *iv = *nv = *reg = 0;
    // The order of the tests matters: a run cut short has no meaningful registers, and a memory
    // difference explains later register differences, so each is reported before what it would
    // cause.
    if (why == kStopCap) return kFnPathCap;
    if (why == kStopUnsupported) return kFnUnsupported;
    if (s_lk.ls_mismatch) {
        *pc = s_lk.ls_m_pc;
        *addr = s_lk.ls_m_addr;
        *iv = s_lk.ls_m_act;
        *nv = s_lk.ls_m_exp;
        return s_lk.ls_m_kind == LS_MISMATCH_READ         ? kFnReadAddr
               : s_lk.ls_m_kind == LS_MISMATCH_WRITE_ADDR ? kFnWriteAddr
                                                       : kFnWriteVal;
    }
    if (s_lk.ls_replay_done) return kFnTraceExhausted;
    // The interpreter reached the exit with fewer accesses than the native code made.
    if (s_lk.ls_trace_idx != s_lk.ls_trace_n) return kFnTraceLeftover;
    *pc = interp->pc;
    if (phys(interp->pc) != phys(native->pc)) {
        *iv = interp->pc;
        *nv = native->pc;
        return kFnPc;
    }
    // Starts at 1 because register 0 is hardwired to zero on MIPS.
    for (uint32_t r = 1; r < 32; r++) {
        if (interp->gpr[r] != native->gpr[r]) {
            *iv = interp->gpr[r];
            *nv = native->gpr[r];
            *reg = r;
            return kFnGpr;
        }
    }
    if (interp->hi != native->hi) {
        *iv = interp->hi;
        *nv = native->hi;
        return kFnHi;
    }
    if (interp->lo != native->lo) {
        *iv = interp->lo;
        *nv = native->lo;
        return kFnLo;
    }
    return 0;
}

void lsf_replay_and_compare(const CPUState *native) {
    CPUState scratch = s_lk.lsf_R0;
    uint32_t start = scratch.pc;
    scratch.pc = 0;
    uint64_t steps = 0;
    // The place where the native run stopped is the replay's exit, and control transfers are
    // followed until it is reached.
    ReplayStop why = replay(&scratch, start, phys(native->pc), true, LS_FUNC_REPLAY_CAP, &steps);
    s_lk.steps = steps;
    // Counts every replayed function, including one that then diverges.
    s_lk.lsf_count.checked++;
    if (s_lk.lsf_div.found) return;
    // Filled before the comparison, so the report shows the sizes of the latest run even when it
    // agreed.
    s_lk.lsf_div.trace_ops = s_lk.ls_trace_n;
    s_lk.lsf_div.replay_ops = s_lk.ls_trace_idx;
    s_lk.lsf_div.steps = steps;
    uint32_t pc, addr, iv, nv, reg;
    uint32_t kind = func_compare(&scratch, native, why, &pc, &addr, &iv, &nv, &reg);
    if (!kind) return;
    fill_div(&s_lk.lsf_div, kind, s_lk.lsf_entry, pc, addr, iv, nv, reg);
    // Replaces the current frame that fill_div stored.
    s_lk.lsf_div.frame = s_lk.lsf_frame;
    s_lk.lsf_div_idx = s_lk.ls_trace_idx;
    keep_trace(s_lk.lsf_div_trace, &s_lk.lsf_div_trace_n);
}

// Report text. Trace entries are added while 48 bytes of the buffer remain.
constexpr size_t kTraceMargin = 48;

void json_trace(PsxJsonOut *o, const LsTraceEntry *t, uint32_t n) {
    psx_json_put(o, "\"trace\":[");
    bool first = true;
    // The longest entry, such as ,"W4:80012340=00000000", takes 23 bytes, so one always fits
    // within the margin.
    for (uint32_t i = 0; i < n && psx_json_room(o) >= kTraceMargin; i++) {
        if (psx_json_put_item(o, "%s\"%c%d:%08X=%08X\"", first ? "" : ",", t[i].is_write ? 'W' : 'R',
                              (int)t[i].size, t[i].address, t[i].value))
            first = false;
    }
}

const char *kind_name(const char *const *names, uint32_t count, uint32_t kind) {
    return kind < count ? names[kind] : "none";
}

} // namespace

extern "C" {

// While recording it logs the value and passes it through; in a replay it ignores the argument and
// answers from the trace. With the mode off it changes nothing.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls.mode == LS_MODE_RECORD) {
        append(0, address, width, value);
        return value;
    }
    if (g_ls.mode != LS_MODE_REPLAY) return value;
    if (s_lk.ls_trace_idx >= s_lk.ls_trace_n) {
        s_lk.ls_replay_done = 1;
        return 0;
    }
    const LsTraceEntry &e = s_lk.ls_trace[s_lk.ls_trace_idx];
    // Direction, width and address must all agree, so accesses have to come in the recorded order.
    if (!e.is_write && e.size == width && e.address == address) {
        s_lk.ls_trace_idx++;
        return e.value;
    }
    // Both sides are addresses. They can be equal, when only the width or the direction differed.
    note_mismatch(LS_MISMATCH_READ, address, address, e.address);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls.mode == LS_MODE_RECORD) {
        append(1, address, width, value);
        return;
    }
    if (g_ls.mode != LS_MODE_REPLAY) return;
    if (s_lk.ls_trace_idx >= s_lk.ls_trace_n) {
        s_lk.ls_replay_done = 1;
        return;
    }
    const LsTraceEntry &e = s_lk.ls_trace[s_lk.ls_trace_idx];
    if (e.is_write && e.size == width && e.address == address) {
        // The cursor moves before the value is compared. A wrong value at entry 5 is therefore
        // reported with index 6, while a wrong address there gives 5.
        s_lk.ls_trace_idx++;
        if (e.value != value) note_mismatch(LS_MISMATCH_WRITE_VALUE, address, value, e.value);
        return;
    }
    note_mismatch(LS_MISMATCH_WRITE_ADDR, address, address, e.address);
}

int ls_shadow_record_begin(void) {
    // The trace buffer is shared, so a shadow run is refused while any other check is armed,
    // recording or replaying.
    if (s_lk.ls_shadow_owner != kOwnerNone || g_ls.mode != LS_MODE_OFF || g_ls.replay_active || s_lk.lsf_active || block_pending())
        return 0;
    clear_recording();
    reset_replay_result();
    s_lk.ls_unreplayable = 0;
    s_lk.ls_shadow_saw_exception = 0;
    s_lk.ls_shadow_owner = kOwnerRecording;
    set_mode(LS_MODE_RECORD);
    return 1;
}

// Returns 1 only if the trace is complete and can be replayed. The outputs are filled and the
// ownership released in either case; an exception is reported apart and does not fail the result.
int ls_shadow_record_end(uint32_t *count_out, int *saw_exception_out) {
    if (s_lk.ls_shadow_owner != kOwnerRecording) return 0;
    set_mode(LS_MODE_OFF);
    s_lk.ls_shadow_owner = kOwnerNone;
    if (count_out) *count_out = s_lk.ls_trace_n;
    if (saw_exception_out) *saw_exception_out = s_lk.ls_shadow_saw_exception ? 1 : 0;
    return !s_lk.ls_overflow && !s_lk.ls_unreplayable;
}

void ls_shadow_record_unreplayable(void) {
    if (s_lk.ls_shadow_owner == kOwnerRecording) s_lk.ls_unreplayable = 1;
}

// Uses the trace as it stands, so the replay has to come before another recording starts, which
// would overwrite it.
int ls_shadow_replay_begin(void) {
    if (s_lk.ls_shadow_owner != kOwnerNone || g_ls.mode != LS_MODE_OFF || g_ls.replay_active || s_lk.lsf_active || block_pending())
        return 0;
    if (s_lk.ls_overflow || s_lk.ls_unreplayable) return 0;
    reset_replay_result();
    s_lk.ls_shadow_owner = kOwnerReplaying;
    set_replay(1);
    set_mode(LS_MODE_REPLAY);
    return 1;
}

int ls_shadow_replay_end(uint32_t *consumed_out, uint32_t *kind_out, uint32_t *pc_out, uint32_t *address_out,
                         uint32_t *actual_out, uint32_t *expected_out) {
    if (s_lk.ls_shadow_owner != kOwnerReplaying) return 0;
    // Success also needs every entry consumed: code that makes fewer accesses than were recorded
    // fails with kind LS_MISMATCH_NONE.
    int ok = !s_lk.ls_mismatch && !s_lk.ls_replay_done && s_lk.ls_trace_idx == s_lk.ls_trace_n;
    set_mode(LS_MODE_OFF);
    set_replay(0);
    s_lk.ls_shadow_owner = kOwnerNone;
    s_lk.ls_shadow_saw_exception = 0;
    if (consumed_out) *consumed_out = s_lk.ls_trace_idx;
    if (kind_out) *kind_out = s_lk.ls_mismatch ? s_lk.ls_m_kind : (uint32_t)LS_MISMATCH_NONE;
    if (pc_out) *pc_out = s_lk.ls_m_pc;
    if (address_out) *address_out = s_lk.ls_m_addr;
    if (actual_out) *actual_out = s_lk.ls_m_act;
    if (expected_out) *expected_out = s_lk.ls_m_exp;
    return ok;
}

// Does not look at the owner: it stops whatever mode is running and keeps the recorded entries.
void ls_shadow_abort(void) {
    set_mode(LS_MODE_OFF);
    set_replay(0);
    s_lk.ls_shadow_owner = kOwnerNone;
    s_lk.ls_shadow_saw_exception = 0;
}

void ls_note_exception_entry(void) {
    if (s_lk.lsf_active) s_lk.lsf_saw_irq = 1;
    if (s_lk.ls_shadow_owner == kOwnerRecording) s_lk.ls_shadow_saw_exception = 1;
}

void ls_suppress_begin(void) { set_suppress(s_lk.ls_suppress_record + 1); }

void ls_suppress_end(void) {
    // The guard matters because an interrupt check or a resync may already have ended this
    // suppression.
    if (s_lk.ls_suppress_record > 0) set_suppress(s_lk.ls_suppress_record - 1);
}

// Both ends are inclusive and a high end of 0 means off: 100, 100 checks just frame 100.
void ls_set_window(uint32_t lo, uint32_t hi) {
    s_lk.ls_frame_lo = lo;
    s_lk.ls_frame_hi = hi;
}
void ls_set_record_only(int flag) { s_lk.ls_record_only = flag ? 1u : 0u; }
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lk.lsf_frame_lo = lo;
    s_lk.lsf_frame_hi = hi;
}
void ls_func_set_record_only(int flag) { s_lk.lsf_record_only = flag ? 1u : 0u; }

void ls_at_leader(uint32_t pc, CPUState *ctx) {
    if (!ctx) return;
    if (s_lk.lsf_active) {
        // Only the first leader after arming starts the recording; later ones inside the function
        // are ignored, and none reach the block check while a function is armed.
        if (s_lk.lsf_recording || g_ls.mode != LS_MODE_OFF || g_ls.replay_active) return;
        s_lk.lsf_R0 = *ctx;
        // The replay starts at the function's entry, whatever leader the recording began on.
        s_lk.lsf_R0.pc = phys(s_lk.lsf_entry) | 0x80000000u;
        s_lk.lsf_dispatch_entry = pc;
        s_lk.lsf_recording = 1;
        clear_recording();
        set_mode(LS_MODE_RECORD);
        return;
    }
    block_at_leader(pc, ctx);
}

void ls_func_enter(uint32_t pc, int flag) {
    if (!s_lk.lsf_frame_hi || s_lk.lsf_div.found || !flag) return;
    // An armed function stays armed here: a nested entry is counted as a conflict and nothing else
    // changes.
    if (s_lk.lsf_active || block_pending() || s_lk.ls_shadow_owner != kOwnerNone || g_ls.replay_active) {
        s_lk.lsf_count.conflict++;
        return;
    }
    if (psx_get_in_exception()) {
        s_lk.lsf_count.skipped_irq++;
        return;
    }
    uint32_t f = frame_now();
    if (f < s_lk.lsf_frame_lo || f > s_lk.lsf_frame_hi) {
        s_lk.lsf_count.disabled++;
        return;
    }
    if (!checkable_ram(pc)) return;
    // This only arms the check. There is no context here to copy, so ls_at_leader takes the
    // registers and starts recording.
    s_lk.lsf_active = 1;
    s_lk.lsf_recording = 0;
    s_lk.lsf_entry = pc;
    s_lk.lsf_frame = f;
    s_lk.lsf_saw_irq = 0;
}

void ls_func_exit(uint32_t pc, CPUState *ctx, int ok) {
    if (!s_lk.lsf_active) return;
    uint32_t recorded = s_lk.lsf_recording;
    // Recording ends and the check is disarmed before any test, so no early return leaves the bus
    // observed.
    if (recorded) set_mode(LS_MODE_OFF);
    s_lk.lsf_active = 0;
    s_lk.lsf_recording = 0;
    // The exit has to name the armed entry: armed at 0x80012000, an exit for 0x80013000 drops the
    // recording as a conflict.
    if (phys(pc) != phys(s_lk.lsf_entry)) {
        s_lk.lsf_count.conflict++;
        return;
    }
    // Not recorded means that no leader was reached between entry and exit.
    if (!recorded || !ok || !ctx) {
        s_lk.lsf_count.unhandled++;
        return;
    }
    // Handler accesses are missing from the trace and the handler may have changed state, so the
    // run cannot be compared fairly.
    if (s_lk.lsf_saw_irq) {
        s_lk.lsf_count.skipped_irq++;
        return;
    }
    if (s_lk.ls_overflow) {
        s_lk.lsf_count.overflow++;
        return;
    }
    if (s_lk.lsf_record_only) {
        s_lk.lsf_count.checked++;
        return;
    }
    lsf_replay_and_compare(ctx);
}

int ls_get_diverge_json(char *buffer, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 3); // "]}" and the terminator
    // In the output interp_expected is the replay's side and compiled_actual the recorded native
    // side.
    const LsDivergence &d = s_lk.ls_div;
    psx_json_put(&o,
                 "{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
                 "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u,"
                 "\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%u,",
                 d.found, kind_name(kBlockKinds, 10, d.kind), d.frame, d.where, d.pc, d.addr, d.interp_value,
                 d.native_value, d.reg, (unsigned long long)s_lk.blocks_checked, s_lk.ls_frame_lo, s_lk.ls_frame_hi,
                 s_lk.ls_div_idx);
    json_trace(&o, s_lk.ls_div_trace, s_lk.ls_div_trace_n);
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

int ls_get_func_json(char *buffer, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 3);
    const LsDivergence &d = s_lk.lsf_div;
    psx_json_put(&o,
                 "{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
                 "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u,"
                 "\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
                 "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
                 "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%llu,\"div_idx\":%u,",
                 d.found, kind_name(kFuncKinds, 12, d.kind), d.frame, d.where, d.pc, d.addr, d.interp_value,
                 d.native_value, d.reg, (unsigned long long)s_lk.lsf_count.checked,
                 (unsigned long long)s_lk.lsf_count.skipped_irq, (unsigned long long)s_lk.lsf_count.overflow,
                 (unsigned long long)s_lk.lsf_count.unhandled, (unsigned long long)s_lk.lsf_count.conflict,
                 (unsigned long long)s_lk.lsf_count.disabled, s_lk.lsf_frame_lo, s_lk.lsf_frame_hi, d.trace_ops,
                 d.replay_ops, (unsigned long long)(d.found ? d.steps : s_lk.steps), s_lk.lsf_div_idx);
    json_trace(&o, s_lk.lsf_div_trace, s_lk.lsf_div_trace_n);
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

uint32_t ls_trace_count(void) { return s_lk.ls_trace_n; }
int ls_trace_overflowed(void) { return s_lk.ls_overflow ? 1 : 0; }

// Entries stay readable after a recording ends, until the next one clears the count.
int ls_trace_entry(uint32_t index, LsTraceEntry *out) {
    if (index >= s_lk.ls_trace_n || !out) return 0;
    *out = s_lk.ls_trace[index];
    return 1;
}

void ls_func_counters(LsFuncCounters *out) { *out = s_lk.lsf_count; }
uint64_t ls_blocks_checked(void) { return s_lk.blocks_checked; }
int ls_suppress_depth(void) { return s_lk.ls_suppress_record; }
// Only stops new block recordings; one already pending is still checked at the next leader.
void ls_set_dirty_observe(int on) { s_lk.ls_dirty_observe = on ? 1u : 0u; }

void ls_reset(void) {
    // Clears the windows too, so checking stays off until they are set again. The calls below are
    // still needed, as the flags and the installed observers live outside this struct.
    s_lk = Lockstep{};
    set_mode(LS_MODE_OFF);
    set_replay(0);
    set_suppress(0);
}

} // extern "C"
