/* Temporal blending on the OpenGL present: the settings, the capture of
 * each guest frame into one of three textures, and the presents of a
 * source interval, each a crossfade (linear or change-adaptive) of the
 * previous and the current capture swapped at its scheduled time. Runs on
 * the presenting thread, called by the VRAM and wide presents; the
 * CPU-picture and blank presents reset it. */
#ifndef PSX_TEMPORAL_BLEND_GL_H
#define PSX_TEMPORAL_BLEND_GL_H

#include <stdint.h>

#include "gl/gl_present.h"

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_set_interpolation(int enabled, double host_hz, int target_hz, double source_hz, int blend);
/* Mode 1 change-adaptive, 2 hold; returns the hold flag. */
int gl_renderer_set_interpolation_blend(int blend);
/* 1: follow the game's frame flips. */
void gl_renderer_set_interpolation_source(int source);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *valid, double *host_hz, double *target_hz,
                                    uint64_t *presents);
void gl_renderer_interpolation_source_diag(int *flip_aware, int *cadence, uint64_t *captures, uint64_t *duplicates);

/* One VRAM or wide present as the blending sees it (path 0 or 1). */
typedef struct InterpFrame {
    uint32_t source_fbo; /* the upscaled surface holding the picture */
    int scale;           /* its texels per VRAM pixel */
    int x, y, w, h, linear, force43, path;
    int origin_x, origin_y; /* the display origin */
    int new_content;        /* dirty bits lay under the rectangle */
    PresentRect dst;        /* the fitted picture in the drawable */
    int bordered, drawable_w, drawable_h;
    /* The present paths' own steps: the default target bound (cleared and
     * the bezel drawn when bordered), the record of a present, the hold
     * picture's framebuffer at a capture size (bound for drawing; the
     * native picture is blitted into it on every VBlank blending takes),
     * and the swap with its latency marks and count. */
    void (*prologue)(int drawable_w, int drawable_h, int bordered);
    void (*record)(int kind, const PresentRect *src, const PresentRect *dst, int drawable_w, int drawable_h);
    uint32_t (*hold_target)(int w, int h, int force43, int linear);
    void (*swap)(void);
} InterpFrame;
/* 1 when blending took the frame (captured it for blending and for hold,
 * and presented its source interval); 0 when the present goes on as
 * usual. With dynamic resolution on, each blended present is entered in
 * its ledger: the idle time of the interval, the present's own time
 * (without the swap, which the swap counts itself) and the present. */
int interp_present_frame(const InterpFrame *frame);
/* The clock the presents are scheduled on: the performance counter, or
 * (tests) one of the caller's, whose sleep runs until a tick. Null puts
 * the performance counter back. */
typedef struct InterpClock {
    uint64_t (*now)(void *user);
    uint64_t freq;
    void (*sleep_until)(void *user, uint64_t tick);
    void *user;
} InterpClock;
void interp_set_clock(const InterpClock *clock);
/* Forgets every capture, the schedule and the flip tracker. */
void interp_reset(void);
/* Sets the blending's whole record to its first values: settings,
 * captures and counters (tests, between cases; GL names are forgotten,
 * not deleted). */
void interp_state_reset(void);
/* The context that held the captures is gone: their names are forgotten. */
void interp_forget_gl_objects(void);

#ifdef __cplusplus
}

#include "present/temporal_blend.h"

namespace glr {
/* What pass-generated frames read of the blending (GL-owning thread). */
struct InterpPassView {
    int enabled, suspended, valid, hold;
    int w, h;        /* the capture size, 0 before the first capture */
    int source_path; /* the present path of the captures, -1 none */
    double source_hz, target_hz;
    uint64_t freq; /* ticks per second of the blending's clock */
};
void interp_pass_view(InterpPassView *out);
/* The schedule of blended presents, and the blending's clock. */
FrameInterpSchedule *interp_schedule();
uint64_t interp_clock_now();
/* The idle and present ticks since the last call, both then cleared, and
 * the average cost of one blended present. */
void interp_take_plan_times(double *idle, double *present, double *present_avg);
/* Presents the blend of captures a and b (of the capture size) at weight
 * t in the blending's mode through the last frame's present steps; 0
 * when no frame was presented yet. */
int interp_present_textures(unsigned a, unsigned b, float t);
} // namespace glr
#endif

#endif
