// Machine-state container figures: the size of a raw and a compressed
// container of a machine that ran the interpreter's workload program, and
// the time of a raw and a compressed save and load (median of 21). Not a
// test: run by hand, the figures go into the commit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_guest.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "savestate/savestate_container.h"

namespace {

constexpr uint32_t kBios = 1, kEntry = 0x80010000u;

} // namespace

int main() {
    static CPUState cpu;
    if (!bench_boot_program("savestate_bench", "workload", &cpu, true)) return 1;
    qv_guest_results_mut()->param = 200;
    qv_guest_run(&cpu, 1000000u);

    for (int raw = 1; raw >= 0; --raw) {
        uint8_t *data = nullptr;
        size_t len = 0;
        auto save = raw ? boot_state_save_buffer_raw : boot_state_save_buffer;
        const double save_ms = bench_median_ms([&] {
            std::free(data);
            save(&cpu, kBios, kEntry, &data, &len);
        });
        std::fflush(stderr);
        const int saved_err = dup(2);
        std::freopen("/dev/null", "w", stderr); // the loader's timing line per load
        const double load_ms = bench_median_ms([&] { boot_state_load_buffer_quiet(data, len, kBios, kEntry, &cpu); });
        std::fflush(stderr);
        dup2(saved_err, 2);
        close(saved_err);
        std::printf("%s container: %zu bytes, save %.2f ms, load %.2f ms\n", raw ? "raw" : "compressed", len, save_ms,
                    load_ms);
        std::free(data);
    }
    return 0;
}
