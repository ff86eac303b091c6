// The host side of dynamic resolution on a fake clock, renderer and
// controllers: the floor and ceiling of a set-up, the busy time, the
// disturbances and holds, the controller switch, forcing, the trace and
// the status JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "support/test_support.h"
#include "support/video_fake_ports.h"
#include "video/dynres_ctl_ports.h"
#include "video/dynres_host.h"
#include "video/video_settings.h"

namespace {

class Dynres : public qvtest::VideoPortsTest {
protected:
    void SetUp() override {
        VideoPortsTest::SetUp();
        saved_period = present_cadence().frame_period_ms;
        present_cadence().frame_period_ms = 20.0;
        host_frame().dynres_wait_ns = 0;
    }
    void TearDown() override {
        present_cadence().frame_period_ms = saved_period;
        VideoPortsTest::TearDown();
    }
    std::string setup() {
        ::testing::internal::CaptureStdout();
        dynres_setup();
        return ::testing::internal::GetCapturedStdout();
    }
    // One VBlank interval of ms milliseconds (the fake counter runs in ms).
    void tick(uint64_t ms) {
        fake.counter += ms;
        dynres_tick();
    }
    double saved_period = 0;
};

TEST_F(Dynres, the_floor_comes_from_the_minimum_request_within_the_ceiling) {
    struct Case {
        int ceiling, min, ir, display;
        int on, floor;
        const char *line;
    } cases[] = {
        {6, 720, 0, 1080, 1, 3, "quorvalen: dynamic resolution on: 3x..6x (720..1440 lines)\n"},
        {4, 4320, 0, 1080, 0, 4, "quorvalen: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n"},
        {6, -1, 0, 1080, 1, 5, nullptr},  // match display: ceil(1080 / 240)
        {6, -1, 720, 1080, 1, 3, nullptr}, // the internal-resolution request in force
        {6, -102, 0, 1080, 1, 2, nullptr},
        {6, 0, 0, 1080, 1, 1, nullptr},
    };
    for (const Case &c : cases) {
        dynres_reset_for_tests();
        fake.ceiling = c.ceiling;
        dynres_set_floor_request(c.min);
        video_request()->internal_res = c.ir;
        fake.display_h = c.display;
        const std::string out = setup();
        EXPECT_EQ(host_frame().dynres, c.on) << c.min;
        EXPECT_EQ(dynres_floor(), c.floor) << c.min;
        EXPECT_EQ(fake.et.start, c.ceiling) << "both controllers start at the ceiling";
        EXPECT_EQ(fake.rt.floor, c.floor);
        if (c.line) {
            EXPECT_EQ(out, c.line);
        }
    }
}

TEST_F(Dynres, a_renderer_ceiling_of_one_never_starts_the_controller) {
    fake.ceiling = 1;
    video_request()->dynres = 1;
    dynres_set_floor_request(-101);
    const std::string out = setup();
    EXPECT_EQ(host_frame().dynres, 0);
    EXPECT_EQ(fake.et.inits, 0);
    EXPECT_NE(out.find("dynamic resolution off: the internal scale is fixed here"), std::string::npos);
    EXPECT_EQ(psx_dynres_force(2), -1);
    EXPECT_TRUE(fake.steps.empty());
}

TEST_F(Dynres, busy_time_is_the_interval_less_the_pacer_wait_and_steps) {
    fake.ceiling = 4;
    fake.level = 4;
    setup();
    tick(0); // baselines
    host_frame().dynres_wait_ns += 5'000'000;
    tick(20);
    ASSERT_EQ(fake.et.busy.size(), 1u);
    EXPECT_NEAR(fake.et.busy[0], 0.015, 1e-9);
    // A level change is timed and its cost left out of the next interval.
    fake.et.next = 3;
    fake.step_ticks = 3;
    tick(20);
    EXPECT_EQ(fake.steps, std::vector<int>{3});
    EXPECT_EQ(fake.level, 3);
    fake.et.next = -1;
    tick(20);
    EXPECT_NEAR(fake.et.busy.back(), 0.020, 1e-9);
}

TEST_F(Dynres, disturbances_hold_the_controller_and_mark_the_sample) {
    fake.ceiling = 4;
    fake.level = 4;
    setup();
    tick(0);
    struct Step {
        int started, unsteady, ff, post_hold;
        const char *reason;
        int disturbed;
        double hold;
    } steps[] = {
        {0, 0, 0, 0, "boot", 1, 0},
        {1, 0, 0, 0, "game entry", 0, 5},
        {1, 1, 0, 0, "FMV or no display", 1, 1},
        {1, 1, 0, 2, "savestate load", 1, 2}, // a load during a movie stays disturbed
        {1, 0, 1, 0, "fast-forward", 1, 1},
    };
    for (const Step &s : steps) {
        fake.started = s.started;
        fake.unsteady = s.unsteady;
        fake.ff = s.ff;
        if (s.post_hold) dynres_post_hold(s.post_hold);
        const size_t holds = fake.et.holds.size();
        tick(20);
        EXPECT_STREQ(dynres_hold_reason(), s.reason);
        EXPECT_EQ(fake.et.disturbed.back(), s.disturbed) << s.reason;
        if (s.hold > 0) {
            ASSERT_EQ(fake.et.holds.size(), holds + 1) << s.reason;
            EXPECT_DOUBLE_EQ(fake.et.holds.back(), s.hold) << s.reason;
        }
    }
}

TEST_F(Dynres, starting_the_render_thread_hands_over_at_the_current_level_with_a_hold) {
    fake.ceiling = 6;
    fake.level = 6;
    setup();
    tick(0);
    tick(20); // the game entry
    fake.level = 4;
    fake.rt_active = 1;
    const int rt_inits = fake.rt.inits;
    tick(20);
    EXPECT_EQ(fake.rt.inits, rt_inits + 1);
    EXPECT_EQ(fake.rt.floor, 4);
    EXPECT_EQ(fake.rt.start, 4);
    EXPECT_STREQ(dynres_hold_reason(), "render thread started");
    ASSERT_FALSE(fake.rt.holds.empty());
    EXPECT_GE(fake.rt.holds.back(), 0.5);
    EXPECT_EQ(fake.rt.disturbed.size(), 1u);
    // A save-state load under the render thread: half a second and a fast descent.
    dynres_post_hold(2);
    tick(20);
    EXPECT_STREQ(dynres_hold_reason(), "savestate load");
    EXPECT_DOUBLE_EQ(fake.rt.holds.back(), 0.5);
    EXPECT_EQ(fake.rt.descents, 1);
    // And stopping it hands back to the emulation-timing controller.
    fake.rt_active = 0;
    tick(20);
    EXPECT_EQ(fake.et.floor, 4);
    EXPECT_STREQ(dynres_hold_reason(), "render thread stopped");
    EXPECT_GE(fake.et.holds.back(), 1.0);
}

TEST_F(Dynres, forcing_steps_the_renderer_and_a_refused_step_is_asked_again) {
    fake.ceiling = 6;
    fake.level = 6;
    setup();
    EXPECT_EQ(psx_dynres_force(3), 3);
    EXPECT_EQ(fake.steps, std::vector<int>{3});
    fake.step_ok = 0;
    fake.et.next = 2;
    tick(0);
    tick(20);
    tick(20);
    EXPECT_EQ(fake.steps, (std::vector<int>{3, 2, 2}));
    int on = 0, level = 0, floor = -1, ceiling = 0;
    psx_dynres_summary(&on, &level, &floor, &ceiling);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(floor, 1);
    EXPECT_EQ(ceiling, 6);
}

TEST_F(Dynres, the_trace_and_the_status_json) {
    qvtest::TempDir tmp;
    const std::string path = tmp.file("dynres.csv").string();
    qvtest::ScopedEnv env("PSX_DYNRES_TRACE", path.c_str());
    fake.ceiling = 4;
    fake.level = 4;
    setup();
    tick(0);
    fake.et.next = 3;
    tick(20);
    fake.et.next = -1;
    tick(20);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("t_s,level,load,late,vblank_hz,decision\n", 0), 0u);
    EXPECT_NE(text.str().find(",3,,,,step 4->3 "), std::string::npos) << text.str();

