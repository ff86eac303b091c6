/* The debug server's hooks into the running system: plain functions the
 * rest of the system calls at fixed points (CPU registration, the pad
 * path's input overrides, the interpreter's block entry for the
 * dirty-range break and the cycle watch, the per-frame record, the
 * save-state load, watched RAM reads, unknown dispatch targets, kernel
 * calls) and the JSON exports of the trace rings for the freeze watchdog.
 * The debug commands set the state the hooks consult. Every hook first
 * tests one flag or bound. Hooks that have no caller in this build keep
 * their state at its initial values (see the developers' guide).
 * Emulation thread, except the exporters (the watchdog's thread, reading
 * without locks). */
#ifndef PSX_DEBUG_HOOKS_H
#define PSX_DEBUG_HOOKS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* --- CPU registration ------------------------------------------- */

/* debug_server_set_cpu is declared in debug_server.h. r31 and r29 of the
 * registered CPU, 0 when none is. */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

/* --- Input overrides --------------------------------------------- */

#define DEBUG_INPUT_ROUTE_MAX 4096u

typedef struct DebugInputStep {
    uint32_t frames; /* at least 1 */
    uint16_t buttons;
} DebugInputStep;

/* What the input commands set for the pad path: a button word per port
 * (-1 none) for a number of frames (0 until changed), the pad type and
 * connection per port (-1 none), sticks, triggers, the injected host pad
 * and turbo. */
typedef struct DebugInputOverrides {
    int buttons, frames, buttons_p2, frames_p2;
    int pad_type;
    int pad_connected[2];
    int axis_on;
    uint32_t axis_st;
    int host_layer;
    uint16_t host_buttons;
    uint32_t host_axes;
    uint8_t host_lt, host_rt;
    int trigger_on, trigger_lt, trigger_rt;
    int turbo_enabled;
} DebugInputOverrides;

/* A route of button steps played into one port (1 or 2), from a frame or
 * from the next save-state load. */
typedef struct DebugInputRoute {
    DebugInputStep steps[DEBUG_INPUT_ROUTE_MAX];
    uint32_t count, index, remaining;
    int port, active, wait_load;
    uint64_t start_frame;
} DebugInputRoute;

/* The button word (16-bit, active low) to report for the port, or -1. A
 * route step or a frame-limited override is used up by the call. */
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
int debug_server_get_axis_override(uint32_t *sticks);
/* 1 with the injected host-pad state (each pointer may be null) while the
 * host layer is on. */
int debug_server_get_host_pad(uint16_t *buttons, uint32_t *sticks, uint8_t *lt, uint8_t *rt);
int debug_server_get_pad_type_override(void);
/* 0/1, or -1 for none or a port index above 1. */
int debug_server_get_pad_connected_override(int port);
int debug_server_get_trigger_override(int *lt, int *rt);
int debug_server_turbo_enabled(void);

/* --- Watchpoints, dirty-range break, cycle watch ------------------- */

#define DEBUG_WATCHPOINTS 8
#define DEBUG_CYC_WATCH_RING 1024

typedef struct DebugWatchpoint {
    uint32_t addr;
    uint8_t last;
    int active;
} DebugWatchpoint;
void debug_server_check_watchpoints(void);

/* The dirty-range break: armed over [lo, hi) of raw guest PCs, disarmed by
 * its hit, which keeps the target, a few registers and the frame. */
typedef struct DebugDirtyBreak {
    int active;
    uint32_t lo, hi;
    uint64_t hits;
    uint32_t target, ra, a0, a1, a2, a3, sp;
    uint64_t frame;
} DebugDirtyBreak;

typedef struct DebugCycWatchHit {
    uint32_t hit;
    uint32_t pc;
    uint64_t cycles;
} DebugCycWatchHit;
typedef struct DebugCycWatch {
    int armed;
    uint32_t anchor_raw, anchor_phys;
    uint32_t end_raw, end_phys; /* end_phys 0: point mode */
    uint32_t max_hits;          /* 1..1024 */
    uint32_t hits;
    int in_region;
    uint64_t region_start;
    uint32_t last_phys;
    uint64_t last_cycle;
    DebugCycWatchHit ring[DEBUG_CYC_WATCH_RING];
} DebugCycWatch;
/* Arms the cycle watch at anchor (end 0: every arrival at the anchor;
 * otherwise the cycles from anchor to end), for max_hits (clamped to
 * 1..1024, 0 gives 16). */
void debug_server_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
/* An interpreter block entry at pc: runs the cycle watch and the
 * dirty-range break; 1 when the break hit (the caller decides whether to
 * pause). cpu may be null. */
