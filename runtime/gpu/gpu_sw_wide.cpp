// Software display read-out and the wide surfaces. The display operations
// turn VRAM (or the high-resolution surface) into 0xAARRGGBB pixels; the
// wide surfaces are up to four pictures, one per guest display buffer,
// of that buffer's rows extended by a margin on each side, which the wide
// pass of every drawing operation draws into while its buffer is the
// target. The widescreen engine decides width, margins, view and target.
#include <stddef.h>
#include <stdlib.h>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace swr {

// Read-out turns 15-bit rows into caller memory through to_argb, while the sw_wide_ functions
// manage g_sw_wide, which the drawing code shares. sw_wide_configure must set a width first; after
// that, setting a target or clearing one allocates its surface on demand, and drawing goes through
// cur. Read-out and the feedback source only look a surface up, so a target without one gives 0.
// Surfaces are sized by g_sw.scale when allocated but indexed by its current value, so they have
// to be released before the scale changes.
SwWideState g_sw_wide;

// Also drops cur, which points into one of the freed surfaces; the wide pass stays off until
// sw_wide_set_target runs again. Freeing an empty slot does nothing, so repeated calls are
// harmless.
void release_wide_surfaces() {
    for (int i = 0; i < kWideSlots; i++) {
        free(g_sw_wide.surf[i]);
        g_sw_wide.surf[i] = nullptr;
        g_sw_wide.base[i] = -1;
    }
    g_sw_wide.cur = nullptr;
}

namespace {

int surface_w() { return g_sw.scale * g_sw_wide.w; }
// Covers the full VRAM height, so a row keeps its VRAM y and needs no per-buffer offset.
int surface_h() { return g_sw.scale * kVramH; }

// The surface of a target, allocated in the first free slot when it has
// none yet; null when wide surfaces are off, the slots are all taken or
// the allocation fails.
uint16_t *wide_surf_for(int target) {
    if (g_sw_wide.w <= 0) return nullptr;
    // All slots are searched before a free one is taken; otherwise a target held in a later slot
    // could get a second surface.
    for (int i = 0; i < kWideSlots; i++)
        if (g_sw_wide.surf[i] && g_sw_wide.base[i] == target) return g_sw_wide.surf[i];
    for (int i = 0; i < kWideSlots; i++) {
        if (g_sw_wide.surf[i]) continue;
        // Zeroed memory matters: sw_wide_feedback_rect skips pixels of 0, so areas never drawn
        // copy as transparent. The base is recorded only after success, which leaves the slot free
        // for another try.
        g_sw_wide.surf[i] = (uint16_t *)calloc((size_t)surface_w() * surface_h(), sizeof(uint16_t));
        if (!g_sw_wide.surf[i]) return nullptr;
        g_sw_wide.base[i] = target;
        return g_sw_wide.surf[i];
    }
    return nullptr;
}

// The existing surface of a target, never allocated.
uint16_t *wide_surf_find(int target) {
    if (g_sw_wide.w <= 0) return nullptr;
    for (int i = 0; i < kWideSlots; i++)
        if (g_sw_wide.surf[i] && g_sw_wide.base[i] == target) return g_sw_wide.surf[i];
    return nullptr;
}

void convert_row(uint32_t *dst, const uint16_t *src, int n) {
    for (int i = 0; i < n; i++) dst[i] = to_argb(src[i]);
}

inline uint32_t *out_row(uint32_t *dst, int pitch_bytes, int r) {
    // The pitch counts bytes, not pixels, hence the step through a byte pointer; widening first
    // keeps the product from overflowing int.
    return (uint32_t *)((unsigned char *)dst + (ptrdiff_t)r * pitch_bytes);
}

// Surface rows of the 1x rows y .. y + h - 1, clipped to the surface.
void wide_rows(int y, int h, int *first, int *end) {
    // At scale 2, y = 10 and h = 5 give rows 20 to 29, with end = 30 exclusive; y = -3 and h = 5
    // give rows 0 to 3. A range wholly outside yields first >= end, so the caller's loop does not
    // run.
    const int s = g_sw.scale;
    *first = s * y > 0 ? s * y : 0;
    *end = s * (y + h) < surface_h() ? s * (y + h) : surface_h();
}

// Rows are clipped here but columns are not: x0 and x1 must already lie within 0 .. surface_w().
void fill_columns(uint16_t *surf, int y, int h, int x0, int x1, uint16_t color) {
    int first, end;
    wide_rows(y, h, &first, &end);
    const int W = surface_w();
    for (int r = first; r < end; r++) {
        uint16_t *row = surf + (size_t)r * W;
        for (int c = x0; c < x1; c++) row[c] = color;
    }
}

} // namespace
} // namespace swr

using namespace swr;

