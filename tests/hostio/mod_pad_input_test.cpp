// Mod controller sources and pad transforms: what a mod returns is checked,
// a bad result gives the neutral pad and is logged at a limited rate, and
// removing a hook owes exactly one neutral release frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostio/mod_controller_source.h"
#include "hostio/mod_pad_transform.h"
#include "hostio/controller_policy.h"
#include "hostio/host_players.h"
#include "hostio/pad_external.h"
#include "hostio/pad_sampling.h"
#include "sio/sio.h"

namespace {

// Registers fake mod callbacks and runs them through the checks that stand between a mod and the
// emulated pad. A controller source is sampled at most once a frame and replaces the device, while
// a transform receives a frame and a proposed output and may replace that output. The g_ variables
// set what the fakes return. Hooks are module-wide state and their removal leaves a release frame
// pending, so the fixture both resets them and uses up that frame around each test.
ZUVUraControllerState g_give;
int32_t g_source_ret = 1;
int g_source_calls = 0;

// Fills the state even when it is about to return 0, so a test can show that the return value
// decides and not the contents.
int32_t source(ZUVUraControllerState *s) {
    g_source_calls++;
    *s = g_give;
    return g_source_ret;
}

ZUVUraPadOutput g_out;
int32_t g_xf_ret = 1;

int32_t transform(const ZUVUraPadFrame *, ZUVUraPadOutput *o) {
    // When the answer is 0 the output stays untouched, so whatever the caller then sees was put
    // there by mod_pad_transform_run.
    if (g_xf_ret) *o = g_out;
    return g_xf_ret;
}

// A byte comparison covers struct_size along with the values.
bool same(const ZUVUraControllerState &a, const ZUVUraControllerState &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const ZUVUraPadOutput &a, const ZUVUraPadOutput &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Buttons are active low, so 0xFFFF means that nothing is pressed; 128 is a centred stick.
constexpr ZUVUraControllerState kNeutral = {28, 0xFFFF, 128, 128, 128, 128, 1};

class ModPadInput : public testing::Test {
  protected:
    // Running the cleanup first gives a test the same start even when hooks were left behind
    // before it.
    void SetUp() override { TearDown(); }
    void TearDown() override {
        mod_controller_source_reset();
        mod_pad_transform_reset();
        // The pending release belongs to a frame, so one frame is opened to take it and another
        // below to leave it behind.
        mod_controller_source_begin_frame();
        ZUVUraControllerState s;
        int32_t r;
        mod_controller_source_sample(0, &s, &r); // the owed release frame
        mod_controller_source_begin_frame();
        ZUVUraPadFrame f = {44, 0, 0xFFFF, 128, 128, 128, 128, 0, 0, 0, 0};
        ZUVUraPadOutput o;
        // Uses up the release frame that a removed transform still owes. Without this call, the
        // next test's first run could receive it.
        mod_pad_transform_run(0, &f, nullptr, &o);
        // Cleared last, after the calls above. g_give and g_out keep their old contents, so a test
        // sets them before it relies on them.
        g_source_calls = 0;
        g_source_ret = 1;
        g_xf_ret = 1;
    }
    // Samples player 0 in a new frame. Tests call mod_controller_source_sample directly when they
    // want to stay in the current one.
    static int32_t sample(ZUVUraControllerState *s, int32_t *released) {
        mod_controller_source_begin_frame();
        return mod_controller_source_sample(0, s, released);
    }
};

TEST_F(ModPadInput, ASourcesStateIsCheckedAndCachedForTheFrame) {
    ASSERT_EQ(psx_mod_set_controller_source(1, source), 0) << "player 1 only";
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    EXPECT_TRUE(mod_controller_source_connected(0));
    // Each row gives the state a mod hands over, its return value and the state the host should
    // see. The limits are tried just past their edge: 0x10000 needs a seventeenth bit, 256 is one
    // above a byte, and analog may only be 0 or 1. One bad field discards the whole state,
    // including the values that were good.
    struct Case {
        const char *what;
        ZUVUraControllerState give;
        int32_t ret;
        ZUVUraControllerState want;
    } cases[] = {
        {"analog as given", {28, 0xBFFF, 10, 20, 30, 40, 1}, 1, {28, 0xBFFF, 10, 20, 30, 40, 1}},
        {"digital centres the sticks", {28, 0xBFFF, 10, 20, 30, 40, 0}, 1, {28, 0xBFFF, 128, 128, 128, 128, 0}},
        {"nothing filled", {28, 0xBFFF, 10, 20, 30, 40, 1}, 0, kNeutral},
        {"buttons past 16 bits", {28, 0x10000, 10, 20, 30, 40, 1}, 1, kNeutral},
        {"a stick past 255", {28, 0xBFFF, 10, 256, 30, 40, 1}, 1, kNeutral},
        {"analog 2", {28, 0xBFFF, 10, 20, 30, 40, 2}, 1, kNeutral},
    };
    // The rejected rows write to stderr; the text is swallowed here because the rate limit has a
    // test of its own.
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        g_give = c.give;
        g_source_ret = c.ret;
        g_source_calls = 0;
        ZUVUraControllerState s{};
        // Neither valid answer is 7, so reading 0 afterwards proves that the flag was written.
        int32_t released = 7;
        // A bad state still returns 1: the source keeps driving the pad, only with neutral values.
        ASSERT_EQ(sample(&s, &released), 1) << c.what;
        EXPECT_EQ(released, 0) << c.what;
        EXPECT_TRUE(same(s, c.want)) << c.what;
        ASSERT_EQ(mod_controller_source_sample(0, &s, &released), 1);
        EXPECT_EQ(g_source_calls, 1) << "a second sample in the frame reuses the first: " << c.what;
    }
    testing::internal::GetCapturedStderr();
    ZUVUraControllerState s{};
    EXPECT_EQ(mod_controller_source_sample(1, &s, nullptr), 0);
    EXPECT_EQ(mod_controller_source_sample(0, nullptr, nullptr), 0);

    // The connected argument accepts 0 or 1, and a refused value leaves the state as it was.
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    EXPECT_FALSE(mod_controller_source_connected(0));
    // Unplugging is separate from removal: the source stays registered while its pad reads as
    // disconnected.
    EXPECT_TRUE(mod_controller_source_present(0));
}

TEST_F(ModPadInput, ABadSourceIsLoggedAtTheFirstAndThe601st) {
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    // Only the size is wrong here, 24 where 28 is expected. The sticks are in range, yet they are
    // not delivered.
    g_give = {24, 0xFFFF, 1, 2, 3, 4, 1};
    const std::string first = "quorvalen: mod controller source (player 0) returned an invalid state (struct_size 24, "
                              "expected 28; buttons 0xffff lx 1 ly 2 rx 3 ry 4 analog 1); delivering neutral (1 so far)\n";
    // The first message is followed by 599 silent failures, and the 601st speaks again, with a
    // count that includes the silent ones.
    for (int n = 1; n <= 601; n++) {
        // Output is captured anew in each round, so a message can be tied to the exact frame that
        // caused it.
        testing::internal::CaptureStderr();
        ZUVUraControllerState s{};
        ASSERT_EQ(sample(&s, nullptr), 1);
        EXPECT_TRUE(same(s, kNeutral));
        const std::string err = testing::internal::GetCapturedStderr();
        if (n == 1) EXPECT_EQ(err, first);
        else if (n == 601) EXPECT_NE(err.find("delivering neutral (601 so far)\n"), std::string::npos) << err;
        else ASSERT_EQ(err, "") << n;
    }
}

TEST_F(ModPadInput, RemovingASourceOwesOneReleaseFrame) {
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    g_give = {28, 0xBFFF, 128, 128, 128, 128, 1};
    ZUVUraControllerState s{};
    int32_t released = 0;
    ASSERT_EQ(sample(&s, &released), 1);
    // A null callback unregisters the source. The next frame then returns neutral with released
    // set to 1, so buttons the mod was holding do not stay down.
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(same(s, kNeutral));
    EXPECT_EQ(mod_controller_source_sample(0, &s, &released), 1) << "the same frame sees the release again";
    EXPECT_EQ(released, 1);
    EXPECT_EQ(sample(&s, &released), 0) << "the next frame has no source";
    EXPECT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    EXPECT_EQ(sample(&s, &released), 0) << "removing nothing owes nothing";

    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    // Registering again before any frame is sampled means the port never lost its source, so there
    // is nothing left to release.
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(released, 0) << "a new source cancels the owed release";
}

TEST_F(ModPadInput, ATransformRegistrationIsValidated) {
    // allowed_types is a bit mask indexed by type, and initial_type must be among its bits: 0x2
    // allows only type 1, so starting at 0 fails, while 0x3 allows 0 and 1. Mask 0x10 names type 4
    // and is refused even though initial_type matches it. The 9 in the last row shows that the
    // fourth field is not checked.
    struct Case {
        ZUVUraPadTransform xf;
        int32_t want;
        const char *message;
    } cases[] = {
        {{24, 0x2, 0, 0, transform}, 0,
         "quorvalen: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
         "allowed_types 0x2, initial_type 0\n"},
        {{24, 0x3, 1, 0, transform}, 1, ""},
        {{20, 0x3, 1, 0, transform}, 0,
         "quorvalen: mod pad transform (player 0) rejected: struct_size 20 (expected 24), callback set, "
         "allowed_types 0x3, initial_type 1\n"},
        {{24, 0x3, 1, 0, nullptr}, 0,
         "quorvalen: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback NULL, "
         "allowed_types 0x3, initial_type 1\n"},
        {{24, 0x10, 4, 0, transform}, 0,
         "quorvalen: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
         "allowed_types 0x10, initial_type 4\n"},
        {{24, 0xF, 3, 9, transform}, 1, ""},
    };
    for (const Case &c : cases) {
        // Clears the previous row's registration, so that a refused row reports -1 and not the
        // earlier initial type.
        mod_pad_transform_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &c.xf), c.want) << c.message;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(mod_pad_transform_initial_type(0), c.want ? static_cast<int>(c.xf.initial_type) : -1);
    }
    EXPECT_EQ(psx_mod_set_pad_transform(1, &cases[1].xf), 0);
}

