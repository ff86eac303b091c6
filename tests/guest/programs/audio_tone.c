/* A steady tone for the host audio path: one looping ADPCM block (a
 * square wave of 28 samples: 14 high, 14 low, 1575 Hz at pitch 0x1000) is
 * uploaded by DMA channel 4 and voice 0 is keyed on at full volume for
 * param VBlanks (I_STAT bit 0), then keyed off; the program returns 30
 * VBlanks later. No values. */
#include "spu_regs.h"

#define TONE_ADDR 0x2000u

static uint32_t block[4];

/* A division whose result is taken at once stalls for its whole latency:
 * each turn of the wait is long in guest time and cheap to interpret, so
 * the emulation keeps ahead of the wall clock the host paces it to. */
static inline void stall(void) {
    uint32_t q;
    __asm__ volatile("divu $zero, %1, %2\n\tmflo %0" : "=r"(q) : "r"(7u), "r"(3u));
}

static void vblanks(uint32_t n) {
    uint32_t k;
    while (n-- > 0) {
        I_STAT = ~1u;
        while (!(I_STAT & 1u)) {
            for (k = 0; k < 16u; k++) stall();
        }
    }
}

int main(void) {
    spu_square_block(block);

    spu_dma_upload(block, TONE_ADDR, 4u);

    MAIN_VOL_L = 0x3FFFu;
    MAIN_VOL_R = 0x3FFFu;
    VOICE(0, 0x0) = 0x3FFFu;
    VOICE(0, 0x2) = 0x3FFFu;
    VOICE(0, 0x4) = 0x1000u;
    VOICE(0, 0x6) = (uint16_t)(TONE_ADDR / 8u);
    VOICE(0, 0x8) = 0x000Fu; /* fastest attack, sustain at the top */
    VOICE(0, 0xA) = 0x1FC0u; /* sustain holds, fastest release */
    VOICE(0, 0xE) = (uint16_t)(TONE_ADDR / 8u);
    vblanks(1);
    KON_LO = 0x0001u;
    vblanks(QV_RESULTS->param);
    KOFF_LO = 0x0001u;
    vblanks(30);
    return 0;
}
