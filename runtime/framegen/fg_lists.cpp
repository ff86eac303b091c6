// Frame lists: recording, closing into primitives and rotation.
#include "framegen/fg_lists.h"

#include <cstdlib>
#include <cstring>

namespace {

// Collects what a frame draws and turns it into lists that can be matched with one another.
// Records and raw triangles go into the list at cur until fg_rotate closes it, builds its
// primitives, makes it the newer list and opens one that is not in use. fg_list_adopt closes a
// list from arrays handed in by its caller, through the same build_prims. The raw triangles are
// one array shared by all lists, so they must be consumed before open_list clears their count.
// Lost data or failed growth shows up as complete = 0.
constexpr uint32_t kFirstBuf = 1u << 20, kFirstOffsets = 8192, kFirstRaw = 4096;

// Doubles storage until it holds need elements; false leaves it unchanged.
template <typename T> bool grow(T *&p, uint32_t &cap, uint64_t need, uint32_t first) {
    if (need <= cap) return true;
    uint64_t n = cap ? cap : first;
    while (n < need) n *= 2;
    // Capacities are 32 bits: a doubling that reaches 2^32 would be stored as 0, so it is refused.
    if (n > UINT32_MAX) return false;
    // The result goes to q first, because a failed realloc leaves the old block valid and p must
    // keep it.
    void *q = std::realloc(p, n * sizeof(T));
    if (!q) return false;
    p = static_cast<T *>(q);
    cap = static_cast<uint32_t>(n);
    return true;
}

// Only counts are cleared; the storage stays for reuse. With a null state the list keeps the
// opening state of its previous use.
void open_list(FgLists *l, const FgOpenState *state) {
    FgList &c = l->list[l->cur];
    c.used = 0;
    c.nrec = 0;
    c.complete = 0;
    fg_prims_reset(&c.prims);
    if (state) c.open = *state;
    l->nraw = 0;
    l->partial = 0;
}

// Overlap of a draw area (inclusive corners) with the displayed rectangle.
bool area_shows(const int32_t a[4], const FgRect &r) {
    // Area corners are inclusive but the rectangle's far edge is not: with x 0 and w 320, an area
    // starting at 320 misses and one ending at 0 still shows.
    return a[0] < r.x + r.w && a[2] >= r.x && a[1] < r.y + r.h && a[3] >= r.y;
}

// The closed list's primitives: every raw triangle drawn where the picture
// shows, relative to the display origin.
void build_prims(const FgRawPrim *raws, uint32_t nraw, FgList &c) {
    for (uint32_t i = 0; i < c.nrec; i++) c.rec_prim[i] = -1;
    fg_prims_reset(&c.prims);
    const FgRect &r = c.display;
    for (uint32_t i = 0; i < nraw; i++) {
        const FgRawPrim &raw = raws[i];
        if (!area_shows(raw.area, r)) continue;
        const int32_t rel[4] = {raw.area[0] - r.x, raw.area[1] - r.y, raw.area[2] - r.x, raw.area[3] - r.y};
        uint32_t words[4];
        std::memcpy(words, rel, sizeof words);
        FgPrim p{};
        p.record = raw.record;
        // Hashing the area relative to the display makes the key independent of the buffer: rows
        // 240 to 479 in a buffer at y 240 and rows 0 to 239 in one at y 0 both give 0 to 239. The
        // view leaves out the geometry, so it is equal for all triangles with the same relative
        // area.
        p.key = fg_hash(raw.hash, words, 4);
        p.view = fg_hash(FG_HASH_BASIS, words, 4);
        for (int k = 0; k < 4; k++) p.rect[k] = static_cast<float>(rel[k]);
        for (int v = 0; v < 3; v++) {
            p.src[v] = fg_vertex_source(&raw, v);
            p.sx[v] = raw.sx[v] - static_cast<float>(r.x);
            p.sy[v] = raw.sy[v] - static_cast<float>(r.y);
            p.scale[v] = raw.scale[v];
            p.depth[v] = raw.depth[v];
        }
        std::memcpy(p.cam, raw.cam, sizeof p.cam);
        if (!fg_prims_add(&c.prims, &p)) {
            c.complete = 0;
            return;
        }
        // A record with several shown triangles ends up with the last one's index.
        if (raw.record < c.nrec) c.rec_prim[raw.record] = static_cast<int32_t>(c.prims.count - 1);
    }
}

bool in_use(const FgLists *l, int i, bool with_sequence) {
    if (i == l->newer || i == l->older) return true;
    return with_sequence && l->seq.pending && (i == l->seq.a || i == l->seq.b);
}

// Two closed lists and two different sequence lists can block all four, giving -1. Without the
// sequence at most two are blocked, so a list is found.
int lowest_free(const FgLists *l, bool with_sequence) {
    for (int i = 0; i < FG_LISTS; i++)
        if (!in_use(l, i, with_sequence)) return i;
    return -1;
}

} // namespace

