// Frame generation's emulation-thread side: switches, rates, sources,
// holds, the real share, the cost publication and the statistics object.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fg_fake_rt.h"
#include "framegen/fg_settings.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_renderer_triangle.h"
#include "video/video_ports.h"

namespace {

// The rows share one state and depend on their order: the 30 set by the first row must survive the
// next three, while the refresh rate changes with each row. The last row shows that a valid rate
// is still accepted afterwards.
TEST(FgSettings, AGuestRateOfOneOrLessKeepsThePreviousRate) {
    FakeRt rt;
    FgGen *g = fg_gen();
    EXPECT_DOUBLE_EQ(g->guest_hz, 59.94);
    struct Case {
        double refresh, guest, want_guest;
    } cases[] = {{60, 30, 30}, {120, 1.0, 30}, {144, 0.5, 30}, {75, -2, 30}, {60, 50, 50}};
    for (const Case &c : cases) {
        gl_renderer_frame_gen_configure(c.refresh, c.guest);
        EXPECT_DOUBLE_EQ(g->refresh_hz, c.refresh);
        EXPECT_DOUBLE_EQ(g->guest_hz, c.want_guest) << "guest " << c.guest;
    }
}

// Each case requests two holds at the same moment, so the end expected is the later of the two,
// and the reason is that of the hold which set it. In the second row kind 1 runs to 1.5 s, past
// the 1.2 s of kind 2, and so its reason replaces the first.
TEST(FgSettings, HoldsKeepTheLaterEndAndFollowTheMethod) {
    struct Case {
        const char *what;
        int reproject;
        int kind1;
        double s1;
        int kind2;
        double s2;
        uint64_t want_end; // ns after 1 s
        const char *reason;
    } cases[] = {
        {"the later of two holds wins", 0, 2, 0.5, 2, 0.2, 500000000, "dynres stepped down"},
        {"a longer second hold extends", 0, 2, 0.2, 1, 0.5, 500000000, "dynres over budget"},
        {"no pause means 0.1 s", 0, 2, 0.0, 2, -1, 100000000, "dynres stepped down"},
        {"reprojection holds at most 0.05 s", 1, 2, 0.5, 2, 0.0, 50000000, "dynres stepped down"},
        {"over budget during reprojection changes nothing", 1, 1, 0.5, 1, 0.3, 0, nullptr},
    };
    for (const Case &c : cases) {
        FakeRt rt;
        rt.now = 1000000000;
        gl_renderer_set_frame_generation(1);
        // The method is chosen before the holds because it decides how they are treated: under
        // reprojection a request of 0.5 s is cut to 0.05 s and kind 1 is dropped.
        gl_renderer_set_frame_generation_method(c.reproject);
        gl_renderer_frame_gen_hold(c.kind1, c.s1);
        gl_renderer_frame_gen_hold(c.kind2, c.s2);
        const FgGen *g = fg_gen();
        // An end time of 0 means that no hold was set, so the row without a reason is compared
        // with plain 0 and not with the current time.
        EXPECT_EQ(g->hold_until_ns, c.want_end ? rt.now + c.want_end : 0) << c.what;
        if (c.reason)
            EXPECT_STREQ(g->hold_reason, c.reason) << c.what;
        else
            EXPECT_EQ(g->hold_reason, nullptr) << c.what;
    }
    FakeRt rt;
    // Nothing has switched frame generation on since the new FakeRt was made, so even a full
    // second leaves no end time.
    gl_renderer_frame_gen_hold(2, 1.0);
    EXPECT_EQ(fg_gen()->hold_until_ns, 0u) << "a hold while frame generation is off is ignored";
}

TEST(FgSettings, SwitchingResetsTheListsButTheSameMethodTwiceDoesNot) {
    FakeRt rt;
    FgGen *g = fg_gen();
    // Fills in by hand the state that a switch has to clear, so that a reset can be told from
    // lists that were empty all along.
    auto complete_all = [&] {
        for (FgList &l : g->lists.list) l.complete = 1;
        g->lists.cur_buf = 1;
        g->have_last = 1;
    };
    auto any_complete = [&] {
        int n = 0;
        for (const FgList &l : g->lists.list) n += l.complete;
        return n;
    };
    gl_renderer_set_frame_generation(1);
    EXPECT_EQ(rt.acquired, (std::vector<std::string>{"frame_generation"}));
    complete_all();
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(any_complete(), 0);
    // The value -1 stands for no current buffer; 0 would be a valid index.
    EXPECT_EQ(g->lists.cur_buf, -1);
    EXPECT_EQ(g->have_last, 0);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
    complete_all();
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(any_complete(), 4) << "the same method again keeps the lists";
    // The method was 1, so the unknown value 7 is a real change to 0 and resets the lists, unlike
    // the repeated 1 before it.
    gl_renderer_set_frame_generation_method(7);
    EXPECT_EQ(any_complete(), 0) << "any method but 1 is replay";
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0);
    EXPECT_EQ(rt.acquired.back(), "frame_generation_method");

