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

/* Bus counters: they only grow. The idle-loop skip reads these two as
 * proof of progress. */
extern uint64_t g_mmio_access_count;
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

/* The bus's diag record; memory_init sets it anew. */
typedef struct PsxBusDiag {
    uint64_t kseg2_ignored_reads;
    uint64_t kseg2_ignored_writes;
    uint64_t io_openbus_reads;
    uint64_t io_openbus_writes;
    uint64_t vblank_acks;
    PsxStoreWatchRecord store_watch[PSX_STORE_WATCH_LEN];
    uint64_t store_watch_seq;
    PsxImaskTraceRecord imask_trace[PSX_IMASK_TRACE_LEN];
    uint32_t imask_trace_idx;
    uint32_t imask_trace_count;
    uint32_t imask_bit7_set_count;
    uint32_t imask_bit7_clear_count;
} PsxBusDiag;
PsxBusDiag *memory_diag(void);

const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *next_index, uint32_t *total);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

#ifdef __cplusplus
}
#endif

#endif
