// The GP0 command port: command lengths, collection and dispatch, the
// CPU-to-VRAM upload stream (wrap, mask bits, commit), polylines with their
// terminators and over-long segments, fills, copies, the drawing
// environment and the fatal opcodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "exec/dirty_ram_interp.h"
#include "recording_backend.h"
#include "support/test_support.h"

namespace {

using gputest::Call;
using gputest::calls;
using gputest::calls_named;
using gputest::gp0;
using gputest::install;

// The ranges are inclusive and their words field doubles as a marker: -1 stands for polylines,
// which have no fixed length, and 0 for opcodes the port rejects. Both length functions are
// checked against the same table, so a change to one has to be made to the other.
TEST(GpuGp0Port, CommandLengthsFollowTheOpcodeTable) {
    struct Range {
        int lo, hi, words;
    };
    // The console's GP0 command sizes, including the command word.
    const Range table[] = {
        {0x00, 0x01, 1}, {0x02, 0x02, 3},  {0x03, 0x1F, 1}, {0x20, 0x23, 4}, {0x24, 0x27, 7}, {0x28, 0x2B, 5},
        {0x2C, 0x2F, 9}, {0x30, 0x33, 6},  {0x34, 0x37, 9}, {0x38, 0x3B, 8}, {0x3C, 0x3F, 12}, {0x40, 0x47, 3},
        {0x48, 0x4F, -1}, {0x50, 0x57, 4}, {0x58, 0x5F, -1}, {0x60, 0x63, 3}, {0x64, 0x67, 4}, {0x68, 0x6B, 2},
        {0x6C, 0x6F, 3}, {0x70, 0x73, 2},  {0x74, 0x77, 3}, {0x78, 0x7B, 2}, {0x7C, 0x7F, 3}, {0x80, 0x9F, 4},
        {0xA0, 0xBF, 3}, {0xC0, 0xDF, 3},  {0xE0, 0xEF, 1}, {0xF0, 0xFE, 0}, {0xFF, 0xFF, 1},
    };
    // Counts the opcodes visited, so that a row dropped or shortened while editing the table shows
    // up as a total below 256 instead of silently leaving opcodes untested.
    int covered = 0;
    for (const Range &r : table)
        for (int op = r.lo; op <= r.hi; op++, covered++) {
            EXPECT_EQ(gp0_command_word_count(op), r.words) << std::hex << op;
            EXPECT_EQ(gpu_gp0_command_word_count(op), r.words) << std::hex << op;
        }
    EXPECT_EQ(covered, 256);
}

// A fill needs three words, so the port must sit in state 1 after the second and reach the backend
// on the third. The source address is set for the first two words, yet the one kept for the
// command is the first: 0x80012340, not 0x80012344. The phase is set beforehand because running a
// command may change it and must put it back.
TEST(GpuGp0Port, CommandsCollectTheirWordsAndSingleWordsRunAtOnce) {
    install();
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    gpu_set_gp0_source(0x80012340u);
    gpu_write_gp0(0x02FFFFFFu);
    gpu_set_gp0_source(0x80012344u);
    gpu_write_gp0(0x00000000u);
    EXPECT_TRUE(calls_named("fill").empty());
    EXPECT_EQ(g_gpu.gp0_state, 1);
    gpu_write_gp0(0x00010010u);
    EXPECT_EQ(calls_named("fill").size(), 1u);
    EXPECT_EQ(g_gpu.gp0_state, 0);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u) << "the address of the command's first word";
    EXPECT_EQ(g_psx_exec.exec_phase, 1u) << "the execution phase is restored";

