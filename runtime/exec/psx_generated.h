/* The contract of generated routines: what every translated guest routine
 * of a BIOS image (and of a runtime-compiled overlay) does, and the inline
 * helpers it does it with. An image's dispatch unit and its routine units
 * include this header and nothing else of the runtime. Plain C99 (gcc and
 * tcc).
 *
 * Routines. One native routine per translated guest function, named
 * <prefix>_func_<8 hex digits of its physical entry>, and one wrapper per
 * resume point, <routine>_cont_<resume address>, which only stores the
 * resume address (the point's ROM address in KSEG1 form, 0xBFCxxxxx, also
 * for shell and kernel code) in the PC slot and calls the routine. Resume
 * points are the instructions after a call's delay slot and every other
 * place guest control can come back to. An address inside the code range
 * that was not translated gets a routine that calls psx_unknown_dispatch.
 * Routines never call each other: every transfer out of a routine goes
 * back through the dispatch loop.
 *
 * Entry and exit. psx_gen_enter records the entry, opens a cycle batch and
 * returns the resume point to jump to (0 = the top; a value that names no
 * resume point also starts at the top). psx_gen_leave closes the batch;
 * every return from a routine goes through it.
 *
 * Instructions. Before each guest instruction: psx_gen_insn with the
 * instruction's home address (KSEG0 for the shell's RAM copy, KUSEG for
 * the kernel, KSEG1 for ROM code) and its register mask. The mask is what
 * psx_insn_uses_mask gives for the word: a bit for every register the
 * instruction names by its role (rs, rt, rd, r31 for links), as the
 * interpreter charges; bit 0 is ignored by the step.
 *
 * Runs. In place of the psx_gen_insn of n >= 1 consecutive instructions:
 * one psx_gen_run before the first, with every mask, their union and the
 * union of all but the first (a lone instruction right after a load in
 * straight line keeps its psx_gen_insn; after an LW, LH or LHU of a
 * register, one that is register-only or an SB, SH or SW steps through
 * psx_gen_insn_loaded instead, told what the load's helper told). A run
 * holds no resume point or branch target after its first instruction, no
 * load, and nothing that reads guest time, touches memory or leaves before
 * its last instruction (a store, a transfer with its delay slot, or any
 * other instruction whose effect follows its own step may end it). It gives
 * the fetches and steps the instructions give one by one. Each run site
 * keeps the I-cache generation it last saw (psx_gen_run_at); a run right
 * after a load, in straight line, names the loaded register and the first
 * of its later instructions that reads it (psx_gen_run_load_at). Every
 * other run site has a number (from 1) and shares the routine's quiet
 * state with the interrupt checks of transfers inside it
 * (psx_gen_check_run); every psx_gen_insn, and every instruction that is
 * not register-only other than a store made in place, sets that state
 * to 0. A run site that transfers come back to names itself in that
 * state; any other (psx_gen_run_on) keeps the state it finds quiet. A
 * transfer back to a run site at its target may first ask
 * psx_gen_loop_on (psx_gen_loop_at when the state names the site), which
 * makes the check and that run together and goes on past the run. An LW, LH or LHU followed in straight line by a run of
 * two or more is made with that run (psx_gen_load_run_at); the state may
 * then also say that the load's credit still runs (PSX_GEN_CREDIT_ON),
 * which the sites after it are told to expect.
 *
 * Loops on host locals. A loop that is one run from its start through the
 * branch back and its delay slot keeps its registers in host locals and
 * makes as many passes in a row as psx_gen_loop_room allows without a
 * test of guest time, booked at once (psx_gen_loop_passes). A loop of
 * runs, in-place stores, loads made with their run (and a load right
 * before one, psx_gen_loop_load_lone), the multiply unit's instructions
 * (a wait only where no credit runs), branches out, inside and back, and
 * loops inside, whose quiet and credit state is known at
 * every place (a credit outlasting its run is worked out by the
 * generator; psx_gen_loop_load_on), goes on from its fused back-edge test
 * (or its head's run) to a copy of itself on host locals
 * (psx_gen_loop_enter and the psx_gen_loop_* roads);
 * whatever leaves those roads books the locals back and goes on in the
 * usual code at that instruction. A copy may be entered only while the
 * credits of registers none of its loads writes are clear
 * (psx_gen_loop_credits_clear), and then leaves out their clears and the
 * look at index 0's credit (z0). A loop inside that is one run and goes
 * round a fixed number of times from where it is entered makes its passes
 * with no check between when all of them fit (psx_gen_loop_ahead).
 *
 * Loads. Before a load, psx_gen_insn_load in place of psx_gen_insn.
 * psx_gen_lw/lh/lhu/lb/lbu/lwl/lwr; the _at forms of LW, LH and LHU also
 * tell the run right after them (psx_gen_run_load_at) whether the load
 * was timed on the RAM road. LH, LHU and LW at a misaligned
 * address raise the address-error exception (psx_gen_* return non-zero:
 * the routine leaves at once with the PC slot at the exception vector).
 * Load delay: a load at a home address in the BIOS ROM or below 0x10000
 * (psx_gen_load_delayed) does not write its register at once. The next
 * instruction in execution order (the fall-through, the branch or jump
 * that follows, or the first instruction at a taken branch's target inside
 * the routine) still sees the old value; the loaded value lands right
 * after that instruction's own effect (so it wins over a write that
 * instruction makes), except that an LWL or LWR of the same register
 * takes the loaded value first and merges into it. A later delayed load of
 * another register lands the pending one first. A pending load whose next
 * instruction lies outside the routine (the load sits in the delay slot of
 * a transfer out) lands at the exit. Code elsewhere writes at once. This is
 * the interpreter's rule, so both run the same guest code alike.
 *
 * Stores. psx_gen_sw/sh/sb/swl/swr: g_debug_last_store_pc, then the
 * store in place on a RAM page nobody watches (psx_ram_store), else the
 * context's write function; SH and SW at a misaligned address raise the
 * address-error exception (store). An SW, SH or SB goes through
 * psx_gen_store_at with its width, which keeps the quiet state only when
 * the store is made in place. Register-only instructions and SB, SH and
 * SW in straight line whose stores' addresses are known from the registers
 * at the first (a store group) may be made first as one run with their
 * stores put straight into RAM, when the plain deferred batch is open and
 * every store would be made in place (psx_gen_group_open,
 * psx_gen_group_stores); otherwise the same instructions follow in the
 * usual form.
 *
 * Control transfers. Before every branch or jump: psx_gen_check with the
 * next PC (the target, or the fall-through for an untaken branch); non-zero
 * means an interrupt moved control and the routine leaves with the PC slot
 * as it stands. A transfer inside the routine continues natively; a
 * transfer out (a call, a jr, a jump into another routine) stores the
 * target in the PC slot and leaves. A call (jal, jalr) sets the link
 * register first. A misaligned jr/jalr target raises the address-error
 * exception (load) with BadVaddr = the target.
 *
 * COP0. psx_gen_mtc0: a write to Cause changes only bits 8 and 9; a write
 * to Status or Cause raises the attention word; after a
 * write to Status or Cause that makes a software interrupt pending and
 * enabled, the interrupt check runs at the next instruction's PC (non-zero:
 * leave). psx_gen_rfe pops the mode stack and marks the RFE escape.
 *
 * Traps. SYSCALL: the PC slot = the instruction's PC, then psx_syscall;
 * non-zero leaves with the PC slot as the syscall left it, zero continues
 * after the instruction. BREAK: psx_break. ADD, ADDI and SUB never raise
 * the overflow exception (as the interpreter); psx_gen_overflow is there
 * for a generator that checks. MULT, MULTU, DIV, DIVU set the latency of
 * the multiply unit (psx_mult_latency_*, PSX_DIV_LATENCY, through
 * psx_gen_muldiv_set); MFHI and MFLO wait on it (psx_gen_muldiv_stall).
 *
 * COP2. Commands, MFC2/CFC2/MTC2/CTC2 and LWC2/SWC2 go through
 * psx_gen_cop2 and the helpers named after them, after the instruction's
 * own fetch and step (psx_gen_insn, or the end of a run). */
#ifndef PSX_GENERATED_H
#define PSX_GENERATED_H

#include <stdint.h>

#include "psx_cpu.h"
#include "core/memory.h"
#include "core/exceptions.h"
#include "core/mips_decode.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_ram_pages.h"
#include "diag/debug_server.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_exception_calls.h"
#include "exec/psx_gen_states.h"
#include "exec/traps.h"
#include "gte/gte.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Physical entry of the routine entered last (diagnostics). */
extern uint32_t g_psx_last_fn_entry;


static inline uint32_t psx_gen_enter(CPUState *c, uint32_t phys_entry) {
    uint32_t resume = c->pc;
    g_psx_last_fn_entry = phys_entry;
    g_psx_clock.bb_defer++;
    c->pc = 0;
    return resume;
}

static inline void psx_gen_leave(void) { psx_cyc_bb_defer_end(); }

static inline void psx_gen_insn(CPUState *c, uint32_t pc, uint32_t uses) {
    psx_icache_fetch(c, pc);
    psx_cyc_step(c, uses);
}

/* Loops over a run's constant length or masks, unrolled where the
 * compiler can. */
