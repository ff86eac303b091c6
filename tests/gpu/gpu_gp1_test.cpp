// The GP1 control port: the command table, the command-buffer reset during
// a polyline and an upload, the vertical range with its 24-bit restart, the
// GPU information answers and the frame-buffer origins.
#include <gtest/gtest.h>

#include "gpu/psx_video_timing.h"
#include "recording_backend.h"
#include "support/test_support.h"
#include "widescreen/widescreen.h"

namespace {

using gputest::Call;
using gputest::calls;
using gputest::calls_named;
using gputest::gp0;
using gputest::install;

TEST(GpuGp1, CommandsSetTheirFields) {
    install();
    gpu_write_gp1(0x03000000u);
    EXPECT_EQ(g_gpu.display_disabled, 0);
    // The command number is taken from bits 24-29, so 0x43 is handled as 03h.
    gpu_write_gp1(0x43000001u); // bits 30-31 are ignored
    EXPECT_EQ(g_gpu.display_disabled, 1);
    gpu_write_gp1(0x04000002u);
    EXPECT_EQ(g_gpu.dma_direction, 2);
    gpu_write_gp1(0x05000000u | (300u << 10) | 0x3FFu);
    EXPECT_EQ(g_gpu.display_area_x, 1023);
    EXPECT_EQ(g_gpu.display_area_y, 300);
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
    EXPECT_EQ(g_gpu.h_display_x1, 0x260);
    EXPECT_EQ(g_gpu.h_display_x2, 0xC60);
    gpu_write_gp1(0x07000000u | (0x3FFu << 10) | 0x22u);
    EXPECT_EQ(g_gpu.v_display_y1, 0x22);
    EXPECT_EQ(g_gpu.v_display_y2, 0x3FF);

    // The low byte sets every mode field at once: bits 0-1 hres1, then one bit each for vres, PAL,
    // 24-bit depth, interlace, hres2 and reverse.
    gpu_write_gp1(0x080000FFu);
    EXPECT_EQ(g_gpu.hres1, 3);
    EXPECT_EQ(g_gpu.vres, 1);
    EXPECT_EQ(g_gpu.video_mode, 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1) << "the video timing follows at once";
    EXPECT_EQ(g_gpu.display_depth, 1);
    EXPECT_EQ(g_gpu.vertical_interlace, 1);
    EXPECT_EQ(g_gpu.hres2, 1);
    EXPECT_EQ(g_gpu.reverse_flag, 1);
    // Both values are planted by hand so that the next two writes can tell them apart. 0x10 keeps
    // the depth bit and drops interlace, which must clear the field alone; 0x00 then drops the
    // depth bit and must clear the span.
    g_gpu.interlace_field = 1;
    g_gpu.d24_upload_x1 = 512;
    gpu_write_gp1(0x08000010u);
    EXPECT_EQ(g_gpu.interlace_field, 0) << "interlace off clears the field";
    EXPECT_EQ(g_gpu.d24_upload_x1, 512) << "the colour depth is unchanged";
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(g_gpu.d24_upload_x1, 0) << "a change of colour depth restarts the 24-bit span";
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
}

// Here the field becomes 1 through the vertical blanks of an interlaced display instead of being
// set by the test.
TEST(GpuGp1, InterlaceOffClearsTheField) {
    install();
    gpu_write_gp1(0x08000020u);
    gpu_vblank_tick(); // lcf 1 -> field 0
    gpu_vblank_tick(); // lcf 0 -> field 1
    EXPECT_EQ(g_gpu.interlace_field, 1);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(g_gpu.interlace_field, 0);
}

TEST(GpuGp1, UnknownCommandsStopTheMachine) {
    // The numbers cover the gap between 08h and 10h and the range from 20h up to 3Fh, the highest
    // that six bits can hold. The added 0x123 checks that the message shows the full word and not
    // just the command.
    for (uint32_t c : {0x09u, 0x0Au, 0x0Fu, 0x20u, 0x3Fu}) {
        install();
        const uint32_t word = c << 24 | 0x123u;
        auto stop = qvtest::catch_fatal([&] { gpu_write_gp1(word); });
        ASSERT_TRUE(stop.has_value()) << c;
        char expect[96];
        std::snprintf(expect, sizeof expect, "quorvalen: fatal: GPU GP1 unknown command 0x%02X (word 0x%08X)\n", c,
                      word);
        EXPECT_EQ(stop->message, expect);
    }
}

TEST(GpuGp1, CommandBufferResetDuringAShadedPolylineReturnsToIdle) {
    install();
    // The stream stops after the second colour, with the port waiting for its vertex. Without the
    // reset, the E1h word below would be swallowed as that vertex.
    gp0({0x58FFFFFFu, 0x00000000u, 0x000000FFu});
    EXPECT_EQ(g_gpu.gp0_state, 4);
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(g_gpu.gp0_state, 0);
    gp0({0xE1000007u});
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 7u) << "the next word starts a new command";
    EXPECT_TRUE(calls_named("shaded_line").empty());
    EXPECT_TRUE(calls_named("upload_open").empty()) << "no upload was open";
}

