// The software rasteriser's state, the operations that set it, the pass
// targets and the parts of the pixel pipeline that are not inline. The
// 1x VRAM pass is exact; the high-resolution and wide passes are extra
// pictures of the same scene and always fetch texels from 1x VRAM.
#include <math.h>
#include <stdlib.h>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "widescreen/widescreen.h"

namespace swr {

uint16_t *g_vram;
int g_scale = 1;
uint16_t *g_hr;
int g_hr_w = kVramW, g_hr_h = kVramH;
int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
int g_semi_trans_enabled, g_semi_trans_mode;
int g_mask_set_bit, g_mask_check_bit;
uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
TexWindow g_tex_window = tex_window_of(0, 0, 0, 0);
uint8_t g_mod_r, g_mod_g, g_mod_b;
int g_raw_texture;
int g_texture_filter_req, g_texture_filter, g_faithful_authority;
int g_precise_valid;
int32_t g_precise_x16[3], g_precise_y16[3];
int g_perspective_valid;
float g_perspective_q[3];
int g_perspective_triangles;
int32_t g_uv_lim[4] = {0, 0, 255, 255};

void release_wide_surfaces(); // gpu_sw_wide.cpp

Stretch stretch_begin() {
    Stretch st{false, 1.0f, 0.0f};
    if (!ws_config.bd_stretch || g_wide_w <= 0 || !psx_ws_prim_in_backdrop()) return st;
    const int centre = g_wide_w - 2 * g_wide_off;
    if (centre <= 0) return st;
    st.on = true;
    st.p = ws_config.bd_stretch_pct >= 1 ? (float)ws_config.bd_stretch_pct / 100.0f : (float)g_wide_w / (float)centre;
    st.m = (float)g_wide_cur_base + (float)centre * 0.5f;
    return st;
}

int stretch_x(const Stretch &s, int x) {
    const float X = ((float)x - s.m) * s.p + s.m;
    return X < 0 ? (int)(X - 0.5f) : (int)(X + 0.5f);
}

void mark_rect(int, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (h >= kVramH) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (int i = 0; i < h; i++) gpu_vram_dirty_mark_row_impl((y + i) & (kVramH - 1));
}

// Columns a .. a + n - 1 of a row, wrapping at 1024, against x0 .. x1 - 1
// (within 0 .. 1024).
static bool columns_meet(int a, int n, int x0, int x1) {
    const int end = a + n;
    if (a < x1 && x0 < (end < kVramW ? end : kVramW)) return true;
    return end > kVramW && x0 < end - kVramW && x0 < x1;
}

// The row of a page's palette (its pointer never lies before VRAM's), and
// how many columns the palette (depth 0 or 1) and the page's texels take.
static int clut_row_of(const TexPage &t) { return (int)((size_t)(t.clut_row - t.vram) / kVramW); }
static int clut_columns(const TexPage &t) { return 16 << (4 * t.depth); }
static int page_columns(const TexPage &t) { return 64 << t.depth; }

bool span_feeds_texture(const TexPage &t, int y, int x0, int x1) {
    if ((y & (kVramH - 1)) == clut_row_of(t) && t.depth != 2 &&
        columns_meet(t.clut_x & (kVramW - 1), clut_columns(t), x0, x1))
        return true;
    if (((y - t.page_y) & (kVramH - 1)) > 255) return false;
    return columns_meet(t.base_x, page_columns(t), x0, x1);
}

bool box_feeds_texture(const TexPage &t, int y0, int y1, int x0, int x1) {
    const int clut_y = clut_row_of(t);
    if (clut_y >= y0 && clut_y <= y1 && t.depth != 2 && columns_meet(t.clut_x & (kVramW - 1), clut_columns(t), x0, x1))
        return true;
    if (y1 < t.page_y || y0 > t.page_y + 255) return false;
    return columns_meet(t.base_x, page_columns(t), x0, x1);
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The neighbour along one axis is on the side of the sample within its
// texel; d is the neighbour's weight out of 256.
static inline void bilinear_axis(int frac, int i, int *d, int *neighbour) {
    *d = frac >= 128 ? frac - 128 : 128 - frac;
    *neighbour = frac >= 128 ? i + 1 : i - 1;
}

uint16_t texel_fetch_bilinear(const TexPage &t, float u, float v) {
    const float fu = floorf(u), fv = floorf(v);
    const int iu = (int)fu, iv = (int)fv;
    const int fx = (int)((u - fu) * 256.0f), fy = (int)((v - fv) * 256.0f);
    int du, dv, nu, nv;
    bilinear_axis(fx, iu, &du, &nu);
    bilinear_axis(fy, iv, &dv, &nv);
    int u0 = iu & 255, u1 = nu & 255, v0 = iv & 255, v1 = nv & 255;
    if (!t.window) {
        u0 = clampi(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = clampi(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = clampi(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = clampi(v1, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t t00 = texel_fetch(t, u0, v0);
    if (!t00) return 0;
    const uint16_t tex[4] = {t00, texel_fetch(t, u1, v0), texel_fetch(t, u0, v1), texel_fetch(t, u1, v1)};
    int w[4] = {(256 - du) * (256 - dv), du * (256 - dv), (256 - du) * dv, du * dv};
    int sum = 0, r = 0, g = 0, b = 0, masked = 0;
    for (int i = 0; i < 4; i++) {
        if (!tex[i]) w[i] = 0;
        sum += w[i];
        r += (tex[i] & 31) * w[i];
        g += ((tex[i] >> 5) & 31) * w[i];
        b += ((tex[i] >> 10) & 31) * w[i];
        if (tex[i] & 0x8000) masked += w[i];
    }
    uint16_t out = (uint16_t)(r / sum | (g / sum) << 5 | (b / sum) << 10);
    if (2 * masked >= sum) out |= 0x8000;
    return out;
}

void rect_axis_limits(int a, int b, int32_t *lo_out, int32_t *hi_out) {
    const int d = b - a;
    int lo = a < b ? a : b, hi = a < b ? b : a;
    if (d > 0 && lo < hi) hi--;
    if (d < 0 && lo < hi) lo++;
    if ((lo >> 8) != (hi >> 8)) {
        lo = 0;
        hi = 255;
    } else {
        lo &= 255;
        hi &= 255;
    }
    *lo_out = lo;
    *hi_out = hi;
}

} // namespace swr

using namespace swr;

extern "C" {

int sw_init(uint16_t *vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = kVramW - 1;
    g_clip_y2 = kVramH - 1;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_tex_window = tex_window_of(0, 0, 0, 0);
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    // The texture filter is the host's choice, not GPU state: a GPU reset
    // (the BIOS's first GP1(00)) keeps it.
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
    return 1;
}

void sw_rebind_vram(uint16_t *vram) { g_vram = vram; }

int sw_set_scale(int scale) {
    free(g_hr);
    g_hr = nullptr;
    release_wide_surfaces();
    g_scale = scale <= 0 ? 1 : scale > 4 ? 4 : scale;
    g_hr_w = kVramW;
    g_hr_h = kVramH;
    if (g_scale > 1) {
        g_hr = (uint16_t *)calloc((size_t)kVramW * g_scale * kVramH * g_scale, sizeof(uint16_t));
        if (g_hr) {
            g_hr_w = kVramW * g_scale;
            g_hr_h = kVramH * g_scale;
        } else {
            g_scale = 1;
        }
    }
    return g_scale;
}

int sw_scale(void) { return g_scale; }

int sw_set_texture_filter(int filter) {
    g_texture_filter_req = filter != 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
    return g_texture_filter;
}

int sw_texture_filter(void) { return g_texture_filter; }

void sw_set_faithful_authority(int on) {
    g_faithful_authority = on != 0;
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        g_texture_filter = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
}

int sw_faithful_authority(void) { return g_faithful_authority; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_mask, int check_mask) {
    g_mask_set_bit = set_mask;
    g_mask_check_bit = check_mask;
}

void sw_set_texture_window(uint32_t window) {
    g_tw_mask_x = window & 31;
    g_tw_mask_y = (window >> 5) & 31;
    g_tw_off_x = (window >> 10) & 31;
    g_tw_off_y = (window >> 15) & 31;
    g_tex_window = tex_window_of(g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y);
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    g_mod_r = (uint8_t)(r >> 3);
    g_mod_g = (uint8_t)(g >> 3);
    g_mod_b = (uint8_t)(b >> 3);
    g_raw_texture = raw;
}

void sw_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2) {
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
    g_precise_valid = enabled && !g_faithful_authority;
}

void sw_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    if (enabled && q0 > 0 && q1 > 0 && q2 > 0) {
        g_perspective_triangles++;
        g_perspective_valid = !g_faithful_authority;
    } else {
        g_perspective_valid = 0;
    }
}

int sw_perspective_triangle_count(void) { return g_perspective_triangles; }

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_clip_x1 = clampi(x1, 0, kVramW - 1);
    g_clip_y1 = clampi(y1, 0, kVramH - 1);
    g_clip_x2 = clampi(x2, 0, kVramW - 1);
    g_clip_y2 = clampi(y2, 0, kVramH - 1);
}

void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    *x1 = g_clip_x1;
    *y1 = g_clip_y1;
    *x2 = g_clip_x2;
    *y2 = g_clip_y2;
}

// The GPU core has already applied the offset to every vertex.
void sw_set_draw_offset(int, int) {}

} // extern "C"
