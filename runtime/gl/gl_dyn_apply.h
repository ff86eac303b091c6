/* The live internal-scale change of the OpenGL backend: the setters the
 * host's dynamic resolution and the live resolution setting call, their
 * statistics and the host ledger, and (for the backend itself) the change
 * that reduces the upscaled surface to 1x, reallocates it at the new
 * scale, reseeds it and carries the display and drawing areas over at
 * full detail. The change runs on the thread that owns the GL context; a
 * pending change is applied right after a present. */
#ifndef PSX_GL_DYN_APPLY_H
#define PSX_GL_DYN_APPLY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DynresStats {
    int32_t level, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    /* milliseconds of the last change: all of it, the drain, reduce to
     * reseed, the rectangles back, the wide surfaces */
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    int32_t rect_count;
    uint64_t hr_reallocs, wide_reallocs;
} DynresStats;

void gl_renderer_set_dynamic_resolution(int on);
/* The ceiling while dynamic resolution is on, else 0. */
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_internal_scale_live_capable(void);
/* A change for after the next present; 0 when nothing is prepared. */
int gl_renderer_request_internal_scale(int scale);
/* A change now; 1 when the scale is the asked one afterwards. */
int gl_renderer_step_internal_scale_now(int scale);
/* The user's live setting: the scale now in force, 0 when refused. */
int gl_renderer_set_internal_scale_live(int scale);
void gl_renderer_dynres_stats(DynresStats *out);
/* Six tick totals of host-side waits: idle between an interpolated
 * pair's presents, extra render passes, interpolated presents less their
 * swap, swap blocking, then the counts of interpolated presents and of
 * swaps. */
void gl_renderer_host_ledger(uint64_t out[6]);

#ifdef __cplusplus
}

namespace glr {

/* 1 on success or when nothing had to change, 0 refused or deferred. */
int dyn_apply(int scale);
/* Builds whichever rescaling program or target is missing; 0 when a
 * program does not build. */
int dyn_resources();
void dyn_pass_begin(unsigned prog, unsigned fbo, int x, int y, int w, int h, unsigned src_tex);
/* Draws the VRAM rectangle (x, y, w, h), held at old_scale from (sx, sy)
 * of src_tex, into dst_fbo at new_scale. */
void dyn_rescale_rect(unsigned src_tex, int sx, int sy, int old_scale, unsigned dst_fbo, int x, int y, int w, int h,
                      int new_scale);
/* Called by each present on the GL thread: applies a pending change. */
void dyn_after_present();

enum DynLedger {
    kLedgerPairIdle,
    kLedgerPasses,
    kLedgerPairPresent,
    kLedgerSwapBlock,
    kLedgerPairs,
    kLedgerSwaps,
    kLedgerN
};
/* Counts only while dynamic resolution is on. */
void dyn_ledger_add(int slot, uint64_t amount);

} // namespace glr
#endif

#endif
