// The rate-controlled audio ring on its own: filter bank, sizing, start,
// controller law, fades, overflow, resampling quality and drift.
#include "hostio/audio_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// The tests rely on the remaining defaults: a 180 ms target, 280 ms of ring and 32 taps, which put
// the first read position at 32 / 2 - 1 = 15.
RabConfig config(double in, double out) {
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate = in;
    c.output_rate = out;
    return c;
}

// Owns one ring state from rab_init to rab_free. A copy would share its filter and ring pointers
// and free them a second time, so pass it by reference.
struct Ring {
    RabState st{};
    explicit Ring(const RabConfig &c) { EXPECT_EQ(rab_init(&st, &c), RAB_OK); }
    ~Ring() { rab_free(&st); }
    void push_const(int16_t l, int16_t r, int n) {
        std::vector<int16_t> f(static_cast<size_t>(n) * 2);
        for (int i = 0; i < n; i++) f[i * 2] = l, f[i * 2 + 1] = r;
        rab_push(&st, f.data(), n);
    }
    std::vector<int16_t> pull(int n) {
        std::vector<int16_t> o(static_cast<size_t>(n) * 2);
        rab_pull(&st, o.data(), n);
        return o;
    }
};

TEST(AudioRing, InitChecksItsConfigurationInOrder) {
    struct Case {
        const char *what;
        void (*edit)(RabConfig &);
        int32_t expect;
    } cases[] = {
        {"three channels", [](RabConfig &c) { c.channels = 3; }, RAB_ERR_CHANNELS},
        {"31 taps", [](RabConfig &c) { c.taps = 31; }, RAB_ERR_TAPS},
        {"2 taps", [](RabConfig &c) { c.taps = 2; }, RAB_ERR_TAPS},
        {"8 phases", [](RabConfig &c) { c.phases = 8; }, RAB_ERR_PHASES},
        {"zero input rate", [](RabConfig &c) { c.input_rate = 0; }, RAB_ERR_RATE},
        {"negative output rate", [](RabConfig &c) { c.output_rate = -1; }, RAB_ERR_RATE},
        {"channels before taps", [](RabConfig &c) { c.channels = 0, c.taps = 3; }, RAB_ERR_CHANNELS},
        {"mono", [](RabConfig &c) { c.channels = 1; }, RAB_OK},
    };
    for (const Case &k : cases) {
        RabConfig c = config(44100, 48000);
        k.edit(c);
        // Zeroed first, because rab_free also runs after a failed init and must find no stray
        // pointers. The table's double fault, no channels and 3 taps, reports the channels, which
        // shows that their check comes first.
        RabState st{};
        EXPECT_EQ(rab_init(&st, &c), k.expect) << k.what;
        rab_free(&st);
        EXPECT_EQ(st.filter, nullptr);
        EXPECT_EQ(st.ring, nullptr);
    }
    RabConfig c = config(44100, 48000);
    RabState st{};
    EXPECT_EQ(rab_init(nullptr, &c), RAB_ERR_NULL);
    EXPECT_EQ(rab_init(&st, nullptr), RAB_ERR_NULL);
    rab_free(nullptr);
}

TEST(AudioRing, EveryFilterRowHasUnityGainAndTheRingHoldsItsMaximumFill) {
    for (auto [in, out] : {std::pair{44100.0, 48000.0}, {48000.0, 44100.0}, {44100.0, 44100.0}}) {
        Ring r(config(in, out));
        for (int p = 0; p < r.st.cfg.phases; p++) {
            double sum = 0;
            // Rows lie one after another, taps entries each. A sum of 1 keeps a constant input at
            // its level whatever the fractional read position; rows with differing sums would put
            // a ripple on the output.
            for (int t = 0; t < r.st.cfg.taps; t++) sum += r.st.filter[p * r.st.cfg.taps + t];
            ASSERT_NEAR(sum, 1.0, 1e-5) << "row " << p << " at " << in << " -> " << out;
        }
        EXPECT_DOUBLE_EQ(r.st.step, in / out);
        EXPECT_EQ(r.st.read_pos, 15.0);
    }
    EXPECT_EQ(Ring(config(44100, 48000)).st.capacity, 12382) << "280 ms of 44.1 kHz, plus taps and 2";
    RabConfig big = config(44100, 48000);
    big.target_ms = 500;
    EXPECT_EQ(Ring(big).st.capacity, static_cast<int64_t>(540 * 44.1) + 34) << "target + 40 ms wins";
    Ring same(config(48000, 48000));
    EXPECT_EQ(same.st.step, 1.0);
}

