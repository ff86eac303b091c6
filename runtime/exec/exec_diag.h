/* Execution diagnostics around the interpreter: the boundary-crossing
 * probe ("xprobe") over calls between native and interpreted code, the
 * call/return watch over interpreted calls, the hot-spot report, and the
 * generated game-code interfaces this build does not carry. The overlay
 * loader notes its probed calls, the interpreter its watched calls; the
 * debug server and the last-run report read the JSON reports. Main thread
 * only. */
#ifndef PSX_EXEC_DIAG_H
#define PSX_EXEC_DIAG_H

#include <stdint.h>

#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* --- Generated game-code interfaces: none in this build. --- */
/* 1 when the address lies in the game's native text (none in this build). */
int psx_game_address_in_text(uint32_t address);
/* 1 when native code may run for pc in the game's text (none here). */
int psx_game_text_native_ok(uint32_t pc);
int psx_game_text_native_ok_full(uint32_t pc);
void interp_init(void);
int interp_step(void);
int interp_run(void);
int interp_hit_breakpoint(void);
/* -1: there is no breakpoint slot. */
int interp_break_add(uint32_t address);
int interp_break_remove(uint32_t address);
void interp_break_clear_all(void);
void interp_trace_enable(int flag);
uint32_t interp_trace_count(void);
int interp_trace_get(uint32_t index, uint32_t *out);

/* --- Boundary-crossing probe. --- */
#define PSX_XPROBE_WATCH_CAP 32u
#define PSX_XSUM_RING 512u
#define PSX_XDET_RING 16384u
/* The game address whose crossings are counted apart. */
#define PSX_XPROBE_A954 0x8001A954u

/* One frame's crossings. */
typedef struct PsxXprobeSummary {
    uint32_t frame;
    uint32_t crossings;
    uint32_t a954;
    int32_t depth_max;
    uint32_t stk_max_kb;
    uint64_t cycles;
} PsxXprobeSummary;

/* One crossing. */
typedef struct PsxXprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t source;
    uint32_t target;
    uint32_t ds; /* v0 at a return, a0 at a call */
    uint32_t sp;
    uint32_t ra;
    uint32_t stk_kb;
    uint32_t i_stat;
    uint32_t i_mask;
    uint16_t depth;
    uint8_t op;
    uint8_t site;
} PsxXprobeDetail;
enum { PSX_XOP_JAL, PSX_XOP_JALR, PSX_XOP_JR, PSX_XOP_J, PSX_XOP_DD, PSX_XOP_BR, PSX_XOP_RES };

/* The probe's rings and settings. */
typedef struct PsxXprobe {
    PsxXprobeSummary sum[PSX_XSUM_RING];
    uint64_t sum_seq;
    PsxXprobeDetail det[PSX_XDET_RING];
    uint64_t det_seq;
    /* Crossing depth, kept by the overlay loader's probed calls. */
    int32_t mixed_depth;
    /* Trip settings: crossings per frame, host stack KiB (each <= 0 =
     * off), and the first frame a trip may fire in. */
    int32_t frame_trip;
    int32_t stk_kb;
    int32_t warmup;
} PsxXprobe;
PsxXprobe *dirty_ram_xprobe(void);

/* Clears the tripped flag and sets the trip (the environment's settings
 * no longer apply). */
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
/* Replaces the watch list by the addresses in text (null: empty). */
void dirty_ram_xprobe_watch_set(const char *text);
/* 1 and the physical address for 0 <= index < count, else 0. */
int dirty_ram_xprobe_watch_get(int index, uint32_t *out);
int dirty_ram_xprobe_watch_count(void);
/* A guest call from native code crossed to target (kind 0 call, 1 return). */
void dirty_ram_xprobe_call_note(struct CPUState *ctx, uint32_t target, uint32_t source, int kind);
/* The probe report as one JSON object; 0 when the buffer is too small. */
int dirty_ram_xprobe_json(char *buffer, int size);
int dirty_ram_xprobe_tripped(void);

/* --- Call/return watch. --- */
#define PSX_CALLRET_RING 64u
/* How an interpreted call was resolved. */
enum {
    PSX_CALLRET_TO_DISPATCHER = 1, /* precise mode, replay or span: PC slot = target */
    PSX_CALLRET_OVERRIDE = 6,
    PSX_CALLRET_NATIVE_BAIL = 7,
    PSX_CALLRET_NATIVE_LEFT = 8,
    PSX_CALLRET_NATIVE_CONTRACT = 9,
    PSX_CALLRET_NATIVE_CONTINUES = 10,
    PSX_CALLRET_INTERPRETED = 14,
    /* Added when the interrupt check after the call moved control. */
    PSX_CALLRET_MOVED = 0x100
};
typedef struct PsxCallRetRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, sp_b, ra_b, s0_b, s3_b;
    uint32_t path; /* 0 until the call handling ends */
    uint32_t pc_a, ra_a, sp_a, s0_a, s3_a, v0_a;
    uint32_t bail, rfe, esc, in_exc;
    uint32_t dstatic, dblocks, dexc;
    uint32_t last_func;
} PsxCallRetRecord;
/* The watch: armed while lo < hi, calls from sites in [lo, hi) are
 * recorded in the ring. */
typedef struct PsxCallRetWatch {
    uint32_t lo;
    uint32_t hi;
    uint64_t seq;
    PsxCallRetRecord ring[PSX_CALLRET_RING];
} PsxCallRetWatch;
PsxCallRetWatch *callret_watch(void);
/* 1 when the call/return watch window is armed. */
int callret_armed(void);
/* The interpreter at a JALR from site pc: opens a record when the site is
 * watched; returns its handle (0 = not watched). */
uint64_t callret_call_begin(struct CPUState *ctx, uint32_t pc, uint32_t target);
/* The call handling ended with path; a record the ring has since reused
 * is left alone. */
void callret_call_end(uint64_t handle, struct CPUState *ctx, uint32_t path);

/* --- Hot spots. --- */
/* The three hot-spot records as JSON members, each followed by ",\n";
 * 0 when not even the first fits. */
int dirty_ram_re954_json(char *buffer, int size);

/* The probe (rings, settings, watch list, trip), the call/return watch and
 * the hot spot back to their start: the environment is read again at the
 * next use. */
void exec_diag_reset(void);

#ifdef __cplusplus
}
#endif

#endif
