// One voice through the sample pipeline: ADPCM decoding, interpolation,
// pitch stepping, loop flags and the ADSR envelope, observed through the
// guest-visible registers and the voice-1 capture buffer.
#include "spu_test_util.h"

#include <algorithm>

using namespace spu_test;

namespace {

// Weights of interpolation phase 0 (a pitch of 0x1000 never leaves it):
// oldest to newest of the four samples around the position.
constexpr int32_t kPhase0[4] = {4807, 22963, 4871, -1};

// Attack at linear rate 0 (+14336 a frame), then decay at rate 60 with the
// sustain threshold at 0x8000, so the level holds at 0x7FFF until the
// sixteenth decay frame: the level each frame's sample is weighted with.
constexpr uint16_t kAdsrLo = 0x00FF, kAdsrHi = 0x1FC0;
int32_t env_of_frame(int f) {
    static const int32_t head[3] = {0, 14336, 28672};
    return f <= 3 ? head[f - 1] : 0x7FFF;
}

class SpuVoiceTest : public SpuTest {
protected:
    void start_voice(int v, uint32_t addr, uint16_t pitch, uint16_t adsr_lo = kAdsrLo,
                     uint16_t adsr_hi = kAdsrHi) {
        w(kSpucnt, kEnable);
        w(voice_reg(v, START), addr / 8);
        w(voice_reg(v, PITCH), pitch);
        w(voice_reg(v, ADSR_LO), adsr_lo);
        w(voice_reg(v, ADSR_HI), adsr_hi);
        w(kKonLo, 1u << v);
    }
    uint16_t env(int v) { return r(voice_reg(v, ENV)); }
    int events_of_type(int type) {
        std::vector<SpuEvent> ev(spu_event_total());
        unsigned k = spu_event_get(ev.data(), static_cast<unsigned>(ev.size()));
        return static_cast<int>(std::count_if(ev.begin(), ev.begin() + k,
                                              [&](const SpuEvent &e) { return (e.kind & 0xFF) == type; }));
    }
};

struct AdpcmCase {
    const char *name;
    uint8_t header;
    std::vector<int> nibbles;
    std::vector<int32_t> decoded;
};

} // namespace

TEST_F(SpuVoiceTest, adpcm_blocks_decode_to_the_samples_the_filters_predict) {
    // Decoded values worked out by hand: s = (nibble << 12 >> shift) +
    // ((newest * f0 + older * f1 + 32) >> 6), clamped to 16 bits.
    const AdpcmCase cases[] = {
        {"shift 0, no filter", 0x00, {1, 2, 15, 8, 7, 0}, {4096, 8192, -4096, -32768, 28672, 0}},
        {"shift 4", 0x04, {7, 8, 1}, {1792, -2048, 256}},
        {"filter 1 decays", 0x10, {1, 0, 0, 0, 0, 0}, {4096, 3840, 3600, 3375, 3164, 2966}},
        {"filter 2 overshoots", 0x20, {1, 0, 0, 0, 0}, {4096, 7360, 9897, 11804, 13169}},
        {"filter 3", 0x30, {1, 0, 0}, {4096, 6272, 6084}},
        {"filter 4 clamps high", 0x40, {7, 7, 7, 7}, {28672, 32767, 32767, 32767}},
        {"filter 4 clamps low", 0x40, {8, 8}, {-32768, -32768}},
        {"0x5C: shift 12, filter 5 predicts nothing", 0x5C, {7, 7, 7, 8}, {7, 7, 7, -8}},
        {"0x0D: shift 13 acts as 12", 0x0D, {7, 15, 7}, {7, -1, 7}},
    };
    for (const AdpcmCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        upload(0x1000, adpcm_block(c.header, 0, c.nibbles));
        start_voice(1, 0x1000, 0x1000);
        const int n = static_cast<int>(c.decoded.size());
        frames(n);
        auto X = [&](int k) { return k < 0 ? 0 : c.decoded[k]; };
        for (int f = 1; f <= n; ++f) {
            int x = f - 1; // sample index played in frame f
            int32_t acc = kPhase0[0] * X(x - 3) + kPhase0[1] * X(x - 2) + kPhase0[2] * X(x - 1) +
                          kPhase0[3] * X(x);
            int32_t raw = static_cast<int16_t>(acc >> 15);
            int32_t expect = std::clamp((raw * env_of_frame(f)) >> 15, -32768, 32767);
            EXPECT_EQ(ram16(0x800 + 2 * (f - 1)), expect) << "frame " << f;
        }
    }
}

