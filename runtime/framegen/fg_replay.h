/* Frame replay: the moving content of a generated frame. Walks the draw
 * records of one real frame's list and issues them again through the
 * immediate backend operations, triangles moved to where they are
 * estimated to be at the generated frame's moment: placed by the camera
 * fit and blended with the HUD matcher, or, over a reprojected background,
 * only the objects that move by themselves. Runs on the render thread
 * inside the tick while the generation surfaces stand in for the real
 * ones. */
#ifndef PSX_FG_REPLAY_H
#define PSX_FG_REPLAY_H

#include <stdint.h>

#include "framegen/fg_gen.h"
#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FgReplayOps {
    const GpuBackendOps *gpu; /* the immediate operations (GL_BACKEND) */
    /* The draw tags of the current primitive (header flags; 0 clears). */
    void (*set_tags)(void *user, uint16_t flags);
    /* Flat-backdrop flag, local viewport width, full-composite flag. */
    void (*set_composite)(void *user, const int32_t flags[3]);
    /* The current wide target: a generation framebuffer (0 none) and base. */
    void (*set_wide_target)(void *user, uint32_t fbo, int base);
    /* Re-issues a projected triangle record (216 bytes) at new positions. */
    void (*draw_projected)(void *user, const uint8_t *payload, uint32_t bytes, const double xs[3],
                           const double ys[3]);
    /* Flat and textured batches and queued hi-res window draws. */
    void (*flush)(void *user);
    void *user;
} FgReplayOps;

/* Position modes. */
enum { FG_REPLAY_RECORDED = 0, FG_REPLAY_PLACED = 1, FG_REPLAY_OBJECTS = 2 };

/* Replays base with weight w (0 < w <= 1) against other (the other list of
 * the pair, or null); wide_fbo stands for base's wide target. mask: one
 * byte per base primitive from reprojection (objects-only mode), null
 * otherwise. Returns the position mode used. */
int fg_replay(FgGen *g, const FgReplayOps *ops, const FgList *other, const FgList *base, double w,
              uint32_t wide_fbo, const uint8_t *mask, uint32_t mask_count);

#ifdef __cplusplus
}
#endif

#endif
