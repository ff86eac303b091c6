/* RAM stores that need no one told: one byte per 4 KiB page of the RAM
 * buffer says who watches stores to that page, and a page nobody watches
 * takes a guest store in place, with no call. Every store-side watcher
 * keeps its bit here up to date: the kernel's 64 KiB and the store-watch
 * word (always), the text-image guard, the interpreter's code pages and
 * the overlay watch. Read by the interpreter and generated code; the
 * watchers live in the core (dirty_ram.cpp) and the interpreter.
 * Plain C99 (gcc and tcc). */
#ifndef PSX_RAM_PAGES_H
#define PSX_RAM_PAGES_H

#include <stdint.h>

#include "core/bus_observer.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_ram_geometry.h"
#include "core/render_pass_seam.h"
#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_PAGE_SHIFT 12u
#define PSX_RAM_PAGE_COUNT (PSX_RAM_BUFFER_BYTES >> PSX_RAM_PAGE_SHIFT)

/* Who watches a page. */
#define PSX_RAM_PAGE_WATCH_FIXED 1u   /* the kernel's 64 KiB, the store-watch word */
#define PSX_RAM_PAGE_WATCH_TEXT 2u    /* the text-image guard's reference bytes */
#define PSX_RAM_PAGE_WATCH_EXEC 4u    /* the interpreter ran code from it */
#define PSX_RAM_PAGE_WATCH_OVERLAY 8u /* the overlay watch */
/* The watch byte of every page (what the store road falls back to). */
const uint8_t *psx_ram_page_watch_table(void);

/* Sets (on) or clears a watcher's bit on the pages of [address, address +
 * length) (physical RAM addresses, clipped to the buffer). */
void psx_ram_page_watch_range(uint32_t address, uint32_t length, uint32_t bit, int on);
/* Clears a watcher's bit on every page. */
void psx_ram_page_watch_clear_all(uint32_t bit);

/* The watch bytes the inline store reads: the pages' own, or a table
 * with every page watched while every guest store must take the bus's
 * store road whatever its page (the bus is observed, a render pass runs,
 * the last store is tracked, a card data-write check waits or an overlay
 * module's cycles are pending). The writers of those five flags
 * recompute it (psx_ram_store_road_update), so one byte answers for them
 * and for the page. */
extern const uint8_t *g_psx_ram_store_watch;
void psx_ram_store_road_update(void);

/* psx_ram_store_offset below for an address its caller found in RAM's
 * window of a segment ((addr & 0x1F800000) == 0, in one test with its
 * alignment). */
/* Where in the RAM buffer a store to addr in RAM's window lands (*p), and
 * whether its page lets it land there in place. */
static inline int psx_ram_store_page_open(uint32_t addr, uint32_t *p) {
    *p = addr & g_psx_ram_mask;
    return !g_psx_ram_store_watch[*p >> PSX_RAM_PAGE_SHIFT];
}

static inline int psx_ram_store_offset_window(const struct CPUState *c, uint32_t addr, uint32_t *p) {
    if (addr > 0xBFFFFFFFu || (c->cop0[PSX_COP0_STATUS] & 0x10000u)) return 0;
    return psx_ram_store_page_open(addr, p);
}

/* Whether a guest store of an aligned width to addr lands in place, and
 * where in the RAM buffer (*p): RAM (any segment, mirrors folded) on a
 * page nobody watches, with the bus unobserved, no render pass, no
 * last-store tracking, no overlay module's cycles pending and the cache
 * not isolated. 0: the store takes the bus's store road. Kernel code
 * (below 0x10000) keeps to that road: some of its stores are filtered by
 * their PC. */
static inline int psx_ram_store_offset(const struct CPUState *c, uint32_t addr, uint32_t *p) {
    if (addr & 0x1F800000u) return 0;
    return psx_ram_store_offset_window(c, addr, p);
}

/* The bus's store road for a guest store of width (1, 2 or 4) bytes. */
static inline void psx_ram_store_bus(struct CPUState *c, uint32_t addr, uint32_t v, uint32_t width) {
    if (width == 4)
        c->write_word(addr, v);
    else if (width == 2)
        c->write_half(addr, v & 0xFFFFu);
    else
        c->write_byte(addr, v & 0xFFu);
}

/* The bytes of a store of width (1, 2 or 4) put at b, uncounted. */
static inline void psx_ram_put_bytes(uint8_t *b, uint32_t v, uint32_t width) {
#if defined(__GNUC__) && !defined(__TINYC__)
    /* The host is little-endian like the guest: one store of the width. */
    if (width == 4) {
        __builtin_memcpy(b, &v, 4);
    } else if (width == 2) {
        const uint16_t h = (uint16_t)v;
        __builtin_memcpy(b, &h, 2);
    } else {
        b[0] = (uint8_t)v;
    }
#else
    b[0] = (uint8_t)v;
    if (width >= 2) b[1] = (uint8_t)(v >> 8);
    if (width == 4) {
        b[2] = (uint8_t)(v >> 16);
        b[3] = (uint8_t)(v >> 24);
    }
#endif
}

/* A store made in place at b, counted as the bus counts every store. */
static inline void psx_ram_store_bytes(uint8_t *b, uint32_t v, uint32_t width) {
    g_guest_store_count++;
    psx_ram_put_bytes(b, v, width);
}

/* psx_ram_store_in_place for a caller that knows Status does not isolate
 * the cache, and for as long as it knows so. */
static inline int psx_ram_store_in_place_unisolated(uint32_t addr, uint32_t v, uint32_t width) {
    uint32_t p;
    if ((addr & 0x1F800000u) || addr > 0xBFFFFFFFu || !psx_ram_store_page_open(addr, &p)) return 0;
    psx_ram_store_bytes(g_psx_bus.ram + p, v, width);
    return 1;
}

/* A guest store of width (1, 2 or 4) bytes, aligned, at addr, made in
 * place when it can be: 1 so made, else 0 with nothing done. Takes no
 * pointer test. */
static inline int psx_ram_store_in_place(const struct CPUState *c, uint32_t addr, uint32_t v, uint32_t width) {
    uint32_t p;
    if (!psx_ram_store_offset(c, addr, &p)) return 0;
    psx_ram_store_bytes(g_psx_bus.ram + p, v, width);
    return 1;
}

/* psx_ram_store_in_place for an address in RAM's window
 * (psx_ram_store_offset_window). */
static inline int psx_ram_store_in_window(const struct CPUState *c, uint32_t addr, uint32_t v, uint32_t width) {
    uint32_t p;
    if (!psx_ram_store_offset_window(c, addr, &p)) return 0;
    psx_ram_store_bytes(g_psx_bus.ram + p, v, width);
    return 1;
}

/* A guest store of width (1, 2 or 4) bytes, aligned, at addr. */
static inline void psx_ram_store(struct CPUState *c, uint32_t addr, uint32_t v, uint32_t width) {
    if (!psx_ram_store_in_place(c, addr, v, width)) psx_ram_store_bus(c, addr, v, width);
}

#ifdef __cplusplus
}
#endif

#endif