TEST(AudioRing, PlaybackWaitsForExactlyTheTargetFill) {
    // 180 ms of 44.1 kHz is 7938 frames past the initial read position.
    Ring r(config(44100, 48000));
    // 7952 frames less the 15 before the read position leave a fill of 7937, one short of the
    // target. The silence played while waiting isn't counted as an underrun.
    r.push_const(1000, -1000, 7938 + 15 - 1);
    std::vector<int16_t> o = r.pull(256);
    for (int16_t s : o) ASSERT_EQ(s, 0);
    EXPECT_EQ(r.st.read_pos, 15.0) << "a pull before the start moves nothing";
    EXPECT_EQ(r.st.underrun_frames, 0u);
    EXPECT_EQ(r.st.started, 0);
    r.push_const(1000, -1000, 1);
    r.pull(1);
    EXPECT_EQ(r.st.started, 1) << "a fill equal to the target starts playback";
    EXPECT_GT(r.st.read_pos, 15.0);
}

TEST(AudioRing, TheDeadBandAroundTheTargetIsStrict) {
    // At 1 kHz one frame is one millisecond: fills land on the band's edges.
    struct Case {
        int frames;
        bool zero_error;
    } cases[] = {{100, true}, {101, false}, {99, false}, {160, false}};
    for (const Case &k : cases) {
        RabConfig c = config(1000, 1000);
        c.target_ms = 100;
        Ring r(c);
        r.push_const(0, 0, k.frames + 15);
        r.pull(0); // no frames: one controller step of 0.1 ms
        EXPECT_EQ(r.st.filtered_error == 0.0, k.zero_error) << k.frames << " ms";
        // The error is relative to the target: 160 ms gives 0.6, and one filter step takes 0.1 /
        // 75.1 of it, about 0.0008. An error of exactly 1 ms, the band's edge, counts in full: 101
        // ms gives 0.01. At 99 ms playback hasn't started, yet the step is still taken.
        const double err = k.zero_error ? 0.0 : (k.frames - 100) / 100.0;
        EXPECT_NEAR(r.st.filtered_error, 0.1 / 75.1 * err, 1e-12) << k.frames << " ms";
    }
}

TEST(AudioRing, TheCorrectionSaturatesAtHalfAPercentAndSlewsAtMostThreeQuartersAPercentASecond) {
    // The two fills are 270 ms and 90 ms. The second is below the target, so playback doesn't
    // start, pulls consume nothing and the refill is zero frames; the controller moves the
    // correction all the same.
    for (double fill_ratio : {1.5, 0.5}) {
        Ring r(config(44100, 48000));
        const int frames = static_cast<int>(180 * fill_ratio * 44.1) + 15;
        r.push_const(0, 0, frames);
        const double block_s = 1024 / 48000.0;
        double prev = 0, t = 0;
        // Too full a ring must be read faster, so the correction is positive and raises the step;
        // too empty a ring gets the opposite.
        double sign = fill_ratio > 1 ? 1 : -1;
        // At full slew 0.005 is reached after 0.005 / 0.0075 = 0.67 s, about 32 blocks of 21.3 ms;
        // 300 blocks are 6.4 s and leave time for the filter and the slew to settle.
        for (int i = 0; i < 300; i++) {
            // Keep the fill where it is: refill what the pull consumed.
            const double before = r.st.read_pos;
            r.pull(1024);
            t += block_s;
            r.push_const(0, 0, static_cast<int>(std::lround(r.st.read_pos - before)));
            const double c = r.st.correction;
            ASSERT_LE(std::fabs(c - prev), 0.0075 * block_s + 1e-12) << "slew at " << t << " s";
            ASSERT_LE(std::fabs(c), 0.005 + 1e-15);
            ASSERT_LE(std::fabs(c), 0.0075 * t + 1e-12);
            prev = c;
        }
        EXPECT_DOUBLE_EQ(r.st.correction, sign * 0.005) << "saturated after " << t << " s";
        EXPECT_DOUBLE_EQ(r.st.step, 44100.0 / 48000.0 * (1 + sign * 0.005));
    }
}

