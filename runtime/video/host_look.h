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

/* The projection last applied: mode 0 4:3, 1 display aspect, 2 native
 * wide, -1 none (a forced re-apply); g_ws_projection_mode is the host
 * frame's. */
extern int g_ws_projection_num, g_ws_projection_den;
extern double g_fov_scale;
extern int g_ws_hud_sprt;
extern uint32_t g_ws_anchor_addr;
/* 0 none, 1 16:9, 2 21:9, 3 adaptive 16:9 to 21:9, 4 keep 21:9 else 16:9. */
extern int g_netplay_local_viewport_aspect;

/* The game description's look: screen kind, scanlines on, strength in
 * percent, smoothing, texture filter, movie filter, enhanced audio. */
typedef struct PsxTitleLook {
    int32_t screen, scanlines, scanline_strength, smoothing, texture_filter, fmv_filter, enhanced_audio;
} PsxTitleLook;
extern PsxTitleLook g_title_look;
extern int g_video_screen, g_video_scanlines, g_video_texfilter;
extern float g_video_scanline_strength;
extern int g_audio_spu_hq;
extern int g_rewind_depth, g_rewind_interval;
extern int g_mod_texfilter; /* -1 = no mod filter */

/* Options the mods select, consumed by other modules. */
extern int g_frame_interpolation_source;
extern char g_bezel_path[512];
extern int g_mod_load_wall_multiplier, g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor, g_mod_disc_instant_rate;
extern int g_video_post_aa;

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
