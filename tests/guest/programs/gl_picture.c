/* Draws the picture of cases_picture.h for a whole session's present: a
 * filled background and flat rectangles, one of them half-transparent, on
 * a 320 x 240 NTSC display, switches the display on and keeps it on show
 * for QV_PIC_FRAMES VBlanks (polled in the interrupt status), drawing it
 * anew after each, as a game draws every frame; then returns. The host
 * reads the window back. */
#include "guest.h"
#include "cases_picture.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define I_STAT (*(volatile uint32_t *)0xBF801070u)

static void draw(void) {
    GP0 = 0x02000000u | QV_PIC_BACKGROUND; /* fill the display */
    GP0 = 0;
    GP0 = (QV_PIC_H << 16) | QV_PIC_W;
    for (uint32_t n = 0; n < QV_PIC_COUNT; n++) {
        const QvPicRect r = qv_pic_rect(n);
        GP0 = (r.semi ? 0x62000000u : 0x60000000u) | r.bgr;
        GP0 = (r.y << 16) | r.x;
        GP0 = (r.h << 16) | r.w;
    }
}

int main(void) {
    GP1 = 0x00000000u;                           /* reset: display off */
    GP1 = 0x08000001u;                           /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x05000000u;                           /* display from VRAM (0, 0) */
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* 2560 dot clocks: 320 pixels */
    GP1 = 0x07000000u | (256u << 10) | 16u;      /* lines 16 .. 255: 240 rows */
    GP0 = 0xE1000400u;                           /* drawing to the display allowed, semi mode 0 */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | ((QV_PIC_H - 1u) << 10) | (QV_PIC_W - 1u);
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;

    draw();
    GP1 = 0x03000000u; /* display on */

    for (uint32_t f = 0; f < QV_PIC_FRAMES; f++) {
        while (!(I_STAT & 1u)) {
        }
        I_STAT = ~1u; /* acknowledge the VBlank */
        draw();
    }
    qv_put(QV_PIC_FRAMES);
    return 0;
}