TEST(AudioRing, AnUnderrunFadesToSilenceWithin3msAndBackIn) {
    Ring r(config(48000, 48000));
    // Changed after init, so the capacity still follows the default and only the fill needed to
    // start drops to 480 frames. The extra 16 frames pushed below give the filter input past the
    // read position.
    r.st.cfg.target_ms = 10;
    const int16_t level = 16384;
    r.push_const(level, -level, 480 + 15 + 16);
    // Fade-in from the start: one step of 1/144 per frame at 48 kHz.
    std::vector<int16_t> o = r.pull(480);
    EXPECT_NEAR(o[0], level / 144.0, 2);
    EXPECT_NEAR(o[143 * 2], level, 2);
    EXPECT_NEAR(o[300 * 2 + 1], -level, 2);
    // The input runs out: the held frame fades out over 3 ms, each frame
    // counted as an underrun.
    const uint64_t under0 = r.st.underrun_frames;
    o = r.pull(400);
    const uint64_t missing = r.st.underrun_frames - under0;
    ASSERT_GT(missing, 144u);
    const size_t first = 400 - missing;
    for (size_t i = first; i < first + 144; i++) {
        // The first missing frame is already one step down, at 143/144 of the level, and the 144th
        // reaches 0.
        const double expect = level * (1.0 - (i - first + 1) / 144.0);
        ASSERT_NEAR(o[i * 2], expect, 2) << "frame " << i - first << " of the fade-out";
    }
    for (size_t i = first + 144; i < 400; i++) ASSERT_EQ(o[i * 2], 0);
    EXPECT_EQ(r.st.started, 1) << "an underrun keeps playback started";
    // Input returns: playback resumes at once with a 3 ms fade-in.
    r.push_const(level, -level, 600);
    const uint64_t under1 = r.st.underrun_frames;
    o = r.pull(300);
    EXPECT_EQ(r.st.underrun_frames, under1);
    EXPECT_NEAR(o[0], level / 144.0, 2);
    EXPECT_NEAR(o[71 * 2], level * 72 / 144.0, 2);
    EXPECT_NEAR(o[200 * 2], level, 2);
}

TEST(AudioRing, AFullRingDropsOneOldFramePerNewFrame) {
    Ring r(config(44100, 48000));
    const int64_t cap = r.st.capacity;
    // The read position starts at 15: capacity + 14 frames fill it to
    // capacity - 1 without a drop.
    r.push_const(1, 1, static_cast<int>(cap + 14));
    EXPECT_EQ(r.st.overflow_drops, 0u);
    EXPECT_EQ(rab_fill_ms(&r.st), (cap - 1) * 1000.0 / 44100);
    // With the fill at its maximum of capacity - 1, a new frame moves the read position on by one.
    // After 1 + 10 more it stands at 26, and the fill is unchanged: capacity + 25 written less 26.
    r.push_const(2, 2, 1);
    EXPECT_EQ(r.st.overflow_drops, 1u);
    r.push_const(3, 3, 10);
    EXPECT_EQ(r.st.overflow_drops, 11u);
    EXPECT_DOUBLE_EQ(r.st.read_pos, 15.0 + 11);
    EXPECT_EQ(r.st.write_pos - static_cast<uint64_t>(r.st.read_pos), static_cast<uint64_t>(cap - 1));
    EXPECT_EQ(r.st.pushed_frames, static_cast<uint64_t>(cap + 25));
    // A count of zero or less changes nothing, and the null pointer isn't read.
    r.push_const(4, 4, 0);
    rab_push(&r.st, nullptr, -5);
    EXPECT_EQ(r.st.pushed_frames, static_cast<uint64_t>(cap + 25));
}

