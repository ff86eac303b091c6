// The decode worker and preload of config.yaml packs on packs made here:
// the queue bound, least-recently-used eviction, pinned decodes, views that
// outlive eviction, a zero budget, and preload's counts. Also built into
// the ThreadSanitizer program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "hdtex/duck_pack_fixture.h"
#include "hdtex/duck_texture_pack_record.h"
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ducktest;

namespace {

// A scratch folder of the test's own (the ThreadSanitizer program has no
// test support library).
struct Scratch {
    // Process id plus test name keeps programs running at the same time apart. The name comes from
    // the running test, so a Scratch can be built only inside one. A leftover folder of the same
    // name is cleared first.
    Scratch()
        : dir(fs::temp_directory_path() / ("qv-duckdecode-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() {
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program from a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    const fs::path &path() const { return dir; }
    fs::path dir;
};

// Members are destroyed in reverse order, so o closes the pack before tmp deletes the folder its
// images are read from.
class DuckDecode : public testing::Test {
  protected:
    // A pack of n 2 x 2 PNGs (16 RGBA bytes each); entry i + 1 is image i.
    void make(int n, int side = 2) {
        // Hashes start at 1, so image i is requested as number i + 1. A decoded image takes side *
        // side * 4 bytes: 16 for side 2, 64 for side 4. The budgets in the tests are worked out
        // from these sizes.
        for (int i = 0; i < n; i++)
            hdtest::put(tmp.path() / "replacements" / (name((uint64_t)i + 1) + ".png"),
                        hdtest::png_rgba(side, side, (uint8_t)i));
        ASSERT_TRUE(open_pack(tmp.path().string(), o)) << o.error;
        // At least n, because a test may put further files in the folder before calling make.
        ASSERT_GE(o.info.replacements, (size_t)n);
    }
    const DuckTexturePackOps &ops() const { return *duck_texture_pack_builtin_ops(); }
    // Stops or restarts the decode worker. The flag changes under the cache lock the worker
    // shares, and the wake-up on release lets a waiting worker look at it again.
    void hold(bool on) {
        std::lock_guard<std::mutex> guard(o.pack->worker.cache.lock);
        o.pack->worker.cache.held_for_test = on;
        if (!on) o.pack->worker.cache.wake.notify_all();
    }
    // The request's answer once it is no longer pending.
    int settle(uint64_t number) {
        // Polls for 2000 rounds of at least 1 ms, and returns 0 if the answer is still pending
        // then. Each round repeats the request, so one that was turned away by a full queue gets
        // in once there is room.
        for (int i = 0; i < 2000; i++) {
            const int rc = ops().request_decode(o.pack, number);
            if (rc != 0) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    DuckTexturePackInfo info() {
        DuckTexturePackInfo i{};
        ops().get_info(o.pack, &i);
        return i;
    }
    Scratch tmp;
    Opened o;
};

TEST_F(DuckDecode, TheQueueHoldsThirtyTwoRequests) {
    make(40);
    // Held before the first request; otherwise the worker could drain entries meanwhile and the
    // queue length would not be exact.
    hold(true);
    for (uint64_t n = 1; n <= 32; n++) ASSERT_EQ(ops().request_decode(o.pack, n), 0);
    // A refused request answers 0 just like a queued one, so the difference has to be read from
    // the queue and the items below.
    EXPECT_EQ(ops().request_decode(o.pack, 33), 0);
    {
        std::lock_guard<std::mutex> guard(o.pack->worker.cache.lock);
        EXPECT_EQ(o.pack->worker.cache.queue.size(), 32u) << "the 33rd request is not queued";
        EXPECT_EQ(o.pack->worker.cache.items.count(33), 0u);
    }
    hold(false);
    EXPECT_EQ(settle(1), 1);
    EXPECT_EQ(settle(33), 1) << "the refused request succeeds later";
    // Valid numbers run from 1 to the 40 entries, so 0 and 41 lie just outside on either side.
    EXPECT_EQ(ops().request_decode(o.pack, 0), -1);
    EXPECT_EQ(ops().request_decode(o.pack, 41), -1);
    EXPECT_EQ(ops().request_decode(nullptr, 1), -1);
}

TEST_F(DuckDecode, TheLeastRecentlyUsedLeavesAndViewsOutliveIt) {
    make(3);
    duck_texture_pack_set_decode_budget(o.pack, 32); // two images
    ASSERT_EQ(settle(1), 1);
    ASSERT_EQ(settle(2), 1);
    HdTexturePixels view{};
    ASSERT_EQ(ops().acquire_decoded(o.pack, 2, &view), 1);
    const std::vector<uint8_t> before(view.pixels, view.pixels + 16);
    // Asking for a decoded image counts as a use. Image 2 was last used by the acquire above, so
    // it is now the oldest and makes room when 3 arrives.
    ASSERT_EQ(ops().request_decode(o.pack, 1), 1); // 1 is now the newer use
    ASSERT_EQ(settle(3), 1);
    HdTexturePixels other{};
    EXPECT_EQ(ops().acquire_decoded(o.pack, 2, &other), 0) << "2 was evicted";
    EXPECT_EQ(ops().acquire_decoded(o.pack, 1, &other), 1);
    hd_texture_pixels_release(&other);
    // Three decodes of 16 bytes less one eviction leave images 1 and 3, which fill the 32-byte
    // budget exactly.
    EXPECT_EQ(info().decode_evictions, 1u);
    EXPECT_EQ(info().decoded_images, 3u);
    EXPECT_EQ(info().decoded_bytes, 32u);
    duck_texture_pack_set_decode_budget(o.pack, 0);
    EXPECT_EQ(info().decoded_bytes, 0u);
    // The view of the evicted decode still reads its pixels.
    EXPECT_EQ(std::vector<uint8_t>(view.pixels, view.pixels + 16), before);
    EXPECT_EQ(view.stride, 8u);
    hd_texture_pixels_release(&view);
    EXPECT_EQ(view.owner, nullptr);
    // The first release cleared the owner, so a second one on the same view does nothing, as does
    // a null view.
    hd_texture_pixels_release(&view);
    hd_texture_pixels_release(nullptr);
    EXPECT_EQ(ops().request_decode(o.pack, 2), -1) << "a zero budget disables decoding";
}

TEST_F(DuckDecode, AnImageLargerThanTheBudgetFailsUntilEvicted) {
    make(2, 4);
    // A 4 x 4 image decodes to 64 bytes, one more than this budget.
    duck_texture_pack_set_decode_budget(o.pack, 63);
    EXPECT_EQ(settle(1), -1);
    HdTexturePixels view{};
    // A failed decode answers -1, while an image nobody has asked for answers 0.
    EXPECT_EQ(ops().acquire_decoded(o.pack, 1, &view), -1);
    EXPECT_EQ(ops().acquire_decoded(nullptr, 1, &view), -1);
    EXPECT_EQ(ops().acquire_decoded(o.pack, 2, &view), 0) << "not requested";
}

TEST_F(DuckDecode, PreloadPinsWithinTheCapAndASecondRunPinsNothing) {
    make(6);
    HdTexturePreloadStats s{};
    // Room for four of the six 16-byte images.
    EXPECT_EQ(ops().preload(o.pack, 64, 4, &s), 0);
    EXPECT_EQ(s.candidates, 6);
    EXPECT_EQ(s.preloaded, 4);
    EXPECT_EQ(s.over_cap, 2);
    EXPECT_EQ(s.failed, 0);
    EXPECT_EQ(s.preloaded_bytes, 64u);
    EXPECT_EQ(s.candidates, s.preloaded + s.over_cap + s.failed);
    HdTexturePreloadStats again{};
    // Six images of 16 bytes need exactly 96. The four pinned by the first run count as preloaded
    // again, so the result is 6 rather than the 2 new ones.
    EXPECT_EQ(ops().preload(o.pack, 96, 1, &again), 1);
    EXPECT_EQ(again.preloaded, 6);
    EXPECT_EQ(again.over_cap, 0);
    HdTexturePreloadStats third{};
    EXPECT_EQ(ops().preload(o.pack, 96, 4, &third), 1);
    EXPECT_EQ(third.preloaded, 6) << "all already pinned";
    EXPECT_EQ(third.preloaded_bytes, 96u);
    // Pinned decodes stay through any budget, and stay acquirable.
    duck_texture_pack_set_decode_budget(o.pack, 0);
    HdTexturePixels view{};
    for (uint64_t n = 1; n <= 6; n++) {
        EXPECT_EQ(ops().request_decode(o.pack, n), 1) << n;
        EXPECT_EQ(ops().acquire_decoded(o.pack, n, &view), 1) << n;
        hd_texture_pixels_release(&view);
    }
    HdTexturePreloadStats below{};
    // The 96 pinned bytes already exceed a cap of 95. The call fails, yet still fills in the
    // counts.
    EXPECT_EQ(ops().preload(o.pack, 95, 2, &below), -1) << "the cap is below the pinned bytes";
    EXPECT_EQ(below.candidates, 6);
    EXPECT_EQ(below.preloaded, 6);
    EXPECT_EQ(ops().preload(nullptr, 95, 2, &below), -1);
}

TEST_F(DuckDecode, PreloadCountsBrokenImagesAsFailed) {
    // Written before make opens the pack, so that the broken file is among the entries found. Hash
    // 7 does not clash with 1 and 2.
    hdtest::put_text(tmp.path() / "replacements" / (name(7) + ".png"), "not a png");
    make(2);
    HdTexturePreloadStats s{};
    EXPECT_EQ(ops().preload(o.pack, 1 << 20, 4, &s), 0);
    EXPECT_EQ(s.candidates, 3);
    EXPECT_EQ(s.preloaded, 2);
    EXPECT_EQ(s.failed, 1);
}

TEST(DuckPreloadRun, OneThreadRunsEverythingOnTheCaller) {
    std::set<std::thread::id> seen;
    std::mutex m;
    // The throw at index 7 is counted as one error instead of leaving run, and the guard unlocks
    // the mutex as the exception passes.
    int errors = psx_texpreload::run(50, 1, [&](size_t i) {
        std::lock_guard<std::mutex> g(m);
        seen.insert(std::this_thread::get_id());
        if (i == 7) throw 1;
    });
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
    // Atomic because four threads may add to it at once.
    std::atomic<int> done{0};
    EXPECT_EQ(psx_texpreload::run(200, 4, [&](size_t) { done++; }), 0);
    EXPECT_EQ(done.load(), 200);
}

} // namespace
