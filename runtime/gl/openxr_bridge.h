/* The headset bridge. This build has no headset runtime connection: an
 * enable always fails with the stage "not_compiled", the session is never
 * active and every frame call returns 0. What it keeps are the records a
 * connected bridge hands out by copy (input, hand poses, statistics, the
 * two overlay surfaces) with their validation, and the desktop mirror
 * choice. Plain C99; the thread that holds the GL context only. */
#ifndef PSX_OPENXR_BRIDGE_H
#define PSX_OPENXR_BRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Controller input, index 0 the left hand (96 bytes). */
typedef struct PsxOpenXrInput {
    uint32_t size; /* 96 */
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint32_t reserved;
    uint64_t sequence;
    float trigger[2];
    float squeeze[2];
    uint32_t trigger_active[2];
    uint32_t squeeze_active[2];
    uint32_t buttons[2];
    uint32_t buttons_active[2];
} PsxOpenXrInput;

typedef struct PsxOpenXrPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
} PsxOpenXrPose;

#define PSX_OPENXR_NO_SAMPLE 0xFFFFFFFFu

/* Hand poses (240 bytes). */
typedef struct PsxOpenXrHands {
    uint32_t size; /* 240 */
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence, predicted_time;
    uint32_t age_ms; /* PSX_OPENXR_NO_SAMPLE: no sample */
    uint32_t reserved;
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    PsxOpenXrPose pose[2][2];
} PsxOpenXrHands;

/* An eye's view as a connected bridge fills it (176 bytes, the layout of
 * the render view request). */
typedef struct PsxOpenXrEyeView {
    uint32_t size;
    int32_t rotation_q12[9];
    int32_t translation[3];
    uint32_t unread0[2];
    int32_t projection_q16[4];
    uint8_t unread1[100];
} PsxOpenXrEyeView;

/* Statistics (864 bytes); the texts are the bridge's constants. */
typedef struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    uint32_t reserved0;
    const char *last_failure; /* null reads as "" */
    uint64_t view_flags;
    const char *stage; /* null reads as "off" */
    uint64_t waits, submitted, empty, failures, predicted_time;
    uint64_t submitted_session_generation, session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format; /* a GL internal format */
    char runtime[128];
    float eye_pose[2][7]; /* position x, y, z, orientation x, y, z, w */
    float eye_fov_lrud[2][4];
    PsxOpenXrEyeView eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer, reserved1;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source, reserved2;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces, reserved3;
    uint64_t surface_uploads, surface_failures;
} PsxOpenXrStats;

/* A flat picture placed in the headset's space (64 bytes). */
typedef struct PsxOpenXrSurface {
    uint32_t size; /* 64 */
    uint32_t slot; /* 0 or 1 */
    uint32_t width, height; /* pixels, 1..1024 */
    uint32_t flags; /* bit 0: turns to face the viewer */
    float position_m[3];
    float orientation_xyzw[4];
    float width_m, height_m; /* 0.001..2 */
    const uint8_t *pixels; /* RGBA8, rows in order */
} PsxOpenXrSurface;

#define PSX_OPENXR_GL_SRGB8_ALPHA8 0x8C43

/* Fills a swapchain image (eye, GL texture, width, height): non-zero when
 * the image was written. */
typedef int (*PsxOpenXrCopyFn)(unsigned eye, uint32_t texture, unsigned width, unsigned height);

int psx_openxr_enable(int on);
void psx_openxr_shutdown(void);
/* The bridge as at power-on: no stage, no failure, nothing counted, the
 * mirror setting read again. */
void psx_openxr_reset(void);
int psx_openxr_session_active(const void *ignored, int ignored_too);
void psx_openxr_stats(PsxOpenXrStats *out);
/* The stage and last failure as the diagnostics print them. */
const char *psx_openxr_stage_text(const PsxOpenXrStats *stats);
const char *psx_openxr_failure_text(const PsxOpenXrStats *stats);
void psx_openxr_input_snapshot(PsxOpenXrInput *out);
int psx_openxr_input(PsxOpenXrInput *io);
int psx_openxr_hands(PsxOpenXrHands *io);
uint64_t psx_openxr_recenter(void);
int psx_openxr_surface_valid(const PsxOpenXrSurface *surface);
int psx_openxr_surface(const PsxOpenXrSurface *surface);
int psx_openxr_surface_get(unsigned slot, PsxOpenXrSurface *out);
int psx_openxr_interp_gate(int a, int b, int c, int d);
int psx_openxr_begin(unsigned width, unsigned height, double units_per_meter);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_end(int fresh, PsxOpenXrCopyFn copy);
int psx_openxr_view(unsigned eye, const void *out);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t pair_time);
void psx_openxr_native_metadata(uint64_t frame);

/* The desktop mirror of PSX_VR_DESKTOP_MIRROR: 0 off, 1 left eye, 2 both
 * side by side, 3 right eye. */
int psx_openxr_mirror_parse(const char *value);
/* The mode, read once; and whether the window mirrors the headset now (1
 * only while the bridge runs, so never in this build). */
int xr_mirror_mode(void);
int xr_mirror_active(void);

#ifdef __cplusplus
}
#endif

#endif
