/* Programs: Load reads a PS-X EXE through the file calls into the RAM its
 * header names, Exec clears its BSS and enters it on its stack, LoadExec
 * does both; SetConf lays out the thread and event tables a program asks
 * for in its SYSTEM.CNF. */
#include "kernel.h"

#define EXE_HEADER 2048u

static uint8_t exe_header[EXE_HEADER];
static uint32_t k_conf_stack = 0x801FFF00u;
static KExecHeader k_boot_header;
/* The header of the program Exec is running, for the way back. */
KExecHeader *k_exec_base;

/* 1 when [addr, addr + size) lies in the RAM above the kernel. */
static int fits_user_ram(uint32_t addr, uint32_t size) {
    uint32_t p = addr & 0x1FFFFFFFu;
    return p >= K_USER_LO && p <= K_USER_HI && size <= K_USER_HI - p;
}

void k_flush_cache(void) {}

/* The header's fields from pc0 on, the text read to t_addr. Returns 1, or
 * 0 with k_errno saying what was wrong. */
int k_load(const char *name, KExecHeader *hdr) {
    int fd = k_open(name, 1), i;
    uint32_t *w = (uint32_t *)hdr;
    if (fd < 0) return 0;
    if (k_read(fd, exe_header, EXE_HEADER) != (int)EXE_HEADER) {
        k_close(fd);
        k_errno = K_ENOEXEC;
        return 0;
    }
    /* "PS-X EXE" */
    if (le32(exe_header) != 0x582D5350u || le32(exe_header + 4) != 0x45584520u) {
        k_close(fd);
        k_errno = K_ENOEXEC;
        return 0;
    }
    for (i = 0; i < 10; i++) w[i] = le32(exe_header + 0x10 + 4 * i);
    if (!fits_user_ram(hdr->t_addr, hdr->t_size) || (hdr->b_size && !fits_user_ram(hdr->b_addr, hdr->b_size))) {
        k_close(fd);
        k_errno = K_E2BIG;
        return 0;
    }
    if (k_read(fd, (void *)(hdr->t_addr | 0x80000000u), (int)hdr->t_size) != (int)hdr->t_size) {
        k_close(fd);
        k_errno = K_EIO;
        return 0;
    }
    k_close(fd);
    k_flush_cache();
    return 1;
}

int k_exec(KExecHeader *hdr, uint32_t a0, uint32_t a1) {
    if (hdr->b_size) k_memset((void *)(hdr->b_addr | 0x80000000u), 0, hdr->b_size);
    return k_exec_enter(hdr, a0, a1);
}

int k_load_exec(const char *name, uint32_t stack_base, uint32_t stack_offset) {
    if (!k_load(name, &k_boot_header)) return 0;
    if (stack_base) {
        k_boot_header.s_addr = stack_base;
        k_boot_header.s_size = stack_offset;
    } else if (!k_boot_header.s_addr) {
        k_boot_header.s_addr = k_conf_stack;
        k_boot_header.s_size = 0;
    }
    return k_exec(&k_boot_header, 1, 0);
}

/* The exception chains' heads, the process block, the thread blocks and
 * the event blocks, one after the other in the kernel's heap; thread 0 is
 * the one running. Counts the heap cannot hold are cut down to what it
 * can. The chains start over with the kernel's counter and VBlank
 * elements, and the default exit. */
void k_set_conf(uint32_t events, uint32_t threads, uint32_t stack) {
    uint32_t at = k_heap_lo, room = k_heap_hi - k_heap_lo - 0x24u;
    if (threads == 0) threads = 1;
    if (threads > 0x40u) threads = 0x40u;
    if (threads > room / K_TCB_SIZE) threads = room / K_TCB_SIZE;
    room -= threads * K_TCB_SIZE;
    if (events > room / K_EVCB_SIZE) events = room / K_EVCB_SIZE;
    k_memset((void *)(0x80000000u | k_heap_lo), 0, k_heap_hi - k_heap_lo);
    KWORD(K_EXCB_PTR) = at;
    KWORD(K_EXCB_PTR + 4) = 0x20u;
    at += 0x20u;
    KWORD(K_PCB_PTR) = at;
    KWORD(K_PCB_PTR + 4) = 4;
    KWORD(at) = at + 4u;
    at += 4u;
    KWORD(K_TCB_PTR) = at;
    KWORD(K_TCB_PTR + 4) = threads * K_TCB_SIZE;
    KWORD(at) = 0x4000u; /* in use */
    at += threads * K_TCB_SIZE;
    KWORD(K_EVCB_PTR) = at;
    KWORD(K_EVCB_PTR + 4) = events * K_EVCB_SIZE;
    if (stack) k_conf_stack = stack;
    k_reset_exception_state();
    k_enqueue_timer_and_vblank_irqs(1);
}
