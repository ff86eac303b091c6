// Pass-generated frames on llvmpipe, scheduled on a fake 10 MHz clock: a
// generation pass made while the game shows one picture is promoted when
// the next flip is captured, and the presents of that flip's interval
// show the generation's captures instead of the held picture, with the
// render thread off and on; its captures are dumped under their names. The slot and phase caps follow
// the 256 MiB capture budget, and the budget setting's table.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gl_fixture.h"
#include "present/present_shot.h"
#include "present/temporal_blend_gl.h"
#include "support/test_support.h"

namespace {

uint64_t s_now = 50000000;
uint64_t fake_now(void *) { return s_now; }
void fake_sleep_until(void *, uint64_t t) {
    if (t > s_now) s_now = t;
}

TEST(PassGenerationCaps, SlotsAndPhasesFollowTheCaptureBudget) {
    const struct {
        int w, h;
        unsigned phases, slot;
    } cases[] = {
        {1280, 960, 16, 17}, // 18 captures fit: 16 phases, 17 per slot
        {1920, 1440, 7, 8},
        {4096, 4096, 0, 1},  // one capture fits: no phases
        {0, 0, 16, 17},      // no size yet
    };
    for (const auto &c : cases) {
        EXPECT_EQ(glr::pass_gen_phase_cap(c.w, c.h), c.phases) << c.w << "x" << c.h;
        EXPECT_EQ(glr::pass_gen_slot_limit(c.w, c.h), c.slot) << c.w << "x" << c.h;
    }
    const struct {
        const char *value;
        int percent;
    } budgets[] = {{nullptr, 80}, {"4", 80}, {"5", 5}, {"100", 100}, {"101", 80}, {"50", 50}, {"x", 80}};
    for (const auto &b : budgets)
        EXPECT_EQ(glr::pass_gen_budget_parse(b.value), b.percent) << (b.value ? b.value : "unset");
}

class PassGenerationGl : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        const InterpClock clock{fake_now, 10000000, fake_sleep_until, nullptr};
        interp_set_clock(&clock);
    }
    void TearDown() override {
        gl_renderer_pass_dump_arm(nullptr, 0);
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_source(0);
        interp_set_clock(nullptr);
        GlTest::TearDown();
    }
    // The picture under the present: recorded when the render thread runs.
    void fill(uint16_t colour) {
        std::vector<uint16_t> words(64 * 48, colour);
        table->vram_transfer_in(0, 0, 64, 48, words.data());
        if (!threaded) gl_renderer_flush_cpu_uploads();
    }
    // The centre pixel (RGB) of the first window image the next present
    // swaps.
    std::vector<int> first_output_of(uint16_t colour) {
        fill(colour);
        const std::string path = (tmp.path() / "out.png").string();
        const int ticket = present_shot_request(path.c_str());
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        if (threaded) gl_renderer_render_thread_sync("test");
        if (present_shot_result(ticket) != 1) return {};
        int w = 0, h = 0;
        unsigned char *px = stbi_load(path.c_str(), &w, &h, nullptr, 3);
        if (!px) return {};
        const unsigned char *c = px + ((size_t)(h / 2) * w + w / 2) * 3;
        std::vector<int> rgb{c[0], c[1], c[2]};
        stbi_image_free(px);
        return rgb;
    }
    bool threaded = false;
    const GpuBackendOps *table = &GL_BACKEND;
    static const char *begin_failure() {
        uint64_t d[GL_PASS_DIAG_WORDS] = {};
        gl_renderer_pass_begin_diag(d);
        return d[0] ? gl_pass_diag_text(d[0]) : "";
    }
    qvtest::TempDir tmp;
};

constexpr uint16_t kWhite = 0x7FFF, kRed = 0x001F, kBlue = 0x7C00;

