// JogCon force feedback without a wheel: the guest's motor command as the
// VBlank frame turns it into plays and stops (through a recording backend),
// the player setting, and the SDL play and stop on a recording haptic
// device, since no haptic device exists here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostio/host_players.h"
#include "hostio/psx_jogcon_ffb.h"
#include "sio/sio.h"
#include "sio/sio_exchange.h"

namespace {

// Two fixtures test the two halves of the force feedback path. JogconFrame sends the motor command
// in a pad poll, lets rumble_ffb_update turn it into an effect, and finds the result in s_calls
// through the backend that rec_backend builds. JogconHaptic leaves the pad out: it opens a
// PsxJogconHaptic over kFakeOps, wraps it in a backend, and reads what play and stop asked of the
// device from FakeHaptic's log. The callbacks carry no test object, so they reach their records
// through s_calls and s_dev, which SetUp must prepare before anything is driven.
struct Call {
    bool play;
    int16_t constant;
    uint16_t spring;
    uint32_t duration;
};
std::vector<Call> s_calls;

// Copies the two amounts out, so the list does not depend on the caller's command staying alive.
void rec_play(void *, const PsxJogconFfb *c, uint32_t ms) { s_calls.push_back({true, c->constant, c->spring, ms}); }
void rec_stop(void *) { s_calls.push_back({false, 0, 0, 0}); }
// The device is passed on as the user pointer, but the recorders ignore it, so no real haptic
// device is needed.
PsxJogconFfbBackend *rec_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device) {
    *out = PsxJogconFfbBackend{device, rec_play, rec_stop};
    return out;
}

