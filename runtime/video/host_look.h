/* The picture's look on the host: the display aspect (fixed, or adaptive
 * to the window's shape) with the widescreen projection the GTE and the
 * widescreen engine use for it, engaged only once the game proper has
 * started; the host look (screen kind, scanlines, smoothing, texture and
 * movie filters, enhanced audio, rewind) from the game description and the
 * built-in mods' requests; and the C functions through which mods and the
 * debug server set video options, each validating its arguments and
 * answering with a log line. Main thread only. */
#ifndef PSX_VIDEO_HOST_LOOK_H
#define PSX_VIDEO_HOST_LOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The game description's look: screen kind, scanlines on, strength in
 * percent, smoothing, texture filter, movie filter, enhanced audio. */
typedef struct PsxTitleLook {
    int32_t screen, scanlines, scanline_strength, smoothing, texture_filter, fmv_filter, enhanced_audio;
} PsxTitleLook;

/* The module's state, reached through host_look(). */
typedef struct HostLookState {
    /* The projection last applied (host_frame().ws_projection_mode, the host
     * frame's, says which: 0 4:3, 1 display aspect, 2 native wide, -1 none
     * for a forced re-apply). */
    int ws_projection_num, ws_projection_den;
    double fov_scale;
    int ws_hud_sprt;
    uint32_t ws_anchor_addr;
    /* 0 none, 1 16:9, 2 21:9, 3 adaptive 16:9 to 21:9, 4 keep 21:9 else 16:9. */
    int netplay_local_viewport_aspect;
    PsxTitleLook title_look;
    /* The look in force. */
    int video_screen, video_scanlines, video_texfilter;
    float video_scanline_strength;
    int audio_spu_hq;
    int rewind_depth, rewind_interval;
    int mod_texfilter; /* -1 = no mod filter */
    /* Options the mods select, consumed by other modules. */
    int frame_interpolation_source;
    char bezel_path[512];
    int mod_load_wall_multiplier, mod_load_release_frames;
    int mod_disc_speed_divisor, mod_disc_instant_rate;
    int video_post_aa;
} HostLookState;
HostLookState *host_look(void);

void refresh_widescreen_projection(void);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive);
int psx_debug_window_size(int w, int h);
void apply_netplay_local_viewport_aspect(int on);

void session_host_look(void);
void host_look_apply_live(void);
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float *strength);
int scanlines_toggle(void);
void debug_get_fmv_config(int *auto_skip, uint32_t *total_table, uint32_t *movie_id, int *no_xa_hold,
                          const char **config_path);

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den);
int psx_mod_set_widescreen_hud_size(unsigned size);
void psx_mod_set_texture_filter(unsigned filter);
int psx_mod_set_frame_interpolation(unsigned presents_per_second);
int psx_mod_set_frame_interpolation_blend(unsigned blend);
int psx_mod_set_frame_interpolation_source(unsigned source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char *path);
int psx_mod_set_load_acceleration(unsigned wall_multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_post_aa(unsigned mode);

/* Restores the state a process starts with (tests). */
void host_look_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
