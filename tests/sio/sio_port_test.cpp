// Serial port 0 registers, byte pacing, /ACK and interrupt 7, as the
// guest's drivers and the machine core's device deadline see them.
#include <vector>

#include "core/memory.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "sio_exchange.h"
#include "support/test_support.h"

namespace {

using namespace siotest;

// The interrupt mask handed to sio_cycles_to_irq with every source enabled. It has the same bits
// as kNoEvent, which is a result and means that no deadline is pending.
constexpr uint32_t kAllIrqs = 0xFFFFFFFFu;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

bool irq7_raised() { return (memory_get_i_stat() & 0x80u) != 0; }

// Interrupt status is held by the memory module, so it is cleared here separately; a bit 7 left by
// an earlier test would otherwise satisfy irq7_raised. With no button pressed, both button bytes
// of a poll read 0xFF.
void fresh_port_with_pad() {
    memory_set_i_stat(0);
    sio_init();
    sio_connect_pad(0);
    sio_set_pad_state_slot(0, 0xFFFF);
}

TEST(SioPort, ResetValuesReadbackAndPortReset) {
    sio_init();
    EXPECT_EQ(sio_read(kStat), 0x0005u);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    // Only the low 16 bits are kept: 0x1234000D reads back as 0x000D.
    sio_write(kMode, 0x1234000Du);
    sio_write(kBaud, 0x0088u);
    sio_write(kCtrl, 0x1003u);
    EXPECT_EQ(sio_read(kMode), 0x000Du);
    EXPECT_EQ(sio_read(kBaud), 0x0088u);
    EXPECT_EQ(sio_read(kCtrl), 0x1003u);
    // Neither the upper half of DATA nor the address past the last register is backed by a
    // register, and both read as zero.
    EXPECT_EQ(sio_read(0x1F801042u), 0u);
    EXPECT_EQ(sio_read(0x1F801050u), 0u);

    // Puts a byte in flight so that the reset below, bit 6 of the control value, has a transfer to
    // drop.
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_timing_active(), 1);
    // Reset drops the byte in flight and keeps none of the written value.
    sio_write(kCtrl, 0x1043u);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(sio_read(kMode), 0u);
    EXPECT_EQ(sio_read(kBaud), 0u);
    EXPECT_EQ(sio_read(kStat), 0x0005u);
    EXPECT_EQ(sio_timing_active(), 0);
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), kNoEvent);
}

TEST(SioPort, DataWriteWithTransmitDisabledOnlyCounts) {
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1002u); // selected, transmit disabled
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_get_tx_gated(), 1);
    EXPECT_EQ(sio_get_tx_writes(), 1);
    EXPECT_EQ(sio_timing_active(), 0);
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), kNoEvent);
    // Far longer than the 1088 cycles of a byte, so a transfer that had started unnoticed would
    // have finished and raised the sequence count.
    sio_advance(10000);
    EXPECT_EQ(sio_get_seq(), 0u);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_FALSE(irq7_raised());
}

TEST(SioPort, BackToBackBytesShiftInTurnAndAThirdIsDropped) {
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    // Both transmit-ready bits fall with the first byte, although one more byte is still accepted
    // into the buffer.
    EXPECT_EQ(sio_peek_stat() & 0x0005, 0);
    sio_write(kData, 0x42);
    sio_write(kData, 0x00); // one shifting, one buffered: dropped
    // The deadline is the port's next event, not the interrupt itself: the byte ends after 1088
    // cycles, while its /ACK raises the interrupt 170 cycles later.
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), 1088u);

    sio_advance(1087);
    EXPECT_EQ(sio_get_seq(), 0u);
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), 1u);
    sio_advance(1);
    EXPECT_EQ(sio_get_seq(), 1u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    // The second byte started at once; the pad's /ACK is due first.
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), 170u);
    sio_advance(170);
    EXPECT_TRUE(irq7_raised());
    // The second byte started when the first ended, so 170 of its 1088 cycles have passed and 918
    // remain.
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), 1088u - 170u);
    sio_advance(1088 - 170);
    EXPECT_EQ(sio_get_seq(), 2u);
    EXPECT_EQ(sio_peek_rx_data(), 0x41); // digital pad identifier: 0x42 went out second

    // Had the third byte been kept, it would finish within this time and the count would reach 3.
    sio_advance(100000);
    EXPECT_EQ(sio_get_seq(), 2u);
    EXPECT_EQ(sio_timing_active(), 0);
}

