/* The function trace: which guest routines ran (a large ring of function
 * entries read by the exit trace and the crash report), and whether the
 * guest has reached the game's entry yet. */
#ifndef PSX_FNTRACE_H
#define PSX_FNTRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_FNTRACE_RING_LEN 4194304u

typedef struct PsxFnTraceEntry {
    uint32_t frame;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t a3;
    uint32_t s3;
    uint32_t sp;
} PsxFnTraceEntry;

/* Entries written so far. */
uint64_t fntrace_write_count(void);
/* Copies the entry with that sequence number; 0 when it is not held. */
int fntrace_entry_at(uint64_t seq, PsxFnTraceEntry *out);

struct CPUState;

/* A dispatch of pc (the dispatch loop's first act for every PC). */
void fntrace_record(struct CPUState *ctx, uint32_t pc);
/* The text translator's look at each function entry, called by
 * fntrace_record; installed only while it translates or captures, so the
 * entry costs one pointer test otherwise. */
typedef void (*psx_fn_entry_text_fn)(struct CPUState *ctx, uint32_t pc);
extern psx_fn_entry_text_fn g_fntrace_text_hook;
/* A dispatch whose segment differs from the routine's home segment. */
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);

/* Non-zero once the guest has reached the game's entry. */
int fntrace_is_game_started(void);
/* Save-state loading puts the started flag back. */
void fntrace_restore_game_started(int started);

struct CPUState;
/* A dispatch to pc: marks the game as started when pc is its entry. */
void fntrace_maybe_mark_game_started(struct CPUState *ctx, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
