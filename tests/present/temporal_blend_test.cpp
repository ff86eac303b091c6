// Temporal blending's schedule and flip tracker on a fake 10 MHz clock, and
// the rates that turn blending on or off.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/gl_present.h"
#include "present/temporal_blend.h"
#include "present/temporal_blend_gl.h"

namespace {

// Times are counts of this clock, so a 30 fps period is 333333.33 ticks and a 60 Hz period
// 166666.67. Neither is whole: periods stay doubles and are rounded only where a test compares
// them with a whole output time.
constexpr uint64_t kHz = 10000000;          // the fake performance counter
constexpr uint64_t kT0 = 50000000;          // 5 s into its count
constexpr double kS30 = kHz / 30.0;         // a 30 fps source period
constexpr double kP60 = kHz / 60.0;         // a 60 Hz output period

struct Output {
    uint64_t time;
    double phase;
};

// Phases come from tick arithmetic in doubles: equal to within rounding.
std::vector<Output> drain(FrameInterpSchedule &s, uint64_t now) {
    std::vector<Output> v;
    // One Output is refilled by each call and copied into the vector. The loop ends because a
    // successful next uses its output up, not because time passes: now stays fixed, so outputs due
    // later than now come out too.
    Output o{};
    while (frame_interpolation_schedule_next(&s, now, &o.time, &o.phase)) v.push_back(o);
    return v;
}

// The interval's start is not an output itself. Two outputs at ticks 50166667 and 50333333 have
// phases 1/2 and 2/2, and the last one falls on the tick where the next interval begins.
TEST(InterpSchedule, ThirtyToSixtyGivesPhasesOneHalfAndOneWithTheSecondAtTheIntervalEnd) {
    FrameInterpSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kHz, 30, 60), 1);
    std::vector<Output> out = drain(s, kT0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].phase, 0.5, 1e-9);
    EXPECT_EQ(out[0].time, (uint64_t)std::llround(kT0 + kP60));
    EXPECT_NEAR(out[1].phase, 1.0, 1e-9);
    EXPECT_EQ(out[1].time, frame_interpolation_schedule_end(&s));
    EXPECT_EQ(out[1].time, (uint64_t)std::llround(kT0 + kS30));
    // The next frame arrives on time: its interval follows on seamlessly.
    const uint64_t t1 = (uint64_t)std::llround(kT0 + kS30 + 1000);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t1, kHz, 30, 60), 1);
    // The frame came 1000 ticks (0.1 ms) after the old end, yet the interval starts at that end,
    // unrounded. Starting at t1 would let the small lateness of frame after frame add up and shift
    // the output grid.
    EXPECT_DOUBLE_EQ(s.start, kT0 + kS30);
    out = drain(s, t1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].phase, 0.5, 1e-9);
    EXPECT_NEAR(out[1].phase, 1.0, 1e-9);
}

TEST(InterpSchedule, AFrameMoreThanFourPeriodsLateRestartsTheScheduleAtNow) {
    const struct {
        double late; // after the last interval end, in source periods
        bool restarts;
    } cases[] = {{0.0, false}, {3.9, false}, {3.99, false}, {4.01, true}, {10, true}};
    for (const auto &c : cases) {
        FrameInterpSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kHz, 30, 60), 1);
        drain(s, kT0);
        // With late at 4.01 now is tick 51670000 and the interval starts there; with 3.99 it still
        // starts at the old end, 50333333.33. The table keeps off exactly 4, where rounding now to
        // a whole tick could tip the result.
        const uint64_t now = (uint64_t)std::llround(kT0 + kS30 + c.late * kS30);
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kHz, 30, 60), 1);
        EXPECT_DOUBLE_EQ(s.start, c.restarts ? (double)now : kT0 + kS30) << c.late;
        if (c.restarts) {
            EXPECT_DOUBLE_EQ(s.next_due, now + kP60) << c.late;
        }
    }
}

