// The rate-controlled audio ring. The resampler is a bank of windowed-sinc
// rows, one per fractional position, so the audio thread only multiplies
// and adds; the controller is a filtered-error PI loop whose output is
// clamped and slew-limited so that the pitch never moves audibly.
#include "hostio/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

// Both positions are absolute frame counts since rab_init and only the ring index wraps. read_pos
// starts ahead of write_pos, so the difference can be negative and is held at zero.
double buffered_frames(const RabState *st) {
    return std::max(0.0, static_cast<double>(st->write_pos) - st->read_pos);
}

// Row p serves the fraction p / phases. Tap t weights the input frame t + 1 - half_window away
// from the whole read position: with 32 taps, offsets -15 to 16, the same window rab_pull passes
// to convolve.
void build_filter(RabState *st) {
    const RabConfig &c = st->cfg;
    // When the output rate is lower, the cutoff drops with it so that nothing above the output's
    // Nyquist limit folds back: 48000 to 44100 gives 0.92 * 0.91875, about 0.845.
    const double cutoff = c.input_rate <= c.output_rate ? 0.92 : 0.92 * c.output_rate / c.input_rate;
    const double hw = st->half_window;
    const double pi = std::numbers::pi;
    for (int32_t p = 0; p < c.phases; p++) {
        float *row = st->filter + static_cast<size_t>(p) * c.taps;
        const double f = static_cast<double>(p) / c.phases;
        double sum = 0.0;
        for (int32_t t = 0; t < c.taps; t++) {
            const double x = (t + 1 - st->half_window) - f;
            const double w = x / hw;
            double window = 0.0;
            if (w > -1.0 && w < 1.0) {
                const double a = pi * (w + 1.0);
                window = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
            }
            const double y = x * cutoff;
            // At the centre the quotient would be 0/0, so its limit is used.
            const double sinc = std::fabs(y) < 1e-9 ? cutoff : std::sin(pi * y) / (pi * y) * cutoff;
            const double tap = window * sinc;
            row[t] = static_cast<float>(tap);
            sum += tap;
        }
        // Unity gain at DC for every fractional position.
        if (sum > 1e-12) {
            const float norm = static_cast<float>(1.0 / sum);
            for (int32_t t = 0; t < c.taps; t++) row[t] *= norm;
        }
    }
}

double clamp_abs(double v, double bound) { return std::clamp(v, -bound, bound); }

void move_gain(RabState *st, double goal, double fade_step) {
    if (st->gain < goal) st->gain = std::min(goal, st->gain + fade_step);
    else if (st->gain > goal) st->gain = std::max(goal, st->gain - fade_step);
}

int16_t to_s16(float v, double gain) {
    // Clamping comes before the cast because converting an out-of-range float is undefined; a
    // full-scale 1.0 becomes 32767.
    const float s = std::clamp(static_cast<float>(v * gain * 32768.0), -32768.0f, 32767.0f);
    return static_cast<int16_t>(std::nearbyint(s)); // ties to even in the default rounding mode
}

// One channel of one output frame: the filter row against the input window
// starting at absolute frame base, which may wrap around the ring's end.
float convolve(const RabState *st, const float *row, uint64_t base, int32_t ch) {
    const int32_t taps = st->cfg.taps;
    const int32_t chans = st->cfg.channels;
    const uint64_t cap = static_cast<uint64_t>(st->capacity);
    const uint64_t first = base % cap;
    // With a capacity of 10, base 8 and 4 taps, run is 2: frames 8 and 9 come from the first loop,
    // 0 and 1 from the second. One wrap is enough because the capacity includes taps.
    const int32_t run = static_cast<int32_t>(std::min<uint64_t>(taps, cap - first));
    const float *src = st->ring + first * chans + ch;
    float acc = 0.0f;
    for (int32_t t = 0; t < run; t++) acc += row[t] * src[static_cast<size_t>(t) * chans];
    src = st->ring + ch;
    for (int32_t t = run; t < taps; t++) acc += row[t] * src[static_cast<size_t>(t - run) * chans];
    return acc;
}

} // namespace

