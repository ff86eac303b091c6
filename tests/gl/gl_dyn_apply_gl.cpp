// The live internal-scale change on llvmpipe: what the surface holds after
// a step down and back up, the live setting's clamp, deferral during a
// render pass, refusals, and the timing line.
#include <GL/glcorearb.h>

#include <cstdio>
#include <regex>
#include <string>

#include "gl/gl_dyn_apply.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_wide.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "support/test_support.h"

namespace {

// Unique per texel of a 4096 x 2048 surface: x in red and the low blue
// nibble, y in green and the high one.
uint32_t texel_id(int x, int y) {
    const uint32_t b = uint32_t((x >> 8) & 15) | uint32_t((y >> 8) & 15) << 4;
    return uint32_t(x & 255) | uint32_t(y & 255) << 8 | b << 16 | 0xFF000000u;
}

class GlDynApply : public GlTest {
  public:
    void TearDown() override {
        glr::gl_context().pass_active = 0;
        gl_renderer_render_thread_stop();
        if (glr::gl_context().ctx) GL_BACKEND.wide_configure(0, 0);
        gl_renderer_set_dynamic_resolution(0);
        gpu_write_gp1(0x00000000u);
        GlTest::TearDown();
    }
    // The backend at scale with dynamic resolution prepared and the first
    // upload of VRAM behind it.
    void start_dynamic(int scale) {
        ASSERT_EQ(start(scale), 1);
        gl_renderer_flush_cpu_uploads();
        gl_renderer_set_dynamic_resolution(1);
        ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), scale);
    }
    DynresStats stats() {
        DynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
    static void fill_with_ids(GLuint tex, int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[size_t(y) * w + x] = texel_id(x, y);
        glr::p_glBindTexture(GL_TEXTURE_2D, tex);
        glr::p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glr::p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glr::p_glBindTexture(GL_TEXTURE_2D, 0);
    }
    static std::vector<uint32_t> read_target(GLuint fbo, int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glr::p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px;
    }
    void fill_surface_with_ids(int S) { fill_with_ids(glr::gl_context().hr_tex, kW * S, kH * S); }
    std::vector<uint32_t> read_surface(int S) { return read_target(glr::gl_context().hr_fbo, kW * S, kH * S); }
};

// A 320 x 240 picture shown from (64, 32).
void show_display() {
    gpu_write_gp1(0x06000000u | (3168u << 12) | 608u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x05000000u | (32u << 10) | 64u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
}

struct Area {
    int x, y, w, h;
    bool holds(int vx, int vy) const { return vx >= x && vx < x + w && vy >= y && vy < y + h; }
};

// The texel a kept area shows after 4x -> 2x -> 4x: the scale-2 detail
// enlarged, texel pairs of each 4x block; elsewhere the block's top-left
// texel at 4x (1x detail).
uint32_t after_round_trip(int x, int y, bool kept) {
    return kept ? texel_id(4 * (x / 4) + 2 * ((x % 4) / 2), 4 * (y / 4) + 2 * ((y % 4) / 2))
                : texel_id(4 * (x / 4), 4 * (y / 4));
}
// After 4x -> 2x: the same place of its block at 4x (4b + 2r), or the
// block's top-left texel.
uint32_t after_half(int x, int y, bool kept) {
    return kept ? texel_id(4 * (x / 2) + 2 * (x % 2), 4 * (y / 2) + 2 * (y % 2)) : texel_id(4 * (x / 2), 4 * (y / 2));
}

// Up to five differing texels of a w x h picture, as failures.
template <class Want> int count_wrong(const std::vector<uint32_t> &px, int w, int h, const char *what, Want want) {
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; y++)
        for (int x = 0; x < w && wrong < 5; x++) {
            const uint32_t got = px[size_t(y) * w + x], expected = want(x, y);
            if (got != expected) {
                ADD_FAILURE() << what << " texel (" << x << ", " << y << ") " << std::hex << got << " want " << expected;
                wrong++;
            }
        }
    return wrong;
}

const Area kDrawing{600, 300, 100, 120};

