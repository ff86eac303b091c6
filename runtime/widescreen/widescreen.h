/* The widescreen engine: game-aware widening of the picture. The GTE tells
 * it about every projection so that it can recognise 3D scenes and map
 * where projected vertices land on screen. */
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

#ifdef __cplusplus
}
#endif

#endif
