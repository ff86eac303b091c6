// The SPU guest program: a sample uploaded and read back by DMA channel
// 4, two voices keyed on, and the status the guest reads back (ENDX, the
// envelopes, SPUSTAT and the IRQ address hit). The envelope levels come
// from the SPU's rate rule, modelled here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cases_spu.h"
#include "guest_device_fixture.h"
#include "gpu/gpu.h"
#include "spu/spu.h"
#include "spu/spu_diag.h"

namespace {

// One step of the SPU's rate rule on level l and counter c; rate is 7
// bits; `top` is the rate that never steps. True when the level stepped.
bool rate_step(uint32_t rate, bool decrease, bool exponential, uint32_t top, int32_t &l, int32_t &c) {
    const int32_t shift = int32_t(rate >> 2);
    const int32_t base = decrease ? int32_t(rate & 3) - 8 : 7 - int32_t(rate & 3);
    int32_t step = shift < 11 ? base * (1 << (11 - shift)) : base;
    int32_t inc = shift < 11 ? 0x8000 : 0x8000 >> (shift - 11);
    if (exponential && !decrease && l > 0x5FFF) {
        if (rate < 40) {
            step >>= 2;
        } else if (rate < 44) {
            step >>= 1;
            inc = 0x4000;
        } else {
            inc >>= 2;
        }
    }
    if (exponential && decrease) step = (step * int32_t(int16_t(l))) >> 15;
    if (inc == 0) {
        if (rate == top) return false;
        inc = 1;
    }
    c += inc;
    if (!(c & 0x8000)) return false;
    c = 0;
    l = decrease ? std::max(l + step, 0) : std::min(l + step, 0x7FFF);
    return true;
}

// The level an ADSR envelope settles at in sustain when its sustain rate
// never steps: attack to the top, decay steps until below the sustain
// level.
int32_t settled_sustain_level(uint32_t adsr) {
    int32_t l = 0, c = 0;
    int phase = 0; // attack, decay, sustain
    for (int frame = 0; frame < 100000 && phase < 2; frame++) {
        if (phase == 0 && l == 0x7FFF) phase = 1;
        if (phase == 0) {
            rate_step((adsr >> 8) & 0x7F, false, adsr & 0x8000u, 0x7F, l, c);
        } else {
            const bool applied = rate_step(((adsr >> 4) & 0xF) * 4, true, true, 0x7F, l, c);
            if (applied && l < int32_t(((adsr & 0xF) + 1) * 0x800)) phase = 2;
        }
    }
    return l;
}

class GuestSpu : public GuestDeviceProgram {
public:
    // dev_spu with both voices feeding the reverb, on a machine brought up
    // afresh, so that two runs share one timeline.
    void run_program() {
        SetUp();
        run("dev_spu", 1);
    }
};

TEST_F(GuestSpu, DmaUploadKeyOnAndStatusFollowTheSpuRules) {
    const std::vector<uint32_t> got = run("dev_spu");
    ASSERT_EQ(got.size(), QV_SPU_SAMPLE_WORDS + 9u);
    size_t i = 0;
    for (uint32_t k = 0; k < QV_SPU_SAMPLE_WORDS; k++, i++) {
        uint32_t w;
        std::memcpy(&w, qv_spu_sample + 4 * k, 4);
        EXPECT_EQ(got[i], w) << "sample word " << k << " read back by DMA";
    }
    EXPECT_EQ(std::memcmp(spu_get_ram() + QV_SPU_SAMPLE_ADDR, qv_spu_sample, sizeof qv_spu_sample), 0)
        << "the upload landed in sound RAM";

    EXPECT_EQ(got[i++], 0x00A0u) << "SPUSTAT: SPUCNT bits 0-5, bit 7 from SPUCNT bit 5";
    EXPECT_EQ(got[i++], (QV_SPU_VOLUME * 2u) & 0xFFFFu) << "current volume of a fixed volume";
    EXPECT_EQ(got[i++], 3u) << "ENDX: both voices loaded an end block";
    EXPECT_EQ(got[i++], 0u) << "voice 0 ended without repeat: released at level 0";
    EXPECT_EQ(got[i++], uint32_t(settled_sustain_level(QV_SPU_ADSR_LOW | QV_SPU_ADSR_HIGH << 16)))
        << "voice 1 holds its sustain level";
    EXPECT_EQ(got[i++], 0x00E0u) << "SPUSTAT bit 6: the IRQ address was reached";
    EXPECT_EQ(got[i++], 1u) << "interrupt 9 raised";
    EXPECT_EQ(got[i++], 0x00A0u) << "clearing the IRQ enable clears the flag";
    EXPECT_EQ(got[i++], 0u) << "voice 1 released after key-off";
}

// The host's pump: at every VBlank the output ring is drained, as the
// audio path does. With s_restore_wanted set, the first VBlank at which a
// voice is sounding saves the SPU (section, CD-audio ring and sound RAM), resets
// it and restores it.
std::vector<int16_t> s_heard;
bool s_restore_wanted;
bool s_restored;

void drain() {
    spu_catch_up();
    const size_t at = s_heard.size();
    s_heard.resize(at + 2 * size_t(spu_output_available()));
    const uint32_t k = spu_output_pop(s_heard.data() + at, spu_output_available());
    s_heard.resize(at + 2 * size_t(k));
}

void pump_and_maybe_restore() {
    drain();
    SpuDebugInfo info;
    spu_debug_info(&info);
    if (!s_restore_wanted || s_restored || info.active_mask == 0) return;
    std::vector<uint8_t> section(spu_snapshot_bytes()), cd(spu_cd_snapshot_bytes());
    spu_snapshot_write(section.data());
    drain(); // writing caught the mixer up to this cycle
    spu_cd_snapshot_write(cd.data());
    const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    spu_init();
    std::copy(ram.begin(), ram.end(), spu_get_ram_ptr());
    s_restored = spu_cd_snapshot_read(cd.data(), uint32_t(cd.size())) == 1 &&
                 spu_snapshot_read(section.data(), uint32_t(section.size())) == 1;
}

std::vector<int16_t> heard_run(GuestSpu &t, bool restore) {
    s_heard.clear();
    s_restore_wanted = restore;
    s_restored = false;
    gpu_set_vblank_callback(pump_and_maybe_restore);
    t.run_program();
    gpu_set_vblank_callback(nullptr);
    drain();
    return s_heard;
}

TEST_F(GuestSpu, ARestoreInTheMiddleWithReverbOnSoundsLikeAnUninterruptedRun) {
    const std::vector<int16_t> plain = heard_run(*this, false);
    ASSERT_GT(plain.size(), 2u * 44100u / 60u) << "the run lasts frames";
    const std::vector<int16_t> restored = heard_run(*this, true);
    EXPECT_TRUE(s_restored) << "the voices sounded at a VBlank";
    ASSERT_EQ(restored.size(), plain.size());
    size_t first_diff = plain.size();
    for (size_t i = 0; i < plain.size() && first_diff == plain.size(); i++)
        if (plain[i] != restored[i]) first_diff = i;
    EXPECT_EQ(first_diff, plain.size()) << "samples differ from frame " << first_diff / 2;
    size_t loud = 0;
    for (int16_t s : plain) loud += s != 0;
    EXPECT_GT(loud, 1000u) << "the run was heard";
}

// A program that sets its voice up with word stores, two 16-bit registers
// at a time, is heard on both sides. A nibble of 7 at shift 2 decodes to
// 7 << 12 >> 2 = 7168; full voice and main volumes and an envelope at its
// top keep the square wave's peak within the interpolation's small loss.
TEST_F(GuestSpu, AVoiceSetUpByWordStoresIsHeardOnBothSides) {
    s_heard.clear();
    s_restore_wanted = false;
    gpu_set_vblank_callback(pump_and_maybe_restore);
    run("spu_words", 20);
    gpu_set_vblank_callback(nullptr);
    drain();
    ASSERT_GT(s_heard.size(), 2u * 44100u / 60u * 10u) << "the tone lasts frames";
    int peak[2] = {0, 0};
    for (size_t i = 0; i < s_heard.size(); i++) peak[i & 1] = std::max(peak[i & 1], std::abs(int(s_heard[i])));
    for (int side = 0; side < 2; side++) {
        EXPECT_GT(peak[side], 6500) << (side ? "right" : "left");
        EXPECT_LE(peak[side], 7168) << (side ? "right" : "left");
    }
    EXPECT_EQ(peak[0], peak[1]) << "equal volumes on both sides";
}

} // namespace