    gpu_write_gp0(0xE1000005u);
    EXPECT_EQ(g_gpu.gp0_state, 0);
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 5u);
    // Three fill words and one environment word make 4, while the opcode and kind counters rise
    // once per command, whatever its length.
    EXPECT_EQ(g_gpu_counters.gp0_words, 4u);
    EXPECT_EQ(g_gpu_counters.gp0_opcode[0x02], 1u);
    EXPECT_EQ(g_gpu_counters.fill, 1u);
    EXPECT_EQ(g_gpu_counters.env, 1u);
    // Words with the top bytes 00h, FFh and E0h all run as single words, but the no-op counter
    // rises just for 00h. A count of 1 therefore also shows that FFh and E0h are not booked as
    // no-ops.
    gp0({0x00000000u, 0xFF000000u, 0xE0000000u});
    EXPECT_EQ(g_gpu_counters.nop, 1u);
    EXPECT_EQ(g_gpu_counters.env, 1u) << "E0h and FFh are not environment commands";
}

TEST(GpuGp0Port, UnknownAndUnimplementedOpcodesStopTheMachine) {
    struct Case {
        std::vector<uint32_t> words;
        const char *message;
    };
    const Case cases[] = {
        {{0xF0000000u}, "GPU GP0 unknown command 0xF0 (word 0xF0000000)"},
        {{0xFE123456u}, "GPU GP0 unknown command 0xFE (word 0xFE123456)"},
    };
    for (const Case &c : cases) {
        install();
        // The fatal stop is caught and handed back as an optional. The ASSERT below has to come
        // before the message is read, since an empty optional has none.
        auto stop = qvtest::catch_fatal([&] {
            for (uint32_t w : c.words) gpu_write_gp0(w);
        });
        ASSERT_TRUE(stop.has_value()) << c.message;
        EXPECT_EQ(stop->message, std::string("quorvalen: fatal: ") + c.message + "\n");
    }
}

TEST(GpuGp0Port, InterruptRequestSetsTheGpuInterruptFlag) {
    install();
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1u, 0u);
    gp0({0x1F000001u});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1u, 1u) << "GP0 1Fh raises GPUSTAT bit 24";
    EXPECT_TRUE(calls().empty());
    gp0({0xE1000003u});
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 3u) << "the machine runs on";
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1u, 0u) << "GP1 02h acknowledges it";
}

// The colour is cut to five bits per channel: 0xF80800 has blue 0xF8 and green 0x08, giving 31 <<
// 10 | 1 << 5 = 0x7C20. X rounds down to a multiple of 16 (31 becomes 16) and the width rounds up
// (1 becomes 16, 0x3F5 = 1013 becomes 1024). A width or height of zero stays zero and the call
// still reaches the backend, unlike a copy, where zero means the full axis.
TEST(GpuGp0Port, FillDecodesPositionAndSizeInSixteenPixelSteps) {
    struct Case {
        uint32_t colour, pos, size;
        std::vector<int> fill;
    };
    const Case cases[] = {
        {0x00F80800u, 0x0010001Fu, 0x00020001u, {16, 16, 16, 2, 0x7C20}},
        {0x000000FFu, 0x01FF0000u, 0x000103F5u, {0, 511, 1024, 1, 0x1F}},
        {0x000000FFu, 0x00000000u, 0x00050000u, {0, 0, 0, 5, 0x1F}},
        {0x000000FFu, 0x00000000u, 0x00000010u, {0, 0, 16, 0, 0x1F}},
    };
    for (const Case &c : cases) {
        install();
        gp0({0x02000000u | c.colour, c.pos, c.size});
        EXPECT_EQ(calls_named("fill"), (std::vector<Call>{{"fill", c.fill}}));
    }
}

TEST(GpuGp0Port, CopySizesOfZeroMeanTheWholeAxis) {
    struct Case {
        uint32_t size;
        int w, h;
    };
    // The width wraps within 1..1024: both 0 and 0x400 have their low ten bits clear and give
    // 1024, while 0x3FF stays 1023. The height does the same within 1..512, so 0 gives 512 and
    // 0x1FF stays 511.
    const Case cases[] = {{0x00000000u, 1024, 512}, {0x00000400u, 1024, 512}, {0x00200010u, 16, 32}, {0x01FF03FFu, 1023, 511}};
    for (const Case &c : cases) {
        install();
        gp0({0x80000000u, 0x01000008u, 0x00400020u, c.size});
        EXPECT_EQ(calls_named("copy"), (std::vector<Call>{{"copy", {8, 256, 32, 64, c.w, c.h}}}));
    }
}

