/* What the kernel's service files share: the fixed low-RAM layout the
 * kernel keeps for programs, the drive and file helpers, and the few
 * kernel variables more than one service reads. Kernel code runs from
 * RAM below 0x10000 and is reached only through the A0h, B0h and C0h
 * vectors, the exception vector and the boot code's calls. */
#ifndef QV_BIOS_KERNEL_H
#define QV_BIOS_KERNEL_H

#include <stdint.h>

#include "kcall.h"

#define KWORD(a) (*(volatile uint32_t *)(0x80000000u | (a)))

/* System variables: address and size of each control block table. */
#define K_EXCB_PTR 0x100u
#define K_PCB_PTR 0x108u
#define K_TCB_PTR 0x110u
#define K_EVCB_PTR 0x120u
#define K_FCB_PTR 0x140u

/* The kernel's own stack, from the top of its 64 KB down (reset.S sets
 * it up): no heap range may reach into it. */
#define K_STACK_LO 0xE000u
/* The kernel's heap for the control blocks SetConf lays out, below the
 * kernel's stack. */
#define K_HEAP_LO 0xA000u
#define K_HEAP_HI K_STACK_LO
#define K_TCB_SIZE 0xC0u
/* The range SetConf uses: the one above unless SysInitMemory named
 * another (system.c). */
extern uint32_t k_heap_lo, k_heap_hi;
#define K_EVCB_SIZE 28u

/* RAM a program may occupy: everything above the kernel's 64 KB, up to
 * the end of the 2 MB of the console. */
#define K_USER_LO 0x00010000u
#define K_USER_HI 0x00200000u

/* Error numbers a failed call leaves for _get_errno. */
#define K_ENOENT 2
#define K_EIO 5
#define K_E2BIG 7
#define K_ENOEXEC 8
#define K_EBADF 9
#define K_EINVAL 22
#define K_EMFILE 24
#define K_ENODEV 19
#define K_EEXIST 17
#define K_ENOSPC 28

extern int k_errno;

/* Console output (tty.c). */
int k_putchar(int c);
int k_getchar(void);
int k_puts(const char *s);
int k_printf(const char *fmt, ...);
int k_unknown_call(uint32_t vector, uint32_t number);

/* Counter n's interrupt line (rcnt.c). */
uint32_t k_rcnt_line(uint32_t n);

/* The C library (libc.c). */
void *k_memcpy(void *dst, const void *src, uint32_t n);
void *k_memset(void *dst, int c, uint32_t n);
void *k_memmove(void *dst, const void *src, uint32_t n);
int k_memcmp(const void *a, const void *b, uint32_t n);
void *k_memchr(const void *s, int c, uint32_t n);
uint32_t k_strlen(const char *s);
char *k_strcpy(char *dst, const char *src);
char *k_strncpy(char *dst, const char *src, uint32_t n);
char *k_strcat(char *dst, const char *src);
char *k_strncat(char *dst, const char *src, uint32_t n);
int k_strcmp(const char *a, const char *b);
int k_strncmp(const char *a, const char *b, uint32_t n);
char *k_strchr(const char *s, int c);
char *k_strrchr(const char *s, int c);
char *k_strstr(const char *s, const char *w);
int k_toupper(int c);
int k_tolower(int c);
int32_t k_abs(int32_t v);
int32_t k_strtol(const char *s, char **end, int base);
uint32_t k_strtoul(const char *s, char **end, int base);
int32_t k_atoi(const char *s);
int k_name_matches(const char *name, const char *pattern, uint32_t max);
int k_rand(void);
void k_srand(uint32_t seed);
void k_qsort(void *base, uint32_t n, uint32_t size, int (*cmp)(const void *, const void *));
void *k_bsearch(const void *key, const void *base, uint32_t n, uint32_t size,
                int (*cmp)(const void *, const void *));

/* The program heap (heap.c). */
void k_init_heap(void *base, uint32_t size);
void *k_malloc(uint32_t n);
void k_free(void *p);
void *k_calloc(uint32_t count, uint32_t size);
void *k_realloc(void *p, uint32_t n);

