// The display aspect and widescreen projection, the host look merge and the
// mod video setters with their ranges and lines.
#include <gtest/gtest.h>

#include <string>

#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "support/test_support.h"
#include "support/video_fake_ports.h"
#include "support/ws_engine.h"
#include "video/host_look.h"
#include "video/present_telemetry.h"
#include "widescreen/ws_present.h"

namespace {

using HostLook = qvtest::VideoPortsTest;

// What one call returned and what it printed on each stream, so a test can check a setter's answer
// and its message together.
struct Said {
    int ok;
    std::string out, err;
};

// Runs f with both standard streams captured. f must return something that converts to int, and it
// must not capture a stream itself, since GoogleTest allows one capture per stream at a time. Both
// captures end before the return, so a failed expectation in the caller prints normally.
template <typename F> Said said(F f) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int ok = f();
    std::string out = ::testing::internal::GetCapturedStdout();
    return {ok, out, ::testing::internal::GetCapturedStderr()};
}

// Both terms must lie in 1..99 and the ratio may not fall below 4:3. So 99:99 is refused although
// its terms are in range, because 1:1 is narrower than 4:3, while 100:9 is refused for its
// numerator alone.
TEST_F(HostLook, fixed_display_aspects_are_1_to_99_and_no_narrower_than_4_3) {
    struct Case {
        unsigned num, den;
        int ok;
    } cases[] = {{4, 3, 1}, {16, 9, 1}, {99, 99, 0}, {3, 4, 0}, {100, 9, 0}, {0, 3, 0}, {21, 9, 1}};
    for (const Case &c : cases) {
        // Each case starts from an adaptive 4:3 view, so that a success and a refusal leave
        // different state. For the accepted 4:3 case the aspect already matches, and the cleared
        // adaptive flag is the sign that the call took effect.
        host_frame().ws_adaptive_view = 1;
        sw_present().aspect_num = 4;
        sw_present().aspect_den = 3;
        const Said s = said([&] { return psx_mod_set_fixed_display_aspect(c.num, c.den); });
        EXPECT_EQ(s.ok, c.ok) << c.num << ":" << c.den;
        const std::string tail = std::to_string(c.num) + ":" + std::to_string(c.den) + "\n";
        if (c.ok) {
            EXPECT_EQ(s.out, "quorvalen: mod selected fixed display aspect " + tail);
            EXPECT_EQ(host_frame().ws_adaptive_view, 0);
            // Packs both terms into one number, so 16:9 compares as 16009. No two accepted aspects
            // can collide, because the denominator stays below 1000.
            EXPECT_EQ(sw_present().aspect_num * 1000 + sw_present().aspect_den, int(c.num * 1000 + c.den));
        } else {
            EXPECT_EQ(s.err, "quorvalen: mod rejected invalid display aspect " + tail);
            EXPECT_EQ(host_frame().ws_adaptive_view, 1) << "a refusal changes nothing";
            EXPECT_EQ(sw_present().aspect_num, 4);
        }
    }
}

// 0:0 is a valid request meaning no upper limit, but a single zero term, as in 0:9, is refused.
TEST_F(HostLook, adaptive_aspects_take_a_limit_or_none) {
    Said s = said([] { return psx_mod_set_adaptive_display_aspect(0, 0); });
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.out, "quorvalen: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect "
                     "limit)\n");
    EXPECT_EQ(host_frame().ws_adaptive_view, 1);
    s = said([] { return psx_mod_set_adaptive_display_aspect(21, 9); });
    EXPECT_EQ(s.out, "quorvalen: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n");
    s = said([] { return psx_mod_set_adaptive_display_aspect(0, 9); });
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(s.err, "quorvalen: mod rejected invalid adaptive display aspect 0:9\n");
    // The limit of the accepted 21:9 call is still in force after the refused 0:9 call.
    EXPECT_EQ(ws_config.adaptive_max_num, 21);
}

