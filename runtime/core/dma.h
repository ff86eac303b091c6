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

/* The transfer moving words now, as the bus's store road, the direct
 * reads of loads and the store watch see it. */
typedef struct DmaMove {
    int32_t depth;         /* non-zero while a DMA transfer moves words */
    uint32_t initiator_pc; /* guest PC that started it, for store attribution */
    int32_t ch;            /* its channel, -1 when none */
    uint32_t madr;
    uint32_t bcr;
} DmaMove;
extern DmaMove g_dma_move;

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

/* Device deadline: cycles to the next interrupt (mask bit 3 asks for
 * DMA), to the next time the controller must be serviced, and to the next
 * interrupt that would set a DICR flag (0xFFFFFFFF = none); advancing
 * progresses asynchronous transfers and delayed completions. */
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
void dma_advance(uint32_t cycles);
/* Nonzero when a step changes nothing: no transfer in flight or delayed. */
int dma_steps_idle(void);

/* The host places CD-ROM data into guest RAM as channel 3 would. Returns
 * 0 for a misaligned address or length, null data, or a range outside
 * RAM; 1 otherwise. lba < 0 is not logged. */
int dma_host_cdrom_write(uint32_t address, const void *data, uint32_t length, int32_t lba);

uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void); /* bit 31 as read */
int dma_gpu_linked_list_active(void);
/* Non-zero while an asynchronous CD-ROM transfer (channel 3) runs. */
int dma_cdrom_transfer_active(void);

/* Who hears of CD-ROM data landing outside the work area (it may be an
 * overlay): before `bytes` bytes land at physical RAM offset `phys`, and
 * after, with the bytes now in RAM. Installed (null: removed) by the
 * overlay capture while it is enabled. */
typedef struct DmaCdLandingObserver {
    void (*before)(uint32_t phys, uint32_t bytes);
    void (*after)(uint32_t phys, uint32_t bytes, const uint8_t *data);
} DmaCdLandingObserver;
void dma_set_cd_landing_observer(const DmaCdLandingObserver *observer);

/* Who follows the GPU channel's linked-list walks: begin before the walk
 * reads its first node (start is the resolved list address), header and
 * node as the walker reaches each node's header and payload (node before
 * any payload word is sent), end when the walk completes or is cancelled.
 * After a save-state load that resumes a walk, begin is called again and
 * restore_rank gets the walk's ordering-table rank (-1 = none yet). Each
 * member may be null. Installed (null: removed) by the widescreen engine. */
typedef struct DmaGpuListObserver {
    void (*begin)(uint32_t start);
    void (*header)(uint32_t addr, uint32_t header);
    void (*node)(uint32_t addr, uint32_t count);
    void (*end)(void);
    void (*restore_rank)(int32_t rank);
} DmaGpuListObserver;
void dma_set_gpu_list_observer(const DmaGpuListObserver *observer);

/* Save-state section: DMA_SNAPSHOT_BYTES little-endian bytes. A refused
 * section (0) leaves the controller as it was. */
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(void *buf);
int dma_snapshot_read(const void *buf, int size);
/* 1 when dma_snapshot_read would accept the section; changes nothing. */
int dma_snapshot_validate(const void *buf, int size);

#ifdef __cplusplus
}

#include "core/memory.h"
#include "core/psx_ram_geometry.h"

/* A word of a GPU list straight from RAM: an aligned address in the first
 * 8 MiB reads what the bus would; any other takes the bus. */
inline __attribute__((always_inline)) uint32_t dma_list_word(uint32_t addr) {
    if (addr & 0xFF800003u) return psx_read_word(addr);
    const uint8_t *b = g_psx_bus.ram + (addr & g_psx_ram_mask);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

/* The n words of a list from addr on, where they lie together in RAM and
 * may be taken in place (aligned, in the first 8 MiB, not past its end);
 * null where they do not. */
inline __attribute__((always_inline)) const unsigned char *dma_list_run(uint32_t addr, uint32_t n) {
    const uint32_t off = addr & g_psx_ram_mask;
    if ((addr & 0xFF800003u) || off + 4u * n > g_psx_ram_mask + 1u) return nullptr;
    return g_psx_bus.ram + off;
}

/* A linked-list walk run ahead on RAM, as the DMA controller runs a
 * stretch of it in bulk: the walker steps one header or word a cycle, so
 * the cycle of whatever it sends or ends at is the stretch's first cycle
 * plus the words read since the stretch began (the one being sent
 * included; start_words is the walk's count of words read then). Each
 * node's words go to GP0 in one run, each word at its own cycle: where
 * they lie together in RAM and bulk (the GPU's own port behind GP0)
 * holds, the words that start, fill or complete a command of two or more
 * words are taken as gpu_write_gp0_run takes them; the rest of
 * a run from word k on goes to emit_words(addr, k, n, bulk, first), addr
 * being word k's and first the cycle of word 0. At the walk's end the
 * clock is set to its last cycle and complete is called. */
struct GpuListAhead {
    uint64_t start_cycle;
    uint32_t start_words;
    bool bulk;
    void (*emit_words)(uint32_t addr, uint32_t k, uint32_t n, bool bulk, uint64_t first);
    void (*complete)(int error);
};
/* The steps of the walk that fit into `cycles`, as dma_gpu_ll_advance_runs
 * takes them; the GPU's side of the walk (gpu.cpp). */
void gpu_walk_list_ahead(DmaGpuLlState *s, uint32_t cycles, const GpuListAhead &ahead);
#endif

#endif