// Each data word carries two pixels, low half first, so three pixels take two words and the 0x7777
// in the second one has no place to go. The backend hears of the upload when it opens, but
// receives the rectangle only once the last pixel is stored, and before the closing call; the call
// order checked here is part of the contract.
TEST(GpuGp0Port, UploadOfThreePixelsDropsTheLastHighHalf) {
    install();
    gp0({0xA0000000u, 0x00020010u, 0x00010003u}); // 3 x 1 at (16, 2)
    EXPECT_EQ(g_gpu.gp0_state, 2);
    EXPECT_EQ(calls(), (std::vector<Call>{{"upload_open", {1}}}));
    gp0({0x22221111u});
    EXPECT_TRUE(calls_named("transfer_in").empty());
    gp0({0x77773333u});
    EXPECT_EQ(g_gpu.gp0_state, 0) << "complete after the third pixel";
    EXPECT_EQ(g_vram[2 * 1024 + 16], 0x1111);
    EXPECT_EQ(g_vram[2 * 1024 + 17], 0x2222);
    EXPECT_EQ(g_vram[2 * 1024 + 18], 0x3333);
    EXPECT_EQ(g_vram[2 * 1024 + 19], 0x0000);
    EXPECT_EQ(calls(), (std::vector<Call>{{"upload_open", {1}}, {"transfer_in", {16, 2, 3, 1}}, {"upload_open", {0}}}));
    gp0({0xE1000001u});
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 1u) << "the next word starts a command";
}

// Columns and rows wrap separately. The second pixel leaves the right edge and lands at x 0 of the
// same row 511, and the second row continues at row 0. The backend gets the rectangle as the
// command gave it, 2 x 2 at (1023, 511), so the wrap is left for it to handle.
TEST(GpuGp0Port, UploadWrapsAtTheVramEdgesAndCommitsTheCommandRectangle) {
    install();
    gp0({0xA0000000u, 0x01FF03FFu, 0x00020002u}); // 2 x 2 at (1023, 511)
    gp0({0x00020001u, 0x00040003u});
    EXPECT_EQ(g_vram[511 * 1024 + 1023], 1);
    EXPECT_EQ(g_vram[511 * 1024 + 0], 2);
    EXPECT_EQ(g_vram[0 * 1024 + 1023], 3);
    EXPECT_EQ(g_vram[0 * 1024 + 0], 4);
    EXPECT_EQ(calls_named("transfer_in"), (std::vector<Call>{{"transfer_in", {1023, 511, 2, 2}}}));
}

TEST(GpuGp0Port, UploadHonoursTheMaskBits) {
    install();
    g_vram[10] = 0x8005; // protected
    g_vram[11] = 0x0006; // writable
    gp0({0xE6000002u});  // check mask
    // Skipping the protected pixel must still advance the column. Otherwise 0x00BB would be tried
    // at address 10 again and address 11 would keep 0x0006.
    gp0({0xA0000000u, 0x0000000Au, 0x00010002u, 0x00BB00AAu});
    EXPECT_EQ(g_vram[10], 0x8005) << "a pixel with bit 15 set keeps its value";
    EXPECT_EQ(g_vram[11], 0x00BB) << "the next pixel still lands in its own place";

    // This write also turns the mask check off, since bit 1 is now clear. Address 10 still holds
    // 0x8005 from before, and its change to 0x80AA proves that the check no longer applies.
    gp0({0xE6000001u}); // force bit 15
    gp0({0xA0000000u, 0x0000000Au, 0x00010002u, 0x00BB00AAu});
    EXPECT_EQ(g_vram[10], 0x80AA);
    EXPECT_EQ(g_vram[11], 0x80BB);
}