TEST(SioPort, OneAdvanceHandlesEveryEventInOrder) {
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    // Covers both bytes and the last /ACK, 1088 + 1088 + 170 = 2346 cycles, in a single call.
    sio_advance(5000);
    EXPECT_EQ(sio_get_seq(), 2u);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
    EXPECT_EQ(sio_timing_active(), 0);
    EXPECT_EQ(sio_get_advance_called(), 1u);
    EXPECT_EQ(sio_get_advance_with_work(), 1u);
    sio_advance(5000);
    EXPECT_EQ(sio_get_advance_with_work(), 1u); // idle port: no walk
}

TEST(SioPort, AckWithoutInterruptEnableIsSeenByExactlyTwoStatReads) {
    fresh_port_with_pad();
    // Transmit and select are on, but bit 12, the /ACK interrupt enable, is off.
    sio_write(kCtrl, 0x0003u);
    sio_write(kData, 0x01);
    sio_advance(1088 + 170);
    EXPECT_FALSE(irq7_raised());
    // Every read of STAT uses up one of the two sightings of /ACK, so the value is kept for the
    // check instead of being read again.
    uint32_t first = sio_read(kStat);
    EXPECT_EQ(first & 0x0280u, 0x0080u);
    EXPECT_EQ(sio_read(kStat) & 0x0080u, 0x0080u);
    EXPECT_EQ(sio_read(kStat) & 0x0080u, 0u);
}

TEST(SioPort, AckInterruptRaisesIrq7AndAcknowledgeClearsStat) {
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    // One cycle short of the /ACK at 1088 + 170, which pins the interrupt to the exact cycle.
    sio_advance(1088 + 169);
    EXPECT_FALSE(irq7_raised());
    sio_advance(1);
    EXPECT_TRUE(irq7_raised());
    // 0x0287 is the interrupt request 0x200, /ACK 0x80, the received byte 0x02 and the two
    // transmit-ready bits 0x05. Peeking, unlike sio_read, does not use up a sighting of /ACK.
    EXPECT_EQ(sio_peek_stat() & 0x0287, 0x0287);
    sio_write(kCtrl, 0x1013u);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 0);
}

TEST(SioPort, MaskedInterrupt7HasNoDeadline) {
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    // Everything except bit 7 is enabled, so the byte in flight gives the machine nothing to wake
    // up for.
    EXPECT_EQ(sio_cycles_to_irq(~0x80u), kNoEvent);
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 1088u);
}

TEST(SioPort, SilentDeviceGivesNoAckAndNoInterrupt) {
    memory_set_i_stat(0);
    sio_init(); // no pad plugged
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    sio_advance(1088 + 170);
    EXPECT_FALSE(irq7_raised());
    // The byte still shifts out and one is received, hence bit 1 next to the ready bits. With no
    // device it reads 0xFF, and neither /ACK nor an interrupt request appears.
    EXPECT_EQ(sio_read(kStat), 0x0007u);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_timing_active(), 0);
}

TEST(SioPort, DeselectAndTransmitDisableDropTheTransfer) {
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    sio_write(kCtrl, 0x1002u); // transmit falls while the byte shifts
    EXPECT_EQ(sio_timing_active(), 0);
    EXPECT_EQ(sio_peek_stat() & 0x0005, 0x0005);
    sio_advance(5000);
    EXPECT_EQ(sio_get_seq(), 0u);

    // A pad exchange cut by a deselect starts over at the next select.
    Exchange first = transact({0x01, 0x42}, 0, true);
    EXPECT_EQ(first.rx, (std::vector<uint8_t>{0xFF, 0x41}));
    sio_write(kCtrl, 0);
    // If the pad had kept its place, the first answer would be 0x5A. It is 0xFF followed by 0x41,
    // the start of a new exchange.
    EXPECT_EQ(transact({0x01, 0x42, 0x00, 0x00, 0x00}).rx,
              (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST(SioPort, SynchronousPadModeAnswersAtOnceAndAcksLater) {
    qvtest::ScopedEnv sync("PSX_SIO_PAD_SYNC_RX", "1");
    fresh_port_with_pad();
    sio_write(kCtrl, 0x1003u);
    sio_write(kData, 0x01);
    // The received byte is there without any sio_advance; only the answer comes early in this
    // mode.
    EXPECT_EQ(sio_peek_stat() & 0x0002, 0x0002);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    // 1088 + 170: the /ACK and its interrupt keep the timing of a byte that really shifts.
    EXPECT_EQ(sio_cycles_to_irq(kAllIrqs), 1258u);
    sio_advance(1257);
    EXPECT_FALSE(irq7_raised());
    sio_advance(1);
    EXPECT_TRUE(irq7_raised());
    sio_write(kCtrl, 0x1013u);
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_read(kData), 0x41u);
}

} // namespace
