// Host input without devices: gamepad shortcut codes, the device text of
// the settings, wheel names, when rumble is sent, and the forced pad word.
#include <gtest/gtest.h>

#include "hostio/host_events.h"
#include "hostio/host_players.h"
#include "hostio/mod_host_input.h"
#include "hostio/pad_sampling.h"
#include "savestate/rewind.h"
#include "sio/sio.h"

namespace {

// Each test walks an array of rows, puts the host state in place, calls one entry point and
// compares what comes back. The shortcut and pad tests start every row from a reset, because
// permissions, rewind and the pad slot are state outside the test; the device and rumble tests
// work on a local PlayerInput instead. The rumble rows form one sequence, where each step is
// judged against the levels stored after the one before, so their order matters. B(n) gives the
// mask with only bit n set, and n must stay within 0..31 for the shift to be defined.
constexpr uint32_t B(int n) { return 1u << n; }
constexpr uint32_t kBack = B(4);

TEST(HostShortcuts, CodesFollowTheirEncoding) {
    const int16_t still[6] = {};
    int16_t right[6] = {}, left[6] = {};
    // One past 16000 on axis 0; the sign decides between right (code 101) and left (code 100).
    right[0] = 16001;
    left[0] = -16001;
    struct Case {
        const char *what;
        // Codes 1 to 26 mean Back plus button code - 1. From 1001 up, code - 1000 is a button
        // mask: 1272 - 1000 = 272 = 0x110, bits 4 and 8, so Back and button 8.
        int shortcut, code;
        uint32_t held;
        const int16_t *axes;
        // Bit n lets shortcut n fire without Back; the loop looks at bits 0 to 3, so ~0u allows
        // those four.
        uint32_t direct;
        int rewind_enabled;
        int want;
    } cases[] = {
        {"0 is unbound", 0, 0, kBack | B(0), still, 0, 0, 0},
        {"5 is Back + button 4: Back itself", 1, 5, kBack, still, 0, 0, 1},
        {"1 is Back + south", 1, 1, kBack | B(0), still, 0, 0, 1},
        {"1 without Back", 1, 1, B(0), still, 0, 0, 0},
        {"27 names button 26, which does not exist", 1, 27, kBack | B(25), still, 0, 0, 0},
        {"26 is Back + button 25", 1, 26, kBack | B(25), still, 0, 0, 1},
        {"101: Back + left stick right", 1, 101, kBack, right, 0, 0, 1},
        {"101 at exactly 16000", 1, 101, kBack, nullptr, 0, 0, 0},
        {"100: Back + left stick left", 1, 100, kBack, left, 0, 0, 1},
        {"100 pushed right", 1, 100, kBack, right, 0, 0, 0},
        {"101 without Back", 1, 101, 0, right, 0, 0, 0},
        {"112..1000 are never down", 1, 500, ~0u, still, 0, 0, 0},
        {"1001 without permission needs Back", 1, 1001, B(0), still, 0, 0, 0},
        {"1001 with Back", 1, 1001, kBack | B(0), still, 0, 0, 1},
        {"1001 allowed direct", 1, 1001, B(0), still, B(1), 0, 1},
        {"1001 as rewind, allowed but rewind off", 0, 1001, B(0), still, B(0), 0, 0},
        {"1001 as rewind, allowed and rewind on", 0, 1001, B(0), still, B(0), 1, 1},
        {"1272: Back + right stick", 0, 1272, kBack | B(8), still, 0, 0, 1},
        {"1272 with Back alone", 0, 1272, kBack, still, 0, 0, 0},
        {"two buttons need no Back", 2, 1000 + 0x600, B(9) | B(10), still, 0, 0, 1},
        {"a mask past button 25", 2, 1000 + (1 << 26), ~0u, still, ~0u, 1, 0},
    };
    for (const Case &c : cases) {
        // A permission granted for one row would otherwise still count in the next.
        mod_host_input_reset();
        for (uint32_t n = 0; n < 4; n++)
            if (c.direct & (1u << n)) psx_mod_allow_direct_shortcut(n);
        psx_rewind_reset_for_tests();
        if (c.rewind_enabled) {
            psx_rewind_set_enabled(1);
            psx_rewind_configure(0xBFC00000u, 0x80010000u);
        }
        // Stops the test here, since a wrong rewind state would make the row's wanted result
        // meaningless.
        ASSERT_EQ(psx_rewind_active(), c.rewind_enabled) << c.what;
        int16_t zero[6] = {};
        EXPECT_EQ(hotkey_shortcut_down_in(c.shortcut, c.code, c.held, c.axes ? c.axes : zero), c.want) << c.what;
    }
    // The last row leaves every permission granted and rewind on; later tests must not inherit
    // that.
    mod_host_input_reset();
    psx_rewind_reset_for_tests();
}

TEST(HostPlayers, DeviceTextChoosesTheDeviceKind) {
    struct Case {
        const char *text;
        uint32_t kind;
        // The GUID wanted afterwards: trimmed but with its case kept, cut to 39 characters, and
        // empty for the named kinds.
        const char *guid;
    } cases[] = {
        {"  KeyBoard \t", PLAYER_DEVICE_KEYBOARD, ""},
        {"NONE", PLAYER_DEVICE_NONE, ""},
        {"", PLAYER_DEVICE_NONE, ""},
        {"Auto", PLAYER_DEVICE_GAMEPAD, ""},
        {"controller", PLAYER_DEVICE_GAMEPAD, ""},
        {" 0300ABCDef ", PLAYER_DEVICE_GAMEPAD, "0300ABCDef"},
        {"0123456789012345678901234567890123456789xyz", PLAYER_DEVICE_GAMEPAD,
         "012345678901234567890123456789012345678"},
    };
    for (const Case &c : cases) {
        PlayerInput p{};
        // The old text shows that rows wanting an empty GUID really clear the field.
        std::snprintf(p.device_guid, sizeof p.device_guid, "stale");
        set_player_device(&p, c.text, 2);
        EXPECT_EQ(p.device_kind, c.kind) << c.text;
        EXPECT_STREQ(p.device_guid, c.guid) << c.text;
        EXPECT_EQ(p.pad_mode, 2);
        // The launcher's source numbers and the device kinds must keep equal values.
        EXPECT_EQ(launcher_source_from_device(c.text), static_cast<int>(c.kind)) << c.text;
    }
    EXPECT_EQ(launcher_source_from_device(nullptr), 0);
    // Matching ignores case and finds the word anywhere in the name.
    for (const char *wheel : {"Logitech G29 Driving Force", "THRUSTMASTER T300RS", "my WHEEL", "Moza R5"})
        EXPECT_EQ(psx_controller_name_is_wheel(wheel), 1) << wheel;
    for (const char *pad : {"Xbox Controller", "", "DualSense"}) EXPECT_EQ(psx_controller_name_is_wheel(pad), 0) << pad;
    EXPECT_EQ(psx_controller_name_is_wheel(nullptr), 0);
}

TEST(HostPlayers, RumbleIsRenewedWhileOnAndStoppedOnce) {
    PlayerInput p{};
    struct Step {
        uint8_t small, large;
        int due;
        // The large motor goes to low, scaled by 257 so that 255 becomes 65535; 200 gives 51400.
        // The small motor is on or off, so high is 0 or 0xFFFF.
        uint16_t low, high;
        uint32_t ms;
    } steps[] = {
        {0, 0, 1, 0, 0, 0},          // the first VBlank always sends
        {0, 0, 0, 0, 0, 0},          // nothing changes while off
        {1, 0, 1, 0, 0xFFFF, 100},   // small motor on
        {1, 0, 1, 0, 0xFFFF, 100},   // renewed every VBlank
        {1, 200, 1, 200 * 257, 0xFFFF, 100},
        {0, 0, 1, 0, 0, 0},          // both off: one (0, 0, 0)
        {0, 0, 0, 0, 0, 0},
    };
    for (const Step &s : steps) {
        // Starts from ones so that a due (0, 0, 0) is seen to be written.
        RumbleCall call{1, 1, 1};
        EXPECT_EQ(rumble_call_due(&p, s.small, s.large, &call), s.due) << int(s.small) << "," << int(s.large);
        if (s.due) {
            EXPECT_EQ(call.low, s.low);
            EXPECT_EQ(call.high, s.high);
            EXPECT_EQ(call.ms, s.ms);
        }
        // The test plays the sender here: the next step compares against these levels and this
        // flag.
        p.rumble_small_sent = s.small;
        p.rumble_large_sent = s.large;
        p.rumble_sent = 1;
    }
}

TEST(PadSampling, AForcedWordSetsSticksFromItsDpad) {
    struct Case {
        // Active low: a clear bit is a held button, so 0xFFFF holds nothing and ~0x00A0 holds
        // right and left. The cast is needed because ~ works on int.
        uint16_t word;
        int pad_mode, wheel;
        uint8_t x, y;
        int type;
    } cases[] = {
        {0xFFFF, 1, 0, 128, 128, 1},
        {static_cast<uint16_t>(~(0x0020 | 0x0080)), 1, 0, 255, 128, 1}, // right beats left
        {static_cast<uint16_t>(~0x0080), 1, 0, 0, 128, 1},
        {static_cast<uint16_t>(~(0x0010 | 0x0040)), 1, 0, 128, 255, 1}, // down beats up
        {static_cast<uint16_t>(~0x0010), 2, 0, 128, 128, 0},            // digital keeps centre
        {0xFFFF, 2, 1, 128, 128, 2},                                     // a wheel is a JogCon
    };
    for (const Case &c : cases) {
        // Comes before the connect, so that each row begins with a fresh pad.
        sio_init();
        sio_set_pad_connected(0, 1);
        host_player(0)->device_kind = PLAYER_DEVICE_GAMEPAD;
        host_player(0)->pad_mode = c.pad_mode;
        host_player(0)->is_wheel = static_cast<uint8_t>(c.wheel);
        apply_input_override_to_sio(c.word);
        // The word arrives unchanged even with opposite directions held; only the stick has to
        // choose between them.
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word);
        uint8_t s[4] = {};
        sio_get_pad_sticks(0, s);
        EXPECT_EQ(s[0], c.x) << std::hex << c.word;
        EXPECT_EQ(s[1], c.y) << std::hex << c.word;
    }
}

} // namespace