#if defined(__GNUC__) && !defined(__TINYC__) && !defined(__clang__)
#define PSX_GEN_UNROLL _Pragma("GCC unroll 32")
#else
#define PSX_GEN_UNROLL
#endif

/* psx_cyc_clear_uses for a constant mask: the loop folds to one store per
 * register (bit 0 is ignored, as the step ignores it). */
static inline void psx_gen_clear_credits(CPUState *c, uint32_t mask) {
    uint32_t r;
    PSX_GEN_UNROLL
    for (r = 1; r < 32; r++)
        if ((mask >> r) & 1u) c->ld_credit[r] = 0;
}

/* Steps k to n - 1 of a run while *credit steps of a load's credit run
 * on the register of bit: each is free while the credit lasts, and a read
 * of that register ends it; the others add to *charged. */
static inline void psx_gen_credit_steps(uint32_t *credit, uint32_t *charged, uint32_t k, uint32_t n, uint32_t bit,
                                        const uint32_t *uses) {
    PSX_GEN_UNROLL
    for (; k < n; k++) {
        if (*credit) {
            --*credit;
            if (uses[k] & bit) *credit = 0;
        } else {
            ++*charged;
        }
    }
}

/* The steps of a run while a load credit runs or is about to start. Only
 * the first step can find a load about to start its credit (a run ends at
 * any instruction that starts one), so it is made as psx_cyc_step makes
 * it. After it the steps are free while the credit lasts, and reading the
 * credited register ends it; every other register a step reads loses a
 * credit that no later step of the run looks at, so those are cleared once
 * at the end. rest: the masks of all steps but the first. */
static inline uint32_t psx_gen_run_credit_steps(CPUState *c, uint32_t n, uint32_t all, uint32_t rest,
                                                const uint32_t *uses) {
    uint32_t k = 0, j, bit, credit, charged = 0;
    if (c->ld_pending_target != PSX_LD_NONE) {
        uint32_t i = c->ld_credit_index, t = c->ld_pending_target;
        if (c->ld_credit[i])
            c->ld_credit[i]--;
        else
            charged = 1;
        psx_gen_clear_credits(c, uses[0]);
        c->ld_credit[t] = (uint8_t)c->ld_pending_credit;
        c->ld_pending_target = PSX_LD_NONE;
        c->ld_credit_index = (uint8_t)((t & 31u) | i);
        all = rest;
        k = 1;
    }
    j = c->ld_credit_index;
    bit = (1u << j) & ~1u;
    credit = c->ld_credit[j];
    psx_gen_credit_steps(&credit, &charged, k, n, bit, uses);
    c->ld_credit[j] = (uint8_t)credit;
    psx_cyc_charge(charged);
    return all;
}

/* The steps above, then the credits of every register the run read that
 * still needs clearing (what psx_gen_run_credit_steps returns). */
static inline void psx_gen_run_credit(CPUState *c, uint32_t n, uint32_t all, uint32_t rest, const uint32_t *uses) {
    /* A lone instruction is its own step: the step after a load about to
     * start names that load as the previous one. */
    if (n == 1u) {
        psx_cyc_step(c, uses[0]);
        return;
    }
    psx_gen_clear_credits(c, psx_gen_run_credit_steps(c, n, all, rest, uses));
    c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
    c->ld_prev_target = PSX_LD_NONE;
}

/* The charge of a run that leaves no credit behind: whether the batch took
 * it inline (it then stays open, as nothing was serviced). */
static inline uint32_t psx_gen_run_charge(uint32_t n) {
    const uint64_t s = (uint64_t)g_psx_clock.batch + n;
    if (s < g_psx_clock.batch_limit) {
        g_psx_clock.batch = (uint32_t)s;
        return 1;
    }
    psx_cyc_charge_slow(n);
    return 0;
}

/* When every fetch of the run hits and the plain batch is deferred for
 * the routine (one charge of n is then n charges of 1), the load credit
 * is the only thing that makes one step differ from the next: with none
 * running or about to start the run is one charge. */
static inline uint32_t psx_gen_run_open(CPUState *c, uint32_t n, uint32_t all, uint32_t rest, const uint32_t *uses) {
    uint32_t fits;
    if (c->ld_pending_target != PSX_LD_NONE || c->ld_credit[c->ld_credit_index]) {
        psx_gen_run_credit(c, n, all, rest, uses);
        return 0;
    }
    fits = psx_gen_run_charge(n);
    psx_gen_clear_credits(c, all);
    c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
    c->ld_prev_target = PSX_LD_NONE;
    return fits;
}

/* A helper of the common roads, inlined at every site: there its constant
 * arguments fold (a mask into a few stores, a width into one road). Left
 * to its own estimates the compiler keeps the copies of many sites of a
 * long routine out of line, where they run the general code. */
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_GEN_HOT static inline __attribute__((always_inline, unused))
#else
#define PSX_GEN_HOT static inline
#endif

/* An out-of-line helper of the rare roads (one copy per unit). */
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_GEN_COLD static __attribute__((noinline, cold, unused))
#else
#define PSX_GEN_COLD static inline
#endif

/* A run of hitting fetches while the batch is closed (a flush, as every
 * multiply-unit and GTE wait makes, closes it): the first step goes alone,
 * and when that opened the plain deferred batch again the rest is one run
 * (no load is about to start after a step). Otherwise the instructions go
 * one by one. */
PSX_GEN_COLD void psx_gen_run_closed(CPUState *c, uint32_t pc, uint32_t n, uint32_t rest, const uint32_t *uses) {
    if (g_psx_clock.bb_defer > 0 && n > 1u) {
        psx_cyc_step(c, uses[0]);
        if (g_psx_clock.batch_limit) {
            /* psx_gen_run_open for the rest, its masks not constants here. */
            if (c->ld_credit[c->ld_credit_index]) {
                psx_cyc_clear_uses(c, psx_gen_run_credit_steps(c, n - 1u, rest, 0u, uses + 1) & ~1u);
            } else {
                psx_cyc_charge(n - 1u);
                psx_cyc_clear_uses(c, rest & ~1u);
            }
            c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
            c->ld_prev_target = PSX_LD_NONE;
            return;
        }
        pc += 4u;
        n--;
        uses++;
    }
    psx_gen_run_steps(c, pc, n, uses);
}

/* psx_gen_run_open for a run whose first step finds the load of register
 * t about to start its credit and no credit running (index 0), as right
 * after a load: the credit counts down one per step until first, the
 * first step after the run's first that reads t (0: none does), ends it.
 * The steps are then worked out at once instead of one by one. credit:
 * the load's (ld_pending_credit, the low byte). */
static inline void psx_gen_run_loaded(CPUState *c, uint32_t n, uint32_t rest, uint32_t uses0, uint32_t t,
                                      uint32_t first, uint32_t credit) {
    const uint32_t last = first ? first : n - 1u;
    const uint32_t spent = credit < last ? credit : last;
    uint32_t charged = 0;
    if (n == 1u) {
        psx_cyc_step(c, uses0);
        return;
    }
    if (c->ld_credit[0])
        c->ld_credit[0]--;
    else
        charged = 1;
    psx_gen_clear_credits(c, uses0);
    c->ld_pending_target = PSX_LD_NONE;
    c->ld_credit_index = (uint8_t)(t & 31u);
    c->ld_credit[t & 31u] = (uint8_t)(credit - spent); /* a read of t in the run clears it below */
    psx_cyc_charge(charged + (n - 1u) - spent);
    psx_gen_clear_credits(c, rest);
    c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
    c->ld_prev_target = PSX_LD_NONE;
}

/* t and first: as psx_gen_run_loaded takes them when the run follows a
 * load of t, else t is PSX_LD_NONE; timed: that load was timed on the RAM
 * road (psx_cyc_load_ram_timing), so its state is known without a look.
 * Non-zero: the run left the batch open and no credit running or about to
 * start. The roads below the first need the batch open without a limit
 * (as a deferred routine keeps it once charged): one charge of n is then
 * n charges of 1. Any other batch takes the careful road. */
static inline uint32_t psx_gen_run_hit(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                       const uint32_t *uses, uint32_t t, uint32_t first, uint32_t timed) {
    if (g_psx_clock.batch_limit != 0xFFFFFFFFu) {
        psx_gen_run_closed(c, pc, n, rest, uses);
        return 0;
    }
    if (t != PSX_LD_NONE && timed) {
        psx_gen_run_loaded(c, n, rest, uses[0], t, first, PSX_LD_CLASS_RAM);
        return 0;
    }
    if (t != PSX_LD_NONE && (c->ld_pending_target == t) & (c->ld_credit_index == 0)) {
        psx_gen_run_loaded(c, n, rest, uses[0], t, first, (uint8_t)c->ld_pending_credit);
        return 0;
    }
    return psx_gen_run_open(c, n, all, rest, uses);
}

/* Whether every fetch of the run's n words from pc hits. */
static inline int psx_gen_run_hits(uint32_t pc, uint32_t n) {
    uint32_t k, miss = 0;
    PSX_GEN_UNROLL
    for (k = 0; k < n; k++) miss |= g_psx_icache_tv[((pc >> 2) + k) & (PSX_ICACHE_WORDS - 1u)] ^ (pc + 4u * k);
    return miss == 0;
}

