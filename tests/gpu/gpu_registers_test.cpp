// GPU register state: GPUSTAT after power-on and as fields change, the
// GPUSTAT poll hook, GPUREAD of VRAM-to-CPU transfers, and the two resets.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "gpu/psx_video_timing.h"
#include "recording_backend.h"
#include "support/test_support.h"

namespace {

using gputest::gp0;
using gputest::install;

TEST(GpuRegisters, GpustatAfterPowerOnNtscAndPal) {
    // Display disabled (23), ready for commands (26) and DMA blocks (28);
    // PAL adds bit 20.
    install(0);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
    // NTSC has 263 lines per frame.
    EXPECT_EQ(g_psx_lines_per_frame, 263u);
    install(1);
    EXPECT_EQ(gpu_read_gpustat(), 0x14900000u);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    // One PAL frame in CPU cycles: 33868800 / 50 = 677376.
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
}

// Each case starts from a fresh GPU and compares the whole word, so a field that also moved a bit
// outside its own would fail.
TEST(GpuRegisters, GpustatComposesTheRegisterFields) {
    struct Case {
        const char *what;
        uint32_t gp0_word, gp1_word;
        uint32_t bits;
    };
    const Case cases[] = {
        {"texture page x", 0xE100000Fu, 0, 0xFu},
        {"texture page y", 0xE1000010u, 0, 1u << 4},
        {"semi-transparency mode", 0xE1000060u, 0, 3u << 5},
        {"texture depth", 0xE1000180u, 0, 3u << 7},
        {"dither", 0xE1000200u, 0, 1u << 9},
        {"draw to display", 0xE1000400u, 0, 1u << 10},
        {"texture disable", 0xE1000800u, 0, 1u << 15},
        {"set mask", 0xE6000001u, 0, 1u << 11},
        {"check mask", 0xE6000002u, 0, 1u << 12},
        {"hres2", 0, 0x08000040u, 1u << 16},
        {"hres1", 0, 0x08000003u, 3u << 17},
        {"vres", 0, 0x08000004u, 1u << 19},
        {"PAL", 0, 0x08000008u, 1u << 20},
        {"24-bit", 0, 0x08000010u, 1u << 21},
        {"interlace", 0, 0x08000020u, 1u << 22},
        {"reverse", 0, 0x08000080u, 1u << 14},
        {"DMA direction 1", 0, 0x04000001u, 1u << 25 | 1u << 29},
        {"DMA direction 2", 0, 0x04000002u, 1u << 25 | 2u << 29},
        {"DMA direction 3", 0, 0x04000003u, 1u << 25 | 3u << 29},
    };
    for (const Case &c : cases) {
        install();
        if (c.gp0_word) gpu_write_gp0(c.gp0_word);
        // Zero means that the case has no word for this port. It must not be sent, since GP1 00h
        // is the reset command.
        if (c.gp1_word) gpu_write_gp1(c.gp1_word);
        EXPECT_EQ(gpu_read_gpustat(), 0x14800000u | c.bits) << c.what;
    }
    // The next checks stand apart from the table because display on clears bit 23, which OR-ing
    // bits onto the power-on value cannot express.
    install();
    gpu_write_gp1(0x03000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 23), 0u) << "display on";
    // The interrupt flag is set directly in the state, so only its way into bit 24 and its
    // acknowledgement are tested.
    g_gpu.irq1_flag = 1;
    EXPECT_NE(gpu_read_gpustat() & (1u << 24), 0u);
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 24), 0u) << "GP1 02h acknowledges";
}

TEST(GpuRegisters, PollHookForcesAVblankEveryThousandReadsWhenEnabled) {
    qvtest::ScopedEnv env("PSX_POLLHACK_VBLANK", "1");
    install();
    memory_set_i_stat(0);
    for (int i = 0; i < 999; i++) ASSERT_EQ(gpu_read_gpustat() >> 31, 0u);
    EXPECT_EQ(memory_get_i_stat() & 1u, 0u);
    // The forced VBlank happens inside the read, before the status is put together, so the same
    // read already returns the new bit 31.
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u) << "the 1000th read sees the flipped line flag";
    EXPECT_EQ(memory_get_i_stat() & 1u, 1u);
    EXPECT_EQ(gpu_pollhack_vblank_count(), 1u);
    // A VBlank restarts the count.
    memory_set_i_stat(0);
    for (int i = 0; i < 500; i++) gpu_read_gpustat();
    gpu_vblank_tick();
    // Cleared again after the tick, so that a bit found later could only come from a forced
    // VBlank.
    memory_set_i_stat(0);
    // With the 500 reads before the tick this makes 1499. Had the tick not restarted the count,
    // the 500th read of this loop would have forced a VBlank.
    for (int i = 0; i < 999; i++) gpu_read_gpustat();
    EXPECT_EQ(memory_get_i_stat() & 1u, 0u);
    // The ordinary VBlank is not counted; the counter holds only forced ones.
    EXPECT_EQ(gpu_pollhack_vblank_count(), 1u);
}