int debug_server_dirty_break_maybe_pause(uint32_t pc, struct CPUState *cpu);

/* --- Frame records ----------------------------------------------- */

#define DEBUG_HISTORY_LEN 36000u
#define DEBUG_DISP_RING 64u
#define DEBUG_FP_RING 32768u
#define DEBUG_FP_WORDS 9
#define DEBUG_REC_MAX 400000u

typedef struct DebugFrameRecord {
    uint32_t frame;
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint64_t reserved[4];
    char last_func[32];
    uint32_t snap_addr[4];
    uint8_t snap[4][128];
    uint8_t reserved2[128];
} DebugFrameRecord;

typedef struct DebugDispSlot {
    uint32_t frame;
    uint8_t valid;
    int32_t info[10]; /* the GpuDisplayInfo words */
    uint16_t *vram;   /* 1024x512 */
} DebugDispSlot;

typedef struct DebugFpEntry {
    uint32_t frame;
    uint64_t fp[DEBUG_FP_WORDS];
    uint64_t cycles;
} DebugFpEntry;

typedef struct DebugReadRecord {
    uint8_t type; /* 4: a RAM word read */
    uint32_t addr;
    uint32_t value;
    uint64_t zero;
    uint64_t cycle;
} DebugReadRecord;

/* The per-frame records: the history's bound, the RAM snapshots, the
 * display ring, the fingerprint words and ring position, and the read
 * recorder's frame (-1 off), count and watched range. */
typedef struct DebugFrameRecords {
    uint64_t history_count;
    /* The four RAM addresses each frame record copies 128 bytes from (0 off). */
    uint32_t snap_addr[4];
    int snap_active[4];
    DebugDispSlot disp_ring[DEBUG_DISP_RING];
    uint64_t fp[DEBUG_FP_WORDS];
    uint32_t fp_head;
    uint64_t fp_total;
    int fp_reset_on_load;
    int64_t rec_frame;
    uint32_t rec_count;
    uint64_t rec_overflow;
    uint32_t rwatch_lo, rwatch_hi;
} DebugFrameRecords;

/* The record of a frame, or null when it is not held. */
const DebugFrameRecord *debug_server_history_get(uint64_t frame);
const DebugFpEntry *debug_server_fp_get(uint32_t index);
const DebugReadRecord *debug_server_rec_get(uint32_t index);

/* Once per frame, after the host's VBlank has counted it in s_frame_count
 * (which this never advances): records the frame history, the display
 * ring and the fingerprint entry of that frame, and moves the history bound
 * past it. Returns the new fingerprint head (0 without a CPU). */
uint32_t debug_server_record_frame(void);
/* A save state was loaded: starts a route waiting for it, and resets the
 * fingerprints when asked. */
void debug_server_note_savestate_loaded(void);
/* The bus's RAM word read while g_ram_read_watch_active is set. */
void debug_server_trace_ram_read_watch(uint32_t p, uint32_t value);

/* What the frame record and the capture mark use of the renderer above
 * the machine; every member may be null (the software VRAM is copied,
 * nothing is synchronised, no wide picture is written). */
typedef struct DebugRenderSeam {
    int (*fbo_peek_deferred)(int x, int y, int w, int h, uint16_t *dst);
    void (*sync_cpu)(void);
    void (*render_thread_sync)(const char *reason);
    int (*write_wide_png)(const char *path);
} DebugRenderSeam;
void debug_server_set_render_seam(const DebugRenderSeam *seam);

/* --- Capture mark and FMV quiet ---------------------------------- */

typedef struct DebugCaptureMark {
    int frozen;
    uint32_t count;
    uint64_t frame;
    char wide_path[512];
    int wide_ok;
} DebugCaptureMark;
/* Freezes the display and GPU rings once (until the capture_mark command
 * clears the mark's frozen flag); non-zero once captured. */
int debug_server_capture_mark(void);
void debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

/* --- Unknown dispatches and kernel calls ------------------------- */

#define DEBUG_UNKNOWN_RING 65536u
#define DEBUG_UNKNOWN_UNIQUE 1024u
#define DEBUG_BIOSCALL_RING 65536u
#define DEBUG_BIOSCALL_UNIQUE 2048u

typedef struct DebugUnknownEntry {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} DebugUnknownEntry;
typedef struct DebugUnknownUnique {
    uint32_t phys;
    uint64_t count;
} DebugUnknownUnique;
typedef struct DebugBiosCallEntry {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
} DebugBiosCallEntry;
typedef struct DebugBiosCallUnique {
    uint32_t table, index;
    uint64_t count;
} DebugBiosCallUnique;

