// The decode cache and preload. Built into the main test program and, on
// its own, under ThreadSanitizer (tests/hdtex/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "hdtex/hd_pack_fixture.h"
#include "hdtex/hd_texture_pack_record.h"
#include "support/hostile_images.h"

namespace fs = std::filesystem;
using namespace hdtest;

namespace {

std::vector<uint8_t> rgba_of(int w, int h, uint8_t seed) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(seed + i * 7);
    return px;
}

// A PNG that is only a signature and an IHDR declaring w x h, 8-bit RGBA.
std::vector<uint8_t> png_header_only(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h}) bytes.insert(bytes.end(), {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0});
    const uint32_t crc = (uint32_t)crc32(0, bytes.data() + 12, 17);
    bytes.insert(bytes.end(), {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc});
    return bytes;
}

class HdDecode : public ::testing::Test {
protected:
    fs::path root;
    HdTexturePack *pack = nullptr;

    void SetUp() override {
        root = fs::temp_directory_path() / ("qv-hddecode-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override {
        hd_texture_pack_destroy(pack);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Keys 1..n (CLUT 0) are 2x2 images of seed = key.
    void open(int n, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &extra = {}) {
        for (int k = 1; k <= n; k++) put(root / key_name((uint32_t)k, 0), png_rgba(2, 2, (uint8_t)k));
        for (const auto &[key, bytes] : extra) put(root / key_name(key, 0), bytes);
        char msg[128];
        ASSERT_EQ(hd_texture_pack_create(root.c_str(), &pack, msg, sizeof msg), 1) << msg;
    }
    void hold(bool on) {
        {
            std::lock_guard<std::mutex> guard(pack->cache.lock);
            pack->cache.held_for_test = on;
        }
        pack->cache.wake.notify_all();
    }
    size_t queued(uint32_t key) {
        std::lock_guard<std::mutex> guard(pack->cache.lock);
        return (size_t)std::count(pack->cache.queue.begin(), pack->cache.queue.end(), hdtex::make_key(key, 0));
    }
    bool has_item(uint32_t key) {
        std::lock_guard<std::mutex> guard(pack->cache.lock);
        return pack->cache.items.count(hdtex::make_key(key, 0)) != 0;
    }
    // Asks until the answer is no longer "pending".
    int settle(uint32_t key) {
        for (int i = 0; i < 20000; i++) {
            const int rc = hd_texture_pack_request_decode(pack, key, 0);
            if (rc != 0) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    void expect_pixels(uint32_t key, uint8_t seed) {
        HdTexturePixels px;
        ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, key, 0, &px), 1);
        EXPECT_EQ(px.width, 2u);
        EXPECT_EQ(px.height, 2u);
        EXPECT_EQ(px.stride, 8u);
        EXPECT_EQ(std::vector<uint8_t>(px.pixels, px.pixels + 16), rgba_of(2, 2, seed));
        hd_texture_pixels_release(&px);
        EXPECT_EQ(px.owner, nullptr);
    }
};

} // namespace

TEST_F(HdDecode, ARequestedImageBecomesReadyAndIsShared) {
    open(2);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    ASSERT_EQ(settle(1), 1);
    expect_pixels(1, 1);
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 2, 0, &px), 0); // never asked for
    EXPECT_EQ(px.pixels, nullptr);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 9, 0), -1);       // no entry
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 0), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 0, &px), -1);
    hd_texture_pixels_release(nullptr);
    hd_texture_pixels_release(&px);
}

TEST_F(HdDecode, ADoubleRequestQueuesOnce) {
    open(2);
    // The worker is started by a first decode, then held.
    ASSERT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    ASSERT_EQ(settle(1), 1);
    hold(true);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 2, 0), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 2, 0), 0);
    EXPECT_EQ(queued(2), 1u);
    hold(false);
    ASSERT_EQ(settle(2), 1);
    expect_pixels(2, 2);
}

TEST_F(HdDecode, TheThirtyThirdQueuedKeyIsTurnedAway) {
    open(34);
    ASSERT_EQ(hd_texture_pack_request_decode(pack, 34, 0), 0);
    ASSERT_EQ(settle(34), 1);
    hold(true);
    for (uint32_t k = 1; k <= 32; k++) EXPECT_EQ(hd_texture_pack_request_decode(pack, k, 0), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 33, 0), 0);
    EXPECT_FALSE(has_item(33));
    hold(false);
    for (uint32_t k = 1; k <= 32; k++) ASSERT_EQ(settle(k), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 33, 0), 0);
    EXPECT_TRUE(has_item(33));
    EXPECT_EQ(settle(33), 1);
}

