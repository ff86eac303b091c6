// The controller on port 1 as the guest's pad driver sees it: polls of
// every pad type, configuration mode and its queries, rumble mapping,
// type requests and the analog lock.
#include <functional>
#include <string>
#include <vector>

#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "sio_exchange.h"
#include "support/test_support.h"

namespace {

using siotest::acks_all_but_last;
using siotest::transact;

using Bytes = std::vector<uint8_t>;

// One transaction: byte i of rx is what comes back while byte i of tx goes out. The vectors are
// compared whole, so a difference in length fails as well as a difference in value.
struct PadStep {
    Bytes tx;
    Bytes rx;
    Bytes ack; // empty: /ACK on every byte but the last
};

// setup has to be callable because run invokes it without a test, while check may be nullptr. The
// steps share one port, so a step can rely on the mode an earlier step left behind.
struct PadCase {
    const char *name;
    std::function<void()> setup;
    std::vector<PadStep> steps;
    std::function<void()> check;
};

// Buttons 0xFE7F go out low byte first; sticks are LX, LY, RX, RY.
constexpr uint16_t kButtons = 0xFE7F;
// The session's pad settings are not the port's power-on state: each
// plug starts from their defaults (a case may turn legacy configuration on).
void plug(int type) {
    sio_set_legacy_cfg(0);
    sio_set_multitap_analog(0);
    sio_connect_pad(0);
    // Four different stick values make a swapped axis or a swapped stick visible in the answer.
    sio_set_pad_type(0, type, 0x10, 0x20, 0x30, 0x40);
    sio_set_pad_state_slot(0, kButtons);
}

// Differs from kLeaveConfig only in the fourth byte, the first parameter: 1 enters configuration
// mode and 0 leaves it.
const Bytes kEnterConfig = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kLeaveConfig = {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kPoll8 = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// After the two button bytes 0x7F and 0xFE comes the right stick, 0x30 and 0x40, and only then the
// left one, 0x10 and 0x20, although plug passes the left stick first.
const Bytes kAnalogAnswer = {0xFF, 0x73, 0x5A, 0x7F, 0xFE, 0x30, 0x40, 0x10, 0x20};
// The same data as kAnalogAnswer. Only the identifier changes, from 0x73 to 0xF3, which is how a
// test sees that the pad is in configuration mode.
const Bytes kConfigPollAnswer = {0xFF, 0xF3, 0x5A, 0x7F, 0xFE, 0x30, 0x40, 0x10, 0x20};
const Bytes kConfigZeros = {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// p0 lands in the fourth byte, after the address, the command and one filler byte. The JogCon
// cases use it to pick which set of bytes a query returns.
Bytes query(uint8_t cmd, uint8_t p0 = 0x00) { return {0x01, cmd, 0x00, p0, 0x00, 0x00, 0x00, 0x00, 0x00}; }

void run(const PadCase &c) {
    SCOPED_TRACE(c.name);
    // Each case starts from a freshly initialised port, so a pad plugged by one case is gone in
    // the next. The "unplugged pad" case, whose setup does nothing, depends on this.
    sio_init();
    c.setup();
    for (size_t i = 0; i < c.steps.size(); i++) {
        const PadStep &s = c.steps[i];
        SCOPED_TRACE("transaction " + std::to_string(i));
        // transact selects and deselects around every step, so a mode that shows up in the next
        // step has survived a deselect.
        siotest::Exchange ex = transact(s.tx);
        EXPECT_EQ(ex.rx, s.rx);
        EXPECT_EQ(ex.ack, s.ack.empty() ? acks_all_but_last(s.tx.size()) : s.ack);
    }
    // Runs after the last step without a reset, so it can go on from the state the steps left.
    if (c.check) c.check();
}

// The second answer byte tells the types apart: 0x41 digital, 0x73 analog, 0x23 NeGcon, 0xE3
// JogCon. A refused command has the /ACK pattern {1, 0, 0}: the address byte is acknowledged, the
// command byte still returns the identifier but gets no /ACK, and the byte after it reads 0xFF.
TEST(PadProtocol, PollsOfEachPadType) {
    const PadCase cases[] = {
        {"digital pad", [] { plug(0); },
         {{{0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0x7F, 0xFE}, {}}}, nullptr},
        {"analog pad gives right then left stick", [] { plug(1); }, {{kPoll8, kAnalogAnswer, {}}},
         nullptr},
        {"NeGcon gives first stick byte and its three values",
         [] {
             plug(3);
             sio_set_pad_negcon(0, 0xA1, 0xA2, 0xA3);
         },
         {{kPoll8, {0xFF, 0x23, 0x5A, 0x7F, 0xFE, 0x10, 0xA1, 0xA2, 0xA3}, {}}}, nullptr},
        {"NeGcon refuses any other command with 0x23", [] { plug(3); },
         {{{0x01, 0x43, 0x00}, {0xFF, 0x23, 0xFF}, {1, 0, 0}}}, nullptr},
        {"JogCon steering and direction from the previous poll",
         [] {
             plug(2);
             // Steering is the first stick byte minus 0x80, low byte first: 0x90 gives +0x10, sent
             // as 0x10 0x00. The direction byte compares with the previous poll, so the first poll
             // reports 1 and the second, with the stick unmoved, reports 0.
             sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);
         },
         {{kPoll8, {0xFF, 0xE3, 0x5A, 0x7F, 0xFE, 0x10, 0x00, 0x01, 0x00}, {}},
          {kPoll8, {0xFF, 0xE3, 0x5A, 0x7F, 0xFE, 0x10, 0x00, 0x00, 0x00}, {}}},
         [] {
             // Steering left of the last poll: negative, direction 2.
             sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);
             // 0x70 - 0x80 is -0x10, or 0xFFF0 in 16 bits, sent as 0xF0 0xFF.
             EXPECT_EQ(transact(kPoll8).rx, (Bytes{0xFF, 0xE3, 0x5A, 0x7F, 0xFE, 0xF0, 0xFF, 0x02, 0x00}));
         }},
        {"unplugged pad never answers", [] {},
         {{{0x01, 0x42, 0x00}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}}}, nullptr},
        {"digital pad that cannot be configured refuses 0x43 with 0x41",
         [] {
             plug(0);
             sio_set_pad_config_capable(0, 0);
         },
         {{{0x01, 0x43, 0x00}, {0xFF, 0x41, 0xFF}, {1, 0, 0}}}, nullptr},
    };
    for (const PadCase &c : cases) run(c);
}

