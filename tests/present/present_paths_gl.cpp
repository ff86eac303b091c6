// The OpenGL present paths on Mesa's llvmpipe under Xvfb: what reaches the
// window (read back through the screenshot queue and the drawable), when a
// frame may be skipped, the per-pixel maths of the present program, the
// overlays, the recorded present's replay, and the read-backs.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gl/gl_backend_diag.h"
#include "gl/gl_fixture.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "guest_harness.h"
#include "host/present_cadence.h"
#include "present/present_shot.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A picture read back from a file or the window: three bytes a pixel, rows from the top. When the
// read fails rgb is empty, and at() does not check its range, so tests assert the size first.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

class PresentGl : public GlTest {
  protected:
    // Gamma, scanlines and overlay sources are global settings that would carry over into the next
    // test. The sources go first: their callbacks may reach a test's local variables, which are
    // gone by now.
    void TearDown() override {
        present_set_overlay_sources(nullptr);
        gl_present_gamma() = 1.0f;
        gl_renderer_set_scanlines(0, 0.5f);
        GlTest::TearDown();
    }
    void resize(int w, int h) {
        qv_sdl_set_window_size(window, w, h);
        // Waits for the window system to apply the size, so the query below sees the new one.
        qv_sdl_sync_window(window);
        int dw = 0, dh = 0;
        qv_sdl_get_window_size_in_pixels(window, &dw, &dh);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        // The window's GL surface takes the new size at a swap.
        if (s_ctx_started) gl_renderer_present_blank();
    }
    // A new window size with no present of its own, as a user's drag of
    // the window's edge or a fullscreen switch gives it.
    void resize_only(int w, int h) {
        qv_sdl_set_window_size(window, w, h);
        qv_sdl_sync_window(window);
    }
    // Hides GlTest::start to note whether a context exists, because resize may present only once
    // there is one.
    int start(int scale) {
        const int ok = GlTest::start(scale);
        s_ctx_started = ok;
        return ok;
    }
    int s_ctx_started = 0;
    // The PNG a screenshot request taken by the next present wrote.
    Picture shot_of(const std::function<void()> &present) {
        const std::string path = (tmp.path() / "shot.png").string();
        // An old file under this name would otherwise be decoded as if this present had written
        // it.
        fs::remove(path);
        // The request must be queued before the present runs, since the present is what takes the
        // shot and settles the ticket.
        const int ticket = present_shot_request(path.c_str());
        present();
        Picture p;
        EXPECT_EQ(present_shot_result(ticket), 1) << "the present took and wrote the shot";
        unsigned char *px = stbi_load(path.c_str(), &p.w, &p.h, nullptr, 3);
        if (!px) return p;
        p.rgb.assign(px, px + (size_t)p.w * p.h * 3);
        stbi_image_free(px);
        return p;
    }
    Picture drawable() {
        Picture p;
        // Room for the largest window these tests open, 1280 x 1024. If the read fails, the
        // picture keeps an empty rgb.
        std::vector<uint8_t> buf(1280 * 1024 * 3);
        if (gl_renderer_read_drawable_rgb(buf.data(), buf.size(), &p.w, &p.h))
            p.rgb.assign(buf.begin(), buf.begin() + (ptrdiff_t)p.w * p.h * 3);
        return p;
    }
    void upload(int x, int y, int w, int h, const std::vector<uint16_t> &words) {
        // The flush follows at once, so a present or capture after this helper works from the new
        // words.
        GL_BACKEND.vram_transfer_in(x, y, w, h, words.data());
        gl_renderer_flush_cpu_uploads();
    }
    // Presents until the forced presents after start-up are used up.
    void settle(int x, int y, int w, int h) {
        // A forced run lasts 8 presents, as the skip test shows, so ten are enough to use it up.
        // The probe is then emptied so that these presents are not counted later.
        for (int i = 0; i < 10; i++) gl_renderer_present_vram(x, y, w, h, 0, 0);
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
    }
    qvtest::TempDir tmp;
};