TEST_F(SpuVoiceTest, first_frame_after_key_on_plays_at_envelope_zero) {
    upload(0x1000, adpcm_block(0x00, 0, std::vector<int>(28, 7)));
    start_voice(1, 0x1000, 0x1000);
    frames(1);
    EXPECT_EQ(ram16(0x800), 0);
    EXPECT_EQ(env(1), 14336);
    frames(1);
    EXPECT_NE(ram16(0x802), 0);
}

TEST_F(SpuVoiceTest, pitch_sets_the_frame_at_which_the_next_block_loads) {
    // Block 0 plain, block 1 carries loop end: ENDX rises when block 1 loads.
    struct Case { uint16_t pitch; int load_frame; } cases[] = {
        {0x1000, 29}, {0x2000, 15}, {0x0800, 57}, {0x3FFF, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pitch);
        SetUp();
        upload(0x1000, adpcm_block(0, 0, {}));
        upload(0x1010, adpcm_block(0, 3, {}));
        start_voice(0, 0x1000, c.pitch);
        to_frame(c.load_frame - 1);
        EXPECT_EQ(r(kEndxLo) & 1, 0);
        to_frame(c.load_frame);
        EXPECT_EQ(r(kEndxLo) & 1, 1);
    }
}

TEST_F(SpuVoiceTest, pitch_0x4000_has_no_low_bits_and_stands_still) {
    upload(0x1000, adpcm_block(0, 1, {}));
    start_voice(0, 0x1000, 0x4000);
    frames(1);
    EXPECT_EQ(r(kEndxLo) & 1, 1); // the first block loads at key-on
    frames(200);
    EXPECT_EQ(events_of_type(SPU_EVENT_END), 0); // it never reaches the end
}

TEST_F(SpuVoiceTest, block_with_loop_start_end_and_repeat_loops_on_itself) {
    upload(0x1000, adpcm_block(0, 7, std::vector<int>(28, 3)));
    start_voice(0, 0x1000, 0x1000);
    to_frame(28 * 10 + 1);
    EXPECT_EQ(events_of_type(SPU_EVENT_REPEAT), 10);
    EXPECT_EQ(r(voice_reg(0, REPEAT)), 0x1000 / 8); // loop start rewrote the repeat register
    SpuEvent last;
    spu_event_get(&last, 1);
    EXPECT_EQ(last.kind, SPU_EVENT_REPEAT);
    EXPECT_EQ(last.value, 0x1000u);
    EXPECT_GT(env(0), 0);
}

TEST_F(SpuVoiceTest, loop_end_without_repeat_releases_at_zero_and_stops_in_the_same_frame) {
    upload(0x1000, adpcm_block(0, 1, std::vector<int>(28, 3)));
    w(voice_reg(0, REPEAT), 0x3000 / 8);
    start_voice(0, 0x1000, 0x1000);
    to_frame(28);
    EXPECT_EQ(events_of_type(SPU_EVENT_END), 0);
    to_frame(29);
    SpuEvent last;
    spu_event_get(&last, 1);
    EXPECT_EQ(last.kind, SPU_EVENT_END);
    EXPECT_EQ(last.value, 0x3000u);
    EXPECT_EQ(env(0), 0);
    uint64_t before = spu_event_total();
    w(kKoffLo, 1); // the voice already stopped: nothing to key off
    EXPECT_EQ(spu_event_total(), before);
}

TEST_F(SpuVoiceTest, stopped_voice_with_pitch_keeps_walking_memory) {
    // Block 1 ends with a loop end; the IRQ sits on block 3. The voice is
    // keyed off and released to zero long before it gets there.
    upload(0x1010, adpcm_block(0, 1, {}));
    w(voice_reg(0, REPEAT), 0x1020 / 8);
    w(kIrqAddr, 0x1030 / 8);
    start_voice(0, 0x1000, 0x1000, 0x00FF, 0x1FC0);
    frames(3);
    w(kKoffLo, 1); // release rate 0: -16384 a frame
    frames(3);
    EXPECT_EQ(env(0), 0);
    w(kSpucnt, kEnable | kIrqEnable);
    to_frame(28);
    EXPECT_EQ(r(kEndxLo) & 1, 0);
    to_frame(29);
    EXPECT_EQ(r(kEndxLo) & 1, 1); // block 1 loaded by a voice that is not sounding
    EXPECT_EQ(events_of_type(SPU_EVENT_END), 0);
    to_frame(84); // 0x1020 loads at 57, 0x1030 at 85
    EXPECT_EQ(r(kSpustat) & 0x40, 0);
    to_frame(85);
    EXPECT_EQ(r(kSpustat) & 0x40, 0x40);
}

