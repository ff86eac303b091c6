/* Internal resolution and the video settings: the request codes of
 * config/value_parsers.h turned into the integer internal scale (with the
 * supersampling factor and the match-display cap), the session's request
 * from the game description and the built-in mods, the live change while
 * the game runs, and the eight-field PsxHostVideoSettings through which
 * the in-game menu and the debug server read and change the video with
 * their live and restart bits. Main thread only, except the applied
 * record and the live flags, which readers on other threads may take. */
#ifndef PSX_VIDEO_SETTINGS_H
#define PSX_VIDEO_SETTINGS_H

#include <stdint.h>

#include "host/host_hooks.h"

#ifdef __cplusplus
#include <filesystem>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The video request in force and what the set-up made of it, reached
 * through video_request(). Request codes: -101..-132 preset N = -100 -
 * code, 1 native, 2..8640 a line count, -1 match the display, -2 auto
 * (match display with dynamic resolution), 0 none. */
typedef struct VideoRequest {
    int internal_res;        /* the configured request */
    int internal_res_env;    /* PSX_INTERNAL_RESOLUTION */
    int dynres;              /* dynamic resolution requested */
    int ss_milli;            /* supersampling, 1000 = off, at most 4000 */
    int ref_lines;           /* lines of a scale-1 picture */
    int match_max_lines;     /* 0 = no cap on "match display" */
    int ss_disable_at_lines; /* 0 = supersampling never cut off */
    int requested_scale;     /* asked of the renderer at set-up */
    int scale_applies;       /* the renderer applies the scale */
} VideoRequest;
VideoRequest *video_request(void);
typedef struct PsxTitleResolution {
    int request;
    int dynres;
} PsxTitleResolution;
/* What the game description asks of the video for this run: the fixed
 * scale, the supersampling and the resolution request, which the built-in
 * mods' choices fall back to. Set by the session set-up. */
typedef struct PsxTitleVideo {
    int scale;
    int ss_milli;
    PsxTitleResolution resolution;
} PsxTitleVideo;
PsxTitleVideo *video_title_settings(void);

/* The request in force (environment, then mod, then configured); auto
 * reads as -1. */
int effective_internal_resolution(void);
/* The integer scale of a request. */
int psx_resolve_internal_scale_ss_cap(int request, int ref_lines, int display_lines, int max_scale, int ss_milli,
                                      int cap_lines);
/* sw_present().video_scale from the request in force for a display of that pixel
 * height (already limited to the request's match_max_lines). */
void apply_internal_resolution(int display_lines);
/* The session's configured request from the host-enhancement requests. */
void session_internal_resolution(void);
/* Live change; true when the renderer took the new scale. */
int video_resolution_apply_live(int request, int dynres, int ss_milli);
/* The host-enhancement applier: the built-in mods' request, live. */
int host_resolution_apply_live(void);

/* The settings as they run; the first call records the boot settings. */
void psx_video_current(PsxHostVideoSettings *out);
/* Applies what can be applied live; the restart bits of the rest (8 when
 * netplay kept a live change from happening). */
unsigned psx_video_apply_live(const PsxHostVideoSettings *wanted);
void psx_video_resolution_applied(int *ir, int *ss, int *live_capable, int *live_failed);
void psx_video_resolution_info(int *ir, int *ref_lines, int *requested_scale, int *hidpi, int *win_w, int *win_h,
                               int *pixel_w, int *pixel_h);
typedef struct PsxVideoConfigTelemetry {
    int32_t backend; /* 2 OpenGL, 3 Vulkan, 1 software window, 0 headless */
    int32_t internal_resolution;
    int32_t aspect_num, aspect_den;
    int32_t widescreen;
} PsxVideoConfigTelemetry;
void psx_video_config_telemetry(PsxVideoConfigTelemetry *out);

/* Restores the state a process starts with (tests). */
void video_settings_reset_for_tests(void);

#ifdef __cplusplus
}

/* The settings.toml the session runs with (empty = none), kept up to date
 * by psx_video_apply_live. */
void video_settings_set_user_file(const std::filesystem::path &file);
#endif

#endif
