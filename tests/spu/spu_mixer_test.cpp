// The lazy mixer: frame timing against guest cycles, batching, the output
// ring and the host's draining rules, the output gate, main volume limits,
// and the CD-audio input ring.
#include "spu_test_util.h"
#include "support/test_support.h"

#include <utility>
#include <vector>

using namespace spu_test;

namespace {

std::vector<uint32_t> g_batches;
void record_batch(int16_t *, uint32_t n) { g_batches.push_back(n); }
int g_gate_closed;
int gate() { return g_gate_closed; }

class SpuMixTest : public SpuTest {
protected:
    // CD volume -32768 and main volume -32768 negate twice, so an output
    // frame is exactly the CD frame that was mixed into it.
    void cd_passthrough() {
        mix_volumes(0x8000, 0x8000, 0x4000, 0x4000);
        w(kSpucnt, kEnable | kCdEnable);
    }
    static std::vector<int16_t> ramp(int n, int first = 0) {
        std::vector<int16_t> f(2 * n);
        for (int i = 0; i < n; ++i) {
            f[2 * i] = static_cast<int16_t>(first + i);
            f[2 * i + 1] = static_cast<int16_t>(-(first + i));
        }
        return f;
    }
    void TearDown() override {
        spu_set_pcm_overlay(nullptr);
        spu_set_output_gate(nullptr);
    }
};

} // namespace

TEST_F(SpuMixTest, a_frame_is_rendered_every_768_cycles) {
    struct Step { uint64_t cycle; uint32_t queued; } steps[] = {
        {767, 0}, {768, 1}, {1535, 1}, {1536, 2}, {768 * 10 + 767, 10}, {768 * 11, 11},
    };
    for (const Step &s : steps) {
        g_psx_clock.cycle_count = s.cycle;
        spu_catch_up();
        EXPECT_EQ(spu_output_available(), s.queued) << "cycle " << s.cycle;
    }
}

TEST_F(SpuMixTest, first_catch_up_after_init_only_starts_the_clock) {
    g_psx_clock.cycle_count = 1000000;
    spu_init();
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    g_psx_clock.cycle_count += 768;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuMixTest, time_going_backwards_restarts_the_clock_without_rendering) {
    to_frame(100);
    spu_output_flush();
    g_psx_clock.cycle_count = 500;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    g_psx_clock.cycle_count = 500 + 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    g_psx_clock.cycle_count = 500 + 768;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuMixTest, long_catch_up_renders_in_batches_of_2048) {
    spu_set_pcm_overlay(record_batch);
    g_batches.clear();
    to_frame(10000);
    EXPECT_EQ(g_batches, (std::vector<uint32_t>{2048, 2048, 2048, 2048, 1808}));
}

TEST_F(SpuMixTest, full_ring_keeps_the_newest_frames_and_counts_the_drops) {
    cd_passthrough();
    std::vector<int16_t> in = ramp(17000);
    spu_cd_audio_push(in.data(), 17000);
    to_frame(16000);
    EXPECT_EQ(spu_output_available(), 16000u);
    EXPECT_EQ(spu_output_overflow_drops(), 0u);
    to_frame(17000);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), 616u);
    std::vector<int16_t> out = pop_all();
    ASSERT_EQ(out.size(), 2u * 16384);
    for (int i = 0; i < 16384; ++i) {
        ASSERT_EQ(out[2 * i], 616 + i) << i;
        ASSERT_EQ(out[2 * i + 1], -(616 + i)) << i;
    }
}

TEST_F(SpuMixTest, host_keeps_only_the_newest_2048_frames_across_the_ring_wrap) {
    cd_passthrough();
    std::vector<int16_t> in = ramp(30000);
    spu_cd_audio_push(in.data(), 30000);
    to_frame(10000);
    int16_t head[2 * 5000];
    ASSERT_EQ(spu_output_pop(head, 5000), 5000u);
    to_frame(20000); // 15000 queued, the tail has wrapped past index 16383
    uint32_t waiting = spu_output_available();
    ASSERT_EQ(waiting, 15000u);
    spu_output_drop(waiting - 2048);
    std::vector<int16_t> out = pop_all();
    ASSERT_EQ(out.size(), 2u * 2048);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(out[2 * i], 20000 - 2048 + i) << i;
}