// The source pixel a present program draw samples for output pixel i of
// dst pixels showing src pixels from s0 (scale s, half-texel inset): the
// texel under the interpolated coordinate, in 1x units; -1 when the
// coordinate lies within a hair of a texel edge.
int source_pixel(int s0, int src, int dst, int i, int s) {
    const double h = s >= 2 ? 0.5 / s : 0.5;
    // The ends of the source move in by half a texel, so the step is a little under src / dst. For
    // 320 pixels on 1280 at scale 1, output pixel 2 gives u = 0.5 + 319 x 2.5 / 1280 = 1.12,
    // source pixel 1, where a plain 4:1 division would give 0.
    const double u = s0 + h + (src - 2 * h) * (i + 0.5) / dst; // in 1x pixels
    const double texel = u * s;
    // This close to an edge, the rounding of the GPU's interpolation decides which texel is taken,
    // so the result cannot be predicted.
    if (std::fabs(texel - std::floor(texel + 0.5)) < 1e-3) return -1;
    // At scale s each source pixel is s texels wide; the division brings the texel index back to
    // 1x.
    return (int)std::floor(texel) / s;
}

class PresentGlAtScale : public PresentGl, public testing::WithParamInterface<int> {};

// Neighbouring pixels differ everywhere, so a sample taken one pixel off in either direction gives
// the opposite colour.
TEST_P(PresentGlAtScale, ACheckerboardShowsBlackBordersAndNearestTexels) {
    const int S = GetParam();
    ASSERT_EQ(start(S), 1);
    resize(1280, 1024);
    std::vector<uint16_t> board(320 * 240);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) board[(size_t)y * 320 + x] = (x + y) & 1 ? 0x7FFF : 0x0000;
    upload(0, 0, 320, 240, board);
    const Picture p = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(p.w, 1280);
    ASSERT_EQ(p.h, 1024);
    int wrong = 0, checked = 0;
    for (int Y = 0; Y < 1024; Y++) {
        for (int X = 0; X < 1280; X++) {
            const uint8_t *c = p.at(X, Y);
            int want;
            if (Y < 32 || Y >= 992) {
                want = 0; // 1280 x 960 at y 32: borders above and below
            } else {
                const int sx = source_pixel(0, 320, 1280, X, S), sy = source_pixel(0, 240, 960, Y - 32, S);
                // Pixels on a texel edge are left out, as either neighbour would be right.
                if (sx < 0 || sy < 0) continue;
                want = (sx + sy) & 1 ? 248 : 0; // 31 << 3
            }
            checked++;
            if (c[0] != want || c[1] != want || c[2] != want) {
                // Only the first three mismatches are printed; the rest are just counted.
                if (wrong++ < 3) ADD_FAILURE() << X << "," << Y << " " << (int)c[0] << " want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels at scale " << S;
    // Guards against the edge rule leaving out too much: of 1280 x 1024 pixels, more than 1280 x
    // 1000 must have been compared.
    EXPECT_GT(checked, 1280 * 1000);
}

INSTANTIATE_TEST_SUITE_P(Scales, PresentGlAtScale, testing::Values(1, 2, 3, 4));

TEST_F(PresentGl, EveryPresentLeavesItsRecordInTheOpenGlPresentRing) {
    const qvtest::RecordersOn recorders; // the presents' records are kept only then
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    // The total is also the index of the next record, so the two presents below land at before and
    // before + 1.
    const uint64_t before = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_blank();
    ASSERT_EQ(gl_renderer_pres_total(), before + 2);
    uint8_t r[36];
    // The record's 16-bit fields have the low byte first.
    auto u16 = [&r](int at) { return int(r[at] | r[at + 1] << 8); };
    ASSERT_EQ(gl_renderer_pres_get(before, r), 1);
    EXPECT_EQ(r[8], 0) << "a VRAM present";
    EXPECT_EQ(std::vector<int>({u16(14), u16(16), u16(18), u16(20)}), std::vector<int>({0, 0, 320, 240}));
    // The destination rectangle: a 4:3 picture fills a 640 x 480 window with no border.
    EXPECT_EQ(std::vector<int>({u16(22), u16(24), u16(26), u16(28)}), std::vector<int>({0, 0, 640, 480}));
    EXPECT_EQ(r[9] | r[10] | r[11] | r[33], 0) << "pixel probes only when asked for";
    ASSERT_EQ(gl_renderer_pres_get(before + 1, r), 1);
    EXPECT_EQ(r[8], 3) << "a blank present";
    EXPECT_EQ(gl_renderer_pres_get(before + 2, r), 0) << "not written yet";
}

TEST_F(PresentGl, NoPresentIsRecordedWhileTheRecordersAreOff) {
    // The test means something only with the recorders off, so it stops here if an earlier test
    // left them on.
    ASSERT_EQ(g_diag_recorders_on, 0);
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    const uint64_t before = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_blank();
    EXPECT_EQ(gl_renderer_pres_total(), before);
    uint8_t r[36];
    EXPECT_EQ(gl_renderer_pres_get(before, r), 0);
}

// The cases form one sequence: each present is judged against what the one before it left, so
// their order cannot be changed. "The same again" is skipped only because "another rectangle" has
// just shown that rectangle.
TEST_F(PresentGl, AFrameIsSkippedOnlyWhenNothingAskedForIt) {
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    int needs = 0;
    // The callback is a plain function pointer and its lambda cannot capture, so it reaches the
    // local counter through this static pointer.
    static int *s_needs;
    s_needs = &needs;
    PresentOverlaySources src{};
    src.needs_present = [] { return *s_needs; };
    present_set_overlay_sources(&src);
    struct Case {
        const char *what;
        // Runs before the present, to make the one change the case is about.
        std::function<void()> before;
        int x, y, w, h;
        bool skipped;
    } cases[] = {
        {"nothing changed", [] {}, 0, 0, 320, 240, true},
        {"drawing under the picture", [] { GL_BACKEND.fill_rect(100, 100, 8, 8, 0x1234); }, 0, 0, 320, 240, false},
        {"drawing beside it", [] { GL_BACKEND.fill_rect(700, 300, 8, 8, 0x1234); }, 0, 0, 320, 240, true},
        {"another rectangle", [] {}, 0, 16, 320, 240, false},
        {"the same again", [] {}, 0, 16, 320, 240, true},
        {"an overlay that needs frames", [&] { needs = 1; }, 0, 16, 320, 240, false},
        {"the overlay done", [&] { needs = 0; }, 0, 16, 320, 240, true},
        // The host's cadence rule: vsync paces the presents when the panel
        // runs at the guest's rate.
        {"vsync pacing the guest's frames", [] { present_cadence().host_refresh_hz = 59.94, apply_present_cadence(); }, 0, 16, 320,
         240, false},
        {"the panel at another rate", [] { present_cadence().host_refresh_hz = 75.0; }, 0, 16, 320, 240, true},
        {"another path in between", [] { gl_renderer_present_blank(); }, 0, 16, 320, 240, false},
        {"a rectangle outside VRAM", [] {}, 2000, 600, 320, 240, false},
        {"outside VRAM, drawn elsewhere", [] { GL_BACKEND.fill_rect(0, 0, 64, 64, 0x4321); }, 2000, 600, 320, 240,
         true},
        {"the window resized", [this] { resize_only(800, 600); }, 2000, 600, 320, 240, false},
        {"the same size again", [] {}, 2000, 600, 320, 240, true},
        {"the window back to its size", [this] { resize_only(640, 480); }, 2000, 600, 320, 240, false},
    };
    // Without this the forced presents after start-up would make the first case swap.
    settle(0, 0, 320, 240);
    for (const Case &c : cases) {
        c.before();
        // Empties the counters after the case's own step, because that step may present as well,
        // as the blank present does.
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
        gl_renderer_present_vram(c.x, c.y, c.w, c.h, 0, 0);
        uint64_t skipped = 0, swapped = 0;
        gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
        EXPECT_EQ(skipped, c.skipped ? 1u : 0u) << c.what;
        EXPECT_EQ(swapped, c.skipped ? 0u : 1u) << c.what;
    }
    // Puts the refresh rate back to 0, so the later presents are not tied to the panel's rate.
    present_cadence().host_refresh_hz = 0;
    // A forced run of presents is never skipped.
    gl_renderer_invalidate_present();
    // Eight presents of an unchanged rectangle all swap, and the forced count read below has then
    // come down to 0.
    for (int i = 0; i < 8; i++) gl_renderer_present_vram(0, 16, 320, 240, 0, 0);
    uint64_t skipped = 0, swapped = 0;
    // Starts at -1, so the 0 expected later must have come from the probe.
    int force = -1;
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, &force);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(swapped, 8u);
    EXPECT_EQ(force, 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 16, 320, 240), 0) << "presents leave what they showed clean";
}

