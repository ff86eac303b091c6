/* The word hash the rollback checks share: 64-bit FNV-1a steps over the
 * data read as little-endian 64-bit words, then over any trailing bytes
 * one by one, from a fixed start. Plain C99. */
#ifndef PSX_FNV_WORDS_H
#define PSX_FNV_WORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define PSX_FNV_WORDS_START 0x14650FB0739D0383ull
#define PSX_FNV_WORDS_PRIME 0x100000001B3ull

static inline uint64_t psx_fnv_word(uint64_t h, uint64_t v) { return (h ^ v) * PSX_FNV_WORDS_PRIME; }

/* The host is little-endian, so a copied word is the little-endian one. */
static inline uint64_t psx_fnv_words(uint64_t h, const uint8_t *p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        h = psx_fnv_word(h, w);
    }
    for (; i < n; i++) h = psx_fnv_word(h, p[i]);
    return h;
}

#endif
