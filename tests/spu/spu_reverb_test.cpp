// The reverb on a synthetic impulse, with expected values worked through
// the reflection, comb and all-pass formulas by hand, and the work-area
// addressing with its cursor wrap and IRQ probes.
#include "spu_test_util.h"

using namespace spu_test;

namespace {

constexpr uint32_t kRev = 0x1F801DC0u;
enum {
    dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
    mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME,
    mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF,
    mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};
uint32_t rev(int reg) { return kRev + 2u * reg; }

class SpuReverbTest : public SpuTest {};

} // namespace

TEST_F(SpuReverbTest, impulse_through_reflection_comb_and_all_pass_matches_the_formulas) {
    w(kmBase, 0x8000); // work area 0x40000-0x7FFFF, cursor at its start
    w(rev(vLIN), 0x4000);
    w(rev(vRIN), 0x4000);
    w(rev(vIIR), 0x4000);
    w(rev(vCOMB1), 0x4000);
    w(rev(vAPF2), 0x2000);
    w(rev(dAPF2), 1);
    const struct { int reg; uint16_t v; } addrs[] = {
        {mLSAME, 0x10}, {mLCOMB1, 0x10}, {mLDIFF, 0x20}, {mLAPF1, 0x30}, {mLAPF2, 0x40},
        {mRSAME, 0x50}, {mRCOMB1, 0x50}, {mRDIFF, 0x60}, {mRAPF1, 0x70}, {mRAPF2, 0x80},
    };
    for (const auto &a : addrs) w(rev(a.reg), a.v);
    w(0x1F801D84u, 0x4000); // vLOUT
    w(0x1F801D86u, 0x4000); // vROUT
    // CD volume -32768 makes the impulse -16384 in both dry and wet sums;
    // main volume -32768 negates the output back.
    w(kCdVolL, 0x8000);
    w(kMainVolL, 0x4000);
    w(kMainVolR, 0x4000);
    std::vector<int16_t> cd(2 * 10, 0);
    cd[0] = 16384;
    spu_cd_audio_push(cd.data(), 10);
    w(kSpucnt, kEnable | kCdEnable | kCdReverb | kReverbEnable);
    to_frame(10);
    std::vector<int16_t> out = pop_all();
    ASSERT_EQ(out.size(), 20u);

    // Step 1 (frame 2), input (0 + -16384) >> 1 = -8192, Lin = -4096:
    //   mLSAME, mLDIFF <- 0 + 0.5 * (Lin - 0) = -2048
    //   Lc = 0.5 * [mLCOMB1] = -1024; vAPF1 = 0: L1 = -1024 -> mLAPF1, La = -1024
    //   L2 = La - 0.25 * [mLAPF2 - 8] = -1024 -> mLAPF2; Lb = 0.25 * L2 + 0 = -256
    //   out = 0.5 * Lb = -128, frame 2 hears (0 + -128) / 2.
    // Steps 2-4 halve it through the IIR: mLSAME(n) = a + 0.5 * (0 - a),
    // outputs -64, -32, -16. Step 5 (frame 10) reaches the all-pass 2
    // delay: [mLAPF2 - 8] = -1024 from step 1, so L2 = -64 + 256 = 192 and
    // Lb = 48 - 1024 = -976, out = -488, frame 10 hears (-16 + -488) / 2.
    const int16_t left[10] = {16384, 64, 128, 96, 64, 48, 32, 24, 16, 252};
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(out[2 * f], left[f]) << "frame " << f + 1;
        EXPECT_EQ(out[2 * f + 1], 0) << "frame " << f + 1;
    }
    const struct { uint32_t addr; int16_t v; } area[] = {
        {0x40080, -2048}, {0x40082, -1024}, {0x40084, -512}, {0x40088, -128},
        {0x40100, -2048}, {0x40102, -1024},
        {0x40180, -1024}, {0x40182, -512}, {0x40188, -64},
        {0x40200, -1024}, {0x40208, 192},
        {0x40280, 0}, {0x40380, 0},
    };
    for (const auto &a : area) EXPECT_EQ(ram16(a.addr), a.v) << std::hex << a.addr;
}

TEST_F(SpuReverbTest, same_side_reflection_before_the_cursor_wraps_to_the_end_of_the_area) {
    // mLSAME = 0 at the cursor: [mLSAME - 2] is the area's last sample, and
    // with vIIR = 0 the reflection stores it unchanged at the cursor.
    w(kmBase, 0x8000);
    spu_get_ram()[0x7FFFE] = 0x34;
    spu_get_ram()[0x7FFFF] = 0x12;
    w(rev(mRSAME), 0x100);
    w(rev(mLDIFF), 0x200);
    w(rev(mRDIFF), 0x300);
    w(rev(mLAPF1), 0x400);
    w(rev(mRAPF1), 0x500);
    w(rev(mLAPF2), 0x600);
    w(rev(mRAPF2), 0x700);
    w(kSpucnt, kEnable | kReverbEnable);
    to_frame(2);
    EXPECT_EQ(ram16(0x40000), 0x1234);
}

TEST_F(SpuReverbTest, silent_output_volumes_still_write_the_work_area) {
    w(kmBase, 0x8000);
    w(rev(vLIN), 0x4000);
    w(rev(vIIR), 0x4000);
    w(rev(mLSAME), 0x10);
    w(kCdVolL, 0x8000);
    std::vector<int16_t> cd(2 * 2, 0);
    cd[0] = 16384;
    spu_cd_audio_push(cd.data(), 2);
    w(kSpucnt, kEnable | kCdReverb | kCdEnable | kReverbEnable);
    to_frame(2);
    EXPECT_EQ(ram16(0x40080), -2048);
    for (int16_t s : pop_all()) EXPECT_EQ(s, 0); // main volume 0, vLOUT 0
}

