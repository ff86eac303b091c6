/* The DMA controller: seven channels (0 MDEC in, 1 MDEC out, 2 GPU,
 * 3 CD-ROM, 4 SPU, 5 PIO, 6 ordering-table clear), DPCR and DICR.
 * Transfers the guest only sees at their end move at once and delay their
 * completion; MDEC and CD-ROM transfers move at the device's pace as guest
 * time passes; GPU linked lists are walked while the CPU is held. Called
 * by the memory bus for its registers, by the device deadline, by the host
 * for CD-ROM data and by save states. */
#ifndef PSX_DMA_H
#define PSX_DMA_H

#include <stdint.h>

#include "gpu/dma_gpu_ll.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_CHANNELS 7
#define DMA_SNAPSHOT_BYTES 253
/* Longest transfer accepted; a longer one stops the machine. */
#define DMA_MAX_WORDS 0x80000u
#define DMA_GPU_LL_NODE_LIMIT 0x40000u

/* Non-zero while a DMA transfer moves words. */
extern int32_t g_dma_exec_depth;
/* Guest PC that started the running transfer, for store attribution. */
extern uint32_t g_dma_initiator_pc;
/* The running transfer as published for the store watch: channel (-1 when
 * none), its MADR and BCR. */
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

/* Where the channels take and put their words. The console's ports are
 * the MDEC, GPU, CD-ROM drive and SPU; tests install scripted ones. */
typedef struct DmaDevicePorts {
    int (*mdec_in_ready)(void);
    uint32_t (*mdec_in_words)(const uint32_t *words, uint32_t count); /* words accepted */
    void (*mdec_in_word)(uint32_t word);
    int (*mdec_out_ready)(void);
    uint32_t (*mdec_out_word)(void);
    void (*gpu_gp0_source)(uint32_t address);
    void (*gpu_gp0)(uint32_t word);
    uint32_t (*gpu_read)(void);
    int (*cdrom_ready)(void);
    uint32_t (*cdrom_word)(void);
    uint32_t (*cdrom_sector_words)(void);
    int32_t (*cdrom_setloc_lba)(void); /* negative when unknown */
    uint32_t (*spu_read)(void);
    void (*spu_write)(uint32_t word);
} DmaDevicePorts;

/* Installs ports (null = the console's). */
void dma_set_device_ports(const DmaDevicePorts *ports);

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
/* Narrower stores: (value & lane_mask) | (old & ~lane_mask). */
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);

/* Device deadline: progress asynchronous transfers and delayed
 * completions; cycles to the next interrupt (mask bit 3 asks for DMA),
 * to the next time the controller must be serviced, and to the next
 * interrupt that would set a DICR flag (0xFFFFFFFF = none). */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);

uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void); /* bit 31 as read */
int dma_gpu_linked_list_active(void);
/* Non-zero while an asynchronous CD-ROM transfer (channel 3) runs. */
int dma_cdrom_transfer_active(void);

/* The host places CD-ROM data into guest RAM as channel 3 would. Returns
 * 0 for a misaligned address or length, null data, or a range outside
 * RAM; 1 otherwise. lba < 0 is not logged. */
int dma_host_cdrom_write(uint32_t address, const void *data, uint32_t length, int32_t lba);

/* Who hears of CD-ROM data landing outside the work area (it may be an
 * overlay): before `bytes` bytes land at physical RAM offset `phys`, and
 * after, with the bytes now in RAM. Installed (null: removed) by the
 * overlay capture while it is enabled. */
typedef struct DmaCdLandingObserver {
    void (*before)(uint32_t phys, uint32_t bytes);
    void (*after)(uint32_t phys, uint32_t bytes, const uint8_t *data);
} DmaCdLandingObserver;
void dma_set_cd_landing_observer(const DmaCdLandingObserver *observer);

/* Save-state section: DMA_SNAPSHOT_BYTES little-endian bytes. A refused
 * section (0) leaves the controller as it was. */
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(void *buf);
int dma_snapshot_read(const void *buf, int size);

/* Diagnostics. */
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
    uint32_t reserved[11];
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
