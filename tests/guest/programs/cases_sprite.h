/* The textures and sprites of gpu_sprite.c, written once in plain C: the
 * guest uploads the texels and draws the sprites, the host works out from
 * the same tables which texel each pixel must show. */
#ifndef QV_CASES_SPRITE_H
#define QV_CASES_SPRITE_H

#include <stdint.h>

/* 32 x 32 texels at the top of pages 8 (15-bit), 9 (8-bit) and 10 (4-bit);
 * the palettes in row 480. */
#define QV_SPR_TEX 32u
#define QV_SPR_CLUT_Y 480u
#define QV_SPR_CLUT8_X 0u
#define QV_SPR_CLUT4_X 256u

static inline uint16_t qv_spr_texel15(uint32_t u, uint32_t v) { return (uint16_t)(0x8000u | u | v << 5); }
static inline uint32_t qv_spr_index8(uint32_t u, uint32_t v) { return (u * 7u + v * 3u) & 255u; }
static inline uint32_t qv_spr_index4(uint32_t u, uint32_t v) { return (u + 3u * v) & 15u; }
static inline uint16_t qv_spr_clut8(uint32_t i) { return (uint16_t)(0x4000u | i); }
static inline uint16_t qv_spr_clut4(uint32_t i) { return (uint16_t)(0x2000u | i << 5 | 1u); }

/* One sprite: depth 0 4-bit, 1 8-bit, 2 15-bit; flip bit 0 x, bit 1 y;
 * size 0 the variable rectangle (w x h), 8 or 16 the fixed sizes; a
 * texture window of 8 texel repeats when window is set. */
typedef struct QvSprite {
    uint32_t depth, flip, size, window;
    uint32_t x, y, w, h, u, v;
} QvSprite;

#define QV_SPR_COUNT 18u

/* Unflipped sprites start at texel (4, 4); a flipped axis starts at the
 * far texel of the same span, so both show the same texels mirrored. */
static inline QvSprite qv_spr_case(uint32_t n) {
    QvSprite s;
    s.window = 0;
    s.size = 0;
    if (n < 12) {
        s.depth = n / 4;
        s.flip = n % 4;
        s.w = 16;
        s.h = 12;
    } else if (n < 16) {
        s.depth = 1;
        s.flip = n - 12;
        s.size = n < 14 ? 16 : 8;
        s.w = s.h = s.size;
    } else {
        s.depth = n - 16 ? 2 : 0;
        s.flip = 3;
        s.window = 1;
        s.w = 16;
        s.h = 16;
    }
    s.x = 24u * (n % 12u);
    s.y = 256u + 24u * (n / 12u);
    s.u = 4u + (s.flip & 1u ? s.w - 1u : 0u);
    s.v = 4u + (s.flip & 2u ? s.h - 1u : 0u);
    return s;
}

/* The texel pixel (x + i, y + j) of sprite s shows: the coordinate steps
 * back along a flipped axis, and the window applies to the stepped one. */
static inline uint16_t qv_spr_expected(const QvSprite *s, uint32_t i, uint32_t j) {
    uint32_t u = (s->flip & 1u ? s->u - i : s->u + i) & 255u;
    uint32_t v = (s->flip & 2u ? s->v - j : s->v + j) & 255u;
    if (s->window) {
        u &= ~8u;
        v &= ~8u;
    }
    if (s->depth == 2) return qv_spr_texel15(u, v);
    if (s->depth == 1) return qv_spr_clut8(qv_spr_index8(u, v));
    return qv_spr_clut4(qv_spr_index4(u, v));
}

#endif