// A word ends a polyline when its bits under 0xF000F000 equal 0x50005000, but the first two
// vertices are taken as coordinates whatever they hold. Coordinates are 11 bits wide, so 0x5000
// reads as 0. The two equal points give a zero-length line that is still sent, and the third
// vertex (32, 16) becomes (34, 20) with the offset.
TEST(GpuGp0Port, MonochromePolylineTerminatorCountsOnlyFromTheThirdVertex) {
    install();
    gp0({0xE5000000u | (4u << 11) | 2u}); // offset (2, 4)
    calls().clear();
    // Command colour red; 0x50005000 in the first two vertex positions is
    // the point (0, 0).
    gp0({0x480000F8u, 0x50005000u, 0x50005000u, 0x00100020u});
    EXPECT_EQ(g_gpu.gp0_state, 3);
    gp0({0x50005000u});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    const uint16_t red = 0x1F;
    EXPECT_EQ(calls(), (std::vector<Call>{{"semi", {0, 0}}, {"line", {2, 4, 2, 4, red}}, {"line", {2, 4, 34, 20, red}}}));
    // The draw counter counts the polyline as one command although it sent two line segments.
    EXPECT_EQ(g_gpu_counters.draw, 1u);
    EXPECT_EQ(g_gpu_counters.gp0_opcode[0x48], 1u);

    // Any word matching the pattern ends it.
    install();
    // 0x5A5A5A5A has 5 as the top nibble of both halves, which is all the terminator test looks
    // at; the remaining bits are free. Three vertices before it give two segments.
    gp0({0x4A000000u, 0x00000000u, 0x00010001u, 0x00020002u, 0x5A5A5A5Au});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    EXPECT_EQ(calls_named("line").size(), 2u);
    EXPECT_EQ(calls_named("semi"), (std::vector<Call>{{"semi", {1, 0}}})) << "bit 25 turns semi-transparency on";
}

// The limits are 1023 across and 511 down. A segment beyond them is not drawn, but its end still
// becomes the start of the next one. From x = -1024 to 0 is 1024 and is skipped; if the port kept
// -1024 as its start, the following segment to 1023 would be 2047 wide and vanish as well.
TEST(GpuGp0Port, PolylineSkipsOverLongSegmentsButMovesOn) {
    install();
    // (0,0) -> (1024 wide) -> back 1 -> down 512.
    const uint32_t far_left = 0x00000400u;   // x = -1024
    const uint32_t right = 0x00000000u;      // x = 0 (1024 from far_left)
    const uint32_t near_right = 0x000003FFu; // x = 1023
    gp0({0x48FFFFFFu, far_left, right, near_right, 0x01FF03FFu, 0x07FF03FFu, 0x55555555u});
    EXPECT_EQ(calls_named("line"),
              (std::vector<Call>{{"line", {0, 0, 1023, 0, 0x7FFF}}, {"line", {1023, 0, 1023, 511, 0x7FFF}}}))
        << "the 1024-wide segment and the 512-tall one (511 -> -1) are skipped";
}

