// Pass-generated frames on llvmpipe, scheduled on a fake 12 MHz clock (a
// 60 Hz period of 200,000 ticks): a generation pass made while the game
// shows one picture is promoted when the next flip is captured, with the
// flip-aware source and without it, and the presents of that flip's
// interval show the generation's captures instead of the held picture,
// with the render thread off and on; its captures are dumped under their
// names, and a present past phase 1.015625 is late. The slot and phase
// caps follow the 256 MiB capture budget, and the budget setting's table.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gl/gl_backend_diag.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gl_fixture.h"
#include "present/present_shot.h"
#include "present/temporal_blend_gl.h"
#include "renderpass/render_transaction.h"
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
    } budgets[] = {{nullptr, 80}, {"4", 80},   {"5", 5},           {"100", 100},
                   {"101", 80},   {"50", 50}, {"x", 80},          {" 60%", 60},
                   {"-50", 80},   {"4294967346", 80} /* 2^32 + 50 saturates */};
    for (const auto &b : budgets)
        EXPECT_EQ(glr::pass_gen_budget_parse(b.value), b.percent) << (b.value ? b.value : "unset");
}

TEST(PassGenerationCaps, TheBudgetIsReadOnceUntilTheEnvironmentCachesReset) {
    qvtest::ScopedEnv env("PSX_RENDER_PASS_BUDGET", "50");
    psx_env_reset_all();
    EXPECT_EQ(glr::pass_gen_budget_percent(), 50);
    setenv("PSX_RENDER_PASS_BUDGET", "20", 1);
    EXPECT_EQ(glr::pass_gen_budget_percent(), 50) << "cached";
    psx_env_reset_all();
    EXPECT_EQ(glr::pass_gen_budget_percent(), 20);
    unsetenv("PSX_RENDER_PASS_BUDGET");
    psx_env_reset_all();
    EXPECT_EQ(glr::pass_gen_budget_percent(), 80);
}

class PassGenerationGl : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        const InterpClock clock{fake_now, 12000000, fake_sleep_until, nullptr};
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
    void fill(uint16_t colour, int w) {
        std::vector<uint16_t> words(size_t(w) * 48, colour);
        table->vram_transfer_in(0, 0, w, 48, words.data());
        if (!threaded) gl_renderer_flush_cpu_uploads();
    }
    // The pixel (RGB) at fx of the width, mid-height, of the first window
    // image the next present (of w x 48) swaps.
    std::vector<int> first_output_of(uint16_t colour, int w = 64, double fx = 0.5) {
        fill(colour, w);
        const std::string path = (tmp.path() / "out.png").string();
        const int ticket = present_shot_request(path.c_str());
        gl_renderer_present_vram(0, 0, w, 48, 0, 0);
        if (threaded) gl_renderer_render_thread_sync("test");
        if (present_shot_result(ticket) != 1) return {};
        int iw = 0, ih = 0;
        unsigned char *px = stbi_load(path.c_str(), &iw, &ih, nullptr, 3);
        if (!px) return {};
        const unsigned char *c = px + ((size_t)(ih / 2) * iw + size_t(iw * fx)) * 3;
        std::vector<int> rgb{c[0], c[1], c[2]};
        stbi_image_free(px);
        return rgb;
    }
    // A generation pass over (0, 0, w, 48): the picture at begin and the
    // colour at phase 0.5.
    bool generate(int w, uint16_t colour) {
        if (gl_renderer_pass_begin(0, 0, w, 48, 1, 1, 0) != 1) return false;
        table->set_draw_area(0, 0, kW - 1, kH - 1);
        table->set_draw_offset(0, 0);
        table->draw_flat_rect(0, 0, w, 48, colour);
        gl_renderer_pass_end(32768, 1);
        return true;
    }
    void follow_flips(int on) {
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation(1, 60, 120, 60, 2);
        gl_renderer_set_interpolation_source(on);
    }
    // A session without the render thread blending a white first flip,
    // and its end.
    bool open_blending() {
        if (start(1) != 1) return false;
        qv_sdl_set_window_size(window, 320, 240);
        qv_sdl_sync_window(window);
        gl_renderer_present_blank();
        table = &begin_table(false);
        follow_flips(1);
        return !first_output_of(0x7FFF).empty();
    }
    void close_blending() {
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        end_table(false);
        gl_renderer_shutdown();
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
    for (int round = 0; round < 2; round++) {
        const bool on_thread = round == 1;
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
        follow_flips(1);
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
        const std::filesystem::path dumps = tmp.path() / ("dumps" + std::to_string(round));
        std::filesystem::create_directories(dumps);
        gl_renderer_pass_dump_arm(dumps.string().c_str(), 1);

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
        // The dump number counts on over the rounds.
        std::set<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dumps)) names.insert(e.path().filename().string());
        ASSERT_EQ(names.size(), 2u) << what;
        EXPECT_EQ(names.begin()->substr(4), "_00_a00000.png") << what;
        EXPECT_EQ(names.rbegin()->substr(4), "_01_a32768.png") << what;

        // The late rule: a present at phase 1.015625 of the promoted
        // interval is not late, one tick past it is.
        const FrameInterpSchedule *sched = glr::interp_schedule();
        const double at = sched->start + 1.015625 * (sched->end - sched->start);
        ASSERT_EQ(at, std::floor(at)) << what << ": the phase is exact on the fake clock";
        ASSERT_EQ(glr::pass_gen_present(uint64_t(at)), 1) << what;
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[8] - d0[8], 0u) << what << ": 1.015625 is not late";
        ASSERT_EQ(glr::pass_gen_present(uint64_t(at) + 1), 1) << what;
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[8] - d0[8], 1u) << what << ": above 1.015625 is late";
        uint64_t mid[10] = {};
        gl_renderer_pass_diag(mid);

        // A flip without a new generation drops the shown one: the held
        // picture comes back.
        const std::vector<int> again = first_output_of(kWhite);
        ASSERT_EQ(again.size(), 3u) << what;
        EXPECT_GT(again[1], 200) << what << ": white";
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[0] - d0[0], 1u) << what << ": unmatched";
        EXPECT_EQ(d[5], mid[5]) << what << ": no generated present";

        // A generation waiting for its flip goes with a change of source;
        // without the flip-aware one passes are refused.
        ASSERT_TRUE(generate(64, kRed)) << what << ": " << begin_failure();
        follow_flips(0);
        EXPECT_EQ(gl_renderer_pass_begin(0, 0, 64, 48, 1, 1, 0), 0) << what;
        EXPECT_EQ(gl_renderer_pass_unavailable(), GL_PASS_CANNOT_HOST) << what;
        ASSERT_FALSE(first_output_of(kBlue).empty()) << what;
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[4] - d0[4], 1u) << what << ": no promotion";
        EXPECT_EQ(d[7], 0u) << what << ": nothing shown";
        gl_renderer_pass_dump_arm(nullptr, 0);
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        end_table(threaded);
        gl_renderer_shutdown();
    }
}

