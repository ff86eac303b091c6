/* Frame generation's private surfaces: the high-resolution VRAM stand-in
 * and the wide stand-in that generated frames are drawn into, (re)made when
 * the internal scale or the wide width changes and cleared when new; the
 * framebuffer copy that moves pictures between them. The backend provides
 * the allocation (its surfaces have its own layout); everything here runs
 * on the thread that owns the GL context. */
#ifndef PSX_FG_SURFACES_H
#define PSX_FG_SURFACES_H

#include <stdint.h>

#include "framegen/fg_plan.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FgSurface {
    uint32_t tex, rb, fbo;
    int32_t scale; /* 0: none (the next ensure retries) */
    int32_t width; /* wide surfaces: the wide width it was made for */
} FgSurface;

typedef struct FgSurfaceOps {
    /* 1 with a surface at scale (width for wide), 0 when it failed. */
    int (*alloc_hr)(void *user, int scale, FgSurface *out);
    int (*alloc_wide)(void *user, int scale, int width, FgSurface *out);
    void (*release)(void *user, FgSurface *s);
    /* Clears a new surface; null means fg_surface_warm. */
    void (*warm)(void *user, uint32_t fbo);
    void *user;
} FgSurfaceOps;

typedef struct FgSurfaces {
    FgSurface hr, wide;
    FgCost *cost; /* told about cold frames after a new surface */
} FgSurfaces;

/* The real frame held back while generated frames are shown. */
typedef struct FgRealFrame {
    uint32_t tex, fbo;
    int32_t w, h;
    int32_t kept;       /* held and not yet shown */
    uint64_t presents;  /* real frames shown from here (atomic: read by statistics) */
} FgRealFrame;

typedef struct FgPresentOps {
    void (*window_size)(void *user, int *w, int *h); /* in pixels */
    void (*swap_now)(void *user);
    uint64_t (*now_ns)(void *user); /* render-thread time */
    void *user;
} FgPresentOps;

/* 1 when the surfaces exist for scale (and, when wide, for wide_w). */
int fg_surfaces_ensure(FgSurfaces *s, const FgSurfaceOps *ops, int scale, int wide, int wide_w);
void fg_surfaces_release(FgSurfaces *s, const FgSurfaceOps *ops);
/* A colour texture (nearest, clamped; RGBA8, or RGBA32F when float_colour)
 * of w x h in a framebuffer, with a depth-stencil buffer when depth is set;
 * 0 leaves nothing behind. Scale and width are left to the caller. */
int fg_make_target(FgSurface *out, int w, int h, int float_colour, int depth);
void fg_free_target(FgSurface *s);
/* Deletes the real-frame surface (nothing kept afterwards). */
void fg_real_release(FgRealFrame *r);
/* Keeps the window's picture of w x h (the real frame about to be
 * swapped) in the real-frame surface, made or remade at that size; 1 when
 * it is kept. */
int fg_real_keep(FgRealFrame *r, int w, int h);
/* Clears a framebuffer's colour to 0, depth to 1 and stencil to 0. */
void fg_surface_warm(uint32_t fbo);
/* The cost of the next two generated frames is not representative. */
void fg_surfaces_cold(FgSurfaces *s);
/* Shows the kept real frame at once: copied to the window from its origin
 * (black around it when the window is another size), swapped, counted,
 * and the next due time *due follows from now with step_ns. */
void fg_present_real(FgRealFrame *r, const FgPresentOps *ops, uint64_t *due, uint64_t step_ns);
/* Copies a colour rectangle with nearest filtering, scissor off; both
 * framebuffers are unbound afterwards. */
void fg_blit2(uint32_t src_fbo, uint32_t dst_fbo, int sx, int sy, int dx, int dy, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
