// The internal-resolution rule, the session's request, the live change and
// the video-settings record with its restart bits and settings.toml.
#include <gtest/gtest.h>

#include <string>

#include "config/user_settings.h"
#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "support/test_support.h"
#include "support/video_fake_ports.h"
#include "video/smooth60.h"
#include "video/video_session.h"
#include "video/video_settings.h"

namespace {

using qvtest::VideoPortsTest;

TEST(InternalResolution, a_request_resolves_to_the_integer_scale) {
    // The wanted lines are the request, or the display height for -1, cut to the cap, multiplied
    // by ss / 1000 and divided by ref, rounded up and held between 1 and max. For 720 at ss 2000
    // that is 1440 / 240 = 6. Requests of -104, -108 and -132 name the scales 4, 8 and 32
    // directly, and max still limits them.
    struct Case {
        int request, ref, display, max, ss, cap, scale;
    } cases[] = {
        {1080, 240, 0, 32, 1000, 0, 5},     // ceil(1080 / 240)
        {1080, 240, 0, 4, 1000, 0, 4},      // limited by the renderer
        {-1, 240, 2160, 32, 1000, 1440, 6}, // match display, capped at 1440 lines
        {-1, 240, 2160, 32, 1000, 0, 9},
        {-1, 240, 2160, 32, 1000, 1, 1},    // a cap of one line is native
        {720, 240, 0, 32, 2000, 0, 6},      // supersampled target 1440
        {-104, 240, 0, 32, 4000, 0, 4},     // presets ignore supersampling
        {-108, 240, 0, 4, 1000, 0, 4},
        {-132, 240, 0, 32, 1000, 0, 32},
        {1, 240, 2160, 32, 1000, 0, 1},
        {-2, 240, 2160, 32, 1000, 0, 1},
        {0, 240, 2160, 32, 3000, 0, 1},
        {8640, 240, 0, 32, 4000, 0, 32},    // 34,560 lines, then the maximum
        {8640, 0, 0, 16, 4000, 0, 16},      // without reference lines: the maximum at once
        {240, 0, 0, 32, 1000, 0, 1},        // 240 reference lines by default
        {-1, 240, 0, 32, 2000, 0, 1},       // supersampling an unknown display
        {-1, 240, 1080, 32, 1500, 0, 7},    // ceil(1620 / 240)
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(c.request, c.ref, c.display, c.max, c.ss, c.cap), c.scale)
            << c.request << " ss " << c.ss << " cap " << c.cap;
}

using VideoSettings = VideoPortsTest;

TEST_F(VideoSettings, the_request_in_force_is_the_environment_then_the_mod_then_the_configuration) {
    video_request()->internal_res = 720;
    EXPECT_EQ(effective_internal_resolution(), 720);
    // The three sources are set from the weakest to the strongest and none is cleared, so each
    // expectation also shows that the newer source hides the older ones.
    fake.mod_ir = -2;
    EXPECT_EQ(effective_internal_resolution(), -1) << "auto reads as match display";
    video_request()->internal_res_env = -104;
    EXPECT_EQ(effective_internal_resolution(), -104);
    // Renderer 0 allows a scale of up to 4, and the -104 still in force asks for just that. The
    // display height of 2160 passed here plays no part, since a preset names its scale itself.
    present_cadence().video_renderer = 0;
    apply_internal_resolution(2160);
    EXPECT_EQ(sw_present().video_scale, 4);
}

TEST_F(VideoSettings, the_session_request_follows_the_built_in_mods_or_the_game_description) {
    // These are the game description's values. They show through only in the second row, where the
    // mod is on but requests 0; with the mod off the request is 1, which is native. The scale of 3
    // is taken over in each row, whatever the mod says.
    video_title_settings()->resolution = {-2, 1};
    video_title_settings()->scale = 3;
    struct Case {
        int on, request, ir, dynres;
        const char *line;
    } cases[] = {
        {0, 0, 1, 0, ""},
        {1, 0, -2, 1, ""},
        {1, 2160, 2160, 0, "quorvalen: host enhancements: Internal Resolution 4K\n"},
        {1, -2, -2, 1, "quorvalen: host enhancements: Internal Resolution Auto\n"},
    };
    for (const Case &c : cases) {
        fake.enh.internal_resolution_on = c.on;
        fake.enh.internal_resolution = c.request;
        ::testing::internal::CaptureStdout();
        session_internal_resolution();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(video_request()->internal_res, c.ir);
        EXPECT_EQ(video_request()->dynres, c.dynres);
        EXPECT_EQ(sw_present().video_scale, 3);
    }
}

TEST_F(VideoSettings, a_live_change_the_renderer_takes_is_applied_and_recorded) {
    present_cadence().video_renderer = 1;
    video_request()->internal_res = -102;
    sw_present().video_scale = 2;
    PsxHostVideoSettings boot{};
    // This read comes before the change, while the scale is still 2. The read at the end must
    // report the same 2, although the scale in use is 5 by then.
    psx_video_current(&boot);
    EXPECT_EQ(boot.scale, 2);
    ::testing::internal::CaptureStdout();
    // 1080 lines over 240 give the scale 5 that the renderer is asked for. The last argument, a
    // supersampling of 0, is recorded as 1000, meaning none.
    EXPECT_TRUE(video_resolution_apply_live(1080, 0, 0));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("quorvalen: internal scale 5x (live)"), std::string::npos);
    EXPECT_EQ(fake.live_asks, std::vector<int>{5});
    EXPECT_EQ(sw_present().video_scale, 5);
    // The flag for a failed change starts at 1, so reading 0 afterwards proves that the call wrote
    // it.
    int ir = 0, ss = 0, capable = 0, failed = 1;
    psx_video_resolution_applied(&ir, &ss, &capable, &failed);
    EXPECT_EQ(ir, 1080);
    EXPECT_EQ(ss, 1000);
    EXPECT_EQ(capable, 1);
    EXPECT_EQ(failed, 0);
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    EXPECT_EQ(now.scale, 2) << "the boot scale is reported after a live change";
    EXPECT_EQ(now.internal_resolution, 1080);
}