static inline void psx_gen_run(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                               const uint32_t *uses) {
    if (!psx_gen_run_hits(pc, n)) {
        psx_gen_run_steps(c, pc, n, uses);
        return;
    }
    (void)psx_gen_run_hit(c, pc, n, all, rest, uses, PSX_LD_NONE, 0u, 0u);
}

/* Whether a run site's fetches are known to hit (psx_gen_run_site). */
static inline int psx_gen_seen(const uint64_t *seen) { return *seen == g_psx_icache_gen + 1u; }

/* psx_gen_run at a run site of its own: *seen holds the I-cache
 * generation (plus one, so a zeroed site has seen none) at which every
 * fetch of the run was last found hitting; while no tag has moved since,
 * they still hit and the tags need no second look. */
static inline uint32_t psx_gen_run_site(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                        const uint32_t *uses, uint64_t *seen, uint32_t t, uint32_t first,
                                        uint32_t timed) {
    const uint64_t gen = g_psx_icache_gen + 1u;
    if (*seen != gen) {
        if (!psx_gen_run_hits(pc, n)) {
            psx_gen_run_steps(c, pc, n, uses);
            return 0;
        }
        *seen = gen;
    }
    return psx_gen_run_hit(c, pc, n, all, rest, uses, t, first, timed);
}

/* psx_gen_run_site for run site number site (from 1) of a routine.
 * *quiet, the routine's own: 0, or the site whose run last left the batch
 * open and no credit running or about to start, with only register-only
 * instructions and quiet interrupt checks since (anything else sets it to
 * 0). Then those still hold; and at that same site again its fetches
 * still hit and every credit it clears is still clear, so its steps are
 * one charge. */
PSX_GEN_HOT void psx_gen_run_at(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                const uint32_t *uses, uint64_t *seen, uint32_t *quiet, uint32_t site) {
    const uint32_t q = *quiet;
    if (q == site) {
        *quiet = psx_gen_run_charge(n) ? site : 0u;
        return;
    }
    if ((int32_t)q > 0) {
        const uint64_t gen = g_psx_icache_gen + 1u;
        int hit = *seen == gen;
        if (!hit && psx_gen_run_hits(pc, n)) {
            *seen = gen;
            hit = 1;
        }
        if (hit) {
            const uint32_t fits = psx_gen_run_charge(n);
            psx_gen_clear_credits(c, all);
            *quiet = fits ? site : 0u;
            return;
        }
    }
    *quiet = psx_gen_run_site(c, pc, n, all, rest, uses, seen, PSX_LD_NONE, 0u, 0u) ? site : 0u;
}

/* psx_gen_run_at for a run that follows a load of register t in straight
 * line; first: the first of its instructions after the first that reads
 * t (0: none does, and always 0 for r0); timed: what the load's helper
 * told (psx_gen_lw_at), 0 when unknown. */
static inline void psx_gen_run_load_at(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                       const uint32_t *uses, uint64_t *seen, uint32_t t, uint32_t first,
                                       uint32_t timed) {
    (void)psx_gen_run_site(c, pc, n, all, rest, uses, seen, t, first, timed);
}

/* The fetch and step of a lone instruction right after an LW, LH or LHU of
 * register t (not r0) in straight line; timed: what that load's helper
 * told. Timed on the RAM road, the load left t's credit about to start
 * with the index at 0; while the fetch hits and the plain deferred batch
 * is open the step is made as psx_cyc_step makes it from that state, and
 * the state then says the credit running (PSX_GEN_STEPPED_ON). Else
 * psx_gen_insn, and the state ends at 0. */
PSX_GEN_HOT void psx_gen_insn_loaded(CPUState *c, uint32_t pc, uint32_t uses, uint32_t t, uint32_t timed,
                                     uint32_t *quiet) {
    if (timed & (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)] == pc) &
        (g_psx_clock.batch_limit == 0xFFFFFFFFu)) {
        uint32_t step = 1;
        if (c->ld_credit[0]) {
            c->ld_credit[0]--;
            step = 0;
        }
        psx_gen_clear_credits(c, uses);
        c->ld_credit[t] = PSX_LD_CLASS_RAM;
        c->ld_pending_target = PSX_LD_NONE;
        c->ld_credit_index = (uint8_t)t;
        c->ld_prev_target = (uint8_t)t;
        *quiet = psx_gen_run_charge(step) ? PSX_GEN_STEPPED_ON(t) : 0u;
        return;
    }
    psx_gen_insn(c, pc, uses);
    *quiet = 0;
}

/* psx_gen_run_at for run site number site, keep: 0 at a site transfers
 * come back to, which names itself in the quiet state; 1 elsewhere: found
 * quiet, the state is kept as it was (the run only charges and clears
 * credits, so whatever site the state names still finds what it stands
 * for, and a loop whose body stays quiet finds its own site still named
 * at the back-edge, psx_gen_loop_at). expect: the credit state
 * (PSX_GEN_CREDIT_ON) the site is most often reached with, or 0; found
 * so, the steps are known at once and the state then says what credit is
 * left. */
PSX_GEN_HOT void psx_gen_run_on(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                const uint32_t *uses, uint64_t *seen, uint32_t *quiet, uint32_t site,
                                uint32_t keep, uint32_t expect) {
    const uint32_t q = *quiet;
    if (expect && q == expect && psx_gen_seen(seen)) {
        const uint32_t r = (expect >> 8) & 31u, bit = 1u << r;
        uint32_t credit = expect & 0xFFu, charged = 0, fits;
        if (expect & PSX_GEN_STEPPED) {
            /* What the first step does to the marks of the load landed. */
            c->ld_credit[PSX_LD_NONE] = PSX_LD_CLASS_RAM;
            c->ld_prev_target = PSX_LD_NONE;
        }
        psx_gen_credit_steps(&credit, &charged, 0, n, bit, uses);
        c->ld_credit[r] = (uint8_t)credit;
        fits = psx_gen_run_charge(charged);
        psx_gen_clear_credits(c, all);
        *quiet = !fits ? 0u : credit ? PSX_GEN_CREDIT_ON(r, credit) : site;
        return;
    }
    if (keep && (int32_t)q > 0 && q != site) {
        const uint64_t gen = g_psx_icache_gen + 1u;
        int hit = *seen == gen;
        if (!hit && psx_gen_run_hits(pc, n)) {
            *seen = gen;
            hit = 1;
        }
        if (hit) {
            const uint32_t fits = psx_gen_run_charge(n);
            psx_gen_clear_credits(c, all);
            if (!fits) *quiet = 0;
            return;
        }
    }
    psx_gen_run_at(c, pc, n, all, rest, uses, seen, quiet, site);
}

/* The step of a load: with the load-delay timing model on, the load's own
 * timing (psx_cyc_load_*) includes the step, so only the fetch is done. */
static inline void psx_gen_insn_load(CPUState *c, uint32_t pc, uint32_t uses) {
    int32_t on = g_psx_clock.load_delay;
    psx_icache_fetch(c, pc);
    if (on == 1) return;
    if (on < 0) on = psx_load_delay_enabled();
    if (!on) psx_cyc_step(c, uses);
}

/* The register roles of an instruction, as masks of register numbers. */
static inline uint32_t psx_insn_uses_mask(uint32_t w) { return mips_step_uses(w); }

/* Whether a load at this home address has a delay slot. */
static inline int psx_gen_load_delayed(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu;
    return (p >= 0x1FC00000u && p < 0x1FC80000u) || pc < 0x10000u;
}

/* The interrupt check before a control transfer, in full and out of line:
 * the quiet test that settles the attention word, else the check itself
 * with the PC slot at next. */
PSX_GEN_COLD int psx_gen_check_full(CPUState *c, uint32_t next) {
    if (psx_irq_check_quiet(c)) {
        c->pc = 0;
        return 0;
    }
    c->pc = next;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, next);
    if (g_psx_exec.call_bail || c->pc != next) return 1;
    c->pc = 0;
    return 0;
}

/* The inline half of the interrupt check: whether nothing is due, the
 * attention word down (whatever may give the check work raises it,
 * generated MTC0 included), cycle count plus batch short of the device
 * deadline, and the periodic host poll not due; it counts itself as the
 * quiet check does. */
static inline int psx_gen_check_quiet(CPUState *c) {
    const uint32_t q = g_psx_exc.irq_quiet_checks + 1u;
    if ((q & PSX_IRQ_POLL_PERIOD_MASK) && !g_psx_exc.attention &&
        g_psx_clock.cycle_count + g_psx_clock.batch < g_psx_clock.next_service_cycle) {
        g_psx_exc.irq_quiet_checks = q;
        c->pc = 0;
        return 1;
    }
    return 0;
}

/* The interrupt check before a control transfer; next is where control
 * goes. Non-zero: leave the routine with the PC slot as it stands. The
 * full check runs only when the inline half finds something due. */
PSX_GEN_HOT int psx_gen_check(CPUState *c, uint32_t next) {
    return psx_gen_check_quiet(c) ? 0 : psx_gen_check_full(c, next);
}

/* psx_gen_check before a transfer inside the routine. The full check may
 * flush the batch or run guest code, so it ends the routine's quiet run
 * state (psx_gen_run_at). */
