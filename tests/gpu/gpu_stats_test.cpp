// GP0 command statistics and histories: the category counters, the upload
// history that stops at 128 entries with its guest context, the read ring
// of 256, the shaded-quad capture and the empty trace ring.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu_stats.h"
#include "psx_cpu.h"
#include "recording_backend.h"

namespace {

using gputest::gp0;
using gputest::install;

// The frame counter and the debug context a case sets, put back at its end
// (later cases of the process read them).
struct KeepDebugContext {
    // Runs also when a failed ASSERT_ returns early from the case. Without it debug_cpu_ptr would
    // keep pointing at a CPUState on a finished case's stack.
    ~KeepDebugContext() {
        s_frame_count = 0;
        g_debug_current_func_addr = 0;
        debug_cpu_ptr = nullptr;
    }
};

// Packs a vertex word: x in bits 0 to 10, y in bits 16 to 26. The masks keep negative coordinates
// as 11-bit two's complement, so x = -100 becomes 0x79C and cannot spill into the y half.
uint32_t V(int x, int y) { return (static_cast<uint32_t>(y) & 0x7FFu) << 16 | (static_cast<uint32_t>(x) & 0x7FFu); }

TEST(GpuStats, CommandsAreCountedByCategoryAndOpcode) {
    install();
    // The rows hold 3 + 3 + 4 + 5 + 4 + 4 + 3 + 5 = 31 words, which is the total checked below:
    // parameter words count there, but not as commands of a category. Of the last row only E1h and
    // E6h count as environment commands; E0h, E7h and FFh enter no category, though FFh still has
    // its own opcode count.
    gp0({0x00000000u, 0x01000000u, 0x1E000000u,             // no-ops: 00h and 01h only
         0x02000000u, 0u, 0x00010010u,                      // fill
         0x20000000u, V(0, 0), V(1, 0), V(0, 1),            // draw
         0x28000000u, V(0, 0), V(1, 0), V(0, 1), V(1, 1),   // draw
         0x48000000u, V(0, 0), V(1, 1), 0x55555555u,        // polyline: draw
         0x80000000u, 0u, 0u, 0x00010001u,                  // copy
         0xC0000000u, 0u, 0x00010001u,                      // read: copy
         0xE1000000u, 0xE6000000u, 0xE0000000u, 0xE7000000u, 0xFF000000u});
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ((std::vector<uint64_t>{nop, fill, draw, env, copy}), (std::vector<uint64_t>{2, 1, 3, 2, 2}));
    EXPECT_EQ(gpu_get_gp0_count(), 31u);
    EXPECT_EQ(gpu_get_opcode_count(0x28), 1u);
    EXPECT_EQ(gpu_get_opcode_count(0x128), 1u) << "the opcode is taken modulo 256";
    EXPECT_EQ(gpu_get_opcode_count(0x48), 1u);
    EXPECT_EQ(gpu_get_opcode_count(0xFF), 1u);
    EXPECT_EQ(gpu_get_opcode_count(0x30), 0u);
}

TEST(GpuStats, UploadHistoryKeepsTheFirst128Uploads) {
    install();
    // Each upload is a single pixel at x = i with i in its data word, so an entry shows which
    // upload it came from. The 129th, i = 128, finds the history full and is dropped, leaving i =
    // 127 as the last entry.
    for (uint32_t i = 0; i < 129; i++) gp0({0xA0000000u, i, 0x00010001u, 0xAB000000u | i});
    EXPECT_EQ(gpu_get_a0_count(), 128);
    uint32_t x, y, w, h, word0, word1, words;
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &word0, &word1, &words), 1);
    EXPECT_EQ((std::vector<uint32_t>{x, y, w, h, word0, word1, words}),
              (std::vector<uint32_t>{127, 0, 1, 1, 0xAB00007Fu, 0, 1}))
        << "a one-word upload stores one data word and a count of 1";
    // A marker value that no upload here used as x, so a write by a refused lookup would show.
    x = 0xDEAD;
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &word0, &word1, &words), 0);
    EXPECT_EQ(gpu_get_a0_history(-1, &x, &y, &w, &h, &word0, &word1, &words), 0);
    EXPECT_EQ(x, 0xDEADu) << "nothing is written for an entry not held";
    uint32_t r18, a0, a1, frame;
    EXPECT_EQ(gpu_get_a0_src(128, &r18, &a0, &a1, &frame), 0);
}

