/* The widescreen engine as the GPU core's widescreen stage sees it: the
 * configuration and tables the stage reads, the queries it makes about the
 * current packet, the state it keeps up to date for the engine (frame
 * stamps, off-screen history, backdrop coverage grid, census), the engine's
 * scene state that follows a render-pass restore, and the engine's
 * per-frame presentation state that a render-pass checkpoint copies whole. */
#ifndef PSX_WS_GPU_STAGE_H
#define PSX_WS_GPU_STAGE_H

#include <stdint.h>

/* The display width, native-wide margin and backdrop predicate. */
#include "widescreen/widescreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Engine configuration read by the stage --------------------------- */

/* 2D background host buffer (size 0 = none), its generation and the first
 * of the two consecutive packet marker values its streamer writes at +24
 * or +28. One record, owned by the 2D background module. */
typedef struct WsBg2dHost {
    uint32_t size, base, generation;
    uint32_t packet_marker;
} WsBg2dHost;
extern WsBg2dHost ws_bg2d_host;

/* One UI item the prepass found in the ordering table (ws_prepass.h):
 * the item key that keeps the parts of one widget together, its bounds for
 * grouping (x relative to the local viewport's base), the group anchor and
 * root written by grouping, the packet key of its source packet, its
 * ordering-table rank, its bounds as extracted, its opcode, whether the
 * draw area spanned the display (drawn once per local viewport), whether
 * it is not an axis-aligned box, and its command words' count and content
 * hash (a changed packet means the list is stale). The group's vertical
 * centre follows for proportional scaling. */
typedef struct WsUiPrepassEntry {
    uint32_t key;
    int32_t x, w, y, h;
    int32_t anchor_x;
    int32_t root;
    uint32_t src;
    uint16_t rank;
    uint16_t pad;
    int32_t y_raw, h_raw;
    uint8_t opcode;
    uint8_t shared;
    uint8_t reserved;
    uint8_t not_axis;
    uint32_t words;
    uint64_t hash;
    int32_t anchor_y;
    int32_t pad2;
} WsUiPrepassEntry;
#define WS_UI_PREPASS_MAX 2048
/* The prepass's UI list and its bookkeeping: list generation,
 * ordering-table rank (-1 = none), walked nodes and whether the UI is
 * dense. Owned by the prepass (ws_prepass.cpp). */
typedef struct WsUiList {
    WsUiPrepassEntry items[WS_UI_PREPASS_MAX];
    int count;
    int32_t gen, rank, node_count, dense;
} WsUiList;
WsUiList *ws_ui_list(void);

/* Primitive roles: 4096 slots of {packet key, frame, HUD side (255 = left,
 * else 0 or 1), world flag, flags}. */
typedef struct WsPrimitiveRole {
    uint32_t key;
    uint32_t frame;
    uint8_t hud;
    uint8_t world;
    uint16_t flags;
} WsPrimitiveRole;
#define WS_ROLE_WIDE_X 1u /* the packet's x positions are 16-bit */
/* The table (owned by the tag tables, cleared with them). */
WsPrimitiveRole *ws_primitive_role_table(void);

/* ---- Queries about the view and the current packet -------------------- */

typedef struct WsView {
    int32_t v[5];
} WsView;
void ws_view_current(WsView *v);
void ws_view_packet(WsView *v);
/* Stores a sampled view for this frame (the 2D background code samples
 * the camera). */
void ws_view_store(const WsView *v);
/* The current packet's live HUD anchor tag: anchor -1 left, 0 centre, 1
 * right, and whether the item is projected (either output may be null). */
int ws_explicit_hud_anchor_ex(int *anchor, int *projected);
int psx_ws_prim_is_tagged(void);
const WsUiPrepassEntry *ws_auto_ui_item(void);
/* Judges the finished backdrop coverage grid. */
void ws_bdx_evaluate(void);

/* ---- State the GPU core keeps for the engine -------------------------- */

/* Backdrop coverage grid: bit r of mask[c] = row band r of the 8-pixel
 * column c is covered. */
typedef struct WsBackdropGrid {
    int32_t frame, active, pending;
    int32_t width, height, offset;
    int32_t origin_x, columns, cell_h, rows;
    int32_t min_x, max_x, hits;
    uint32_t mask[1024];
} WsBackdropGrid;

/* What the stage marks for the engine on every drawing command: the frame
 * of the last shaded polygon, the frame of the background phase and
 * whether it is over, and the shared-UI copy being drawn (-1 outside a
 * duplicated dispatch, else 0 or 1). One record, owned by the stage. */
typedef struct WsStageMarks {
    int32_t last_3d_stamp;
    int32_t bg_phase_frame, bg_phase_over;
    int32_t shared_ui_copy;
} WsStageMarks;
extern WsStageMarks ws_stage_marks;

typedef struct WsCensusRecord {
    uint32_t frame;
    uint32_t src_addr;
    int16_t cam_x, cam_y;
    int16_t x, y;
    int16_t xmin, xmax;
    int16_t base_x;
    uint8_t opcode;
    uint8_t tagged;
} WsCensusRecord;
#define WS_CENSUS_RECORDS 2097152u
/* The ring slot of the next record (the ring is allocated on first use);
 * null, with the census switched off, when it cannot be. */
WsCensusRecord *ws_census_next(void);
/* The record of sequence number seq, null when none is kept. */
const WsCensusRecord *gpu_ws_census_record(uint64_t seq);


/* ---- Engine scene state followed by a render-pass restore -------------- */

/* Scene-evidence latch: frames of the last evaluation and confirmation. */
typedef struct WsSceneLatch {
    int32_t eval_frame, confirm_frame, valid, latched;
} WsSceneLatch;
/* A retained scene decision (1 = plain 4:3), optionally keyed to the
 * display start. */
typedef struct WsSceneHold {
    int32_t active, held, keyed;
    uint32_t key;
} WsSceneHold;
/* The last frame with some evidence, and the last one that directly
 * followed another such frame. */
typedef struct WsStampPair {
    int32_t last, sustained;
} WsStampPair;
/* The engine's scene evidence, one record that a render-pass checkpoint
 * copies whole: the latch, the GTE's per-frame vertex counts and stamps,
 * the off-screen geometry history the GPU core's stage keeps (frame
 * numbers), the world-scale stamps, the retained hold, the movie test's
 * per-frame cache and the backdrop coverage grid the stage fills. */
typedef struct WsScene {
    WsSceneLatch latch;
    int32_t gte_frame, gte_count, gte_prev_verts;
    int32_t last_gte_stamp, last_world3d_stamp, sust_world3d_stamp;
    int32_t ovh_frame, ovh_count, ovh_prev, last_ovh_stamp, sust_ovh_stamp;
    WsStampPair world_scale;
    WsSceneHold hold;
    int32_t fmv_frame_cache, fmv_cached;
    WsBackdropGrid bdx;
} WsScene;
extern WsScene ws_scene;

/* Per-packet views of 2D layers: packets from lo (physical, inclusive) to
 * hi (exclusive) drawn in the stamped frame or the next use the record. */
typedef struct WsViewLayer {
    uint32_t lo, hi;
    int32_t frame, used;
    WsView view;
} WsViewLayer;
#define WS_VIEW_LAYERS 8
/* The record of layer index (null outside 0..WS_VIEW_LAYERS-1). */
WsViewLayer *ws_view_layer(int index);

/* ---- Per-frame presentation state, copied whole by a checkpoint ------- */

uint32_t ws_presentation_state_bytes(void);
void ws_presentation_state_save(void *dst);
void ws_presentation_state_load(const void *src);

#ifdef __cplusplus
}
#endif

#endif
