/* The shadow comparison of native overlay routines: a routine is run by
 * the interpreter for real and replayed natively on a copy of the context
 * with its memory traffic answered from the interpreter's recording; a
 * difference gates the routine (and blacklists it when its native code
 * tried to switch guest threads or stored a wrong value or to a wrong
 * address) and is recorded for the debug server.
 * Main thread only; the dispatch road calls in here, so it is C-style. */
#ifndef PSX_OVERLAY_SHADOW_H
#define PSX_OVERLAY_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Passes after which a routine is no longer compared (without a filter). */
#define PSX_SHADOW_PASS_LIMIT 32u
#define PSX_SHADOW_RECORDS 512u
#define PSX_SHADOW_RECORDS_PER_ADDR 16u
/* Continuation steps a native replay may take before it is cut off. */
#define PSX_SHADOW_STEP_CAP 8192u

/* Difference kinds, in the order the contexts are compared. */
enum {
    PSX_SHADOW_PC = 1,
    PSX_SHADOW_GPR = 2,
    PSX_SHADOW_HI = 3,
    PSX_SHADOW_LO = 4,
    PSX_SHADOW_COP0 = 5,
    PSX_SHADOW_GTE_DATA = 6,
    PSX_SHADOW_GTE_CTRL = 7,
    PSX_SHADOW_MULDIV_READY = 8,
    PSX_SHADOW_GTE_READY = 9,
    PSX_SHADOW_LD_CREDIT = 10,
    PSX_SHADOW_LD_INDEX = 11,
    PSX_SHADOW_LD_PREV = 12,
    PSX_SHADOW_LD_PENDING = 13,
    PSX_SHADOW_LD_PENDING_CREDIT = 14,
    PSX_SHADOW_CYCLES = 15,
    PSX_SHADOW_INCOMPLETE = 16,
    /* The replay's stores differ from the recorded ones: a wrong value, a
     * wrong address, or a recorded store the native code never made. */
    PSX_SHADOW_STORE_MISMATCH = 17,
    PSX_SHADOW_THREAD_SWITCH = 18
};

typedef struct PsxShadowRecord {
    uint64_t seq; /* the shadow call count */
    uint32_t addr;
    uint32_t kind;
    int32_t index;
    uint64_t cycle_native; /* both counted from the common start */
    uint64_t cycle_interp;
    uint32_t trace_ops;
    uint32_t replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc;
    uint32_t trace_addr;
    uint32_t trace_expected;
    uint32_t trace_actual;
    int32_t reg; /* kind 2, else -1 */
    uint32_t reg_native;
    uint32_t reg_interp;
    int32_t hi;
    int32_t lo;
    int64_t ram_off; /* always -1 */
    uint32_t ram_native;
    uint32_t ram_interp;
} PsxShadowRecord;

/* --- Called by overlay dispatch. --- */
int overlay_shadow_diff_mode(void);
/* The physical filter address, 0 = every routine. */
uint32_t overlay_shadow_diff_addr(void);
/* The candidate whose native replay runs now, or -1. */
int32_t overlay_shadow_replaying_candidate(void);
/* Runs the comparison of candidate ci at pc; the context keeps the
 * interpreted result. */
void overlay_shadow_run(struct CPUState *ctx, int32_t ci, uint32_t pc);

/* --- What the comparison asks of the candidate table. --- */
uint32_t overlay_loader_shadow_cand_addr(int32_t ci);
/* Calls the routine under the module flush protocol. */
void overlay_loader_shadow_call_cand(int32_t ci, struct CPUState *ctx);
/* A match: passes +1, up to the limit. */
void overlay_loader_shadow_pass(int32_t ci);
/* A divergence: passes 0 and the gated flag set. */
void overlay_loader_shadow_gate(int32_t ci);
/* The routine is never run natively again; `why` names the divergence in
 * the loader's message. */
void overlay_loader_shadow_blacklist(int32_t ci, const char *why);
uint32_t overlay_loader_shadow_passes(int32_t ci);
int overlay_loader_shadow_gated(int32_t ci);

/* --- Diagnostics. --- */
void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *detail_addr);
/* Copies record i; 0 past the end. */
int overlay_shadow_record_at(uint32_t i, PsxShadowRecord *out);
uint32_t overlay_shadow_record_count(void);
typedef struct PsxShadowCounters {
    uint64_t calls, divergences, skipped_dev;
    uint32_t escapes, escapes_native;
} PsxShadowCounters;
void overlay_shadow_counters(PsxShadowCounters *out);
/* JSON into a caller buffer: the length written. */
int overlay_loader_dump_shadow(char *buffer, int size);
int overlay_loader_dump_shadow_detail(char *buffer, int size);
/* Forgets every record, counter and the detail capture (tests). */
void overlay_shadow_reset(void);

#ifdef __cplusplus
}
#endif

#endif
