// Frame lists without GL: recording, closing into primitives relative to
// the displayed picture, and the rotation around a pending sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framegen/fg_lists.h"

namespace {

// Drives FgLists through recording, rotation, adoption and buffer lookup, with the tests reading
// and writing its fields directly. The Lists fixture starts from fg_lists_init with two 320x240
// display buffers side by side and frees the lists when a test ends. A test records into list cur,
// calls rotate() to close it and then inspects the closed list, so it must note cur first, because
// rotating moves it. The adoption test fills a list from a flat capture instead and manages its
// own FgLists.
struct Lists {
    FgLists l;
    Lists() {
        fg_lists_init(&l);
        l.nbuf = 2;
        l.buf[0] = FgRect{0, 0, 320, 240};
        l.buf[1] = FgRect{320, 0, 320, 240};
    }
    ~Lists() { fg_lists_free(&l); }
    void rotate(FgOpenState st = {}) {
        // The last value is the output scale, read back below as out_scale 2 on the closed list.
        const FgCloseInfo info{0, 0, 0, 2};
        fg_rotate(&l, &info, &st);
    }
};

// Vertices step by (10, 5) from the area's top left corner, so expected positions follow from x1
// and y1: with x1 320, vertex 1 lies at 330, or 10 relative to a picture at x 320. The hash
// differs per record. With key left at 0 the primitive ends up without a source and counts as HUD.
FgRawPrim raw(uint32_t record, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t key = 0) {
    FgRawPrim p{};
    p.record = record;
    p.hash = 0xabc0 + record;
    p.key[0] = key;
    p.area[0] = x1, p.area[1] = y1, p.area[2] = x2, p.area[3] = y2;
    for (int v = 0; v < 3; v++) {
        p.sx[v] = static_cast<float>(x1 + 10 * v);
        p.sy[v] = static_cast<float>(y1 + 5 * v);
        p.scale[v] = 256;
        p.depth[v] = static_cast<float>(100 + v);
        // Sets only the third camera component of each vertex, at indices 2, 5 and 8.
        p.cam[3 * v + 2] = 500;
    }
    return p;
}

TEST(FgLists, StartWithListTwoRecordingAndNoSequence) {
    Lists t;
    EXPECT_EQ(t.l.cur, 2);
    EXPECT_EQ(t.l.newer, 1);
    EXPECT_EQ(t.l.older, 0);
    EXPECT_EQ(t.l.seq.a, -1);
    EXPECT_EQ(t.l.seq.b, -1);
    EXPECT_EQ(t.l.seq.pending, 0);
    EXPECT_EQ(t.l.cur_buf, -1);
    for (const FgList &c : t.l.list) EXPECT_EQ(c.complete, 0);
}

TEST(FgLists, RotationTakesTheLowestListNoOneReads) {
    // The first three values are written to seq before a rotation, the last three are expected
    // after it. The rows build on each other: the closing list becomes newer, the former newer
    // becomes older, and cur goes to the lowest index that neither they nor a pending sequence
    // use.
    struct Step {
        int pending, a, b;
        int cur, newer, older;
    } steps[] = {
        {0, -1, -1, 0, 2, 1}, // 2 closes: 0 is the lowest spare
        {0, -1, -1, 1, 0, 2},
        {1, 2, 0, 3, 1, 0}, // the sequence reads 0 and 2: the spare is 3
        {1, 0, 1, 2, 3, 1}, // 3 closes, 1 is older, 0 in the sequence
        {0, 0, 1, 0, 2, 3}, // a finished sequence holds nothing
    };
    Lists t;
    for (const Step &s : steps) {
        t.l.seq = FgSeqLists{s.pending, s.a, s.b};
        t.rotate();
        EXPECT_EQ(t.l.cur, s.cur);
        EXPECT_EQ(t.l.newer, s.newer);
        EXPECT_EQ(t.l.older, s.older);
    }
}

// Snapshot of the lists taken inside the end_sequence hook, since the rotation changes them again
// before it returns. The index defaults of -1 match no list, so a hook that never ran is noticed.
struct EndProbe {
    FgLists *l;
    int calls = 0;
    int newer_then = -1, older_then = -1;
    uint32_t list0_records_then = 0;
};

TEST(FgLists, ClosingWithNoSpareListEndsThePendingSequenceFirst) {
    Lists t;
    EndProbe probe{&t.l};
    // The lambda captures nothing and reaches the probe through the user pointer.
    t.l.hooks.end_sequence = [](void *u) {
        auto *p = static_cast<EndProbe *>(u);
        p->calls++;
        p->newer_then = p->l->newer;
        p->older_then = p->l->older;
        p->list0_records_then = p->l->list[0].nrec;
    };
    t.l.hooks.user = &probe;
    // List 0 holds a frame the sequence still shows.
    t.l.cur = 0;
    ASSERT_EQ(fg_list_record(&t.l, 9, 0, "abcd", 4), 1);
    // Closing list 3 makes newer 3 and older 2 while the sequence holds 0 and 1, so all four lists
    // are in use. The hook has to run after the indices move but before list 0 is emptied for
    // recording.
    t.l.cur = 3;
    t.l.newer = 2;
    t.l.older = 1;
    t.l.seq = FgSeqLists{1, 0, 1};
    t.rotate();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.newer_then, 3);
    EXPECT_EQ(probe.older_then, 2);
    EXPECT_EQ(probe.list0_records_then, 1u) << "the kept frame is shown before its list is reused";
    EXPECT_EQ(t.l.seq.pending, 0);
    EXPECT_EQ(t.l.cur, 0);
    EXPECT_EQ(t.l.list[0].nrec, 0u);
    // With a spare list the sequence goes on.
    t.l.seq = FgSeqLists{1, 3, 2};
    // List 0 closes now, giving newer 0 and older 3. The sequence reads 3 and 2, so list 1 is free
    // and the hook is not called again.
    t.rotate();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(t.l.cur, 1);
    EXPECT_EQ(t.l.seq.pending, 1);
}

