/* The fallback interpreter: one R3000A instruction at a time on the CPU
 * context, with the cycle model, memory functions and exception rules that
 * generated code uses. Driven by the dirty-RAM dispatch, the interpreted
 * spans and precise slices, and the lockstep replays. Main thread only. */
#ifndef PSX_FALLBACK_INTERP_H
#define PSX_FALLBACK_INTERP_H

#include <stdint.h>

#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "widescreen/ws_site_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* One bit per word of 8 MiB: word index phys >> 7, bit (phys >> 2) & 31. */
#define PSX_DIRTY_RAM_PC_BITMAP_WORDS 65536u

/* The interpreter's running record, read and written by the interpreter's
 * loops, the dirty-RAM dispatch, the spans and the lockstep replays.
 * Keep the instruction count off the first place: there the block loop's
 * code came out 7 million host instructions slower over game-ir's 60
 * frames. */
typedef struct PsxInterpState {
    /* Pump accounting, kept by every interrupt check the interpreter makes
     * (read by the diagnostics): checks made, the widest gap between two in
     * instructions, and the instruction count at the last one. */
    uint64_t pump_count;
    uint64_t pump_max_gap_insns;
    uint64_t pump_last_insns;
    /* Instructions interpreted (all time); the interrupt pump measures its
     * gaps with it. */
    uint64_t insns_run;
    /* The last instruction the interpreter refused; the driver clears
     * unsupported_seen before a run. aborts counts every refusal. */
    uint32_t unsupported_seen;
    uint32_t unsupported_pc;
    uint32_t unsupported_insn;
    const char *unsupported_reason;
    uint64_t aborts;
    /* What ran, over physical RAM: the PCs dispatched (all, and through
     * KUSEG, KSEG0 and KSEG1) and the words executed. The executed pages'
     * bitmap is the core's (g_dirty_ram.exec_page_bitmap, core/dirty_ram.h);
     * the memory bus forgets a page's bits when a store may have
     * overwritten its code. */
    uint32_t dispatch_pc_bitmap[PSX_DIRTY_RAM_PC_BITMAP_WORDS];
    uint32_t dispatch_seg_bitmap[3][PSX_DIRTY_RAM_PC_BITMAP_WORDS];
    uint32_t exec_pc_bitmap[PSX_DIRTY_RAM_PC_BITMAP_WORDS];
} PsxInterpState;
extern PsxInterpState g_interp;

/* How the last call made through the dispatch loop ended. */
enum { PSX_NL_BAIL = 11, PSX_NL_LEFT = 12, PSX_NL_RETURNED = 13 };
uint32_t interp_nl_exit_code(void);
/* Wait loops polling the interrupt controller have their rounds between
 * device events made at once, exactly as one by one (on, the default); off
 * runs every round (tests compare the two). */
void interp_set_poll_skip(int on);
/* The rounds made at once. */
uint64_t interp_poll_rounds_skipped(void);

/* Interprets word, fetched at pc. 0: fell through, the next PC is in
 * *next. Non-zero: control was transferred or the straight line ended; the
 * PC slot holds the next PC, or 0 when the run must end. */
int exec_one_fetched(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *next);
/* Runs the delay-slot instruction at pc (read from guest memory). A branch
 * or jump there is refused as unsupported. Non-zero when the slot itself
 * left the straight line (an exception, a syscall, a taken interrupt): the
 * branch then leaves the PC slot as the slot set it. */
int exec_delay_slot(struct CPUState *ctx, uint32_t pc);
/* Runs the pre-decoded block of game code at pc (at most limit
 * instructions outside delay slots, which take their transfer's count),
 * counting each instruction in g_interp.insns_run (added as the block
 * is left: what it calls out to sees the count at its start). -1: pc takes the
 * per-instruction road (exec_one_fetched) instead; nothing ran. Else as
 * exec_one_fetched for the block's last instruction, with *done the
 * instructions run outside delay slots. */
int interp_run_block(struct CPUState *ctx, uint32_t pc, uint32_t limit, uint32_t *next, uint32_t *done);
/* A run of the dispatch loop as chained blocks see it. */
typedef struct InterpChain {
    uint32_t cur; /* the PC the next block starts at */
    uint32_t n; /* instructions run outside delay slots before it */
    uint32_t ret; /* the return address that ends the run, or 0 */
    uint32_t ret_stop; /* ret when it bounds a block (word-aligned), else 0 */
    uint32_t chain_page; /* the page transfers go on within, or ~0u */
    /* What the blocks know of the load-delay state as the next one starts
     * (the interpreter's own; interp_run_chain sets it). */
    uint32_t known;
} InterpChain;
/* Runs the blocks from ch->cur, each bounded by the return address and
 * the instruction guard as the dispatch loop bounds them. After a block
 * that ends in a transfer within ch->chain_page, where the interrupt check
 * is quiet and nothing else of the loop's could stop the run or take the
 * target (no call bail, RFE escape or attention word, no native runner
 * live, the target not ret, no debug poll or guard due), it makes the
 * quiet check's counts and goes on at the target. Returns as
 * interp_run_block for the last block tried, with ch->cur its PC and
 * ch->n the instructions before it. */
int interp_run_chain(struct CPUState *ctx, InterpChain *ch, uint32_t *next, uint32_t *done);
/* Code the interpreter ran from may have changed (a store to such a page,
 * boot, a restore): a running block ends at its next instruction. */
void interp_blocks_code_changed(void);
/* Runs a callee through the dispatch loop; 0 with *next = ret when it
 * returned and the run continues after the call. */
int dispatch_nonlocal_call(struct CPUState *ctx, uint32_t target, uint32_t ret, uint32_t *next);
/* 0 when a native callee came back to ret with the caller's stack;
 * otherwise starts (or keeps) a call bail and returns 1. */
int psx_call_contract(struct CPUState *ctx, uint32_t ret, uint32_t sp);
/* The interrupt check at a call boundary: 1 when a bail runs or control
 * moved away from pc, else the PC slot is pc and 0. */
int dirty_ram_pump_boundary(struct CPUState *ctx, uint32_t pc, uint32_t site);

/* Code the interpreter ran from changed this many times (a counter that
 * only moves forward), for caches of what guest code holds. */
uint32_t interp_code_generation(void);

/* Guest-code site hooks (InterpSiteHooks, widescreen/ws_site_hooks.h):
 * the widescreen engine, which answers some instructions differently at
 * its cull sites, installs them while it has something to answer; null
 * otherwise, which is the interpreter's one test. */
const InterpSiteHooks *interp_site_hooks(void);
/* Installs hooks (null removes them), or says that what they answer
 * changed: every pre-decoded block is forgotten. */
void interp_set_site_hooks(const InterpSiteHooks *hooks);

/* The word at a guest code address, read without side effects. */
uint32_t interp_fetch_word(uint32_t pc);
/* The same with the RAM case inline, for the interpretation loops. */
static inline uint32_t interp_fetch_word_fast(uint32_t pc) {
    if ((pc & 0x1F800000u) == 0) {
        const uint8_t *b = g_psx_bus.ram + (pc & g_psx_ram_mask & ~3u);
        return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    return interp_fetch_word(pc);
}

#ifdef __cplusplus
}
#endif

#endif
