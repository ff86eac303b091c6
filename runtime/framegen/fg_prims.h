/* The primitive records of frame generation: one per triangle a real frame
 * drew inside the displayed picture, kept in a growable table per frame
 * list, the hash their keys are made with, and the forward matcher that
 * finds the same 2D (HUD) primitive in two consecutive frames so that a
 * generated frame can place it between its two real positions. Built when a
 * frame list closes; read by the camera fit, the replay and reprojection. */
#ifndef PSX_FG_PRIMS_H
#define PSX_FG_PRIMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 31 words of 32 bits. Positions are relative to the display origin. */
typedef struct FgPrim {
    uint32_t record; /* index of the recorded triangle in its frame list */
    uint32_t key;    /* fg_hash of the view rectangle seeded with the triangle's key word */
    uint32_t view;   /* fg_hash of the view rectangle seeded with the FNV-1a basis */
    float rect[4];   /* draw area: left, top, right, bottom */
    uint32_t src[3]; /* geometry source of each vertex; 0 = none (2D) */
    float sx[3], sy[3];
    float cam[9];    /* camera-space x, y, z of vertex 0, 1, 2 */
    float scale[3];  /* a camera-space offset x at depth z shows x * scale / z pixels off centre */
    float depth[3];  /* recorded screen depth, carried along */
} FgPrim;

typedef struct FgPrimList {
    FgPrim *p;
    uint32_t count, cap;
} FgPrimList;

/* The FNV-1a offset basis: the seed of a view identity. */
#define FG_HASH_BASIS 0x811c9dc5u

static inline int fg_prim_is_hud(const FgPrim *p) { return (p->src[0] | p->src[1] | p->src[2]) == 0; }

void fg_prims_reset(FgPrimList *t);
void fg_prims_free(FgPrimList *t);
/* Appends a copy, doubling the storage when full (1024 records at first);
 * 0 when it cannot grow (nothing appended). */
int fg_prims_add(FgPrimList *t, const FgPrim *p);

/* 32-bit FNV-1a continued from seed over the words, low byte first. */
uint32_t fg_hash(uint32_t seed, const uint32_t *words, uint32_t count);

/* Moves the matched HUD vertices of newer towards their older partners by t
 * (x and y hold 3 floats per newer primitive); nothing when a table is
 * missing or t is not strictly between 0 and 1. */
void fg_hud_lerp(const FgPrimList *newer, const FgPrimList *older, double t, float *x, float *y, float dist);
/* Clears flags (one byte per newer primitive) and, with an older table,
 * sets 1 for each small HUD primitive (at most 48 x 48) that moved. */
void fg_hud_match(const FgPrimList *newer, const FgPrimList *older, float dist, uint8_t *flags);

#ifdef __cplusplus
}
#endif

#endif
