/* Calls into the kernel through its A0h, B0h and C0h vectors, as a
 * program linked with the console's usual libraries makes them: t1 holds
 * the function number, the arguments are those of the C call. Stubs in
 * kcall.S; shared by the BIOS's boot code and the guest programs. */
#ifndef QV_BIOS_KCALL_H
#define QV_BIOS_KCALL_H

#include <stdint.h>

typedef struct KcallExec {
    uint32_t pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size;
    uint32_t sp, fp, gp, ret, base;
} KcallExec;

/* A0h */
typedef int (*KcallCompare)(const void *, const void *);
int32_t kc_strtol(const char *s, char **end, int base);
int kc_strcmp(const char *a, const char *b);
int kc_strncmp(const char *a, const char *b, uint32_t n);
uint32_t kc_strlen(const char *s);
char *kc_strrchr(const char *s, int c);
char *kc_strstr(const char *s, const char *w);
int kc_rand(void);
void kc_srand(uint32_t seed);
void kc_qsort(void *base, uint32_t n, uint32_t size, KcallCompare cmp);
void *kc_malloc(uint32_t n);
void kc_free(void *p);
void *kc_bsearch(const void *key, const void *base, uint32_t n, uint32_t size, KcallCompare cmp);
void *kc_calloc(uint32_t count, uint32_t size);
void *kc_realloc(void *p, uint32_t n);
void kc_init_heap(void *base, uint32_t size);
int kc_open(const char *name, int mode);
int kc_lseek(int fd, int32_t offset, int whence);
int kc_read(int fd, void *dst, int n);
int kc_write(int fd, const void *src, int n);
int kc_close(int fd);
int kc_printf(const char *fmt, ...);
int kc_puts(const char *s);
int kc_putchar(int c);
int kc_getchar(void);
/* AddDev with a device control block whose first word points at its
 * name; DelDev by that name. 1 done, 0 not. */
int kc_add_dev(const void *dcb);
int kc_del_dev(const char *name);
int kc_load(const char *name, KcallExec *hdr);
int kc_exec(KcallExec *hdr, uint32_t a0, uint32_t a1);
void kc_flush_cache(void);
int kc_load_exec(const char *name, uint32_t stack_base, uint32_t stack_offset);
int kc_cd_init(void);
void kc_set_conf(uint32_t events, uint32_t threads, uint32_t stack);
int kc_cd_remove(void);
void kc_set_mem(uint32_t megabytes);
void kc_system_error(uint32_t type, uint32_t code);
/* GPU helpers: GP0 commands by the CPU (cw, cwp, dw) or DMA (send_dma,
 * linked_list); 0 done, -1 the GPU never got ready. */
int kc_gpu_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void *src);
int kc_gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void *src);
void kc_gpu_gp1(uint32_t cmd);
int kc_gpu_cw(uint32_t cmd);
int kc_gpu_cwp(const uint32_t *src, uint32_t count);
int kc_gpu_linked_list(const uint32_t *list);
void kc_gpu_abort_dma(void);
uint32_t kc_gpu_status(void);
int kc_gpu_sync(void);
/* B0h */
/* Root counters: class 0xF2000000 + counter; mode bits below. */
#define KC_RCNT_SC 0x0001u
#define KC_RCNT_GATE 0x0010u
#define KC_RCNT_INTR 0x1000u
int kc_set_rcnt(uint32_t spec, uint32_t target, uint32_t mode);
uint32_t kc_get_rcnt(uint32_t spec);
int kc_start_rcnt(uint32_t spec);
int kc_stop_rcnt(uint32_t spec);
int kc_reset_rcnt(uint32_t spec);
int kc_deliver_event(uint32_t cls, uint32_t spec);
uint32_t kc_open_event(uint32_t cls, uint32_t spec, uint32_t mode, void (*handler)(void));
int kc_close_event(uint32_t event);
int kc_test_event(uint32_t event);
int kc_enable_event(uint32_t event);
int kc_disable_event(uint32_t event);
int kc_wait_event(uint32_t event);
void kc_undeliver_event(uint32_t cls, uint32_t spec);
/* Threads: handles 0xFF000000 + block; 0xFF000000 the first thread. */
uint32_t kc_open_thread(void (*pc)(void), uint32_t sp, uint32_t gp);
int kc_close_thread(uint32_t handle);
int kc_change_thread(uint32_t handle);
/* Pads: buffers filled each VBlank once started (byte 0: 0x00 a pad
 * answered, 0xFF none; byte 1 its id; then its bytes, buttons first). */
