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

SwState g_sw;

void release_wide_surfaces(); // gpu_sw_wide.cpp

// Decides whether the current primitive is stretched sideways. The result stays at identity (off,
// factor 1, centre 0) unless the option is set, a wide surface exists, the primitive counts as
// backdrop and some picture is left between the two margins.
Stretch stretch_begin() {
    Stretch st{false, 1.0f, 0.0f};
    if (!ws_config.bd_stretch || g_sw_wide.w <= 0 || !psx_ws_prim_in_backdrop()) return st;
    const int centre = g_sw_wide.w - 2 * g_sw_wide.off;
    if (centre <= 0) return st;
    st.on = true;
    // A percentage below 1 means the factor is derived so that the centre fills the whole width: w
    // 400 with off 40 leaves a centre of 320, so p is 400 / 320 = 1.25.
    st.p = ws_config.bd_stretch_pct >= 1 ? (float)ws_config.bd_stretch_pct / 100.0f
                                         : (float)g_sw_wide.w / (float)centre;
    st.m = (float)g_sw_wide.cur_base + (float)centre * 0.5f;
    return st;
}

// Scales x about the fixed point m. With p 1.25 and m 160, x 0 becomes -40 and x 320 becomes 360.
// The cast truncates towards zero, so the half is subtracted for negative results to round them to
// the nearest integer too.
int stretch_x(const Stretch &s, int x) {
    const float X = ((float)x - s.m) * s.p + s.m;
    return X < 0 ? (int)(X - 0.5f) : (int)(X + 0.5f);
}

