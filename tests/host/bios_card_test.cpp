// The bundled BIOS's memory-card files through a program of
// tests/guest/bios booted by the real program: what it wrote on "bu00:"
// is in the card file in the card's format, and a second session on the
// same card reads it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bios/card_case.h"
#include "host/bios_disc.h"

namespace {

using BiosCard = qvtest::BiosRunTest;
QV_BIOS_BOTH_WAYS(BiosCard);

std::vector<uint8_t> read_all(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32_at(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_P(BiosCard, AFileWrittenOnBu00IsListedErasedAndInTheCardFileForTheNextSession) {
    qvtest::TempDir tmp;
    const std::vector<std::string> cards{"--memcard-dir", tmp.file("cards").string()};
    const auto res = qvtest::boot_bios_program(tmp, "card", GetParam(), {}, cards);
    qvtest::expect_ran(res, GetParam());
    EXPECT_NE(res.err.find("tty: card: listed " CARD_FILE " 16384," CARD_OTHER " 8192,\n"), std::string::npos)
        << res.err;
    EXPECT_NE(res.err.find("tty: card: matched " CARD_FILE " 16384,\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: card: after erase " CARD_FILE " 16384,\n"), std::string::npos) << res.err;
    // Names compare whole: one character past a 20-character name matches
    // it only as a '*'; erase and rename refuse a name over 20.
    EXPECT_NE(res.err.find("tty: card: longer [] star [" CARD_LONG " 8192,] any []\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: card: next " CARD_LONG "\n"), std::string::npos) << res.err;
    // After _new_card one look finds the card known (done, 1), the next
    // new again (2).
    EXPECT_NE(res.err.find("tty: card: refused events 0 long erase 0 rename 0 kept 1 known 12\n"), std::string::npos)
        << res.err;
    // A fresh card reports itself new; the write and the reads are whole;
    // a read past the end stops there; EINVAL, EEXIST, ENOENT; a rename
    // onto a taken name and a second erase fail; frame 1 holds the entry.
    EXPECT_NE(res.err.find("tty: card: info 2 write 0 read 0 short 128 errno 22 17 2 rename 1 0 erase 1 0 frame1 51 " CARD_FILE
                           " hw 1\n"),
              std::string::npos)
        << res.err;
    // _card_read returns before the transfer: the port busy reading, a
    // second request refused, no event until interrupts come; then the
    // event from the interrupt path and the port ready. _card_wait waits
    // for a write.
    EXPECT_NE(res.err.find("tty: card: async asked 1 busy 2 twice 0 early 0 came 1 ready 1 write 1 wait 1 event 1\n"),
              std::string::npos)
        << res.err;
    // Descriptors kept open over a format are closed with the card: a
    // write through one is EBADF and the file opened since in its place
    // keeps its bytes, on "bu10:" after DIOFORMAT and on "bu00:" after
    // format("bu10:").
    EXPECT_NE(res.err.find("tty: card: stale hold 1 ioctl -1 9 kept 128 format 1 -1 9 kept 128\n"), std::string::npos)
        << res.err;
    // ioctl: the console's two commands, EINVAL and EBADF; DIOFORMAT
    // empties "bu10:" and closes the file (EBADF), which is gone (ENOENT);
    // two blocks where one is free: ENOSPC, and that block still takes a
    // file of one.
    EXPECT_NE(res.err.find("tty: card: ioctl scan 0 nblock 1 bad -1 22 badfd -1 9 format 1 closed -1 9 gone -1 2 full -1 28 "
                           "left " CARD_BIG " 114688, last 1\n"),
              std::string::npos)
        << res.err;
    // After SetConf has emptied the interrupt chains, _card_wait still
    // ends, with the request done (frame 1 holds a used entry).
    EXPECT_NE(res.err.find("tty: card: after setconf asked 1 wait 1 frame1 51\n"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("tty: BIOS:"), std::string::npos) << res.err;

    const auto card = read_all(tmp.file("cards") / "card1.mcd");
    ASSERT_GE(card.size(), 131072u);
    ASSERT_EQ(card[0], 'M');
    ASSERT_EQ(card[1], 'C');
    // Every directory frame closes with the XOR of its other bytes.
    for (unsigned f = 1; f <= 15; f++) {
        uint8_t x = 0;
        for (unsigned i = 0; i < 127; i++) x ^= card[f * 128 + i];
        EXPECT_EQ(card[f * 128 + 127], x) << "frame " << f;
    }
    // The file's first entry, its chain to the last, the data in its blocks.
    int first = -1, erased = 0;
    for (unsigned b = 0; b < 15; b++) {
        const size_t e = (b + 1) * 128;
        if (card[e] == 0x51 && std::string(reinterpret_cast<const char *>(&card[e + 10])) == CARD_FILE) first = int(b);
        // The block erased last (the renamed file's, then CARD_LONG's).
        if (card[e] == 0xA1 && std::string(reinterpret_cast<const char *>(&card[e + 10])) == CARD_LONG) erased++;
    }
    ASSERT_GE(first, 0);
    EXPECT_EQ(erased, 1);
    const size_t e = (first + 1) * 128;
    EXPECT_EQ(le32_at(card, e + 4), CARD_BLOCKS * 8192u);
    const unsigned second = card[e + 8] | card[e + 9] << 8;
    ASSERT_LT(second, 15u);
    EXPECT_EQ(card[(second + 1) * 128], 0x53);
    EXPECT_EQ(card[(second + 1) * 128 + 8], 0xFF);
    EXPECT_EQ(card[(second + 1) * 128 + 9], 0xFF);
    for (unsigned i = 0; i < CARD_HEAD_BYTES; i++)
        ASSERT_EQ(card[(first + 1) * 8192u + i], card_head_byte(i)) << i;
    for (unsigned i = 0; i < CARD_TAIL_BYTES; i++)
        ASSERT_EQ(card[(second + 1) * 8192u + i], card_tail_byte(i)) << i;

    // "bu10:" as DIOFORMAT left it (the header again in frame 63) with
    // the two files made after it: no block free, every frame sealed.
    const auto card2 = read_all(tmp.file("cards") / "card2.mcd");
    ASSERT_GE(card2.size(), 131072u);
    EXPECT_EQ(card2[0], 'M');
    EXPECT_EQ(card2[63 * 128], 'M');
    EXPECT_EQ(card2[63 * 128 + 1], 'C');
    unsigned firsts = 0, free_blocks = 0;
    for (unsigned f = 1; f <= 15; f++) {
        uint8_t x = 0;
        for (unsigned i = 0; i < 127; i++) x ^= card2[f * 128 + i];
        EXPECT_EQ(card2[f * 128 + 127], x) << "frame " << f;
        firsts += card2[f * 128] == 0x51;
        free_blocks += (card2[f * 128] & 0xF0) == 0xA0;
    }
    EXPECT_EQ(firsts, 2u);
    EXPECT_EQ(free_blocks, 0u);

    const auto again = qvtest::boot_bios_program(tmp, "card", GetParam(), {}, cards);
    EXPECT_NE(again.err.find("tty: card: second session 0\n"), std::string::npos) << again.err;
}

} // namespace