TEST(InterpSchedule, OutputsMissedInAStallAreSkippedButOne) {
    constexpr double kP120 = kHz / 120.0;
    FrameInterpSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kHz, 30, 120), 1);
    // Nothing was presented; the next frame comes 0.6 of a period into its
    // interval, which follows on from the first.
    const uint64_t now = (uint64_t)std::llround(kT0 + 1.6 * kS30);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kHz, 30, 120), 1);
    // The second interval starts at 50333333.33 and now is 50533333, so its grid points
    // 50416666.67 and 50500000 have both passed. The due time rests on the later one and the
    // earlier is dropped, so a stall is not followed by a burst of old outputs.
    EXPECT_LE(s.next_due, (double)now);
    EXPECT_GT(s.next_due + kP120, (double)now) << "the due time is the last grid point not after now";
    const std::vector<Output> out = drain(s, now);
    ASSERT_EQ(out.size(), 3u) << "one overdue output, then the two left on the grid";
    EXPECT_EQ(out[0].time, now);
    // An overdue output is timed at now and takes its phase from there, not from its grid point at
    // 0.5: 200000 of 333333 ticks give 0.6. Rounding now can move the phase by up to 1.5e-6, hence
    // the wider tolerance.
    EXPECT_NEAR(out[0].phase, 0.6, 1e-5); // now is a whole tick
    EXPECT_NEAR(out[1].phase, 0.75, 1e-9);
    EXPECT_NEAR(out[2].phase, 1.0, 1e-9);
    // The due test passes over the missed grid points up to the limit.
    FrameInterpSchedule d{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&d, kT0, kHz, 30, 120), 1);
    uint64_t t = 0;
    const double p120 = kHz / 120.0;
    // The two times passed are now and the limit. At 3.5 periods, points 1 and 2 are passed over
    // and point 3, tick 50250000, is the answer. Once consume has taken it, point 4 is next and
    // still ahead of 3.5.
    ASSERT_EQ(frame_interpolation_schedule_due(&d, (uint64_t)(kT0 + 3.5 * p120), (uint64_t)(kT0 + 10 * p120), &t), 1);
    EXPECT_EQ(t, (uint64_t)std::llround(kT0 + 3 * p120));
    EXPECT_EQ(frame_interpolation_schedule_due(&d, (uint64_t)(kT0 + 3.5 * p120), (uint64_t)(kT0 + 2.5 * p120), &t), 0)
        << "nothing is due past the limit";
    frame_interpolation_schedule_consume(&d);
    EXPECT_EQ(frame_interpolation_schedule_due(&d, (uint64_t)(kT0 + 3.5 * p120), (uint64_t)(kT0 + 10 * p120), &t), 0);
}

TEST(InterpSchedule, RatesOutsideOneToAThousandResetTheSchedule) {
    const struct {
        uint64_t freq;
        double source, target;
    } cases[] = {{kHz, 0, 60},   {kHz, 30, 1001}, {kHz, 61, 60}, {kHz, NAN, 60},
                 {kHz, 30, INFINITY}, {0, 30, 60}, {100, 30, 1000} /* a period below one tick */};
    for (const auto &c : cases) {
        FrameInterpSchedule s{};
        // Each case starts from a running schedule, so a refused begin has to clear the old
        // interval as well: its end reads 0 and no output is left. The 61 to 60 case is within the
        // range but has a source faster than its output.
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0, kHz, 30, 60), 1);
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, kT0 + 10, c.freq, c.source, c.target), 0)
            << c.freq << " " << c.source << " " << c.target;
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
        EXPECT_EQ(frame_interpolation_schedule_next(&s, kT0, nullptr, nullptr), 0);
    }
}

TEST(InterpSchedule, PhaseBoundsAreClampedAndOrdered) {
    const struct {
        double lo, hi, want_lo, want_hi;
    } cases[] = {{0.25, 0.75, 0.25, 0.75}, {-1, 0.5, 0, 0.5}, {0.5, 2, 0.5, 1},
                 {0.75, 0.25, 0.75, 0.75}, {0.5, 0, 0.5, 0.5}, {3, 4, 1, 1}};
    for (const auto &c : cases) {
        FrameInterpSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kT0, kHz, 30, 60, c.lo, c.hi), 1);
        EXPECT_DOUBLE_EQ(s.phase_lo, c.want_lo) << c.lo << " " << c.hi;
        EXPECT_DOUBLE_EQ(s.phase_hi, c.want_hi) << c.lo << " " << c.hi;
        const std::vector<Output> out = drain(s, kT0);
        // The bounds change what is mixed, not how often: 30 to 60 still gives two outputs. This
        // lets one VBlank's interval cover just a part of a longer crossfade.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_NEAR(out[1].phase, c.want_hi, 1e-9) << "the interval ends at the high phase";
    }
}

