// The float shadow mix and its verifier. The shadow re-mixes the voices the
// mixer tapped with cubic interpolation, leaving out reverb and CD audio;
// the verifier follows the level envelopes of both mixes, and the shadow's
// output replaces the canonical batch only while the verifier trusts it.
// Any doubt leaves the canonical mix in place. Emulation thread only.
#include "spu/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_env.h"
#include "spu/spu.h"
#include "spu/spu_diag.h"

namespace {

// Envelope follower speed per frame, and one history entry per 64 frames.
constexpr float kFollow = 0.0075f;
constexpr uint32_t kSubSamples = 64;
// Shifts of the shadow history tried against the canonical one, in entries.
constexpr uint32_t kMaxShift = 56;
constexpr uint32_t kShiftStep = 2;
constexpr float kQuietMean = 0.002f;
constexpr uint32_t kStrikesToDegrade = 3;
constexpr uint32_t kMaxStreak = 16;
constexpr uint32_t kCalibrationSamples = 6;

enum Verdict : uint8_t { V_NONE, V_GOOD, V_BAD, V_WEAK, V_CALIBRATION, V_QUIET };

// What a reset starts anew: the CD-audio gate, the verdicts and the
// shadow mix of the latest block.
struct ShadowRun {
    uint64_t cd_consumed = 0;
    int cd_bypass = 0;
    SpuShadowInfo info{};
    SpuShadowVerifier verifier{};
    float shadow_l[SPU_SHADOW_TAP_FRAMES]{};
    float shadow_r[SPU_SHADOW_TAP_FRAMES]{};
};

// The module's record. The host's wish and the switch it resolved to (the
// environment read once, until the wish changes) outlive a reset. Every
// initial value is zero, so the record stays in zeroed memory.
struct Shadow {
    int cfg = 0;
    int enabled = 0;
    bool resolved = false;
    ShadowRun run;
};
Shadow s_sh;

void copy_reason(char *dst, const char *src) {
    std::snprintf(dst, SPU_SHADOW_REASON_BYTES, "%s", src);
}

// Pearson correlation of canonical entries [kMaxShift, 1024) of channel ch
// against shadow entries shifted back by `shift`; false when either side
// is flat.
bool correlation(const SpuShadowVerifier &v, int ch, uint32_t shift, double *out) {
    const uint32_t n = SPU_SHADOW_HISTORY - kMaxShift;
    double mc = 0, ms = 0;
    for (uint32_t i = 0; i < n; ++i) {
        mc += v.hist_c[kMaxShift + i][ch];
        ms += v.hist_s[kMaxShift - shift + i][ch];
    }
    mc /= n;
    ms /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = v.hist_c[kMaxShift + i][ch] - mc;
        const double y = v.hist_s[kMaxShift - shift + i][ch] - ms;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    if (sxx <= 1e-12 || syy <= 1e-12) return false;
    *out = sxy / std::sqrt(sxx * syy);
    return true;
}

void degrade(SpuShadowVerifier &v, bool have_c, double c, double ratio) {
    std::snprintf(v.pending_reason, sizeof v.pending_reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  have_c ? c : 0.0, ratio);
    v.active = 0;
    v.required_streak = v.required_streak * 2 > kMaxStreak ? kMaxStreak : v.required_streak * 2;
    v.good_streak = 0;
    v.strikes = 0;
    v.degrade_count++;
}

void strike(SpuShadowVerifier &v, bool have_c, double c, double ratio) {
    if (++v.strikes >= kStrikesToDegrade) degrade(v, have_c, c, ratio);
}

void good_window(SpuShadowVerifier &v) {
    if (!v.active) {
        if (++v.good_streak >= v.required_streak) {
            v.active = 1;
            v.strikes = 0;
        }
    } else if (v.strikes) {
        v.strikes--;
    }
}

void bad_window(SpuShadowVerifier &v, bool have_c, double c, double ratio) {
    if (!v.active) v.good_streak = 0;
    else strike(v, have_c, c, ratio);
}

// Three calibration ratios that agree within 10% set the shadow's gain.
void calibration_sample(SpuShadowVerifier &v, double ratio) {
    v.calib[v.calib_count % 3] = static_cast<float>(ratio);
    v.calib_count++;
    if (v.calib_count < 3) return;
    const double mean = (v.calib[0] + v.calib[1] + v.calib[2]) / 3.0;
    for (float r : v.calib)
        if (std::fabs(r - mean) > 0.1 * mean) return;
    double g = v.gain / mean;
    if (g < 0.25) g = 0.25;
    if (g > 4.0) g = 4.0;
    v.gain = static_cast<float>(g);
    v.calibrated = 1;
    v.strikes = 0;
}

void judge_window(SpuShadowVerifier &v) {
    const uint32_t n = SPU_SHADOW_HISTORY;
    double sum_c = 0, sum_s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum_c += v.hist_c[i][0] + v.hist_c[i][1];
        sum_s += v.hist_s[i][0] + v.hist_s[i][1];
    }
    const double mc = sum_c / (2.0 * n);
    if (mc < kQuietMean) {
        v.last_verdict = V_QUIET;
        return;
    }
    const double ratio = (sum_s / (2.0 * n)) / mc;