TEST(GpuGp1, CommandBufferResetClosesAnOpenUploadWithoutCommitting) {
    install();
    g_vram[0] = 0x1234;
    // Four pixels are announced and two delivered, so the reset arrives halfway. The backend must
    // see the upload close without a transfer_in for the unfinished rectangle.
    gp0({0xA0000000u, 0, 0x00010004u, 0x22221111u});
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(calls(), (std::vector<Call>{{"upload_open", {1}}, {"upload_open", {0}}}));
    EXPECT_EQ(g_vram[0], 0x1111) << "pixels already stored stay";
    // An upload still open would store 0x3333 at address 2. Read as a command, the word has opcode
    // 00h and does nothing.
    gp0({0x00003333u});
    EXPECT_EQ(g_vram[2], 0) << "the following word is a command, not pixels";
    // A pending VRAM read survives.
    gp0({0xC0000000u, 0, 0x00010002u});
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
}

TEST(GpuGp1, VerticalRangeRestartsTwentyFourBitStagingOnAHeightChange) {
    struct Step {
        uint32_t y1, y2;
        int prev_h, hold, upload_x1;
    };
    install();
    gpu_write_gp1(0x08000010u); // 24-bit
    g_gpu.d24_upload_x1 = 640;
    // The height is y2 - y1, so moving 16..256 to 20..260 keeps 240 and changes nothing, while
    // 16..240 gives 224 and restarts. An empty range restarts too but leaves 224 as the height for
    // the next comparison.
    const Step steps[] = {
        {16, 256, 240, 0, 640}, // first height: nothing to compare with
        {16, 256, 240, 0, 640}, // same height
        {20, 260, 240, 0, 640}, // moved, same height
        {16, 240, 224, 3, 0},   // another height restarts
        {100, 100, 224, 3, 0},  // empty range: stored, height kept, restart
    };
    for (const Step &s : steps) {
        if (s.upload_x1) g_gpu.d24_upload_x1 = s.upload_x1;
        // Cleared before each write, so that a hold of 3 can only come from the step being
        // checked. In the last step the span is already 0, and the hold is what shows the restart.
        g_gpu.d24_present_hold = 0;
        gpu_write_gp1(0x07000000u | s.y2 << 10 | s.y1);
        EXPECT_EQ(g_gpu.v_display_y1, static_cast<int>(s.y1));
        EXPECT_EQ(g_gpu.v_display_y2, static_cast<int>(s.y2));
        EXPECT_EQ(g_gpu.d24_prev_disp_h, s.prev_h) << s.y1 << ".." << s.y2;
        EXPECT_EQ(g_gpu.d24_present_hold, s.hold) << s.y1 << ".." << s.y2;
        EXPECT_EQ(g_gpu.d24_upload_x1, s.upload_x1) << s.y1 << ".." << s.y2;
    }
    // On a 15-bit display the range never restarts anything.
    install();
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    gpu_write_gp1(0x07000000u | 200u << 10 | 16u);
    // The height is tracked on a 15-bit display as well: 200 - 16 = 184 replaces 240, and the
    // empty range then leaves it alone.
    gpu_write_gp1(0x07000000u | 16u << 10 | 16u);
    EXPECT_EQ(g_gpu.d24_present_hold, 0);
    EXPECT_EQ(g_gpu.d24_prev_disp_h, 184);
}

