// Drives a guest program already loaded into a context through
// psx_dispatch with one BIOS backend active, as the native-against-
// interpreted tests and benchmarks run it: the program's return to PC 0
// ends the outermost loop. Gives the guest cycles, the instructions the
// interpreter ran, the generated routines entered and the wall time.
#pragma once

#include <cstdint>

#include "exec/psx_bios_backend.h"
#include "psx_cpu.h"

struct QvBackendRun {
    bool activated = false; // the backend could be made the active one
    double secs = 0;
    uint64_t cycles = 0;
    uint64_t interpreted = 0;
    uint64_t static_hits = 0;
};

// Sets r31 to 0, activates backend and runs from the context's PC.
QvBackendRun qv_backend_run(CPUState *cpu, const psx_bios_backend *backend);
