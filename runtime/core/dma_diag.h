/* Diagnostics of the DMA controller: the register trace, the CD-ROM
 * transfer history and LBA log, the GPU linked-list walk and hold counters
 * and a copy of the whole controller state. Read by the debug server, the
 * end-of-run report and tests. */
#ifndef PSX_DMA_DIAG_H
#define PSX_DMA_DIAG_H

#include <stdint.h>

#include "core/dma.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_TRACE_LEN 16384
#define DMA_CDROM_HISTORY_LEN 8192
#define DMA_CD_LOG_LEN 65536
#define DMA_HOLD_RING_LEN 4096

enum { DMA_TRACE_START = 0x53, DMA_TRACE_COMPLETE = 0x43, DMA_TRACE_DICR = 0x44, DMA_TRACE_CANCEL = 0x58 };

typedef struct DmaTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t kind; /* DMA_TRACE_* */
    int32_t channel; /* -1 for DICR writes */
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr;
    uint32_t value; /* value written (DICR) or word count */
    uint32_t pc;    /* guest PC of the store that caused it */
    uint32_t reserved[7];
} DmaTraceRecord;

typedef struct DmaCdromHistoryEntry {
    uint64_t seq;
    uint64_t start_cycle;
    uint64_t end_cycle;
    int32_t lba;
    uint32_t address;
    uint32_t total_words;
    uint32_t moved_words;
    uint32_t pc;
    uint32_t closed; /* 0 open, 1 finished, 2 cancelled */
    uint32_t first[16];
    uint32_t last[16]; /* ring of the last 16 words moved */
    uint32_t frame_start; /* debug frame counter at the start and the end */
    uint32_t frame_end;
    uint32_t reserved[9];
} DmaCdromHistoryEntry;

typedef struct DmaGpuOtStats {
    uint64_t walks;
    uint64_t walks_completed;
    uint64_t walks_cut; /* node limit */
    uint64_t walks_cancelled;
    uint64_t restarts_ignored; /* starts while a walk ran */
    uint64_t nodes;
    uint64_t words;
    uint64_t chcr_reads;
    uint64_t chcr_polls; /* channel 2 CHCR reads while a walk runs */
    uint32_t max_nodes;
    uint32_t max_words;
} DmaGpuOtStats;

/* Eight counters of the CPU holds taken for linked-list walks. */
typedef struct DmaGpuHoldStats {
    uint64_t holds;
    uint64_t host_us_total;
    uint64_t host_us_max;
    uint64_t cycles_total;
    uint64_t cycles_max;
    uint64_t stalled;      /* a service made no progress */
    uint64_t not_held;     /* device service, replay or frozen time */
    uint64_t render_pass;  /* walked to the end at once */
} DmaGpuHoldStats;

typedef struct DmaGpuHoldRecord {
    uint64_t start_cycle;
    uint64_t cycles;
    uint64_t host_us;
    uint32_t start;
    uint32_t nodes;
    uint32_t words;
    uint32_t finished; /* 1 when the walk ended during the hold */
    uint32_t frame;    /* debug frame counter at the hold */
} DmaGpuHoldRecord;

typedef struct DmaAsyncRecord {
    uint8_t active;
    uint8_t started;
    uint32_t total;
    uint32_t remaining;
    uint32_t credit;
    uint32_t address;
} DmaAsyncRecord;

typedef struct DmaDelayedRecord {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles_left;
} DmaDelayedRecord;

typedef struct DmaDebugState {
    uint32_t madr[DMA_CHANNELS];
    uint32_t bcr[DMA_CHANNELS];
    uint32_t chcr[DMA_CHANNELS];
    uint32_t initiator_pc[DMA_CHANNELS];
    uint32_t dpcr;
    uint32_t dicr;
    DmaAsyncRecord mdec_in;
    DmaAsyncRecord mdec_out;
    DmaAsyncRecord cdrom;
    DmaGpuLlState walker;
    DmaDelayedRecord delayed[DMA_CHANNELS];
    int32_t cur_ch;
    uint32_t cur_madr;
    uint32_t cur_bcr;
    int32_t exec_depth;
    DmaGpuHoldStats hold;
} DmaDebugState;

const DmaTraceRecord *dma_debug_get_trace(uint64_t *seq);
void dma_debug_clear_trace(void);
const DmaCdromHistoryEntry *dma_debug_get_cdrom_history(uint64_t *seq);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats *out);
const DmaGpuHoldRecord *dma_debug_get_gpu_hold(DmaGpuHoldStats *stats, uint64_t *seq);
void dma_debug_get_state(DmaDebugState *out);
uint32_t cd_dma_log_get_total(void);
/* Entry i of all entries ever logged; lba -1 once (or before) it is out of
 * the ring. */
void cd_dma_log_get_entry(uint32_t i, int32_t *lba, uint32_t *address, uint32_t *bytes);

#ifdef __cplusplus
}
#endif

#endif