// Dirty tracking is by row, so the x argument is ignored. Rows wrap at the bottom edge: y 510 with
// h 4 marks 510, 511, 0 and 1.
void mark_rect(int, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (h >= kVramH) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (int i = 0; i < h; i++) gpu_vram_dirty_mark_row_impl((y + i) & (kVramH - 1));
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The neighbour along one axis is on the side of the sample within its
// texel; d is the neighbour's weight out of 256.
static inline void bilinear_axis(int frac, int i, int *d, int *neighbour) {
    *d = frac >= 128 ? frac - 128 : 128 - frac;
    *neighbour = frac >= 128 ? i + 1 : i - 1;
}

// Blends the texel under the sample with its three nearest neighbours. At u 10.75 the fraction is
// 192, so texel 11 weighs 64 and texel 10 weighs 192; at u 10.5 texel 10 counts alone.
uint16_t texel_fetch_bilinear(const TexPage &t, float u, float v) {
    const float fu = floorf(u), fv = floorf(v);
    const int iu = (int)fu, iv = (int)fv;
    const int fx = (int)((u - fu) * 256.0f), fy = (int)((v - fv) * 256.0f);
    int du, dv, nu, nv;
    bilinear_axis(fx, iu, &du, &nu);
    bilinear_axis(fy, iv, &dv, &nv);
    int u0 = iu & 255, u1 = nu & 255, v0 = iv & 255, v1 = nv & 255;
    // Without a texture window, all four coordinates are held within uv_lim, which is ordered u
    // min, v min, u max, v max.
    if (!t.window) {
        u0 = clampi(u0, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        u1 = clampi(u1, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        v0 = clampi(v0, g_sw.uv_lim[1], g_sw.uv_lim[3]);
        v1 = clampi(v1, g_sw.uv_lim[1], g_sw.uv_lim[3]);
    }
    const uint16_t t00 = texel_fetch(t, u0, v0);
    // A zero texel is transparent, so the filter never grows a shape beyond its own texels. This
    // exit also protects the divisions below: du and dv are at most 128, so a non-zero t00 keeps a
    // weight of at least 128 * 128 and sum cannot be 0.
    if (!t00) return 0;
    const uint16_t tex[4] = {t00, texel_fetch(t, u1, v0), texel_fetch(t, u0, v1), texel_fetch(t, u1, v1)};
    int w[4] = {(256 - du) * (256 - dv), du * (256 - dv), (256 - du) * dv, du * dv};
    int sum = 0, r = 0, g = 0, b = 0, masked = 0;
    for (int i = 0; i < 4; i++) {
        // Transparent neighbours leave both the colours and the divisor, so edges don't darken
        // towards black.
        if (!tex[i]) w[i] = 0;
        sum += w[i];
        r += (tex[i] & 31) * w[i];
        g += ((tex[i] >> 5) & 31) * w[i];
        b += ((tex[i] >> 10) & 31) * w[i];
        if (tex[i] & 0x8000) masked += w[i];
    }
    uint16_t out = (uint16_t)(r / sum | (g / sum) << 5 | (b / sum) << 10);
    // Bit 15 can't be averaged; it is set when texels carrying it hold at least half of the
    // weight.
    if (2 * masked >= sum) out |= 0x8000;
    return out;
}

// Finds the inclusive texel range of one rectangle axis, where b is the exclusive end in either
// direction: 0 to 16 gives 0..15, and the mirrored 15 to -1 also gives 0..15.
void rect_axis_limits(int a, int b, int32_t *lo_out, int32_t *hi_out) {
    const int d = b - a;
    int lo = a < b ? a : b, hi = a < b ? b : a;
    if (d > 0 && lo < hi) hi--;
    if (d < 0 && lo < hi) lo++;
    // Tested after the end is trimmed, so 240 to 256 stays in one page as 240..255. A range that
    // really crosses, such as 240 to 272, wraps round and may touch the whole page.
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

// Only borrows the VRAM pointer and restores the drawing defaults; the scale and the
// high-resolution surface are left alone.
int sw_init(uint16_t *vram) {
    g_sw.vram = vram;
    g_sw.draw = SwDraw{};
    // The texture filter is the host's choice, not GPU state: a GPU reset
    // (the BIOS's first GP1(00)) keeps it.
    g_sw.texture_filter = g_sw.texture_filter_req && !g_sw.faithful_authority;
    return 1;
}

// The surfaces must be released before the state is overwritten, since that discards the pointers
// to them. VRAM belongs to the caller and isn't freed.
void sw_reset(void) {
    free(g_sw.hr);
    release_wide_surfaces();
    g_sw = SwState{};
    g_sw_wide = SwWideState{};
}

void sw_rebind_vram(uint16_t *vram) { g_sw.vram = vram; }

// Returns the scale actually in force, which can differ from the request: 0 gives 1, 9 gives 4,
// and a failed allocation falls back to 1. The old surfaces are dropped even if the scale is
// unchanged, and hr is non-null only above scale 1.
int sw_set_scale(int scale) {
    free(g_sw.hr);
    g_sw.hr = nullptr;
    release_wide_surfaces();
    g_sw.scale = scale <= 0 ? 1 : scale > 4 ? 4 : scale;
    g_sw.hr_w = kVramW;
    g_sw.hr_h = kVramH;
    if (g_sw.scale > 1) {
        // The new surface starts as zeros; existing VRAM contents are not copied into it here.
        g_sw.hr = (uint16_t *)calloc((size_t)kVramW * g_sw.scale * kVramH * g_sw.scale, sizeof(uint16_t));
        if (g_sw.hr) {
            g_sw.hr_w = kVramW * g_sw.scale;
            g_sw.hr_h = kVramH * g_sw.scale;
        } else {
            g_sw.scale = 1;
        }
    }
    return g_sw.scale;
}

int sw_scale(void) { return g_sw.scale; }

// The request is stored apart from the effective setting, so it survives faithful mode. The return
// value is the effective one, 0 while that mode is on.
int sw_set_texture_filter(int filter) {
    g_sw.texture_filter_req = filter != 0;
    g_sw.texture_filter = g_sw.texture_filter_req && !g_sw.faithful_authority;
    return g_sw.texture_filter;
}

int sw_texture_filter(void) { return g_sw.texture_filter; }

// Switching on also drops a pending precise or perspective triangle; switching off brings back
// only the filter.
void sw_set_faithful_authority(int on) {
    g_sw.faithful_authority = on != 0;
    if (g_sw.faithful_authority) {
        g_sw.precise_valid = 0;
        g_sw.perspective_valid = 0;
        g_sw.texture_filter = 0;
    } else {
        g_sw.texture_filter = g_sw.texture_filter_req;
    }
}

int sw_faithful_authority(void) { return g_sw.faithful_authority; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_sw.draw.semi_trans_enabled = enabled;
    g_sw.draw.semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_mask, int check_mask) {
    g_sw.draw.mask_set_bit = set_mask;
    g_sw.draw.mask_check_bit = check_mask;
}

void sw_set_texture_window(uint32_t window) {
    g_sw.draw.tw_mask_x = window & 31;
    g_sw.draw.tw_mask_y = (window >> 5) & 31;
    g_sw.draw.tw_off_x = (window >> 10) & 31;
    g_sw.draw.tw_off_y = (window >> 15) & 31;
    // Derived from the four fields above, so it has to be rebuilt whenever one of them changes.
    g_sw.draw.tex_window =
        tex_window_of(g_sw.draw.tw_mask_x, g_sw.draw.tw_mask_y, g_sw.draw.tw_off_x, g_sw.draw.tw_off_y);
}

// Reduces 8-bit factors to the 5-bit range of VRAM colours: 255 becomes 31 and 128 becomes 16.
void sw_set_color_modulation(int r, int g, int b, int raw) {
    g_sw.draw.mod_r = (uint8_t)(r >> 3);
    g_sw.draw.mod_g = (uint8_t)(g >> 3);
    g_sw.draw.mod_b = (uint8_t)(b >> 3);
    g_sw.draw.raw_texture = raw;
}

void sw_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2) {
    g_sw.precise_x16[0] = x0;
    g_sw.precise_y16[0] = y0;
    g_sw.precise_x16[1] = x1;
    g_sw.precise_y16[1] = y1;
    g_sw.precise_x16[2] = x2;
    g_sw.precise_y16[2] = y2;
    g_sw.precise_valid = enabled && !g_sw.faithful_authority;
}

void sw_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    g_sw.perspective_q[0] = q0;
    g_sw.perspective_q[1] = q1;
    g_sw.perspective_q[2] = q2;
    // One q that is zero, negative or NaN rejects the whole triangle.
    if (enabled && q0 > 0 && q1 > 0 && q2 > 0) {
        g_sw.perspective_triangles++;
        g_sw.perspective_valid = !g_sw.faithful_authority;
    } else {
        g_sw.perspective_valid = 0;
    }
}

int sw_perspective_triangle_count(void) { return g_sw.perspective_triangles; }

// Both corners are clamped to valid pixels, so x 1100 becomes 1023. They are not put in order if
// x1 exceeds x2.
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_sw.draw.clip_x1 = clampi(x1, 0, kVramW - 1);
    g_sw.draw.clip_y1 = clampi(y1, 0, kVramH - 1);
    g_sw.draw.clip_x2 = clampi(x2, 0, kVramW - 1);
    g_sw.draw.clip_y2 = clampi(y2, 0, kVramH - 1);
}

void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    *x1 = g_sw.draw.clip_x1;
    *y1 = g_sw.draw.clip_y1;
    *x2 = g_sw.draw.clip_x2;
    *y2 = g_sw.draw.clip_y2;
}

// The GPU core has already applied the offset to every vertex.
void sw_set_draw_offset(int, int) {}

} // extern "C"