// After the command word come vertex, colour, vertex, colour, vertex, and so on, so the terminator
// stands where a colour would. The first such place belongs to the second vertex, which a line
// cannot do without, so there 0x50005000 is read as a colour with green 0x50, that is 10 << 5 in
// 15 bits.
TEST(GpuGp0Port, ShadedPolylineAlternatesColoursAndVertices) {
    install();
    // First colour in the command; the terminator pattern in the first
    // colour position is a colour.
    gp0({0x580000F8u, 0x00000000u, 0x50005000u, 0x00000010u, 0x0000F800u, 0x00100010u});
    EXPECT_EQ(g_gpu.gp0_state, 4);
    gp0({0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    const uint16_t red = 0x1F, green = 0x1F << 5;
    const uint16_t pattern = (0x00 >> 3) | (0x50 >> 3) << 5 | (0x00 >> 3) << 10;
    EXPECT_EQ(calls_named("shaded_line"), (std::vector<Call>{{"shaded_line", {0, 0, red, 16, 0, pattern}},
                                                             {"shaded_line", {16, 0, pattern, 16, 16, green}}}));
}

TEST(GpuGp0Port, EnvironmentCommandsSetStateAndTellTheBackend) {
    install();
    // In the first word, 0xA3F splits into page x 15 (bits 0-3), page y 1 (bit 4), blend mode 1
    // (bits 5-6), dither (bit 9) and texture disable (bit 11). The area corners keep ten bits per
    // axis, so a y of 1023 is stored as it is, though VRAM has 512 lines. The offset is signed 11
    // bits: 0x7FF is -1 and 0x3FF is 1023.
    gp0({0xE1000A3Fu, 0xE2012345u, 0xE3000000u | (1023u << 10) | 5u, 0xE4000000u | (1023u << 10) | 1000u,
         0xE5000000u | (0x7FFu << 11) | 0x3FFu, 0xE6000003u});
    EXPECT_EQ(g_gpu.texpage_x, 0xF);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 1);
    EXPECT_EQ(g_gpu.dither_enabled, 1);
    EXPECT_EQ(g_gpu.texture_disable, 1);
    EXPECT_EQ(g_gpu.draw_area_top, 1023);
    EXPECT_EQ(g_gpu.draw_area_bottom, 1023);
    EXPECT_EQ(g_gpu.draw_offset_x, 1023);
    EXPECT_EQ(g_gpu.draw_offset_y, -1);
    // The two corners arrive in separate commands and the backend is told after each. The first
    // draw_area call thus pairs the new top left corner with the old bottom right one, here still
    // 0, 0.
    EXPECT_EQ(calls(), (std::vector<Call>{{"dither", {1}},
                                          {"window", {0x12345}},
                                          {"draw_area", {5, 1023, 0, 0}},
                                          {"draw_area", {5, 1023, 1000, 1023}},
                                          {"offset", {1023, -1}},
                                          {"mask", {1, 1}}}));
    // The split tracker follows the vertical offset: its minimum and maximum are -1, not the
    // horizontal 1023.
    EXPECT_EQ(g_gpu_split.doff_cnt_this, 1);
    EXPECT_EQ(g_gpu_split.doff_min_this, -1);
    EXPECT_EQ(g_gpu_split.doff_max_this, -1);
}

// Drawing coordinates reach the backend with the offset (5, 3) added, but the size limits apply to
// the spread between vertices, which the offset does not alter. The call log is emptied between
// the groups, so each expectation sees the calls of its own group.
TEST(GpuGp0Port, PrimitivesReachTheBackendInTheirPlainForm) {
    install();
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u | (3u << 11) | 5u});
    calls().clear();
    // Spread 1024 is too wide, 1023 is drawn (offset added).
    gp0({0x20000000u, 0x00000600u, 0x00000200u, 0x00100200u}); // -512, 512
    gp0({0x20000000u, 0x00000600u, 0x000001FFu, 0x001001FFu}); // -512, 511
    EXPECT_EQ(calls_named("flat_tri"), (std::vector<Call>{{"flat_tri", {-507, 3, 516, 3, 516, 19, 0}}}));
    // A quad whose first triangle is oversized draws only (P2, P1, P3).
    calls().clear();
    // P0 lies at x = -1024 and P1 and P2 at 16, a spread of 1040, so the first triangle is
    // dropped. P2, P1 and P3 span 16 pixels each way and are drawn. The halves are judged one at a
    // time; one oversized half does not take the whole quad with it.
    gp0({0x28000000u, 0x00000400u, 0x00000010u, 0x00100010u, 0x00100020u});
    EXPECT_EQ(calls_named("flat_tri"), (std::vector<Call>{{"flat_tri", {21, 19, 21, 3, 37, 19, 0}}}));
    // An axis-aligned textured quad is a sprite; mirrored texels scale.
    calls().clear();
    // Screen and texels both run 0 to 16, so the first quad maps one to one and becomes a plain
    // tex_rect. The second has u = 16 on the left and 0 on the right, which needs the scaled call
    // with its start and end texels: u 16 to 0, v 0 to 16.
    gp0({0x2C808080u, 0x00000000u, 0x00000000u, 0x00000010u, 0x00000010u, 0x00100000u, 0x00001000u,
         0x00100010u, 0x00001010u});
    gp0({0x2C808080u, 0x00000000u, 0x00000010u, 0x00000010u, 0x00000000u, 0x00100000u, 0x00001010u,
         0x00100010u, 0x00001000u});
    EXPECT_EQ(calls_named("tex_rect"), (std::vector<Call>{{"tex_rect", {5, 3, 16, 16, 0, 0, 0, 0, 0}}}));
    EXPECT_EQ(calls_named("tex_rect_scaled"),
              (std::vector<Call>{{"tex_rect_scaled", {5, 3, 16, 16, 16, 0, 0, 16, 0, 0, 0}}}));
    // Lines longer than the coordinate range and empty rectangles are not
    // drawn; a 1024-wide rectangle field draws 1023.
    calls().clear();
    gp0({0x40000000u, 0x00000000u, 0x00000400u, 0x40000000u, 0x00000000u, 0x000003FFu});
    gp0({0x60000000u, 0x00000000u, 0x00010400u, 0x60000000u, 0x00000000u, 0x00010000u});
    EXPECT_EQ(calls_named("line"), (std::vector<Call>{{"line", {5, 3, 1028, 3, 0}}}));
    EXPECT_EQ(calls_named("flat_rect"), (std::vector<Call>{{"flat_rect", {5, 3, 1023, 1, 0}}}));
}

