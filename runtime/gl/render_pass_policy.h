/* The policy kernel of render passes: small pure functions over records the
 * caller owns. How many in-between phases a window can afford and which,
 * the running cost of one pass, generation slots and the captures to
 * blend, the stores a pass may make (the memory bus's answer while guest
 * time is frozen), whether a VRAM write outside the pass rectangle is
 * allowed, journaled or refused, and the CPU half of the VRAM write
 * journal. Times are host performance-counter ticks; phases are Q16
 * fractions of a window (65536 = 1.0). Plain C99. */
#ifndef PSX_RENDER_PASS_POLICY_H
#define PSX_RENDER_PASS_POLICY_H

#include <stdint.h>

#include "core/render_pass_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many phases come out of one plan. */
#define RENDER_PASS_PLAN_MAX 16u

/* One window to plan passes for. */
typedef struct RenderPassPlan {
    double anchor;        /* a time at which the schedule presents a target frame */
    double target_period; /* > 0: distance between two target presents */
    double window_start;  /* source time at which the window begins */
    double window_length; /* > 0 */
    double cost_estimate; /* expected ticks of one pass, 0 while unmeasured */
    double budget;        /* ticks passes may use here; negative: no limit */
    uint32_t phase_limit; /* > 0: the most phases the caller can hold */
} RenderPassPlan;

/* The running cost of one pass: cold under three samples, then an
 * average, cold again at each rewarm. */
typedef struct RenderPassCost {
    double estimate;
    double first[3];
    uint32_t samples;            /* 0..3 */
    uint32_t alloc_skips;        /* allocating passes ignored in a row */
    uint32_t plans_since_rewarm;
    uint32_t rewarm_interval;    /* in plans; 0 means 30 */
    double estimate_before_rewarm; /* 0 when none is pending */
} RenderPassCost;

#define RENDER_PASS_JOURNAL_ENTRIES 64

/* The CPU half of the VRAM write journal: the words under each journaled
 * rectangle as they were before the pass wrote there. Buffers grow and
 * are kept between passes until render_pass_journal_free. */
typedef struct RenderPassJournal {
    int32_t count;
    int32_t x[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t y[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t w[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t h[RENDER_PASS_JOURNAL_ENTRIES];
    uint16_t *saved[RENDER_PASS_JOURNAL_ENTRIES];
    int64_t capacity[RENDER_PASS_JOURNAL_ENTRIES]; /* in 16-bit words */
} RenderPassJournal;

/* Writes up to RENDER_PASS_PLAN_MAX ascending phases (1..65535) and
 * returns how many; found (may be null) gets the candidates before the
 * budget. */
int render_pass_plan_phases(const RenderPassPlan *plan, int32_t *phases, uint32_t *found);
double render_pass_budget(double idle, double pass, double window, double fraction);

void render_pass_cost_add(RenderPassCost *cost, double ticks, int allocated);
double render_pass_cost_estimate(const RenderPassCost *cost);
/* Counts one plan; 1 asks the caller to plan again with no estimate. */
int render_pass_cost_note_plan(RenderPassCost *cost);
double render_pass_ema(double old, double sample);

/* The two captures around a phase (a fraction of the window) and the
 * blend weight t between them; phases are ascending Q16 values. */
int render_pass_select(const uint32_t *phases, uint32_t count, double phase, uint32_t *a, uint32_t *b, float *t);
int render_pass_gen_select(const uint32_t *phases, uint32_t count, double phase, uint32_t *a, uint32_t *b,
                           float *t);
int render_pass_gen_select_mode(const uint32_t *phases, uint32_t count, double phase, int hold, uint32_t *a,
                                uint32_t *b, float *t);

/* Generation slots (at most 32): the slot to write next, never the
 * current one; and the oldest slot of a mask. -1 when there is none. */
int render_pass_generation_write(int current, uint32_t valid_mask, const uint64_t *order, uint32_t count);
int render_pass_generation_oldest(uint32_t mask, const uint64_t *order, uint32_t count);
int render_pass_gen_flip_matches(int flip_shown, int slot_x, int slot_y, int slot_path, int slot_w, int slot_h,
                                 int cur_x, int cur_y, int cur_path, int cur_w, int cur_h);
/* 1 when a stored pair is at most 24 frames old. */
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint32_t vblank_cycles);

/* A guest store made while a pass runs: performed into the target's RAM,
 * scratchpad or device write (-1), or the class it is dropped as
 * (PSX_RP_DROP_*). */
int render_pass_store_to(const PsxRenderPassStoreCtx *target, uint32_t address, uint32_t value, uint32_t width);
/* The same answer for a physical device address, performing nothing. */
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);

enum { RENDER_PASS_VRAM_ALLOW = 0, RENDER_PASS_VRAM_JOURNAL = 1, RENDER_PASS_VRAM_REFUSE = 2 };
/* Clips the write rectangle in place, then decides. */
int render_pass_vram_policy(const RenderPassJournal *journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int journal_allowed, int *x, int *y, int *w, int *h);
int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int pitch, int x, int y, int w,
                            int h);
/* Writes every entry back, newest first, and empties the journal. */
void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int pitch);
void render_pass_journal_free(RenderPassJournal *journal);

#ifdef __cplusplus
}
#endif

#endif
