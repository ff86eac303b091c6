// The software rasteriser as the oracle of GL drawing: random primitives
// go through GL_BACKEND in dual-raster mode, where the software rasteriser
// draws each one into the CPU copy and GL into its surface, and the two
// are compared word for word. Axis-aligned primitives are exact at every
// scale (packed from 2x and 4x they equal 1x); triangles and lines, whose
// edges GL samples at pixel centres rather than by the PS1's stepping,
// stay within a mismatch count and inside their own boxes. The GPU
// core's guest drawing programs run through both backends too.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <string>

#include "gl/gl_internal.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "guest_harness.h"

namespace {

struct Box {
    int x0, y0, x1, y1;
};

class GlOracleCorpus : public GlTest, public testing::WithParamInterface<int> {
  protected:
    std::mt19937 rng{20261231};
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void start_corpus(int scale) {
        gl_renderer_set_cpu_auth_dual(1);
        ASSERT_EQ(start(scale), 1);
        // Background in the upper half; pages and palettes in the lower
        // half, every seventh texel transparent.
        std::vector<uint16_t> words = random_words(kW * kH, 31);
        for (size_t i = 0; i < 256 * kW; i++) words[i] &= pick(0, 3) ? 0x7FFF : 0xFFFF;
        for (size_t i = 256 * kW; i < words.size(); i += 7) words[i] = 0;
        GL_BACKEND.vram_transfer_in(0, 0, kW, kH, words.data());
        GL_BACKEND.set_dither(0);
    }
    uint16_t page() { return static_cast<uint16_t>(pick(0, 15) | 1 << 4 | pick(0, 2) << 7); }
    void draw_state(bool semi) {
        const int mode = pick(0, 3), set = pick(0, 5) == 0, check = pick(0, 5) == 0;
        const uint32_t win = pick(0, 5) == 0 ? static_cast<uint32_t>(pick(0, 0xFFFFF)) : 0;
        const int r = pick(0, 255), g = pick(0, 255), b = pick(0, 255), raw = pick(0, 7) == 0;
        GL_BACKEND.set_semi_transparency(semi, mode);
        GL_BACKEND.set_mask_bits(set, check);
        GL_BACKEND.set_texture_window(win);
        GL_BACKEND.set_color_modulation(r, g, b, raw);
    }
    // One sprite, flat rectangle or fill inside the cell.
    void axis_aligned(const Box &c, bool semi) {
        draw_state(semi);
        const int x = pick(c.x0, c.x1 - 8), y = pick(c.y0, c.y1 - 8);
        const int w = pick(1, c.x1 - x), h = pick(1, c.y1 - y);
        switch (semi ? pick(0, 2) : pick(0, 3)) {
        case 0: GL_BACKEND.draw_textured_rect(x, y, w, h, pick(0, 255), pick(0, 255), static_cast<uint16_t>(16 * pick(0, 63)), static_cast<uint16_t>(pick(480, 511)), page()); break;
        case 1: {
            const int u0 = pick(0, 255), v0 = pick(0, 255);
            GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, pick(0, 1) ? u0 + w : u0 - w, v0 + h, static_cast<uint16_t>(16 * pick(0, 63)), static_cast<uint16_t>(pick(480, 511)), page());
            break;
        }
        case 2: GL_BACKEND.draw_flat_rect(x, y, w, h, static_cast<uint16_t>(pick(0, 0x7FFF))); break;
        default: GL_BACKEND.fill_rect(x & ~15, y, w, h, static_cast<uint16_t>(pick(0, 0x7FFF))); break;
        }
    }
};

