/* The first-run demo: booted by the bundled BIOS from the demo disc, it
 * says so on the console (the expansion port's serial transmit register)
 * and draws a square moving over a dark blue field through GP0, one
 * position per vertical blank, for as long as it runs. */
#include "guest.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define I_STAT REG32(0xBF801070u)

#define WIDTH 320
#define HEIGHT 240
#define SIDE 48
/* Colours as GP0 writes them: 0xBBGGRR. */
#define FIELD 0x00602010u
#define SQUARE 0x0020D0F8u

static void wait_vblank(void) {
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u;
}

int main(void) {
    uint32_t frame, x = 0, y = 40;
    int dx = 3, dy = 2;
    qv_tty_text("demo: booted from the disc by the bundled BIOS\n");
    GP1 = 0x00000000u;               /* reset */
    GP1 = 0x08000001u;               /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u;               /* display starts at VRAM (0, 0) */
    GP1 = 0x06C60260u;               /* horizontal range */
    GP1 = 0x07040010u;               /* vertical range: 240 lines */
    GP0 = 0xE1000400u;               /* drawing to the display area allowed */
    GP0 = 0xE3000000u;               /* drawing area from (0, 0) */
    GP0 = 0xE4000000u | (HEIGHT - 1) << 10 | (WIDTH - 1);
    GP0 = 0xE5000000u;               /* no offset */
    GP1 = 0x03000000u;               /* display on */
    qv_tty_text("demo: drawing\n");
    for (frame = 1;; frame++) {
        GP0 = 0x02000000u | FIELD;
        GP0 = 0;
        GP0 = (uint32_t)HEIGHT << 16 | WIDTH;
        GP0 = 0x60000000u | SQUARE;
        GP0 = y << 16 | x;
        GP0 = (uint32_t)SIDE << 16 | SIDE;
        if ((x == 0 && dx < 0) || x + SIDE + (uint32_t)dx > WIDTH) dx = -dx;
        if ((y < 2 && dy < 0) || y + SIDE + (uint32_t)dy > HEIGHT) dy = -dy;
        x = (uint32_t)((int)x + dx);
        y = (uint32_t)((int)y + dy);
        if (frame % 60u == 0) {
            qv_tty_text("demo: frame ");
            qv_tty_number(frame);
            qv_tty_text("\n");
        }
        wait_vblank();
    }
    return 0;
}