TEST_F(ModPadInput, ATransformsOutputIsCheckedAgainstItsTypes) {
    const ZUVUraPadTransform xf = {24, 0x3, 1, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &xf), 1);
    const ZUVUraPadFrame frame = {44, 0, 0xFFEF, 1, 2, 3, 4, 1, 0, 0, 0};
    // The proposal differs from both the neutral and the good output, so the result shows which of
    // the three was delivered.
    const ZUVUraPadOutput proposal = {40, 0xFFEF, 1, 1, 2, 3, 4, {0, 0, 0}};
    // The neutral output has type 1, which is both the registration's initial type and the
    // proposal's type.
    const ZUVUraPadOutput neutral = {40, 0xFFFF, 1, 128, 128, 128, 128, {0, 0, 0}};
    const ZUVUraPadOutput good = {40, 0x7FFF, 0, 9, 9, 9, 9, {255, 0, 0}};
    // The mask 0x3 covers types 0 and 1, so type 2 fails although it is a known type. An answer of
    // 0 is not an error: the proposal goes through unchanged.
    struct Case {
        const char *what;
        ZUVUraPadOutput give;
        int32_t ret;
        ZUVUraPadOutput want;
    } cases[] = {
        {"accepted", good, 1, good},
        {"no change keeps the proposal", good, 0, proposal},
        {"type 2 not allowed", {40, 0x7FFF, 2, 9, 9, 9, 9, {0, 0, 0}}, 1, neutral},
        {"size 36", {36, 0x7FFF, 0, 9, 9, 9, 9, {0, 0, 0}}, 1, neutral},
        {"an extra value past 255", {40, 0x7FFF, 0, 9, 9, 9, 9, {0, 0, 256}}, 1, neutral},
    };
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        g_out = c.give;
        g_xf_ret = c.ret;
        ZUVUraPadOutput out{};
        ASSERT_EQ(mod_pad_transform_run(0, &frame, &proposal, &out), 1) << c.what;
        EXPECT_TRUE(same(out, c.want)) << c.what;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Three rows fail but only the first, with type 2, is reported; the wrong size and the extra
    // value fall within the quiet stretch.
    EXPECT_EQ(err, "quorvalen: mod pad transform (player 0) returned an invalid frame (struct_size 40, type 2, buttons "
                   "0x7fff); delivering neutral (1 so far)\n")
        << "the later failures stay quiet";

    ZUVUraPadOutput out{};
    EXPECT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    ASSERT_EQ(mod_pad_transform_run(0, &frame, &proposal, &out), 1) << "the release frame";
    EXPECT_TRUE(same(out, neutral));
    EXPECT_EQ(mod_pad_transform_run(0, &frame, &proposal, &out), 0) << "owed once";
}