// What the port keeps of a stream: its collection and streaming state,
// the command buffer and addresses, the words counted since `words0`,
// VRAM and what reached the backend.
struct PortView {
    // Signed 64-bit values hold both the negative coordinates and the full 32-bit words and
    // addresses, so one vector can compare them all without a change of value.
    std::vector<int64_t> port;
    uint64_t words;
    std::vector<Call> backend;
    std::vector<uint16_t> vram;
};

PortView port_view(uint64_t words0) {
    const GpuState &g = g_gpu;
    std::vector<int64_t> port = {g.gp0_state,         g.gp0_words_collected, g.gp0_words_needed,   g.gp0_next_source_addr,
                                 g.gp0_cmd_source_addr, g.vram_write_col,    g.vram_write_row,     g.vram_write_remaining,
                                 g.polyline_has_prev, g.polyline_prev_x,     g.polyline_prev_y,    g.polyline_color,
                                 g.polyline_prev_c,   g.texpage_x,           g.semi_transparency};
    // The whole buffer goes in, including words left behind by earlier, longer commands. A bulk
    // path that leaves different stale words behind therefore counts as a mismatch.
    for (uint32_t w : g.gp0_cmd_buf) port.push_back(w);
    return PortView{port, g_gpu_counters.gp0_words - words0, calls(),
                    std::vector<uint16_t>(g_vram, g_vram + 1024 * 512)};
}

// Feeds a stream from guest address base on, in runs of `run` words, the
// way the linked-list walk hands a node's words over: those that open or
// fill the command being collected (and, when `whole`, the word that
// completes it) in bulk, every other one by itself.
void feed_in_runs(const std::vector<uint32_t> &w, uint32_t base, size_t run, bool whole) {
    // The run length must be at least 1: with 0 the end would equal k, the inner loop would never
    // start and k would stand still.
    for (size_t k = 0; k < w.size();) {
        const size_t end = std::min(w.size(), k + run);
        while (k < end) {
            const uint32_t n = static_cast<uint32_t>(end - k), address = base + 4u * static_cast<uint32_t>(k);
            // Either call may take no words at all, for instance at an environment word. The
            // single write below then moves the stream on by one, so the loop always makes
            // progress.
            k += whole ? gpu_write_gp0_run(&w[k], n, address, nullptr, 0) : gpu_write_gp0_filling(&w[k], n, address);
            // When the bulk call has used up the run there is no word left for the single write,
            // and at the end of the stream w[k] would read past the vector.
            if (k == end) break;
            gpu_set_gp0_source(base + 4u * static_cast<uint32_t>(k));
            gpu_write_gp0(w[k]);
            k++;
        }
    }
}