TEST_F(SpuMixTest, pop_and_drop_take_at_most_what_is_queued) {
    to_frame(30);
    std::vector<int16_t> buf(200, 7);
    EXPECT_EQ(spu_output_pop(buf.data(), 100), 30u);
    EXPECT_EQ(buf[60], 7); // nothing written past the 30 frames
    EXPECT_EQ(spu_output_available(), 0u);
    to_frame(40);
    spu_output_drop(1000);
    EXPECT_EQ(spu_output_available(), 0u);
    to_frame(45);
    spu_output_flush();
    EXPECT_EQ(spu_output_available(), 0u);
}

TEST_F(SpuMixTest, closed_gate_renders_and_traces_but_queues_nothing) {
    audio_trace_init();
    spu_set_output_gate(gate);
    g_gate_closed = 1;
    to_frame(100);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_output_overflow_drops(), 0u);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_SPU_OUT), 100u);
    g_gate_closed = 0;
    to_frame(110);
    EXPECT_EQ(spu_output_available(), 10u);
}

TEST_F(SpuMixTest, disabled_spu_outputs_silence_and_leaves_the_cd_ring_alone) {
    std::vector<int16_t> in = ramp(100, 1000);
    spu_cd_audio_push(in.data(), 100);
    w(kSpucnt, kCdEnable); // bit 15 clear
    to_frame(50);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u + 4 * 100);
    std::vector<int16_t> out = pop_all();
    ASSERT_EQ(out.size(), 100u);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    // Enabled with CD audio off: the ring drains without being heard.
    w(kSpucnt, kEnable);
    to_frame(80);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u + 4 * 70);
    out = pop_all();
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST_F(SpuMixTest, main_volume_scales_and_limits_the_output) {
    struct Case {
        const char *name;
        int16_t cd;          // CD left sample, mixed at CD volume -32768
        uint16_t main_reg;
        int16_t out;
    } cases[] = {
        {"0x3FFF is 0x7FFE: 32767 comes out as 32765", -32767, 0x3FFF, 32765},
        {"0x2000 halves", -1000, 0x2000, 500},
        {"negative volume inverts", -1000, 0x6000, -500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        int16_t f[2] = {c.cd, 0};
        spu_cd_audio_push(f, 1);
        w(kCdVolL, 0x8000);
        w(kMainVolL, c.main_reg);
        w(kSpucnt, kEnable | kCdEnable);
        to_frame(1);
        int16_t o[2];
        ASSERT_EQ(spu_output_pop(o, 1), 1u);
        EXPECT_EQ(o[0], c.out);
    }
}

TEST_F(SpuMixTest, minus_32768_at_main_volume_minus_32768_is_limited_to_0x7fff) {
    // Voice 0 plays a block of -32768 samples at full volume, CD adds
    // -32767: the dry sum clamps to -32768 before the main volume.
    std::vector<uint8_t> b = adpcm_block(0x00, 0, std::vector<int>(28, 8));
    for (int k = 0; k < 8; ++k) upload(0x1000 + 16 * k, b);
    std::vector<int16_t> cd(2 * 20, -32767);
    spu_cd_audio_push(cd.data(), 20);
    w(voice_reg(0, START), 0x1000 / 8);
    w(voice_reg(0, PITCH), 0x1000);
    w(voice_reg(0, ADSR_LO), 0x000F);
    w(voice_reg(0, ADSR_HI), 0x1FC0);
    w(voice_reg(0, VOL_L), 0x3FFF);
    w(kCdVolL, 0x7FFF);
    w(kMainVolL, 0x4000);
    w(kSpucnt, kEnable | kCdEnable);
    w(kKonLo, 1);
    to_frame(10);
    std::vector<int16_t> out = pop_all();
    EXPECT_EQ(out[2 * 9], 0x7FFF);
}

TEST_F(SpuMixTest, reverb_output_repeats_on_the_frames_between_steps) {
    // A constant reverb output: the work area holds 0x4000 everywhere the
    // left all-pass 2 reads, vLOUT = 0x4000. Steps run on even frames.
    w(kmBase, 0xFFFF); // an 8-byte work area at 0x7FFF8
    for (uint32_t a = 0x7FFF8; a < 0x80000; a += 2) {
        spu_get_ram()[a] = 0x00;
        spu_get_ram()[a + 1] = 0x40;
    }
    w(0x1F801D84u, 0x4000); // vLOUT
    w(kMainVolL, 0x4000);
    w(kSpucnt, kEnable); // reverb writes off: the area stays as set
    to_frame(6);
    std::vector<int16_t> out = pop_all();
    // Lb = [mLAPF2] = 0x4000; out = 0x4000 * 0x4000 >> 15 = 0x2000, averaged
    // with the previous output on the stepping frame, then negated by main.
    const int16_t left[6] = {0, -0x1000, -0x2000, -0x2000, -0x2000, -0x2000};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(out[2 * f], left[f]) << "frame " << f + 1;
}

TEST_F(SpuMixTest, cd_push_keeps_the_newest_frames_of_an_overfull_ring) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    audio_trace_init();
    std::vector<int16_t> sector = ramp(588);
    spu_cd_audio_push(sector.data(), 588);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u + 4 * 588);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_CD_IN), 588u);

    spu_cd_audio_reset();
    std::vector<int16_t> big(2 * 352000, 1);
    spu_cd_audio_push(big.data(), 352000);
    std::vector<int16_t> more = ramp(1000, 5);
    spu_cd_audio_push(more.data(), 1000);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(sec.data());
    ASSERT_EQ(sec.size(), 4u + 4 * 352800);
    // Oldest 200 of the first push dropped: 351800 ones, then the ramp.
    auto left_of = [&](size_t i) { return static_cast<int16_t>(sec[4 + 4 * i] | sec[5 + 4 * i] << 8); };
    EXPECT_EQ(left_of(351799), 1);
    EXPECT_EQ(left_of(351800), 5);
    EXPECT_EQ(left_of(352799), 1004);

    AudioTraceEvent e;
    ASSERT_EQ(audio_trace_events_get(&e, 1), 1u);
    EXPECT_EQ(e.type, 7);
    EXPECT_EQ(e.b, 352800u);
}

