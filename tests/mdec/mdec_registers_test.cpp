// MDEC registers, commands and DMA: the status word through a command's
// life, control resets, table uploads, output reads and the word movers.
#include <cstring>
#include <functional>

#include "core/psx_cycles.h"
#include "mdec/mdec_streams.h"
#include "support/test_support.h"

namespace {

using namespace mdectest;

// Drives the decoder through its data and control ports and its DMA calls, then checks the status
// words, output words, counters and raw save-state bytes that come back. The decoder and the clock
// are global, so the fixture zeroes the clock and initialises the decoder before each test. That
// start-up leaves the scale table zero, which is why decodes without a table give plain grey: each
// sample comes out as 0 and is stored as 128. Steps within a test build on each other, so their
// order matters.
class MdecRegs : public ::testing::Test {
protected:
    void SetUp() override {
        g_psx_clock.cycle_count = 0;
        mdec_init();
    }
};

// Two all-zero macroblocks at 24 bits: 384 output words.
std::vector<uint16_t> two_macroblocks() {
    std::vector<uint16_t> hw;
    // Each pair is one block: 0x0801 holds scale 2 in its upper six bits and DC value 1 in the
    // lower ten, and 0xFE00 ends the block. Six blocks make a macroblock of 16 x 16 x 3 = 768
    // bytes, or 192 words.
    for (int i = 0; i < 12; i++) hw.insert(hw.end(), {0x0801, 0xFE00});
    return hw;
}

// Tests find the stored tables in this copy by byte offset: luma at 68, chroma at 132 and the
// scale table at 196.
std::vector<uint8_t> section() {
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
}

// Bit 31 means the output is empty, bits 25 and 26 hold the output depth, and bits 16 to 18 the
// current block. The low half is the number of parameter words still due less one, so none due
// reads as 0xFFFF.
constexpr uint32_t IDLE = 0x80000000u | 3u << 25 | 4u << 16 | 0xFFFFu;

// The rows run in order on one decoder. Each expected status depends on all the rows above it, so
// a row added or moved changes those that follow.
TEST_F(MdecRegs, StatusWordThroughACommandsLife) {
    struct Step {
        const char *what;
        std::function<void()> act;
        uint32_t status;
    } steps[] = {
        {"after start-up", [] {}, IDLE},
        {"reset", [] { mdec_write(CTRL, 0x80000000u); }, IDLE},
        {"data-in request", [] { mdec_write(CTRL, 0xE0000000u); }, IDLE | 1u << 28},
        {"decode of 12 words, none received",
         [] { mdec_write(DATA, 0x20000000u | 2u << 27 | 12); },
         1u << 31 | 1u << 29 | 1u << 28 | 2u << 25 | 4u << 16 | 11},
        {"one word received", [] { mdec_write(DATA, 0xFE000801u); },
         1u << 31 | 1u << 29 | 1u << 28 | 2u << 25 | 4u << 16 | 10},
        {"all received: the first macroblock's 192 words wait, the second behind them",
         [] {
             // With the word from the row before, these complete the 12. Bit 29 stays set because
             // the second macroblock is not decoded yet, bit 27 asks for the output to be fetched,
             // and bit 28 drops because input is held back while output waits.
             for (int i = 0; i < 11; i++) mdec_write(DATA, 0xFE000801u);
         },
         1u << 29 | 1u << 27 | 2u << 25 | 4u << 16 | 0xFFFF},
        {"read down to 128 bytes left: the second decoded once the first was read",
         [] {
             // These 352 reads use up the first macroblock's 192 words and 160 of the second's.
             // Nothing is left to decode, so bit 29 clears while bit 27 stays.
             for (int i = 0; i < 384 - 32; i++) mdec_read(DATA);
         },
         1u << 27 | 2u << 25 | 4u << 16 | 0xFFFF},
        {"drained",
         [] {
             for (int i = 0; i < 32; i++) mdec_read(DATA);
         },
         1u << 31 | 1u << 28 | 2u << 25 | 4u << 16 | 0xFFFF},
        {"command code 0 latches the output format", [] { mdec_write(DATA, 0x1E000000u); },
         1u << 31 | 1u << 28 | 3u << 25 | 1u << 24 | 1u << 23 | 4u << 16 | 0xFFFF},
        {"scale table of 32 words, none received", [] { mdec_write(DATA, 0x60000000u); },
         1u << 31 | 1u << 29 | 1u << 28 | 4u << 16 | 31},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(mdec_read(CTRL), s.status) << s.what;
        MdecDebugState st;
        // The debug copy must report the same word that the port has just returned.
        EXPECT_EQ(mdec_debug_get_state(&st)->last_status, s.status) << s.what;
    }
}

TEST_F(MdecRegs, DecodeOfLengthZeroLeavesTheDecoderIdle) {
    const uint32_t count = mdec_get_decode_count();
    // Bit 27 selects depth 1, which still reaches the status word. With no parameters due, the
    // command neither sets busy nor counts as a decode.
    mdec_write(DATA, 0x20000000u | 1u << 27);
    EXPECT_EQ(mdec_read(CTRL), 0x80000000u | 1u << 25 | 4u << 16 | 0xFFFFu);
    EXPECT_EQ(mdec_get_decode_count(), count);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
}

TEST_F(MdecRegs, QuantisationTablesWithAndWithoutChroma) {
    std::vector<uint8_t> luma(64), chroma(64);
    // Luma runs from 1 to 64 and chroma from 200 down to 137. No value is in both, so swapped
    // tables would show.
    for (int i = 0; i < 64; i++) {
        luma[i] = static_cast<uint8_t>(i + 1);
        chroma[i] = static_cast<uint8_t>(200 - i);
    }
    send(quant_command(luma, &chroma));
    auto s = section();
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 68, s.begin() + 132), luma);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 132, s.begin() + 196), chroma);

    // The first chroma table is still stored here, so finding 9 in its place proves that a
    // luma-only command replaces it.
    std::vector<uint8_t> luma2(64, 9);
    send(quant_command(luma2, nullptr));
    s = section();
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 68, s.begin() + 132), luma2);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 132, s.begin() + 196), luma2) << "luma is copied into chroma";
}

