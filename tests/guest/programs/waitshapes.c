/* Waits polling a RAM word the VBlank interrupt's handler counts up, each
 * a block testing a spin counter against zero and a block of one load, some
 * register arithmetic and the branch back, in the shapes ramwait.c leaves
 * out: a counter tested with bltz and moved by -3, one counted up from
 * below zero by 2 and tested with bgtz, one tested with bnez (left after a
 * round), a body working the loaded word and a register the loop never
 * moves into the value it compares, and bodies that sum what they load or
 * keep a copy of the counter (rounds that move more than their counter). Each runs with a limit far
 * beyond a frame and with limits running out inside one; then, with the
 * interrupt masked, waits on a word nobody moves run out their limits
 * across many device events and host polls. Values per wait: the counter
 * left, the frames counted, root counter 0 (the system clock) after it. */
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))

#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define T0_COUNT REG(0xBF801100u)
#define T0_MODE REG(0xBF801104u)
#define IRQ_VBLANK 1u

static volatile uint32_t vblanks;
static volatile uint32_t still = 0x5A5Au;

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (((cause >> 2) & 31u) != 0) return epc + 4u;
    if (I_STAT & IRQ_VBLANK) vblanks = vblanks + 1u;
    I_STAT = ~IRQ_VBLANK;
    return epc;
}

static uint32_t wait_bltz(volatile uint32_t *p, uint32_t seen, uint32_t n) {
    uint32_t v;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: bltz %1, 2f\n"
                     "nop\n"
                     "lw %0, 0(%2)\n"
                     "nop\n"
                     "beq %0, %3, 1b\n"
                     "addiu %1, %1, -3\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(n)
                     : "r"(p), "r"(seen)
                     : "memory");
    return n;
}

static uint32_t wait_bgtz(volatile uint32_t *p, uint32_t seen, uint32_t n) {
    uint32_t v, c = 0u - 2u * n;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: bgtz %1, 2f\n"
                     "addiu %1, %1, 2\n"
                     "lw %0, 0(%2)\n"
                     "nop\n"
                     "beq %0, %3, 1b\n"
                     "nop\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(c)
                     : "r"(p), "r"(seen)
                     : "memory");
    return c;
}

static uint32_t wait_bnez(volatile uint32_t *p, uint32_t seen, uint32_t n) {
    uint32_t v, c = 0;
    (void)n;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: bnez %1, 2f\n"
                     "nop\n"
                     "lw %0, 0(%2)\n"
                     "nop\n"
                     "beq %0, %3, 1b\n"
                     "addiu %1, %1, 1\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(c)
                     : "r"(p), "r"(seen)
                     : "memory");
    return c;
}

/* The loaded word masked and mixed with a key, and a second register made
 * from the key, which the loop never moves, before the compare. */
static uint32_t wait_worked(volatile uint32_t *p, uint32_t seen, uint32_t n) {
    uint32_t v, k = 0x00C30000u, u;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: beqz %1, 2f\n"
                     "nop\n"
                     "lw %0, 0(%3)\n"
                     "sll %2, %4, 1\n"
                     "andi %0, %0, 0xFFFF\n"
                     "xor %0, %0, %2\n"
                     "beq %0, %5, 1b\n"
                     "addiu %1, %1, -1\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(n), "=&r"(u)
                     : "r"(p), "r"(k), "r"(((seen & 0xFFFFu) ^ (k << 1)))
                     : "memory");
    return n ^ u;
}

/* Sums every word it loads: no two rounds leave the same. */
static uint32_t wait_summing(volatile uint32_t *p, uint32_t seen, uint32_t n) {
    uint32_t v, sum = 0;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: beqz %1, 2f\n"
                     "nop\n"
                     "lw %0, 0(%3)\n"
                     "nop\n"
                     "addu %2, %2, %0\n"
                     "beq %0, %4, 1b\n"
                     "addiu %1, %1, -1\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(n), "+r"(sum)
                     : "r"(p), "r"(seen)
                     : "memory");
    return n ^ sum;
}

/* Keeps a copy of the counter each round: it moves with the counter. */
static uint32_t wait_copying(volatile uint32_t *p, uint32_t seen, uint32_t n) {
    uint32_t v, u = 0;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: beqz %1, 2f\n"
                     "nop\n"
                     "lw %0, 0(%3)\n"
                     "addu %2, %1, $0\n"
                     "beq %0, %4, 1b\n"
                     "addiu %1, %1, -1\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(n), "+r"(u)
                     : "r"(p), "r"(seen)
                     : "memory");
    return n ^ (u << 8);
}

typedef uint32_t (*wait_fn)(volatile uint32_t *p, uint32_t seen, uint32_t n);

int main(void) {
    static const wait_fn waits[] = {wait_bltz, wait_bgtz, wait_bnez, wait_worked, wait_summing, wait_copying};
    static const uint32_t limits[] = {100000000u, 2999u, 64u};
    const uint32_t shapes = sizeof waits / sizeof waits[0];
    uint32_t i, sr;
    qv_exc_hook = on_exception;
    T0_MODE = 0; /* system clock, free-running from 0 */
    I_STAT = 0;
    I_MASK = IRQ_VBLANK;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr | 0x401u));
    for (i = 0; i < 3u * shapes; i++) {
        qv_put(waits[i % shapes](&vblanks, vblanks, limits[i / shapes]));
        qv_put(vblanks);
        qv_put(T0_COUNT);
    }
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    for (i = 0; i < shapes; i++) {
        qv_put(waits[i](&still, still, 200000u));
        qv_put(T0_COUNT);
    }
    return 0;
}
