/* Waits of a branch block and a load block, as a VBlank wait is, whose
 * halfword load turns misaligned on the last two rounds (the block adds
 * n < 2 to the address): the address error ends the chain of runs going
 * round, the handler skips the load and the wait goes on. Run alone and
 * while root counter 2 interrupts it; the handler counts both kinds and
 * notes the last address error's EPC and BadVaddr. */
#include "guest.h"

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)
#define T2_MODE (*(volatile uint32_t *)0xBF801124u)
#define T2_TARGET (*(volatile uint32_t *)0xBF801128u)
#define IRQ_TIMER2 (1u << 6)

static uint32_t run_poll_odd(uint32_t n, uint32_t v, volatile uint32_t *p) {
    uint32_t w = v, a;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tbeq %1, $zero, 2f\n\t"
                     "nop\n\t"
                     "sltiu %2, %1, 2\n\t"
                     "addu %2, %2, %4\n\t"
                     "lhu %0, 0(%2)\n\t"
                     "nop\n\t"
                     "beq %0, %3, 1b\n\t"
                     "addiu %1, %1, -1\n"
                     "2:\n\t"
                     ".set pop"
                     : "+r"(w), "+r"(n), "=&r"(a)
                     : "r"(v), "r"(p)
                     : "memory");
    return w ^ n;
}

static volatile uint32_t timer_irqs, ad_errors, ad_epc, ad_bad;

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (((cause >> 2) & 31u) == 4u) { /* AdEL */
        uint32_t bad;
        __asm__ volatile("mfc0 %0, $8\n\tnop" : "=r"(bad));
        ad_errors = ad_errors + 1u;
        ad_epc = epc;
        ad_bad = bad;
    } else if (I_STAT & I_MASK & IRQ_TIMER2) {
        timer_irqs = timer_irqs + 1u;
        I_STAT = ~IRQ_TIMER2;
    }
    return ((cause >> 2) & 31u) == 0 ? epc : epc + 4u;
}

static volatile uint32_t word = 0x27182818u;

int main(void) {
    qv_exc_hook = on_exception;
    static const uint32_t polls[] = {1, 2, 300, 40000};
    for (uint32_t i = 0; i < sizeof polls / sizeof polls[0]; i++) {
        qv_put(run_poll_odd(polls[i], word & 0xFFFFu, &word));
        qv_put(ad_errors);
        qv_put(ad_epc);
        qv_put(ad_bad);
    }
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    T2_TARGET = 0x1234u;
    T2_MODE = 0x0058u; /* reset at target, IRQ at target, repeated */
    I_STAT = 0;
    I_MASK = IRQ_TIMER2;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr | 0x401u));
    qv_put(run_poll_odd(60000, word & 0xFFFFu, &word));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    qv_put(ad_errors);
    qv_put(ad_epc);
    qv_put(ad_bad);
    qv_put(timer_irqs);
    return 0;
}