// The 4x surface of unique texels, the display at (64, 32) and a drawing
// area beside it; returns the display.
Area round_trip_scene(GlDynApply &t) {
    show_display();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.picture_height, 240);
    GL_BACKEND.set_draw_area(kDrawing.x, kDrawing.y, kDrawing.x + kDrawing.w - 1, kDrawing.y + kDrawing.h - 1);
    t.fill_surface_with_ids(4);
    return Area{d.x, d.y, d.width, d.picture_height};
}

TEST_F(GlDynApply, SteppingFourToTwoAndBackKeepsScaleTwoDetailOnlyWhereItMatters) {
    start_dynamic(4);
    const Area display = round_trip_scene(*this);

    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    count_wrong(read_surface(2), kW * 2, kH * 2, "2x", [&](int x, int y) {
        return after_half(x, y, display.holds(x / 2, y / 2) || kDrawing.holds(x / 2, y / 2));
    });
    DynresStats s = stats();
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(s.last_from, 4);
    EXPECT_EQ(s.last_to, 2);
    EXPECT_EQ(s.rect_count, 2) << "the drawing area lies outside the display";
    EXPECT_FLOAT_EQ(glr::gl_context().shift_hr, 0.5f / 2 - 1.0f / 64);

    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    count_wrong(read_surface(4), kW * 4, kH * 4, "4x", [&](int x, int y) {
        return after_round_trip(x, y, display.holds(x / 4, y / 4) || kDrawing.holds(x / 4, y / 4));
    });
    s = stats();
    EXPECT_EQ(s.steps, 2u);
    EXPECT_EQ(s.hr_reallocs, 2u);
    EXPECT_EQ(s.level, 4);
    EXPECT_EQ(scale_info().fbo_w, 4096);
}

// Recorded as op 36 and replayed by the render thread, the same two steps
// leave the same surface.
TEST_F(GlDynApply, TheSameStepsThroughTheRenderThreadLeaveTheSameSurface) {
    start_dynamic(4);
    gr_set_backend(1); // the render thread replays for the OpenGL backend only
    gl_renderer_flush_cpu_uploads();
    const Area display = round_trip_scene(*this);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RenderThreadStats before{}, after{};
    rt_get_stats(&before);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    rt_get_stats(&after);
    EXPECT_EQ(after.records, before.records + 1) << "one op 36";
    EXPECT_EQ(stats().level, 2) << "the scale sent is the level seen";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    rt_get_stats(&before);
    EXPECT_EQ(before.records, after.records) << "the scale sent last is not sent again";
    gl_renderer_render_thread_frame_boundary();
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(rt_held(), 1);
    count_wrong(read_surface(4), kW * 4, kH * 4, "4x through the render thread", [&](int x, int y) {
        return after_round_trip(x, y, display.holds(x / 4, y / 4) || kDrawing.holds(x / 4, y / 4));
    });
    const DynresStats s = stats();
    EXPECT_EQ(s.steps, 2u);
    EXPECT_EQ(s.rect_count, 2);
    gl_renderer_render_thread_stop();
}

// A 428-column wide surface (320 columns and two margins of 54) at 4x.
struct WideCase {
    const char *what;
    int max_dim;  // 0: the driver's
    bool in_place; // no new surface could be had
};

class GlDynApplyWide : public GlDynApply, public testing::WithParamInterface<WideCase> {};

