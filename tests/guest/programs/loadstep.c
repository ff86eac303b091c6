/* Loops whose load is followed by one lone instruction and then a branch
 * target, so that the load's credit starts at that instruction's step and
 * runs into the run at the target: read by the run's first instruction, by
 * a later one (the lone instruction reading the loaded register itself),
 * by none of the run's (the credit outlasting the run round an inner
 * loop), with another load after the lone instruction instead of the run,
 * with an LWC2 ending the run, and with a store as the lone instruction.
 * Word, signed and unsigned halfword loads, each from RAM and from the
 * scratchpad (the bus's road), for a few rounds and for many; all but the
 * one whose credit outlasts its run and the store also while root counter
 * 2 interrupts them. Each loop records its sum. */
#include "guest.h"

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)
#define IRQ_TIMER2 (1u << 6)
#define T2_MODE (*(volatile uint32_t *)0xBF801124u)
#define T2_TARGET (*(volatile uint32_t *)0xBF801128u)

/* The run at the inner loop's head reads the loaded word at once. */
static uint32_t read_first(uint32_t n, const volatile uint32_t *p) {
    uint32_t acc = 0x9E3779B9u, t, k, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlw %1, 0(%5)\n\t"
                     "addiu %2, $zero, 4\n"
                     "2:\n\tsrlv %3, %1, %2\n\t"
                     "addu %0, %0, %3\n\t"
                     "addiu %2, %2, -1\n\t"
                     "bnez %2, 2b\n\t"
                     "xor %0, %0, %2\n\t"
                     "addiu %4, %4, -1\n\t"
                     "bnez %4, 1b\n\t"
                     "sll %0, %0, 1\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "=&r"(k), "=&r"(v), "+r"(n)
                     : "r"(p)
                     : "memory");
    return acc;
}

/* A halfword the lone instruction reads, and the run at the head only at
 * its third instruction. */
static uint32_t read_later(uint32_t n, const volatile uint16_t *p) {
    uint32_t acc = 0x85EBCA6Bu, t, k, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlh %1, 0(%5)\n\t"
                     "addiu %2, %1, 3\n"
                     "2:\n\tsll %3, %0, 3\n\t"
                     "xor %0, %0, %3\n\t"
                     "addu %0, %0, %1\n\t"
                     "addiu %2, %2, -1\n\t"
                     "andi %2, %2, 3\n\t"
                     "bnez %2, 2b\n\t"
                     "nop\n\t"
                     "addiu %4, %4, -1\n\t"
                     "bnez %4, 1b\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "=&r"(k), "=&r"(v), "+r"(n)
                     : "r"(p)
                     : "memory");
    return acc;
}

/* An unsigned halfword no instruction of the short inner loop reads: its
 * credit outlasts that run, and the outer loop reads it after. */
static uint32_t read_after(uint32_t n, const volatile uint16_t *p) {
    uint32_t acc = 0xC2B2AE35u, t, k;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlhu %1, 0(%4)\n\t"
                     "addiu %2, $zero, 2\n"
                     "2:\n\taddiu %2, %2, -1\n\t"
                     "bnez %2, 2b\n\t"
                     "sll %0, %0, 1\n\t"
                     "addu %0, %0, %1\n\t"
                     "addiu %3, %3, -1\n\t"
                     "bnez %3, 1b\n\t"
                     "xor %0, %0, %3\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "=&r"(k), "+r"(n)
                     : "r"(p)
                     : "memory");
    return acc;
}

/* Another load after the lone instruction, made with the run after it. */
static uint32_t load_again(uint32_t n, const volatile uint32_t *p, const volatile uint32_t *q) {
    uint32_t acc = 0x27D4EB2Fu, t, u;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlw %1, 0(%4)\n\t"
                     "addu %0, %0, %3\n\t"
                     "lw %2, 0(%5)\n\t"
                     "xor %0, %0, %3\n\t"
                     "addu %0, %0, %1\n\t"
                     "addu %0, %0, %2\n\t"
                     "addiu %3, %3, -1\n\t"
                     "bnez %3, 1b\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "=&r"(u), "+r"(n)
                     : "r"(p), "r"(q)
                     : "memory");
    return acc;
}

/* A store after the load: the lone instruction, then the run at the
 * target reads the loaded word at once. */
static uint32_t store_lone(uint32_t n, volatile uint32_t *p) {
    uint32_t acc = 0xD3A2646Cu, t;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlw %1, 0(%3)\n\t"
                     "sw %2, 4(%3)\n"
                     "2:\n\taddu %0, %0, %1\n\t"
                     "xor %0, %0, %2\n\t"
                     "addiu %2, %2, -1\n\t"
                     "bnez %2, 1b\n\t"
                     "sll %0, %0, 1\n\t"
                     "bnez %2, 2b\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "+r"(n)
                     : "r"(p)
                     : "memory");
    return acc ^ p[1];
}

/* The run at the target ends with an LWC2 from RAM, whose timing reads
 * what the steps before it left of the word load landed. */
static uint32_t then_lwc2(uint32_t n, const volatile uint32_t *p) {
    uint32_t acc = 0x165667B1u, t, k;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlw %1, 0(%4)\n\t"
                     "addiu %2, $zero, 1\n"
                     "2:\n\taddu %0, %0, %1\n\t"
                     "xor %0, %0, %2\n\t"
                     "lwc2 $1, 0(%4)\n\t"
                     "addiu %3, %3, -1\n\t"
                     "bnez %3, 1b\n\t"
                     "sll %0, %0, 1\n\t"
                     "bnez %3, 2b\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "=&r"(k), "+r"(n)
                     : "r"(p)
                     : "memory");
    return acc;
}

static volatile uint32_t timer_irqs;

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (I_STAT & I_MASK & IRQ_TIMER2) {
        timer_irqs = timer_irqs + 1u;
        I_STAT = ~IRQ_TIMER2;
    }
    return ((cause >> 2) & 31u) == 0 ? epc : epc + 4u;
}

static volatile uint32_t words[2] = {0x8BADF00Du, 0x0001E240u};

static void all(uint32_t n, volatile uint32_t *w, int all_shapes) {
    qv_put(read_first(n, w));
    qv_put(read_later(n, (volatile uint16_t *)w));
    if (all_shapes) qv_put(read_after(n, (volatile uint16_t *)w + 1));
    qv_put(load_again(n, w, w + 1));
    qv_put(then_lwc2(n, w));
    if (all_shapes) qv_put(store_lone(n, w));
}

int main(void) {
    volatile uint32_t *const pad = (volatile uint32_t *)0x1F800300u;
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u; /* the GTE on */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    pad[0] = 0xFEEDFACEu;
    pad[1] = 0x00F1E2D3u;
    static const uint32_t counts[] = {1, 3, 300, 40000};
    for (uint32_t i = 0; i < sizeof counts / sizeof counts[0]; i++) {
        all(counts[i], words, 1);
        all(counts[i], pad, 1);
    }

    qv_exc_hook = on_exception;
    T2_TARGET = 0x1234u;
    T2_MODE = 0x0058u; /* reset at target, IRQ at target, repeated */
    I_STAT = 0;
    I_MASK = IRQ_TIMER2;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr | 0x401u));
    all(60000, words, 0);
    all(20000, pad, 0);
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    qv_put(timer_irqs);
    return 0;
}
