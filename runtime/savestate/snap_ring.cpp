// The snapshot ring. Slot choice is one function shared by store and the
// recycling capture: the slot already holding the tick, else a free one
// from the cursor on, else the one with the smallest tick.
#include "savestate/snap_ring.h"

#include <cstdlib>

namespace {

// With both flags false and an index of 0 or more, the slot holds another tick whose blob is about
// to be displaced. The index is signed and 64 bits wide so that -1 stays distinct from every
// 32-bit slot number.
struct Choice {
    int64_t index; // -1: nothing can be stored
    bool same_tick, was_free;
};

// Only picks; the caller fills the slot and then calls took_slot. Looking for the same tick first
// keeps a tick in at most one slot, which lets the lookups below stop at their first match.
Choice choose_slot(const RbeSnapRing *r, uint32_t tick) {
    for (uint32_t i = 0; i < r->capacity; i++)
        if (r->slots[i].occupied && r->slots[i].tick == tick) return {i, true, false};
    if (r->capacity == 0) return {-1, false, false};
    if (r->used < r->capacity)
        for (uint32_t k = 0; k < r->capacity; k++) {
            // Wraps around: with capacity 4 and cursor 3 the order tried is 3, 0, 1, 2.
            const uint32_t i = (r->cursor + k) % r->capacity;
            if (!r->slots[i].occupied) return {i, false, true};
        }
    int64_t best = -1;
    uint32_t smallest = 0xFFFFFFFFu;
    // The new tick is not compared: a full ring of 10, 20, 30 gives up 10 even for tick 5. The <=
    // lets a slot with tick 0xFFFFFFFF be chosen; with < a one-slot ring holding it would yield
    // -1.
    for (uint32_t i = 0; i < r->capacity; i++)
        if (r->slots[i].occupied && r->slots[i].tick <= smallest) {
            smallest = r->slots[i].tick;
            best = i;
        }
    return {best, false, false};
}

// Book-keeping of a slot that was just filled.
void took_slot(RbeSnapRing *r, const Choice &c) {
    // Replacing a tick in place changes neither the count nor the cursor; displacing another tick
    // moves only the cursor.
    if (c.same_tick) return;
    if (c.was_free) r->used++;
    r->cursor = static_cast<uint32_t>((c.index + 1) % r->capacity);
}

// The cursor stays put, since the search in choose_slot goes round the whole ring and finds the
// hole anyway.
void empty_slot(RbeSnapRing *r, RbeSnapSlot &s) {
    std::free(s.data);
    s = RbeSnapSlot{};
    if (r->used > 0) r->used--;
}

} // namespace

extern "C" {

RbeSnapRing *rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (depth > RBE_SNAP_RING_MAX_DEPTH) depth = RBE_SNAP_RING_MAX_DEPTH;
    auto *r = static_cast<RbeSnapRing *>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!r) return nullptr;
    // Zeroed memory is a valid empty state: no slot occupied and null data pointers, which free
    // accepts.
    r->slots = static_cast<RbeSnapSlot *>(std::calloc(depth, sizeof(RbeSnapSlot)));
    if (!r->slots) {
        std::free(r);
        return nullptr;
    }
    r->capacity = depth;
    return r;
}

void rbe_snap_ring_destroy(RbeSnapRing *ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

void rbe_snap_ring_clear(RbeSnapRing *ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        std::free(ring->slots[i].data);
        ring->slots[i] = RbeSnapSlot{};
    }
    std::free(ring->scratch.data);
    ring->scratch = RbeSnapSlot{};
    ring->used = ring->cursor = 0;
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing *ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing *ring) { return ring ? ring->used : 0; }

int rbe_snap_ring_has(const RbeSnapRing *ring, uint32_t tick) {
    if (!ring) return 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick == tick) return 1;
    return 0;
}

// The blob must not be one the ring already holds, because the chosen slot's old data is freed
// before the new pointer goes in.
int rbe_snap_ring_store(RbeSnapRing *ring, uint32_t tick, uint8_t *blob, uint64_t size) {
    if (!ring || !blob || size == 0) return 0;
    const Choice c = choose_slot(ring, tick);
    if (c.index < 0) {
        std::free(blob);
        return 0;
    }
    RbeSnapSlot &s = ring->slots[c.index];
    std::free(s.data);
    // The real allocation size is unknown here, so size also serves as the capacity.
    s = RbeSnapSlot{1, tick, blob, size, size};
    took_slot(ring, c);
    return 1;
}

