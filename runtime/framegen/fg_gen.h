/* Frame generation's one state record: the settings the emulation thread
 * switches, the generated sequence the render thread's present step plans
 * and the tick carries out, the protection records, the lists, surfaces
 * and camera fit, and every counter the statistics report. Fields marked
 * atomic are written or read across threads through std::atomic_ref; all
 * others belong to the render thread (or to a caller holding it).
 *
 * What frame generation asks of the render thread goes through FgRtOps:
 * the render thread's own answers, or a test's. */
#ifndef PSX_FG_GEN_H
#define PSX_FG_GEN_H

#include <stdint.h>

#include "framegen/fg_cam.h"
#include "framegen/fg_lists.h"
#include "framegen/fg_plan.h"
#include "framegen/fg_surfaces.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Render-thread ops frame generation records. */
enum { FG_OP_COMPOSITE = 33, FG_OP_SOURCE = 38 };
#define FG_SOURCE_WORDS 21

typedef struct FgRtOps {
    int (*running)(void *user);          /* the render thread runs */
    int (*on_render_thread)(void *user); /* the caller is the render thread */
    int (*held)(void *user);             /* the caller holds the render thread */
    /* Takes the render thread into held mode and hands the public VRAM
     * copy to the software rasteriser and texture replacement. */
    void (*acquire)(void *user, const char *reason);
    /* Records one op; 0 when it could not. */
    int (*send)(void *user, uint16_t op, const void *payload, uint32_t bytes);
    uint64_t (*now_ns)(void *user); /* render-thread time */
    uint64_t (*backpressure_events)(void *user);
    int (*frames_ahead)(void *user);
    int (*has_context)(void *user); /* a GL context exists to free things in */
    int (*depth24)(void *user);     /* the display shows 24-bit pixels */
    /* The widescreen engine's flat-backdrop flag, local viewport width and
     * full-composite background flag. */
    void (*backdrop_flags)(void *user, int32_t out[3]);
    uint64_t (*swaps)(void *user); /* buffer swaps in total */
    void *user;
} FgRtOps;

/* What the present step counts (its own diagnostics, reported with the
 * statistics). */
typedef struct FgPlanStats {
    uint64_t flips, dups, skipped_plan, rejected;
    uint64_t np_brk, np_stale, np_held, np_room;
    uint64_t ignored_late, ignored_bp;
    uint64_t src_seen; /* triangles with a source */
    int32_t last_slots, flip_vb;
    double last_match_ms;
    const char *noplan_why, *reject_why, *hold_why;
    char noplan_buf[96];
} FgPlanStats;

/* Why sequences ended and frames were skipped; the tick's own. */
typedef struct FgTickStats {
    uint64_t generated; /* atomic */
    uint64_t flushed, end_phase, end_ahead, end_bp, skip_unplaced;
    uint32_t trip_behind, trip_late, trip_bp;
    double gen_cpu_ms, gen_gpu_ms; /* of the last measured generated frame */
} FgTickStats;

typedef struct FgGen {
    /* ---- settings (emulation thread) ---- */
    int32_t on, reproject, force;
    double refresh_hz, guest_hz;  /* atomic */
    uint64_t hold_until_ns;       /* atomic */
    const char *hold_reason;      /* atomic: waiting for the next real present */
    int32_t bd_last[3], bd_sent;  /* backdrop flags last recorded with op 33 */
    int32_t broken;               /* the context was lost: the chain restarts */
    int32_t have_last;            /* the present step saw a real frame to flip from */
    FgSurfaceOps surf_ops;        /* the backend's allocation of generation surfaces */

    /* ---- the generated sequence (render thread) ---- */
    int32_t pending, n, k, last_n;
    uint64_t t0, flip_ns, step_ns, due, bp_seen;
    uint64_t last_gen_ns; /* atomic */
    int32_t pa, pb, src_older;
    int32_t drawing, presenting, replay_objects_only, reprojected_now;
    uint8_t *real_p; /* the last real present record, with its images */
    uint32_t real_p_size, real_p_cap;
    int32_t real_force43; /* the kept real present asked for 4:3 */

    /* ---- the camera fit of the newer list ---- */
    FgCamFit fit;
    FgVertPlace *verts; /* three per newer primitive */
    uint32_t verts_cap;
    double place_stats[FG_PLACE_STATS];
    float margin[8][4]; /* per fitted region: left, right, top, bottom */
    float *px, *py;     /* blended positions, three per primitive */
    uint32_t pos_cap;

    /* ---- generated-frame GPU timing: four queries in a ring ---- */
    uint32_t q[4];
    uint32_t qh, qt;
    int32_t qok; /* -1 not probed, 0 none, 1 usable */
    uint64_t q_cpu[4];

    /* ---- protection ---- */
    FgBreaker breaker;
    int32_t breaker_rp; /* reprojection when the breaker was set up, -1 never */
    FgCost cost;
    int32_t cost_ready;
    FgCeiling ceiling;
    int32_t ceiling_ready;

    /* ---- lists and surfaces ---- */
    FgLists lists;
    FgSurfaces surf;
    FgRealFrame real;

    /* ---- cost publication (seqlock: odd while written) ---- */
    uint32_t cost_seq;
    uint64_t gen_measured, gen_cost_ns;
    double cost_pub; /* atomic: the estimate the plan used, s */

    /* ---- timing the executor and the swap path keep ---- */
    double real_ema, real_gpu_ema, swap_ema; /* atomic, s */

    FgPlanStats plan;
    FgTickStats tick;
} FgGen;

/* The render thread's record. */
FgGen *fg_gen(void);
/* Back to the start state (lists 2/1/0, nothing pending, 59.94 Hz guest
 * rate); frees what the record owned. Tests call it between cases. */
void fg_gen_reset(FgGen *g);

/* Null puts back the render thread's own table (fg_rt_gl.cpp). */
void fg_set_rt_ops(const FgRtOps *ops);
const FgRtOps *fg_rt_ops(void);
/* The render thread's own table. */
const FgRtOps *fg_rt_gl_ops(void);

/* Render-thread time in seconds, as the protection records count it. */
static inline double fg_ns_to_s(uint64_t ns) { return (double)ns * 1e-9; }

/* The breaker set up for the current method, the cost model and the
 * ceiling created on first use (15 frames, 2 s recovery). */
FgBreaker *fg_breaker(FgGen *g);
FgCost *fg_cost(FgGen *g);
FgCeiling *fg_ceiling(FgGen *g);

/* The planned count the protection logic talks about: the pending
 * sequence's, else the last one's. */
static inline int fg_planned_count(const FgGen *g) { return g->pending ? g->n : g->last_n; }

/* Publishes one measured generated frame (render thread). */
void fg_publish_cost(FgGen *g, uint64_t cost_ns);

#ifdef __cplusplus
}
#endif

#endif