TEST_F(ModPadInput, TheHostPresentsASourcesPadPerItsModeAndConnection) {
    sio_init();
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    *host_player(0) = PlayerInput{};
    host_player(0)->device_kind = PLAYER_DEVICE_GAMEPAD;
    // Analog output needs both sides to agree: the source must report analog, and the player must
    // be in mode 1 or overridden to it. A digital source stays digital even with the override. An
    // override_mode of -1 means that none is set.
    struct Case {
        const char *what;
        int pad_mode, override_mode, connected, guarded;
        ZUVUraControllerState state;
        PsxNetPad want;
        int port_connected;
    } cases[] = {
        {"analog source, analog player", 1, -1, 1, 0, {28, 0xBFFF, 1, 2, 3, 4, 1}, {0xBFFF, {1, 2, 3, 4}, 1, 1}, 1},
        {"digital player", 2, -1, 1, 0, {28, 0xBFFF, 1, 2, 3, 4, 1}, {0xBFFF, {128, 128, 128, 128}, 0, 1}, 1},
        {"the override makes it analog", 2, 1, 1, 0, {28, 0xBFFF, 1, 2, 3, 4, 1}, {0xBFFF, {1, 2, 3, 4}, 1, 1}, 1},
        {"a digital source", 1, 1, 1, 0, {28, 0xBFFF, 1, 2, 3, 4, 0}, {0xBFFF, {128, 128, 128, 128}, 0, 1}, 1},
        {"guarded keeps the type", 1, -1, 1, 1, {28, 0xBFFF, 1, 2, 3, 4, 1}, {0xFFFF, {128, 128, 128, 128}, 1, 1}, 1},
        {"disconnected", 1, -1, 0, 0, {28, 0xBFFF, 1, 2, 3, 4, 1}, {0xBFFF, {1, 2, 3, 4}, 1, 0}, 0},
    };
    for (const Case &c : cases) {
        host_player(0)->pad_mode = c.pad_mode;
        // Drops the override of the previous row, which would otherwise carry over into rows that
        // expect none.
        controller_policy_reset_mod_state();
        if (c.override_mode > 0) {
            ASSERT_EQ(psx_mod_set_controller_mode_override(0, static_cast<uint32_t>(c.override_mode)), 1);
        }
        ASSERT_EQ(psx_mod_set_controller_source_connected(0, static_cast<uint32_t>(c.connected)), 1);
        // Type and valid start at 9 and the sticks at 0, values no row expects, so resolving has
        // to write them. The buttons are filled in beforehand because resolving keeps them unless
        // the input is guarded.
        PsxNetPad out = {static_cast<uint16_t>(c.state.buttons), {0, 0, 0, 0}, 9, 9};
        pad_ext_source_resolve(nullptr, 0, &c.state, c.guarded, &out);
        // The pad is compared as a whole. In the disconnected row only valid changes to 0; buttons
        // and sticks keep the source's values.
        EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0) << c.what;
        EXPECT_EQ(sio_get_pad_connected(0), c.port_connected) << c.what;
    }
    controller_policy_reset_mod_state();
    host_player(0)->pad_mode = 2;
    PsxNetPad out{};
    pad_ext_source_release(nullptr, 0, &out);
    const PsxNetPad released = {0xFFFF, {128, 128, 128, 128}, 0, 1};
    EXPECT_EQ(std::memcmp(&out, &released, sizeof out), 0) << "a digital player gets a neutral digital pad back";
    // The last row left the port disconnected, so this shows that the release plugs the player's
    // own pad back in.
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    *host_player(0) = PlayerInput{};
}

} // namespace
