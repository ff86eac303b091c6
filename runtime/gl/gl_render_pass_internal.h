/* What the OpenGL backend's draw paths read of an open render pass (its
 * rectangle, for the scissors), and what the pass's generation slots and
 * eye records offer the transaction's begin and end. Internal to
 * runtime/gl; GL-owning thread only. */
#ifndef PSX_GL_RENDER_PASS_INTERNAL_H
#define PSX_GL_RENDER_PASS_INTERNAL_H

#include <stdint.h>

#include "gl/gl_internal.h"

namespace glr {

/* The open transaction's VRAM rectangle (valid while s_pass_active). */
extern int s_pass_x, s_pass_y, s_pass_w, s_pass_h;

/* One unwrapped piece of a rectangle that wraps at the VRAM edges: its
 * VRAM position and its offset inside the rectangle. */
struct Part {
    int x, y, w, h, ox, oy;
};

/* The up to four pieces of (x, y, w, h), x and y in range, w <= 1024 and
 * h <= 512. The transfers write these pieces, so a pass checks each. */
int split_wrapped(int x, int y, int w, int h, Part out[4]);

/* Rows y0..y0+h-1 cut to the pass's rows while a pass is open. */
inline void pass_clip_rows(int *y0, int *h) {
    if (!s_pass_active) return;
    int lo = *y0 > s_pass_y ? *y0 : s_pass_y;
    int hi = *y0 + *h < s_pass_y + s_pass_h ? *y0 + *h : s_pass_y + s_pass_h;
    *y0 = lo;
    *h = hi > lo ? hi - lo : 0;
}

/* Closes the open transaction (0 when none is open): the journal undone
 * and every VRAM form put back; with keep the drawn picture stays on the
 * upscaled surface. */
int pass_restore(int keep);

/* A stereo or local-pair eye's begin stores its rectangle in the pair
 * being built. */
void stereo_begin_rect(int x, int y, int w, int h);
/* The published pair: false without one; else its id and time, and an
 * eye's texture, framebuffer and size. */
bool stereo_shown_pair(uint64_t *pair_id, uint64_t *pair_time);
bool stereo_shown_eye(int eye, GLuint *tex, GLuint *fbo, int *w, int *h);
/* Before the context goes: the eye pairs' and the headset copies' GL
 * objects deleted and forgotten (the published pair with them). */
void stereo_release();
void xr_release();

/* Generation slots of pass-generated frames, as a generation pass's begin
 * asks for them. */
struct PassGenOpen {
    int x, y, w, h;  /* pass rectangle */
    int generate;    /* 1: open a new generation; 0: continue one */
    int weight;
    int slot;        /* out: the write slot, -1 none */
    int valid, promoted;
    int capture[4];  /* out: x, y, w, h */
};
/* Null when the slot is ready for this pass, else the failure name
 * ("present_crop", "capture_size", "generation_reserve",
 * "generation_state"). */
const char *pass_gen_open(PassGenOpen *req);
/* A committed generation pass adds its picture at a phase. */
void pass_gen_add_capture(unsigned phase);

} // namespace glr

#endif