TEST_F(VideoSettings, a_live_change_that_cannot_be_made_keeps_the_scale_and_the_applied_request) {
    video_request()->internal_res = -102;
    sw_present().video_scale = 2;
    PsxHostVideoSettings boot{};
    psx_video_current(&boot);
    // Both kinds of refusal must end alike: the scale stays 2, the applied request stays -102 and
    // the failure is flagged. The loop does not reset anything in between, so the second round
    // also shows that the first left no trace in the scale or the applied request.
    for (int refused_by : {0, 1}) {
        fake.live_capable = refused_by; // 0: not capable; 1: capable, but the renderer answers 0
        fake.live_answer = 0;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(video_resolution_apply_live(2160, 0, 2000));
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("needs a relaunch"), std::string::npos);
        EXPECT_EQ(sw_present().video_scale, 2);
        int ir = 0, failed = 0;
        // Callers may pass null for the values they do not want.
        psx_video_resolution_applied(&ir, nullptr, nullptr, &failed);
        EXPECT_EQ(ir, -102);
        EXPECT_EQ(failed, 1);
    }
    // The relaunch is then due: the applied resolution differs from the wanted one.
    PsxHostVideoSettings w = boot;
    w.internal_resolution = 2160;
    testing::internal::CaptureStdout();
    // Only the resolution bit is compared, because the call may report other restart bits in the
    // same mask.
    EXPECT_EQ(psx_video_apply_live(&w) & PSX_VIDEO_RESTART_RESOLUTION, unsigned(PSX_VIDEO_RESTART_RESOLUTION));
    testing::internal::GetCapturedStdout();
}