// Rounds of opaque primitives anywhere in the upper half, then one layer
// of semi-transparent ones, each in a cell of its own. (A blend over an
// earlier blend's result is left out: the surface keeps the 8-bit sum of
// a blend, which can carry into the next one a step apart.)
TEST_P(GlOracleCorpus, SpritesRectanglesAndFillsAreExact) {
    start_corpus(GetParam());
    int cell = 0;
    for (int round = 0; round < 5; round++) {
        for (int n = 0; n < 40; n++) axis_aligned(Box{0, 0, 1023, 255}, false);
        // Some opaque draws over the texture pages, sampled later.
        for (int n = 0; n < 3; n++) {
            GL_BACKEND.set_semi_transparency(0, 0);
            GL_BACKEND.set_mask_bits(0, 0);
            GL_BACKEND.draw_flat_rect(pick(0, 1000), pick(256, 470), pick(1, 24), pick(1, 24), static_cast<uint16_t>(pick(0, 0x7FFF)));
        }
        for (int n = 0; n < 12; n++, cell++) {
            const Box c{(cell % 16) * 64, (cell / 16) * 32, (cell % 16) * 64 + 63, (cell / 16) * 32 + 31};
            axis_aligned(c, true);
        }
        // Opaque primitives cover what was blended before the next layer.
        for (int n = 0; n < 30; n++) axis_aligned(Box{0, 0, 1023, 255}, false);
    }
    uint32_t count = 0;
    int32_t box[4];
    ASSERT_GE(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0u) << "(" << box[0] << "," << box[1] << ")-(" << box[2] << "," << box[3] << ")";
}

// Triangles of every kind and lines, one fixture per kind, textured ones
// mapped about one texel per pixel and Gouraud colours changing gently,
// as a game draws them: each fixture stays within its mismatch count, and
// every mismatch lies inside the box of a primitive it drew (one pixel
// wider on every side). The software rasteriser anchors colours and
// texture coordinates at each row's edge crossing and truncates them; GL
// evaluates the plane at the pixel, so shaded and textured interiors
// differ by a step on a large share of their pixels, flat ones only at
// edge ties.
TEST_P(GlOracleCorpus, TrianglesAndLinesStayWithinTheirBudget) {
    struct Fixture {
        const char *what;
        int kind;
        int per_mille; // of the pixels drawn
    } fixtures[] = {{"flat triangles", 0, 5},
                    {"Gouraud triangles", 1, 500},
                    {"textured triangles", 2, 520},
                    {"shaded textured triangles", 3, 540},
                    {"lines", 4, 60},
                    {"shaded lines", 5, 800}};
    start_corpus(GetParam());
    const std::vector<uint16_t> base = [&] {
        std::vector<uint16_t> v(static_cast<size_t>(kW) * kH);
        gl_renderer_fbo_peek(0, 0, kW, kH, v.data());
        return v;
    }();
    for (const Fixture &f : fixtures) {
        // Each fixture starts from the same VRAM on both sides.
        GL_BACKEND.vram_transfer_in(0, 0, kW, kH, base.data());
        std::vector<Box> boxes;
        long drawn = 0;
        for (int n = 0; n < 150; n++) {
            draw_state(pick(0, 3) == 0);
            const int cx = pick(20, 1000), cy = pick(20, 230), size = pick(0, 3) == 0 ? 60 : 16;
            const int bu = pick(70, 185), bv = pick(70, 185);
            const int c0 = pick(0, 0x7FFF);
            int xs[3], ys[3], us[3], vs[3];
            uint16_t cs[3];
            for (int i = 0; i < 3; i++) {
                xs[i] = cx + pick(-size, size), ys[i] = std::clamp(cy + pick(-size, size), 0, 255);
                us[i] = std::clamp(bu + xs[i] - cx, 0, 255), vs[i] = std::clamp(bv + ys[i] - cy, 0, 255);
                int c = 0;
                for (int k = 0; k < 3; k++) c |= std::clamp(((c0 >> (5 * k)) & 31) + pick(-4, 4), 0, 31) << (5 * k);
                cs[i] = static_cast<uint16_t>(c);
            }
            const int rgb[3] = {pick(0, 0xFFFFFF), pick(0, 0xFFFFFF), pick(0, 0xFFFFFF)};
            const uint16_t cl = static_cast<uint16_t>(16 * pick(0, 63)), cly = static_cast<uint16_t>(pick(480, 511));
            switch (f.kind) {
            case 0: GL_BACKEND.draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], cs[0]); break;
            case 1: GL_BACKEND.draw_gouraud_triangle(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2]); break;
            case 2:
                GL_BACKEND.draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2],
                                                  vs[2], cl, cly, page());
                break;
            case 3:
                GL_BACKEND.draw_shaded_textured_triangle(xs[0], ys[0], us[0], vs[0], rgb[0], xs[1], ys[1], us[1], vs[1],
                                                         rgb[0] ^ (rgb[1] & 0x070707), xs[2], ys[2], us[2], vs[2],
                                                         rgb[0] ^ (rgb[2] & 0x070707), cl, cly, page(), 0);
                break;
            case 4: GL_BACKEND.draw_line(xs[0], ys[0], xs[1], ys[1], cs[0]); break;
            default: GL_BACKEND.draw_shaded_line(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1]); break;
            }
            const int np = f.kind >= 4 ? 2 : 3;
            Box b{xs[0], ys[0], xs[0], ys[0]};
            for (int i = 1; i < np; i++)
                b = Box{std::min(b.x0, xs[i]), std::min(b.y0, ys[i]), std::max(b.x1, xs[i]), std::max(b.y1, ys[i])};
            boxes.push_back(Box{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1});
            // A triangle covers about half its box, a line one pixel per
            // step of its major axis.
            drawn += np == 2 ? std::max(b.x1 - b.x0, b.y1 - b.y0) + 1
                             : static_cast<long>(b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) / 2;
        }
        std::vector<uint16_t> gl(static_cast<size_t>(kW) * kH);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, kH, gl.data()), 1);
        long bad = 0, outside = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                if (gl[y * kW + x] == vram[y * kW + x]) continue;
                bad++;
                bool in = false;
                for (const Box &b : boxes) in = in || (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1);
                outside += !in;
            }
        EXPECT_EQ(outside, 0) << f.what;
        EXPECT_LE(bad * 1000, drawn * f.per_mille) << f.what << ": " << bad << " of about " << drawn << " pixels";
    }
}

