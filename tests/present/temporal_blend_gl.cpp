// Temporal blending on Mesa's llvmpipe under Xvfb, scheduled on a fake
// 10 MHz clock whose sleeps move it on: a 30 fps source shown at 120
// presents a second crossfades the previous and the current capture.
// The first present of an interval (phase 0.25) is read through a
// screenshot: linear blending gives the mix, change-adaptive blending the
// nearer picture where the picture changed strongly and the mix where it
// barely changed, and hold the current picture; a mod's choice of blend
// takes effect at once. Hold mode after blending shows the last native
// picture fitted anew, and the dynamic-resolution ledger sees blended
// presents as swaps like the plain ones.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <vector>

#include "gl/gl_dyn_apply.h"
#include "gl/gl_fixture.h"
#include "present/present_shot.h"
#include "present/temporal_blend_gl.h"
#include "support/test_support.h"
#include "video/host_look.h"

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
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_dynamic_resolution(0);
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
    // present swaps; a negative grey presents the picture VRAM holds.
    int first_output_of(int grey) {
        if (grey >= 0) fill((uint16_t)grey);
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
    // The window as top-down RGB.
    std::vector<uint8_t> window_rgb(int *w, int *h) {
        std::vector<uint8_t> rgb(1280 * 1024 * 3);
        if (!gl_renderer_read_drawable_rgb(rgb.data(), rgb.size(), w, h)) rgb.clear();
        return rgb;
    }
    qvtest::TempDir tmp;
};

TEST_F(TemporalBlendGl, TheBlendModesCrossfadeHoldOrPickTheNearerPicture) {
    const struct {
        const char *what;
        int blend;
        uint16_t from, to;
        double prev_weight; // of the previous picture in the output at phase 0.25
        bool by_mod = false; // a mod switches from linear to the blend while blending runs
    } cases[] = {
        {"linear, strong change", 0, 0, 31, 0.75},
        {"change-adaptive, strong change: the nearer (previous) picture", 1, 0, 31, 1.0},
        {"change-adaptive, slight change: the mix", 1, 12, 13, 0.75},
        {"hold: the current picture", 2, 0, 31, 0.0},
        {"change-adaptive chosen by a mod", 1, 0, 31, 1.0, true},
    };
    ASSERT_EQ(start(1), 1);
    qv_sdl_set_window_size(window, 320, 240);
    qv_sdl_sync_window(window);
    gl_renderer_present_blank();
    for (const auto &c : cases) {
        gl_renderer_set_interpolation(0, 60, 0, 30, 0);
        gl_renderer_set_interpolation(1, 60, 120, 30, c.by_mod ? 0 : c.blend);
        if (c.by_mod) {
            ASSERT_EQ(psx_mod_set_frame_interpolation_blend((unsigned)c.blend), 1) << c.what;
        }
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

TEST_F(TemporalBlendGl, AFlipAwareSourceCrossfadesOverTheGamesCadence) {
    // A game drawing a new picture every second VBlank of a 60 Hz display,
    // shown at 120 presents a second: once the tracker has seen two
    // pictures two VBlanks apart, a new picture's VBlank shows phases 0.25
    // and 0.5 of the crossfade and the VBlank after it 0.75 and 1.0. Every
    // VBlank presents twice, the repeated one too.
    ASSERT_EQ(start(1), 1);
    qv_sdl_set_window_size(window, 320, 240);
    qv_sdl_sync_window(window);
    gl_renderer_present_blank();
    gl_renderer_set_interpolation(1, 60, 120, 60, 0);
    gl_renderer_set_interpolation_source(1);
    // The display's 5-bit channel reaches the window shifted left by three.
    const double full = 31 << 3;
    const struct {
        int grey;   // -1: the VBlank brings no new picture
        double red; // at the first output
    } vblanks[] = {{0, 0}, {-1, 0}, {31, 0.25 * full}, {-1, 0.75 * full}};
    uint64_t before = 0, presents = 0, captures0 = 0, duplicates0 = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &before);
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures0, &duplicates0);
    for (const auto &v : vblanks) {
        const int got = first_output_of(v.grey);
        EXPECT_NEAR(got, v.red, 2.0) << "grey " << v.grey;
    }
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &presents);
    int flip_aware = 0, cadence = 0;
    uint64_t captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(&flip_aware, &cadence, &captures, &duplicates);
    EXPECT_EQ(flip_aware, 1);
    EXPECT_EQ(cadence, 2);
    EXPECT_EQ(captures - captures0, 2u);
    EXPECT_EQ(duplicates - duplicates0, 2u);
    EXPECT_EQ(presents - before, 8u) << "two presents in each VBlank's interval";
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

