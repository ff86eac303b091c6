// The mod side of host input without a display: the shortcut bits, the
// rumble request and its lapse, the local sticks' refusals, and the
// debug toggle's answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostio/host_players.h"
#include "hostio/mod_host_input.h"
#include "sio/sio.h"

namespace {

// Calls the mod-facing input functions directly and checks their return codes along with the state
// they leave for the host. State lives outside the tests in the input module and in player 0's
// record, so tests that depend on it reset it first. Rumble takes two steps: a request is stored,
// and it reaches the motors' sent values only when rumble_ffb_update runs.
TEST(ModHostInput, DirectShortcutBitsOnlyGrow) {
    mod_host_input_reset();
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(mod_host_input_direct_shortcuts(), 0u) << "an unknown shortcut changes nothing";
    EXPECT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(0), 1);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    // Shortcut n sets bit n: 2 gives 0x4 and 0 gives 0x1, together 0x5. Allowing 2 a second time
    // adds nothing.
    EXPECT_EQ(mod_host_input_direct_shortcuts(), 0x5u);
    mod_host_input_reset();
    EXPECT_EQ(mod_host_input_direct_shortcuts(), 0u);
}

TEST(ModHostInput, RumbleRequestClampsAndLapsesAfterEightVBlanks) {
    sio_init();
    *host_player(0) = PlayerInput{};
    mod_host_input_reset();
    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 100), 0) << "only player 0";
    EXPECT_EQ(host_players_mod_rumble()->active, 0);
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 1000), 1);
    EXPECT_EQ(host_players_mod_rumble()->small_on, 1);
    // The strength is capped at one byte, so 1000 becomes 255.
    EXPECT_EQ(host_players_mod_rumble()->large, 255);
    // The rumble step counts each VBlank before it looks at the request.
    for (int vblank = 1; vblank <= 7; vblank++) {
        rumble_ffb_update(0);
        EXPECT_EQ(host_player(0)->rumble_small_sent, 255) << "VBlank " << vblank;
        EXPECT_EQ(host_player(0)->rumble_large_sent, 255) << "VBlank " << vblank;
    }
    // This is the eighth call. Because the count drops before the request is examined, the eighth
    // VBlank already finds it expired and only seven carry rumble.
    rumble_ffb_update(0);
    EXPECT_EQ(host_player(0)->rumble_small_sent, 0) << "unrenewed, the request lapses";
    EXPECT_EQ(host_player(0)->rumble_large_sent, 0);
    // A renewal carries it on; small off leaves the small motor to the game.
    ASSERT_EQ(psx_mod_set_host_rumble(0, 0, 7), 1);
    rumble_ffb_update(0);
    EXPECT_EQ(host_player(0)->rumble_small_sent, 0);
    EXPECT_EQ(host_player(0)->rumble_large_sent, 7);
    mod_host_input_reset();
    rumble_ffb_update(0);
    EXPECT_EQ(host_player(0)->rumble_large_sent, 0) << "the mod-state reset drops the request";
}

TEST(ModHostInput, LocalSticksRefuseWithTheSticksCentred) {
    *host_player(0) = PlayerInput{};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, nullptr), 0);
    // Four values other than 128 make sure that the centred result was written by the call, even
    // though it refused.
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, out), 0);
    for (uint8_t b : out) EXPECT_EQ(b, 128);
    std::memset(out, 7, sizeof out);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, out), 0) << "no device and no developer input";
    for (uint8_t b : out) EXPECT_EQ(b, 128);
}

TEST(ModHostInput, DebugToggleSaysWhyAndFitsTheBuffer) {
    char buf[64];
    EXPECT_EQ(psx_debug_toggle_key("x", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unavailable (debug tools not built)");
    char small[8];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(psx_debug_toggle_key("x", small, sizeof small), 0);
    // Eight bytes hold seven characters and the terminator. The fill contains no zero byte, so the
    // one that ends this string must come from the call.
    EXPECT_EQ(std::string(small), "unavail");
    // A null buffer is tolerated even when the length claims room for text.
    EXPECT_EQ(psx_debug_toggle_key("x", nullptr, 10), 0);
}

} // namespace
