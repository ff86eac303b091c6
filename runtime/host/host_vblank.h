/* The host VBlank frame: sdl_vblank_present, the GPU's VBlank callback, runs
 * all per-frame host work on the guest's stack with the guest frozen:
 * events, menus, pads, turbo loads and FMV skipping, audio, the present
 * through the active backend, then the render-thread boundary, dynamic
 * resolution and pacing. The session set-up installs it with
 * gpu_set_vblank_callback(sdl_vblank_present). Main thread only.
 *
 * The frame road is C-style: nothing on it owns an object with a
 * destructor, and no exception leaves sdl_vblank_present. */
#ifndef PSX_HOST_VBLANK_H
#define PSX_HOST_VBLANK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostFrameOutcome {
    int netplay_active; /* netplay was active at the pad step */
    int skip_wait;      /* no barrier and no pacer wait this VBlank */
    int admit_hint;     /* always -1 */
} HostFrameOutcome;

/* Turbo loads: turbo from the fourth VBlank of a load, and for the
 * release frames after it ends (a new load during release keeps it). */
typedef struct TurboLoadState {
    int load_run, release_run;
} TurboLoadState;

/* FMV auto-skip over the MDEC decode count and the XA stream. */
typedef struct FmvSkipState {
    int hold;
    uint32_t last_mdec;
} FmvSkipState;

/* What the frame's presents skipped; host_frame_session_reset clears it. */
typedef struct HostFrameSkips {
    int turbo_present_skip = 0, fmv_skip_present_skip = 0;
    int netplay_depth24_present_skip = 0;
    FmvSkipState fmv = {0, 0};
} HostFrameSkips;

/* The VBlank frame of one session: the settings from settings.toml and
 * game.toml the session set-up writes, the frame's counters and its run
 * state. One record of the session's (host/frame_session.h), set anew
 * when the session is torn down. */
typedef struct HostFrame {
    int headless = 0;
    int low_latency_input = 1;
    int turbo_loads_enabled = 0, turbo_load_release_frames = 6, turbo_load_wall_multiplier = 0;
    int turbo_audio_sink_enabled = 0;
    int auto_skip_fmv = 0, fmv_skip_no_xa = 0, fmv_skip_no_xa_hold = 4;
    uint32_t fmv_skip_movie_id = 0, fmv_skip_total_table = 0;
    int fmv_skip_end_total = 3;
    int offline_pad_count = 0;
    int ws_adaptive_view = 0, ws_native_wide = 0;
    int video_fmv_filter = 0, gl_fbo_present = 1;
    int render_thread = 0, render_thread_frames = 2, present_thread = 0, present_thread_slots = 3;
    int frame_generation = 0, frame_generation_method = 0;
    int dynres = 0;
    double fast_forward_preference = 4.0;
    int fast_forward_toggle_mode = 0;
    int manual_turbo_latched = 0;
    /* Widescreen engagement of the host look. */
    int ws_engaged = 0, ws_projection_mode = 0;
    int netplay_local_viewport = 0, netplay_local_viewport_projection = 0;
    /* Turbo-loaded VBlanks since the session started. */
    uint64_t turbo_loads_frames = 0;
    /* The pacer's and the frame report's waits, in host-clock ns. */
    uint64_t dynres_wait_ns = 0, frame_report_wait_ns = 0;
    /* The run state of the frame body. */
    int render_thread_tried = 0;
    TurboLoadState turbo = {0, 0};
    int turbo_skip = 0, turbo_was_down = 0;
    HostFrameSkips skips;
    int fmv_present_div = -1; /* PSX_NET_FMV_PRESENT_DIV, -1 not read yet */
    uint32_t netplay_present_sim_watermark = 0;
    uint64_t catchup_present_ms = 0;
    uint32_t log_sim = 0;
    /* Where the body is, for the exception road: the flags known so far. */
    int body_turbo = 0, body_presented = 0;
    /* The previous presented frame's host work began and ended here (the
     * frame timings' reference). */
    uint64_t perf_prev_begin_ns = 0, perf_prev_end_ns = 0;
} HostFrame;

HostFrame &host_frame(void);

void sdl_vblank_present(void);
HostFrameOutcome sdl_vblank_present_body(HostFrameOutcome *out);

/* The fast-forward speed; -1 means as fast as possible. */
double manual_fast_forward_multiplier(void);
double psx_fast_forward_preference(double x);
/* Drains the host event queue; false when netplay asked to leave. */
int drain_host_events(void);

int turbo_load_step(TurboLoadState *s, int allowed, int loading, int release_frames);

/* The FMV auto-skip's step (FmvSkipState above). */
int fmv_skip_step(FmvSkipState *s, uint32_t decode_count, int xa, int no_xa, int no_xa_hold);

/* Manual fast forward at speed m (-1 = max) on one VBlank: the wait
 * before it (ms, 0 = none) and whether it is presented. */
typedef struct FastForwardStep {
    double wait_ms;
    int present;
} FastForwardStep;
FastForwardStep fast_forward_step(int *turbo_skip, double m, double frame_period_ms);
/* One in 30 VBlanks is presented while turbo loading or FMV skipping. */
int present_one_in_30(int *counter);

/* The aspect the adaptive view picks for a window of w x h. */
void adaptive_view_aspect(int w, int h, int max_num, int max_den, int *num, int *den);

/* Clears what the frame's presents skipped (the cadence's session reset). */
void host_frame_session_reset(void);

/* Shows on the screen, once per run of failed writes, that a memory card's
 * file is not taking the game's saves. Called every VBlank. */
void host_memcard_failure_note(int slot);

#ifdef __cplusplus
}
#endif

#endif
