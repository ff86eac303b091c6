/* Loops whose straight runs end in an instruction that makes a register
 * read the load in flight (MFC2 while a GTE command still runs, MFC0),
 * each followed by another run at the branch back. A store ends a run
 * before, so that the run before the move finds the batch open again after
 * the flush of the GTE command or the load. The moved value is read in the
 * branch's delay slot. Each loop records its sum. */
#include "guest.h"

static uint32_t gte_loop(uint32_t n, volatile uint32_t *p) {
    uint32_t acc = 0, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\t.word 0x4A180001\n\t" /* RTPS */
                     "addu %0, %0, %2\n\t"
                     "sw %0, 0(%3)\n\t"
                     "addu %0, %0, %2\n\t"
                     "addu %0, %0, %2\n\t"
                     "mfc2 %1, $14\n\t"
                     "addiu %2, %2, -1\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "addu %0, %0, %1\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n)
                     : "r"(p)
                     : "memory");
    return acc;
}

static uint32_t cop0_loop(uint32_t n, volatile uint32_t *p) {
    uint32_t acc = 0, v, w;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tlw %3, 0(%4)\n\t"
                     "addu %0, %0, %2\n\t"
                     "addu %0, %0, %3\n\t"
                     "sw %0, 0(%4)\n\t"
                     "addu %0, %0, %2\n\t"
                     "mfc0 %1, $12\n\t"
                     "addiu %2, %2, -1\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "addu %0, %0, %1\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n), "=&r"(w)
                     : "r"(p)
                     : "memory");
    return acc;
}

/* A loop whose head is a lone store, with runs ending in a store to RAM
 * and one to the scratchpad (a store that takes the write function), and
 * a lone instruction before a load. */
static uint32_t store_loop(uint32_t n, volatile uint32_t *p, volatile uint32_t *pad) {
    uint32_t acc = 0, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tsw %0, 4(%3)\n\t"
                     "addu %0, %0, %2\n\t"
                     "xor %0, %0, %2\n\t"
                     "sw %0, 0(%3)\n\t"
                     "addu %0, %0, %2\n\t"
                     "sh %0, 0(%4)\n\t"
                     "sll %1, %0, 3\n\t"
                     "lw %1, 4(%3)\n\t"
                     "addiu %2, %2, -1\n\t"
                     "addu %0, %0, %1\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "sb %0, 2(%3)\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n)
                     : "r"(p), "r"(pad)
                     : "memory");
    return acc + p[0];
}

static volatile uint32_t word = 0x1234u;
static volatile uint32_t words[2];

int main(void) {
    qv_put(gte_loop(40, &word));
    qv_put(cop0_loop(40, &word));
    qv_put(store_loop(40, words, (volatile uint32_t *)0x1F800100u));
    return 0;
}