    double var = 0;
    for (int ch = 0; ch < 2; ++ch) {
        double m = 0;
        for (uint32_t i = 0; i < n; ++i) m += v.hist_c[i][ch];
        m /= n;
        for (uint32_t i = 0; i < n; ++i) var += (v.hist_c[i][ch] - m) * (v.hist_c[i][ch] - m);
    }
    var /= 2.0 * n;
    bool have_c = false;
    double c = 0;
    if (var <= 1e-10) {
        have_c = true;
        c = 1.0;
    } else {
        for (uint32_t shift = 0; shift <= kMaxShift; shift += kShiftStep) {
            double sum = 0;
            int valid = 0;
            for (int ch = 0; ch < 2; ++ch) {
                double r;
                if (correlation(v, ch, shift, &r)) {
                    sum += r;
                    valid++;
                }
            }
            if (!valid) continue;
            const double avg = sum / valid;
            if (!have_c || avg > c) c = avg;
            have_c = true;
        }
    }
    v.last_correlation = have_c ? static_cast<float>(c) : 0.0f;
    v.last_ratio = static_cast<float>(ratio);

    if (!v.calibrated && have_c && c >= 0.7) {
        if (ratio >= 0.85 && ratio <= 1.15) {
            v.last_verdict = V_GOOD;
            good_window(v);
        } else if (ratio < 0.2 || ratio > 5.0) {
            v.last_verdict = V_BAD;
            bad_window(v, have_c, c, ratio);
        } else if (v.calib_count < kCalibrationSamples) {
            v.last_verdict = V_CALIBRATION;
            calibration_sample(v, ratio);
        } else if ((ratio >= 0.55 && ratio < 0.85) || (ratio > 1.15 && ratio <= 1.6)) {
            v.last_verdict = V_GOOD;
            good_window(v);
        } else {
            v.last_verdict = V_BAD;
            bad_window(v, have_c, c, ratio);
        }
        return;
    }
    if (ratio < 0.55 || ratio > 1.6) {
        v.last_verdict = V_BAD;
        bad_window(v, have_c, c, ratio);
    } else if (have_c && c >= 0.5) {
        v.last_verdict = V_GOOD;
        good_window(v);
    } else {
        v.last_verdict = V_WEAK;
        if (v.active) strike(v, have_c, c, ratio);
        else v.good_streak = 0;
    }
}

void info_from_verifier() {
    s_sh.run.info.enabled = 1;
    s_sh.run.info.active = s_sh.run.verifier.active;
    s_sh.run.info.degrade_count = s_sh.run.verifier.degrade_count;
    s_sh.run.info.last_correlation = s_sh.run.verifier.last_correlation;
    s_sh.run.info.last_ratio = s_sh.run.verifier.last_ratio;
    s_sh.run.info.gain = s_sh.run.verifier.gain;
}

// CD audio in the ring means the canonical mix, with CD and reverb, is the
// only faithful one.
bool cd_bypass() {
    SpuDebugInfo d;
    spu_debug_info(&d);
    const uint64_t waiting = d.cd_frame_count;
    const uint64_t consumed = d.cd_push_frames - waiting;
    if (waiting || consumed != s_sh.run.cd_consumed) {
        s_sh.run.cd_consumed = consumed;
        if (spu_ctrl_read() & 1u) {
            if (!s_sh.run.cd_bypass) {
                shadow_verifier_init(&s_sh.run.verifier);
                s_sh.run.info.active = 0;
                copy_reason(s_sh.run.info.reason, "CD/XA input uses the complete canonical mix");
                s_sh.run.info.last_correlation = 0;
                s_sh.run.info.last_ratio = 0;
                s_sh.run.info.gain = 1.0f;
                std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
            }
            s_sh.run.cd_bypass = 1;
            return true;
        }
    }
    s_sh.run.cd_bypass = 0;
    return false;
}

float cubic(const SpuShadowTapVoice &t) {
    const float p0 = t.p0, p1 = t.p1, p2 = t.p2, p3 = t.p3, x = t.frac;
    return p1 + x * (0.5f * p2 - 0.5f * p0 +
                     x * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + x * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3)));
}

