// The local mouse rules with fake host callbacks and a fake clock: when a
// click captures, when the capture ends, and what the mod's policy is told.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostio/local_mouse_policy.h"

namespace {

using psx::MouseControl;

// Drives the local mouse policy through button, motion and stick-sample calls, on a clock that the
// fixture moves by hand. The policy answers in two directions: host callbacks fill the vectors in
// Fake, while the installed mod policy's functions record into g_events or hand out g_stick_reply.
// Tests advance time and host state with tick, press with click, then compare return values,
// captured() and those records. The globals outlive a single test, so SetUp has to restore them
// before the next one runs.
constexpr uint64_t kMs = 1000000;

struct Fake {
    std::vector<bool> captures;
    std::vector<MouseControl> suppressed;
    std::vector<std::string> notices;
    bool capture_ok = true;
};

std::vector<ZUVUraMouseEvent> g_events;
ZUVUraMouseStick g_stick_reply = {16, 0, 128, 128};

int32_t always(uint32_t) { return 1; }
void on_event(const ZUVUraMouseEvent *e) { g_events.push_back(*e); }
void on_sample(uint64_t, ZUVUraMouseStick *s) { *s = g_stick_reply; }

class LocalMouse : public testing::Test {
  protected:
    LocalMouse()
        : policy({&fake, [](void *u, bool on) {
                      auto *f = static_cast<Fake *>(u);
                      f->captures.push_back(on);
                      // Letting go succeeds whatever capture_ok says; only a request with on set
                      // to true can fail.
                      return !on || f->capture_ok;
                  },
                  [](void *u, MouseControl c) { static_cast<Fake *>(u)->suppressed.push_back(c); },
                  [](void *u, const char *t) { static_cast<Fake *>(u)->notices.emplace_back(t); }}) {}
    void SetUp() override {
        g_events.clear();
        g_stick_reply = {16, 0, 128, 128};
        host.enabled = host.focused = host.pad_valid = host.analog = 1;
        policy.update(now, host);
        const ZUVUraMousePolicy p = {32, 1, always, on_event, on_sample};
        ASSERT_TRUE(policy.install(&p));
        ASSERT_FALSE(policy.install(&p)) << "one policy at a time";
        // Events from setup are dropped so that a test's own counts start at zero.
        g_events.clear();
    }
    void tick(uint64_t ms) {
        // The clock moves before the update, so the policy sees the new frame's time: tick(16)
        // adds 16,000,000.
        now += ms * kMs;
        policy.update(now, host);
    }
    // Presses Button1 with the event time equal to the current time, so the press has no age. The
    // result says whether the policy consumed the press, which is not the same as captured(): a
    // failed capture consumes it too.
    bool click() { return policy.control(now, now, MouseControl::Button1, true, false); }
    // Declared ahead of policy, which is given this object's address. Members are built in this
    // order and destroyed in reverse, so the callbacks' target outlives the policy.
    Fake fake;
    psx::LocalMousePolicy policy;
    psx::LocalMouseHost host;
    // Starting one second in leaves room to subtract: an event time of now - 251 * kMs cannot wrap
    // below zero.
    uint64_t now = 1000 * kMs;
};

TEST_F(LocalMouse, AClickCapturesOnlyWhenThePadAllows) {
    host.start_held = 1;
    tick(16);
    EXPECT_FALSE(click()) << "Start held: the click is the game's";
    EXPECT_FALSE(policy.captured());
    EXPECT_TRUE(fake.captures.empty());
    // The press was left to the game, so its release is too.
    EXPECT_FALSE(policy.control(now, now, MouseControl::Button1, false, false));

    host.start_held = 0;
    host.stick_moved = 1;
    tick(16);
    EXPECT_FALSE(click()) << "the real right stick is off centre";
    EXPECT_FALSE(policy.control(now, now, MouseControl::Button1, false, false));

    host.stick_moved = 0;
    tick(16);
    g_events.clear();
    EXPECT_TRUE(click());
    EXPECT_TRUE(policy.captured());
    EXPECT_EQ(fake.captures, std::vector<bool>{true});
    EXPECT_EQ(fake.suppressed, std::vector<MouseControl>{MouseControl::Button1});
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, 1u);
    EXPECT_EQ(g_events[0].time, now);
}

