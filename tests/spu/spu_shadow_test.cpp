// The float shadow mix and its verifier: the on/off switch, the verifier on
// envelopes the test builds (quiet, agreeing, scaled, disagreeing), and the
// shadow inside the mixer: calibration on a signal the console's filter
// softens, activation, strikes and the degrade, and the bypass while CD
// audio plays.
#include "spu_test_util.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "spu/spu_shadow.h"

using namespace spu_test;

namespace {

constexpr uint32_t kWindow = 65536; // frames per verifier window

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class ShadowTest : public SpuTest {
protected:
    void TearDown() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
    }
};

TEST_F(ShadowTest, TheSwitchUsesTheSharedOnOffParser) {
    struct Case {
        const char *env; // null: unset
        int host;
        int enabled;
    } cases[] = {
        {nullptr, 0, 0}, {nullptr, 1, 1}, {"off", 1, 0}, {"0", 1, 0}, {"no", 1, 0},
        {"on", 0, 1},    {"1", 0, 1},     {"yes", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.host);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled);
        spu_shadow_reset();
        SpuShadowInfo info;
        spu_shadow_get_info(&info);
        EXPECT_EQ(info.enabled, c.enabled);
        EXPECT_EQ(info.gain, 1.0f);
    }
}

// Feeds whole windows of a slowly swelling stereo tone; the shadow side is
// the canonical one times `scale`, or an unrelated envelope when !related.
void feed(SpuShadowVerifier &v, uint32_t windows, float level, float scale, bool related = true) {
    for (uint32_t i = 0; i < windows * kWindow; i++) {
        const float swell = 0.75f + 0.25f * std::sin(float(i) * 6.2831853f / 20000.0f);
        const float other = 0.75f + 0.25f * std::sin(float(i) * 6.2831853f / 7919.0f + 1.0f);
        const float c = (i & 1 ? level : -level) * swell;
        const float s = (i & 1 ? level : -level) * (related ? swell : other) * scale;
        shadow_verifier_judge(&v, c, c, s, s);
    }
}

TEST(ShadowVerifier, JudgesWindowsOfLevelEnvelopes) {
    SpuShadowVerifier v;

    shadow_verifier_init(&v);
    feed(v, 3, 0.001f, 1.0f);
    EXPECT_EQ(v.active, 0) << "a quiet game never hands over";

    shadow_verifier_init(&v);
    feed(v, 1, 0.3f, 1.0f);
    EXPECT_EQ(v.active, 1) << "one agreeing window is enough the first time";
    EXPECT_NEAR(v.last_ratio, 1.0f, 0.01f);
    EXPECT_NEAR(v.last_correlation, 1.0f, 0.01f);

    // A shadow at half the level: three consistent ratios set the gain.
    shadow_verifier_init(&v);
    feed(v, 3, 0.3f, 0.5f);
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 2.0f, 0.05f);
    EXPECT_EQ(v.active, 0);

    // Strikes: far too loud three times while active degrades, once.
    shadow_verifier_init(&v);
    feed(v, 1, 0.3f, 1.0f);
    ASSERT_EQ(v.active, 1);
    feed(v, 2, 0.3f, 8.0f);
    EXPECT_EQ(v.active, 1) << "two strikes are not yet a degrade";
    EXPECT_EQ(v.strikes, 2u);
    feed(v, 1, 0.3f, 1.0f);
    EXPECT_EQ(v.strikes, 1u) << "a good window forgives one strike";
    feed(v, 2, 0.3f, 8.0f);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.degrade_count, 1u);
    EXPECT_EQ(v.required_streak, 2u) << "twice as many good windows are needed next time";
    EXPECT_NE(std::string(v.pending_reason).find("level ratio 8.0"), std::string::npos) << v.pending_reason;
    feed(v, 1, 0.3f, 1.0f);
    EXPECT_EQ(v.active, 0);
    feed(v, 1, 0.3f, 1.0f);
    EXPECT_EQ(v.active, 1);

    // Unrelated envelopes at the right level are weak windows: strikes.
    shadow_verifier_init(&v);
    feed(v, 1, 0.3f, 1.0f);
    feed(v, 3, 0.3f, 1.0f, false);
    EXPECT_EQ(v.active, 0);
    EXPECT_LT(v.last_correlation, 0.5f);
}

