/* A projected triangle drawn as a game draws one: RTPT projects the three
 * vertices of cases_tri.h (given by MTC2), SWC2 stores the screen words,
 * plain loads and stores copy them into a flat-triangle packet, and DMA
 * channel 2 sends the packet to GP0 as a linked list. Values: the three
 * screen words, then channel 2's CHCR after the transfer. */
#include "guest.h"

#include "gte_tri_draw.h"

int main(void) {
    uint32_t i;
    qv_tri_draw_setup();
    const uint32_t chcr = qv_tri_draw();
    for (i = 0; i < 3; i++) qv_put(screen[i]);
    qv_put(chcr);
    return 0;
}