TEST_P(GlDynApplyWide, AWideSurfaceFollowsTheStepDown) {
    glr::GlContext &G = glr::gl_context();
    const WideCase c = GetParam();
    constexpr int kWideW = 428, kMargin = 54;
    start_dynamic(4);
    GL_BACKEND.wide_configure(kWideW, kMargin);
    ASSERT_NE(GL_BACKEND.wide_set_target(0), nullptr);
    const int slot = glr::wide_slot_for_base(0);
    ASSERT_GE(slot, 0);
    fill_with_ids(G.wide_tex[slot], kWideW * 4, kH * 4);
    // The copy scratch takes its room at its first use: here, before the
    // limit below, as a copy made at the driver's limit would have.
    ASSERT_EQ(glr::scratch_fit(1, 1), 1);
    // Under this limit neither surface can be made at 2x: both serve at
    // their old size.
    if (c.max_dim) G.gl_max_dim = c.max_dim;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(G.wide_as[slot], c.in_place ? 4 : 2);
    EXPECT_EQ(stats().wide_reallocs, c.in_place ? 0u : 1u);
    EXPECT_EQ(G.wide_cur, static_cast<int>(G.wide_fbo[slot])) << "the current target follows";
    count_wrong(read_target(G.wide_fbo[slot], kWideW * 2, kH * 2), kWideW * 2, kH * 2, c.what, [&](int x, int y) {
        // In place every band is rescaled, top band first; a new surface
        // takes the margins only (the centre is the frame buffer's copy).
        const int vx = x / 2;
        const bool carried = c.in_place || vx < kMargin || vx >= kWideW - kMargin;
        return carried ? after_half(x, y, true) : 0u;
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, GlDynApplyWide,
                         testing::Values(WideCase{"reallocated", 0, false}, WideCase{"in place", 1000, true}),
                         [](const testing::TestParamInfo<WideCase> &i) { return i.param.in_place ? "InPlace" : "Reallocated"; });

TEST_F(GlDynApply, AWideSurfaceTooSmallForAStepUpIsReleased) {
    glr::GlContext &G = glr::gl_context();
    start_dynamic(2);
    GL_BACKEND.wide_configure(1100, 38);
    ASSERT_NE(GL_BACKEND.wide_set_target(0), nullptr);
    const int slot = glr::wide_slot_for_base(0);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    ASSERT_EQ(G.wide_as[slot], 1);
    G.gl_max_dim = 2100; // room for the 2048-wide VRAM surface, not the 2200-wide one
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(G.wide_fbo[slot], 0u);
    EXPECT_EQ(G.wide_as[slot], 0);
    EXPECT_EQ(G.wide_base[slot], -1);
    EXPECT_EQ(G.wide_cur, 0);
    EXPECT_EQ(stats().level, 2);
}

TEST_F(GlDynApply, TheSurfaceDrawsAndReadsBackAtTheNewScale) {
    start_dynamic(4);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(3), 1);
    EXPECT_EQ(GL_BACKEND.scale(), 3);
    GL_BACKEND.draw_flat_rect(100, 50, 16, 8, 0x1234);
    std::vector<uint16_t> px(16 * 8);
    ASSERT_EQ(gl_renderer_fbo_peek(100, 50, 16, 8, px.data()), 1);
    for (uint16_t v : px) ASSERT_EQ(v, 0x1234);
    // Its neighbours were not touched.
    ASSERT_EQ(gl_renderer_fbo_peek(99, 49, 1, 1, px.data()), 1);
    EXPECT_EQ(px[0], 0);
}

TEST_F(GlDynApply, TheLiveSettingIsClampedByTheTextureLimitAndTheBudget) {
    struct Case {
        const char *max_dim, *budget_mb;
        int asked, got;
    } cases[] = {
        {"8192", "128", 8, 5}, // 5^2 x 4 MiB = 100 MiB fits, 6^2 x 4 MiB = 144 MiB does not
        {"4096", "2048", 8, 4},
        {"8192", "128", 0, 1},
        {"8192", "128", 3, 3},
    };
    for (const Case &c : cases) {
        qvtest::ScopedEnv dim("PSX_GL_MAX_DIM", c.max_dim);
        qvtest::ScopedEnv budget("PSX_GL_VRAM_BUDGET_MB", c.budget_mb);
        ASSERT_EQ(start(2), 1);
        EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
        EXPECT_EQ(gl_renderer_set_internal_scale_live(c.asked), c.got) << c.max_dim << " " << c.budget_mb;
        EXPECT_EQ(scale_info().hr_scale, c.got);
        EXPECT_EQ(scale_info().fbo_w, 1024 * c.got);
        gl_renderer_shutdown();
    }
}

TEST_F(GlDynApply, AnEqualStepRecordsNothing) {
    start_dynamic(4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(9), 1) << "clamped to the ceiling";
    EXPECT_EQ(gl_renderer_request_internal_scale(4), 1);
    const DynresStats s = stats();
    EXPECT_EQ(s.steps, 0u);
    EXPECT_EQ(s.refused, 0u);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.hr_reallocs, 0u);
}

