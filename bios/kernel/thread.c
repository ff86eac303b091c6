/* Threads over the thread blocks SetConf laid out: a handle is
 * 0xFF000000 + the block's index, block 0 the program's first thread.
 * OpenThread readies a block to start at a function on its own stack;
 * ChangeThread saves the caller in its block and resumes the other one
 * (SYSCALL 3 with the block); the caller goes on, with 1, when some
 * thread changes back to it. */
#include "kernel.h"

#define TCB_FREE 0x1000u
#define TCB_USED 0x4000u
#define TCB_REG(r) (8u + 4u * (r))
#define TCB_EPC 0x88u
#define TCB_SR 0x94u

/* vectors.S: SYSCALL 3 with the block in a1. */
void k_syscall_change_thread(uint32_t tcb);

/* The block of a handle, or 0 when it names none. */
static uint32_t tcb_of(uint32_t handle) {
    uint32_t index = handle & 0xFFFFu;
    if ((handle & 0xFFFF0000u) != 0xFF000000u || index >= KWORD(K_TCB_PTR + 4) / K_TCB_SIZE) return 0;
    return KWORD(K_TCB_PTR) + index * K_TCB_SIZE;
}

uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    uint32_t n = KWORD(K_TCB_PTR + 4) / K_TCB_SIZE, i, tcb;
    for (i = 0; i < n; i++) {
        tcb = KWORD(K_TCB_PTR) + i * K_TCB_SIZE;
        if (KWORD(tcb) == TCB_USED) continue;
        k_memset((void *)(0x80000000u | tcb), 0, K_TCB_SIZE);
        KWORD(tcb) = TCB_USED;
        KWORD(tcb + TCB_EPC) = pc;
        KWORD(tcb + TCB_REG(28)) = gp;
        KWORD(tcb + TCB_REG(29)) = sp;
        KWORD(tcb + TCB_REG(30)) = sp;
        /* As an exception leaves it: interrupts and the GTE on once the
         * thread runs. */
        KWORD(tcb + TCB_SR) = 0x40000404u;
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

int k_close_thread(uint32_t handle) {
    uint32_t tcb = tcb_of(handle);
    if (!tcb) return 0;
    KWORD(tcb) = TCB_FREE;
    return 1;
}

int k_change_thread(uint32_t handle) {
    uint32_t tcb = tcb_of(handle);
    if (!tcb || KWORD(tcb) != TCB_USED) return 0;
    k_syscall_change_thread(tcb);
    return 1;
}
