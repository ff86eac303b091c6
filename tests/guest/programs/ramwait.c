/* A game waiting for VBlank by polling a RAM word the VBlank interrupt's
 * handler counts up, with a spin counter that gives up after a number of
 * rounds, in the two-block shape a compiler makes of
 *   for (spins = n; vblanks == seen && spins; spins--) ;
 * a counter test at the top, then the load and the branch back. Each frame
 * waits in one of four shapes (a count down tested with beqz, moved in the
 * body's slot; tested with blez, moved in the top's slot; a count up from
 * -n tested with bgez; a count down tested with bnez taken out of the loop
 * through a beq to zero), with a limit of rounds far beyond a frame or one
 * that runs out long before VBlank. With bit 16 of param set, the first
 * two shapes give way to counters moved by more than one: a count down by
 * two tested with bltz, moved in the body's slot, and a count up by three
 * from -n tested with bgtz, moved in the top's slot. Runs param's low 16
 * bits frames (16 when 0).
 * Values per frame: the counter left, the frames counted, root counter 0
 * (the system clock) as the wait ended. */
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))

#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define T0_COUNT REG(0xBF801100u)
#define T0_MODE REG(0xBF801104u)
#define IRQ_VBLANK 1u

static volatile uint32_t vblanks;

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (((cause >> 2) & 31u) != 0) return epc + 4u;
    if (I_STAT & IRQ_VBLANK) vblanks = vblanks + 1u;
    I_STAT = ~IRQ_VBLANK;
    return epc;
}

/* The wait with the counter moved in the body's slot (tested with br, moved
 * by step each round) and with it moved in the top's slot, counting from
 * start. */
#define WAIT_BODY_SLOT(name, br, step)                                                                                 \
    static uint32_t name(uint32_t seen, uint32_t n) {                                                                  \
        uint32_t v;                                                                                                    \
        __asm__ volatile(".set push\n.set noreorder\n"                                                                 \
                         "1: " br " %1, 2f\n"                                                                          \
                         "nop\n"                                                                                       \
                         "lw %0, 0(%2)\n"                                                                              \
                         "nop\n"                                                                                       \
                         "beq %0, %3, 1b\n"                                                                            \
                         "addiu %1, %1, " step "\n"                                                                    \
                         "2:\n"                                                                                        \
                         ".set pop\n"                                                                                  \
                         : "=&r"(v), "+r"(n)                                                                           \
                         : "r"(&vblanks), "r"(seen)                                                                    \
                         : "memory");                                                                                  \
        return n;                                                                                                      \
    }
#define WAIT_TOP_SLOT(name, br, step, start)                                                                           \
    static uint32_t name(uint32_t seen, uint32_t n) {                                                                  \
        uint32_t v, c = start;                                                                                         \
        __asm__ volatile(".set push\n.set noreorder\n"                                                                 \
                         "1: " br " %1, 2f\n"                                                                          \
                         "addiu %1, %1, " step "\n"                                                                    \
                         "lw %0, 0(%2)\n"                                                                              \
                         "nop\n"                                                                                       \
                         "beq %0, %3, 1b\n"                                                                            \
                         "nop\n"                                                                                       \
                         "2:\n"                                                                                        \
                         ".set pop\n"                                                                                  \
                         : "=&r"(v), "+r"(c)                                                                           \
                         : "r"(&vblanks), "r"(seen)                                                                    \
                         : "memory");                                                                                  \
        return c;                                                                                                      \
    }

WAIT_BODY_SLOT(wait_beqz, "beqz", "-1")
WAIT_BODY_SLOT(wait_bltz, "bltz", "-2")
WAIT_TOP_SLOT(wait_blez, "blez", "-1", n)
WAIT_TOP_SLOT(wait_bgtz, "bgtz", "3", 0u - n)

static uint32_t wait_bgez(uint32_t seen, uint32_t n) {
    uint32_t v, c = 0u - n;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: bgez %1, 2f\n"
                     "nop\n"
                     "lhu %0, 0(%2)\n"
                     "addiu %1, %1, 1\n"
                     "beq %0, %3, 1b\n"
                     "nop\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(c)
                     : "r"(&vblanks), "r"(seen & 0xFFFFu)
                     : "memory");
    return c;
}

static uint32_t wait_beq_zero(uint32_t seen, uint32_t n) {
    uint32_t v;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: beq $0, %1, 2f\n"
                     "nop\n"
                     "lw %0, 0(%2)\n"
                     "addiu %1, %1, -1\n"
                     "bne %0, %3, 2f\n"
                     "nop\n"
                     "b 1b\n"
                     "nop\n"
                     "2:\n"
                     ".set pop\n"
                     : "=&r"(v), "+r"(n)
                     : "r"(&vblanks), "r"(seen)
                     : "memory");
    return n;
}

int main(void) {
    const uint32_t wide = QV_RESULTS->param >> 16 & 1u;
    uint32_t frames = QV_RESULTS->param & 0xFFFFu ? QV_RESULTS->param & 0xFFFFu : 16u, frame, sr;
    /* Far beyond a frame's rounds, or running out well inside one. */
    static const uint32_t limits[] = {100000000u, 3001u, 77u, 5000u};
    qv_exc_hook = on_exception;
    T0_MODE = 0; /* system clock, free-running from 0 */
    I_STAT = 0;
    I_MASK = IRQ_VBLANK;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    for (frame = 0; frame < frames; frame++) {
        const uint32_t seen = vblanks, n = limits[(frame / 4u) % 4u];
        uint32_t left;
        if (frame % 4u == 0)
            left = wide ? wait_bltz(seen, n) : wait_beqz(seen, n);
        else if (frame % 4u == 1)
            left = wide ? wait_bgtz(seen, n) : wait_blez(seen, n);
        else if (frame % 4u == 2)
            left = wait_bgez(seen, n);
        else
            left = wait_beq_zero(seen, n);
        qv_put(left);
        qv_put(vblanks);
        qv_put(T0_COUNT);
    }
    sr &= ~1u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    return 0;
}
