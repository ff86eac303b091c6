// The memory-card read summary and the data-write check, fed by real card
// transfers: the SIO device program reads sectors of the card in slot 1
// through the serial port's registers and copies each byte into RAM, as a
// card driver does. The card's bytes come from its image file.
#include <gtest/gtest.h>

#include <vector>

#include "core/psx_ram_pages.h"
#include "diag/card_read_summary.h"
#include "diag/diag_recorders.h"
#include "exec/guest_device_fixture.h"
#include "sio/memcard.h"

namespace {

using CardSummaryGuest = GuestDeviceProgram;

constexpr uint32_t kCardRead = 0x80000000u;

uint8_t pattern(uint32_t sector, uint32_t i) { return static_cast<uint8_t>(sector * 7 + i * 3 + 1); }

TEST_F(CardSummaryGuest, TheFirst32SectorReadsAreSummarisedWithTheirPeeksAndEachDataByteIsFollowedIntoRam) {
    memcard_init(tmp.path().c_str());
    ASSERT_TRUE(memcard_is_present(0));
    for (uint32_t s = 0; s < 34; s++) {
        uint8_t frame[MEMCARD_FRAME_BYTES];
        for (uint32_t i = 0; i < MEMCARD_FRAME_BYTES; i++) frame[i] = pattern(s, i);
        ASSERT_EQ(memcard_write_sector(0, s, frame), 0);
    }
    g_diag_recorders_on = 1;
    const std::vector<uint32_t> v = run("dev_sio", kCardRead | 34, 1200);
    g_diag_recorders_on = 0;
    ASSERT_EQ(v.size(), 1u + 34 * 3);
    const uint32_t buf = v[0] & 0x1FFFFFFFu;
    for (uint32_t s = 0; s < 34; s++) {
        uint8_t sum = static_cast<uint8_t>((s >> 8) ^ (s & 0xFF));
        for (uint32_t i = 0; i < MEMCARD_FRAME_BYTES; i++) sum ^= pattern(s, i);
        EXPECT_EQ(v[1 + s * 3], sum) << "checksum of sector " << s;
        EXPECT_EQ(v[2 + s * 3], 0x47u) << "end byte of sector " << s;
        EXPECT_EQ(v[3 + s * 3], pattern(s, 0));
    }

    const CardReadSummary *r = nullptr;
    ASSERT_EQ(card_read_summary_get(&r), 32u) << "reads past the 32nd are not kept";
    for (uint32_t s = 0; s < 32; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(r[s].seq, s);
        EXPECT_EQ(r[s].sector, s);
        EXPECT_EQ(r[s].slot, 0);
        EXPECT_EQ(r[s].cmd, 0x52);
        EXPECT_EQ(r[s].checksum, v[1 + s * 3]);
        EXPECT_EQ(r[s].dest_ram, 0u);
        for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(r[s].data_peek[i], pattern(s, i));
        if (s) {
            EXPECT_GT(r[s].cyc, r[s - 1].cyc);
        }
    }
    card_read_summary_set_dest(0x80100000u);
    EXPECT_EQ(r[31].dest_ram, 0x80100000u);
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(nullptr), 0u);
    card_read_summary_set_dest(0x1234u); // nothing to set
    EXPECT_EQ(r[0].dest_ram, 0u);

    // Every data byte the program took from DATA armed the check, and its
    // store into card_buf was the write recorded.
    const CardDataWrite *w = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t held = card_data_writes_get(&w, &total, &head);
    ASSERT_GE(total, 34u * 128);
    uint32_t into_buf = 0;
    for (uint32_t k = 0; k < held; k++) {
        const CardDataWrite &d = w[k];
        if ((d.addr & 0x1FFFFFFFu) < buf || (d.addr & 0x1FFFFFFFu) >= buf + 128) continue;
        into_buf++;
        EXPECT_EQ(d.width, 1);
        // The state the card moves to with that byte: 11 after the last.
        EXPECT_EQ(d.card_state, (d.addr & 0x1FFFFFFFu) == buf + 127 ? 11 : 10);
    }
    // Per sector 130 bytes arm the check (the last header byte, 128 data
    // bytes, the checksum); 128 of them land in card_buf.
    EXPECT_GE(into_buf, held / 130 * 128);
}

TEST(CardDataWrites, OneArmingRecordsTheNextMatchingStoreOnce) {
    card_data_writes_reset();
    card_data_writes_arm(0x5A, 10, 3, 0);
    EXPECT_FALSE(g_card_data_writes_armed) << "off: nothing is armed";
    g_diag_recorders_on = 1;
    card_data_writes_arm(0x5A, 10, 3, 1);
    EXPECT_NE(g_psx_ram_store_watch, psx_ram_page_watch_table()) << "armed: every store takes the bus's road";
    EXPECT_EQ(card_data_writes_check(0x1000, 0x5B, 1), 0) << "another byte";
    EXPECT_EQ(card_data_writes_check(0x2000, 0x1234565A, 4), 1);
    EXPECT_EQ(g_psx_ram_store_watch, psx_ram_page_watch_table()) << "disarmed: stores go back to their page's road";
    EXPECT_EQ(card_data_writes_check(0x3000, 0x5A, 1), 0) << "already used";
    const CardDataWrite *w = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    EXPECT_EQ(card_data_writes_get(&w, &total, &head), 1u);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(head, 1u);
    EXPECT_EQ(w[0].addr, 0x2000u);
    EXPECT_EQ(w[0].value, 0x1234565Au);
    EXPECT_EQ(w[0].width, 4);
    EXPECT_EQ(w[0].data_idx, 3);
    EXPECT_EQ(w[0].slot, 1);
    card_data_writes_arm(0x11, 10, 0, 0);
    card_data_writes_reset();
    EXPECT_FALSE(g_card_data_writes_armed);
    EXPECT_EQ(card_data_writes_get(nullptr, &total, nullptr), 0u);
    g_diag_recorders_on = 0;
}

TEST(CardDataWrites, StoppingTheRecordersDropsAWaitingCheckAndKeepsTheRing) {
    card_data_writes_reset();
    g_diag_recorders_on = 1;
    card_data_writes_arm(0x22, 10, 0, 0);
    EXPECT_EQ(card_data_writes_check(0x100, 0x22, 1), 1);
    card_data_writes_arm(0x33, 10, 1, 0);
    ASSERT_TRUE(g_card_data_writes_armed);
    diag_recorders_stop();
    EXPECT_FALSE(g_card_data_writes_armed);
    EXPECT_EQ(g_psx_ram_store_watch, psx_ram_page_watch_table());
    EXPECT_EQ(card_data_writes_check(0x200, 0x33, 1), 0);
    EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 1u) << "what was recorded stays readable";
    card_data_writes_reset();
}

} // namespace