TEST_F(HdDecode, BadFilesFailForGood) {
    std::vector<uint8_t> corrupt = png_rgba(2, 2, 1);
    corrupt.resize(corrupt.size() - 20);
    std::vector<uint8_t> bad_crc = png_rgba(2, 2, 1);
    bad_crc[40] ^= 0xFF;
    // A file above 64 MiB is not read at all (sparse: nothing is written).
    put(root / key_name(105, 0), png_rgba(2, 2, 1));
    fs::resize_file(root / key_name(105, 0), hdtex::kMaxImageFileBytes + 1);
    open(1, {{100, corrupt}, {101, {}}, {102, png_header_only(9000, 9000)}, {103, png_header_only(8193, 1)},
             {104, std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'}}});
    for (uint32_t key : {100u, 101u, 102u, 103u, 104u, 105u}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(settle(key), -1);
        HdTexturePixels px;
        EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, key, 0, &px), -1);
        EXPECT_EQ(hd_texture_pack_request_decode(pack, key, 0), -1);
    }
    EXPECT_EQ(settle(1), 1);
}

// Run with ASan's max_allocation_size_mb (tests/hdtex/CMakeLists.txt): the
// declared size is refused before any pixel buffer is asked for.
// A 1x1 header and one IDAT chunk claiming 1 GiB, with 21 bytes of it there:
// 62 bytes in all.
std::vector<uint8_t> png_claiming_a_gigabyte() {
    std::vector<uint8_t> bytes = png_header_only(1, 1);
    bytes.insert(bytes.end(), {0x40, 0, 0, 0, 'I', 'D', 'A', 'T'});
    bytes.resize(62, 0x78);
    return bytes;
}

TEST_F(HdDecode, AHugeDeclaredImageFailsWithoutAllocatingItsPixels) {
    open(1, {{200, png_header_only(60000, 60000)}, {201, png_header_only(8192, 8192)},
             {202, png_claiming_a_gigabyte()}});
    hd_texture_pack_set_decode_budget(pack, 1ull << 40);
    EXPECT_EQ(settle(200), -1);
    // Within the side limit, but truncated: stb refuses it on its own.
    EXPECT_EQ(settle(201), -1);
    // A chunk longer than the file is refused before the decoder sizes its
    // buffer from it.
    EXPECT_EQ(settle(202), -1);
    HdTexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(pack, 1ull << 40, 2, &stats), 0);
    EXPECT_EQ(stats.preloaded, 1);
    EXPECT_EQ(stats.failed, 3);
}

// The pack's files are PNGs: a file of another kind named .png never
// reaches the decoder, nor one it would overrun, in the preload or on
// demand.
TEST_F(HdDecode, HostileFilesNamedAsPngsAreRefusedByThePreloadAndOnDemand) {
    const std::vector<qvtest::HostileImage> bad = qvtest::hostile_images();
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extra;
    for (size_t i = 0; i < bad.size(); i++) extra.push_back({300 + uint32_t(i), bad[i].bytes});
    open(1, extra);
    hd_texture_pack_set_decode_budget(pack, 1ull << 40);
    HdTexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(pack, 1ull << 40, 2, &stats), 0);
    EXPECT_EQ(stats.preloaded, 1);
    EXPECT_EQ(stats.failed, int(bad.size()));
    for (size_t i = 0; i < bad.size(); i++) {
        SCOPED_TRACE(bad[i].what);
        EXPECT_EQ(settle(300 + uint32_t(i)), -1);
    }
}

