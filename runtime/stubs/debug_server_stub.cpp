#include "diag/debug_server.h"

extern "C" {
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint32_t g_psx_last_fn_entry;
int32_t g_ram_read_watch_active;
struct CPUState *debug_cpu_ptr;
uint64_t s_frame_count;
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_set_cpu(struct CPUState *cpu) { debug_cpu_ptr = cpu; }
void debug_server_shutdown(void) {}
void debug_server_poll(void) {}
void debug_server_trace_dispatch(uint32_t) {}
}

extern "C" void debug_server_wait_if_paused(void) {}
