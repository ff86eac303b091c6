/* The SPU's registers and DMA channel 4 as guest programs reach them
 * (uncached KSEG1 addresses), with I_STAT for the interrupt lines. */
#ifndef QV_SPU_REGS_H
#define QV_SPU_REGS_H

#include "guest.h"

#define REG16(a) (*(volatile uint16_t *)(a))
#define REG32(a) (*(volatile uint32_t *)(a))
#define VOICE(v, off) REG16(0xBF801C00u + 16u * (v) + (off))
#define MAIN_VOL_L REG16(0xBF801D80u)
#define MAIN_VOL_R REG16(0xBF801D82u)
#define REVERB_VOL_L REG16(0xBF801D84u)
#define REVERB_VOL_R REG16(0xBF801D86u)
#define KON_LO REG16(0xBF801D88u)
#define KOFF_LO REG16(0xBF801D8Cu)
#define EON_LO REG16(0xBF801D98u)
#define ENDX_LO REG16(0xBF801D9Cu)
#define MBASE REG16(0xBF801DA2u)
#define IRQ_ADDR REG16(0xBF801DA4u)
#define XFER_ADDR REG16(0xBF801DA6u)
#define SPUCNT REG16(0xBF801DAAu)
#define XFER_CTRL REG16(0xBF801DACu)
#define SPUSTAT REG16(0xBF801DAEu)
#define REVERB_REG(i) REG16(0xBF801DC0u + 2u * (i))
#define CUR_VOL_L(v) REG16(0xBF801E00u + 4u * (v))
#define DMA4_MADR REG32(0xBF8010C0u)
#define DMA4_BCR REG32(0xBF8010C4u)
#define DMA4_CHCR REG32(0xBF8010C8u)
#define DPCR REG32(0xBF8010F0u)
#define I_STAT REG32(0xBF801070u)

#define BARRIER() __asm__ volatile("" ::: "memory")

/* One looping ADPCM block of a square wave: shift 2, filter 0 (a nibble n
 * plays as n << 10), 14 samples of 7 and 14 of -7; loop start, end and
 * repeat in the one block, so it repeats itself. */
static inline void spu_square_block(uint32_t block[4]) {
    block[0] = 0x77770702u;
    block[1] = 0x77777777u;
    block[2] = 0x99999977u;
    block[3] = 0x99999999u;
}

/* Uploads `words` words from src to sound RAM at addr by DMA channel 4 in
 * blocks of four, then leaves the SPU enabled with its transfer mode off. */
static inline void spu_dma_upload(const void *src, uint32_t addr, uint32_t words) {
    uint32_t spins;
    DPCR = DPCR | 0x00080000u;
    SPUCNT = 0x8020u; /* enabled, DMA write */
    XFER_CTRL = 0x0004u;
    XFER_ADDR = (uint16_t)(addr / 8u);
    DMA4_MADR = (uint32_t)src;
    DMA4_BCR = ((words / 4u) << 16) | 4u;
    BARRIER();
    DMA4_CHCR = 0x01000201u;
    for (spins = 0; (DMA4_CHCR & 0x01000000u) && spins < 100000u; spins++) BARRIER();
    SPUCNT = 0x8000u;
}

#endif
