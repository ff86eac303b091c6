// High-resolution windows: tiles made on 64-column bounds, merged or kept
// apart by the GPU limit, at most four; the deferred queue emptied by
// every flush; the capture fit; and the strongest check: a scene drawn
// into window tiles equals the same scene on a full surface at the same
// scale, for the VRAM display and for a wide surface.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_wide.h"
#include "gl_fixture.h"

namespace {

// The display's 320 columns plus two margins: 320 + 2 * 54 = 428. Buffer sizes and pitches below
// double kWideW, since the cases run at 2x.
constexpr int kWideW = 428, kMargin = 54;

class GlHires : public GlTest {
  protected:
    void TearDown() override {
        unsetenv("PSX_GL_MAX_DIM");
        unsetenv("PSX_GL_HIRES_WINDOW");
        GlTest::TearDown();
    }
    // Window mode at 2x, the tiles limited to max_dim pixels a side.
    void start_windows(const char *max_dim) {
        // Both switches go in before the reset and start(), so that the initialisation meets them.
        // At 2x a limit of 1024 pixels leaves a tile 1024 / 2 = 512 columns; 4096 leaves 2048,
        // more than VRAM has.
        setenv("PSX_GL_MAX_DIM", max_dim, 1);
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        psx_env_reset_all();
        ASSERT_EQ(start(2), 1);
        // start() also returns 1 for a full surface, so the mode and the scale are checked
        // separately; the cases below mean nothing outside window mode.
        ASSERT_EQ(glr::gl_context().hiw, 1);
        ASSERT_EQ(glr::gl_context().out_scale, 2);
    }
    // Lists the live tiles as half-open column ranges in slot order, not sorted by column: a tile
    // made at 256 after one at 960 is printed after it.
    static std::string spans() {
        std::string s;
        for (int i = 0; i < glr::gl_context().hiw_n; i++)
            s += "[" + std::to_string(glr::gl_context().hiw_t[i].x0) + "," +
                 std::to_string(glr::gl_context().hiw_t[i].x1) + ")";
        return s;
    }
};

TEST_F(GlHires, WindowsAreMadeOnSixtyFourColumnBounds) {
    struct Step {
        // The columns asked for, x1 exclusive. They are widened outwards to multiples of 64: 10 to
        // 330 becomes [0,384).
        int x0, x1;
        bool made;
        // The whole tile list expected after the step; a refused step must leave it as it was.
        const char *after;
    };
    // Overlapping [0,384) and [320,704) would join into 704 columns, 1408 pixels at 2x: within
    // 4096, beyond 1024. Tiles that do not touch stay apart even if their joint span would fit, as
    // with [0,64) and [256,320), 640 pixels together. That is how the last case fills four slots.
    struct Case {
        const char *what, *max_dim;
        Step steps[6];
        int n;
    } cases[] = {
        {"aligned and merged", "4096", {{10, 330, true, "[0,384)"}, {20, 300, true, "[0,384)"}, {320, 704, true, "[0,704)"}}, 3},
        {"too wide to merge", "1024", {{10, 330, true, "[0,384)"}, {320, 704, true, "[0,384)[320,704)"}}, 2},
        {"a fifth is refused",
         "1024",
         {{0, 64, true, "[0,64)"},
          {512, 576, true, "[0,64)[512,576)"},
          {960, 1024, true, "[0,64)[512,576)[960,1024)"},
          {256, 320, true, "[0,64)[512,576)[960,1024)[256,320)"},
          {704, 768, false, "[0,64)[512,576)[960,1024)[256,320)"}},
         5},
    };
    for (const Case &c : cases) {
        // Each case needs a backend of its own: the limit differs, and the first step expects no
        // tiles left from the case before.
        gl_renderer_shutdown();
        start_windows(c.max_dim);
        for (int i = 0; i < c.n; i++) {
            const Step &s = c.steps[i];
            EXPECT_EQ(glr::hiw_ensure(s.x0, s.x1) != nullptr, s.made) << c.what << " step " << i;
            EXPECT_EQ(spans(), s.after) << c.what << " step " << i;
        }
    }
}

TEST_F(GlHires, EveryFlushEmptiesTheQueue) {
    glr::GlContext &G = glr::gl_context();
    start_windows("1024");
    ASSERT_NE(glr::hiw_ensure(0, 320), nullptr);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    struct Case {
        const char *what;
        bool wide;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*flush)();
    } cases[] = {
        {"batches", false, [] { glr::flush_draw_batches(1, 2); }},
        {"a fill", false, [] { GL_BACKEND.fill_rect(600, 0, 8, 8, 0); }},
        {"a wide clear", true, [] { GL_BACKEND.wide_clear(0, 0, 8, 0); }},
        {"a readout", true, [] {
             uint32_t px[kWideW * 2 * 2];
             GL_BACKEND.render_wide_display(px, kWideW * 2 * 4, 0, 0, 1);
         }},
    };
    for (const Case &c : cases) {
        // The wide target stays set once a case has asked for it, so the cases without one have to
        // come first in the table.
        if (c.wide) {
            GL_BACKEND.wide_configure(kWideW, kMargin);
            GL_BACKEND.wide_set_target(0);
        }
        // Taken per case, because an empty queue alone would not tell a flush from a queue that
        // was dropped; the counter must rise as well.
        const uint64_t flushes = G.hq_flushes;
        GL_BACKEND.draw_flat_triangle(-20, 10, 100, 20, 30, 90, 0x7FFF);
        GL_BACKEND.draw_textured_rect(200, 10, 16, 16, 0, 0, 0, 0, 8 | 2 << 7);
        GL_BACKEND.draw_flat_triangle(-20, 10, 100, 20, 30, 90, 0x001F);
        EXPECT_GT(G.hq_n, 0) << c.what;
        c.flush();
        EXPECT_EQ(G.hq_n, 0) << c.what;
        EXPECT_EQ(G.hq_vn, 0u) << c.what;
        EXPECT_GT(G.hq_flushes, flushes) << c.what;
    }
    // Outside every window and without a wide target nothing is queued.
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.set_draw_area(600, 0, 700, 100);
    // The triangle covers columns 610 to 650 while the only tile ends at 320. The enqueue function
    // is called directly so that its refusal, 0, can be seen.
    const glr::GEOV tri[3] = {{610, 10, 1, 1, 1, 0}, {650, 10, 1, 1, 1, 0}, {630, 50, 1, 1, 1, 0}};
    EXPECT_EQ(glr::hiw_enqueue_geo(tri, 3, -1, 0, 1, 0, 0), 0);
    EXPECT_EQ(G.hq_n, 0);
}