TEST(PadProtocol, SlotTwoNeverAcknowledges) {
    sio_init();
    plug(0);
    // Slot argument 1 sets control bit 13, so the pad plugged into port 1 must stay silent
    // although its address byte goes out.
    siotest::Exchange ex = transact({0x01, 0x42, 0x00}, 1);
    EXPECT_EQ(ex.rx, (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ex.ack, (Bytes{0, 0, 0}));
    // Bit 9 is the port's own interrupt request, which an acknowledged byte would raise while /ACK
    // interrupts are enabled.
    EXPECT_EQ(sio_peek_stat() & 0x0200, 0);
}

// A mode change takes effect from the following transaction. The entering 0x43 is answered with
// the pad's normal identifier, and the leaving 0x43 still with 0xF3 and six zero bytes. A digital
// pad therefore enters with a five-byte exchange but is polled with nine bytes once it is in the
// mode.
TEST(PadProtocol, ConfigurationModeExchanges) {
    const PadCase cases[] = {
        {"0x43 enters configuration mode yet answers that transaction as a poll",
         [] { plug(1); },
         {{kEnterConfig, kAnalogAnswer, {}}, {kPoll8, kConfigPollAnswer, {}}, {kLeaveConfig, kConfigZeros, {}},
          {kPoll8, kAnalogAnswer, {}}},
         nullptr},
        {"a digital pad in configuration mode polls with sticks",
         [] { plug(0); },
         {{{0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0x7F, 0xFE}, {}},
          {kPoll8, kConfigPollAnswer, {}}},
         nullptr},
        {"queries of an analog pad",
         [] { plug(1); },
         {{kEnterConfig, kAnalogAnswer, {}},
          {query(0x45), {0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}, {}},
          {query(0x46), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, {}},
          {query(0x47), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}, {}},
          {query(0x4C), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, {}},
          {query(0x4F), kConfigZeros, {}},
          {{0x01, 0x48, 0x00}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}},
          {{0x01, 0x4E, 0x00}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}}},
         nullptr},
        {"a digital pad reports its LED off",
         [] { plug(0); },
         {{{0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0x7F, 0xFE}, {}},
          {query(0x45), {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}, {}}},
         nullptr},
        {"queries outside configuration mode are refused",
         [] { plug(1); },
         {{{0x01, 0x45, 0x00}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}},
          {{0x01, 0x4D, 0x00}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}}},
         nullptr},
        {"JogCon queries take their bytes from the first parameter",
         [] { plug(2); },
         // Stick byte 0x10 is steering -0x70, left of centre: direction 2.
         {{kEnterConfig, {0xFF, 0xE3, 0x5A, 0x7F, 0xFE, 0x90, 0xFF, 0x02, 0x00}, {}},
          {query(0x45), {0xFF, 0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}, {}},
          {query(0x46, 0x00), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, {}},
          {query(0x46, 0x01), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}, {}},
          {query(0x47, 0x01), kConfigZeros, {}},
          {query(0x4C, 0x00), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, {}},
          {query(0x4C, 0x01), {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, {}}},
         nullptr},
        {"legacy configuration answers queries anywhere and never changes mode",
         [] {
             plug(1);
             // Must follow plug, which turns legacy configuration off. In the steps below
             // kEnterConfig gets zeros under 0xF3, yet the closing poll still answers 0x73, so the
             // mode did not change.
             sio_set_legacy_cfg(1);
         },
         {{query(0x45), {0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}, {}},
          {kEnterConfig, kConfigZeros, {}},
          {{0x01, 0x44, 0x00}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}},
          {query(0x4D), kConfigZeros, {}},
          {kPoll8, kAnalogAnswer, {}}},
         nullptr},
    };
    for (const PadCase &c : cases) run(c);
}

