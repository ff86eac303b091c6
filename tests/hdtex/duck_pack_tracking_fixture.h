// A config.yaml pack opened on a scratch folder with a fixture VRAM, for the
// tracking, matching and dump tests: the VRAM words are the test's own and
// expected hashes come from a one-shot XXH3 over their little-endian bytes.
#ifndef QV_TEST_DUCK_PACK_TRACKING_FIXTURE_H
#define QV_TEST_DUCK_PACK_TRACKING_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hdtex/duck_pack_fixture.h"
#include "hdtex/duck_texture_pack_record.h"

namespace ducktest {

// XXH3-64 of the words as little-endian bytes, computed in one call.
inline uint64_t xxh_words(const std::vector<uint16_t> &words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back((uint8_t)w);
        bytes.push_back((uint8_t)(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

class TrackedPack : public testing::Test {
  protected:
    TrackedPack()
        : dir(std::filesystem::temp_directory_path() /
              ("qv-ducktrack-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())),
          vram(524288) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "pack" / "replacements");
        for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)(i * 2654435761u >> 13);
    }
    ~TrackedPack() override {
        pack.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Opens the pack with the config.yaml text (none when empty).
    DuckTexturePack *open(const std::string &config = "") {
        if (!config.empty()) hdtest::put_text(dir / "pack" / "config.yaml", config);
        pack = std::make_unique<Opened>();
        EXPECT_TRUE(open_pack((dir / "pack").string(), *pack)) << pack->error;
        return pack->pack;
    }

    // The w x h words at (x, y) of the fixture VRAM, row after row.
    std::vector<uint16_t> area(int x, int y, int w, int h) const {
        std::vector<uint16_t> out;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) out.push_back(vram[(size_t)(y + j) * 1024 + (size_t)(x + i)]);
        return out;
    }

    void fill(int x, int y, int w, int h, uint16_t (*word)(int, int)) {
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) vram[(size_t)(y + j) * 1024 + (size_t)(x + i)] = word(i, j);
    }

    int upload(DuckTexturePack *p, int x, int y, int w, int h) {
        return duck_texture_pack_track_upload(p, x, y, w, h, vram.data(), vram.size());
    }

    HdTextureDrawQuery draw(int page_x, int page_y, int mode, int u0, int v0, int u1, int v1, int clut_x = 0,
                            int clut_y = 480) const {
        HdTextureDrawQuery q{};
        q.page_x = (uint16_t)page_x;
        q.page_y = (uint16_t)page_y;
        q.mode = (uint8_t)mode;
        q.u_min = (uint8_t)u0, q.v_min = (uint8_t)v0, q.u_max = (uint8_t)u1, q.v_max = (uint8_t)v1;
        q.clut_x = (uint16_t)clut_x;
        q.clut_y = (uint16_t)clut_y;
        q.vram = vram.data();
        q.vram_words = vram.size();
        return q;
    }

    std::filesystem::path dir;
    std::vector<uint16_t> vram;
    std::unique_ptr<Opened> pack;
};

} // namespace ducktest

#endif