// How far a difference may go, not only how many there are. One Gouraud
// triangle at a time on a black VRAM at 1x, every vertex channel at least 1
// so a drawn pixel is never black: a pixel drawn by both, with its eight
// neighbours drawn by both, is interior, and its channels must lie within
// the bound; a pixel drawn by one side only is an edge tie, and ties stay
// on the outline. Why they part: the software rasteriser takes each row's
// end colours on the two edges as whole 5-bit steps (truncated towards
// zero, so each end is up to a step off the plane) and steps between them
// by truncated fractions (up to one step more); GL evaluates the colour
// plane at the pixel's centre and cuts it to 5 bits (up to one step), while
// the software's edge crossing lies up to one pixel along x and half a row
// along y from that centre. The difference is therefore below
// 3 + |dc/dx| + |dc/dy| / 2 steps: at most 3 on the gentle slopes a game
// draws, where two steps are common, and more where a channel runs from
// 1 to 31 over a few pixels.
TEST_F(GlTest, GouraudInteriorsStayWithinTheirGradientsBound) {
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.set_dither(0);
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.set_mask_bits(0, 0);
    struct Probe {
        const char *what;
        int x[3], y[3];
        int c[3][3]; // r, g, b per vertex, 1..31
    } probes[] = {
        {"gentle", {100, 160, 120}, {20, 40, 120}, {{10, 12, 14}, {13, 10, 16}, {11, 14, 12}}},
        {"gentle, wide", {200, 420, 260}, {30, 60, 90}, {{20, 5, 9}, {23, 8, 6}, {22, 6, 9}}},
        {"strong", {500, 560, 520}, {20, 40, 120}, {{1, 31, 16}, {31, 1, 1}, {16, 16, 31}}},
        {"strong, narrow", {700, 712, 704}, {20, 30, 120}, {{1, 1, 31}, {31, 31, 1}, {1, 31, 16}}},
    };
    for (const Probe &p : probes) {
        std::fill(vram.begin(), vram.end(), 0);
        GL_BACKEND.vram_transfer_in(0, 0, kW, kH, vram.data());
        uint16_t cs[3];
        for (int i = 0; i < 3; i++) cs[i] = static_cast<uint16_t>(p.c[i][0] | p.c[i][1] << 5 | p.c[i][2] << 10);
        GL_BACKEND.draw_gouraud_triangle(p.x[0], p.y[0], cs[0], p.x[1], p.y[1], cs[1], p.x[2], p.y[2], cs[2]);
        std::vector<uint16_t> gl(static_cast<size_t>(kW) * kH);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, kH, gl.data()), 1);
        // The plane's gradients in steps per pixel, channel by channel.
        const double det = double(p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - double(p.x[2] - p.x[0]) * (p.y[1] - p.y[0]);
        int bound = 0;
        for (int ch = 0; ch < 3; ch++) {
            const double d1 = p.c[1][ch] - p.c[0][ch], d2 = p.c[2][ch] - p.c[0][ch];
            const double gx = (d1 * (p.y[2] - p.y[0]) - d2 * (p.y[1] - p.y[0])) / det;
            const double gy = (d2 * (p.x[1] - p.x[0]) - d1 * (p.x[2] - p.x[0])) / det;
            // The largest whole number below 3 + |gx| + |gy| / 2.
            bound = std::max(bound, static_cast<int>(std::ceil(3 + std::abs(gx) + std::abs(gy) / 2)) - 1);
        }
        long outline = 0;
        for (int i = 0; i < 3; i++)
            outline += std::max(std::abs(p.x[(i + 1) % 3] - p.x[i]), std::abs(p.y[(i + 1) % 3] - p.y[i])) + 1;
        auto drawn = [&](const std::vector<uint16_t> &v, int x, int y) { return v[static_cast<size_t>(y) * kW + x] != 0; };
        long interior = 0, ties = 0, worst = 0;
        for (int y = 1; y < 255; y++)
            for (int x = 1; x < kW - 1; x++) {
                const bool a = drawn(vram, x, y), b = drawn(gl, x, y);
                ties += a != b;
                if (!a || !b) continue;
                bool inside = true;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) inside = inside && drawn(vram, x + dx, y + dy) && drawn(gl, x + dx, y + dy);
                if (!inside) continue;
                interior++;
                const uint16_t s = vram[static_cast<size_t>(y) * kW + x], g = gl[static_cast<size_t>(y) * kW + x];
                for (int ch = 0; ch < 3; ch++)
                    worst = std::max<long>(worst, std::abs(((s >> (5 * ch)) & 31) - ((g >> (5 * ch)) & 31)));
            }
        std::printf("%s: bound %d, worst %ld over %ld interior pixels, %ld edge ties\n", p.what, bound, worst, interior, ties);
        EXPECT_GT(interior, 100) << p.what;
        EXPECT_LE(worst, bound) << p.what;
        EXPECT_LE(ties, outline) << p.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlOracleCorpus, testing::Values(1, 2, 4), [](const testing::TestParamInfo<int> &i) {
    return std::to_string(i.param) + "x";
});