// The function takes all its input as arguments, so no fixture is needed. 2560x1080 is wider than
// 16:9 and is held to that limit, but with a limit of 0:0 it gives its own shape, divided by the
// common factor 40 to 64:27. 1440x1000 is 1.44, between 4:3 and 16:9, so it passes as 36:25.
TEST(AdaptiveView, the_window_shape_picks_the_aspect_within_the_limit) {
    struct Case {
        int w, h, max_num, max_den, num, den;
    } cases[] = {
        {1920, 1080, 16, 9, 16, 9}, {2560, 1080, 16, 9, 16, 9}, {2560, 1080, 0, 0, 64, 27},
        {1024, 768, 16, 9, 4, 3},   {1440, 1000, 16, 9, 36, 25},
    };
    for (const Case &c : cases) {
        int num = 0, den = 0;
        adaptive_view_aspect(c.w, c.h, c.max_num, c.max_den, &num, &den);
        EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
    }
}

// Walks one projection through its states in order: held at 4:3 before the start, 16:9 on the GTE,
// unchanged, native wide, and a scaled field of view. Each step builds on the state the last one
// left, so the steps can't be reordered freely.
TEST_F(HostLook, the_projection_stays_4_3_until_the_game_proper_starts) {
    sw_present().aspect_num = 16;
    sw_present().aspect_den = 9;
    host_frame().ws_engaged = 1;
    fake.started = 0;
    refresh_widescreen_projection();
    // The refresh itself drops the engaged flag when the game has not started, which is why the
    // test has to set it again further down.
    EXPECT_EQ(host_frame().ws_engaged, 0);
    ASSERT_EQ(fake.ws.size(), 1u);
    EXPECT_EQ(fake.ws[0].mode, 0);
    EXPECT_EQ(fake.gte_aspect.back(), std::make_pair(4, 3));
    // The VBlank frame engages widescreen once the game has started.
    fake.started = 1;
    host_frame().ws_engaged = 1;
    // -1 is none of the modes 0, 1 and 2 seen here, so the next refresh can't take the projection
    // for one already applied.
    host_frame().ws_projection_mode = -1;
    refresh_widescreen_projection();
    EXPECT_EQ(fake.ws.back().mode, 1);
    EXPECT_EQ(fake.gte_aspect.back(), std::make_pair(16, 9));
    // The count of configure calls is kept so that the second refresh can be shown to add none.
    const size_t applied = fake.ws.size();
    refresh_widescreen_projection();
    EXPECT_EQ(fake.ws.size(), applied) << "an unchanged projection is not applied again";
    // Native wide widens the scene in the engine and keeps the GTE at 4:3.
    psx_ws_set_native_wide(1);
    // No refresh is called in between: the native wide setter pushes the new mode by itself.
    EXPECT_EQ(fake.ws.back().mode, 2);
    EXPECT_EQ(fake.gte_aspect.back(), std::make_pair(4, 3));
    // A field-of-view scale goes to the GTE in thousandths.
    host_look()->fov_scale = 1.25;
    // The scale is a plain field with no setter, so it reaches the GTE only at a refresh. 1.25
    // arrives as 1250 over a base of 1000.
    refresh_widescreen_projection();
    EXPECT_EQ(fake.fov.back(), std::make_pair(1000, 1250));
}

