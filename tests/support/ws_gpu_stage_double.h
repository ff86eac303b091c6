// The widescreen engine's answers as the GPU's widescreen stage sees them,
// chosen by the tests: linked into the test program in place of the
// runtime's stand-in answers (runtime/stubs/ws_gpu_stage_answers_stub.cpp),
// it also counts how often the stage asked the engine to judge its
// backdrop grid. Goes away with the stand-in when the widescreen engine
// lands.
#pragma once

#include "widescreen/ws_gpu_stage.h"

struct WsStageStubState {
    int native_43;       // gpu_ws_present_native_43 (1 by default)
    int disp_w;          // ws_disp_w; below 0 = the displayed width
    int nw_offset;       // ws_nw_configured_offset
    int tagged;          // psx_ws_prim_is_tagged
    int in_backdrop;     // psx_ws_prim_in_backdrop
    int explicit_anchor; // ws_explicit_hud_anchor_ex
    int auto_ui;         // ws_auto_ui_item non-null
    WsView current, packet;
    int bdx_evaluations;
    int precise_nclip; // gpu_ws_precise_nclip_enabled (0 by default)
};

// Clears the answers above (native_43 1, disp_w -1) and the engine tables and settings.
void ws_stage_stub_reset();
WsStageStubState &ws_stage_stub_state();