    // The caller on the render thread, or holding it, takes nothing.
    rt.acquired.clear();
    // Ownership is tested in both forms, first running on the render thread and then holding it.
    // The setters must not ask for the thread again in either case, so the list of acquisitions
    // stays empty.
    rt.on_rt = 1;
    gl_renderer_set_frame_generation(1);
    rt.on_rt = 0, rt.held = 1;
    gl_renderer_set_frame_generation_method(1);
    EXPECT_TRUE(rt.acquired.empty());
}

// Only the first character counts: "10" forces, while " 1" does not, although a number parser
// would skip the space and read 1.
TEST(FgSettings, OnlyALeadingOneForces) {
    struct Case {
        const char *value;
        int forced;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"yes", 0}, {"", 0}, {" 1", 0}, {"1", 1}, {"10", 1}};
    for (const Case &c : cases) {
        FakeRt rt;
        if (c.value)
            setenv("PSX_FRAME_GEN_FORCE", c.value, 1);
        else
            unsetenv("PSX_FRAME_GEN_FORCE");
        // The variable has to be in place before this call, since the test reads the resulting
        // flag straight after it.
        gl_renderer_set_frame_generation(1);
        EXPECT_EQ(fg_gen()->force, c.forced) << (c.value ? c.value : "(unset)");
    }
    // The environment outlives the test, so the variable is removed to keep later tests from being
    // forced.
    unsetenv("PSX_FRAME_GEN_FORCE");
}

