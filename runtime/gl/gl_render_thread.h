/* The OpenGL backend's render thread as the rest of the program sees it:
 * the recording backend table, stop and synchronisation, statistics, the
 * deferred VRAM peek, the present recorder and the hooks through which
 * neighbouring modules (dynamic resolution, frame generation) join the
 * replay. Start, the frame boundary and the active
 * query are declared with the presentation side (gl/gl_present.h). */
#ifndef PSX_GL_RENDER_THREAD_H
#define PSX_GL_RENDER_THREAD_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The table the GPU core calls while the render thread runs: each
 * operation records, takes the render thread and runs immediately, or
 * answers from emulation-side mirrors. */
extern const GpuBackendOps GL_RT_BACKEND;

/* Whether the render thread may run now. */
int gl_rth_eligible(void);
/* Stops the thread and returns to the public VRAM; nothing when off. */
void gl_renderer_render_thread_stop(void);
/* Makes everything recorded visible to the caller: the ring is held, the
 * GL context and the public VRAM are the caller's until the next frame
 * boundary. Nothing when off, on the render thread or already held. */
void gl_renderer_render_thread_sync(const char *reason);
/* The statistics as JSON members (no braces); characters written. */
int gl_renderer_render_thread_json(char *buf, int size);

/* Reads w x h words of the native VRAM surface from (x, y). Off the
 * recording path into dst at once; while recording the read happens in
 * ring order into a buffer of the backend and dst is not touched: the
 * ticket of the request is then the last accepted one, and its words are
 * collected once the render thread has published it. 1 accepted, 0
 * refused. */
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *dst);
uint64_t gl_renderer_fbo_peek_deferred_ticket(void);
/* 1 and the words (w x h of the request, at most capacity) when the
 * ticket's read is done and still the newest; 0 otherwise. */
int gl_renderer_fbo_peek_deferred_collect(uint64_t ticket, uint16_t *dst, size_t capacity_words);

/* Records a present (31 VRAM with six values, 32 wide with four) with the
 * present header and the overlay images; 1 recorded, 0 not (the caller
 * then presents at once). */
int rth_record_present(int op, int count, const int32_t *values);

/* Render-thread cost measurement: switch (returns the previous setting)
 * and the cumulative counters: frames, cost ns, CPU ns, GPU ns, GPU
 * frames, dropped frames. */
int gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(uint64_t out[6]);
/* The producer's cumulative waits in ns: for the frame budget, for space. */
void gl_renderer_render_thread_waits(uint64_t out[2]);

/* Recording now: the render thread runs, the caller is not it and the
 * ring is not held. Recorders outside the table test it first. */
int gl_rth_recording(void);
/* The record gate of a recorder outside the table: a payload area of bytes
 * to fill and commit with rt_cmd_commit (gl/gl_rt_ring.h), or null when
 * the operation runs at once (after a take under the fallback reason when
 * the ring refused it). */
void *gl_rth_record_begin(uint16_t op, uint16_t flags, uint32_t bytes, const char *fallback);
/* The widescreen tag flags of the primitive being recorded. */
uint16_t gl_rth_draw_flags(void);
/* While recording: a wide surface of this base exists or is predicted;
 * whether one is current. */
int gl_rth_wide_base_mirrored(int base);
int gl_rth_wide_current_mirrored(void);

/* Work of modules beside this one that the replay calls; a null entry is
 * skipped. Installed by their owners. */
typedef struct GlRtNeighbours {
    void (*apply_internal_scale)(int scale);
} GlRtNeighbours;
void gl_rth_set_neighbours(const GlRtNeighbours *n);
/* The table installed now, so that one owner can add its entry. */
void gl_rth_neighbours(GlRtNeighbours *out);
/* The display the internal-scale step reads while op 36 replays: VRAM x,
 * y, width, picture height after the disabled flag; valid only then. */
int gl_rth_internal_scale_display(int32_t out[5]);

/* Excludes render-thread work from the open timing frame (generated
 * frames): pause before, resume after. */
void gl_rth_frame_pause(void);
void gl_rth_frame_resume(void);

#ifdef __cplusplus
}
#endif

#endif
