/* Widescreen engine: the state and hooks the GPU core reads. */
#ifndef PSX_WIDESCREEN_H
#define PSX_WIDESCREEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 screen, 2 native wide. */
extern int ws_mode;
/* Clear the wide margins when the display is switched off. */
extern int ws_clear_reveal;

int gpu_ws_present_native_43(void);
int ws_local_viewport_draw_target(int *target);
void ws_nw_sync_target(void);
/* Per-frame bookkeeping (scene latch, world scale, frame stamps, counters),
 * per-packet tag tables, and the FMV and scene-hold caches, as a GPU reset
 * clears them. */
void ws_reset_frame_state(void);
void ws_clear_packet_tags(void);
void ws_reset_fmv_scene_caches(void);

#ifdef __cplusplus
}
#endif

#endif
