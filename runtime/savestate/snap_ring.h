/* The snapshot ring: a fixed number of slots of opaque blobs (machine
 * states for rewind), each keyed by a 32-bit tick; when full, a new blob
 * replaces the one with the smallest tick. The ring owns what it holds and
 * frees it with the C allocator's free. Every function takes a null ring
 * and then does nothing and returns 0 (or null). One thread. */
#ifndef PSX_SNAP_RING_H
#define PSX_SNAP_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RbeSnapSlot {
    uint32_t occupied;
    uint32_t tick;
    uint8_t *data;
    uint64_t size;
    uint64_t capacity; /* bytes allocated for data */
} RbeSnapSlot;

typedef struct RbeSnapRing {
    RbeSnapSlot *slots;
    uint32_t capacity;
    uint32_t used;
    uint32_t cursor; /* where the next free-slot search starts */
    RbeSnapSlot scratch; /* the capture path's spare buffer */
} RbeSnapRing;

/* save: a blob the caller allocated with malloc, non-zero on success;
 * load: the caller's result. */
typedef struct RbeSnapCodec {
    void *user;
    int (*save)(void *user, uint32_t tick, uint8_t **out_blob, uint64_t *out_size);
    int (*load)(void *user, uint32_t tick, const uint8_t *blob, uint64_t size);
} RbeSnapCodec;

/* Writes the state into *buf (growing it with realloc and updating *buf and
 * *capacity when needed) and sets *out_size; non-zero on success. */
typedef int (*RbeSnapFillFn)(void *user, uint32_t tick, uint8_t **buf, uint64_t *capacity, uint64_t *out_size);

#define RBE_SNAP_RING_DEFAULT_DEPTH 40u
#define RBE_SNAP_RING_MAX_DEPTH 512u

/* depth 0 means 40, above 512 means 512; null when allocation fails. */
RbeSnapRing *rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RbeSnapRing *ring);
/* Frees every blob and the scratch buffer; the capacity stays. */
void rbe_snap_ring_clear(RbeSnapRing *ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing *ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing *ring);
int rbe_snap_ring_has(const RbeSnapRing *ring, uint32_t tick);
/* 1 when stored. Once blob and size are valid the ring owns the blob in
 * every case (freeing it when it cannot store it); a null blob or size 0
 * returns 0 and leaves the blob with the caller. */
int rbe_snap_ring_store(RbeSnapRing *ring, uint32_t tick, uint8_t *blob, uint64_t size);
/* The blob (still the ring's) and its size; null and 0 when absent. */
const uint8_t *rbe_snap_ring_peek(const RbeSnapRing *ring, uint32_t tick, uint64_t *out_size);
int rbe_snap_ring_save(RbeSnapRing *ring, uint32_t tick, const RbeSnapCodec *codec);
/* Serialises through fill into a recycled buffer: the slot and the
 * scratch exchange buffers, nothing is freed. */
int rbe_snap_ring_capture(RbeSnapRing *ring, uint32_t tick, RbeSnapFillFn fill, void *user);
int rbe_snap_ring_load(RbeSnapRing *ring, uint32_t tick, const RbeSnapCodec *codec);
int rbe_snap_ring_drop_tick(RbeSnapRing *ring, uint32_t tick);
/* Empties the slot of tick and hands its blob to the caller, who frees it
 * (null and size 0 when absent). */
uint8_t *rbe_snap_ring_take(RbeSnapRing *ring, uint32_t tick, uint64_t *out_size);
/* Frees every blob newer than tick; returns how many. */
uint32_t rbe_snap_ring_drop_after(RbeSnapRing *ring, uint32_t tick);
/* 0 for an empty ring. */
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing *ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing *ring);

#ifdef __cplusplus
}
#endif

#endif
