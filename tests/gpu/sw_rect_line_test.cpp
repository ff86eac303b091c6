// Rectangles (flat, sprite, stretched) and lines, at 1x and in the
// high-resolution surface.
#include "sw_test_util.h"

#include <utility>

namespace {

using namespace sw_test;

class SwRectLine : public SwTest {
protected:
    std::vector<std::pair<int, int>> lit(int w, int h) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (at(x, y)) out.emplace_back(x, y);
        return out;
    }
};

TEST_F(SwRectLine, FlatRectangleSizesAndTheRightEdge) {
    sw_draw_flat_rect(0, 0, 0, 5, 0x7FFF);
    sw_draw_flat_rect(0, 0, 5, -1, 0x7FFF);
    EXPECT_TRUE(lit(8, 8).empty());
    sw_draw_flat_rect(1020, 3, 10, 2, 0x001F);
    for (int x = 1020; x < 1024; x++) EXPECT_EQ(at(x, 3), 0x001F);
    for (int x = 0; x < 8; x++) EXPECT_EQ(at(x, 3), 0) << "never wraps to column " << x;
    sw_draw_flat_rect(5, 510, 1, 10, 0x001F);
    EXPECT_EQ(at(5, 511), 0x001F);
    EXPECT_EQ(at(5, 0), 0);
}

TEST_F(SwRectLine, FlatRectanglesMarkExactlyTheRowsTheyChange) {
    // Rows 40 .. 49 hold mask bits on the even rows, so a checking pen
    // keeps those rows whole. Narrow rectangles take one group a row,
    // wide ones and those at the right edge the span loop.
    struct Case {
        const char *what;
        int x, y, w, h, semi, check;
    };
    const Case cases[] = {
        {"narrow, opaque", 10, 20, 3, 3, 0, 0},        {"eight wide, opaque", 100, 30, 8, 5, 0, 0},
        {"narrow, blended", 10, 20, 5, 4, 1, 0},       {"narrow, mask checked", 10, 40, 4, 10, 0, 1},
        {"wide, mask checked", 10, 40, 30, 10, 0, 1},  {"narrow at the right edge", 1020, 60, 4, 3, 0, 0},
        {"one pixel, clipped rows", 200, 509, 1, 9, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DirtyRows r =
            dirty_rows_of(40, c.semi, c.check, [&] { sw_draw_flat_rect(c.x, c.y, c.w, c.h, rgb15(20, 0, 31)); });
        EXPECT_FALSE(r.changed.empty());
        EXPECT_EQ(r.marked, r.changed);
    }
}

TEST_F(SwRectLine, SpriteIsCutAtTheVramEdge) {
    for (int u = 0; u < 16; u++) at(u, 100) = (uint16_t)(0x8000 | (u + 1));
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(1020, 0, 8, 1, 2, 100, 0, 0, texpage(0, 0, 2));
    for (int i = 0; i < 4; i++) EXPECT_EQ(at(1020 + i, 0), 0x8000 | (2 + i + 1));
    for (int x = 0; x < 8; x++) EXPECT_EQ(at(x, 0), 0);
}

TEST_F(SwRectLine, SpriteTexelsWrapAtPageEdge) {
    at(255, 100) = 0x8001;
    at(0, 100) = 0x8002;
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(10, 0, 2, 1, 255, 100, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(10, 0), 0x8001);
    EXPECT_EQ(at(11, 0), 0x8002);
}

TEST_F(SwRectLine, SpriteAtScaleTwoMakesTexelBlocks) {
    sw_set_scale(2);
    // Upload the texture so the surface holds it too, then draw.
    std::vector<uint16_t> tex = {rgb15(31, 0, 0), rgb15(0, 31, 0), rgb15(0, 0, 31), rgb15(31, 31, 0)};
    sw_vram_transfer_in(0, 300, 2, 2, tex.data());
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(4, 4, 2, 2, 0, 44, 0, 0, texpage(0, 1, 2));
    const std::vector<uint32_t> hr = hires(4, 4, 2, 2);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(hr[(size_t)y * 4 + x], argb(tex[(y / 2) * 2 + x / 2])) << x << "," << y;
    EXPECT_EQ(at(5, 5), rgb15(31, 31, 0));
}

TEST_F(SwRectLine, StretchedRectangleScalesAndMirrors) {
    for (int u = 0; u < 17; u++) at(u, 100) = (uint16_t)(0x8000 | (u + 1) << 5);
    at(255, 100) = 0x801F;
    sw_set_color_modulation(128, 128, 128, 0);
    // 16 wide from u 15 towards -1: texels 15 down to 0.
    sw_draw_textured_rect_scaled(0, 0, 16, 1, 15, 100, -1, 101, 0, 0, texpage(0, 0, 2));
    for (int j = 0; j < 16; j++) EXPECT_EQ(at(j, 0), 0x8000 | (15 - j + 1) << 5) << j;
    // Twice as wide: each texel twice.
    sw_draw_textured_rect_scaled(0, 1, 8, 1, 0, 100, 4, 101, 0, 0, texpage(0, 0, 2));
    for (int j = 0; j < 8; j++) EXPECT_EQ(at(j, 1), 0x8000 | (j / 2 + 1) << 5) << j;
    sw_draw_textured_rect_scaled(0, 2, 0, 1, 0, 100, 4, 101, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(0, 2), 0);
}

// Page-word bits 12 and 13 flip a rectangle's texel stepping along x and
// y: at 1x, in the scale-2 surface (texel blocks mirrored whole) and for a
// stretched rectangle.
TEST_F(SwRectLine, FlippedRectanglesStepTheirTexelsBackwards) {
    sw_set_scale(2);
    std::vector<uint16_t> tex(16);
    for (int i = 0; i < 16; i++) tex[i] = (uint16_t)(0x8000 | (i + 1)); // texel (u, v) at u + 4 v
    sw_vram_transfer_in(0, 300, 4, 4, tex.data());
    sw_set_color_modulation(128, 128, 128, 1);
    struct Case {
        int flip; // bit 0 x, bit 1 y
        int u, v;
    };
    const Case cases[] = {{0, 0, 44}, {1, 3, 44}, {2, 0, 47}, {3, 3, 47}};
    for (const Case &c : cases) {
        const uint16_t page = (uint16_t)(texpage(0, 1, 2) | c.flip << 12);
        sw_draw_textured_rect(8, 8, 4, 4, c.u, c.v, 0, 0, page);
        sw_draw_textured_rect_scaled(20, 8, 8, 4, c.u, c.v, c.u + 4, c.v + 4, 0, 0, page);
        const std::vector<uint32_t> hr = hires(8, 8, 4, 4);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                const int u = c.flip & 1 ? 3 - i : i, v = c.flip & 2 ? 3 - j : j;
                const uint16_t want = tex[(size_t)(u + 4 * v)];
                EXPECT_EQ(at(8 + i, 8 + j), want) << "flip " << c.flip << " pixel " << i << "," << j;
                EXPECT_EQ(at(20 + 2 * i, 8 + j), want) << "stretched, flip " << c.flip << " pixel " << i << "," << j;
                EXPECT_EQ(at(21 + 2 * i, 8 + j), want) << "stretched, flip " << c.flip << " pixel " << i << "," << j;
                for (int k = 0; k < 4; k++)
                    EXPECT_EQ(hr[(size_t)(2 * j + k / 2) * 8 + 2 * i + k % 2], argb(want))
                        << "scale 2, flip " << c.flip << " pixel " << i << "," << j;
            }
    }
}

