// The snapshot ring: slot choice, eviction of the smallest tick, the drop
// operations, ownership of blobs (LeakSanitizer sees any blob the ring
// loses), the codec paths and the buffer-recycling capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "savestate/snap_ring.h"

namespace {

// A blob of n bytes whose first byte names its tick.
uint8_t *make_blob(uint32_t tick, size_t n = 16) {
    auto *b = static_cast<uint8_t *>(std::malloc(n));
    std::memset(b, 0, n);
    b[0] = static_cast<uint8_t>(tick);
    return b;
}

struct RingDeleter {
    void operator()(RbeSnapRing *r) const { rbe_snap_ring_destroy(r); }
};
using Ring = std::unique_ptr<RbeSnapRing, RingDeleter>;

std::vector<uint32_t> ticks_of(const RbeSnapRing *r) {
    std::vector<uint32_t> out;
    for (uint32_t t = 0; t < 300; t++)
        if (rbe_snap_ring_has(r, t)) out.push_back(t);
    return out;
}

TEST(SnapRing, DepthZeroMeansFortyAndIsCappedAt512) {
    const struct {
        uint32_t asked, got;
    } cases[] = {{0, 40}, {1, 1}, {50, 50}, {512, 512}, {513, 512}, {1000, 512}};
    for (const auto &c : cases) {
        Ring r(rbe_snap_ring_create(c.asked));
        ASSERT_TRUE(r);
        EXPECT_EQ(rbe_snap_ring_depth(r.get()), c.got) << c.asked;
        EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
        EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 0u);
        EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 0u);
    }
}

TEST(SnapRing, AFullRingEvictsTheSmallestTickAndAReusedTickReplacesItsBlob) {
    Ring r(rbe_snap_ring_create(40));
    for (uint32_t t = 1; t <= 41; t++) ASSERT_EQ(rbe_snap_ring_store(r.get(), t, make_blob(t), 16), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 1));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 41u);
    // Tick 41 took tick 1's slot (index 0), so the cursor moved to 1.
    EXPECT_EQ(r->slots[0].tick, 41u);
    EXPECT_EQ(r->cursor, 1u);

    ASSERT_EQ(rbe_snap_ring_store(r.get(), 20, make_blob(200, 32), 32), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
    EXPECT_EQ(r->cursor, 1u) << "a replaced tick leaves the cursor";
    uint64_t n = 0;
    const uint8_t *b = rbe_snap_ring_peek(r.get(), 20, &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(b[0], 200);
    EXPECT_EQ(rbe_snap_ring_peek(r.get(), 1, &n), nullptr);
    EXPECT_EQ(n, 0u);

    // Ticks compare unsigned: 0xFFFFFFF0 is the newest, not the oldest.
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 0xFFFFFFF0u, make_blob(9), 16), 1);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 2));
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 0xFFFFFFF0u);
}

TEST(SnapRing, FreeSlotsAreSearchedFromTheCursorAndEqualSmallestTicksEvictTheLast) {
    Ring r(rbe_snap_ring_create(4));
    for (uint32_t t : {10u, 11u, 12u, 13u}) rbe_snap_ring_store(r.get(), t, make_blob(t), 16);
    ASSERT_EQ(rbe_snap_ring_drop_tick(r.get(), 11), 1);
    ASSERT_EQ(rbe_snap_ring_drop_tick(r.get(), 11), 0);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 3u);
    // The cursor wrapped to 0 after the fourth store; the free slot is 1.
    rbe_snap_ring_store(r.get(), 5, make_blob(5), 16);
    EXPECT_EQ(r->slots[1].tick, 5u);
    EXPECT_EQ(r->cursor, 2u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 5u);

    // Two slots with tick 0 is impossible through store, so set up the tie
    // by hand: the later index loses.
    Ring t(rbe_snap_ring_create(3));
    for (uint32_t i = 0; i < 3; i++) t->slots[i] = RbeSnapSlot{1, i == 1 ? 9u : 3u, make_blob(i), 16, 16};
    t->used = 3;
    rbe_snap_ring_store(t.get(), 50, make_blob(50), 16);
    EXPECT_EQ(t->slots[2].tick, 50u);
    EXPECT_EQ(t->slots[0].tick, 3u);
    EXPECT_EQ(t->cursor, 0u);
}

