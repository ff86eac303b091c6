#include "stubs/widescreen_backdrop_stub_seam.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"

// Until the backdrop adaptation lands the backdrop settings keep their
// start values, no primitive is backdrop (unless a test says so), the
// coverage grid is only counted when judged and nothing is stretched,
// masked or repeated.
extern "C" {
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;

int psx_ws_prim_in_backdrop(void) { return widescreen_backdrop_stub().in_backdrop; }
void ws_bdx_evaluate(void) { widescreen_backdrop_stub().evaluations++; }
int ws_backdrop_evidence_live(void) { return 0; }
int ws_nw_radial_mask_transform(int *, int *) { return 0; }
void ws_nw_backdrop_stretch_quad(int *, int *) {}
void ws_repeat_textured_rect_reveal(int, int, int, int, int, int, int, int) {}
}

WidescreenBackdropStub &widescreen_backdrop_stub() {
    static WidescreenBackdropStub s;
    return s;
}
