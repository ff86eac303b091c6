// Wide surfaces of the OpenGL backend: the four slots and their refusals,
// the centre-only test and backdrop stretch, clears, feedback and
// readouts, and the strongest checks: the deferred queue, the centre-copy
// fast path and the software rasteriser's wide surfaces all give the same
// picture.
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl/gl_wide.h"
#include "gl_fixture.h"
#include "widescreen/widescreen.h"

namespace {

constexpr int kWideW = 428, kMargin = 54; // a 320-column frame buffer widened to 16:9

using Pixels = std::vector<uint32_t>;

// A surface read out (rows 0..239), or empty when there is none.
Pixels read_wide(const GpuBackendOps &ops, int base, int scale) {
    Pixels px(static_cast<size_t>(kWideW * scale) * 240 * scale, 0);
    const int n = ops.render_wide_display(px.data(), kWideW * scale * 4, base, 0, 240);
    if (n <= 0) return {};
    px.resize(static_cast<size_t>(n));
    return px;
}

// 5-bit channels of a BGRA pixel: both backends widen 5 bits their own way.
uint32_t five_bits(uint32_t p) { return (p >> 3 & 0x1F) | (p >> 11 & 0x1F) << 5 | (p >> 19 & 0x1F) << 10; }

// The frame buffer at base 0 and its wide surface, both cleared as a game
// clears them.
void frame_begin(const GpuBackendOps &ops, uint16_t colour) {
    ops.wide_configure(kWideW, kMargin);
    ops.set_draw_area(0, 0, 319, 239);
    ops.set_draw_offset(0, 0);
    ops.wide_set_target(0);
    ops.fill_rect(0, 0, 320, 240, colour);
    ops.wide_clear(0, 0, 240, colour);
}

// A texture page at x 512 (15-bit, opaque texels with a few transparent
// ones) and the frame's sprites reaching into both margins.
void sprite_scene(const GpuBackendOps &ops) {
    std::vector<uint16_t> tex = random_words(64 * 64, 21);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = i % 9 == 0 ? 0 : static_cast<uint16_t>(tex[i] & 0x7FFF);
    ops.vram_transfer_in(512, 0, 64, 64, tex.data());
    frame_begin(ops, 0x0C63);
    const uint16_t page = 8 | 2 << 7;
    ops.set_semi_transparency(0, 0);
    ops.draw_textured_rect(-40, 20, 64, 64, 0, 0, 0, 0, page);   // left margin and centre
    ops.draw_textured_rect(290, 100, 64, 48, 0, 8, 0, 0, page);  // centre and right margin
    ops.draw_textured_rect(100, 60, 64, 64, 0, 0, 0, 0, page);   // centre only
    ops.draw_flat_rect(-50, 180, 300, 20, 0x7C1F);               // margin to centre
    ops.set_semi_transparency(1, 1);
    ops.draw_flat_rect(280, 30, 80, 40, 0x03E0);                 // additive over the right edge
    ops.set_semi_transparency(0, 0);
}

// Flat triangles crossing the margins.
void triangle_scene(const GpuBackendOps &ops) {
    frame_begin(ops, 0);
    ops.draw_flat_triangle(-45, 10, 120, 40, -20, 200, 0x001F);
    ops.draw_flat_triangle(200, 30, 370, 90, 250, 230, 0x7FE0);
    ops.draw_flat_triangle(60, 100, 300, 120, 150, 220, 0x4210);
}

class GlWide : public GlTest {
  protected:
    void TearDown() override {
        unsetenv("PSX_GL_WIDE_QUEUE");
        unsetenv("PSX_GL_MAX_DIM");
        gl_renderer_set_wide_fast(1);
        GlTest::TearDown();
    }
    // The same scene on a fresh context each time, drawn at once or
    // recorded and replayed by the render thread.
    Pixels gl_picture(void (*scene)(const GpuBackendOps &), int scale, bool threaded = false) {
        gl_renderer_shutdown();
        psx_env_reset_all();
        std::fill(vram.begin(), vram.end(), 0);
        EXPECT_EQ(start(scale), 1);
        const GpuBackendOps &ops = begin_table(threaded);
        scene(ops);
        Pixels p = read_wide(ops, 0, scale);
        end_table(threaded);
        return p;
    }
};

TEST_F(GlWide, SlotsAreKeyedByBaseAndFreedByANewWidth) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    const int bases[] = {0, 320, 640, 704};
    for (int b : bases) EXPECT_NE(GL_BACKEND.wide_set_target(b), nullptr) << "base " << b;
    EXPECT_EQ(GL_BACKEND.wide_set_target(800), nullptr) << "a fifth base gets no surface";
    EXPECT_NE(GL_BACKEND.wide_set_target(320), nullptr) << "a known base keeps its surface";
    const uint64_t made = G.cw_fbo_creates;
    GL_BACKEND.wide_configure(kWideW, 60);
    EXPECT_NE(GL_BACKEND.wide_set_target(640), nullptr);
    EXPECT_EQ(G.cw_fbo_creates, made) << "the same width keeps the surfaces";
    GL_BACKEND.wide_configure(448, kMargin);
    for (int i = 0; i < glr::kWideSlots; i++) EXPECT_EQ(G.wide_base[i], -1) << "slot " << i;
    EXPECT_EQ(G.wide_cur, 0);
    GL_BACKEND.wide_configure(0, 0);
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), nullptr) << "configure(0, 0) turns wide surfaces off";
    uint32_t px[4];
    EXPECT_EQ(GL_BACKEND.render_wide_display(px, 16, 0, 0, 1), 0);
}