extern "C" {

int sw_render_display(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h) {
    if (!dst || !g_sw.vram || w <= 0 || h <= 0) return 0;
    for (int r = 0; r < h; r++) {
        uint32_t *out = out_row(dst, pitch_bytes, r);
        // Both axes wrap by mask, which relies on power-of-two VRAM sizes: with 512 rows, y = 510
        // and r = 3 read row 1.
        const uint16_t *row = g_sw.vram + ((y + r) & (kVramH - 1)) * kVramW;
        for (int c = 0; c < w; c++) out[c] = to_argb(row[(x + c) & (kVramW - 1)]);
    }
    return w * h;
}

int sw_render_display_hires(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h) {
    const int s = g_sw.scale;
    // Without a high-resolution surface the output is 1x, so the caller must use the returned
    // pixel count to tell which size was written.
    if (!g_sw.hr || s < 2) return sw_render_display(dst, pitch_bytes, x, y, w, h);
    if (!dst || w <= 0 || h <= 0) return 0;
    const int X = s * x, Y = s * y, W = s * w, H = s * h;
    for (int r = 0; r < H; r++) {
        uint32_t *out = out_row(dst, pitch_bytes, r);
        // The remainder of a negative number is negative in C++, so the height is added and the
        // remainder taken again: with hr_h = 1024, row -3 becomes 1021.
        const int ry = ((Y + r) % g_sw.hr_h + g_sw.hr_h) % g_sw.hr_h;
        const uint16_t *row = g_sw.hr + (size_t)ry * g_sw.hr_w;
        for (int c = 0; c < W; c++) out[c] = to_argb(row[((X + c) % g_sw.hr_w + g_sw.hr_w) % g_sw.hr_w]);
    }
    return W * H;
}

void sw_wide_configure(int width, int margin) {
    if (width <= 0) {
        release_wide_surfaces();
        g_sw_wide.w = 0;
        g_sw_wide.off = 0;
        return;
    }
    // Only a new width frees the surfaces, as it changes their row length. A new margin alone
    // keeps them and the pixels drawn with the old one.
    if (width != g_sw_wide.w) {
        release_wide_surfaces();
        g_sw_wide.w = width;
    }
    g_sw_wide.off = margin;
}

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    g_sw_wide.view_enabled = enabled;
    // Zeroed when disabled, because sw_wide_feedback_rect applies the shift and pads without
    // testing view_enabled.
    g_sw_wide.view_shift = enabled ? shift : 0;
    g_sw_wide.view_pad_left = enabled ? pad_left : 0;
    g_sw_wide.view_pad_right = enabled ? pad_right : 0;
}

void *sw_wide_set_target(int target) {
    g_sw_wide.cur = wide_surf_for(target);
    // Kept beside cur because the feedback copy subtracts it to turn a VRAM x into a surface
    // column.
    g_sw_wide.cur_base = target;
    return g_sw_wide.cur;
}

// The surface keeps its slot and pixels, so setting the same target again resumes where it left
// off.
void sw_wide_disable_target(void) { g_sw_wide.cur = nullptr; }

int sw_wide_width(void) { return g_sw_wide.w; }

void sw_wide_clear(int target, int y, int h, uint16_t color15) {
    uint16_t *surf = wide_surf_for(target);
    if (surf) fill_columns(surf, y, h, 0, surface_w(), color15);
}

void sw_wide_clear_margins(int target, int y, int h, uint16_t color15, int flags) {
    uint16_t *surf = wide_surf_for(target);
    if (!surf) return;
    const int m = g_sw.scale * g_sw_wide.off, W = surface_w();
    // Margins that would meet or overlap leave no picture between them, so nothing is cleared. At
    // scale 2 with w = 426 and off = 53, m is 106 and W is 852: the left margin is columns 0 to
    // 105, the right 746 to 851.
    if (m <= 0 || 2 * m >= W) return;
    if (flags & 1) fill_columns(surf, y, h, 0, m, color15);
    if (flags & 2) fill_columns(surf, y, h, W - m, W, color15);
}

int sw_render_wide_display(uint32_t *dst, int pitch_bytes, int target, int y, int h) {
    const uint16_t *surf = wide_surf_find(target);
    if (!surf || !dst) return 0;
    const int s = g_sw.scale, W = surface_w(), H = surface_h();
    int written = 0;
    for (int r = 0; r < s * h; r++) {
        int sy = s * y + r;
        // Rows beyond the surface repeat its first or last row, so dst always receives s * h full
        // rows.
        sy = sy < 0 ? 0 : sy > H - 1 ? H - 1 : sy;
        convert_row(out_row(dst, pitch_bytes, r), surf + (size_t)sy * W, W);
        written += W;
    }
    return written;
}

int sw_wide_dump_full(uint32_t *dst, int capacity_pixels, int *out_w, int *out_h, int target) {
    const uint16_t *surf = wide_surf_find(target);
    if (!surf || !dst) return 0;
    const int W = surface_w(), H = surface_h();
    // Compared in 64 bits, and before anything is written; out_w and out_h are set only on
    // success. Rows are packed without a pitch, so one conversion covers the whole surface.
    if ((int64_t)capacity_pixels < (int64_t)W * H) return 0;
    convert_row(dst, surf, W * H);
    if (out_w) *out_w = W;
    if (out_h) *out_h = H;
    return W * H;
}

