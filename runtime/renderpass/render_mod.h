/* The render-pass calls mod plugins make: extra views (plain passes,
 * local views), stereo eye pairs and local pairs with the shed policy
 * keeping them within a time budget, the RGBA pair capture of a HUD
 * layer, the plan of in-between frames, the camera of a pass and the
 * guest code it runs, and whether passes are possible now. Only the
 * status calls have callers inside the program; plugins call the rest.
 * Emulation thread only; nothing is locked. */
#ifndef PSX_RENDER_MOD_H
#define PSX_RENDER_MOD_H

#include <stdint.h>

#include "renderpass/render_transaction.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The camera of a pass (176 bytes; the GTE render pose's layout). */
typedef struct RenderViewRequest {
    uint32_t size;           /* at least 176 */
    int32_t rotation[9];     /* row-major 4.12, each -4096..4096 */
    int32_t translation[3];  /* each -65536..65536 */
    uint32_t projection;     /* 0 or 1 */
    uint32_t projection_scale; /* at most 65535 */
    int32_t focal_x, focal_y;  /* > 0 with projection 1 */
    int32_t offset_x, offset_y;
    uint32_t has_float_pose; /* 0 or 1 */
    double rotation_f[9];    /* each finite, |v| <= 1.001 */
    double translation_f[3]; /* each finite, |v| <= 65536 */
} RenderViewRequest;

typedef struct RenderPairRequest {
    uint32_t size;   /* at least 16 */
    uint32_t period; /* 1..8 guest frames per displayed pair */
    uint16_t x, y, w, h;
} RenderPairRequest;

typedef struct RenderPassFrameRequest {
    uint32_t size;  /* at least 20 */
    uint32_t count; /* passes per guest frame, non-zero */
    uint32_t phase;
    uint16_t x, y, w, h;
} RenderPassFrameRequest;

/* Stereo statistics (272 bytes). */
typedef struct RenderStereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char *last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char *last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source; /* 0 the frame period, 1 the mod's (XR) budget, 2 the environment */
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
} RenderStereoStats;

/* Called with (cpu, user, eye); non-zero when the eye was drawn. */
typedef int (*RenderEyeCallback)(struct CPUState *cpu, void *user, int eye);

uint32_t psx_mod_render_pass_status(void);
int psx_mod_render_stereo_status(void);
int psx_mod_render_local_view_status(void);

uint32_t psx_mod_render_pass(struct CPUState *cpu, const RenderPassRequest *req, RenderPassCallback callback,
                             void *user);
uint32_t psx_mod_render_local_view(struct CPUState *cpu, const RenderPassRequest *req,
                                   RenderPassCallback callback, void *user);
int psx_mod_render_stereo(struct CPUState *cpu, const RenderPairRequest *req, RenderEyeCallback callback,
                          void *user);
int psx_mod_render_local_pair(struct CPUState *cpu, const RenderPairRequest *req, RenderEyeCallback callback,
                              void *user);
/* Two RGBA8 pictures of the rectangle (user_a, then user_b) into out,
 * w x 2h: out_len must hold w * h * 8 bytes. */
int psx_mod_render_capture_rgba_pair(struct CPUState *cpu, const RenderPassRequest *req,
                                     RenderPassCallback callback, void *user_a, void *user_b, void *out,
                                     uint32_t out_len);
uint32_t psx_mod_render_pass_plan(uint32_t count, uint32_t phase, int32_t *alphas, int cap);
uint32_t psx_mod_render_pass_frame(struct CPUState *cpu, const RenderPassFrameRequest *req,
                                   RenderPassCallback callback, void *user);
int psx_mod_activate_render_pass_rate(const char *options, const char *section, const char *key, int flip);

/* Inside a pass only; outside one they return 0. */
int psx_mod_render_view(const RenderViewRequest *view);
int psx_mod_render_view_offset(int x, int y, int z);
int psx_mod_run_guest_span(struct CPUState *cpu, uint32_t start, uint32_t stop);
/* 1 when the view request is valid (no state is read). */
int render_view_request_valid(const RenderViewRequest *view);

int psx_mod_set_stereo_presentation(uint32_t mode);
int psx_mod_set_local_pair_presentation(int mode);
double psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);
void psx_mod_frame_trace_note(const char *text);
void render_stereo_get_stats(void *out);

/* The pair driver's GL side (the OpenGL backend's eye pairs and pass plan
 * by default); tests install their own. A record installed fills every
 * member; null puts the backend back. */
typedef struct RenderPairGlSide {
    void (*stage_reset)(void);
    int (*publish)(uint64_t pair_id, uint64_t pair_time, const int32_t views[2][3]);
    int (*readback_pair)(unsigned width, unsigned height, void *out);
    int (*pass_plan)(unsigned a, unsigned b, int *phases, unsigned max, unsigned *count);
    int (*stereo_presentation)(unsigned mode);
    int (*local_pair_presentation)(int on);
} RenderPairGlSide;
void render_pair_set_gl_side(const RenderPairGlSide *side);
/* The host monotonic clock in milliseconds the shed policy runs on
 * (tests install their own; null puts it back). */
void render_mod_set_clock(uint64_t (*clock_ms)(void));
/* The session reset's part: statistics, shed geometry and budget, the
 * crossfade choice. */
void render_mod_session_reset(void);

#ifdef __cplusplus
}
#endif

#endif
