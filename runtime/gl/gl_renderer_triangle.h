/* What the OpenGL renderer wants to know about each prepared triangle:
 * whether it is a rescued wide one, the frame-generation sources of its
 * vertices, and whether it draws with precise depth. */
#ifndef PSX_GL_RENDERER_TRIANGLE_H
#define PSX_GL_RENDERER_TRIANGLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_note_wide_triangle_recovery(int rescued);
/* Frame generation is on (the GTE's source tracking follows it). */
int gl_renderer_frame_generation(void);
/* Per vertex: f0 of its source record, f2-f4 (three per vertex), f5; and
 * the positions as drawn. */
void gl_renderer_fg_source(const uint32_t f0[3], const uint32_t f234[9], const uint32_t f5[3], const int xs[3],
                           const int ys[3]);
int gl_renderer_pgxp_render_wanted(void);

/* Projected triangles of the native-wide mode: each vertex is eight
 * doubles x, y, w (clip coordinates: native VRAM pixels times w), u, v
 * (texels) and r, g, b (0..255). The triangle is clipped against w >= 1
 * and the drawing area joined with the current wide surface's span, both
 * widened by a pixel, fanned, and drawn through the textured path with
 * precise positions (perspective-correct texels when perspective is 1).
 * Whether such a triangle can be drawn now. */
int gl_renderer_projective_supported(void);
void gl_renderer_draw_projected_triangle(const double vertices[3][8], int texpage, int clut_x, int clut_y, int raw,
                                         int semi, int perspective);

#ifdef __cplusplus
}
#endif

#endif
