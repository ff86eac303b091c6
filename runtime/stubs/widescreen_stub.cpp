#include "widescreen/widescreen.h"

#include "stubs/widescreen_stub_seam.h"

// Until the widescreen engine's remaining cull evaluators land: every
// site hook answers the vanilla value.
extern "C" {

int ws_stub_precise_nclip; // the tests choose
int gpu_ws_precise_nclip_enabled(void) { return ws_stub_precise_nclip; }

uint32_t psx_ws_backdrop_x(uint32_t x) { return x; }
uint32_t psx_ws_backdrop_value(uint32_t value, uint32_t, uint32_t) { return value; }
uint32_t psx_ws_player_x_bound(uint32_t value) { return value; }
uint32_t psx_ws_depth_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_plane_nx(uint32_t nx) { return nx; }
uint32_t psx_ws_xclip_bound(uint32_t value) { return value; }
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t) { return vanilla; }
uint32_t psx_ws_screen_x_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_masked_reject(uint32_t value, uint32_t) { return value != 0; }
uint32_t psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, uint32_t vanilla) { return vanilla; }
uint32_t psx_ws_cull_scale(uint32_t value, uint32_t) { return value; }
}

// The settings are recorded as handed over, so tests can see what the host
// passed; nothing reads them until the engine lands.
WidescreenStubSettings &widescreen_stub_settings() {
    static WidescreenStubSettings s;
    return s;
}

extern "C" {
void gpu_ws_set_adaptive_view_max(int num, int den) {
    widescreen_stub_settings().session_calls.push_back("gpu_ws_set_adaptive_view_max(" + std::to_string(num) + ":" +
                                                       std::to_string(den) + ")");
}
}