// The expected values are computed here from the grey the window shows with both effects off, so
// the test does not depend on how the 5-bit colour was widened.
TEST_F(PresentGl, GammaAndScanlinesFollowTheirFormulas) {
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    // A flat grey: 5-bit 14 in each channel.
    upload(0, 0, 320, 240, std::vector<uint16_t>(320 * 240, 14 | 14 << 5 | 14 << 10));
    const Picture base = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(base.w, 640);
    const int c0 = base.at(320, 240)[0];
    // The grey must lie well inside the range, so that it can move both up and down without
    // clipping.
    ASSERT_GT(c0, 50);
    ASSERT_LT(c0, 200);

    struct GammaCase {
        float gamma;
    } gammas[] = {{2.2f}, {0.6f}, {3.0f}};
    for (const GammaCase &g : gammas) {
        gl_present_gamma() = g.gamma;
        // The picture in VRAM has not changed, so the present is forced and does not depend on the
        // skip rule noticing the new setting.
        gl_renderer_invalidate_present();
        const Picture p = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
        // With 14 widened by a shift to 112, gamma 2.2 brightens it to about 175 and gamma 0.6
        // darkens it to about 65.
        const double want = 255.0 * std::pow(c0 / 255.0, 1.0 / g.gamma);
        EXPECT_NEAR(p.at(320, 240)[0], want, 1.5) << "gamma " << g.gamma;
    }
    // Back to neutral, because the scanline formula below has no gamma in it.
    gl_present_gamma() = 1.0f;

    struct ScanCase {
        float strength;
    } scans[] = {{0.5f}, {1.0f}};
    for (const ScanCase &sc : scans) {
        gl_renderer_set_scanlines(1, sc.strength);
        gl_renderer_invalidate_present();
        const Picture p = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
        int worst = 0;
        for (int j = 0; j < 480; j++) {
            // v at the row's centre, rows top-down, half-texel inset.
            const double vt = 0.5 / 512, vb = (240 - 0.5) / 512;
            const double v = vt + (vb - vt) * (j + 0.5) / 480;
            // The position within the source line, from 0 to 1. Two window rows fall on each line
            // here, near one quarter and three quarters of it.
            const double ph = v * 512 - std::floor(v * 512);
            const double gate = 1.0; // 480 rows for 240
            // The sine is 1 at a line's centre, which keeps the full colour, and 0 at its edges,
            // which lose the whole strength. At strength 0.5, row 0 has ph = 0.749, a factor of
            // 0.85 and so about 96 from a grey of 112.
            const double want = c0 * (1.0 - sc.strength * gate * (1.0 - std::sin(M_PI * ph)));
            const int d = std::abs(p.at(100, j)[0] - (int)std::lround(want));
            if (d > worst) worst = d;
        }
        EXPECT_LE(worst, 2) << "strength " << sc.strength;
    }
    // At 1:1 or when reducing the gate closes: no scanlines.
    resize(320, 240);
    gl_renderer_set_scanlines(1, 1.0f);
    gl_renderer_invalidate_present();
    const Picture one = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(one.w, 320);
    // Even at full strength each sampled row must keep the plain grey.
    for (int j = 0; j < 240; j += 7) EXPECT_NEAR(one.at(10, j)[0], c0, 1) << "row " << j;
}

