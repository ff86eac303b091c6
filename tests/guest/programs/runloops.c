/* Loops whose straight runs end in an instruction that makes a register
 * read the load in flight (MFC2 while a GTE command still runs, MFC0),
 * each followed by another run at the branch back. A store ends a run
 * before, so that the run before the move finds the batch open again after
 * the flush of the GTE command or the load. The moved value is read in the
 * branch's delay slot. Each loop records its sum.
 * Then loops that are one run from their start through the branch back and
 * its delay slot, one for each form of branch, long enough to cross device
 * deadlines and the host poll; the first runs again while root counter 2
 * interrupts it, the handler noting where each interrupt came. Last a
 * loop of a load, a store and a branch out, its load and its store in RAM
 * or in the scratchpad (which takes the bus's road), left by either
 * branch, also while the counter interrupts it, and the same with its
 * stores in the branches' delay slots; and a loop whose store and loads
 * find their addresses in tables, some in the scratchpad; and a loop
 * around a loop that is one run, also one going round a fixed number of
 * times; and waits of a branch block and a load
 * block polling RAM, the scratchpad or a device register, also while the
 * counter interrupts them; and a loop whose load's credit outlasts its
 * run across branches to tails and into a loop inside, also while the
 * counter interrupts it. And a loop of a halfword load followed at once
 * by a word load made with its run, then multiplies and divides each
 * waited for at its own distance, its loads in RAM or in the scratchpad. */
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

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)
#define T2_MODE (*(volatile uint32_t *)0xBF801124u)
#define T2_TARGET (*(volatile uint32_t *)0xBF801128u)
#define IRQ_TIMER2 (1u << 6)

/* bne, the tested register counted down in the delay slot. */
static uint32_t run_bne(uint32_t n) {
    uint32_t acc = 0x9E3779B9u, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tsll %1, %0, 5\n\t"
                     "addu %0, %0, %1\n\t"
                     "xor %0, %0, %2\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "addiu %2, %2, -1\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n));
    return acc ^ n;
}

/* bgtz, with the accumulator moved to LO on the way. */
static uint32_t run_bgtz(uint32_t n) {
    uint32_t acc = 1, v, lo;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddu %0, %0, %2\n\t"
                     "mtlo %0\n\t"
                     "srl %1, %0, 3\n\t"
                     "xor %0, %0, %1\n\t"
                     "addiu %2, %2, -1\n\t"
                     "bgtz %2, 1b\n\t"
                     "nop\n\t"
                     "mflo %3\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n), "=r"(lo));
    return acc + lo;
}

/* bltz counting up to 0, HI written in the delay slot. */
static uint32_t run_bltz(uint32_t n) {
    uint32_t acc = 7, hi, m = 0u - n;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %2, %2, 1\n\t"
                     "subu %0, %0, %2\n\t"
                     "bltz %2, 1b\n\t"
                     "mthi %0\n\t"
                     "mfhi %1\n\t"
                     ".set pop"
                     : "+r"(acc), "=r"(hi), "+r"(m));
    return acc ^ hi;
}

/* bgez counting down past 0, and beq on a comparison until it turns. */
static uint32_t run_bgez_beq(uint32_t n) {
    uint32_t acc = 3, v = 0, k = n, lim = n * 3u;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %2, %2, -1\n\t"
                     "bgez %2, 1b\n\t"
                     "xor %0, %0, %2\n\t"
                     "2:\n\taddiu %2, %2, 3\n\t"
                     "sltu %1, %3, %2\n\t"
                     "beq %1, $zero, 2b\n\t"
                     "addu %0, %0, %2\n\t"
                     ".set pop"
                     : "+r"(acc), "+r"(v), "+r"(k)
                     : "r"(lim));
    return acc;
}

