/* Diagnostics of the memory bus: counters that only grow, the store watch
 * on one RAM word and the I_MASK write trace. Read by the debug server,
 * the idle-loop skip (as proof of progress) and tests. */
#ifndef PSX_MEMORY_DIAG_H
#define PSX_MEMORY_DIAG_H

#include <stdint.h>

#include "core/memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bus counters: they only grow. */
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_mmio_access_count;
extern uint64_t g_vblank_ack_count;
extern uint64_t g_guest_store_count;

/* Store watch on the RAM word 0x00079D44: one record per word store to it,
 * taken before the store lands. Read by the debug server. */
#define PSX_STORE_WATCH_ADDR 0x00079D44u
#define PSX_STORE_WATCH_LEN 32
typedef struct PsxStoreWatchRecord {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    int32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxStoreWatchRecord;
extern PsxStoreWatchRecord g_d44_ring[PSX_STORE_WATCH_LEN];
extern uint64_t g_d44_seq;

/* I_MASK write trace, for diagnosing lost serial-port interrupts. */
#define PSX_IMASK_TRACE_LEN 4096
typedef struct PsxImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t bit7_set;
    uint8_t bit7_cleared;
    uint8_t in_exception;
} PsxImaskTraceRecord;

const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *next_index, uint32_t *total);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

#ifdef __cplusplus
}
#endif

#endif
