/* Projection enhancements of the GTE: the field-of-view factor on H, the
 * widescreen and dome factors on projected X (with the far-threshold mode
 * and the dome call sites), the camera pose of render passes, the
 * projection parameters published to post effects, and the loader of the
 * [video] fov_scale setting. RTPS and RTPT call the per-vertex steps; the
 * host, render passes, the present path and the debug server configure. */
#ifndef PSX_GTE_PROJECTION_H
#define PSX_GTE_PROJECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The camera pose of a render pass (or a mod's render view). */
typedef struct GteRenderPose {
    uint32_t struct_size; /* 176 or more from a valid caller; 0 = no rotation */
    int32_t rotation[9];  /* row-major 4.12 */
    int32_t view[3];      /* added to the translation */
    int32_t projective;   /* the pose also replaces the projection */
    int32_t reference_h;  /* 0: the scales are absolute */
    int32_t x_scale, y_scale;
    int32_t x_offset, y_offset; /* 16.16 screen units added to OFX and OFY */
    int32_t double_precision;
    double rotation_d[9];
    double translation_d[3];
} GteRenderPose;

/* Every factor, site list, pose and view back to the start (no factor, no
 * pose); the post effects' published projection stays. */
void gte_projection_reset(void);

/* H as the projection divides by it (H itself while no factor is set). */
uint32_t gte_h_scaled(uint32_t h);

void gte_set_fov_scale(int32_t num, int32_t den);
/* The display aspect num:den; 4:3 (or anything invalid) means no widening. */
void gte_set_display_aspect(int32_t num, int32_t den);
int32_t gte_ws_set_suppress(int32_t flag);
void gte_ws_set_far_threshold(int32_t sz);
int32_t gte_ws_get_far_threshold(void);
void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t count);

void gte_render_pose_set(const GteRenderPose *pose);
void gte_render_pose_get(GteRenderPose *out);
/* The current pose's projective field. */
int gte_render_pose_projective(void);
void gte_render_view_set(int32_t x, int32_t y, int32_t z);
void gte_render_view_get(int32_t out[3]);

/* Post effects read H, OFX and OFY of the last projection; the reader may
 * run on another thread. */
uint32_t gte_postfx_projection_enable(int32_t flag);
int gte_postfx_projection_read(uint32_t *h, int32_t *ofx, int32_t *ofy);

/* The guest return address of the projecting call, the key of the dome
 * sites and the dome probe. The GTE sets it from $ra for every RTPS and
 * RTPT; the replay sandbox saves and restores it. */
void gte_projection_set_caller_ra(uint32_t ra);
uint32_t gte_projection_caller_ra(void);

#ifdef __cplusplus
}

namespace Quorvalen::GTE {

// The per-vertex steps of RTPS and RTPT that the enhancements change.
struct GteProjectedVertex {
    int64_t sum[3];   // the 44-bit sums of the perspective transform
    int sh;           // product shift
    bool lm;
    int32_t ir1, ir2; // clamped results
    uint16_t sz3;
    uint32_t h;       // H' (field-of-view factor applied)
    uint32_t q;       // the divide result
    int32_t ofx, ofy;
    uint16_t raw_h;   // H unscaled
};

// Step 1: the translation that the sums start from (TR plus the view
// offset unless a rotation or the double transform applies) and whether
// the sums must then be transformed by the pose.
bool gte_pose_translation(const int32_t tr[3], int64_t out[3]);
void gte_pose_transform(int64_t sum[3]);

// Steps 7 to 11: screen X and Y before the clamp (X scale, pose projection,
// dome probe and post-effect publication), then the precise-geometry
// hand-off once the native SXY2 word is known.
struct GteScreenResult {
    int64_t x, y;
    int64_t fnum, fden; // horizontal factor applied (1/1 when none)
    bool ws_applied;    // the factor applied is the widescreen one
    bool pose_projected;
};
GteScreenResult gte_project_screen(const GteProjectedVertex &v, bool sandbox);
void gte_projection_hand_off(const GteProjectedVertex &v, const GteScreenResult &r, uint32_t sxy2);

} // namespace Quorvalen::GTE
#endif

#endif