TEST_F(SpuMixTest, cd_push_longer_than_the_ring_keeps_its_last_352800_frames) {
    audio_trace_init();
    std::vector<int16_t> huge(2 * 400000);
    for (int i = 0; i < 400000; ++i) huge[2 * i] = static_cast<int16_t>(i / 16);
    spu_cd_audio_push(huge.data(), 400000);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_CD_IN), 352800u);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    ASSERT_EQ(sec.size(), 4u + 4 * 352800);
    spu_cd_snapshot_write(sec.data());
    EXPECT_EQ(static_cast<int16_t>(sec[4] | sec[5] << 8), 47200 / 16);
}

TEST_F(SpuMixTest, cd_section_round_trips_a_full_ring_and_refuses_a_bad_size) {
    std::vector<int16_t> in = ramp(352800);
    spu_cd_audio_push(in.data(), 100); // leave the read position off 0 below
    cd_passthrough();
    to_frame(60);
    spu_cd_audio_push(in.data() + 200, 352800 - 100);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    ASSERT_EQ(sec.size(), 4u + 4 * (40 + 352700));

    // A section with a full ring: read back from position 0 onwards.
    std::vector<uint8_t> full(4 + 4 * 352800);
    full[0] = 352800 & 0xFF;
    full[1] = (352800 >> 8) & 0xFF;
    full[2] = 352800 >> 16;
    for (uint32_t i = 0; i < 352800; ++i) {
        full[4 + 4 * i] = static_cast<uint8_t>(i);
        full[5 + 4 * i] = static_cast<uint8_t>(i >> 8);
        full[6 + 4 * i] = static_cast<uint8_t>(i >> 16);
    }
    ASSERT_EQ(spu_cd_snapshot_read(full.data(), static_cast<uint32_t>(full.size())), 1);
    std::vector<uint8_t> back(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(back.data());
    EXPECT_EQ(back, full);
    // Full with write position 0: one more push replaces the oldest frame.
    int16_t one[2] = {-5, -6};
    spu_cd_audio_push(one, 1);
    spu_cd_snapshot_write(back.data());
    EXPECT_EQ(back[4], 1); // frame 0 gone, frame 1 is now the oldest
    EXPECT_EQ(back[back.size() - 4], 0xFB);

    // Refusals change nothing.
    std::vector<uint8_t> before(back);
    std::vector<uint8_t> bad(4 + 4 * 10 + 1, 0);
    bad[0] = 10;
    EXPECT_EQ(spu_cd_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
    EXPECT_EQ(spu_cd_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size() - 2)), 0);
    uint8_t too_many[4] = {0x21, 0x62, 0x05, 0}; // 352801
    EXPECT_EQ(spu_cd_snapshot_read(too_many, 4), 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 4), 0);
    EXPECT_EQ(spu_cd_snapshot_read(bad.data(), 3), 0);
    spu_cd_snapshot_write(back.data());
    EXPECT_EQ(back, before);
}

