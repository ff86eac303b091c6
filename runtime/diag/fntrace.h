/* The function trace, fed by the dispatcher on every guest function entry:
 * the dispatch tail (the last 128 entries), the stack-domain log (entries
 * that moved the stack pointer to another 64 KiB domain), the
 * function-entry ring of armed targets (read by the exit trace, the crash
 * report and the commands), whether the guest has reached the game's entry
 * yet, and the hand-offs to the text translator, the mod runtime and the
 * parity trace. Also the segment-miss log of dispatch targets found only
 * under another memory segment, and the parser of trace range lists.
 * Emulation thread only. */
#ifndef PSX_FNTRACE_H
#define PSX_FNTRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_FNTRACE_RING_LEN 4194304u
#define PSX_FNTRACE_ARM_MAX 32
#define PSX_DISP_TAIL_LEN 128u
#define PSX_SPDOM_LEN 512u
#define PSX_SEGMENT_MISS_LEN 4096u
#define PSX_SEGMENT_MISS_UNIQUE 1024u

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

typedef struct PsxDispTailEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
} PsxDispTailEntry;

typedef struct PsxSpDomainEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t thread; /* the current thread word (guest word at 0x108, followed) */
    uint32_t frame;
} PsxSpDomainEntry;

/* The dispatch tail (PSX_DISP_TAIL_LEN entries, entry seq at seq modulo
 * the length) and the stack-domain log (PSX_SPDOM_LEN entries); *seq, when
 * given, is the count written so far. */
const PsxDispTailEntry *fntrace_disp_tail(uint64_t *seq);
const PsxSpDomainEntry *fntrace_spdom_ring(uint64_t *seq);

/* Entries written so far. */
uint64_t fntrace_write_count(void);
/* Copies the entry with that sequence number; 0 when it is not held. */
int fntrace_entry_at(uint64_t seq, PsxFnTraceEntry *out);
/* Forgets the written entries. */
void fntrace_clear(void);
/* Puts the whole trace back to its state at start (rings, arm list, game
 * start, segment misses); the text translator's hook stays installed. */
void fntrace_reset(void);

struct CPUState;

/* A dispatch of pc (the dispatch loop's first act for every PC). */
void fntrace_record(struct CPUState *ctx, uint32_t pc);
/* The text translator's look at each function entry, called by
 * fntrace_record; installed only while it translates or captures, so the
 * entry costs one pointer test otherwise. */
typedef void (*psx_fn_entry_text_fn)(struct CPUState *ctx, uint32_t pc);
/* Installs the hook (null removes it). */
void fntrace_set_text_hook(psx_fn_entry_text_fn hook);

/* The arm list: 0 empties it and stops recording everything, -1 records
 * every entry, any other target is added (at most 32, no duplicates). */
void fntrace_arm(int target);
int fntrace_arm_clear(void);
int fntrace_arm_count(void);
/* 1 while every target is recorded (armed with -1). */
int fntrace_arm_all(void);
/* The target at index, 0 past the list. */
uint32_t fntrace_arm_get(int index);
/* Arms the words of the environment variable name (separated by blanks,
 * ',' or ';'): "ALL" in any case records everything, numbers with a base
 * prefix are armed as fntrace_arm takes them. A word that is not a 32-bit
 * number is refused with one line naming the variable; the other words
 * still count. Returns the last value applied (0 when none). */
uint32_t fntrace_arm_from_env(const char *name);

/* The game's entry address; clears the started flag. The second value is
 * not used. */
void fntrace_set_game_range(uint32_t entry, uint32_t unused);
/* Non-zero once the guest has reached the game's entry. */
int fntrace_is_game_started(void);
/* Save-state loading puts the started flag back (none of the start's side
 * effects run). */
void fntrace_restore_game_started(int started);
/* Starts the game now (once), with the side effects. */
void fntrace_mark_game_started(struct CPUState *ctx);
/* A pc reached through the interpreter: starts the game when it is the
 * entry or lies in the game's native text. */
void fntrace_maybe_mark_game_started(struct CPUState *ctx, uint32_t pc);

/* --- Segment misses ---------------------------------------------- */

typedef struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t pc;
    uint32_t home;
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind; /* 1 "bios", other "game" */
} PsxSegmentMiss;

/* A dispatch of pc whose routine lives at home (another segment). Returns
 * the slot written. */
uint32_t psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                      uint32_t kind);
uint32_t psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
typedef int (*psx_has_code_fn)(uint32_t pc);
/* The first other-segment form of pc (KUSEG, KSEG0, KSEG1) with code; 0
 * when none. */
uint32_t psx_segment_miss_home(uint32_t pc, psx_has_code_fn has_code);
/* When pc has no code but another form of it does, records that form with
 * kind 0 and returns it; 0 otherwise. */
uint32_t psx_segment_miss_note(uint32_t pc, psx_has_code_fn has_code, uint32_t ra, uint32_t sp, uint32_t frame);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
/* Copies the record at index (modulo the ring); 0 for a null out. */
int psx_segment_miss_get(PsxSegmentMiss *out, uint32_t index);
const char *psx_segment_miss_kind_name(uint32_t kind);
/* Up to n unique misses, by count descending then pc ascending. Any out
 * array may be null. Returns how many were written. */
int psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, int n);
void psx_segment_miss_reset(void);

/* --- Range lists and numbers of the switches ---------------------- */

/* 1 with *out set when the len bytes of text (blanks around allowed) are
 * one unsigned number with a base prefix ("0x" hexadecimal, a leading 0
 * octal) that fits 32 bits; "0x", a sign, trailing text or a larger value
 * give 0. */
int psx_diag_read_u32(const char *text, size_t len, uint32_t *out);

typedef struct PsxTraceRange {
    uint32_t lo;
    uint32_t hi; /* exclusive */
} PsxTraceRange;

/* "lo,hi;lo,hi" of physical addresses (masked to 29 bits, lo < hi, blanks
 * around every token). Returns the pairs stored, 0 for blank text, -1 for
 * a malformed list (a trailing ';', a '-', a value past 32 bits, hi not
 * above lo), -2 for more pairs than capacity. */
int psx_debug_parse_trace_ranges(const char *text, PsxTraceRange *ranges, int capacity);

#ifdef __cplusplus
}
#endif

#endif