// Covers the layout of the op, the backdrop flags that go ahead of it when they changed, and the
// states in which nothing may be sent.
TEST(FgSettings, ASourceTravelsAsOp38AfterChangedBackdropFlags) {
    glr::GlContext &G = glr::gl_context();
    FakeRt rt;
    gl_renderer_set_frame_generation(1);
    const uint32_t key[3] = {0x11, 0x22, 0x33}, cam[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, sc[3] = {100, 200, 300};
    const int xs[3] = {10, 20, -30}, ys[3] = {40, 50, 60};
    // The GL context is shared by the whole process, so the width is set here explicitly and put
    // back to 0 at the end of the test.
    G.wide_w = 0;
    gl_renderer_fg_source(key, cam, sc, xs, ys);
    ASSERT_EQ(rt.sent.size(), 1u) << "no wide surface: no backdrop flags";
    EXPECT_EQ(rt.sent[0].first, 38);
    // The 21 words are the three key words, the points as x, y pairs, nine camera words and three
    // scales. The points arrive as separate x and y arrays and are interleaved, and -30 travels as
    // its two's complement bits, 0xffffffe2.
    const std::vector<uint32_t> want = {0x11, 0x22, 0x33, 10, 40, 20, 50, static_cast<uint32_t>(-30), 60,
                                        1,    2,    3,    4,  5,  6,  7,  8,  9,                        100, 200, 300};
    EXPECT_EQ(rt.sent[0].second, want);

    G.wide_w = 424;
    rt.sent.clear();
    // Three calls follow. The first sends the flags and the source, the second only the source,
    // and the third sends the flags again because bd[2] changed, which makes entry 3 the second op
    // 33 with all three flag words.
    rt.bd[0] = 1, rt.bd[1] = 256;
    gl_renderer_fg_source(key, cam, sc, xs, ys);
    gl_renderer_fg_source(key, cam, sc, xs, ys);
    rt.bd[2] = 1;
    gl_renderer_fg_source(key, cam, sc, xs, ys);
    std::vector<uint16_t> ops;
    for (auto &s : rt.sent) ops.push_back(s.first);
    EXPECT_EQ(ops, (std::vector<uint16_t>{33, 38, 38, 33, 38})) << "op 33 only when the flags change";
    EXPECT_EQ(rt.sent[3].second, (std::vector<uint32_t>{1, 256, 1}));

    struct Case {
        const char *what;
        int on, running, on_rt, held, depth24;
        const char *acquired;
    } cases[] = {{"off", 0, 1, 0, 0, 0, nullptr},       {"no render thread", 1, 0, 0, 0, 0, nullptr},
                 {"on the render thread", 1, 1, 1, 0, 0, nullptr}, {"held", 1, 1, 0, 1, 0, nullptr},
                 {"24-bit display", 1, 1, 0, 0, 1, "depth24"}};
    for (const Case &c : cases) {
        rt.sent.clear();
        rt.acquired.clear();
        // Writing the switch directly avoids the setter, which would record an acquisition of its
        // own and disturb the comparison below.
        fg_gen()->on = c.on;
        rt.running = c.running, rt.on_rt = c.on_rt, rt.held = c.held, rt.depth24 = c.depth24;
        gl_renderer_fg_source(key, cam, sc, xs, ys);
        EXPECT_TRUE(rt.sent.empty()) << c.what;
        // Only the 24-bit display row expects the render thread to be acquired; the other rows
        // must return without sending or acquiring anything.
        EXPECT_EQ(rt.acquired, c.acquired ? std::vector<std::string>{c.acquired} : std::vector<std::string>{})
            << c.what;
    }
    G.wide_w = 0;
}

// The share is 0.85 of the real frame's period, less the cost and swap time of each generated
// frame, divided by that period, and not below 0.35. Two VBlanks at 59.94 Hz last 33.37 ms, so a
// frame of 5 + 1 ms leaves about 0.67. With 30 + 1 ms the result would be negative and is raised
// to 0.35. Three VBlanks carry two generated frames of 4 ms and leave about 0.69.
TEST(FgSettings, TheRealShareLeavesRoomForTheGeneratedFrames) {
    FakeRt rt;
    FgGen *g = fg_gen();
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(60, 59.94);
    struct Case {
        const char *what;
        int flip_vb;
        double cost, swap, want;
    } cases[] = {
        {"30 fps at 60 Hz", 2, 0.005, 0.001, 0.85 - 0.006 / (2 / 59.94)},
        {"a costly generated frame is held at 0.35", 2, 0.030, 0.001, 0.35},
        {"20 fps: two generated frames", 3, 0.004, 0.0, (0.85 * (3 / 59.94) - 2 * 0.004) / (3 / 59.94)},
        {"one VBlank per frame generates nothing", 1, 0.005, 0.001, 1.0},
        {"no cost estimate yet", 2, 0.0, 0.001, 1.0},
    };
    for (const Case &c : cases) {
        // The inputs live in two places: the VBlank count in the render thread's state, the
        // published cost and swap average in the generator's.
        glr::gl_rt().fg.flip_vb = c.flip_vb; // as the present step counted them
        g->cost_pub = c.cost;
        g->swap_ema = c.swap;
        EXPECT_NEAR(gl_renderer_frame_gen_real_share(), c.want, 1e-9) << c.what;
    }
    g->on = 0;
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0) << "off";
}

