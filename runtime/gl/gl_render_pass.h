/* The OpenGL backend's side of a render pass: whether the backend can host
 * a pass of each kind now (a reason code), the save of the pass rectangle
 * of every VRAM form (upscaled surface with its depth-stencil, raw R16UI
 * surface, CPU copy, a wide surface) at begin, the policy for VRAM writes
 * outside the rectangle while the pass runs, and the restore at the end,
 * optionally keeping the drawn picture. Called by the render transaction
 * (renderpass/render_transaction.h) on the emulation thread; each entry
 * takes the GL context from the render thread first when it runs. */
#ifndef PSX_GL_RENDER_PASS_H
#define PSX_GL_RENDER_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reason codes of the *_unavailable queries. */
enum {
    GL_PASS_AVAILABLE = 0,
    GL_PASS_CANNOT_HOST = 1, /* no context, rasteriser, surface or the wrong display */
    GL_PASS_REFUSED_MODE = 2,
    GL_PASS_NOT_YET = 6 /* frame interpolation has no valid frame yet */
};

/* 1 = the transaction is open, 0 = refused (the reason is in the
 * diagnostics). A generation pass (generate, weight) writes a generation
 * slot; reuse keeps the previous backup when it covers exactly this
 * rectangle at this scale. */
int gl_renderer_pass_begin(int x, int y, int w, int h, int generate, int weight, int reuse);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);

/* Ends a generation pass: with commit and a phase, the picture joins the
 * slot's captures; everything is then rolled back. */
void gl_renderer_pass_end(unsigned phase, int commit);
/* 0 unless a local transaction is open; otherwise restores, keeping the
 * drawn picture on the upscaled surface when keep is set, and returns 1. */
int gl_renderer_local_view_end(int keep);
/* Ends an eye of a stereo or local pair (eye 0 or 1): non-zero when the
 * eye's picture was taken; everything is rolled back. */
int gl_renderer_stereo_end(int eye, int ok);

int gl_renderer_pass_unavailable(void);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
/* 1 exactly when gl_renderer_pass_unavailable would return 0. */
int gl_renderer_pass_ready(void);

/* The refusal switch (also PSX_RENDER_PASS_REFUSE); returns on != 0. */
int gl_renderer_pass_force_refuse(int on);
/* VRAM writes refused during passes, so far. */
unsigned gl_renderer_pass_leaks(void);
/* The last verification's result (1 equal, 0 a difference). */
int gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
/* Local views whose picture was kept. */
uint64_t gl_renderer_local_commits(void);

/* The begin diagnostics, cleared at every begin: thirteen words.
 * Word 0 the failure name (a static text, null on success), 1 the
 * allocation step last tried; then pairs of 32-bit halves (low first):
 * 2 reason code / framebuffer status, 3 GL error before / after the last
 * allocation, 4 pass active at entry / generate, 5 slot / slot valid,
 * 6 slot promoted / upscale factor, 7 output scale / interpolation source,
 * 8 local flag / capture width, 9 capture height / interpolation width,
 * 10 interpolation height / capture x, 11 capture y / w, 12 capture h. */
#define GL_PASS_DIAG_WORDS 13
void gl_renderer_pass_begin_diag(uint64_t *out);
static inline const char *gl_pass_diag_text(uint64_t word) { return (const char *)(uintptr_t)word; }
static inline uint32_t gl_pass_diag_low(uint64_t word) { return (uint32_t)word; }
static inline uint32_t gl_pass_diag_high(uint64_t word) { return (uint32_t)(word >> 32); }

/* The backend's VRAM writes ("upload", "poke", "fill", "copy") call this
 * while a transaction is open: 1 = drop the write, 0 = go ahead (inside
 * the rectangle, or journaled first so the restore undoes it). */
int pass_refuse_write(const char *op, int x, int y, int w, int h);

/* Pass-generated frames and eye pairs, which the transaction drives: the
 * cost of a plain pass in performance-counter ticks, the presents its
 * generations feed, whether generations follow the shown flip, and the
 * pairs' records emptied at a session start. */
