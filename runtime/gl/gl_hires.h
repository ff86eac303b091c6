/* High-resolution windows and the deferred draw queue of the OpenGL
 * backend. In window mode VRAM stays at 1x and only displayed column
 * bands are rendered at the drawing scale, in at most four tiles; draws
 * that touch a tile, and wide draws with or without tiles, are queued and
 * replayed per tile and per wide target. Also the upscaled surface's own
 * bind and allocation. Internal to runtime/gl; GL-owning thread only. */
#ifndef PSX_GL_HIRES_H
#define PSX_GL_HIRES_H

#include <GL/glcorearb.h>
#include <stdint.h>

#include "gl/gl_internal.h"

namespace glr {

/* One queued draw. Kind 1 textured (27 floats a vertex), 2 untextured
 * (6 floats); the wide fields are zero for a draw meant for the windows
 * alone. */
struct HqEntry {
    uint8_t kind;
    int8_t semi;
    uint8_t mask_set, mask_check;
    GLuint vram_tex, palette_tex, hd_tex;
    int32_t area_x1, area_y1, area_x2, area_y2;
    uint64_t voff;
    uint32_t count;
    GLuint wide_fbo;
    float wide_xoff, bd_scale, bd_centre;
    int32_t band_x, band_y, band_w, band_h;
    uint8_t depth;
    int8_t b3d;
};

HiresWindow *hiw_ensure(int x0, int x1);
HiresWindow *hiw_alloc_tile(int x0, int x1, unsigned replace_mask);
/* Bytes a tile of that many columns costs (colour and depth-stencil). */
uint64_t hiw_cost(int columns);
HqEntry *hiw_enqueue(int kind, const void *vertices, int count, int words_per_vertex);
/* Non-zero when the batch went to the queue for the wide target. */
int hiw_enqueue_geo(const GEOV *vertices, int count, int semi, int mask_set, int wide, int gate, int b3d);
void hiw_wide_set(HqEntry *e, int gate);
void hiw_flush_queue();
void hiw_flush_tail();
/* The queue drained when it holds work: through the windows when there
 * are any, else only into the wide targets. */
void hiw_flush_pending();
/* The drawing area is not empty and its columns meet a window. */
bool hiw_area_meets_window();
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
void hiw_blit_begin(const HiresWindow *win, GLuint src_tex, int src_div, int src_x, int src_y, int mask_set);
/* A VRAM copy block (in range, not wrapping) into the tiles at their scale,
 * its source read from the one tile holding all of it; false (nothing
 * done) when none does or the block wraps. */
bool hiw_copy_block(int sx, int sy, int dx, int dy, int w, int h);
/* Columns x..x+w-1, rows y..y+h-1 of every tile taken again from the 1x
 * surface (after a VRAM copy; the detail drawn at W there is lost). */
void hiw_refresh_from_vram(int x, int y, int w, int h);
void hiw_capture_size(int w, int h, int four_by_three, int *out_w, int *out_h);
/* The fit itself: a capture w x h capped to the largest rectangle of the
 * aspect (4:3, or num:den) inside a ww x wh window, when that is smaller. */
void hiw_capture_fit(int w, int h, int four_by_three, int num, int den, int ww, int wh, int *out_w, int *out_h);
/* The first window holding columns [x0, x1), or null. */
const HiresWindow *hiw_covering(int x0, int x1);
/* Every tile deleted and the queue emptied (a new context, a new scale). */
void hiw_release_all();
bool hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
/* An RGBA8 target of w x h with a depth-stencil buffer, the given buffers
 * cleared (colour to 0, stencil to 0, depth to 1); on any GL error nothing
 * is kept and the three names are 0. */
bool make_target(int w, int h, GLbitfield clear, GLuint *tex, GLuint *rb, GLuint *fbo);
void delete_target(GLuint *tex, GLuint *rb, GLuint *fbo);

} // namespace glr

#endif