int sw_wide_feedback_rect(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                          int b, int raw, int semi) {
    if (g_sw_wide.w < 1 || w <= 0 || h <= 0) return 0;
    const uint16_t *src = wide_surf_find(src_target);
    // Source and destination must be different surfaces, since copying in place could read pixels
    // this call has already written.
    if (!src || !g_sw_wide.cur || src == g_sw_wide.cur) return 0;
    const int s = g_sw.scale, W = surface_w(), H = surface_h();
    const bool blending = semi >= 0 && semi <= 3;
    const int mr = r >> 3, mg = g >> 3, mb = b >> 3;
    // clip_y2 is inclusive, so its last scaled row counts too: at scale 2, clip_y2 = 239 gives
    // row_hi = 479.
    const int row_lo = s * g_sw.draw.clip_y1, row_hi = s * (g_sw.draw.clip_y2 + 1) - 1;
    const int col_lo = s * g_sw_wide.view_pad_left, col_hi = s * (g_sw_wide.w - g_sw_wide.view_pad_right) - 1;
    // The buffer's left edge sits off columns into the surface. With src_x = 330, src_target =
    // 320, off = 53, no shift and scale 2, the column is 2 * (330 + 53 - 320) = 126.
    const int src_col0 = s * (src_x + g_sw_wide.off + g_sw_wide.view_shift - src_target);
    const int dst_col0 = s * (dst_x + g_sw_wide.off + g_sw_wide.view_shift - g_sw_wide.cur_base);
    for (int k = 0; k < s * h; k++) {
        const int sy = s * src_y + k, dy = s * dst_y + k;
        if (sy < 0 || sy >= H) continue;
        if (dy < 0 || dy >= H || dy < row_lo || dy > row_hi) continue;
        const uint16_t *from = src + (size_t)sy * W;
        uint16_t *to = g_sw_wide.cur + (size_t)dy * W;
        for (int kk = 0; kk < s * w; kk++) {
            const int sx = src_col0 + kk, dx = dst_col0 + kk;
            if (sx < 0 || sx >= W || dx < 0 || dx >= W || dx < col_lo || dx > col_hi) continue;
            const uint16_t p = from[sx];
            // Zero is transparent. Black written by this function is stored as 0x8000, so it still
            // copies in a later pass.
            if (!p) continue;
            const uint16_t d = to[dx];
            if (g_sw.draw.mask_check_bit && (d & 0x8000)) continue;
            uint16_t c = raw ? (uint16_t)(p & 0x7FFF) : modulate(p, mr, mg, mb);
            if (blending) c = blend(d, c, semi);
            to[dx] = (uint16_t)(c | 0x8000);
        }
    }
    return 1;
}

void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t color24, int semi_on, int semi_mode, int raw) {
    if (!g_sw_wide.cur || !g_sw.vram) return;
    // Each 8-bit channel, red lowest, keeps its top five bits: 0x80 becomes 16. These fields must
    // be set before current_pen and current_shade are called, and they are not restored
    // afterwards.
    g_sw.draw.mod_r = (color24 >> 3) & 31;
    g_sw.draw.mod_g = (color24 >> 11) & 31;
    g_sw.draw.mod_b = (color24 >> 19) & 31;
    g_sw.draw.raw_texture = raw != 0;
    g_sw.draw.semi_trans_enabled = semi_on != 0;
    g_sw.draw.semi_trans_mode = semi_mode & 3;
    // A tile filters within its own 16 x 16 texels, as any sprite does.
    if (g_sw.texture_filter) {
        rect_axis_limits(u, u + 16, &g_sw.uv_lim[0], &g_sw.uv_lim[2]);
        rect_axis_limits(v, v + 16, &g_sw.uv_lim[1], &g_sw.uv_lim[3]);
    }
    const int s = g_sw.scale, W = surface_w(), H = surface_h();
    const int X = s * (x + wide_shift()), Y = s * y;
    // The tile is clipped to 240 rows from top, not to the drawing area.
    const int row_lo = s * top, row_end = s * (top + 240);
    const TexPage tex = tex_page(texpage, clut_x, clut_y);
    const Pen pen = current_pen();
    const Shade shade = current_shade();
    const float o = filter_offset(s);
    for (int i = 0; i < 16 * s; i++) {
        const int py = Y + i;
        if (py < row_lo || py >= row_end || py < 0 || py >= H) continue;
        uint16_t *row = g_sw_wide.cur + (size_t)py * W;
        for (int j = 0; j < 16 * s; j++) {
            const int px = X + j;
            if (px < 0 || px >= W) continue;
            uint16_t *p = row + px;
            if (pen.check && (*p & 0x8000)) continue;
            // Unfiltered, integer division repeats each texel s times: at scale 2, j = 0 and 1
            // both read u. The mask wraps coordinates at 256, while filtering keeps the fractional
            // position.
            const uint16_t tx =
                g_sw.texture_filter
                    ? texel_fetch_bilinear(tex, (float)u + (float)j / (float)s + o, (float)v + (float)i / (float)s + o)
                    : texel_fetch(tex, (u + j / s) & 255, (v + i / s) & 255);
            if (!tx) continue;
            put_texel(p, tx, shade_texel(tx, shade), pen);
        }
    }
}

} // extern "C"