typedef struct DebugUnknownLog {
    DebugUnknownEntry ring[DEBUG_UNKNOWN_RING];
    uint64_t seq;
    DebugUnknownUnique unique[DEBUG_UNKNOWN_UNIQUE];
    uint32_t unique_count;
} DebugUnknownLog;
typedef struct DebugBiosCallLog {
    DebugBiosCallEntry ring[DEBUG_BIOSCALL_RING];
    uint64_t seq;
    DebugBiosCallUnique unique[DEBUG_BIOSCALL_UNIQUE];
    uint32_t unique_count;
} DebugBiosCallLog;

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
int crash_trace_unknown_get(DebugUnknownEntry *out, uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);
/* The dispatch tail ring has no writer: every target reads 0. */
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_dispatch_seq_get(void);
/* Returns the probe position reached in the unique table. */
uint32_t psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                             uint32_t a3, uint32_t ra);
void debug_server_log_call_entry_fn(uint32_t pc);
/* The call-stack profile, empty in this build. */
int ce_profile_json(char *buf, int size);

/* --- The hooks' state ------------------------------------------- */

/* Everything the debug commands set and the hooks consult or fill. */
typedef struct DebugHooksState {
    DebugInputOverrides input;
    DebugInputRoute route;
    DebugWatchpoint watchpoints[DEBUG_WATCHPOINTS];
    DebugDirtyBreak dirty_break;
    DebugCycWatch cyc_watch;
    DebugFrameRecords frames;
    DebugCaptureMark capture;
    int fmv_quiet;
    DebugUnknownLog unknown;
    DebugBiosCallLog bioscall;
} DebugHooksState;

/* The hooks' one record (the debug commands change it in place). */
DebugHooksState *debug_hooks(void);
/* Puts every hook back to its state at start: the record is set anew, the
 * frame history, display ring and read recorder are emptied (their buffers
 * kept), and the render seam stays installed. */
void debug_hooks_reset(void);

/* --- Empty hooks (called at their trace points, recording nothing) -- */

void debug_server_log_probe(void);
void debug_server_log_restore_event(uint32_t a, uint32_t b, uint32_t c);
void debug_server_log_thread_event(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void debug_server_log_sio_write(uint32_t a, uint32_t b, uint32_t c);
void debug_server_log_call_entry_cpu(void);
void debug_server_trace_write_check(void);
void debug_server_cyc_observe(void);
/* debug_server_trace_mmio_read/_write, debug_server_trace_dispatch and
 * debug_server_wait_if_paused (debug_server.h) are empty too. */

/* --- Freeze-dump exports ----------------------------------------- */

/* Each writes one JSON array of the newest entries of its ring (at most
 * max, oldest first), "[]" when the ring does not exist or is empty. A
 * null file writes nothing. The _buf forms write into a buffer of size
 * bytes and return the length: the array is always whole (entries stop
 * where the next would not fit), and the text is empty when not even "[]"
 * fits. */
void debug_server_freeze_dump_wtrace_all_json(FILE *f, unsigned max);
void debug_server_freeze_dump_wtrace_json(FILE *f, unsigned max);
void debug_server_freeze_dump_frame_history_json(FILE *f, unsigned max);
void debug_server_freeze_dump_sio_pc_json(FILE *f, unsigned max);
void debug_server_freeze_dump_thread_trace_json(FILE *f, unsigned max);
void debug_server_freeze_dump_restore_trace_json(FILE *f, unsigned max);
void debug_server_freeze_dump_fn_entry_json(FILE *f, unsigned max);
void debug_server_freeze_dump_dirty_block_json(FILE *f, unsigned max);

typedef enum DebugFreezeRing {
    DEBUG_FREEZE_WTRACE_ALL,
    DEBUG_FREEZE_WTRACE,
    DEBUG_FREEZE_FRAME_HISTORY,
    DEBUG_FREEZE_SIO_PC,
    DEBUG_FREEZE_THREAD_TRACE,
    DEBUG_FREEZE_RESTORE_TRACE,
    DEBUG_FREEZE_FN_ENTRY,
    DEBUG_FREEZE_DIRTY_BLOCK,
    DEBUG_FREEZE_RINGS
} DebugFreezeRing;
int debug_server_freeze_dump_buf(DebugFreezeRing ring, char *buf, int size, unsigned max);
const char *thread_kind_name(uint32_t kind);
const char *restore_kind_name(uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif
