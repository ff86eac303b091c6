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

/* The cadence of one session: one record of the session's
 * (host/frame_session.h), set anew when the session is torn down. */
typedef struct PresentCadence {
    double guest_frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS;
    double frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS; /* what the pacer waits */
    /* 1 "on", 0 "off"/"immediate", -1 "adaptive", 2 "vrr". */
    int video_vsync = 1;
    double host_refresh_hz = 0.0;     /* 0 = unknown */
    double host_refresh_max_hz = 0.0; /* at least host_refresh_hz */
    int host_refresh_display_idx = 0;
    uint64_t host_refresh_last_probe_ms = 0;
    int video_timing_generation_seen = 0;
    int mod_native_vblank_rate = 0;
    int present_vsync_disabled = 0;
    int netplay_vsync_forced_off = 0;
    int frame_interpolation = 0, frame_interpolation_fps = 0, frame_interpolation_blend = 0;
    /* 1 = OpenGL asked for; the backend flags say what runs. */
    int video_renderer = 0;
    int gl_active = 0, vk_active = 0;
    /* The frame pacer's next deadline in performance-counter ticks; 0 = none. */
    uint64_t frame_pacer = 0;
} PresentCadence;

PresentCadence &present_cadence(void);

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