TEST_F(PassGenerationGl, ASlotReusedAtAnotherSizeTakesNewTextures) {
    ASSERT_TRUE(open_blending());
    // A red generation in one slot, promoted by the blue flip; a blue one
    // in the next slot, promoted by the white flip.
    ASSERT_TRUE(generate(64, kRed)) << begin_failure();
    ASSERT_FALSE(first_output_of(kBlue).empty());
    ASSERT_TRUE(generate(64, kBlue)) << begin_failure();
    ASSERT_FALSE(first_output_of(kWhite).empty());
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 4u);
    EXPECT_EQ(bytes, 4u * 64 * 48 * 4);
    // The picture narrows to 32 x 48; the next generation (green) reuses
    // the red one's slot, whose 64-wide captures go.
    ASSERT_FALSE(first_output_of(kBlue, 32).empty());
    constexpr uint16_t kGreen = 0x03E0;
    ASSERT_TRUE(generate(32, kGreen)) << begin_failure();
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 4u);
    EXPECT_EQ(bytes, 2u * 64 * 48 * 4 + 2u * 32 * 48 * 4);
    // Shown, the green capture fills the picture: nothing of the old red
    // remains on its right.
    const std::vector<int> right = first_output_of(kWhite, 32, 0.75);
    ASSERT_EQ(right.size(), 3u);
    EXPECT_GT(right[1], 200) << "green";
    EXPECT_LT(right[0], 40) << "not the old red";
    uint64_t d[10] = {};
    gl_renderer_pass_diag(d);
    EXPECT_EQ(d[7], 2u) << "the green generation is shown";
    close_blending();
}

// Dual CPU authority (what a netplay session's lockstep asks of the
// backend) refuses plain passes unless the mod runtime allows them there;
// a session start takes the allowance back.
TEST_F(PassGenerationGl, DualCpuAuthorityRefusesPlainPassesUntilTheModAllowsThem) {
    ASSERT_TRUE(open_blending());
    ASSERT_EQ(gl_renderer_pass_unavailable(), GL_PASS_AVAILABLE);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), GL_PASS_REFUSED_MODE);
    EXPECT_EQ(psx_mod_set_render_pass_netplay(1), 1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), GL_PASS_AVAILABLE) << "allowed";
    render_transaction_session_reset();
    EXPECT_EQ(gl_renderer_pass_unavailable(), GL_PASS_REFUSED_MODE) << "a session start refuses again";
    EXPECT_EQ(psx_mod_set_render_pass_netplay(1), 1);
    EXPECT_EQ(psx_mod_set_render_pass_netplay(0), 1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), GL_PASS_REFUSED_MODE) << "switched off";
    gl_renderer_set_cpu_auth_dual(0);
    close_blending();
}

TEST_F(PassGenerationGl, AGenerationAgesByVBlanksPresentedOrNot) {
    ASSERT_TRUE(open_blending());
    // A generation of weight 1 waits four VBlanks for its flip, not five;
    // the VBlanks between bring no present.
    const struct {
        int vblanks;
        uint64_t promoted;
    } cases[] = {{4, 1}, {5, 0}};
    uint16_t colour = kBlue;
    for (const auto &c : cases) {
        uint64_t d0[10] = {}, d[10] = {};
        gl_renderer_pass_diag(d0);
        ASSERT_TRUE(generate(64, kRed)) << c.vblanks << ": " << begin_failure();
        for (int i = 0; i < c.vblanks; i++) gl_renderer_pass_note_vblank();
        ASSERT_FALSE(first_output_of(colour).empty()) << c.vblanks;
        colour = colour == kBlue ? kWhite : kBlue;
        gl_renderer_pass_diag(d);
        EXPECT_EQ(d[4] - d0[4], c.promoted) << c.vblanks << " VBlanks";
    }
    close_blending();
}

} // namespace
