/* Present cadence and pacing: the guest frame period that follows the
 * video standard (or a mod's native rate), the period the wall-clock pacer
 * waits, the panel refresh probe, the swap interval asked of whichever
 * presenter runs, its one-line summary, the per-session reset and the
 * timing JSON for diagnostics. Called by the session set-up, the VBlank
 * frame, the fullscreen hotkey and the video settings; main thread only. */
#ifndef PSX_PRESENT_CADENCE_H
#define PSX_PRESENT_CADENCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_NTSC_FRAME_PERIOD_MS 16.683350016683352
#define PSX_PAL_FRAME_PERIOD_MS 20.0

extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
/* 1 "on", 0 "off"/"immediate", -1 "adaptive", 2 "vrr". */
extern int g_video_vsync;
extern double g_host_refresh_hz;     /* 0 = unknown */
extern double g_host_refresh_max_hz; /* at least g_host_refresh_hz */
extern int g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int g_video_timing_generation_seen;
extern int g_mod_native_vblank_rate;
extern int g_present_vsync_disabled;
extern int g_netplay_vsync_forced_off;
extern int g_frame_interpolation, g_frame_interpolation_fps, g_frame_interpolation_blend;
/* 1 = OpenGL asked for; the backend flags say what runs. */
extern int g_video_renderer;
extern int g_gl_active, g_vk_active;
/* The frame pacer's next deadline in performance-counter ticks; 0 = none. */
extern uint64_t s_frame_pacer;

int host_driver_vsync_unreliable(void);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
int present_should_wall_pace(void);
void log_present_cadence(void);
void refresh_host_display_cadence(int force, int now);
void sync_guest_cadence_to_video_standard(void);
void present_session_reset(void);
int psx_present_vsync_owns_cadence(void);
int psx_mod_set_native_vblank_rate(unsigned rate);
int psx_display_timing_json(char *buf, int size);

/* The decision of refresh_host_display_cadence once the panel is known:
 * the pacing period for a guest period and a panel refresh (0 = unknown),
 * and the line that reports it (buffer of line_cap bytes, may be null). */
double present_cadence_pacing_period(double guest_period_ms, double refresh_hz, char *line, int line_cap);

#ifdef __cplusplus
}
#endif

#endif
