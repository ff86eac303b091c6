/* A game waiting for VBlank with interrupts off, as many do between
 * frames: each frame acknowledges VBlank and then polls I_STAT until it
 * is raised again, reading GPUSTAT and root counter 0 (the system clock)
 * on every turn. Runs param frames (60 when 0). Values: the frames run,
 * the polls of all frames, the frames whose GPUSTAT field bit (31) had
 * changed once VBlank came, and the frames whose counter wrapped and was
 * never seen to go back otherwise (each of the last two: every frame). */
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define GPUSTAT REG(0xBF801814u)
#define T0_COUNT REG(0xBF801100u)
#define T0_MODE REG(0xBF801104u)
#define IRQ_VBLANK 1u

int main(void) {
    uint32_t frames = QV_RESULTS->param ? QV_RESULTS->param : 60u, frame, polls = 0, fields = 0, steady = 0;
    I_MASK = 0;
    T0_MODE = 0; /* system clock, free-running from 0 */
    I_STAT = ~IRQ_VBLANK;
    for (frame = 0; frame < frames; frame++) {
        uint32_t field = GPUSTAT >> 31, last = T0_COUNT, wraps = 0, back = 0;
        I_STAT = ~IRQ_VBLANK;
        while (!(I_STAT & IRQ_VBLANK)) {
            uint32_t now = T0_COUNT;
            if (now < last) {
                wraps++;
                if (last - now < 0x8000u) back++;
            }
            last = now;
            polls++;
            (void)GPUSTAT;
        }
        if (GPUSTAT >> 31 != field) fields++;
        if (!back && wraps) steady++;
    }
    qv_put(frame);
    qv_put(polls);
    qv_put(fields);
    qv_put(steady);
    return 0;
}