TEST_F(HdDecode, TheBudgetBoundsTheCache) {
    open(4);
    // Each 2x2 image is 16 bytes of RGBA.
    hd_texture_pack_set_decode_budget(pack, 8);
    EXPECT_EQ(settle(4), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 4, 0), -1);
    hd_texture_pack_set_decode_budget(pack, 48);
    for (uint32_t k = 1; k <= 3; k++) ASSERT_EQ(settle(k), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 1); // 1 is now the most recent
    HdTexturePixels held;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 3, 0, &held), 1); // and now 3
    hd_texture_pack_set_decode_budget(pack, 32);
    EXPECT_FALSE(has_item(2));
    EXPECT_TRUE(has_item(1));
    EXPECT_TRUE(has_item(3));
    hd_texture_pack_set_decode_budget(pack, 0);
    EXPECT_FALSE(has_item(3));
    // An evicted image stays readable while a caller holds it.
    EXPECT_EQ(std::vector<uint8_t>(held.pixels, held.pixels + 16), rgba_of(2, 2, 3));
    hd_texture_pixels_release(&held);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 2, 0), -1); // budget 0
    // Even the pack going away leaves a held image alive.
    hd_texture_pack_set_decode_budget(pack, 48);
    ASSERT_EQ(settle(2), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 2, 0, &held), 1);
    hd_texture_pack_destroy(pack);
    pack = nullptr;
    EXPECT_EQ(std::vector<uint8_t>(held.pixels, held.pixels + 16), rgba_of(2, 2, 2));
    hd_texture_pixels_release(&held);
}

TEST_F(HdDecode, PreloadCountsAddUpAndPinnedImagesStay) {
    // Not an image: refused before it reserves any of the budget.
    open(6, {{50, std::vector<uint8_t>(40, 'x')}});
    HdTexturePreloadStats stats;
    // Room for four of the six good images.
    EXPECT_EQ(hd_texture_pack_preload(pack, 64, 4, &stats), 0);
    EXPECT_EQ(stats.candidates, 7);
    EXPECT_EQ(stats.preloaded, 4);
    EXPECT_EQ(stats.over_cap, 2);
    EXPECT_EQ(stats.failed, 1);
    EXPECT_EQ(stats.worker_errors, 0);
    EXPECT_EQ(stats.preloaded_bytes, 64u);
    EXPECT_EQ(stats.preloaded + stats.over_cap + stats.failed, stats.candidates);
    // Pinned images survive a zero budget and are ready at once.
    hd_texture_pack_set_decode_budget(pack, 0);
    int ready = 0;
    for (uint32_t k = 1; k <= 6; k++) ready += hd_texture_pack_request_decode(pack, k, 0) == 1;
    EXPECT_EQ(ready, 4);
    // A second preload keeps what is pinned and adds the rest.
    hd_texture_pack_set_decode_budget(pack, 1 << 20);
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 3, &stats), 0);
    EXPECT_EQ(stats.preloaded, 6);
    EXPECT_EQ(stats.over_cap, 0);
    EXPECT_EQ(stats.failed, 1);
    EXPECT_EQ(stats.preloaded_bytes, 96u);
    for (uint32_t k = 1; k <= 6; k++) expect_pixels(k, (uint8_t)k);
    // A budget below what is already pinned is refused.
    EXPECT_EQ(hd_texture_pack_preload(pack, 95, 2, &stats), -1);
    EXPECT_EQ(stats.candidates, 7);
    EXPECT_EQ(stats.preloaded, 6);
    EXPECT_EQ(stats.failed, 1);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 95, 2, &stats), -1);
}

TEST_F(HdDecode, PreloadAndOnDemandDecodesRunTogether) {
    open(24);
    std::thread renderer([&] {
        for (int round = 0; round < 3; round++)
            for (uint32_t k = 1; k <= 24; k++) {
                hd_texture_pack_request_decode(pack, k, 0);
                HdTexturePixels px;
                if (hd_texture_pack_acquire_decoded(pack, k, 0, &px) == 1) {
                    EXPECT_EQ(px.pixels[0], (uint8_t)k);
                    hd_texture_pixels_release(&px);
                }
            }
    });
    HdTexturePreloadStats stats;
    const int rc = hd_texture_pack_preload(pack, 1 << 20, 4, &stats);
    renderer.join();
    // Keys an on-demand decode held at commit time are dropped as failed.
    EXPECT_EQ(stats.preloaded + stats.over_cap + stats.failed, 24);
    EXPECT_EQ(rc, stats.preloaded == 24 ? 1 : 0);
    EXPECT_EQ(stats.over_cap, 0);
    for (uint32_t k = 1; k <= 24; k++) ASSERT_EQ(settle(k), 1);
}
