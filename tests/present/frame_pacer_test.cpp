// The frame pacer on an injected counter: the period in ticks, the coarse
// sleep length, and how the grid of deadlines holds or re-anchors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "present/frame_pacer.h"

namespace {

// A counter that moves only when slept on or read (each read is one tick
// of spinning), with every sleep recorded.
struct TickClock {
    uint64_t now = 5000000;
    uint64_t frequency = 10000000; // 10 MHz
    uint64_t reads = 0;
    std::vector<uint32_t> sleeps;
    // Returns the value before the increment, so a spin that polls this clock always moves forward
    // and ends, and the counter is left one tick past the last value handed out.
    static uint64_t read(void *u) {
        auto *c = static_cast<TickClock *>(u);
        c->reads++;
        return c->now++;
    }
    static void sleep(void *u, uint32_t ms) {
        auto *c = static_cast<TickClock *>(u);
        c->sleeps.push_back(ms);
        // Sleeps are exact here: 4 ms at 10 MHz moves the counter by 40000 ticks, with no
        // oversleep.
        c->now += (uint64_t)ms * c->frequency / 1000;
    }
    // The clock carries a pointer to this object, so the TickClock must stay in place for as long
    // as the clock is used.
    FramePacerClock clock() { return FramePacerClock{read, sleep, this, frequency}; }
};

TEST(FramePacer, APeriodIsWholeTicksOfTheCounter) {
    EXPECT_EQ(frame_pacer_period_ticks(16.683, 10000000), 166830u);
    EXPECT_EQ(frame_pacer_period_ticks(20.0, 1000000000), 20000000u);
    EXPECT_EQ(frame_pacer_period_ticks(0.0, 10000000), 0u);
}

// The expected sleep is the whole milliseconds left, less one: 5 ms gives 4, 1.9 ms gives 1 - 1 =
// 0. The cap applies first, so 50 ms capped at 16.683 ms gives 16 - 1 = 15.
TEST(FramePacer, TheCoarseSleepLeavesTheLastMillisecondsToTheSpin) {
    struct Case {
        uint64_t now, target, frequency, max_ticks;
        uint32_t ms;
    } cases[] = {
        {0, 19000, 10000000, 1000000, 0},    // 1.9 ms: spun
        {0, 20000, 10000000, 1000000, 1},    // 2 ms sleeps 1
        {0, 50000, 10000000, 1000000, 4},    // 5 ms sleeps 4
        {0, 500000, 10000000, 166830, 15},   // capped at one period (16.683 ms)
        {70, 50, 10000000, 1000000, 0},      // past the target
        {0, 50000, 0, 1000000, 0},           // no frequency: never sleeps
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.target, c.frequency, c.max_ticks), c.ms)
            << c.now << " -> " << c.target << " at " << c.frequency;
}

TEST(FramePacer, AnEarlyFrameSleepsThenSpinsToItsDeadline) {
    struct Case {
        uint64_t early_ticks;
        std::vector<uint32_t> sleeps;
    } cases[] = {{19000, {}}, {50000, {4}}, {150000, {14}}};
    for (const Case &c : cases) {
        TickClock t;
        const FramePacerClock clock = t.clock();
        uint64_t deadline = t.now + c.early_ticks;
        const uint64_t first = deadline;
        const uint64_t waited = frame_pacer_wait_on(&deadline, 16.683, &clock);
        EXPECT_EQ(t.sleeps, c.sleeps) << c.early_ticks;
        EXPECT_GE(t.now, first) << "never wakes before the deadline";
        // The read that returns the deadline itself leaves the counter at first + 1; the bound
        // allows one read more.
        EXPECT_LE(t.now, first + 2) << "the spin ends at the deadline";
        EXPECT_GE(waited, c.early_ticks - 1);
        // The next deadline is counted from the old deadline and not from the wake time, so
        // overshoot does not add up from frame to frame.
        EXPECT_EQ(deadline, first + 166830) << "the grid moves one period";
    }
}

// At 11 periods late the deadline moves by one period only and is still in the past, so the
// following frames return at once and catch up. At 12 the backlog is dropped and the grid starts
// again from the present time.
TEST(FramePacer, LateFramesKeepTheGridUntilTwelvePeriodsThenReanchor) {
    const uint64_t period = 166830;
    struct Case {
        uint64_t late_periods;
        bool reanchors;
    } cases[] = {{0, false}, {1, false}, {11, false}, {12, true}, {40, true}};
    for (const Case &c : cases) {
        TickClock t;
        const FramePacerClock clock = t.clock();
        const uint64_t old = t.now;
        uint64_t deadline = old;
        t.now = old + c.late_periods * period;
        EXPECT_EQ(frame_pacer_wait_on(&deadline, 16.683, &clock), 0u) << "a late frame does not wait";
        EXPECT_TRUE(t.sleeps.empty());
        // The first read returns the counter before moving it, so this is exactly the time the
        // pacer saw.
        const uint64_t read_at = old + c.late_periods * period;
        EXPECT_EQ(deadline, c.reanchors ? read_at + period : old + period) << c.late_periods << " periods late";
    }
}

// A deadline of 0 means that there is no grid yet: the call sets it one period ahead and returns.
// A null deadline is accepted and waits for nothing.
TEST(FramePacer, TheFirstFrameAnchorsWithoutWaiting) {
    TickClock t;
    const FramePacerClock clock = t.clock();
    uint64_t deadline = 0;
    const uint64_t at = t.now;
    EXPECT_EQ(frame_pacer_wait_on(&deadline, 16.683, &clock), 0u);
    EXPECT_EQ(deadline, at + 166830);
    EXPECT_EQ(frame_pacer_wait_on(nullptr, 16.683, &clock), 0u);
}

} // namespace
