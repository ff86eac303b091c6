// Sprites against a one-pixel-at-a-time rendering of the rules: pixel
// (x + i, y + j) takes texel (u + i, v + j), each step negated along a
// flipped axis, through the texture window, then modulation, blending and
// the mask bits; pixels outside the drawing area or VRAM are left alone.
// Each case runs at every texel depth and from many starting texels and
// positions, over random texels with transparent ones among them.
#include "sw_test_util.h"

#include <random>

namespace {

using namespace sw_test;

struct SpriteCase {
    const char *what;
    int x, y, w, h;          // position and size; x of -1 picks a random position
    int flip;                // page-word bits 12 (x) and 13 (y)
    int semi, mode, set_mask, check_mask, raw;
    int mod;                 // modulation of all three channels (128 leaves texels as they are)
    uint32_t window;         // texture-window word
    int area[4];             // drawing area, inclusive; all 0 for the whole of VRAM
    int clut_x;              // -1: random, on the 16-entry grid
};

class SwSprite : public SwTest {
protected:
    std::vector<uint16_t> ref;

    // Random texels, about one in six transparent, into both pictures.
    void random_vram(uint32_t seed) {
        for (uint16_t &p : vram) {
            seed = seed * 1664525u + 1013904223u;
            p = (seed >> 8) % 6 == 0 ? 0 : (uint16_t)(seed >> 16);
        }
        ref = vram;
    }

    uint16_t &ref_at(int x, int y) { return ref[(size_t)(y & 511) * kW + (x & 1023)]; }

    uint16_t fetch(uint16_t page, int clut_x, int clut_y, uint32_t window, int u, int v) {
        const int mx = window & 31, my = (window >> 5) & 31, ox = (window >> 10) & 31, oy = (window >> 15) & 31;
        u = (u & ~(mx * 8)) | ((ox & mx) * 8);
        v = (v & ~(my * 8)) | ((oy & my) * 8);
        const int bx = (page & 15) * 64, row = v + 256 * ((page >> 4) & 1), depth = (page >> 7) & 3;
        if (depth >= 2) return ref_at(bx + u, row);
        if (depth == 1) return ref_at(clut_x + ((ref_at(bx + u / 2, row) >> (8 * (u & 1))) & 0xFF), clut_y);
        return ref_at(clut_x + ((ref_at(bx + u / 4, row) >> (4 * (u & 3))) & 0xF), clut_y);
    }

    static int blend1(int b, int f, int mode) {
        const int r = mode == 0 ? (b + f) >> 1 : mode == 1 ? b + f : mode == 2 ? b - f : b + (f >> 2);
        return std::clamp(r, 0, 31);
    }