TEST(GpuGp1, GpuInformationLatchesIntoGpuread) {
    install();
    gp0({0xE20ABCDEu, 0xE3000000u | (20u << 10) | 10u, 0xE4000000u | (500u << 10) | 600u,
         0xE5000000u | (0x7FEu << 11) | 0x7FDu}); // offset (-3, -2)
    struct Case {
        uint32_t index;
        uint32_t latch;
    };
    const uint32_t unchanged = 0xDEADBEEFu;
    const Case cases[] = {
        {0, unchanged},
        {1, unchanged},
        {2, 0x0ABCDEu},
        {3, 20u << 10 | 10u},
        {4, 500u << 10 | 600u},
        {5, 0x7FEu << 11 | 0x7FDu},
        {6, unchanged},
        {7, 2},
        {8, 0},
        {9, unchanged},
        {15, unchanged},
    };
    for (const Case &c : cases) {
        // The marker tells an index that leaves the latch alone from one that writes it. Index 8
        // answers 0, which could not be told from no answer if the latch started at 0.
        g_gpu.gpuread_latch = unchanged;
        // Bits 4-19 are filled with ones to show that the low four bits alone choose the answer.
        // The offset comes back as the raw 11-bit fields, not as the signed -3 and -2.
        gpu_write_gp1(0x10000000u | 0xFFFF0u | c.index);
        EXPECT_EQ(gpu_read_gpuread(), c.latch) << c.index;
    }
    g_gpu.gpuread_latch = 0;
    gpu_write_gp1(0x1F000007u); // every command 10h-1Fh answers
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST(GpuGp1, DisplayAreaKeepsTheLastFourFrameBufferOrigins) {
    install();
    ws_fb_n = 0;
    // The repeated 0 is not stored twice, so five writes leave four origins in order of first
    // arrival.
    for (uint32_t x : {0u, 320u, 0u, 640u, 960u}) gpu_write_gp1(0x05000000u | x);
    EXPECT_EQ(ws_fb_n, 4);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<int>(ws_fb_base, ws_fb_base + 4)), (std::vector<int>{0, 320, 640, 960}));
    gpu_write_gp1(0x05000000u | 64u);
    EXPECT_EQ((std::vector<int>(ws_fb_base, ws_fb_base + 4)), (std::vector<int>{320, 640, 960, 64}));
    // An origin already in the list keeps its place. It is not moved to the end, so being used
    // again does not delay its removal.
    gpu_write_gp1(0x05000000u | 640u);
    EXPECT_EQ((std::vector<int>(ws_fb_base, ws_fb_base + 4)), (std::vector<int>{320, 640, 960, 64}));
}

TEST(GpuGp1, DisplayOffClearsWideMarginsOnlyWhenTurningOffInNativeWide) {
    install();
    ws_fb_n = 0;
    gpu_write_gp1(0x05000000u | 0u);
    gpu_write_gp1(0x05000000u | 320u);
    ws_config.mode = 2;
    ws_config.clear_reveal = 1;
    // The display is switched on first, because the margins are cleared on the change from on to
    // off and not by the off command as such. One call follows for each origin registered above.
    gpu_write_gp1(0x03000000u); // on
    calls().clear();
    gpu_write_gp1(0x03000001u); // on -> off
    EXPECT_EQ(calls(), (std::vector<Call>{{"wide_clear_margins", {0, 0, 512, 0, 3}},
                                          {"wide_clear_margins", {320, 0, 512, 0, 3}}}));
    calls().clear();
    gpu_write_gp1(0x03000001u); // already off
    EXPECT_TRUE(calls().empty());
    gpu_write_gp1(0x03000000u);
    ws_config.clear_reveal = 0;
    gpu_write_gp1(0x03000001u);
    EXPECT_TRUE(calls().empty());
    // The widescreen settings are global, so the mode is put back for tests that run later in the
    // same process.
    ws_config.mode = 0;
}

} // namespace