int kc_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
int kc_start_pad(void);
void kc_stop_pad(void);
int kc_pad_init(uint32_t type, uint32_t *word);
uint32_t kc_pad_dr(void);
void kc_return_from_exception(void);
void kc_set_default_exit(void);
/* buf: ra, sp, fp, s0..s7, gp */
void kc_set_custom_exit(uint32_t *buf);
int kc_get_errno(void);
/* Memory-card files: "bu00:NAME" on port 1, "bu10:NAME" on port 2;
 * open with KC_FCREAT | blocks << 16 makes one of that many 8 KB blocks. */
#define KC_FREAD 0x0001
#define KC_FWRITE 0x0002
#define KC_FCREAT 0x0200
typedef struct KcallDirEntry {
    char name[20];
    uint32_t attr, size;
    struct KcallDirEntry *next;
    uint32_t head;
    char system[4];
} KcallDirEntry;
int kc_format(const char *dev);
/* Device controls (ioctl). */
#define KC_FIOCNBLOCK 0x6601u
#define KC_FIOCSCAN 0x6602u
#define KC_DIOFORMAT 0x6401u
int kc_ioctl(int fd, uint32_t cmd, uint32_t arg);
KcallDirEntry *kc_firstfile(const char *pattern, KcallDirEntry *out);
KcallDirEntry *kc_nextfile(KcallDirEntry *out);
int kc_rename(const char *from, const char *to);
int kc_erase(const char *name);
/* Card calls: chan is port * 16; frames of 128 bytes; events 0xF0000011
 * (_card_read, _card_write) and 0xF4000001 (_card_info, _card_load, the
 * files): 0x0004 done, 0x8000 error, 0x0100 no card, 0x2000 new card. */
void kc_init_card(uint32_t pad_enable);
int kc_start_card(void);
int kc_stop_card(void);
int kc_card_write(uint32_t chan, uint32_t frame, void *buf);
int kc_card_read(uint32_t chan, uint32_t frame, void *buf);
void kc_new_card(void);
uint32_t kc_card_status(uint32_t slot);
uint32_t kc_card_wait(uint32_t slot);
int kc_bu_init(void);
int kc_card_info(uint32_t chan);
int kc_card_load(uint32_t chan);
uint32_t *kc_get_c0_table(void);
uint32_t *kc_get_b0_table(void);
void kc_change_clear_pad(uint32_t flag);
/* C0h */
/* An interrupt chain element: first says whether the interrupt is its
 * own, second is called with that answer when it is. */
typedef struct KcallIntRP {
    struct KcallIntRP *next;
    uint32_t (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t pad;
} KcallIntRP;
int kc_enqueue_timer_and_vblank_irqs(uint32_t priority);
int kc_sys_enq_int_rp(uint32_t priority, KcallIntRP *rp);
int kc_sys_deq_int_rp(uint32_t priority, KcallIntRP *rp);
uint32_t kc_change_clear_rcnt(uint32_t counter, uint32_t flag);
void kc_install_exception_handlers(void);
void kc_sys_init_memory(uint32_t base, uint32_t size);
void kc_init_def_int(uint32_t priority);
/* SYSCALL 1 and 2. */
uint32_t kc_enter_critical(void);
void kc_exit_critical(void);
/* Any function of a vector, for calls the kernel may not have. */
uint32_t kc_a0(uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2);
uint32_t kc_b0(uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2);
uint32_t kc_c0(uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2);

#endif
