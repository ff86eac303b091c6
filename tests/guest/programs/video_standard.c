/* What a game sees of the video standard the console powered on in: the
 * GPU status bit of PAL, then the vertical blanks of one guest second,
 * timed by root counter 2 on the system clock / 8. It says both on the
 * console (the expansion port's transmit register) and never sets the
 * display mode itself. */
#include "guest.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define GPUSTAT REG32(0xBF801814u)
#define I_STAT REG32(0xBF801070u)
#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)

/* 33,868,800 Hz / 8. */
#define TICKS_PER_SECOND 4233600u

int main(void) {
    uint32_t elapsed = 0, last, now, vblanks = 0;
    qv_tty_text("video: pal ");
    qv_tty_number((GPUSTAT >> 20) & 1u);
    qv_tty_text("\n");
    T2_MODE = 0x0200u; /* system clock / 8, free running */
    I_STAT = ~1u;
    last = T2_COUNT & 0xFFFFu;
    while (elapsed < TICKS_PER_SECOND) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            vblanks++;
        }
        now = T2_COUNT & 0xFFFFu;
        elapsed += (now - last) & 0xFFFFu;
        last = now;
    }
    qv_tty_text("video: vblanks per second ");
    qv_tty_number(vblanks);
    qv_tty_text("\n");
    for (;;) {
    }
    return 0;
}
