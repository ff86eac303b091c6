/* Frame generation as the render thread's replay sees it: capture of the
 * drawing records of each guest frame into four lists, one object per
 * triangle for motion matching, the display buffers the game flips
 * between, and the decision at each present whether generated frames
 * follow the real one. The services that fit, plan, pace and draw the
 * generated frames belong to frame generation and are reached through
 * GlFgServices; nothing here runs until they are installed and switched
 * on. Render thread only, except the switch and the two flags set with
 * atomic exchanges. */
#ifndef PSX_GL_RT_FG_H
#define PSX_GL_RT_FG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One candidate of a camera fit: how many objects it matched, its score,
 * and the columns of the display it covers (first and last). */
typedef struct GlFgFitCandidate {
    int32_t matches;
    float score;
    int32_t x0, x1;
} GlFgFitCandidate;

#define GL_FG_FIT_CANDIDATES 8

/* A camera fit as the plan reads it; the owner may keep more beside it. */
typedef struct GlFgFit {
    int32_t usable;       /* the fit can place generated frames */
    int32_t pass_through; /* set by the placement: the camera crosses geometry */
    const char *why;      /* why it is not usable */
    int32_t candidates;
    GlFgFitCandidate candidate[GL_FG_FIT_CANDIDATES];
} GlFgFit;

typedef struct GlFgServices {
    /* A list was opened or the lists rotated (the indices are already
     * moved); the owner fills what it keeps per list. */
    void (*list_open)(void *user, int list);
    void (*rotate)(void *user, int newer, int older);
    /* FNV-1a over the little-endian bytes of count words. */
    uint32_t (*hash)(uint32_t seed, const uint32_t *words, uint32_t count);
    /* Output slots of one flip period at the host refresh. */
    int (*slots)(double period_s, double refresh_hz);
    /* The output rate the plan counts frames at. */
    double (*plan_hz)(double period_s, double refresh_hz);
    /* Time between generated frames of a plan of n. */
    double (*step_s)(double period_s, double refresh_hz, int n);
    /* Frames to generate: > 0 plan, 0 none this time, < 0 none. */
    int (*plan)(void *user, double period_s, double plan_hz, double real_cost_s, double budget_s, double share,
                int ceiling);
    /* The trip breaker: set up for a mode, and whether it lets generation
     * run at now_s. */
    void (*breaker_init)(void *user, double initial_s, double largest_s, double window_s);
    int (*breaker_open)(void *user, double now_s);
    void (*trip)(void *user, const char *reason);
    /* The ceiling on the frame count: created with its top and rise
     * interval, read, and lowered below n. */
    void (*ceiling_init)(void *user, int top, double interval_s);
    int (*ceiling_get)(void *user, double now_s);
    void (*ceiling_trip)(void *user, int n, double now_s);
    /* The generated-frame cost model: created, fed one measured cost
     * (returns its average), asked for an estimate, or cold-started for at
     * least n measurements. */
    void (*cost_init)(void *user, double probe_s, double largest_s);
    double (*cost_add)(void *user, double cost_s, double budget_s);
    double (*cost_estimate)(void *user, double now_s, double budget_s);
    void (*cost_cold)(void *user, int n);
    /* GPU timing of generated frames: 1 when the queries work; take hands
     * back one finished query (1) with its GPU and CPU seconds, 0 none. */
    int (*query_ok)(void *user);
    int (*query_take)(void *user, double *gpu_s, double *cpu_s);
    /* The generation surfaces for a normal or a wide present. */
    void (*surfaces_ensure)(void *user, int wide);
    /* The camera fit: default parameters, then a fit of the first list's
     * objects against the second's (threshold < 0 keeps the default) with
     * a vertex buffer of 48 bytes per object; non-zero on success. */
    void (*cam_defaults)(void *user);
    int (*cam_fit)(void *user, int first, int second, double threshold, void *verts, GlFgFit *fit);
    /* Places the list's objects at fraction t of the motion (12 bytes of
     * positions per object in each buffer); may set fit->pass_through. */
    void (*cam_place)(void *user, int list, GlFgFit *fit, const void *verts, double t, float *px, float *py);
    /* Copies a pixel rectangle between framebuffers. */
    void (*blit2)(void *user, uint32_t src_fbo, uint32_t dst_fbo, int sx, int sy, int dx, int dy, int w, int h);
    /* Presents the held-back real frame of a plan that ends early. */
    void (*present_real)(void *user);
    /* The tick after a plan: the next due time in ns, 0 none. */
    uint64_t (*tick)(void *user, uint64_t now_ns);
    /* Guest pacing at each frame boundary: 1 when the frame came more than
     * late_after_s after it was due. */
    int (*pace_note)(void *user, double now_s, double step_s, double late_after_s);
    /* The owner's side of the plan, each optional. next_list: the list to
     * open after newer and older (it may end a pending sequence whose lists
     * are all in use). list_shown: the present step's view of the newer
     * list (wide, display rectangle, present tail). sequence_begin: a plan
     * of n frames from lists pa (older) and pb (newer) after the real
     * present at t0, with that present's record. sequence: 1 while a plan
     * is pending, with its count and next frame. keep_real: at the swap of
     * a planned real frame, 1 when the picture was kept back to be shown
     * after its generated frames (the swap is skipped). */
    int (*next_list)(void *user, int newer, int older);
    void (*list_shown)(void *user, int list, int wide, const int32_t disp[4], const uint32_t tail[2]);
    void (*sequence_begin)(void *user, int n, int pa, int pb, uint64_t t0_ns, uint64_t flip_ns, uint64_t step_ns,
                           const uint8_t *present, uint32_t bytes);
    int (*sequence)(void *user, int *n, int *k);
    int (*keep_real)(void *user);
    void *user;
} GlFgServices;

