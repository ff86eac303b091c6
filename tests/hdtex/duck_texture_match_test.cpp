// Draw matching of config.yaml packs: replacement names computed here from
// the fixture VRAM by a one-shot XXH3, then matched against draws of each
// mode through uploads and texture pages: order and covered rectangles,
// palettes, duplicates, the budgets and the cache.
#include <cstdio>

#include "duck_pack_tracking_fixture.h"

using namespace ducktest;

namespace {

// A name's hash field needs exactly 16 digits, so the value is padded with zeros; with the NUL
// that takes 17 of the 20 bytes.
std::string hex(uint64_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%016llX", (unsigned long long)v);
    return b;
}

class Matching : public TrackedPack {
  protected:
    // Files must be named before open(), which reads the folder. The content "x" is no image:
    // matching works from names and VRAM hashes without decoding a file.
    void name_file(const std::string &stem, const std::string &folder = "") {
        hdtest::put_text(dir / "pack" / "replacements" / folder / (stem + ".png"), "x");
    }
    uint64_t palette(int x, int y, int n) const { return xxh_words(area(x, y, n, 1)); }
};

TEST_F(Matching, UploadAndPageEntriesComeInOrderWithTheirCoveredRectangles) {
    // A 4-bit texture of 32 x 32 texels at (640, 0), its palette at (256, 480).
    const uint64_t tex = xxh_words(area(640, 0, 8, 32)), pal = palette(256, 480, 16);
    // An upload name carries the hash of the whole upload, here 8 x 32 words. A page name carries
    // the hash of just the rectangle it replaces: 16 x 16 texels at 4 per word are 4 x 16 words,
    // although the name gives the page as 64x256.
    const uint64_t page = xxh_words(area(640, 0, 4, 16));
    name_file("texupload-P4-" + hex(tex) + "-" + hex(pal) + "-8x32-0-0-32x32-P0-15");
    name_file("texupload-P4-" + hex(tex) + "-" + hex(pal) + "-8x32-8-0-16x16-P0-15");
    name_file("texpage-P4-" + hex(page) + "-" + hex(pal) + "-64x256-0-0-16x16-P0-15");
    DuckTexturePack *p = open();
    ASSERT_EQ(upload(p, 640, 0, 8, 32), 1);
    // u runs from 4 to 19 and v from 4 to 15, both ends included: a window of 16 x 12 texels.
    HdTextureDrawQuery q = draw(640, 0, 0, 4, 4, 19, 15, 256, 480);
    DuckTextureMatch m[64];
    size_t n = 0;
    ASSERT_EQ(duck_texture_pack_match_parts(p, &q, 0, m, 64, &n), 1);
    ASSERT_EQ(n, 3u);
    // The page entry comes before the uploads, and the larger upload before the smaller. The page
    // entry spans u 0 to 15 and meets the window at 4 to 15, 12 texels. The upload part at offset
    // 8 spans 8 to 23 and meets it at 8 to 19, also 12.
    struct Want {
        uint8_t kind;
        int32_t ou, ov;
        uint16_t sw, sh;
        int32_t u, v;
        uint16_t cw, ch;
    } want[] = {{1, 0, 0, 16, 16, 4, 4, 12, 12}, {0, 0, 0, 32, 32, 4, 4, 16, 12}, {0, 8, 0, 16, 16, 8, 4, 12, 12}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(m[i].replacement.kind, want[i].kind) << i;
        EXPECT_EQ(m[i].origin_u, want[i].ou) << i;
        EXPECT_EQ(m[i].origin_v, want[i].ov) << i;
        EXPECT_EQ(m[i].source_width, want[i].sw) << i;
        EXPECT_EQ(m[i].source_height, want[i].sh) << i;
        EXPECT_EQ(m[i].u_start, want[i].u) << i;
        EXPECT_EQ(m[i].v_start, want[i].v) << i;
        EXPECT_EQ(m[i].covered_width, want[i].cw) << i;
        EXPECT_EQ(m[i].covered_height, want[i].ch) << i;
        // Keys count from 1, so key k belongs to entries[k - 1].
        EXPECT_STREQ(m[i].path, p->entries[m[i].key - 1].path.c_str());
    }
    EXPECT_TRUE(p->uploads[0].source->used);
    // The one that covers the whole window.
    DuckTextureMatch whole{};
    ASSERT_EQ(duck_texture_pack_match(p, &q, &whole), 1);
    // The other two entries cover 12 of the window's 16 columns and cannot answer here.
    EXPECT_EQ(whole.source_width, 32);

    // Another palette: nothing matches.
    HdTextureDrawQuery other = draw(640, 0, 0, 4, 4, 19, 15, 272, 480);
    EXPECT_EQ(duck_texture_pack_match_parts(p, &other, 0, m, 64, &n), 0);
    other.clut_x = 264; // not on a 16-word boundary
    EXPECT_EQ(duck_texture_pack_match_parts(p, &other, 0, m, 64, &n), 0);
}

TEST_F(Matching, EightAndSixteenBitUploadsMatch) {
    // At 8 bits a word holds two texels, so 32 texels take 16 words, and the palette hash covers
    // 256 words instead of 16.
    const uint64_t p8 = xxh_words(area(576, 0, 16, 32)), pal8 = palette(0, 480, 256);
    const uint64_t c16 = xxh_words(area(512, 0, 32, 32));
    name_file("texupload-P8-" + hex(p8) + "-" + hex(pal8) + "-16x32-0-0-32x32-P0-255");
    name_file("texupload-C16-" + hex(c16) + "-32x32-0-0-32x32");
    DuckTexturePack *p = open();
    upload(p, 576, 0, 16, 32);
    upload(p, 512, 0, 32, 32);
    DuckTextureMatch m[64];
    size_t n = 0;
    HdTextureDrawQuery q8 = draw(576, 0, 1, 2, 0, 9, 7, 0, 480);
    ASSERT_EQ(duck_texture_pack_match_parts(p, &q8, 0, m, 64, &n), 1);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(m[0].u_start, 2);
    EXPECT_EQ(m[0].covered_width, 8);
    HdTextureDrawQuery q16 = draw(512, 0, 2, 3, 3, 40, 40);
    ASSERT_EQ(duck_texture_pack_match_parts(p, &q16, 0, m, 64, &n), 1);
    EXPECT_EQ(m[0].covered_width, 29); // u 3 up to the upload's edge at 32
    EXPECT_EQ(m[0].covered_height, 29);
    HdTextureDrawQuery wrong_mode = draw(512, 0, 1, 3, 3, 40, 40);
    EXPECT_EQ(duck_texture_pack_match_parts(p, &wrong_mode, 0, m, 64, &n), 0);
}

TEST_F(Matching, ANameGivenByTwoFilesAnswersTwo) {
    const uint64_t c16 = xxh_words(area(512, 0, 32, 32));
    const std::string stem = "texupload-C16-" + hex(c16) + "-32x32-0-0-32x32";
    name_file(stem);
    name_file(stem, "again");
    DuckTexturePack *p = open();
    upload(p, 512, 0, 32, 32);
    HdTextureDrawQuery q = draw(512, 0, 2, 0, 0, 31, 31);
    DuckTextureMatch m[64];
    // n starts at 5 to show that it is reset: answer 2 hands out no match, not even the first of
    // the two files.
    size_t n = 5;
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, m, 64, &n), 2);
    EXPECT_EQ(n, 0u);
}

