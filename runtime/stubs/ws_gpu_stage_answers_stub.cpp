#include "gpu/gpu.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"

// The widescreen engine's answers about the current packet, until the
// engine lands: no view, the picture shown at 4:3 at the displayed width,
// packets neither tagged nor backdrop, no HUD anchor, no automatic UI item.
// The tests link their own answers in place of this file
// (tests/support/ws_gpu_stage_double.h).
extern "C" {

void ws_view_current(WsView *v) { *v = WsView{}; }
void ws_view_packet(WsView *v) { *v = WsView{}; }
int ws_explicit_hud_anchor_ex(int *, void *) { return 0; }
int ws_nw_configured_offset(void) { return 0; }
int ws_disp_w(void) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width;
}
int psx_ws_prim_is_tagged(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }
const void *ws_auto_ui_item(void) { return nullptr; }
void ws_bdx_evaluate(void) {}
int ws_stub_native_43(void) { return 1; }
int ws_stub_precise_nclip(void) { return 0; }

} // extern "C"