/* Installs the services (null removes them and switches capture off). */
void gl_rth_set_fg_services(const GlFgServices *services);
/* Switches capture and planning; only with services installed. */
void gl_rth_set_fg_on(int on);
/* Guest and host rates for the plan (Hz), and forced planning. */
void gl_rth_fg_configure(double guest_hz, double refresh_hz, int forced);
/* At each frame boundary (emulation thread): the guest's pacing, which
 * marks a late frame for the next present's plan. */
void gl_rth_fg_frame_boundary(void);
/* Reprojection (1) or replay (0) of generated frames; a change sets the
 * breaker up again at the next plan. */
void gl_rth_fg_set_reprojection(int on);
/* No generated frames are planned for the next seconds; the reason (a
 * static text, may be null) is reported at the next present. Any thread. */
void gl_rth_fg_hold(double seconds, const char *reason);
/* The newest reprojection snapshot of a newer list: 1 with its list, scale
 * and texture, 0 when none was taken. Render thread. */
int gl_rth_fg_snapshot(int *list, int *scale, uint32_t *texture);
/* Snapshot slot 0 or 1: 1 with its list, surface and size (w x h surface
 * pixels at the scale), 0 when it holds none. Render thread. */
int gl_rth_fg_snapshot_slot(int slot, int32_t *list, uint32_t *texture, uint32_t *fbo, int32_t *w, int32_t *h,
                            int32_t *scale);
/* A generated frame was presented at now_ns (render-thread clock). */
void gl_rth_fg_note_generated(uint64_t now_ns);
/* The ring's tick: the services' tick while frame generation is on, else
 * 0 (nothing due). Render thread. */
uint64_t gl_rth_fg_tick(uint64_t now_ns);
/* At a swap: 1 when the frame being swapped is a planned real frame that
 * frame generation kept back (the caller skips the swap). */
int gl_rth_fg_hold_swap(void);
/* Settings changed: every list incomplete, no last frame, no drawing
 * buffer, a new current list. The caller holds the render thread. */
void gl_rth_fg_lists_reset(void);

#ifdef __cplusplus
}
#endif

#endif