class JogconFrame : public testing::Test {
  protected:
    void SetUp() override {
        s_calls.clear();
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
        // The guest maps the motor to the first parameter byte of a poll.
        siotest::transact({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
        // 0x4D is a configuration command: the 0x43 before it enters that mode and the 0x43 after
        // it leaves, so that the later 0x42 polls are ordinary ones.
        siotest::transact({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
        siotest::transact({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        // Set before the setting goes on, so the first frame already finds the recording backend.
        psx_jogcon_set_backend_maker(rec_backend);
        psx_jogcon_ffb_set_player_enabled(1);
        host_players_set_jogcon_ffb_invert(0);
    }
    void TearDown() override {
        // Switched off while the recording maker is still set, because switching off during an
        // effect sends a stop.
        psx_jogcon_ffb_set_player_enabled(0);
        psx_jogcon_set_backend_maker(nullptr);
        host_players_set_jogcon_ffb_invert(0);
    }
    // One VBlank with the guest's motor command and strength nibbles.
    static void vblank(uint8_t command, uint8_t strength) {
        // Command in the high nibble, strength in the low one: command 1 at strength 15 is 0x1F.
        // The cast is needed because the shift gives an int, which braces do not narrow.
        siotest::transact({0x01, 0x42, 0x00, static_cast<uint8_t>(command << 4 | strength), 0x00, 0x00, 0x00, 0x00,
                           0x00});
        // Runs after the poll, since the frame acts on the command that the poll left in the pad.
        rumble_ffb_update(0);
    }
};

TEST_F(JogconFrame, MotorCommandsPlayTheirEffect) {
    struct Row {
        uint8_t command, strength;
        int invert;
        // The amount is strength * 32767 / 15, rounded down: 8 gives 17475 and 1 gives 2184.
        // Commands 1 and 2 push in opposite directions and invert swaps them; a spring has no
        // direction, so invert leaves it alone.
        int16_t constant;
        uint16_t spring;
    } rows[] = {
        {1, 15, 0, 32767, 0}, {2, 15, 0, -32767, 0}, {1, 15, 1, -32767, 0}, {2, 15, 1, 32767, 0},
        {1, 8, 0, 17475, 0},  {3, 15, 0, 0, 32767},  {3, 15, 1, 0, 32767},  {15, 1, 0, 0, 2184},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "command " << int(r.command) << " strength " << int(r.strength)
                                        << " invert " << r.invert);
        s_calls.clear();
        host_players_set_jogcon_ffb_invert(r.invert);
        vblank(r.command, r.strength);
        // From the second row on an effect is already playing, so a change is a single new play
        // with no stop before it.
        ASSERT_EQ(s_calls.size(), 1u);
        EXPECT_TRUE(s_calls[0].play);
        EXPECT_EQ(s_calls[0].constant, r.constant);
        EXPECT_EQ(s_calls[0].spring, r.spring);
        // 120 ms covers several VBlanks, so a late frame leaves no gap in the force.
        EXPECT_EQ(s_calls[0].duration, 120u);
    }
}

TEST_F(JogconFrame, NoForceOrNoCommandStopsOnceAfterPlaying) {
    // A push without strength, no command at full strength, and a spring without strength.
    const uint8_t quiet[][2] = {{1, 0}, {0, 15}, {3, 0}};
    for (const auto &q : quiet) {
        SCOPED_TRACE(testing::Message() << "command " << int(q[0]) << " strength " << int(q[1]));
        // Gives the quiet frame something to stop; the clear then drops this play from the count.
        vblank(1, 15);
        s_calls.clear();
        vblank(q[0], q[1]);
        ASSERT_EQ(s_calls.size(), 1u);
        EXPECT_FALSE(s_calls[0].play);
        vblank(q[0], q[1]);
        EXPECT_EQ(s_calls.size(), 1u) << "nothing plays, so nothing is stopped again";
    }
}

TEST_F(JogconFrame, OffSettingIgnoresTheCommand) {
    // Nothing has played yet, so switching off records no stop either and the list can be expected
    // empty.
    psx_jogcon_ffb_set_player_enabled(0);
    vblank(1, 15);
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(JogconFrame, SwitchingTheSettingOffStopsAtOnceAndLogsOnce) {
    vblank(3, 15);
    ASSERT_EQ(host_player(0)->jogcon_ffb_active, 1u);
    s_calls.clear();
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(0);
    // The second call changes nothing, so it must add neither a log line nor a stop.
    psx_jogcon_ffb_set_player_enabled(0);
    const std::string off = testing::internal::GetCapturedStdout();
    EXPECT_EQ(off, "quorvalen: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_FALSE(s_calls[0].play);
    EXPECT_EQ(host_player(0)->jogcon_ffb_active, 0u);
    EXPECT_EQ(host_player(0)->jogcon_effect_spring, 0u);
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);

    testing::internal::CaptureStdout();
    // Any nonzero value means on and reads back as 1.
    psx_jogcon_ffb_set_player_enabled(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quorvalen: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n");
    // The one entry is the stop from switching off; the list was not cleared in between.
    EXPECT_EQ(s_calls.size(), 1u) << "switching on plays nothing by itself";
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 1);
}

// A haptic device that records what is asked of it.
struct FakeHaptic {
    uint32_t features = 0;
    // Ids count up from 0 in order of creation, so the spring is 0 when alone and 1 after a
    // constant effect.
    int next_id = 0;
    bool closed = false;
    std::vector<std::string> log;
    std::vector<QvSdlHapticEffect> updates;
};
// Points at the running fixture's device without owning it; the ops table holds plain functions,
// which cannot capture it.
FakeHaptic *s_dev = nullptr;
// The handle only has to be non-null: the fake ops never look through it.
QvSdlHaptic *dev_handle() { return reinterpret_cast<QvSdlHaptic *>(s_dev); }

// Filled by position, so the order must match the struct: open, close, features, create, update,
// run, stop, stop all.
const PsxJogconHapticOps kFakeOps = {
    [](QvSdlGamepad *) { return dev_handle(); },
    [](QvSdlHaptic *) { s_dev->closed = true; },
    [](QvSdlHaptic *) { return s_dev->features; },
    [](QvSdlHaptic *, const QvSdlHapticEffect *e) {
        s_dev->log.push_back("create " + std::to_string(e->type));
        return s_dev->next_id++;
    },
    [](QvSdlHaptic *, int id, const QvSdlHapticEffect *e) {
        s_dev->log.push_back("update " + std::to_string(id));
        s_dev->updates.push_back(*e);
        return 1;
    },
    [](QvSdlHaptic *, int id, uint32_t n) {
        s_dev->log.push_back("run " + std::to_string(id) + " x" + std::to_string(n));
        return 1;
    },
    [](QvSdlHaptic *, int id) {
        s_dev->log.push_back("stop " + std::to_string(id));
        return 1;
    },
    [](QvSdlHaptic *) {
        s_dev->log.push_back("stop all");
        return 1;
    },
};

class JogconHaptic : public testing::Test {
  protected:
    void SetUp() override {
        s_dev = &dev;
        psx_jogcon_set_haptic_ops(&kFakeOps);
    }
    void TearDown() override {
        // The ops are taken away before s_dev becomes null, since they use it unchecked.
        psx_jogcon_set_haptic_ops(nullptr);
        s_dev = nullptr;
    }
    // Any non-null gamepad: the fake device ignores it.
    QvSdlGamepad *pad() { return reinterpret_cast<QvSdlGamepad *>(&dev); }
    FakeHaptic dev;
};

TEST_F(JogconHaptic, SpringOnlyWheelPlaysSpringsOnly) {
    dev.features = QV_SDL_HAPTIC_SPRING;
    PsxJogconHaptic h{};
    ASSERT_EQ(psx_jogcon_haptic_open(&h, pad()), 1);
    // -1 marks an effect the device does not offer.
    EXPECT_EQ(h.constant_effect, -1);
    EXPECT_EQ(h.spring_effect, 0);
    PsxJogconFfbBackend b{};
    psx_jogcon_haptic_backend(&b, &h);
    dev.log.clear();
    // The constant part has no effect to play on, so it must leave no trace in the log, not even a
    // stop.
    const PsxJogconFfb both{-900, 1200};
    b.play(b.user, &both, 120);
    EXPECT_EQ(dev.log, (std::vector<std::string>{"update 0", "run 0 x1"}));
    ASSERT_EQ(dev.updates.size(), 1u);
    const QvSdlHapticEffect &e = dev.updates[0];
    EXPECT_EQ(e.type, static_cast<uint32_t>(QV_SDL_HAPTIC_SPRING));
    EXPECT_EQ(e.length_ms, 120u);
    EXPECT_EQ(e.right_sat[0], 0xFFFF);
    EXPECT_EQ(e.left_sat[0], 0xFFFF);
    // Equal coefficients on both sides pull back to the centre from either direction; only the
    // first axis is used.
    EXPECT_EQ(e.right_coeff[0], 1200);
    EXPECT_EQ(e.left_coeff[0], 1200);
    EXPECT_EQ(e.right_coeff[1], 0);
    psx_jogcon_haptic_close(&h);
    EXPECT_TRUE(dev.closed);
    EXPECT_EQ(h.device, nullptr);
    EXPECT_EQ(h.spring_effect, -1);
}

TEST_F(JogconHaptic, ZeroAmountsStopTheirEffects) {
    dev.features = QV_SDL_HAPTIC_CONSTANT | QV_SDL_HAPTIC_SPRING;
    PsxJogconHaptic h{};
    ASSERT_EQ(psx_jogcon_haptic_open(&h, pad()), 1);
    // Fixes the ids for the rows below: the constant effect is 0 and the spring is 1.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"create 1", "create 128"}));
    PsxJogconFfbBackend b{};
    psx_jogcon_haptic_backend(&b, &h);
    struct Row {
        PsxJogconFfb command;
        // The constant effect is handled before the spring, and a zero amount stops its effect so
        // that an earlier force does not linger.
        std::vector<std::string> log;
    } rows[] = {
        {{0, 0}, {"stop 0", "stop 1"}},
        {{-300, 0}, {"update 0", "run 0 x1", "stop 1"}},
        {{0, 40}, {"stop 0", "update 1", "run 1 x1"}},
    };
    for (const Row &r : rows) {
        dev.log.clear();
        dev.updates.clear();
        b.play(b.user, &r.command, 80);
        EXPECT_EQ(dev.log, r.log) << r.command.constant << "/" << r.command.spring;
        for (const QvSdlHapticEffect &e : dev.updates) EXPECT_EQ(e.length_ms, 80u);
    }
    dev.log.clear();
    b.stop(b.user);
    // Stopping is one call for the whole device, not one per effect.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"stop all"}));
    psx_jogcon_haptic_close(&h);
}

TEST_F(JogconHaptic, NoUsableEffectClosesTheDevice) {
    dev.features = 0;
    // The false ids 5 show that a failed open resets them to -1.
    PsxJogconHaptic h{nullptr, 5, 5};
    EXPECT_EQ(psx_jogcon_haptic_open(&h, pad()), 0);
    // The device opens before its features are known, so the refusal has to close it again.
    EXPECT_TRUE(dev.closed);
    EXPECT_EQ(h.device, nullptr);
    EXPECT_EQ(h.constant_effect, -1);
    EXPECT_EQ(h.spring_effect, -1);
    EXPECT_EQ(psx_jogcon_haptic_open(&h, nullptr), 0);
    EXPECT_EQ(psx_jogcon_haptic_open(nullptr, pad()), 0);
    psx_jogcon_haptic_close(nullptr);
    // A closed record plays and stops nothing.
    PsxJogconFfbBackend b{};
    psx_jogcon_haptic_backend(&b, &h);
    dev.log.clear();
    const PsxJogconFfb c{100, 100};
    b.play(b.user, &c, 120);
    b.stop(b.user);
    EXPECT_TRUE(dev.log.empty());
}

} // namespace
