/* The kernel's own set-up calls a program may make again: the exception
 * vector put back, the kernel's block memory named, a default interrupt
 * element, the RAM size; and the call that ends a program that cannot go
 * on. */
#include "kernel.h"

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)
#define RAM_SIZE (*(volatile uint32_t *)0xBF801060u)
#define K_RAM_MB 0x60u

void k_exception(void);

uint32_t k_heap_lo = K_HEAP_LO, k_heap_hi = K_HEAP_HI;
static KIntRP k_def_int_rp;

/* InstallExceptionHandlers: the stub at 0x80 that jumps to the kernel's
 * handler, written again (a program may have changed it). */
void k_install_exception_handlers(void) {
    uint32_t at = (uint32_t)k_exception, lo = at & 0xFFFFu, hi = (at >> 16) + (lo >> 15);
    KWORD(0x80) = 0x3C1A0000u | (hi & 0xFFFFu); /* lui k0, hi */
    KWORD(0x84) = 0x275A0000u | lo;              /* addiu k0, k0, lo */
    KWORD(0x88) = 0x03400008u;                   /* jr k0 */
    KWORD(0x8C) = 0;
    k_flush_cache();
}

/* SysInitMemory: where SetConf lays out the control blocks from now on,
 * kept inside the kernel's 64 KB and above its variables. */
void k_sys_init_memory(uint32_t base, uint32_t size) {
    extern char __kbss_end[];
    uint32_t lo = base & 0x1FFFFFFFu, hi = lo + size, floor = (uint32_t)__kbss_end & 0x1FFFFFFFu;
    /* Cut short below the kernel's stack, which SetConf would clear. */
    if (hi > K_STACK_LO) hi = K_STACK_LO;
    if (lo < floor || hi <= lo) return;
    k_heap_lo = (lo + 3u) & ~3u;
    k_heap_hi = hi & ~3u;
}

/* InitDefInt: an element that takes what no other element took, by
 * acknowledging it. */
static uint32_t def_int_first(void) {
    uint32_t pending = I_STAT & I_MASK;
    if (pending) I_STAT = ~pending;
    return 0;
}

void k_init_def_int(uint32_t priority) {
    k_sys_deq_int_rp(priority, &k_def_int_rp);
    k_def_int_rp.first = def_int_first;
    k_def_int_rp.second = 0;
    k_sys_enq_int_rp(priority, &k_def_int_rp);
}

/* SetMem: the RAM the program sees, 2 or 8 MB (the memory window in the
 * RAM size register), kept at 0x60; other sizes change nothing. */
void k_set_mem(uint32_t megabytes) {
    if (megabytes == 2)
        RAM_SIZE = (RAM_SIZE & ~0x0F00u) | 0x0B00u;
    else if (megabytes == 8)
        RAM_SIZE = (RAM_SIZE & ~0x0F00u) | 0x0800u;
    else
        return;
    KWORD(K_RAM_MB) = megabytes;
}

/* SystemError: one line with the error, and the program ends. */
void k_system_error(uint32_t type, uint32_t code) {
    k_printf("BIOS: system error %c %x; the program cannot go on\n", (int)(type & 0x7Fu), code);
    /* Where a program that returns from its entry ends. */
    __asm__ volatile("jr %0\n\tnop" ::"r"(0));
    __builtin_unreachable();
}
