// Projected triangles of the native-wide mode: the clip against w >= 1
// and the widened drawable span, the fan into the textured batch with
// precise positions and texel coordinates, and the support query.
#include <cmath>

#include "gl/gl_internal.h"
#include "gl/gl_renderer_triangle.h"
#include "gl_fixture.h"

namespace {

constexpr int kWideW = 428, kMargin = 54;
constexpr uint16_t kPage15 = 8 | 2 << 7;

struct Vertex {
    double x, y, w, u, v;
};

class GlProjected : public GlTest {
  protected:
    // Wide surface of base 0 current, a 320 x 240 drawing area.
    void start_wide(int scale) {
        ASSERT_EQ(start(scale), 1);
        GL_BACKEND.wide_configure(kWideW, kMargin);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        ASSERT_NE(GL_BACKEND.wide_set_target(0), nullptr);
    }
    // Screen positions given; clip coordinates are them times w.
    void draw(const Vertex (&tri)[3], int perspective) {
        double v[3][8];
        for (int i = 0; i < 3; i++) {
            const double in[8] = {tri[i].x * tri[i].w, tri[i].y * tri[i].w, tri[i].w, tri[i].u, tri[i].v, 128, 128, 128};
            for (int k = 0; k < 8; k++) v[i][k] = in[k];
        }
        gl_renderer_draw_projected_triangle(v, kPage15, 0, 0, 1, -1, perspective);
    }
};

// Vertices each triangle leaves in the textured batch: three per fan
// triangle, none when nothing is inside.
TEST_F(GlProjected, TheClipKeepsWhatLiesInFrontAndInsideTheSpan) {
    glr::GlContext &G = glr::gl_context();
    start_wide(1);
    struct Case {
        const char *what;
        Vertex tri[3];
        int vertices;
    } cases[] = {
        {"inside", {{100, 100, 2, 0, 0}, {200, 100, 2, 63, 0}, {150, 200, 2, 32, 63}}, 3},
        {"one vertex at w 0.5", {{100, 100, 2, 0, 0}, {200, 100, 2, 63, 0}, {150, 200, 0.5, 32, 63}}, 6},
        {"behind the near plane", {{100, 100, 0.5, 0, 0}, {200, 100, 0.9, 63, 0}, {150, 200, 0.5, 32, 63}}, 0},
        {"left of the span", {{-100, 10, 1, 0, 0}, {-60, 10, 1, 63, 0}, {-80, 90, 1, 32, 63}}, 0},
        {"in the left margin", {{-50, 10, 1, 0, 0}, {-10, 10, 1, 63, 0}, {-30, 90, 1, 32, 63}}, 3},
        {"over the span's left edge", {{-80, 10, 1, 0, 0}, {-10, 10, 1, 63, 0}, {-30, 90, 1, 32, 63}}, 6},
        {"below the area", {{10, 250, 1, 0, 0}, {60, 250, 1, 63, 0}, {30, 300, 1, 32, 63}}, 0},
    };
    for (const Case &c : cases) {
        GL_BACKEND.set_draw_area(0, 0, 319, 239); // flushes the batch
        ASSERT_EQ(G.tb_n, 0);
        draw(c.tri, 1);
        EXPECT_EQ(G.tb_n, c.vertices) << c.what;
        for (int i = 0; i < G.tb_n; i++) {
            EXPECT_LE(G.tb[i].q, 1.0f + 1e-6f) << c.what << ": every kept vertex has w >= 1";
            EXPECT_GE(G.tb[i].x, -55.0f - 1e-3f) << c.what;
        }
        EXPECT_EQ(G.pc_valid | G.pq_valid | G.projected_uv_valid, 0) << c.what;
    }
}

// Perspective 0 draws affine (no weight) at the precise positions and
// texels; perspective 1 carries 1/w.
TEST_F(GlProjected, PerspectiveZeroDrawsAffineWithPreciseCoordinates) {
    glr::GlContext &G = glr::gl_context();
    start_wide(2);
    const Vertex tri[3] = {{100.25, 40.5, 2, 1.5, 2.25}, {180.75, 44, 4, 60, 3}, {120, 130.125, 1, 20, 50.5}};
    for (int perspective = 0; perspective < 2; perspective++) {
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        draw(tri, perspective);
        ASSERT_EQ(G.tb_n, 3);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(G.tb[i].x, static_cast<float>(tri[i].x)) << i;
            EXPECT_FLOAT_EQ(G.tb[i].y, static_cast<float>(tri[i].y)) << i;
            EXPECT_FLOAT_EQ(G.tb[i].u, static_cast<float>(tri[i].u)) << i;
            EXPECT_FLOAT_EQ(G.tb[i].v, static_cast<float>(tri[i].v)) << i;
            EXPECT_FLOAT_EQ(G.tb[i].q, perspective ? static_cast<float>(1.0 / tri[i].w) : 0.0f) << i;
        }
        // The texel bounds are the input's, for every fan triangle.
        EXPECT_EQ(G.tb[0].limits[0], 1.0f);
        EXPECT_EQ(G.tb[0].limits[1], 2.0f);
        EXPECT_EQ(G.tb[0].limits[2], 60.0f);
        EXPECT_EQ(G.tb[0].limits[3], 50.0f);
    }
}

// At w = 1 a projected triangle is the textured triangle of its corners,
// drawn at once or recorded as one op and replayed by the render thread.
TEST_F(GlProjected, AtWOneItDrawsTheOrdinaryTexturedTriangle) {
    std::vector<uint16_t> tex = random_words(64 * 64, 9);
    for (uint16_t &t : tex) t = static_cast<uint16_t>(t & 0x7FFF) | 1;
    std::vector<uint16_t> drawn[3];
    for (int run = 0; run < 3; run++) {
        const bool projected = run > 0, threaded = run == 2;
        gl_renderer_shutdown();
        std::fill(vram.begin(), vram.end(), 0);
        start_wide(1);
        GL_BACKEND.vram_transfer_in(512, 0, 64, 64, tex.data());
        const GpuBackendOps &ops = begin_table(threaded);
        ops.set_color_modulation(128, 128, 128, 1);
        if (projected) {
            EXPECT_EQ(gl_renderer_projective_supported(), 1);
            const Vertex tri[3] = {{20, 30, 1, 0, 0}, {90, 35, 1, 63, 0}, {40, 100, 1, 10, 63}};
            draw(tri, 0);
        } else {
            ops.draw_shaded_textured_triangle(20, 30, 0, 0, 0x808080, 90, 35, 63, 0, 0x808080, 40, 100, 10, 63,
                                              0x808080, 0, 0, kPage15, 1);
        }
        drawn[run].assign(128 * 128, 0);
        ops.vram_transfer_out(0, 0, 128, 128, drawn[run].data());
        end_table(threaded);
    }
    long lit = 0;
    for (uint16_t w : drawn[0]) lit += w != 0;
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0], drawn[2]) << "through the render thread";
}

TEST_F(GlProjected, SupportNeedsAWideTargetOrARenderPass) {
    glr::GlContext &G = glr::gl_context();
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "no pipeline";
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "no wide target";
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_target(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "dual raster";
    G.pass_active = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 1) << "inside a render pass";
    G.pass_active = 0;
    gl_renderer_set_cpu_auth_dual(0);
    GL_BACKEND.wide_disable_target();
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
}

} // namespace
