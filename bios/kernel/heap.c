/* The program heap of InitHeap, malloc, free, calloc and realloc: blocks
 * with a one-word header (size in bytes, low bit set while in use), first
 * fit, free neighbours merged when a block is freed. */
#include "kernel.h"

#define USED 1u

static uint32_t *heap_lo, *heap_hi;

void k_init_heap(void *base, uint32_t size) {
    uint32_t a = ((uint32_t)base + 3u) & ~3u;
    size = (size - (a - (uint32_t)base)) & ~3u;
    heap_lo = heap_hi = 0;
    if (!base || size < 8u) return;
    heap_lo = (uint32_t *)a;
    heap_hi = (uint32_t *)(a + size);
    heap_lo[0] = size;
}

/* Merges every run of free blocks. */
static void coalesce(void) {
    uint32_t *b = heap_lo;
    while (b && b < heap_hi) {
        uint32_t *next = (uint32_t *)((uint8_t *)b + (b[0] & ~USED));
        if (!(b[0] & USED) && next < heap_hi && !(next[0] & USED)) {
            b[0] += next[0];
            continue;
        }
        b = next;
    }
}

void *k_malloc(uint32_t n) {
    uint32_t need = ((n + 3u) & ~3u) + 4u, *b;
    if (!heap_lo || n == 0 || n > 0x7FFFFFF0u) return 0;
    for (b = heap_lo; b < heap_hi; b = (uint32_t *)((uint8_t *)b + (b[0] & ~USED))) {
        uint32_t size = b[0] & ~USED;
        if (size == 0) break;
        if (b[0] & USED || size < need) continue;
        if (size - need >= 8u) {
            uint32_t *rest = (uint32_t *)((uint8_t *)b + need);
            rest[0] = size - need;
            size = need;
        }
        b[0] = size | USED;
        return b + 1;
    }
    return 0;
}

void k_free(void *p) {
    uint32_t *b = (uint32_t *)p - 1;
    if (!p || b < heap_lo || b >= heap_hi || !(b[0] & USED)) return;
    b[0] &= ~USED;
    coalesce();
}

void *k_calloc(uint32_t count, uint32_t size) {
    void *p;
    if (size && count > 0xFFFFFFFFu / size) return 0;
    p = k_malloc(count * size);
    if (p) k_memset(p, 0, count * size);
    return p;
}

void *k_realloc(void *p, uint32_t n) {
    uint32_t *b = (uint32_t *)p - 1, have;
    void *q;
    if (!p) return k_malloc(n);
    if (n == 0) {
        k_free(p);
        return 0;
    }
    have = (b[0] & ~USED) - 4u;
    if (have >= n) return p;
    q = k_malloc(n);
    if (!q) return 0;
    k_memcpy(q, p, have);
    k_free(p);
    return q;
}