// The pointer lasts only until the slot is replaced, dropped, taken or cleared. A capture that
// displaces it turns the buffer into scratch, which the next fill may overwrite.
const uint8_t *rbe_snap_ring_peek(const RbeSnapRing *ring, uint32_t tick, uint64_t *out_size) {
    if (out_size) *out_size = 0;
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        const RbeSnapSlot &s = ring->slots[i];
        if (!s.occupied || s.tick != tick) continue;
        if (out_size) *out_size = s.size;
        return s.data;
    }
    return nullptr;
}

int rbe_snap_ring_save(RbeSnapRing *ring, uint32_t tick, const RbeSnapCodec *codec) {
    if (!ring || !codec || !codec->save) return 0;
    uint8_t *blob = nullptr;
    uint64_t size = 0;
    // A blob left behind by a failing save is not freed here, so the codec must release it itself.
    if (!codec->save(codec->user, tick, &blob, &size)) return 0;
    if (!blob || size == 0) {
        std::free(blob);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, blob, size);
}

// Fill writes to the scratch, never to a slot, so a failure leaves the stored ticks intact. In a
// full ring of 10 and 20, capturing 30 puts the scratch buffer in 10's slot, and 10's old buffer
// becomes the next scratch.
int rbe_snap_ring_capture(RbeSnapRing *ring, uint32_t tick, RbeSnapFillFn fill, void *user) {
    if (!ring || !fill) return 0;
    RbeSnapSlot &scratch = ring->scratch;
    uint64_t out = 0;
    if (!fill(user, tick, &scratch.data, &scratch.capacity, &out)) {
        // The buffer is kept for the next try, since fill may have grown it before failing.
        scratch.size = 0;
        if (!scratch.data) scratch.capacity = 0;
        return 0;
    }
    if (!scratch.data) {
        scratch.size = scratch.capacity = 0;
        return 0;
    }
    if (out == 0 || out > scratch.capacity) {
        scratch.size = 0;
        return 0;
    }
    const Choice c = choose_slot(ring, tick);
    if (c.index < 0) return 0;
    RbeSnapSlot &s = ring->slots[c.index];
    const RbeSnapSlot displaced = s;
    s = RbeSnapSlot{1, tick, scratch.data, out, scratch.capacity};
    // A free slot has null data, so the scratch becomes null with capacity 0 and the next fill has
    // to allocate.
    scratch = RbeSnapSlot{0, 0, displaced.data, 0, displaced.data ? displaced.capacity : 0};
    took_slot(ring, c);
    return 1;
}

int rbe_snap_ring_load(RbeSnapRing *ring, uint32_t tick, const RbeSnapCodec *codec) {
    if (!ring || !codec || !codec->load) return 0;
    uint64_t size = 0;
    const uint8_t *blob = rbe_snap_ring_peek(ring, tick, &size);
    if (!blob || size == 0) return 0;
    return codec->load(codec->user, tick, blob, size);
}

int rbe_snap_ring_drop_tick(RbeSnapRing *ring, uint32_t tick) {
    if (!ring) return 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick == tick) {
            empty_slot(ring, ring->slots[i]);
            return 1;
        }
    return 0;
}

uint8_t *rbe_snap_ring_take(RbeSnapRing *ring, uint32_t tick, uint64_t *out_size) {
    if (out_size) *out_size = 0;
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        RbeSnapSlot &s = ring->slots[i];
        if (!s.occupied || s.tick != tick) continue;
        uint8_t *blob = s.data;
        if (out_size) *out_size = s.size;
        // Cleared first so that the free in empty_slot does not release the blob being handed out.
        s.data = nullptr;
        empty_slot(ring, s);
        return blob;
    }
    return nullptr;
}

// The tick itself stays: with 10, 20, 30 and tick 20, only 30 goes.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing *ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick > tick) {
            empty_slot(ring, ring->slots[i]);
            dropped++;
        }
    return dropped;
}

// 0 may also be a stored tick; rbe_snap_ring_count tells the two cases apart.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing *ring) {
    if (!ring || ring->used == 0) return 0;
    uint32_t t = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick < t) t = ring->slots[i].tick;
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing *ring) {
    if (!ring || ring->used == 0) return 0;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick > t) t = ring->slots[i].tick;
    return t;
}

} // extern "C"
