// Software fills, VRAM-to-VRAM copies, single pixels and rectangle
// transfers. Unlike drawing they wrap at the VRAM edges and ignore the
// drawing area; they keep the high-resolution surface in step (each 1x
// pixel an s x s block) and never touch the wide surfaces.
#include <string.h>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace swr {
namespace {

// n pixels of one colour from p, eight to a store: a screen clear is a
// fill of the whole picture, and a pixel at a time costs four
// instructions each.
void fill_pixels(uint16_t *p, int n, uint16_t value) {
    typedef uint16_t v8u __attribute__((vector_size(16)));
    const v8u v = {value, value, value, value, value, value, value, value};
    int i = 0;
    for (; i + 8 <= n; i += 8) memcpy(p + i, &v, sizeof v);
    for (; i < n; i++) p[i] = value;
}

inline uint16_t *vram_at(int x, int y) { return g_sw.vram + (y & (kVramH - 1)) * kVramW + (x & (kVramW - 1)); }

// The s x s block of 1x pixel (x, y), both already in range.
void hr_block(int x, int y, uint16_t value) {
    const int s = g_sw.scale;
    for (int j = 0; j < s; j++) {
        uint16_t *row = g_sw.hr + (size_t)(s * y + j) * g_sw.hr_w + s * x;
        for (int i = 0; i < s; i++) row[i] = value;
    }
}

// Row snapshot of a copy, taken before the destination row is written;
// a copy wider than VRAM rewrites the same pixels from the same snapshot,
// so 1024 columns are enough.
struct CopyScratch {
    uint16_t line[kVramW];
    uint16_t block[4 * 4 * kVramW];
};
CopyScratch s_copy;

} // namespace
} // namespace swr

using namespace swr;

extern "C" {

void sw_fill_rect(int x, int y, int w, int h, uint16_t color15) {
    if (!g_sw.vram || w <= 0 || h <= 0) return;
    x &= kVramW - 1;
    y &= kVramH - 1;
    const int cols = w < kVramW ? w : kVramW, rows = h < kVramH ? h : kVramH;
    // Columns up to the right edge, then the ones that wrap to the left.
    const int first = cols < kVramW - x ? cols : kVramW - x;
    for (int j = 0; j < rows; j++) {
        uint16_t *row = g_sw.vram + ((y + j) & (kVramH - 1)) * kVramW;
        fill_pixels(row + x, first, color15);
        fill_pixels(row, cols - first, color15);
    }
    mark_rect(x, y, w, h);
    if (g_sw.hr) {
        const int s = g_sw.scale;
        const int hc = s * w < g_sw.hr_w ? s * w : g_sw.hr_w, hr_rows = s * h < g_sw.hr_h ? s * h : g_sw.hr_h;
        for (int j = 0; j < hr_rows; j++) {
            uint16_t *row = g_sw.hr + (size_t)((s * y + j) % g_sw.hr_h) * g_sw.hr_w;
            for (int i = 0; i < hc; i++) row[(s * x + i) % g_sw.hr_w] = color15;
        }
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (!g_sw.vram || w <= 0 || h <= 0) return;
    if (w > kVramW) w = kVramW;
    const int s = g_sw.scale;
    const uint16_t set = g_sw.draw.mask_set_bit ? 0x8000 : 0;
    const int bw = s * w; // block row width in the high-resolution surface
    for (int n = 0; n < h; n++) {
        const int sr = (src_y + n) & (kVramH - 1), dr = (dst_y + n) & (kVramH - 1);
        for (int i = 0; i < w; i++) s_copy.line[i] = g_sw.vram[sr * kVramW + ((src_x + i) & (kVramW - 1))];
        if (g_sw.hr) {
            for (int i = 0; i < w; i++) {
                const int sx = s * ((src_x + i) & (kVramW - 1));
                for (int by = 0; by < s; by++) {
                    const uint16_t *from = g_sw.hr + (size_t)(s * sr + by) * g_sw.hr_w + sx;
                    for (int bx = 0; bx < s; bx++) s_copy.block[by * bw + i * s + bx] = from[bx];
                }
            }
        }
        for (int i = 0; i < w; i++) {
            const int dx = (dst_x + i) & (kVramW - 1);
            uint16_t *p = g_sw.vram + dr * kVramW + dx;
            if (g_sw.draw.mask_check_bit && (*p & 0x8000)) continue;
            *p = (uint16_t)(s_copy.line[i] | set);
            if (g_sw.hr) {
                for (int by = 0; by < s; by++) {
                    uint16_t *to = g_sw.hr + (size_t)(s * dr + by) * g_sw.hr_w + s * dx;
                    for (int bx = 0; bx < s; bx++) to[bx] = (uint16_t)(s_copy.block[by * bw + i * s + bx] | set);
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(dr);
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    if (!g_sw.vram) return;
    x &= kVramW - 1;
    y &= kVramH - 1;
    g_sw.vram[y * kVramW + x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    if (g_sw.hr) hr_block(x, y, value);
}

uint16_t sw_vram_read(int x, int y) { return g_sw.vram ? *vram_at(x, y) : 0; }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    if (!src || !g_sw.vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        memcpy(g_sw.vram, src, sizeof(uint16_t) * kVramW * kVramH);
        gpu_vram_dirty_mark_all();
        if (g_sw.hr && g_sw.scale >= 2)
            for (int j = 0; j < kVramH; j++)
                for (int i = 0; i < kVramW; i++) hr_block(i, j, src[j * kVramW + i]);
        return;
    }
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (!g_sw.hr && x + w <= kVramW && y + h <= kVramH) {
        for (int j = 0; j < h; j++)
            memcpy(g_sw.vram + (y + j) * kVramW + x, src + (size_t)j * w, sizeof(uint16_t) * w);
        mark_rect(x, y, w, h);
        return;
    }
    for (int j = 0; j < h; j++) {
        const int row = (y + j) & (kVramH - 1);
        for (int i = 0; i < w; i++) {
            const int col = (x + i) & (kVramW - 1);
            const uint16_t value = src[(size_t)j * w + i];
            g_sw.vram[row * kVramW + col] = value;
            if (g_sw.hr) hr_block(col, row, value);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    if (!dst || !g_sw.vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        memcpy(dst, g_sw.vram, sizeof(uint16_t) * kVramW * kVramH);
        return;
    }
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (x + w <= kVramW && y + h <= kVramH) {
        for (int j = 0; j < h; j++)
            memcpy(dst + (size_t)j * w, g_sw.vram + (y + j) * kVramW + x, sizeof(uint16_t) * w);
        return;
    }
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) dst[(size_t)j * w + i] = *vram_at(x + i, y + j);
}

} // extern "C"
