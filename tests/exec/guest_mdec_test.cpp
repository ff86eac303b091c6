// The MDEC guest program: a four-macroblock 15-bit decode fed by the CPU
// with the input-full flag polled, and by DMA channels 0 and 1 in one run
// and macroblock by macroblock. Expected pixels come from the plain integer
// decoder written from the hardware's rules; the stalls follow the
// hardware's 32-word input queue, which fills while a decoded macroblock
// waits to be read.
#include <gtest/gtest.h>

#include <vector>

#include "cases_mdec.h"
#include "guest_device_fixture.h"
#include "mdec/mdec_streams.h"

namespace {

using GuestMdec = GuestDeviceProgram;

std::vector<uint32_t> expected_output() {
    std::vector<uint16_t> hw(2 * MDEC_CASE_WORDS);
    mdec_case_stream(hw.data());
    mdectest::Decoder ref;
    ref.matrix.assign(mdec_case_matrix, mdec_case_matrix + 64);
    ref.qy.assign(64, MDEC_CASE_QUANT);
    ref.qc.assign(64, MDEC_CASE_QUANT);
    const mdectest::Decoded d = ref.decode({3, false, false}, hw);
    EXPECT_EQ(d.units, MDEC_CASE_MACROBLOCKS);
    std::vector<uint32_t> words(d.bytes.size() / 4);
    for (size_t i = 0; i < words.size(); i++)
        for (int b = 0; b < 4; b++) words[i] |= uint32_t(d.bytes[4 * i + b]) << (8 * b);
    return words;
}

void expect_words(const std::vector<uint32_t> &got, size_t at, const std::vector<uint32_t> &want, const char *how) {
    size_t wrong = 0, first = want.size();
    for (size_t k = 0; k < want.size(); k++)
        if (got[at + k] != want[k] && wrong++ == 0) first = k;
    EXPECT_EQ(wrong, 0u) << how << ": first wrong output word " << first;
}

// Idle, 15-bit output, no parameters outstanding; bit 28 follows the
// data-in request of an enabled channel 0.
constexpr uint32_t kIdle = 0x8604FFFFu;
constexpr uint32_t kIdleDmaIn = 0x9604FFFFu;

TEST_F(GuestMdec, TheInputQueueStallsTheWriterAndNoOutputWordIsLost) {
    ASSERT_EQ(std::vector<int16_t>(mdec_case_matrix, mdec_case_matrix + 64), mdectest::standard_matrix());
    const std::vector<uint32_t> want = expected_output();
    ASSERT_EQ(want.size(), MDEC_CASE_OUT_WORDS);
    const std::vector<uint32_t> got = run("dev_mdec");
    ASSERT_FALSE(got.empty());
    const size_t stalls = got[0] < 8 ? got[0] : 8;
    ASSERT_EQ(got.size(), 1 + 2 * stalls + want.size() + 2 + want.size() + 3 + 4 + want.size() + 1);
    size_t i = 1;

    // One macroblock decoded and unread, then 32 words queued: the writer
    // meets "full" after the 96th word, and again each time the next
    // macroblock is decoded while the one before is still unread.
    EXPECT_EQ(got[0], 3u) << "stalls met by the CPU writer";
    for (uint32_t k = 0; k < stalls; k++) {
        const uint32_t written = 96 + 64 * k;
        EXPECT_EQ(got[i++], written) << "stall " << k;
        // Output waiting, input full, busy, 15-bit; the parameter words
        // still missing minus one. The current block is left out.
        EXPECT_EQ(got[i++] & ~0x00070000u, 0x66000000u | (MDEC_CASE_WORDS - written - 1)) << "status at stall " << k;
    }
    expect_words(got, i, want, "CPU");
    i += want.size();
    EXPECT_EQ(got[i++], MDEC_CASE_OUT_WORDS) << "output words the CPU read";
    EXPECT_EQ(got[i++], kIdle) << "status after the CPU decode";

    expect_words(got, i, want, "DMA in one run");
    i += want.size();
    EXPECT_EQ(got[i++], 0x00000201u) << "channel 0 done";
    EXPECT_EQ(got[i++], 0x00000200u) << "channel 1 done";
    EXPECT_EQ(got[i++], kIdleDmaIn) << "status after the DMA decode";

    for (uint32_t m = 0; m < MDEC_CASE_MACROBLOCKS; m++) EXPECT_EQ(got[i++], 0x00000200u) << "channel 1 after macroblock " << m;
    expect_words(got, i, want, "DMA by macroblock");
    i += want.size();
    EXPECT_EQ(got[i++], kIdleDmaIn) << "status after the macroblock-wise decode";
}

} // namespace