// There is room for one pending request: the second takes the place of the first, whose ticket
// then reports failure without a file. The random picture makes a flipped or shifted shot differ
// from the window.
TEST_F(PresentGl, AReplacedScreenshotFailsAndItsReplacementEqualsTheWindow) {
    ASSERT_EQ(start(2), 1);
    resize(800, 600);
    upload(0, 0, 1024, 512, random_words(1024 * 512, 7));
    const std::string a = (tmp.path() / "a.png").string(), b = (tmp.path() / "b.png").string();
    const int ta = present_shot_request(a.c_str());
    const int tb = present_shot_request(b.c_str());
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    EXPECT_EQ(present_shot_result(ta), 0) << "A was never taken";
    EXPECT_EQ(present_shot_result(tb), 1);
    EXPECT_FALSE(fs::exists(a));
    int w = 0, h = 0;
    unsigned char *px = stbi_load(b.c_str(), &w, &h, nullptr, 3);
    ASSERT_NE(px, nullptr);
    const Picture win = drawable(); // llvmpipe's swap copies: the back buffer still holds the frame
    ASSERT_EQ(win.w, w);
    ASSERT_EQ(win.h, h);
    size_t first = 0;
    while (first < win.rgb.size() && px[first] == win.rgb[first]) first++;
    // Reaching the end of the data means that no byte differed. The pixel values in the message
    // are read only if the check fails, when first is still inside both buffers.
    EXPECT_EQ(first, win.rgb.size()) << "first difference at pixel " << first / 3 << ": " << (int)px[first] << " vs "
                                     << (int)win.rgb[first];
    stbi_image_free(px);
}

