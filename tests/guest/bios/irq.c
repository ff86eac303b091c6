/* The kernel's interrupt road: with interrupts on, every VBlank runs the
 * chains (an element of this program's own at priority 0 counts the
 * interrupts), the kernel's VBlank element delivers the VBlank event
 * (a handler event and a mark-ready event), and the custom exit this
 * program set runs last and returns through ReturnFromException. After
 * VBLANKS deliveries every count must equal it. */
#include "kcall.h"

#define VBLANKS 60u
#define I_STAT (*(volatile unsigned *)0xBF801070u)
#define I_MASK (*(volatile unsigned *)0xBF801074u)

static volatile unsigned delivered, taken, custom;
static unsigned exit_buf[12];
static unsigned exit_stack[256];

static void on_vblank(void) { delivered++; }

static unsigned count_vblank(void) {
    if (I_STAT & I_MASK & 1u) taken++;
    return 0;
}
static KcallIntRP counter = {0, 0, count_vblank, 0};

static void custom_exit(void) {
    custom++;
    kc_return_from_exception();
}

int main(void) {
    unsigned was_on, ev_call, ev_mark, ready, spins = 0, reg_gp;
    __asm__ volatile("move %0, $gp" : "=r"(reg_gp));
    was_on = kc_enter_critical();
    ev_call = kc_open_event(0xF2000003u, 0x0002u, 0x1000u, on_vblank);
    ev_mark = kc_open_event(0xF2000003u, 0x0002u, 0x2000u, 0);
    kc_enable_event(ev_call);
    kc_enable_event(ev_mark);
    kc_sys_enq_int_rp(0, &counter);
    exit_buf[0] = (unsigned)custom_exit;
    exit_buf[1] = (unsigned)&exit_stack[248];
    exit_buf[11] = reg_gp;
    kc_set_custom_exit(exit_buf);
    I_STAT = ~1u;
    I_MASK = I_MASK | 1u;
    kc_exit_critical();
    while (delivered < VBLANKS && spins < 200000000u) spins++;
    kc_enter_critical();
    I_MASK = I_MASK & ~1u;
    kc_set_default_exit();
    kc_sys_deq_int_rp(0, &counter);
    ready = kc_test_event(ev_mark);
    kc_printf("irq: was on %u delivered %u taken %u custom %u ready %u again %u\n", was_on, delivered, taken, custom,
              ready, kc_test_event(ev_mark));
    kc_close_event(ev_call);
    kc_close_event(ev_mark);
    return 0;
}