TEST(GpuStats, UploadHistoryRecordsTheFirstFourWordsAndTheGuestContext) {
    KeepDebugContext keep;
    install();
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    // The stack sits 16 bytes below the top of 2 MiB of RAM: the words past
    // the end of RAM read as 0.
    cpu.gpr[29] = 0x801FFFF0u;
    cpu.gpr[31] = 0x80010000u;
    // Each of these registers holds its own number, so a mix-up between r17, r18, a0 and a1 would
    // show in the recorded values.
    cpu.gpr[17] = 17;
    cpu.gpr[18] = 18;
    cpu.gpr[4] = 4;
    cpu.gpr[5] = 5;
    const uint32_t stack[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    // 0x1FFFF0 is the RAM offset of the stack pointer 0x801FFFF0. The four words fill exactly the
    // last 16 bytes of RAM.
    std::memcpy(memory_get_ram_ptr() + 0x1FFFF0u, stack, sizeof stack);
    debug_cpu_ptr = &cpu;
    g_debug_current_func_addr = 0x80012345u;
    // Needs more than 32 bits on purpose: the history returns a 32-bit frame, so 0x100000007 is
    // read back as 7.
    s_frame_count = 0x100000007ull;

    gp0({0xA0000000u, 0x00200010u, 0x00010006u, 1, 2, 3});   // 6 x 1: three words
    gp0({0xA0000000u, 0u, 0x00020005u, 1, 2, 3, 4, 5});      // 5 x 2: five words
    // The third upload runs with no CPU to read registers from. The entries already recorded must
    // keep their values.
    debug_cpu_ptr = nullptr;
    gp0({0xA0000000u, 0u, 0x00010001u, 9});

    uint32_t x, y, w, h, word0, word1, words;
    ASSERT_EQ(gpu_get_a0_history(1, &x, &y, &w, &h, &word0, &word1, &words), 1);
    EXPECT_EQ((std::vector<uint32_t>{x, y, w, h, word0, word1, words}), (std::vector<uint32_t>{0, 0, 5, 2, 1, 2, 5}));
    uint32_t func, sp, ra, r17;
    uint64_t words64[5];
    ASSERT_EQ(gpu_get_a0_extra(0, &func, &sp, &ra, &r17, words64), 1);
    EXPECT_EQ((std::vector<uint32_t>{func, sp, ra, r17}), (std::vector<uint32_t>{0x80012345u, 0x801FFFF0u, 0x80010000u, 17}));
    // Each 64-bit value joins two stack words with the lower address in the low half, so
    // 0x11111111 and 0x22222222 give 0x2222222211111111. The first two values use up the 16 bytes
    // left in RAM.
    EXPECT_EQ((std::vector<uint64_t>(words64, words64 + 5)),
              (std::vector<uint64_t>{0x2222222211111111ull, 0x4444444433333333ull, 0, 0, 0}));
    uint32_t r18, a0, a1, frame;
    ASSERT_EQ(gpu_get_a0_src(0, &r18, &a0, &a1, &frame), 1);
    EXPECT_EQ((std::vector<uint32_t>{r18, a0, a1, frame}), (std::vector<uint32_t>{18, 4, 5, 7}));
    ASSERT_EQ(gpu_get_a0_src(2, &r18, &a0, &a1, &frame), 1);
    ASSERT_EQ(gpu_get_a0_extra(2, &func, &sp, &ra, &r17, words64), 1);
    // The function address and frame are left out of this comparison, since their globals are
    // still set and do not depend on the CPU pointer.
    EXPECT_EQ((std::vector<uint32_t>{sp, ra, r17, r18, a0, a1}), (std::vector<uint32_t>(6, 0)))
        << "without a CPU context the registers stay 0";
}

TEST(GpuStats, ReadHistoryIsARingOf256) {
    install();
    // The x of each read is its number, and 300 - 256 = 44 reads are overwritten. Index 0 is
    // therefore the oldest read still held, x = 44, and index 255 the newest, x = 299. The total
    // goes on counting past the ring size.
    for (uint32_t i = 0; i < 300; i++) gp0({0xC0000000u, i, 0x00010002u});
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256u);
    uint32_t x, y, w, h, func, sp, r17, word0, word1, words;
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &sp, &r17, &word0, &word1, &words), 1);
    EXPECT_EQ(x, 44u) << "entry 0 is the 45th read";
    ASSERT_EQ(gpu_get_c0_history(255, &x, &y, &w, &h, &func, &sp, &r17, &word0, &word1, &words), 1);
    EXPECT_EQ(x, 299u);
    EXPECT_EQ(gpu_get_c0_history(256, &x, &y, &w, &h, &func, &sp, &r17, &word0, &word1, &words), 0);
    EXPECT_EQ(gpu_get_c0_frame(256), 0);
}

