// Mixing cost of the SPU per guest second. Each iteration renders one
// emulated second (44100 frames) by moving the guest clock and catching the
// mixer up, as the VBlank pump does; the "real_time" counter is the host
// time spent per guest second as a fraction of a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "core/psx_cycles.h"
#include "spu/spu.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00u;
constexpr uint64_t kGuestSecond = 33868800u;

uint32_t voice_reg(int v, int r) { return kSpu + 16u * v + 2u * r; }

// Sound RAM gets eight looping ADPCM blocks per voice, with filters 0-4
// and assorted shifts; voices run at assorted pitches so block fetches and
// interpolation phases differ from voice to voice.
void setup(int voices, int reverb) {
    g_psx_clock.cycle_count = 0;
    spu_init();
    uint8_t *ram = spu_get_ram();
    for (int v = 0; v < 24; ++v) {
        uint32_t base = 0x2000u + 0x100u * v;
        for (int b = 0; b < 8; ++b) {
            uint8_t *blk = ram + base + 16u * b;
            blk[0] = static_cast<uint8_t>(((b % 5) << 4) | (4 + b % 6));
            blk[1] = b == 0 ? 4 : (b == 7 ? 3 : 0); // loop start, then loop end + repeat
            for (int i = 2; i < 16; ++i) blk[i] = static_cast<uint8_t>(v * 37 + b * 11 + i * 29);
        }
    }
    spu_write(0x1F801D80u, 0x3FFF);
    spu_write(0x1F801D82u, 0x3FFF);
    if (reverb) {
        spu_write(0x1F801D84u, 0x2000);
        spu_write(0x1F801D86u, 0x2000);
        spu_write(0x1F801DA2u, 0xC000); // work area in the top quarter
        // Volumes near half scale, delay lines spread through the area.
        for (int i = 0; i < 10; ++i) spu_write(0x1F801DC0u + 2u * i, i < 2 ? 0x40u + 0x20u * i : 0x3000u);
        for (int i = 10; i < 30; ++i) spu_write(0x1F801DC0u + 2u * i, static_cast<uint16_t>(0x80 + 0x61 * i));
        spu_write(0x1F801DFCu, 0x6000);
        spu_write(0x1F801DFEu, 0x6000);
    }
    uint32_t mask = 0;
    for (int v = 0; v < voices; ++v) {
        spu_write(voice_reg(v, 0), 0x1800);
        spu_write(voice_reg(v, 1), 0x1000);
        spu_write(voice_reg(v, 2), static_cast<uint16_t>(0x0600 + 0x0137 * v));
        spu_write(voice_reg(v, 3), static_cast<uint16_t>((0x2000u + 0x100u * v) / 8));
        spu_write(voice_reg(v, 4), 0x00FF); // fast attack, slow decay, held sustain
        spu_write(voice_reg(v, 5), 0x1FC0);
        mask |= 1u << v;
    }
    spu_write(0x1F801D98u, static_cast<uint16_t>(mask)); // every voice sends to reverb
    spu_write(0x1F801D9Au, static_cast<uint16_t>(mask >> 16));
    spu_write(0x1F801DAAu, static_cast<uint16_t>(0x8000u | (reverb ? 0x80u : 0u)));
    spu_write(0x1F801D88u, static_cast<uint16_t>(mask));
    spu_write(0x1F801D8Au, static_cast<uint16_t>(mask >> 16));
}

void BM_MixGuestSecond(benchmark::State &state) {
    setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double host_seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        g_psx_clock.cycle_count += kGuestSecond;
        spu_catch_up();
        auto t1 = std::chrono::steady_clock::now();
        host_seconds += std::chrono::duration<double>(t1 - t0).count();
        spu_output_flush();
    }
    state.counters["real_time"] = host_seconds / static_cast<double>(state.iterations());
    int sounding = 0; // voices still sounding after the run
    for (int v = 0; v < 24; ++v) sounding += spu_read(voice_reg(v, 6)) != 0;
    state.counters["sounding"] = sounding;
}
// Arguments: voices keyed on, reverb on.
BENCHMARK(BM_MixGuestSecond)
    ->Args({24, 1})
    ->Args({24, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