TEST_F(PresentGl, OverlayImagesAreOpaqueAndClippedToTheDrawable) {
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    gl_renderer_present_blank(); // black; llvmpipe keeps the back buffer across the swap
    const std::vector<uint32_t> red(100 * 10, 0xFFFF0000u); // BGRA bytes: red
    // The image is 100 wide at x = 600 in a 640-wide drawable, so only its first 40 columns can be
    // shown.
    gl_draw_osd_image(red.data(), 100, 10, 100, 10, 600, 5, 640, 480);
    const Picture p = drawable();
    ASSERT_EQ(p.w, 640);
    // Columns 599 and 600 are the two sides of the image's left edge, and 639 is the last column
    // of the drawable.
    for (int x : {0, 599, 600, 639}) {
        const uint8_t *c = p.at(x, 7);
        const bool inside = x >= 600;
        EXPECT_EQ(c[0], inside ? 255 : 0) << x;
        EXPECT_EQ(c[1], 0) << x;
    }
    // The image covers rows 5 to 14, so rows 4 and 15 are the nearest ones outside it.
    EXPECT_EQ(p.at(620, 4)[0], 0) << "above the image";
    EXPECT_EQ(p.at(620, 15)[0], 0) << "below the image";
}

TEST_F(PresentGl, AReplayedPresentDrawsThePayloadsOverlaysNotTheOwners) {
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    // Black VRAM, so any green in the shot comes from the payload's image.
    upload(0, 0, 320, 240, std::vector<uint16_t>(320 * 240, 0));
    static int s_owner_calls;
    // Set by hand because a static keeps its value when the test is run again in the same process.
    s_owner_calls = 0;
    PresentOverlaySources src{};
    // Both callbacks count their calls, so the test sees even a read that would have changed
    // nothing on screen.
    src.osd_image = [](const uint32_t **, int *, int *) {
        s_owner_calls++;
        return 0;
    };
    src.needs_present = [] {
        s_owner_calls++;
        return 0;
    };
    present_set_overlay_sources(&src);
    const std::vector<uint32_t> green(16 * 8, 0xFF00FF00u);
    PresentOverlaySet set{};
    set.image[PRESENT_IMG_OSD] = {green.data(), 16, 8};
    set.needs_present = 1;
    const int32_t values[6] = {0, 0, 320, 240, 0, 0};
    std::vector<uint8_t> payload(present_payload_size(&set));
    ASSERT_EQ(present_payload_write(payload.data(), payload.size(), &set, 6, values), payload.size());
    const Picture p = shot_of([&] { EXPECT_EQ(rth_present_payload(31, payload.data(), payload.size()), 1); });
    EXPECT_EQ(s_owner_calls, 0) << "a replay never reads the host's overlays";
    ASSERT_EQ(p.w, 640);
    // At 480 rows the scale is 1 and the margin 8, so the 16 x 8 image covers x 8 to 23 and y 8 to
    // 15. The checks take its first corner, its last corner and the first column past it.
    EXPECT_EQ(p.at(8, 8)[1], 255) << "the OSD image at the margin (8, 8)";
    EXPECT_EQ(p.at(23, 15)[1], 255);
    EXPECT_EQ(p.at(24, 8)[1], 0);
    EXPECT_EQ(rth_present_payload(33, payload.data(), payload.size()), 0) << "not a present op";
    EXPECT_EQ(rth_present_payload(31, payload.data(), payload.size() - 1), 0) << "a cut payload";
}