TEST_F(SpuReverbTest, disabled_reverb_reads_without_writing_and_its_cursor_wraps_past_the_irq) {
    // All address registers 0: each step reads at the cursor and 2 bytes
    // before it. Unit 0x8000 (0x40000-0x40007) is read by steps 1-5, then
    // again when the cursor wraps from 0x7FFFE to 0x40000: step 131073.
    w(kmBase, 0x8000);
    w(rev(vLIN), 0x4000);
    w(kCdVolL, 0x4000);
    w(kIrqAddr, 0x8000);
    w(kXferAddr, 0x100);
    std::vector<int16_t> cd(2 * 100, 12000);
    spu_cd_audio_push(cd.data(), 100);
    w(kSpucnt, kEnable | kIrqEnable | kCdEnable | kCdReverb);
    to_frame(1);
    EXPECT_EQ(r(kSpustat) & 0x40, 0);
    to_frame(2);
    EXPECT_EQ(r(kSpustat) & 0x40, 0x40);
    to_frame(20);
    w(kSpucnt, kEnable | kCdEnable | kCdReverb);
    w(kSpucnt, kEnable | kIrqEnable | kCdEnable | kCdReverb);
    memory_set_i_stat(0);
    to_frame(2 * 131073 - 1);
    EXPECT_EQ(r(kSpustat) & 0x40, 0);
    to_frame(2 * 131073);
    EXPECT_EQ(r(kSpustat) & 0x40, 0x40);
    EXPECT_NE(memory_get_i_stat() & (1u << 9), 0u);
    const uint8_t *m = spu_get_ram();
    for (uint32_t a = 0x40000; a < 0x80000; ++a) ASSERT_EQ(m[a], 0) << std::hex << a;
}

TEST_F(SpuReverbTest, every_tap_and_cross_feed_shapes_a_stereo_impulse_as_the_formulas_do) {
    // Every register is nonzero and each delay line reads back what another
    // line wrote a few steps earlier, so a swapped side, a wrong source
    // register or a missed sign changes the tail. The expected frames come
    // from a separate model of the step formulas and the half-rate framing
    // (written in another language from the rules, not from this code).
    w(kmBase, 0x8000);
    const struct { int reg; uint16_t v; } regs[] = {
        {dAPF1, 1}, {dAPF2, 2}, {vIIR, 0x5000}, {vWALL, 0x6000},
        {vCOMB1, 0x4000}, {vCOMB2, 0xE000}, {vCOMB3, 0x3000}, {vCOMB4, 0x1000},
        {vAPF1, 0x3000}, {vAPF2, 0xD000}, {vLIN, 0x7000}, {vRIN, 0x5000},
        {mLSAME, 0x20}, {mRSAME, 0x30}, {mLDIFF, 0x40}, {mRDIFF, 0x50},
        {mLCOMB1, 0x1F}, {mLCOMB2, 0x3F}, {mLCOMB3, 0x2E}, {mLCOMB4, 0x4E},
        {mRCOMB1, 0x2F}, {mRCOMB2, 0x4F}, {mRCOMB3, 0x1E}, {mRCOMB4, 0x3E},
        {dLSAME, 0x1F}, {dRSAME, 0x2F}, {dLDIFF, 0x3F}, {dRDIFF, 0x4F},
        {mLAPF1, 0x60}, {mRAPF1, 0x70}, {mLAPF2, 0x80}, {mRAPF2, 0x90},
    };
    for (const auto &g : regs) w(rev(g.reg), g.v);
    w(0x1F801D84u, 0x6000); // vLOUT
    w(0x1F801D86u, 0x5800); // vROUT
    mix_volumes(0x8000, 0x8000, 0x4000, 0x4000);
    std::vector<int16_t> cd(2 * 48, 0);
    cd[0] = 16384;          // frame 1 left
    cd[2 * 2 + 1] = -12000; // frame 3 right
    cd[2 * 3] = 8000;       // frame 4 left
    spu_cd_audio_push(cd.data(), 48);
    w(kSpucnt, kEnable | kCdEnable | kCdReverb | kReverbEnable);
    to_frame(48);
    std::vector<int16_t> out = pop_all();
    ASSERT_EQ(out.size(), 96u);
    const int16_t left[48] = {
        16384, 0, 0, 8000, 0, 0, 0, 0, 0, -58, -117, -109, -102, -70, -38, -26,
        -14, -200, -387, -332, -278, -214, -151, -112, -74, -21, 31, 104, 176, 61, -54, -61,
        -69, 335, 739, 625, 511, 399, 287, 207, 126, 352, 578, 363, 148, 208, 268, 217};
    const int16_t right[48] = {
        0, 0, -12000, 0, 0, 0, 0, 0, 0, 0, 0, 29, 58, 40, 22, 16,
        9, -76, -162, -51, 60, 60, 59, 48, 36, -200, -437, -418, -400, -238, -77, -38,
        1, 163, 324, 39, -246, -241, -236, -185, -134, 381, 895, 683, 470, 233, -5, -37};
    for (int f = 0; f < 48; ++f) {
        EXPECT_EQ(out[2 * f], left[f]) << "left, frame " << f + 1;
        EXPECT_EQ(out[2 * f + 1], right[f]) << "right, frame " << f + 1;
    }
}
