/* The UI grouping prepass: when a linked-list DMA transfer to the GPU
 * starts, the ordering table is walked in guest memory before the GPU sees
 * it; the 2D primitives that can be HUD parts are extracted, neighbouring
 * parts are grouped and every group gets one anchor (left, centre or right
 * third). While the DMA feeds the list to the GPU every header and node is
 * checked against what the prepass saw; a mismatch drops the result and
 * the HUD falls back to per-item handling. The DMA controller reaches the
 * hooks through its linked-list observer, installed while automatic UI
 * squashing is on; the HUD code finds items in ws_ui_list. Emulation
 * thread only. */
#ifndef PSX_WS_PREPASS_H
#define PSX_WS_PREPASS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The ordering-table rank of the walk: empty nodes passed minus one,
 * 0xFFFF while none was passed or no walk runs. */
uint16_t gpu_ws_ot_rank(void);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_restore_linked_list_rank(int32_t rank);

/* Runs the prepass for the list about to be transferred. */
void gpu_ws_prepass_linked_list(uint32_t start_address);
/* The walker's checks of every header and every node (no effect while no
 * prepass is valid). */
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);

/* One ordering-table node as the prepass read it. */
typedef struct WsUiPrepassNode {
    uint32_t key;    /* packet key of the node address */
    uint32_t header;
    uint32_t count;  /* payload words */
    uint64_t hash;   /* ws_content_hash of the payload */
} WsUiPrepassNode;
#define WS_UI_PREPASS_NODES 8192
/* Node index of the last walk (null past the walked count). */
const WsUiPrepassNode *ws_ui_prepass_node(int index);
/* The node with that packet key, or null. */
const WsUiPrepassNode *ws_ui_prepass_find_node(uint32_t key);

/* Grouping: parts that touch (x ranges overlap within 4 pixels
 * vertically, or equal keys) or sit side by side (24 pixels) share one
 * group; each group is anchored by the third its x range is centred in
 * (0, W / 2 or W), by its own centre when in_place, or at W / 2 for all
 * when centre_only. */
typedef struct WsUiGroupItem {
    uint32_t key;
    int32_t x, width, y, height;
    int32_t anchor, root;
} WsUiGroupItem;
void ws_ui_group_assign(WsUiGroupItem *items, int count, int display_width, int centre_only, int in_place);
/* Anchor of a box by the third its centre lies in. */
int ws_ui_anchor_for_bounds(int x, int width, int display_width);

/* Why the list went stale: counters by reason (2 unknown node, 3 header
 * changed, 4 word count changed, 5 payload changed), the key of the last
 * node that failed, and the rejection counters of the last prepass. */
enum { WS_UI_STALE_UNKNOWN = 2, WS_UI_STALE_HEADER = 3, WS_UI_STALE_COUNT = 4, WS_UI_STALE_HASH = 5 };
typedef struct WsUiPrepassStats {
    uint32_t opcode, not_axis, degenerate, too_big, cap, rank, stale;
    uint32_t backing_panels, enclosed_parts;
    uint32_t stale_why[6];
    uint32_t stale_addr;
} WsUiPrepassStats;
void ws_ui_prepass_stats(WsUiPrepassStats *out);

/* The debug server's view of the groups as JSON members (no braces);
 * returns the bytes written, always terminated within size. */
int psx_ws_ui_groups_json(char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
