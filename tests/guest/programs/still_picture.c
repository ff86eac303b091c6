/* A still picture: a dark blue field with a yellow square at its centre,
 * drawn once on a 320 x 240 NTSC display; then the program only waits for
 * vertical blanks, so nothing under the picture changes again. It says
 * "still: drawn" on the console once the display is on. */
#include "guest.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define I_STAT REG32(0xBF801070u)

int main(void) {
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display starts at VRAM (0, 0) */
    GP1 = 0x06C60260u; /* horizontal range */
    GP1 = 0x07040010u; /* vertical range: 240 lines */
    GP0 = 0xE1000400u; /* drawing to the display area allowed */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 239u << 10 | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0x02602010u; /* the field: 0xBBGGRR */
    GP0 = 0;
    GP0 = 240u << 16 | 320u;
    GP0 = 0x6020D0F8u; /* the square */
    GP0 = 96u << 16 | 136u;
    GP0 = 48u << 16 | 48u;
    GP1 = 0x03000000u; /* display on */
    qv_tty_text("still: drawn\n");
    for (;;) {
        while (!(I_STAT & 1u)) {
        }
        I_STAT = ~1u;
    }
    return 0;
}
