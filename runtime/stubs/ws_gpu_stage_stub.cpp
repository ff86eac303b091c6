#include <cstring>

#include "widescreen/ws_gpu_stage.h"

// Without the widescreen engine nothing is configured: no view, no 2D
// background host, no census, no local viewports, and the stage's results
// are only kept. The engine's answers about the current packet are in
// ws_gpu_stage_answers_stub.cpp.
extern "C" {

uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
int ws_view_manual;
uint32_t g_bg2d_host_size, g_bg2d_host_base, g_bg2d_host_generation;
uint32_t g_bg2d_packet_marker;
uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
int ws_precise_nclip_cfg;
int ws_census_on;
int ws_local_viewport_cfg;
uint32_t ws_local_viewport_state_addr;
int ws_local_viewport_state_value_count;
uint32_t ws_local_viewport_state_values[16];
WsUiPrepassEntry ws_ui_prepass[WS_UI_PREPASS_MAX];
int ws_ui_prepass_count;
WsPrimitiveRole ws_primitive_roles[4096];

int32_t ws_scene_latch, ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
int32_t ws_last_gte_stamp = -1000, ws_last_world3d_stamp = -1000, ws_sust_world3d_stamp = -1000;
float ws_world_scale = 1.0f;
int32_t s_ws_scene_hold, s_ws_fmv_frame_cache = -1, s_ws_fmv_cached;

void gpu_ws_census_set(int on) { ws_census_on = on != 0; }

// The stand-in's only per-frame tables are the role and prepass tables.
uint32_t ws_presentation_state_bytes(void) {
    return static_cast<uint32_t>(sizeof ws_primitive_roles + sizeof ws_ui_prepass + sizeof ws_ui_prepass_count);
}
void ws_presentation_state_save(void *dst) {
    auto *p = static_cast<unsigned char *>(dst);
    std::memcpy(p, ws_primitive_roles, sizeof ws_primitive_roles);
    p += sizeof ws_primitive_roles;
    std::memcpy(p, ws_ui_prepass, sizeof ws_ui_prepass);
    p += sizeof ws_ui_prepass;
    std::memcpy(p, &ws_ui_prepass_count, sizeof ws_ui_prepass_count);
}
void ws_presentation_state_load(const void *src) {
    auto *p = static_cast<const unsigned char *>(src);
    std::memcpy(ws_primitive_roles, p, sizeof ws_primitive_roles);
    p += sizeof ws_primitive_roles;
    std::memcpy(ws_ui_prepass, p, sizeof ws_ui_prepass);
    p += sizeof ws_ui_prepass;
    std::memcpy(&ws_ui_prepass_count, p, sizeof ws_ui_prepass_count);
}

} // extern "C"
