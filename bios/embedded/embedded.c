/* The BIOS's embedded program, run when there is no disc program to boot:
 * runs one check of the kernel, chosen by the host through a RAM word,
 * and leaves its results in RAM; with no check chosen it ends at once. */
#include "rom.h"

#define RAMW(a) (*(volatile unsigned *)(0x80000000u | (a)))
#define RES(i) RAMW(ROM_EXE_RESULTS + 4u * (i))

unsigned acall(unsigned fn, unsigned a, unsigned b, unsigned c);
unsigned bcall(unsigned fn, unsigned a, unsigned b, unsigned c, unsigned d);
void exe_main(void);

static void on_event(void) { RES(7) = RES(7) + 1; }

static void events(void) {
    unsigned e1 = bcall(8, 0xF0000001u, 2, 0x2000, 0);
    RES(0) = e1;
    RES(1) = bcall(12, e1, 0, 0, 0);
    RES(2) = bcall(11, e1, 0, 0, 0);
    RES(3) = bcall(7, 0xF0000001u, 2, 0, 0);
    RES(4) = bcall(11, e1, 0, 0, 0);
    RES(5) = bcall(11, e1, 0, 0, 0);
    unsigned e2 = bcall(8, 0xF0000002u, 4, 0x1000, (unsigned)on_event);
    RES(6) = e2;
    RES(7) = 0;
    bcall(12, e2, 0, 0, 0);
    bcall(7, 0xF0000002u, 4, 0, 0);
    bcall(7, 0xF0000002u, 4, 0, 0);
    bcall(13, e2, 0, 0, 0);
    bcall(7, 0xF0000002u, 4, 0, 0);
    RES(8) = bcall(9, e1, 0, 0, 0);
    /* Two blocks in use of four: two more open, the fifth fails. */
    bcall(8, 1, 1, 0x2000, 0);
    bcall(8, 1, 1, 0x2000, 0);
    bcall(8, 1, 1, 0x2000, 0);
    RES(9) = bcall(8, 1, 1, 0x2000, 0);
}

void exe_main(void) {
    unsigned mode = RAMW(ROM_EXE_MODE);
    if (mode == MODE_EVENTS) {
        events();
    } else if (mode == MODE_PATCH_INSIDE || mode == MODE_PATCH_OUTSIDE) {
        unsigned probe = acall(A0_PROBE_ADDR, 0, 0, 0);
        unsigned patch = acall(A0_PATCH_ADDR, 0, 0, 0);
        RES(0) = acall(A0_PROBE, 0, 0, 0);
        if (mode == MODE_PATCH_INSIDE)
            RAMW(patch) = 0x12345678u;
        else
            RAMW(probe) = 0x24020002u; /* li v0, 2 */
        RES(1) = acall(A0_PROBE, 0, 0, 0);
        RES(2) = acall(A0_PROBE, 0, 0, 0);
    } else if (mode == MODE_SHELL_PING) {
        RES(0) = acall(A0_SHELL_PING, 0, 0, 0);
    } else if (mode == MODE_SWI) {
        RES(0) = acall(A0_SWI, 0, 0, 0);
        RES(1) = RAMW(ROM_IRQ_COUNT);
    } else if (mode == MODE_WAIT_IRQ) {
        RES(0) = acall(A0_WAIT_IRQ, 0, 0, 0);
    }
    RES(15) = ROM_EXE_DONE_MAGIC;
}
