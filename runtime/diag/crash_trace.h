/* Crash handlers and the last-run report. Every ending of the process (a
 * normal exit, a stop signal, a crash signal, a fatal halt) leaves one
 * whole "psx_last_run_report.json" in the diagnostics folder: the folder
 * "diagnostics" beside the executable's writable files (the executable's
 * folder until the host names its writable folder), never the working
 * folder. The file is published by a temporary file, fsync and rename with
 * mode 0600, so a reader sees either the previous report or a whole new
 * one; a crash while the native stack is walked leaves the checkpoint
 * version (its "native_stack" is null).
 *
 * Stop signals (SIGINT, SIGTERM, SIGHUP) only record their origin and
 * raise a stop request, which the VBlank reads every frame, and write a
 * byte into a self-pipe that wakes a main thread waiting in poll() (the
 * fatal halt's serving loop); the main loop then shuts down normally. Until a main loop serves stop
 * requests, a stop signal writes the report and ends the process by the
 * signal, as an unhandled one would. Crash signals (SIGSEGV, SIGBUS,
 * SIGILL, SIGFPE, SIGABRT) run on an alternate stack, write the report
 * with async-signal-safe code and re-raise the signal, so the exit status
 * shows it. */
#ifndef PSX_CRASH_TRACE_H
#define PSX_CRASH_TRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_LAST_RUN_REPORT_NAME "psx_last_run_report.json"

/* Main thread, once, early: the handlers, the at-exit report, the module
 * table and the diagnostics folder beside the executable. */
void psx_crash_trace_install_handlers(void);
/* Records why the process is ending (static text; null is ignored). */
void psx_crash_trace_set_exit_origin(const char *origin);
const char *psx_crash_trace_exit_origin(void);
/* Writes the last-run report with the reason (null or empty: "(unknown)").
 * 1 when the final version was published, 0 when no folder is known or
 * the file could not be written. */
int psx_crash_trace_dump(const char *reason);

/* The diagnostics folder becomes writable_dir/diagnostics (created, mode
 * 0700, when a report is written); null or empty leaves no folder, and
 * then nothing is written. Main thread, before the session. */
void psx_crash_trace_set_writable_dir(const char *writable_dir);
/* The diagnostics folder ("" before install and without a writable dir). */
const char *psx_crash_trace_folder(void);
/* folder/name into buf; 1 when it fits and a folder is known. */
int psx_crash_trace_path(const char *name, char *buf, size_t cap);
/* The build identity written into the report's "build". */
void psx_crash_trace_set_build(const char *identity);

/* Stop requests of SIGINT, SIGTERM and SIGHUP. */
int psx_crash_trace_stop_requested(void);
/* The read end of the self-pipe a stop signal writes a byte into (-1
 * before install): the fatal halt's serving loop waits in poll() on it. */
int psx_crash_trace_stop_fd(void);
/* A main loop that services stop requests says so (1); 0 gives the stop
 * signals back their ending of the process. A second stop signal while
 * the first is unanswered ends the process that way too. */
void psx_crash_trace_serve_stops(int on);

/* The fatal reason: null until the first fatal event (a crash signal or a
 * fatal halt). The freeze watchdog reads it. */
extern const char *volatile g_psx_fatal_reason;
/* The fatal halt's report: the first call records the reason (replacing
 * any), writes the report and the fatal freeze dump; later calls do
 * nothing. 1 when this call was the first. */
int psx_crash_trace_fatal(const char *reason);

/* Publishes data as folder/name: this process's temporary file (mode
 * 0600, created new), fsync when sync is non-zero, rename. Safe in a
 * signal handler. 1 when published; 0 without a folder or on failure. */
int psx_crash_trace_publish(const char *name, const void *data, size_t len, int sync);

/* Copies guest bytes from the scratchpad or main RAM; the count copied
 * (0 when the address is in neither). */
int crash_peek_guest(uint32_t addr, uint8_t *dst, int len);

/* What the report learns from guest execution, which sits above the
 * diagnostics: installed before main (null members read as 0). The
 * functions only read globals, so the crash handlers may call them. */
/* The bail ledger and the return-address tripwire as the freeze files show
 * them: the most frequent bail (expected return, wild PC, the two stack
 * pointers), the first one, and the tripwire's latch. */
typedef struct PsxBailLedgerView {
    uint32_t top_site_ra, top_wild_pc, top_site_sp, top_guest_sp;
    uint64_t top_count;
    uint32_t unique_keys;
    uint32_t first_site_ra, first_wild_pc, first_frame, first_in_exc;
    uint32_t tw_latched, tw_site, tw_pc, tw_prev_ra, tw_frame, tw_in_exc, tw_sp;
} PsxBailLedgerView;
typedef struct PsxCrashExecReaders {
    const char *(*autocompile_degraded_reason)(void);
    const uint64_t *dirty_insns_run;
    const uint64_t *dirty_blocks_run; /* the freeze files' dirty_ram_blocks */
    /* The interpreter's interrupt pump: checks and the widest gap. */
    const uint64_t *dirty_pump_count;
    const uint64_t *dirty_pump_max_gap_insns;
    /* Call bails started, resolved and flattened, and the ledger. */
    const uint64_t *bail_first, *bail_resolved, *bail_flattened;
    void (*bail_ledger)(PsxBailLedgerView *out);
    /* The host's presents: slow ones, and vsync switched off for them. */
    const unsigned *present_slow_count;
    const int *present_vsync_disabled;
} PsxCrashExecReaders;
void psx_crash_trace_set_exec_readers(const PsxCrashExecReaders *readers);
/* The installed readers, or null; safe in a signal handler. */
const PsxCrashExecReaders *psx_crash_trace_exec_readers(void);

#ifdef __cplusplus
}
#endif

#endif
