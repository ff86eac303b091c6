/* Presentation telemetry: the present and load-transition rings that
 * diagnostics readers page through by sequence number, the runtime perf
 * line and bench window (PSX_RUNTIME_PERF_DIAG, PSX_BENCH_WINDOW), the
 * frame report (PSX_FRAME_REPORT_MS), the FPS readout in the window title
 * and on the on-screen display (PSX_FPS_TELEMETRY or the DisplayPerf
 * hotkey), and the guest stack profile at VBlank. The host frame calls
 * the steps declared last; the rings are written by the main
 * thread while the recorders are on (diag_recorders.h) and may be read
 * from any thread: each record sits behind its own sequence lock, so a
 * reader gets a whole record or nothing. Nothing here
 * changes what the emulation does. */
#ifndef PSX_VIDEO_PRESENT_TELEMETRY_H
#define PSX_VIDEO_PRESENT_TELEMETRY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds: 0 blank, 1 native 4:3, 2 wide, 3 canonical. */
typedef struct PresentRingRecord {
    uint32_t frame;
    uint16_t display_width, rows, presented_width, native_wide_extra;
    uint8_t kind, wide_fallback, ws_game_mode, ws_native43;
    uint32_t frames_since_tag; /* 0x7FFFFFFF when it does not fit */
    uint32_t prev_counts;      /* low 16 GTE vertices, high 16 widescreen overhead */
    uint8_t backdrop_active;
} PresentRingRecord;

typedef struct LoadTransitionRecord {
    uint32_t frame;
    uint32_t host_ms;
    uint16_t load_run;
    uint8_t read, load, turbo;
} LoadTransitionRecord;

enum { PRESENT_RING_SIZE = 4096, LOAD_TRANSITION_RING_SIZE = 512 };

uint64_t present_ring_total(void);
/* 1 and a copy when seq < total and total - seq <= 4096, else 0. */
int present_ring_get(uint64_t seq, PresentRingRecord *out);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransitionRecord *out);
const char *present_ring_kind_name(int kind);
/* A load-transition note with its inputs (the host frame's step reads
 * them from the drive): a record when read, loading or turbo changed. */
void load_transition_note_values(int read, int loading, int turbo, int load_run);

/* Runtime perf diagnostics. */
typedef struct RuntimePerfSnapshot {
    uint64_t counter, frame;
    uint64_t guest_work, pacer_wait, autocapture, provider_poll; /* ticks */
    uint64_t dirty_insns, dirty_dispatches;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
    uint64_t overlay_native, overlay_interp, overlay_stale;
    uint32_t overlay_revalidations;
    uint32_t hot_native_owner;
    uint64_t hot_native_activations;
    uint64_t shadow, divergences;
    uint32_t first_divergence;
    uint32_t capture_triggers;
    uint64_t capture_last_dispatch_delta;
    int32_t capture_overlays;
} RuntimePerfSnapshot;

enum { RUNTIME_PERF_AUTOCAPTURE = 1, RUNTIME_PERF_PROVIDER_POLL = 2 };
void runtime_perf_snapshot(RuntimePerfSnapshot *out, uint64_t now);
/* 0 while perf diagnostics are off (no counter read). */
uint64_t runtime_perf_section_begin(void);
void runtime_perf_section_end(uint64_t start, uint64_t *accumulator);
/* Times a host-frame section into its accumulator (RUNTIME_PERF_*). */
void runtime_perf_section_done(int section, uint64_t start);
void runtime_perf_diag_tick(void);

/* Parsers of the switches: 1 with the value, 0 when the text is invalid. */
int runtime_perf_parse_interval(const char *text, unsigned *ms);
int runtime_perf_parse_bench(const char *text, uint64_t *start, uint64_t *end);
/* The FPS readout's window title (at most 255 characters). */
void fps_readout_title(char *buf, size_t size, const char *base, double game_fps, double speed, double display_fps,
                       int has_cadence, double present_fps, unsigned hitches, unsigned max_ms);

/* The stack profile, sampled every host frame: the last frame sampled and
 * its use, the deepest use, and a ring of samples with their count
 * (seq; entry seq % 512 is the next), each kb << 32 | frame. */
typedef struct PresentStackProfile {
    uint32_t frame_now, used_now_kb, used_max_kb;
    uint64_t ring[512];
    uint32_t seq;
} PresentStackProfile;
PresentStackProfile *present_stack_profile(void);

/* Restores the state a process starts with (tests). */
void present_telemetry_reset_for_tests(void);

/* The host frame's steps: the diagnostics readouts around each VBlank,
 * the load-transition note, the present ring's record of each present
 * and its wide fallback mark. */
void host_frame_diag_begin(void);
void host_frame_diag_end(void);
void host_load_transition_note(int turbo);
void present_ring_commit(int kind, int width, int rows, int presented_width);
void present_ring_mark_wide_fallback(void);
/* The FPS readout's hotkey; returns the new state. */
int fps_readout_toggle(void);

#ifdef __cplusplus
}
#endif

#endif
