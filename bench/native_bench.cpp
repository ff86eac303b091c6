// Guest instructions per second of the interpreter's workload program run
// as the routines psxgen translated from it, against the same program on
// the interpreter. The instruction count is the interpreter's (both run
// the same guest instructions). Not a test: run by hand, the figures go
// into the commit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "backend_run.h"
#include "bench_guest.h"
#include "exec/psx_bios_backend.h"
#include "guest_harness.h"
#include "interpreted_backend.h"

extern "C" const psx_bios_backend QvGuest_workload_psx_bios_backend;

namespace {

struct Timed {
    double secs = 0;
    uint64_t insns = 0;
    uint64_t cycles = 0;
    uint32_t result = 0;
    uint32_t done = 0;
};

Timed run(const std::string &bios, uint32_t rounds, const psx_bios_backend *backend) {
    static CPUState cpu;
    if (!bench_load_program("native_bench", bios, "workload", &cpu, false)) std::exit(1);
    qv_guest_results_mut()->param = rounds;
    const QvBackendRun run = qv_backend_run(&cpu, backend);
    Timed t;
    t.secs = run.secs;
    t.insns = run.interpreted;
    t.cycles = run.cycles;
    t.result = qv_guest_results()->values[0];
    t.done = qv_guest_results()->done;
    return t;
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 400u;
    const std::string bios = bench_blank_bios("native_bench");
    if (bios.empty()) return 1;
    // "native" as a second argument times only the native run (for a profile).
    const bool only_native = argc > 2 && std::string(argv[2]) == "native";
    const Timed native = run(bios, rounds, &QvGuest_workload_psx_bios_backend);
    if (only_native) {
        std::filesystem::remove(bios);
        std::printf("native: %.3f s\n", native.secs);
        return 0;
    }
    const Timed interp = run(bios, rounds, &qv_interpreted_backend);
    std::filesystem::remove(bios);
    if (interp.done != 1 || native.done != 1 || interp.result != native.result || interp.cycles != native.cycles) {
        std::fprintf(stderr, "quorvalen: native_bench: the runs differ (result 0x%08X / 0x%08X, cycles %llu / %llu)\n",
                     interp.result, native.result, static_cast<unsigned long long>(interp.cycles),
                     static_cast<unsigned long long>(native.cycles));
        return 1;
    }
    const double ips_i = double(interp.insns) / interp.secs, ips_n = double(interp.insns) / native.secs;
    std::printf("workload rounds=%u result=0x%08X guest instructions=%llu guest cycles=%llu\n", rounds, native.result,
                static_cast<unsigned long long>(interp.insns), static_cast<unsigned long long>(native.cycles));
    std::printf("interpreted: %.3f s, %.1f M guest instructions/s\n", interp.secs, ips_i / 1e6);
    std::printf("native:      %.3f s, %.1f M guest instructions/s (%.2fx the console's 33.87 MHz)\n", native.secs,
                ips_n / 1e6, ips_n / 33868800.0);
    std::printf("native / interpreted: %.1fx\n", ips_n / ips_i);
    return 0;
}