// A reader races a writer that publishes without pause. The three values must belong to one
// publication, which the fixed cost of 7 makes checkable: after 3 measured frames the total has to
// be 21.
TEST(FgSettings, CostsAreReadWholeWhileTheRenderThreadPublishes) {
    FakeRt rt;
    FgGen *g = fg_gen();
    std::atomic<bool> stop{false};
    // Every published cost is 7 ns: a read that mixes two publications
    // shows a total that is not 7 x the count.
    std::thread writer([&] {
        while (!stop.load()) fg_publish_cost(g, 7);
    });
    int checked = 0;
    // Only reads that saw a publication count towards the 20000. The bound on i ends the loop even
    // if the writer hardly gets to run, and the final check then reports the shortfall.
    for (long i = 0; checked < 20000 && i < 50000000; i++) {
        uint64_t gen = 0, measured = 0, ns = 0;
        gl_renderer_frame_gen_costs(&gen, &measured, &ns);
        ASSERT_EQ(ns, measured * 7);
        checked += measured > 0;
    }
    // The flag must be set before the join, because the writer loops until it sees it and the join
    // would otherwise wait forever.
    stop = true;
    writer.join();
    EXPECT_EQ(checked, 20000) << "reads while the writer ran";
    // Callers may leave out the values they do not want, here all three.
    gl_renderer_frame_gen_costs(nullptr, nullptr, nullptr);
}

// The two counts come from different parts of the generator, the tick and the real presents, and a
// null pointer for one must not keep the other from being written.
TEST(FgSettings, CountsReachTheirPointers) {
    FakeRt rt;
    FgGen *g = fg_gen();
    g->tick.generated = 12;
    g->real.presents = 5;
    uint64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    EXPECT_EQ(gen, 12u);
    EXPECT_EQ(real, 5u);
    gl_renderer_frame_gen_counts(nullptr, &real);
}

// Dynamic resolution and the frame report reach frame generation through
// the host's ports: its holds, and counters whose time only grows.
TEST(FgSettings, TheHostsPortsReachTheHoldsAndTheCounters) {
    FakeRt rt;
    rt.now = 2000000000;
    FgGen *g = fg_gen();
    gl_renderer_set_frame_generation(1);
    const VideoPorts *p = video_default_ports();
    // The port numbers its hold kinds differently from the GL call: 0 here gives the reason that
    // kind 2 gives there, while 1 means over budget in both.
    p->frame_gen_hold(0, 0.25);
    EXPECT_EQ(g->hold_until_ns, rt.now + 250000000u);
    EXPECT_STREQ(g->hold_reason, "dynres stepped down");
    // This hold ends at 2.5 s, after the 2.25 s of the first, so it replaces both the end time and
    // the reason.
    p->frame_gen_hold(1, 0.5);
    EXPECT_EQ(g->hold_until_ns, rt.now + 500000000u);
    EXPECT_STREQ(g->hold_reason, "dynres over budget");

    g->tick.generated = 3;
    g->real.presents = 4;
    // Two publications of 2 and 3 ms add up to the 5 ms read below. The generated count of 3 is
    // taken from the tick counter and does not follow the number of publications.
    fg_publish_cost(g, 2000000);
    fg_publish_cost(g, 3000000);
    uint64_t gen = 0, rendered = 0, ns = 0;
    p->frame_gen_costs(&gen, &rendered, &ns);
    EXPECT_EQ(gen, 3u);
    EXPECT_EQ(rendered, 4u) << "the real frames shown";
    EXPECT_EQ(ns, 5000000u) << "the measured frames' time";
}

