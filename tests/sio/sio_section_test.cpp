// The serial port's save-state section: round trips in the middle of a
// pad poll and of a card write, the older short forms with their defaults,
// the part ends for digests, and refusals that leave the port unchanged.
// Also the card handoff ring and the transaction trace a card read leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "sio_exchange.h"
#include "support/test_support.h"

namespace {

using namespace siotest;
using Bytes = std::vector<uint8_t>;

// The buffer is filled with 0xEE first, so a byte that the writer skips stays recognisable instead
// of passing for a zero.
Bytes section() {
    Bytes b(sio_snapshot_bytes(), 0xEE);
    sio_snapshot_write(b.data());
    return b;
}

// Reads a little-endian field. The top byte is widened to unsigned before the shift, because 0x80
// or more shifted by 24 would not fit a signed int.
uint32_t u32_at(const Bytes &b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24;
}

void put_u32(Bytes &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}

// The card's checksum: both sector bytes and all the data bytes XORed together.
uint8_t xor_of(uint8_t msb, uint8_t lsb, const Bytes &data) {
    uint8_t x = msb ^ lsb;
    for (uint8_t d : data) x ^= d;
    return x;
}

// Every test starts with an analog pad in port 0, its sticks and buttons at distinct values, and a
// card image directory of its own.
class SioSection : public qvtest::TempDirTest {
protected:
    void SetUp() override {
        sio_init();
        memcard_init(tmp.path().c_str());
        sio_set_pad_connected(0, 1);
        sio_set_pad_type(0, 1, 0x11, 0x22, 0x33, 0x44);
        sio_set_pad_state_slot(0, 0xBEEF);
    }
};

TEST_F(SioSection, RoundTripInTheMiddleOfAPadPollContinuesTheSameExchange) {
    EXPECT_EQ(sio_snapshot_bytes(), 549u);
    // Three bytes of an analog poll, then one more written and still shifting.
    Exchange head = transact({0x01, 0x42, 0x00}, 0, true);
    EXPECT_EQ(head.rx, (Bytes{0xFF, 0x73, 0x5A}));
    sio_write(kData, 0x00);
    // Leaves the fourth byte 588 cycles from its end, so the section has to carry a partly elapsed
    // transfer.
    sio_advance(500);
    const Bytes saved = section();

    // The uninterrupted port, as the reference.
    sio_advance(1088 + 170);
    const uint8_t ref_byte = uint8_t(sio_read(kData));
    const Bytes ref_after = section();

    sio_init();
    sio_set_pad_state_slot(0, 0xBEEF); // host input is fed again each frame
    // A digital pad with centred sticks, deliberately unlike the saved one, so that the analog
    // type has to come from the section.
    sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
    ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(section(), saved);
    // The sticks are supplied again after the load, as the host would do, before the exchange goes
    // on.
    sio_set_pad_sticks(0, 0x11, 0x22, 0x33, 0x44);
    sio_advance(1088 + 170);
    EXPECT_EQ(uint8_t(sio_read(kData)), ref_byte);
    // The fourth answer is the low byte of the buttons 0xBEEF, which guards against both runs
    // agreeing on a wrong value.
    EXPECT_EQ(ref_byte, 0xEF);
    EXPECT_EQ(section(), ref_after);
}

TEST_F(SioSection, RoundTripInTheMiddleOfACardWriteCompletesTheWrite) {
    Bytes data(128);
    // 5 is odd, so the 128 values are all different and a byte written to the wrong place cannot
    // go unnoticed.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 5 + 1);
    const uint16_t sector = 0x0021;
    Bytes tx = {0x81, 0x57, 0x00, 0x00, 0x00, uint8_t(sector)};
    tx.insert(tx.end(), data.begin(), data.end());
    // The checksum is followed by three filler bytes, which collect the closing answers 0x5C, 0x5D
    // and the result.
    tx.insert(tx.end(), {xor_of(0x00, uint8_t(sector), data), 0x00, 0x00, 0x00});

    // Six header bytes precede the data, so 64 data bytes are sent before the cut and 64 after it.
    // The checksum can only match if the running state was saved as well.
    const size_t cut = 70; // inside the data bytes
    // The port stays selected, since a deselect would end the card exchange before it could be
    // saved.
    transact(Bytes(tx.begin(), tx.begin() + cut), 0, true);
    const Bytes saved = section();
    EXPECT_TRUE(sio_card_protocol_active());

    sio_init();
    ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    Exchange rest = transact(Bytes(tx.begin() + cut, tx.end()), 0);
    const size_t n = rest.rx.size();
    EXPECT_EQ(rest.rx[n - 3], 0x5C);
    EXPECT_EQ(rest.rx[n - 2], 0x5D);
    EXPECT_EQ(rest.rx[n - 1], 0x47) << "the checksum matched and the sector was written";

    // The image is read through its file, so pending writes have to reach the disk first.
    memcard_flush_all();
    std::ifstream f(tmp.path() / "card1.mcd", std::ios::binary);
    Bytes img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Stops the test on a short file, because the comparison below would read past its end.
    ASSERT_GE(img.size(), MEMCARD_IMAGE_BYTES);
    // Sector 0x21 is 33, so the data starts at byte 33 * 128 = 4224 of the image.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), img.begin() + sector * 128));
}

// One 549-byte section is patched by hand and then read at four lengths. A shorter form is simply
// a prefix of it, so the patched values beyond the given size must not show up.
TEST_F(SioSection, OlderShortFormsDefaultTheFieldsTheyLack) {
    sio_set_pad_type(0, 2, 0x90, 0x80, 0x80, 0x80); // JogCon
    Bytes full = section();
    // Recognisable values in the parts the short forms lack.
    const uint8_t map[6] = {0x01, 0x00, 0x02, 0x03, 0x04, 0x05};
    // From 537 on the layout is six bytes of rumble map, small motor, large motor, steering,
    // command, lock and analog device.
    std::memcpy(&full[537], map, 6);
    full[543] = 0x40;
    full[544] = 0x80;
    full[545] = 0x12;
    full[546] = 0x03;
    full[547] = 1;
    full[548] = 2;

    // Size 547 lacks the lock and the analog device, 545 also the steering and the command, and
    // 537 the map and the motors too. The expected map for 537 is 0x00, 0x01 and four 0xFF, which
    // sends parameter 0 to the small motor and parameter 1 to the large one.
    struct Case {
        uint32_t size;
        uint8_t small, large, steering, command, locked;
        uint8_t map0, map1;
    } cases[] = {
        {549, 0x40, 0x80, 0x12, 0x03, 1, 0x01, 0x00},
        {547, 0x40, 0x80, 0x12, 0x03, 0, 0x01, 0x00},
        {545, 0x40, 0x80, 0x00, 0x00, 0, 0x01, 0x00},
        {537, 0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // Clears what the previous, longer form loaded, so its values cannot pass for defaults.
        sio_init();
        sio_set_pad_connected(0, 1);
        EXPECT_EQ(sio_snapshot_validate(full.data(), c.size), 1);
        ASSERT_EQ(sio_snapshot_read(full.data(), c.size), 1);
        const Bytes now = section();
        EXPECT_EQ(now[537], c.map0);
        EXPECT_EQ(now[538], c.map1);
        if (c.size == 537) {
            EXPECT_EQ(Bytes(now.begin() + 539, now.begin() + 543), Bytes(4, 0xFF));
        }
        EXPECT_EQ(now[543], c.small);
        EXPECT_EQ(now[544], c.large);
        EXPECT_EQ(now[545], c.steering);
        EXPECT_EQ(now[546], c.command);
        EXPECT_EQ(now[547], c.locked);
        EXPECT_EQ(now[548], 2) << "the analog device of a JogCon stays the JogCon";
        EXPECT_EQ(sio_get_pad_mode_locked(0), c.locked);
    }
}

TEST_F(SioSection, ReportsTheEndsOfItsParts) {
    uint32_t ends[5] = {};
    sio_snapshot_section_ends(ends);
    // Each value is the offset just past a part, so a part starts where the one before it ends,
    // and the last value equals the full size.
    const uint32_t want[5] = {10, 34, 471, 529, 549};
    EXPECT_EQ(std::memcmp(ends, want, sizeof want), 0);
}

TEST_F(SioSection, RefusedSectionsChangeNothing) {
    // A port in the middle of a card read, with everything in use.
    transact({0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, true);
    const Bytes good = section();
    // Each row damages one field of an otherwise good section. Offsets count from the start of the
    // section, so the data index of saved slot 1 is at 324 + 137 = 461.
    struct Case {
        const char *what;
        size_t offset; // 32-bit field, or a byte when byte is set
        uint32_t value;
        bool byte;
    } cases[] = {
        {"card slot 2", 38, 2, false},
        {"card slot -1", 38, 0xFFFFFFFFu, false},
        {"data index 129", 175, 129, false},
        {"negative data index", 175, 0x80000000u, false},
        {"unknown card state", 34, 23, false},
        {"saved slot 0 in an unknown state", 181, 99, false},
        {"saved slot 1 data index past the sector", 324 + 137, 200, false},
        {"pad state 3", 12, 3, false},
        {"response length 9", 28, 9, true},
        {"response index past its length", 29, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        if (c.byte)
            bad[c.offset] = uint8_t(c.value);
        else
            put_u32(bad, c.offset, c.value);
        // A port that differs from the section, to see that nothing lands.
        sio_init();
        // Two bytes into a pad poll and still selected, which differs from the card read in the
        // section; a partial load would change the comparison below.
        transact({0x01, 0x42}, 0, true);
        const Bytes before = section();
        EXPECT_EQ(sio_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(section(), before);
    }
    const Bytes before = section();
    // One byte to either side of the full size, one below the shortest form, and nothing at all.
    for (uint32_t size : {548u, 550u, 536u, 0u}) {
        Bytes b = good;
        // The buffer never shrinks below the good section and grows for 550, so only the size
        // argument is wrong and no read leaves the buffer.
        b.resize(size > b.size() ? size : b.size());
        EXPECT_EQ(sio_snapshot_validate(b.data(), size), 0) << size;
        EXPECT_EQ(sio_snapshot_read(b.data(), size), 0) << size;
    }
    EXPECT_EQ(sio_snapshot_read(nullptr, 549), 0);
    EXPECT_EQ(section(), before);
    // Offset 34 holds the card state. Without this check the cases above could run on an idle card
    // and prove less.
    EXPECT_EQ(u32_at(good, 34), 10u) << "the fixture was in the data steps of a read";
}

TEST_F(SioSection, HandoffRecordsMaskEdgesOnceArmedAndWraps) {
    int idx = -1, count = -1;
    // The arguments are the old and the new interrupt mask. This is a rising edge of bit 7, but
    // the ring is not armed yet.
    sio_card_handoff_on_imask(0x00, 0x80);
    sio_get_card_handoff(&idx, &count);
    EXPECT_EQ(count, 0) << "nothing is recorded before card activity";
    EXPECT_EQ(sio_card_handoff_armed(), 0);

    sio_write(kCtrl, kCtrlSelect);
    // The write alone arms the ring; no cycles have to pass.
    sio_write(kData, 0x81); // arms, and is recorded as a card byte
    ASSERT_EQ(sio_card_handoff_armed(), 1);
    sio_card_handoff_on_imask(0x80, 0x00);
    sio_card_handoff_on_imask(0x00, 0x81);
    sio_card_handoff_on_imask(0x81, 0x01);
    sio_card_handoff_on_imask(0x01, 0x05); // bit 7 untouched
    const SioCardHandoff *ring = sio_get_card_handoff(&idx, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(ring[0].kind, SIO_HANDOFF_CARD_BYTE);
    EXPECT_EQ(ring[0].value, 0x81);
    EXPECT_EQ(ring[1].kind, SIO_HANDOFF_IRQ7_MASKED);
    EXPECT_EQ(ring[2].kind, SIO_HANDOFF_IRQ7_UNMASKED);
    EXPECT_EQ(ring[3].kind, SIO_HANDOFF_IRQ7_MASKED);
    EXPECT_EQ(ring[1].ctrl, kCtrlSelect);

    // Even i raises bit 7 and odd i lowers it, so each of the 300 calls is an edge and makes a
    // record.
    for (int i = 0; i < 300; i++) sio_card_handoff_on_imask(i & 1 ? 0x80 : 0x00, i & 1 ? 0x00 : 0x80);
    ring = sio_get_card_handoff(&idx, &count);
    EXPECT_EQ(sio_card_handoff_cap(), 256);
    // The count goes on past the capacity, 4 + 300 = 304, while idx wraps to 48, the slot to be
    // written next.
    EXPECT_EQ(count, 304);
    EXPECT_EQ(idx, 304 % 256);
    // The newest record (i = 299, a falling edge) sits just before idx.
    EXPECT_EQ(ring[(idx + 255) % 256].kind, SIO_HANDOFF_IRQ7_MASKED);
    EXPECT_EQ(ring[(idx + 254) % 256].kind, SIO_HANDOFF_IRQ7_UNMASKED);
}

TEST_F(SioSection, ACardReadLeavesItsTransactionInTheTrace) {
    // Totals are taken before the read, so the checks below measure what this one transaction
    // adds.
    const uint32_t seq0 = sio_get_seq();
    const uint32_t irq0 = sio_get_irq_ring(nullptr, nullptr);
    int idx = 0, open = 0;
    const uint32_t txn0 = sio_get_card_txns(nullptr, &idx, &open);
    Bytes tx = {0x81, 0x52, 0x00, 0x00, 0x00, 0x07};
    // Six command bytes and 134 fillers make 140: the sector's 128 data bytes with six bytes
    // around them.
    tx.resize(tx.size() + 134, 0x00);
    Exchange ex = transact(tx, 0);
    EXPECT_EQ(ex.rx.back(), 0x47);

    const SioCardTxn *ring = nullptr;
    EXPECT_EQ(sio_get_card_txns(&ring, &idx, &open), txn0 + 1);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(sio_get_card_txn_live(), nullptr);
    // idx is the next slot to write, so the newest record is one before it. Adding the capacity
    // first keeps the index from going negative when idx is 0.
    const SioCardTxn &t = ring[(idx + SIO_TXN_CAPACITY - 1) % SIO_TXN_CAPACITY];
    EXPECT_EQ(t.command, 0x52);
    EXPECT_EQ(t.sector, 7);
    EXPECT_EQ(t.bytes, 140);
    // One less than the bytes, because the closing 0x47 is not acknowledged.
    EXPECT_EQ(t.acks, 139);
    EXPECT_EQ(t.close_reason, SIO_TXN_COMPLETED);
    EXPECT_EQ(Bytes(t.answered, t.answered + 140), ex.rx);
    EXPECT_EQ(sio_get_mc_read_count(), 1);
    EXPECT_EQ(sio_get_mc_read_done(), 1);
    EXPECT_EQ(sio_get_mc_max_state(), 12);

    const SioTraceRecord *trace = nullptr;
    int tidx = 0;
    EXPECT_EQ(sio_get_trace(&trace, &tidx), seq0 + 140);
    const SioTraceRecord &last = trace[(tidx + SIO_TRACE_CAPACITY - 1) % SIO_TRACE_CAPACITY];
    // Sequence numbers start at seq0 for the first byte, so the 140th has seq0 + 139.
    EXPECT_EQ(last.seq, seq0 + 139);
    EXPECT_EQ(last.rx, 0x47);
    EXPECT_EQ(last.mc_state_before, 12);
    EXPECT_EQ(last.device_before, 2);

    const SioIrqRecord *irqs = nullptr;
    int iidx = 0;
    EXPECT_EQ(sio_get_irq_ring(&irqs, &iidx), irq0 + 139) << "one interrupt per acknowledged byte";
    // The total before the read, modulo the capacity, is the slot of the first interrupt this read
    // raised.
    const SioIrqRecord &first = irqs[irq0 % SIO_IRQ_CAPACITY];
    EXPECT_EQ(first.source, 1);
    EXPECT_EQ(first.delay, 170);
    EXPECT_EQ(first.byte_seq, seq0 + 1) << "attributed to the byte that completed";
}

} // namespace
