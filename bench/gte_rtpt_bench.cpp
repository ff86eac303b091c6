// Cost of one RTPT through the GTE's entry point with precise geometry off,
// on, and on with preserve projection and projection tracking (the precise
// divide and the projection records). The three vertices and the camera
// change a little every iteration so nothing is hoisted.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gte/gte.h"
#include "gte/pgxp.h"
#include "psx_cpu.h"

namespace {

void setup_camera(CPUState *cpu) {
    gte_write_ctrl(cpu, 0, 0x00000CCDu);
    gte_write_ctrl(cpu, 1, 0x0000099Au);
    gte_write_ctrl(cpu, 2, 0x00001000u);
    gte_write_ctrl(cpu, 3, 0xF6660000u);
    gte_write_ctrl(cpu, 4, 0x00000CCDu);
    gte_write_ctrl(cpu, 7, 0x800);
    gte_write_ctrl(cpu, 24, 160u << 16);
    gte_write_ctrl(cpu, 25, 120u << 16);
    gte_write_ctrl(cpu, 26, 0x155);
}

void BM_Rtpt(benchmark::State &state) {
    static CPUState cpu;
    setup_camera(&cpu);
    const int mode = static_cast<int>(state.range(0));
    pgxp_set_enabled(mode > 0);
    pgxp_set_preserve_projection(mode > 1);
    pgxp_set_projection_tracking(mode > 1);
    uint32_t k = 0;
    for (auto _ : state) {
        ++k;
        gte_write_data(&cpu, 0, ((k & 0xFF) << 16) | (300 + (k & 0x3F)));
        gte_write_data(&cpu, 2, (static_cast<uint32_t>(-200 - int(k & 0x1F)) & 0xFFFF) | (50u << 16));
        gte_write_data(&cpu, 4, (k & 0x7F) | (static_cast<uint32_t>(-90) << 16));
        gte_execute(&cpu, (1u << 19) | 0x30);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    state.SetLabel(mode == 0 ? "pgxp off" : mode == 1 ? "pgxp on" : "pgxp on, preserve + tracking");
    pgxp_set_enabled(0);
}

} // namespace

BENCHMARK(BM_Rtpt)->Arg(0)->Arg(1)->Arg(2);
