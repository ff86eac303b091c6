#include "diag/debug_server.h"

// The trace feeds of the debug server record nothing until the diagnostics
// hooks land; the server itself and the shared variables live in
// diag/debug_server.cpp.
extern "C" {
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_set_cpu(struct CPUState *cpu) { debug_cpu_ptr = cpu; }
void debug_server_trace_dispatch(uint32_t) {}
}

extern "C" void debug_server_wait_if_paused(void) {}
