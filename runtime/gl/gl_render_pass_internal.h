/* What the OpenGL backend's draw paths read of an open render pass (its
 * rectangle, for the scissors), and what the pass's generation slots and
 * eye records offer the transaction's begin and end. Internal to
 * runtime/gl; GL-owning thread only. */
#ifndef PSX_GL_RENDER_PASS_INTERNAL_H
#define PSX_GL_RENDER_PASS_INTERNAL_H

#include <stdint.h>

#include "gl/gl_internal.h"

namespace glr {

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
    GlContext &G = gl_context();
    if (!G.pass_active) return;
    int lo = *y0 > G.pass_y ? *y0 : G.pass_y;
    int hi = *y0 + *h < G.pass_y + G.pass_h ? *y0 + *h : G.pass_y + G.pass_h;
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
/* What the VRAM present of a w x h rectangle shows of the published pair
 * (called once per VRAM present): true when a pair is shown in mode 1 or
 * 2, outside a pass, published at most 24 presents ago, for exactly this
 * rectangle at the current scale, and its presentation is available. */
struct StereoShow {
    GLuint tex[2];
    int scale, mode;
};
bool stereo_pair_to_present(int w, int h, StereoShow *out);
/* One present of the pair was made. */
void stereo_count_present();
/* Before the context goes: the eye pairs' and the headset copies' GL
 * objects deleted and forgotten (the published pair with them). */
void stereo_release();
void xr_release();

/* A pass surface: a texture with an optional depth-stencil buffer and its
 * framebuffer, of a stored size. */
struct PassSurface {
    GLuint tex, rb, fbo;
    int w, h;
};
/* Makes (or reuses at the same size) a surface of w x h in the given
 * format; with diagnose, each creation counts as a pass allocation and
 * its GL errors go to the begin diagnostics (surfaces made outside a
 * transaction leave both alone). 0 on failure (the surface is then
 * empty). */
int pass_make_color_fbo(PassSurface &s, int w, int h, GLint internal, GLenum format, GLenum type, bool depth_stencil,
                        bool diagnose);
void pass_drop_surface(PassSurface &s);
/* The stereo and local-pair reason codes, on the thread holding the
 * context (no take). */
int stereo_reason_now();
int local_pair_reason_now();
/* The begin diagnostics' words (see gl_renderer_pass_begin_diag). */
void pass_diag_half(int word, int high, uint32_t value);
void pass_diag_text(int word, const char *text);
/* One GL object made for passes; and whether any was made since the last
 * begin. */
void pass_count_alloc();
bool pass_allocated_since_begin();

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
 * ("capture_size", "generation_reserve", "generation_state"). */
const char *pass_gen_open(PassGenOpen *req);
/* The VBlanks noted so far, as the presents being drawn see them (render
 * side), and the render thread's replay of a noted count. */
uint64_t pass_vblank_now();
void pass_vblank_replay(uint64_t n);
/* A committed generation pass adds its picture at a phase. */
void pass_gen_add_capture(unsigned phase);
/* A dump folder of at most 399 characters copied into dst; false (with a
 * line naming what dumps when it is too long) for an empty or long one. */
bool pass_dump_dir_set(char (&dst)[400], const char *dir, const char *what);
/* The captures a slot of w x h may hold: min(256 MiB / (w h 12), 17). */
unsigned pass_gen_slot_limit(int w, int h);
/* The most phases a plan may give for a capture of w x h (0: none). */
unsigned pass_gen_phase_cap(int w, int h);
/* The PSX_RENDER_PASS_BUDGET percentage (5..100, else 80), read once
 * until the environment caches are reset, and its reading of a value. */
int pass_gen_budget_percent();
int pass_gen_budget_parse(const char *text);

/* What temporal blending asks of the generations: a new flip of the
 * picture at (x, y) on path, captured at w x h, picks the
 * generation made for it; the interval that shows the flip promotes it
 * (start and length of one source period in ticks); a present at time
 * now shows it (1) or leaves the present to the blending (0); a reset of
 * the blending forgets every generation. */
void pass_gen_note_flip(int x, int y, int path, int w, int h);
void pass_gen_promote(double start, double source_period);
int pass_gen_present(uint64_t now);
void pass_gen_reset();
/* Before the context goes: the capture textures deleted. */
void pass_gen_release();

} // namespace glr

#endif
