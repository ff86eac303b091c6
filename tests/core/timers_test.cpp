// Root counters: targets, wraps, clock sources, sticky bits, one-shot and
// toggle modes, and the distance to the next interrupt.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "core/timers.h"
#include "gpu/psx_video_timing.h"

namespace {

// The tests program the three counters through their registers, advance them by a number of cycles
// and compare the counter, the fire count, the interrupt line and the predicted distance to the
// next interrupt. The counters are global, so a test or table row starts with timers_init. Setup
// writes the mode last because that write restarts the counter. The final test sets a predicted
// read against the same read after a real advance.
constexpr uint32_t kT0 = 0x1F801100u;
// Timers lie 0x10 bytes apart, with the counter at offset 0, the mode at 4 and the target at 8:
// reg(1, 4) is 0x1F801114.
uint32_t reg(int timer, uint32_t off) { return kT0 + 0x10u * static_cast<uint32_t>(timer) + off; }

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        timers_init();
        memory_set_i_stat(0);
    }
    void setup(int timer, uint32_t mode, uint32_t target) {
        timers_write(reg(timer, 8), target);
        timers_write(reg(timer, 4), mode);
    }
    uint32_t counter(int timer) { return timers_read(reg(timer, 0)); }
    // Counts fires, not raised interrupts: in toggle mode two fires raise the line once, yet this
    // returns 2.
    uint64_t fired(int timer) {
        uint64_t n = 0;
        timers_get_debug(timer, nullptr, nullptr, nullptr, &n);
        return n;
    }
};

struct CounterCase {
    const char *what;
    int timer;
    uint32_t mode, target;
    std::vector<uint32_t> advances;
    uint32_t counter;
    uint64_t irqs;
    // 0xFFFFFFFF means that no interrupt is due.
    uint32_t to_irq; // timers_cycles_to_irq afterwards, for this timer alone
};

TEST_F(TimersTest, CountingTargetsWrapsAndClockSources) {
    const uint32_t h = g_psx_hblank_cycles;
    // With target 100, 250 cycles and reset on target, the counter fires at 100 and 200 and stands
    // at 50. Without the reset it runs on to 250 and needs 65286 cycles to wrap plus 100 to the
    // target. Dividers keep their remainder: 12 cycles at 5 per dot count 2 and leave 2, so target
    // 10 is 8 * 5 - 2 = 38 cycles away.
    const CounterCase cases[] = {
        {"CPU clock, no interrupt", 0, 0, 0, {1000}, 1000, 0, 0xFFFFFFFFu},
        {"target 0 with reset and IRQ: first fire after 65536", 0, 0x58, 0, {65535}, 65535, 0, 1},
        {"target 0: the wrap reaches it", 0, 0x58, 0, {65536}, 0, 1, 65536},
        {"reset on target", 0, 0x58, 100, {250}, 50, 2, 50},
        {"free-running past the target", 0, 0x50, 100, {250}, 250, 1, 65286 + 100},
        {"one short of the target, then onto it", 1, 0x50, 100, {99, 1}, 100, 1, 0x10000},
        {"dot clock: 12 cycles count 2", 0, 0x100, 0, {12}, 2, 0, 0xFFFFFFFFu},
        {"dot clock remainder carries", 0, 0x100, 0, {12, 3}, 3, 0, 0xFFFFFFFFu},
        {"dot clock deadline counts the remainder", 0, 0x158, 10, {12}, 2, 0, 8 * 5 - 2},
        {"scanline clock", 1, 0x100, 0, {3 * h + 5}, 3, 0, 0xFFFFFFFFu},
        {"CPU / 8", 2, 0x200, 0, {100}, 12, 0, 0xFFFFFFFFu},
        {"CPU / 8 deadline", 2, 0x258, 20, {100}, 12, 0, 8 * 8 - 4},
        {"wrap interrupt", 2, 0x60, 0, {0x10000 + 5}, 5, 1, 0x10000 - 5},
        {"one-shot: fires once, then no deadline", 0, 0x10, 10, {10, 65536}, 10, 1, 0xFFFFFFFFu},
    };
    for (const CounterCase &c : cases) {
        SCOPED_TRACE(c.what);
        timers_init();
        setup(c.timer, c.mode, c.target);
        for (uint32_t n : c.advances) timers_advance(n);
        EXPECT_EQ(counter(c.timer), c.counter);
        EXPECT_EQ(fired(c.timer), c.irqs);
        // The mask uses the interrupt line bits, 4 to 6 for timers 0 to 2, so other timers can't
        // shorten the distance.
        EXPECT_EQ(timers_cycles_to_irq(1u << (4 + c.timer)), c.to_irq);
    }
}

