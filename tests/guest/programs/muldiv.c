/* Divide edge cases whose results the R3000A defines and C does not:
 * division by zero and 0x80000000 / -1. Each case records LO then HI. */
#include "guest.h"

static void div_s(uint32_t n, uint32_t d) {
    uint32_t lo, hi;
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(n), "r"(d));
    qv_put(lo);
    qv_put(hi);
}

static void div_u(uint32_t n, uint32_t d) {
    uint32_t lo, hi;
    __asm__ volatile("divu $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(n), "r"(d));
    qv_put(lo);
    qv_put(hi);
}

static const volatile uint32_t cases[][2] = {
    {7u, 0u}, {0xFFFFFFF9u, 0u}, {0u, 0u}, {0x80000000u, 0xFFFFFFFFu}, {0x80000000u, 0u},
    {100u, 7u}, {0xFFFFFF9Cu, 7u}, {0xFFFFFFFFu, 0u}, {0x7FFFFFFFu, 0xFFFFFFFFu},
};

int main(void) {
    unsigned i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        div_s(cases[i][0], cases[i][1]);
        div_u(cases[i][0], cases[i][1]);
    }
    return 0;
}
