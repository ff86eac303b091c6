/* Threads: a second thread opened on its own stack runs when the first
 * changes to it and gives control back by changing to the first; each
 * resumes where it left off, ChangeThread returning 1, its callee-saved
 * registers as they were. A closed thread cannot be changed to. */
#include "kcall.h"

static char trail[16];
static unsigned at, thread_sp_ok, thread_ret;
static unsigned stack[512];

static void note(char c) { trail[at++] = c; }

static void second(void) {
    unsigned sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    thread_sp_ok = sp > (unsigned)stack && sp <= (unsigned)&stack[512];
    note('b');
    thread_ret = kc_change_thread(0xFF000000u);
    note('d');
    kc_change_thread(0xFF000000u);
    /* Not reached: the thread is closed while it waits here. */
    note('x');
    for (;;) {
    }
}

int main(void) {
    unsigned handle, ret1, ret2, closed, again, missing, reg_gp;
    volatile unsigned keep = 0x1234u;
    register unsigned saved __asm__("s5") = 0x5A5A0001u;
    __asm__ volatile("move %0, $gp" : "=r"(reg_gp));
    handle = kc_open_thread(second, (unsigned)&stack[510], reg_gp);
    note('a');
    ret1 = kc_change_thread(handle);
    __asm__ volatile("" : "+r"(saved));
    note('c');
    ret2 = kc_change_thread(handle);
    __asm__ volatile("" : "+r"(saved));
    note('e');
    closed = kc_close_thread(handle);
    again = kc_change_thread(handle);
    missing = kc_change_thread(0xFF000033u) + kc_close_thread(0x12u);
    trail[at] = 0;
    kc_printf("thread: handle %08x trail %s returns %u %u %u sp %u s5 %08x keep %x close %u again %u missing %u\n",
              handle, trail, ret1, ret2, thread_ret, thread_sp_ok, saved, keep, closed, again, missing);
    return 0;
}