TEST_F(VideoSettings, under_netplay_only_fullscreen_changes_live) {
    video_request()->internal_res = -102;
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    fake.netplay = 1;
    struct Case {
        int fullscreen, ir, frame_gen;
        unsigned netplay_bit;
    } cases[] = {{1, cur.internal_resolution, 0, 0}, {0, 720, 0, 8}, {2, cur.internal_resolution, 1, 8}};
    for (const Case &c : cases) {
        // Each row starts from the current settings and changes fullscreen plus at most one other
        // field. Bit 8 therefore marks exactly the rows whose other field was held back, and the
        // empty request lists show that neither the resolution nor frame generation reached the
        // host.
        PsxHostVideoSettings w = cur;
        w.fullscreen = c.fullscreen;
        w.internal_resolution = c.ir;
        w.frame_generation = c.frame_gen;
        const unsigned bits = psx_video_apply_live(&w);
        EXPECT_EQ(bits & 8, c.netplay_bit);
        EXPECT_EQ(fake.fullscreen, c.fullscreen);
        EXPECT_TRUE(fake.live_asks.empty());
        EXPECT_TRUE(fake.frame_gen.empty());
    }
    // One cadence change per row: the fullscreen part goes through even when the rest of the
    // request is refused.
    EXPECT_EQ(fake.cadence_changes, 3);
}

class VideoSettingsFile : public VideoPortsTest {
protected:
    qvtest::TempDir tmp;
};

TEST_F(VideoSettingsFile, a_live_change_keeps_settings_toml_up_to_date) {
    const auto file = tmp.file("settings.toml");
    video_settings_set_user_file(file);
    PsxHostVideoSettings w{};
    psx_video_current(&w);
    w.fullscreen = 2;
    w.renderer = 0;
    w.render_thread = 1;
    psx_video_apply_live(&w);
    // The file is read back through the normal loader, so the test covers what the next start
    // would see and not just the bytes written.
    const QuorvalenV4::UserSettings s = QuorvalenV4::load_user_settings(file);
    EXPECT_FALSE(s.syntax_error);
    EXPECT_TRUE(s.has_fullscreen);
    EXPECT_EQ(s.fullscreen, 2);
    EXPECT_EQ(s.renderer, 0);
    EXPECT_TRUE(s.render_thread);
}

TEST_F(VideoSettingsFile, a_settings_file_that_cannot_be_read_is_left_byte_identical) {
    // The section header has no closing bracket and the key has two equals signs, so the text does
    // not parse as TOML. Saving over it would destroy whatever the user had typed, which is why
    // the bytes must come back unchanged.
    const std::vector<uint8_t> broken = {'[', 'v', 'i', 'd', 'e', 'o', '\n', 'r', 'e', 'n', '=', '=', '\n'};
    const auto file = tmp.write("settings.toml", broken);
    video_settings_set_user_file(file);
    PsxHostVideoSettings w{};
    psx_video_current(&w);
    w.fullscreen = 1;
    qvtest::StderrCapture err;
    psx_video_apply_live(&w);
    const std::string text = err.take();
    EXPECT_EQ(qvtest::read_file(file), broken);
    EXPECT_NE(text.find("video settings not saved to"), std::string::npos);
    EXPECT_NE(text.find("settings.toml"), std::string::npos);
    EXPECT_EQ(fake.fullscreen, 1) << "the live change itself stays";
}

} // namespace

namespace {

TEST_F(VideoSettings, the_session_scale_follows_the_configured_request_and_the_renderer) {
    struct Case {
        int request, renderer, scale;
    } cases[] = {{1080, 1, 5}, {1080, 0, 4}, {-1, 1, 5}, {0, 1, 1}, {-106, 0, 4}};
    // The reference is 240 lines: 1080 gives 4.5, rounded up to 5, and renderer 0 limits that to
    // 4. Match display reaches the same 5 through the fake display height, and -106 asks for 6 and
    // gets 4.
    for (const Case &c : cases) {
        QuorvalenV4::HostVideoConfig v;
        v.internal_resolution = c.request;
        QuorvalenV4::video_session_configure(v, {});
        fake.display_h = 1080;
        EXPECT_EQ(QuorvalenV4::video_session_scale(c.renderer), c.scale) << c.request << " on " << c.renderer;
        EXPECT_EQ(video_request()->requested_scale, c.scale);
    }
    // The renderer choice and the smoothing switch are global and outlive this test, so they are
    // put back for the tests that follow.
    present_cadence().video_renderer = 0;
    psx_smooth_60fps_set(0);
}

} // namespace