extern "C" void rab_config_defaults(RabConfig *cfg) {
    if (!cfg) return;
    *cfg = RabConfig{};
    cfg->channels = 2;
    cfg->input_rate = 48000.0;
    cfg->output_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 180.0;
    cfg->max_ms = 280.0;
    // The fill error is relative to the target, so 25% too full (225 ms against 180) asks for 0.02
    // * 0.25 = 0.005, just the limit of max_correction.
    cfg->kp = 0.02;
    // With zero here the integral stays at zero and the loop is purely proportional.
    cfg->ki = 0.0;
    cfg->max_correction = 0.005;
    cfg->error_tc_ms = 75.0;
    cfg->slew_pct_per_s = 0.75;
    cfg->dead_band_ms = 1.0;
    cfg->reserved_ms[0] = 12.0;
    cfg->reserved_ms[1] = 235.0;
}

// The arguments are checked before st is touched. After that the record is zeroed without freeing
// anything, so a ring already in use must go through rab_free first.
extern "C" int32_t rab_init(RabState *st, const RabConfig *cfg) {
    if (!st || !cfg) return RAB_ERR_NULL;
    if (cfg->channels != 1 && cfg->channels != 2) return RAB_ERR_CHANNELS;
    // An even count lets half_window split the taps equally around the read position.
    if (cfg->taps < 4 || (cfg->taps & 1)) return RAB_ERR_TAPS;
    if (cfg->phases < 16) return RAB_ERR_PHASES;
    // Written as negations so that NaN is refused too.
    if (!(cfg->input_rate > 0.0) || !(cfg->output_rate > 0.0)) return RAB_ERR_RATE;
    std::memset(st, 0, sizeof *st);
    st->cfg = *cfg;
    st->half_window = cfg->taps / 2;
    st->filter = static_cast<float *>(std::calloc(static_cast<size_t>(cfg->phases) * cfg->taps, sizeof(float)));
    if (!st->filter) return RAB_ERR_FILTER_ALLOC;
    build_filter(st);
    const double hold_ms = std::max(40.0 + cfg->target_ms, cfg->max_ms);
    // The 40 ms above the target keep the start level reachable. At 44100 Hz with a 180 ms target
    // and 280 ms maximum this is 12348 + 32 + 2 = 12382 frames.
    st->capacity = static_cast<int64_t>(hold_ms * cfg->input_rate / 1000.0) + cfg->taps + 2;
    st->ring = static_cast<float *>(std::calloc(static_cast<size_t>(st->capacity) * cfg->channels, sizeof(float)));
    if (!st->ring) {
        std::free(st->filter);
        st->filter = nullptr;
        return RAB_ERR_RING_ALLOC;
    }
    // The first window then begins at absolute frame 0; an earlier position would make the
    // unsigned base wrap.
    st->read_pos = st->half_window - 1;
    st->step = cfg->input_rate / cfg->output_rate;
    return RAB_OK;
}

// The audio callback must no longer be running. Clearing the pointers makes a second call
// harmless.
extern "C" void rab_free(RabState *st) {
    if (!st) return;
    std::free(st->filter);
    std::free(st->ring);
    st->filter = nullptr;
    st->ring = nullptr;
}

extern "C" double rab_fill_ms(const RabState *st) { return buffered_frames(st) * 1000.0 / st->cfg.input_rate; }

extern "C" void rab_push(RabState *st, const int16_t *frames, int32_t count) {
    if (count <= 0 || !frames) return;
    const int32_t chans = st->cfg.channels;
    const uint64_t cap = static_cast<uint64_t>(st->capacity);
    for (int32_t n = 0; n < count; n++) {
        const uint64_t i = st->write_pos + static_cast<uint64_t>(n);
        // A full ring gives up its oldest frame rather than grow.
        if (static_cast<double>(i) - st->read_pos >= static_cast<double>(st->capacity - 1)) {
            // A whole frame is skipped, so the fractional phase is kept.
            st->read_pos += 1.0;
            st->overflow_drops++;
        }
        float *dst = st->ring + (i % cap) * chans;
        for (int32_t ch = 0; ch < chans; ch++)
            dst[ch] = static_cast<float>(frames[static_cast<size_t>(n) * chans + ch]) * (1.0f / 32768.0f);
    }
    st->write_pos += static_cast<uint64_t>(count);
    st->pushed_frames += static_cast<uint64_t>(count);
}