/* The CD-ROM drive and its ISO 9660 file system (cdrom.c). */
int k_cd_init(void);
int k_cd_open(const char *path);
int k_cd_read(int slot, void *dst, uint32_t n);
int k_cd_seek(int slot, int32_t offset, int whence);
int k_cd_close(int slot);
int k_cd_remove(void);
KcallDirEntry *k_cd_first(const char *path, KcallDirEntry *out);
KcallDirEntry *k_cd_next(KcallDirEntry *out);

/* The file calls over every device (file.c). */
/* The device a name starts with, matched without case: the card port
 * of "bu00:" (0) or "bu10:" (1), K_DEV_CDROM for "cdrom:", -1 for none;
 * the name after it in *rest. */
#define K_DEV_CDROM 2
int k_device_of(const char *name, const char **rest);
int k_open(const char *name, int mode);
int k_lseek(int fd, int32_t offset, int whence);
int k_read(int fd, void *dst, int n);
int k_write(int fd, const void *src, int n);
int k_close(int fd);
/* Every descriptor open on the card of a port closed (its card is being
 * made empty, so they name nothing any more). */
void k_close_card_files(uint32_t port);
int k_ioctl(int fd, uint32_t cmd, uint32_t arg);
int k_get_errno(void);

/* Interrupts held over a call that must not be cut into (the status
 * register as it was comes back), and given back. */
static inline uint32_t k_irq_off(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" ::"r"(sr & ~1u));
    return sr;
}
static inline void k_irq_restore(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" ::"r"(sr)); }

/* Serial port 0 (sio.c). */
void k_sio_init(void);
void k_sio_select(uint32_t port);
void k_sio_deselect(void);
int k_sio_exchange(uint8_t out, uint8_t *in);

/* Memory cards (card.c): port 0 or 1; a frame is 128 bytes. */
#define K_FRAME 128u
int k_card_frame(uint32_t port, uint32_t frame, uint8_t *buf, int write);
/* Their files, "bu00:" and "bu10:" (mcfs.c): slot is port * 16 + file. */
int k_mc_open(uint32_t port, const char *name, int mode);
int k_mc_read(int slot, void *dst, uint32_t n);
int k_mc_write(int slot, const void *src, uint32_t n);
int k_mc_seek(int slot, int32_t offset, int whence);
int k_mc_close(int slot);
/* The card of a port made empty: 1, or 0 when it could not be written. */
int k_mc_format(uint32_t port);

/* A little-endian word from bytes read off a disc or out of a header. */
static inline uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Programs (exec.c). */
/* The PS-X EXE header's fields as programs pass them to Exec. */
typedef KcallExec KExecHeader;
int k_load(const char *name, KExecHeader *hdr);
int k_exec(KExecHeader *hdr, uint32_t a0, uint32_t a1);
int k_load_exec(const char *name, uint32_t stack_base, uint32_t stack_offset);
void k_set_conf(uint32_t events, uint32_t threads, uint32_t stack);
void k_flush_cache(void);

/* Exceptions (exception.c). */
typedef KcallIntRP KIntRP;
void k_reset_exception_state(void);
int k_sys_enq_int_rp(uint32_t priority, KIntRP *rp);
int k_sys_deq_int_rp(uint32_t priority, KIntRP *rp);
/* Whether an element is in the chain of a priority now (SetConf starts
 * the chains empty again). */
int k_int_rp_queued(uint32_t priority, const KIntRP *rp);
int k_enqueue_timer_and_vblank_irqs(uint32_t priority);
/* Events of a class and spec delivered (vectors.S). */
void k_deliver(uint32_t cls, uint32_t spec);

/* Enters hdr->pc0 on the header's stack; back here when the program
 * returns (vectors.S). */
int k_exec_enter(KExecHeader *hdr, uint32_t a0, uint32_t a1);

#endif
