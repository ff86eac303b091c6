// Planning of generated frames and the breaker, cost estimate, ceiling and
// pace note that protect it.
#include <gtest/gtest.h>

#include <cstdint>

#include "framegen/fg_plan.h"

namespace {

TEST(FgPlan, SlotsAndPlanningRateFollowTheRefreshesPerSourceFrame) {
    struct Case {
        double s, r;
        int slots;
        double hz;
    } cases[] = {
        {1.0 / 30, 60, 2, 60},           // 30 fps content on 60 Hz
        {1.0 / 60, 60, 1, 60},           // one refresh per frame
        {1.0 / 30, 59.5, 2, 60},         // 1.983 refreshes still count as two
        {1.0 / 30, 144, 5, 150},         // 4.8 refreshes round up to five
        {1.0 / 20, 60, 3, 60},           // 20 fps
        {1.0, 100, 64, 64},              // no i below 64 covers 100 refreshes
        {0, 60, 0, 60},                  // no source interval
        {1.0 / 30, 0, 0, 0},             // no refresh rate
        {-1, 60, 0, 60},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fg_slots(c.s, c.r), c.slots) << c.s << " " << c.r;
        EXPECT_NEAR(fg_plan_hz(c.s, c.r), c.hz, 1e-9) << c.s << " " << c.r;
    }
}

TEST(FgPlan, PlannedCountFitsTheBudgetTheSlotsAndTheCeiling) {
    const double s30 = 1.0 / 30, s20 = 1.0 / 20;
    struct Case {
        const char *what;
        double s, p, c, g, b;
        int n, planned;
    } cases[] = {
        {"30 on 60, cheap frames: one slot left", s30, 60, 0.002, 0.0001, 0.85, 15, 1},
        {"60 on 60: no slot between frames", 1.0 / 60, 60, 0.001, 0.0001, 0.85, 15, 0},
        {"20 on 120: five slots left", s20, 120, 0.004, 0.001, 0.85, 15, 5},
        {"20 on 120 under a ceiling of 2", s20, 120, 0.004, 0.001, 0.85, 2, 2},
        {"cost limits the count", s20, 120, 0.0125, 0.012, 0.85, 15, 2},
        {"a real frame using the whole budget", s30, 60, 0.03, 0.001, 0.85, 15, 0},
        {"no estimate, light real frame: one try", s20, 120, 0.005, 0, 0.85, 15, 1},
        {"no estimate, heavy real frame: none", s30, 60, 0.02, 0, 0.85, 15, 0},
        {"a generated frame dearer than the room", s30, 60, 0.02, 0.01, 0.85, 15, 0},
        {"ceiling 0", s30, 60, 0, 0.0001, 0.85, 0, 0},
        {"no planning rate", s30, 0, 0, 0.0001, 0.85, 15, 0},
        {"negative real cost counts as none", s30, 60, -1, 0.0001, 0.85, 15, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(fg_plan(c.s, c.p, c.c, c.g, c.b, c.n), c.planned) << c.what;
}

TEST(FgPlan, StepDueTimeAndPhaseKeepTheCadence) {
    EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 30, 60, 1), 1.0 / 60);
    EXPECT_DOUBLE_EQ(fg_step_s(0.1, 0, 0), 0.1);
    EXPECT_DOUBLE_EQ(fg_step_s(-0.1, 0, 0), 0);
    EXPECT_DOUBLE_EQ(fg_step_s(0.1, 0, 3), 0.025);
    EXPECT_DOUBLE_EQ(fg_step_s(0, 0, 3), 0);

    struct Due {
        uint64_t d, t, q, next;
    } dues[] = {
        {1000, 1000, 100, 1100}, // on time: keep the cadence
        {1000, 1049, 100, 1100}, // less than half a step late
        {1000, 1050, 100, 1150}, // half a step late: restart from now
        {1000, 1300, 100, 1400}, // far behind
        {1000, 900, 100, 1000},  // due in the future: from now
        {0, 500, 100, 600},      // no previous due time
    };
    for (const Due &c : dues) EXPECT_EQ(fg_next_due(c.d, c.t, c.q), c.next) << c.d << " " << c.t;

    struct Phase {
        uint64_t e, q, f;
        double w;
    } phases[] = {
        {0, 500, 1000, 0.5},
        {484, 500, 1000, 0.984},
        {485, 500, 1000, 0}, // 0.985 ends the sequence
        {900, 500, 1000, 0},
        {0, 500, 0, 0},
    };
    for (const Phase &c : phases) EXPECT_NEAR(fg_clock_phase(c.e, c.q, c.f), c.w, 1e-12) << c.e;
}