TEST_F(PassGenerationGl, AGenerationIsPromotedAtTheNextFlipAndShownBetweenRealFrames) {
    for (bool on_thread : {false, true}) {
        const std::string what = on_thread ? "render thread" : "no render thread";
        threaded = on_thread;
        ASSERT_EQ(start(1), 1) << what;
        qv_sdl_set_window_size(window, 320, 240);
        qv_sdl_sync_window(window);
        gl_renderer_present_blank();
        table = &begin_table(threaded);
        uint64_t d0[10] = {};
        gl_renderer_pass_diag(d0);
        // A 60 Hz game held (blend 2) at 120 presents a second, following
        // its flips.
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation(1, 60, 120, 60, 2);
        gl_renderer_set_interpolation_source(1);
        EXPECT_EQ(gl_renderer_pass_unavailable(), GL_PASS_NOT_YET) << what << ": no frame captured yet";
        ASSERT_FALSE(first_output_of(kWhite).empty()) << what;
        ASSERT_EQ(gl_renderer_pass_unavailable(), GL_PASS_AVAILABLE) << what;

        // A plan for one source period affords the present at its middle.
        int phases[16] = {};
        unsigned wanted = 0;
        ASSERT_EQ(gl_renderer_pass_plan(1, 0, phases, 16, &wanted), 1) << what;
        EXPECT_EQ(wanted, 1u) << what;
        EXPECT_EQ(phases[0], 32768) << what;

        // Refusals of a generation pass's begin.
        EXPECT_EQ(gl_renderer_pass_begin(0, 0, 64, 48, 0, 1, 0), 0) << what;
        EXPECT_STREQ(begin_failure(), "generation_state") << what << ": no generation is open";
        EXPECT_EQ(gl_renderer_pass_begin(0, 0, 32, 48, 1, 1, 0), 0) << what;
        EXPECT_STREQ(begin_failure(), "capture_size") << what;

        // The generation: the picture at begin (white) and the pass's red
        // at phase 0.5; VRAM is white again afterwards.
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, 64, 48, 1, 1, 0), 1) << what << ": " << begin_failure();
        table->set_draw_area(0, 0, kW - 1, kH - 1);
        table->set_draw_offset(0, 0);
        table->draw_flat_rect(0, 0, 64, 48, kRed);
        gl_renderer_pass_end(uint32_t(phases[0]), 1);
        uint64_t bytes = 0;
        EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 2u) << what;
        EXPECT_EQ(bytes, 2u * 64 * 48 * 4) << what;
        if (!threaded) gl_renderer_pass_dump_arm(tmp.path().string().c_str(), 1);

        // The next flip (blue) is captured and promotes the generation:
        // both presents of its interval (phases 0.5 and 1.0) show the red
        // capture.
        const std::vector<int> shown = first_output_of(kBlue);
        ASSERT_EQ(shown.size(), 3u) << what;
        EXPECT_GT(shown[0], 200) << what << ": the generated red, not the held blue";
        EXPECT_LT(shown[2], 40) << what;
        uint64_t d[10] = {};
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[4] - d0[4], 1u) << what << ": promotions";
        EXPECT_EQ(d[5] - d0[5], 2u) << what << ": presents";
        EXPECT_EQ(d[7], 2u) << what << ": captures of the shown slot";
        EXPECT_EQ(d[8] - d0[8], 0u) << what << ": a phase of 1.0 is not late";
        EXPECT_EQ(d[2] - d0[2], 0u) << what << ": hold shows one capture";
        if (!threaded) {
            for (const char *name : {"g000_00_a00000.png", "g000_01_a32768.png"})
                EXPECT_TRUE(std::filesystem::exists(tmp.path() / name)) << name;
        }

        // A flip without a new generation drops the shown one: the held
        // picture comes back.
        const std::vector<int> again = first_output_of(kWhite);
        ASSERT_EQ(again.size(), 3u) << what;
        EXPECT_GT(again[1], 200) << what << ": white";
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[0] - d0[0], 1u) << what << ": unmatched";
        EXPECT_EQ(d[5] - d0[5], 2u) << what << ": no generated present";
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        end_table(threaded);
        gl_renderer_shutdown();
    }
}

} // namespace