TEST_F(MdecRegs, ScaleTableIsStoredTransposedAndShiftedArithmetically) {
    std::vector<int16_t> m(64, 0);
    m[1] = -1;     // row 0, column 1
    m[2] = 7;      // row 0, column 2
    // An entry sent at 8 x row + column is expected at 8 x column + row, so this one moves from 29
    // to 43.
    m[8 * 3 + 5] = -32768;
    m[8 * 7 + 6] = 0x7FF8;
    send(scale_command(m));
    auto s = section();
    auto stored = [&](int i) { return static_cast<int16_t>(s[196 + 2 * i] | s[197 + 2 * i] << 8); };
    // An arithmetic shift by 3 keeps -1 at -1, where a division would give 0. The others become 7
    // >> 3 = 0 and -32768 >> 3 = -4096.
    EXPECT_EQ(stored(8 * 1 + 0), -1);
    EXPECT_EQ(stored(8 * 2 + 0), 0);
    EXPECT_EQ(stored(8 * 5 + 3), -4096);
    EXPECT_EQ(stored(8 * 6 + 7), 0x0FFF);
    EXPECT_EQ(stored(1), 0);
}

TEST_F(MdecRegs, ResetDiscardsOutputButKeepsTables) {
    std::vector<uint8_t> q(64, 5);
    send(quant_command(q, nullptr));
    send(decode_command({2, false, false}, two_macroblocks()));
    mdec_write(CTRL, 0x60000000u);
    ASSERT_EQ(mdec_dma_read_ready(), 1) << "a control word without bit 31 keeps the output";
    // Bit 31 resets while bit 29 of the same word enables output DMA. The clear bit 30 turns off
    // the input DMA that the write above enabled. Status bit 27 stays clear despite the enable,
    // because no output is left to fetch.
    mdec_write(CTRL, 0x80000000u | 1u << 29);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec_read(CTRL), IDLE);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.enable_dma_out, 1u);
    EXPECT_EQ(st.enable_dma_in, 0u);
    EXPECT_EQ(st.decode_macroblocks, 0u);
    auto s = section();
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 68, s.begin() + 132), q);
}

