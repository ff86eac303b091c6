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

/* Settings from settings.toml and game.toml, set by the session set-up. */
extern int g_headless;
extern int g_low_latency_input;
extern int g_turbo_loads_enabled, g_turbo_load_release_frames, g_turbo_load_wall_multiplier;
extern int g_turbo_audio_sink_enabled;
extern int g_auto_skip_fmv, g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
extern uint32_t g_fmv_skip_movie_id, g_fmv_skip_total_table;
extern int g_fmv_skip_end_total;
extern int g_offline_pad_count;
extern int g_ws_adaptive_view, g_ws_native_wide;
extern int g_video_fmv_filter, g_gl_fbo_present;
extern int g_render_thread, g_render_thread_frames, g_present_thread, g_present_thread_slots;
extern int g_frame_generation, g_frame_generation_method;
extern int g_dynres;
extern double g_fast_forward_preference;
extern int g_fast_forward_toggle_mode;
extern int g_manual_turbo_latched;
/* Widescreen engagement of the host look. */
extern int g_ws_engaged, g_ws_projection_mode;
extern int g_netplay_local_viewport, g_netplay_local_viewport_projection;
/* Turbo-loaded VBlanks since start. */
extern uint64_t g_turbo_loads_frames;
/* The pacer's and the frame report's waits, in host-clock ns. */
extern uint64_t g_dynres_wait_ns, g_frame_report_wait_ns;

void sdl_vblank_present(void);
HostFrameOutcome sdl_vblank_present_body(HostFrameOutcome *out);

/* The fast-forward speed; -1 means as fast as possible. */
double manual_fast_forward_multiplier(void);
double psx_fast_forward_preference(double x);
/* Drains the host event queue; false when netplay asked to leave. */
int drain_host_events(void);

/* Turbo loads: turbo from the fourth VBlank of a load, and for the
 * release frames after it ends (a new load during release keeps it). */
typedef struct TurboLoadState {
    int load_run, release_run;
} TurboLoadState;
int turbo_load_step(TurboLoadState *s, int allowed, int loading, int release_frames);

/* FMV auto-skip over the MDEC decode count and the XA stream. */
typedef struct FmvSkipState {
    int hold;
    uint32_t last_mdec;
} FmvSkipState;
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

/* Clears the frame's per-session counters (the cadence's session reset). */
void host_frame_session_reset(void);

/* Shows on the screen, once per run of failed writes, that a memory card's
 * file is not taking the game's saves. Called every VBlank. */
void host_memcard_failure_note(int slot);

#ifdef __cplusplus
}
#endif

#endif