TEST(PadProtocol, RumbleMapDrivesTheMotors) {
    sio_init();
    plug(1);
    // 0x4D is refused outside configuration mode, so the map can only be written after this
    // exchange.
    EXPECT_EQ(transact(kEnterConfig).rx, kAnalogAnswer);
    // Parameters 0 and 1 drive the small and the large motor.
    EXPECT_EQ(transact({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}).rx,
              (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Each 0x4D answers with the map held before it. The first returned six 0xFF bytes, the map
    // with no motor assigned; sending the same request again reads back the 0x00, 0x01 just
    // stored.
    EXPECT_EQ(transact({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}).rx,
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(transact(kLeaveConfig).rx, kConfigZeros);
    // Parameter 0 is 0x01 and goes to the small motor, parameter 1 is 0x80 and goes to the large
    // one. The answer is an ordinary poll, so the motors have to be read through
    // sio_get_pad_rumble.
    EXPECT_EQ(transact({0x01, 0x42, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00}).rx, kAnalogAnswer);
    uint8_t small_motor = 0, large_motor = 0;
    sio_get_pad_rumble(0, &small_motor, &large_motor);
    EXPECT_EQ(small_motor, 0x01);
    EXPECT_EQ(large_motor, 0x80);

    // Unplugging stops the motors.
    sio_set_pad_connected(0, 0);
    sio_get_pad_rumble(0, &small_motor, &large_motor);
    EXPECT_EQ(small_motor, 0);
    EXPECT_EQ(large_motor, 0);
}

TEST(PadProtocol, AnalogLockHoldsTypeRequestsExceptNegcon) {
    sio_init();
    plug(0);
    // Stored while the pad is still digital. The values must outlast the later change of type,
    // since the last poll of this test expects them.
    sio_set_pad_negcon(0, 0xA1, 0xA2, 0xA3);
    // A digital pad outside configuration mode answers five bytes, hence the short form of the
    // entering request.
    EXPECT_EQ(transact({0x01, 0x43, 0x00, 0x01, 0x00}).rx, (Bytes{0xFF, 0x41, 0x5A, 0x7F, 0xFE}));
    // The first parameter, 0x01, turns analog mode on, and the second, 0x03, locks it. The two
    // getters below check one effect each.
    EXPECT_EQ(transact({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}).rx, kConfigZeros);
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(transact(kLeaveConfig).rx, kConfigZeros);

    // Asks for a digital pad. The lock holds, so the poll still shows 0x73 and the stick values
    // given by plug.
    sio_request_pad_type(0, 0);
    EXPECT_EQ(transact(kPoll8).rx, kAnalogAnswer);
    EXPECT_EQ(sio_get_pad_analog(0), 1);

    // NeGcon is the exception: the request goes through and also releases the lock.
    sio_request_pad_type(0, 3);
    EXPECT_EQ(transact(kPoll8).rx, (Bytes{0xFF, 0x23, 0x5A, 0x7F, 0xFE, 0x10, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(sio_get_pad_analog(0), 3);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
}

// Port index 1 accepts every call without effect. The first half checks that its setters do not
// land on port 0, the second that its getters do not return port 0's values.
TEST(PadProtocol, OnlyPortOneExists) {
    sio_init();
    sio_connect_pad(1);
    sio_set_pad_state_slot(1, 0x1234);
    sio_set_pad_sticks(1, 1, 2, 3, 4);
    sio_set_pad_type(1, 1, 1, 2, 3, 4);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
    // Buttons are active low, so 0xFFFF means nothing is pressed. 0x1234 here would mean that the
    // write for port 1 had reached port 0.
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
    EXPECT_EQ(sio_get_pad_analog(0), 0);

    // The argument is the pad type, not the port: this plugs an analog pad into port 0, whose
    // sticks differ from the centred 0x80 expected of port 1.
    plug(1);
    uint8_t sticks[4] = {};
    sio_get_pad_sticks(1, sticks);
    EXPECT_EQ(Bytes(sticks, sticks + 4), (Bytes{0x80, 0x80, 0x80, 0x80}));
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(Bytes(sticks, sticks + 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    EXPECT_EQ(sio_get_pad_analog(1), 0);
}

TEST(PadProtocol, LeavingNegconResetsTheModeAndMap) {
    sio_init();
    plug(1);
    // The replies are not compared here. These three exchanges only install a map that would drive
    // both motors, so that the reset below has something to undo.
    transact(kEnterConfig);
    transact({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transact(kLeaveConfig);
    sio_set_pad_type(0, 3, 0x80, 0x80, 0x80, 0x80);
    // Going to NeGcon and back to analog is what clears the map. The pad ends with the type it
    // started with, so the type alone cannot explain the silent motors.
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    // The map is back to "no motor": a poll's parameters move nothing.
    transact({0x01, 0x42, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00});
    // Starting at 9 shows that the getter really writes zeros and does not leave its outputs
    // untouched.
    uint8_t small_motor = 9, large_motor = 9;
    sio_get_pad_rumble(0, &small_motor, &large_motor);
    EXPECT_EQ(small_motor, 0);
    EXPECT_EQ(large_motor, 0);
}

} // namespace
