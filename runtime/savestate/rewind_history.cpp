// The rewind history's records. An undo record, little-endian:
//   u32 magic "RWDL", u32 block size, u64 container length, u32 count,
//   u32 zero, then count blocks of the older container (each block size
//   bytes, the container's last block shorter), then count u32 block
//   indices, ascending.
// Any other record is a whole raw container.
#include "savestate/rewind_history.h"

#include <cstdlib>
#include <cstring>

#include "savestate/savestate_container.h"
#include "savestate/snap_ring.h"

namespace {

constexpr uint32_t kUndoMagic = 0x4C445752u; // "RWDL"
constexpr size_t kHead = 24;
// Small enough that a frame's scattered stores leave most of RAM alone,
// large enough that comparing costs little per byte.
constexpr uint32_t kBlock = 1024;

uint32_t rd32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t rd64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void wr32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void wr64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

bool is_undo(const uint8_t *r, size_t n) { return n >= kHead && rd32(r) == kUndoMagic; }

// Kept between captures so that a capture allocates only its record: the
// raw stream with its scratch, and the changed blocks' index.
struct HistoryState {
    BootStateRawStream stream{};
    uint32_t *index = nullptr;
    size_t index_cap = 0;
};
HistoryState s_hist;

// One capture written over the newest container: the blocks it changes go
// into the record first, as they were.
struct Over {
    uint8_t *base = nullptr; // the newest container, becoming the new one
    size_t len = 0, off = 0;
    uint8_t *rec = nullptr; // the record being built: head, blocks
    size_t rec_len = 0;
    uint32_t count = 0;
    int64_t last_kept = -1; // the block kept last (blocks come in order)
    bool began = false;
};

size_t block_bytes(size_t len, uint32_t b) {
    const size_t at = size_t(b) * kBlock;
    return len - at < kBlock ? len - at : kBlock;
}

int over_begin(void *user, uint64_t total) {
    Over &o = *static_cast<Over *>(user);
    if (total != o.len) return 0;
    const size_t blocks = (o.len + kBlock - 1) / kBlock;
    if (s_hist.index_cap < blocks) {
        void *p = std::realloc(s_hist.index, blocks * sizeof(uint32_t));
        if (!p) return 0;
        s_hist.index = static_cast<uint32_t *>(p);
        s_hist.index_cap = blocks;
    }
    // At most every block changes; the pages never written are never
    // touched, and the record is trimmed to its bytes at the end.
    o.rec = static_cast<uint8_t *>(std::malloc(kHead + o.len + blocks * sizeof(uint32_t)));
    if (!o.rec) return 0;
    o.rec_len = kHead;
    o.began = true;
    return 1;
}

int over_put(void *user, const uint8_t *data, size_t n) {
    Over &o = *static_cast<Over *>(user);
    if (n > o.len - o.off) return 0;
    while (n) {
        const uint32_t b = static_cast<uint32_t>(o.off / kBlock);
        const size_t end = size_t(b) * kBlock + block_bytes(o.len, b);
        const size_t k = end - o.off < n ? end - o.off : n;
        if (o.last_kept != b && std::memcmp(o.base + o.off, data, k) != 0) {
            // The bytes of this block before off matched: the block is
            // still the older container's.
            const size_t bn = block_bytes(o.len, b);
            std::memcpy(o.rec + o.rec_len, o.base + size_t(b) * kBlock, bn);
            o.rec_len += bn;
            s_hist.index[o.count++] = b;
            o.last_kept = b;
        }
        if (o.last_kept == b) std::memcpy(o.base + o.off, data, k);
        o.off += k;
        data += k;
        n -= k;
    }
    return 1;
}

// Puts count blocks (their bytes one after another, their indices as
// little-endian u32) back into a container of len bytes.
bool apply_blocks(uint8_t *to, size_t len, const uint8_t *blocks, const uint8_t *index, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t b = rd32(index + 4 * i);
        if (size_t(b) * kBlock >= len) return false;
        const size_t bn = block_bytes(len, b);
        std::memcpy(to + size_t(b) * kBlock, blocks, bn);
        blocks += bn;
    }
    return true;
}

// The newer container in *buf (len bytes) becomes the older one of
// record r; a damaged record changes nothing.
bool apply_record(uint8_t **buf, size_t *len, const uint8_t *r, size_t n) {
    if (!is_undo(r, n)) {
        if (n != *len) {
            void *p = std::realloc(*buf, n);
            if (!p) return false;
            *buf = static_cast<uint8_t *>(p);
            *len = n;
        }
        std::memcpy(*buf, r, n);
        return true;
    }
    if (rd32(r + 4) != kBlock || rd64(r + 8) != *len) return false;
    const uint32_t count = rd32(r + 16);
    const size_t blocks = (*len + kBlock - 1) / kBlock;
    if (count > blocks || n < kHead + size_t(count) * 4) return false;
    const size_t data = n - kHead - size_t(count) * 4;
    const uint8_t *index = r + kHead + data;
    uint64_t want = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t b = rd32(index + 4 * i);
        if (b >= blocks || (i && b <= rd32(index + 4 * (i - 1)))) return false;
        want += block_bytes(*len, b);
    }
    return want == data && apply_blocks(*buf, *len, r + kHead, index, count);
}

