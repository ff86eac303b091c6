// Triangle coverage against an exact reference of the fill rule, shared
// edges, Gouraud and textured interpolation limits, perspective weights
// and precise vertices.
#include "sw_test_util.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace sw_test;

class SwTriangle : public SwTest {
protected:
    // Red channel of each pixel of the w x h corner: with additive
    // blending of red 1 it counts how often the pixel was drawn.
    std::vector<uint8_t> reds(int w, int h) {
        std::vector<uint8_t> out((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) out[(size_t)y * w + x] = (uint8_t)red(at(x, y));
        return out;
    }
    void flat(const std::array<Pt, 3> &p) {
        sw_draw_flat_triangle(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, rgb15(1, 0, 0));
    }
};

TEST_F(SwTriangle, SmallShapesCoverExactlyTheFillRulePixels) {
    const std::array<Pt, 3> shapes[] = {
        {{{0, 0}, {4, 0}, {0, 4}}},    {{{4, 0}, {0, 4}, {0, 0}}},   {{{1, 1}, {6, 3}, {2, 7}}},
        {{{0, 0}, {7, 3}, {3, 7}}},    {{{5, 0}, {9, 9}, {0, 9}}},   {{{0, 0}, {20, 1}, {3, 2}}},
        {{{2, 0}, {3, 15}, {2, 14}}},  {{{10, 3}, {0, 3}, {5, 3}}},  {{{0, 0}, {13, 7}, {26, 14}}},
        {{{31, 0}, {0, 17}, {30, 30}}}, {{{7, 7}, {7, 7}, {7, 7}}},
    };
    sw_set_semi_transparency(1, 1);
    for (const auto &s : shapes) {
        std::fill(vram.begin(), vram.end(), 0);
        flat(s);
        const std::vector<uint8_t> want = reference_coverage(s, 32, 32);
        EXPECT_EQ(reds(32, 32), want) << "triangle (" << s[0].x << "," << s[0].y << ") (" << s[1].x << ","
                                      << s[1].y << ") (" << s[2].x << "," << s[2].y << ")";
    }
}

TEST_F(SwTriangle, RightAngleCornerRowsAndColumns) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(at(x, y) != 0, y < 4 && x < 4 - y) << x << "," << y;
}

TEST_F(SwTriangle, SharedEdgesTileWithoutGapsOrOverlap) {
    sw_set_semi_transparency(1, 1);
    flat({{{0, 0}, {8, 0}, {8, 8}}});
    flat({{{0, 0}, {8, 8}, {0, 8}}});
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) EXPECT_EQ(red(at(x, y)), (x < 8 && y < 8) ? 1 : 0) << x << "," << y;

    // A jittered mesh: every cell split into two triangles along one
    // diagonal. No pixel is drawn twice and the total is what the
    // triangles cover one by one.
    std::fill(vram.begin(), vram.end(), 0);
    Pt grid[5][5];
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++) grid[j][i] = {i * 12 + ((i * 7 + j * 3) % 5) - 2 + 4, j * 12 + ((i * 5 + j * 11) % 7) - 3 + 4};
    size_t expected_total = 0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            const std::array<Pt, 3> a{{grid[j][i], grid[j][i + 1], grid[j + 1][i + 1]}};
            const std::array<Pt, 3> b{{grid[j][i], grid[j + 1][i + 1], grid[j + 1][i]}};
            for (const auto &t : {a, b}) {
                flat(t);
                const std::vector<uint8_t> c = reference_coverage(t, 64, 64);
                expected_total += (size_t)std::count(c.begin(), c.end(), 1);
            }
        }
    const std::vector<uint8_t> r = reds(64, 64);
    EXPECT_EQ(*std::max_element(r.begin(), r.end()), 1);
    EXPECT_EQ((size_t)std::count(r.begin(), r.end(), 1), expected_total);
}

