/* The local debug server and the trace feeds the runtime writes into. This
 * build never starts the server; the feeds stay cheap. */
#ifndef PSX_DEBUG_SERVER_H
#define PSX_DEBUG_SERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_psx_last_fn_entry;
extern int32_t g_ram_read_watch_active;
/* CPU context registered with the debug server, or null. */
extern struct CPUState *debug_cpu_ptr;
/* Frames presented so far; devices stamp their records with its low 32 bits. */
extern uint64_t s_frame_count;

void debug_server_trace_mmio_read(uint32_t p, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t p, uint32_t value, uint32_t width);
void debug_server_trace_ram_read_watch(uint32_t p, uint32_t value);
void debug_server_set_cpu(struct CPUState *cpu);
void debug_server_shutdown(void);
/* Services one pending request on the emulation thread; returns at once
 * while the server is not running. */
void debug_server_poll(void);
/* A native table dispatch of key. */
void debug_server_trace_dispatch(uint32_t key);

/* Holds the guest while the server has it paused. */
void debug_server_wait_if_paused(void);

#ifdef __cplusplus
}
#endif

#endif