PSX_GEN_HOT int psx_gen_check_run(CPUState *c, uint32_t next, uint32_t *quiet) {
    if (psx_gen_check_quiet(c)) return 0;
    *quiet = 0;
    return psx_gen_check_full(c, next);
}

/* A transfer back to run site number site (the target's own run) when the
 * quiet state names that site: the check and the run's charge in one test.
 * The inline half of the check finding nothing due and the charge fitting
 * the open batch is what psx_gen_check_run and psx_gen_run_at then do at
 * that site, so both are made here. Non-zero: done, go on past the
 * target's run. Zero: nothing was done (the check and the run follow). */
static inline int psx_gen_loop_at(CPUState *c, uint32_t n, const uint32_t *quiet, uint32_t site) {
    const uint32_t q = g_psx_exc.irq_quiet_checks + 1u;
    const uint32_t batch = g_psx_clock.batch;
    const uint64_t b = (uint64_t)batch + n;
    /* A back-edge most often finds its own site named or none (a loop
     * inside named its own): that test alone first. */
    if (*quiet != site) return 0;
    if (((q & PSX_IRQ_POLL_PERIOD_MASK) != 0) & (g_psx_exc.attention == 0) &
        (g_psx_clock.cycle_count + batch < g_psx_clock.next_service_cycle) & (b < g_psx_clock.batch_limit)) {
        g_psx_exc.irq_quiet_checks = q;
        c->pc = 0;
        g_psx_clock.batch = (uint32_t)b;
        return 1;
    }
    return 0;
}

/* psx_gen_loop_at for a back-edge that may find another site named in a
 * plain quiet state (a site on the way kept the state it found, or a loop
 * inside named its own): while the target site's fetches hit (seen, else
 * a look at their tags, as psx_gen_run_at takes it), the check and its
 * run are again one test, after which the run's credits are cleared (all:
 * the registers its steps read) and the site named, as psx_gen_run_at does
 * for a state naming another site. pc: the run's first address. */
static inline int psx_gen_loop_on(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint64_t *seen,
                                  uint32_t *quiet, uint32_t site) {
    const uint32_t q = *quiet;
    uint64_t gen;
    if (q == site) return psx_gen_loop_at(c, n, quiet, site);
    if ((int32_t)q <= 0) return 0;
    gen = g_psx_icache_gen + 1u;
    if (*seen != gen) {
        if (!psx_gen_run_hits(pc, n)) return 0;
        *seen = gen;
    }
    if (!psx_gen_loop_at(c, n, &site, site)) return 0;
    psx_gen_clear_credits(c, all);
    *quiet = site;
    return 1;
}

/* A loop that is one run (site number site, n instructions ending with the
 * branch back to its start and the delay slot): how many passes in a row,
 * from now, its back-edge would find psx_gen_loop_at's test true with only
 * those passes in between (or fewer: 0 is always right). Each pass counts
 * one quiet check and adds n to the open batch; nothing else the test
 * reads moves, as the run's instructions call out to nothing. Pass j (from
 * 1) counts check q + j, which must not poll (so j stays below the poll
 * period), finds the batch plus n (j - 1) short of the device deadline
 * and plus n j short of the batch limit (taken only when no pass the poll
 * lets through can reach the limit). */
static inline uint32_t psx_gen_loop_room(const uint32_t *quiet, uint32_t site, uint32_t n) {
    const uint64_t batch = g_psx_clock.batch, now = g_psx_clock.cycle_count + batch;
    const uint64_t ahead = g_psx_clock.next_service_cycle - now;
    const uint32_t polls = PSX_IRQ_POLL_PERIOD_MASK - (g_psx_exc.irq_quiet_checks & PSX_IRQ_POLL_PERIOD_MASK);
    uint32_t cycles;
    if (*quiet != site || g_psx_exc.attention || now >= g_psx_clock.next_service_cycle ||
        batch + (uint64_t)n * (PSX_IRQ_POLL_PERIOD_MASK + 1u) >= g_psx_clock.batch_limit)
        return 0;
    cycles = (ahead > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)ahead - 1u) / n + 1u;
    return cycles < polls ? cycles : polls;
}

/* The passes psx_gen_loop_room allowed, made: what psx_gen_loop_at does
 * at each, booked at once. */
static inline void psx_gen_loop_passes(CPUState *c, uint32_t n, uint32_t passes) {
    if (!passes) return;
    g_psx_exc.irq_quiet_checks += passes;
    g_psx_clock.batch += n * passes;
    c->pc = 0;
}

static inline int psx_gen_misaligned(CPUState *c, uint32_t addr, uint32_t mask, uint32_t pc, uint32_t code) {
    if (!(addr & mask)) return 0;
    psx_unaligned_access(c, addr, pc);
    psx_address_error(c, addr, pc, code);
    return 1;
}

/* Loads: the value goes to *out (the caller writes the register, now or
 * after the delay slot). Non-zero: address error raised, leave. */
static inline int psx_gen_lw(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out) {
    if (psx_gen_misaligned(c, addr, 3u, pc, PSX_EXC_ADEL)) return 1;
    *out = psx_cyc_load_word(c, addr, rt, uses);
    return 0;
}

static inline int psx_gen_lhu(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out) {
    if (psx_gen_misaligned(c, addr, 1u, pc, PSX_EXC_ADEL)) return 1;
    *out = psx_cyc_load_half(c, addr, rt, uses);
    return 0;
}

static inline int psx_gen_lh(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out) {
    if (psx_gen_lhu(c, pc, addr, rt, uses, out)) return 1;
    *out = (uint32_t)(int32_t)(int16_t)(uint16_t)*out;
    return 0;
}

/* psx_cyc_load_ram_timing for a load whose fetch hit under the routine's
 * quiet state with the load-delay model on (psx_gen_insn_load_at): no
 * load pending and no credit running, so the step is a cycle of its own
 * and no earlier load's credit is left to settle. */
static inline void psx_gen_load_state_quiet(CPUState *c, uint32_t rt, uint32_t uses) {
    psx_cyc_clear_uses(c, uses);
    c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
    c->ld_prev_target = PSX_LD_NONE;
    c->ld_credit_index = 0;
    c->ld_pending_credit = PSX_LD_CLASS_RAM;
    c->ld_pending_target = (uint8_t)rt;
}

static inline uint32_t psx_gen_load_timing_quiet(CPUState *c, uint32_t rt, uint32_t uses) {
    psx_gen_load_state_quiet(c, rt, uses);
    psx_cyc_charge_step_then(1u, PSX_LD_CLASS_RAM + 2u);
    return 1;
}

/* The quiet state a load is made under: the routine's while the load's
 * fetch hits (a miss moves the credit index) and the load-delay model
 * times the load, else 0. */
PSX_GEN_HOT uint32_t psx_gen_insn_load_at(CPUState *c, uint32_t pc, uint32_t uses, uint32_t quiet) {
    int32_t on;
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)] != pc) {
        psx_icache_fetch_miss(c, pc);
        quiet = 0;
    }
    /* One test while the model is on, as it nearly always is. */
    on = g_psx_clock.load_delay;
    if (on != 1) {
        if (on < 0) on = psx_load_delay_enabled();
        if (!on) {
            psx_cyc_step(c, uses);
            return 0;
        }
    }
    return (int32_t)quiet > 0 ? quiet : 0u;
}

/* LW (width 4) and LHU (width 2) telling the run after them their road:
 * *timed = 1 when the load-delay model timed the load on the RAM road (its
 * state is then known, psx_cyc_load_ram_timing), else 0. quiet: as
 * psx_gen_insn_load_at gave it. */
PSX_GEN_HOT int psx_gen_load_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out,
                                uint32_t *timed, uint32_t quiet, uint32_t width) {
    /* One test for the two rare roads: a misaligned address, and a load
     * off the RAM road. */
    if ((addr & (0x1F800000u | (width - 1u))) | g_psx_bus_observed) {
        if (psx_gen_misaligned(c, addr, width - 1u, pc, PSX_EXC_ADEL)) return 1;
        *timed = 0;
        *out = width == 4u ? psx_cyc_load_word_slow(c, addr, rt, uses) : psx_cyc_load_half_slow(c, addr, rt, uses);
        return 0;
    }
    *timed = quiet ? psx_gen_load_timing_quiet(c, rt, uses) : psx_cyc_load_ram_timing(c, rt, uses);
    *out = width == 4u ? psx_cyc_ram_word_aligned(addr) : psx_cyc_ram_half_aligned(addr);
    return 0;
}

/* The part of a load made with its run (psx_gen_load_run_at) that follows
 * the load's own step on its quiet road: the run's first step, which
 * starts the load's credit on rt (none running, index 0), the credit
 * left on rt after spent steps of it (a read of rt in the run clears it),
 * every credit the run clears and the load's value. Returns the cycles of
 * the run's steps. z0: 1 when the caller knows the credit of index 0 is 0
 * (a copy on host locals entered so, psx_gen_loop_credits_clear), so the
 * first step is a cycle of its own without a look. */