TEST_F(GlWide, ASurfaceBeyondTheGpuLimitIsRefused) {
    setenv("PSX_GL_MAX_DIM", "400", 1);
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), nullptr);
    GL_BACKEND.wide_configure(384, 32);
    EXPECT_EQ(GL_BACKEND.wide_set_target(0), nullptr) << "512 rows are past the limit too";
}

TEST_F(GlWide, OnlyPrimitivesInsideTheFrameAreCentreOnly) {
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_target(0);
    struct Case {
        const char *what;
        int fast, view, minx, maxx, centre_only;
    } cases[] = {
        {"inside", 1, 0, 10, 300, 1},        {"left of the frame", 1, 0, -5, 300, 0},
        {"last column", 1, 0, 10, 319, 1},   {"past the frame", 1, 0, 10, 320, 0},
        {"fast path off", 0, 0, 10, 300, 0}, {"a view shift", 1, 1, 10, 300, 0},
    };
    for (const Case &c : cases) {
        gl_renderer_set_wide_fast(c.fast);
        GL_BACKEND.wide_set_view(c.view, c.view ? 8 : 0, 0, 0);
        EXPECT_EQ(glr::mirror_x_center_only(c.minx, c.maxx), c.centre_only) << c.what;
    }
}

TEST_F(GlWide, BackdropStretchFollowsItsGate) {
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_target(0);
    const int on = ws_config.bd_stretch, pct = ws_config.bd_stretch_pct, edge = ws_config.tex_edge_pct;
    struct Case {
        int gate, stretch_pct, edge_pct;
        float scale, centre;
    } cases[] = {{1, 0, 0, 428.0f / 320.0f, 160.0f}, {2, 0, 150, -1.5f, 160.0f}, {0, 0, 150, 1.0f, 0.0f},
                 {1, 125, 0, 1.25f, 160.0f}};
    ws_config.bd_stretch = 1;
    for (const Case &c : cases) {
        ws_config.bd_stretch_pct = c.stretch_pct;
        ws_config.tex_edge_pct = c.edge_pct;
        float scale = 0, centre = 0;
        glr::wide_bd_scale(c.gate, &scale, &centre);
        EXPECT_FLOAT_EQ(scale, c.scale) << "gate " << c.gate;
        EXPECT_FLOAT_EQ(centre, c.centre) << "gate " << c.gate;
    }
    ws_config.bd_stretch = on, ws_config.bd_stretch_pct = pct, ws_config.tex_edge_pct = edge;
}

