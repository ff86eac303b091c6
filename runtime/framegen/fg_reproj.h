/* Reprojection inputs for generated frames: the per-view projection centre
 * and focal length estimated from placed vertices, the depth scale between
 * camera depth and recorded screen depth, the test for primitives that move
 * by themselves, and the ID-pass vertex stream that tells the warp, per
 * pixel, whether it follows a view's camera (warped), belongs to a moving
 * object (left to the replay) or is 2D (taken from the real picture). Run
 * on the render thread once per real frame, before the GPU passes. */
#ifndef PSX_FG_REPROJ_H
#define PSX_FG_REPROJ_H

#include <stdint.h>

#include "framegen/fg_cam.h"
#include "framegen/fg_lists.h"
#include "framegen/fg_plan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ID-pass classes. */
enum {
    RP_CLASS_REAL = 0,   /* nothing or 2D: from the real picture */
    RP_CLASS_STATIC = 1, /* placed in a view: warped with its motion */
    RP_CLASS_OBJECT = 2, /* moving or small partly placed 3D: redrawn by the replay */
    RP_CLASS_HUD = 3,    /* matched to the older frame's HUD layer */
    RP_CLASS_FAR = 4,    /* large, in a fitted view, without depth: far background */
};

/* Five floats per ID-pass vertex: x, y (twice the PS1 position), inverse
 * depth, class, view. */
typedef struct RpStream {
    float *v;
    uint32_t count; /* vertices */
    uint32_t cap;   /* floats */
} RpStream;

typedef struct RpViewProj {
    float cx, cy, f;
} RpViewProj;

/* Gives the PS1 rectangle (x, y, w, h) of a rectangle record (ops 13 to
 * 15); 0 when the record holds none. Installed by the executor, which owns
 * the record layouts. */
typedef int (*RpRectOf)(uint16_t op, const uint8_t *payload, uint32_t bytes, float out[4]);

typedef struct RpIdInput {
    const FgList *base;
    const FgCamFit *fit;
    const FgVertPlace *places; /* three per base primitive */
    const uint8_t *mask;       /* per base primitive: matched to the older HUD layer */
    const RpViewProj *proj;    /* FG_CAM_MAX_VIEWS */
    float depth_scale;
    float x_offset;
    RpRectOf rect_of;
} RpIdInput;

/* Means over the placed vertices (kind 1, view below 4, depth >= 1, scale >
 * 0) of screen - s X / z, screen - s Y / z and s; (0, 0, 1) without any. */
void rp_view_projections(const FgPrimList *prims, const FgVertPlace *places, RpViewProj out[FG_CAM_MAX_VIEWS]);
/* Median of camera depth / recorded depth over at least 16 vertices with
 * both >= 1; else 1. */
float rp_pz_scale(const FgPrimList *prims);
/* True when a vertex of primitive i moves by itself rather than with its
 * view's camera. */
int rp_is_car(const FgPrimList *prims, uint32_t i, const FgCamFit *fit, const FgVertPlace *places);
/* The largest area of the fit's regions (0 without a valid fit). */
float rp_largest_region(const FgCamFit *fit);
/* Appends a rectangle (x0, y0, x1, y1 in stream units) as two class-0
 * triangles; 0 when the stream cannot grow. */
int rp_push_quad(RpStream *s, const float corners[4]);
/* Fills the stream from the base list's records; 0 when it cannot grow. */
int rp_build_id_stream(const RpIdInput *in, RpStream *s);
void rp_stream_free(RpStream *s);

/* A vertex of the base list that carries a source key, with how it was
 * placed; sorted by key (rp_vm_cmp) for the older ID pass. */
typedef struct RpVertKey {
    uint32_t key;
    uint8_t kind;
    int8_t view;
    uint16_t reserved;
} RpVertKey;

/* The sorted key table of the base primitives' vertices (three places per
 * primitive); the count, or -1 when the table cannot grow. */
int64_t rp_vert_keys(const FgPrimList *base, const FgVertPlace *places, RpVertKey **table, uint32_t *cap);
/* The older list's ID stream: its triangles whose three vertex keys follow
 * one view's camera in the base list, class 1 at their older depth; 0 when
 * the stream cannot grow. */
int rp_build_older_stream(const FgList *older, const RpVertKey *table, uint32_t count, float x_offset, RpStream *s);

int rp_float_cmp(const void *a, const void *b);
int rp_vm_cmp(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

/* ---- the GPU passes (thread owning the GL context) ------------------------ */

#ifdef __cplusplus
extern "C" {
#endif

/* A copy of a real picture kept at its present for the list it closed:
 * w x h surface pixels at internal scale S, row 0 the picture's top. */
typedef struct RpSnapshot {
    int32_t list;
    uint32_t tex, fbo;
    int32_t w, h, scale;
} RpSnapshot;

typedef struct RpStats {
    uint64_t reprojected, fallbacks, from_older;
    double id_ms, warp_ms;
    uint32_t id_size; /* ID-pass vertices of the last rebuild */
    float pz_scale;
} RpStats;

/* One generated background. */
typedef struct RpFrame {
    const FgLists *lists;
    int32_t base, older; /* list indexes; older -1 none */
    double w;            /* blend weight towards the base picture's moment */
    uint32_t target_fbo;
    int32_t x, y, width, height; /* PS1 pixels in the target */
    int32_t x_offset, scale;
    const FgCamFit *fit;
    const FgVertPlace *places; /* three per base primitive */
    uint32_t flips;            /* real frames so far: keys the ID pass */
    RpRectOf rect_of;
    FgCost *cost;
    /* The two pictures to warp from, kept by their owner (the render
     * thread's present step); null: the slots rp_snapshot_take fills. */
    const RpSnapshot *snaps;
} RpFrame;

/* The two snapshot slots rp_snapshot_take fills. */
RpSnapshot *rp_snapshot(int slot);
/* At a real present: copies the displayed rectangle (x, y, w, h in PS1
 * pixels, rows clamped to VRAM) of src_fbo at scale into the older of the
 * two slots for list, which becomes the newest; a slot of another size is
 * made again (the cost model then counts three cold frames). 1 on success. */
int rp_snapshot_take(int list, uint32_t src_fbo, int x, int y, int w, int h, int scale, FgCost *cost);
/* Non-zero when the three programs exist; builds them on first use (and
 * reads PSX_RP_DEBUG and PSX_RP_NOPREV). 0 means a program failed:
 * reprojection must be switched off. */
int rp_resources(FgCost *cost);
/* 1 when the background was reprojected into the target, 0 on fallback
 * (the caller copies and replays everything). */
int fg_reproject(const RpFrame *f);
/* Deletes every GL object and frees the arrays; the next use rebuilds. */
void rp_free(void);
/* The context that held its programs and surfaces is gone: their names
 * are dropped (nothing deleted), the rest freed; the statistics stay. */
void rp_forget_gl_objects(void);
const RpStats *rp_stats(void);
/* The base primitives the last ID pass matched to the older HUD layer:
 * one byte per primitive, *count of them (0 before any pass). */
const uint8_t *rp_mask(uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif
