/* A program that never enables interrupts itself: after InitPAD and
 * StartPAD it waits for the kernel to fill its buffers (the first port's
 * pad held by the host, the second port empty), as programs that poll
 * their pad buffer for a non-zero word do. */
#include "kcall.h"

static unsigned char buf1[34], buf2[34];

int main(void) {
    volatile unsigned char *p1 = buf1, *p2 = buf2;
    unsigned spins;
    kc_init_pad(buf1, sizeof buf1, buf2, sizeof buf2);
    p1[0] = p1[1] = p1[2] = p1[3] = 0;
    p2[0] = p2[1] = 0;
    kc_start_pad();
    for (spins = 0; spins < 50000000u && (p1[1] == 0 || p2[0] == 0); spins++) {
    }
    kc_printf("padwait: port1 %02x %02x %02x%02x port2 %02x %02x\n", p1[0], p1[1], p1[3], p1[2], p2[0], p2[1]);
    return 0;
}
