/* A game waiting for VBlank with interrupts off in the tightest loop it
 * can: one load of the interrupt controller, a mask and a branch back,
 * nothing else. Each frame acknowledges VBlank, waits in one of three
 * shapes (a word of I_STAT with its slot setting the register, as the
 * first-run demo's loop does; a byte of it; a word with the load read at
 * once) and then reads root counter 0 (the system clock): the counter
 * tells the cycle the wait saw VBlank at. Runs param frames (30 when 0).
 * Values: the counter after each frame's wait, then the last loaded word. */
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define T0_COUNT REG(0xBF801100u)
#define T0_MODE REG(0xBF801104u)

static uint32_t wait_word_slot(void) {
    uint32_t v;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: lw %0, 0x1070(%1)\n"
                     "nop\n"
                     "andi %0, %0, 1\n"
                     "beqz %0, 1b\n"
                     "li %0, -2\n"
                     ".set pop\n"
                     : "=&r"(v)
                     : "r"(0xBF800000u)
                     : "memory");
    return v;
}

static uint32_t wait_byte(void) {
    uint32_t v;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: lbu %0, 0x1070(%1)\n"
                     "nop\n"
                     "andi %0, %0, 1\n"
                     "beqz %0, 1b\n"
                     "nop\n"
                     ".set pop\n"
                     : "=&r"(v)
                     : "r"(0x1F800000u)
                     : "memory");
    return v;
}

static uint32_t wait_word_now(void) {
    uint32_t v, m;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: lw %0, 0x1070(%2)\n"
                     "andi %1, %0, 1\n"
                     "beq %1, $0, 1b\n"
                     "addiu %1, %0, 3\n"
                     ".set pop\n"
                     : "=&r"(v), "=&r"(m)
                     : "r"(0xBF800000u)
                     : "memory");
    return v + m;
}

int main(void) {
    uint32_t frames = QV_RESULTS->param ? QV_RESULTS->param : 30u, frame, last = 0;
    I_MASK = 0;
    T0_MODE = 0; /* system clock, free-running from 0 */
    for (frame = 0; frame < frames; frame++) {
        I_STAT = ~1u;
        if (frame % 3u == 0)
            last = wait_word_slot();
        else if (frame % 3u == 1)
            last = wait_byte();
        else
            last = wait_word_now();
        qv_put(T0_COUNT);
    }
    qv_put(last);
    return 0;
}
