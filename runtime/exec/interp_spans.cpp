// Interpreted spans and precise slices. On the guest-execution road: plain
// state only.
#include "exec/interp_spans.h"

#include <cstdlib>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/mips_decode.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_diag.h"
#include "exec/fallback_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_exception_calls.h"
#include "exec/psx_scheduler.h"
#include "psx_cpu.h"

namespace {

// The active span's physical bounds (none: both 0) and its last failure;
// the slices' switches (PSX_PRECISE_SLICE, and PSX_PRECISE_ALWAYS and
// PSX_PRECISE_MARGIN once read) and what they did.
struct InterpSpans {
    // The range is half-open, and span_hi doubles as the running flag: dirty_ram_run_span refuses
    // to start while it is non-zero.
    uint32_t span_lo;
    uint32_t span_hi;
    PsxSpanFailure span_failure;
    uint32_t slice_on;
    int slice_env_read;
    uint32_t slice_always;
    uint32_t slice_margin;
    PsxSliceStats slice;
};
InterpSpans s_sp;

// Ends the running span and returns 0, so that the run loop can fail in one statement. Clearing
// the bounds lets a later span start, and the load-delay flush is made before the caller gets the
// registers back.
int span_fail(CPUState *c, uint32_t code, uint32_t pc, uint32_t start, uint32_t end, uint32_t ra, uint32_t detail,
              uint64_t insns) {
    s_sp.span_lo = s_sp.span_hi = 0;
    dirty_ram_ld_delay_flush(c->gpr);
    s_sp.span_failure = PsxSpanFailure{code, pc, start, end, ra, detail, insns};
    return 0;
}

// Dropping the top three bits makes the KUSEG, KSEG0 and KSEG1 views of a word compare equal:
// 0x80010000 and 0xA0010000 both become 0x00010000. With no span both bounds are 0 and no address
// matches.
bool in_span(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    return p >= s_sp.span_lo && p < s_sp.span_hi;
}

// An interrupt the CPU would take right now.
bool deliverable(const CPUState *c) {
    if (psx_get_in_exception()) return false;
    const uint32_t sr = c->cop0[PSX_COP0_STATUS];
    // Software interrupts need a Cause bit 8 or 9 that Status also enables, with the global enable
    // in bit 0. The hardware line is worked out from the controller's registers instead of Cause,
    // and needs Status bits 10 and 0 together.
    if ((sr & c->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) return true;
    return (memory_get_i_stat() & memory_get_i_mask()) != 0 && (sr & 0x401u) == 0x401u;
}

// Read once, at the first slice that passes the early tests; later changes to the environment are
// not seen.
void read_slice_env() {
    if (s_sp.slice_env_read) return;
    s_sp.slice_env_read = 1;
    const char *always = std::getenv("PSX_PRECISE_ALWAYS");
    s_sp.slice_always = always && std::strcmp(always, "1") == 0;
    const char *margin = std::getenv("PSX_PRECISE_MARGIN");
    s_sp.slice_margin = 0;
    if (margin && *margin) {
        char *end = nullptr;
        long v = std::strtol(margin, &end, 10);
        // Leading digits are enough, so "64x" gives 64, while "x", "0" and "-5" leave the margin
        // at 0. Larger values are clamped to 32 bits.
        if (end != margin && v > 0) s_sp.slice_margin = v > 0xFFFFFFFFL ? 0xFFFFFFFFu : (uint32_t)v;
    }
}

} // namespace

extern "C" {

const PsxSliceStats *psx_slice_stats(void) { return &s_sp.slice; }
int psx_precise_slice_enabled(void) { return (int)s_sp.slice_on; }

// Takes a physical address as it is; unlike in_span it does not strip the segment bits.
int dirty_ram_span_contains(uint32_t phys) { return phys >= s_sp.span_lo && phys < s_sp.span_hi; }

void dirty_ram_span_get(uint32_t *lo_out, uint32_t *hi_out) {
    if (lo_out) *lo_out = s_sp.span_lo;
    if (hi_out) *hi_out = s_sp.span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    s_sp.span_lo = lo;
    s_sp.span_hi = hi;
}

void dirty_ram_span_last_failure(PsxSpanFailure *out) {
    if (out) *out = s_sp.span_failure;
}

// Runs until the PC equals end exactly. Code inside the range goes through dirty_ram_dispatch, and
// calls out of it through psx_dispatch_call, resuming at their return address. Success returns 1
// and leaves an earlier failure record in place.
int dirty_ram_run_span(CPUState *c, uint32_t start, uint32_t end, uint32_t max_insns) {
    if (!c) {
        s_sp.span_failure = PsxSpanFailure{PSX_SPAN_BAD_ARGS, start, start, end, 0, 0, 0};
        return 0;
    }
    // The exclusive-or exceeds 0x1FFFFFFF when the segments differ: 0x80010000 with 0xA0010100
    // gives 0x20000100 and is refused. The loop compares full addresses with end, so both must be
    // in one segment.
    if ((start & 3u) || (end & 3u) || s_sp.span_hi != 0 || (start & 0x1FFFFFFFu) >= (end & 0x1FFFFFFFu) ||
        (start ^ end) > 0x1FFFFFFFu) {
        // A span already running keeps its bounds.
        s_sp.span_failure = PsxSpanFailure{PSX_SPAN_BAD_ARGS, start, start, end, 0, 0, 0};
        if (s_sp.span_hi == 0) dirty_ram_ld_delay_flush(c->gpr);
        return 0;
    }
    s_sp.span_lo = start & 0x1FFFFFFFu;
    s_sp.span_hi = end & 0x1FFFFFFFu;
    // The counter runs for all time, so the span's own count is the difference from here.
    const uint64_t base = g_interp.insns_run;
    c->pc = start;
    uint32_t pc = start, ra = c->gpr[31];
    for (;;) {
        const uint64_t ran = g_interp.insns_run - base;
        if (pc == 0) return span_fail(c, PSX_SPAN_PC_ZERO, pc, start, end, ra, 0, ran);
        if (g_psx_exec.call_bail) return span_fail(c, PSX_SPAN_BAIL, pc, start, end, ra, 0, ran);
        if (in_span(pc)) {
            // Tested between dispatches, so a span may pass max_insns by what one dispatch runs;
            // exactly max_insns is still allowed.
            if (ran > max_insns) return span_fail(c, PSX_SPAN_BUDGET, pc, start, end, ra, 0, ran);
            if (!dirty_ram_dispatch(c, pc, end)) return span_fail(c, PSX_SPAN_NOT_RUN, pc, start, end, ra, 0, ran);
            pc = c->pc;
            ra = c->gpr[31];
            // end itself lies outside the half-open range, so it must be caught here, before the
            // next round takes it for an address that left the span.
            if (pc == end) break;
            continue;
        }
        // Outside the range: only a call made from inside it may be here.
        const uint32_t r31 = c->gpr[31];
        // A call links to the instruction after its delay slot, so the call sits 8 bytes before
        // r31: 0x80010010 points back to 0x80010008. r31 may equal end when the call and its slot
        // close the range.
        const uint32_t site = r31 - 8u;
        if (!in_span(site) || (!in_span(r31) && r31 != end))
            return span_fail(c, PSX_SPAN_LEFT, pc, start, end, ra, 0, ran);
        const uint32_t w = interp_fetch_word(site);
        const bool is_call = mips_op(w) == MIPS_OP_JAL || (mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JALR);
        if (!is_call) return span_fail(c, PSX_SPAN_LEFT, pc, start, end, ra, mips_op(w), ran);
        // Cleared so that a slot still 0 after the call is accepted as a return to r31, and the
        // callee's entry address cannot linger there.
        c->pc = 0;
        psx_dispatch_call(c, pc, r31);
        // The count is taken again because ran dates from before the call.
        if (g_psx_exec.call_bail) return span_fail(c, PSX_SPAN_BAIL, pc, start, end, ra, 0, g_interp.insns_run - base);
        if (c->pc != r31 && c->pc != 0)
            return span_fail(c, PSX_SPAN_BAD_RETURN, c->pc, start, end, ra, 0, g_interp.insns_run - base);
        pc = r31;
        c->pc = pc;
        if (pc == end) break;
    }
    s_sp.span_lo = s_sp.span_hi = 0;
    dirty_ram_ld_delay_flush(c->gpr);
    return 1;
}

const char *psx_precise_slice_init_from_env(void) {
    const char *v = std::getenv("PSX_PRECISE_SLICE");
    s_sp.slice_on = v && std::strcmp(v, "1") == 0;
    return v;
}

// Returns 0 with no instruction run when no slice is wanted, else 1 with the PC slot at the stop
// address. The precise_mode test also keeps slices from nesting.
int psx_slice_block_impl(CPUState *c, uint32_t pc, uint32_t budget, int force) {
    if (!s_sp.slice_on || g_psx_exec.precise_mode || psx_get_in_exception()) return 0;
    read_slice_env();
    // Added in 64 bits and clamped, so a large margin cannot wrap round to a small window.
    const uint64_t window64 = (uint64_t)s_sp.slice_margin + budget;
    const uint64_t window = window64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : window64;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t d = g_psx_clock.next_service_cycle > now ? g_psx_clock.next_service_cycle - now : 0;
    const bool due = deliverable(c);
    // With margin 0 and budget 40, a service 30 cycles away starts a slice and one 41 away does
    // not; an overdue service has distance 0.
    if (!due && !s_sp.slice_always && window < d && !force) return 0;

    // These two may already be set by an outer interpreter run, so they are put back at the end;
    // precise_mode was 0 on entry and simply returns to 0.
    const uint32_t saved_active = g_psx_exec.dirty_interp_active, saved_phase = g_psx_exec.exec_phase;
    g_psx_exec.precise_mode = 1;
    g_psx_exec.dirty_interp_active = 1;
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    s_sp.slice.fired++;
    s_sp.slice.entry_deliverable = due ? 1u : 0u;
    s_sp.slice.last_first_pc = pc;
    s_sp.slice.last_first_insn = interp_fetch_word(pc);
    s_sp.slice.last_block = pc;
    s_sp.slice.last_sr = c->cop0[PSX_COP0_STATUS];
    s_sp.slice.last_istat = memory_get_i_stat();
    s_sp.slice.last_imask = memory_get_i_mask();
    // A refusal left from an earlier run would otherwise end this slice after its first
    // instruction.
    g_interp.unsupported_seen = 0;

    uint32_t cur = pc, iter = 0, reason = PSX_SLICE_CAP, stop = pc;
    // Takes the interrupt at cur; the stop PC is where it left control.
    auto take = [&](uint32_t at) {
        // The interrupted address has to be in the PC slot before the check. If the slot is 0
        // afterwards, the slice stops at that same address.
        c->pc = at;
        dirty_ram_ld_delay_flush(c->gpr);
        s_sp.slice.irq_taken++;
        psx_check_interrupts(c);
        stop = c->pc ? c->pc : at;
        reason = g_psx_exec.call_bail ? PSX_SLICE_BAIL : PSX_SLICE_BLOCK_END;
    };
    for (;;) {
        // An interrupt already due is taken before any instruction runs, which leaves iter at 0.
        if (deliverable(c)) {
            take(cur);
            break;
        }
        if (iter >= PSX_SLICE_INSN_CAP) {
            stop = cur;
            reason = PSX_SLICE_CAP;
            break;
        }
        uint32_t next;
        const int r = exec_one_fetched(c, cur, interp_fetch_word(cur), &next);
        iter++;
        // Counted here for each instruction, including one that is then refused.
        g_interp.insns_run++;
        if (g_interp.unsupported_seen) {
            stop = cur;
            reason = PSX_SLICE_UNSUPPORTED;
            break;
        }
        if (g_psx_exec.call_bail) {
            stop = c->pc;
            reason = PSX_SLICE_BAIL;
            break;
        }
        // A transfer leaves its target in the PC slot, a fall-through in next. The interrupt test
        // comes before the block end, so an interrupt due after a branch is taken at the branch's
        // target.
        const uint32_t after = r ? c->pc : next;
        if (deliverable(c)) {
            take(after);
            break;
        }
        if (r) {
            stop = after;
            reason = PSX_SLICE_BLOCK_END;
            break;
        }
        cur = next;
    }
    s_sp.slice.last_committed = dirty_ram_ld_delay_flush(c->gpr);
    c->pc = stop;
    s_sp.slice.exit_pc = stop;
    s_sp.slice.exit_reason = reason;
    s_sp.slice.exit_iter = iter;
    s_sp.slice.exit_want = due ? 1u : 0u;
    // Only rules out 0 and the exception sentinel; no dispatch table is consulted.
    s_sp.slice.exit_dispatchable = stop != 0 && stop != PSX_EXC_SENTINEL_PC;
    s_sp.slice.exit_dirty = dirty_ram_is_dirty(stop) ? 1u : 0u;
    s_sp.slice.exit_in_text = psx_game_address_in_text(stop) ? 1u : 0u;
    g_psx_exec.precise_mode = 0;
    g_psx_exec.dirty_interp_active = saved_active;
    g_psx_exec.exec_phase = saved_phase;
    return 1;
}

// What the last precise slice left the scheduler with, for the end-of-run
// line.
void psx_scheduler_slice_diag(PsxSliceDiag *out) {
    out->slice_fired = s_sp.slice.fired;
    out->slice_irq_taken = s_sp.slice.irq_taken;
    // The interpreter's count for all time, not just the instructions run in slices.
    out->dirty_insns = g_interp.insns_run;
    out->exit_pc = s_sp.slice.exit_pc;
    out->reason = s_sp.slice.exit_reason;
    out->iter = s_sp.slice.exit_iter;
    out->dispatchable = s_sp.slice.exit_dispatchable;
    out->dirty = s_sp.slice.exit_dirty;
    out->in_text = s_sp.slice.exit_in_text;
    out->want = s_sp.slice.exit_want;
}

} // extern "C"