TEST(FlipTracker, TheCadenceIsTheVBlanksBetweenNewPicturesUpToFour) {
    const struct {
        const char *what;
        // The cadence is the distance between the last two new pictures, capped at four: pictures
        // at VBlanks 0 and 3 give 3, at 0 and 7 give 4. A single picture has no distance to
        // measure, so the cadence stays 1.
        std::vector<int> news; // per VBlank
        uint32_t cadence;
    } cases[] = {
        {"every VBlank", {1, 1, 1, 1}, 1},
        {"every second VBlank", {1, 0, 1, 0, 1, 0}, 2},
        {"every third VBlank", {1, 0, 0, 1, 0, 0, 1}, 3},
        {"a gap of seven", {1, 0, 0, 0, 0, 0, 0, 1}, 4},
        {"the first picture alone", {1, 0, 0}, 1},
    };
    for (const auto &c : cases) {
        FrameFlipTracker t{};
        frame_flip_tracker_reset(&t);
        for (int n : c.news) frame_flip_tracker_vblank(&t, n, nullptr, nullptr);
        EXPECT_EQ(t.cadence, c.cadence) << c.what;
    }
}

TEST(FlipTracker, PhasesStepThroughTheCadence) {
    FrameFlipTracker t{};
    frame_flip_tracker_reset(&t);
    // The return value counts the VBlanks since the last new picture. The phase now is that count
    // over the cadence and the next phase one step more: the first repeat gives 1/2 and 2/2, the
    // second 2/2 and 3/2, which is cut to 1.
    for (int n : {1, 0, 1}) frame_flip_tracker_vblank(&t, n, nullptr, nullptr); // cadence 2
    double now = -1, next = -1;
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &now, &next), 1u);
    EXPECT_DOUBLE_EQ(now, 0.5);
    EXPECT_DOUBLE_EQ(next, 1.0);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &now, &next), 2u) << "a late picture";
    EXPECT_DOUBLE_EQ(now, 1.0) << "clamped";
    EXPECT_DOUBLE_EQ(next, 1.0);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &now, &next), 0u) << "a new picture restarts the count";
    // The new picture came three VBlanks after the one before, and the cadence is updated before
    // the phases are worked out: they are 0/3 and 1/3, not 0/2 and 1/2.
    EXPECT_EQ(t.cadence, 3u);
    EXPECT_DOUBLE_EQ(now, 0.0);
    EXPECT_DOUBLE_EQ(next, 1.0 / 3.0);
}

TEST(FlipTracker, ANewPictureIsForcedUncapturedNewContentOrAMovedOrigin) {
    const struct {
        // The first row is the one that is no new picture: captures exist and nothing is forced,
        // changed or moved. The other rows each change one input of it, which shows that one
        // reason is enough.
        int forced, valid, content, ox, oy;
        int want;
    } cases[] = {{0, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1},
                 {0, 2, 1, 0, 0, 1}, {0, 2, 0, 8, 0, 1}, {0, 2, 0, 0, 240, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(frame_flip_is_new_frame(c.forced, c.valid, c.content, c.ox, c.oy, 0, 0), c.want)
            << c.forced << c.valid << c.content << " " << c.ox << "," << c.oy;
}

TEST(InterpSettings, RatesOfZeroOrAboveAThousandTurnBlendingOff) {
    const struct {
        // A target of 0 takes the host's rate: 60 with 0 is on, 1200 with 0 is off because 1200 is
        // above the limit. A target of 20 for a 30 fps source is raised rather than refused, as
        // the schedule accepts no source faster than its output.
        double host;
        int target;
        double source;
        int on;
    } cases[] = {{60, 0, 30, 1},  {60, 120, 30, 1}, {60, 0, 0, 0},   {60, 0, 1001, 0},
                 {60, 1001, 30, 0}, {1200, 0, 30, 0}, {60, 20, 30, 1} /* the target never below the source */};
    for (const auto &c : cases) {
        gl_renderer_set_interpolation(1, c.host, c.target, c.source, 0);
        int enabled = -1, suspended = -1, valid = -1;
        double host = 0, target = 0;
        uint64_t presents = 0;
        gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host, &target, &presents);
        EXPECT_EQ(enabled, c.on) << c.host << " " << c.target << " " << c.source;
        if (c.on) {
            EXPECT_GE(target, c.source);
        }
        // Enabled settings alone do not take over the cadence: no renderer is started here, so the
        // cases that turn blending on report 0 as well.
        EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0) << "no context";
    }
    // The settings belong to the process, not to the test, and would carry over into whichever
    // test runs next.
    gl_renderer_set_interpolation(0, 60, 0, 30, 0);
}

} // namespace