TEST_F(PresentGl, ACaptureOutsideVramFallsBackToTheSoftwareRender) {
    ASSERT_EQ(start(2), 1);
    const std::vector<uint16_t> words = random_words(1024 * 512, 11);
    upload(0, 0, 1024, 512, words);
    // Inside VRAM the surface is read: each 1x pixel as a 2 x 2 block. The
    // surface widens 5-bit channels by a shift, the software display by
    // repeating the top bits: they agree in the top five.
    std::vector<uint32_t> one(64 * 32), fast(128 * 64);
    // The software display at 1x is the reference. The second argument is the length of a row in
    // bytes, not in pixels.
    ASSERT_GT(sw_render_display(one.data(), 64 * 4, 100, 50, 64, 32), 0);
    // The hires capture doubles both sides at scale 2 and returns the number of pixels written.
    ASSERT_EQ(gl_renderer_capture_display_hires(fast.data(), 128 * 4, 100, 50, 64, 32), 128 * 64);
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            if ((fast[(size_t)y * 128 + x] & 0xFFF8F8F8u) != ((one[(size_t)(y / 2) * 64 + x / 2] | 0xFF000000u) & 0xFFF8F8F8u))
                wrong++;
    // The mask drops the low three bits, where the two widenings differ: a 5-bit 17 becomes 136 by
    // the shift and 140 with its top bits repeated, and both give 136 once masked.
    EXPECT_EQ(wrong, 0);
    int ow = 0, oh = 0;
    std::vector<uint32_t> packed(128 * 64);
    // This call takes no row length: it packs the rows, is given the buffer's room in pixels, and
    // reports the size it wrote.
    ASSERT_EQ(gl_renderer_read_display_hires(100, 50, 64, 32, packed.data(), 128 * 64, &ow, &oh), 128 * 64);
    EXPECT_EQ(ow, 128);
    EXPECT_EQ(oh, 64);
    EXPECT_EQ(packed, fast);
    // x + w = 1025: the software path renders it.
    std::vector<uint32_t> cap(50 * 16, 0), sw(50 * 16, 0);
    // 1000 + 25 is one column past the 1024 of VRAM, so both buffers must get the same software
    // picture, 50 x 16 at scale 2.
    const int n = gl_renderer_capture_display_hires(cap.data(), 50 * 4, 1000, 0, 25, 8);
    EXPECT_EQ(n, sw_render_display_hires(sw.data(), 50 * 4, 1000, 0, 25, 8));
    EXPECT_EQ(cap, sw);
    // Unlike the capture, this read has no software path and returns 0 for the same rectangle.
    EXPECT_EQ(gl_renderer_read_display_hires(1000, 0, 25, 8, packed.data(), 128 * 64, &ow, &oh), 0);
    // Refusals.
    EXPECT_EQ(gl_renderer_capture_display_hires(cap.data(), 10, 0, 0, 25, 8), 0) << "stride below a row";
    EXPECT_EQ(gl_renderer_capture_display_hires(nullptr, 200, 0, 0, 25, 8), 0);
    // 64 x 32 at scale 2 needs 8192 pixels, and the call is told there is room for 100.
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 64, 32, packed.data(), 100, &ow, &oh), 0) << "no room";
}

