// The controller presentation policy without devices: pass-through with no
// policy, what the mod entry points accept, an invalid answer, and the
// query of a forced pad word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostio/controller_policy.h"
#include "hostio/host_players.h"
#include "hostio/pad_sampling.h"
#include "sio/sio.h"

namespace {

ZUVUraControllerPolicyQuery g_seen;
uint32_t g_answer = 1;
int g_calls = 0;

// Keeps a copy of the query for the test to look at after the call, and answers with whatever
// g_answer holds at that moment.
uint32_t recording_policy(const ZUVUraControllerPolicyQuery *q) {
    g_seen = *q;
    g_calls++;
    return g_answer;
}

// A second callback with its own address, which lets a test see whether a rejected call replaced
// the one installed before.
uint32_t other_policy(const ZUVUraControllerPolicyQuery *) { return 2; }

class ControllerPolicy : public testing::Test {
  protected:
    // The policy state and the recorder are global, so each test begins from no policy and an
    // answer of 1.
    void SetUp() override {
        controller_policy_reset_mod_state();
        g_seen = {};
        g_answer = 1;
        g_calls = 0;
    }
    // Tests change the first player's settings, so these go back to the defaults as well.
    void TearDown() override {
        controller_policy_reset_mod_state();
        *host_player(0) = PlayerInput{};
    }
};

TEST_F(ControllerPolicy, WithoutAPolicyTheModePassesThrough) {
    const PadSources sources = {1, 1, 0};
    const uint8_t sticks[4] = {0, 255, 10, 20};
    // 0, 7 and -1 aren't modes the entry points accept, yet without a policy they come back
    // unchanged too: nothing is clamped or rejected.
    for (int mode : {1, 2, 0, 7, -1})
        EXPECT_EQ(controller_policy_resolve_mode(0, 1, mode, &sources, host_player(0), 0x0000, sticks), mode) << mode;
    EXPECT_EQ(controller_policy_installed(0), 0);
    EXPECT_EQ(controller_policy_initial_mode(0), 1u);
    EXPECT_EQ(controller_policy_config_capable(0), 0u);
}

TEST_F(ControllerPolicy, EntryPointsAcceptOnlyTheFirstPlayerAndAKnownMode) {
    struct Case {
        const char *what;
        uint32_t player;
        ModControllerPolicyCallback cb;
        uint32_t initial, config;
        int want;
        const char *message;
    } cases[] = {
        {"the second player does not exist", 1, recording_policy, 1, 0, 0,
         "quorvalen: mod rejected controller-presentation policy (player 1, initial mode 1)\n"},
        {"no callback", 0, nullptr, 1, 0, 0,
         "quorvalen: mod rejected controller-presentation policy (player 0, initial mode 1)\n"},
        {"initial mode 3", 0, recording_policy, 3, 0, 0,
         "quorvalen: mod rejected controller-presentation policy (player 0, initial mode 3)\n"},
        {"accepted, any non-zero config is 1", 0, recording_policy, 2, 5, 1, ""},
    };
    for (const Case &c : cases) {
        controller_policy_reset_mod_state();
        // other_policy goes in first, with mode 1 and no config. A rejected call must leave all
        // three settings alone; the accepted one replaces them with its callback, mode 2 and
        // config 1, since 5 is reduced to a flag.
        ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, other_policy, 1, 0), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_controller_presentation_policy(c.player, c.cb, c.initial, c.config), c.want) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(controller_policy_installed(0), 1) << c.what;
        EXPECT_EQ(controller_policy_callback(0), c.want ? recording_policy : other_policy) << c.what;
        EXPECT_EQ(controller_policy_initial_mode(0), c.want ? 2u : 1u) << c.what;
        EXPECT_EQ(controller_policy_config_capable(0), c.want ? 1u : 0u) << c.what;
    }

    EXPECT_EQ(controller_policy_mode_override(0), -1);
    struct Override {
        uint32_t player, mode;
        int want;
        int32_t after;
    } overrides[] = {{0, 2, 1, 2}, {0, 0, 0, 2}, {0, 3, 0, 2}, {1, 1, 0, 2}, {0, 1, 1, 1}};
    // The rows build on one another with no reset between them: 2 is stored, the three bad calls
    // leave it there, and the last row changes it to 1.
    for (const Override &o : overrides) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_controller_mode_override(o.player, o.mode), o.want);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, o.want ? std::string()
                              : "quorvalen: mod rejected controller-mode override (player " +
                                    std::to_string(o.player) + ", mode " + std::to_string(o.mode) + ")\n");
        EXPECT_EQ(controller_policy_mode_override(0), o.after) << "the previous override stays";
    }
    controller_policy_reset_mod_state();
    EXPECT_EQ(controller_policy_mode_override(0), -1);
    EXPECT_EQ(controller_policy_installed(0), 0);
}

TEST_F(ControllerPolicy, TheQueryCarriesTheSampleAndAnInvalidAnswerKeepsTheMode) {
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, recording_policy, 1, 0), 1);
    const PadSources none = {0, 0, 0};
    // Four different values, so a query with swapped sticks fails the comparison below.
    const uint8_t sticks[4] = {1, 2, 3, 4};
    g_answer = 2;
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 7, &none, host_player(0), 0xBFFF, sticks), 2);
    const ZUVUraControllerPolicyQuery want = {48, 1, 0, 1, 1, 0, 0, 0xBFFF, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(&g_seen, &want, sizeof want), 0) << "mode 7 is requested as analog";

    // 3 is no known mode, so the answer is reported and the requested mode 2 stays in force.
    g_answer = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 2, &none, host_player(0), 0xFFFF, sticks), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvalen: mod controller policy returned invalid mode 3 (player 1)\n");
    EXPECT_EQ(g_seen.requested_mode, 2u);
    EXPECT_EQ(g_seen.mode, 2u);
}

TEST_F(ControllerPolicy, AForcedWordAsksThePolicyWithItsDpad) {
    sio_init();
    sio_set_pad_connected(0, 1);
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, recording_policy, 1, 0), 1);
    // Analog, the mode that applies when the policy gives no valid answer.
    host_player(0)->pad_mode = 1;
    struct Case {
        uint16_t word;
        uint32_t answer, dpad;
        uint8_t x;
    } cases[] = {
        {0xFFDF, 2, 1, 128}, // right pressed, the policy asks for digital
        {0xFFDF, 1, 1, 255},
        {0xFFDF, 9, 1, 255}, // invalid: the player's analog mode
        {0xBFFF, 1, 0, 128}, // cross is not the d-pad
    };
    // A clear bit means pressed: 0xFFDF clears bit 5, right, and 0xBFFF clears bit 14, cross. In
    // analog mode a held right moves the stick's x from its centre 128 to 255; in digital mode it
    // stays at 128.
    for (const Case &c : cases) {
        g_answer = c.answer;
        testing::internal::CaptureStderr();
        apply_input_override_to_sio(c.word);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.answer == 1 || c.answer == 2) << err;
        // The query shows four centred axes even where x ends at 255, so the policy sees the
        // sticks as they were before the d-pad moved them.
        const ZUVUraControllerPolicyQuery want = {48, 1, 0, 1, 1, 0, c.dpad, c.word, 128, 128, 128, 128};
        EXPECT_EQ(std::memcmp(&g_seen, &want, sizeof want), 0) << std::hex << c.word;
        uint8_t st[4] = {};
        sio_get_pad_sticks(0, st);
        EXPECT_EQ(st[0], c.x) << std::hex << c.word << " answer " << c.answer;
    }
}

} // namespace
