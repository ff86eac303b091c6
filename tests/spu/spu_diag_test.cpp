// The SPU's read-only views: they show the last rendered frame without
// catching the mixer up, bound their copies, and leave records of voices
// that do not exist all zero.
#include "spu_test_util.h"

#include "spu/spu_diag.h"

using namespace spu_test;

namespace {

using SpuDiag = SpuTest;

TEST_F(SpuDiag, ViewsShowTheLastRenderedFrameAndBoundTheirCopies) {
    upload(0x2000, adpcm_block(0x04, 0x07, std::vector<int>(28, 3)));
    mix_volumes(0, 0, 0x3FFF, 0xC000);
    w(voice_reg(2, VOL_L), 0x3000);
    w(voice_reg(2, VOL_R), 0x8000); // sweeping
    w(voice_reg(2, PITCH), 0x0800);
    w(voice_reg(2, START), 0x2000 / 8);
    w(voice_reg(2, ADSR_LO), 0x00FF);
    w(voice_reg(2, ADSR_HI), 0x1FC0);
    w(kSpucnt, kEnable | kReverbEnable);
    w(kKonLo, 1u << 2);
    frames(10);

    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.active_mask, 1u << 2);
    EXPECT_EQ(info.key_on_count, 1u);
    EXPECT_EQ(info.main_vol_l, 0x3FFF) << "a fixed volume's 15 bits";
    EXPECT_EQ(info.render_frames, 10u);

    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.kon_latch, 1u << 2);
    EXPECT_EQ(g.sweep_r_mask, 1u << 2);
    EXPECT_EQ(g.sweep_l_mask, 0u);
    EXPECT_EQ(g.main_sweep, 2u);
    EXPECT_EQ(g.irq_state, 1u << 16) << "SPUCNT bit 7 in bit 16";

    SpuVoiceDebug v;
    ASSERT_EQ(spu_get_voice_state(2, &v), &v);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.pitch, 0x0800);
    EXPECT_EQ(v.cur_vol_l, 0x6000) << "a fixed volume doubled";
    EXPECT_EQ(v.env_pitch >> 16, r(voice_reg(2, ENV)));
    SpuVoiceDebug none;
    ASSERT_EQ(spu_get_voice_state(30, &none), &none);
    EXPECT_EQ(none.active, 0);
    EXPECT_EQ(none.cur_addr, 0u);
    EXPECT_EQ(spu_get_voice_state(2, nullptr), nullptr);

    // Guest time moves on, the views do not: nothing is rendered for them.
    g_psx_clock.cycle_count += 100 * SPU_CYCLES_PER_FRAME;
    spu_debug_info(&info);
    spu_get_global_state(&g);
    spu_get_voice_state(2, &v);
    EXPECT_EQ(info.render_frames, 10u);

    uint8_t buf[100];
    EXPECT_EQ(spu_ram_peek(0x7FFF0, buf, 100), 16u);
    EXPECT_EQ(spu_ram_peek(0x2000, buf, 16), 16u);
    EXPECT_EQ(buf[0], 0x04);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 1), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 1), 0u);
}

} // namespace