    void reference(const SpriteCase &c, int x, int y, int u, int v, uint16_t page, int clut_x, int clut_y,
                   const int area[4]) {
        const int su = c.flip & 1 ? -1 : 1, sv = c.flip & 2 ? -1 : 1, m = c.mod >> 3;
        for (int j = 0; j < c.h; j++)
            for (int i = 0; i < c.w; i++) {
                const int px = x + i, py = y + j;
                if (px < area[0] || px > area[2] || py < area[1] || py > area[3]) continue;
                if (px < 0 || px > 1023 || py < 0 || py > 511) continue;
                uint16_t &d = ref_at(px, py);
                if (c.check_mask && (d & 0x8000)) continue;
                const uint16_t tx = fetch(page, clut_x, clut_y, c.window, (u + su * i) & 255, (v + sv * j) & 255);
                if (!tx) continue;
                uint16_t src = c.raw ? (uint16_t)(tx & 0x7FFF)
                                     : rgb15(std::min(31, (red(tx) * m) >> 4), std::min(31, (green(tx) * m) >> 4),
                                             std::min(31, (blue(tx) * m) >> 4));
                if (c.semi && (tx & 0x8000))
                    src = rgb15(blend1(red(d), red(src), c.mode), blend1(green(d), green(src), c.mode),
                                blend1(blue(d), blue(src), c.mode));
                d = (uint16_t)(src | (tx & 0x8000) | (c.set_mask ? 0x8000 : 0));
            }
    }
};

TEST_F(SwSprite, SpritesMatchThePerPixelRules) {
    const SpriteCase cases[] = {
        {"opaque, raw", -1, 0, 16, 16, 0, 0, 0, 0, 0, 1, 128, 0, {0, 0, 0, 0}, -1},
        {"opaque, modulated", -1, 0, 16, 16, 0, 0, 0, 0, 0, 0, 200, 0, {0, 0, 0, 0}, -1},
        {"texels unchanged by modulation", -1, 0, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"widths off the group size", -1, 0, 13, 5, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"one pixel", -1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"wide", -1, 0, 77, 3, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"average", -1, 0, 16, 16, 0, 1, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"add", -1, 0, 16, 16, 0, 1, 1, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"subtract", -1, 0, 16, 16, 0, 1, 2, 0, 0, 1, 128, 0, {0, 0, 0, 0}, -1},
        {"add a quarter, modulated", -1, 0, 19, 9, 0, 1, 3, 0, 0, 0, 77, 0, {0, 0, 0, 0}, -1},
        {"mask bit set", -1, 0, 16, 16, 0, 0, 0, 1, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"mask bit checked", -1, 0, 16, 16, 0, 0, 0, 0, 1, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"mask set and checked, blended", -1, 0, 21, 7, 0, 1, 1, 1, 1, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"flipped across", -1, 0, 16, 16, 1, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"flipped down", -1, 0, 16, 16, 2, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"flipped both ways, blended", -1, 0, 11, 6, 3, 1, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"texture window", -1, 0, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0x4A5 | 0x3 << 15, {0, 0, 0, 0}, -1},
        {"window, flipped", -1, 0, 24, 9, 1, 0, 0, 0, 0, 0, 128, 0x21 | 0x1F << 10, {0, 0, 0, 0}, -1},
        {"cut on the left of the area", 95, 40, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {100, 0, 1023, 511}, -1},
        {"cut on the right of the area", 190, 40, 23, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 200, 511}, -1},
        {"cut at the top of the area", 60, 95, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 100, 1023, 511}, -1},
        {"cut at the bottom of the area", 60, 190, 16, 16, 2, 0, 0, 0, 0, 0, 128, 0, {0, 0, 1023, 200}, -1},
        {"inside a small area", 40, 40, 40, 40, 0, 1, 0, 0, 0, 0, 128, 0, {45, 47, 60, 52}, -1},
        {"left of VRAM", -9, 30, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"right of VRAM", 1013, 30, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"right of VRAM, blended", 1019, 30, 7, 3, 0, 1, 1, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"below VRAM", 30, 505, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"VRAM's last pixels", 1013, 500, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"VRAM's last pixels, blended", 1019, 509, 13, 5, 0, 1, 2, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"flipped across at VRAM's right edge", 1013, 30, 16, 16, 1, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"flipped both ways, VRAM's last pixels", 1019, 509, 13, 5, 3, 1, 1, 0, 0, 0, 128, 0, {0, 0, 0, 0}, -1},
        {"flipped across, cut on the left of the area", 95, 40, 21, 16, 1, 0, 0, 0, 0, 0, 128, 0, {100, 0, 1023, 511}, -1},
        {"palette at VRAM's right edge", -1, 0, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, 1008},
        {"palette wrapping past the right edge", -1, 0, 16, 16, 0, 0, 0, 0, 0, 0, 128, 0, {0, 0, 0, 0}, 900},
    };
    std::mt19937 rng(20270103);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const SpriteCase &c : cases) {
        for (int depth = 0; depth < 3; depth++) {
            random_vram((uint32_t)rng());
            for (int n = 0; n < 24; n++) {
                SCOPED_TRACE(testing::Message() << c.what << ", depth " << depth << ", draw " << n);
                // Pages in the lower half, sprites drawn in the upper half
                // unless the case places them.
                const uint16_t page = (uint16_t)(pick(0, 15) | 1 << 4 | depth << 7 | c.flip << 12);
                const int clut_x = c.clut_x >= 0 ? c.clut_x : 16 * pick(0, 63), clut_y = pick(256, 511);
                // Starting texels near the page's edges on some draws, so runs
                // wrap at 0 and 255.
                const int u = n % 4 == 0 ? pick(240, 255) : n % 4 == 1 ? pick(0, 15) : pick(0, 255);
                const int v = n % 3 == 0 ? pick(245, 255) : pick(0, 255);
                const int x = c.x >= 0 || c.x < -1 ? c.x : pick(0, 1000), y = c.x == -1 ? pick(0, 240) : c.y;
                const bool whole = !c.area[0] && !c.area[1] && !c.area[2] && !c.area[3];
                const int area[4] = {c.area[0], c.area[1], whole ? 1023 : c.area[2], whole ? 511 : c.area[3]};
                sw_set_draw_area(area[0], area[1], area[2], area[3]);
                sw_set_semi_transparency(c.semi, c.mode);
                sw_set_mask_bits(c.set_mask, c.check_mask);
                sw_set_texture_window(c.window);
                sw_set_color_modulation(c.mod, c.mod, c.mod, c.raw);
                sw_draw_textured_rect(x, y, c.w, c.h, u, v, (uint16_t)clut_x, (uint16_t)clut_y, page);
                reference(c, x, y, u, v, page, clut_x, clut_y, area);
                if (vram != ref) {
                    size_t i = 0;
                    while (vram[i] == ref[i]) i++;
                    FAIL() << "first difference at (" << i % kW << ", " << i / kW << "): " << std::hex << vram[i]
                           << " against " << ref[i] << std::dec << "; sprite at (" << x << ", " << y << "), texel ("
                           << u << ", " << v << "), palette x " << clut_x;
                }
            }
        }
    }
}