static inline uint32_t psx_gen_load_run_rest(CPUState *c, uint32_t addr, uint32_t rt, uint32_t *out, uint32_t width,
                                             uint32_t n, uint32_t rest, uint32_t uses0, uint32_t spent, uint32_t z0) {
    uint32_t charged = 0;
    if (!z0 && c->ld_credit[0])
        c->ld_credit[0]--;
    else
        charged = 1;
    psx_gen_clear_credits(c, uses0);
    c->ld_credit[rt] = (uint8_t)(PSX_LD_CLASS_RAM - spent);
    psx_gen_clear_credits(c, rest);
    c->ld_credit[PSX_LD_NONE] = PSX_LD_CLASS_RAM;
    c->ld_pending_credit = PSX_LD_CLASS_RAM;
    c->ld_pending_target = PSX_LD_NONE;
    c->ld_credit_index = (uint8_t)rt;
    c->ld_prev_target = PSX_LD_NONE;
    *out = width == 4u ? psx_cyc_ram_word_aligned(addr) : psx_cyc_ram_half_aligned(addr);
    return charged + (n - 1u) - spent;
}

/* An LW (width 4) or LHU (width 2) at pc and the run of n instructions
 * from rpc right after it in straight line, run site number site (what
 * psx_gen_insn_load_at, psx_gen_lw_at or psx_gen_lhu_at and
 * psx_gen_run_load_at do, with first as that run's), under the routine's
 * quiet state. When the load's fetch hits, the load-delay model is on, the
 * address is aligned RAM off the slow road, the run's fetches are known to
 * hit, the open batch takes every charge and the state is a plain quiet
 * one or the credit state expect (psx_gen_run_on), the load leaves rt's
 * credit of PSX_LD_CLASS_RAM about to start with none running, so the
 * whole is worked out at once: the credits both clear, the one left on rt
 * and one charge. When the run ends that credit (it reads rt, or outlasts
 * the credit) a plain state is kept (one of expect's becomes the site's
 * own); else the state says the credit left. Every other road ends it.
 * rt is not r0. Non-zero: address error raised, leave. */
PSX_GEN_HOT int psx_gen_load_run_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t luses,
                                    uint32_t *out, uint32_t width, uint32_t rpc, uint32_t n, uint32_t all,
                                    uint32_t rest, const uint32_t *uses, uint64_t *seen, uint32_t first,
                                    uint32_t *quiet, uint32_t site, uint32_t expect) {
    const uint32_t last = first ? first : n - 1u;
    const uint32_t spent = PSX_LD_CLASS_RAM < last ? PSX_LD_CLASS_RAM : last;
    const uint32_t most = 1u + PSX_LD_CLASS_RAM + 2u + 1u + (n - 1u) - spent;
    const uint32_t q = *quiet;
    const uint32_t credited = (expect != 0) & (q == expect);
    const uint32_t pending = credited & ((expect & 0x10000u) != 0);
    uint32_t timed = 0, lq;
    /* While the run site's generation stands the load's own fetch hits
     * too: the road below keeps it so. */
    if ((((int32_t)q > 0) | credited) & psx_gen_seen(seen) & (g_psx_clock.load_delay == 1) &
            ((addr & (0x1F800000u | (width - 1u))) == 0) & (g_psx_clock.batch_limit == 0xFFFFFFFFu) &&
        !g_psx_bus_observed && (uint64_t)g_psx_clock.batch + most < 0xFFFFFFFFu) {
        uint32_t step = 1, cost = PSX_LD_CLASS_RAM + 2u;
        if (pending) {
            /* The load before it starts its credit at this step, which
             * that credit's register then loses; back to back, this load
             * costs less. */
            const uint32_t p = (expect >> 8) & 31u;
            if (c->ld_credit[0]) {
                c->ld_credit[0]--;
                step = 0;
            }
            psx_cyc_clear_uses(c, luses);
            c->ld_credit[p == rt ? 0u : p] = 0;
            cost = PSX_LD_CLASS_RAM;
        } else if (credited) {
            /* The load's step overlaps the credit running, and ends it. */
            c->ld_credit[(expect >> 8) & 31u] = 0;
            step = 0;
            psx_cyc_clear_uses(c, luses);
        } else {
            psx_cyc_clear_uses(c, luses);
        }
        g_psx_clock.batch += step + cost + psx_gen_load_run_rest(c, addr, rt, out, width, n, rest, uses[0], spent, 0u);
        if (!first && spent < PSX_LD_CLASS_RAM)
            *quiet = PSX_GEN_CREDIT_ON(rt, PSX_LD_CLASS_RAM - spent);
        else if (credited)
            *quiet = site;
        return 0;
    }
    lq = psx_gen_insn_load_at(c, pc, luses, q);
    *quiet = 0;
    if (psx_gen_load_at(c, pc, addr, rt, luses, out, &timed, lq, width)) return 1;
    psx_gen_run_load_at(c, rpc, n, all, rest, uses, seen, rt, first, timed);
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)] != pc) *seen = 0;
    return 0;
}

/* A loop on host locals: a loop from a run site to the branch back to it
 * whose instructions are register-only, in-place stores, loads made with
 * their run and branches out, entered through psx_gen_loop_at (so under
 * the quiet state naming its site). Nothing on its roads calls out, so
 * while it goes round the device deadline, the attention word, the
 * I-cache tags and the switches below stay as they are; the batch and the
 * quiet-check count are held in one local (*batch, see below) and what
 * gives them back in another (*base). Every road leaving it books them
 * back (psx_gen_loop_book). kinds: PSX_GEN_LOOP_LOADS, PSX_GEN_LOOP_STORES
 * for a loop with loads, with stores. 0: not so (the attention word is up,
 * the batch already at the deadline, the deadline too far for the local
 * to stay far from wrapping, for a loop with loads the load-delay model
 * not on or the bus observed, for a loop with stores Status isolating the
 * cache); the loop then goes its usual way. No road of the loop writes
 * Status (an exception leaves it first), so its stores need not look.
 *
 * The local holds the batch in its low half as batch + 2^31 - ahead (ahead:
 * the cycles from the count to the deadline, below 2^30), and the quiet
 * checks in its high half counted from 2^31 - 1 less the checks left
 * before the periodic host poll: bit 31 of either half comes up exactly
 * when its limit is reached, so the check is one test of both bits (the
 * loop's charges add to the low half, which stays far from carrying into
 * the high one: every road checks again within a few cycles). */
#define PSX_GEN_LOOP_CHECK 0x100000000ull
#define PSX_GEN_LOOP_DUE 0x8000000080000000ull
/* The two as the checks read them: from memory, as an immediate the
 * compiler would build each anew (ten bytes) at every check. */
extern const uint64_t g_psx_gen_loop_bits[2];
#define PSX_GEN_LOOP_LOADS 1u
#define PSX_GEN_LOOP_STORES 2u
/* A loop with multiply-unit instructions: entered only while their quiet
 * road needs no flush but for the deadline (psx_gen_quiet_now), which the
 * helpers test on the local. */
#define PSX_GEN_LOOP_MULDIV 4u
static inline int psx_gen_loop_enter(const CPUState *c, uint64_t *batch, uint64_t *base, uint32_t kinds) {
    uint32_t ahead, b, p, h;
    if (g_psx_exc.attention || g_psx_clock.cycle_count >= g_psx_clock.next_service_cycle ||
        g_psx_clock.next_service_cycle - g_psx_clock.cycle_count >= 0x40000000u)
        return 0;
    if ((kinds & PSX_GEN_LOOP_LOADS) && (g_psx_clock.load_delay != 1 || g_psx_bus_observed)) return 0;
    if ((kinds & PSX_GEN_LOOP_STORES) && (c->cop0[PSX_COP0_STATUS] & 0x10000u)) return 0;
    if ((kinds & PSX_GEN_LOOP_MULDIV) &&
        ((g_psx_clock.batch_limit != 0xFFFFFFFFu) | (g_psx_bus_replaying != 0) | (g_psx_clock.step_conservative != 0)))
        return 0;
    ahead = (uint32_t)(g_psx_clock.next_service_cycle - g_psx_clock.cycle_count);
    b = g_psx_clock.batch;
    if (b >= ahead) return 0;
    p = (uint32_t)g_psx_exc.irq_quiet_checks;
    h = 0x80000000u - (PSX_IRQ_POLL_PERIOD_MASK + 1u) + (p & PSX_IRQ_POLL_PERIOD_MASK);
    *batch = (uint64_t)h << 32 | (uint32_t)(b + 0x80000000u - ahead);
    *base = (uint64_t)(uint32_t)(p - h) << 32 | (uint32_t)(ahead - 0x80000000u);
    return 1;
}

/* psx_gen_check_quiet inside such a loop: counted first and given back
 * when the check is not quiet. */
static inline int psx_gen_loop_check(uint64_t *batch) {
    *batch += g_psx_gen_loop_bits[0];
    if (!(*batch & g_psx_gen_loop_bits[1])) return 1;
    *batch -= PSX_GEN_LOOP_CHECK;
    return 0;
}

/* A loop inside such a loop that is one run of n instructions and goes
 * round k + 1 times from here, its first pass charged: whether each of
 * its k checks, one after every pass but the last, would find nothing
 * due. The local only grows, so the last of them says it for all; then
 * all the passes' checks and charges are booked at once. 0: nothing
 * done, the passes go one by one. */