// The occupied tick just below `below`; false when there is none.
bool next_older(const RbeSnapRing *r, uint32_t below, uint32_t *out) {
    bool found = false;
    for (uint32_t i = 0; i < r->capacity; i++) {
        const RbeSnapSlot &s = r->slots[i];
        if (!s.occupied || s.tick >= below) continue;
        if (!found || s.tick > *out) *out = s.tick;
        found = true;
    }
    return found;
}

int store_whole(RbeSnapRing *ring, uint32_t tick, CPUState *ctx, uint32_t bios, uint32_t entry) {
    uint8_t *buf = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(ctx, bios, entry, &buf, &len) || !buf || len == 0) {
        std::free(buf);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, buf, len);
}

} // namespace

extern "C" {

int rewind_history_capture(RbeSnapRing *ring, uint32_t tick, CPUState *ctx, uint32_t bios, uint32_t entry) {
    if (!ring || !ctx) return 0;
    if (rbe_snap_ring_count(ring) == 0) return store_whole(ring, tick, ctx, bios, entry);
    const uint32_t newest = rbe_snap_ring_newest_tick(ring);
    if (tick < newest) return 0;
    uint64_t size = 0;
    uint8_t *base = rbe_snap_ring_take(ring, newest, &size);
    if (!base || is_undo(base, size_t(size))) {
        // The newest is always whole; anything else is put back untouched.
        if (base) rbe_snap_ring_store(ring, newest, base, size);
        return 0;
    }
    Over o;
    o.base = base;
    o.len = size_t(size);
    s_hist.stream.user = &o;
    s_hist.stream.begin = over_begin;
    s_hist.stream.put = over_put;
    const int ok = boot_state_save_raw_stream(ctx, bios, entry, &s_hist.stream) && o.off == o.len;
    if (!ok) {
        // Whatever was written over goes back from the record.
        if (o.began) apply_blocks(base, o.len, o.rec + kHead, reinterpret_cast<const uint8_t *>(s_hist.index), o.count);
        std::free(o.rec);
        rbe_snap_ring_store(ring, newest, base, size);
        // A container of another size: the older one stays whole.
        if (!o.began) return store_whole(ring, tick, ctx, bios, entry);
        return 0;
    }
    if (tick == newest) {
        std::free(o.rec);
        return rbe_snap_ring_store(ring, tick, base, size);
    }
    wr32(o.rec, kUndoMagic);
    wr32(o.rec + 4, kBlock);
    wr64(o.rec + 8, o.len);
    wr32(o.rec + 16, o.count);
    wr32(o.rec + 20, 0);
    std::memcpy(o.rec + o.rec_len, s_hist.index, size_t(o.count) * 4);
    o.rec_len += size_t(o.count) * 4;
    uint8_t *rec = o.rec;
    if (void *fit = std::realloc(rec, o.rec_len)) rec = static_cast<uint8_t *>(fit);
    rbe_snap_ring_store(ring, newest, rec, o.rec_len);
    return rbe_snap_ring_store(ring, tick, base, size);
}

int rewind_history_snapshot(const RbeSnapRing *ring, uint32_t tick, uint8_t **out_data, size_t *out_len) {
    if (!out_data || !out_len) return 0;
    *out_data = nullptr;
    *out_len = 0;
    if (!ring || !rbe_snap_ring_has(ring, tick)) return 0;
    const uint32_t newest = rbe_snap_ring_newest_tick(ring);
    uint64_t size = 0;
    const uint8_t *whole = rbe_snap_ring_peek(ring, newest, &size);
    if (!whole || size == 0 || is_undo(whole, size_t(size))) return 0;
    size_t len = size_t(size);
    auto *buf = static_cast<uint8_t *>(std::malloc(len));
    if (!buf) return 0;
    std::memcpy(buf, whole, len);
    uint32_t at = newest;
    while (at != tick) {
        if (!next_older(ring, at, &at)) break;
        const uint8_t *r = rbe_snap_ring_peek(ring, at, &size);
        if (!r || !apply_record(&buf, &len, r, size_t(size))) {
            std::free(buf);
            return 0;
        }
    }
    if (at != tick) {
        std::free(buf);
        return 0;
    }
    *out_data = buf;
    *out_len = len;
    return 1;
}

void rewind_history_keep_loaded(RbeSnapRing *ring, uint32_t tick, uint8_t *data, size_t len) {
    if (!ring) {
        std::free(data);
        return;
    }
    rbe_snap_ring_drop_after(ring, tick);
    // The older records lean on this one: without it none can be rebuilt.
    if (!rbe_snap_ring_store(ring, tick, data, len)) rbe_snap_ring_clear(ring);
}

void rewind_history_release(void) {
    std::free(s_hist.stream.scratch);
    std::free(s_hist.index);
    s_hist = HistoryState{};
}

} // extern "C"