// Fixes the names, order and rounding of the statistics, using values set directly in the
// generator and in the render thread's state.
TEST(FgSettings, TheStatisticsParseBackInTheirOrder) {
    glr::GlRenderThread &R = glr::gl_rt();
    FakeRt rt;
    FgGen *g = fg_gen();
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(59.94, 29.97);
    rt.now = 3000000000;
    rt.swaps = 99;
    g->tick.generated = 41;
    R.fg.np_held = 3; // the present step's counters
    R.fg.noplan_why = "older list invalid";
    R.fg.real_ema = 0.0041234; // the render thread measures it
    // The time now is 3 s, so this leaves 1.25 s to go, which held_s must show as time remaining
    // and not as an end time.
    g->hold_until_ns = rt.now + 1250000000;
    fg_breaker(g);
    // The trip is dated 2.9 s, 0.1 s before now. It blocks until 3.4 s, so 0.40 s remain for
    // breaker_s.
    fg_breaker_trip(&g->breaker, 2.9, "guest late");

    std::vector<char> buf(8192);
    const int n = gl_renderer_frame_gen_json(buf.data(), buf.size());
    ASSERT_GT(n, 0);
    ASSERT_LT(static_cast<size_t>(n), buf.size());
    // The call writes the members without enclosing braces, so they are added before parsing. The
    // ordered variant keeps the members as written; the plain json type would sort the keys and
    // hide a changed order.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse("{" + std::string(buf.data()) + "}");
    const std::vector<std::string> order = {
        "enabled", "active", "forced", "generated", "real", "flips", "dups", "flushed", "not_planned", "last_n",
        "slots", "flip_vblanks", "refresh_hz", "real_ms", "gen_ms", "gen_cpu_ms", "gen_gpu_ms", "swap_ms",
        "match_ms", "prims", "views", "pairs", "inliers", "src_triangles", "breaker_s", "trips", "last_trip",
        "held_s", "last_hold", "swaps", "gen_samples", "gen_cold", "gen_probes", "ignored_late", "ignored_bp",
        "real_cpu_ms", "real_gpu_ms", "ceiling", "trips_late", "trips_backed_up", "trips_behind", "place_camera",
        "place_object", "place_neighbour", "place_unchanged", "skip_unplaced", "rp_older", "pz_scale",
        "cam_angle_deg", "cam_shift", "clamped", "guessed", "verdict_ok", "rejected", "reject_why", "noplan_why",
        "rp_ms", "rp_zn", "reprojected", "reproject_fallback", "reproject", "np", "end_ahead", "end_bp",
        "end_phase"};
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, order);
    EXPECT_EQ(j["enabled"], 1);
    EXPECT_EQ(j["active"], 0) << "the breaker blocks until 3.4 s";
    EXPECT_NEAR(j["breaker_s"].get<double>(), 0.40, 1e-9);
    EXPECT_EQ(j["trips"], 1);
    EXPECT_EQ(j["last_trip"], "guest late");
    EXPECT_EQ(j["generated"], 41);
    EXPECT_EQ(j["swaps"], 99);
    // Rates are written with one decimal, 59.94 becoming 59.9, and times in milliseconds with
    // three, so 0.0041234 s becomes 4.123.
    EXPECT_EQ(j["refresh_hz"], 59.9);
    EXPECT_EQ(j["real_ms"], 4.123);
    EXPECT_EQ(j["real_cpu_ms"], 4.123);
    EXPECT_NEAR(j["held_s"].get<double>(), 1.25, 1e-9);
    EXPECT_EQ(j["last_hold"], "");
    EXPECT_EQ(j["noplan_why"], "older list invalid");
    EXPECT_EQ(j["ceiling"], 15);
    // The held counter set to 3 above is the third entry of this array.
    EXPECT_EQ(j["np"], (nlohmann::json{0, 0, 3, 0}));
    EXPECT_EQ(j["rp_ms"].size(), 3u);

    // A short buffer holds what fits and still says how long the whole is.
    char small[16];
    // As with snprintf, the return value is the full length even when the text is cut. Sixteen
    // bytes hold 15 characters and the terminator, which the string built from the buffer below
    // relies on.
    EXPECT_EQ(gl_renderer_frame_gen_json(small, sizeof small), n);
    EXPECT_EQ(std::string(small), std::string(buf.data(), 15));
}

} // namespace
