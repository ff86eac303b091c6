// Whether drawing into a box or a row of VRAM could change what a texture
// page fetches, against a pixel-at-a-time reading of the rule: a pixel
// feeds the page when it lies in the page's texels (256 rows from the
// page's first, 64, 128 or 256 columns from its left edge by depth,
// wrapping at VRAM's right edge) or, for a 4- or 8-bit page, in its
// palette (16 or 256 entries on the palette's row, wrapping likewise).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gpu/gpu_sw_internal.h"

namespace {

using namespace swr;

std::vector<uint16_t> g_mem(kVramW * kVramH);

TexPage page_at(int page, int depth, int clut_x, int clut_y) {
    uint16_t *const saved = g_sw.vram;
    g_sw.vram = g_mem.data();
    const TexPage t = tex_page((uint16_t)(page | depth << 7), (uint16_t)clut_x, (uint16_t)clut_y);
    g_sw.vram = saved;
    return t;
}

bool pixel_feeds(int depth, int base_x, int page_y, int clut_x, int clut_y, int x, int y) {
    const int in_page = ((x - base_x) & (kVramW - 1)) < (64 << depth) && y >= page_y && y < page_y + 256;
    const int in_clut = depth < 2 && y == clut_y && ((x - (clut_x & (kVramW - 1))) & (kVramW - 1)) < (16 << (4 * depth));
    return in_page || in_clut;
}

bool box_reference(int depth, int base_x, int page_y, int clut_x, int clut_y, int y0, int y1, int x0, int x1) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x < x1; x++)
            if (pixel_feeds(depth, base_x, page_y, clut_x, clut_y, x, y)) return true;
    return false;
}

struct Page {
    int page, depth, clut_x, clut_y;
};

// Pages at VRAM's right edge (their texels or palette wrap), at the lower
// half, and palettes on a page's rows or at the last columns.
const Page kPages[] = {
    {0, 0, 0, 0},      {5, 0, 320, 480},   {6, 1, 16, 495},  {7, 2, 0, 0},     {15, 0, 1008, 10},
    {15, 1, 960, 300}, {15, 2, 512, 511},  {14, 1, 1000, 3}, {16 + 3, 0, 256, 256}, {16 + 15, 2, 0, 255},
    {16 + 12, 1, 768, 200}, {2, 0, 1020, 100},
};

TEST(SwFeeds, BoxAndSpanMatchThePixelRule) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int fed = 0, clear = 0;
    for (const Page &p : kPages) {
        const TexPage t = page_at(p.page, p.depth, p.clut_x, p.clut_y);
        const int base_x = (p.page & 15) * 64, page_y = (p.page >> 4 & 1) * 256;
        for (int n = 0; n < 400; n++) {
            // Boxes near the page's and the palette's edges as often as anywhere.
            const int ax = pick(0, 3) == 0 ? pick(0, kVramW - 1) : (pick(0, 1) ? base_x : p.clut_x) + pick(-20, 280);
            const int ay = pick(0, 3) == 0 ? pick(0, kVramH - 1) : (pick(0, 1) ? page_y : p.clut_y) + pick(-20, 270);
            const int x0 = std::max(0, std::min(kVramW - 1, ax)), y0 = std::max(0, std::min(kVramH - 1, ay));
            const int x1 = std::min(kVramW, x0 + 1 + pick(0, pick(0, 1) ? 8 : 300));
            const int y1 = std::min(kVramH - 1, y0 + pick(0, pick(0, 1) ? 4 : 200));
            const bool want = box_reference(p.depth, base_x, page_y, p.clut_x, p.clut_y, y0, y1, x0, x1);
            (want ? fed : clear)++;
            ASSERT_EQ(box_feeds_texture(t, y0, y1, x0, x1), want)
                << "page " << p.page << " depth " << p.depth << " palette " << p.clut_x << "," << p.clut_y
                << " box rows " << y0 << ".." << y1 << " columns " << x0 << ".." << x1 - 1;
            ASSERT_EQ(span_feeds_texture(t, y0, x0, x1),
                      box_reference(p.depth, base_x, page_y, p.clut_x, p.clut_y, y0, y0, x0, x1))
                << "page " << p.page << " depth " << p.depth << " palette " << p.clut_x << "," << p.clut_y
                << " row " << y0 << " columns " << x0 << ".." << x1 - 1;
        }
    }
    // Both answers come up often enough to mean something.
    EXPECT_GT(fed, 500);
    EXPECT_GT(clear, 500);
}

} // namespace
