// Guest instructions per second of the fallback interpreter on a checksum,
// sort and matrix workload (a guest program run from RAM), with every
// optional hook off. Prints the figure and its ratio to the console's
// 33.87 MHz. Not a test: run by hand, the figure goes into the commit. A
// second argument "pgxp" runs it with precise geometry tracking every move
// ("pgxp-cpu" also in CPU mode), for the cost of those notices.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "guest_harness.h"
#include "gte/pgxp.h"

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 400u;
    const std::string tracking = argc > 2 ? argv[2] : "";
    const std::string bios =
        (std::filesystem::temp_directory_path() / ("qv_interp_bench_" + std::to_string(getpid()) + ".bin")).string();
    std::string err;
    if (!qv_guest_write_blank_bios(bios, &err)) {
        std::fprintf(stderr, "quorvalen: interp_bench: %s\n", err.c_str());
        return 1;
    }
    static CPUState cpu;
    qv_guest_boot(bios, &cpu);
    std::filesystem::remove(bios);
    if (!qv_guest_load_exe(&cpu, qv_guest_program("workload"), &err)) {
        std::fprintf(stderr, "quorvalen: interp_bench: %s\n", err.c_str());
        return 1;
    }
    qv_guest_results_mut()->param = rounds;
    if (tracking == "pgxp" || tracking == "pgxp-cpu") {
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(tracking == "pgxp-cpu");
    }
    const auto t0 = std::chrono::steady_clock::now();
    const QvGuestRun run = qv_guest_run(&cpu, 1000000u);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!run.finished) {
        std::fprintf(stderr, "quorvalen: interp_bench: workload stopped at 0x%08X: %s\n", run.stop_pc,
                     run.error.c_str());
        return 1;
    }
    const double ips = double(run.insns) / secs;
    std::printf("workload rounds=%u result=0x%08X precise geometry %s\n", rounds, qv_guest_results()->values[0],
                pgxp_active() ? (pgxp_cpu_mode() ? "on (CPU mode)" : "on") : "off");
    std::printf("guest instructions: %llu in %.3f s\n", static_cast<unsigned long long>(run.insns), secs);
    std::printf("guest instructions per second: %.1f M (%.2fx the console's 33.87 MHz)\n", ips / 1e6,
                ips / 33868800.0);
    std::printf("guest cycles: %llu (%.2f guest seconds)\n", static_cast<unsigned long long>(run.cycles),
                double(run.cycles) / 33868800.0);
    return 0;
}
