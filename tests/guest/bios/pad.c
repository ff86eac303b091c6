/* The pad driver: InitPAD's buffers filled at each VBlank once StartPAD
 * ran (the first port's pad held by the host, the second port empty),
 * PAD_dr's word with the pressed buttons set, nothing read after
 * StopPAD. A chain element of this program counts VBlanks. */
#include "vblank_exit.h"

static unsigned char buf1[34], buf2[34];

static void frames(unsigned n) {
    unsigned start = vblanks;
    while (vblanks - start < n) {
    }
}

int main(void) {
    unsigned dr, held;
    kc_enter_critical();
    kc_init_pad(buf1, sizeof buf1, buf2, sizeof buf2);
    buf1[1] = buf1[2] = buf1[3] = 0x77;
    kc_start_pad();
    kc_change_clear_pad(0);
    kc_sys_enq_int_rp(0, &vblank_counter);
    set_exit(return_exit);
    I_STAT = ~1u;
    kc_exit_critical();
    frames(3);
    dr = kc_pad_dr();
    kc_printf("pad: port1 %02x %02x %02x%02x port2 %02x %02x dr %08x\n", buf1[0], buf1[1], buf1[3], buf1[2], buf2[0],
              buf2[1], dr);
    kc_stop_pad();
    buf1[0] = 0x77;
    frames(3);
    held = buf1[0];
    kc_enter_critical();
    I_MASK = I_MASK & ~1u;
    kc_set_default_exit();
    kc_sys_deq_int_rp(0, &vblank_counter);
    kc_printf("pad: after stop %02x\n", held);
    return 0;
}
