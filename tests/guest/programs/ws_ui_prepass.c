/* A game's HUD sent as games send their frame: the program clears an
 * ordering table of 8 entries at 0x80100000 with DMA channel 6, inserts a
 * world triangle at entry 5 and a HUD panel with two 16 x 16 digits at
 * entry 0 (the last one the list reaches), shows a 320 x 240 picture from
 * VRAM (0, 0) and sends the table to GP0 through DMA channel 2. The panel
 * is dark blue at (232, 8), 80 x 32; the digits are red at (236, 16) and
 * (256, 16). Values: channel 6's and channel 2's CHCR after their runs. */
#include "guest.h"

#include "gpu_dma.h"

#define OT ((volatile uint32_t *)0x80100000u)
#define OT_LEN 8u
#define PRIMS ((volatile uint32_t *)0x80101000u)

/* Links the packet of `words` command words at p into entry k. */
static void insert(volatile uint32_t *p, uint32_t words, uint32_t k) {
    p[0] = (words << 24) | (OT[k] & 0xFFFFFFu);
    OT[k] = (OT[k] & 0xFF000000u) | ((uint32_t)p & 0xFFFFFFu);
}

int main(void) {
    uint32_t spins;
    volatile uint32_t *tri = PRIMS;
    volatile uint32_t *panel = PRIMS + 8;
    volatile uint32_t *digit0 = PRIMS + 16;
    volatile uint32_t *digit1 = PRIMS + 24;

    DPCR = DPCR | 0x08000000u;
    DMA_MADR(6) = (uint32_t)&OT[OT_LEN - 1u] & 0xFFFFFFu;
    DMA_BCR(6) = OT_LEN;
    DMA_CHCR(6) = 0x11000002u;
    for (spins = 0; (DMA_CHCR(6) & CHCR_BUSY) && spins < 100000u; spins++) BARRIER();
    qv_put(DMA_CHCR(6));

    tri[1] = 0x20406080u;
    tri[2] = (40u << 16) | 20u;
    tri[3] = (40u << 16) | 120u;
    tri[4] = (140u << 16) | 60u;
    insert(tri, 4, 5);
    /* Inserted at the head of entry 0, so the digits are drawn first and
     * the panel, inserted last, comes first in the list. */
    digit1[1] = 0x780000F8u;
    digit1[2] = (16u << 16) | 256u;
    insert(digit1, 2, 0);
    digit0[1] = 0x780000F8u;
    digit0[2] = (16u << 16) | 236u;
    insert(digit0, 2, 0);
    panel[1] = 0x60400000u;
    panel[2] = (8u << 16) | 232u;
    panel[3] = (32u << 16) | 80u;
    insert(panel, 3, 0);

    qv_gpu_show_320x240();
    qv_put(qv_gpu_send_list(&OT[OT_LEN - 1u]));
    return 0;
}
