// The guest-visible register window: stored and derived registers, volume
// sweeps, key on/off, the transfer port and DMA words, and the IRQ
// comparator with its timing against guest cycles.
#include "spu_test_util.h"
#include "support/test_support.h"

using namespace spu_test;

namespace {

class SpuRegTest : public SpuTest {
protected:
    bool irq_seen() { return (memory_get_i_stat() & (1u << 9)) != 0; }
};

} // namespace

TEST_F(SpuRegTest, fixed_volume_bit_14_is_the_sign) {
    w(voice_reg(0, VOL_L), 0x4000);
    w(voice_reg(1, VOL_L), 0x3FFF);
    EXPECT_EQ(r(voice_reg(0, VOL_L)), 0x4000);  // stored value reads back
    EXPECT_EQ(r(0x1F801E00u), 0x8000);          // current volume -32768
    EXPECT_EQ(r(0x1F801E04u), 0x7FFE);          // voice 1 left
    w(kMainVolL, 0x4000);
    EXPECT_EQ(r(0x1F801DB8u), 0x8000);
}

TEST_F(SpuRegTest, main_volume_sweeps_follow_the_rate_table) {
    struct Case {
        const char *name;
        uint16_t fixed_before; // written first to set the starting level
        uint16_t sweep;
        int frame;
        uint16_t level;
    } cases[] = {
        {"linear increase 0x20", 0, 0x8020, 1, 56},
        {"linear increase, two frames", 0, 0x8020, 2, 112},
        {"negative phase stores the level negated", 0, 0x9020, 2, static_cast<uint16_t>(-112)},
        {"linear decrease from 0x4000", 0x2000, 0xA020, 1, 16320},
        {"exponential decrease scales the step", 0x2000, 0xE020, 1, 16352},
        {"exponential increase below 0x6000 is linear", 0x1800, 0xC020, 1, 12288 + 56},
        {"exponential increase above 0x5FFF quarters the step", 0x3000, 0xC020, 1, 24576 + 14},
        {"a negative start counts as 0 for an increase", 0x4000, 0x8020, 1, 56},
        {"rate 0x7F never steps", 0x1000, 0x807F, 100, 0x2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        w(kSpucnt, kEnable);
        w(kMainVolL, c.fixed_before);
        w(kMainVolL, c.sweep); // keeps the level as the sweep's start
        to_frame(c.frame);
        EXPECT_EQ(r(kMainVolL), c.level);
        EXPECT_EQ(r(0x1F801DB8u), c.level);
    }
}

TEST_F(SpuRegTest, sweep_write_restarts_the_step_counter) {
    // Rate 0x30 steps every second frame; a rewrite after one frame resets
    // the counter, so the step comes two frames after the rewrite.
    w(kSpucnt, kEnable);
    w(kMainVolL, 0x8030);
    to_frame(1);
    EXPECT_EQ(r(kMainVolL), 0);
    w(kMainVolL, 0x8030);
    to_frame(2);
    EXPECT_EQ(r(kMainVolL), 0);
    to_frame(3);
    EXPECT_EQ(r(kMainVolL), 7);
}

TEST_F(SpuRegTest, voice_volume_sweeps_only_while_the_voice_stage_runs) {
    w(kSpucnt, kEnable);
    w(voice_reg(2, VOL_R), 0x8020);
    to_frame(5);
    EXPECT_EQ(r(voice_reg(2, VOL_R)), 0); // no voice has anything to do
    w(voice_reg(2, PITCH), 0x1000);       // a free-running voice wakes the stage
    to_frame(6);
    EXPECT_EQ(r(voice_reg(2, VOL_R)), 56);
    EXPECT_EQ(r(0x1F801E0Au), 56);
}

TEST_F(SpuRegTest, derived_registers_and_window_edges) {
    w(kIrqAddr, 0x1234); // away from the transfer address
    w(kSpucnt, 0x003F | kIrqEnable);
    EXPECT_EQ(r(kSpustat), 0x003F | 0x0080); // bits 0-5, bit 5 mirrored into 7
    w(kSpustat, 0xFFFF);
    EXPECT_EQ(r(kSpustat), 0x00BF);          // stored only
    w(0x1F801D90u, 0x1234);                  // PMON: stored only
    EXPECT_EQ(r(0x1F801D90u), 0x1234);
    w(0x1F801E00u, 0x1111);                  // above the writable window: ignored
    EXPECT_EQ(r(0x1F801E00u), 0);
    EXPECT_EQ(r(0x1F801E60u), 0);
    EXPECT_EQ(r(0x1F801BFEu), 0);
    w(voice_reg(3, ENV), 0x1234);            // reads the envelope, not the store
    EXPECT_EQ(r(voice_reg(3, ENV)), 0);
}

TEST_F(SpuRegTest, capture_half_shows_in_spustat_bit_11) {
    w(kSpucnt, kEnable);
    to_frame(256); // capture_pos = 0x200 after 256 frames
    EXPECT_EQ(r(kSpustat) & 0x800, 0x800);
    to_frame(512);
    EXPECT_EQ(r(kSpustat) & 0x800, 0);
}

TEST_F(SpuRegTest, key_on_clears_endx_and_koff_of_a_stopped_voice_does_nothing) {
    spu_get_ram()[0x1001] = 1; // loop end flag on the first block
    w(kSpucnt, kEnable);
    w(voice_reg(5, START), 0x1000 / 8);
    w(voice_reg(5, PITCH), 0x1000);
    w(kKonLo, 1u << 5);
    to_frame(1);
    EXPECT_EQ(r(kEndxLo), 1u << 5);
    w(kKonLo, 1u << 5);
    EXPECT_EQ(r(kEndxLo), 0);
    SpuEvent on;
    spu_event_get(&on, 1);
    EXPECT_EQ(on.kind, (5 << 8) | SPU_EVENT_KEY_ON);
    EXPECT_EQ(on.value, 0x1000u);
    EXPECT_EQ(on.pitch, 0x1000);

    w(kKoffLo, 1u << 6); // voice 6 never sounded
    EXPECT_EQ(spu_event_total(), 2u);
    w(kKoffLo, 1u << 5);
    EXPECT_EQ(spu_event_total(), 3u);
}

TEST_F(SpuRegTest, endx_high_returns_bits_16_to_23_only) {
    w(kSpucnt, kEnable);
    for (int v = 16; v < 24; ++v) {
        spu_get_ram()[0x2001 + 16 * v] = 1;
        w(voice_reg(v, START), (0x2000 + 16 * v) / 8);
    }
    w(0x1F801D8Au, 0x00FF);
    to_frame(1);
    EXPECT_EQ(r(kEndxHi), 0x00FF);
    EXPECT_EQ(r(0x1F801D8Au), 0x00FF);
    w(0x1F801D8Au, 0xFF00); // bits 24-31 name no voice
    EXPECT_EQ(r(kEndxHi), 0x00FF);
}

TEST_F(SpuRegTest, transfer_port_and_dma_words_store_little_endian_and_advance) {
    w(kXferAddr, 0x100);
    w(kXferData, 0xBEEF);
    spu_dma_write(0x11223344u);
    const uint8_t *m = spu_get_ram();
    const uint8_t expect[6] = {0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[0x800 + i], expect[i]) << i;
    w(kXferAddr, 0x100);
    EXPECT_EQ(spu_dma_read(), 0x3344BEEFu);
    EXPECT_EQ(spu_dma_read(), 0x00001122u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRegTest, dma_word_straddling_the_end_of_sound_ram_is_dropped) {
    w(kXferAddr, 0xFFFF); // 0x7FFF8
    for (int i = 0; i < 3; ++i) w(kXferData, 0xAAAA);
    spu_dma_write(0x55555555u); // at 0x7FFFE: dropped
    spu_dma_write(0x01020304u); // continues at 0x00002
    const uint8_t *m = spu_get_ram();
    EXPECT_EQ(m[0x7FFFE], 0);
    EXPECT_EQ(m[0x7FFFF], 0);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[2], 0x04);
    EXPECT_EQ(m[5], 0x01);
    w(kXferAddr, 0xFFFF);
    for (int i = 0; i < 3; ++i) w(kXferData, 0xAAAA);
    EXPECT_EQ(spu_dma_read(), 0u); // would cross the end: reads 0
    EXPECT_EQ(spu_dma_read(), 0x01020304u);
}

TEST_F(SpuRegTest, irq_on_transfer_address_fires_once_until_the_guest_acknowledges) {
    w(kIrqAddr, 0x0200);
    w(kSpucnt, kIrqEnable);
    w(kXferAddr, 0x0200); // the comparator sees the new transfer address at once
    EXPECT_TRUE(irq_seen());
    EXPECT_EQ(r(kSpustat) & 0x40, 0x40);
    SpuEvent e;
    ASSERT_EQ(spu_event_get(&e, 1), 1u);
    EXPECT_EQ(e.kind, 0xFF05);
    EXPECT_EQ(e.value, 0x1000u);
    EXPECT_EQ(e.pitch, 0);
    EXPECT_EQ(e.adsr, 0u);
    EXPECT_EQ(e.vol_l | e.vol_r, 0);

    memory_set_i_stat(0);
    w(kXferAddr, 0x0200);
    w(kXferData, 0); // further matches while the latch is set raise nothing
    EXPECT_FALSE(irq_seen());
    EXPECT_EQ(spu_event_total(), 1u);

    w(kSpucnt, 0); // acknowledge
    EXPECT_EQ(r(kSpustat) & 0x40, 0);
    w(kXferAddr, 0x0200);
    EXPECT_FALSE(irq_seen()); // bit 6 clear: no comparison
    w(kSpucnt, kIrqEnable);   // enabling compares the transfer address again
    EXPECT_TRUE(irq_seen());
}

TEST_F(SpuRegTest, irq_on_dma_words_matches_any_byte_of_the_word) {
    w(kIrqAddr, 0x0201); // bytes 0x1008-0x100F
    w(kSpucnt, kIrqEnable);
    w(kXferAddr, 0x0200);
    spu_dma_write(0);
    EXPECT_FALSE(irq_seen());
    spu_dma_write(0); // 0x1004-0x1007
    EXPECT_FALSE(irq_seen());
    spu_dma_write(0); // 0x1008
    EXPECT_TRUE(irq_seen());
}

TEST_F(SpuRegTest, irq_probe_fires_in_the_frame_that_touches_the_address) {
    // Voice 0 plays from 0x1000 at one sample a frame: block 1 is fetched in
    // frame 29. Capture writes voice 1 at 0x800 + 2(f-1) and CD left at
    // 2(f-1). The reverb cursor is parked in an 8-byte area at the top.
    struct Case {
        const char *name;
        uint16_t irq_unit;
        uint64_t frame;
    } cases[] = {
        {"voice block fetch", 0x1010 / 8, 29},
        {"voice first block at key-on", 0x1000 / 8, 1},
        {"voice-1 capture", (0x800 + 0x20) / 8, 17},
        {"CD-left capture", 0x40 / 8, 33},
        {"voice-3 capture wraps with the buffer", 0xC00 / 8, 513},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        w(kmBase, 0xFFFF);
        w(voice_reg(0, START), 0x1000 / 8);
        w(voice_reg(0, PITCH), 0x1000);
        w(kIrqAddr, c.irq_unit);
        w(kSpucnt, kEnable | kIrqEnable);
        w(kKonLo, 1);
        if (c.frame == 513) {
            to_frame(4); // frames 1-4 write unit 0x180; acknowledge after them
            ASSERT_TRUE(irq_seen());
            w(kSpucnt, kEnable);
            w(kSpucnt, kEnable | kIrqEnable);
            memory_set_i_stat(0);
        }
        g_psx_clock.cycle_count = c.frame * 768 - 1;
        spu_catch_up();
        EXPECT_FALSE(irq_seen()) << "one cycle early";
        g_psx_clock.cycle_count += 1;
        EXPECT_EQ(r(kSpustat) & 0x40, 0x40);
        EXPECT_TRUE(irq_seen());
    }
}

TEST_F(SpuRegTest, register_writes_are_traced_with_address_and_value) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    audio_trace_init();
    w(0x1F801D80u, 0x3FFF);
    w(0x1F801E00u, 1); // outside the window: not traced
    AudioTraceEvent e[2];
    ASSERT_EQ(audio_trace_events_get(e, 2), 1u);
    EXPECT_EQ(e[0].type, 1);
    EXPECT_EQ(e[0].a, 0x1F801D80u);
    EXPECT_EQ(e[0].b, 0x3FFFu);
}

TEST_F(SpuRegTest, ctrl_read_does_not_catch_up) {
    w(kSpucnt, kEnable);
    g_psx_clock.cycle_count = 768 * 10;
    EXPECT_EQ(spu_ctrl_read(), kEnable);
    EXPECT_EQ(spu_output_available(), 0u);
    r(kSpucnt);
    EXPECT_EQ(spu_output_available(), 10u);
}
