/* Read-only queries and switches of the OpenGL backend: the coherence and
 * present rings, batching counters, reads of the native VRAM copy and a
 * comparison with the software VRAM, the scale state and the dual-raster
 * switch. Used by the host, render transactions and the debug server. */
#ifndef PSX_GL_BACKEND_DIAG_H
#define PSX_GL_BACKEND_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One step of keeping the VRAM copies coherent. Kinds: 1 flush, 2 fill,
 * 3 copy_src, 4 copy, 5 draw, 6 pack, 7 ensure, 8 present, 9 upload,
 * 10 peek, 11 diff. Coordinates are the low 16 bits of what was given. */
typedef struct GlCoherenceEvent {
    uint32_t frame;
    uint8_t kind;
    uint8_t pad;
    int16_t x0, y0, x1, y1;
    uint16_t pad2;
} GlCoherenceEvent;

/* The name diagnostics print for a kind ("?" for an unknown one). */
const char *gl_renderer_coh_kind_name(int kind);

typedef struct GlScaleInfo {
    int32_t requested_scale, effective_scale, gl_max_scale, gl_max_dim, gl_clamp_reason, gl_alloc_retries,
        gl_budget_mib, fbo_w, fbo_h, window_w, window_h, hr_scale, windowed, hires_window_x, hires_window_w,
        hires_fbo_w, hires_fbo_h, hires_window_grows, hires_window_tiles, hires_window_mib, alloc_scale;
} GlScaleInfo;

void gl_renderer_runtime_diag(uint64_t out[6]);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t sequence, GlCoherenceEvent *out);
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t sequence, void *out36);
void gl_renderer_batch_diag(uint64_t out[9]);
int gl_renderer_batch_sites(int half, int32_t codes[], uint64_t counts[], int capacity);
/* w x h words of the native copy from (x, y), row by row; 0 for a
 * rectangle outside VRAM or without a pipeline. */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out);
/* Compares the native copy with the software VRAM: the mismatch count,
 * their bounding box ({1024, 512, -1, -1} when equal), up to 8 samples
 * (xy = y << 32 | x, value = software << 16 | GL); returns samples + 1,
 * 0 without a pipeline. */
int gl_renderer_vram_diff(uint32_t *mismatches, int32_t bbox[4], uint64_t xy[8], int32_t values[8]);
void gl_renderer_diag(int32_t *gpu_dirty, int32_t pending[5], int32_t pack[5]);
uint64_t gl_renderer_perf_prim_split(double *textured_share);
void gl_renderer_scene_prim_counts(uint64_t *all, uint64_t *textured);
/* One presented OpenGL frame as the host's frame loop timed it, in
 * microseconds: the time since the previous frame's host work began, the
 * guest's part of it (from the end of the previous host work to the start
 * of this one) and the present call; wide when it was a wide (16:9) frame.
 * The scene's primitives and the batches are the backend's own counts
 * since the previous note. The first note only starts the counting. */
typedef struct GlFramePerf {
    uint64_t total_us, emu_cpu_us, present_us;
    int wide;
} GlFramePerf;
void gl_renderer_perf_note_frame(const GlFramePerf *frame);
/* The noted frames (filter -1 all, 1 wide, 0 4:3) as 18 words: the frame
 * count, then times in microseconds and counts in hundredths in the
 * order the frame_perf reply lists them. GPU times read 0: no timer
 * queries are collected. Returns the frame count (0 before any note). */
int gl_renderer_perf_aggregate(int filter, uint64_t out[18]);
/* Forgets the noted frames: the next note starts the counting again. */
void gl_renderer_perf_reset(void);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
int gl_renderer_scale_info(GlScaleInfo *out);
/* Dual-raster mode: the software rasteriser's 1x VRAM is the truth and
 * the GL surfaces are never read back. */
/* The backdrop stretch's phase switch and threshold as the debug server
 * sets them (a negative value leaves each), and the stretch's last
 * figures: stretched draws, backdrop primitives, the current wide base,
 * the base, the surface width and its offset. */
void gl_renderer_backdrop_phase_set(int mode, int thresh);
void gl_renderer_backdrop_phase_get(int *mode, int *thresh);
void gl_renderer_backdrop_stretch_diag(uint64_t *applied, uint64_t *prims, int32_t *cur, int32_t *base,
                                       int32_t *width, int32_t *offset);
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_invalidate_present(void);

#ifdef __cplusplus
}
#endif

#endif
