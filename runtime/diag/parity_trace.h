/* The parity trace: RAM stores noted for comparing two runs. */
#ifndef PSX_PARITY_TRACE_H
#define PSX_PARITY_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A RAM store of width bytes at physical address p made by store_pc. */
void parity_trace_note_write(uint32_t p, uint32_t width, uint32_t store_pc);

#ifdef __cplusplus
}
#endif

#endif