TEST(AudioRing, ResumeAfterASinkWaitsForTheTargetOnlyWhenBelowIt) {
    for (int frames : {1000, 9000}) {
        Ring r(config(44100, 48000));
        r.push_const(100, 100, 9000);
        r.pull(2048);
        ASSERT_EQ(r.st.started, 1);
        // Made non-zero so that the reset can be seen. The gain has to survive it, or the output
        // level would jump when playback goes on.
        r.st.integral = 0.001;
        r.st.filtered_error = 0.2;
        const double gain = r.st.gain;
        // Consume down to the wanted fill, then resume.
        r.st.read_pos = static_cast<double>(r.st.write_pos) - frames;
        rab_resume_after_sink(&r.st);
        EXPECT_EQ(r.st.started, frames * 1000.0 / 44100 >= 180 ? 1 : 0) << frames;
        EXPECT_EQ(r.st.integral, 0.0);
        EXPECT_EQ(r.st.filtered_error, 0.0);
        EXPECT_EQ(r.st.applied_correction, 0.0);
        EXPECT_DOUBLE_EQ(r.st.step, 44100.0 / 48000.0);
        EXPECT_EQ(r.st.gain, gain);
    }
}

// Magnitude spectrum of a Hann-windowed block, bins 0..n/2.
std::vector<double> spectrum(const std::vector<double> &x) {
    const size_t n = x.size();
    std::vector<double> mag(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; k++) {
        std::complex<double> acc = 0;
        for (size_t i = 0; i < n; i++) {
            // The Hann window falls to 0 at the block's edges, which keeps a tone from leaking
            // over distant bins and hiding a weak spur.
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
            acc += w * x[i] * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
        }
        mag[k] = std::abs(acc);
    }
    return mag;
}

TEST(AudioRing, ASineResampledFrom44100To48000KeepsItsSpectralPeak) {
    Ring r(config(44100, 48000));
    uint64_t t = 0;
    auto feed = [&](int n) {
        std::vector<int16_t> f(static_cast<size_t>(n) * 2);
        // t runs on across calls, so the blocks join without a phase jump that would add false
        // spectral lines.
        for (int i = 0; i < n; i++, t++)
            f[i * 2] = f[i * 2 + 1] =
                static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * 1000.0 * t / 44100)));
        rab_push(&r.st, f.data(), n);
    };
    feed(8000);
    std::vector<double> left;
    double owed = 0;
    for (int block = 0; block < 30; block++) {
        std::vector<int16_t> o = r.pull(1024);
        // A pull uses 1024 * 0.91875 = 940.8 input frames. The fraction is carried over, so 940
        // frames are fed the first time and 941 the next, and the fill doesn't creep.
        owed += 1024 * 44100.0 / 48000;
        feed(static_cast<int>(owed));
        owed -= static_cast<int>(owed);
        if (block >= 10)
            for (int i = 0; i < 1024 && left.size() < 4800; i++) left.push_back(o[i * 2]);
    }
    ASSERT_EQ(left.size(), 4800u);
    EXPECT_EQ(r.st.underrun_frames, 0u);
    const std::vector<double> mag = spectrum(left); // 10 Hz per bin
    size_t peak = 0;
    for (size_t k = 1; k < mag.size(); k++)
        if (mag[k] > mag[peak]) peak = k;
    EXPECT_EQ(peak, 100u) << "1 kHz at 48 kHz over 4800 samples";
    double spur = 0;
    // Three bins on either side are left to the windowed tone. Written as k + 3 < peak, the
    // comparison avoids an unsigned subtraction that could wrap.
    for (size_t k = 0; k < mag.size(); k++)
        if (k + 3 < peak || k > peak + 3) spur = std::max(spur, mag[k]);
    EXPECT_LT(20 * std::log10(spur / mag[peak]), -60.0) << "images and distortion stay far below the tone";
}