TEST(SnapRing, DropAfterFreesTheNewerBlobsOnlyAndClearKeepsTheCapacity) {
    Ring r(rbe_snap_ring_create(8));
    for (uint32_t t : {5u, 10u, 15u, 20u}) rbe_snap_ring_store(r.get(), t, make_blob(t), 16);
    EXPECT_EQ(rbe_snap_ring_drop_after(r.get(), 10), 2u);
    EXPECT_EQ(ticks_of(r.get()), (std::vector<uint32_t>{5, 10}));
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 2u);
    EXPECT_EQ(rbe_snap_ring_drop_after(r.get(), 10), 0u);

    rbe_snap_ring_clear(r.get());
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
    EXPECT_EQ(rbe_snap_ring_depth(r.get()), 8u);
    EXPECT_EQ(r->cursor, 0u);
    EXPECT_TRUE(ticks_of(r.get()).empty());
}

TEST(SnapRing, TakeHandsTheBlobOverAndEmptiesItsSlot) {
    Ring r(rbe_snap_ring_create(4));
    for (uint32_t t : {5u, 10u}) rbe_snap_ring_store(r.get(), t, make_blob(t), 16 + t);
    uint64_t n = 1;
    EXPECT_EQ(rbe_snap_ring_take(r.get(), 7, &n), nullptr);
    EXPECT_EQ(n, 0u);
    uint8_t *b = rbe_snap_ring_take(r.get(), 10, &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(n, 26u);
    std::free(b); // the caller's now: the ring must not free it again
    EXPECT_EQ(ticks_of(r.get()), (std::vector<uint32_t>{5}));
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 1u);
    EXPECT_EQ(rbe_snap_ring_take(nullptr, 5, &n), nullptr);
}

TEST(SnapRing, StoreOwnsEveryValidBlobAndLeavesAnInvalidOneWithTheCaller) {
    Ring empty_slots(rbe_snap_ring_create(2));
    // A null blob or size 0: nothing taken, the caller still frees it.
    uint8_t *kept = make_blob(1);
    EXPECT_EQ(rbe_snap_ring_store(empty_slots.get(), 1, kept, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(empty_slots.get(), 1, nullptr, 16), 0);
    EXPECT_EQ(rbe_snap_ring_count(empty_slots.get()), 0u);
    std::free(kept);

    // A ring with no slots cannot store, but the blob is its to free.
    Ring none(rbe_snap_ring_create(1));
    none->capacity = 0;
    EXPECT_EQ(rbe_snap_ring_store(none.get(), 1, make_blob(1), 16), 0);
    none->capacity = 1;

    // Every function takes a null ring.
    uint64_t n = 7;
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, nullptr, 0), 0);
    EXPECT_EQ(rbe_snap_ring_peek(nullptr, 1, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_drop_after(nullptr, 0), 0u);
    EXPECT_EQ(rbe_snap_ring_capture(nullptr, 1, nullptr, nullptr), 0);
    rbe_snap_ring_clear(nullptr);
    rbe_snap_ring_destroy(nullptr);
}

struct CodecLog {
    int saves = 0, loads = 0;
    uint32_t last_tick = 0;
    uint64_t last_size = 0;
    bool fail = false, empty = false;
};

int codec_save(void *u, uint32_t tick, uint8_t **out, uint64_t *size) {
    auto *log = static_cast<CodecLog *>(u);
    log->saves++;
    if (log->fail) return 0;
    *out = log->empty ? nullptr : make_blob(tick, 24);
    *size = log->empty ? 0 : 24;
    return 1;
}
int codec_load(void *u, uint32_t tick, const uint8_t *blob, uint64_t size) {
    auto *log = static_cast<CodecLog *>(u);
    log->loads++;
    log->last_tick = tick;
    log->last_size = size;
    return blob[0] == static_cast<uint8_t>(tick) ? 7 : -1;
}

