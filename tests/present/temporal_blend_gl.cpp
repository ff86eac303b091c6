// Temporal blending on Mesa's llvmpipe under Xvfb, scheduled on a fake
// 10 MHz clock whose sleeps move it on: a 30 fps source shown at 120
// presents a second crossfades the previous and the current capture.
// The first present of an interval (phase 0.25) is read through a
// screenshot: linear blending gives the mix, change-adaptive blending the
// nearer picture where the picture changed strongly and the mix where it
// barely changed, and hold the current picture.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <vector>

#include "gl/gl_fixture.h"
#include "present/present_shot.h"
#include "present/temporal_blend_gl.h"
#include "support/test_support.h"

namespace {

// The fake clock: it stands still between presents.
uint64_t s_fake_now = 50000000;
uint64_t fake_now(void *) { return s_fake_now; }
void fake_sleep_until(void *, uint64_t t) {
    if (t > s_fake_now) s_fake_now = t;
}

class TemporalBlendGl : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        const InterpClock clock{fake_now, 10000000, fake_sleep_until, nullptr};
        interp_set_clock(&clock);
    }
    void TearDown() override {
        gl_renderer_set_interpolation(0, 60, 0, 30, 0);
        interp_set_clock(nullptr);
        GlTest::TearDown();
    }
    void fill(uint16_t five_bit_grey) {
        const uint16_t c = (uint16_t)(five_bit_grey | five_bit_grey << 5 | five_bit_grey << 10);
        std::vector<uint16_t> words(64 * 48, c);
        GL_BACKEND.vram_transfer_in(0, 0, 64, 48, words.data());
        gl_renderer_flush_cpu_uploads();
    }
    // The red channel at the centre of the first window image the next
    // present swaps.
    int first_output_of(uint16_t grey) {
        fill(grey);
        const std::string path = (tmp.path() / "blend.png").string();
        const int ticket = present_shot_request(path.c_str());
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        if (present_shot_result(ticket) != 1) return -1;
        int w = 0, h = 0;
        unsigned char *px = stbi_load(path.c_str(), &w, &h, nullptr, 3);
        if (!px) return -1;
        const int r = px[((size_t)(h / 2) * w + w / 2) * 3];
        stbi_image_free(px);
        return r;
    }
    qvtest::TempDir tmp;
};

TEST_F(TemporalBlendGl, TheBlendModesCrossfadeHoldOrPickTheNearerPicture) {
    const struct {
        const char *what;
        int blend;
        uint16_t from, to;
        double prev_weight; // of the previous picture in the output at phase 0.25
    } cases[] = {
        {"linear, strong change", 0, 0, 31, 0.75},
        {"change-adaptive, strong change: the nearer (previous) picture", 1, 0, 31, 1.0},
        {"change-adaptive, slight change: the mix", 1, 12, 13, 0.75},
        {"hold: the current picture", 2, 0, 31, 0.0},
    };
    ASSERT_EQ(start(1), 1);
    qv_sdl_set_window_size(window, 320, 240);
    qv_sdl_sync_window(window);
    gl_renderer_present_blank();
    for (const auto &c : cases) {
        gl_renderer_set_interpolation(0, 60, 0, 30, 0);
        gl_renderer_set_interpolation(1, 60, 120, 30, c.blend);
        ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1) << c.what;
        uint64_t before = 0, after = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &before);
        const int a = first_output_of(c.from); // previous and current both the first picture
        const int got = first_output_of(c.to);
        int valid = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, &after);
        const int b = first_output_of(c.to); // both the second picture
        ASSERT_GE(a, 0) << c.what;
        ASSERT_GE(b, 0) << c.what;
        EXPECT_NEAR(got, c.prev_weight * a + (1 - c.prev_weight) * b, 1.5) << c.what << " between " << a << " and " << b;
        EXPECT_EQ(valid, 2) << c.what;
        EXPECT_EQ(after - before, 8u) << c.what << ": four presents in each source interval";
    }
}

TEST_F(TemporalBlendGl, SuspendedBlendingPresentsTheFrameOnce) {
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_interpolation(1, 60, 120, 30, 0);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    fill(31);
    uint64_t swapped = 0;
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
    gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    gl_renderer_present_probe_take(nullptr, &swapped, nullptr, nullptr);
    EXPECT_EQ(swapped, 1u);
    uint64_t presents = 1;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &presents);
    EXPECT_EQ(presents, 0u);
    gl_renderer_set_interpolation_suspended(0);
}

} // namespace
