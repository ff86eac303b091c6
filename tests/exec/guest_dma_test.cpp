// The DMA guest program: an ordering-table clear, a linked list to the
// GPU, a block transfer from the GPU, DICR's flags and edges, and a DICR
// interrupt taken by the program's handler. Expected values follow the
// console's DMA and GPU rules.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "guest_device_fixture.h"

namespace {

using GuestDma = GuestDeviceProgram;

constexpr uint32_t kOtWords = 8;

TEST_F(GuestDma, ChannelsMoveTheirDataAndDicrRaisesOnePerEdge) {
    const std::vector<uint32_t> got = run("dev_dma");
    ASSERT_EQ(got.size(), 1u + kOtWords + 1u + 7u + 7u + 5u + 7u);
    size_t i = 0;

    // Each ordering-table word points at the one below it; the first ends
    // the list.
    const uint32_t base = got[i++];
    for (uint32_t k = 0; k < kOtWords; k++, i++)
        EXPECT_EQ(got[i], k == 0 ? 0xFFFFFFu : (base + 4u * (k - 1)) & 0xFFFFFFu) << "table word " << k;
    EXPECT_EQ(got[i++], 0x00000002u) << "channel 6 idle: start and trigger bits cleared";

    // The list's last node set the draw mode; its first put four pixels
    // into VRAM, which GPUREAD and a block transfer give back.
    EXPECT_EQ(got[i++], 0x52Au) << "GPUSTAT draw-mode bits";
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(got[i++], 0x7FFF1234u) << "pass " << pass;
        EXPECT_EQ(got[i++], 0x04218001u) << "pass " << pass;
    }
    EXPECT_EQ(got[i++], 0x00000200u) << "channel 2 idle";
    EXPECT_EQ(got[i++], 8u) << "MADR ends past the two words";
    EXPECT_EQ(gpu_vram_peek(200, 100), 0x1234u);
    EXPECT_EQ(gpu_vram_peek(201, 100), 0x7FFFu);
    EXPECT_EQ(gpu_vram_peek(200, 101), 0x8001u);
    EXPECT_EQ(gpu_vram_peek(201, 101), 0x0421u);

    // The flag of channel 6 is bit 30; bit 31 follows master enable and a
    // flag, or the force bit.
    const uint32_t dicr_steps[7] = {0xC0C00000u, 8u, 0xC0C00000u, 0u, 0x00C00000u, 0x80008000u, 8u};
    static const char *const what[7] = {"flag and bit 31 after a completion", "interrupt raised",
                                        "flag still set after a second completion",
                                        "no second interrupt while the flag is set", "flag acknowledged",
                                        "force bit", "the force bit raises the interrupt"};
    for (int k = 0; k < 7; k++, i++) EXPECT_EQ(got[i], dicr_steps[k]) << what[k];

    // The handler: one interrupt, seen with channel 2's flag (bit 26) and
    // I_STAT bit 3, both cleared by its acknowledge.
    EXPECT_EQ(got[i++], 1u) << "interrupts taken";
    EXPECT_EQ(got[i++], 0x84840000u) << "DICR in the handler";
    EXPECT_EQ(got[i++], 8u) << "I_STAT in the handler";
    EXPECT_EQ(got[i++], 0x00840000u) << "DICR after the acknowledge";
    EXPECT_EQ(got[i++], 0u) << "I_STAT after the acknowledge";

    // Channel 6 runs only once triggered, keeps bits 24, 28 and 30 of a
    // write and reads bit 1 as 1.
    const struct {
        uint32_t want;
        const char *what;
    } otc[7] = {{0x01000002u, "started without the trigger: still waiting"},
                {0x5A5A5A5Au, "nothing written before the trigger"},
                {0x00000002u, "the trigger ran it to its end"},
                {0x00FFFFFFu, "the last word written holds the end marker"},
                {0x00000002u, "0xAEFFFFFF keeps none of its bits"},
                {0x40000002u, "bit 30 is kept"},
                {0x00000002u, "bit 1 reads as 1 after a zero write"}};
    for (const auto &c : otc) EXPECT_EQ(got[i++], c.want) << c.what;

    const QvGuestResults *r = qv_guest_results();
    ASSERT_EQ(r->exc_count, 1u);
    EXPECT_EQ((r->exc_cause[0] >> 2) & 31u, 0u) << "an interrupt";
    EXPECT_NE(r->exc_cause[0] & 0x400u, 0u) << "through IP2";
    EXPECT_EQ(r->exc_sr[0] & 0x3Fu, 0x04u) << "mode stack pushed";
}

} // namespace