void gl_renderer_pass_note_cost(uint64_t ticks);
void gl_renderer_pass_service_presents(void);
void gl_renderer_pass_set_flip_shown(unsigned shown);
/* Plain passes while netplay is active: the transaction's switch, which the
 * CPU-authority refusal of plain passes heeds (0 at every session start). */
void gl_renderer_pass_set_netplay_allowed(int on);
void gl_renderer_stereo_reset(void);
/* Once a VBlank, presented or not, on the emulation thread before the
 * VBlank's present: the count the presents of passes' pictures age by
 * (recorded in order when the render thread runs). */
void gl_renderer_pass_note_vblank(void);

/* Eye pairs: the pair being built is emptied at the start of a pair;
 * publish makes it the shown pair when both eyes hold pictures of one
 * size (1), with the eyes' views as its pose; the built pair read back as
 * one RGBA8 image of width x 2 height, left eye first (1, or 0 for an
 * incomplete pair or a size outside 1..1024 x 1..512). */
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t pair_time, const int32_t views[2][3]);
int gl_renderer_stereo_stage_readback_pair(unsigned width, unsigned height, void *out);
/* Presentation: 0 the normal picture, 1 the stereo pair, 2 a local pair
 * on a shared screen. Stereo takes 0 or 1 (else 0, nothing changes). */
int gl_renderer_stereo_set_presentation(unsigned mode);
int gl_renderer_local_pair_set_presentation(int on);
int gl_renderer_stereo_mode(void);
/* Six words: the shown pair's id and time, its presents, the valid flag
 * and the built pair's eye mask (low, high), the shown left eye's width
 * and the mode, its height. */
void gl_renderer_stereo_diag(uint64_t out[6]);
/* PNG dumps of the next min(count, 100) published pairs into dir; returns
 * the dumps armed (0 when the folder is refused or count below 1). */
int gl_renderer_stereo_dump_arm(const char *dir, int count);
/* 48-byte records of the dumped pairs: id, time, eye width and height,
 * pose. */
unsigned gl_renderer_stereo_capture_records(void *dst, unsigned max);
/* The shared-screen local pair, after the picture was drawn at (x, y, w,
 * h) of the window: the rectangle becomes the pair's area. 1 when the
 * window now shows the pair. */
int local_pair_present_shared(int *x, int *y, int *w, int *h);
/* The pair area of a shared screen for a window of W x H. */
void local_pair_area(int W, int H, int *x, int *y, int *w, int *h);

/* The in-between phases a frame's budget affords: up to max phases of
 * the window (a, b) into phases, the count before the budget into
 * *count; returns how many were planned. */
int gl_renderer_pass_plan(unsigned a, unsigned b, int *phases, unsigned max, unsigned *count);

/* PNG dumps of the next count generations the presents promote, each
 * capture as "dir/gNNN_CC_aPPPPP.png" (dump number, capture, phase);
 * returns the dumps armed. */
int gl_renderer_pass_dump_arm(const char *dir, int count);
/* Ten words: unmatched, early, blends, expired, promotions, presents, the
 * estimated pass cost in microseconds, the captures of the presented
 * slot, late presents, cost rewarms. */
void gl_renderer_pass_diag(uint64_t out[10]);
/* Twelve words of the last plan: plans made, then in microseconds the
 * present, idle and pass times, the budget input, the estimate and the
 * budget; the phases planned, the candidates, plans with candidates and
 * no budget, the budget percentage and the phase limit. */
void gl_renderer_pass_plan_diag(uint64_t out[12]);
/* Capture textures held by the three generation slots, their bytes into
 * *bytes (may be null). */
unsigned gl_renderer_pass_image_textures(uint64_t *bytes);

/* Deletes the backups and journal surfaces (before the context goes) and
 * frees the CPU buffers. */
void gl_renderer_pass_release(void);

#ifdef __cplusplus
}
#endif

#endif