TEST_F(GlWide, MarginClearsTouchOnlyTheirMargins) {
    ASSERT_EQ(start(2), 1);
    struct Case {
        int flags;
        bool left, right;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}};
    const uint32_t red = 0xFFF80000u, blue = 0xFF0000F8u;
    for (const Case &c : cases) {
        GL_BACKEND.wide_configure(kWideW, kMargin);
        GL_BACKEND.wide_clear(0, 0, 240, 0x001F);
        GL_BACKEND.wide_clear_margins(0, 0, 240, 0x7C00, c.flags);
        const Pixels px = read_wide(GL_BACKEND, 0, 2);
        ASSERT_FALSE(px.empty());
        const uint32_t left = px[static_cast<size_t>(kWideW * 2) * 50 + 10];
        const uint32_t right = px[static_cast<size_t>(kWideW * 2) * 50 + (kWideW - 10) * 2];
        EXPECT_EQ(left, c.left ? blue : red) << "flags " << c.flags;
        EXPECT_EQ(right, c.right ? blue : red) << "flags " << c.flags;
        GL_BACKEND.wide_configure(0, 0);
    }
}

TEST_F(GlWide, FeedbackFromTheTargetItselfDrawsNothing) {
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_clear(320, 0, 240, 0x7C00);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_clear(0, 0, 240, 0x001F);
    const Pixels before = read_wide(GL_BACKEND, 0, 1);
    EXPECT_EQ(GL_BACKEND.wide_feedback_rect(0, 0, 0, -40, 0, 30, 30, 128, 128, 128, 1, -1), 0);
    EXPECT_EQ(read_wide(GL_BACKEND, 0, 1), before);
    // From another base the rectangle lands: the same place in that
    // frame buffer, whose columns start at 320.
    EXPECT_EQ(GL_BACKEND.wide_feedback_rect(320, 280, 0, -40, 0, 30, 30, 128, 128, 128, 1, -1), 1);
    const Pixels after = read_wide(GL_BACKEND, 0, 1);
    EXPECT_EQ(after[static_cast<size_t>(kWideW) * 10 + kMargin - 40 + 5], 0xFF0000F8u);
    EXPECT_EQ(after[static_cast<size_t>(kWideW) * 10 + kMargin - 40 + 35], 0xFFF80000u) << "right of the rectangle";
}

// Sprite texels with the mask bit leave the wide surface's stencil stale;
// it is repaired before check-mask draws over them, fast path or not.
TEST_F(GlWide, MaskedTexelsInTheMarginsHoldOffACheckedDraw) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(2), 1);
    std::vector<uint16_t> tex(32 * 32, 0x801F); // red, mask bit set
    GL_BACKEND.vram_transfer_in(512, 0, 32, 32, tex.data());
    for (int fast : {0, 1}) {
        gl_renderer_set_wide_fast(fast);
        frame_begin(GL_BACKEND, 0);
        const uint64_t rebuilds = G.wst_rebuilds;
        GL_BACKEND.draw_textured_rect(-40, 20, 32, 32, 0, 0, 0, 0, 8 | 2 << 7);
        GL_BACKEND.set_mask_bits(0, 1);
        GL_BACKEND.draw_flat_rect(-50, 10, 60, 60, 0x03E0);
        GL_BACKEND.set_mask_bits(0, 0);
        const Pixels px = read_wide(GL_BACKEND, 0, 2);
        ASSERT_FALSE(px.empty());
        const size_t row = static_cast<size_t>(kWideW * 2);
        EXPECT_EQ(px[row * 60 + (kMargin - 30) * 2], 0xFFF80000u) << "fast " << fast << ": the masked texel stays";
        EXPECT_EQ(px[row * 30 + (kMargin - 45) * 2], 0xFF00F800u) << "fast " << fast << ": unmasked pixels are drawn";
        EXPECT_GT(G.wst_rebuilds, rebuilds) << "fast " << fast;
        GL_BACKEND.wide_configure(0, 0);
    }
}

