/* Dirty-RAM dispatch and its interpreter's bookkeeping over physical RAM:
 * which words were dispatched here (through each segment) and executed,
 * and which pages hold executed code. The memory bus forgets a page's bits
 * when a store may have overwritten its code. */
#ifndef PSX_DIRTY_RAM_INTERP_H
#define PSX_DIRTY_RAM_INTERP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One bit per word of 8 MiB: word index phys >> 7, bit (phys >> 2) & 31. */
#define PSX_DIRTY_RAM_PC_BITMAP_WORDS 65536u
/* One bit per 4 KiB page of 8 MiB. */
#define PSX_DIRTY_RAM_PAGE_BITMAP_WORDS 64u

extern uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_DIRTY_RAM_PC_BITMAP_WORDS];
/* Dispatches through KUSEG, KSEG0 and KSEG1. */
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][PSX_DIRTY_RAM_PC_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_DIRTY_RAM_PC_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_DIRTY_RAM_PAGE_BITMAP_WORDS];

/* Clears every bitmap above (boot). */
void dirty_ram_interp_reset_bitmaps(void);
/* Code on page (0..2047) may have changed: its word bits in the executed
 * and dispatched bitmaps and its executed-page bit are cleared. */
void dirty_ram_interp_forget_page(uint32_t page);

struct CPUState;

/* Runs RAM code at pc that the image's table does not serve: 1 when it ran
 * (the PC slot holds the next PC, or 0), 0 when nothing could run it. ret
 * is the dispatch loop's return PC (0 at top level). */
int dirty_ram_dispatch(struct CPUState *ctx, uint32_t pc, uint32_t ret);
/* 1 inside the interpreter, 3 inside a host-initiated guest call. */
extern uint32_t g_exec_phase;

/* Drops the interpreter's pending load delay. */
void dirty_ram_ld_delay_discard(void);
/* Zeroes the entry-poll counter and re-marks the last pump. */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
