#include "widescreen/ws_gpu_stage.h"

// Until the 2D background layers land: no 2D background host buffer.
extern "C" {

uint32_t g_bg2d_host_size, g_bg2d_host_base, g_bg2d_host_generation;
uint32_t g_bg2d_packet_marker;

} // extern "C"