    char buf[2048];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const auto j = nlohmann::json::parse("{" + std::string(buf, size_t(n)) + "}");
    EXPECT_EQ(j["enabled"], 1);
    EXPECT_EQ(j["ceiling"], 4);
    EXPECT_EQ(j["level"], 3);
    EXPECT_EQ(j["internal_lines"], 720);
    EXPECT_EQ(j["last_from"], 4);
    EXPECT_EQ(j["last_to"], 3);
    EXPECT_TRUE(j["up_blocked"].is_object());
    EXPECT_FALSE(j.contains("mode"));
    // A small buffer is cut, never overrun.
    char small[16];
    EXPECT_LT(psx_dynres_status_json(small, sizeof small), int(sizeof small));
}

} // namespace

namespace {

// The host's own controllers, not the fakes: a game that is busy for its
// whole frame period and late is stepped down, and the status shows why.
TEST_F(Dynres, the_host_controllers_step_a_busy_game_down) {
    dynres_ctl_install_ports(video_ports());
    fake.ceiling = 4;
    fake.level = 4;
    fake.started = 1;
    setup();
    tick(0);
    // Game entry holds the controller for 5 s; then 23 ms intervals of a
    // 20 ms period, every one late and busy: load 1.15, which one level
    // down predicts 0.85 and two levels down 0.63.
    for (int i = 0; i < 350 && fake.steps.empty(); i++) tick(23);
    ASSERT_EQ(fake.steps.size(), 1u);
    EXPECT_EQ(fake.steps[0], 2);
    EXPECT_STREQ(dynres_ctl_host_et()->last_reason, "busy with late frames");
    char buf[2048];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    const auto j = nlohmann::json::parse("{" + std::string(buf, size_t(n)) + "}");
    EXPECT_EQ(j["last_reason"], "busy with late frames");
    EXPECT_EQ(j["downs"], 1);
    EXPECT_NEAR(j["step_cost_ms"].get<double>(), 4.0, 1e-9) << "no step was timed yet";
}

} // namespace