TEST_F(Matching, TheBudgetsRefuseWithOneNote) {
    // 40 page geometries of 16-bit texels, each hashing 128 KiB or so.
    for (int h = 217; h <= 256; h++)
        name_file("texpage-C16-0000000000000001-256x256-0-0-256x" + std::to_string(h));
    DuckTexturePack *p = open();
    const uint64_t notes = p->notes.ignored;
    HdTextureDrawQuery q = draw(0, 0, 2, 0, 0, 15, 15);
    DuckTextureMatch m[64];
    size_t n = 0;
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, m, 64, &n), -1);
    EXPECT_EQ(p->notes.ignored, notes + 1);
    EXPECT_NE(p->notes.text.find("page candidate geometry/hash budget exceeded"), std::string::npos);
    EXPECT_EQ(p->match_cache.size(), 1u); // cached like any answer
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, m, 64, &n), -1);
    HdTextureDrawQuery other = draw(0, 0, 2, 1, 0, 15, 15);
    // The new u_min misses the match cache, and without the stored rectangle hashes the work must
    // be done again. The budget is exceeded a second time, yet the note is not repeated.
    p->rect_hashes.clear();
    EXPECT_EQ(duck_texture_pack_match_parts(p, &other, 0, m, 64, &n), -1);
    EXPECT_EQ(p->notes.ignored, notes + 1);
}

TEST_F(Matching, TheCacheKeepsTooSmallAnswersAndDropsTheOldestOf256) {
    const uint64_t c16 = xxh_words(area(512, 0, 32, 32));
    name_file("texupload-C16-" + hex(c16) + "-32x32-0-0-32x32");
    DuckTexturePack *p = open();
    upload(p, 512, 0, 32, 32);
    HdTextureDrawQuery q = draw(512, 0, 2, 0, 0, 31, 31);
    size_t n = 9;
    // No room for the result gives -1 and sets n to 0, but the match itself is cached, so the next
    // call with room answers 1 without adding an entry.
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, nullptr, 0, &n), -1);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(p->match_cache.size(), 1u);
    EXPECT_EQ(p->match_cache[0].matches.size(), 1u);
    DuckTextureMatch m[64];
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, m, 64, &n), 1);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(p->match_cache.size(), 1u);

    // These 256 windows differ from each other and from q, so with q there would be 257 entries.
    // The oldest, q, is dropped, and the draw of i = 1, with u_min 1, moves to the front.
    for (int i = 1; i <= 256; i++) {
        HdTextureDrawQuery d = draw(512, 0, 2, i % 16, i / 16, 31, 31);
        duck_texture_pack_match_parts(p, &d, 0, m, 64, &n);
    }
    EXPECT_EQ(p->match_cache.size(), 256u);
    EXPECT_EQ(p->match_cache.front().query.u_min, 1); // the first draw left
    EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, m, 64, &n), 1);
    EXPECT_EQ(p->match_cache.back().query.u_min, 0); // evaluated again
    // An invalid window answers 0 and is not cached.
    HdTextureDrawQuery bad = draw(512, 0, 2, 9, 0, 8, 31);
    const size_t before = p->match_cache.size();
    EXPECT_EQ(duck_texture_pack_match_parts(p, &bad, 0, m, 64, &n), 0);
    EXPECT_EQ(p->match_cache.size(), before);
}

} // namespace
