/* Draws a picture for the host's present: a 320 x 240 NTSC display at
 * VRAM (0, 0), a red-to-blue Gouraud background, a shaded triangle and
 * two flat rectangles, then switches the display on. The host compares
 * the window's pixels with the display read out of VRAM. */
#include "guest.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)

static void quad(uint32_t c0, uint32_t c1, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    GP0 = 0x38000000u | c0; /* shaded four-point polygon */
    GP0 = (y0 << 16) | x0;
    GP0 = c1;
    GP0 = (y0 << 16) | x1;
    GP0 = c0;
    GP0 = (y1 << 16) | x0;
    GP0 = c1;
    GP0 = (y1 << 16) | x1;
}

int main(void) {
    GP1 = 0x00000000u;                        /* reset: display off */
    GP1 = 0x08000001u;                        /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x05000000u;                        /* display from VRAM (0, 0) */
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* 2560 dot clocks: 320 pixels */
    GP1 = 0x07000000u | (256u << 10) | 16u;   /* lines 16 .. 255: 240 rows */
    GP0 = 0xE1000400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;

    quad(0x0000F8u, 0xF80000u, 0, 0, 320, 240);
    GP0 = 0x30F8F8F8u; /* shaded triangle */
    GP0 = (20u << 16) | 160u;
    GP0 = 0x0000F800u;
    GP0 = (220u << 16) | 40u;
    GP0 = 0x00800080u;
    GP0 = (200u << 16) | 300u;
    GP0 = 0x6000F8F8u; /* yellow rectangle */
    GP0 = (8u << 16) | 8u;
    GP0 = (32u << 16) | 48u;
    GP0 = 0x60FFFFFFu; /* white rectangle at the right edge */
    GP0 = (200u << 16) | 300u;
    GP0 = (40u << 16) | 20u;

    GP1 = 0x03000000u; /* display on */
    qv_put(1);
    return 0;
}
