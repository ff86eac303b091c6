/* Interrupts delivered to the handler and acknowledged there: root counter
 * 2 raises IRQ 6 at its target, and a software interrupt is raised through
 * Cause. Values: 1 when at least three timer interrupts arrived, the
 * software interrupts taken (1), and I_STAT & I_MASK left pending (0). */
#include "guest.h"

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)
#define T2_MODE (*(volatile uint32_t *)0xBF801124u)
#define T2_TARGET (*(volatile uint32_t *)0xBF801128u)
#define IRQ_TIMER2 (1u << 6)

static volatile uint32_t timer_irqs, sw_irqs;

static uint32_t cop0_cause(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $13\n\tnop" : "=r"(v));
    return v;
}

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (I_STAT & I_MASK & IRQ_TIMER2) {
        timer_irqs = timer_irqs + 1u;
        I_STAT = ~IRQ_TIMER2; /* writing 0 acknowledges */
    }
    if (cause & 0x100u) {
        sw_irqs = sw_irqs + 1u;
        __asm__ volatile("mtc0 %0, $13\n\tnop" : : "r"(cop0_cause() & ~0x100u));
    }
    /* An interrupt resumes the interrupted instruction itself. */
    return ((cause >> 2) & 31u) == 0 ? epc : epc + 4u;
}

int main(void) {
    uint32_t sr, spins;
    qv_exc_hook = on_exception;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    T2_TARGET = 0x2000u;
    T2_MODE = 0x0058u; /* reset at target, IRQ at target, repeated */
    I_STAT = 0;
    I_MASK = IRQ_TIMER2;
    sr |= 0x401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    for (spins = 0; timer_irqs < 3u && spins < 1000000u; spins++) __asm__ volatile("" ::: "memory");
    I_MASK = 0;
    qv_put(timer_irqs >= 3u ? 1u : 0u);

    sr |= 0x100u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    __asm__ volatile("mtc0 %0, $13\n\tnop\n\tnop" : : "r"(cop0_cause() | 0x100u));
    qv_put(sw_irqs);
    qv_put(I_STAT & I_MASK);
    return 0;
}
