/* SYSCALL: the critical-section calls act on SR; any other code is a
 * syscall exception (Cause code 8) whose handler returns past it.
 * Values: v0 of enter (1), SR & 0x401 after enter (0x400), SR & 0x401
 * after leave (0x401), the syscall's address, SR & 0x401 after the
 * exception returned (0x401). */
#include "guest.h"

static uint32_t sr_read(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}

static uint32_t sys(uint32_t code) {
    register uint32_t a0 __asm__("$a0") = code;
    register uint32_t v0 __asm__("$v0");
    __asm__ volatile("syscall" : "=r"(v0), "+r"(a0) : : "memory");
    return v0;
}

int main(void) {
    uint32_t sr = sr_read() | 0x401u, at;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    qv_put(sys(1));
    qv_put(sr_read() & 0x401u);
    sys(2);
    qv_put(sr_read() & 0x401u);
    __asm__ volatile(".set push\n.set noreorder\n"
                     "la %0, 0f\n"
                     "li $a0, 0x20\n"
                     "0: syscall\n"
                     "nop\n"
                     ".set pop\n"
                     : "=&r"(at)
                     :
                     : "a0", "memory");
    qv_put(at);
    qv_put(sr_read() & 0x401u);
    return 0;
}