TEST(FgLists, RecordsAreCopiedWithTheirHeaderAndPadding) {
    Lists t;
    const uint8_t payload[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(fg_list_record(&t.l, 13, 0x5, payload, 6), 1);
    ASSERT_EQ(fg_list_record(&t.l, 20, 0, nullptr, 0), 1);
    const FgList &c = t.l.list[t.l.cur];
    ASSERT_EQ(c.nrec, 2u);
    EXPECT_EQ(c.off[0], 0u);
    // 8 header bytes and 6 payload bytes make 14, padded to 16. The header keeps the unpadded size
    // of 6.
    EXPECT_EQ(c.off[1], 16u);
    EXPECT_EQ(c.used, 24u);
    const uint8_t head[16] = {13, 0, 5, 0, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(std::memcmp(c.buf, head, 16), 0);
    // Past the first MiB the buffer doubles and keeps what it held.
    std::vector<uint8_t> big(300000, 0x5a);
    // Each record takes 300008 bytes, so four of them after the first 24 bytes end at 1200056,
    // past 1 MiB but below 2 MiB: one doubling is enough.
    for (int i = 0; i < 4; i++) ASSERT_EQ(fg_list_record(&t.l, 14, 0, big.data(), 300000), 1);
    EXPECT_EQ(c.cap, 2u << 20);
    EXPECT_EQ(std::memcmp(c.buf, head, 16), 0);
    // Record 5 is the last big one, and its last payload byte is read past the 8-byte header. c is
    // a reference, so c.buf is the pointer after the growth.
    EXPECT_EQ(c.buf[c.off[5] + 8 + 299999], 0x5a);
}

TEST(FgLists, AListThatLostDataClosesIncomplete) {
    Lists t;
    t.l.cur_buf = 0;
    ASSERT_EQ(fg_list_record(&t.l, 9, 0, nullptr, 0), 1);
    // This size plus the 8-byte header is exactly 2^32, which wraps to 0 in 32 bits. The record
    // must be refused, and the refusal must mark the list as having lost data.
    EXPECT_EQ(fg_list_record(&t.l, 9, 0, nullptr, 0xfffffff8u), 0);
    const int closing = t.l.cur;
    t.rotate();
    EXPECT_EQ(t.l.list[closing].complete, 0);
    EXPECT_EQ(t.l.partial, 0) << "the next list starts clean";
    ASSERT_EQ(fg_list_record(&t.l, 9, 0, nullptr, 0), 1);
    const int next = t.l.cur;
    t.rotate();
    EXPECT_EQ(t.l.list[next].complete, 1);
    fg_lists_reset(&t.l, nullptr);
    // Reset withdraws even the list that closed complete just above.
    for (const FgList &c : t.l.list) EXPECT_EQ(c.complete, 0);
    EXPECT_EQ(t.l.cur_buf, -1);
}

TEST(FgLists, PrimitivesAreBuiltOnlyWhereThePictureShowsAndRelativeToIt) {
    Lists t;
    t.l.cur_buf = 1; // the picture at x 320
    for (int r = 0; r < 5; r++) ASSERT_EQ(fg_list_record(&t.l, r == 3 ? 13 : 9, 0, nullptr, 0), 1);
    // Corners are inclusive and the picture spans x 320 to 639. Record 0 ends at 319 and record 4
    // starts at 640, so both miss it by one pixel. Record 3 has no raw primitive at all.
    const FgRawPrim raws[] = {
        raw(0, 0, 0, 319, 239),          // in the other buffer
        raw(1, 320, 0, 639, 239, 77),    // the whole picture, keyed
        raw(2, 600, 200, 700, 300),      // overlaps a corner
        raw(4, 640, 0, 700, 100),        // starts right of the picture
    };
    for (const FgRawPrim &p : raws) ASSERT_EQ(fg_list_raw(&t.l, &p), 1);
    const int closing = t.l.cur;
    t.rotate();
    const FgList &c = t.l.list[closing];
    EXPECT_EQ(c.complete, 1);
    EXPECT_EQ(c.display.x, 320);
    EXPECT_EQ(c.out_scale, 2);
    ASSERT_EQ(c.prims.count, 2u);
    // Maps each record to its primitive's index, or -1 for none. The kept primitives are numbered
    // without gaps, so records 1 and 2 get 0 and 1.
    const int32_t expect_index[] = {-1, 0, 1, -1, -1};
    for (int r = 0; r < 5; r++) EXPECT_EQ(c.rec_prim[r], expect_index[r]) << r;

    const FgPrim &p = c.prims.p[0];
    EXPECT_EQ(p.record, 1u);
    const int32_t rel[4] = {0, 0, 319, 239};
    uint32_t words[4];
    std::memcpy(words, rel, sizeof words);
    // Key and view hash the same picture-relative corners. Only the key starts from the
    // primitive's own hash, so view depends on the placement alone.
    EXPECT_EQ(p.key, fg_hash(0xabc1, words, 4));
    EXPECT_EQ(p.view, fg_hash(2166136261u, words, 4));
    EXPECT_FLOAT_EQ(p.rect[2], 319);
    EXPECT_FLOAT_EQ(p.sx[1], 10);
    EXPECT_FLOAT_EQ(p.sy[2], 10);
    EXPECT_FLOAT_EQ(p.cam[8], 500);
    EXPECT_FLOAT_EQ(p.depth[1], 101);
    EXPECT_NE(p.src[0], 0u);
    EXPECT_NE(p.src[0], p.src[1]);
    EXPECT_NE(p.src[1], p.src[2]);
    EXPECT_FALSE(fg_prim_is_hud(&p));
    const FgPrim &q = c.prims.p[1];
    EXPECT_TRUE(fg_prim_is_hud(&q)) << "a triangle without a source is 2D";
    // 600 minus the picture's x of 320.
    EXPECT_FLOAT_EQ(q.rect[0], 280);
    EXPECT_NE(q.view, p.view);
}

TEST(FgLists, ADisplayBufferIsFoundByAPointInside) {
    Lists t;
    // Left and top edges belong to a buffer, right and bottom edges do not: x 319 is in buffer 0,
    // 320 in buffer 1 and 640 in neither.
    struct Case {
        int x, y, buf;
    } cases[] = {{0, 0, 0}, {319, 239, 0}, {320, 0, 1}, {639, 100, 1}, {640, 0, -1}, {100, 240, -1}, {-1, 0, -1}};
    for (const Case &c : cases) EXPECT_EQ(fg_lists_buffer_at(&t.l, c.x, c.y), c.buf) << c.x << "," << c.y;
}

} // namespace

namespace {

TEST(FgListAdopt, TheRenderThreadsCaptureBecomesAClosedListAndBadOffsetsAreRefused) {
    FgLists l;
    fg_lists_init(&l);
    // Two records in the capture layout: op 20 (16 bytes) and op 9 (28 bytes).
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
    // Appends an 8-byte header and a zeroed payload padded to 4 bytes. The two calls give offsets
    // 0 and 24 and 60 bytes in all.
    auto put = [&](uint16_t op, uint32_t bytes) {
        offsets.push_back(static_cast<uint32_t>(data.size()));
        const uint32_t head[2] = {op, bytes};
        data.insert(data.end(), reinterpret_cast<const uint8_t *>(head), reinterpret_cast<const uint8_t *>(head) + 8);
        data.insert(data.end(), (bytes + 3) & ~3u, 0);
    };
    put(20, 16);
    put(9, 28);
    FgRawPrim raw{};
    raw.record = 1;
    raw.area[2] = 1023, raw.area[3] = 511;
    raw.sx[0] = 70, raw.sy[0] = 30;
    const FgRect disp{64, 16, 320, 240};
    const FgCloseInfo info{0, 0, 0, 2};
    // The last three arguments are the valid flag and the indices that become newer and older.
    ASSERT_EQ(fg_list_adopt(&l, 3, data.data(), data.size(), offsets.data(), 2, &raw, 1, &disp, &info, 1, 3, 1), 1);
    const FgList &c = l.list[3];
    EXPECT_EQ(l.newer, 3);
    EXPECT_EQ(l.older, 1);
    EXPECT_EQ(c.nrec, 2u);
    ASSERT_EQ(c.prims.count, 1u);
    EXPECT_EQ(c.rec_prim[0], -1);
    EXPECT_EQ(c.rec_prim[1], 0);
    // The display origin (64, 16) is subtracted: 70 becomes 6 and 30 becomes 14.
    EXPECT_FLOAT_EQ(c.prims.p[0].sx[0], 6);
    EXPECT_FLOAT_EQ(c.prims.p[0].sy[0], 14);
    uint16_t flags;
    const uint8_t *payload;
    uint32_t bytes;
    EXPECT_EQ(fg_list_rec(&c, 1, &flags, &payload, &bytes), 9);
    EXPECT_EQ(bytes, 28u);

    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t bytes;
        int valid;
    } cases[] = {{"an offset past the end", 1000, 28, 1},
                 {"a payload past the end", 24, 400, 1},
                 {"a capture that lost data", 24, 28, 0}};
    for (const Case &k : cases) {
        // Fresh copies keep one case's damage out of the next.
        std::vector<uint8_t> d = data;
        std::vector<uint32_t> o = offsets;
        o[1] = k.offset;
        // The second record starts at byte 24, and its size follows the 4-byte op word.
        std::memcpy(d.data() + 24 + 4, &k.bytes, 4);
        EXPECT_EQ(fg_list_adopt(&l, 2, d.data(), d.size(), o.data(), 2, &raw, 1, &disp, &info, k.valid, 2, 3), 0)
            << k.what;
        EXPECT_EQ(l.list[2].complete, 0) << k.what;
    }
    fg_lists_free(&l);
}

} // namespace