TEST(FgBreaker, RepeatedTripsEscalateWithinTheWindowAndRestartAfterIt) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8.0, 2.0);
    EXPECT_EQ(fg_breaker_open(&b, -1e20), 1);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10, "guest late"), 0.5);
    EXPECT_DOUBLE_EQ(b.blocked_until, 10.5);
    EXPECT_EQ(fg_breaker_open(&b, 10.4), 0);
    EXPECT_EQ(fg_breaker_open(&b, 10.5), 1);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 11, "queue backed up"), 1.0);
    EXPECT_DOUBLE_EQ(b.blocked_until, 12);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 15, "guest late"), 0.5);
    EXPECT_DOUBLE_EQ(b.blocked_until, 15.5);
    EXPECT_EQ(b.trips, 3);
    EXPECT_STREQ(b.reason, "guest late");

    // While blocked a trip is counted but changes nothing else.
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 15.2, "queue backed up"), 15.5);
    EXPECT_DOUBLE_EQ(b.backoff, 0.5);
    EXPECT_EQ(b.trips, 4);
    EXPECT_STREQ(b.reason, "queue backed up");

    // Back to back the block doubles up to the largest back-off.
    const double expect[] = {1, 2, 4, 8, 8};
    double t = 15.5;
    for (double backoff : expect) {
        EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, t, "guest late"), backoff);
        t += backoff;
    }
}

TEST(FgCost, SamplesAverageAfterColdFramesAndTheClampLimitsSpikes) {
    FgCost c;
    fg_cost_init(&c, 2.0, 16.0);
    EXPECT_DOUBLE_EQ(c.interval, 2.0);
    EXPECT_DOUBLE_EQ(c.over_since, -1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 0, 0.01), 0);

    fg_cost_cold(&c, 2);
    fg_cost_cold(&c, 1); // never lowers the pending skips
    fg_cost_add(&c, 0.5, 0);
    fg_cost_add(&c, 0.5, 0);
    EXPECT_EQ(c.skipped, 2);
    EXPECT_EQ(c.samples, 0);
    fg_cost_add(&c, -1, 0); // ignored
    fg_cost_add(&c, 0.001, 0);
    EXPECT_DOUBLE_EQ(c.estimate, 0.001);
    fg_cost_add(&c, 0.002, 0);
    EXPECT_DOUBLE_EQ(c.estimate, 0.8 * 0.001 + 0.2 * 0.002);
    c.clamp = 1;
    const double e = c.estimate;
    fg_cost_add(&c, 1.0, 0);
    EXPECT_DOUBLE_EQ(c.estimate, 0.8 * e + 0.2 * 4 * e);
    EXPECT_EQ(c.samples, 3);
}

