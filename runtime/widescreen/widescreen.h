/* The widescreen engine: game-aware widening of the picture. The GTE tells
 * it about every projection so that it can recognise 3D scenes and map
 * where projected vertices land on screen; the GPU core reads its mode and
 * settings and lets it follow resets and drawing-area changes. */
#ifndef PSX_WIDESCREEN_H
#define PSX_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* GPU linked-list walks: bracketed by begin and end, pre-scanned before
 * the walk, each header and node checked as it is read; the walk's
 * ordering-table rank is put back after a save-state load. */
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start_address);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_restore_linked_list_rank(int32_t rank);

/* n vertices were projected in the current frame. */
void psx_ws_note_gte_project(uint32_t n);
/* A projected vertex landed at screen position (sx, sy). */
void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy);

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