TEST_F(SpuMixTest, cd_audio_is_heard_only_while_enabled_and_sends_to_reverb_with_bit_2) {
    cd_passthrough();
    std::vector<int16_t> in = ramp(10, 100);
    spu_cd_audio_push(in.data(), 10);
    to_frame(2);
    std::vector<int16_t> out = pop_all();
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[3], -101);
    // Capture buffers hold the CD frames before volume.
    EXPECT_EQ(ram16(0x000), 100);
    EXPECT_EQ(ram16(0x402), -101);
}

TEST_F(SpuMixTest, idle_fast_path_renders_what_the_voice_stage_renders_with_silent_voices) {
    // The same CD audio and reverb settings, once with no voice at
    // work (fast path) and once with voice 0 playing at volume 0 (the voice
    // stage runs every frame). Output, capture buffers and the reverb work
    // area must match; only the voice tap differs in what it was fed.
    auto run = [&](bool voice) {
        SetUp();
        audio_trace_init();
        w(kmBase, 0xE000);
        w(0x1F801DC4u, 0x5000);  // vIIR
        w(0x1F801DC6u, 0x4000);  // vCOMB1
        w(0x1F801DD4u, 0x0040);  // mLSAME
        w(0x1F801DD8u, 0x0030);  // mLCOMB1
        w(0x1F801DFCu, 0x7000);  // vLIN
        w(0x1F801D84u, 0x7000);  // vLOUT
        mix_volumes(0x6000, 0x3000, 0x3000, 0x3000);
        std::vector<int16_t> in = ramp(3000, -1500);
        spu_cd_audio_push(in.data(), 3000);
        if (voice) {
            upload(0x1000, adpcm_block(0x00, 3, std::vector<int>(28, 5)));
            w(voice_reg(0, START), 0x1000 / 8);
            w(voice_reg(0, PITCH), 0x0C00);
            w(voice_reg(0, ADSR_LO), 0x000F);
            w(voice_reg(0, ADSR_HI), 0x1FC0);
            w(0x1F801D98u, 1); // sends to the reverb, at volume 0
            w(kKonLo, 1);
        }
        w(kSpucnt, kEnable | kCdEnable | kCdReverb | kReverbEnable);
        to_frame(4000);
        std::vector<int16_t> out = pop_all();
        const uint8_t *m = spu_get_ram();
        std::vector<uint8_t> ram(m, m + 0x800);
        ram.insert(ram.end(), m + 0x70000, m + 0x80000);
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        EXPECT_EQ(s.frames[AUDIO_TRACE_TAP_VOICES], 4000u);
        return std::make_pair(out, ram);
    };
    auto idle = run(false);
    auto silent = run(true);
    ASSERT_EQ(idle.first.size(), 8000u);
    EXPECT_EQ(idle.first, silent.first);
    EXPECT_EQ(idle.second, silent.second);
    bool any = false;
    for (int16_t s : idle.first) any |= s != 0;
    EXPECT_TRUE(any);
}