namespace {

// 5-bit colours in the display's 15-bit words.
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00, kGreen = 0x03E0;

TEST_F(TemporalBlendGl, HoldAfterBlendingShowsTheLastNativePictureFittedAnew) {
    // A picture of a red top half and a blue bottom half is presented
    // blended after a plain green frame; hold mode then runs with a 16:9
    // display aspect. The drawable copy would show the green frame (or the
    // blended window image stretched full), the native picture shows red
    // over blue refitted.
    const struct {
        const char *what;
        int force43;
        int top, height; // the picture's rows in the 320 x 240 window
    } cases[] = {
        {"display aspect: letterboxed anew", 0, 30, 180},
        {"force 4:3 of the blended present kept", 1, 0, 240},
    };
    ASSERT_EQ(start(1), 1);
    qv_sdl_set_window_size(window, 320, 240);
    qv_sdl_sync_window(window);
    gl_renderer_present_blank();
    for (const auto &c : cases) {
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_interpolation(0, 60, 0, 30, 0);
        std::vector<uint16_t> green(64 * 48, kGreen);
        GL_BACKEND.vram_transfer_in(0, 0, 64, 48, green.data());
        gl_renderer_flush_cpu_uploads();
        gl_renderer_present_vram(0, 0, 64, 48, 0, c.force43);
        gl_renderer_set_interpolation(1, 60, 120, 30, 0);
        std::vector<uint16_t> words(64 * 48, kRed);
        std::fill(words.begin() + 64 * 24, words.end(), kBlue);
        GL_BACKEND.vram_transfer_in(0, 0, 64, 48, words.data());
        gl_renderer_flush_cpu_uploads();
        gl_renderer_present_vram(0, 0, 64, 48, 0, c.force43);
        gl_renderer_set_display_aspect(16, 9);
        ASSERT_EQ(gl_renderer_present_hold_last(), 1) << c.what;
        int w = 0, h = 0;
        const std::vector<uint8_t> rgb = window_rgb(&w, &h);
        ASSERT_EQ(w, 320) << c.what;
        ASSERT_EQ(h, 240) << c.what;
        auto px = [&](int y) { return &rgb[((size_t)y * (size_t)w + 160) * 3]; };
        for (int y : {c.top - 1, c.top + c.height}) {
            if (y < 0 || y >= h) continue;
            EXPECT_EQ(px(y)[0] + px(y)[1] + px(y)[2], 0) << c.what << ": border row " << y;
        }
        const uint8_t *top = px(c.top + c.height / 4), *bottom = px(c.top + 3 * c.height / 4);
        EXPECT_TRUE(top[0] > 240 && top[1] < 16 && top[2] < 16) << c.what << ": red on top";
        EXPECT_TRUE(bottom[0] < 16 && bottom[1] < 16 && bottom[2] > 240) << c.what << ": blue below";
    }
}

TEST_F(TemporalBlendGl, BlendedPresentsCountAndEnterTheLedgerAsPlainPresentsDo) {
    ASSERT_EQ(start(1), 1);
    qv_sdl_set_window_size(window, 320, 240);
    qv_sdl_sync_window(window);
    gl_renderer_set_dynamic_resolution(1);
    gl_renderer_present_blank();
    struct Run {
        uint64_t swapped = 0, ledger[6] = {}, clock = 0;
    };
    // Eight window images: eight plain presents, or two guest frames of a
    // 30 fps source blended at 120 presents a second.
    auto run = [&](bool blended) {
        gl_renderer_set_interpolation(blended ? 1 : 0, 60, 120, 30, 0);
        uint64_t before[6], after[6];
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
        gl_renderer_host_ledger(before);
        const uint64_t clock0 = s_fake_now;
        for (int i = 0; i < (blended ? 2 : 8); i++) {
            fill((uint16_t)(i * 3 + 1));
            gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        }
        Run r;
        gl_renderer_present_probe_take(nullptr, &r.swapped, nullptr, nullptr);
        gl_renderer_host_ledger(after);
        for (int i = 0; i < 6; i++) r.ledger[i] = after[i] - before[i];
        r.clock = s_fake_now - clock0;
        return r;
    };
    const Run plain = run(false), blended = run(true);
    EXPECT_EQ(plain.swapped, 8u);
    EXPECT_EQ(blended.swapped, plain.swapped) << "every blended present is a counted swap";
    EXPECT_EQ(plain.ledger[5], 8u);
    EXPECT_EQ(blended.ledger[5], plain.ledger[5]) << "the ledger's swaps";
    EXPECT_GT(blended.ledger[3], 0u) << "the swaps' blocking time";
    EXPECT_EQ(plain.ledger[4], 0u);
    EXPECT_EQ(blended.ledger[4], 8u) << "the interpolated presents";
    EXPECT_EQ(plain.ledger[0], 0u);
    EXPECT_GT(blended.clock, 0u);
    EXPECT_EQ(blended.ledger[0], blended.clock) << "all the schedule's waits are idle time";
    EXPECT_EQ(blended.ledger[2], 0u) << "the fake clock stands still while a present draws";
}

} // namespace
