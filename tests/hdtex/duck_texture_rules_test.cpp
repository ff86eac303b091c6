/*
 * Checks the basic rules of texture replacement one by one on values built by hand, without a pack
 * or a folder: which keys are valid, which VRAM words a draw samples, how snapshots are hashed,
 * how text is read and notes are capped, how matches are ordered and what a VRAM write
 * invalidates. The tables start from a valid key or a plain query and change a field or two per
 * case, so a failure points at one rule. The tests do not depend on each other's order; the VRAM
 * buffer that the queries share is not written by them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "hdtex/duck_texture_rules.h"

namespace {

// 16 words at 4 texels each make 64, so the texture fills its area exactly and any added offset or
// size breaks the key.
DuckTextureKey p4_upload() {
    DuckTextureKey k{};
    k.vram_width = 16;
    k.vram_height = 16;
    k.width = 64;
    k.height = 16;
    k.format = 0;
    k.palette_max = 15;
    return k;
}

// Takes the key by value, so the base key stays as it was and can serve the next case.
DuckTextureKey with(DuckTextureKey k, const std::function<void(DuckTextureKey &)> &change) {
    change(k);
    return k;
}

// The VRAM is static because the query holds a bare pointer to it after draw() returns. v_min
// stays 0 and v_max is 9, so the window has 10 rows.
HdTextureDrawQuery draw(uint16_t page_x, uint8_t mode, uint8_t u0, uint8_t u1) {
    static std::vector<uint16_t> vram(duck::kVramWords);
    HdTextureDrawQuery q{};
    q.page_x = page_x;
    q.mode = mode;
    q.u_min = u0;
    q.u_max = u1;
    q.v_max = 9;
    q.vram = vram.data();
    q.vram_words = vram.size();
    return q;
}

} // namespace

TEST(DuckTextureRules, KeyValidity) {
    const DuckTextureKey p8_page = with(p4_upload(), [](DuckTextureKey &k) {
        k.kind = 1;
        k.format = 1;
        k.vram_width = 128;
        k.vram_height = 256;
        k.width = 256;
        k.height = 256;
        k.palette_max = 255;
    });
    // At one texel per word, 64 texels no longer fit 16 words, and a C16 key may carry no palette
    // range, so both fields change along with the format.
    const DuckTextureKey c16 = with(p4_upload(), [](DuckTextureKey &k) {
        k.format = 2;
        k.width = 16;
        k.palette_max = 0;
    });
    // Offset 2 + width 60 = 62 still fits the 64 texels, so that refusal comes from the step of 4
    // alone. Width 68 is a multiple of 4 and fails for its size.
    struct Case {
        const char *name;
        DuckTextureKey key;
        bool valid;
    } cases[] = {
        {"P4 upload", p4_upload(), true},
        {"P4 offset 2", with(p4_upload(), [](DuckTextureKey &k) { k.offset_x = 2; k.width = 60; }), false},
        {"P4 offset 4", with(p4_upload(), [](DuckTextureKey &k) { k.offset_x = 4; k.width = 60; }), true},
        {"P4 width 62", with(p4_upload(), [](DuckTextureKey &k) { k.width = 62; }), false},
        {"wider than the area", with(p4_upload(), [](DuckTextureKey &k) { k.width = 68; }), false},
        {"taller than the area", with(p4_upload(), [](DuckTextureKey &k) { k.offset_y = 1; }), false},
        {"P4 palette 16", with(p4_upload(), [](DuckTextureKey &k) { k.palette_max = 16; }), false},
        {"palette max below min", with(p4_upload(), [](DuckTextureKey &k) { k.palette_min = 3; k.palette_max = 2; }), false},
        {"kind 2", with(p4_upload(), [](DuckTextureKey &k) { k.kind = 2; }), false},
        {"semi 2", with(p4_upload(), [](DuckTextureKey &k) { k.semi_transparent = 2; }), false},
        {"area 1025 wide", with(p4_upload(), [](DuckTextureKey &k) { k.vram_width = 1025; }), false},
        {"height 0", with(p4_upload(), [](DuckTextureKey &k) { k.height = 0; }), false},
        {"P8 page", p8_page, true},
        {"P8 page 256 wide", with(p8_page, [](DuckTextureKey &k) { k.vram_width = 256; }), false},
        {"P8 page 255 high", with(p8_page, [](DuckTextureKey &k) { k.vram_height = 255; k.height = 255; }), false},
        {"C16", c16, true},
        {"C16 palette hash", with(c16, [](DuckTextureKey &k) { k.palette_hash = 1; }), false},
        {"C16 palette max", with(c16, [](DuckTextureKey &k) { k.palette_max = 1; }), false},
    };
    for (const Case &c : cases) EXPECT_EQ(duck::valid_key(c.key), c.valid) << c.name;
}

TEST(DuckTextureRules, SampledRectangle) {
    duck::Rect r;
    // At 16 bits, 256 texels are 256 words: 768 + 256 = 1024 ends exactly at the edge of VRAM,
    // while 832 + 256 = 1088 is refused rather than wrapped.
    HdTextureDrawQuery q = draw(768, 2, 0, 255);
    ASSERT_TRUE(duck::query_rect(&q, r));
    EXPECT_EQ(r.x + r.w, 1024);
    q = draw(832, 2, 0, 255);
    EXPECT_FALSE(duck::query_rect(&q, r));
    // At 4 bits, u 16 begins word 4 of the page, so x is 64 + 4 = 68, and 16 texels take 4 words.
    q = draw(64, 0, 16, 31);
    ASSERT_TRUE(duck::query_rect(&q, r));
    EXPECT_EQ(r.x, 68);
    EXPECT_EQ(r.w, 4);
    EXPECT_EQ(r.h, 10);
    // Page x 32 and page y 128 lie within VRAM, but no page starts there. A buffer one word short
    // is refused even though the window is far from its end.
    struct Bad {
        const char *name;
        std::function<void(HdTextureDrawQuery &)> change;
    } bad[] = {
        {"wrapping u", [](HdTextureDrawQuery &d) { d.u_min = 9; d.u_max = 8; }},
        {"mode 3", [](HdTextureDrawQuery &d) { d.mode = 3; }},
        {"page x 32", [](HdTextureDrawQuery &d) { d.page_x = 32; }},
        {"page y 128", [](HdTextureDrawQuery &d) { d.page_y = 128; }},
        {"short VRAM", [](HdTextureDrawQuery &d) { d.vram_words--; }},
        {"no VRAM", [](HdTextureDrawQuery &d) { d.vram = nullptr; }},
    };
    for (const Bad &b : bad) {
        q = draw(64, 0, 0, 15);
        b.change(q);
        EXPECT_FALSE(duck::query_rect(&q, r)) << b.name;
    }
    EXPECT_FALSE(duck::query_rect(nullptr, r));
}

TEST(DuckTextureRules, SnapshotHashIsTheOneShotHashOfTheRows) {
    duck::Source s;
    s.rect = {100, 50, 8, 4};
    for (int i = 0; i < 32; i++) s.words.push_back((uint16_t)(0x1234 + i * 0x0101));
    std::vector<uint8_t> bytes;
    for (int row = 1; row < 3; row++)
        for (int col = 2; col < 7; col++) {
            const uint16_t w = s.words[(size_t)row * 8 + col];
            bytes.push_back((uint8_t)w);
            bytes.push_back((uint8_t)(w >> 8));
        }
    // The second rectangle counts from the snapshot's own corner, not from VRAM: columns 2 to 6 of
    // rows 1 and 2. Its first word is number 1 * 8 + 2 = 10, 0x1234 + 0x0A0A = 0x1C3E, hashed as
    // 3E then 1C.
    EXPECT_EQ(duck::snapshot_hash(s, {2, 1, 5, 2}), XXH3_64bits(bytes.data(), bytes.size()));
}

TEST(DuckTextureRules, HexadecimalNumbers) {
    // The limit is on the value and not on the digits: extra leading zeros pass, while 1 followed
    // by 16 zeros is 2^64 and overflows. A prefix, sign or blank is refused.
    struct Case {
        const char *text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"0123456789abcdef", true, 0x0123456789abcdefull},
        {"FFFFFFFFFFFFFFFF", true, ~0ull},
        {"00000000000000000000ff", true, 0xff},
        {"0", true, 0},
        {"", false, 0},
        {"0x12", false, 0},
        {"12 ", false, 0},
        {"-1", false, 0},
        {"10000000000000000", false, 0},
    };
    for (const Case &c : cases) {
        uint64_t v = 99;
        EXPECT_EQ(duck::number(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(duck::trim(" \t\r\nkey: v \n"), "key: v");
    EXPECT_EQ(duck::trim(" \t\r\n"), "");
    // Form feed and vertical tab are kept, although isspace() would count them as blanks.
    EXPECT_EQ(duck::trim("\fx\v"), "\fx\v");
}

TEST(DuckTextureRules, NoteTextIsCappedButTheCountGoesOn) {
    duck::Notes notes;
    duck::note(notes, "a");
    duck::note(notes, "b");
    EXPECT_EQ(notes.text, "a; b");
    const std::string long_message(1000, 'x');
    // The text grows from 4 characters by 1002 at a time, to 1006, 2008, 3010, and stops at the
    // first of these to reach the cap. It so passes the cap by less than one message and its
    // separator.
    for (int i = 0; i < 10; i++) duck::note(notes, long_message);
    EXPECT_EQ(notes.ignored, 12u);
    EXPECT_GE(notes.text.size(), duck::kNoteTextCap);
    EXPECT_LT(notes.text.size(), duck::kNoteTextCap + long_message.size() + 2);
    const size_t capped = notes.text.size();
    duck::note(notes, "more");
    EXPECT_EQ(notes.text.size(), capped);
    EXPECT_EQ(notes.ignored, 13u);
}

TEST(DuckTextureRules, CandidateOrder) {
    auto m = [](uint8_t kind, uint16_t w, uint16_t h, uint64_t key, int32_t v, int32_t u) {
        DuckTextureMatch x{};
        x.replacement.kind = kind;
        x.source_width = w;
        x.source_height = h;
        x.key = key;
        x.v_start = v;
        x.u_start = u;
        return x;
    };
    // The page match leads even at 8 x 8. Uploads follow by size, larger first, then by lower key,
    // lower v and lower u.
    std::vector<DuckTextureMatch> list = {m(0, 64, 64, 1, 0, 0), m(0, 16, 16, 1, 8, 0), m(0, 16, 16, 1, 0, 8),
                                          m(0, 16, 16, 1, 0, 0), m(0, 16, 16, 0, 9, 9), m(1, 8, 8, 5, 0, 0)};
    std::sort(list.begin(), list.end(), duck::match_before);
    const std::vector<std::array<int64_t, 4>> expected = {
        {1, 5, 0, 0}, {0, 1, 0, 0}, {0, 0, 9, 9}, {0, 1, 0, 0}, {0, 1, 0, 8}, {0, 1, 8, 0}};
    for (size_t i = 0; i < list.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].replacement.kind, expected[i][0]);
        EXPECT_EQ((int64_t)list[i].key, expected[i][1]);
        EXPECT_EQ(list[i].v_start, expected[i][2]);
        EXPECT_EQ(list[i].u_start, expected[i][3]);
    }
    // Rows 1 and 3 expect the same four numbers; the width tells the 64 x 64 match from the 16 x
    // 16 one.
    EXPECT_EQ(list[1].source_width, 64);
}

TEST(DuckTextureRules, OverlapPredicates) {
    // The source covers x 128 to 191. The view below is its 4-bit use, with 16 palette words from
    // (0, 480). The second usage is 16-bit, so its palette position and count must play no part.
    duck::Source src;
    src.rect = {128, 0, 64, 256};
    src.usages.resize(2);
    src.usages[0].clut_y = 480;
    src.usages[0].palette_count = 16;
    src.usages[1].clut_y = 490;
    src.usages[1].palette_count = 256;
    src.usages[1].mode = 2;
    const duck::PageSourceView page{&src, 0, 0, 480};
    EXPECT_TRUE(duck::page_source_dropped(page, {191, 255, 1, 1}));
    EXPECT_FALSE(duck::page_source_dropped(page, {192, 0, 1, 1}));
    EXPECT_TRUE(duck::page_source_dropped(page, {15, 480, 1, 1}));
    EXPECT_FALSE(duck::page_source_dropped(page, {16, 480, 1, 1}));
    EXPECT_FALSE(duck::page_source_dropped(page, {100, 490, 1, 1})); // a 16-bit use has no CLUT

    // An 8-bit page at (64, 256) is 128 words wide, x 64 to 191. Its 256-word palette from x 1020
    // is cut at 1024, which leaves 1020 to 1023 in row 5.
    const duck::MatchCacheView cached{64, 256, 1, 1020, 5};
    EXPECT_TRUE(duck::match_cache_dropped(cached, {191, 511, 1, 1}));
    EXPECT_FALSE(duck::match_cache_dropped(cached, {192, 256, 1, 1}));
    EXPECT_TRUE(duck::match_cache_dropped(cached, {1023, 5, 1, 1}));
    EXPECT_FALSE(duck::match_cache_dropped(cached, {0, 5, 1, 1})); // the segment stops at the edge
    EXPECT_FALSE(duck::match_cache_dropped({64, 256, 2, 0, 5}, {0, 5, 1, 1}));

    EXPECT_TRUE(duck::upload_serves_copy({0, 0, 16, 16}, {0, 0, 16, 16}));
    EXPECT_FALSE(duck::upload_serves_copy({0, 0, 16, 16}, {1, 0, 16, 16}));
    EXPECT_FALSE(duck::rects_intersect({0, 0, 4, 4}, {4, 0, 4, 4}));

    HdTextureDrawQuery q = draw(128, 0, 0, 15);
    q.clut_y = 480;
    EXPECT_TRUE(duck::page_source_belongs(page, q));
    q.clut_x = 16;
    EXPECT_FALSE(duck::page_source_belongs(page, q));
    q.mode = 2;
    EXPECT_FALSE(duck::page_source_belongs(page, q));
    // For a 16-bit view the palette position is not compared: q has (16, 480) and the view (0, 0).
    EXPECT_TRUE(duck::page_source_belongs({&src, 2, 0, 0}, q));
}