TEST(GpuRegisters, PollHookDoesNothingWhenOff) {
    for (const char *value : {static_cast<const char *>(nullptr), "0"}) {
        qvtest::ScopedEnv env("PSX_POLLHACK_VBLANK", value);
        install();
        memory_set_i_stat(0);
        // With the hook on, 2500 reads would be enough for two forced VBlanks.
        for (int i = 0; i < 2500; i++) ASSERT_EQ(gpu_read_gpustat() >> 31, 0u);
        EXPECT_EQ(memory_get_i_stat(), 0u);
        EXPECT_EQ(gpu_pollhack_vblank_count(), 0u);
    }
}

TEST(GpuRegisters, GpureadReturnsTwoPixelsPerWordAndEndsTheTransfer) {
    install();
    EXPECT_EQ(gpu_read_gpuread(), 0u) << "no transfer after reset: the latch";
    g_vram[5 * 1024 + 1022] = 0x1111;
    g_vram[5 * 1024 + 1023] = 0x2222;
    g_vram[5 * 1024 + 0] = 0x3333; // the read wraps at x = 1023
    g_vram[6 * 1024 + 1022] = 0x4444;
    // Six pixels make three words. The position word holds y = 5 above x = 3FEh = 1022, the size
    // word height 2 above width 3.
    gp0({0xC0000000u, 0x000503FEu, 0x00020003u}); // 3 x 2 at (1022, 5)
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    // The third pixel of row 5 lies at x = 1024, which wraps to x = 0 of the same row and gives
    // 3333h in the low half. The upper half is the first pixel of row 6.
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u) << "the second pixel comes from the next row";
    EXPECT_EQ(gpu_read_gpuread(), 0x00000000u);
    // Bit 27 drops as soon as the last word has been read, without a further read.
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    // The source pixel changes after the transfer, so a read that went back to VRAM would show
    // 7777h.
    g_vram[6 * 1024 + 1022] = 0x7777;
    EXPECT_EQ(gpu_read_gpuread(), 0u) << "after the end the last word repeats";

    // A 1 x 1 read gives one word with an empty upper half.
    g_vram[0] = 0x5A5A;
    gp0({0xC0000000u, 0, 0x00010001u});
    EXPECT_EQ(gpu_read_gpuread(), 0x00005A5Au);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00005A5Au);
}

TEST(GpuRegisters, SoftResetKeepsVramAndPowerOnClearsIt) {
    install(1);
    g_vram[1234] = 0x7FFF;
    gpu_write_gp1(0x08000009u);
    gpu_write_gp1(0x03000000u);
    gp0({0xE5000801u, 0xE1000200u});
    // Leaves a VRAM read open, so the reset also has to end it: the status expected below has bit
    // 27 clear.
    gp0({0xC0000000u, 0, 0x00010002u});
    gputest::calls().clear();
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(g_vram[1234], 0x7FFF);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u) << "GP1 00h resets to NTSC; only power-on restores PAL";
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
    EXPECT_EQ(g_gpu.draw_offset_x, 0);
    EXPECT_EQ(g_gpu.h_display_x1, 0x200);
    EXPECT_EQ(g_gpu.v_display_y2, 0x100);
    EXPECT_FALSE(gputest::calls_named("init").empty()) << "the backend is re-initialised";
    // Comparing the whole list demands exactly one dither call, with 0, although dithering was
    // switched on before the reset.
    EXPECT_EQ(gputest::calls_named("dither"), (std::vector<gputest::Call>{{"dither", {0}}}));
    // Power-on brings back the PAL standard given to install(1), which the soft reset had dropped.
    gpu_init();
    EXPECT_EQ(g_vram[1234], 0);
    EXPECT_EQ(gpu_read_gpustat(), 0x14900000u);
    // 1024 x 512 pixels of 2 bytes each.
    EXPECT_EQ(gpu_get_vram_bytes(), 1048576);
    EXPECT_EQ(gpu_get_vram(), gpu_get_vram_ptr());
}

TEST(GpuRegisters, VramPeekAsksTheBackendOnlyInsideVram) {
    install();
    g_vram[511 * 1024 + 1023] = 0x1234;
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x1234);
    // Each coordinate is checked on its own. By plain indexing, y * 1024 + x, the point (1024, 0)
    // would land on the first pixel of row 1.
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

} // namespace
