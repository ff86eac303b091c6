// The charge, step, load and fetch paths that every generated guest
// instruction runs. Devices are off the table so only the accounting is
// measured; the deadline still falls due every 0x4000 cycles.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/psx_icache.h"
#include "psx_cpu.h"

namespace {

const PsxDeviceTable kNoDevices{};

// Run first in each benchmark, because the clock, device table and instruction cache are reached
// without a CPUState and would carry over from the previous one.
void boot(CPUState *cpu) {
    psx_devices_set_table(&kNoDevices);
    psx_cycles_reset_for_boot();
    std::memset(cpu, 0, sizeof *cpu);
    // Set after the memset, which would overwrite it with zero.
    cpu->ld_pending_target = PSX_LD_NONE;
    psx_icache_reset();
}

void BM_Charge(benchmark::State &state) {
    CPUState cpu;
    boot(&cpu);
    for (auto _ : state) psx_cyc_charge(1);
    benchmark::DoNotOptimize(psx_get_cycle_count());
}
BENCHMARK(BM_Charge);

void BM_ChargeDeferredBlock(benchmark::State &state) {
    CPUState cpu;
    boot(&cpu);
    for (auto _ : state) {
        // One iteration is 16 charges plus opening and closing the deferral, so divide its time by
        // 16 to compare with BM_Charge.
        g_psx_clock.bb_defer++;
        for (int i = 0; i < 16; i++) psx_cyc_charge(1);
        psx_cyc_bb_defer_end();
    }
    benchmark::DoNotOptimize(psx_get_cycle_count());
}
BENCHMARK(BM_ChargeDeferredBlock);

void BM_Step(benchmark::State &state) {
    CPUState cpu;
    boot(&cpu);
    for (auto _ : state) psx_cyc_step(&cpu, 1u << 4 | 1u << 5);
    benchmark::DoNotOptimize(psx_get_cycle_count());
}
BENCHMARK(BM_Step);

void BM_LoadWordRam(benchmark::State &state) {
    CPUState cpu;
    boot(&cpu);
    uint32_t a = 0x80001000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_cyc_load_word(&cpu, a, 8, 1u << 29));
        // Walks 1024 words and wraps: from 0x80001FFC, a + 4 is 0x80002000, the mask leaves 0 and
        // a returns to 0x80001000.
        a = 0x80001000u + ((a + 4) & 0xFFFu);
    }
}
BENCHMARK(BM_LoadWordRam);

void BM_FetchHit(benchmark::State &state) {
    CPUState cpu;
    boot(&cpu);
    // Fetches all 256 instructions of the range once before timing, so the timed loop finds them
    // cached.
    for (uint32_t pc = 0x80010000u; pc < 0x80010400u; pc += 4) psx_icache_fetch(&cpu, pc);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        psx_icache_fetch(&cpu, pc);
        // Stays inside the warmed 0x400 bytes: after 0x800103FC comes 0x80010000.
        pc = 0x80010000u + ((pc + 4) & 0x3FFu);
    }
    benchmark::DoNotOptimize(psx_get_cycle_count());
}
BENCHMARK(BM_FetchHit);

void BM_FetchMissLineFill(benchmark::State &state) {
    CPUState cpu;
    boot(&cpu);
    uint32_t pc = 0x80010000u;
    for (auto _ : state) {
        psx_icache_fetch(&cpu, pc);
        pc += 0x1000u; // same line index, different tag: always a miss
    }
    benchmark::DoNotOptimize(psx_get_cycle_count());
}
BENCHMARK(BM_FetchMissLineFill);

} // namespace

// Expands to main(), so no other source linked into this program may define one.
BENCHMARK_MAIN();
