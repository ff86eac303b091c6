// End to end in screen mode at 16:9 with automatic UI squashing: a guest
// program clears an ordering table with DMA channel 6, inserts a world
// triangle and a HUD panel with two digits, and sends the table through DMA
// channel 2. The prepass the DMA runs before the walk groups the panel and
// its digits into one group anchored at the right edge, so the GPU squeezes
// all three towards x = 320 by 3:4 instead of each on its own.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "guest_harness.h"
#include "support/test_support.h"
#include "support/ws_engine.h"
#include "widescreen/ws_prepass.h"

namespace {

constexpr uint16_t kRed = 0x001F, kBlue = 0x2000;

// The columns of VRAM row y holding colour.
std::vector<int> columns(int y, uint16_t colour) {
    std::vector<int> cols;
    for (int x = 0; x < 400; x++)
        if ((gpu_vram_peek(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 0x7FFF) == colour) cols.push_back(x);
    return cols;
}

std::vector<int> span(int from, int to) {
    std::vector<int> v;
    for (int x = from; x <= to; x++) v.push_back(x);
    return v;
}

void send_table(bool squash) {
    qvtest::TempDir tmp;
    CPUState cpu{};
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &cpu);
    wstest::reset();
    s_frame_count = 100;
    wstest::wide(1);
    gpu_ws_set_auto_ui_squash(squash ? 1 : 0);
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("ws_ui_prepass"), &err)) << err;
    const QvGuestRun run = qv_guest_run(&cpu, 10);
    ASSERT_TRUE(run.finished) << run.error;
    EXPECT_EQ(qv_guest_results()->values[0] & 0x01000000u, 0u) << "the table was cleared";
    EXPECT_EQ(qv_guest_results()->values[1] & 0x01000000u, 0u) << "the table was sent";
}

TEST(WsPrepassGuest, AnOrderingTableSentThroughDmaHasItsHudGrouped) {
    send_table(true);
    ASSERT_EQ(ws_ui_list()->count, 3) << "the panel and its digits; the world triangle's rank is dropped";
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ws_ui_list()->items[i].root, ws_ui_list()->items[0].root) << i;
        EXPECT_EQ(ws_ui_list()->items[i].anchor_x, 320) << i;
        EXPECT_EQ(ws_ui_list()->items[i].rank, 7) << "entry 0 is the eighth the list reaches";
    }
    // Around 320 by 3:4, halves away from zero: 232 -> 254 (80 wide -> 60),
    // 236 -> 257 and 256 -> 272 (16 wide -> 12).
    EXPECT_EQ(columns(20, kRed), (std::vector<int>{257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 272,
                                                    273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283}));
    EXPECT_EQ(columns(10, kBlue), span(254, 313));
}

TEST(WsPrepassGuest, WithoutSquashingTheHudIsDrawnWhereTheGamePutIt) {
    send_table(false);
    EXPECT_EQ(ws_ui_list()->count, 0);
    EXPECT_EQ(columns(10, kBlue), span(232, 311));
    std::vector<int> red = span(236, 251);
    for (int x : span(256, 271)) red.push_back(x);
    EXPECT_EQ(columns(20, kRed), red);
}

} // namespace
