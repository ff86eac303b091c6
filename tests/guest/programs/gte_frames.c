/* The projected triangle of gte_tri drawn once every frame, as a game's
 * loop draws its geometry: after 30 frames it says so on the console and
 * goes on drawing. */
#include "guest.h"

#include "gte_tri_draw.h"

#define I_STAT REG(0xBF801070u)

int main(void) {
    uint32_t frames = 0;
    qv_tri_draw_setup();
    I_STAT = ~1u;
    for (;;) {
        qv_tri_draw();
        while (!(I_STAT & 1u)) {
        }
        I_STAT = ~1u;
        if (++frames == 30) qv_tty_text("gte: 30 frames drawn\n");
    }
    return 0;
}
