/* Interpreted spans and precise slices: guest code run under the
 * interpreter on request instead of through the normal dispatch. A span
 * re-executes [start, end) for render passes; a precise slice runs the next
 * block interpreted so a due interrupt is taken at the exact instruction.
 * Main thread only. */
#ifndef PSX_INTERP_SPANS_H
#define PSX_INTERP_SPANS_H

#include <stdint.h>

#include "core/exceptions.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

enum {
    PSX_SPAN_PC_ZERO = 1,
    PSX_SPAN_LEFT = 2,
    PSX_SPAN_BAIL = 3,
    PSX_SPAN_BUDGET = 4,
    PSX_SPAN_NOT_RUN = 5,
    PSX_SPAN_BAD_ARGS = 6,
    PSX_SPAN_BAD_RETURN = 7
};

/* The last span failure (32 bytes); success does not clear it. */
typedef struct PsxSpanFailure {
    uint32_t code;
    uint32_t pc;
    uint32_t start;
    uint32_t end;
    uint32_t ra;
    uint32_t detail;
    uint64_t insns;
} PsxSpanFailure;

/* Runs [start, end) until control arrives at end: 1, or 0 with the failure
 * record filled. Calls out of the range go through the dispatch loop. */
int dirty_ram_run_span(struct CPUState *ctx, uint32_t start, uint32_t end, uint32_t max_insns);
void dirty_ram_span_get(uint32_t *lo_out, uint32_t *hi_out);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(PsxSpanFailure *out);
/* 1 when the physical address lies in the active span. */
int dirty_ram_span_contains(uint32_t phys);

/* Precise slices: what the slices did, for the debug server and the
 * end-of-run line. 1 while a slice runs is g_psx_exec.precise_mode
 * (core/exceptions.h): calls are then not offloaded. */
enum { PSX_SLICE_BLOCK_END = 1, PSX_SLICE_UNSUPPORTED = 2, PSX_SLICE_BAIL = 3, PSX_SLICE_CAP = 4 };
#define PSX_SLICE_INSN_CAP 200000u
typedef struct PsxSliceStats {
    uint64_t fired;
    uint64_t irq_taken;
    /* The last slice: whether an interrupt was deliverable as it began,
     * its first PC, word and block, the status, interrupt status and mask
     * it began with, and the register its end committed a load into. */
    uint32_t entry_deliverable;
    uint32_t last_first_pc;
    uint32_t last_first_insn;
    uint32_t last_block;
    uint32_t last_sr;
    uint32_t last_istat;
    uint32_t last_imask;
    uint32_t last_committed;
    /* How it ended: where, why (PSX_SLICE_*), after how many instructions,
     * whether one was wanted, and whether the stop PC is dispatchable,
     * dirty and in the game's text. */
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t exit_iter;
    uint32_t exit_want;
    uint32_t exit_dispatchable;
    uint32_t exit_dirty;
    uint32_t exit_in_text;
} PsxSliceStats;
const PsxSliceStats *psx_slice_stats(void);
/* 1 when PSX_PRECISE_SLICE turned slices on. */
int psx_precise_slice_enabled(void);

/* Reads PSX_PRECISE_SLICE once ("1" exactly turns slices on); returns the
 * variable's text or null. */
const char *psx_precise_slice_init_from_env(void);
/* 1 when the block at pc ran precisely (PC slot = where it stopped), 0 when
 * the caller should run its native code. */
int psx_slice_block_impl(struct CPUState *ctx, uint32_t pc, uint32_t budget, int force);

#ifdef __cplusplus
}
#endif

#endif
