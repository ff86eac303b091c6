/* Guest stores and device reads while guest time is frozen for a render
 * pass (the host opens the window around the run). Stores to RAM, the
 * scratchpad, the interrupt mask and the GPU's DMA-direction command are
 * performed; stores to the SPU, the CD-ROM drive, a timer, another DMA
 * channel, the MDEC and other GPU commands are dropped; reads of the
 * CD-ROM drive and the SPU answer 0. Values, in order: the RAM word read
 * back, the scratchpad word read back, I_MASK read back, GPUSTAT's DMA
 * direction (bits 29-30), the CD-ROM status read, SPUSTAT read. */
#include "guest.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))

static volatile uint32_t word;

int main(void) {
    word = 0x1234ABCDu;
    qv_put(word);
    REG32(0x1F800010u) = 0xCAFEF00Du;
    qv_put(REG32(0x1F800010u));
    REG32(0xBF801074u) = 0x5u;
    qv_put(REG32(0xBF801074u));
    REG32(0xBF801814u) = 0x04000002u; /* DMA direction: CPU to GP0 */
    qv_put((REG32(0xBF801814u) >> 29) & 3u);

    REG16(0xBF801D80u) = 0x1111u; /* SPU main volume */
    REG8(0xBF801800u) = 1u;       /* CD-ROM index */
    REG32(0xBF801118u) = 0x2222u; /* timer 1 target */
    REG32(0xBF801080u) = 0x3333u; /* DMA channel 0 address */
    REG32(0xBF801814u) = 0x01000000u; /* GP1 reset of the command buffer */
    REG16(0xBF801810u) = 0x4444u;     /* a halfword to GP0 */
    REG32(0xBF801820u) = 0x5555u;     /* MDEC command */

    qv_put(REG8(0xBF801800u));
    qv_put(REG16(0xBF801DAEu));
    return 0;
}
