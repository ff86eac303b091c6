// The OpenGL backend's drawing rules against the software rasteriser: in
// dual-raster mode both draw every primitive, the software one into the
// CPU copy, and gl_renderer_vram_diff compares the GL side packed to 1x
// with it. Blend modes, mask bits, the two semi-transparency classes,
// texel fetch through page, CLUT and window, and dithering.
#include <cstdio>
#include <cstring>
#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl_fixture.h"

namespace {

struct Diff {
    uint32_t count = 0;
    int32_t box[4] = {0, 0, 0, 0};
};

Diff vram_diff() {
    Diff d;
    uint64_t xy[8];
    int32_t values[8];
    const int n = gl_renderer_vram_diff(&d.count, d.box, xy, values);
    EXPECT_GE(n, 1);
    for (int i = 0; i + 1 < n && i < 3; i++)
        std::printf("diff at %d,%d sw %04x gl %04x\n", static_cast<int>(xy[i] & 0xFFFFFFFF), static_cast<int>(xy[i] >> 32),
                    static_cast<unsigned>(values[i]) >> 16, static_cast<unsigned>(values[i]) & 0xFFFF);
    return d;
}

std::string box_text(const Diff &d) {
    return std::to_string(d.count) + " in (" + std::to_string(d.box[0]) + "," + std::to_string(d.box[1]) + ")-(" +
           std::to_string(d.box[2]) + "," + std::to_string(d.box[3]) + ")";
}

// A 15-bit texture page at x 512, y 256 with STP texels in every other
// column and transparent ones (0) on every seventh word; 4- and 8-bit
// pages read the same words as indices.
std::vector<uint16_t> texture_words(uint32_t seed) {
    std::vector<uint16_t> t = random_words(256 * 256, seed);
    for (size_t i = 0; i < t.size(); i++) {
        t[i] = static_cast<uint16_t>((t[i] & 0x7FFF) | ((i & 1) ? 0x8000 : 0));
        if (i % 7 == 0) t[i] = 0;
    }
    return t;
}

class GlDraw : public GlTest, public testing::WithParamInterface<int> {
  protected:
    // Dual-raster mode at the scale: a random background (some pixels
    // with the mask bit), a texture page and a CLUT row with transparent
    // entries.
    void start_dual(int scale, bool masked_background) {
        gl_renderer_set_cpu_auth_dual(1);
        ASSERT_EQ(start(scale), 1);
        std::vector<uint16_t> bg = random_words(kW * 256, 11);
        for (uint16_t &w : bg)
            if (!masked_background) w &= 0x7FFF;
        GL_BACKEND.vram_transfer_in(0, 0, kW, 256, bg.data());
        const std::vector<uint16_t> tex = texture_words(5);
        GL_BACKEND.vram_transfer_in(512, 256, 256, 256, tex.data());
        std::vector<uint16_t> clut = random_words(256, 3);
        clut[0] = 0;
        clut[9] = 0;
        clut[3] |= 0x8000;
        GL_BACKEND.vram_transfer_in(0, 480, 256, 1, clut.data());
        GL_BACKEND.set_dither(0);
    }
    static constexpr uint16_t kPage15 = 8 | 1 << 4 | 2 << 7;
};

// Blending of flat rectangles and of STP texels: with accurate blending
// the four modes land exactly on the software result, at 1x and 2x.
TEST_P(GlDraw, BlendModesAreExactWithAccurateBlending) {
    start_dual(GetParam(), false);
    for (int mode = 0; mode < 4; mode++) {
        GL_BACKEND.set_semi_transparency(1, mode);
        GL_BACKEND.draw_flat_rect(20 + 90 * mode, 10, 70, 40, static_cast<uint16_t>(0x1234 + 0x0421 * mode));
        GL_BACKEND.set_color_modulation(128, 128, 128, 0);
        GL_BACKEND.draw_textured_rect(20 + 90 * mode, 70, 64, 48, 3, 5, 0, 480, kPage15);
        GL_BACKEND.set_color_modulation(200, 90, 40, 0);
        GL_BACKEND.draw_textured_rect(20 + 90 * mode, 130, 64, 48, 30, 50, 0, 480, kPage15);
    }
    const Diff d = vram_diff();
    EXPECT_EQ(d.count, 0u) << box_text(d);
}

// Without accurate blending colours are k / 31 and the halves exactly
// 0.5: a pixel may then be one step off in a channel, never more.
TEST_P(GlDraw, InexactBlendingStaysWithinOneStepPerChannel) {
    start_dual(GetParam(), false);
    gl_renderer_set_accurate_blending(0);
    for (int mode = 0; mode < 4; mode++) {
        GL_BACKEND.set_semi_transparency(1, mode);
        GL_BACKEND.draw_flat_rect(20 + 90 * mode, 10, 70, 40, static_cast<uint16_t>(0x1234 + 0x0421 * mode));
        GL_BACKEND.draw_textured_rect(20 + 90 * mode, 70, 64, 48, 3, 5, 0, 480, kPage15);
    }
    std::vector<uint16_t> gl(kW * 256);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, 256, gl.data()), 1);
    int worst = 0;
    for (size_t i = 0; i < gl.size(); i++)
        for (int c = 0; c < 3; c++) {
            const int a = (gl[i] >> (5 * c)) & 31, b = (vram[i] >> (5 * c)) & 31;
            worst = std::max(worst, std::abs(a - b));
        }
    EXPECT_LE(worst, 1);
    gl_renderer_set_accurate_blending(1);
}