TEST_F(MdecRegs, ReadingWithNoOutputCountsAnUnderflow) {
    // A read from empty output returns 0 but still counts as a word moved, through the register
    // and the single-word DMA call alike.
    EXPECT_EQ(mdec_read(DATA), 0u);
    EXPECT_EQ(mdec_dma_read_word(), 0u);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_out_words, 2u);
    EXPECT_EQ(st.dma_read_underflows, 2u);
    uint32_t dst[4] = {7, 7, 7, 7};
    EXPECT_EQ(mdec_dma_read_words(dst, 4), 0u);
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_read_underflows, 2u) << "the run mover stops instead of underflowing";
}

TEST_F(MdecRegs, OutputWordsAreTheBytesLittleEndianAndDrainToIdle) {
    // A monochrome block of one value: at depth 1 16 words of 4 equal
    // bytes, at depth 0 8 words of 8 equal nibbles (the bytes' top bits).
    std::vector<int16_t> m(64, 0);
    // With only row 0 filled, the DC term spreads evenly over all 64 samples. By the integer
    // decoder in mdec_streams.h, 0x0810 (scale 2, DC 16) with start-up quantisation 1 gives the
    // coefficient 16 x 16 - 8 = 248, then 31 after the first pass and 4 after the second, stored
    // as 132 = 0x84.
    for (int x = 0; x < 8; x++) m[x] = 32767;
    send(scale_command(m));
    uint8_t b = 0;
    // Depth 1 has to come first: its byte sets b, from which the 4-bit pass derives the nibble it
    // expects.
    for (uint32_t depth : {1u, 0u}) {
        send(decode_command({depth, false, false}, {0x0810, 0xFE00}));
        uint32_t words[20];
        const uint32_t n = depth ? 16 : 8;
        ASSERT_EQ(mdec_dma_read_words(words, 20), n) << "depth " << depth;
        if (depth) b = static_cast<uint8_t>(words[0]);
        EXPECT_NE(b, 0x80) << "a DC value must show";
        const uint32_t want = depth ? b * 0x01010101u : (b >> 4) * 0x11111111u;
        for (uint32_t i = 0; i < n; i++) EXPECT_EQ(words[i], want) << "depth " << depth << " word " << i;
        MdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.output_size, 0u);
        EXPECT_EQ(st.output_pos, 0u);
        // The counter starts again with each decode command, so the second pass reads 8 and not
        // 24.
        EXPECT_EQ(st.dma_out_words, n);
    }
}

