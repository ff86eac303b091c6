/* Stores in straight line between register-only instructions, their
 * addresses known from registers as they stand before the first: word,
 * halfword and byte stores from one base, a base moved by ADDIU between
 * them and a second base. Each pattern runs as a loop over a buffer in
 * RAM, over one straddling two 4 KiB pages, over the scratchpad (the bus's
 * road), with the second base at a root counter's target register, and
 * with a base one halfword off alignment (an address error at the first
 * word store, the stores before it made, the handler skipping it). Each
 * case records a checksum of its buffer. */
#include "guest.h"

#define T2_TARGET 0xBF801128u
#define SCRATCH 0x1F800100u

static uint32_t ram_buf[8] __attribute__((aligned(16)));
static uint32_t other[4] __attribute__((aligned(16)));
/* Two pages, the pattern put across their boundary. */
static uint8_t pages[0x2000] __attribute__((aligned(0x1000)));

/* n passes of the pattern at p, its second base at q. */
static uint32_t fill(uint32_t n, uint8_t *p, volatile uint32_t *q) {
    uint32_t acc = 0x1234u, t;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %0, %0, 7\n\t"
                     "sw %0, 0(%2)\n\t"
                     "xor %1, %0, %2\n\t"
                     "sw %1, 4(%2)\n\t"
                     "sh %0, 8(%2)\n\t"
                     "srl %1, %1, 3\n\t"
                     "sb %1, 11(%2)\n\t"
                     "sb %0, 10(%2)\n\t"
                     "sw %0, 0(%4)\n\t"
                     "addiu %2, %2, 12\n\t"
                     "sw %1, 0(%2)\n\t"
                     "addu %1, %1, %0\n\t"
                     "sw %1, 4(%2)\n\t"
                     "addiu %2, %2, -12\n\t"
                     "addiu %3, %3, -1\n\t"
                     "bnez %3, 1b\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(t), "+r"(p), "+r"(n)
                     : "r"(q)
                     : "memory");
    return acc ^ t;
}

static uint32_t sum(const volatile uint8_t *p, uint32_t n) {
    uint32_t h = 2166136261u, i;
    for (i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

int main(void) {
    uint8_t *straddle = pages + 0x1000u - 8u;
    uint32_t before;
    qv_put(fill(40, (uint8_t *)ram_buf, other));
    qv_put(sum((const uint8_t *)ram_buf, sizeof ram_buf) ^ sum((const uint8_t *)other, sizeof other));
    qv_put(fill(40, straddle, other));
    qv_put(sum(straddle, 20));
    qv_put(fill(40, (uint8_t *)SCRATCH, other));
    qv_put(sum((const volatile uint8_t *)SCRATCH, 20));
    qv_put(fill(40, (uint8_t *)ram_buf, (volatile uint32_t *)T2_TARGET));
    qv_put(*(volatile uint32_t *)T2_TARGET);
    before = QV_RESULTS->exc_count;
    qv_put(fill(3, (uint8_t *)ram_buf + 2, other));
    qv_put(QV_RESULTS->exc_count - before);
    qv_put(sum((const uint8_t *)ram_buf, sizeof ram_buf));
    return 0;
}
