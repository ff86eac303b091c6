/* Dirty-RAM tracking: which RAM pages hold code loaded or changed at run
 * time (and so must be interpreted), the text-image guard that keeps the
 * game's native text honest against the bytes it was built from, and the
 * per-page write generations of the overlay watch. The memory bus feeds it
 * on every RAM store; the dispatchers, the overlay loader, DMA and
 * save-state loading ask and tell it. */
#ifndef PSX_DIRTY_RAM_H
#define PSX_DIRTY_RAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bitmaps cover 8 MiB in 4 KiB pages; only pages below the RAM size are
 * used. */
#define PSX_DIRTY_RAM_PAGE_BYTES 4096u
#define PSX_DIRTY_RAM_BITMAP_WORDS 64u
#define PSX_DIRTY_RAM_PAGES 2048u

#define PSX_DIRTY_RAM_PAGE_BITMAP_WORDS 64u

/* What the interpreter, the overlay loader and the store bookkeeping read
 * on their paths, one named record. */
typedef struct DirtyRamShared {
    /* Bumped whenever dirty pages may have been added; cached dispatch
     * decisions are dropped when it changes. Starts at 1. */
    uint32_t code_gen;
    /* Set by the host before the game runs: start of the game's text and
     * the end of it, where the overlay region begins (physical). */
    uint32_t text_image_lo;
    uint32_t overlay_region_floor;
    /* One bit per 4 KiB page of 8 MiB that code was run from by the
     * interpreter (set and cleared by it; a store to such a page tells
     * it). */
    uint32_t exec_page_bitmap[PSX_DIRTY_RAM_PAGE_BITMAP_WORDS];
} DirtyRamShared;
extern DirtyRamShared g_dirty_ram;

void dirty_ram_reset_for_boot(void);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
void dirty_ram_clear_image_baseline(void);
int dirty_ram_is_dirty(uint32_t address);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count);

/* Text-image guard. The reference bytes are copied at registration; the
 * caller keeps its buffer. */
void dirty_ram_register_text_image(uint32_t lo, const uint8_t *data, uint32_t size);
int dirty_ram_text_image_registered(void);
/* Drops the registered text image and its pages' watch, as before any
 * was registered. */
void dirty_ram_forget_text_image(void);
int dirty_ram_text_native_ok(uint32_t address);
/* pairs: count (address, length) pairs. */
int dirty_ram_text_native_ok_ranges(const uint32_t *pairs, uint32_t count);
void dirty_ram_text_bless(uint32_t address, const uint8_t *src, uint32_t length);
/* last: range start, range length, first differing address, live byte,
 * reference byte. Either pointer may be null. */
void dirty_ram_text_exact_mismatch_stats(uint64_t *mismatches, uint32_t last[5]);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
void dirty_ram_text_guard_resync_after_restore(void);

/* Overlay watch. */
void overlay_watch_set_range(uint32_t address, uint32_t length);
void overlay_watch_clear_range(uint32_t address, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

/* Who hears of code changing under guest execution: the interpreter's
 * per-page code records and the overlay loader. Each registers its record
 * once at start-up; members may be null. */
typedef struct PsxCodeWriteObserver {
    /* The machine boots: every code record is forgotten. */
    void (*boot_reset)(void);
    /* A store hit page `page`, which code was run from. */
    void (*exec_page_store)(uint32_t page);
    /* A watched overlay page's write generation moved (a store, or RAM
     * restored from a state). */
    void (*watch_changed)(void);
    /* The store of width bytes at physical p that moved it. */
    void (*watched_store)(uint32_t p, uint32_t width);
    /* RAM was restored from a state, after the core's own resyncs. */
    void (*ram_restored)(void);
} PsxCodeWriteObserver;
enum { PSX_CODE_OBS_INTERP = 0, PSX_CODE_OBS_OVERLAY = 1, PSX_CODE_OBS_SLOTS = 2 };
void dirty_ram_set_code_write_observer(int slot, const PsxCodeWriteObserver *observer);

/* Store bookkeeping of the memory bus, for a RAM store of width bytes at
 * physical (mirror-masked) address p. */
void dirty_ram_note_kernel_store(uint32_t p);
void dirty_ram_text_note_store(uint32_t p, uint32_t value, uint32_t width);
void dirty_ram_note_code_store(uint32_t p, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