// The fakes stand in for everything but the widescreen engine: the
// projection push and the presented-frame snapshot go through the default
// ports to the engine itself.
TEST_F(HostLook, the_default_ports_carry_the_projection_into_the_widescreen_engine) {
    // Starts from the full set of fakes and swaps in the default widescreen calls, so the start of
    // the game and the GTE stay under the test's control while the engine's own state is what gets
    // checked.
    VideoPorts p = qvtest::fake_video_ports();
    const VideoPorts &real = *video_default_ports();
    p.ws_configure = real.ws_configure;
    p.ws_local_view_only = real.ws_local_view_only;
    p.ws_vertical_split = real.ws_vertical_split;
    p.ws_set_netplay_local_viewport = real.ws_set_netplay_local_viewport;
    p.ws_debug = real.ws_debug;
    *video_ports() = p;
    // The engine keeps global state that the fakes don't cover, so it is reset here and again at
    // the end, to keep this test from leaking into others.
    wstest::reset();
    wstest::display_320();
    gpu_ws_set_full_2d(1); // the engine's gate opens without scene evidence
    s_frame_count = 100;
    // An arbitrary anchor that is looked for in the engine's configuration below, to show that the
    // look's address travels with the projection.
    host_look()->ws_anchor_addr = 0x800D0000u;
    sw_present().aspect_num = 16;
    sw_present().aspect_den = 9;

    // Before the game proper the engine is put back to plain 4:3.
    gpu_ws_configure(16, 9, 0, 0, 1);
    host_frame().ws_engaged = 1;
    fake.started = 0;
    refresh_widescreen_projection();
    EXPECT_EQ(ws_config.mode, 0);
    // Equal terms mean a horizontal scale of one. The ratio is compared, not fixed values, since
    // any equal pair leaves the scene unsqueezed.
    EXPECT_EQ(ws_config.xnum, ws_config.xden);
    EXPECT_EQ(ws_active(), 0);

    // 16:9 after game start squeezes the scene by 3:4 in screen mode.
    fake.started = 1;
    host_frame().ws_engaged = 1;
    host_frame().ws_projection_mode = -1;
    refresh_widescreen_projection();
    EXPECT_EQ(ws_config.mode, 1);
    // The squeeze is 4:3 divided by 16:9, that is 36/48, or 3:4 in lowest terms.
    EXPECT_EQ(ws_config.xnum, 3);
    EXPECT_EQ(ws_config.xden, 4);
    EXPECT_EQ(ws_config.num, 16);
    EXPECT_EQ(ws_config.den, 9);
    EXPECT_EQ(ws_config.anchor_addr, 0x800D0000u);
    EXPECT_EQ(ws_active(), 1);

    // Native wide widens by margins; the presented frame records the
    // engine's extra width (53 pixels a side on a 320-pixel display).
    psx_ws_set_native_wide(1);
    EXPECT_EQ(ws_config.mode, 2);
    EXPECT_EQ(ws_config.xnum, ws_config.xden);
    ASSERT_EQ(ws_native_wide_active(), 1);
    const qvtest::RecordersOn recorders; // the present ring records only then
    // The total before the commit is the index the next record will get, so it is read first and
    // used to fetch that record.
    const uint64_t seq = present_ring_total();
    present_ring_commit(2, 320, 240, 320 + ws_nw_extra());
    PresentRingRecord r{};
    ASSERT_TRUE(present_ring_get(seq, &r));
    // 320 pixels at 4:3 become about 426 at 16:9, so the extra width is 106, twice the 53 of one
    // side.
    EXPECT_EQ(r.native_wide_extra, 106);
    EXPECT_EQ(r.ws_native43, 0);

    // The engine's local-view-only switch keeps a screen-mode aspect 4:3.
    psx_ws_set_native_wide(0);
    // Native wide is turned off first so that the screen mode is the one being suppressed, and the
    // remembered mode is then cleared to make the refresh apply again.
    gpu_ws_set_local_view_only(1);
    host_frame().ws_projection_mode = -1;
    refresh_widescreen_projection();
    EXPECT_EQ(ws_config.mode, 0);
    // The requested aspect is still recorded although the mode is 0, so the switch suppresses the
    // widening and not the request.
    EXPECT_EQ(ws_config.num, 16);
    wstest::reset();
}