TEST_F(SwTriangle, NegativeXStartsAtTheDrawingAreaAndNeverBelowZero) {
    const std::array<Pt, 3> t{{{-10, 0}, {10, 0}, {-10, 20}}};
    flat(t);
    EXPECT_EQ(reds(32, 32), reference_coverage(t, 32, 32, 0));
    std::fill(vram.begin(), vram.end(), 0);
    sw_set_draw_area(3, 0, 1023, 511);
    flat(t);
    EXPECT_EQ(reds(32, 32), reference_coverage(t, 32, 32, 3));
}

// Far vertices in a textured triangle, whose rows turn at the middle
// vertex within one loop: an edge's x comes from a fixed-point sum for
// edges of up to 65536 rows with every column within 2^29 of 0, from the
// exact walk past either. The first two long edges, of 65537 rows and one
// column, are ones whose sum would end a column left of the exact x on
// their last row, 300.
TEST_F(SwTriangle, TexturedFarVerticesCoverExactlyTheFillRulePixels) {
    // Opaque 15-bit texels from (768, 256), right of the drawing area.
    const uint16_t page = 12 | 1 << 4 | 2 << 7;
    for (int y = 256; y < 512; y++)
        for (int x = 768; x < 1024; x++) at(x, y) = 0x7FFF;
    sw_set_draw_area(0, 0, 767, 511);
    const std::array<Pt, 3> tris[] = {
        {{{500, 300 - 65536}, {499, 301}, {700, 301}}},
        {{{499, 301}, {500, 300 - 65536}, {300, 200}}},
        {{{100, 50}, {1 << 29, -65000}, {-(1 << 29), 536}}},
        {{{100, 50}, {(1 << 29) + 1, -65000}, {-3, 536}}},
        {{{400, 100}, {-200000, -300000}, {250000, 200000}}},
    };
    // Through each build of the rasteriser: each has its own walk.
    for_each_build([&] {
        for (const auto &t : tris) {
            for (int y = 0; y < 512; y++) std::fill(&at(0, y), &at(0, y) + 768, 0);
            sw_draw_textured_triangle(t[0].x, t[0].y, 0, 0, t[1].x, t[1].y, 255, 0, t[2].x, t[2].y, 0, 255, 0, 0, page);
            std::vector<uint8_t> drawn((size_t)768 * 512);
            for (int y = 0; y < 512; y++)
                for (int x = 0; x < 768; x++) drawn[(size_t)y * 768 + x] = at(x, y) != 0;
            EXPECT_EQ(drawn, reference_coverage(t, 768, 512)) << "triangle (" << t[0].x << "," << t[0].y << ") ("
                                                             << t[1].x << "," << t[1].y << ") (" << t[2].x << ","
                                                             << t[2].y << ")";
        }
    });
}

TEST_F(SwTriangle, GouraudWithEqualColoursIsThatColour) {
    const uint16_t c = rgb15(13, 22, 7);
    sw_draw_gouraud_triangle(0, 0, c, 30, 5, c, 9, 25, c);
    const std::vector<uint8_t> cov = reference_coverage({{{0, 0}, {30, 5}, {9, 25}}}, 32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) ASSERT_EQ(at(x, y), cov[(size_t)y * 32 + x] ? c : 0) << x << "," << y;
}

