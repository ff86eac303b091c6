/* GPU and DMA registers of the guest programs, and the send of a GPU
 * linked list through DMA channel 2 as a game sends its ordering table. */
#ifndef QV_GPU_DMA_H
#define QV_GPU_DMA_H

#include <stdint.h>

#define REG(a) (*(volatile uint32_t *)(a))
#define DMA_MADR(c) REG(0xBF801080u + 16u * (c))
#define DMA_BCR(c) REG(0xBF801084u + 16u * (c))
#define DMA_CHCR(c) REG(0xBF801088u + 16u * (c))
#define DPCR REG(0xBF8010F0u)
#define GP0 REG(0xBF801810u)
#define GP1 REG(0xBF801814u)
#define CHCR_BUSY 0x01000000u
#define BARRIER() __asm__ volatile("" ::: "memory")

/* Shows a 320 x 240 15-bit picture from VRAM (0, 0) and sets the drawing
 * area and offset to it. */
static inline void qv_gpu_show_320x240(void) {
    GP1 = 0x08000001u;                      /* 320 x 240, 15-bit */
    GP1 = 0x05000000u;                      /* display from VRAM (0, 0) */
    GP1 = 0x07000000u | (256u << 10) | 16u; /* 240 lines */
    GP1 = 0x03000000u;                      /* display on */
    GP0 = 0xE1000400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;
}

/* Sends the list starting at list to GP0 and waits (boundedly) for the
 * channel; returns channel 2's CHCR afterwards. */
static inline uint32_t qv_gpu_send_list(const volatile uint32_t *list) {
    uint32_t spins;
    DPCR = DPCR | 0x800u;
    GP1 = 0x04000002u; /* DMA to GP0 */
    BARRIER();
    DMA_MADR(2) = (uint32_t)list & 0xFFFFFFu;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u;
    for (spins = 0; (DMA_CHCR(2) & CHCR_BUSY) && spins < 100000u; spins++) BARRIER();
    return DMA_CHCR(2);
}

#endif
