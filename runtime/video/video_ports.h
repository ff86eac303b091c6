/* What the video settings, the host look, dynamic resolution and the
 * presentation telemetry reach of their neighbours: the renderer's live
 * scale and dynamic-resolution side, the widescreen engine, the
 * host-enhancement requests of built-in mods, netplay, the window and the
 * display, the clock. One table; tests replace it with recording fakes.
 * Neighbours not in this build answer neutrally (no scanline setter,
 * netplay never resimulating); the renderer with its
 * render thread and frame generation, the host's two controllers and the
 * widescreen engine are in the build and answer for themselves. Main
 * thread only. */
#ifndef PSX_VIDEO_PORTS_H
#define PSX_VIDEO_PORTS_H

#include <stdint.h>

#include "mods/mod_builtin.h"
#include "video/dynres_ctl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A controller's figures for the trace and the status JSON. */
typedef struct DynresControllerStatus {
    int forced;
    double load, budget, bp_share, guest_hz, cpu_ms, gpu_ms, scaled_share, vblank_hz;
    int late, guest_bound, over, descent_armed;
    double hold_until_s, down_blocked_until_s, late_factor, step_cost_s;
    const char *last_reason; /* never null */
    double last_decision_s;  /* when the last decision was made; changes with each one */
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
} DynresControllerStatus;

/* The renderer's statistics of dynamic resolution and its last step. */
typedef struct DynresRendererStats {
    int level, ceiling;
    uint64_t steps, deferred;
    double last_ms, last_interval_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    uint64_t hr_reallocs, wide_reallocs;
} DynresRendererStats;

/* The widescreen engine's debug snapshot of the presented frame. */
typedef struct PresentWsDebug {
    int game_mode, native43, native_wide_presenting, native_wide_offset;
    uint32_t tag_stamp; /* frame of the last primitive with a widescreen tag */
    uint32_t gte_verts, overhead;
    uint32_t backdrop_stamp; /* 0 = none */
} PresentWsDebug;

typedef struct VideoPorts {
    /* ---- the renderer ---- */
    int (*gl_active)(void);
    int (*internal_scale_live_capable)(void);
    int (*set_internal_scale_live)(int scale); /* the scale in force, 0 = refused */
    void (*set_dynamic_resolution)(int on);
    int (*dynamic_resolution_ceiling)(void);
    void (*dynres_stats)(DynresRendererStats *out);
    int (*step_internal_scale_now)(int level); /* non-zero on success */
    void (*host_ledger)(uint64_t out[6]);
    int (*render_thread_active)(void);
    int (*render_thread_measure)(int on);
    void (*render_thread_costs)(uint64_t out[6]); /* frames, cost ns, CPU ns, GPU ns, GPU frames, dropped */
    void (*render_thread_waits)(uint64_t out[2]); /* cumulative producer wait ns */
    void (*frame_gen_costs)(uint64_t *generated, uint64_t *rendered, uint64_t *ns);
    void (*frame_gen_hold)(int on, double seconds);
    void (*set_frame_generation)(int on);
    void (*set_display_aspect)(int num, int den);
    int (*set_scanlines)(int on, float strength);
    void (*set_fmv_filter)(int filter);
    void (*set_interpolation_blend)(int blend);
    /* ---- the two dynamic-resolution controllers ---- */
    void (*dynres_init)(int floor, int ceiling, int start);
    void (*dynres_hold)(double now_s, double seconds);
    int (*dynres_sample)(double now_s, const DynresSample *s);
    int (*dynres_force)(int level);
    void (*dynres_note_step_cost)(double seconds);
    void (*dynres_status)(DynresControllerStatus *out);
    double (*dynres_up_blocked_s)(int level, double now_s);
    void (*dynrt_init)(int floor, int ceiling, int start);
    void (*dynrt_hold)(double now_s, double seconds);
    int (*dynrt_sample)(double now_s, const DynrtSample *s);
    int (*dynrt_force)(int level);
    void (*dynrt_arm_descent)(void);
    void (*dynrt_status)(DynresControllerStatus *out);
    double (*dynrt_up_blocked_s)(int level, double now_s);
    /* ---- the run ---- */
    int (*netplay_active)(void);
    int (*netplay_resimulating)(void);
    int (*game_started)(void);
    int (*display_unsteady)(void); /* disabled, 24-bit or a movie within 2 VBlanks */
    int (*fast_forward)(void);
    int (*overlay_compile_busy)(void);
    int (*mod_internal_resolution)(void);
    void (*host_enh_requests)(PsxHostEnhRequests *out);
    /* ---- the widescreen engine and the GTE ---- */
    void (*ws_configure)(int num, int den, uint32_t anchor, int hud, int mode);
    int (*ws_local_view_only)(void);
    int (*ws_vertical_split)(void);
    void (*ws_set_netplay_local_viewport)(int on, int port);
    void (*ws_set_hud_proportional)(int on);
    void (*gte_display_aspect)(int num, int den);
    void (*gte_fov_scale)(int num, int den);
    /* ---- the window, the display and the look ---- */
    int (*window_pixel_size)(int *w, int *h); /* 0 without a window */
    int (*window_size)(int *w, int *h);
    int (*set_window_size)(int w, int h);
    int (*display_pixel_height)(int of_window); /* 0 when no mode is known */
    int (*fullscreen_mode)(void);
    int (*fullscreen_set)(int mode); /* 0 success */
    void (*cadence_changed)(void);
    void (*sw_logical_presentation)(int w, int h); /* only when the software renderer exists */
    void (*set_screen_kind)(int kind);
    void (*set_texture_filter)(int filter);
    /* The session's rewind choice: on, snapshots kept and frames between
     * (0 or less: keep the module's own). */
    void (*set_rewind)(int on, int depth, int interval);
    /* ---- telemetry ---- */
    void (*ws_debug)(PresentWsDebug *out);
    int (*netplay_in_load_barrier)(void);
    /* Presents per second, hitches and the longest interval (ms) over the
     * last window_ms; 0 when no present cadence is kept. */
    int (*present_cadence)(int window_ms, double *rate, unsigned *hitches, unsigned *max_ms);
    uint32_t (*host_ms)(void);
    /* ---- time ---- */
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
} VideoPorts;

const VideoPorts *video_default_ports(void);
/* The ports in use; tests assign a copy of the defaults with fakes. */
VideoPorts *video_ports(void);

#ifdef __cplusplus
}
#endif

#endif