TEST_F(SwTriangle, UntexturedTrianglesMarkExactlyTheRowsTheyChange) {
    // Rows above and below the middle vertex, clipped tops, and rows 60 ..
    // 69 with mask bits on the even rows, kept whole by a checking pen.
    struct Case {
        const char *what;
        bool gouraud;
        Pt p[3];
        int semi, check;
    };
    const Case cases[] = {
        {"Gouraud, both halves", true, {{5, 2}, {40, 12}, {12, 30}}, 0, 0},
        {"Gouraud, flat top", true, {{5, 2}, {40, 2}, {12, 30}}, 0, 0},
        {"Gouraud, flat bottom", true, {{20, 2}, {40, 30}, {2, 30}}, 0, 0},
        {"Gouraud, top above the picture", true, {{5, -20}, {40, -4}, {12, 18}}, 0, 0},
        {"Gouraud, blended", true, {{5, 2}, {40, 12}, {12, 30}}, 1, 0},
        {"Gouraud, mask checked", true, {{5, 55}, {40, 64}, {12, 75}}, 0, 1},
        {"flat, both halves", false, {{5, 2}, {40, 12}, {12, 30}}, 0, 0},
        {"flat, mask checked", false, {{5, 55}, {40, 64}, {12, 75}}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DirtyRows r = dirty_rows_of(60, c.semi, c.check, [&] {
            if (c.gouraud)
                sw_draw_gouraud_triangle(c.p[0].x, c.p[0].y, rgb15(31, 0, 9), c.p[1].x, c.p[1].y, rgb15(0, 31, 20),
                                         c.p[2].x, c.p[2].y, rgb15(17, 6, 31));
            else
                sw_draw_flat_triangle(c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y, rgb15(20, 0, 31));
        });
        EXPECT_FALSE(r.changed.empty());
        EXPECT_EQ(r.marked, r.changed);
    }
}

TEST_F(SwTriangle, TexturedTrianglesMarkExactlyTheRowsTheyChange) {
    // Every page depth and both textured kinds, over the helper's VRAM
    // (one colour, which the page and palette hold too, modulated here to
    // another); rows of one pixel, of two to four (drawn two rows at a
    // time) and wider ones, a top above the picture, a blending pen, a
    // checking pen over rows 60 .. 69, and a perspective triangle (drawn
    // pixel by pixel).
    struct Case {
        const char *what;
        bool shaded;
        int depth;
        Pt p[3];
        int semi, check;
        bool perspective;
    };
    const Case cases[] = {
        {"shaded, 4-bit, both halves", true, 0, {{5, 2}, {40, 12}, {12, 30}}, 0, 0, false},
        {"shaded, 8-bit, thin", true, 1, {{5, 2}, {9, 30}, {6, 31}}, 0, 0, false},
        {"shaded, 15-bit, top above the picture", true, 2, {{5, -20}, {40, -4}, {12, 18}}, 0, 0, false},
        {"shaded, 4-bit, blended", true, 0, {{5, 2}, {40, 12}, {12, 30}}, 1, 0, false},
        {"shaded, 8-bit, mask checked", true, 1, {{5, 55}, {40, 64}, {12, 75}}, 0, 1, false},
        {"flat-textured, 4-bit, thin", false, 0, {{5, 2}, {8, 30}, {4, 31}}, 0, 0, false},
        {"flat-textured, 15-bit, mask checked", false, 2, {{5, 55}, {40, 64}, {12, 75}}, 0, 1, false},
        {"flat-textured, 8-bit, perspective", false, 1, {{5, 2}, {40, 12}, {12, 30}}, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t page = texpage(8, 1, c.depth);
        const DirtyRows r = dirty_rows_of(60, c.semi, c.check, [&] {
            if (c.perspective) sw_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
            if (c.shaded) {
                sw_draw_shaded_textured_triangle(c.p[0].x, c.p[0].y, 0, 0, 0x2040F0, c.p[1].x, c.p[1].y, 30, 4,
                                                 0xF01020, c.p[2].x, c.p[2].y, 6, 30, 0x30F060, 0, 300, page, 0);
            } else {
                sw_set_color_modulation(250, 60, 200, 0);
                sw_draw_textured_triangle(c.p[0].x, c.p[0].y, 0, 0, c.p[1].x, c.p[1].y, 30, 4, c.p[2].x, c.p[2].y, 6,
                                          30, 0, 300, page);
            }
        });
        EXPECT_FALSE(r.changed.empty());
        EXPECT_EQ(r.marked, r.changed);
    }
}

TEST_F(SwTriangle, GouraudEndsTakeTheVertexColours) {
    // The pixel at a vertex's own corner gets that vertex's colour.
    sw_draw_gouraud_triangle(0, 0, rgb15(31, 0, 0), 16, 0, rgb15(0, 31, 0), 0, 16, rgb15(0, 0, 31));
    EXPECT_EQ(at(0, 0), rgb15(31, 0, 0));
}

// A 15-bit page whose texel (u, v) holds u in red and v in blue, bit
// 15 set so it is never transparent.
void texel_ramp(std::vector<uint16_t> &vram, int page_x) {
    for (int v = 0; v < 32; v++)
        for (int u = 0; u < 32; u++) vram[(size_t)v * kW + page_x * 64 + u] = (uint16_t)(0x8000 | u | v << 10);
}

TEST_F(SwTriangle, TexturedSpanNeverSamplesItsFarEdge) {
    texel_ramp(vram, 8);
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, texpage(8, 0, 2));
    for (int x = 0; x < 16; x++) EXPECT_EQ(red(at(x, 0)), x) << "row 0 maps u = x";
    int max_u = 0, max_v = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if (at(x, y)) {
                max_u = std::max(max_u, red(at(x, y)));
                max_v = std::max(max_v, blue(at(x, y)));
            }
    EXPECT_EQ(max_u, 15);
    EXPECT_EQ(max_v, 15);

    uint32_t lim[4];
    sw_tri_uv_limits(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, lim);
    EXPECT_EQ(lim[0], 0u);
    EXPECT_EQ(lim[1], 0u);
    EXPECT_EQ(lim[2], 15u);
    EXPECT_EQ(lim[3], 15u);
    sw_tri_uv_limits(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 1, lim);
    EXPECT_EQ(lim[2], 16u) << "perspective keeps the plain maximum";
}

TEST_F(SwTriangle, TexelLimitRuleCases) {
    struct Case {
        int x[3], y[3], u[3], v[3];
        uint32_t lim[4];
    } cases[] = {
        // Mirrored in u (u shrinks to the right): the smallest is never hit.
        {{0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, {1, 0, 16, 15}},
        // Clockwise winding flips the sign of the area and of the gradients.
        {{0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 15, 15}},
        // u follows both screen axes: left alone.
        {{0, 16, 0}, {0, 0, 16}, {0, 16, 16}, {0, 0, 16}, {0, 0, 16, 15}},
        // A span crossing a 256-texel block becomes the whole range.
        {{0, 16, 0}, {0, 0, 16}, {250, 266, 250}, {5, 5, 9}, {0, 5, 255, 8}},
        // Zero area: plain limits.
        {{0, 4, 8}, {0, 4, 8}, {0, 8, 16}, {3, 3, 3}, {0, 3, 16, 3}},
    };
    for (const Case &c : cases) {
        uint32_t lim[4];
        sw_tri_uv_limits(c.x[0], c.y[0], c.u[0], c.v[0], c.x[1], c.y[1], c.u[1], c.v[1], c.x[2], c.y[2], c.u[2],
                         c.v[2], 0, lim);
        for (int i = 0; i < 4; i++) EXPECT_EQ(lim[i], c.lim[i]) << "case u " << c.u[0] << "," << c.u[1] << " index " << i;
    }
}

TEST_F(SwTriangle, PerspectiveWithEqualWeightsMatchesAffine) {
    texel_ramp(vram, 8);
    sw_set_color_modulation(128, 128, 128, 1);
    auto draw = [] {
        sw_draw_textured_triangle(3, 2, 0, 0, 40, 9, 31, 4, 12, 37, 6, 31, 0, 0, texpage(8, 0, 2));
    };
    draw();
    std::vector<uint16_t> affine(vram.begin(), vram.begin() + kW * 40);
    std::fill(vram.begin(), vram.begin() + kW * 40, 0);
    texel_ramp(vram, 8);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    draw();
    EXPECT_TRUE(std::equal(affine.begin(), affine.end(), vram.begin()));
}

TEST_F(SwTriangle, PerspectiveWeightsBendTheTexelMapping) {
    texel_ramp(vram, 8);
    sw_set_color_modulation(128, 128, 128, 1);
    // Row 0 runs u 0..16 over 16 pixels; a far right vertex (small q)
    // keeps u low for longer: at the middle pixel u = (8/16 * 16 * 0.25) /
    // (1 - 8/16 * 0.75) = 2 / 0.625 = 3.2.
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, texpage(8, 0, 2));
    EXPECT_EQ(red(at(8, 0)), 3);
    EXPECT_EQ(red(at(0, 0)), 0);
    // The weights were one-shot: the same triangle again is affine.
    sw_draw_textured_triangle(0, 20, 0, 0, 16, 20, 16, 0, 0, 36, 0, 16, 0, 0, texpage(8, 0, 2));
    EXPECT_EQ(red(at(8, 20)), 8);
}

TEST_F(SwTriangle, ShadedTexturedUsesVertexColoursAsModulation) {
    at(0, 300) = rgb15(10, 20, 4);
    struct Case {
        int c;
        int raw;
        uint16_t expected;
    } cases[] = {
        {0x808080, 0, rgb15(10, 20, 4)},
        {0xFFFFFF, 0, rgb15(19, 31, 7)},
        {0x004080, 0, rgb15(10, 10, 0)},
        {0x000000, 1, rgb15(10, 20, 4)},
    };
    int y = 0;
    for (const Case &k : cases) {
        // Texel (0, 44) of the lower page row is VRAM row 300.
        sw_draw_shaded_textured_triangle(0, y, 0, 44, k.c, 4, y, 0, 44, k.c, 0, y + 4, 0, 44, k.c, 0, 0,
                                         texpage(0, 1, 2), k.raw);
        EXPECT_EQ(at(0, y), k.expected) << std::hex << k.c;
        EXPECT_EQ(at(2, y + 1), k.expected) << std::hex << k.c;
        y += 5;
    }
}

TEST_F(SwTriangle, CollinearTexturedTriangleDrawsNothingAndConsumesItsExtras) {
    sw_set_scale(2);
    texel_ramp(vram, 8);
    sw_set_precise_triangle(1, 0, 0, 4 << 16, 4 << 16, 8 << 16, 8 << 16);
    sw_draw_textured_triangle(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 0, 0, texpage(8, 0, 2));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) ASSERT_EQ(at(x, y), 0);
    // The precise data were used up: a flat triangle maps by plain scaling.
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    const std::vector<uint32_t> hr = hires(0, 0, 1, 1);
    for (uint32_t p : hr) EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST_F(SwTriangle, PreciseVerticesMoveOnlyTheScaledPicture) {
    sw_set_scale(2);
    const std::array<Pt, 3> t{{{0, 0}, {8, 0}, {0, 8}}};
    const int half = 1 << 15;
    sw_set_precise_triangle(1, (0 << 16) + half, (0 << 16) + half, (8 << 16) + half, (0 << 16) + half,
                            (0 << 16) + half, (8 << 16) + half);
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb15(1, 0, 0));
    EXPECT_EQ(reds(16, 16), reference_coverage(t, 16, 16)) << "1x uses the integer vertices";
    // At scale 2 the precise vertices (0.5, 0.5) ... land on (1, 1), (17, 1), (1, 17).
    const std::vector<uint8_t> want = reference_coverage({{{1, 1}, {17, 1}, {1, 17}}}, 20, 20);
    const std::vector<uint32_t> hr = hires(0, 0, 10, 10);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(hr[(size_t)y * 20 + x], want[(size_t)y * 20 + x] ? argb(rgb15(1, 0, 0)) : 0xFF000000u)
                << x << "," << y;
}

TEST_F(SwTriangle, FaithfulAuthorityRefusesPreciseVertices) {
    sw_set_scale(2);
    sw_set_faithful_authority(1);
    sw_set_precise_triangle(1, 3 << 16, 3 << 16, 11 << 16, 3 << 16, 3 << 16, 11 << 16);
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
    const std::vector<uint32_t> hr = hires(0, 0, 1, 1);
    EXPECT_EQ(hr[0], 0xFFFFFFFFu) << "scaled integer vertices, not the precise ones";
}

} // namespace