TEST_F(GlDynApply, AStepDuringARenderPassIsDeferredToTheNextPresent) {
    glr::GlContext &G = glr::gl_context();
    start_dynamic(4);
    G.pass_active = 1;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    DynresStats s = stats();
    EXPECT_EQ(s.deferred, 1u);
    EXPECT_EQ(s.pending, 2);
    EXPECT_EQ(s.level, 4);
    G.pass_active = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    s = stats();
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.steps, 1u);
}

TEST_F(GlDynApply, ARequestWaitsForThePresentAndSwitchingOffReturnsToTheCeiling) {
    start_dynamic(4);
    EXPECT_EQ(gl_renderer_request_internal_scale(1), 1);
    EXPECT_EQ(stats().level, 4);
    gl_renderer_present_blank();
    EXPECT_EQ(stats().level, 1);
    gl_renderer_set_dynamic_resolution(0);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(stats().pending, 4);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(stats().level, 4);
}

TEST_F(GlDynApply, ASurfaceThatCannotBeAllocatedRefusesAStepUpAndIsReusedForAStepDown) {
    glr::GlContext &G = glr::gl_context();
    start_dynamic(4);
    // Past the texture limit no surface can be made.
    G.gl_max_dim = 1024;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(G.hr_alloc, 4) << "the 4x surface serves 2x";
    EXPECT_EQ(stats().hr_reallocs, 0u);
    GL_BACKEND.draw_flat_rect(10, 10, 4, 4, 0x0421);
    uint16_t px = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(11, 11, 1, 1, &px), 1);
    EXPECT_EQ(px, 0x0421);
    G.hr_alloc = 2; // as if the surface had been made at 2x
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvalen: dynamic resolution 2x -> 4x refused (the surface could not be allocated)\n"),
              std::string::npos)
        << out;
    const DynresStats s = stats();
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(s.refused, 1u);
    G.hr_alloc = 4;
}

TEST_F(GlDynApply, NothingChangesWithoutAPreparedCeiling) {
    ASSERT_EQ(start(4), 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    EXPECT_EQ(gl_renderer_request_internal_scale(2), 0);
    EXPECT_EQ(glr::dyn_apply(2), 0);
    EXPECT_EQ(stats().refused, 1u);
    EXPECT_EQ(scale_info().hr_scale, 4);
    // At 1x there is nothing to step down from.
    gl_renderer_shutdown();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_dynamic_resolution(1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
}

TEST_F(GlDynApply, TheLedgerCountsSwapsOnlyWhileDynamicResolutionIsOn) {
    ASSERT_EQ(start(2), 1);
    uint64_t ledger[6];
    gl_renderer_present_blank();
    gl_renderer_host_ledger(ledger);
    EXPECT_EQ(ledger[5], 0u);
    EXPECT_EQ(ledger[3], 0u);
    gl_renderer_set_dynamic_resolution(1);
    gl_renderer_present_blank();
    gl_renderer_present_blank();
    gl_renderer_host_ledger(ledger);
    EXPECT_EQ(ledger[5], 2u) << "two swaps";
    EXPECT_GT(ledger[3], 0u) << "ticks blocked in them";
    EXPECT_EQ(ledger[4], 0u) << "no interpolated pair";
}

TEST_F(GlDynApply, WithTimingOnEachChangePrintsItsPhases) {
    qvtest::ScopedEnv timing("PSX_DYNRES_TIMING", "1");
    start_dynamic(4);
    show_display();
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    std::printf("%s", out.c_str());
    const std::regex line("quorvalen: dynamic resolution (\\d)x -> (\\d)x in [0-9.]+ ms \\(drain [0-9.]+, 1x\\+rects "
                          "[0-9.]+, reseed [0-9.]+, rects back [0-9.]+, wide [0-9.]+\\)\n");
    auto it = std::sregex_iterator(out.begin(), out.end(), line);
    std::vector<std::string> steps;
    for (; it != std::sregex_iterator(); ++it) steps.push_back((*it)[1].str() + (*it)[2].str());
    EXPECT_EQ(steps, (std::vector<std::string>{"42", "24"})) << out;
    const DynresStats s = stats();
    EXPECT_GT(s.last_ms, 0.0);
    EXPECT_LE(s.last_prep_ms + s.last_seed_ms + s.last_rects_ms + s.last_wide_ms, s.last_ms + 1e-6);
}

} // namespace