TEST_F(SpuVoiceTest, stopped_voice_without_pitch_does_not_move) {
    w(kIrqAddr, 0x1010 / 8);
    start_voice(0, 0x1000, 0x1000);
    frames(2);
    w(kKoffLo, 1);
    frames(2);
    w(voice_reg(0, PITCH), 0);
    w(kSpucnt, kEnable | kIrqEnable);
    frames(100);
    EXPECT_EQ(r(kSpustat) & 0x40, 0);
}

struct LevelCheck {
    int frame;
    int level;
};

struct AttackCase {
    const char *name;
    uint16_t adsr_lo;
    std::vector<LevelCheck> checks;
};

TEST_F(SpuVoiceTest, attack_follows_the_rate_table) {
    // step = (7 - rate%4) << (11 - rate/4) every frame below shift 11, else
    // (7 - rate%4) every 2^(shift-11) frames; exponential above 0x5FFF
    // slows to a quarter step (rates below 40) or a quarter pace (44 up).
    const AttackCase cases[] = {
        {"linear 0", 0x0000, {{1, 14336}, {2, 28672}, {3, 0x7FFF}}},
        {"linear 0x20", 0x2000, {{1, 56}, {2, 112}, {10, 560}}},
        {"linear 0x2F", 0x2F00, {{1, 4}, {5, 20}}},
        {"linear 0x30", 0x3000, {{1, 0}, {2, 7}, {3, 7}, {4, 14}}},
        {"linear 0x3B", 0x3B00, {{7, 0}, {8, 4}, {16, 8}}},
        {"linear 0x7E", 0x7E00, {{32767, 0}, {32768, 5}}},
        {"linear 0x7F never rises", 0x7F00, {{40000, 0}}},
        {"exponential 0", 0x8000, {{1, 14336}, {2, 28672}, {3, 32256}, {4, 0x7FFF}}},
        {"exponential 44", 0xAC00, {{3510, 24570}, {3511, 24577}, {3514, 24577}, {3515, 24584}}},
    };
    for (const AttackCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start_voice(0, 0x1000, 0x1000, c.adsr_lo, 0x1FC0);
        for (const LevelCheck &k : c.checks) {
            to_frame(k.frame);
            EXPECT_EQ(env(0), k.level) << "frame " << k.frame;
        }
    }
}

struct EnvelopeCase {
    const char *name;
    uint16_t adsr_lo, adsr_hi;
    int koff_frame; // 0: no key-off
    std::vector<LevelCheck> checks;
};

TEST_F(SpuVoiceTest, decay_sustain_and_release_follow_the_rate_table) {
    // Every case attacks at linear rate 0 and reaches 0x7FFF in frame 3.
    // Exponential decrease scales the step by level / 32768 (floored).
    const EnvelopeCase cases[] = {
        // Decay rate 0: 32767 -> 16383, already below (7+1)*0x800: sustain.
        {"first decay step enters sustain", 0x0007, 0x1FC0, 0, {{4, 16383}, {10, 16383}}},
        // Threshold 0x3800: one more step (-8192) before sustain holds.
        {"decay continues above threshold", 0x0006, 0x1FC0, 0, {{4, 16383}, {5, 8191}, {12, 8191}}},
        // Decay rate 60 steps every 16 frames by -8 * level / 32768.
        {"slow decay", 0x00FF, 0x1FC0, 0, {{18, 0x7FFF}, {19, 32759}, {40, 32759}}},
        {"sustain linear decrease", 0x0007, 0x4800, 0, {{5, 16319}, {6, 16255}}},
        {"sustain linear increase", 0x0007, 0x0800, 0, {{5, 16439}}},
        {"sustain exponential decrease", 0x0007, 0xC800, 0, {{5, 16351}}},
        {"sustain exponential increase below 0x6000", 0x0007, 0x8800, 0, {{5, 16439}}},
        {"release linear 0x20", 0x0007, 0x1FC8, 10, {{10, 16383}, {11, 16319}, {12, 16255}}},
        {"release exponential 0x20", 0x0007, 0x1FE8, 10, {{11, 16351}}},
        {"release rate 0x7C never falls", 0x0007, 0x1FDF, 10, {{11, 16383}, {5000, 16383}}},
        {"release rate 0 ends the voice", 0x0007, 0x1FC0, 10, {{11, 0}, {12, 0}}},
    };
    for (const EnvelopeCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start_voice(0, 0x1000, 0x1000, c.adsr_lo, c.adsr_hi);
        for (const LevelCheck &k : c.checks) {
            if (c.koff_frame && k.frame > c.koff_frame && g_psx_clock.cycle_count <= c.koff_frame * 768ull) {
                to_frame(c.koff_frame);
                w(kKoffLo, 1);
            }
            to_frame(k.frame);
            EXPECT_EQ(env(0), k.level) << "frame " << k.frame;
        }
    }
}