// The game is marked started and widescreen engaged beforehand, because otherwise the projection
// would be held at 4:3 and mode 1 would not appear.
TEST_F(HostLook, the_debug_aspect_reaches_the_renderer_and_the_projection) {
    fake.started = 1;
    host_frame().ws_engaged = 1;
    sw_present().video_scale = 2;
    const Said s = said([] { return psx_debug_display_aspect(16, 9, 0); });
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(fake.aspects, std::vector<int>{1609});
    // Integer arithmetic: 16 * 2 * 480 / 9 is 15360 / 9, which truncates to 1706. Dividing earlier
    // would give another width.
    EXPECT_EQ(sw_present().logical_w, 16 * 2 * 480 / 9);
    EXPECT_EQ(fake.ws.back().mode, 1);
    EXPECT_EQ(psx_debug_display_aspect(3, 4, 0), 0);
    // Only the width differs in kind from the accepted call below, as both use a height of 480, so
    // it is 63 that gets refused.
    EXPECT_EQ(psx_debug_window_size(63, 480), 0);
    EXPECT_EQ(psx_debug_window_size(640, 480), 1);
}

// An empty request keeps the title's look and prints nothing. In the last case -1 leaves the
// title's screen 1 in place, while 70 percent replaces its 40 and is stored as 0.70.
TEST_F(HostLook, the_built_in_mods_requests_override_the_game_description) {
    host_look()->title_look = {1, 1, 40, 1, 2, 1, 0};
    struct Case {
        PsxHostEnhRequests r;
        int screen, scanlines, aa, texfilter;
        float strength;
        const char *line;
    } cases[] = {
        {{}, 1, 1, 1, 2, 0.40f, ""},
        {{1, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0, 1, 2, 0.40f, "quorvalen: host enhancements: CRT Filter\n"},
        {{1, 0, 1, -1, 1, 70, 1, 0, -1, -1, 1, 1, 10, 5}, 1, 1, 0, 2, 0.70f,
         "quorvalen: host enhancements: CRT Filter Image Filtering Enhanced Audio Rewind\n"},
    };
    for (const Case &c : cases) {
        fake.enh = c.r;
        // The merge is run anew for each case from the same title look: the screen goes from 3 in
        // the second case back to 1 in the third. The lambda returns 1 only because the helper
        // needs an int.
        const Said s = said([] {
            session_host_look();
            return 1;
        });
        EXPECT_EQ(s.out, c.line);
        EXPECT_EQ(host_look()->video_screen, c.screen);
        EXPECT_EQ(host_look()->video_scanlines, c.scanlines);
        EXPECT_EQ(sw_present().video_aa, c.aa);
        EXPECT_EQ(host_look()->video_texfilter, c.texfilter);
        EXPECT_FLOAT_EQ(host_look()->video_scanline_strength, c.strength);
    }
    // These checks rely on the rewind case being last in the table, as the loop leaves that case's
    // state behind.
    EXPECT_EQ(fake.rewind.on, 1) << "the last case asks for rewind";
    EXPECT_EQ(fake.rewind.depth, 10);
    EXPECT_EQ(fake.rewind.interval, 5);
    EXPECT_EQ(host_look()->rewind_depth, 10);
    EXPECT_EQ(host_look()->audio_spu_hq, 1);
}

// The limits are tested from both sides: 1024 and 1025, 60 and 61, 256 and 257. A null message
// means that only the refusal is checked, while an empty one demands silence, as for the HUD size.
// The calls are plain function pointers, so their lambdas can't capture anything.
TEST_F(HostLook, mod_setters_check_their_ranges) {
    struct Case {
        const char *name;
        int (*call)();
        int ok;
        const char *err;
    } cases[] = {
        {"interpolation 59", [] { return psx_mod_set_frame_interpolation(59); }, 0,
         "quorvalen: mod rejected invalid interpolated frame rate 59 FPS\n"},
        {"interpolation 1001", [] { return psx_mod_set_frame_interpolation(1001); }, 0, nullptr},
        {"blend 3", [] { return psx_mod_set_frame_interpolation_blend(3); }, 0,
         "quorvalen: mod rejected invalid frame-interpolation blend 3\n"},
        {"source 2", [] { return psx_mod_set_frame_interpolation_source(2); }, 0, nullptr},
        {"auto skip 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0,
         "quorvalen: mod rejected invalid auto-skip-FMV value 2\n"},
        {"empty bezel", [] { return psx_mod_set_bezel_artwork(""); }, 0,
         "quorvalen: mod rejected empty bezel artwork path\n"},
        {"load 1025", [] { return psx_mod_set_load_acceleration(1025, 0); }, 0,
         "quorvalen: mod rejected load acceleration (multiplier 1025, release frames 0)\n"},
        {"load 61 frames", [] { return psx_mod_set_load_acceleration(4, 61); }, 0, nullptr},
        {"disc 0,0", [] { return psx_mod_set_disc_speed(0, 0); }, 0,
         "quorvalen: mod rejected disc speed (divisor 0, instant budget 0)\n"},
        {"disc 1025,1", [] { return psx_mod_set_disc_speed(1025, 1); }, 0, nullptr},
        {"disc 0,257", [] { return psx_mod_set_disc_speed(0, 257); }, 0, nullptr},
        {"post AA 3", [] { return psx_mod_set_post_aa(3); }, 0, "quorvalen: mod rejected post-AA mode 3\n"},
        {"hud 2", [] { return psx_mod_set_widescreen_hud_size(2); }, 0, ""},
        {"disc 0,256", [] { return psx_mod_set_disc_speed(0, 256); }, 1, ""},
        {"disc 4,99", [] { return psx_mod_set_disc_speed(4, 99); }, 1, ""},
        {"post AA 2", [] { return psx_mod_set_post_aa(2); }, 1, ""},
        {"load 1024,60", [] { return psx_mod_set_load_acceleration(1024, 60); }, 1, ""},
    };
    for (const Case &c : cases) {
        const Said s = said(c.call);
        EXPECT_EQ(s.ok, c.ok) << c.name;
        if (c.err) {
            EXPECT_EQ(s.err, c.err) << c.name;
        }
    }
    // The accepted calls come last in the table and their order matters: the divisor of 4 replaces
    // the instant budget of 256 set just before it.
    EXPECT_EQ(host_look()->mod_disc_speed_divisor, 4);
    EXPECT_EQ(host_look()->mod_disc_instant_rate, -1) << "a divisor ignores the budget";
    EXPECT_EQ(host_look()->mod_load_wall_multiplier, 1024);
    EXPECT_EQ(present_cadence().frame_interpolation, 0) << "refused rates change nothing";
}

TEST_F(HostLook, frame_interpolation_forces_opengl_without_vsync) {
    // The cadence is shared by the whole test program, so the renderer and vsync are saved here
    // and put back at the end.
    const int renderer = present_cadence().video_renderer, vsync = present_cadence().video_vsync;
    for (unsigned rate : {0u, 60u}) {
        // Both settings start at the opposite of the expected values on each pass, so the second
        // rate can't pass on what the first one left.
        present_cadence().video_renderer = 0;
        present_cadence().video_vsync = 1;
        const Said s = said([&] { return psx_mod_set_frame_interpolation(rate); });
        EXPECT_EQ(s.ok, 1);
        EXPECT_EQ(present_cadence().video_renderer, 1);
        EXPECT_EQ(present_cadence().video_vsync, 0);
        EXPECT_EQ(present_cadence().frame_interpolation_fps, int(rate));
        EXPECT_NE(s.out.find(rate ? "at 60 presents/s" : "display-refresh"), std::string::npos);
    }
    // Interpolation must be off again afterwards, since the range test above expects to find it at
    // 0.
    present_cadence().frame_interpolation = present_cadence().frame_interpolation_fps = 0;
    present_cadence().video_renderer = renderer;
    present_cadence().video_vsync = vsync;
}

} // namespace