void shadow_mix(const SpuShadowTapFrame *tap, uint32_t m, float gain) {
    for (uint32_t i = 0; i < m; ++i) {
        const SpuShadowTapFrame &f = tap[i];
        if (!f.spu_enabled) {
            s_sh.run.shadow_l[i] = s_sh.run.shadow_r[i] = 0;
            continue;
        }
        float sum_l = 0, sum_r = 0;
        for (const SpuShadowTapVoice &t : f.voices) {
            if (!t.valid) continue;
            const float v = cubic(t) * t.env / 32768.0f;
            sum_l += v * t.vol_l / 16384.0f;
            sum_r += v * t.vol_r / 16384.0f;
        }
        const float out_l = f.main_l / 16384.0f * sum_l;
        const float out_r = f.main_r / 16384.0f * sum_r;
        s_sh.run.shadow_l[i] = out_l * gain / 32768.0f;
        s_sh.run.shadow_r[i] = out_r * gain / 32768.0f;
    }
}

int16_t to_sample(float x) {
    float s = std::trunc(x * 32768.0f);
    if (s < -32768.0f) s = -32768.0f;
    if (s > 32767.0f) s = 32767.0f;
    return static_cast<int16_t>(s);
}

} // namespace

extern "C" {

void shadow_verifier_init(SpuShadowVerifier *v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required_streak = 1;
}

void shadow_verifier_judge(SpuShadowVerifier *v, float cl, float cr, float sl, float sr) {
    v->env_cl += (std::fabs(cl) - v->env_cl) * kFollow;
    v->env_cr += (std::fabs(cr) - v->env_cr) * kFollow;
    v->env_sl += (std::fabs(sl) - v->env_sl) * kFollow;
    v->env_sr += (std::fabs(sr) - v->env_sr) * kFollow;
    if (++v->sub < kSubSamples) return;
    v->sub = 0;
    v->hist_c[v->entries][0] = v->env_cl;
    v->hist_c[v->entries][1] = v->env_cr;
    v->hist_s[v->entries][0] = v->env_sl;
    v->hist_s[v->entries][1] = v->env_sr;
    if (++v->entries < SPU_SHADOW_HISTORY) return;
    judge_window(*v);
    v->entries = 0;
}

void spu_shadow_set_enabled(int on) {
    s_sh.cfg = on != 0;
    s_sh.resolved = false;
}

int spu_shadow_enabled(void) {
    if (s_sh.resolved) return s_sh.enabled;
    // Unset: the host's wish; set: the shared on/off parser decides, so
    // "off" is off.
    const int env = psx_env_parse_on_off(std::getenv("PSX_AUDIO_SHADOW"));
    s_sh.enabled = env < 0 ? s_sh.cfg : env;
    s_sh.resolved = true;
    return s_sh.enabled;
}

void spu_shadow_reset(void) {
    s_sh.run = ShadowRun{};
    shadow_verifier_init(&s_sh.run.verifier);
    s_sh.run.info.enabled = spu_shadow_enabled();
    s_sh.run.info.gain = 1.0f;
}

void spu_shadow_process(int16_t *block, int n) {
    if (!spu_shadow_enabled() || !block || n <= 0) return;
    if (cd_bypass()) return;
    const uint32_t taps = spu_shadow_tap_count();
    const uint32_t m = static_cast<uint32_t>(n) < taps ? static_cast<uint32_t>(n) : taps;
    if (m == 0) return;
    shadow_mix(spu_shadow_tap_buffer(), m, s_sh.run.verifier.gain);
    const int was_active = s_sh.run.verifier.active;
    for (uint32_t i = 0; i < m; ++i)
        shadow_verifier_judge(&s_sh.run.verifier, block[2 * i] / 32768.0f, block[2 * i + 1] / 32768.0f, s_sh.run.shadow_l[i],
                              s_sh.run.shadow_r[i]);
    info_from_verifier();
    if (was_active && !s_sh.run.verifier.active && s_sh.run.verifier.pending_reason[0]) {
        copy_reason(s_sh.run.info.reason, s_sh.run.verifier.pending_reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n", s_sh.run.info.reason);
        s_sh.run.verifier.pending_reason[0] = 0;
    }
    if (!s_sh.run.verifier.active) return;
    for (uint32_t i = 0; i < m; ++i) {
        block[2 * i] = to_sample(s_sh.run.shadow_l[i]);
        block[2 * i + 1] = to_sample(s_sh.run.shadow_r[i]);
    }
}

void spu_shadow_get_info(SpuShadowInfo *dst) {
    if (dst) *dst = s_sh.run.info;
}

} // extern "C"