TEST_F(TimersTest, InterruptRaisesItsLineAndPulsesTheFlag) {
    setup(1, 0x58, 10);
    timers_advance(10);
    EXPECT_EQ(memory_get_i_stat(), 1u << 5);
    EXPECT_TRUE(timers_read(reg(1, 4)) & 0x400u) << "pulse mode leaves the flag set again";
}

TEST_F(TimersTest, ToggleModeRaisesOnEverySecondFire) {
    setup(0, 0xD8, 10); // repeat, toggle, IRQ on target, reset on target
    timers_advance(10);
    EXPECT_EQ(memory_get_i_stat(), 1u << 4);
    EXPECT_FALSE(timers_read(reg(0, 4)) & 0x400u) << "flag low: interrupt requested";
    // Cleared by hand so that a second request would show up; the timer doesn't lower the line
    // itself.
    memory_set_i_stat(0);
    timers_advance(10);
    EXPECT_EQ(memory_get_i_stat(), 0u) << "the second fire only toggles back";
    EXPECT_TRUE(timers_read(reg(0, 4)) & 0x400u);
    EXPECT_EQ(fired(0), 2u);
}

TEST_F(TimersTest, ReadingTheModeClearsTheReachedBits) {
    setup(0, 0x00, 5);
    // A full lap passes target 5 and then wraps, which sets both reached bits although no
    // interrupt is enabled.
    timers_advance(0x10000);
    // The read itself clears the bits, so its value is kept and the next read must find them gone.
    uint32_t first = timers_read(reg(0, 4));
    EXPECT_EQ(first & 0x1800u, 0x1800u);
    EXPECT_EQ(timers_read(reg(0, 4)) & 0x1800u, 0u);
}

TEST_F(TimersTest, ModeWriteRestartsTheTimer) {
    setup(0, 0x100, 0);
    // At 5 cycles per dot, 13 cycles leave a remainder of 3. The mode write must drop it along
    // with the count, which r[0] confirms.
    timers_advance(13);
    timers_write(reg(0, 4), 0xFFFFu);
    EXPECT_EQ(counter(0), 0u);
    EXPECT_EQ(timers_read(reg(0, 4)), 0x7FFu) << "only bits 0-9 are stored, the flag is set";
    uint16_t c[3], t[3];
    uint32_t m[3], tg[3], r[3];
    timers_get_snapshot(c, m, t, tg, r);
    EXPECT_EQ(r[0], 0u);
}

TEST_F(TimersTest, RegisterOffsetsOutsideTheThreeAreZero) {
    setup(2, 0x58, 0x1234);
    // Covers gaps between registers, the first address past timer 2 and the one just below timer
    // 0.
    for (uint32_t a : {reg(0, 2), reg(0, 0xC), reg(2, 6), 0x1F801130u, 0x1F8010FCu}) EXPECT_EQ(timers_read(a), 0u);
    EXPECT_EQ(timers_read(reg(2, 8)), 0x1234u);
    timers_write(0x1F801130u, 5); // outside: ignored
    EXPECT_EQ(timers_read(reg(2, 8)), 0x1234u);
}

