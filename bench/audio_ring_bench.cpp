// Resampling cost of the rate-controlled audio ring per second of device
// output: each iteration pulls one second at 48 kHz (47 callbacks of 1024
// frames) from 44.1 kHz input kept near the target fill, as SDL's audio
// thread does. The "real_time" counter is the host time spent per second
// of audio as a fraction of a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "hostio/audio_ring.h"

namespace {

void BM_AudioRingPullSecond(benchmark::State &state) {
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.input_rate = 44100;
    cfg.output_rate = 48000;
    RabState st{};
    rab_init(&st, &cfg);
    std::vector<int16_t> in(2 * 8000), out(2 * 1024);
    for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<int16_t>((i * 7919) & 0x3FFF);
    rab_push(&st, in.data(), 8000);
    double owed = 0;
    double spent = 0;
    uint64_t seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int cb = 0; cb < 47; cb++) {
            rab_pull(&st, out.data(), 1024);
            owed += 1024 * 44100.0 / 48000;
            rab_push(&st, in.data(), static_cast<int32_t>(owed));
            owed -= static_cast<int32_t>(owed);
        }
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds++;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["real_time"] = spent / static_cast<double>(seconds) * 48000.0 / (47 * 1024);
    state.counters["fill_ms"] = st.fill_ms;
    rab_free(&st);
}
BENCHMARK(BM_AudioRingPullSecond);

} // namespace
