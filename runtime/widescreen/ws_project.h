/* Native-wide projection and drawing-area mapping. In native-wide mode the
 * game still draws into its 4:3 drawing area while the backend renders a
 * wider surface: this module says which host x range a drawing may cover,
 * whether a primitive falls outside it, squeezes screen-mode packets a mod
 * tagged, and sends textured polygons through the OpenGL backend's
 * projected-triangle path when precise projections are recorded for all
 * their vertices. The GP0 executors call it (the operations are declared
 * in widescreen.h: draw_area_host_x_bounds, draw_area_out_rect,
 * draw_area_out_bbox, ws_screen_transform_quad, native_wide_projective_draw).
 * Emulation thread only. */
#ifndef PSX_WS_PROJECT_H
#define PSX_WS_PROJECT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The drawing area lies on a wide draw target in a native-wide wide frame:
 * the local viewport's half, the displayed area or a known frame buffer. */
int ws_draw_area_on_target(void);

#ifdef __cplusplus
}
#endif

#endif
