// The memory cards as the guest's card driver sees them through serial
// port 0: sector reads, writes and identification with their frames and
// checksums, the swap flag, and the hold on presents while a transfer runs.
#include <filesystem>
#include <vector>

#include "core/psx_cycles.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio_exchange.h"
#include "support/test_support.h"

namespace {

using namespace siotest;
using Bytes = std::vector<uint8_t>;

// The checksum covers the two sector bytes as well as the data: for sector 0x0123 it starts from
// 0x01 ^ 0x23 = 0x22.
uint8_t xor_of(uint8_t msb, uint8_t lsb, const Bytes &data) {
    uint8_t x = msb ^ lsb;
    for (uint8_t d : data) x ^= d;
    return x;
}

Bytes read_tx(uint16_t sector) {
    Bytes tx = {0x81, 0x52, 0x00, 0x00, static_cast<uint8_t>(sector >> 8), static_cast<uint8_t>(sector)};
    // Six command bytes plus 134 fillers make 140, the length of the reply: 10 leading bytes, 128
    // of data, the checksum and the end byte.
    tx.resize(tx.size() + 134, 0x00);
    return tx;
}

Bytes read_rx(uint8_t flag, uint16_t sector, const Bytes &data, uint8_t end) {
    uint8_t msb = static_cast<uint8_t>(sector >> 8), lsb = static_cast<uint8_t>(sector);
    Bytes rx = {0xFF, flag, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, msb, lsb};
    rx.insert(rx.end(), data.begin(), data.end());
    rx.push_back(xor_of(msb, lsb, data));
    rx.push_back(end);
    return rx;
}

Bytes write_tx(uint16_t sector, const Bytes &data, uint8_t checksum) {
    Bytes tx = {0x81, 0x57, 0x00, 0x00, static_cast<uint8_t>(sector >> 8), static_cast<uint8_t>(sector)};
    tx.insert(tx.end(), data.begin(), data.end());
    tx.insert(tx.end(), {checksum, 0x00, 0x00, 0x00});
    return tx;
}

Bytes write_rx(uint8_t flag, uint16_t sector, uint8_t status) {
    // The card repeats the sector number one byte after it was sent, so it stands at positions 5
    // and 6 here but at 4 and 5 in write_tx.
    Bytes rx = {0xFF, flag, 0x5A, 0x5D, 0x00, static_cast<uint8_t>(sector >> 8), static_cast<uint8_t>(sector)};
    // Zeros answer the remaining 127 data bytes and the checksum. With the 7 bytes before and the
    // 3 after, that is 138, as long as write_tx.
    rx.resize(rx.size() + 127 + 1, 0x00);
    rx.insert(rx.end(), {0x5C, 0x5D, status});
    return rx;
}

const Bytes kIdentifyTx = {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The last four bytes give the size of the card: 0x0400 = 1024 sectors of 0x0080 = 128 bytes.
Bytes identify_rx(uint8_t flag) { return {0xFF, flag, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}; }

Bytes pattern() {
    Bytes d(128);
    // Because 7 is odd, the 128 values are all different even though they wrap at 256, so
    // misplaced bytes are noticed.
    for (size_t i = 0; i < d.size(); i++) d[i] = static_cast<uint8_t>(i * 7 + 3);
    return d;
}

Bytes formatted_frame(uint32_t frame) {
    std::vector<uint8_t> img(MEMCARD_IMAGE_BYTES);
    memcard_format(img.data());
    return Bytes(img.begin() + frame * 128, img.begin() + (frame + 1) * 128);
}

class CardProtocol : public qvtest::TempDirTest {
protected:
    void SetUp() override {
        sio_init();
        // The cases read the files right after a write: a session run
        // earlier in the process leaves the writes to the writer thread.
        memcard_set_background_writes(0);
        memcard_init(tmp.path().c_str());
        // A failed ASSERT in SetUp makes the test framework skip the case, so no case runs with an
        // empty slot by accident.
        ASSERT_TRUE(memcard_is_present(0));
        ASSERT_TRUE(memcard_is_present(1));
    }
    // Checks a complete exchange: the reply bytes and an acknowledge after every byte except the
    // last, which ends the transfer.
    void expect(const Bytes &tx, const Bytes &rx, int slot = 0) {
        Exchange ex = transact(tx, slot);
        EXPECT_EQ(ex.rx, rx);
        EXPECT_EQ(ex.ack, acks_all_but_last(tx.size()));
    }
    Bytes file_frame(int slot, uint32_t frame) {
        Bytes f = qvtest::read_file(tmp.file(slot ? "card2.mcd" : "card1.mcd"));
        return Bytes(f.begin() + frame * 128, f.begin() + (frame + 1) * 128);
    }
};

TEST_F(CardProtocol, ReadOfAFreshCardHeader) {
    Bytes header = formatted_frame(0);
    ASSERT_EQ(header[0], 0x4D);
    ASSERT_EQ(header[1], 0x43);
    Exchange ex = transact(read_tx(0));
    EXPECT_EQ(ex.rx, read_rx(0x08, 0, header, 0x47));
    // Position 138 is the checksum, after 10 leading and 128 data bytes. It is zero because 0x0E
    // is itself 0x4D ^ 0x43.
    EXPECT_EQ(ex.rx[138], 0x00); // "M" ^ "C" ^ 0x0E with sector bytes 0, 0
    EXPECT_EQ(ex.ack, acks_all_but_last(140));
}

TEST_F(CardProtocol, IdentifyFrame) { expect(kIdentifyTx, identify_rx(0x08)); }

TEST_F(CardProtocol, WriteIsSavedAtOnceAndReadsBack) {
    const uint16_t sector = 0x0123;
    Bytes data = pattern();
    expect(write_tx(sector, data, xor_of(0x01, 0x23, data)), write_rx(0x08, sector, 0x47));
    // Nothing is flushed here, so the card must already be in the file when the exchange ends.
    EXPECT_EQ(file_frame(0, sector), data);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    // The swap flag clears on the written card only.
    expect(read_tx(sector), read_rx(0x00, sector, data, 0x47));
    expect(kIdentifyTx, identify_rx(0x08), 1);
}

TEST_F(CardProtocol, RefusedWritesLeaveTheCardUnchanged) {
    struct Case {
        const char *name;
        uint16_t sector;
        uint8_t checksum_flip;
        uint8_t status;
    };
    // The middle case is wrong in both ways and shows which check wins: a sector past the end
    // gives 0xFF even when the checksum is bad too.
    const Case cases[] = {
        {"checksum off by one bit", 0x0040, 0x01, 0x4E},
        {"checksum wrong past the last sector", 0x0400, 0x01, 0xFF},
        {"sector past the last", 0x0400, 0x00, 0xFF},
    };
    Bytes data = pattern();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before = qvtest::read_file(tmp.file("card1.mcd"));
        uint8_t sum = xor_of(static_cast<uint8_t>(c.sector >> 8), static_cast<uint8_t>(c.sector), data);
        Exchange ex = transact(write_tx(c.sector, data, sum ^ c.checksum_flip));
        EXPECT_EQ(ex.rx.back(), c.status);
        EXPECT_EQ(qvtest::read_file(tmp.file("card1.mcd")), before);
        std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
        // The copy in memory is compared as well, since a refused write could change it without
        // reaching the file.
        ASSERT_EQ(memcard_export_raw(0, image.data()), 0);
        EXPECT_EQ(image, before);
    }
}

TEST_F(CardProtocol, ReadPastTheLastSectorGivesFFData) {
    Bytes ff(128, 0xFF);
    Exchange ex = transact(read_tx(0x0400));
    EXPECT_EQ(ex.rx, read_rx(0x08, 0x0400, ff, 0xFF));
    // 128 bytes of 0xFF cancel out, being an even count, which leaves 0x04 ^ 0x00 from the sector
    // number.
    EXPECT_EQ(ex.rx[138], 0x04);
}

TEST_F(CardProtocol, EmptySlotAndUnknownCommandGetNoAck) {
    // Slot 0 takes its card from the folder, while slot 1 is switched off and behaves as if no
    // card were inserted.
    const MemcardSlotBinding only_first[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(tmp.path().c_str(), only_first);
    Exchange none = transact({0x81, 0x52, 0x00}, 1);
    EXPECT_EQ(none.rx, (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(none.ack, (Bytes{0, 0, 0}));

    Exchange unknown = transact({0x81, 0x58, 0x00});
    EXPECT_EQ(unknown.rx, (Bytes{0xFF, 0xFF, 0xFF}));
    // The present card acknowledges being addressed and then falls silent at the command it does
    // not know. The empty slot above does not even acknowledge the first byte.
    EXPECT_EQ(unknown.ack, (Bytes{1, 0, 0}));
    EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(CardProtocol, DeselectMidReadIdlesBothSlotsButKeepsTheFlag) {
    Bytes data = pattern();
    transact(write_tx(0x0002, data, xor_of(0x00, 0x02, data)));
    Bytes head = read_tx(0x0002);
    // Twenty bytes stop the read after the 10 leading bytes and 10 of data, leaving the transfer
    // open.
    head.resize(20);
    transact(head, 0, true);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    sio_write(kCtrl, 0);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    // Slot 0 was written before, so its flag stays clear after the deselect. Slot 1 was not and
    // still shows 0x08.
    expect(kIdentifyTx, identify_rx(0x00), 0);
    expect(kIdentifyTx, identify_rx(0x08), 1);
}

TEST_F(CardProtocol, FailedSaveIsReportedToTheGuestAndRetried) {
    // Without its folder the file cannot be written, so the save fails while the card in memory
    // goes on working.
    std::filesystem::remove_all(tmp.path());
    Bytes data = pattern();
    Exchange ex = transact(write_tx(0x0010, data, xor_of(0x00, 0x10, data)));
    // The guest sees the same status as for a bad checksum, even though the data was taken over.
    EXPECT_EQ(ex.rx.back(), 0x4E);
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    // The sector is in the card and is saved once the folder is back.
    expect(read_tx(0x0010), read_rx(0x00, 0x0010, data, 0x47));
    std::filesystem::create_directories(tmp.path());
    // No new sector is written: the flush retries because the card is still marked as unsaved.
    memcard_flush_all();
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(file_frame(0, 0x0010), data);
}

TEST_F(CardProtocol, PresentsWaitForAStalledTransferAtMostItsWindow) {
    g_psx_clock.cycle_count = 1000;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    Bytes head = read_tx(0x0004);
    head.resize(30);
    transact(head, 0, true);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // The window is 5644800 cycles long: one cycle short of it the hold still stands, and the next
    // cycle ends it although the transfer is still open.
    g_psx_clock.cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    g_psx_clock.cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0);

    // One more byte is progress: a fresh window.
    sio_write(kData, 0x00);
    sio_advance(1088 + 170);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    g_psx_clock.cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);

    // Deselecting drops the hold at once, with one cycle of the second window still to go.
    sio_write(kCtrl, 0);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

} // namespace
