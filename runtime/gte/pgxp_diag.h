/* Diagnostics of the precise-geometry layer: its counters, the store,
 * triangle and word-miss rings, raw access to single shadows and the test
 * hooks. The debug server and the GPU's polygon paths use them; nothing
 * here changes how shadows propagate. */
#ifndef PSX_PGXP_DIAG_H
#define PSX_PGXP_DIAG_H

#include <stdint.h>

#include "gte/pgxp.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PGXP_STAT_LOOKUPS,
    PGXP_STAT_LOOKUP_SHADOW,
    PGXP_STAT_LOOKUP_FALLBACK,
    PGXP_STAT_LOOKUP_NATIVE,
    PGXP_STAT_MISMATCH,
    PGXP_STAT_CONSISTENCY_REJECT,
    PGXP_STAT_TOLERANCE_REJECT,
    PGXP_STAT_TOLERANCE_REJECT_DEPTH,
    PGXP_STAT_ACCEPT_DEPTH,
    PGXP_STAT_SXY_PUSH,
    PGXP_STAT_GTE_STORE,
    PGXP_STAT_PPP_ACCEPT,
    PGXP_STAT_PPP_REJECT,
    PGXP_STAT_TRI_PRECISE,
    PGXP_STAT_TRI_PARTIAL,
    PGXP_STAT_TRI_NATIVE,
    PGXP_STAT_RECT_PRECISE,
    PGXP_STAT_RECT_NOT_PRECISE,
    PGXP_STAT_NCLIP,
    PGXP_STAT_NCLIP_DISAGREE,
    PGXP_STAT_NCLIP_CULLED,
    PGXP_STAT_WORD_LOOKUPS,
    PGXP_STAT_WORD_DEPTH,
    PGXP_STAT_WORD_NO_SHADOW,
    PGXP_STAT_WORD_VALUE,
    PGXP_STAT_WORD_COMPONENT,
    PGXP_STAT_WORD_NO_DEPTH,
    PGXP_STAT_COUNT
};

typedef struct PGXPStats {
    uint64_t n[PGXP_STAT_COUNT];
} PGXPStats;

typedef struct PGXPStoreRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t pc;
    uint32_t address;
    uint32_t value;
    uint8_t op; /* 41 half-word store, 43 word store, 58 SWC2 */
    uint8_t reg;
    uint8_t source_current;
    uint8_t reserved;
    uint16_t source_flags;
    uint16_t slot_flags;
    int32_t slot_x;
    int32_t slot_y;
} PGXPStoreRecord;

/* The GPU's triangle record with the ring's sequence and whether a
 * checkpoint was open when it was noted. */
struct PgxpTriangleDetail;
typedef struct PGXPTriangleRecord {
    uint64_t seq;
    uint8_t checkpoint;
    uint8_t reserved[7];
    uint8_t detail[112];
} PGXPTriangleRecord;

typedef struct PGXPMissRecord {
    uint64_t seq;
    uint32_t address;
    uint32_t value;
    uint32_t stored;
    uint8_t flags;
    uint8_t current;
    uint8_t reason; /* 1 no current shadow, 2 value differs, 3 x or y invalid, 4 no depth */
    uint8_t spare;
} PGXPMissRecord;

void pgxp_get_stats(PGXPStats *dst);
void pgxp_note_nclip(int disagreed, int culled);
/* Rings: the records, their capacity and the next sequence number. */
uint64_t pgxp_tri_ring(const PGXPTriangleRecord **ring, uint32_t *capacity);
uint64_t pgxp_store_ring(const PGXPStoreRecord **ring, uint32_t *capacity);
uint64_t pgxp_word_miss_ring(const PGXPMissRecord **ring, uint32_t *capacity);
/* Where store records take their guest PC and frame from (may be null). */
void pgxp_set_trace_sources(const uint32_t *pc, const int32_t *frame);
/* kind 0 a guest address's slot, 1 general register 0-33, 2 GTE data
 * register 0-31. */
int pgxp_debug_shadow(int kind, uint32_t index, int32_t *current, int32_t *value, int32_t *flags, int32_t *x,
                      int32_t *y, int16_t *z);

/* Test hooks. */
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, int16_t z, int current);
void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *value, int32_t *x, int32_t *y, int16_t *z, uint8_t *valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t gen);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

#ifdef __cplusplus
}
#endif

#endif