extern "C" void rab_pull(RabState *st, int16_t *out, int32_t count) {
    const RabConfig &c = st->cfg;
    if (count < 0) count = 0;

    // The controller, once per call.
    const double fill = buffered_frames(st) * 1000.0 / c.input_rate;
    st->fill_ms = fill;
    // Output waits for the target fill once. An underrun does not clear this flag; only
    // rab_resume_after_sink does.
    if (!st->started && fill >= c.target_ms) st->started = 1;
    double dt_ms = count * 1000.0 / c.output_rate;
    double dt_s;
    if (dt_ms < 0.1) {
        dt_ms = 0.1;
        dt_s = 0.0001;
    } else {
        dt_ms = std::min(dt_ms, 100.0);
        dt_s = dt_ms / 1000.0;
    }
    const bool in_band = c.target_ms - c.dead_band_ms < fill && fill < c.target_ms + c.dead_band_ms;
    const double error = in_band ? 0.0 : (fill - c.target_ms) / c.target_ms;
    // The weight follows the block length: 1024 frames at 44100 Hz last 23.2 ms, giving 23.2 /
    // 98.2, about 0.24.
    st->filtered_error += dt_ms / (c.error_tc_ms + dt_ms) * (error - st->filtered_error);
    const double demand = c.kp * st->filtered_error + st->integral;
    // Integrate only while that does not push further into saturation.
    const bool integrate = (demand >= -c.max_correction && demand <= c.max_correction) ||
                           (demand > c.max_correction && st->filtered_error < 0.0) ||
                           (demand < -c.max_correction && st->filtered_error > 0.0);
    if (integrate)
        st->integral = clamp_abs(st->integral + c.ki * dt_s * st->filtered_error, c.max_correction);
    const double wanted = clamp_abs(demand, c.max_correction);
    // At the defaults, such a block may move the correction by about 0.000174, so reaching 0.005
    // takes 29 calls.
    const double slew = c.slew_pct_per_s / 100.0 * dt_s;
    st->applied_correction += std::clamp(wanted - st->applied_correction, -slew, slew);
    st->correction = st->applied_correction;
    // Too full a ring gives a positive correction, which reads input faster and drains it.
    st->step = c.input_rate / c.output_rate * (1.0 + st->applied_correction);
    const double fade_step = 1.0 / (0.003 * c.output_rate);

    const int32_t chans = c.channels;
    const int32_t hw = st->half_window;
    for (int32_t n = 0; n < count; n++) {
        int16_t *dst = out + static_cast<size_t>(n) * chans;
        bool have = false;
        if (st->started) {
            const double k = std::floor(st->read_pos);
            const uint64_t K = static_cast<uint64_t>(k);
            // The window's last frame is K + hw, which must already be written. On an underrun
            // read_pos stays put, so playback continues from the same input.
            if (st->write_pos <= K + static_cast<uint64_t>(hw)) {
                st->underrun_frames++;
            } else {
                int32_t phase = static_cast<int32_t>((st->read_pos - k) * c.phases);
                // Guards against the product rounding up to a row past the bank.
                phase = std::min(phase, c.phases - 1);
                const float *row = st->filter + static_cast<size_t>(phase) * c.taps;
                const uint64_t base = K - static_cast<uint64_t>(hw) + 1;
                for (int32_t ch = 0; ch < chans; ch++) st->hold[ch] = convolve(st, row, base, ch);
                st->read_pos += st->step;
                have = true;
            }
        }
        // Without input the last held sample is repeated while the gain falls over 3 ms, avoiding
        // a click; the return fades in likewise.
        move_gain(st, have ? 1.0 : 0.0, fade_step);
        for (int32_t ch = 0; ch < chans; ch++) dst[ch] = to_s16(st->hold[ch], st->gain);
    }
    st->pulled_frames += static_cast<uint64_t>(count);
}

// A ring below target buffers up again before playing. The controller restarts from neutral, while
// the gain and counters carry on.
extern "C" void rab_resume_after_sink(RabState *st) {
    if (rab_fill_ms(st) < st->cfg.target_ms) st->started = 0;
    st->integral = 0.0;
    st->applied_correction = 0.0;
    st->filtered_error = 0.0;
    st->step = st->cfg.input_rate / st->cfg.output_rate;
}

extern "C" void rab_get_stats(const RabState *st, RabStats *out) {
    if (!st || !out) return;
    out->pushed_frames = st->pushed_frames;
    out->pulled_frames = st->pulled_frames;
    out->underrun_frames = st->underrun_frames;
    out->overflow_drops = st->overflow_drops;
    // This is the fill at the last pull; rab_fill_ms gives the current one.
    out->fill_ms = st->fill_ms;
    out->correction = st->correction;
}