TEST_F(SpuVoiceTest, attack_that_reached_the_top_turns_to_decay_in_the_next_frame) {
    // Linear attack 0 tops out in frame 3; decay rate 0 halves it in frame 4.
    start_voice(0, 0x1000, 0x1000, 0x000F, 0x1FC0);
    to_frame(3);
    EXPECT_EQ(env(0), 0x7FFF);
    to_frame(4);
    EXPECT_EQ(env(0), 16383);
}

TEST_F(SpuVoiceTest, released_voice_at_zero_is_no_longer_active) {
    start_voice(0, 0x1000, 0x1000, 0x0007, 0x1FC0);
    frames(5);
    w(kKoffLo, 1);
    frames(2);
    EXPECT_EQ(env(0), 0);
    uint64_t before = spu_event_total();
    w(kKoffLo, 1);
    EXPECT_EQ(spu_event_total(), before);
}

TEST_F(SpuVoiceTest, noise_voice_plays_the_noise_generator) {
    // Noise step 0, shift 15: the timer (from 0) drops by 4 and refills by
    // 0x20000 >> 15 = 4, so the generator clocks once a frame. From 0 the
    // feedback NOT(b15^b12^b11^b10) is 1 until bit 10 is set: frame f hears
    // 2^(f-1) - 1, and after 11 clocks 2047 shifts in a 0 (4094).
    // Envelope: sustain entered at 16383 in frame 4.
    w(0x1F801D94u, 1 << 1);
    start_voice(1, 0x1000, 0x1000, 0x000F, 0x1FC0);
    w(kSpucnt, kEnable | 0x3C00);
    frames(13);
    const int32_t lfsr[4] = {511, 1023, 2047, 4094};
    for (int f = 10; f <= 13; ++f)
        EXPECT_EQ(ram16(0x800 + 2 * (f - 1)), (lfsr[f - 10] * 16383) >> 15) << "frame " << f;
}

TEST_F(SpuVoiceTest, interpolation_weights_an_impulse_with_the_console_kernel_across_blocks) {
    // An impulse as the last sample of block 0, silence after it. At pitch
    // 0x400 each sample is heard at phases 0, 0x40, 0x80 and 0xC0, so the
    // impulse passes through the four weights of each phase: g[i] while it
    // is the newest sample, then g[0x100 + i], g[0x1FF - i] and g[0xFF - i]
    // from the carried history of the next block. Weights from the
    // console's published kernel.
    const int32_t g[4][4] = {
        // g[i], g[0x100 + i], g[0x1FF - i], g[0xFF - i]
        {-1, 4871, 22963, 4807},      // i = 0x00
        {39, 9901, 20944, 1756},      // i = 0x40
        {424, 15948, 15855, 412},     // i = 0x80
        {1789, 21004, 9811, 37},      // i = 0xC0
    };
    std::vector<int> nib(28, 0);
    nib[27] = 7; // 28672
    upload(0x1000, adpcm_block(0x00, 0, nib));
    start_voice(1, 0x1000, 0x0400, 0x000F, 0x1FC0); // envelope holds 16383 from frame 4
    frames(130);
    for (int k = 0; k < 4; ++k) {
        for (int p = 0; p < 4; ++p) {
            int f = 109 + 4 * k + p; // sample 27 + k of the voice, phase p * 0x40
            int32_t raw = static_cast<int16_t>((28672 * g[p][k]) >> 15);
            EXPECT_EQ(ram16(0x800 + 2 * (f - 1)), (raw * 16383) >> 15) << "frame " << f;
        }
    }
    EXPECT_EQ(ram16(0x800 + 2 * 124), 0);
}

TEST_F(SpuVoiceTest, constant_signal_keeps_its_level_at_every_interpolation_phase) {
    // Every phase's four weights add up to 32639-32641: a constant 28672
    // comes out as 28559 or 28560 before the envelope (16383).
    upload(0x1000, adpcm_block(0x00, 0, std::vector<int>(28, 7)));
    start_voice(1, 0x1000, 0x0010, 0x000F, 0x1FC0);
    frames(1024); // frames 769-1024: sample 3 at phases 0-255
    for (int i = 0; i < 256; ++i) {
        int16_t s = ram16(0x800 + 2 * (256 + i));
        EXPECT_TRUE(s == (28559 * 16383) >> 15 || s == (28560 * 16383) >> 15) << "phase " << i << ": " << s;
    }
}
