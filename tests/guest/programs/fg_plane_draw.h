/* The plane of cases_fg_plane.h as its games draw it: the display and GTE
 * set up once, then each frame the buffer at row y cleared and every
 * triangle projected by RTPT (SWC2 for the screen words) under the
 * camera's pan and sent to GP0. */
#ifndef QV_FG_PLANE_DRAW_H
#define QV_FG_PLANE_DRAW_H

#include "cases_fg_plane.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define I_STAT (*(volatile uint32_t *)0xBF801070u)

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r "\n\tnop" : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n\tnop" : : "r"(v))
#define SWC2(r, p) __asm__ volatile("swc2 $" #r ", 0(%0)\n\tnop" : : "r"(p) : "memory")
/* RTPT with the 12-bit shift. */
#define RTPT() __asm__ volatile("nop\n\t.word 0x4A080030\n\tnop\n\tnop" : : : "memory")

static volatile uint32_t screen[3];

static uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)lo & 0xFFFFu) | ((uint32_t)hi << 16); }

static void wait_vblank(void) {
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u;
}

static void vertex(int i, int j, int slot) {
    const int32_t x = QV_FGP_X0 + i * QV_FGP_DX, y = QV_FGP_Y0 + j * QV_FGP_DY, z = QV_FGP_Z0 + j * QV_FGP_DZ;
    if (slot == 0) {
        MTC2(pack(x, y), 0);
        MTC2((uint32_t)z, 1);
    } else if (slot == 1) {
        MTC2(pack(x, y), 2);
        MTC2((uint32_t)z, 3);
    } else {
        MTC2(pack(x, y), 4);
        MTC2((uint32_t)z, 5);
    }
}

static void triangle(int i0, int j0, int i1, int j1, int i2, int j2, uint32_t bgr) {
    vertex(i0, j0, 0);
    vertex(i1, j1, 1);
    vertex(i2, j2, 2);
    RTPT();
    SWC2(12, &screen[0]);
    SWC2(13, &screen[1]);
    SWC2(14, &screen[2]);
    GP0 = 0x20000000u | bgr;
    GP0 = screen[0];
    GP0 = screen[1];
    GP0 = screen[2];
}

/* The 320 x 240 display and the GTE's identity rotation, offsets and
 * projection distance. */
static void fgp_setup(void) {
    GP1 = 0x00000000u;
    GP1 = 0x08000001u;                           /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* 2560 dot clocks: 320 pixels */
    GP1 = 0x07000000u | (256u << 10) | 16u;      /* lines 16 .. 255: 240 rows */
    GP0 = 0xE1000000u;
    GP0 = 0xE6000000u;
    CTC2(pack(0x1000, 0), 0); /* identity rotation */
    CTC2(pack(0, 0), 1);
    CTC2(pack(0x1000, 0), 2);
    CTC2(pack(0, 0), 3);
    CTC2(0x1000u, 4);
    CTC2(0u, 6);
    CTC2(0u, 7);
    CTC2((uint32_t)QV_FGP_OFX, 24);
    CTC2((uint32_t)QV_FGP_OFY, 25);
    CTC2((uint32_t)QV_FGP_FOCAL, 26);
}

/* One frame's picture into the buffer at row y under the camera pan. */
static void fgp_draw(uint32_t y, int32_t pan) {
    GP0 = 0xE3000000u | (y << 10);
    GP0 = 0xE4000000u | ((y + QV_FGP_H - 1u) << 10) | (QV_FGP_W - 1u);
    GP0 = 0xE5000000u | (y << 11);
    GP0 = 0x02000000u | QV_FGP_BACKGROUND;
    GP0 = y << 16;
    GP0 = (QV_FGP_H << 16) | QV_FGP_W;
    CTC2((uint32_t)pan, 5);
    for (int j = 0; j < QV_FGP_CELLS; j++)
        for (int i = 0; i < QV_FGP_CELLS; i++) {
            const uint32_t bgr = (uint32_t)(40 + 30 * i) | (uint32_t)(40 + 30 * j) << 8 | 0x600000u;
            triangle(i, j, i + 1, j, i, j + 1, bgr);
            triangle(i + 1, j, i + 1, j + 1, i, j + 1, bgr ^ 0x202020u);
        }
}

#endif