static inline int psx_gen_loop_ahead(uint64_t *batch, uint32_t k, uint32_t n) {
    const uint64_t last = *batch + (uint64_t)k * PSX_GEN_LOOP_CHECK + (uint64_t)(k - 1u) * n;
    if (last & g_psx_gen_loop_bits[1]) return 0;
    *batch = last + n;
    return 1;
}

static inline void psx_gen_loop_book(uint64_t batch, uint64_t base) {
    g_psx_clock.batch = (uint32_t)batch + (uint32_t)base;
    g_psx_exc.irq_quiet_checks = (uint32_t)(batch >> 32) + (uint32_t)(base >> 32);
}

/* A wait loop polling RAM, on host locals: a block of a branch out
 * comparing a counter with zero (exit: which of PSX_GEN_EXIT_*), then one
 * load from an address no instruction of the loop moves and register
 * arithmetic, ending in the branch back. No road of the copy calls out or
 * stores, so RAM holds still while it goes round: once a round has gone
 * back, every round after it loads the same word, takes the same roads and
 * adds to the local the same as that round did (round: the local at the
 * back-edge less mark, the local at the top of that round), moving only
 * the counter, by step. psx_gen_poll_rounds (out of line) says how many
 * of them in a row pass the copy's checks and the counter's test; they are
 * booked here at once, and the rounds after them go one by one. Returns
 * the counter after them. */
static inline uint32_t psx_gen_loop_rounds(uint64_t *batch, uint64_t mark, uint32_t v, uint32_t step, uint32_t exit) {
    const uint64_t round = *batch - mark;
    const uint32_t k = psx_gen_poll_rounds(*batch, round, v, step, exit);
    *batch += round * k;
    return v + step * k;
}

/* psx_gen_store_at made in place inside such a loop; 0: the store takes
 * another road (misaligned, or not in place), nothing done. */
static inline int psx_gen_loop_store(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v, uint32_t width) {
    (void)c;
    if (addr & (width - 1u)) return 0;
    if (!psx_ram_store_in_place_unisolated(addr, v, width)) return 0;
    g_debug_last_store_pc = pc;
    return 1;
}

/* psx_gen_load_run_at inside such a loop, on its road under a plain quiet
 * state (the loop's conditions hold the rest of it); the run must end the
 * load's credit. The masks luses, uses0 and rest may leave out registers
 * whose credits the copy knows are clear; z0 as psx_gen_load_run_rest
 * takes it. 0: the load takes another road, nothing done. */
static inline int psx_gen_loop_load(CPUState *c, uint32_t addr, uint32_t rt, uint32_t luses, uint32_t *out,
                                    uint32_t width, uint32_t n, uint32_t rest, uint32_t uses0, uint32_t first,
                                    uint64_t *batch, uint32_t z0) {
    const uint32_t last = first ? first : n - 1u;
    const uint32_t spent = PSX_LD_CLASS_RAM < last ? PSX_LD_CLASS_RAM : last;
    if (addr & (0x1F800000u | (width - 1u))) return 0;
    psx_cyc_clear_uses(c, luses);
    *batch += 1u + PSX_LD_CLASS_RAM + 2u + psx_gen_load_run_rest(c, addr, rt, out, width, n, rest, uses0, spent, z0);
    return 1;
}

/* Whether the fetch of the instruction at pc hits: a copy on host locals
 * looks once, at its entry, for a load no run site answers for (nothing
 * on its roads moves a tag). */
static inline int psx_gen_fetch_hits(uint32_t pc) {
    return g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)] == pc;
}

/* Whether the credit of every register of mask is 0 (bit 0: the credit of
 * index 0). A copy on host locals entered only so leaves out the clears
 * of those credits and index 0's look: nothing on its roads sets a credit
 * but its loads, whose registers it keeps out of mask. */
static inline int psx_gen_loop_credits_clear(const CPUState *c, uint32_t mask) {
#if defined(__SSE2__) && !defined(__TINYC__)
    const __m128i *p = (const __m128i *)(const void *)c->ld_credit, z = _mm_setzero_si128();
    const uint32_t lo = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p), z));
    const uint32_t hi = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + 1), z));
    return (mask & ~(lo | hi << 16)) == 0;
#else
    uint32_t r;
    for (r = 0; r < 32; r++)
        if (((mask >> r) & 1u) && c->ld_credit[r]) return 0;
    return 1;
#endif
}

/* An LW (width 4) or LHU (width 2) inside a copy on host locals that is
 * not made with a run, followed in straight line by one that is
 * (psx_gen_loop_load_pending), under a plain state: no credit running
 * (the credit of the index is 0) and none about to start. Its step is a
 * cycle of its own, and it leaves rt's credit of PSX_LD_CLASS_RAM about to
 * start with none running (index 0), as psx_gen_load_timing_quiet does.
 * 0: the load takes another road, nothing done. */
static inline int psx_gen_loop_load_lone(CPUState *c, uint32_t addr, uint32_t rt, uint32_t luses, uint32_t *out,
                                         uint32_t width, uint64_t *batch) {
    if (addr & (0x1F800000u | (width - 1u))) return 0;
    psx_gen_load_state_quiet(c, rt, luses);
    *batch += 1u + PSX_LD_CLASS_RAM + 2u;
    *out = width == 4u ? psx_cyc_ram_word_aligned(addr) : psx_cyc_ram_half_aligned(addr);
    return 1;
}

/* psx_gen_loop_load right after psx_gen_loop_load_lone of register p: the
 * pending road of psx_gen_load_run_at (p's credit lands and ends at this
 * load's step, which is free while the credit of index 0 lasts). */
static inline int psx_gen_loop_load_pending(CPUState *c, uint32_t addr, uint32_t rt, uint32_t luses, uint32_t *out,
                                            uint32_t width, uint32_t n, uint32_t rest, uint32_t uses0,
                                            uint32_t first, uint64_t *batch, uint32_t p, uint32_t z0) {
    const uint32_t last = first ? first : n - 1u;
    const uint32_t spent = PSX_LD_CLASS_RAM < last ? PSX_LD_CLASS_RAM : last;
    uint32_t step = 1;
    if (addr & (0x1F800000u | (width - 1u))) return 0;
    if (!z0 && c->ld_credit[0]) {
        c->ld_credit[0]--;
        step = 0;
    }
    psx_cyc_clear_uses(c, luses);
    c->ld_credit[p == rt ? 0u : p] = 0;
    *batch += step + PSX_LD_CLASS_RAM + psx_gen_load_run_rest(c, addr, rt, out, width, n, rest, uses0, spent, z0);
    return 1;
}

/* The multiply unit's wait for a reader at now, on the roads that need no
 * flush (now: guest time, the batch short of the device deadline): 0 when
 * the unit is ready, or one cycle short (that cycle overlaps the reading
 * instruction's own, and the unit is ready now); else the cycles to wait,
 * which join the batch while the unit is ready short of the deadline and
 * the wait is short. PSX_GEN_WAIT_FULL: not so, the wait takes the full
 * road (psx_muldiv_stall). One rule for the routine's helpers and for a
 * copy on host locals. */
#define PSX_GEN_WAIT_FULL 0xFFFFFFFFu
static inline uint32_t psx_gen_muldiv_wait_cycles(CPUState *c, uint64_t now) {
    const uint64_t ready = c->muldiv_ready_cycle;
    if (now >= ready) return 0;
    if (ready == now + 1u) {
        c->muldiv_ready_cycle = now;
        return 0;
    }
    if (ready >= g_psx_clock.next_service_cycle || ready - now >= 0x10000u) return PSX_GEN_WAIT_FULL;
    return (uint32_t)(ready - now);
}

/* Guest time inside a copy on host locals (the batch as the local holds
 * it), while it is short of the device deadline; 0: it is not. */
static inline uint64_t psx_gen_loop_now(uint64_t batch, uint64_t base) {
    if ((uint32_t)batch & 0x80000000u) return 0;
    return g_psx_clock.cycle_count + (uint32_t)((uint32_t)batch + (uint32_t)base);
}

/* psx_gen_muldiv_set inside a copy on host locals (entered with
 * PSX_GEN_LOOP_MULDIV). 0: the quiet road does not hold, nothing done. */
static inline int psx_gen_loop_muldiv_set(CPUState *c, uint32_t latency, uint64_t batch, uint64_t base) {
    const uint64_t now = psx_gen_loop_now(batch, base);
    if (!now) return 0;
    c->muldiv_ready_cycle = now + latency;
    return 1;
}

/* psx_gen_muldiv_stall inside such a copy, in a state with no credit
 * running (the credit of the index is 0, so a wait eats into none): a
 * wait joins the batch while it stays short of the deadline. 0: the quiet
 * road does not hold, nothing done. */
static inline int psx_gen_loop_muldiv_stall(CPUState *c, uint64_t *batch, uint64_t base) {
    const uint64_t now = psx_gen_loop_now(*batch, base);
    uint32_t w;
    if (!now) return 0;
    w = psx_gen_muldiv_wait_cycles(c, now);
    if (w == PSX_GEN_WAIT_FULL) return 0;
    *batch += w;
    return 1;
}

