/* View estimation for generated frames: per view (draw area) of the newer
 * frame list, the rigid camera motion between the older and the newer frame,
 * fitted robustly from the 3D vertices both frames share; the placement of
 * every newer vertex (follows its view's camera, moves by itself, inferred
 * from its neighbours, or unplaced); and, for a blend position between the
 * frames, where each vertex would be and the affine maps that move either
 * frame's camera space into the generated frame's. The fit runs on the
 * render thread once per real frame; the replay and reprojection use the
 * placements and the maps. */
#ifndef PSX_FG_CAM_H
#define PSX_FG_CAM_H

#include <stdint.h>

#include "framegen/fg_prims.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FG_CAM_MAX_VIEWS 4

typedef struct FgCamParams {
    int32_t iterations;      /* random minimal samples tried */
    float inlier_tol;        /* screen pixels, converted at the target's depth */
    float min_inlier_share;  /* of the pairs */
    int32_t min_pairs;       /* also the least inlier count; a failed view this big fails the fit */
    float max_turn;          /* radians */
    float max_move;          /* share of the median vertex depth */
    float own_motion_tol;    /* x |z| + 1: a rejected pair this close moves by itself */
    int32_t allow_partial;   /* the fit may succeed with some views failed */
    int32_t copied;          /* copied into the fit record */
    int32_t reserved;
} FgCamParams;

typedef struct FgCamView {
    uint32_t view; /* the primitives' view identity */
    int32_t gathered, pairs, inliers, fitted;
    float rect[4]; /* of the view's first primitive */
    const char *why; /* failure message, null when fitted */
    double q[4];  /* rotation w, x, y, z with w >= 0 */
    double t[3];  /* older point p maps to R p + T in the newer frame */
} FgCamView;

typedef struct FgCamFit {
    int32_t valid, copied, views, prims;
    int32_t n_own, n_inferred, n_camera, n_none; /* vertices by placement kind 2, 3, 1, 0 */
    const char *why;
    FgCamView view[FG_CAM_MAX_VIEWS];
} FgCamFit;

enum { FG_PLACE_NONE = 0, FG_PLACE_CAMERA = 1, FG_PLACE_OWN = 2, FG_PLACE_INFERRED = 3 };

/* Three per newer primitive. x, y, z: the older position of a vertex that
 * moves by itself. */
typedef struct FgVertPlace {
    uint8_t kind;
    int8_t view; /* -1 none */
    uint8_t paired;
    float x, y, z;
} FgVertPlace;

/* What fg_cam_place counted, as indexes into its eight statistics. */
enum {
    FG_PLACE_STAT_CAMERA,   /* vertices moved with their view's camera */
    FG_PLACE_STAT_OWN,      /* vertices moved along their own motion */
    FG_PLACE_STAT_CLAMPED,  /* placed depths raised to the near limit */
    FG_PLACE_STAT_BEHIND,   /* placed vertices too near the camera to move */
    FG_PLACE_STAT_GUESSED,  /* inferred vertices moved with a neighbouring edge */
    FG_PLACE_STAT_LONELY,   /* inferred vertices with no edge of their view */
    FG_PLACE_STAT_EDGES,    /* edges between placed vertices indexed */
    FG_PLACE_STAT_WIDE,     /* edges too long to index */
    FG_PLACE_STATS
};

void fg_cam_defaults(FgCamParams *p);
/* 1 when the fit is valid; fills the fit record and the placements (three
 * per newer primitive). Never fails for a null older table: its views get
 * no pairs. */
int fg_cam_fit(const FgPrimList *older, const FgPrimList *newer, const FgCamParams *p, FgCamFit *fit,
               FgVertPlace *places);
/* Starts x and y (three floats per primitive) at the recorded screen
 * positions and moves the placed vertices to where they would be at a
 * (0 = older frame, 1 = newer). stats: FG_PLACE_STATS values or null. */
void fg_cam_place(const FgPrimList *newer, const FgCamFit *fit, const FgVertPlace *places, double a, float *x,
                  float *y, double *stats);
/* The map M p + t from newer camera space (older for the _older form) into
 * the generated frame's at a; 0 without a valid fit or a fitted view i. */
int fg_view_affine(const FgCamFit *fit, int i, double a, float m[9], float t[3]);
int fg_view_affine_older(const FgCamFit *fit, int i, double a, float m[9], float t[3]);
/* Row-major rotation matrix of the unit quaternion q = (w, x, y, z). */
void q_to_m(const double q[4], double m[9]);

#ifdef __cplusplus
}
#endif

#endif
