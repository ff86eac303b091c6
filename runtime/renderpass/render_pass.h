/* Render passes: checkpointed re-execution of a guest span. The memory bus
 * keeps a pass's reads and stores from leaking into the real machine. */
#ifndef PSX_RENDER_PASS_H
#define PSX_RENDER_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_render_pass_active;

typedef struct PsxRenderPassStoreCtx {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;
    int32_t isolated;
    void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
} PsxRenderPassStoreCtx;

/* Drop reasons returned by render_pass_store_to (-1 = applied). */
enum {
    PSX_RP_DROP_SPU = 0,
    PSX_RP_DROP_CDROM = 1,
    PSX_RP_DROP_TIMERS = 2,
    PSX_RP_DROP_DMA = 3,
    PSX_RP_DROP_GPU = 4,
    PSX_RP_DROP_OTHER = 5,
    PSX_RP_DROP_REASONS = 6
};

extern uint64_t g_render_pass_dropped_writes[PSX_RP_DROP_REASONS];

int render_pass_mmio_read_allowed(uint32_t p, uint32_t width);
int render_pass_store_to(const PsxRenderPassStoreCtx *ctx, uint32_t address, uint32_t value,
                         uint32_t width);
/* Drops every pass a session's mods registered. */
void render_pass_session_reset(void);

#ifdef __cplusplus
}
#endif

#endif
