// End to end at 16:9 in native-wide mode: a guest program draws a 16 x 16
// sprite through a DMA linked list; the packet carries a right HUD anchor
// tag, so the software rasteriser's wide surface shows it one margin (53
// pixels) further right than the untagged sprite, which sits at its own x
// plus the margin on the left of the surface.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "guest_harness.h"
#include "support/test_support.h"
#include "support/ws_engine.h"

namespace {

constexpr uint32_t kList = 0x80100000u;
constexpr int kSpriteX = 200, kSpriteY = 100, kMargin = 53;

// Columns of the wide surface's row y that hold the sprite's red.
std::vector<int> red_columns(int y) {
    std::vector<uint32_t> row(2048);
    if (sw_render_wide_display(row.data(), static_cast<int>(row.size() * 4), 0, y, 1) <= 0) return {};
    std::vector<int> cols;
    for (int x = 0; x < 2048; x++)
        if ((row[x] & 0x00FFFFFFu) == 0x00FF0000u || (row[x] & 0x00F8F8F8u) == 0x00F80000u) cols.push_back(x);
    return cols;
}

std::vector<int> draw_sprite(bool tagged) {
    qvtest::TempDir tmp;
    CPUState cpu{};
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    EXPECT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &cpu);
    wstest::reset();
    s_frame_count = 100;
    // First run: the program leaves its packet in RAM.
    EXPECT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("ws_hud_sprite"), &err)) << err;
    qv_guest_results_mut()->param = 0;
    QvGuestRun run = qv_guest_run(&cpu, 10);
    EXPECT_TRUE(run.finished) << run.error;
    // The engine set up as the host does: native wide at 16:9, the gate open.
    gpu_write_gp1(0x08000001u);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    if (tagged) gpu_ws_tag_hud_prim(kList, 1);
    gr_wide_clear(0, 0, 512, 0); // nothing left from an earlier draw
    // Second run: the program shows the picture and sends the list.
    EXPECT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("ws_hud_sprite"), &err)) << err;
    qv_guest_results_mut()->param = 1;
    run = qv_guest_run(&cpu, 10);
    EXPECT_TRUE(run.finished) << run.error;
    EXPECT_EQ(qv_guest_results()->values[0] & 0x01000000u, 0u) << "the DMA transfer finished";
    return red_columns(kSpriteY + 8);
}

std::vector<int> span(int from) {
    std::vector<int> v;
    for (int x = from; x < from + 16; x++) v.push_back(x);
    return v;
}

TEST(WsGuest, AHudTaggedSpriteShowsAtItsAnchoredPositionOnTheWideSurface) {
    EXPECT_EQ(draw_sprite(false), span(kMargin + kSpriteX));
    EXPECT_EQ(draw_sprite(true), span(kMargin + kSpriteX + kMargin));
}

} // namespace
