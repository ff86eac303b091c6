/* The GPU helpers: commands and data to GP0 by the CPU or by DMA channel
 * 2, GP1 commands, the status word, and waiting for the GPU to be done. */
#include "kernel.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define GPUSTAT GP1
#define D2_MADR (*(volatile uint32_t *)0xBF8010A0u)
#define D2_BCR (*(volatile uint32_t *)0xBF8010A4u)
#define D2_CHCR (*(volatile uint32_t *)0xBF8010A8u)
#define DPCR (*(volatile uint32_t *)0xBF8010F0u)

#define STAT_CMD_READY (1u << 26)
#define STAT_DMA_READY (1u << 28)
#define CHCR_BUSY (1u << 24)
#define POLLS 0x100000u

/* 0 once the GPU takes a command, -1 when it never does. */
static int wait_ready(void) {
    uint32_t i;
    for (i = 0; i < POLLS; i++)
        if ((GPUSTAT & STAT_CMD_READY) && !(D2_CHCR & CHCR_BUSY)) return 0;
    return -1;
}

static int wait_dma(void) {
    uint32_t i;
    for (i = 0; i < POLLS; i++)
        if (!(D2_CHCR & CHCR_BUSY)) return 0;
    return -1;
}

int k_gpu_cw(uint32_t cmd) {
    int r = wait_ready();
    GP0 = cmd;
    return r;
}

int k_gpu_cwp(const uint32_t *src, uint32_t count) {
    int r = wait_ready();
    while (count--) GP0 = *src++;
    return r;
}

void k_gpu_gp1(uint32_t cmd) { GP1 = cmd; }

uint32_t k_gpu_status(void) { return GPUSTAT; }

/* The copy-to-VRAM command for a w x h rectangle at x, y; its words. */
static uint32_t start_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    wait_ready();
    GP0 = 0xA0000000u;
    GP0 = (y & 0xFFFFu) << 16 | (x & 0xFFFFu);
    GP0 = (h & 0xFFFFu) << 16 | (w & 0xFFFFu);
    return (w * h + 1u) / 2u;
}

/* GPU_dw: the rectangle's halfwords from src by the CPU. */
int k_gpu_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src) {
    uint32_t words = start_upload(x, y, w, h);
    while (words--) GP0 = *src++;
    return 0;
}

static void dma_to_gp0(uint32_t src, uint32_t bcr, uint32_t chcr) {
    DPCR |= 0x800u;
    D2_MADR = src & 0x00FFFFFFu;
    D2_BCR = bcr;
    D2_CHCR = chcr;
}

/* gpu_send_dma: the same by DMA: blocks of 16 words, as many as the
 * block count holds at a time, then the words left over one a block. */
int k_gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src) {
    uint32_t words = start_upload(x, y, w, h), at = (uint32_t)src;
    GP1 = 0x04000002u;
    while (words) {
        uint32_t size = words >= 16u ? 16u : 1u, blocks = words / size;
        if (blocks > 0xFFFFu) blocks = 0xFFFFu;
        dma_to_gp0(at, blocks << 16 | size, 0x01000201u);
        if (wait_dma() < 0) return -1;
        at += blocks * size * 4u;
        words -= blocks * size;
    }
    return 0;
}

/* send_gpu_linked_list: a GP0 command list walked by DMA. */
int k_gpu_linked_list(const uint32_t *list) {
    wait_ready();
    GP1 = 0x04000002u;
    dma_to_gp0((uint32_t)list, 0, 0x01000401u);
    return wait_dma();
}

/* gpu_abort_dma: the transfer stopped, the GPU's command buffer emptied. */
void k_gpu_abort_dma(void) {
    D2_CHCR = 0x00000401u;
    GP1 = 0x04000000u;
    GP1 = 0x01000000u;
}

/* gpu_sync: 0 once the GPU is idle and takes commands and DMA, -1 when
 * it never gets there. */
int k_gpu_sync(void) {
    uint32_t i;
    if (wait_dma() < 0) return -1;
    for (i = 0; i < POLLS; i++)
        if ((GPUSTAT & (STAT_CMD_READY | STAT_DMA_READY)) == (STAT_CMD_READY | STAT_DMA_READY)) return 0;
    return -1;
}
