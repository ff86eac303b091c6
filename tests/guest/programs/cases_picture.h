/* The picture of gl_picture.c, written once in plain C: the guest draws
 * these rectangles over a filled background, the host works out from the
 * same table which colour the centre of each must show. */
#ifndef QV_CASES_PICTURE_H
#define QV_CASES_PICTURE_H

#include <stdint.h>

/* A 320 x 240 display at VRAM (0, 0), filled with the background first. */
#define QV_PIC_W 320u
#define QV_PIC_H 240u
#define QV_PIC_BACKGROUND 0x800000u /* GP0 colours are 0xBBGGRR */

/* One flat rectangle; semi: drawn half-transparent, (back + front) / 2. */
typedef struct QvPicRect {
    uint32_t x, y, w, h, bgr, semi;
} QvPicRect;

#define QV_PIC_COUNT 4u

static inline QvPicRect qv_pic_rect(uint32_t n) {
    static const QvPicRect rects[QV_PIC_COUNT] = {
        {16, 16, 96, 64, 0x0000F8u, 0},   /* red */
        {200, 32, 80, 80, 0x00F800u, 0},  /* green */
        {120, 150, 160, 60, 0xF8F8F8u, 0}, /* white */
        {24, 140, 72, 72, 0x0000F8u, 1},  /* red over the background, averaged */
    };
    return rects[n];
}

/* The 5-bit channel (0 red, 1 green, 2 blue) of a 24-bit GP0 colour. */
static inline uint32_t qv_pic_channel5(uint32_t bgr, int ch) { return (bgr >> (8 * ch + 3)) & 31u; }

/* The 5-bit channel a rectangle leaves on the background. */
static inline uint32_t qv_pic_expected5(QvPicRect r, int ch) {
    const uint32_t front = qv_pic_channel5(r.bgr, ch);
    return r.semi ? (qv_pic_channel5(QV_PIC_BACKGROUND, ch) + front) >> 1 : front;
}

/* VBlanks the program waits, the picture on show, before it returns. */
#define QV_PIC_FRAMES 12u

#endif
