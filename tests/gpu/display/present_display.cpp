// The software present under Xvfb: a picture drawn by a guest program
// through GP0 reaches the window pixel for pixel, blank displays present
// once per stretch, and slow presents switch vsync off.
#include <stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "guest_harness.h"
#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "present/present_shot.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path dir;
    Scratch() {
        char tmpl[] = "/tmp/qv_display_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

class PresentDisplay : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        sw_present().video_aa = 0; // nearest: the window shows whole source pixels
        sw_present().video_scale = 1;
        // No pacing waits: the tests do not measure time.
        present_cadence().frame_period_ms = present_cadence().guest_frame_period_ms = 0;
        present_cadence().mod_native_vblank_rate = 1;
    }
    // One VBlank's host frame with a screenshot of its present; the
    // picture (RGB rows) or empty when nothing was presented.
    std::vector<uint8_t> vblank_shot(int *w, int *h) {
        const std::string path = (scratch.dir / "shot.png").string();
        fs::remove(path);
        const int ticket = present_shot_request(path.c_str());
        sdl_vblank_present();
        const int result = present_shot_result(ticket);
        if (result == -1) return {}; // nothing presented: the request waits
        EXPECT_EQ(result, 1);
        unsigned char *px = stbi_load(path.c_str(), w, h, nullptr, 3);
        if (!px) return {};
        std::vector<uint8_t> out(px, px + (size_t)*w * *h * 3);
        stbi_image_free(px);
        return out;
    }
    Scratch scratch;
};

TEST_F(PresentDisplay, AGuestPictureReachesTheWindowAsTheDisplayScaledByNearest) {
    CPUState cpu{};
    std::string err;
    const std::string bios = (scratch.dir / "bios.bin").string();
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &cpu);
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("gpu_present"), &err)) << err;
    const QvGuestRun run = qv_guest_run(&cpu, 60);
    ASSERT_TRUE(run.finished) << run.error;

    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.disabled, 0);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.picture_height, 240);
    std::vector<uint32_t> want((size_t)320 * 240);
    ASSERT_GT(gr_render_display(want.data(), 320 * 4, d.x, d.y, 320, 240), 0);

    ASSERT_NE(open_window(), nullptr);
    ASSERT_EQ(sw_present_session_setup(host_window().window, 0), 0);
    int w = 0, h = 0;
    const std::vector<uint8_t> got = vblank_shot(&w, &h);
    ASSERT_FALSE(got.empty()) << "nothing presented";
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Each window pixel is its display pixel: the VRAM colour's 5-bit
    // channels widened by a shift of 3, which are the top five bits of
    // the render_display readout.
    int mismatches = 0;
    for (int y = 0; y < 480 && mismatches < 8; y++)
        for (int x = 0; x < 640 && mismatches < 8; x++) {
            const uint16_t c = gpu_vram_peek((uint32_t)(d.x + x / 2), (uint32_t)(d.y + y / 2));
            const uint32_t vram_rgb = (uint32_t)(c & 31) << 19 | (uint32_t)((c >> 5) & 31) << 11 | (uint32_t)((c >> 10) & 31) << 3;
            const uint32_t readout = want[(size_t)(y / 2) * 320 + x / 2] & 0xF8F8F8u;
            const uint8_t *q = &got[((size_t)y * 640 + x) * 3];
            const uint32_t rgb = (uint32_t)q[0] << 16 | (uint32_t)q[1] << 8 | q[2];
            if (rgb != vram_rgb || rgb != readout) {
                ADD_FAILURE() << "window pixel " << x << "," << y << " is " << std::hex << rgb << ", VRAM " << vram_rgb
                              << ", readout " << readout;
                mismatches++;
            }
        }
    EXPECT_TRUE(sw_present().hold_valid);
    EXPECT_EQ(sw_present().hold_dst.w, 640.0f);
    EXPECT_EQ(sw_present().hold_dst.h, 480.0f);
}

TEST_F(PresentDisplay, ADisabledDisplayPresentsOneBlackFramePerStretchAndOneMoreAfterALoad) {
    gpu_init(); // display off after reset
    ASSERT_NE(open_window(), nullptr);
    ASSERT_EQ(sw_present_session_setup(host_window().window, 0), 0);
    int w = 0, h = 0;
    const std::vector<uint8_t> first = vblank_shot(&w, &h);
    ASSERT_FALSE(first.empty()) << "the first disabled VBlank presents";
    for (uint8_t v : first) ASSERT_EQ(v, 0) << "a blank present is black";
    EXPECT_TRUE(vblank_shot(&w, &h).empty()) << "the stretch presents only once";
    depth24_cutover_after_load(0);
    EXPECT_FALSE(vblank_shot(&w, &h).empty()) << "after a load one more";
    EXPECT_TRUE(vblank_shot(&w, &h).empty());
}

TEST_F(PresentDisplay, TheThirdPresentSlowerThanAQuarterSecondSwitchesVsyncOff) {
    ASSERT_NE(open_window(), nullptr);
    ASSERT_EQ(sw_present_session_setup(host_window().window, 1), 0);
    sw_present().slow_count = 0;
    present_cadence().present_vsync_disabled = 0;
    const uint64_t f = 1000000; // ticks a second
    sw_present_slow_rule(0, 250000, f); // exactly 250 ms: not slow
    EXPECT_EQ(sw_present().slow_count, 0u);
    sw_present_slow_rule(500, 100, f); // a clock that went back: ignored
    sw_present_slow_rule(0, 300000, 0); // no frequency: ignored
    EXPECT_EQ(sw_present().slow_count, 0u);
    sw_present_slow_rule(0, 251000, f);
    sw_present_slow_rule(0, 251000, f);
    EXPECT_EQ(present_cadence().present_vsync_disabled, 0);
    sw_present_slow_rule(0, 251000, f);
    EXPECT_EQ(sw_present().slow_count, 3u);
    EXPECT_EQ(present_cadence().present_vsync_disabled, 1);
    sw_present_slow_rule(0, 900000, f);
    EXPECT_EQ(sw_present().slow_count, 3u) << "the rule stops once vsync is off";
}

TEST_F(PresentDisplay, AScreenshotToAFolderThatDoesNotExistReportsFailure) {
    ASSERT_NE(open_window(), nullptr);
    ASSERT_EQ(sw_present_session_setup(host_window().window, 0), 0);
    gpu_init();
    const uint32_t seq = present_shot_seq();
    const int ticket = present_shot_request((scratch.dir / "missing" / "shot.png").c_str());
    sdl_vblank_present();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0u);
    EXPECT_EQ(present_shot_result(ticket), 0);
}

} // namespace
