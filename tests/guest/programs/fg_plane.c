/* A 30 fps 3D game loop for frame generation in a whole session: each
 * frame the GTE projects the plane of cases_fg_plane.h (RTPT per triangle,
 * SWC2 for the screen words) under the frame's camera pan, the triangles
 * go to GP0 into the buffer not on show, the display flips to it and it
 * stays on show for two VBlanks. Returns the frames drawn. */
#include "guest.h"
#include "fg_plane_draw.h"

int main(void) {
    fgp_setup();
    uint32_t f;
    for (f = 0; f < QV_FGP_FRAMES; f++) {
        const uint32_t y = QV_FGP_BUFFER_Y(f & 1u);
        fgp_draw(y, QV_FGP_PAN(f));
        GP1 = 0x05000000u | (y << 10);
        if (f == 0) GP1 = 0x03000000u;
        for (uint32_t v = 0; v < QV_FGP_VBLANKS_PER_FRAME; v++) wait_vblank();
    }
    qv_put(f);
    return 0;
}
