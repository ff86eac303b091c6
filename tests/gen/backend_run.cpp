#include "backend_run.h"

#include <chrono>

#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_dispatch_loop.h"

QvBackendRun qv_backend_run(CPUState *cpu, const psx_bios_backend *backend) {
    QvBackendRun run;
    cpu->gpr[31] = 0;
    run.activated = psx_bios_activate(backend) == 1;
    if (!run.activated) return run;
    const uint64_t hits0 = g_psx_dispatch.static_hits, insns0 = g_interp.insns_run, c0 = psx_get_cycle_count();
    const auto t0 = std::chrono::steady_clock::now();
    psx_dispatch(cpu, cpu->pc);
    run.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    psx_cyc_batch_flush();
    run.cycles = psx_get_cycle_count() - c0;
    run.interpreted = g_interp.insns_run - insns0;
    run.static_hits = g_psx_dispatch.static_hits - hits0;
    return run;
}
