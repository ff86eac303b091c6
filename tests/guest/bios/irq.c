/* The kernel's interrupt road: with interrupts on, every VBlank runs the
 * chains (an element of this program's own at priority 0 counts the
 * interrupts), the kernel's VBlank element delivers the VBlank event
 * (a handler event and a mark-ready event), and the custom exit this
 * program set runs last and returns through ReturnFromException. After
 * VBLANKS deliveries every count must equal it. */
#include "vblank_exit.h"

#define VBLANKS 60u

static volatile unsigned delivered, custom;

static void on_vblank(void) { delivered++; }

static void custom_exit(void) {
    custom++;
    kc_return_from_exception();
}

int main(void) {
    unsigned was_on, ev_call, ev_mark, ready, spins = 0;
    was_on = kc_enter_critical();
    ev_call = kc_open_event(0xF2000003u, 0x0002u, 0x1000u, on_vblank);
    ev_mark = kc_open_event(0xF2000003u, 0x0002u, 0x2000u, 0);
    kc_enable_event(ev_call);
    kc_enable_event(ev_mark);
    kc_sys_enq_int_rp(0, &vblank_counter);
    set_exit(custom_exit);
    I_STAT = ~1u;
    I_MASK = I_MASK | 1u;
    kc_exit_critical();
    while (delivered < VBLANKS && spins < 200000000u) spins++;
    kc_enter_critical();
    I_MASK = I_MASK & ~1u;
    kc_set_default_exit();
    kc_sys_deq_int_rp(0, &vblank_counter);
    ready = kc_test_event(ev_mark);
    kc_printf("irq: was on %u delivered %u taken %u custom %u ready %u again %u\n", was_on, delivered, vblanks, custom,
              ready, kc_test_event(ev_mark));
    kc_close_event(ev_call);
    kc_close_event(ev_mark);
    return 0;
}
