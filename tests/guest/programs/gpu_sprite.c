/* Draws textured rectangles through the GP0 port with and without the
 * drawing environment's texel flips (E1h bits 12 and 13): variable-size
 * rectangles of each texture depth, the 16 x 16 and 8 x 8 sizes, and a
 * texture window over flipped ones. The host compares VRAM with the texels
 * cases_sprite.h names. Values: GPUSTAT after E1h with both flips, then
 * after the same E1h without them. */
#include "guest.h"

#include "cases_sprite.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define GPUSTAT (*(volatile uint32_t *)0xBF801814u)

static void upload_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    GP0 = 0xA0000000u;
    GP0 = y << 16 | x;
    GP0 = h << 16 | w;
}

static void upload_textures(void) {
    uint32_t u, v, i;
    upload_begin(512, 0, QV_SPR_TEX, QV_SPR_TEX);
    for (v = 0; v < QV_SPR_TEX; v++)
        for (u = 0; u < QV_SPR_TEX; u += 2) GP0 = qv_spr_texel15(u, v) | (uint32_t)qv_spr_texel15(u + 1, v) << 16;
    upload_begin(576, 0, QV_SPR_TEX / 2, QV_SPR_TEX);
    for (v = 0; v < QV_SPR_TEX; v++)
        for (u = 0; u < QV_SPR_TEX; u += 4) {
            uint32_t w = 0;
            for (i = 0; i < 4; i++) w |= qv_spr_index8(u + i, v) << (8 * i);
            GP0 = w;
        }
    upload_begin(640, 0, QV_SPR_TEX / 4, QV_SPR_TEX);
    for (v = 0; v < QV_SPR_TEX; v++)
        for (u = 0; u < QV_SPR_TEX; u += 8) {
            uint32_t w = 0;
            for (i = 0; i < 8; i++) w |= qv_spr_index4(u + i, v) << (4 * i);
            GP0 = w;
        }
    upload_begin(QV_SPR_CLUT8_X, QV_SPR_CLUT_Y, 256, 1);
    for (i = 0; i < 256; i += 2) GP0 = qv_spr_clut8(i) | (uint32_t)qv_spr_clut8(i + 1) << 16;
    upload_begin(QV_SPR_CLUT4_X, QV_SPR_CLUT_Y, 16, 1);
    for (i = 0; i < 16; i += 2) GP0 = qv_spr_clut4(i) | (uint32_t)qv_spr_clut4(i + 1) << 16;
}

/* E1h: page 8 + depth (each depth has its own page), its depth bits and
 * the flips; drawing to the displayed area allowed. */
static uint32_t draw_mode(uint32_t depth, uint32_t flip) {
    return 0xE1000400u | (8u + (2u - depth)) | depth << 7 | flip << 12;
}

static void draw(const QvSprite *s) {
    const uint32_t clut_x = s->depth == 1 ? QV_SPR_CLUT8_X : QV_SPR_CLUT4_X;
    const uint32_t texcoord = (QV_SPR_CLUT_Y << 6 | clut_x / 16u) << 16 | s->v << 8 | s->u;
    GP0 = draw_mode(s->depth, s->flip);
    GP0 = s->window ? 0xE2000000u | 1u | 1u << 5 : 0xE2000000u;
    /* Raw (bit 24) and opaque, so a pixel is its texel. */
    GP0 = (s->size == 16 ? 0x7D000000u : s->size == 8 ? 0x75000000u : 0x65000000u) | 0x808080u;
    GP0 = s->y << 16 | s->x;
    GP0 = texcoord;
    if (s->size == 0) GP0 = s->h << 16 | s->w;
}

int main(void) {
    uint32_t n;
    GP1 = 0x00000000u; /* reset */
    GP0 = 0xE3000000u; /* drawing area: all of VRAM */
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;
    upload_textures();
    for (n = 0; n < QV_SPR_COUNT; n++) {
        const QvSprite s = qv_spr_case(n);
        draw(&s);
    }
    GP0 = draw_mode(1, 3);
    qv_put(GPUSTAT);
    GP0 = draw_mode(1, 0);
    qv_put(GPUSTAT);
    return 0;
}