TEST_F(MdecRegs, DmaInStallsWhileOutputIsPending) {
    auto cmd = decode_command({2, false, false}, two_macroblocks());
    cmd.push_back(0x60000000u); // a command behind the decode's data
    EXPECT_EQ(mdec_dma_write_words(cmd.data(), 0), 0u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // Four data words are four blocks, short of the six in a macroblock, so there is no output yet
    // and the channel stays ready.
    EXPECT_EQ(mdec_dma_write_words(cmd.data(), 5), 5u) << "command and four data words";
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    EXPECT_EQ(mdec_dma_write_words(cmd.data() + 5, static_cast<uint32_t>(cmd.size() - 5)), 8u)
        << "stops after the last data word";
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(mdec_dma_write_words(&cmd.back(), 1), 0u);

    std::vector<uint32_t> out(384);
    EXPECT_EQ(mdec_dma_read_words(out.data(), 1000), 384u);
    for (uint32_t w : out) ASSERT_EQ(w, 0x80808080u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // The word refused above is taken once the output is empty. A caller has to go on from the
    // count returned and offer the rest again.
    EXPECT_EQ(mdec_dma_write_words(&cmd.back(), 1), 1u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFFu, 31u) << "the scale-table command was taken";
}

TEST_F(MdecRegs, TheCpuPortTakesACommandOverPendingOutputAndKeepsThatOutput) {
    send(decode_command({2, false, false}, two_macroblocks()));
    ASSERT_EQ(mdec_dma_read_ready(), 1);
    for (int i = 0; i < 10; i++) mdec_read(DATA);
    // Six blocks at 15 bits make one macroblock of 16 x 16 x 2 = 512 bytes, or 128 words.
    send(decode_command({3, false, false}, std::vector<uint16_t>{0x0801, 0xFE00, 0x0801, 0xFE00, 0x0801, 0xFE00,
                                                                 0x0801, 0xFE00, 0x0801, 0xFE00, 0x0801, 0xFE00}));
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.busy, 1u) << "the new decode waits behind the unread output";
    EXPECT_EQ(st.dma_out_words, 0u);
    // The rest of both 24-bit macroblocks, then the 15-bit one.
    for (int i = 10; i < 2 * 192; i++) ASSERT_EQ(mdec_read(DATA), 0x80808080u) << "old output word " << i;
    // A sample of 0 becomes (0 + 128 + 4) / 8 = 16 in each five-bit field. 16 | 16 << 5 | 16 << 10
    // is 0x4210, and a word holds two such pixels.
    for (int i = 0; i < 128; i++) ASSERT_EQ(mdec_read(DATA), 0x42104210u) << "new output word " << i;
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec_read(CTRL), IDLE);
}

TEST_F(MdecRegs, RecentActivityFollowsTheLastColourDecode) {
    EXPECT_EQ(mdec_recently_active(30), 0) << "no colour decode yet";
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0));
    const uint64_t stamp = 1000000;
    g_psx_clock.cycle_count = stamp;
    send(decode_command({2, false, false}, two_macroblocks()));
    // The window is frames x 338688 + 169344 cycles, last cycle included: 2878848 for 8 frames,
    // and still 169344 for 0 frames.
    struct Case {
        uint32_t frames;
        uint64_t now;
        int active;
    } cases[] = {
        {8, stamp, 1},
        {8, stamp + 8 * 338688 + 169344, 1},
        {8, stamp + 8 * 338688 + 169344 + 1, 0},
        {0, stamp + 169344, 1},
        {2, stamp - 1, 0}, // the clock went back past the stamp
    };
    for (const Case &c : cases) {
        g_psx_clock.cycle_count = c.now;
        EXPECT_EQ(mdec_recently_active(c.frames), c.active) << c.frames << " frames at " << c.now;
    }
    // The last case left the clock before the stamp. An age of 77 here shows that this did not
    // discard the stamp.
    g_psx_clock.cycle_count = stamp + 77;
    EXPECT_EQ(mdec_color_age_cycles(), 77u);
    g_psx_clock.cycle_count = stamp - 1;
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0));
}

TEST_F(MdecRegs, SubWordAddressesSelectThePortByTheirLowBits) {
    // Bit 2 of the address picks the port and the two bits below it are ignored. The value is
    // taken whole, not shifted to match the offset.
    mdec_write(0x1F801826u, 0x80000000u); // control port, upper half
    mdec_write(0x1F801824u, 0xE0000000u);
    EXPECT_EQ(mdec_read(0x1F801825u), IDLE | 1u << 28);
    mdec_write(0x1F801820u, 0x60000000u);
    EXPECT_EQ(mdec_read(0x1F801824u) & 0xFFFFu, 31u);
}

} // namespace
