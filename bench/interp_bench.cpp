// Guest instructions per second of the fallback interpreter on a checksum,
// sort and matrix workload (a guest program run from RAM), with every
// optional hook off. Prints the figure and its ratio to the console's
// 33.87 MHz. Not a test: run by hand, the figure goes into the commit. A
// second argument "pgxp" runs it with precise geometry tracking every move
// ("pgxp-cpu" also in CPU mode), for the cost of those notices; "ws-sites"
// runs it at 16:9 with 256 widescreen cull sites in every sorted site list
// (none of them on the workload's code), for the cost of asking them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench_guest.h"
#include "gpu/gpu.h"
#include "guest_harness.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_sites.h"

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 400u;
    const std::string tracking = argc > 2 ? argv[2] : "";
    static CPUState cpu;
    if (!bench_boot_program("interp_bench", "workload", &cpu, false)) return 1;
    qv_guest_results_mut()->param = rounds;
    if (tracking == "pgxp" || tracking == "pgxp-cpu") {
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(tracking == "pgxp-cpu");
    }
    if (tracking == "ws-sites") {
        static uint32_t sites[256];
        for (uint32_t i = 0; i < 256; i++) sites[i] = 0x80180000u + 8u * i;
        gpu_write_gp1(0x08000001u);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        int (*const lists[])(const uint32_t *, int) = {
            gpu_ws_set_cull_screen_x_sites, gpu_ws_set_bias_lower_cull_sites, gpu_ws_set_slti_lower_cull_sites,
            gpu_ws_set_negsub_cull_sites,   gpu_ws_set_vxrange_cull_sites,    gpu_ws_set_depth_cull_sites,
            gpu_ws_set_plane_nx_sites,      gpu_ws_set_xclip_load_sites};
        for (auto set : lists) set(sites, 256);
        gpu_ws_set_explicit_cull_sites(sites, 256, sites, 256, sites, 256);
        gpu_ws_set_branch_cull_sites(sites, 256, sites, 256, sites, 256);
        gpu_ws_set_clip_edge_x_load_sites(sites, 256, 320);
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
    std::printf("workload rounds=%u result=0x%08X precise geometry %s, widescreen sites %s\n", rounds,
                qv_guest_results()->values[0], pgxp_active() ? (pgxp_cpu_mode() ? "on (CPU mode)" : "on") : "off",
                ws_sites_configured() ? "256 per list" : "none");
    std::printf("guest instructions: %llu in %.3f s\n", static_cast<unsigned long long>(run.insns), secs);
    std::printf("guest instructions per second: %.1f M (%.2fx the console's 33.87 MHz)\n", ips / 1e6,
                ips / 33868800.0);
    std::printf("guest cycles: %llu (%.2f guest seconds)\n", static_cast<unsigned long long>(run.cycles),
                double(run.cycles) / 33868800.0);
    return 0;
}
