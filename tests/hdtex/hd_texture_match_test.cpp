/*
 * Checks how a draw's texture page, UV range and CLUT lead to a replacement image in a pack. The
 * image names carry content hashes, so a test computes the hash first, opens the pack with it, and
 * then uploads the same words. An upload goes both into the test VRAM, which supplies the CLUT at
 * match time, and into the pack's tracker, which knows which words are still intact. The match
 * result is 1 for one image, 0 for none, 2 for an ambiguous one and -1 for a refused query.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "hdtex/hd_pack_fixture.h"
#include "support/test_support.h"

using namespace hdtest;

namespace {

// A pack whose images are named by the given keys, and a VRAM to track
// uploads into. The CLUT at (0, 480) holds 256 distinct colours.
class HdMatch : public ::testing::Test {
protected:
    qvtest::TempDir tmp;
    HdTexturePack *pack = nullptr;
    Vram vram;

    void SetUp() override {
        std::vector<uint16_t> clut(256);
        // Multiplying by 3 keeps the values distinct, and the largest, 765, stays below bit 15,
        // which is set in all of them.
        for (int i = 0; i < 256; i++) clut[i] = (uint16_t)(0x8000 | i * 3);
        vram.fill(0, 480, 256, 1, clut);
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }

    void open(const std::vector<std::pair<uint32_t, uint32_t>> &keys) {
        for (auto [tex, clut] : keys) put(tmp.file(key_name(tex, clut)), png_rgba(2, 2, (uint8_t)tex));
        char msg[128];
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_EQ(hd_texture_pack_create(tmp.path().c_str(), &pack, msg, sizeof msg), 1) << msg;
    }

    // Hash of the words an upload would carry, without tracking it.
    static uint32_t hash_of(uint32_t w, uint32_t h, uint16_t seed) {
        // The w, h and seed must be the ones later passed to upload(), or the image name will not
        // carry the tracked hash.
        const auto words = upload_words(w, h, seed);
        return zlib_crc_words(words.data(), words.size());
    }
    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        const auto words = upload_words(w, h, seed);
        // The VRAM and the tracker are not connected, so both are told. A direct write to
        // vram.words changes what the CLUT hash sees and leaves the tracking as it was.
        vram.fill(x, y, w, h, words);
        ASSERT_EQ(hd_texture_pack_track_upload(pack, (int)x, (int)y, (int)w, (int)h, words.data(), words.size(), nullptr), 1);
    }
    HdTextureDrawQuery query(uint16_t px, uint16_t py, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) {
        HdTextureDrawQuery q{};
        q.page_x = px;
        q.page_y = py;
        q.mode = mode;
        // Both ends of the u and v ranges are inclusive and count texels: a word holds four in
        // mode 0, two in mode 1 and one in mode 2.
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.clut_x = 0;
        q.clut_y = 480;
        // The query points into the fixture's VRAM, so a change made after this call is still seen
        // by the match.
        q.vram = vram.words.data();
        q.vram_words = vram.words.size();
        return q;
    }
    int match(const HdTextureDrawQuery &q, HdTextureMatch *m = nullptr) {
        HdTextureMatch local;
        return hd_texture_pack_match(pack, &q, m ? m : &local);
    }
};

} // namespace

TEST_F(HdMatch, A4BitPageMatchesItsUploadAndReportsTheSourceWord) {
    const uint32_t h = hash_of(64, 256, 1);
    open({{h, vram.clut_hash(0, 480, 0)}});
    // 64 words hold 256 texels of 4 bits, so this upload fills the whole page.
    upload(64, 256, 64, 256, 1);
    HdTextureMatch m;
    ASSERT_EQ(match(query(64, 256, 0, 0, 255, 0, 255), &m), 1);
    EXPECT_EQ(m.texture_hash, h);
    EXPECT_EQ(m.clut_hash, vram.clut_hash(0, 480, 0));
    EXPECT_EQ(m.upload_serial, 1u);
    // The height is in the upper 16 bits and the width, in words, in the lower.
    EXPECT_EQ(m.upload_size, 256u << 16 | 64u);
    EXPECT_EQ(m.source_x, 0);
    EXPECT_EQ(m.source_y, 0);
    EXPECT_STREQ(m.name, "");
    EXPECT_EQ(std::filesystem::path(m.image_path).filename(), key_name(h, vram.clut_hash(0, 480, 0)));
    ASSERT_EQ(match(query(64, 256, 0, 16, 31, 7, 9), &m), 1);
    // The source position is the first sampled word inside the upload: u 16 at four texels a word
    // gives 4, and v 7 gives row 7.
    EXPECT_EQ(m.source_x, 4);
    EXPECT_EQ(m.source_y, 7);
    // The GP0 texture page word of page (64, 256), 4-bit.
    EXPECT_EQ(hd_texture_pack_match_draw(pack, 0x11, 0, 480, 16, 31, 7, 9, vram.words.data(), vram.words.size(), &m), 1);
    EXPECT_EQ(m.source_x, 4);
    // Another CLUT forms another key.
    vram.words[480 * 1024 + 3] ^= 1;
    // Entry 3 is among the 16 a 4-bit draw can use, so the CLUT hash changes and the pair is no
    // longer in the pack, although the texture is intact.
    EXPECT_EQ(match(query(64, 256, 0, 16, 31, 7, 9)), 0);
}

TEST_F(HdMatch, AnOverwriteInsideTheSampledRegionEndsTheMatch) {
    const uint32_t h = hash_of(64, 256, 1);
    open({{h, vram.clut_hash(0, 480, 0)}});
    upload(64, 256, 64, 256, 1);
    // The hole is rows 300..303, or v 44..47 of the page. The full range crosses it, while v 0..40
    // ends above it and v 100..120 starts below it.
    hd_texture_pack_invalidate(pack, 100, 300, 4, 4);
    EXPECT_EQ(match(query(64, 256, 0, 0, 255, 0, 255)), 0);
    HdTextureMatch m;
    ASSERT_EQ(match(query(64, 256, 0, 0, 255, 0, 40), &m), 1); // rows 256..296 are intact
    ASSERT_EQ(match(query(64, 256, 0, 0, 255, 100, 120), &m), 1);
    EXPECT_EQ(m.source_y, 100);
}

TEST_F(HdMatch, EachCandidateMustCoverTheWholeRegionAlone) {
    const uint32_t top = hash_of(64, 128, 1), bottom = hash_of(64, 128, 2);
    const uint32_t clut = vram.clut_hash(0, 480, 0);
    open({{top, clut}, {bottom, clut}});
    upload(64, 256, 64, 128, 1);
    upload(64, 384, 64, 128, 2);
    // The two halves cover the page together, but no single image could serve the draw.
    EXPECT_EQ(match(query(64, 256, 0, 0, 255, 0, 255)), 0);
    HdTextureMatch m;
    ASSERT_EQ(match(query(64, 256, 0, 0, 255, 130, 255), &m), 1);
    EXPECT_EQ(m.texture_hash, bottom);
    // v 130 is row 386, and the lower upload starts at row 384.
    EXPECT_EQ(m.source_y, 2);
}

TEST_F(HdMatch, TwoCoveringUploadsWithEntriesAreAmbiguous) {
    const uint32_t clut = vram.clut_hash(0, 480, 0);
    open({{0xA1, clut}, {0xB2, clut}});
    // Tracking never keeps two uploads over one word; a loaded blob can.
    auto blob = [](uint32_t second_hash) {
        // Header: magic, version 1, next serial 3, two records, reserved 0. The next serial has to
        // be above both serials used below.
        std::vector<uint8_t> b = {'H', 'D', 'T', '1', 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
        for (uint64_t serial : {1, 2}) {
            const uint32_t hash = serial == 1 ? 0xA1 : second_hash;
            for (int i = 0; i < 8; i++) b.push_back((uint8_t)(serial >> (8 * i)));
            for (int i = 0; i < 4; i++) b.push_back((uint8_t)(hash >> (8 * i)));
            for (uint16_t v : {16, 16}) b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
            b.insert(b.end(), {1, 0, 0, 0});
            // Both records claim the same 16x16 words at (64, 0), with the source starting at (0,
            // 0).
            for (uint16_t v : {64, 0, 16, 16, 0, 0}) b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
        }
        return b;
    };
    auto both = blob(0xB2);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, both.data(), both.size()), 1);
    HdTextureMatch m;
    EXPECT_EQ(match(query(64, 0, 0, 0, 63, 0, 15), &m), 2);
    EXPECT_EQ(m.upload_serial, 0u);
    // 0xC3 has no image in the pack, so the newer upload drops out as a candidate and the older
    // one matches alone.
    auto one = blob(0xC3);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, one.data(), one.size()), 1);
    ASSERT_EQ(match(query(64, 0, 0, 0, 63, 0, 15), &m), 1);
    EXPECT_EQ(m.texture_hash, 0xA1u);
}

TEST_F(HdMatch, AnAmbiguousEntryIsNeverUsed) {
    const uint32_t h = hash_of(16, 16, 1);
    char other_spelling[40];
    // A second file name for the key (h, 0). Together with the file that open() writes, two images
    // claim one key.
    std::snprintf(other_spelling, sizeof other_spelling, "%x-0.png", h);
    put(tmp.file(other_spelling), png_rgba(2, 2, 5));
    open({{h, 0}});
    upload(0, 0, 16, 16, 1);
    // Only one upload covers the draw, so the 2 comes from the doubled entry. Direct colour uses 0
    // as the CLUT half of the key.
    EXPECT_EQ(match(query(0, 0, 2, 0, 15, 0, 15)), 2);
}

TEST_F(HdMatch, AnIndexEntryServesEveryClutOfIndexedModesOnly) {
    const uint32_t h = hash_of(128, 64, 1);
    open({{h, HD_TEXTURE_CLUT_INDEX}});
    upload(128, 0, 128, 64, 1);
    HdTextureMatch m;
    ASSERT_EQ(match(query(128, 0, 1, 0, 255, 0, 63), &m), 1);
    EXPECT_EQ(m.clut_hash, HD_TEXTURE_CLUT_INDEX);
    // Entry 200 belongs to the 256 colours of an 8-bit CLUT, so the CLUT hash does change here;
    // the index entry matches regardless.
    vram.words[480 * 1024 + 200] ^= 1;
    EXPECT_EQ(match(query(128, 0, 1, 0, 255, 0, 63)), 1);
    // u 0..127 in direct colour covers the same 128 words, so the mode alone makes this fail.
    EXPECT_EQ(match(query(128, 0, 2, 0, 127, 0, 63)), 0);
    EXPECT_EQ(hd_texture_pack_lookup(pack, h, 0, nullptr), 0);
}

TEST_F(HdMatch, AWrappingURangeSamplesBothEndsOfThePage) {
    const uint32_t h = hash_of(128, 16, 1);
    open({{h, vram.clut_hash(0, 480, 1)}});
    upload(256, 0, 128, 16, 1);
    HdTextureMatch m;
    ASSERT_EQ(match(query(256, 0, 1, 250, 5, 0, 15), &m), 1);
    // With u_min above u_max the range runs 250..255 and then 0..5. The source is the word of
    // u_min, 250 / 2 = 125, not the leftmost word sampled.
    EXPECT_EQ(m.source_x, 125);
    // Words 3..124 of the page are not sampled; 125..127 and 0..2 are.
    hd_texture_pack_invalidate(pack, 256 + 64, 0, 1, 1);
    EXPECT_EQ(match(query(256, 0, 1, 250, 5, 0, 15)), 1);
    // Word 2 holds texels 4 and 5, the last ones of the wrapped part.
    hd_texture_pack_invalidate(pack, 256 + 2, 0, 1, 1);
    EXPECT_EQ(match(query(256, 0, 1, 250, 5, 0, 15)), 0);
}

TEST_F(HdMatch, InvalidQueriesAreRefused) {
    open({{1, 2}});
    HdTextureMatch m;
    m.upload_serial = 9;
    // Bits 7 and 8 hold the colour mode, and 3 is not a valid one. The serial set to 9 shows that
    // a refusal also clears the result.
    EXPECT_EQ(hd_texture_pack_match_draw(pack, 3u << 7, 0, 0, 0, 1, 0, 1, vram.words.data(), vram.words.size(), &m), -1);
    EXPECT_EQ(m.upload_serial, 0u);
    HdTextureDrawQuery q = query(0, 0, 2, 0, 1, 0, 1);
    q.vram_words = HD_TEXTURE_VRAM_WORDS - 1;
    EXPECT_EQ(match(q), -1);
    q = query(0, 0, 3, 0, 1, 0, 1);
    EXPECT_EQ(match(q), -1);
    q = query(0, 0, 2, 0, 1, 0, 1);
    q.vram = nullptr;
    EXPECT_EQ(match(q), -1);
    EXPECT_EQ(hd_texture_pack_match(nullptr, &q, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(pack, nullptr, &m), -1);
    // The unchanged query gives 0, not -1, so the refusals above come from the altered fields.
    EXPECT_EQ(match(query(0, 0, 2, 0, 1, 0, 1)), 0);
}
