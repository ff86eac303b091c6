// Upload tracking of config.yaml packs on a fixture VRAM: coalescing,
// eviction of the oldest capture, invalidation with its wrap, splits and
// palette rows, the revision, copies with and without conversion, and the
// tracking carried to a reloaded pack.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "duck_pack_tracking_fixture.h"

// The replacements below pair malloc with free, which the compiler cannot
// see through where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts allocations while armed, to show that an invalidation which
// touches nothing allocates nothing.
namespace {
// Both counters are atomic because operator new is global: while armed it counts allocations from
// whichever thread makes them, not just the test's own.
std::atomic<bool> s_counting{false};
std::atomic<int> s_allocations{0};
} // namespace

// A request for 0 bytes asks malloc for 1, since malloc(0) may return null and that would be
// thrown as bad_alloc.
void *operator new(size_t size) {
    if (s_counting) s_allocations++;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The array forms forward to the single-object forms, so an array allocation is counted once.
void *operator new[](size_t size) { return ::operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (s_counting) s_allocations++;
    return std::malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &t) noexcept { return ::operator new(size, t); }
// Every form of delete ends in free to match the malloc above; frees are not counted.
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

using namespace ducktest;

namespace {

using Tracking = TrackedPack;

// Keeps the order of p->uploads, so a comparison with same() also checks which capture is older
// and the order in which split pieces are stored.
std::vector<duck::Rect> upload_rects(const DuckTexturePack *p) {
    std::vector<duck::Rect> out;
    for (const duck::Upload &u : p->uploads) out.push_back(u.rect);
    return out;
}

// Compares position by position; the same rectangles in another order do not count as equal.
bool same(const std::vector<duck::Rect> &a, const std::vector<duck::Rect> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h) return false;
    return true;
}

TEST_F(Tracking, NeighbouringUploadsCoalesceWithinTheConfiguredWidthAndHeight) {
    DuckTexturePack *p = open("MaxVRAMWriteCoalesceWidth: 64\n");
    EXPECT_EQ(upload(p, 100, 10, 32, 16), 1);
    // Starts at column 132 = 100 + 32 with the same rows, so it touches the right edge of the
    // first upload and the two become one 64-word capture.
    EXPECT_EQ(upload(p, 132, 10, 32, 16), 1);
    ASSERT_EQ(p->uploads.size(), 1u);
    EXPECT_TRUE(same(upload_rects(p), {{100, 10, 64, 16}}));
    // The joined capture must hash like a single upload of the whole 64 x 16 area, not like either
    // half.
    EXPECT_EQ(p->uploads[0].source->hash, xxh_words(area(100, 10, 64, 16)));
    EXPECT_EQ(p->sources.size(), 1u);
    // A snapshot costs two bytes per VRAM word, here 2 * 64 * 16 = 2048, so the halves must not be
    // charged on top of the joined copy.
    EXPECT_EQ(p->snapshot_bytes, 2u * 64 * 16);
    EXPECT_EQ(upload(p, 100, 26, 64, 16), 1); // no vertical limit set
    EXPECT_EQ(p->uploads.size(), 2u);

    DuckTexturePack *q = open("MaxVRAMWriteCoalesceHeight: 16\n");
    upload(q, 100, 10, 64, 16);
    upload(q, 100, 26, 64, 16);
    // The joined rectangle is 32 rows high under a setting of 16, so the setting does not cap the
    // height of the result.
    EXPECT_TRUE(same(upload_rects(q), {{100, 10, 64, 32}}));
    // A capture a draw has sampled keeps its hash: nothing joins it.
    q->uploads.back().source->used = true;
    // Row 42 = 10 + 32 directly follows the joined capture, so only the used flag keeps this
    // upload apart.
    upload(q, 100, 42, 64, 16);
    EXPECT_EQ(q->uploads.size(), 2u);

    // The width is left unset too, so even uploads that touch side by side stay two captures with
    // a source each.
    DuckTexturePack *d = open("MaxVRAMWriteCoalesceHeight: 0\n");
    upload(d, 0, 0, 32, 16);
    upload(d, 32, 0, 32, 16);
    EXPECT_EQ(d->uploads.size(), 2u);
    EXPECT_EQ(d->sources.size(), 2u);
}

TEST_F(Tracking, RefusedUploadsStillInvalidateTheirRectangle) {
    DuckTexturePack *p = open();
    upload(p, 0, 0, 16, 16);
    // 1020 + 8 = 1028 runs four words past column 1023, so columns 0 to 3 are written too and the
    // capture at (0, 0) is lost, although the upload itself is refused.
    EXPECT_EQ(upload(p, 1020, 0, 8, 4), 0); // crosses the right edge: wraps onto the first
    EXPECT_TRUE(p->uploads.empty());
    EXPECT_EQ(upload(p, 0, 0, 0, 4), 0);

    // With a budget of 0 MB even a snapshot of 4 x 4 words is refused, and last_error says why.
    DuckTexturePack *small = open("MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(upload(small, 0, 0, 4, 4), 0);
    EXPECT_EQ(small->last_error, "upload snapshot exceeds bounded authoring budget");
}

TEST_F(Tracking, The8193rdSourceEvictsTheOldestWithItsUploads) {
    DuckTexturePack *p = open();
    // Each upload is one word at its own place: indices 0 to 8191 fill rows 0 to 7, and index 8192
    // lands at (0, 8). None overwrites another, so only the limit on sources can remove one.
    for (int i = 0; i < 8193; i++) ASSERT_EQ(upload(p, i % 1024, i / 1024, 1, 1), 1) << i;
    EXPECT_EQ(p->sources.size(), 8192u);
    EXPECT_EQ(p->uploads.size(), 8192u);
    // The capture at x = 0 was the first in, so after its eviction the front is the one at x = 1,
    // in sources and uploads alike.
    EXPECT_EQ(p->sources.front()->rect.x, 1);
    EXPECT_EQ(p->uploads.front().rect.x, 1);
    // The evicted snapshot's two bytes must be given back, or the total would read 2 * 8193.
    EXPECT_EQ(p->snapshot_bytes, 2u * 8192);
}

TEST_F(Tracking, AWriteAcrossTheEdgesIsCutIntoFourPieces) {
    DuckTexturePack *p = open();
    // One word inside each piece of (1000, 500) 50 x 20, and words just outside.
    const int inside[][2] = {{1000, 500}, {1023, 511}, {0, 500}, {25, 511}, {1000, 0}, {1023, 7}, {0, 0}, {25, 7}};
    const int outside[][2] = {{999, 500}, {26, 500}, {1000, 8}, {26, 0}, {0, 8}, {500, 300}};
    for (auto &c : inside) upload(p, c[0], c[1], 1, 1);
    for (auto &c : outside) upload(p, c[0], c[1], 1, 1);
    const uint64_t before = duck_texture_pack_revision(p);
    // 1000 + 50 = 1050 covers columns 1000 to 1023 and 0 to 25; 500 + 20 = 520 covers rows 500 to
    // 511 and 0 to 7. The points in inside and outside sit on either side of those limits.
    duck_texture_pack_invalidate(p, 1000, 500, 50, 20);
    // One invalidation raises the revision once, however many pieces it was cut into.
    EXPECT_EQ(duck_texture_pack_revision(p), before + 1);
    std::vector<duck::Rect> left;
    for (auto &c : outside) left.push_back({c[0], c[1], 1, 1});
    EXPECT_TRUE(same(upload_rects(p), left));
    EXPECT_EQ(p->sources.size(), left.size()); // the overwritten captures were retired
}

TEST_F(Tracking, SplitsLeaveTheRemaindersOnTheFirstCapture) {
    DuckTexturePack *none = open();
    // Without a split setting, a write of 8 x 8 words in the middle costs the whole 64 x 64
    // capture.
    upload(none, 0, 0, 64, 64);
    duck_texture_pack_invalidate(none, 16, 16, 8, 8);
    EXPECT_TRUE(none->uploads.empty());

    DuckTexturePack *p = open("MaxVRAMWriteSplits: 1\n");
    upload(p, 0, 0, 64, 64);
    const duck::Source *first = p->uploads[0].source.get();
    duck_texture_pack_invalidate(p, 16, 16, 8, 8);
    // The hole at (16, 16) leaves full-width bands above and below, then the strips left and right
    // of it. The lower band starts at 16 + 8 = 24 and has 64 - 24 = 40 rows; the right strip is 40
    // words wide for the same reason.
    EXPECT_TRUE(same(upload_rects(p), {{0, 0, 64, 16}, {0, 24, 64, 40}, {0, 16, 16, 8}, {24, 16, 40, 8}}));
    // All the pieces share the source of the original upload, whose hash describes the full 64 x
    // 64 words, and each carries the split count that the limit is checked against.
    for (const duck::Upload &u : p->uploads) {
        EXPECT_EQ(u.splits, 1u);
        EXPECT_EQ(u.source.get(), first);
    }
    // Word (0, 0) lies only in the upper band. That piece has already used its one split, so it is
    // dropped instead of cut again.
    duck_texture_pack_invalidate(p, 0, 0, 1, 1);
    EXPECT_TRUE(same(upload_rects(p), {{0, 24, 64, 40}, {0, 16, 16, 8}, {24, 16, 40, 8}}));
    // Covered completely: gone even with splits left.
    DuckTexturePack *c = open("MaxVRAMWriteSplits: 4\n");
    upload(c, 8, 8, 8, 8);
    duck_texture_pack_invalidate(c, 0, 0, 32, 32);
    EXPECT_TRUE(c->uploads.empty());
}

TEST_F(Tracking, APaletteRowWriteDropsThePageSourceThatUsedIt) {
    DuckTexturePack *p = open("DumpTexturePages: true\n");
    HdTextureDrawQuery q = draw(128, 0, 0, 0, 0, 15, 15, 32, 480);
    // Dumping the draw is what creates the page source that the invalidations below act on.
    ASSERT_GE(duck_texture_pack_dump_draw(p, &q, 0, nullptr, 0), 0);
    ASSERT_EQ(p->page_sources.size(), 1u);
    duck_texture_pack_invalidate(p, 48, 480, 1, 1); // past the 16 palette words
    EXPECT_EQ(p->page_sources.size(), 1u);
    // The palette takes words 32 to 47 of row 480, so 47 is its last. The write lies outside the
    // page's own texels and still drops the page source, along with its entry in sources.
    duck_texture_pack_invalidate(p, 47, 480, 1, 1);
    EXPECT_TRUE(p->page_sources.empty());
    EXPECT_TRUE(p->sources.empty());
}

TEST_F(Tracking, OversizeWritesResetAndUntouchedWritesKeepTheRevision) {
    DuckTexturePack *p = open();
    upload(p, 0, 0, 16, 16);
    const uint64_t r = duck_texture_pack_revision(p);
    duck_texture_pack_invalidate(p, 512, 256, 16, 16);
    EXPECT_EQ(duck_texture_pack_revision(p), r);
    EXPECT_EQ(p->uploads.size(), 1u);
    // 1025 is one word wider than VRAM. Instead of wrapping, such a write drops all tracking, and
    // the revision moves once.
    duck_texture_pack_invalidate(p, 0, 0, 1025, 1);
    EXPECT_EQ(duck_texture_pack_revision(p), r + 1);
    EXPECT_TRUE(p->uploads.empty());
    EXPECT_TRUE(p->sources.empty());
    upload(p, 0, 0, 16, 16);
    // The same rule for height: 513 rows is one more than VRAM has. The upload before it is needed
    // because the first reset left nothing to drop.
    duck_texture_pack_invalidate(p, 0, 0, 1, 513);
    EXPECT_TRUE(p->uploads.empty());
}

TEST_F(Tracking, AnInvalidationThatTouchesNothingAllocatesNothing) {
    DuckTexturePack *p = open();
    // The grid is 32 columns of 16 words, so the captures stay within columns 0 to 511 and rows 0
    // to 255, clear of the writes at column 600 and row 400 below.
    for (int i = 0; i < 1000; i++) upload(p, (i % 32) * 16, (i / 32) * 8, 16, 8);
    HdTextureDrawQuery q = draw(0, 0, 2, 0, 0, 15, 7);
    size_t count = 0;
    // Runs before counting starts, so whatever a match allocates stays out of the figure.
    duck_texture_pack_match_parts(p, &q, 0, nullptr, 0, &count);
    s_allocations = 0;
    s_counting = true;
    for (int i = 0; i < 100; i++) duck_texture_pack_invalidate(p, 600 + i, 400, 8, 8);
    // Disarmed before the checks, so that nothing they allocate is counted.
    s_counting = false;
    EXPECT_EQ(s_allocations.load(), 0);
    EXPECT_EQ(p->uploads.size(), 1000u);
}

TEST_F(Tracking, CopiesInvalidateOrRecaptureTheDestination) {
    DuckTexturePack *plain = open();
    upload(plain, 0, 0, 64, 64);
    const uint64_t r = duck_texture_pack_revision(plain);
    // An empty copy is refused and touches nothing.
    EXPECT_EQ(duck_texture_pack_begin_copy(plain, 0, 0, 0, 0, 0, 16, vram.data(), vram.size()), 0);
    EXPECT_EQ(plain->uploads.size(), 1u);
    // The destination is invalidated when the copy is announced, before any word has moved.
    EXPECT_EQ(duck_texture_pack_begin_copy(plain, 200, 0, 16, 16, 16, 16, vram.data(), vram.size()), 1);
    EXPECT_TRUE(plain->uploads.empty());
    EXPECT_EQ(duck_texture_pack_end_copy(plain, vram.data(), vram.size()), 1);
    EXPECT_GT(duck_texture_pack_revision(plain), r);
    EXPECT_EQ(duck_texture_pack_end_copy(plain, vram.data(), vram.size()), 0); // nothing announced
    upload(plain, 0, 0, 16, 16);
    EXPECT_EQ(duck_texture_pack_begin_copy(plain, 0, 0, 1020, 0, 8, 8, vram.data(), vram.size()), 0);
    EXPECT_TRUE(plain->uploads.empty()); // the destination wrapped onto it

    DuckTexturePack *p = open("ConvertCopiesToWrites: true\n");
    upload(p, 0, 0, 64, 64);
    // The destination lies wholly inside the 64 x 64 upload, so that capture can be kept and taken
    // again after the copy.
    ASSERT_EQ(duck_texture_pack_begin_copy(p, 200, 0, 16, 16, 16, 16, vram.data(), vram.size()), 1);
    // The pack does not move VRAM itself: the caller copies the words between begin and end, and
    // end_copy hashes what it then finds.
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) vram[(size_t)(16 + j) * 1024 + 16 + i] = vram[(size_t)j * 1024 + 200 + i];
    ASSERT_EQ(duck_texture_pack_end_copy(p, vram.data(), vram.size()), 1);
    EXPECT_TRUE(same(upload_rects(p), {{0, 0, 64, 64}}));
    EXPECT_EQ(p->uploads[0].source->hash, xxh_words(area(0, 0, 64, 64)));
    // Only partly under the destination: removed, not recaptured.
    EXPECT_EQ(duck_texture_pack_begin_copy(p, 200, 0, 56, 0, 16, 16, vram.data(), vram.size()), 1);
    // The destination ran from column 56 to 71, past the upload's right edge at 63.
    EXPECT_EQ(duck_texture_pack_end_copy(p, vram.data(), vram.size()), 1);
    EXPECT_TRUE(p->uploads.empty());
}

TEST_F(Tracking, AFailingFinalisationStillInvalidatesTheCopyDestination) {
    DuckTexturePack *p = open("ConvertCopiesToWrites: true\nDumpC16Textures: true\n");
    upload(p, 0, 0, 16, 16);
    HdTextureDrawQuery q = draw(0, 0, 2, 0, 0, 15, 15);
    ASSERT_EQ(duck_texture_pack_dump_draw(p, &q, 0, nullptr, 0), 1);
    {
        // The error is planted under the cache's lock because the worker may be running at the
        // same time.
        std::lock_guard<std::mutex> guard(p->worker.cache.lock);
        p->worker.error = "cannot write texture dump PNG";
    }
    // The destination is inside the upload, which would normally be recaptured; with the error
    // pending the copy is refused, and the capture must go all the same.
    EXPECT_EQ(duck_texture_pack_begin_copy(p, 200, 0, 4, 4, 4, 4, vram.data(), vram.size()), 0);
    EXPECT_TRUE(p->uploads.empty());
    EXPECT_EQ(p->last_error, "cannot write texture dump PNG");
    duck_texture_pack_reset_dump(p);
}

TEST_F(Tracking, TrackingCarriesToAReloadedPack) {
    DuckTexturePack *old = open("DumpC16Textures: true\n");
    // Takes the pack out of the fixture, so that the next open() cannot destroy it while old is
    // still in use.
    auto old_pack = std::move(pack);
    upload(old, 0, 0, 16, 16);
    upload(old, 100, 0, 16, 16);
    HdTextureDrawQuery q = draw(0, 0, 2, 0, 0, 15, 15);
    ASSERT_EQ(duck_texture_pack_dump_draw(old, &q, 0, nullptr, 0), 1);
    ASSERT_EQ(duck_texture_pack_checkpoint_dumps(old, nullptr, 0), 1); // dumped, record kept

    DuckTexturePack *same_root = open();
    ASSERT_EQ(duck_texture_pack_copy_tracking(same_root, old), 1);
    EXPECT_EQ(same_root->uploads.size(), 2u);
    EXPECT_EQ(same_root->sources.size(), 2u);
    // The sources are copied, not shared: each belongs to the new pack, so the two packs can be
    // destroyed independently.
    EXPECT_EQ(same_root->uploads[0].source->owner, same_root);
    EXPECT_NE(same_root->uploads[0].source.get(), old->uploads[0].source.get());
    EXPECT_EQ(same_root->usage_record_count, 1u);
    // Both packs have the same root, so the dump already made still counts and its source is not
    // marked dirty.
    EXPECT_EQ(same_root->dump_history, old->dump_history);
    EXPECT_FALSE(same_root->uploads[0].source->dirty);
    // Copying a pack onto itself succeeds.
    EXPECT_EQ(duck_texture_pack_copy_tracking(same_root, same_root), 1);

    std::filesystem::create_directories(dir / "other" / "replacements");
    Opened other;
    ASSERT_TRUE(open_pack((dir / "other").string(), other));
    ASSERT_EQ(duck_texture_pack_copy_tracking(other.pack, old), 1);
    EXPECT_NE(other.pack->dump_history, old->dump_history);
    EXPECT_TRUE(other.pack->uploads[0].source->dirty); // dumped again under the new folder
    // Only the first upload was drawn and dumped, so only that one has a dump to repeat; the
    // second stays unmarked.
    EXPECT_FALSE(other.pack->uploads[1].source->dirty);

    hdtest::put_text(dir / "small" / "config.yaml", "MaxHashCacheVRAMUsageMB: 0\n");
    Opened small;
    ASSERT_TRUE(open_pack((dir / "small").string(), small));
    // A budget of 0 MB cannot hold the copied snapshots, so the whole transfer is refused.
    EXPECT_EQ(duck_texture_pack_copy_tracking(small.pack, old), 0);
    EXPECT_EQ(duck_texture_pack_copy_tracking(nullptr, old), 0);
    duck_texture_pack_reset_dump(old);
}

} // namespace

