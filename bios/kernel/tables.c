/* The A0h, B0h and C0h function tables: the vectors jump through them by
 * the function number in t1. A call the kernel does not have goes to its
 * vector's "not served" routine (a zero a program wrote is taken alike).
 * The A0h table sits at 0x200, where programs look it up; the other two
 * are part of the kernel's RAM copy, found through GetB0Table and
 * GetC0Table, and programs may patch them. */
#include "kernel.h"

/* Every entry starts as "not served"; the designators after it name the
 * calls the kernel has. */
#pragma GCC diagnostic ignored "-Woverride-init"

#define F(fn) ((uint32_t)(fn))

/* vectors.S */
void k_a0_unknown(void), k_b0_unknown(void), k_c0_unknown(void);
/* These prototypes carry no argument lists because only the routines' addresses are taken here; a
   C call made through them would pass nothing. */
void k_open_event(void), k_close_event(void), k_test_event(void), k_enable_event(void),
    k_disable_event(void);
void k_return_from_exception(void);
/* Declared ahead because the table and the function need each other: entry 0x57 holds this
   address, and the function returns the table. */
uint32_t *k_get_b0_table(void);
/* events.c, rcnt.c, thread.c */
int k_wait_event(uint32_t event);
void k_undeliver_event(uint32_t cls, uint32_t spec);
/* Counter 3, the VBlank, is refused with 0 by set and reset but accepted by start and stop, which
   only change its mask bit: 0xF2000003 can be started, not set. */
int k_set_rcnt(uint32_t spec, uint32_t target, uint32_t mode), k_start_rcnt(uint32_t spec), k_stop_rcnt(uint32_t spec),
    k_reset_rcnt(uint32_t spec);
/* A result of 0 is ambiguous: the counter may stand at zero, or the class may name no readable
   counter. */
uint32_t k_get_rcnt(uint32_t spec);
/* Gives 0xFF000000 + index, or 0xFFFFFFFF when every block is in use. That failure value is
   harmless as a handle: its upper half is 0xFFFF, not 0xFF00, so close and change answer 0. */
uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
/* Closing only marks the block free and does not switch threads. A change to a block not marked
   used returns 0 at once, with the caller still running. */
int k_close_thread(uint32_t handle), k_change_thread(uint32_t handle);
/* pad.c */
int k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2), k_start_pad(void);
void k_stop_pad(void);
/* Starts the pads itself and answers 2, or 0 for another type. It clears both buffers, so the
   readings reach only the word. */
int k_pad_init(uint32_t type, uint32_t *word);
/* Reads no port: it returns what the last VBlank left, port 0 in the low half. With port 0 sending
   0xFFFE and port 1 silent (0xFFFF), the stored word is 0x00000001. */
uint32_t k_pad_dr(void);
/* card.c, mcfs.c */
int k_card_read(uint32_t chan, uint32_t frame, uint8_t *buf), k_card_write(uint32_t chan, uint32_t frame, uint8_t *buf);
int k_card_info(uint32_t chan), k_card_load(uint32_t chan), k_start_card(void), k_stop_card(void), k_bu_init(void);
void k_init_card(uint32_t pad_enable), k_new_card(void);
uint32_t k_card_status(uint32_t slot), k_card_wait(uint32_t slot), k_card_chan(void);
KcallDirEntry *k_firstfile(const char *pattern, KcallDirEntry *out), *k_nextfile(KcallDirEntry *out);
int k_erase(const char *name), k_rename(const char *from, const char *to), k_format(const char *dev);
/* gpu.c, system.c */
int k_gpu_cw(uint32_t cmd), k_gpu_cwp(const uint32_t *src, uint32_t count), k_gpu_sync(void);
int k_gpu_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src);
int k_gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src);
int k_gpu_linked_list(const uint32_t *list);
void k_gpu_gp1(uint32_t cmd), k_gpu_abort_dma(void);
uint32_t k_gpu_status(void);
/* The second call ignores a range it cannot use and reports nothing, so the earlier bounds stay in
   force. */
