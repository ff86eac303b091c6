#include "widescreen/widescreen.h"

// Widescreen is off until the engine lands: projection counts and screen
// positions are dropped and the GPU's primitives are left alone.
extern "C" {
void psx_ws_note_gte_project(uint32_t) {}
void gpu_ws_note_gte_sxy(int32_t, int32_t) {}
int ws_mode;
int ws_clear_reveal;
int gpu_ws_present_native_43(void) { return 1; }
int ws_local_viewport_draw_target(int *) { return 0; }
void ws_nw_sync_target(void) {}
void ws_reset_frame_state(void) {}
void ws_clear_packet_tags(void) {}
void ws_reset_fmv_scene_caches(void) {}
uint32_t psx_ws_backdrop_x(uint32_t x) { return x; }
int32_t psx_ws_x_margin(void) { return 0; }
uint32_t psx_ws_sprite_tag(uint32_t value) { return value; }
uint32_t psx_ws_backdrop_value(uint32_t value, uint32_t, uint32_t) { return value; }
uint32_t psx_ws_player_x_bound(uint32_t value) { return value; }
uint32_t psx_ws_depth_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_plane_nx(uint32_t nx) { return nx; }
uint32_t psx_ws_xclip_bound(uint32_t value) { return value; }
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t) { return vanilla; }
uint32_t psx_ws_aspect_cone_result(uint32_t, uint32_t vanilla, uint32_t, uint32_t, uint32_t, uint32_t) {
    return vanilla;
}
uint32_t psx_ws_angle_widen(uint32_t angle) { return angle; }
uint32_t psx_ws_screen_x_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_masked_reject(uint32_t value, uint32_t) { return value != 0; }
uint32_t psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, uint32_t vanilla) { return vanilla; }
uint32_t psx_ws_cull_scale(uint32_t value, uint32_t) { return value; }
}
