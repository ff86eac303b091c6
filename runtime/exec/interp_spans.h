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

/* Precise slices. */
extern uint32_t g_psx_precise_slice;
/* g_psx_exec.precise_mode (core/exceptions.h) is 1 while a slice runs:
 * calls are then not offloaded. */
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_sr;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_committed;
enum { PSX_SLICE_BLOCK_END = 1, PSX_SLICE_UNSUPPORTED = 2, PSX_SLICE_BAIL = 3, PSX_SLICE_CAP = 4 };
#define PSX_SLICE_INSN_CAP 200000u
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_want;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;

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