TEST_F(GlHires, CapturesFitTheWindow) {
    // The flag selects 4:3, otherwise num:den gives the shape. In the first row 720 lines at 4:3
    // give 720 * 4 / 3 = 960 columns; in the fourth the width binds, 800 * 3 / 4 = 600. A capture
    // is not enlarged: 640 x 480 stays, though 960 x 720 would fit.
    struct Case {
        int w, h, four_by_three, num, den, ww, wh, out_w, out_h;
    } cases[] = {
        {1920, 1080, 1, 16, 9, 1280, 720, 960, 720},   // pillarboxed 4:3
        {1920, 1080, 0, 16, 9, 1280, 720, 1280, 720},  // the display aspect fills it
        {640, 480, 1, 4, 3, 1280, 720, 640, 480},      // already smaller
        {1920, 1440, 1, 4, 3, 800, 1200, 800, 600},    // letterboxed
        {1920, 1080, 0, 16, 9, 0, 0, 1920, 1080},      // no window size
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        glr::hiw_capture_fit(c.w, c.h, c.four_by_three, c.num, c.den, c.ww, c.wh, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h << " in " << c.ww << "x" << c.wh;
        EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h << " in " << c.ww << "x" << c.wh;
    }
}

TEST_F(GlHires, ReadsComeFromTheTileOrAreRefused) {
    start_windows("1024");
    ASSERT_NE(glr::hiw_ensure(0, 320), nullptr);
    std::vector<uint32_t> px(static_cast<size_t>(640) * 480);
    int w = 0, h = 0;
    // 320 x 240 at 2x gives 640 x 480, and the return value is that pixel count. A refusal returns
    // 0: columns 300 to 399 run past the tile's end at 320.
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 640 * 480, &w, &h), 640 * 480);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(gl_renderer_read_display_hires(300, 0, 100, 10, px.data(), 640 * 480, &w, &h), 0) << "no tile holds it";
    EXPECT_EQ(gl_renderer_read_display_hires(1000, 0, 25, 10, px.data(), 640 * 480, &w, &h), 0) << "x + w = 1025";
}

// The GPU core's own VRAM, which it writes a transfer into besides handing
// it to the backend; while the render thread records, pending uploads are
// taken from it.
uint16_t *g_public_vram = nullptr;

void transfer(const GpuBackendOps &ops, int x, int y, int w, int h, const uint16_t *words) {
    // The words are in the public VRAM before the operation is issued, so an upload taken from
    // there later finds them. Rows are not wrapped: the rectangle must lie inside 1024 x 512.
    if (g_public_vram)
        for (int r = 0; r < h; r++)
            std::copy(words + r * w, words + (r + 1) * w, g_public_vram + (y + r) * kW + x);
    ops.vram_transfer_in(x, y, w, h, words);
}

