/* A HUD sprite drawn as a game draws one, in two runs. With param 0 the
 * program builds a one-node linked list at 0x80100000 holding a 16 x 16
 * flat sprite at (200, 100) and returns, so that the host can tag the
 * packet between the runs as a mod would. With param 1 it shows a 320 x 240
 * picture from VRAM (0, 0), sets the drawing area to it and sends the list
 * to GP0 through DMA channel 2. Values: channel 2's CHCR after the send. */
#include "guest.h"

#include "gpu_dma.h"

#define LIST ((volatile uint32_t *)0x80100000u)
#define SPRITE_X 200u
#define SPRITE_Y 100u
#define SPRITE_RGB 0x0000F8u /* red */

int main(void) {
    if (QV_RESULTS->param == 0) {
        LIST[0] = (2u << 24) | 0xFFFFFFu;
        LIST[1] = 0x78000000u | SPRITE_RGB; /* 16 x 16 flat rectangle */
        LIST[2] = SPRITE_Y << 16 | SPRITE_X;
        return 0;
    }
    qv_gpu_show_320x240();

    qv_put(qv_gpu_send_list(LIST));
    return 0;
}
