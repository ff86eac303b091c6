/* LWL, LWR, SWL and SWR merges at every byte offset, and the usual
 * LWR/LWL pair reading an unaligned word. */
#include "guest.h"

static volatile uint32_t mem[2];

int main(void) {
    unsigned k;
    const uint32_t reg = 0xAABBCCDDu;
    for (k = 0; k < 4; k++) {
        uint32_t v = reg;
        mem[0] = 0x44332211u;
        mem[1] = 0x88776655u;
        /* At k = 1 the two low bytes of mem[0] fill the top half of v and the rest stays:
           0x2211CCDD. */
        __asm__ volatile("lwl %0, 0(%1)" : "+r"(v) : "r"((volatile uint8_t *)mem + k) : "memory");
        qv_put(v);
        v = reg;
        __asm__ volatile("lwr %0, 0(%1)" : "+r"(v) : "r"((volatile uint8_t *)mem + k) : "memory");
        qv_put(v);
    }
    for (k = 0; k < 4; k++) {
        mem[0] = 0x44332211u;
        mem[1] = 0x88776655u;
        __asm__ volatile("swl %0, 0(%1)" : : "r"(reg), "r"((volatile uint8_t *)mem + k) : "memory");
        qv_put(mem[0]);
        /* SWL has overwritten part of mem[0], so SWR needs the pattern back. */
        mem[0] = 0x44332211u;
        __asm__ volatile("swr %0, 0(%1)" : : "r"(reg), "r"((volatile uint8_t *)mem + k) : "memory");
        qv_put(mem[0]);
    }
    for (k = 0; k < 4; k++) {
        uint32_t v = 0;
        volatile uint8_t *p = (volatile uint8_t *)mem + k;
        mem[0] = 0x44332211u;
        mem[1] = 0x88776655u;
        /* At k = 1 LWR brings in 0x443322 and LWL takes 0x55 from mem[1], giving 0x55443322. No
           nop is needed between them, as LWL merges into the value LWR is still loading. */
        __asm__ volatile("lwr %0, 0(%1)\n\tlwl %0, 3(%1)" : "+r"(v) : "r"(p) : "memory");
        qv_put(v);
    }
    return 0;
}