void k_install_exception_handlers(void), k_sys_init_memory(uint32_t base, uint32_t size);
void k_init_def_int(uint32_t priority), k_set_mem(uint32_t megabytes), k_system_error(uint32_t type, uint32_t code);
/* exception.c */
void k_set_custom_exit(uint32_t *buf), k_set_default_exit(void), k_change_clear_pad(uint32_t flag);
uint32_t k_change_clear_rcnt(uint32_t n, uint32_t flag);
uint32_t *k_get_c0_table(void);
void k_unresolved_exception(void);
int k_add_dev(const uint32_t *dcb), k_del_dev(const char *name);

/* The range must stay first: a later designator overrides an earlier one, so moving it to the end
   would wipe every call. The order of the others is free. F drops the function's type, so the
   compiler cannot catch a wrong signature in a slot. The 0xC0 words fill 0x200 to 0x4FF. */
uint32_t k_a0_table[0xC0] __attribute__((section(".a0table"))) = {
    [0 ... 0xBF] = F(k_a0_unknown),
    [0x00] = F(k_open),       [0x01] = F(k_lseek),     [0x02] = F(k_read),      [0x03] = F(k_write),
    [0x04] = F(k_close),      [0x05] = F(k_ioctl),     [0x0C] = F(k_strtoul),   [0x0D] = F(k_strtol),    [0x0E] = F(k_abs),
    [0x0F] = F(k_abs),        [0x10] = F(k_atoi),      [0x11] = F(k_atoi),      [0x15] = F(k_strcat),
    [0x16] = F(k_strncat),    [0x17] = F(k_strcmp),    [0x18] = F(k_strncmp),   [0x19] = F(k_strcpy),
    [0x1A] = F(k_strncpy),    [0x1B] = F(k_strlen),    [0x1C] = F(k_strchr),    [0x1D] = F(k_strrchr),
    [0x1E] = F(k_strchr),     [0x1F] = F(k_strrchr),   [0x24] = F(k_strstr),    [0x25] = F(k_toupper),
    [0x26] = F(k_tolower),    [0x2A] = F(k_memcpy),    [0x2B] = F(k_memset),    [0x2C] = F(k_memmove),
    [0x2D] = F(k_memcmp),     [0x2E] = F(k_memchr),    [0x2F] = F(k_rand),      [0x30] = F(k_srand),
    [0x31] = F(k_qsort),      [0x33] = F(k_malloc),    [0x34] = F(k_free),      [0x36] = F(k_bsearch),
    [0x37] = F(k_calloc),     [0x38] = F(k_realloc),   [0x39] = F(k_init_heap), [0x3B] = F(k_getchar),
    [0x3C] = F(k_putchar),    [0x40] = F(k_unresolved_exception),
    [0x3E] = F(k_puts),       [0x3F] = F(k_printf),    [0x42] = F(k_load),      [0x43] = F(k_exec),
    [0x44] = F(k_flush_cache), [0x46] = F(k_gpu_dw),   [0x47] = F(k_gpu_send_dma), [0x48] = F(k_gpu_gp1),
    [0x49] = F(k_gpu_cw),     [0x4A] = F(k_gpu_cwp),   [0x4B] = F(k_gpu_linked_list), [0x4C] = F(k_gpu_abort_dma),
    [0x4D] = F(k_gpu_status), [0x4E] = F(k_gpu_sync),  [0x51] = F(k_load_exec), [0x54] = F(k_cd_init),
    [0x56] = F(k_cd_remove),  [0x71] = F(k_cd_init),   [0x72] = F(k_cd_remove),
    [0x55] = F(k_bu_init),    [0x70] = F(k_bu_init),   [0x9C] = F(k_set_conf),  [0x9F] = F(k_set_mem),
    [0xA1] = F(k_system_error), [0xAB] = F(k_card_info), [0xAC] = F(k_card_load),
};