TEST_F(GlWide, ReadoutsStopAtRow512) {
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_clear(0, 0, 512, 0x03E0);
    struct Case {
        int y, h, rows;
    } cases[] = {{500, 20, 12}, {0, 20, 20}, {-4, 10, 6}, {512, 4, 0}};
    for (const Case &c : cases) {
        Pixels px(static_cast<size_t>(kWideW * 2) * 2 * 20, 0);
        const int n = GL_BACKEND.render_wide_display(px.data(), kWideW * 2 * 4, 0, c.y, c.h);
        EXPECT_EQ(n, kWideW * 2 * 2 * c.rows) << "y " << c.y;
    }
    std::vector<uint32_t> full(static_cast<size_t>(kWideW * 2) * 1024);
    int w = 0, h = 0;
    EXPECT_EQ(GL_BACKEND.wide_dump_full(full.data(), static_cast<int>(full.size()), &w, &h, 0), kWideW * 2 * 1024);
    EXPECT_EQ(w, kWideW * 2);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(full.data(), kWideW * 2 * 10 + 5, &w, &h, 0), kWideW * 2 * 10)
        << "only whole rows that fit";
}

// The queue and the direct draw, and the fast path and the full wide
// draw, land on the same pixels, at 1x and 2x, drawn at once or through
// the render thread.
TEST_F(GlWide, QueueAndFastPathDrawTheSamePicture) {
    for (int scale : {1, 2}) {
        for (auto scene : {sprite_scene, triangle_scene}) {
            setenv("PSX_GL_WIDE_QUEUE", "1", 1);
            const Pixels queued = gl_picture(scene, scale);
            ASSERT_FALSE(queued.empty());
            for (bool threaded : {false, true}) {
                const std::string how = std::to_string(scale) + "x" + (threaded ? " through the render thread" : "");
                setenv("PSX_GL_WIDE_QUEUE", "0", 1);
                EXPECT_EQ(gl_picture(scene, scale, threaded), queued) << "queue off at " << how;
                setenv("PSX_GL_WIDE_QUEUE", "1", 1);
                gl_renderer_set_wide_fast(0);
                EXPECT_EQ(gl_picture(scene, scale, threaded), queued) << "fast path off at " << how;
                gl_renderer_set_wide_fast(1);
                if (threaded) {
                    EXPECT_EQ(gl_picture(scene, scale, threaded), queued) << how;
                }
            }
        }
    }
}

// At 1x the wide readout equals the software rasteriser's own wide
// surface: exactly for sprites, within a few edge pixels for triangles.
TEST_F(GlWide, TheReadoutAtOneTimesEqualsTheSoftwareWideSurface) {
    struct Case {
        const char *what;
        void (*scene)(const GpuBackendOps &);
        int per_mille;
    } cases[] = {{"sprites", sprite_scene, 0}, {"triangles", triangle_scene, 5}};
    for (const Case &c : cases) {
        const Pixels gl = gl_picture(c.scene, 1);
        EXPECT_EQ(gl_picture(c.scene, 1, true), gl) << c.what << " through the render thread";
        gl_renderer_shutdown();
        std::vector<uint16_t> ref(static_cast<size_t>(kW) * kH, 0);
        SW_BACKEND.set_scale(1);
        SW_BACKEND.init(ref.data());
        c.scene(SW_BACKEND);
        const Pixels sw = read_wide(SW_BACKEND, 0, 1);
        SW_BACKEND.wide_configure(0, 0);
        ASSERT_EQ(gl.size(), sw.size()) << c.what;
        long bad = 0;
        for (size_t i = 0; i < gl.size(); i++) bad += five_bits(gl[i]) != five_bits(sw[i]);
        EXPECT_LE(bad * 1000, static_cast<long>(gl.size()) * c.per_mille) << c.what << ": " << bad << " pixels";
    }
}

} // namespace
