// A recording stand-in for the video modules' neighbours: a renderer that
// may take live scale changes, two controllers that remember what they
// were asked, a widescreen engine that records its configurations, and a
// clock the test moves. Installed by VideoPortsTest for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_ports.h"

namespace qvtest {

struct FakeVideo {
    // renderer
    int gl = 1, live_capable = 1, live_answer = -1; // -1: take the asked scale
    int ceiling = 0, level = 1, step_ok = 1, rt_active = 0;
    uint64_t step_ticks = 0; // the clock runs on while the renderer steps
    std::vector<int> live_asks, steps, frame_gen, aspects, scanlines;
    std::vector<std::pair<int, double>> fg_holds;
    uint64_t rt_costs[6] = {}, rt_waits[2] = {};
    // controllers
    struct Ctl {
        int floor = 0, ceiling = 0, start = 0, inits = 0, forced = 0, next = -1, descents = 0;
        std::vector<double> holds;
        std::vector<int> disturbed;
        std::vector<double> busy;
        double load = 0;
    } et, rt;
    // run
    int netplay = 0, started = 1, unsteady = 0, ff = 0, overlay = 0, mod_ir = 0;
    PsxHostEnhRequests enh{};
    struct Rewind {
        int on = -1, depth = 0, interval = 0;
    } rewind; // the last set_rewind
    int win_w = 1280, win_h = 960, display_h = 1080;
    int fullscreen = 0, fullscreen_result = 0, cadence_changes = 0;
    // widescreen and GTE
    struct WsConfig {
        int num, den, hud, mode;
    };
    std::vector<WsConfig> ws;
    std::vector<std::pair<int, int>> gte_aspect, fov;
    int local_view_only = 0;
    // time
    uint64_t counter = 1000, frequency = 1000;
    uint32_t ms = 0;
};

FakeVideo &fake_video();
// The defaults with every neighbour above replaced by the fake.
VideoPorts fake_video_ports();

class VideoPortsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    FakeVideo &fake = fake_video();
};

} // namespace qvtest