// A producer at 44.1 kHz times (1 + drift) feeding in 1 ms steps, as the
// mid-frame pump does, and a device pulling 1024-frame blocks at 48 kHz.
struct DriftRun {
    double min_fill = 1e9, max_fill = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
};

DriftRun run_drift(double drift, double ki, double seconds) {
    RabConfig c = config(44100, 48000);
    c.ki = ki;
    Ring r(c);
    std::vector<int16_t> in(2 * 256, 0), out(2 * 1024);
    uint64_t pushed = 0;
    double next_push = 0, next_pull = 0;
    DriftRun res;
    while (next_pull < seconds) {
        // Two simulated clocks run here, and the earlier event goes next. On a tie the push comes
        // first, so the input is there when the device asks.
        if (next_push <= next_pull) {
            // Derived from the total time and not added up step by step, so rounding can't
            // accumulate. A step pushes 44 or 45 frames, well within the 256 of the buffer.
            const uint64_t due = static_cast<uint64_t>(44100 * (1 + drift) * next_push);
            rab_push(&r.st, in.data(), static_cast<int32_t>(due - pushed));
            pushed = due;
            next_push += 0.001;
        } else {
            rab_pull(&r.st, out.data(), 1024);
            // The first half covers the start and the settling, so it is kept out of the limits.
            if (next_pull >= seconds / 2) {
                res.min_fill = std::min(res.min_fill, r.st.fill_ms);
                res.max_fill = std::max(res.max_fill, r.st.fill_ms);
            }
            next_pull += 1024 / 48000.0;
        }
    }
    res.correction = r.st.correction;
    res.underruns = r.st.underrun_frames;
    res.overflows = r.st.overflow_drops;
    return res;
}

TEST(AudioRing, ClockDriftIsAbsorbedWithoutUnderrunsForAMinute) {
    // With the proportional law alone (the default) the fill settles where
    // kp x relative error equals the drift: 10 % off the 180 ms target for
    // 0.2 %. An integral gain brings it back to the target.
    struct Case {
        double drift, ki, centre;
    } cases[] = {
        {+0.002, 0.0, 180 * (1 + 0.002 / 0.02)},
        {-0.002, 0.0, 180 * (1 - 0.002 / 0.02)},
        {+0.002, 0.005, 180},
        {-0.002, 0.005, 180},
    };
    for (const Case &k : cases) {
        const DriftRun d = run_drift(k.drift, k.ki, 60);
        EXPECT_EQ(d.underruns, 0u) << k.drift << " ki " << k.ki;
        EXPECT_EQ(d.overflows, 0u) << k.drift << " ki " << k.ki;
        EXPECT_NEAR(d.correction, k.drift, 0.0004) << k.drift << " ki " << k.ki;
        // 1 ms for the dead band, in which the controller sees no error, and 3 ms of margin. With
        // +0.002 and no ki the centre is 198 ms, so 194 to 202 passes; with -0.002 it is 162 ms.
        const double band = 1.0 + 3.0;
        EXPECT_GE(d.min_fill, k.centre - band) << k.drift << " ki " << k.ki;
        EXPECT_LE(d.max_fill, k.centre + band) << k.drift << " ki " << k.ki;
    }
}

} // namespace
