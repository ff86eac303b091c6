#include "widescreen/ws_gpu_stage.h"

// Until the 2D background layers, the UI prepass and the census land:
// no 2D background host buffer, an empty UI list and no census.
extern "C" {

uint32_t g_bg2d_host_size, g_bg2d_host_base, g_bg2d_host_generation;
uint32_t g_bg2d_packet_marker;
int ws_census_on;
WsUiPrepassEntry ws_ui_prepass[WS_UI_PREPASS_MAX];
int ws_ui_prepass_count;
int32_t ws_ui_prepass_gen, ws_ui_prepass_rank = -1, ws_ui_prepass_node_count, ws_auto_ui_dense;

void gpu_ws_census_set(int on) { ws_census_on = on != 0; }

} // extern "C"
