/* The root-counter calls: counter n of class 0xF2000000 + n (0 to 2; 3
 * is the VBlank, which has no counter to set). SetRCnt counts to a target
 * and starts over there; with the interrupt mode its line is unmasked and
 * the kernel's counter element delivers the counter's event each time. */
#include "kernel.h"

#define RC_BASE 0xBF801100u
#define RC_VALUE(n) (*(volatile uint32_t *)(RC_BASE + 0x10u * (n)))
#define RC_MODE(n) (*(volatile uint32_t *)(RC_BASE + 0x10u * (n) + 4u))
#define RC_TARGET(n) (*(volatile uint32_t *)(RC_BASE + 0x10u * (n) + 8u))
#define I_MASK (*(volatile uint32_t *)0xBF801074u)

/* Mode bits a program passes. */
#define RCNT_GATE 0x0010u
#define RCNT_SC 0x0001u
#define RCNT_INTR 0x1000u

/* The counter of a class, or -1 for none. */
static int counter_of(uint32_t spec) {
    uint32_t n = spec & 0xFFu;
    if ((spec & 0xFFFFFF00u) != 0xF2000000u || n > 3) return -1;
    return (int)n;
}

/* Counter n's interrupt line: VBlank (bit 0) is counter 3, the three
 * root counters are bits 4 to 6. */
uint32_t k_rcnt_line(uint32_t n) { return n == 3 ? 1u : 1u << (4 + n); }

int k_set_rcnt(uint32_t spec, uint32_t target, uint32_t mode) {
    int n = counter_of(spec);
    uint32_t hw = 0x0048u; /* reset at the target, repeated */
    if (n < 0 || n == 3) return 0;
    I_MASK &= ~k_rcnt_line((uint32_t)n);
    RC_TARGET(n) = target & 0xFFFFu;
    if (mode & RCNT_GATE) hw |= 0x0001u;
    /* The system clock when asked for; otherwise the counter's other
     * source: the dot clock, the HBlank, or the system clock over 8 for
     * counter 2. */
    if (!(mode & RCNT_SC)) hw |= n == 2 ? 0x0200u : 0x0100u;
    if (mode & RCNT_INTR) hw |= 0x0010u;
    RC_MODE(n) = hw;
    if (mode & RCNT_INTR) I_MASK |= k_rcnt_line((uint32_t)n);
    return 1;
}

uint32_t k_get_rcnt(uint32_t spec) {
    int n = counter_of(spec);
    if (n < 0 || n == 3) return 0;
    return RC_VALUE(n) & 0xFFFFu;
}

int k_start_rcnt(uint32_t spec) {
    int n = counter_of(spec);
    if (n < 0) return 0;
    I_MASK |= k_rcnt_line((uint32_t)n);
    return 1;
}

int k_stop_rcnt(uint32_t spec) {
    int n = counter_of(spec);
    if (n < 0) return 0;
    I_MASK &= ~k_rcnt_line((uint32_t)n);
    return 1;
}

int k_reset_rcnt(uint32_t spec) {
    int n = counter_of(spec);
    if (n < 0 || n == 3) return 0;
    RC_VALUE(n) = 0;
    return 1;
}
