// Pad state leaves: the stick law, trigger bytes, the save-state input
// guard on a clock the test owns, and the environment switches.
#include "hostio/psx_stick.h"

#include <gtest/gtest.h>

#include "hostio/psx_keybinds.h"
#include "sio/sio.h"
#include "support/test_support.h"

namespace {

TEST(PadState, SticksFollowTheRadialDeadZoneLaw) {
    struct Case {
        int32_t x, y, dead, anti;
        uint8_t bx, by;
    } cases[] = {
        {16384, 0, 3277, 0, 184, 128},   // t = 0.44446, X = 14563
        {3000, 0, 3277, 0, 128, 128},    // inside the dead zone
        {3277, 0, 3277, 0, 128, 128},    // on its edge
        {32767, 0, 3277, 0, 255, 128},
        {-32768, 0, 3277, 0, 0, 128},
        {0, -32768, 3277, 0, 128, 0},
        {32767, 32767, 3277, 0, 218, 218}, // confined to the circle
        {3300, 0, 3277, 8000, 159, 128}, // just past it: the anti-dead zone, X = 8019
        {0, 0, 0, 0, 128, 128},
        {20000, 20000, 32767, 0, 128, 128},
        {0x10000 + 16384, 0, 3277, 0, 184, 128}, // only the low 16 bits count
        {16384, 0, -50, 40000, 255, 128},        // both zones limited to their ranges
    };
    for (const Case &k : cases) {
        uint8_t bx = 1, by = 1;
        psx_stick_to_dualshock(k.x, k.y, k.dead, k.anti, &bx, &by);
        EXPECT_EQ(bx, k.bx) << k.x << "," << k.y << " d " << k.dead << " a " << k.anti;
        EXPECT_EQ(by, k.by) << k.x << "," << k.y << " d " << k.dead << " a " << k.anti;
    }
    struct Trigger {
        int32_t v;
        uint8_t byte;
    } triggers[] = {{-5, 0}, {0, 0}, {1, 0}, {64, 0}, {65, 1}, {16384, 128}, {32766, 255}, {32767, 255}};
    for (const Trigger &t : triggers) EXPECT_EQ(psx_trigger_to_byte(t.v), t.byte) << t.v;
}

TEST(PadState, TheSaveStateGuardWithholdsInputForItsWindow) {
    uint8_t keys[512] = {};
    auto arm = [](uint32_t min, uint32_t max) {
        pad_guard_set(static_cast<int32_t>(min), static_cast<int32_t>(max));
    };
    // A session run earlier in the process may have armed the guard and
    // rebound player 1; the cases hold player 1's default keys.
    pad_guard_set(0, 0);
    psx_keybinds_clear_session_players();
    psx_keybinds_reset_player(1);
    EXPECT_EQ(pad_guard_withholds(100, keys, 1), 0) << "off";

    arm(1000, 3000);
    EXPECT_EQ(pad_guard_withholds(500, keys, 0), 1) << "the minimum holds with nothing pressed";
    EXPECT_EQ(pad_guard_withholds(1000, keys, 0), 0);
    EXPECT_EQ(pad_guard_window().max_until, 0) << "the guard ended";

    struct Held {
        const char *what;
        int key;
        int pads;
    } held[] = {{"Space", 44, 0}, {"keypad Enter", 88, 0}, {"a bound key (X)", 27, 0}, {"a gamepad button", 0, 1}};
    for (const Held &h : held) {
        arm(1000, 3000);
        if (h.key) keys[h.key] = 1;
        EXPECT_EQ(pad_guard_withholds(1500, keys, h.pads), 1) << h.what;
        EXPECT_EQ(pad_guard_withholds(2999, keys, h.pads), 1) << h.what;
        EXPECT_EQ(pad_guard_withholds(3000, keys, h.pads), 0) << h.what << ": the maximum ends it";
        EXPECT_EQ(pad_guard_window().min_until, 0);
        keys[h.key] = 0;
    }
    // The tick counter wraps inside the window.
    arm(0xFFFFFFF0u + 100, 0xFFFFFFF0u + 1000);
    EXPECT_EQ(pad_guard_withholds(0xFFFFFFF0u, keys, 0), 1);
    EXPECT_EQ(pad_guard_withholds(0xFFFFFFF0u + 200, nullptr, 0), 0);
}

TEST(PadState, HeldPadsReplaceTheSampledButtonsEveryVBlank) {
    qvtest::ScopedEnv hold("PSX_HOLD_PADS", "bf,ffef");
    sio_init();
    env_pad_hold_apply();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x00BF);
    sio_set_pad_state_slot(0, 0xFFFF);
    env_pad_hold_apply();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x00BF);
}

TEST(PadState, DeveloperInputIsAnOnOffSwitch) {
    struct Case {
        const char *value;
        int on;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"off", 0}, {"1", 1}, {"on", 1}, {"YES", 1}};
    for (const Case &k : cases) {
        qvtest::ScopedEnv e("PSX_DEV_INPUT", k.value);
        EXPECT_EQ(dev_any_input_enabled(), k.on) << (k.value ? k.value : "(unset)");
    }
}

} // namespace
