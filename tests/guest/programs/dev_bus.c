/* The bus as the CPU drives it for stores narrower than a register, and
 * what reads where nothing answers:
 *  1. A byte store to I_MASK's second byte after I_MASK = 0x7FF: I_MASK.
 *  2. A halfword store of 0x0012 to DMA channel 2's MADR + 2 after
 *     MADR = 0x1234: MADR.
 *  3. A byte store of 0x56 to timer 1's target + 1 after target = 0x1234:
 *     the target.
 *  4. Expansion region 2 where no register answers: a word, a halfword and
 *     a byte read.
 *  5. A word store of 0x3FFF2000 to the SPU's main volume pair: the left
 *     and right halves read as halfwords, then the pair as one word. */
#include "guest.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))

int main(void) {
    REG32(0xBF801074u) = 0x7FFu;
    REG8(0xBF801075u) = 0x04u;
    qv_put(REG32(0xBF801074u));
    REG32(0xBF801074u) = 0;

    REG32(0xBF8010A0u) = 0x1234u;
    REG16(0xBF8010A2u) = 0x0012u;
    qv_put(REG32(0xBF8010A0u));

    REG32(0xBF801118u) = 0x1234u;
    REG8(0xBF801119u) = 0x56u;
    qv_put(REG32(0xBF801118u) & 0xFFFFu);

    qv_put(REG32(0xBF802080u));
    qv_put(REG16(0xBF802084u));
    qv_put(REG8(0xBF802086u));

    REG32(0xBF801D80u) = 0x3FFF2000u;
    qv_put(REG16(0xBF801D80u));
    qv_put(REG16(0xBF801D82u));
    qv_put(REG32(0xBF801D80u));
    return 0;
}
