/* The built-in mods: compiled-in plugins that the packages bundled with
 * the program name ("psx." enhancements and the game's own "tovalin."
 * ones). Each reads its feature's options from the committed plan at
 * activation and turns them into a request to the host: disc speed, load
 * acceleration, precise geometry, bezel artwork, 8 MiB of RAM, an HD
 * texture pack, and the host enhancement requests (CRT filter, image
 * filtering, enhanced audio, rewind, internal resolution) that the host
 * reads when it sets up the session's look. Also the session's internal
 * resolution request and the audio-sync flag. Main thread only. */
#ifndef PSX_MOD_BUILTIN_H
#define PSX_MOD_BUILTIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the built-ins asked of the host this session; all 0 after a reset. */
typedef struct PsxHostEnhRequest {
    int32_t crt_requested;
    int32_t crt_screen_kind;       /* 1 crt, 2 composite, 3 trinitron, -1 none */
    int32_t crt_scanlines;         /* 1 on, 0 off, -1 not given */
    int32_t crt_scanline_strength; /* 1 to 100 */
    int32_t image_requested;
    int32_t image_smoothing;      /* 1 smooth, 0 sharp, -1 not given */
    int32_t image_texture_filter; /* 0 nearest, 1 bilinear, 3 xbr, -1 not given */
    int32_t image_fmv_filter;     /* 0 nearest, 1 bilinear, 2 sharp, 3 bicubic, -1 */
    int32_t audio_requested;
    int32_t rewind_requested;
    int32_t rewind_depth;    /* 50, 100, 150 or 200 */
    int32_t rewind_interval; /* 1, 4, 8, 12 or 15 */
    int32_t resolution_requested;
    int32_t resolution; /* encoded as psx_host_enh_parse_internal_resolution gives it */
} PsxHostEnhRequest;

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength);
void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int32_t depth, int32_t interval);
void psx_host_enh_request_resolution(int32_t resolution);
/* Copies the whole record (nothing for null). */
void psx_host_enh_requests(PsxHostEnhRequest *out);
/* The host's functions that re-apply the look, and change the internal
 * resolution, while the game runs; installed once at start-up. */
void psx_host_enh_set_live_applier(void (*applier)(void));
/* 1 after calling the live applier; 0 when none is set. */
int psx_host_enh_apply_live(void);
void psx_host_enh_set_resolution_applier(int (*applier)(int32_t resolution));
/* The applier's result; 0 when none is set. */
int psx_host_enh_apply_resolution_live(int32_t resolution);

/* Option texts to request values (null and unknown texts give the
 * fallbacks noted). */
int psx_host_enh_parse_screen_kind(const char *text);       /* -1 */
int psx_host_enh_parse_tristate(const char *text);          /* -1 */
int psx_host_enh_parse_strength(const char *text);          /* 50 */
int psx_host_enh_parse_smoothing(const char *text);         /* -1 */
int psx_host_enh_parse_texture_filter(const char *text);    /* -1 */
int psx_host_enh_parse_fmv_filter(const char *text);        /* -1 */
int psx_host_enh_parse_rewind_depth(const char *text);      /* 50 */
int psx_host_enh_parse_rewind_interval(const char *text);   /* 15 */
int psx_host_enh_parse_internal_resolution(const char *text); /* -104 ("4x") */

/* The internal resolution a plugin asked for in lines: 0 (none) or 120 to
 * 8192; 1 stored, 0 refused. Reset at every session start. */
int psx_mod_set_internal_resolution(uint32_t lines);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);

/* Audio paced to the emulation while set (cleared at every session
 * start); the host's audio target passes through psx_audio_sync_target,
 * which gives 80 while the flag is set. */
void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
int psx_audio_sync_target(int requested);

/* The host-enhancement requests of built-in mods: each group with its
 * enable flag; -1 in a value keeps the game description's. */
typedef struct PsxHostEnhRequests {
    int internal_resolution_on;
    int internal_resolution; /* a request code; 0 = the game description's */
    int crt_on;
    int screen_kind, scanlines; /* scanlines: -1 keep, 0 off, else on with scanline_strength */
    int scanline_strength;      /* percent */
    int image_filtering_on;
    int smoothing, texture_filter, fmv_filter;
    int enhanced_audio;
    int rewind_on;
    int rewind_depth, rewind_interval;
} PsxHostEnhRequests;

/* The request of the host-enhancement record in the form the video
 * settings read it. */
void psx_host_enh_video_requests(PsxHostEnhRequests *out);

#ifdef __cplusplus
}

namespace QuorvalenV4 {
/* The presentation's own setters, which the video settings install before
 * main: the built-ins and the render passes call them through here. Until
 * they are installed each answers 0 (not taken). */
struct ModPresentationSetters {
    int (*disc_speed)(unsigned divisor, unsigned instant_budget);
    int (*load_acceleration)(unsigned wall_multiplier, unsigned release_frames);
    int (*bezel_artwork)(const char *path);
    int (*fixed_display_aspect)(unsigned num, unsigned den);
    int (*adaptive_display_aspect)(unsigned max_num, unsigned max_den);
    int (*post_aa)(unsigned mode);
    int (*frame_interpolation)(unsigned presents_per_second);
    int (*frame_interpolation_blend)(unsigned blend);
    int (*frame_interpolation_source)(unsigned source);
};
const ModPresentationSetters &mod_presentation();
void mod_presentation_install(const ModPresentationSetters &setters);
/* The host setters the built-ins call: the machine's own and the
 * presentation's; tests replace them with recording fakes
 * (mod_builtin_setters_reset puts the real ones back). */
struct ModBuiltinSetters {
    void (*precise_geometry)(int enable, int cpu_mode, int culling);
    int (*main_ram_8mb)(int on);
    int (*hd_texture_pack)(const char *resource_id, int replacements, int dumping);
    ModPresentationSetters presentation;
};
ModBuiltinSetters &mod_builtin_setters();
void mod_builtin_setters_reset();
/* Registers every built-in plugin (the program does it before main; tests
 * that emptied the registries do it again). The number registered. */
int mod_builtin_register_all();
} // namespace QuorvalenV4
#endif

#endif