/* An LW (width 4) or LHU (width 2) right after one of register p timed on
 * the RAM road, in straight line, told to expect the state that load
 * leaves (expect: PSX_GEN_PENDING_ON(p), which *quiet then holds). When
 * its fetch hits, the load-delay model is on and its address is aligned
 * RAM off the slow road, it is timed from that state (the index at 0, p
 * the load about to start its credit) as psx_cyc_load_ram_timing would
 * time it, with no look at the state. Else psx_gen_insn_load_at and
 * psx_gen_load_at make it. *quiet ends at 0. Non-zero: address error
 * raised, leave. */
PSX_GEN_HOT int psx_gen_load_pending_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses,
                                        uint32_t *out, uint32_t *timed, uint32_t *quiet, uint32_t expect,
                                        uint32_t width) {
    const uint32_t q = *quiet;
    *quiet = 0;
    if ((q == expect) & (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)] == pc) & (g_psx_clock.load_delay == 1) &
            ((addr & (0x1F800000u | (width - 1u))) == 0) &&
        !g_psx_bus_observed) {
        const uint32_t p = (expect >> 8) & 31u, pp = p == rt ? 0u : p;
        uint32_t step = 1;
        if (c->ld_credit[0]) {
            c->ld_credit[0]--;
            step = 0;
        }
        psx_cyc_clear_uses(c, uses);
        /* p's credit lands and ends at this step: index 0 | p. */
        c->ld_credit[pp] = 0;
        c->ld_prev_target = (uint8_t)pp;
        c->ld_credit_index = 0;
        c->ld_pending_credit = PSX_LD_CLASS_RAM;
        c->ld_pending_target = (uint8_t)rt;
        psx_cyc_charge_step_then(step, PSX_LD_CLASS_RAM);
        *timed = 1;
        *out = width == 4u ? psx_cyc_ram_word_aligned(addr) : psx_cyc_ram_half_aligned(addr);
        return 0;
    }
    return psx_gen_load_at(c, pc, addr, rt, uses, out, timed, psx_gen_insn_load_at(c, pc, uses, 0u), width);
}

static inline int psx_gen_lw_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out,
                                uint32_t *timed, uint32_t quiet) {
    return psx_gen_load_at(c, pc, addr, rt, uses, out, timed, quiet, 4u);
}

static inline int psx_gen_lhu_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out,
                                 uint32_t *timed, uint32_t quiet) {
    return psx_gen_load_at(c, pc, addr, rt, uses, out, timed, quiet, 2u);
}

static inline int psx_gen_lh_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out,
                                uint32_t *timed, uint32_t quiet) {
    if (psx_gen_lhu_at(c, pc, addr, rt, uses, out, timed, quiet)) return 1;
    *out = (uint32_t)(int32_t)(int16_t)(uint16_t)*out;
    return 0;
}

static inline uint32_t psx_gen_lbu(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses) {
    return psx_cyc_load_byte(c, addr, rt, uses);
}

static inline uint32_t psx_gen_lb(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses) {
    return (uint32_t)(int32_t)(int8_t)(uint8_t)psx_cyc_load_byte(c, addr, rt, uses);
}

/* LWL and LWR merge the aligned word into the register's old value (the
 * pending delayed value when the previous instruction loaded it). */
static inline uint32_t psx_gen_lwl(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t old) {
    uint32_t w = psx_cyc_load_word(c, addr & ~3u, rt, uses);
    uint32_t sh = (3u - (addr & 3u)) * 8u;
    uint32_t keep = sh == 0 ? 0u : (0xFFFFFFFFu >> (32u - sh));
    return (old & keep) | (w << sh);
}

static inline uint32_t psx_gen_lwr(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t old) {
    uint32_t w = psx_cyc_load_word(c, addr & ~3u, rt, uses);
    uint32_t sh = (addr & 3u) * 8u;
    uint32_t keep = sh == 0 ? 0u : ~(0xFFFFFFFFu >> sh);
    return (old & keep) | (w >> sh);
}

/* A store of width 1, 2 or 4 bytes with the routine's quiet state
 * (psx_gen_run_at): made in place it changes nothing that state stands
 * for, so it keeps it; any other road may call out and ends it. Non-zero:
 * a misaligned SH or SW raised the address error; leave. */
PSX_GEN_HOT int psx_gen_store_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v, uint32_t width,
                                 uint32_t *quiet) {
    /* One test for the two rare roads: a misaligned address, and a store
     * outside RAM. */
    if (addr & (0x1F800000u | (width - 1u))) {
        if (psx_gen_misaligned(c, addr, width - 1u, pc, PSX_EXC_ADES)) return 1;
    } else {
        g_debug_last_store_pc = pc;
        if (psx_ram_store_in_window(c, addr, v, width)) return 0;
    }
    g_debug_last_store_pc = pc;
    *quiet = 0;
    psx_ram_store_bus(c, addr, v, width);
    return 0;
}

/* A store group (the generator's): register-only instructions and SB,
 * SH and SW in straight line whose stores' addresses are known at its
 * start. While the plain deferred batch is open nothing services the
 * devices before the routine's next interrupt check or flush, and a store
 * made in place calls out to no one, so when every store of the group
 * would be made in place nobody sees the group but whole: its steps are
 * one run and its stores go straight into RAM (psx_gen_group_put), booked
 * once at its end (psx_gen_group_done). Otherwise it takes the usual
 * code, which its tests left untouched. */
static inline int psx_gen_group_open(const CPUState *c) {
    return (g_psx_clock.batch_limit == 0xFFFFFFFFu) & ((c->cop0[PSX_COP0_STATUS] & 0x10000u) == 0);
}

/* Whether the stores of a group from one base register, touching the bytes
 * base + lo to base + hi, are made in place: those bytes lie in one page of
 * RAM's window that nobody watches, and base is aligned to align + 1 (each
 * store's offset a multiple of its width; the generator tests any other
 * itself). */
PSX_GEN_HOT int psx_gen_group_stores(uint32_t base, uint32_t lo, uint32_t hi, uint32_t align) {
    const uint32_t a = base + lo, b = base + hi;
    if (((a ^ b) >> PSX_RAM_PAGE_SHIFT) | (base & align) | (a & 0x1F800000u) || a > 0xBFFFFFFFu) return 0;
    return !g_psx_ram_store_watch[(a & g_psx_ram_mask) >> PSX_RAM_PAGE_SHIFT];
}

/* A store of a group, made in place (its count is booked at the end). */
PSX_GEN_HOT void psx_gen_group_put(uint32_t addr, uint32_t v, uint32_t width) {
    psx_ram_put_bytes(g_psx_bus.ram + (addr & g_psx_ram_mask), v, width);
}

/* The end of a group of k stores, the last at pc: as the bus counts them. */
static inline void psx_gen_group_done(uint32_t pc, uint32_t k) {
    g_debug_last_store_pc = pc;
    g_guest_store_count += k;
}

static inline int psx_gen_sw(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t quiet = 0;
    return psx_gen_store_at(c, pc, addr, v, 4u, &quiet);
}

static inline int psx_gen_sh(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t quiet = 0;
    return psx_gen_store_at(c, pc, addr, v, 2u, &quiet);
}

static inline void psx_gen_sb(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t quiet = 0;
    (void)psx_gen_store_at(c, pc, addr, v, 1u, &quiet);
}

static inline void psx_gen_swl(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t a = addr & ~3u, sh = (3u - (addr & 3u)) * 8u;
    uint32_t keep = sh == 0 ? 0u : ~(0xFFFFFFFFu >> sh);
    uint32_t w = c->read_word(a);
    g_debug_last_store_pc = pc;
    c->write_word(a, (w & keep) | (v >> sh));
}

static inline void psx_gen_swr(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t a = addr & ~3u, sh = (addr & 3u) * 8u;
    uint32_t keep = sh == 0 ? 0u : (0xFFFFFFFFu >> (32u - sh));
    uint32_t w = c->read_word(a);
    g_debug_last_store_pc = pc;
    c->write_word(a, (w & keep) | (v << sh));
}

/* jr/jalr to a misaligned target. Non-zero: leave. */
static inline int psx_gen_jump_target_bad(CPUState *c, uint32_t pc, uint32_t target) {
    if (!(target & 3u)) return 0;
    psx_address_error(c, target, pc, PSX_EXC_ADEL);
    return 1;
}

/* MTC0 rd, value at pc; next is the PC of the instruction after it in
 * execution order. Non-zero: an interrupt moved control, leave. */
static inline int psx_gen_mtc0(CPUState *c, uint32_t rd, uint32_t value, uint32_t next) {
    uint32_t sr, cause;
    if (rd == PSX_COP0_CAUSE)
        c->cop0[PSX_COP0_CAUSE] = (c->cop0[PSX_COP0_CAUSE] & ~0x300u) | (value & 0x300u);
    else
        c->cop0[rd & 31u] = value;
    if (rd != PSX_COP0_STATUS && rd != PSX_COP0_CAUSE) return 0;
    g_psx_exc.attention = 1;
    sr = c->cop0[PSX_COP0_STATUS];
    cause = c->cop0[PSX_COP0_CAUSE];
    if (!(sr & cause & 0x300u) || !(sr & 1u)) return 0;
    return psx_gen_check(c, next);
}