/* blez counting up to 1. */
static uint32_t run_blez(uint32_t n) {
    uint32_t acc = 11, m = 0u - n;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %1, %1, 1\n\t"
                     "blez %1, 1b\n\t"
                     "addu %0, %0, %1\n\t"
                     ".set pop"
                     : "+r"(acc), "+r"(m));
    return acc;
}

/* Counts n down, adding the word at p into the sum stored at q, until n
 * reaches stop (the branch out) or 0 (the branch back falls through). */
static uint32_t run_mem(uint32_t n, uint32_t stop, volatile uint32_t *p, volatile uint32_t *q) {
    uint32_t acc = 5, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %2, %2, -1\n\t"
                     "beq %2, %5, 2f\n\t"
                     "nop\n\t"
                     "lw %1, 0(%3)\n\t"
                     "xor %0, %0, %2\n\t"
                     "addu %0, %0, %1\n\t"
                     "sw %0, 0(%4)\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "addu %0, %0, %2\n\t"
                     "2:\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n)
                     : "r"(p), "r"(q), "r"(stop)
                     : "memory");
    return acc ^ n ^ *q;
}

/* The same with its stores in the delay slots of both branches. */
static uint32_t run_mem_slots(uint32_t n, uint32_t stop, volatile uint32_t *p, volatile uint32_t *q) {
    uint32_t acc = 9, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %2, %2, -1\n\t"
                     "beq %2, %5, 2f\n\t"
                     "sw %2, 4(%4)\n\t"
                     "lw %1, 0(%3)\n\t"
                     "xor %0, %0, %2\n\t"
                     "addu %0, %0, %1\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "sw %0, 0(%4)\n\t"
                     "2:\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "+r"(n)
                     : "r"(p), "r"(q), "r"(stop)
                     : "memory");
    return acc ^ n ^ q[0] ^ q[1];
}

/* A store and loads at addresses read from tables, so that after passes
 * in RAM a store or a load reaches the scratchpad (the bus's road) with
 * the loop going round. */
static uint32_t run_tables(uint32_t n, volatile uint32_t *const *st, volatile uint32_t *const *lt) {
    uint32_t acc = 13, a, la, v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %2, %2, -1\n\t"
                     "lw %1, 0(%3)\n\t"
                     "addiu %3, %3, 4\n\t"
                     "sw %2, 0(%1)\n\t"
                     "lw %4, 0(%5)\n\t"
                     "addiu %5, %5, 4\n\t"
                     "xor %0, %0, %4\n\t"
                     "lw %6, 0(%4)\n\t"
                     "xor %0, %0, %2\n\t"
                     "addu %0, %0, %6\n\t"
                     "bne %2, $zero, 1b\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(a), "+r"(n), "+r"(st), "=&r"(la), "+r"(lt), "=&r"(v)
                     :
                     : "memory");
    return acc;
}

/* An outer loop around a loop that is one run, as a checksum's byte and
 * bit loops are: the inner loop's counter set by set, moved by step (%2:
 * the counter, %4: m, %5: the polynomial). */
#define QV_NESTED_LOOP(set, step)   \
    ".set push\n\t.set noreorder\n" \
    "1:\n\tsrl %1, %0, 3\n\t"       \
    "xor %0, %0, %1\n\t" set "\n\t" \
    "2:\n\tandi %1, %0, 1\n\t"      \
    "subu %1, $zero, %1\n\t"        \
    "srl %0, %0, 1\n\t"             \
    "and %1, %1, %5\n\t"            \
    "addiu %2, %2, " step "\n\t"    \
    "bne %2, $zero, 2b\n\t"         \
    "xor %0, %0, %1\n\t"            \
    "addiu %3, %3, -1\n\t"          \
    "bne %3, $zero, 1b\n\t"         \
    "nop\n\t"                       \
    ".set pop"

