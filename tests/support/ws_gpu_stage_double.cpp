/*
 * Each answer function reads one shared record, s_answers, which a test edits through the
 * reference from ws_stage_stub_state(). ws_stage_stub_reset() overwrites that record and the
 * stage's globals, so it has to run before a test sets its own values.
 */
#include "support/ws_gpu_stage_double.h"

#include <cstring>

#include "gpu/gpu.h"
#include "widescreen/widescreen.h"

namespace {

// Positional: the order must match the fields of WsStageStubState, and the reset below repeats the
// same list.
WsStageStubState s_answers = {1, -1, 0, 0, 0, 0, 0, {}, {}, 0, 0};
const int s_auto_ui_item = 1;

} // namespace

extern "C" {

void ws_view_current(WsView *v) { *v = s_answers.current; }
void ws_view_packet(WsView *v) { *v = s_answers.packet; }
// Neither pointer is written, so the caller's int keeps its earlier value whatever the answer.
int ws_explicit_hud_anchor_ex(int *, void *) { return s_answers.explicit_anchor; }
int ws_nw_configured_offset(void) { return s_answers.nw_offset; }
// Zero counts as a chosen width; only a negative disp_w asks the GPU, anew on each call.
int ws_disp_w(void) {
    if (s_answers.disp_w >= 0) return s_answers.disp_w;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width;
}
int psx_ws_prim_is_tagged(void) { return s_answers.tagged; }
int psx_ws_prim_in_backdrop(void) { return s_answers.in_backdrop; }
const void *ws_auto_ui_item(void) { return s_answers.auto_ui ? &s_auto_ui_item : nullptr; }
// Only counts; the in_backdrop answer stays as the test set it.
void ws_bdx_evaluate(void) { s_answers.bdx_evaluations++; }
int ws_stub_native_43(void) { return s_answers.native_43; }
int ws_stub_precise_nclip(void) { return s_answers.precise_nclip; }

} // extern "C"

// Assigns in place, so references already taken stay valid and see the defaults.
void ws_stage_stub_reset() {
    s_answers = WsStageStubState{1, -1, 0, 0, 0, 0, 0, {}, {}, 0, 0};
    ws_view_camera_addr = ws_view_min_addr = ws_view_max_addr = ws_view_active_addr = 0;
    ws_view_manual = 0;
    g_bg2d_host_size = g_bg2d_host_base = g_bg2d_host_generation = g_bg2d_packet_marker = 0;
    ws_nw_left_hud_packet_lo = ws_nw_left_hud_packet_hi = 0;
    ws_precise_nclip_cfg = 0;
    ws_census_on = 0;
    ws_local_viewport_cfg = 0;
    ws_local_viewport_state_addr = 0;
    ws_local_viewport_state_value_count = 0;
    std::memset(ws_local_viewport_state_values, 0, sizeof ws_local_viewport_state_values);
    std::memset(ws_ui_prepass, 0, sizeof ws_ui_prepass);
    ws_ui_prepass_count = 0;
    std::memset(ws_primitive_roles, 0, sizeof ws_primitive_roles);
}

WsStageStubState &ws_stage_stub_state() { return s_answers; }