// Set-mask and check-mask over a background whose pixels carry mask bits,
// with STP texels (whose bit 15 travels into the surface) and both
// semi-transparency classes.
TEST_P(GlDraw, MaskBitsWithStpTexelsAreExact) {
    start_dual(GetParam(), true);
    struct Case {
        int set, check, semi, mode;
    } cases[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 0},
                 {0, 1, 1, 3}, {1, 1, 1, 2}, {0, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    int i = 0;
    for (const Case &c : cases) {
        GL_BACKEND.set_mask_bits(c.set, c.check);
        GL_BACKEND.set_semi_transparency(c.semi, c.mode);
        const int x = 10 + 95 * (i % 10);
        GL_BACKEND.draw_textured_rect(x, 20, 60, 50, 7 * i, 3 * i, 0, 480, kPage15);
        // An opaque rectangle over the sprite, where its STP texels left
        // mask bits, and a second sprite inside the rectangle. (A blend over
        // an earlier blend's result is left out: the surface keeps the
        // 8-bit sum, which can carry into the next blend one step apart.)
        GL_BACKEND.set_semi_transparency(0, 0);
        GL_BACKEND.draw_flat_rect(x + 10, 40, 50, 50, static_cast<uint16_t>(0x2A5A + i));
        GL_BACKEND.set_semi_transparency(c.semi, c.mode);
        GL_BACKEND.draw_textured_rect(x + 15, 45, 40, 40, 100, 9 * i, 0, 480, kPage15);
        i++;
    }
    const Diff d = vram_diff();
    EXPECT_EQ(d.count, 0u) << box_text(d);
}

// Texture depths with the CLUT and windows: the words of the page read as
// 4- and 8-bit indices into the CLUT; texel 0 keeps what is under it.
TEST_P(GlDraw, FetchesThroughClutAndWindowAreExact) {
    start_dual(GetParam(), false);
    struct Case {
        int depth;
        uint32_t window;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {0, 0x3 | 0x2 << 10}, {1, 0x1F << 5 | 0x5 << 15}, {2, 0x7 | 0x7 << 5 | 0x1 << 10},
                 {0, 0x1F | 0x1F << 5}};
    int i = 0;
    for (const Case &c : cases) {
        GL_BACKEND.set_texture_window(c.window);
        const uint16_t page = static_cast<uint16_t>(8 | 1 << 4 | c.depth << 7);
        const int x = 10 + 140 * (i % 7);
        GL_BACKEND.draw_textured_rect(x, 10, 120, 100, 11 * i, 5 * i, static_cast<uint16_t>(16 * i), 480, page);
        // A texture page at x 512 reaches past column 767 in 15-bit mode
        // with u near 255; the CLUT can wrap at VRAM's right edge.
        GL_BACKEND.draw_textured_rect(x, 120, 100, 100, 200, 180, 1000, 480, page);
        i++;
    }
    GL_BACKEND.set_texture_window(0);
    const Diff d = vram_diff();
    EXPECT_EQ(d.count, 0u) << box_text(d);
}

// Semi-transparent texels through the dual-source class (check-mask off)
// and through the two-pass class (check-mask on, nothing masked) give the
// same pixels, both the software ones.
TEST_P(GlDraw, DualSourceAndTwoPassClassesGiveTheSamePixels) {
    start_dual(GetParam(), false);
    std::vector<uint16_t> first(kW * 256), second(kW * 256);
    for (int check = 0; check < 2; check++) {
        GL_BACKEND.set_mask_bits(0, check);
        for (int mode = 0; mode < 4; mode++) {
            GL_BACKEND.set_semi_transparency(1, mode);
            GL_BACKEND.draw_textured_rect(20 + 110 * mode, 20 + 120 * check, 100, 100, 17, 3, 0, 480, kPage15);
        }
    }
    const Diff d = vram_diff();
    EXPECT_EQ(d.count, 0u) << box_text(d);
    // The same sprites on the same background through each class.
    std::vector<uint16_t> bg = random_words(kW * 256, 11);
    for (uint16_t &w : bg) w &= 0x7FFF;
    for (int check = 0; check < 2; check++) {
        GL_BACKEND.vram_transfer_in(0, 0, kW, 256, bg.data());
        GL_BACKEND.set_mask_bits(0, check);
        for (int mode = 0; mode < 4; mode++) {
            GL_BACKEND.set_semi_transparency(1, mode);
            GL_BACKEND.draw_textured_rect(20 + 110 * mode, 20, 100, 100, 17, 3, 0, 480, kPage15);
        }
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, 256, check ? second.data() : first.data()), 1);
    }
    EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlDraw, testing::Values(1, 2), [](const testing::TestParamInfo<int> &i) {
    return std::to_string(i.param) + "x";
});