TEST_F(TimersTest, SnapshotRoundTripsEveryField) {
    const uint16_t c[3] = {1, 2, 3};
    const uint32_t m[3] = {0x458, 0x560, 0x600};
    const uint16_t t[3] = {10, 20, 30};
    const uint32_t tg[3] = {1, 0, 1};
    const uint32_t r[3] = {4, 100, 7};
    timers_set_snapshot(c, m, t, tg, r);
    uint16_t c2[3], t2[3];
    uint32_t m2[3], tg2[3], r2[3];
    timers_get_snapshot(c2, m2, t2, tg2, r2);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(c2[i], c[i]);
        EXPECT_EQ(m2[i], m[i]);
        EXPECT_EQ(t2[i], t[i]);
        EXPECT_EQ(tg2[i], tg[i]);
        EXPECT_EQ(r2[i], r[i]);
    }
    EXPECT_EQ(memory_get_i_stat(), 0u) << "no side effects";
}

TEST_F(TimersTest, NextInterruptIsTheNearestSelectedTimer) {
    setup(0, 0x58, 300);
    setup(1, 0x58, 200);
    setup(2, 0x58, 100);
    // The masks select timers by line bit: 0x70 takes all three, 0x30 leaves out timer 2, and 0x0F
    // selects none.
    EXPECT_EQ(timers_cycles_to_irq(0x70u), 100u);
    EXPECT_EQ(timers_cycles_to_irq(0x30u), 200u);
    EXPECT_EQ(timers_cycles_to_irq(0x10u), 300u);
    EXPECT_EQ(timers_cycles_to_irq(0x0Fu), 0xFFFFFFFFu);
}

} // namespace

namespace {

// A read ahead of the counters' lag gives what the same read finds once
// they are advanced, and declines whenever the way crosses a target or
// the wrap (the advance would set a reached bit or reset the counter).
TEST_F(TimersTest, ReadAheadMatchesAnAdvanceOrDeclines) {
    struct Case {
        const char *what;
        int timer;
        uint32_t mode, target;
        // For the dot clock row, 7 cycles count 1 and leave 2; the 13 ahead then complete 20
        // cycles, a count of 4. Ignoring the remainder would give 3. With cycles / 8, 75 + 5
        // reaches 80, a count of 10 and thus the target, so the read must decline.
        uint32_t first; // advanced first, leaving a divider's remainder
        uint32_t off, ahead;
        // The target register answers even though the count passes 1234 on the way, because its
        // value doesn't depend on the count.
        bool answers;
    } cases[] = {
        {"system clock count", 0, 0, 0xFFFFu, 100, 0, 900, true},
        {"system clock, one short of the target", 2, 0, 1000u, 0, 0, 999, true},
        {"system clock, reaching the target", 2, 0, 1000u, 0, 0, 1000, false},
        {"target 0 is reached by the wrap", 0, 0, 0u, 0xFF00u, 0, 0x100, false},
        {"one short of the wrap", 0, 0, 0u, 0xFF00u, 0, 0xFF, true},
        {"dot clock with a remainder", 0, 1u << 8, 0xFFFFu, 7, 0, 13, true},
        {"cycles / 8 with a remainder", 2, 1u << 9, 0xFFFFu, 5, 0, 3, true},
        {"cycles / 8 reaching the target", 2, 1u << 9, 10u, 75, 0, 5, false},
        {"scanlines", 1, 1u << 8, 0xFFFFu, 5000, 0, 7000, true},
        {"the target register", 1, 0, 1234u, 10, 8, 3000, true},
        {"an offset outside the three", 1, 0, 1234u, 10, 12, 3000, true},
        {"the mode, whose read clears bits", 0, 0, 0xFFFFu, 10, 4, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        timers_init();
        setup(c.timer, c.mode, c.target);
        timers_advance(c.first);
        uint32_t ahead = 0xDEADu;
        // Must come before the advance below, which turns the predicted state into the real one
        // that serves as the reference.
        const bool answers = timers_read_ahead(reg(c.timer, c.off), c.ahead, &ahead) != 0;
        EXPECT_EQ(answers, c.answers);
        timers_advance(c.ahead);
        if (answers) {
            EXPECT_EQ(ahead, timers_read(reg(c.timer, c.off)));
        }
    }
}

} // namespace