TEST(FgCost, AnEstimateOverBudgetIsReMeasuredByProbesThatBackOff) {
    FgCost c;
    fg_cost_init(&c, 2.0, 16.0);
    fg_cost_add(&c, 0.02, 0.01);
    // First over-budget look starts the timer; the estimate stands.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 100, 0.01), 0.02);
    EXPECT_DOUBLE_EQ(c.over_since, 100);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 101.9, 0.01), 0.02);
    // A probe interval later the plan is made without it.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 102, 0.01), 0);
    EXPECT_EQ(c.probes, 1);
    EXPECT_EQ(c.reseed, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 103, 0.01), 0.02); // during the probe
    // The probe's sample replaces the estimate; still over: the interval doubles.
    fg_cost_add(&c, 0.03, 0.01);
    EXPECT_DOUBLE_EQ(c.estimate, 0.03);
    EXPECT_EQ(c.reseed, 0);
    EXPECT_DOUBLE_EQ(c.interval, 4.0);
    for (int i = 0; i < 4; i++) {
        c.reseed = 1;
        fg_cost_add(&c, 0.03, 0.01);
    }
    EXPECT_DOUBLE_EQ(c.interval, 16.0);
    // A probe within budget restores the first interval and clears the timer.
    c.reseed = 1;
    fg_cost_add(&c, 0.004, 0.01);
    EXPECT_DOUBLE_EQ(c.interval, 2.0);
    EXPECT_DOUBLE_EQ(c.over_since, -1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 200, 0.01), 0.004);
    EXPECT_DOUBLE_EQ(c.over_since, -1);
}

TEST(FgCost, AProbeWithoutASampleEndsAndTheTimerRestarts) {
    FgCost c;
    fg_cost_init(&c, 2.0, 16.0);
    fg_cost_add(&c, 0.02, 0.01);
    fg_cost_estimate(&c, 0, 0.01);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 2, 0.01), 0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 4, 0.01), 0.02);
    EXPECT_EQ(c.reseed, 0);
    EXPECT_DOUBLE_EQ(c.over_since, 4);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 6, 0.01), 0);
    EXPECT_EQ(c.probes, 2);
}

TEST(FgCeiling, ATripDropsAtOnceAndRecoveryClimbsOneStepPerInterval) {
    struct Trip {
        int k, ceiling;
    } trips[] = {{0, 15}, {1, 1}, {2, 1}, {3, 2}, {8, 7}, {20, 15}};
    for (const Trip &t : trips) {
        FgCeiling c;
        fg_ceiling_init(&c, 15, 2.0);
        fg_ceiling_trip(&c, t.k, 10);
        EXPECT_EQ(c.current, t.ceiling) << t.k;
    }

    FgCeiling c;
    fg_ceiling_init(&c, 4, 2.0);
    c.current = 1; // lowered without a recorded time: first recovery is now
    EXPECT_EQ(fg_ceiling_get(&c, 50), 2);
    EXPECT_DOUBLE_EQ(c.last_change, 50);
    fg_ceiling_trip(&c, 2, 100);
    EXPECT_EQ(fg_ceiling_get(&c, 101.9), 1);
    EXPECT_EQ(fg_ceiling_get(&c, 102), 2);
    EXPECT_EQ(fg_ceiling_get(&c, 105.9), 3);
    EXPECT_EQ(fg_ceiling_get(&c, 1000), 4);
    fg_ceiling_trip(&c, 3, 1000);
    EXPECT_EQ(fg_ceiling_get(&c, 1000), 2);
}

TEST(FgPace, LateFramesAndBackwardClocksRestartTheCadence) {
    FgPace p{};
    struct Step {
        double t;
        int late;
        double next;
    } steps[] = {
        {10.0, 0, 11.0}, {11.0, 0, 12.0}, {12.05, 0, 13.0}, // within tolerance: cadence kept
        {13.5, 1, 14.5},                                    // late: from t
        {12.0, 0, 13.0},                                    // clock went back more than a period
        {12.9, 0, 14.0},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(fg_pace_note(&p, s.t, 1.0, 0.1), s.late) << s.t;
        EXPECT_DOUBLE_EQ(p.next, s.next) << s.t;
    }
    FgPace q{};
    EXPECT_EQ(fg_pace_note(&q, 5, 0, 0.1), 0);
    EXPECT_EQ(q.started, 0);
}

} // namespace