using GlDither = GlTest;

// A Gouraud quad of one colour, dithered on the native position: each
// pixel is the 8-bit channel plus the PS1's 4 x 4 offset, cut to 5 bits.
TEST_F(GlDither, TheDitherMatrixIsExact) {
    static const int kOffsets[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (int scale : {1, 2}) {
        ASSERT_EQ(start(scale), 1);
        GL_BACKEND.set_dither(1);
        const uint16_t c = static_cast<uint16_t>(10 | 20 << 5 | 0 << 10);
        GL_BACKEND.draw_gouraud_triangle(100, 100, c, 140, 100, c, 100, 140, c);
        GL_BACKEND.draw_gouraud_triangle(140, 100, c, 100, 140, c, 140, 140, c);
        gl_renderer_sync_cpu();
        int bad = 0;
        for (int y = 100; y < 140; y++)
            for (int x = 100; x < 140; x++) {
                const int off = kOffsets[y & 3][x & 3];
                auto cut = [&](int k) { return std::clamp((8 * k + off) >> 3, 0, 31); };
                const uint16_t want = static_cast<uint16_t>(cut(10) | cut(20) << 5 | cut(0) << 10);
                bad += vram[y * kW + x] != want;
            }
        EXPECT_EQ(bad, 0) << scale << "x";
        gl_renderer_shutdown();
        std::fill(vram.begin(), vram.end(), 0);
    }
}

} // namespace