TEST(GpuStats, ReadHistoryTakesTheWordsGpureadReturns) {
    KeepDebugContext keep;
    install();
    s_frame_count = 3;
    // 10 x 1 pixels: five words.
    for (int i = 0; i < 10; i++) g_vram[i] = static_cast<uint16_t>(0x100 + i);
    // Size word 0x0001000A is 10 wide and 1 high. Two 16-bit pixels go into each word, the first
    // in the low half, so pixels 0x100 and 0x101 are read as 0x01010100.
    gp0({0xC0000000u, 0u, 0x0001000Au});
    // The history entry fills while GPUREAD is drained, not when the command arrives. The extra
    // read must leave its word count at 5.
    for (int i = 0; i < 6; i++) gpu_read_gpuread(); // the sixth is past the end
    EXPECT_EQ(gpu_get_c0_count(), 1u);
    uint32_t x, y, w, h, func, sp, r17, word0, word1, words;
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &sp, &r17, &word0, &word1, &words), 1);
    EXPECT_EQ((std::vector<uint32_t>{w, h, word0, word1, words}),
              (std::vector<uint32_t>{10, 1, 0x01010100u, 0x01030102u, 5}));
    EXPECT_EQ(gpu_get_c0_frame(0), 3);
}

TEST(GpuStats, ShadedQuadCaptureTakesCulledSurvivorsWhileArmed) {
    install();
    // Opens the drawing area to all of VRAM, 0,0 to 1023,511, and sets a drawing offset of x + 1,
    // y + 2. The offset lets the case tell whether captured coordinates are taken before or after
    // it is added.
    gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u | 2u << 11 | 1u});
    // The first colour shares the command word, and the other three each precede their vertex,
    // giving colours 1 to 4 in vertex order.
    const auto quad = [](int x) {
        gp0({0x38000001u, V(x, 0), 0x00000002u, V(x + 8, 0), 0x00000003u, V(x, 8), 0x00000004u, V(x + 8, 8)});
    };
    // Drawn before arming, so it must not appear in the capture.
    quad(0);
    gpu_arm_shaded_quad_capture();
    quad(10);
    quad(-100); // wholly left of the drawing area
    // With the quad at 10 this makes 41 visible quads, more than the 32 the capture holds; the
    // surplus is dropped and the first ones stay.
    for (int i = 0; i < 40; i++) quad(20);
    const GpuShadedQuadCapture *cap = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&cap), 32);
    // The quad at 10 spans x 10 to 18 and y 0 to 8; with the offset added that is 11 to 19 and 2
    // to 10.
    EXPECT_EQ((std::vector<int>(cap[0].x, cap[0].x + 4)), (std::vector<int>{11, 19, 11, 19}));
    EXPECT_EQ((std::vector<int>(cap[0].y, cap[0].y + 4)), (std::vector<int>{2, 2, 10, 10}));
    EXPECT_EQ((std::vector<uint32_t>(cap[0].color, cap[0].color + 4)), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(cap[1].x[0], 21) << "the culled quad is not captured";
    quad(30);
    EXPECT_EQ(gpu_get_shaded_quad_capture(&cap), 32) << "reading disarms";
    // Arming again also empties the capture, so the 32 old quads are gone.
    gpu_arm_shaded_quad_capture();
    EXPECT_EQ(gpu_get_shaded_quad_capture(&cap), 0);
}

TEST(GpuStats, TraceRingIsEmptyButAnswers) {
    gpu_gp0_ring_set_frozen(1);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(0, nullptr, 0), 0);
    // Starting from 5 shows that the span call really writes 0 to both outputs. The call with null
    // pointers further down must be accepted too.
    int first = 5, last = 5;
    gpu_gp0_ring_frame_span(&first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    gpu_gp0_ring_frame_span(nullptr, nullptr);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0) << "the software backend has no texture banks";
}

} // namespace