TEST_F(PresentGl, TheSwapIntervalAndGapReport) {
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2) << "no context";
    ASSERT_EQ(start(1), 1);
    // A driver need not accept every interval, -1 (late swaps allowed) above all, so the result is
    // compared with what the driver reports and not with the value asked for.
    for (int n : {0, 1, -1}) {
        gl_renderer_set_swap_interval(n);
        // Starts at a value no case sets, so a match shows that the query wrote it.
        int driver = 99;
        ASSERT_TRUE(qv_sdl_gl_get_swap_interval(&driver));
        EXPECT_EQ(gl_renderer_get_swap_interval(), driver) << "the driver's own value after " << n;
    }
    gl_renderer_set_swap_interval(0);
    char json[1024];
    ASSERT_GT(gl_renderer_swap_timing_json(json, sizeof json), 0);
    // Nothing has been presented in this test, so all 64 buckets, the same 0 to 63 that
    // present_swap_gap_bucket returns, must be zero. The text is compared whole and has no outer
    // braces.
    std::string want = "\"measured\":0,\"gap_ms\":[0";
    for (int i = 1; i < 64; i++) want += ",0";
    EXPECT_EQ(std::string(json), want + "]");
    EXPECT_EQ(gl_renderer_swap_timing_json(json, 20), 0) << "a short buffer";
}

} // namespace

