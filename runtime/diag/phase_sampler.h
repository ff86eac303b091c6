/* The execution phase sampler: a host thread, run only while the
 * recorders are on (diag_recorders.h, that is while the debug server
 * runs), that samples about once per millisecond which kind of code the
 * emulation thread is executing (interpreter, native overlay routine,
 * statically recompiled code, a GPU command) and whether it is inside an
 * exception handler. It keeps per-second counts for the last 64 seconds
 * and two hot-address tables (native overlay routines, recompiled
 * functions). It only reads what the execution core publishes and never
 * stops the emulation thread; the phase commands read the tables without
 * locks. */
#ifndef PSX_PHASE_SAMPLER_H
#define PSX_PHASE_SAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PHASE_SAMPLER_SECONDS 64u
#define PHASE_HOT_SLOTS 4096u
#define PHASE_HOT_PROBES 16u

typedef struct PhaseBucket {
    uint64_t sec; /* the second the bucket holds */
    uint32_t total, interp, native, statics, gpu, exc;
} PhaseBucket;

typedef struct PhaseHotTable {
    uint32_t addr[PHASE_HOT_SLOTS];
    uint64_t cnt[PHASE_HOT_SLOTS];
    uint64_t drops;
} PhaseHotTable;

typedef struct PhaseTotals {
    uint64_t samples_all, interp_all, native_total, static_total;
} PhaseTotals;

/* Starts the thread (once); 1 when it runs. */
int phase_sampler_start(void);
/* Stops and joins the thread; safe when it never started. */
void phase_sampler_stop(void);
/* Stops the thread and forgets every sample. */
void phase_sampler_reset(void);
int phase_sampler_running(void);

/* One sample at the given millisecond tick (the thread's step). */
void phase_sampler_sample(uint64_t tick_ms);
/* Counts up address in the table (h = (address >> 2) x 0x9E3779B1, 16
 * probes); a table whose 16 probed slots hold other addresses counts a
 * drop. 0 is not inserted. */
void phase_hot_insert(PhaseHotTable *t, uint32_t address);

/* The 64 buckets (indexed by second AND 63), the totals and the native
 * (0) or static (1) hot table. */
const PhaseBucket *phase_sampler_buckets(void);
PhaseTotals phase_sampler_totals(void);
const PhaseHotTable *phase_sampler_hot(int which);

#ifdef __cplusplus
}
#endif

#endif
