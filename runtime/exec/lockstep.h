/* Lockstep comparison of native and interpreted code. Native code runs
 * with its guest memory traffic recorded; the interpreter then re-runs the
 * same code from a copy of the CPU context taken before it, every load
 * answered from the recording, and its stores, registers and PC are
 * compared with what the native code did. One recorder serves three users:
 * block lockstep (generated code's block leaders), function lockstep (a
 * function's entry to its exit) and the overlay loader's shadow runs. The
 * memory bus calls the two hooks on every guest access; exception delivery
 * reports its entries. Main thread only. */
#ifndef PSX_LOCKSTEP_H
#define PSX_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* What the recorder does with guest accesses. */
enum { LS_MODE_OFF = 0, LS_MODE_RECORD = 1, LS_MODE_REPLAY = 2 };
/* The recorder's mode (LS_MODE_*) and whether a replay runs (guest time
 * then takes the careful path): the interpreter tests both on its fast
 * road's entry and at every call it hands on. */
typedef struct PsxLockstepFlags {
    int32_t mode;
    int32_t replay_active;
} PsxLockstepFlags;
extern PsxLockstepFlags g_ls;

/* Every guest access: width in bytes. In record mode the access is
 * appended; in replay mode a load gets the recorded value and a store is
 * compared with the recorded one. */
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);
/* An exception handler is being entered. */
void ls_note_exception_entry(void);

/* While set (the dirty-RAM code is being observed) no block recordings
 * start. */
void ls_set_dirty_observe(int on);

/* --- Shadow runs of the overlay loader. --- */
/* 1 when a recording started; 0 while anything else records or replays. */
int ls_shadow_record_begin(void);
/* Ends the recording: 1 when it can be replayed. */
int ls_shadow_record_end(uint32_t *count_out, int *saw_exception_out);
/* 1 when the replay started (the recording is complete and replayable). */
int ls_shadow_replay_begin(void);
/* Ends the replay: 1 when it matched and consumed every recorded entry.
 * The outputs (each may be null) get the cursor and the first mismatch. */
int ls_shadow_replay_end(uint32_t *consumed_out, uint32_t *kind_out, uint32_t *pc_out, uint32_t *address_out,
                         uint32_t *actual_out, uint32_t *expected_out);
void ls_shadow_abort(void);

/* Mismatch kinds of a replay. */
enum { LS_MISMATCH_NONE = 0, LS_MISMATCH_READ = 1, LS_MISMATCH_WRITE_ADDR = 2, LS_MISMATCH_WRITE_VALUE = 3 };

void ls_suppress_begin(void);
void ls_suppress_end(void);
/* Nested suppressions of recording (host work between guest accesses). */
int ls_suppress_depth(void);

/* --- Block and function lockstep (generated code, debug server). --- */
/* Frame windows [lo, hi]; hi = 0 switches the check off. */
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
/* Generated code at a basic-block leader. */
void ls_at_leader(uint32_t pc, struct CPUState *ctx);
/* Generated code at a function's entry (flag: the function may be
 * checked) and at its exit (ctx with the PC slot at the return; ok: the
 * function left normally). */
void ls_func_enter(uint32_t pc, int flag);
void ls_func_exit(uint32_t pc, struct CPUState *ctx, int ok);
/* The divergence reports as one JSON object each; the length written, 0
 * when the buffer cannot hold even an empty report. */
int ls_get_diverge_json(char *buffer, int size);
int ls_get_func_json(char *buffer, int size);

/* Entries a recording holds; trace excerpt length of a divergence. */
#define LS_TRACE_CAP 65536u
#define LS_DIV_TRACE_CAP 48u
/* Instruction caps of the block and function replays. */
#define LS_BLOCK_REPLAY_CAP 512u
#define LS_FUNC_REPLAY_CAP 250000u

typedef struct LsTraceEntry {
    uint8_t is_write;
    uint8_t size;
    uint32_t address;
    uint32_t value;
} LsTraceEntry;

/* Diagnostics: the recording and the counters of the two checks. */
uint32_t ls_trace_count(void);
int ls_trace_overflowed(void);
/* Copies entry index of the current recording; 0 past its end. */
int ls_trace_entry(uint32_t index, LsTraceEntry *out);
uint64_t ls_blocks_checked(void);
typedef struct LsFuncCounters {
    uint64_t checked, skipped_irq, overflow, unhandled, conflict, disabled;
} LsFuncCounters;
void ls_func_counters(LsFuncCounters *out);
/* Everything back to off: no recording, replay, suppression, window,
 * divergence or count. */
void ls_reset(void);

#ifdef __cplusplus
}
#endif

#endif