// The scene of both modes: uploads, fills, sprites, shaded and dithered
// triangles, lines, blending, the mask bit and copies.
void scene(const GpuBackendOps &GL_BACKEND, bool wide) {
    // The parameter hides the global table of the same name, so the calls here go to the table
    // passed in, immediate or recording.
    std::vector<uint16_t> tex = random_words(64 * 64, 33);
    // A zero texel is transparent, so every eleventh word makes a hole in the sprites.
    for (size_t i = 0; i < tex.size(); i++) tex[i] = i % 11 == 0 ? 0 : tex[i];
    transfer(GL_BACKEND, 512, 0, 64, 64, tex.data());
    if (wide) {
        GL_BACKEND.wide_configure(kWideW, kMargin);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 240, 0x1084);
    }
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x1084);
    // Page 8 starts at column 8 * 64 = 512, where the texture was just uploaded. Mode 2 is 15-bit
    // direct colour, so the CLUT position 0, 0 plays no part.
    const uint16_t page = 8 | 2 << 7;
    // Starts 30 columns left of the display, as the shaded line below ends at 340, right of it.
    // Both lie beyond the 320 columns but within the 54-column margins.
    GL_BACKEND.draw_textured_rect(-30, 10, 64, 64, 0, 0, 0, 0, page);
    GL_BACKEND.draw_textured_rect(150, 40, 64, 64, 0, 0, 0, 0, page);
    GL_BACKEND.set_dither(1);
    GL_BACKEND.draw_gouraud_triangle(20, 120, 0x001F, 300, 130, 0x03E0, 120, 230, 0x7C00);
    GL_BACKEND.set_dither(0);
    GL_BACKEND.draw_line(0, 0, 319, 239, 0x7FFF);
    GL_BACKEND.draw_shaded_line(300, 10, 0x001F, 340, 200, 0x7C00);
    GL_BACKEND.set_semi_transparency(1, 0);
    GL_BACKEND.draw_flat_rect(100, 100, 150, 60, 0x03FF);
    GL_BACKEND.set_semi_transparency(0, 0);
    // The order matters: this rectangle is drawn with the mask bit set, then the larger green one
    // around it is drawn with the check on and must leave columns 40 to 99, rows 180 to 209 alone.
    GL_BACKEND.set_mask_bits(1, 0);
    GL_BACKEND.draw_flat_rect(40, 180, 60, 30, 0x7C1F);
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.draw_flat_rect(30, 170, 100, 50, 0x03E0);
    GL_BACKEND.set_mask_bits(0, 0);
    // Copies inside the displayed columns, one overlapping its source.
    GL_BACKEND.copy_rect(10, 120, 200, 10, 100, 60);
    GL_BACKEND.copy_rect(20, 120, 30, 125, 120, 80);
    // Lands at columns 250 to 313, inside the picture already drawn, so an upload must reach the
    // tile as well as VRAM.
    transfer(GL_BACKEND, 250, 200, 64, 20, tex.data());
}

// Also through the render thread, whose replay fills the same tiles.
TEST_F(GlHires, WindowTilesEqualTheFullSurfaceAtTheSameScale) {
    for (bool wide : {false, true}) {
        std::vector<uint32_t> pic[3];
        // Run 0 is the reference on a full surface, run 1 draws into tiles directly, run 2 into
        // tiles through the render thread.
        for (int run = 0; run < 3; run++) {
            const int windowed = run > 0;
            const bool threaded = run == 2;
            gl_renderer_shutdown();
            // The threaded run writes its transfers into this VRAM, and the next backend is
            // initialised from it; leftovers would give the runs different starting pictures.
            std::fill(vram.begin(), vram.end(), 0);
            if (windowed) {
                start_windows("1024");
                ASSERT_NE(glr::hiw_ensure(0, 320), nullptr);
            } else {
                // The wide pass begins after windowed runs, whose switches are still set.
                unsetenv("PSX_GL_MAX_DIM");
                unsetenv("PSX_GL_HIRES_WINDOW");
                psx_env_reset_all();
                ASSERT_EQ(start(2), 1);
                ASSERT_EQ(glr::gl_context().hiw, 0);
            }
            const GpuBackendOps &ops = begin_table(threaded);
            g_public_vram = threaded ? vram.data() : nullptr;
            scene(ops, wide);
            g_public_vram = nullptr;
            if (wide) {
                pic[run].assign(static_cast<size_t>(kWideW * 2) * 480, 0);
                EXPECT_EQ(ops.render_wide_display(pic[run].data(), kWideW * 2 * 4, 0, 0, 240), kWideW * 2 * 480);
            } else {
                pic[run].assign(static_cast<size_t>(640) * 480, 0);
                int w = 0, h = 0;
                // This read does not go through the table, so the recorded scene has to be
                // replayed before it. The wide readout above is itself a table call.
                if (threaded) gl_renderer_render_thread_sync("test");
                EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, pic[run].data(), 640 * 480, &w, &h),
                          640 * 480);
            }
            end_table(threaded);
        }
        for (int run = 1; run < 3; run++) {
            // Counts differing pixels, so a mismatch gives one number instead of thousands of
            // failures; the pictures must be exactly equal.
            long bad = 0;
            for (size_t i = 0; i < pic[0].size(); i++) bad += pic[0][i] != pic[run][i];
            EXPECT_EQ(bad, 0) << (wide ? "wide surface" : "display") << (run == 2 ? " through the render thread" : "");
        }
    }
}

} // namespace