class ShadowMixer : public ShadowTest {
protected:
    void SetUp() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(1);
        SpuTest::SetUp();
    }
    // One looping block at 0x1000 of full-scale samples, alternating in
    // sign or constant.
    void signal(bool alternating) {
        std::vector<int> nibbles(28);
        for (int i = 0; i < 28; i++) nibbles[i] = alternating && (i & 1) ? 9 : 7; // +28672 / -28672
        upload(0x1000, adpcm_block(0x00, 0x07, nibbles));
    }
    void play() {
        mix_volumes(0, 0, 0x3FFF, 0x3FFF);
        w(voice_reg(0, VOL_L), 0x3FFF);
        w(voice_reg(0, VOL_R), 0x3FFF);
        w(voice_reg(0, PITCH), 0x1000);
        w(voice_reg(0, START), 0x1000 / 8);
        w(voice_reg(0, ADSR_LO), 0x00FF);
        w(voice_reg(0, ADSR_HI), 0x1FC0);
        w(kSpucnt, kEnable);
        w(kKonLo, 1);
    }
    SpuShadowInfo info() {
        SpuShadowInfo i;
        spu_shadow_get_info(&i);
        return i;
    }
    void windows(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            frames(kWindow);
            spu_output_flush();
        }
    }
};

TEST_F(ShadowMixer, CalibratesActivatesAndDegradesWithOneMessage) {
    ASSERT_EQ(spu_shadow_enabled(), 1);
    // The console's filter softens an alternating signal to about 0.4 of
    // its level while the cubic shadow keeps it: the shadow calibrates its
    // gain down and then replaces the output.
    signal(true);
    play();
    windows(5);
    SpuShadowInfo i = info();
    EXPECT_EQ(i.active, 1);
    EXPECT_NEAR(i.gain, 0.405f, 0.03f);
    EXPECT_EQ(spu_shadow_tap_count(), 2048u);

    // A constant signal passes the filter whole: the calibrated shadow is
    // now too quiet, and after three bad windows the mix reverts.
    testing::internal::CaptureStderr();
    signal(false);
    windows(6);
    const std::string err = testing::internal::GetCapturedStderr();
    i = info();
    EXPECT_EQ(i.active, 0);
    EXPECT_EQ(i.degrade_count, 1u);
    EXPECT_EQ(count_of(err, "[spu_shadow] DEGRADED: reverting to canon SPU mix"), 1u) << err;
    EXPECT_NE(std::string(i.reason).find("level ratio 0.4"), std::string::npos) << i.reason;
    EXPECT_NE(err.find(i.reason), std::string::npos);
}

TEST_F(ShadowMixer, CdAudioBypassesTheShadowAtOnceWithOneMessage) {
    signal(true);
    play();
    windows(5);
    ASSERT_EQ(info().active, 1);

    testing::internal::CaptureStderr();
    w(kSpucnt, kEnable | kCdEnable);
    std::vector<int16_t> cd(2 * 4096, 1000);
    for (int k = 0; k < 4; k++) {
        spu_cd_audio_push(cd.data(), 4096);
        frames(4096);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const SpuShadowInfo i = info();
    EXPECT_EQ(i.active, 0);
    EXPECT_STREQ(i.reason, "CD/XA input uses the complete canonical mix");
    EXPECT_EQ(i.gain, 1.0f);
    EXPECT_EQ(count_of(err, "[spu_shadow] CD/XA input: canonical mix immediately"), 1u) << err;
}

} // namespace
