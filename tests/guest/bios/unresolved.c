/* A program's own entry 40h in the A0h table (the unresolved-exception
 * call): an exception the kernel does not handle, an address error on a
 * load, calls it with the thread's saved registers; it steps over the
 * load and returns, and the program goes on. */
#include "kcall.h"

#define TCB_REG(n) (2u + (n))
#define TCB_EPC (0x88u / 4u)
#define TCB_CAUSE (0x98u / 4u)

static volatile unsigned calls, code, marker, epc_ok;
static unsigned fault_pc;
static unsigned word;

static void own_handler(unsigned *tcb) {
    calls++;
    code = (tcb[TCB_CAUSE] >> 2) & 31u;
    marker = tcb[TCB_REG(13)];
    epc_ok = tcb[TCB_EPC] == fault_pc;
    tcb[TCB_EPC] += 4;
}

int main(void) {
    volatile unsigned *a0_table = (volatile unsigned *)0x80000200u;
    unsigned old = a0_table[0x40], v = 0;
    a0_table[0x40] = (unsigned)own_handler;
    __asm__ volatile("la $8, 1f\n\t"
                     "sw $8, 0(%1)\n\t"
                     "li $13, 0x5A17\n\t"
                     "1: lw %0, 1(%2)\n\t"
                     "nop\n\t"
                     : "+r"(v)
                     : "r"(&fault_pc), "r"(&word)
                     : "$8", "$13", "memory");
    a0_table[0x40] = old;
    kc_printf("unresolved: calls %u code %u marker %x epc %u\n", calls, code, marker, epc_ok);
    return 0;
}