TEST_F(LocalMouse, AReleaseEndsTheCaptureUnlessItIsPersistent) {
    for (bool persistent : {false, true}) {
        ASSERT_TRUE(policy.persistent_capture(persistent));
        tick(16);
        ASSERT_TRUE(click());
        const uint64_t pressed = now;
        // Twenty steps of 15 ms bring now to pressed + 300 ms, so the release below also has no
        // age.
        for (int i = 0; i < 20; i++) tick(15); // 300 ms of frames
        g_events.clear();
        EXPECT_TRUE(policy.control(pressed + 300 * kMs, now, MouseControl::Button1, false, false))
            << "the release of a capturing click is consumed";
        EXPECT_EQ(policy.captured(), persistent);
        if (!persistent) {
            ASSERT_EQ(g_events.size(), 1u);
            EXPECT_EQ(g_events[0].kind, 0u);
            EXPECT_EQ(fake.captures.back(), false);
        }
        policy.reset();
    }
}

TEST_F(LocalMouse, StaleMotionResetsAndZeroMotionIsDropped) {
    tick(16);
    ASSERT_TRUE(click());
    g_events.clear();
    policy.motion(now, now, 0, 0);
    EXPECT_TRUE(g_events.empty()) << "zero motion sends nothing";
    EXPECT_TRUE(policy.captured());
    policy.motion(now, now, 3.5, -2);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, 2u);
    EXPECT_EQ(g_events[0].dx, 3.5);
    EXPECT_EQ(g_events[0].dy, -2);

    tick(100);
    g_events.clear();
    policy.motion(now - 251 * kMs, now, 1, 1);
    EXPECT_FALSE(policy.captured()) << "251 ms old";
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, 0u);

    // 2e9 is finite but too large. NaN compares false with every bound, so a check written only as
    // "greater than the limit" would let it through.
    for (double bad : {2e9, std::nan("")}) {
        tick(16);
        // Losing the capture does not lift the button, so a release comes first to make the click
        // a new press.
        policy.control(now, now, MouseControl::Button1, false, false);
        ASSERT_TRUE(click());
        policy.motion(now, now, bad, 0);
        EXPECT_FALSE(policy.captured()) << bad;
    }
}

TEST_F(LocalMouse, EscapeAndABadStickEndTheCapture) {
    tick(16);
    ASSERT_TRUE(click());
    EXPECT_TRUE(policy.control(now, now, MouseControl::Escape, true, false));
    EXPECT_FALSE(policy.captured());
    EXPECT_EQ(fake.suppressed.back(), MouseControl::Escape);

    policy.control(now, now, MouseControl::Button1, false, false);
    tick(16);
    ASSERT_TRUE(click());
    uint8_t x = 128, y = 128;
    // The second field is the active value: 1 replaces x and y with 10 and 250, while 2 is refused
    // and ends the capture.
    g_stick_reply = {16, 1, 10, 250};
    policy.sample(now, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 250);
    g_stick_reply = {16, 2, 10, 250};
    policy.sample(now, x, y);
    EXPECT_FALSE(policy.captured()) << "active 2";
}

TEST_F(LocalMouse, ABoundHoldControlNeverStartsAHold) {
    host.hold_bound = 1;
    tick(16);
    tick(16);
    EXPECT_EQ(fake.notices, std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}) << "once";
    ASSERT_TRUE(click());
    g_events.clear();
    EXPECT_FALSE(policy.control(now, now, MouseControl::Button3, true, false));
    EXPECT_TRUE(g_events.empty());

    host.hold_bound = 0;
    tick(16);
    policy.control(now, now, MouseControl::Button3, false, false);
    // The press is not consumed even when it starts a hold; only the recorded event tells this
    // case from the bound one.
    EXPECT_FALSE(policy.control(now, now, MouseControl::Button3, true, false));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, 3u) << "unbound, the hold begins";
}

TEST_F(LocalMouse, AFailedCaptureIsNoticedOnce) {
    fake.capture_ok = false;
    // Two rounds are needed to show that the second failure adds no second notice.
    for (int i = 0; i < 2; i++) {
        tick(16);
        EXPECT_TRUE(click());
        EXPECT_FALSE(policy.captured());
        policy.control(now, now, MouseControl::Button1, false, false);
    }
    EXPECT_EQ(fake.notices, std::vector<std::string>{"Mouse capture failed; native controls remain active"});
}

} // namespace