TEST(GpuGp0Port, WordsTakenInBulkLeaveThePortAsWordByWordWritesDo) {
    // A shaded quad, a sprite, a fill, an environment word, an upload of
    // three pixels, a shaded polyline and a textured quad.
    const std::vector<uint32_t> stream = {
        0x38102030u, 0x00100010u, 0x00405060u, 0x00100030u, 0x00708090u, 0x00300010u, 0x00A0B0C0u, 0x00300030u,
        0x60FF00FFu, 0x00200020u, 0x00030003u, 0x02123456u, 0x00400040u, 0x00100010u, 0xE1000205u, 0xA0000000u,
        0x00500050u, 0x00010003u, 0x7FFF1234u, 0x00005678u, 0x58102030u, 0x00600060u, 0x00304050u, 0x00700080u,
        0x55555555u, 0x2C808080u, 0x00800080u, 0x00001020u, 0x00800090u, 0x00051020u, 0x00900080u, 0x00001030u,
        0x00900090u, 0x00001030u};
    constexpr uint32_t kBase = 0x80020000u;
    install();
    uint64_t words0 = g_gpu_counters.gp0_words;
    for (size_t k = 0; k < stream.size(); k++) {
        gpu_set_gp0_source(kBase + 4u * static_cast<uint32_t>(k));
        gpu_write_gp0(stream[k]);
    }
    const PortView one_by_one = port_view(words0);
    // Guards the comparisons below: two empty call logs would match and prove nothing about
    // drawing.
    ASSERT_FALSE(one_by_one.backend.empty());
    for (bool whole : {false, true}) {
        // The lengths cut the commands at different places. Runs of 3 split the opening eight-word
        // quad into 3, 3 and 2, with the sprite's first word sharing the third run, while the last
        // length offers all 34 words at once.
        for (size_t run : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{13}, stream.size()}) {
            SCOPED_TRACE(testing::Message() << "runs of " << run << (whole ? ", whole commands at once" : ""));
            install();
            words0 = g_gpu_counters.gp0_words;
            feed_in_runs(stream, kBase, run, whole);
            const PortView bulk = port_view(words0);
            EXPECT_EQ(bulk.port, one_by_one.port);
            EXPECT_EQ(bulk.words, one_by_one.words);
            EXPECT_EQ(bulk.backend, one_by_one.backend);
            // Compared inside EXPECT_TRUE so that a mismatch does not print pixels.
            EXPECT_TRUE(bulk.vram == one_by_one.vram);
        }
    }
}

TEST(GpuGp0Port, ARunCompletesCommandsAtTheirLastWordsCycleAndStopsBeforeAnyOtherWord) {
    // A shaded quad (8 words), a sprite (3), an environment word, a fill (3).
    const std::vector<uint32_t> stream = {0x38102030u, 0x00100010u, 0x00405060u, 0x00100030u, 0x00708090u,
                                          0x00300010u, 0x00A0B0C0u, 0x00300030u, 0x60FF00FFu, 0x00200020u,
                                          0x00030003u, 0xE1000205u, 0x02123456u, 0x00400040u, 0x00100010u};
    constexpr uint32_t kBase = 0x80001000u;
    struct Case {
        const char *name;
        bool open;            // a quad's first word written before
        size_t from, offered; // the words offered, from stream[from] on
        uint32_t taken;
        uint64_t at; // 0: left as it was
    };
    // The cycle reported is the start cycle 1000 plus the index, among the offered words, of the
    // last word of the last command completed. Offering ten words finishes the quad at index 7,
    // giving 1007, and the two sprite words after it are taken without moving the time. With the
    // quad already opened, its seven remaining words and the sprite end at index 9, giving 1009.
    const Case cases[] = {
        {"a quad and a sprite, then the environment word", false, 0, 15, 11, 1000 + 10},
        {"a sprite that does not end within the words", false, 0, 10, 10, 1000 + 7},
        {"a quad cut short", false, 0, 7, 7, 0},
        {"an environment word first", false, 11, 4, 0, 0},
        {"a fill alone", false, 12, 3, 3, 1000 + 2},
        {"the rest of a quad opened before and a sprite, then the environment word", true, 1, 14, 10, 1000 + 9},
        {"a quad opened before takes the words of a whole sprite as its own", true, 8, 3, 3, 0},
        {"no words", false, 0, 0, 0, 0},
    };
    // Both passes begin from this same state. The word count is returned after the setup, so the
    // area commands and the opening word do not enter the difference, and the call log starts
    // empty.
    auto start = [](const Case &c) {
        install();
        gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
        if (c.open) gpu_write_gp0(0x38000000u);
        calls().clear();
        return g_gpu_counters.gp0_words;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t words0 = start(c);
        // The reference writes just the words the run is expected to take. Where that is none, it
        // is the untouched starting state, so a run that refuses its first word must also leave
        // the port as it found it.
        for (size_t k = c.from; k < c.from + c.taken; k++) {
            gpu_set_gp0_source(kBase + 4u * static_cast<uint32_t>(k));
            gpu_write_gp0(stream[k]);
        }
        const PortView one_by_one = port_view(words0);
        words0 = start(c);
        uint64_t at = 0;
        const uint32_t address = kBase + 4u * static_cast<uint32_t>(c.from);
        EXPECT_EQ(gpu_write_gp0_run(stream.data() + c.from, static_cast<uint32_t>(c.offered), address, &at, 1000),
                  c.taken);
        EXPECT_EQ(at, c.at);
        const PortView bulk = port_view(words0);
        EXPECT_EQ(bulk.port, one_by_one.port);
        EXPECT_EQ(bulk.words, one_by_one.words);
        EXPECT_EQ(bulk.backend, one_by_one.backend);
    }
}

