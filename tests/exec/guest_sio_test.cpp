// The SIO guest program: a pad driver's poll through the serial port's
// registers, against the pad state the host set through the SIO module.
// Expected bytes are the controller protocol's answers.
#include <gtest/gtest.h>

#include <vector>

#include "guest_device_fixture.h"
#include "guest_harness.h"
#include "gpu/gpu.h"
#include "sio/sio.h"

namespace {

using GuestSio = GuestDeviceProgram;

// One exchanged byte: the pad's reply and whether its /ACK followed.
struct Byte {
    uint32_t reply, ack;
};

std::vector<uint32_t> expected_poll(const std::vector<Byte> &bytes) {
    std::vector<uint32_t> v = {uint32_t(bytes.size())};
    for (const Byte &b : bytes) {
        v.push_back(b.reply);
        v.push_back(b.ack);
    }
    v.push_back(0); // STAT bit 9 acknowledged
    return v;
}

TEST_F(GuestSio, PadPollsAnswerWithTheHostsPadState) {
    // A slot with nothing that answers: the first byte gets 0xFF and no /ACK.
    const std::vector<Byte> silent = {{0xFF, 0}};
    struct Case {
        const char *what;
        bool connected;
        int type; // 0 digital, 1 analog
        uint16_t buttons;
        uint8_t lx, ly, rx, ry;
        std::vector<Byte> slot1;
    } cases[] = {
        {"digital pad", true, 0, 0x5AF0, 0x80, 0x80, 0x80, 0x80,
         {{0xFF, 1}, {0x41, 1}, {0x5A, 1}, {0xF0, 1}, {0x5A, 0}}},
        {"digital pad, nothing pressed", true, 0, 0xFFFF, 0x80, 0x80, 0x80, 0x80,
         {{0xFF, 1}, {0x41, 1}, {0x5A, 1}, {0xFF, 1}, {0xFF, 0}}},
        {"analog pad", true, 1, 0xBEEF, 0x10, 0x20, 0xE0, 0xF0,
         {{0xFF, 1}, {0x73, 1}, {0x5A, 1}, {0xEF, 1}, {0xBE, 1}, {0xE0, 1}, {0xF0, 1}, {0x10, 1}, {0x20, 0}}},
        {"unplugged", false, 0, 0x0000, 0x80, 0x80, 0x80, 0x80, silent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sio_set_pad_connected(0, c.connected ? 1 : 0);
        sio_set_pad_type(0, c.type, c.lx, c.ly, c.rx, c.ry);
        sio_set_pad_state_slot(0, c.buttons);
        std::vector<uint32_t> expected = expected_poll(c.slot1);
        const std::vector<uint32_t> slot2 = expected_poll(silent);
        expected.insert(expected.end(), slot2.begin(), slot2.end());
        EXPECT_EQ(run("dev_sio"), expected);
    }
}

// The port saved at the VBlank between two polls and restored into a port
// that was reset meanwhile: the poll after it answers as if nothing had
// happened. The host feeds its pad input again, as it does every frame.
uint32_t s_first_poll_values;
bool s_restored;

void save_reset_restore_between_polls() {
    if (s_restored || qv_guest_results()->count < s_first_poll_values) return;
    std::vector<uint8_t> saved(sio_snapshot_bytes());
    sio_snapshot_write(saved.data());
    sio_init();
    sio_set_pad_state_slot(0, 0x7ACE);
    sio_set_pad_sticks(0, 0x10, 0x20, 0xE0, 0xF0);
    s_restored = sio_snapshot_read(saved.data(), uint32_t(saved.size())) == 1;
}

TEST_F(GuestSio, APollAfterARestoredSectionMatchesAnUninterruptedRun) {
    const std::vector<Byte> analog = {{0xFF, 1}, {0x73, 1}, {0x5A, 1}, {0xCE, 1}, {0x7A, 1},
                                      {0xE0, 1}, {0xF0, 1}, {0x10, 1}, {0x20, 0}};
    std::vector<uint32_t> expected = expected_poll(analog);
    s_first_poll_values = uint32_t(expected.size());
    expected.insert(expected.end(), expected.begin(), expected.end());

    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, 1, 0x10, 0x20, 0xE0, 0xF0);
    sio_set_pad_state_slot(0, 0x7ACE);
    const std::vector<uint32_t> plain = run("dev_sio", 2);
    EXPECT_EQ(plain, expected);

    s_restored = false;
    gpu_set_vblank_callback(save_reset_restore_between_polls);
    const std::vector<uint32_t> restored = run("dev_sio", 2);
    gpu_set_vblank_callback(nullptr);
    EXPECT_TRUE(s_restored);
    EXPECT_EQ(restored, plain);
}

} // namespace

