/* What the interrupt-driven programs share: a chain element counting the
 * VBlank interrupts it sees, and a custom exit from the exception handler
 * on a stack of its own that ends in ReturnFromException. */
#ifndef QV_VBLANK_EXIT_H
#define QV_VBLANK_EXIT_H

#include "kcall.h"

#define I_STAT (*(volatile unsigned *)0xBF801070u)
#define I_MASK (*(volatile unsigned *)0xBF801074u)

static volatile unsigned vblanks;
static unsigned exit_buf[12];
static unsigned exit_stack[256];

static unsigned count_vblank(void) {
    if (I_STAT & I_MASK & 1u) vblanks++;
    return 0;
}
static KcallIntRP vblank_counter __attribute__((unused)) = {0, 0, count_vblank, 0};

/* An exit that only returns from the exception. */
static void __attribute__((unused)) return_exit(void) { kc_return_from_exception(); }

/* The exit runs fn, which returns from the exception. */
static inline void set_exit(void (*fn)(void)) {
    unsigned reg_gp;
    __asm__ volatile("move %0, $gp" : "=r"(reg_gp));
    exit_buf[0] = (unsigned)fn;
    exit_buf[1] = (unsigned)&exit_stack[248];
    exit_buf[11] = reg_gp;
    kc_set_custom_exit(exit_buf);
}

#endif
