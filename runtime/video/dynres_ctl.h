/* The two dynamic-resolution controllers: plain records that turn one
 * timing sample per VBlank into the internal-scale level to use. The
 * emulation-thread controller (dynres_*) judges the busy share of each
 * frame period and late frames; the render-thread controller (dynrt_*)
 * judges the render thread's cost per frame against the period and the
 * back-pressure on the emulation thread. Neither reads a clock, does I/O
 * or owns a thread: time comes in with the samples (seconds on the
 * caller's monotonic clock). The host frame code owns one of each and
 * calls them from the emulation thread only. */
#ifndef PSX_VIDEO_DYNRES_CTL_H
#define PSX_VIDEO_DYNRES_CTL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Levels are scale factors 1..DYNRES_MAX_LEVEL; per-level arrays are
 * indexed by the level itself. */
#define DYNRES_MAX_LEVEL 32
#define DYNRES_LEVELS (DYNRES_MAX_LEVEL + 1)
/* A time that never happened. */
#define DYNRES_NEVER (-1e9)

typedef struct DynresParams {
    double window_s;
    double late_factor;
    double gap_factor;
    double gap_hold_s;
    double busy_load;
    int32_t late_frames;
    double busy_load_twice;
    double down_target_load;
    double down_spacing_s;
    int32_t down_spacing_late;
    double ineffective_ratio;
    double undo_delay_s;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double up_load;
    double up_headroom_s;
    double up_wait_after_up_s;
    double up_wait_after_down_s;
    double relapse_s;
    double up_block_s;
    double up_block_max_s;
    double up_block_reset_s;
    double scaled_share;
    double share_rate;
    double step_cost_s;
} DynresParams;

typedef struct DynresController {
    DynresParams p;
    int32_t floor, ceiling, level, forced;
    double share;
    /* the open window */
    double win_frame_s, win_busy_s, win_elapsed_s;
    int32_t win_frames, win_late;
    /* the last full window */
    double load, vblank_hz;
    int32_t late;
    double prev_load; /* -1: none since the last change, hold or discard */
    double hold_until;
    double headroom;
    int32_t up_armed;
    double last_change, last_down;
    int32_t last_change_up;
    double last_up[DYNRES_LEVELS], up_blocked_until[DYNRES_LEVELS], up_backoff[DYNRES_LEVELS];
    double down_blocked_until, down_backoff, last_ineffective;
    /* the probe of the last step */
    int32_t probe_pending, probe_from, probe_to, probe_windows, probe_down;
    double probe_load_before, probe_predicted;
    int32_t undo_target;
    double undo_time;
    double step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char *last_reason;
    double last_decision;
} DynresController;

/* One VBlank: the emulated frame period (also the frame's budget), the
 * wall time since the previous sample, the part of it spent working, and
 * whether the measurement means nothing this time. */
typedef struct DynresSample {
    double frame_s;
    double elapsed_s;
    double busy_s;
    int32_t skip;
} DynresSample;

typedef struct DynrtParams {
    double window_s;
    double budget_margin;
    int32_t over_windows;
    double over_interval_load;
    double queue_full_share;
    double queue_empty_share;
    double guest_slow_factor;
    double guest_cost_factor;
    double up_load;
    double up_headroom_s;
    double up_wait_s;
    double ineffective_ratio;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double strike_s;
    double relapse_s;
    double up_block_s;
    double up_block_max_s;
    double up_block_reset_s;
    double scaled_share;
    double share_rate;
    double gap_factor;
    double gap_hold_s;
    double thin_ratio;
    double descent_s;
    double descent_target_load;
} DynrtParams;

typedef struct DynrtController {
    DynrtParams p;
    int32_t floor, ceiling, level, forced;
    double share;
    /* the open window */
    double win_frame_s, win_elapsed_s, win_render_s, win_wait_s, win_fg_s;
    int32_t win_frames, win_rendered;
    /* the last full window */
    double load, bp_share, guest_hz, base_load;
    int32_t guest_bound, over, over_count;
    double hold_until;
    double headroom;
    double last_change;
    double last_up[DYNRES_LEVELS], up_blocked_until[DYNRES_LEVELS], up_backoff[DYNRES_LEVELS];
    double down_blocked_until, down_backoff, last_two_strike;
    /* the probe of the last step */
    int32_t probe_pending, probe_from, probe_to, probe_windows, probe_down;
    double probe_load_before, probe_predicted, probe_bp_before;
    int32_t strike, strike_from;
    double strike_time;
    int32_t descent_armed, descent_used;
    double descent_deadline; /* 0: not started */
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char *last_reason;
    double last_decision;
} DynrtController;

/* One VBlank of the render-thread controller: frame period, wall time,
 * frames the render thread finished since the previous sample and its
 * working time for them (frame generation included), the time the
 * emulation thread was blocked by it, the skip flag, and the part of the
 * working time spent generating frames. */
typedef struct DynrtSample {
    double frame_s;
    double elapsed_s;
    int32_t gpu_frames;
    double render_s;
    double wait_s;
    int32_t skip;
    double fg_s;
} DynrtSample;

void dynres_default_params(DynresParams *p);
/* params null: the defaults. Starts at start clamped to floor..ceiling. */
void dynres_init(DynresController *c, const DynresParams *params, int floor, int ceiling, int start);
double dynres_predict(const DynresController *c, double load, int from, int to);
double dynres_up_blocked_s(const DynresController *c, int level, double now);
void dynres_hold(DynresController *c, double now, double seconds);
void dynres_note_step_cost(DynresController *c, double seconds);
/* level > 0 forces that level (clamped); level <= 0 releases. */
int dynres_force(DynresController *c, int level);
/* The level to use from now on; s may be null. */
int dynres_sample(DynresController *c, double now, const DynresSample *s);

void dynrt_default_params(DynrtParams *p);
void dynrt_init(DynrtController *c, const DynrtParams *params, int floor, int ceiling, int start);
double dynrt_predict(const DynrtController *c, double load, int from, int to);
double dynrt_up_blocked_s(const DynrtController *c, int level, double now);
void dynrt_hold(DynrtController *c, double now, double seconds);
int dynrt_force(DynrtController *c, int level);
void dynrt_arm_descent(DynrtController *c);
/* The highest level below level whose load, scaled by area alone, meets
 * the descent target; the floor when none does. */
int dynrt_descent_target(const DynrtController *c, double load, int level);
int dynrt_sample(DynrtController *c, double now, const DynrtSample *s);

#ifdef __cplusplus
}
#endif

#endif
