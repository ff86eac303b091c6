/* What the bus asks of a render pass: while the frozen-time window is open
 * (g_psx_render_pass_active, set by psx_cycle_freeze_begin), guest reads
 * of device registers and guest stores must not reach the real machine.
 * The render-pass module installs its answers at each session reset; with
 * none installed every device read in the window answers 0 and every store
 * is dropped (counted as "other"). A record installed fills every member.
 * Plain C99. */
#ifndef PSX_RENDER_PASS_SEAM_H
#define PSX_RENDER_PASS_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while guest time is frozen for a pass. */
extern int32_t g_psx_render_pass_active;

/* Where a pass's store may land: the pass's own copies of RAM and the
 * scratchpad, and the bus's device write for stores it lets through. */
typedef struct PsxRenderPassStoreCtx {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;
    int32_t isolated;
    void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
} PsxRenderPassStoreCtx;

/* Why a store was dropped (-1 = applied). */
enum {
    PSX_RP_DROP_SPU = 0,
    PSX_RP_DROP_CDROM = 1,
    PSX_RP_DROP_TIMERS = 2,
    PSX_RP_DROP_DMA = 3,
    PSX_RP_DROP_GPU = 4,
    PSX_RP_DROP_OTHER = 5,
    PSX_RP_DROP_REASONS = 6
};

/* Stores dropped in the window, by reason: counted by the bus, read and
 * cleared by the render-pass module. */
void psx_render_pass_count_drop(int reason);
const uint64_t *psx_render_pass_dropped_writes(void);
void psx_render_pass_dropped_clear(void);

typedef struct PsxRenderPassSeam {
    /* 1 when a device read at physical address p may reach the device. */
    int (*mmio_read_allowed)(uint32_t p, uint32_t width);
    /* Performs or drops a store: -1 applied, else the drop reason. */
    int (*store_to)(const PsxRenderPassStoreCtx *ctx, uint32_t address, uint32_t value, uint32_t width);
    /* Guest execution is about to leave the pass's frames (what: a static
     * text naming the way out): inside a pass's callback this aborts the
     * pass and does not return. */
    void (*guest_escape)(const char *what);
} PsxRenderPassSeam;

/* Installs (null: removes) the record; it must live while installed. */
void psx_render_pass_seam_set(const PsxRenderPassSeam *seam);
/* The installed record, or null. */
const PsxRenderPassSeam *psx_render_pass_seam(void);

/* Called by every way out of guest code that jumps or switches past the
 * frames below it (the scheduler's escape, a thread change onto another
 * fiber): while guest time is frozen for a pass the pass is aborted
 * first, so its restore runs; otherwise, or with no record installed,
 * this returns at once. */
void psx_render_pass_guest_escape(const char *what);

#ifdef __cplusplus
}
#endif

#endif