// Overwrites the storage pointers without freeing them, so a used record goes through
// fg_lists_free first.
void fg_lists_init(FgLists *l) {
    std::memset(l, 0, sizeof *l);
    l->cur = 2;
    l->newer = 1;
    l->older = 0;
    l->seq = FgSeqLists{0, -1, -1};
    l->cur_buf = -1;
}

void fg_lists_free(FgLists *l) {
    for (FgList &c : l->list) {
        std::free(c.buf);
        std::free(c.off);
        std::free(c.rec_prim);
        fg_prims_free(&c.prims);
    }
    std::free(l->raw);
    // The installed hooks outlive the reset that fg_lists_init does.
    const FgListHooks hooks = l->hooks;
    fg_lists_init(l);
    l->hooks = hooks;
}

void fg_list_open(FgLists *l, const FgOpenState *state) { open_list(l, state); }

int fg_list_record(FgLists *l, uint16_t op, uint16_t flags, const void *payload, uint32_t bytes) {
    FgList &c = l->list[l->cur];
    const uint64_t padded = (static_cast<uint64_t>(bytes) + 3) & ~3ull;
    // Both arrays grow before anything is written, so a failure leaves the earlier records and
    // counts as they were.
    if (!grow(c.buf, c.cap, c.used + 8 + padded, kFirstBuf) || !grow(c.off, c.off_cap, c.nrec + 1ull, kFirstOffsets)) {
        l->partial = 1;
        return 0;
    }
    uint8_t *h = c.buf + c.used;
    std::memcpy(h, &op, 2);
    std::memcpy(h + 2, &flags, 2);
    std::memcpy(h + 4, &bytes, 4);
    if (bytes) std::memcpy(h + 8, payload, bytes);
    // Padding is zeroed: a payload of 5 bytes takes 8, and used advances by 16 with the header.
    std::memset(h + 8 + bytes, 0, padded - bytes);
    c.off[c.nrec++] = c.used;
    c.used += static_cast<uint32_t>(8 + padded);
    return 1;
}

int fg_list_raw(FgLists *l, const FgRawPrim *p) {
    if (!grow(l->raw, l->raw_cap, l->nraw + 1ull, kFirstRaw)) {
        l->partial = 1;
        return 0;
    }
    l->raw[l->nraw++] = *p;
    return 1;
}

int fg_lists_buffer_at(const FgLists *l, int x, int y) {
    for (int i = 0; i < l->nbuf && i < FG_DISPLAY_BUFFERS; i++) {
        const FgRect &r = l->buf[i];
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return i;
    }
    return -1;
}

