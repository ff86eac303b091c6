/* What the software rasteriser's sources share: its state, the raster
 * target record and the per-pixel pipeline (texel fetch, modulation,
 * blending, mask bits). gpu_sw_renderer.cpp owns the state; the raster,
 * VRAM and wide sources draw through these helpers. */
#ifndef PSX_GPU_SW_INTERNAL_H
#define PSX_GPU_SW_INTERNAL_H

#include <stdint.h>

#include "gpu/gpu_vram_dirty.h"

namespace swr {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kWideSlots = 4;

// Which build of the raster routines draws (gpu_sw_raster.cpp): the AVX2
// one where the CPU has it, else the baseline. Both write the same pixels;
// tests draw through each to show it.
bool sw_raster_avx2_available();
void sw_raster_use_avx2(bool on); // stays off where unavailable

// The texture window's masks and offsets as a page folds them in, worked
// out when the window is set rather than for every primitive.
struct TexWindow {
    int and_u, or_u, and_v, or_v;
    bool on;
};
constexpr TexWindow tex_window_of(uint8_t mask_x, uint8_t mask_y, uint8_t off_x, uint8_t off_y) {
    return TexWindow{0xFF & ~(mask_x * 8), (off_x & mask_x) * 8, 0xFF & ~(mask_y * 8), (off_y & mask_y) * 8,
                     mask_x || mask_y};
}

// The drawing environment the GPU sets through the sw_set_ operations;
// sw_init puts back a fresh one.
struct SwDraw {
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = kVramW - 1, clip_y2 = kVramH - 1; // inclusive
    int semi_trans_enabled = 0, semi_trans_mode = 0;
    int mask_set_bit = 0, mask_check_bit = 0;
    uint8_t tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    TexWindow tex_window = tex_window_of(0, 0, 0, 0);
    uint8_t mod_r = 16, mod_g = 16, mod_b = 16;
    int raw_texture = 0;
};

// The rasteriser's state (gpu_sw_renderer.cpp owns it): the surfaces, the
// drawing environment, the host's filter choice and the precise geometry
// handed over with the next triangle. Kept a named record, as the GPU's
// g_gpu is: every primitive reads its targets and environment with plain
// loads.
struct SwState {
    uint16_t *vram = nullptr;
    int scale = 1;
    uint16_t *hr = nullptr; // the high-resolution surface, scale > 1 only
    int hr_w = kVramW, hr_h = kVramH;
    SwDraw draw;
    // The filter the host asked for, and whether the faithful mode's
    // authority overrides it; texture_filter is what draws.
    int texture_filter_req = 0, texture_filter = 0, faithful_authority = 0;
    int precise_valid = 0;
    int32_t precise_x16[3] = {}, precise_y16[3] = {};
    int perspective_valid = 0;
    float perspective_q[3] = {};
    int perspective_triangles = 0;
    int32_t uv_lim[4] = {0, 0, 255, 255};
};
extern SwState g_sw;

// The wide surfaces (gpu_sw_wide.cpp owns them): up to four, one per guest
// display buffer, the one being drawn and the widescreen engine's view.
struct SwWideState {
    int w = 0, off = 0; // surface width and side margin, 1x pixels
    uint16_t *surf[kWideSlots] = {};
    int base[kWideSlots] = {-1, -1, -1, -1}; // each surface's display buffer x
    uint16_t *cur = nullptr;
    int cur_base = 0;
    int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
};
extern SwWideState g_sw_wide;

// One surface a raster routine draws into; pixel (x, y) is
// pixels[y * width + x]. The clip rectangle is inclusive.
struct SwRasterTarget {
    uint16_t *pixels;
    int32_t width;
    int32_t height;
    int32_t scale;
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
};

// The clip rectangle cut to the surface: what may actually be written.
struct Bounds {
    int x1, y1, x2, y2; // inclusive; empty when x1 > x2 or y1 > y2
};
inline Bounds bounds_of(const SwRasterTarget &t) {
    Bounds b{t.clip_x1, t.clip_y1, t.clip_x2, t.clip_y2};
    if (b.x1 < 0) b.x1 = 0;
    if (b.y1 < 0) b.y1 = 0;
    if (b.x2 > t.width - 1) b.x2 = t.width - 1;
    if (b.y2 > t.height - 1) b.y2 = t.height - 1;
    return b;
}

// Inline: every primitive asks for it first.
inline SwRasterTarget target_1x() {
    const SwDraw &d = g_sw.draw;
    return SwRasterTarget{g_sw.vram, kVramW, kVramH, 1, d.clip_x1, d.clip_y1, d.clip_x2, d.clip_y2};
}
// False when the pass has no surface (inline too: most primitives have
// neither pass).
inline bool target_hr(SwRasterTarget *t) {
    if (!g_sw.hr) return false;
    const int s = g_sw.scale;
    *t = SwRasterTarget{g_sw.hr,
                        g_sw.hr_w,
                        g_sw.hr_h,
                        s,
                        s * g_sw.draw.clip_x1,
                        s * g_sw.draw.clip_y1,
                        s * (g_sw.draw.clip_x2 + 1) - 1,
                        s * (g_sw.draw.clip_y2 + 1) - 1};
    return true;
}

inline bool target_wide(SwRasterTarget *t) {
    if (!g_sw_wide.cur) return false;
    const int s = g_sw.scale;
    *t = SwRasterTarget{g_sw_wide.cur,
                        s * g_sw_wide.w,
                        s * kVramH,
                        s,
                        s * g_sw_wide.view_pad_left,
                        s * g_sw.draw.clip_y1,
                        s * (g_sw_wide.w - g_sw_wide.view_pad_right) - 1,
                        s * (g_sw.draw.clip_y2 + 1) - 1};
    return true;
}
// Horizontal shift of the wide pass, in 1x pixels.
inline int wide_shift() { return g_sw_wide.view_shift + g_sw_wide.off - g_sw_wide.cur_base; }

// 16.16 product rounded half away from zero.
inline int round_16_16(int64_t n) { return n >= 0 ? (int)((n + 32768) >> 16) : -(int)((32768 - n) >> 16); }

// The backdrop stretch of one drawing operation's wide pass, decided once.
struct Stretch {
    bool on;
    float p, m;
};
Stretch stretch_begin();
int stretch_x(const Stretch &s, int x);

// Marks a written VRAM row while dirty tracking is on; other surfaces
// mark nothing.
inline bool marks_rows(const SwRasterTarget &t) { return t.pixels == g_sw.vram && g_psx_vram_dirty_tracking; }
inline void mark_row(const SwRasterTarget &t, int y) {
    if (marks_rows(t)) gpu_vram_dirty_mark_row_impl(y);
}
// Rows y .. y + h - 1, wrapping; every row once h reaches 512.
void mark_rect(int x, int y, int w, int h);

// A texture page with its palette, the texture window folded in.
struct TexPage {
    const uint16_t *vram;
    const uint16_t *clut_row;
    int base_x;
    int page_y; // 0 or 256
    int depth;  // 0 4-bit, 1 8-bit, 2 15-bit
    int clut_x;
    int and_u, or_u, and_v, or_v;
    bool window;
};
// Inline, as the targets are: every textured primitive asks once.
inline TexPage tex_page(uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    TexPage t;
    t.vram = g_sw.vram;
    t.clut_row = g_sw.vram + (clut_y & (kVramH - 1)) * kVramW;
    t.base_x = (texpage & 15) * 64;
    t.page_y = ((texpage >> 4) & 1) * 256;
    const int depth = (texpage >> 7) & 3;
    t.depth = depth >= 2 ? 2 : depth;
    t.clut_x = clut_x;
    const TexWindow w = g_sw.draw.tex_window;
    t.and_u = w.and_u;
    t.or_u = w.or_u;
    t.and_v = w.and_v;
    t.or_v = w.or_v;
    t.window = w.on;
    return t;
}

// u and v are 0..255; D is the page depth when the caller knows it, W
// false when it knows the texture window is off.
template <int D, bool W = true> inline uint16_t texel_fetch_depth(const TexPage &t, int u, int v) {
    if (W) {
        u = (u & t.and_u) | t.or_u;
        v = (v & t.and_v) | t.or_v;
    }
    const uint16_t *row = t.vram + ((v + t.page_y) & (kVramH - 1)) * kVramW;
    if (D == 2) return row[(t.base_x + u) & (kVramW - 1)];
    if (D == 1) {
        const unsigned idx = (row[(t.base_x + (u >> 1)) & (kVramW - 1)] >> ((u & 1) * 8)) & 0xFF;
        return t.clut_row[(t.clut_x + idx) & (kVramW - 1)];
    }
    const unsigned idx = (row[(t.base_x + (u >> 2)) & (kVramW - 1)] >> ((u & 3) * 4)) & 0xF;
    return t.clut_row[(t.clut_x + idx) & (kVramW - 1)];
}
inline uint16_t texel_fetch(const TexPage &t, int u, int v) {
    if (t.depth == 2) return texel_fetch_depth<2>(t, u, v);
    if (t.depth == 1) return texel_fetch_depth<1>(t, u, v);
    return texel_fetch_depth<0>(t, u, v);
}
uint16_t texel_fetch_bilinear(const TexPage &t, float u, float v);
// Columns a .. a + n - 1 of a row, wrapping at 1024, against x0 .. x1 - 1
// (within 0 .. 1024).
inline bool columns_meet(int a, int n, int x0, int x1) {
    const int end = a + n;
    if (a < x1 && x0 < (end < kVramW ? end : kVramW)) return true;
    return end > kVramW && x0 < end - kVramW && x0 < x1;
}
// The row of a page's palette (its pointer never lies before VRAM's), and
// how many columns the palette (depth 0 or 1) and the page's texels take.
inline int clut_row_of(const TexPage &t) { return (int)((uint64_t)(t.clut_row - t.vram) / kVramW); }
inline int clut_columns(const TexPage &t) { return 16 << (4 * t.depth); }
inline int page_columns(const TexPage &t) { return 64 << t.depth; }
// Whether writing VRAM row y, columns x0 .. x1 - 1, could change a texel or
// palette entry this page may fetch: then a span must fetch and write
// pixel by pixel in order. Inline, as the box test below: every textured
// primitive asks.
inline bool span_feeds_texture(const TexPage &t, int y, int x0, int x1) {
    if ((y & (kVramH - 1)) == clut_row_of(t) && t.depth != 2 &&
        columns_meet(t.clut_x & (kVramW - 1), clut_columns(t), x0, x1))
        return true;
    if (((y - t.page_y) & (kVramH - 1)) > 255) return false;
    return columns_meet(t.base_x, page_columns(t), x0, x1);
}
// Whether any of rows y0 .. y1 (within 0 .. 511), columns x0 .. x1 - 1,
// could: only then is each row of a primitive asked on its own.
inline bool box_feeds_texture(const TexPage &t, int y0, int y1, int x0, int x1) {
    const int clut_y = clut_row_of(t);
    if (clut_y >= y0 && clut_y <= y1 && t.depth != 2 && columns_meet(t.clut_x & (kVramW - 1), clut_columns(t), x0, x1))
        return true;
    if (y1 < t.page_y || y0 > t.page_y + 255) return false;
    return columns_meet(t.base_x, page_columns(t), x0, x1);
}
// The bilinear sample offset of a surface at this scale.
inline float filter_offset(int scale) { return 0.5f / (float)(scale < 1 ? 1 : scale) - 1.0f / 64.0f; }

// Semi-transparency of one 15-bit source over one destination, per 5-bit
// channel; bit 15 of the result is 0.
inline uint16_t blend(uint16_t b, uint16_t f, int mode) {
    const int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    const int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    int r, g, bl;
    switch (mode) {
    case 0:
        r = (br + fr) >> 1;
        g = (bg + fg) >> 1;
        bl = (bb + fb) >> 1;
        break;
    case 1:
        r = br + fr;
        g = bg + fg;
        bl = bb + fb;
        break;
    case 2:
        r = br - fr;
        g = bg - fg;
        bl = bb - fb;
        break;
    default:
        r = br + (fr >> 2);
        g = bg + (fg >> 2);
        bl = bb + (fb >> 2);
        break;
    }
    r = r < 0 ? 0 : r > 31 ? 31 : r;
    g = g < 0 ? 0 : g > 31 ? 31 : g;
    bl = bl < 0 ? 0 : bl > 31 ? 31 : bl;
    return (uint16_t)(r | g << 5 | bl << 10);
}

// Texel colour scaled by m / 16 per channel (16 leaves it unchanged).
[[gnu::always_inline]] inline uint16_t modulate(uint16_t t, int mr, int mg, int mb) {
    int r = ((t & 31) * mr) >> 4, g = (((t >> 5) & 31) * mg) >> 4, b = (((t >> 10) & 31) * mb) >> 4;
    if (r > 31) r = 31;
    if (g > 31) g = 31;
    if (b > 31) b = 31;
    return (uint16_t)(r | g << 5 | b << 10);
}

// Blending and mask state of one drawing operation.
struct Pen {
    int semi;
    int mode;
    int check;
    uint16_t set;
};
inline Pen current_pen() {
    return Pen{g_sw.draw.semi_trans_enabled, g_sw.draw.semi_trans_mode, g_sw.draw.mask_check_bit,
               (uint16_t)(g_sw.draw.mask_set_bit ? 0x8000 : 0)};
}
// A pen that neither blends nor checks the mask: its writes need neither test.
inline bool pen_is_opaque(const Pen &pen) { return !pen.semi && !pen.check; }
// The same pen with both tests known off, for the loops that drop them.
inline Pen opaque_pen(const Pen &pen) { return Pen{0, pen.mode, 0, pen.set}; }

// Untextured write; false when the mask check kept the pixel.
inline bool put_flat(uint16_t *p, uint16_t color, const Pen &pen) {
    const uint16_t d = *p;
    if (pen.check && (d & 0x8000)) return false;
    uint16_t c = (uint16_t)(color & 0x7FFF);
    if (pen.semi) c = blend(d, c, pen.mode);
    *p = (uint16_t)(c | pen.set);
    return true;
}

// Textured write of a non-transparent texel t whose colour is src; the
// caller has already made the mask check.
[[gnu::always_inline]] inline void put_texel(uint16_t *p, uint16_t t, uint16_t src, const Pen &pen) {
    if (pen.semi && (t & 0x8000)) src = blend(*p, src, pen.mode);
    *p = (uint16_t)(src | (t & 0x8000) | pen.set);
}

// Colour of a textured pixel: the texel's own bits, or modulated.
struct Shade {
    int raw;
    int mr, mg, mb;
};
inline uint16_t shade_texel(uint16_t t, const Shade &s) {
    return s.raw ? (uint16_t)(t & 0x7FFF) : modulate(t, s.mr, s.mg, s.mb);
}
inline Shade current_shade() { return Shade{g_sw.draw.raw_texture, g_sw.draw.mod_r, g_sw.draw.mod_g, g_sw.draw.mod_b}; }

// Texel clamp rectangle of a span a..b by the rectangle rule.
void rect_axis_limits(int a, int b, int32_t *lo, int32_t *hi);

// 0xAARRGGBB of a 15-bit pixel.
inline uint32_t to_argb(uint16_t p) {
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

} // namespace swr

#endif