/* n outer passes of m inner ones (m at least 1). */
static uint32_t run_nested(uint32_t n, uint32_t m) {
    uint32_t acc = 0xFFFFFFFFu, k, j;
    __asm__ volatile(QV_NESTED_LOOP("addiu %2, %4, 0", "-1")
                     : "+r"(acc), "=&r"(k), "=&r"(j), "+r"(n)
                     : "r"(m), "r"(0xEDB88320u));
    return acc;
}

/* n outer passes of an inner loop that goes round a fixed number of times
 * (its counter set from r0 right before it: four passes of a step of 3). */
static uint32_t run_fixed(uint32_t n) {
    uint32_t acc = 0xFFFFFFFFu, k, j;
    __asm__ volatile(QV_NESTED_LOOP("ori %2, $zero, 12", "-3")
                     : "+r"(acc), "=&r"(k), "=&r"(j), "+r"(n)
                     : "r"(0u), "r"(0xEDB88320u));
    return acc;
}

/* A wait of two blocks, as a VBlank wait is: a block of a branch out when
 * n runs out, and a block loading the word at p that branches back while
 * it is v (n counted down in the delay slot). The loads may be in RAM, in
 * the scratchpad or a device register (both take the bus's road). */
static uint32_t run_poll(uint32_t n, uint32_t v, volatile uint32_t *p) {
    uint32_t w = v;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tbeq %1, $zero, 2f\n\t"
                     "nop\n\t"
                     "lw %0, 0(%3)\n\t"
                     "nop\n\t"
                     "beq %0, %2, 1b\n\t"
                     "addiu %1, %1, -1\n"
                     "2:\n\t"
                     ".set pop"
                     : "+r"(w), "+r"(n)
                     : "r"(v), "r"(p)
                     : "memory");
    return w ^ n;
}

/* The same with a second load whose credit is still running at the
 * branch back (its register is read only after the loop). */
static uint32_t run_poll2(uint32_t n, uint32_t v, volatile uint32_t *p) {
    uint32_t w = v, h = 0;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tbeq %2, $zero, 2f\n\t"
                     "nop\n\t"
                     "lw %0, 0(%4)\n\t"
                     "lhu %1, 2(%4)\n\t"
                     "beq %0, %3, 1b\n\t"
                     "addiu %2, %2, -1\n"
                     "2:\n\t"
                     ".set pop"
                     : "+r"(w), "+r"(h), "+r"(n)
                     : "r"(v), "r"(p)
                     : "memory");
    return w ^ h ^ n;
}

/* An outer loop whose first load's credit outlasts its run and is still
 * running at a branch to a tail that goes back to the head (every fourth
 * pass) and at a jump forward into a loop inside, whose own load finds
 * that credit on one road and none on the other and leaves a credit of
 * its own running round the loop inside; that loop's head is a store, and
 * it is left for another tail when k runs out. p and q may be in the
 * scratchpad (the bus's road), so that a load or a store takes another
 * road while a credit runs. */
static uint32_t run_carry(uint32_t n, volatile uint32_t *p, volatile uint32_t *q) {
    uint32_t acc = 0x55u, v, w, t, k;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\tandi %3, %5, 3\n\t"
                     "lw %1, 0(%6)\n\t"
                     "beq %3, $zero, 3f\n\t"
                     "addiu %5, %5, -1\n\t"
                     "addiu %4, $zero, 3\n\t"
                     "b 2f\n\t"
                     "xor %0, %0, %5\n"
                     "4:\n\tsw %0, 0(%7)\n\t"
                     "addiu %4, %4, -1\n\t"
                     "beq %4, $zero, 5f\n\t"
                     "nop\n"
                     "2:\n\tlw %2, 4(%6)\n\t"
                     "addu %0, %0, %2\n\t"
                     "andi %3, %0, 1\n\t"
                     "bne %3, $zero, 4b\n\t"
                     "sll %0, %0, 1\n\t"
                     "bne %5, $zero, 1b\n\t"
                     "addu %0, %0, %1\n\t"
                     "b 6f\n\t"
                     "nop\n"
                     "3:\n\taddiu %0, %0, 7\n\t"
                     "bne %5, $zero, 1b\n\t"
                     "nop\n\t"
                     "b 6f\n\t"
                     "nop\n"
                     "5:\n\txor %0, %0, %4\n\t"
                     "bne %5, $zero, 1b\n\t"
                     "addu %0, %0, %1\n"
                     "6:\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(v), "=&r"(w), "=&r"(t), "=&r"(k), "+r"(n)
                     : "r"(p), "r"(q)
                     : "memory");
    return acc ^ w ^ *q;
}