void fg_rotate(FgLists *l, const FgCloseInfo *info, const FgOpenState *state) {
    FgList &c = l->list[l->cur];
    // Set before build_prims, which can only clear it.
    c.complete = 1;
    c.display = l->cur_buf >= 0 && l->cur_buf < FG_DISPLAY_BUFFERS ? l->buf[l->cur_buf] : FgRect{0, 0, 0, 0};
    c.wide = info ? info->wide : 0;
    c.wide_w = info ? info->wide_w : 0;
    c.wide_off = info ? info->wide_off : 0;
    c.out_scale = info ? info->out_scale : 1;
    if (grow(c.rec_prim, c.rec_prim_cap, c.nrec, kFirstOffsets))
        build_prims(l->raw, l->nraw, c);
    else
        c.complete = 0;
    if (l->partial) c.complete = 0;

    // From cur 2, newer 1, older 0 this gives newer 2 and older 1, which frees list 0 for
    // recording.
    l->older = l->newer;
    l->newer = l->cur;
    int next = lowest_free(l, true);
    if (next < 0) {
        // Every spare list still feeds the pending sequence: end it (the
        // kept real frame is shown) before one of its lists is reused.
        if (l->hooks.end_sequence) l->hooks.end_sequence(l->hooks.user);
        // Cleared here too, since the hook may not be installed.
        l->seq.pending = 0;
        next = lowest_free(l, false);
    }
    l->cur = next;
    open_list(l, state);
}

// Leaves cur, the shared raw array and the partial flag alone. A copy that fails or has bad
// offsets returns before newer and older change.
int fg_list_adopt(FgLists *l, int index, const uint8_t *records, uint64_t used, const uint32_t *offsets,
                  uint32_t count, const FgRawPrim *raw, uint32_t nraw, const FgRect *display, const FgCloseInfo *info,
                  int valid, int newer, int older) {
    if (index < 0 || index >= FG_LISTS) return 0;
    FgList &c = l->list[index];
    c.complete = 0;
    c.used = 0;
    c.nrec = 0;
    fg_prims_reset(&c.prims);
    if (used > UINT32_MAX || !grow(c.buf, c.cap, used, kFirstBuf) || !grow(c.off, c.off_cap, count, kFirstOffsets) ||
        !grow(c.rec_prim, c.rec_prim_cap, count, kFirstOffsets))
        return 0;
    // With nothing to copy, grow succeeds without allocating and the destination may still be
    // null.
    if (used) std::memcpy(c.buf, records, used);
    if (count) std::memcpy(c.off, offsets, count * sizeof(uint32_t));
    c.used = static_cast<uint32_t>(used);
    c.nrec = count;
    // Offsets from outside are checked before anything reads through them.
    for (uint32_t i = 0; i < count; i++) {
        uint32_t bytes;
        // Sums are taken in 64 bits so they cannot wrap. With used 16, a record at offset 8 with 4
        // payload bytes would end at 20 and is refused; nrec 0 then hides all records.
        if (static_cast<uint64_t>(c.off[i]) + 8 > used) return c.nrec = 0, 0;
        std::memcpy(&bytes, c.buf + c.off[i] + 4, 4);
        if (static_cast<uint64_t>(c.off[i]) + 8 + bytes > used) return c.nrec = 0, 0;
    }
    c.display = display ? *display : FgRect{0, 0, 0, 0};
    c.wide = info ? info->wide : 0;
    c.wide_w = info ? info->wide_w : 0;
    c.wide_off = info ? info->wide_off : 0;
    c.out_scale = info ? info->out_scale : 1;
    c.complete = 1;
    build_prims(raw, nraw, c);
    if (!valid) c.complete = 0;
    l->newer = newer;
    l->older = older;
    return c.complete;
}

void fg_lists_reset(FgLists *l, const FgOpenState *state) {
    // The newer and older indices stay, so complete is what tells that their contents no longer
    // count.
    for (FgList &c : l->list) c.complete = 0;
    l->cur_buf = -1;
    l->partial = 0;
    open_list(l, state);
}

// Depends on the key and the slot but not on position, so a keyed triangle that moves keeps its
// sources.
uint32_t fg_vertex_source(const FgRawPrim *p, int v) {
    if ((p->key[0] | p->key[1] | p->key[2]) == 0) return 0;
    // One identity per vertex slot of the keyed triangle, never 0 (which
    // means no source).
    const uint32_t words[4] = {p->key[0], p->key[1], p->key[2], static_cast<uint32_t>(v)};
    const uint32_t h = fg_hash(FG_HASH_BASIS, words, 4);
    return h ? h : 1;
}
