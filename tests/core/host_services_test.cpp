// Host clock, sleeps, game-mode detection and fibers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/game_mode.h"
#include "core/psx_fiber.h"
#include "platform/host_time.h"

namespace {

TEST(HostClock, IsMonotonicAndConsistentAcrossUnits) {
    uint64_t ms0 = psx_host_mono_ms();
    uint64_t ns = psx_host_mono_ns();
    uint64_t us = psx_host_mono_us();
    uint64_t ms1 = psx_host_mono_ms();
    EXPECT_LE(ms0, ms1);
    EXPECT_LE(ns / 1000u, us);
    EXPECT_LE(us / 1000u, ms1);
}

TEST(HostSleep, ZeroReturnsAtOnceAndLongRequestsAreClamped) {
    uint64_t t0 = psx_host_mono_us();
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    EXPECT_LT(psx_host_mono_us() - t0, 5000u);
    EXPECT_EQ(psx_host_sleep_ms_clamped(5000000u), 1000000u);
    EXPECT_EQ(psx_host_sleep_ms_clamped(1000000u), 1000000u);
    EXPECT_EQ(psx_host_sleep_ms_clamped(7u), 7u);
}

TEST(HostSleep, SleepsAtLeastTheRequestedTime) {
    uint64_t t0 = psx_host_mono_us();
    psx_host_sleep_micros(3000);
    uint64_t t1 = psx_host_mono_us();
    psx_host_sleep_ms(2);
    uint64_t t2 = psx_host_mono_us();
    EXPECT_GE(t1 - t0, 3000u);
    EXPECT_GE(t2 - t1, 2000u);
}

TEST(GameMode, DecisionOrderAndReasons) {
    struct {
        const char *env, *desktop, *gamescope, *gamepad;
        int cli;
        int on;
        const char *reason;
    } cases[] = {
        {"0", "gamescope", "1", "1", 1, 1, "--game-mode"},
        {"1", nullptr, nullptr, nullptr, 0, 0, "--no-game-mode"},
        {"0", "gamescope", nullptr, "1", -1, 0, "PSX_GAME_MODE"},
        {"00", nullptr, nullptr, nullptr, -1, 1, "PSX_GAME_MODE"},
        {"off", nullptr, nullptr, nullptr, -1, 1, "PSX_GAME_MODE"},
        {"", "x-gamescope-session", nullptr, nullptr, -1, 1, "gamescope session"},
        {nullptr, "plasma", "1", nullptr, -1, 1, "gamescope session"},
        {nullptr, "plasma", "", "1", -1, 1, "Steam gamepad session"},
        {nullptr, "plasma", nullptr, "11", -1, 0, "desktop"},
        {nullptr, nullptr, nullptr, nullptr, -1, 0, "desktop"},
    };
    for (const auto &c : cases) {
        psx_game_mode_input in{c.env, c.desktop, c.gamescope, c.gamepad, c.cli};
        const char *reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&in, &reason), c.on) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char *reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}

struct PingPong {
    psx_fiber *home;
    std::vector<std::string> log;
};

void worker(void *arg) {
    auto *p = static_cast<PingPong *>(arg);
    char deep[16384]; // the fiber's own stack carries it
    deep[0] = 'x';
    deep[sizeof deep - 1] = 'y';
    p->log.push_back(std::string("worker ") + deep[0] + deep[sizeof deep - 1]);
    psx_fiber_switch(p->home);
    p->log.push_back("worker again");
    psx_fiber_switch(p->home);
}

// Fibers belong to their thread: the case runs on a thread of its own, so
// one converted by an earlier case does not count.
TEST(Fiber, RoundTripBetweenTheThreadAndAFiber) {
    std::thread([] {
        EXPECT_EQ(psx_fiber_current(), nullptr);
        psx_fiber *home = psx_fiber_convert_thread();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(psx_fiber_convert_thread(), home);
        EXPECT_EQ(psx_fiber_current(), home);

        PingPong p{home, {}};
        psx_fiber *f = psx_fiber_create(0, worker, &p);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(p.log.empty()) << "a new fiber runs only when switched to";
        psx_fiber_switch(f);
        p.log.push_back("home");
        psx_fiber_switch(f);
        EXPECT_EQ(psx_fiber_current(), home);
        EXPECT_EQ(p.log, (std::vector<std::string>{"worker xy", "home", "worker again"}));
        psx_fiber_destroy(home); // refused: the running fiber stays
        EXPECT_EQ(psx_fiber_current(), home);
        psx_fiber_destroy(f);
        EXPECT_EQ(psx_fiber_create(4096, nullptr, nullptr), nullptr);

    }).join();
}

} // namespace