/* n passes of an LH from p and an LW from q right after it, MULT, DIVU,
 * MULTU and DIV of what they loaded and the sum, and MFLO or MFHI after
 * each (q's word and p's halfword are not 0). */
static uint32_t run_unit(uint32_t n, volatile uint32_t *p, volatile uint32_t *q) {
    uint32_t acc = 0x1357u, a, b, lo, hi;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\n\taddiu %5, %5, -1\n\t"
                     "addu %0, %0, %5\n\t"
                     "lh %1, 2(%6)\n\t"
                     "lw %2, 0(%7)\n\t"
                     "xor %0, %0, %1\n\t"
                     "mult %2, %0\n\t"
                     "addiu %0, %0, 3\n\t"
                     "mflo %3\n\t"
                     "divu $zero, %0, %2\n\t"
                     "xor %0, %0, %3\n\t"
                     "mfhi %4\n\t"
                     "multu %0, %1\n\t"
                     "addu %0, %0, %4\n\t"
                     "div $zero, %0, %1\n\t"
                     "mflo %3\n\t"
                     "bne %5, $zero, 1b\n\t"
                     "addu %0, %0, %3\n\t"
                     ".set pop"
                     : "+r"(acc), "=&r"(a), "=&r"(b), "=&r"(lo), "=&r"(hi), "+r"(n)
                     : "r"(p), "r"(q)
                     : "memory");
    return acc ^ lo ^ hi;
}

static volatile uint32_t timer_irqs;
static volatile uint32_t irq_epc[16];

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (I_STAT & I_MASK & IRQ_TIMER2) {
        if (timer_irqs < 16u) irq_epc[timer_irqs] = epc;
        timer_irqs = timer_irqs + 1u;
        I_STAT = ~IRQ_TIMER2;
    }
    return ((cause >> 2) & 31u) == 0 ? epc : epc + 4u;
}

static volatile uint32_t word = 0x1234u;
static volatile uint32_t words[2], slot_words[2], table_words[4], carry_words[3];
static volatile uint32_t unit_words[2] = {0x8001F00Du, 0x00012345u};

