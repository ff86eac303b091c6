// The per-pixel pipeline: texel fetch through pages, palettes and texture
// windows, modulation, the four blend equations, the mask bits and the
// bilinear filter, observed through 1:1 sprites and flat rectangles.
#include "sw_test_util.h"

namespace {

using namespace sw_test;

// Drives the software renderer one rule at a time: a test places texels, palette entries or
// destination pixels in VRAM, sets the drawing state, draws, and compares the resulting pixels
// with values worked out by hand. Sprites are drawn 1:1, so each pixel names the texel it came
// from. State set through the sw_set_ calls stays in force for later draws, so a test sets what it
// needs before the draw and changes it between steps. A few tests check only setters, getters and
// counters, without drawing.
class SwPipeline : public SwTest {};

// The 32 texels occupy eight words, columns 128 to 135 of row 7. Palette entries start at 0x0100,
// so index 0 is still a visible colour; an entry of 0x0000 would leave its pixel undrawn.
TEST_F(SwPipeline, FourBitPageReadsPaletteByNibble) {
    // Page x base 2 (column 128), palette at (256, 300).
    for (int i = 0; i < 16; i++) at(256 + i, 300) = (uint16_t)(0x0100 + i);
    // Texel u reads nibble u & 3 of word u / 4: indices 0..15 then 15..0.
    for (int u = 0; u < 32; u++) {
        const int idx = u < 16 ? u : 31 - u;
        // ORing gathers four indices into one word, so the words must be zero beforehand. For u 5
        // the index 5 lands in word 129 as 0x50.
        at(128 + u / 4, 7) |= (uint16_t)(idx << (4 * (u & 3)));
    }
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_rect(0, 0, 32, 1, 0, 7, 256, 300, texpage(2, 0, 0));
    for (int u = 0; u < 32; u++) {
        const int idx = u < 16 ? u : 31 - u;
        EXPECT_EQ(at(u, 0), 0x0100 + idx) << "u " << u;
    }
}

TEST_F(SwPipeline, EightBitPageReadsPaletteByByteAndPageYSelectsLowerHalf) {
    // The palette spans columns 64 to 319, ending just before the texels at column 320, so neither
    // overwrites the other.
    for (int i = 0; i < 256; i++) at((64 + i) & 1023, 400) = (uint16_t)(0x1000 + i);
    // Page (x base 5, y 256): row v + 256 of column 320.
    for (int u = 0; u < 8; u++) at(320 + u / 2, 256 + 3) |= (uint16_t)((200 + u) << (8 * (u & 1)));
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_rect(10, 10, 8, 1, 0, 3, 64, 400, texpage(5, 1, 1));
    for (int u = 0; u < 8; u++) EXPECT_EQ(at(10 + u, 10), 0x1000 + 200 + u) << "u " << u;
}

TEST_F(SwPipeline, FifteenBitPageReadsDirectlyBothDepthCodes) {
    for (int u = 0; u < 4; u++) at(64 * 3 + 10 + u, 20) = (uint16_t)(0x2000 + u);
    sw_set_color_modulation(128, 128, 128, 1);
    // Each depth code draws to its own row, 32 or 33, so the second pass cannot succeed on pixels
    // left by the first.
    for (int depth : {2, 3}) {
        sw_draw_textured_rect(0, 30 + depth, 4, 1, 10, 20, 0, 0, texpage(3, 0, depth));
        for (int u = 0; u < 4; u++) EXPECT_EQ(at(u, 30 + depth), 0x2000 + u) << "depth " << depth;
    }
}

// The window's mask and offset count in units of 8 texels: masked bits of u are cleared, then
// replaced by the offset bits that lie under the mask. In the last case mask 0x18 covers 0xC0 and
// offset 0x1F is cut to 0x18, so u 70 (0x46) becomes 0xC6, which is 198.
TEST_F(SwPipeline, TextureWindowFoldsCoordinates) {
    // Each texel carries its own column in the low byte, so a drawn pixel tells which texel was
    // fetched; 0x0400 keeps column 0 from being transparent.
    for (int u = 0; u < 256; u++) at(u, 0) = (uint16_t)(0x0400 | u);
    sw_set_color_modulation(128, 128, 128, 1);
    struct Case {
        uint32_t window;
        int (*map)(int);
    } cases[] = {
        {0, [](int u) { return u; }},
        {0x1F, [](int u) { return u & 7; }},                          // mask x 0x1F, offset 0
        {0x1F | 3u << 10, [](int u) { return 24 + (u & 7); }},        // offset x 3
        {0x18 | 0x1Fu << 10, [](int u) { return (u & ~0xC0) | 0xC0; }}, // top two bits forced
    };
    // Output starts below row 0, which holds the texels and must survive all four draws.
    int row = 10;
    for (const Case &c : cases) {
        sw_set_texture_window(c.window);
        sw_draw_textured_rect(0, row, 256, 1, 0, 0, 0, 0, texpage(0, 0, 2));
        for (int u = 0; u < 256; u++)
            ASSERT_EQ(at(u, row), 0x0400 | c.map(u)) << "window " << std::hex << c.window << " u " << std::dec << u;
        row++;
    }
}

TEST_F(SwPipeline, TransparentAndOpaqueBlackTexels) {
    at(0, 100) = 0x0000;
    at(1, 100) = 0x8000;
    at(2, 100) = rgb15(8, 8, 8);
    for (int x = 0; x < 3; x++) at(x, 0) = rgb15(20, 20, 20);
    // Mode 1 adds. Blending is on for the whole draw, so bit 15 of each texel alone decides
    // whether that texel blends.
    sw_set_semi_transparency(1, 1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(0, 0, 3, 1, 0, 100, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(0, 0), rgb15(20, 20, 20)) << "0x0000 is never drawn";
    EXPECT_EQ(at(1, 0), 0x8000 | rgb15(20, 20, 20)) << "0x8000 blends (adds nothing) and keeps bit 15";
    EXPECT_EQ(at(2, 0), rgb15(8, 8, 8)) << "a texel without bit 15 is opaque";
}

TEST_F(SwPipeline, BlendEquationsPerChannel) {
    // The channel pairs reach both clamps and the truncation: 20 + 15 halves to 17, 10 - 31 stops
    // at 0, and 31 + 4 / 4 stops at 31.
    const uint16_t dest = rgb15(20, 10, 31), src = rgb15(15, 31, 4);
    const uint16_t expected[4] = {
        rgb15(17, 20, 17), // (B + F) / 2
        rgb15(31, 31, 31), // B + F, clamped
        rgb15(5, 0, 27),   // B - F, clamped at 0
        rgb15(23, 17, 31), // B + F / 4, clamped
    };
    for (int mode = 0; mode < 4; mode++) {
        at(mode, 0) = dest;
        sw_set_semi_transparency(1, mode);
        sw_draw_flat_rect(mode, 0, 1, 1, src);
        EXPECT_EQ(at(mode, 0), expected[mode]) << "mode " << mode;
        // Textured: the same equation for a texel with bit 15 set.
        at(mode, 200) = (uint16_t)(0x8000 | src);
        at(mode, 1) = dest;
        sw_set_color_modulation(128, 128, 128, 0);
        sw_draw_textured_rect(mode, 1, 1, 1, mode, 200, 0, 0, texpage(0, 0, 2));
        // The textured result keeps the texel's bit 15, whereas the flat rectangle above leaves it
        // clear with the same colour channels.
        EXPECT_EQ(at(mode, 1), 0x8000 | expected[mode]) << "textured mode " << mode;
    }
    sw_set_semi_transparency(0, 0);
    at(10, 0) = dest;
    sw_draw_flat_rect(10, 0, 1, 1, src);
    EXPECT_EQ(at(10, 0), src) << "semi-transparency off";
}

TEST_F(SwPipeline, ModulationScalesTexelChannels) {
    at(0, 100) = rgb15(10, 20, 31);
    sw_set_semi_transparency(0, 0);
    // A factor is used as m, its value shifted right by 3, and a channel becomes channel * m >> 4,
    // limited to 31. So 128 gives m 16, which changes nothing, and 64 turns red 10 into 10 * 8 >>
    // 4 = 5.
    struct Case {
        int r, g, b;
        uint16_t expected;
    } cases[] = {
        {128, 128, 128, rgb15(10, 20, 31)}, // neutral
        {255, 255, 255, rgb15(19, 31, 31)}, // m 31: 10*31>>4 = 19, the rest clamp
        {64, 0, 255, rgb15(5, 0, 31)},      // m 8 halves, m 0 blacks out
    };
    int x = 0;
    for (const Case &c : cases) {
        sw_set_color_modulation(c.r, c.g, c.b, 0);
        sw_draw_textured_rect(x, 0, 1, 1, 0, 100, 0, 0, texpage(0, 0, 2));
        EXPECT_EQ(at(x, 0), c.expected) << "modulation " << c.r << "," << c.g << "," << c.b;
        x++;
    }
    // The same factors without the raw flag gave (19, 31, 31) above, so an unchanged texel shows
    // that the flag bypasses modulation.
    sw_set_color_modulation(255, 255, 255, 1);
    sw_draw_textured_rect(x, 0, 1, 1, 0, 100, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(x, 0), rgb15(10, 20, 31)) << "raw texels are not modulated";
}

TEST_F(SwPipeline, MaskBits) {
    at(0, 100) = rgb15(1, 2, 3);
    at(1, 100) = rgb15(1, 2, 3);
    at(0, 0) = 0x8000 | rgb15(9, 9, 9);
    at(1, 0) = rgb15(9, 9, 9);
    // Black with bit 15 set is as protected as any other colour: the check looks at the
    // destination's bit 15, not at its channels.
    at(0, 1) = 0x8000;
    at(1, 1) = 0;
    sw_set_mask_bits(0, 1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(0, 0, 2, 1, 0, 100, 0, 0, texpage(0, 0, 2));
    sw_draw_flat_rect(0, 1, 2, 1, rgb15(4, 4, 4));
    EXPECT_EQ(at(0, 0), 0x8000 | rgb15(9, 9, 9)) << "check mask keeps a set destination";
    EXPECT_EQ(at(1, 0), rgb15(1, 2, 3));
    EXPECT_EQ(at(0, 1), 0x8000);
    EXPECT_EQ(at(1, 1), rgb15(4, 4, 4));

    // Checking goes off as setting comes on; the arguments are set, then check.
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(0, 2, 1, 1, 0x8000 | rgb15(4, 4, 4));
    sw_draw_flat_rect(1, 2, 1, 1, rgb15(4, 4, 4));
    sw_draw_textured_rect(2, 2, 1, 1, 0, 100, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(0, 2), 0x8000 | rgb15(4, 4, 4));
    EXPECT_EQ(at(1, 2), 0x8000 | rgb15(4, 4, 4)) << "set mask forces bit 15";
    EXPECT_EQ(at(2, 2), 0x8000 | rgb15(1, 2, 3));

    sw_set_mask_bits(0, 0);
    sw_draw_flat_rect(3, 2, 1, 1, 0x8000 | rgb15(4, 4, 4));
    EXPECT_EQ(at(3, 2), rgb15(4, 4, 4)) << "an untextured primitive writes bit 15 as 0";
}

TEST_F(SwPipeline, CheckMaskHoldsInTheHighResolutionPass) {
    sw_set_scale(2);
    // The pixel goes in through the write call after the scale is set, because the high-resolution
    // surface starts black and takes nothing from existing VRAM. Storing through at() would leave
    // the surface without this colour.
    sw_vram_write(5, 5, 0x8000 | rgb15(3, 3, 3));
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(0, 0, 10, 10, rgb15(31, 0, 0));
    const std::vector<uint32_t> hr = hires(5, 5, 1, 1);
    for (uint32_t p : hr) EXPECT_EQ(p, argb(rgb15(3, 3, 3)));
    EXPECT_EQ(at(5, 5), 0x8000 | rgb15(3, 3, 3));
    // The unmasked neighbour proves that the rectangle was drawn at all.
    EXPECT_EQ(at(4, 5), rgb15(31, 0, 0));
}

TEST_F(SwPipeline, BilinearFilterWeightsNeighboursAndDropsTransparentOnes) {
    // Only texel (5, 5) is coloured; with the 1x sample offset each pixel
    // blends its texel with the ones to its left and above (weights 252 and
    // 4 per axis out of 256).
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++) at(u, 100 + v) = 0x8000;
    at(5, 105) = rgb15(31, 0, 0);
    sw_set_texture_filter(1);
    // Stops here if the filter is not active, since the weights below would mean nothing.
    ASSERT_EQ(sw_texture_filter(), 1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(0, 0, 16, 16, 0, 100, 0, 0, texpage(0, 0, 2));
    // w00 = 252 * 252 = 63504 of 65536: red 31 * 63504 / 65536 = 30;
    // the opaque black neighbours weigh 2032, under half: no bit 15.
    EXPECT_EQ(at(5, 5), rgb15(30, 0, 0));
    // (6, 5) has (5, 5) as its left neighbour: 31 * 1008 / 65536 = 0.
    EXPECT_EQ(at(6, 5), 0x8000);

    // A texel whose neighbours are transparent keeps its own colour.
    for (int x = 0; x < 32; x++) at(x, 200) = 0;
    // If the empty neighbours were weighed in as black, red 7 would fall to 7 * 63504 / 65536 = 6.
    at(3, 200) = rgb15(7, 9, 11);
    sw_draw_textured_rect(0, 20, 8, 1, 0, 200, 0, 0, texpage(0, 0, 2));
    EXPECT_EQ(at(3, 20), rgb15(7, 9, 11));
    EXPECT_EQ(at(4, 20), 0) << "a transparent texel stays transparent";
}

TEST_F(SwPipeline, FaithfulAuthoritySuppressesTheFilter) {
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    // The request made under authority is remembered: lifting authority brings the filter back
    // without another set call.
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_texture_filter(0);
    EXPECT_EQ(sw_texture_filter(), 0);
}

TEST_F(SwPipeline, PerspectiveWeightsCountOnlyWhenAllPositive) {
    // The count is compared with its starting value, so triangles counted earlier do not matter. A
    // zero weight, a negative weight and a first argument of 0 each leave it unchanged.
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    sw_set_perspective_triangle(1, 1.0f, -1.0f, 1.0f);
    sw_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_perspective_triangle(1, 0.5f, 1.0f, 2.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwPipeline, ScaleClampsAndSurfaceStartsBlack) {
    // White is stored before the surface exists, so a surface that copied VRAM would show it.
    vram[0] = 0x7FFF;
    EXPECT_EQ(sw_set_scale(7), 4);
    EXPECT_EQ(sw_scale(), 4);
    const std::vector<uint32_t> hr = hires(0, 0, 1, 1);
    // At scale 4 one pixel reads back as 4 x 4. Checking the size first keeps the loop from
    // passing on an empty result.
    ASSERT_EQ(hr.size(), 16u);
    for (uint32_t p : hr) EXPECT_EQ(p, 0xFF000000u) << "the surface does not inherit VRAM";
    sw_set_scale(0);
    EXPECT_EQ(sw_scale(), 1);
    uint32_t one = 0;
    EXPECT_EQ(sw_render_display_hires(&one, 4, 0, 0, 1, 1), 1);
    EXPECT_EQ(one, 0xFFFFFFFFu) << "without a surface the hires read-out is the 1x one";
}

TEST_F(SwPipeline, DrawAreaClipsAndClamps) {
    sw_set_draw_area(-5, -5, 2000, 900);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
    // Both corners are inclusive: columns 2 to 4 and rows 3 to 5 let nine pixels through.
    sw_set_draw_area(2, 3, 4, 5);
    sw_draw_flat_rect(0, 0, 10, 10, 0x001F);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(at(x, y), (x >= 2 && x <= 4 && y >= 3 && y <= 5) ? 0x001F : 0) << x << "," << y;
    // A left edge one past the right edge means no columns at all; the limits are not swapped. The
    // rows span all of VRAM, so only the x range can suppress the draw.
    sw_set_draw_area(6, 0, 5, 511); // empty
    sw_draw_flat_rect(0, 20, 10, 1, 0x001F);
    for (int x = 0; x < 10; x++) EXPECT_EQ(at(x, 20), 0);
}

} // namespace
