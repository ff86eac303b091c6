// The dynamic-resolution controllers on synthetic samples: the level
// they choose, the reason they give and the blocks they set, driven by
// loads whose response to the level the test decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "video/dynres_ctl.h"

namespace {

constexpr double kFrame = 0.02; // 25 frames close a 0.5 s window, 12.5 a 0.25 s one

// The emulation-thread controller on a clock that advances by each
// sample's elapsed time.
struct Et {
    DynresController c;
    double t = 100.0;
    Et(int floor, int ceiling, const DynresParams *p = nullptr) { dynres_init(&c, p, floor, ceiling, ceiling); }
    int sample(double busy, double elapsed = kFrame, int skip = 0) {
        t += elapsed;
        const DynresSample s{kFrame, elapsed, busy, skip};
        return dynres_sample(&c, t, &s);
    }
    // Whole windows at a load; returns the level after them.
    int windows(int n, double load, int late = 0) {
        int level = c.level;
        for (int w = 0; w < n; w++)
            for (int i = 0; i < 25; i++) level = sample(load * kFrame, i < late ? kFrame * 1.2 : kFrame);
        return level;
    }
};

// The render-thread controller; one rendered frame per emulated frame
// unless told otherwise.
struct Rt {
    DynrtController c;
    double t = 100.0;
    Rt(int floor, int ceiling, int start = 0) { dynrt_init(&c, nullptr, floor, ceiling, start ? start : ceiling); }
    int sample(double load, double elapsed = kFrame, double wait = 0, int frames = 1) {
        t += elapsed;
        const DynrtSample s{kFrame, elapsed, frames, load * kFrame * frames, wait, 0, 0};
        return dynrt_sample(&c, t, &s);
    }
};

TEST(DynresController, predictions_scale_the_share_of_the_load_by_area) {
    DynresController et;
    DynrtController rt;
    dynres_init(&et, nullptr, 1, 8, 8);
    dynrt_init(&rt, nullptr, 1, 8, 8);
    struct Case {
        bool render_thread;
        int from, to;
        double factor;
    } cases[] = {
        {false, 2, 1, 0.55}, // 0.6 x 1/4 + 0.4
        {true, 2, 1, 0.4},   // 0.8 x 1/4 + 0.2
        {false, 1, 2, 2.8},  // 0.6 x 4 + 0.4
        {false, 3, 3, 1.0},
        {false, 0, 2, 1.0}, // no level to scale from
        {true, 2, -1, 1.0},
    };
    for (const Case &c : cases) {
        const double got = c.render_thread ? dynrt_predict(&rt, 1.0, c.from, c.to) : dynres_predict(&et, 1.0, c.from, c.to);
        EXPECT_NEAR(got, c.factor, 1e-12) << c.render_thread << " " << c.from << "->" << c.to;
    }
}

TEST(DynresController, init_clamps_the_levels_and_starts_at_the_ceiling) {
    struct Case {
        int floor, ceiling, start;
        int want_floor, want_ceiling, want_level;
    } cases[] = {
        {1, 8, 8, 1, 8, 8}, {0, 40, 40, 1, 32, 32}, {9, 4, 4, 4, 4, 4}, {2, 6, 1, 2, 6, 2}, {2, 6, 9, 2, 6, 6},
    };
    for (const Case &c : cases) {
        DynresController et;
        DynrtController rt;
        dynres_init(&et, nullptr, c.floor, c.ceiling, c.start);
        dynrt_init(&rt, nullptr, c.floor, c.ceiling, c.start);
        for (auto [f, ce, l] : {std::tuple{et.floor, et.ceiling, et.level}, std::tuple{rt.floor, rt.ceiling, rt.level}}) {
            EXPECT_EQ(f, c.want_floor);
            EXPECT_EQ(ce, c.want_ceiling);
            EXPECT_EQ(l, c.want_level);
        }
        EXPECT_STREQ(et.last_reason, "start");
        EXPECT_STREQ(rt.last_reason, "start");
        EXPECT_EQ(rt.descent_armed, 1);
    }
}

TEST(DynresController, floor_equal_to_ceiling_never_steps) {
    Et et(3, 3);
    Rt rt(3, 3);
    for (int i = 0; i < 3000; i++) {
        const double load = (i / 500) % 2 ? 0.2 : 1.5; // heavy and light spells of 10 s
        EXPECT_EQ(et.sample(load * kFrame, i % 3 ? kFrame : kFrame * 1.3), 3);
        EXPECT_EQ(rt.sample(load), 3);
    }
    EXPECT_EQ(et.c.downs + et.c.ups + rt.c.downs + rt.c.ups, 0u);
    EXPECT_GT(et.c.windows, 100u) << "the samples were judged, not ignored";
}

TEST(DynresController, a_stall_of_five_frames_holds_one_second_and_records_a_gap) {
    struct Case {
        bool render_thread;
        double elapsed, wait;
        bool gap;
    } cases[] = {
        {false, 5 * kFrame, 0, true},
        {true, 5 * kFrame, 0, true},
        {false, 4 * kFrame, 0, false}, // exactly four periods is not over
        {true, 5 * kFrame, 4 * kFrame, false}, // blocked on the render thread: its cost, not a stall
    };
    for (const Case &c : cases) {
        Et et(1, 4);
        Rt rt(1, 4);
        const double heavy = 1.5;
        for (int i = 0; i < 10; i++) c.render_thread ? rt.sample(heavy) : et.sample(heavy * kFrame);
        const double stall_at = (c.render_thread ? rt.t : et.t) + c.elapsed;
        c.render_thread ? rt.sample(heavy, c.elapsed, c.wait) : et.sample(heavy * kFrame, c.elapsed);
        const char *reason = c.render_thread ? rt.c.last_reason : et.c.last_reason;
        const uint64_t held = c.render_thread ? rt.c.held_windows : et.c.held_windows;
        const double until = c.render_thread ? rt.c.hold_until : et.c.hold_until;
        if (!c.gap) {
            EXPECT_STRNE(reason, "gap") << c.elapsed;
            continue;
        }
        EXPECT_STREQ(reason, "gap");
        EXPECT_EQ(held, 1u) << "the open window is discarded";
        EXPECT_NEAR(until, stall_at + 1.0, 1e-9);
        // Nothing within the hold is judged, however heavy.
        for (int i = 0; i < 45; i++) c.render_thread ? rt.sample(heavy) : et.sample(heavy * kFrame);
        EXPECT_EQ(c.render_thread ? rt.c.windows : et.c.windows, 0u);
        EXPECT_EQ(c.render_thread ? rt.c.level : et.c.level, 4);
    }
}

TEST(DynresController, a_busy_window_steps_down_on_the_second_window_or_the_first_with_two_late_frames) {
    struct Case {
        double load;
        int late;
        int window; // of the step; 0 = none in 8 windows
        const char *reason;
    } cases[] = {
        {0.95, 0, 2, "busy for two windows"},
        {0.95, 1, 2, "busy for two windows"},
        {0.95, 2, 1, "busy with late frames"},
        {0.91, 2, 1, "busy with late frames"}, // at busy_load with the late frames
        {0.91, 0, 0, nullptr},                 // under the two-window load
        {0.85, 5, 0, nullptr},                 // late, but not busy
    };
    for (const Case &c : cases) {
        Et et(1, 4);
        int stepped = 0;
        for (int w = 1; w <= 8 && !stepped; w++)
            if (et.windows(1, c.load, c.late) != 4) stepped = w;
        EXPECT_EQ(stepped, c.window) << c.load << " late " << c.late;
        if (!c.reason) continue;
        EXPECT_STREQ(et.c.last_reason, c.reason);
        // 0.95 x (0.6 x 9/16 + 0.4) = 0.70 meets the 0.8 target one level down.
        EXPECT_EQ(et.c.level, 3);
        EXPECT_EQ(et.c.downs, 1u);
    }
}

TEST(DynresController, the_down_step_aims_for_the_highest_level_under_the_target) {
    struct Case {
        int floor, level;
        double load;
        int target;
    } cases[] = {
        {1, 8, 0.95, 6}, // 7: 0.95 x (0.6 x 49/64 + 0.4) = 0.816; 6: 0.70
        {1, 8, 1.6, 3},  // 4: 1.6 x (0.6 x 16/64 + 0.4) = 0.88; 3: 0.775
        {4, 8, 3.0, 4},  // nothing meets 0.8 above the floor
    };
    for (const Case &c : cases) {
        Et et(c.floor, c.level);
        et.windows(1, c.load, 2);
        EXPECT_EQ(et.c.level, c.target) << c.load;
    }
}

// The first step helps (1.2 down to 1.0) but not enough: the next one
// waits for the spacing unless the window is very late.
TEST(DynresController, down_steps_keep_their_spacing_unless_many_frames_are_late) {
    struct Case {
        int late;
        int windows; // from one down step to the next
    } cases[] = {
        {2, 4}, // the probe ends after two windows, the spacing after four
        {5, 4},
        {6, 2}, // at six late frames only the probe waits
    };
    for (const Case &c : cases) {
        Et et(1, 8);
        std::vector<uint64_t> downs;
        while (downs.size() < 2 && et.t < 130) {
            const int before = et.c.level;
            et.windows(1, before == 8 ? 1.2 : 1.0, c.late);
            if (et.c.level < before) downs.push_back(et.c.windows);
        }
        ASSERT_EQ(downs.size(), 2u) << c.late;
        EXPECT_EQ(downs[1] - downs[0], uint64_t(c.windows)) << c.late;
        EXPECT_EQ(et.c.undos, 0u) << "the first step was effective";
    }
}

// A load that does not follow the level: every down step is ineffective.
TEST(DynresController, an_ineffective_down_step_is_undone_and_blocks_down_steps_for_doubling_times) {
    struct Case {
        double reset_s;
        std::vector<double> blocks;
    } cases[] = {
        // Cases within 300 s of each other double the block up to 480 s;
        // the case after a 480 s block is more than 300 s after the one
        // before, so it starts again.
        {300, {30, 60, 120, 240, 480, 30, 60}},
        {1000, {30, 60, 120, 240, 480, 480, 480}},
    };
    for (const Case &c : cases) {
        DynresParams p;
        dynres_default_params(&p);
        p.down_block_reset_s = c.reset_s;
        Et et(1, 4, &p);
        std::vector<double> blocks;
        std::vector<double> undo_delay;
        double judged_at = 0;
        uint64_t undos = 0;
        while (et.t < 4000 && blocks.size() < c.blocks.size()) {
            const char *before = et.c.last_reason;
            et.windows(1, 0.95);
            if (et.c.last_reason != before &&
                !std::strcmp(et.c.last_reason, "down step did not lower the load (not resolution-bound)")) {
                blocks.push_back(std::round(et.c.down_blocked_until - et.t));
                judged_at = et.t;
            }
            if (et.c.undos != undos) {
                undos = et.c.undos;
                undo_delay.push_back(et.t - judged_at);
                EXPECT_EQ(et.c.level, 4) << "back to the level before the step";
                EXPECT_STREQ(et.c.last_reason, "undo");
            }
            // Between an undo and the end of its block no step is taken.
            if (et.t < et.c.down_blocked_until && et.c.undo_target == 0 && !et.c.probe_pending) {
                EXPECT_EQ(et.c.level, 4);
            }
        }
        EXPECT_EQ(blocks, c.blocks) << c.reset_s;
        ASSERT_GE(undo_delay.size(), c.blocks.size() - 1);
        for (double d : undo_delay) EXPECT_NEAR(d, 1.0, 0.51) << "undone about a second later";
    }
}

// Up into the ceiling is fine at first, then the load there turns heavy
// at once: every step up relapses.
TEST(DynresController, dropping_out_of_a_level_soon_after_entering_it_blocks_the_next_step_up) {
    Et et(1, 4);
    et.c.level = 3;
    bool stay_light_at_top = false;
    std::vector<double> blocks;
    uint64_t relapses = 0;
    double last_up_at = 0;
    std::vector<double> waits; // from a relapse to the next step up into 4
    double relapse_at = -1;
    auto run_until = [&](double end) {
        while (et.t < end) {
            const bool top = et.c.level == 4;
            const double load = top ? (stay_light_at_top ? 0.5 : 1.2) : 0.3;
            const int before = et.c.level;
            et.sample(load * kFrame, top && !stay_light_at_top ? kFrame * 1.2 : kFrame);
            if (et.c.level == 4 && before == 3) {
                last_up_at = et.t;
                if (relapse_at >= 0) waits.push_back(et.t - relapse_at);
            }
            if (et.c.relapses != relapses) {
                relapses = et.c.relapses;
                blocks.push_back(std::round(et.c.up_blocked_until[4] - et.t));
                relapse_at = et.t;
                EXPECT_LT(et.t - last_up_at, 10.0);
            }
        }
    };
    run_until(700);
    ASSERT_GE(blocks.size(), 6u);
    EXPECT_EQ(std::vector<double>(blocks.begin(), blocks.begin() + 6), (std::vector<double>{10, 20, 40, 80, 160, 160}));
    for (size_t i = 0; i < waits.size() && i < blocks.size(); i++) EXPECT_GE(waits[i], blocks[i]) << i;

    // A minute at the level forgives it: the next relapse blocks 10 s again.
    while (et.c.level != 4) run_until(et.t + 0.02);
    stay_light_at_top = true;
    run_until(et.t + 61);
    stay_light_at_top = false;
    const uint64_t before = et.c.relapses;
    const size_t n = blocks.size();
    while (et.c.level == 4) run_until(et.t + 0.02);
    EXPECT_EQ(et.c.relapses, before) << "leaving after a long stay is no relapse";
    while (blocks.size() == n && et.t < 2000) run_until(et.t + 0.02);
    ASSERT_GT(blocks.size(), n);
    EXPECT_EQ(blocks[n], 10);
}

TEST(DynresController, headroom_steps_up_at_the_first_frame_with_slack_for_the_change) {
    Et et(1, 4);
    et.c.level = 3;
    et.c.last_change = et.t - 10; // long since the last change
    // 3 s of windows whose load one level up stays under 0.75 arm the step.
    et.windows(6, 0.3);
    EXPECT_EQ(et.c.level, 3);
    EXPECT_EQ(et.c.up_armed, 1);
    // A frame with less slack than the step costs does not take it.
    et.sample(kFrame - 0.002);
    EXPECT_EQ(et.c.level, 3);
    et.sample(0.3 * kFrame);
    EXPECT_EQ(et.c.level, 4);
    EXPECT_STREQ(et.c.last_reason, "headroom");
    EXPECT_EQ(et.c.ups, 1u);
}

TEST(DynresController, forcing_pins_the_level_until_released) {
    Et et(2, 6);
    EXPECT_EQ(dynres_force(&et.c, 9), 6);
    EXPECT_STREQ(et.c.last_reason, "forced");
    EXPECT_EQ(et.windows(4, 1.5, 5), 6);
    EXPECT_EQ(et.c.windows, 0u);
    EXPECT_EQ(dynres_force(&et.c, 0), 6);
    EXPECT_STREQ(et.c.last_reason, "force released");
    EXPECT_LT(et.windows(4, 1.5, 5), 6);
    DynrtController rt;
    dynrt_init(&rt, nullptr, 2, 6, 6);
    EXPECT_EQ(dynrt_force(&rt, 1), 2);
    EXPECT_EQ(rt.forced, 2);
}

TEST(DynresController, skipped_samples_and_holds_discard_the_window_and_count_it_held) {
    Et et(1, 4);
    for (int i = 0; i < 10; i++) et.sample(0.5 * kFrame);
    et.sample(0.5 * kFrame, kFrame, 1);
    EXPECT_EQ(et.c.held_windows, 1u);
    et.sample(0.5 * kFrame, kFrame, 1);
    EXPECT_EQ(et.c.held_windows, 1u) << "an empty window is not counted";
    for (int i = 0; i < 5; i++) et.sample(0.5 * kFrame);
    dynres_hold(&et.c, et.t, 2.0);
    EXPECT_EQ(et.c.held_windows, 2u);
    dynres_hold(&et.c, et.t, 0.5);
    EXPECT_NEAR(et.c.hold_until, et.t + 2.0, 1e-9) << "a shorter hold does not cut a longer one";
    dynres_hold(&et.c, et.t, -3);
    EXPECT_NEAR(et.c.hold_until, et.t + 2.0, 1e-9);
}

TEST(DynresController, the_step_cost_follows_the_measured_changes) {
    Et et(1, 4);
    EXPECT_DOUBLE_EQ(et.c.step_cost, 0.004);
    dynres_note_step_cost(&et.c, 0.014);
    EXPECT_NEAR(et.c.step_cost, 0.007, 1e-12);
    dynres_note_step_cost(&et.c, 0);
    dynres_note_step_cost(&et.c, -1);
    EXPECT_NEAR(et.c.step_cost, 0.007, 1e-12);
}

TEST(DynrtControllerTest, thin_windows_make_no_decision) {
    Rt rt(1, 8, 8);
    // Two rendered frames in three emulated ones is enough; one in three is thin.
    for (int i = 0; i < 300; i++) rt.sample(3.0, kFrame, 0, i % 3 == 0 ? 1 : 0);
    EXPECT_EQ(rt.c.level, 8);
    EXPECT_EQ(rt.c.thin_windows, rt.c.windows);
    EXPECT_GT(rt.c.windows, 10u);
    EXPECT_EQ(rt.c.downs, 0u);
    for (int i = 0; i < 30; i++) rt.sample(3.0 / 2, kFrame, 0, i % 3 == 0 ? 0 : 2);
    EXPECT_LT(rt.c.level, 8) << "a full window with the same cost does step";
}

TEST(DynrtControllerTest, fast_descent_jumps_by_area_after_a_disruption) {
    struct Case {
        int floor, level;
        double load;
        int target;
    } cases[] = {
        {1, 8, 2.0, 4},   // 5: 25 x 2 / 64 = 0.78125 > 0.78; 4: 0.5
        {1, 8, 0.9, 7},   // 49 x 0.9 / 64 = 0.69
        {3, 8, 100.0, 3}, // stops at the floor
        {1, 2, 5.0, 1},
    };
    for (const Case &c : cases) {
        DynrtController probe;
        dynrt_init(&probe, nullptr, c.floor, c.level, c.level);
        EXPECT_EQ(dynrt_descent_target(&probe, c.load, c.level), c.target) << c.load;
    }
    // Armed at start: load 2.0 at level 8 lands on 4 in one step.
    Rt rt(1, 8);
    while (rt.c.windows == 0) rt.sample(2.0);
    EXPECT_EQ(rt.c.level, 4);
    EXPECT_EQ(rt.c.fast_downs, 1u);
    EXPECT_STREQ(rt.c.last_reason, "fast descent (predicted from area)");
    // Without descent the same load takes one level.
    DynrtParams p;
    dynrt_default_params(&p);
    p.descent_s = 0;
    Rt plain(1, 8);
    dynrt_init(&plain.c, &p, 1, 8, 8);
    while (plain.c.windows == 0) plain.sample(2.0);
    EXPECT_EQ(plain.c.level, 7);
    EXPECT_STREQ(plain.c.last_reason, "render cost over the interval");
}

TEST(DynrtControllerTest, the_window_class_decides_how_soon_it_steps) {
    struct Case {
        double load, wait, elapsed;
        int window; // of the first step; 0 = none in 8
        const char *reason;
    } cases[] = {
        {0.9, 0, kFrame, 2, "render cost over budget"},
        {1.1, 0, kFrame, 1, "render cost over the interval"},
        {0.5, 0.002, kFrame, 1, "queue full (render thread behind)"},
        {0.8, 0, kFrame, 0, nullptr},
        // slow guest frames, an idle queue and a cheap render: the guest is the bottleneck
        {0.9, 0, kFrame * 1.2, 0, "guest-bound (no step)"},
    };
    DynrtParams p;
    dynrt_default_params(&p);
    p.descent_s = 0;
    for (const Case &c : cases) {
        Rt rt(1, 4);
        dynrt_init(&rt.c, &p, 1, 4, 4);
        int stepped = 0;
        for (int i = 0; i < 8 * 13 && !stepped; i++) {
            rt.sample(c.load, c.elapsed, c.wait);
            if (rt.c.level != 4) stepped = int(rt.c.windows);
        }
        EXPECT_EQ(stepped, c.window) << c.load;
        if (c.reason) {
            EXPECT_STREQ(rt.c.last_reason, c.reason) << c.load;
        }
        if (c.window) {
            EXPECT_EQ(rt.c.level, 3);
        }
    }
    Rt floor_case(2, 2);
    for (int i = 0; i < 26; i++) floor_case.sample(1.5);
    EXPECT_STREQ(floor_case.c.last_reason, "over budget at the floor");
}

TEST(DynrtControllerTest, two_down_steps_that_do_not_help_are_undone_and_block_down_steps) {
    Rt rt(1, 8);
    // The cost does not follow the level at all.
    std::vector<int> levels;
    while (rt.c.undos == 0 && rt.t < 130) {
        const int before = rt.c.level;
        rt.sample(1.0);
        if (rt.c.level != before) levels.push_back(rt.c.level);
    }
    EXPECT_EQ(levels, (std::vector<int>{7, 6, 8})) << "down twice, then back to the higher starting level";
    EXPECT_STREQ(rt.c.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_NEAR(rt.c.down_blocked_until - rt.t, 20.0, 1e-9);
    EXPECT_EQ(rt.c.descent_armed, 0) << "a short-falling step ends the descent";
    const double blocked_until = rt.c.down_blocked_until;
    while (rt.t < blocked_until - 0.05) EXPECT_EQ(rt.sample(1.0), 8);
    while (rt.t < blocked_until + 0.6 && rt.c.level == 8) rt.sample(1.0);
    EXPECT_EQ(rt.c.level, 7) << "stepping resumes after the block";
}

TEST(DynrtControllerTest, a_step_that_empties_a_full_queue_helped_even_when_the_cost_stays) {
    DynrtParams p;
    dynrt_default_params(&p);
    p.descent_s = 0;
    Rt rt(1, 4);
    dynrt_init(&rt.c, &p, 1, 4, 4);
    while (rt.c.level == 4 && rt.t < 110) rt.sample(0.5, kFrame, 0.002);
    ASSERT_EQ(rt.c.level, 3);
    EXPECT_STREQ(rt.c.last_reason, "queue full (render thread behind)");
    const uint64_t windows = rt.c.windows;
    while (rt.c.windows < windows + 3) rt.sample(0.5);
    EXPECT_EQ(rt.c.strike, 0);
    EXPECT_STRNE(rt.c.last_reason, "down step removed less than predicted (one strike)");
}

TEST(DynresController, up_blocks_report_the_seconds_left) {
    DynresController et;
    dynres_init(&et, nullptr, 1, 8, 8);
    et.up_blocked_until[5] = 130.0;
    DynrtController rt;
    dynrt_init(&rt, nullptr, 1, 8, 8);
    rt.up_blocked_until[5] = 130.0;
    struct Case {
        int level;
        double now, left;
    } cases[] = {{5, 100, 30}, {5, 131, 0}, {4, 100, 0}, {-1, 100, 0}, {33, 100, 0}, {32, 100, 0}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(dynres_up_blocked_s(&et, c.level, c.now), c.left) << c.level;
        EXPECT_DOUBLE_EQ(dynrt_up_blocked_s(&rt, c.level, c.now), c.left) << c.level;
    }
}

TEST(DynrtControllerTest, headroom_with_an_empty_queue_steps_up) {
    Rt rt(1, 4, 2);
    int level = 2;
    double up_at = 0;
    while (rt.t < 110 && level == 2) {
        level = rt.sample(0.2);
        if (level != 2) up_at = rt.t;
    }
    EXPECT_EQ(level, 3);
    EXPECT_STREQ(rt.c.last_reason, "headroom");
    EXPECT_NEAR(up_at - 100.0, 3.0, 0.3) << "after 3 s of headroom";
    // Back-pressure takes the headroom away.
    Rt busy_queue(1, 4, 2);
    for (int i = 0; i < 600; i++) busy_queue.sample(0.2, kFrame, 0.0005);
    EXPECT_EQ(busy_queue.c.level, 2);
}

// Ten minutes of scenes that alternate between heavy and light every few
// seconds, with a load that follows the level: the controller may follow
// the scenes, but steps up into a level it keeps falling out of only as
// often as the doubling blocks allow.
TEST(DynresController, ten_minutes_of_alternating_load_never_oscillates_faster_than_the_blocks) {
    for (double spell : {4.0, 7.0, 15.0}) {
        Et et(1, 4);
        struct Change {
            double t;
            int from, to;
        };
        std::vector<Change> changes;
        const double start = et.t;
        while (et.t - start < 600) {
            const bool heavy = int((et.t - start) / spell) % 2 == 0;
            const double l = et.c.level;
            // 70 % of the cost scales with the pixels; at 4x a heavy scene
            // is over the period, a light one has room.
            const double base = heavy ? 1.15 : 0.55;
            const double load = base * (0.7 * l * l / 16 + 0.3);
            const int before = et.c.level;
            et.sample(load * kFrame, load > 1.0 ? kFrame * 1.15 : kFrame);
            if (et.c.level != before) changes.push_back({et.t, before, et.c.level});
        }
        ASSERT_GE(changes.size(), 4u) << spell;
        // The relapse rule, read from the changes alone: leaving a level
        // within 10 s of stepping up into it blocks the next step up into
        // it for 10 s, doubling per relapse up to 160 s, forgiven after a
        // stay of 60 s.
        double backoff[DYNRES_LEVELS], up_at[DYNRES_LEVELS], blocked_until[DYNRES_LEVELS];
        for (int i = 0; i < DYNRES_LEVELS; i++) backoff[i] = 10, up_at[i] = -1e9, blocked_until[i] = 0;
        int ups_blocked_checked = 0;
        for (size_t i = 0; i < changes.size(); i++) {
            const Change &c = changes[i];
            if (i > 0) {
                EXPECT_GE(c.t - changes[i - 1].t, 0.99) << "at most one change per window";
            }
            if (c.to > c.from) {
                EXPECT_GE(c.t, blocked_until[c.to] - 1e-9) << spell << " up into " << c.to << " at " << c.t;
                if (blocked_until[c.to] > 0) ups_blocked_checked++;
                if (i > 0) {
                    EXPECT_GE(c.t - changes[i - 1].t, 3.0 - 1e-9) << "an up step waits after a change";
                }
                up_at[c.to] = c.t;
            } else {
                const int l = c.from;
                if (c.t - up_at[l] >= 60) backoff[l] = 10;
                if (c.t - up_at[l] < 10) {
                    blocked_until[l] = c.t + backoff[l];
                    backoff[l] = std::min(160.0, backoff[l] * 2);
                }
                up_at[l] = -1e9;
            }
        }
        EXPECT_GT(ups_blocked_checked, 0) << spell << ": the trace never relapsed";
        // A controller without blocks would change twice per pair of spells.
        EXPECT_LT(changes.size(), size_t(600 / spell)) << spell;
    }
}

} // namespace
