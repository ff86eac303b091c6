/* A 30 fps 3D game for render passes in a real run, booted from its disc
 * by the bundled BIOS: each frame draw_scene projects the plane of
 * cases_fg_plane.h through the GTE under the frame's camera pan into the
 * buffer not on show, the display flips to it and it stays on show for
 * two VBlanks. A mod plugin runs draw_scene again inside its passes, so
 * the program publishes in its results block where the routine is and
 * what the next frame draws (values below). It runs until stopped and
 * says so on the console every 60 frames. */
#include "guest.h"
#include "fg_plane_draw.h"

/* The results block's values: the routine's address, the buffer row the
 * next frame draws into, that frame's pan and the frames drawn. */
#define RP_DRAW 0
#define RP_NEXT_Y 1
#define RP_NEXT_PAN 2
#define RP_FRAMES 3

/* One frame's picture into the buffer at row y under the camera pan: the
 * routine a pass runs again. */
void __attribute__((noinline)) draw_scene(uint32_t y, int32_t pan) { fgp_draw(y, pan); }

/* The camera pans back and forth over the frames of its table. */
static int32_t pan_of(uint32_t frame) {
    const uint32_t step = frame % (2u * QV_FGP_FRAMES);
    return QV_FGP_PAN(step < QV_FGP_FRAMES ? step : 2u * QV_FGP_FRAMES - step);
}

int main(void) {
    volatile QvGuestResults *r = QV_RESULTS;
    fgp_setup();
    r->values[RP_DRAW] = (uint32_t)draw_scene;
    r->count = 4;
    qv_tty_text("rp_scene: drawing\n");

    for (uint32_t f = 0;; f++) {
        const uint32_t y = QV_FGP_BUFFER_Y(f & 1u);
        draw_scene(y, pan_of(f));
        GP1 = 0x05000000u | (y << 10);
        if (f == 0) GP1 = 0x03000000u;
        r->values[RP_FRAMES] = f + 1u;
        r->values[RP_NEXT_Y] = QV_FGP_BUFFER_Y((f + 1u) & 1u);
        r->values[RP_NEXT_PAN] = (uint32_t)pan_of(f + 1u);
        if ((f + 1u) % 60u == 0) {
            qv_tty_text("rp_scene: frame ");
            qv_tty_number(f + 1u);
            qv_tty_text("\n");
        }
        for (uint32_t v = 0; v < QV_FGP_VBLANKS_PER_FRAME; v++) wait_vblank();
    }
    return 0;
}
