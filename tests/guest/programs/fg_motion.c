/* A 30 fps game loop for frame generation in a whole session: each frame
 * is drawn into the buffer not on show (cases_fg_motion.h), then the
 * display flips to it and it stays on show for two VBlanks (polled in the
 * interrupt status). Returns the frames drawn. */
#include "guest.h"
#include "cases_fg_motion.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define I_STAT (*(volatile uint32_t *)0xBF801070u)

static void wait_vblank(void) {
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u; /* acknowledge the VBlank */
}

int main(void) {
    GP1 = 0x00000000u;                           /* reset: display off */
    GP1 = 0x08000001u;                           /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* 2560 dot clocks: 320 pixels */
    GP1 = 0x07000000u | (256u << 10) | 16u;      /* lines 16 .. 255: 240 rows */
    GP0 = 0xE1000000u;                           /* no drawing to the display area */
    GP0 = 0xE6000000u;

    uint32_t f;
    for (f = 0; f < QV_FGM_FRAMES; f++) {
        const uint32_t y = QV_FGM_BUFFER_Y(f & 1u);
        GP0 = 0xE3000000u | (y << 10);                                   /* draw area from (0, y) */
        GP0 = 0xE4000000u | ((y + QV_FGM_H - 1u) << 10) | (QV_FGM_W - 1u); /* .. to its far corner */
        GP0 = 0xE5000000u | (y << 11);                                   /* offset (0, y) */
        GP0 = 0x02000000u | QV_FGM_BACKGROUND;
        GP0 = y << 16;
        GP0 = (QV_FGM_H << 16) | QV_FGM_W;
        GP0 = 0x60000000u | QV_FGM_SQUARE;
        GP0 = (QV_FGM_Y << 16) | QV_FGM_X(f);
        GP0 = (QV_FGM_SIDE << 16) | QV_FGM_SIDE;
        GP1 = 0x05000000u | (y << 10); /* show the new frame */
        if (f == 0) GP1 = 0x03000000u; /* display on */
        for (uint32_t v = 0; v < QV_FGM_VBLANKS_PER_FRAME; v++) wait_vblank();
    }
    qv_put(f);
    return 0;
}