/* The file calls 0x32 to 0x37 are the same functions as A0h 0x00 to 0x05, but the slots are
   separate, so patching one leaves the other. Patching 0x3D does not redirect k_puts or k_printf
   either, since they call k_putchar directly. */
uint32_t k_b0_table[0x60] __attribute__((section(".ktables.b0"))) = {
    [0 ... 0x5F] = F(k_b0_unknown),
    [0x02] = F(k_set_rcnt),    [0x03] = F(k_get_rcnt),     [0x04] = F(k_start_rcnt),
    [0x05] = F(k_stop_rcnt),   [0x06] = F(k_reset_rcnt),
    [0x07] = F(k_deliver),     [0x08] = F(k_open_event),   [0x09] = F(k_close_event),
    [0x0A] = F(k_wait_event),
    [0x0B] = F(k_test_event),  [0x0C] = F(k_enable_event), [0x0D] = F(k_disable_event),
    [0x0E] = F(k_open_thread), [0x0F] = F(k_close_thread), [0x10] = F(k_change_thread),
    [0x12] = F(k_init_pad),    [0x13] = F(k_start_pad),    [0x14] = F(k_stop_pad),
    [0x15] = F(k_pad_init),    [0x16] = F(k_pad_dr),
    [0x17] = F(k_return_from_exception), [0x18] = F(k_set_default_exit), [0x19] = F(k_set_custom_exit),
    [0x20] = F(k_undeliver_event),
    [0x32] = F(k_open),        [0x33] = F(k_lseek),        [0x34] = F(k_read),
    [0x35] = F(k_write),       [0x36] = F(k_close),        [0x37] = F(k_ioctl),
    [0x3D] = F(k_putchar),
    [0x3F] = F(k_puts),        [0x41] = F(k_format),       [0x42] = F(k_firstfile),
    [0x43] = F(k_nextfile),    [0x44] = F(k_rename),       [0x45] = F(k_erase),
    [0x47] = F(k_add_dev),     [0x48] = F(k_del_dev),
    [0x4A] = F(k_init_card),   [0x4B] = F(k_start_card),   [0x4C] = F(k_stop_card),
    [0x4D] = F(k_card_info),   [0x4E] = F(k_card_write),   [0x4F] = F(k_card_read),
    [0x50] = F(k_new_card),    [0x54] = F(k_get_errno),    [0x56] = F(k_get_c0_table),
    [0x57] = F(k_get_b0_table), [0x58] = F(k_card_chan),   [0x5B] = F(k_change_clear_pad),
    [0x5C] = F(k_card_status), [0x5D] = F(k_card_wait),
};

/* The pad driver and k_init_def_int call the queue functions directly, not through slots 0x02 and
   0x03. Slot 0x07 rewrites only the four words at 0x80, so patches made to these tables outlast
   it. */
uint32_t k_c0_table[0x20] __attribute__((section(".ktables.c0"))) = {
    [0 ... 0x1F] = F(k_c0_unknown),
    [0x00] = F(k_enqueue_timer_and_vblank_irqs), [0x02] = F(k_sys_enq_int_rp), [0x03] = F(k_sys_deq_int_rp),
    [0x07] = F(k_install_exception_handlers), [0x08] = F(k_sys_init_memory), [0x0A] = F(k_change_clear_rcnt),
    [0x0C] = F(k_init_def_int),
};

/* Hands out the live table, not a copy: a word stored at number * 4 takes effect at the next call
   of that number. Valid numbers end at 0x5F. */
uint32_t *k_get_b0_table(void) { return k_b0_table; }
/* Reached through B0h call 0x56, not through its own vector. Entry 0x07, for example, is at byte
   offset 0x1C, and the last one at 0x7C. */
uint32_t *k_get_c0_table(void) { return k_c0_table; }