TEST(GpuGp0Port, BulkWordsOpenOrFillACommandAndStopBeforeAnyOtherWord) {
    struct Case {
        const char *name;
        std::vector<uint32_t> before; // written one by one first
        uint32_t head;                // the first word offered, then vertex-like words
        uint32_t offered;
        uint32_t taken;
    };
    constexpr uint32_t kVertex = 0x00010001u;
    // The filling call never takes the word that would complete a command. An eight-word quad
    // offered in full yields 7, or 6 once its first word is in, and a two-word rectangle yields 1.
    // Commands of one word, polylines, pixel data and unknown opcodes yield 0 and are left to the
    // single-word path, which runs or rejects them.
    const Case cases[] = {
        {"a no-op with no command open", {}, kVertex, 4, 0},
        {"a shaded quad's first word", {}, 0x38000000u, 16, 7},
        {"a shaded quad's first word alone", {}, 0x38000000u, 1, 1},
        {"a two-word rectangle opens and stops before its last", {}, 0x70000000u, 4, 1},
        {"an environment word", {}, 0xE1000005u, 4, 0},
        {"a polyline's first word", {}, 0x48000000u, 4, 0},
        {"an unknown opcode", {}, 0xF0000000u, 4, 0},
        {"a shaded quad after its first word", {0x38000000u}, kVertex, 16, 6},
        {"fewer words than the quad still needs", {0x38000000u}, kVertex, 3, 3},
        {"the quad's last word", {0x38000000u, 1, 2, 3, 4, 5, 6}, kVertex, 4, 0},
        {"an upload's pixel words", {0xA0000000u, 0, 0x00010004u}, kVertex, 2, 0},
        {"a polyline's vertices", {0x48000000u}, kVertex, 4, 0},
    };
    for (const Case &c : cases) {
        install();
        for (uint32_t w : c.before) gpu_write_gp0(w);
        std::vector<uint32_t> words(c.offered, kVertex);
        words[0] = c.head;
        EXPECT_EQ(gpu_write_gp0_filling(words.data(), c.offered, 0x80001000u), c.taken) << c.name;
        // These checks make sense only if the bulk call itself opened the command; otherwise the
        // first word came from the single writes, which set no source address here.
        if (c.before.empty() && c.taken > 0) {
            EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80001000u) << c.name << ": the command's first word";
            EXPECT_EQ(g_gpu.gp0_cmd_buf[0], c.head) << c.name;
        }
    }
}

} // namespace
