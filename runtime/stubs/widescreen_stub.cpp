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
}
