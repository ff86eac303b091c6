// A game's wait for VBlank with interrupts off: the guest program polls
// I_STAT, GPUSTAT and root counter 0 until VBlank comes, frame after
// frame, in the fallback interpreter. Prints host-independent figures
// (guest instructions and I/O reads per frame) and the rate. Not a test:
// run by hand, the figure goes into the commit.
//
// Callgrind (valgrind --tool=callgrind vblank_wait_bench 60: the whole
// run's host instructions over its guest instructions), at the commit that
// added it: 202.6 host instructions per guest instruction (3,582,404,476
// over 17,681,295; 4.0 guest instructions and one I/O read a poll).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_guest.h"
#include "core/memory_diag.h"

int main(int argc, char **argv) {
    const uint32_t frames = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 60u;
    static CPUState cpu;
    if (!bench_boot_program("vblank_wait_bench", "vwait", &cpu, false)) return 1;
    qv_guest_results_mut()->param = frames;
    const uint64_t reads = g_mmio_access_count;
    const auto t0 = std::chrono::steady_clock::now();
    const QvGuestRun run = qv_guest_run(&cpu, frames + 10u);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const QvGuestResults *r = qv_guest_results();
    if (!run.finished || r->count < 4) {
        std::fprintf(stderr, "quorvalen: vblank_wait_bench: vwait stopped at 0x%08X: %s\n", run.stop_pc,
                     run.error.c_str());
        return 1;
    }
    std::printf("frames %u, polls %u, field bit moved in %u, counter steady in %u\n", r->values[0], r->values[1],
                r->values[2], r->values[3]);
    std::printf("guest instructions: %llu (%.0f a frame), I/O accesses %.0f a frame, in %.3f s\n",
                static_cast<unsigned long long>(run.insns), double(run.insns) / frames,
                double(g_mmio_access_count - reads) / frames, secs);
    std::printf("guest instructions per second: %.1f M (%.2fx the console's 33.87 MHz)\n",
                double(run.insns) / secs / 1e6, double(run.insns) / secs / 33868800.0);
    return 0;
}
