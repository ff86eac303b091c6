/* A loop of register-only instructions and a store made on one pass in
 * eight, run twice: first with the cache as it was, then with Status
 * isolating the cache from the instruction right before the loop to the
 * one right after it (interrupts off for as long). The passes before the
 * first store go round without one, so the loop is well under way when
 * its store comes. Isolated, the stores go to the cache and RAM keeps what
 * it held; otherwise each lands. First value: 1 when both held. */
#include "guest.h"

#define WORDS 80u
#define PASSES 67u

static volatile uint32_t buf[WORDS];

static uint32_t store_loop(uint32_t n, volatile uint32_t *p, uint32_t sr_in, uint32_t sr_out) {
    uint32_t acc = 0x9E3779B9u, t;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "mtc0 %4, $12\n\t"
                     "nop\n"
                     "1:\n\taddu %0, %0, %1\n\t"
                     "sll %2, %0, 3\n\t"
                     "xor %0, %0, %2\n\t"
                     "andi %2, %1, 7\n\t"
                     "bne %2, $zero, 2f\n\t"
                     "addiu %3, %3, 4\n\t"
                     "sw %0, -4(%3)\n"
                     "2:\n\taddiu %1, %1, -1\n\t"
                     "bne %1, $zero, 1b\n\t"
                     "nop\n\t"
                     "mtc0 %5, $12\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "+r"(n), "=&r"(t), "+r"(p)
                     : "r"(sr_in), "r"(sr_out)
                     : "memory");
    return acc;
}

static void fill(void) {
    uint32_t i;
    for (i = 0; i < WORDS; i++) buf[i] = 0xA5000000u + i;
}

static uint32_t changed(void) {
    uint32_t i, n = 0;
    for (i = 0; i < WORDS; i++) n += buf[i] != 0xA5000000u + i;
    return n;
}

int main(void) {
    uint32_t sr, plain, isolated, a, b;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    fill();
    a = store_loop(PASSES, buf, sr & ~1u, sr);
    plain = changed();
    fill();
    b = store_loop(PASSES, buf, (sr & ~1u) | 0x10000u, sr);
    isolated = changed();
    /* A store every eighth pass: at n = 64, 56, ..., 8. */
    qv_put(plain == PASSES / 8u && isolated == 0u);
    qv_put(plain);
    qv_put(isolated);
    qv_put(a ^ b);
    return 0;
}