// Every pair of 5-bit channel values through each blending mode: texel
// (i, j) is red i, green j, blue i over a pixel of red j, green i, blue
// (i + j) & 31, so each channel meets all 32 x 32 pairs, with the mask
// bit set on some pixels for the pens that check it.
TEST_F(SwSprite, BlendingCoversEveryChannelPair) {
    for (int mode = 0; mode < 4; mode++) {
        for (int pen = 0; pen < 2; pen++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (pen ? ", mask set and checked" : ""));
            const int x0 = 300, y0 = 20, page_x = 2;
            for (int j = 0; j < 32; j++)
                for (int i = 0; i < 32; i++) {
                    at(page_x * 64 + i, 256 + j) = (uint16_t)(0x8000 | rgb15(i, j, i));
                    at(x0 + i, y0 + j) = (uint16_t)(rgb15(j, i, (i + j) & 31) | ((i * 3 + j) % 5 == 0 ? 0x8000 : 0));
                }
            ref = vram;
            const SpriteCase c{"pairs", x0, y0, 32, 32, 0, 1, mode, pen, pen, 0, 128, 0, {0, 0, 0, 0}, 0};
            sw_set_semi_transparency(1, mode);
            sw_set_mask_bits(pen, pen);
            sw_set_color_modulation(128, 128, 128, 0);
            const uint16_t page = (uint16_t)(page_x | 1 << 4 | 2 << 7);
            sw_draw_textured_rect(x0, y0, 32, 32, 0, 0, 0, 0, page);
            const int area[4] = {0, 0, 1023, 511};
            reference(c, x0, y0, 0, 0, page, 0, 0, area);
            for (int j = 0; j < 32; j++)
                for (int i = 0; i < 32; i++)
                    ASSERT_EQ(at(x0 + i, y0 + j), ref_at(x0 + i, y0 + j)) << "texel (" << i << ", " << j << ")";
        }
    }
}

// A sprite over its own palette or texels: each pixel sees the writes of
// the pixels drawn before it, left to right and row by row.
TEST_F(SwSprite, SpritesOverTheirOwnTexelsSeeEarlierPixels) {
    struct Over {
        const char *what;
        int depth, dx, dy; // the sprite's corner from its texels' (or, dy < 0, its palette's) position
    };
    const Over overs[] = {
        {"15-bit, a column right", 2, 1, 0},  {"15-bit, three right", 2, 3, 0},   {"15-bit, a row down", 2, 0, 1},
        {"8-bit over its texels", 1, 1, 0},   {"4-bit over its texels", 0, 2, 0}, {"8-bit over its palette", 1, 3, -1},
        {"4-bit over its palette", 0, 5, -1},
    };
    std::mt19937 rng(7);
    for (const Over &o : overs) {
        for (int semi = 0; semi < 2; semi++) {
            SCOPED_TRACE(testing::Message() << o.what << (semi ? ", blended" : ""));
            random_vram((uint32_t)rng());
            const int page_x = 3, u = 10, v = 20, clut_x = 16 * 20, clut_y = 300;
            const uint16_t page = (uint16_t)(page_x | 1 << 4 | o.depth << 7);
            const int x = o.dy < 0 ? clut_x + o.dx : page_x * 64 + (o.depth == 2 ? u : o.depth == 1 ? u / 2 : u / 4) + o.dx;
            const int y = o.dy < 0 ? clut_y : 256 + v + o.dy;
            const SpriteCase c{o.what, x, y, 16, 4, 0, semi, 1, 0, 0, 0, 128, 0, {0, 0, 0, 0}, clut_x};
            sw_set_semi_transparency(c.semi, c.mode);
            sw_set_color_modulation(128, 128, 128, 0);
            sw_draw_textured_rect(x, y, c.w, c.h, u, v, (uint16_t)clut_x, (uint16_t)clut_y, page);
            const int area[4] = {0, 0, 1023, 511};
            reference(c, x, y, u, v, page, clut_x, clut_y, area);
            EXPECT_TRUE(vram == ref);
        }
    }
}

TEST_F(SwSprite, SpritesMarkExactlyTheRowsTheyChange) {
    // VRAM is one colour with mask bits on the even rows of 40 .. 49; a
    // checking pen keeps those rows whole. Texels are that colour too, so
    // a write changes a pixel through the set mask bit or modulation.
    struct Case {
        const char *what;
        int x, y, w, h, depth, semi, check, set, mod;
    };
    const Case cases[] = {
        {"4-bit, opaque", 10, 20, 16, 16, 0, 0, 0, 1, 128},
        {"8-bit, mask checked", 10, 36, 16, 16, 1, 0, 1, 1, 128},
        {"15-bit, blended, modulated", 10, 30, 13, 30, 2, 1, 0, 0, 255},
        {"15-bit, checked, narrow", 10, 40, 5, 10, 2, 0, 1, 1, 128},
        {"at VRAM's right edge", 1018, 38, 6, 6, 2, 0, 1, 1, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DirtyRows r = dirty_rows_of(40, c.semi, c.check, [&] {
            sw_set_mask_bits(c.set, c.check);
            sw_set_color_modulation(c.mod, c.mod == 128 ? 128 : c.mod / 2, c.mod, 0);
            sw_draw_textured_rect(c.x, c.y, c.w, c.h, 3, 40, 0, 0, texpage(1, 1, c.depth));
        });
        EXPECT_FALSE(r.changed.empty());
        EXPECT_EQ(r.marked, r.changed);
    }
}

} // namespace
