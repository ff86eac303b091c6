/* A routine one of whose instructions a mod plan's main-executable write
 * replaces: the value it hands back shows which instruction ran. The
 * instruction is "ori rX, $zero, 0x1357", found by the host in the EXE. */
#include "guest.h"

static uint32_t __attribute__((noinline)) patched_value(void) {
    uint32_t v;
    __asm__ volatile("ori %0, $zero, 0x1357" : "=r"(v));
    return v;
}

int main(void) {
    qv_put(patched_value());
    return 0;
}