int main(void) {
    qv_put(gte_loop(40, &word));
    qv_put(cop0_loop(40, &word));
    qv_put(store_loop(40, words, (volatile uint32_t *)0x1F800100u));

    static const uint32_t counts[] = {1, 2, 7, 300, 40000};
    for (uint32_t i = 0; i < sizeof counts / sizeof counts[0]; i++) {
        qv_put(run_bne(counts[i]));
        qv_put(run_bgtz(counts[i]));
        qv_put(run_bltz(counts[i]));
        qv_put(run_bgez_beq(counts[i]));
        qv_put(run_blez(counts[i]));
    }

    volatile uint32_t *const pad = (volatile uint32_t *)0x1F800200u;
    pad[0] = 0x31415926u;
    words[1] = 0x27182818u;
    static const struct {
        uint32_t n, stop;
        int p_pad, q_pad;
    } mem[] = {{300, 0xFFFFFFFFu, 0, 0}, {40000, 1234, 0, 0}, {2, 1, 0, 0},     {40000, 0xFFFFFFFFu, 1, 0},
               {300, 100, 0, 1},         {300, 0xFFFFFFFFu, 1, 1}, {1, 0xFFFFFFFFu, 0, 0}};
    for (uint32_t i = 0; i < sizeof mem / sizeof mem[0]; i++) {
        qv_put(run_mem(mem[i].n, mem[i].stop, mem[i].p_pad ? pad : &words[1], mem[i].q_pad ? pad + 1 : &words[0]));
        qv_put(run_mem_slots(mem[i].n, mem[i].stop, mem[i].p_pad ? pad : &words[1],
                             mem[i].q_pad ? pad + 2 : &slot_words[0]));
    }

    volatile uint32_t *const w = table_words;
    volatile uint32_t *const st[] = {w, w + 1, w, w + 1, w, pad + 3, w + 1, w, w + 1, w, pad + 3, w};
    volatile uint32_t *const lt[] = {w + 2, w + 3, w + 2, w + 3, w + 2, w + 3, w + 2, pad + 4, w + 3, w + 2, w + 3, w};
    pad[4] = 0x600DF00Du;
    qv_put(run_tables(sizeof st / sizeof st[0], st, lt));
    static const uint32_t nested[][2] = {{1, 1}, {3, 8}, {500, 8}, {20000, 3}, {2, 5000}};
    for (uint32_t i = 0; i < sizeof nested / sizeof nested[0]; i++) qv_put(run_nested(nested[i][0], nested[i][1]));
    static const uint32_t fixed[] = {1, 3, 500, 20000};
    for (uint32_t i = 0; i < sizeof fixed / sizeof fixed[0]; i++) qv_put(run_fixed(fixed[i]));
    qv_put(w[0] ^ w[1] ^ pad[3]);
    carry_words[0] = 0x0BADCAFEu;
    carry_words[1] = 0x00C0FFEEu;
    pad[5] = 0x13579BDFu;
    pad[6] = 0x2468ACE1u;
    pad[8] = 0x7FF3BEEFu;
    pad[9] = 0xFFFFFFF9u;
    static const struct {
        uint32_t n;
        int p_pad, q_pad;
    } carry[] = {{1, 0, 0}, {4, 0, 0}, {9, 0, 0}, {40000, 0, 0}, {300, 1, 0}, {300, 0, 1}};
    for (uint32_t i = 0; i < sizeof carry / sizeof carry[0]; i++) {
        qv_put(run_carry(carry[i].n, carry[i].p_pad ? pad + 5 : carry_words, carry[i].q_pad ? pad + 7 : &carry_words[2]));
        qv_put(run_unit(carry[i].n, carry[i].p_pad ? pad + 8 : unit_words, carry[i].q_pad ? pad + 9 : &unit_words[1]));
    }
    static const uint32_t polls[] = {1, 2, 300, 40000};
    for (uint32_t i = 0; i < sizeof polls / sizeof polls[0]; i++) {
        qv_put(run_poll(polls[i], words[1], &words[1]));
        qv_put(run_poll(polls[i], pad[0], pad));
        qv_put(run_poll(polls[i], I_MASK, &I_MASK));
        qv_put(run_poll2(polls[i], words[1], &words[1]));
    }

    uint32_t sr;
    qv_exc_hook = on_exception;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    T2_TARGET = 0x1234u;
    T2_MODE = 0x0058u; /* reset at target, IRQ at target, repeated */
    I_STAT = 0;
    I_MASK = IRQ_TIMER2;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr | 0x401u));
    qv_put(run_bne(60000));
    qv_put(run_mem(60000, 0xFFFFFFFFu, &words[1], &words[0]));
    qv_put(run_mem_slots(60000, 0xFFFFFFFFu, &words[1], &slot_words[0]));
    qv_put(run_nested(30000, 8));
    qv_put(run_carry(60000, carry_words, &carry_words[2]));
    qv_put(run_poll(60000, words[1], &words[1]));
    qv_put(run_poll(20000, I_MASK, &I_MASK));
    qv_put(run_poll2(60000, words[1], &words[1]));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    qv_put(timer_irqs);
    return 0;
}
