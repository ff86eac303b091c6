/* What the GPU core asks of the precise-geometry layer when it prepares a
 * triangle: the precise screen position and depth kept for a vertex word,
 * the switches of precise tracking, the frame-generation source of a
 * vertex, the render-pass projective scope and the triangle statistics. */
#ifndef PSX_PGXP_LOOKUP_H
#define PSX_PGXP_LOOKUP_H

#include <stdint.h>

/* The geometry switch and the precise screen record of a vertex word. */
#include "gte/gte_precision.h"
/* The switches of precise tracking and the projective scope. */
#include "gte/pgxp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame-generation source of a vertex word: six fields, f1 the source's
 * identity, f4 the value compared between candidates. */
typedef struct GteFgSource {
    uint32_t f[6];
} GteFgSource;
typedef struct GteFgSourcePair {
    GteFgSource rec[2];
} GteFgSourcePair;
/* 0 no source, 1 one record (rec[0]), 2 two candidates. */
int gte_fg_source_lookup(uint32_t vertex_word, GteFgSourcePair *out);
void gte_fg_source_set(int on);

/* The precise position of a vertex word the GPU draws at native (x, y)
 * (11-bit sign-extended), read from guest address (0xFFFFFFFF: not from
 * guest memory): 2 from its shadow, 1 from the geometry-correction cache,
 * 0 native. Always writes the 16.16 position and the depth (0xFFFF when
 * clamped). The probe decides the same without outputs or counting. */
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int x, int y, int *px, int *py, uint16_t *z);
/* Unclamped depth of a vertex whose stored depth is 0xFFFF; <= 0 unknown. */
float pgxp_get_unclamped_depth(uint32_t address_or_key, uint32_t word);
/* The projection record stored with a vertex word. */
int pgxp_load_projection(uint32_t address, uint32_t word, PGXPProjection *out);
/* A stored word's precise position and depth: 1 only with a depth; every
 * miss is logged in the word-miss ring. */
int pgxp_load_precise_word(uint32_t address, uint32_t word, int *x, int *y, uint16_t *z);
/* Statistics of prepared triangles. */
typedef struct PgxpTriangleVertex {
    int32_t word_index;
    int32_t x, y;          /* decoded */
    uint32_t word;
    int32_t fx, fy;        /* final 16.16 position */
    float depth;
    int32_t precise;
} PgxpTriangleVertex;
typedef struct PgxpTriangleDetail {
    uint32_t frame;
    uint32_t source;
    int32_t opcode;
    PgxpTriangleVertex v[3];
} PgxpTriangleDetail;
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriangleDetail *r);

#ifdef __cplusplus
}
#endif

#endif
