// The stereo shedding policy scripted against a fake millisecond clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "renderpass/stereo_shed.h"

namespace {

// Builds a policy whose average is exactly avg: the first sample is taken as it is, without
// blending. The pair is noted at time 0 and marked as published.
StereoShedPolicy at_budget(double budget, double avg) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, budget);
    stereo_shed_policy_note_pair(&p, avg, 0, 1);
    return p;
}

TEST(StereoShed, EightShedsThenAProbeWhoseTimeEndsTheStreak) {
    StereoShedPolicy p = at_budget(10.0, 12.0);
    // The streak's clock starts with the first shed at 100. Eight rounds of 5 ms bring now to 140,
    // which is the 40 ms checked after the loop, far from the 250 ms limit, so it is the count
    // that brings the probe.
    uint64_t now = 100;
    for (int i = 1; i <= 8; i++) {
        ASSERT_EQ(stereo_shed_policy_should_shed(&p, now), 1) << i;
        EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), uint32_t(i));
        now += 5;
    }
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, now), 40u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, now), 0) << "the probe pair is rendered";
    EXPECT_EQ(p.probe_pending, 1);
    EXPECT_EQ(p.total_sheds, 8u);
    stereo_shed_policy_note_pair(&p, 9.0, now, 1);
    // Blended, the average would be 0.9 x 12 + 0.1 x 9 = 11.7, still over the budget of 10, and
    // the streak would go on in spite of a fast probe.
    EXPECT_EQ(stereo_shed_policy_avg_ms(&p), 9.0) << "a probe resets the average";
    EXPECT_EQ(p.shedding, 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, now + 1), 0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, now + 7), 7u);
}

TEST(StereoShed, AProbeComesAfter250MsOfStreak) {
    StereoShedPolicy p = at_budget(10.0, 30.0);
    // Lifts the limit on the count far above the two sheds made here, so that only the elapsed
    // time can bring the probe.
    p.max_streak = 240;
    ASSERT_EQ(stereo_shed_policy_should_shed(&p, 1000), 1);
    ASSERT_EQ(stereo_shed_policy_should_shed(&p, 1249), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1250), 0);
    // A slow probe keeps the streak, which starts its clock again.
    stereo_shed_policy_note_pair(&p, 30.0, 1250, 1);
    EXPECT_EQ(p.shedding, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1260), 1);
    // Counted from the slow probe at 1250; from the first shed it would be 260 ms and another
    // probe would be due at once.
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 1260), 10u);
}

TEST(StereoShed, HysteresisKeepsAStreakButStartsNone) {
    // 9.5 lies between the budget of 10 and the lower limit of 9.0: too low to start a streak, too
    // high to end one.
    StereoShedPolicy idle = at_budget(10.0, 9.5);
    EXPECT_EQ(stereo_shed_policy_should_shed(&idle, 5), 0);
    EXPECT_EQ(idle.shedding, 0);
    StereoShedPolicy busy = at_budget(10.0, 12.0);
    ASSERT_EQ(stereo_shed_policy_should_shed(&busy, 5), 1);
    // Written straight into the policy, as a noted pair would be blended or taken as a probe and
    // miss the wanted value.
    busy.avg_ms = 9.5;
    EXPECT_EQ(stereo_shed_policy_should_shed(&busy, 6), 1) << "9.5 >= 10 x 0.9";
    busy.avg_ms = 8.9;
    EXPECT_EQ(stereo_shed_policy_should_shed(&busy, 7), 0);
    EXPECT_EQ(busy.shedding, 0);
    EXPECT_EQ(busy.streak, 0);
    // The average is a 0.9 / 0.1 blend after the first sample.
    StereoShedPolicy avg = at_budget(10.0, 10.0);
    // 0.9 x 10 + 0.1 x 20 = 11.0.
    stereo_shed_policy_note_pair(&avg, 20.0, 1, 0);
    EXPECT_DOUBLE_EQ(avg.avg_ms, 11.0);
    EXPECT_EQ(avg.last_pair_ms, 0u) << "an unpublished pair";
    // A negative time counts as 0, so 0.9 x 11.0 gives 9.9; taken as it stands, -4 would give 9.5.
    stereo_shed_policy_note_pair(&avg, -4.0, 2, 0);
    EXPECT_DOUBLE_EQ(avg.avg_ms, 9.9);
}

