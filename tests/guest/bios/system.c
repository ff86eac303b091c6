/* The GPU helpers, the set-up calls and SystemError: a fill and a
 * linked list drawn, rectangles sent by the CPU and by DMA, all read back
 * from VRAM; SetMem's RAM size; the exception stub written again after
 * the program spoiled it; SetConf inside the memory SysInitMemory named;
 * InitDefInt's element; "cdrom:" opened again after CdRemove; then
 * SystemError, which ends the program. */
#include "kcall.h"

#define GP0 (*(volatile unsigned *)0xBF801810u)
#define GPUSTAT (*(volatile unsigned *)0xBF801814u)
#define RAM_SIZE (*(volatile unsigned *)0xBF801060u)
#define KWORD(a) (*(volatile unsigned *)(0x80000000u | (a)))

static const unsigned short cpu_rect[8] = {0x1234, 0x5678, 0x9ABC, 0x0DEF, 0x1111, 0x2222, 0x3333, 0x4444};
static const unsigned short dma_rect[8] = {0x8001, 0x4002, 0x2003, 0x1004, 0x0805, 0x0406, 0x0207, 0x0108};
static unsigned list[4];

/* A 512 x 256 picture for gpu_send_dma, more words than one block count
 * holds: in RAM at 1 MB, clear of the program and its stack. */
#define BIG_W 512u
#define BIG_H 256u
#define BIG_WORDS (BIG_W * BIG_H / 2u)
#define BIG ((unsigned *)0x80100000u)

static unsigned big_word(unsigned i) { return (i * 2654435761u) ^ (i << 7); }

/* The picture sent to 512, 256, then a fill after it; the halfwords that
 * came back not as sent. */
static unsigned big_upload(void) {
    unsigned fill[3] = {0x0200FF00u, 100u << 16 | 64u, 1u << 16 | 16u}, i, bad = 0;
    for (i = 0; i < BIG_WORDS; i++) BIG[i] = big_word(i);
    kc_gpu_send_dma(BIG_W, BIG_H, BIG_W, BIG_H, BIG);
    kc_gpu_cwp(fill, 3);
    kc_gpu_sync();
    kc_gpu_cw(0x01000000u);
    kc_gpu_cw(0xC0000000u);
    GP0 = BIG_H << 16 | BIG_W;
    GP0 = BIG_H << 16 | BIG_W;
    while (!(GPUSTAT & (1u << 27))) {
    }
    for (i = 0; i < BIG_WORDS; i++)
        if (GP0 != big_word(i)) bad++;
    return bad;
}

/* w x h halfwords at x, y read from VRAM, printed. */
static void show(const char *what, unsigned x, unsigned y, unsigned w, unsigned h) {
    unsigned words = (w * h + 1) / 2, i, v;
    kc_gpu_sync();
    kc_gpu_cw(0x01000000u); /* clear the cache */
    kc_gpu_cw(0xC0000000u);
    GP0 = y << 16 | x;
    GP0 = h << 16 | w;
    while (!(GPUSTAT & (1u << 27))) {
    }
    kc_printf("system: %s", what);
    for (i = 0; i < words; i++) {
        v = GP0;
        kc_printf(" %04x %04x", v & 0xFFFFu, v >> 16);
    }
    kc_printf("\n");
}

int main(void) {
    unsigned fill[3] = {0x02F80800u, 32u << 16 | 64u, 2u << 16 | 16u}, stub[4], i, same, excb, chain, fd, mem2, mem8;
    char head[9];
    kc_gpu_gp1(0x00000000u); /* reset */
    kc_gpu_cwp(fill, 3);
    show("fill", 64, 32, 2, 1);
    kc_gpu_dw(128, 0, 4, 2, cpu_rect);
    show("cpu", 128, 0, 4, 2);
    kc_gpu_send_dma(128, 8, 4, 2, dma_rect);
    show("dma", 128, 8, 4, 2);
    kc_printf("system: big upload bad %u\n", big_upload());
    show("after big", 64, 100, 2, 1);
    list[0] = 0x03FFFFFFu; /* three words, then the end */
    list[1] = 0x02001F00u;
    list[2] = 40u << 16 | 96u;
    list[3] = 1u << 16 | 16u;
    kc_gpu_linked_list(list);
    show("list", 96, 40, 2, 1);
    kc_printf("system: gpustat ready %u\n", (kc_gpu_status() >> 26) & 1u);

    kc_set_mem(8);
    mem8 = KWORD(0x60) << 16 | (RAM_SIZE & 0x0F00u);
    kc_set_mem(2);
    mem2 = KWORD(0x60) << 16 | (RAM_SIZE & 0x0F00u);
    kc_set_mem(5);
    kc_printf("system: setmem %08x %08x kept %u\n", mem8, mem2, KWORD(0x60));

    for (i = 0; i < 4; i++) stub[i] = KWORD(0x80 + 4 * i);
    KWORD(0x80) = 0;
    KWORD(0x84) = 0;
    kc_install_exception_handlers();
    for (same = 1, i = 0; i < 4; i++) same &= KWORD(0x80 + 4 * i) == stub[i];

    kc_enter_critical();
    kc_sys_init_memory(0xA800u, 0x3000u);
    kc_set_conf(8, 2, 0);
    excb = KWORD(0x100);
    kc_sys_init_memory(0x40u, 0x100u); /* over the kernel's variables: refused */
    kc_set_conf(8, 2, 0);
    kc_init_def_int(3);
    chain = KWORD(KWORD(0x100) + 3 * 8) != 0;
    kc_printf("system: stub %u excb %x again %x events %x def %u\n", same, excb, KWORD(0x100), KWORD(0x124), chain);
    {
        /* A range up to the top of the kernel's 64 KB reaches its stack,
         * where the boot code's frames wait for the program to return:
         * cut short to nothing, it leaves the blocks where they were. */
        unsigned frames[64], kept = 1, used = 0;
        for (i = 0; i < 64; i++) used |= frames[i] = KWORD(0xFF00u + 4 * i);
        kc_sys_init_memory(0xA000E000u, 0x2000u);
        kc_set_conf(8, 2, 0);
        for (i = 0; i < 64; i++) kept &= KWORD(0xFF00u + 4 * i) == frames[i];
        kc_printf("system: boot stack used %u kept %u excb %x\n", used != 0, kept, KWORD(0x100));
    }

    kc_cd_remove();
    fd = (unsigned)kc_open("cdrom:\\PSX.EXE;1", 1);
    head[0] = 0;
    kc_read((int)fd, head, 8);
    head[8] = 0;
    kc_close((int)fd);
    kc_printf("system: after remove %s\n", head);
    kc_system_error('B', 0x1D);
    kc_printf("system: not here\n");
    return 0;
}