static inline void psx_gen_rfe(CPUState *c) {
    uint32_t sr = c->cop0[PSX_COP0_STATUS];
    c->cop0[PSX_COP0_STATUS] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
}

/* COP2 at pc. A command word runs on the GTE and charges its latency.
 * MFC2 and CFC2 wait for the command in flight and make the register read
 * the load in flight (the value goes to *out; the caller writes rt unless
 * it is r0). MTC2 and CTC2 wait for the command first. LWC2 and SWC2 raise
 * the address error at a misaligned address, else wait for the command
 * and move one GTE data register. Non-zero: leave the routine (an address
 * error; a module prelude also leaves where the host must run the
 * instruction). */
static inline int psx_gen_cop2(CPUState *c, uint32_t pc, uint32_t command) {
    (void)pc;
    psx_hle_gte_execute(c, command & 0x1FFFFFFu);
    return 0;
}

static inline int psx_gen_mfc2(CPUState *c, uint32_t pc, uint32_t rd, uint32_t rt, uint32_t *out) {
    (void)pc;
    psx_gte_read(c, rt);
    *out = gte_read_data(c, rd);
    return 0;
}

static inline int psx_gen_cfc2(CPUState *c, uint32_t pc, uint32_t rd, uint32_t rt, uint32_t *out) {
    (void)pc;
    psx_gte_read(c, rt);
    *out = gte_read_ctrl(c, rd);
    return 0;
}

static inline int psx_gen_mtc2(CPUState *c, uint32_t pc, uint32_t rd, uint32_t v) {
    (void)pc;
    psx_gte_stall(c);
    gte_write_data(c, rd, v);
    return 0;
}

static inline int psx_gen_ctc2(CPUState *c, uint32_t pc, uint32_t rd, uint32_t v) {
    (void)pc;
    psx_gte_stall(c);
    gte_write_ctrl(c, rd, v);
    return 0;
}

static inline int psx_gen_lwc2(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt) {
    if (psx_gen_misaligned(c, addr, 3u, pc, PSX_EXC_ADEL)) return 1;
    psx_gte_stall(c);
    gte_write_data(c, rt, psx_cyc_lwc2_read(c, addr));
    return 0;
}

static inline int psx_gen_swc2(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt) {
    uint32_t v;
    if (psx_gen_misaligned(c, addr, 3u, pc, PSX_EXC_ADES)) return 1;
    psx_gte_stall(c);
    v = gte_read_data(c, rt);
    g_debug_last_store_pc = pc;
    psx_ram_store(c, addr, v, 4u);
    return 0;
}

/* Guest time now while the plain deferred batch is open and a flush would
 * service nothing (no accumulator, no replay or conservative stepping,
 * the batch short of the device deadline): such a flush would only move
 * the batch into the count, so the multiply unit's stamp and wait can be
 * worked out without it (unscaled, so a latency is its own charge). 0: not
 * so (the caller takes the full road). The open limit says most of it:
 * only a deferred routine's charge on the plain unscaled road with no
 * accumulator sets it, and whatever ends one of those (the routine's
 * batch closing, an accumulator registered, a new scale) closes it. The
 * replay and conservative switches may flip while it stays open. */
static inline uint64_t psx_gen_quiet_now(void) {
    const uint64_t now = g_psx_clock.cycle_count + g_psx_clock.batch;
    if ((g_psx_clock.batch_limit != 0xFFFFFFFFu) | (g_psx_bus_replaying != 0) | (g_psx_clock.step_conservative != 0) |
        (now >= g_psx_clock.next_service_cycle))
        return 0;
    return now;
}

/* MULT, MULTU, DIV, DIVU: the unit is ready latency cycles from now. */
static inline void psx_gen_muldiv_set(CPUState *c, uint32_t latency) {
    const uint64_t now = psx_gen_quiet_now();
    if (!now) {
        psx_muldiv_set(c, latency);
        return;
    }
    c->muldiv_ready_cycle = now + latency;
}

/* The wait of psx_gen_muldiv_stall with now as psx_gen_quiet_now gave it
 * (not 0); credit 0 when the caller knows no credit runs, so the wait
 * eats into none. 0: worked out without a flush; 1: it took the full
 * road. */
static inline int psx_gen_muldiv_wait(CPUState *c, uint64_t now, int credit) {
    const uint32_t w = psx_gen_muldiv_wait_cycles(c, now);
    if (!w) return 0;
    if (w == PSX_GEN_WAIT_FULL) {
        psx_muldiv_stall(c);
        return 1;
    }
    if (credit) psx_cyc_muldiv_wait_eats_credit(c, w);
    g_psx_clock.batch += w;
    return 0;
}

/* MFHI, MFLO: wait for the unit. The last cycle of a wait overlaps the
 * reading instruction's own; a longer wait eats into the load credit
 * running and, while it stays short of the device deadline, joins the
 * batch (the count the advance would reach, servicing nothing). */
static inline void psx_gen_muldiv_stall(CPUState *c) {
    const uint64_t now = psx_gen_quiet_now();
    if (!now) {
        psx_muldiv_stall(c);
        return;
    }
    (void)psx_gen_muldiv_wait(c, now, 1);
}

/* psx_gen_muldiv_set and psx_gen_muldiv_stall with the routine's quiet
 * state: worked out without a flush they keep it (a wait joins the batch
 * and eats into no credit under a plain state, which says none runs);
 * the full roads may call out and end it. */
static inline void psx_gen_muldiv_set_at(CPUState *c, uint32_t latency, uint32_t *quiet) {
    const uint64_t now = psx_gen_quiet_now();
    if (!now) {
        *quiet = 0;
        psx_muldiv_set(c, latency);
        return;
    }
    c->muldiv_ready_cycle = now + latency;
}

static inline void psx_gen_muldiv_stall_at(CPUState *c, uint32_t *quiet) {
    const uint64_t now = psx_gen_quiet_now();
    const uint32_t q = *quiet;
    if (!now) {
        *quiet = 0;
        psx_muldiv_stall(c);
        return;
    }
    /* A wait eats into the credit a credit state says runs: that state
     * no longer holds. One that eats all of it leaves no credit running
     * (the wait is made below, or else the full road ends the state). */
    if ((int32_t)q < 0 && now + 1u < c->muldiv_ready_cycle)
        *quiet = (q & 0xFFFF0000u) == PSX_GEN_CREDIT && c->muldiv_ready_cycle - now >= (q & 0xFFu) ? PSX_GEN_PLAIN : 0u;
    /* A plain state says no credit runs. */
    if (psx_gen_muldiv_wait(c, now, (int32_t)q <= 0)) *quiet = 0;
}

/* SYSCALL at pc. Non-zero: leave with the PC slot as it was left. */
static inline int psx_gen_syscall(CPUState *c, uint32_t pc) {
    psx_cyc_batch_flush();
    c->pc = pc;
    if (psx_syscall(c)) return 1;
    c->pc = 0;
    return 0;
}

/* An overflow trap at pc (for a generator that checks ADD, ADDI, SUB). */
static inline void psx_gen_overflow(CPUState *c, uint32_t pc) {
    c->pc = pc;
    psx_arith_overflow(c);
}

/* A test whose true side is a rare road (a copy on host locals leaving):
 * said so, the compiler keeps the copy's own roads the hot ones, however
 * many branches they hold. */
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_GEN_RARE(x) __builtin_expect(!!(x), 0)
#else
#define PSX_GEN_RARE(x) (x)
#endif

/* psx_gen_loop_load while a load's credit runs on register cr (the
 * state a copy on host locals carries): the load's step overlaps that
 * credit and ends it, as psx_gen_load_run_at makes it under such a state.
 * 0: the load takes another road, nothing done. */
static inline int psx_gen_loop_load_on(CPUState *c, uint32_t addr, uint32_t rt, uint32_t luses, uint32_t *out,
                                       uint32_t width, uint32_t n, uint32_t rest, uint32_t uses0, uint32_t first,
                                       uint64_t *batch, uint32_t cr, uint32_t z0) {
    if (!psx_gen_loop_load(c, addr, rt, luses, out, width, n, rest, uses0, first, batch, z0)) return 0;
    /* The load of rt itself set rt's credit anew. */
    if (cr != rt) c->ld_credit[cr] = 0;
    --*batch;
    return 1;
}

/* psx_gen_loop_load made again by a copy on host locals with nothing
 * between that changes a credit, the index or the pending load: every one
 * it sets already stands as it sets it, so only the address test, the
 * value, the first step of its run (free while the credit of index 0
 * lasts, which it counts down) and the other cycles are left (cycles:
 * what psx_gen_loop_load adds when that step is free, the translator's
 * sum). The
 * load's base register is not r0 (its read would clear that credit). 0:
 * the load takes another road, nothing done. */
static inline int psx_gen_loop_load_again(CPUState *c, uint32_t addr, uint32_t *out, uint32_t width,
                                          uint32_t cycles, uint64_t *batch, uint32_t z0) {
    if ((addr & (width - 1u)) || (addr & 0x1F800000u)) return 0;
    if (!z0 && c->ld_credit[0])
        c->ld_credit[0]--;
    else
        cycles++;
    *out = width == 4u ? psx_cyc_ram_word_aligned(addr) : psx_cyc_ram_half_aligned(addr);
    *batch += cycles;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
