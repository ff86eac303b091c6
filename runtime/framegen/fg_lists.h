/* Frame generation's frame lists: what each real frame drew, four lists in
 * rotation (one being recorded, the two last closed ones, one spare), each
 * with copies of the render-thread records, the raw triangles recorded with
 * them, and at closing the table of matched primitives relative to the
 * displayed picture. The render-thread executor records into the current
 * list and rotates when drawing moves to another display buffer; the tick,
 * the replay and reprojection read the closed lists. Render thread only. */
#ifndef PSX_FG_LISTS_H
#define PSX_FG_LISTS_H

#include <stdint.h>

#include "framegen/fg_prims.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FG_LISTS 4
#define FG_DISPLAY_BUFFERS 4

/* The draw state when a list was opened; the replay starts from it. */
typedef struct FgOpenState {
    int32_t semi_en, semi_mode, mask_set, mask_check;
    int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int32_t mod_r, mod_g, mod_b, mod_raw;
    int32_t area_x1, area_y1, area_x2, area_y2;
    int32_t off_x, off_y;
    int32_t wide_target, wide_base;
    int32_t view_en, view_shift, view_pad_l, view_pad_r;
    int32_t flat_backdrop, viewport_w, full_background;
} FgOpenState;

/* One triangle as it was drawn: 30 words. A source key of all zeros means
 * no geometry source was attached; precise depths below 1 are kept as 0. */
typedef struct FgRawPrim {
    uint32_t record; /* index of its record in the list */
    uint32_t hash;   /* geometry hash */
    uint32_t key[3]; /* 64-bit object key (low, high) and class word */
    float sx[3], sy[3];
    float cam[9];
    float scale[3];
    float depth[3];
    int32_t area[4]; /* draw area x1, y1, x2, y2 at drawing time */
} FgRawPrim;

/* The rectangle of a displayed picture in VRAM pixels. */
typedef struct FgRect {
    int32_t x, y, w, h;
} FgRect;

/* What the present step stored for the final fit of a list's picture. */
typedef struct FgPresentParams {
    int32_t force_4_3, linear;
    float aspect;
} FgPresentParams;

typedef struct FgList {
    uint8_t *buf; /* records: u16 op, u16 flags, u32 payload bytes, payload padded to 4 */
    uint32_t used, cap;
    uint32_t *off;
    uint32_t nrec, off_cap;
    FgPrimList prims;
    int32_t *rec_prim; /* per record: its primitive, -1 none */
    uint32_t rec_prim_cap;
    FgOpenState open;
    int32_t complete, wide;
    FgRect display;
    int32_t wide_w, wide_off, out_scale;
    FgPresentParams present;
} FgList;

/* The generated sequence as far as the rotation must respect it (owned by
 * the tick, kept here so the rotation sees it). */
typedef struct FgSeqLists {
    int32_t pending;
    int32_t a, b; /* the sequence's older and newer list, -1 none */
} FgSeqLists;

/* Installed by the tick: ends a pending sequence (counts a flush when
 * generated frames were left, shows the kept real frame). */
typedef struct FgListHooks {
    void (*end_sequence)(void *user);
    void *user;
} FgListHooks;

/* What the executor knows at closing besides the lists. */
typedef struct FgCloseInfo {
    int32_t wide, wide_w, wide_off, out_scale;
} FgCloseInfo;

typedef struct FgLists {
    FgList list[FG_LISTS];
    int32_t cur, newer, older;
    FgSeqLists seq;
    FgListHooks hooks;
    FgRawPrim *raw;
    uint32_t nraw, raw_cap;
    int32_t partial; /* recording lost data since the list was opened */
    FgRect buf[FG_DISPLAY_BUFFERS];
    int32_t nbuf, cur_buf;
} FgLists;

/* Current 2, newer 1, older 0, no sequence, no display buffer yet; every
 * list incomplete. */
void fg_lists_init(FgLists *l);
void fg_lists_free(FgLists *l);
/* Resets the current list and stores the opening state; the raw triangles
 * and the lost-data flag start over. */
void fg_list_open(FgLists *l, const FgOpenState *state);
/* Appends a record to the current list; 0 (and the list is partial) when
 * the storage cannot grow. */
int fg_list_record(FgLists *l, uint16_t op, uint16_t flags, const void *payload, uint32_t bytes);
/* Appends a raw triangle; 0 (partial) when the storage cannot grow. */
int fg_list_raw(FgLists *l, const FgRawPrim *p);
/* The display buffer holding (x, y), -1 none. */
int fg_lists_buffer_at(const FgLists *l, int x, int y);
/* Closes the current list, with its primitives relative to the display
 * buffer it was drawn into (cur_buf: the executor moves cur_buf to the new
 * buffer after this call), and opens the next list with state. */
void fg_rotate(FgLists *l, const FgCloseInfo *info, const FgOpenState *state);
/* The render thread's own capture closed a list: its records (in the
 * layout of fg_list_record) and triangles become list index, closed as
 * fg_rotate closes one (primitives relative to display), and the lists
 * named newer and older become the two last closed ones. 0 (and the list
 * incomplete) when the copy cannot be kept. */
int fg_list_adopt(FgLists *l, int index, const uint8_t *records, uint64_t used, const uint32_t *offsets,
                  uint32_t count, const FgRawPrim *raw, uint32_t nraw, const FgRect *display, const FgCloseInfo *info,
                  int valid, int newer, int older);
/* Marks every list incomplete, forgets the display buffer and the lost-data
 * flag and reopens the current list (a settings switch). */
void fg_lists_reset(FgLists *l, const FgOpenState *state);

/* The geometry source of vertex v of a raw triangle: 0 without a source. */
uint32_t fg_vertex_source(const FgRawPrim *p, int v);

/* Record r of a list: its op, header flags, payload and payload bytes. */
static inline uint16_t fg_list_rec(const FgList *l, uint32_t r, uint16_t *flags, const uint8_t **payload,
                                   uint32_t *bytes) {
    const uint8_t *h = l->buf + l->off[r];
    uint16_t op = (uint16_t)(h[0] | h[1] << 8);
    if (flags) *flags = (uint16_t)(h[2] | h[3] << 8);
    *bytes = (uint32_t)h[4] | (uint32_t)h[5] << 8 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 24;
    *payload = h + 8;
    return op;
}
/* Triangle records: ops 9 to 12 and the projected triangle, op 28. */
static inline int fg_op_is_triangle(uint16_t op) { return (op >= 9 && op <= 12) || op == 28; }

#ifdef __cplusplus
}
#endif

#endif