TEST_F(SwRectLine, FilteredMirroredRectangleStaysInsideItsTexels) {
    // With the filter the last pixel samples u 0.48, whose neighbour is
    // texel -1 (255); the rectangle's limits u 0..15 clamp it back to 0,
    // so the pixel is exactly texel 0 and never picks up texel 255.
    for (int u = 0; u < 17; u++) at(u, 100) = (uint16_t)(0x8000 | (u + 10) << 5);
    at(255, 100) = 0x801F;
    sw_set_texture_filter(1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect_scaled(0, 0, 16, 1, 15, 100, -1, 101, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(15, 0), 0x8000 | 10 << 5);
}

TEST_F(SwRectLine, LinesVisitTheStepRulePoints) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}}, // reversed: e2 rule makes the same set
        {2, 2, 2, 2, {{2, 2}}},
        {1, 0, 2, 4, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
    };
    for (const Case &c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, 0x7FFF);
        EXPECT_EQ(lit(8, 8), c.points) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

TEST_F(SwRectLine, GouraudLineStepsColourPerPoint) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 4), 31, 0, rgb15(31, 0, 4));
    for (int k = 0; k < 32; k++) {
        EXPECT_EQ(red(at(k, 0)), k);
        // 31 * k / 31 down from 31, truncating toward zero.
        EXPECT_EQ(green(at(k, 0)), 31 - k);
        EXPECT_EQ(blue(at(k, 0)), 4);
    }
    // Over 10 steps red 0 -> 31 rises by 31 * k / 10, truncated.
    sw_draw_shaded_line(0, 5, rgb15(0, 0, 0), 5, 15, rgb15(31, 0, 0));
    int k = 0;
    for (int y = 5; y <= 15; y++, k++) {
        int found = -1;
        for (int x = 0; x <= 5; x++)
            if (at(x, y)) found = red(at(x, y));
        if (k == 0) found = red(at(0, 5));
        EXPECT_EQ(found, 31 * k / 10) << "step " << k;
    }
}

TEST_F(SwRectLine, LinesClipToTheDrawingAreaAndScaleToBlocks) {
    sw_set_scale(2);
    sw_set_draw_area(2, 0, 1023, 511);
    sw_draw_line(0, 1, 4, 1, 0x7FFF);
    for (int x = 0; x < 6; x++) EXPECT_EQ(at(x, 1) != 0, x >= 2 && x <= 4) << x;
    const std::vector<uint32_t> hr = hires(0, 1, 6, 1);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(hr[(size_t)y * 12 + x], (x >= 4 && x < 10) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

} // namespace
