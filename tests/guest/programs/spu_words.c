/* A tone set up the way programs built with homebrew SDKs do: the volume
 * pairs, pitch and start address, the envelope and the key-on each in one
 * word store to two 16-bit SPU registers. One looping ADPCM block (shift 2,
 * filter 0: nibbles 7 and 9, a square wave of 28 samples) is uploaded by
 * DMA channel 4 and voice 0 plays it at full volume on both sides (a
 * fixed volume of 0x3FFF is the whole range) for param VBlanks, then it
 * is keyed off. No values. */
#include "spu_regs.h"

#define TONE_ADDR 0x2000u

static uint32_t block[4];

static void vblanks(uint32_t n) {
    while (n-- > 0) {
        I_STAT = ~1u;
        while (!(I_STAT & 1u)) BARRIER();
    }
}

int main(void) {
    spu_square_block(block);

    spu_dma_upload(block, TONE_ADDR, 4u);

    REG32(0xBF801D80u) = 0x3FFF3FFFu;                              /* main volume L, R */
    REG32(0xBF801C00u) = 0x3FFF3FFFu;                              /* voice 0 volume L, R */
    REG32(0xBF801C04u) = ((TONE_ADDR / 8u) << 16) | 0x1000u;        /* pitch, start */
    REG32(0xBF801C08u) = (0x1FC0u << 16) | 0x000Fu;                 /* envelope */
    REG32(0xBF801C0Cu) = (TONE_ADDR / 8u) << 16;                    /* repeat address */
    vblanks(1);
    REG32(0xBF801D88u) = 1u; /* key on voice 0 */
    vblanks(QV_RESULTS->param);
    REG32(0xBF801D8Cu) = 1u;
    vblanks(2);
    return 0;
}