using GlGuestOracle = GlTest;

// The guest kit's drawing programs, run once on the software backend and
// once on GL: VRAM ends the same.
TEST_F(GlGuestOracle, TheGuestDrawingProgramsLeaveTheSameVram) {
    for (const char *program : {"gpu_draw", "gpu_sprite"}) {
        const std::string bios =
            (std::filesystem::temp_directory_path() / ("qv_gl_bios_" + std::to_string(getpid()) + ".bin")).string();
        std::string err;
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        std::vector<uint16_t> ref(static_cast<size_t>(kW) * kH);
        for (int use_gl = 0; use_gl < 2; use_gl++) {
            CPUState cpu{};
            qv_guest_boot(bios, &cpu);
            if (use_gl) {
                ASSERT_EQ(start(2), 1);
                gr_set_backend(1);
                gr_init(gpu_get_vram());
                gl_renderer_restage_vram_after_savestate();
            }
            ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program(program), &err)) << err;
            const QvGuestRun run = qv_guest_run(&cpu, 60);
            ASSERT_TRUE(run.finished) << program << ": " << run.error;
            if (use_gl) gl_renderer_sync_cpu();
            long bad = 0;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++) {
                    const uint16_t w = gpu_vram_peek(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    if (use_gl && w != ref[static_cast<size_t>(y) * kW + x] && bad < 4)
                        std::printf("%s: %d,%d gl %04x sw %04x\n", program, x, y, w, ref[static_cast<size_t>(y) * kW + x]);
                    if (use_gl)
                        bad += w != ref[static_cast<size_t>(y) * kW + x];
                    else
                        ref[static_cast<size_t>(y) * kW + x] = w;
                }
            if (use_gl) {
                EXPECT_EQ(bad, 0) << program;
                gr_set_backend(0);
                gl_renderer_shutdown();
            }
        }
        std::filesystem::remove(bios);
    }
}

} // namespace
