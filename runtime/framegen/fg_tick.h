/* The frame-generation tick: called on the render thread at each due time
 * of a planned sequence, it makes at most one generated frame (base picture
 * copied or reprojected into the generation surfaces, primitives replayed
 * at blended positions, edge strips from the real picture, presented like
 * a real frame) and returns when it wants to be called again. It ends a
 * sequence early when the render thread falls behind or the queue backs
 * up, and feeds the breaker and the frame ceiling. The present step starts
 * sequences (fg_sequence_begin) and reports protection trips (fg_trip).
 *
 * What touches GL or the backend's surfaces goes through FgTickOps, which
 * the backend installs (fg_tick_gl_ops); the sequencing, the checks and
 * the draw-state save and restore are here. Render thread only. */
#ifndef PSX_FG_TICK_H
#define PSX_FG_TICK_H

#include <stdint.h>

#include "framegen/fg_gen.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PresentOverlaySet;

typedef struct FgTickOps {
    /* The render thread's measured frame, paused around a generated one. */
    void (*measure_pause)(void *user, uint64_t now_ns);
    void (*measure_resume)(void *user, uint64_t now_ns);
    /* 1 when the generation surfaces exist for a list of this kind. */
    int (*surfaces)(void *user, FgGen *g, int wide);
    /* 1 when reprojection's programs exist (0 switches it off). */
    int (*reproject_ready)(void *user, FgGen *g);
    /* First use: 1 with four time-elapsed queries made. */
    int (*queries)(void *user, uint32_t q[4]);
    void (*query_begin)(void *user, uint32_t q); /* ends an open scene query first */
    void (*query_end)(void *user);
    /* The overlays a generated frame draws; null drops the borrowed ones. */
    void (*set_overlays)(void *user, const struct PresentOverlaySet *set);
    int (*hires_window)(void *user);
    int (*wide_width)(void *user);
    /* Index of the wide surface whose base is x, -1 none. */
    int (*wide_target_at)(void *user, int x);
    /* Pending batches, CPU uploads and hi-res window draws; packed VRAM
     * data too when packed is set. */
    void (*flush)(void *user, int packed);
    /* The generation surfaces stand in for the upscaled (and wide) one;
     * the draw-state restore puts the real ones back. */
    void (*bind_generation)(void *user, FgGen *g, int wide_target);
    void (*unbind_generation)(void *user, FgGen *g, int wide_target);
    /* The base picture: copied, or reprojected (1 when it was). */
    void (*copy_base)(void *user, FgGen *g, const FgList *base, int wide_target);
    int (*reproject)(void *user, FgGen *g, int base, int other, double w, int wide_target);
    void (*replay)(void *user, FgGen *g, const FgList *other, const FgList *base, double w, int wide_target);
    void (*suppress_dumps)(void *user, int on);
    /* Copies a rectangle (VRAM pixels) of the real picture over the
     * generated one. */
    void (*strip)(void *user, FgGen *g, int x, int y, int w, int h, int wide_target);
    /* Fit, bezel, target quad and post effects into the window. */
    void (*present)(void *user, FgGen *g, const FgList *base, int wide_target, int reprojected);
    void (*swap)(void *user); /* with the on-screen display */
    /* Shows the kept real frame (fg_present_real with the window). */
    void (*present_real)(void *user, FgGen *g);
    /* 1 with the elapsed GPU ns of a finished query, 0 while it runs. */
    int (*query_result)(void *user, uint32_t q, uint64_t *ns);
    void *user;
} FgTickOps;

void fg_set_tick_ops(const FgTickOps *ops); /* null: none */
const FgTickOps *fg_tick_ops(void);

/* The tick: 0 when nothing more is due, else the time (render-thread ns)
 * of the next call; before that time it returns it and does nothing. The
 * context pointer is not used (the render thread's context is current). */
uint64_t fg_tick(void *ctx, uint64_t now_ns);
/* One protection trip: "guest late" or "queue backed up". */
void fg_trip(const char *reason);

/* Starts a sequence of n generated frames after the real present at t0
 * (lists pa older, pb newer); the due time stays when it lies within the
 * first step, else it becomes t0. */
void fg_sequence_begin(FgGen *g, int n, int pa, int pb, uint64_t t0, uint64_t flip_ns, uint64_t step_ns,
                       uint64_t bp_seen);
/* At a real present: the finished generated-frame queries, oldest first,
 * go into the cost model (cost = the larger of CPU and GPU time) and are
 * published; a query still running stops the walk. */
void fg_queries_retire(FgGen *g, double fit_budget_s);
/* One finished generated-frame query, oldest first: 1 with its GPU and CPU
 * ns (published with the costs), 0 when none has finished. */
int fg_query_take(FgGen *g, uint64_t *gpu_ns, uint64_t *cpu_ns);
/* The present step's plan for a real frame of period s at refresh Hz
 * costing real_cost_s (its rendering and swap): the generated frames to
 * show, 0 while a hold lasts or nothing fits. Retires the queries first. */
int fg_plan_frame(FgGen *g, double now_s, double period_s, double refresh_hz, double real_cost_s);
/* The camera fit of the newer list against the older one into the fit
 * record and placements; 1 when frames can be generated from it (also when
 * there was no 3D geometry to fit), else 0 with the fit's reason. */
int fg_fit_lists(FgGen *g, int older, int newer, const char **reason);
/* Ends the pending sequence: shows the kept real frame; returns 0. */
uint64_t fg_end_sequence(FgGen *g);

/* The unplaced-area test of a reprojected frame: 1 when the unplaced
 * geometry of the newer list stays within PSX_FG_MAX_UNPLACED (default
 * 0.02) of the largest fitted region. */
int fg_unplaced_ok(const FgGen *g, const FgList *newer);
/* The rotation's hook: ends a pending sequence before one of its lists is
 * reused (user: the FgGen). */
void fg_lists_end_hook(void *user);
/* Visible rows of a display rectangle: clamped to 0..511. */
int fg_visible_h(const FgRect *r);

#ifdef __cplusplus
}
#endif

#endif