namespace {

// Sharp bilinear blends only in a narrow band at each texel's edge, while plain bilinear blends
// all the way between texel centres. Enlarging 16 columns 40 times makes the two easy to tell
// apart.
TEST_F(PresentGl, SharpBilinearKeepsTexelInteriorsFlat) {
    ASSERT_EQ(start(1), 1);
    resize(640, 480);
    // 16 columns of distinct colours, 40 window pixels each.
    std::vector<uint32_t> pic(16 * 240);
    // Red rises by 16 a column while green falls, so the red value alone tells which column a
    // window pixel came from.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 16; x++) pic[(size_t)y * 16 + x] = 0xFF000000u | (uint32_t)(x * 16) << 16 | (uint32_t)(255 - x * 16) << 8;
    struct Case {
        int filter;
        bool flat;
    } cases[] = {{2, true}, {1, false}};
    for (const Case &c : cases) {
        gl_renderer_set_fmv_filter(c.filter);
        const Picture p = shot_of([&] { gl_renderer_present(pic.data(), 16, 240, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
        ASSERT_EQ(p.w, 640);
        int off_interior = 0;
        for (int X = 0; X < 640; X++) {
            const int k = X / 40, in = X % 40;
            // Leaves out two pixels at each side of a column; the other 36 must have the column's
            // exact red when the filter is sharp.
            if (in < 2 || in > 37) continue; // the band at each edge
            if (p.at(X, 240)[0] != k * 16) off_interior++;
        }
        if (c.flat) {
            EXPECT_EQ(off_interior, 0) << "sharp bilinear";
        } else {
            // Of the 16 x 36 = 576 pixels compared, more than 100 must be off, which shows that
            // the filter setting really changes the picture.
            EXPECT_GT(off_interior, 100) << "plain bilinear ramps across each texel";
        }
    }
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), 0u) << "no chroma smoothing without a 24-bit picture";
}

struct BurstCase {
    const char *env;
    // How many files the request should leave, which is also how many presents it takes to finish.
    int files;
};
class PresentGlBurst : public PresentGl, public testing::WithParamInterface<BurstCase> {};

// The burst count is read when the environment is read anew (each case).
TEST_P(PresentGlBurst, ABurstWritesEachFrameUnderItsIndexKindAndNumber) {
    const BurstCase &c = GetParam();
    // Set before start, so the count is in place when the environment is read.
    setenv("PSX_PRESENT_SHOT_BURST", c.env, 1);
    ASSERT_EQ(start(1), 1);
    resize(64, 48);
    const std::string base = (tmp.path() / "burst").string();
    const uint32_t seq = present_shot_seq();
    const int ticket = present_shot_request(base.c_str());
    // Four presents for at most three frames: the extra ones must add no file.
    for (int i = 0; i < 4; i++) {
        if (i < c.files) {
            // -1 means still pending. It is checked before each present, so the ticket may settle
            // only with the last frame of the burst.
            EXPECT_EQ(present_shot_result(ticket), -1) << c.env << " frame " << i;
        }
        gl_renderer_present_blank();
    }
    EXPECT_EQ(present_shot_result(ticket), 1) << c.env;
    EXPECT_EQ(present_shot_seq(), seq + 1) << "one request, one result";
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order; sorting puts the frames in the order of the index
    // in their names.
    std::sort(names.begin(), names.end());
    ASSERT_EQ((int)names.size(), c.files) << c.env;
    if (c.files == 1) {
        // A single shot goes to the requested path as it stands, with no index and no extension
        // added.
        EXPECT_EQ(names[0], "burst") << "a negative count takes single shots";
        return;
    }
    for (int i = 0; i < c.files; i++) {
        // rfind with position 0 tests only the start of the name, because what follows the frame
        // letter is not fixed here.
        EXPECT_EQ(names[(size_t)i].rfind("burst_0" + std::to_string(i) + "_r_f", 0), 0u) << names[(size_t)i];
        int w = 0, h = 0;
        unsigned char *px = stbi_load((tmp.path() / names[(size_t)i]).c_str(), &w, &h, nullptr, 3);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        stbi_image_free(px);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, PresentGlBurst, testing::Values(BurstCase{"3", 3}, BurstCase{"-2", 1}),
                         [](const testing::TestParamInfo<BurstCase> &i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // "-2" case cannot put its value in its name.
                             return i.param.files > 1 ? std::string("Burst") + i.param.env : std::string("Negative");
                         });

} // namespace

namespace {

// A guest program draws a frame through the software renderer; its VRAM
// handed to the OpenGL backend and presented must show render_display's
// picture, each window pixel the source pixel the nearest mapping picks.
TEST_F(PresentGl, AGuestFramePresentedThroughGlIsTheDisplayScaledByNearest) {
    CPUState cpu{};
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &cpu);
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("gpu_present"), &err)) << err;
    const QvGuestRun run = qv_guest_run(&cpu, 60);
    ASSERT_TRUE(run.finished) << run.error;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The buffers and the mapping below are sized for 320 x 240, so any other display mode stops
    // the test here.
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.picture_height, 240);
    std::vector<uint32_t> want((size_t)320 * 240);
    // The reference picture and the copy of VRAM are both taken before the OpenGL backend starts,
    // so they come from the software renderer.
    ASSERT_GT(gr_render_display(want.data(), 320 * 4, d.x, d.y, 320, 240), 0);
    std::vector<uint16_t> frame((size_t)kW * kH);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) frame[(size_t)y * kW + x] = gpu_vram_peek((uint32_t)x, (uint32_t)y);

    ASSERT_EQ(start(2), 1);
    resize(1280, 1024);
    // The whole of VRAM is handed over, so the display's own x and y stay valid in the present
    // below.
    upload(0, 0, kW, kH, frame);
    const Picture p = shot_of([&] { gl_renderer_present_vram(d.x, d.y, 320, 240, 0, 0); });
    ASSERT_EQ(p.w, 1280);
    int wrong = 0, checked = 0;
    // Only the picture's rows: 4:3 in 1280 x 1024 leaves 32 rows of border above and below.
    for (int Y = 32; Y < 992; Y++)
        for (int X = 0; X < 1280; X++) {
            const int sx = source_pixel(0, 320, 1280, X, 2), sy = source_pixel(0, 240, 960, Y - 32, 2);
            if (sx < 0 || sy < 0) continue;
            checked++;
            // Only the reference is masked. The OpenGL surface widens by a shift, so its low three
            // bits are expected to be 0, and a stray bit there counts as wrong.
            const uint32_t w = want[(size_t)sy * 320 + sx] & 0xF8F8F8u; // the top five bits of each channel
            const uint8_t *c = p.at(X, Y);
            const uint32_t got = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            if (got != w && wrong++ < 4) ADD_FAILURE() << X << "," << Y << std::hex << " got " << got << " want " << w;
        }
    EXPECT_EQ(wrong, 0) << "of " << checked;
    // The picture has 1280 x 960 = 1228800 pixels, so at most a small share may have been left out
    // as lying on texel edges.
    EXPECT_GT(checked, 1200000);
}

} // namespace