TEST(StereoShed, ReadersOfNullAndOldStreaks) {
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 1), 0);
    EXPECT_EQ(stereo_shed_policy_streak_sheds(nullptr), 0u);
    EXPECT_EQ(stereo_shed_policy_avg_ms(nullptr), 0.0);
    // Has no result to check: it only has to return.
    stereo_shed_policy_note_pair(nullptr, 1, 1, 1);
    StereoShedPolicy p = at_budget(10.0, 12.0);
    ASSERT_EQ(stereo_shed_policy_should_shed(&p, 10), 1);
    // The elapsed time is 2^32 ms, one more than 32 bits hold. It must stop at the largest value,
    // as cutting off the high bits would give 0.
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 10 + (uint64_t(1) << 32)), 0xFFFFFFFFu);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 5), 0u) << "now before the streak";
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 0), 0u);
    p.enabled = 0;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 11), 0);
    stereo_shed_policy_reset(&p);
    EXPECT_EQ(p.avg_ms, 0.0);
    EXPECT_EQ(p.have_pair, 1) << "the last pair stays";
    EXPECT_EQ(p.total_sheds, 1u);
}

TEST(StereoShed, EnvironmentRangesAndRefusals) {
    // Each row gives one variable and the whole policy expected after it. A refused value leaves
    // the default: 250 ms, 8 sheds, 0.9 or enabled. Prefixes set the base, so 0x10 is 16 and 010
    // is octal 8.
    struct Case {
        const char *name, *value;
        double probe;
        int streak;
        double hyst;
        int enabled;
        bool refused;
    } cases[] = {
        {"PSX_STEREO_SHED_MAX_STREAK", "0x10", 250, 16, 0.9, 1, false},
        {"PSX_STEREO_SHED_MAX_STREAK", "010", 250, 8, 0.9, 1, false},
        {"PSX_STEREO_SHED_MAX_STREAK", "500", 250, 8, 0.9, 1, true},
        {"PSX_STEREO_SHED_MAX_STREAK", "0", 250, 8, 0.9, 1, true},
        {"PSX_STEREO_SHED_PROBE_MS", "3", 250, 8, 0.9, 1, true},
        {"PSX_STEREO_SHED_PROBE_MS", "nan", 250, 8, 0.9, 1, true},
        {"PSX_STEREO_SHED_PROBE_MS", "120.5", 120.5, 8, 0.9, 1, false},
        {"PSX_STEREO_SHED_HYSTERESIS", "0.75", 250, 8, 0.75, 1, false},
        {"PSX_STEREO_SHED_HYSTERESIS", "1.5", 250, 8, 0.9, 1, true},
        {"PSX_STEREO_SHED", "0", 250, 8, 0.9, 0, false},
        {"PSX_STEREO_SHED", "", 250, 8, 0.9, 0, false},
        {"PSX_STEREO_SHED", "on", 250, 8, 0.9, 1, false},
    };
    for (const Case &k : cases) {
        // Clears all four names first, so a value from the caller's shell cannot mix with the row
        // under test.
        for (const char *n : {"PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS", "PSX_STEREO_SHED_MAX_STREAK",
                              "PSX_STEREO_SHED_HYSTERESIS"})
            unsetenv(n);
        setenv(k.name, k.value, 1);
        StereoShedPolicy p;
        // The defaults have to be in place before the environment is read, because a refused value
        // leaves its field untouched.
        stereo_shed_policy_init(&p);
        testing::internal::CaptureStderr();
        stereo_shed_policy_configure_from_env(&p);
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(std::string(k.name) + "=" + k.value);
        EXPECT_DOUBLE_EQ(p.probe_ms, k.probe);
        EXPECT_EQ(p.max_streak, k.streak);
        EXPECT_DOUBLE_EQ(p.hysteresis, k.hyst);
        EXPECT_EQ(p.enabled, k.enabled);
        // A refusal must name its variable on stderr, and an accepted value must not be mentioned
        // there.
        EXPECT_EQ(err.find(k.name) != std::string::npos, k.refused) << err;
        unsetenv(k.name);
    }
}

} // namespace
