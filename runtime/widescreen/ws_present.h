/* What the host's present asks of the widescreen engine: whether the wide
 * surface is shown this frame and how much wider it is, and the frame's
 * split-screen layout. */
#ifndef PSX_WS_PRESENT_H
#define PSX_WS_PRESENT_H

#ifdef __cplusplus
extern "C" {
#endif

int ws_native_wide_active(void);
/* Pixels the wide surface adds to the display width. */
int ws_nw_extra(void);
int gpu_ws_display_width(void);
int gpu_last_frame_vertical_split_screen(void);
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);

#ifdef __cplusplus
}
#endif

#endif