namespace {

// Figures for the closing note, run by hand: with 1,000 tracked uploads,
// the cost of matching a draw (cached and not), of an invalidation with
// its allocations, and the dump writer's rate.
TEST_F(Tracking, DISABLED_Benchmark) {
    using clock = std::chrono::steady_clock;
    DuckTexturePack *p = open("DumpC16Textures: true\n");
    for (int i = 0; i < 1000; i++) upload(p, (i % 32) * 16, (i / 32) * 16, 16, 16);
    // Average nanoseconds per call since t0 over n calls.
    auto per = [](clock::time_point t0, int n) {
        return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / n;
    };
    DuckTextureMatch m[64];
    size_t n = 0;
    HdTextureDrawQuery q = draw(0, 0, 2, 0, 0, 15, 15);
    // The untimed first match leaves the timed loop below with repeats of one query.
    duck_texture_pack_match_parts(p, &q, 0, m, 64, &n);
    auto t0 = clock::now();
    for (int i = 0; i < 100000; i++) duck_texture_pack_match_parts(p, &q, 0, m, 64, &n);
    const double hit = per(t0, 100000);
    t0 = clock::now();
    for (int i = 0; i < 20000; i++) {
        // The query changes at every step, which keeps it from repeating the one before; the
        // corners stay ordered, since u_min is at most 199 and v_min at most 49.
        HdTextureDrawQuery d = draw(256 * (i % 2), 0, 2, i % 200, (i / 200) % 50, 220, 250);
        duck_texture_pack_match_parts(p, &d, i & 1, m, 64, &n);
    }
    const double miss = per(t0, 20000);
    s_allocations = 0;
    s_counting = true;
    t0 = clock::now();
    // The writes stay within columns 600 to 1006 and rows 300 to 506, so they neither wrap nor
    // meet an upload, the last of which ends at column 511.
    for (int i = 0; i < 100000; i++) duck_texture_pack_invalidate(p, 600 + i % 400, 300 + i % 200, 8, 8);
    const double inval = per(t0, 100000);
    s_counting = false;
    const int allocations = s_allocations.load();
    for (int i = 0; i < 1000; i++) {
        // One draw for each upload, split into a page and an offset within it: i = 17 is at column
        // 272, which gives page 256 and u 16 to 31.
        HdTextureDrawQuery d = draw((i % 32) * 16 / 256 * 256, 0, 2, (i % 32) * 16 % 256, (i / 32) * 16 % 256,
                                    (i % 32) * 16 % 256 + 15, (i / 32) * 16 % 256 + 15);
        // The vertical page is set afterwards in the same way: grid row 20 is VRAM row 320, so
        // page 256 and v from 64.
        d.page_y = (uint16_t)((i / 32) * 16 / 256 * 256);
        duck_texture_pack_dump_draw(p, &d, 0, nullptr, 0);
    }
    t0 = clock::now();
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, nullptr, 0), 1);
    const double seconds = std::chrono::duration<double>(clock::now() - t0).count();
    std::printf("match hit %.0f ns, miss %.0f ns; invalidation %.0f ns with %d allocations in 100000; "
                "%llu dumps in %.3f s (%.0f per second)\n",
                hit, miss, inval, allocations, (unsigned long long)p->worker.dumped, seconds,
                (double)p->worker.dumped / seconds);
}

} // namespace
