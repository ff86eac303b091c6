#include "widescreen/ws_present.h"

// The widescreen engine's present answers: never wide, no split screen.
extern "C" int ws_native_wide_active(void) { return 0; }
extern "C" int ws_nw_extra(void) { return 0; }
extern "C" int gpu_ws_display_width(void) { return 0; }
extern "C" int gpu_last_frame_vertical_split_screen(void) { return 0; }
extern "C" int gpu_ws_netplay_local_viewport_width(void) { return 0; }
extern "C" int gpu_ws_netplay_local_viewport_base_x(void) { return 0; }
