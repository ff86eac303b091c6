// The GP0 command decoder, shared between its files: dispatch and the
// drawing environment, polygons, lines and rectangles, and the VRAM fill,
// copy and transfer commands. Internal to runtime/gpu.
#pragma once

#include <cstdint>

#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_stage.h"

// The bounding box of n points (n >= 1), edges included.
struct Gp0Box {
    int x0, y0, x1, y1;
};
inline Gp0Box gp0_box_of(const int xs[], const int ys[], int n) {
    Gp0Box b{xs[0], ys[0], xs[0], ys[0]};
    for (int k = 1; k < n; k++) {
        if (xs[k] < b.x0) b.x0 = xs[k];
        if (xs[k] > b.x1) b.x1 = xs[k];
        if (ys[k] < b.y0) b.y0 = ys[k];
        if (ys[k] > b.y1) b.y1 = ys[k];
    }
    return b;
}
// A w x h rectangle at x, y misses columns left..right and rows
// top..bottom (edges included); an empty one always misses.
inline bool gp0_rect_misses(int left, int right, int top, int bottom, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return true;
    return !(left < x + w && right >= x && top < y + h && bottom >= y);
}

// A vertex word's 11-bit signed x (low half) and y (high half), inline
// for the decoders that take every vertex of every command. The sign
// extension is written once for a word or a vector of words, lane by lane
// (higher bits ignored), as two's-complement bits.
// Lanes of 32 bits in which the decoders take a command's vertices side
// by side, and the two 64-bit halves in which their tests are read.
typedef uint32_t Gp0U32x4 __attribute__((vector_size(16)));
typedef int32_t Gp0I32x4 __attribute__((vector_size(16)));
typedef uint64_t Gp0U64x2 __attribute__((vector_size(16)));

template <class W> inline W gp0_signed11_bits(W word) { return ((word & 0x7FFu) ^ 0x400u) - 0x400u; }
inline int gp0_vertex_x(uint32_t word) { return static_cast<int>(gp0_signed11_bits(word)); }
inline int gp0_vertex_y(uint32_t word) { return gp0_vertex_x(word >> 16); }
inline void gp0_vertex(uint32_t word, int *x, int *y) {
    *x = gp0_vertex_x(word);
    *y = gp0_vertex_y(word);
}

// A polygon's (20h-3Fh) words per vertex: its position, a texel word when
// textured (bit 2) and a colour word when shaded (bit 4), the first
// vertex's colour being the command word; a quad (bit 3) has four.
constexpr int gp0_polygon_stride(int opcode) { return 1 + ((opcode >> 2) & 1) + ((opcode >> 4) & 1); }
constexpr int gp0_polygon_vertices(int opcode) { return (opcode & 0x08) ? 4 : 3; }

inline int gp0_semi(uint32_t word) { return (word >> 25) & 1u; }
inline int gp0_raw(uint32_t word) { return (word >> 24) & 1u; }

// Palette of a texture word's high half, as the backend takes it.
inline uint16_t gp0_clut_x(uint32_t t) { return static_cast<uint16_t>(((t >> 16) & 0x3F) * 16); }
inline uint16_t gp0_clut_y(uint32_t t) { return static_cast<uint16_t>((t >> 22) & 0x1FF); }

// The texture page word rectangles pass: they carry none of their own.
// Bits 12 and 13 are the drawing environment's x and y texel flips.
uint16_t gp0_current_texpage();
// A polygon's second texture word names its page and loads it into the
// drawing environment; returns the 9-bit page word.
uint16_t gp0_load_texpage(uint32_t t1);

// The largest spread a polygon or line may have along x and along y; a
// wider one is not drawn.
constexpr int kGp0MaxSpreadX = 1023, kGp0MaxSpreadY = 511;
// The triangle of vertices i, 1 and j passes the size test without a
// further look.
inline bool gp0_triangle_fits(const int xs[], const int ys[], int i, int j) {
    const int tx[3] = {xs[i], xs[1], xs[j]}, ty[3] = {ys[i], ys[1], ys[j]};
    const Gp0Box b = gp0_box_of(tx, ty, 3);
    return b.x1 - b.x0 <= kGp0MaxSpreadX && b.y1 - b.y0 <= kGp0MaxSpreadY;
}
// 1 when the triangle of vertices i, 1 and j must not be drawn: its x
// spread exceeds 1023 or its y spread 511 (before the offset), unless a
// native-wide triangle with precise vertices rescues it.
int gpu_triangle_rejected(const int xs[], const int ys[], int i, int j);
// Colour modulation of a textured draw, then its semi-transparency.
void setup_textured_draw(uint32_t colour24, int semi, int raw);

// The drawing area drops a box wholly outside it (host bounds on x, which
// only a live widescreen widens); touching an edge keeps it, the backend
// clips.
bool gp0_box_outside_wide(int min_x, int min_y, int max_x, int max_y);
inline bool gp0_box_outside(int min_x, int min_y, int max_x, int max_y) {
    if (g_gpu_ws_live) return gp0_box_outside_wide(min_x, min_y, max_x, max_y);
    return max_x < g_gpu.draw_area_left || min_x > g_gpu.draw_area_right || max_y < g_gpu.draw_area_top ||
           min_y > g_gpu.draw_area_bottom;
}
inline bool gp0_points_outside(const int xs[], const int ys[], int n) {
    const Gp0Box b = gp0_box_of(xs, ys, n);
    return gp0_box_outside(b.x0, b.y0, b.x1, b.y1);
}
// A span of w x h pixels at (x, y) wholly outside the drawing area.
bool gp0_span_outside(int x, int y, int w, int h);
// The same rule for a w x h rectangle, an empty one outside, and for a
// triangle's bounding box (its last row and column included).
bool gp0_rect_outside_wide(int x, int y, int w, int h);
inline bool gp0_rect_outside(int x, int y, int w, int h) {
    if (g_gpu_ws_live) return gp0_rect_outside_wide(x, y, w, h);
    return gp0_rect_misses(g_gpu.draw_area_left, g_gpu.draw_area_right, g_gpu.draw_area_top, g_gpu.draw_area_bottom, x,
                           y, w, h);
}
bool gp0_bbox_outside(const int xs[3], const int ys[3]);

// Squeeze of a tagged element's x toward an anchor by ws_config.xnum / ws_config.xden,
// rounding half away from the anchor.
int gp0_ws_squeeze(int n);
// Height of the displayed picture, 240 when none is described.
int gp0_display_height();

// The handlers of complete commands, each of one kind, that the GP0
// port's opcode table names; each reads its words from the command buffer.
template <bool kGouraud> void gp0_untextured_triangle(); // 20h, 30h
void gp0_textured_triangle();
void gp0_shaded_textured_triangle();
void gp0_flat_quad();
void gp0_shaded_quad();
void gp0_textured_quad();
void gp0_shaded_textured_quad();
void gp0_draw_line(); // 40h-5Fh but the polylines, which the port runs
void gp0_flat_rect();
void gp0_flat_dot();
void gp0_flat_rect16();
template <bool kTextured> void gp0_rect8();
void gp0_textured_rect();
void gp0_textured_dot();
void gp0_textured_rect16();
void gp0_set_environment(); // E1h-E6h

void gp0_fill_rect();
void gp0_copy_rect();
void gp0_begin_cpu_to_vram();
void gp0_begin_vram_to_cpu();