TEST(SnapRing, SaveAndLoadGoThroughTheCodec) {
    Ring r(rbe_snap_ring_create(4));
    CodecLog log;
    const RbeSnapCodec codec{&log, codec_save, codec_load};
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 3, &codec), 1);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 3, &codec), 7);
    EXPECT_EQ(log.last_tick, 3u);
    EXPECT_EQ(log.last_size, 24u);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 4, &codec), 0) << "absent tick";
    EXPECT_EQ(log.loads, 1);

    log.fail = true;
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 4, &codec), 0);
    log.fail = false;
    log.empty = true;
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 4, &codec), 0);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 1u);
    const RbeSnapCodec no_load{&log, codec_save, nullptr};
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 3, &no_load), 0);
}

// Fills the state of a tick into the recycled buffer, growing it when
// asked for more than it holds; `lie` reports more bytes than there are.
struct Filler {
    uint64_t bytes = 64;
    bool fail = false, lie = false, drop_buffer = false;
    int grows = 0;
};
int fill(void *u, uint32_t tick, uint8_t **buf, uint64_t *cap, uint64_t *out) {
    auto *f = static_cast<Filler *>(u);
    if (f->fail) return 0;
    if (f->drop_buffer) {
        std::free(*buf);
        *buf = nullptr;
        *out = f->bytes;
        return 1;
    }
    if (*cap < f->bytes) {
        *buf = static_cast<uint8_t *>(std::realloc(*buf, f->bytes));
        *cap = f->bytes;
        f->grows++;
    }
    std::memset(*buf, int(tick & 0xFF), f->bytes);
    *out = f->lie ? *cap + 1 : f->bytes;
    return 1;
}

TEST(SnapRing, CaptureRecyclesTheDisplacedBufferAndAFailedFillKeepsIt) {
    Ring r(rbe_snap_ring_create(2));
    Filler f;
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 1, fill, &f), 1);
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 2, fill, &f), 1);
    EXPECT_EQ(f.grows, 2) << "both slots were empty: each capture needed a new buffer";
    EXPECT_EQ(r->scratch.data, nullptr);
    // The third evicts tick 1; its buffer becomes the scratch for the next.
    const uint8_t *tick1 = rbe_snap_ring_peek(r.get(), 1, nullptr);
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 3, fill, &f), 1);
    EXPECT_EQ(f.grows, 3);
    EXPECT_EQ(r->scratch.data, tick1);
    EXPECT_EQ(r->scratch.capacity, 64u);
    EXPECT_EQ(r->scratch.size, 0u);
    EXPECT_EQ(r->scratch.occupied, 0u);
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 4, fill, &f), 1);
    EXPECT_EQ(f.grows, 3) << "the recycled buffer was big enough";
    EXPECT_EQ(rbe_snap_ring_peek(r.get(), 4, nullptr), tick1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 2u);

    // A fill that claims more than the buffer holds stores nothing and the
    // buffer stays for the next attempt; so does a failing fill.
    const uint8_t *spare = r->scratch.data;
    ASSERT_NE(spare, nullptr);
    f.lie = true;
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 5, fill, &f), 0);
    f.lie = false;
    f.fail = true;
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 5, fill, &f), 0);
    EXPECT_EQ(r->scratch.data, spare);
    EXPECT_EQ(r->scratch.capacity, 64u);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 5));
    // A fill that lets go of the buffer leaves an empty scratch.
    f.fail = false;
    f.drop_buffer = true;
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 5, fill, &f), 0);
    EXPECT_EQ(r->scratch.capacity, 0u);
    f.drop_buffer = false;
    EXPECT_EQ(rbe_snap_ring_capture(r.get(), 5, fill, &f), 1);
    uint64_t n = 0;
    EXPECT_EQ(rbe_snap_ring_peek(r.get(), 5, &n)[0], 5);
    EXPECT_EQ(n, 64u);
    // Clear frees the scratch as well (LeakSanitizer would tell).
    rbe_snap_ring_clear(r.get());
    EXPECT_EQ(r->scratch.data, nullptr);
}

} // namespace
