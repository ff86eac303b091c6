// Replacement names of config.yaml packs, both ways, and the VRAM hashes
// against xxHash's own one-shot XXH3-64 over the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "hdtex/duck_texture_pack.h"

namespace {

// The area is given in VRAM words, offsets and size in texels: 64 words at 4 texels each make the
// 256 texels of the size field.
const char kP4[] = "texupload-P4-00000000000000AB-00000000000000CD-64x256-0-0-256x256-P0-15";

TEST(DuckNames, TheGrammarAcceptsAndRefusesByItsRules) {
    // Several refusals sit one step past a limit. Offset 2 with width 252 ends at 254, inside the
    // 256 texels, so it is the step of 4 that is broken. For C16, 1000 + 24 = 1024 just fits the
    // area and width 25 does not. An 8-bit page is 128 words wide because a word holds two of its
    // 256 texels.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {kP4, true},
        {std::string(kP4) + ".png", true},
        {std::string(kP4) + ".PnG", true},
        {std::string(kP4) + ".jpeg", true},
        {std::string(kP4) + ".webp", true},
        {std::string(kP4) + ".x.png", true}, // cut at the first "."
        {std::string(kP4) + ".bmp", false},
        {"texupload-STP4-00000000000000ab-00000000000000cd-64x256-0-0-256x256-P0-15", true},
        {"texupload-ST-00000000000000AB-00000000000000CD-64x256-0-0-256x256-P0-15", false},
        {"texupload-P4-0000000000000AB-00000000000000CD-64x256-0-0-256x256-P0-15", false},   // 15 digits
        {"texupload-P4-000000000000000AB-00000000000000CD-64x256-0-0-256x256-P0-15", false}, // 17 digits
        {"texupload-P4-0x000000000000AB-00000000000000CD-64x256-0-0-256x256-P0-15", false},
        {"texupload-P4-00000000000000AB-00000000000000CD-64X256-0-0-256x256-P0-15", false},
        {"texupload-P4-00000000000000AB-00000000000000CD-0x256-0-0-256x256-P0-15", false},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x256-+0-0-256x256-P0-15", false},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x256- 0-0-256x256-P0-15", false},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x256-2-0-252x256-P0-15", false},  // offset not /4
        {"texupload-P4-00000000000000AB-00000000000000CD-64x256-0-0-256x256-P0-16", false},  // P4 max 15
        {"texupload-P4-00000000000000AB-00000000000000CD-64x256-0-0-256x256-p0-15", false},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x256-0-0-256x256-P9-3", false},   // min > max
        {"texpage-P8-00000000000000AB-00000000000000CD-64x256-0-0-128x256-P0-255", false},   // page width 128
        {"texpage-P8-00000000000000AB-00000000000000CD-128x256-0-0-256x256-P0-255", true},
        {"texpage-C16-00000000000000AB-256x256-0-0-256x256", true},
        {"texpage-C16-00000000000000AB-00000000000000CD-256x256-0-0-256x256-P0-0", false},   // C16 with 10 fields
        {"texupload-C16-00000000000000AB-1024x512-1000-500-24x12", true},
        {"texupload-C16-00000000000000AB-1024x512-1000-500-25x12", false},
        {"Texupload-C16-00000000000000AB-16x16-0-0-16x16", false},
        {"vram-write-C16-00000000000000AB-16x16-0-0-16x16", false},
        {"sub/texupload-C16-00000000000000AB-16x16-0-0-16x16", false},
        {"texupload-C16-00000000000000AB-16x16-0-0-16x16-", false},
        {"texupload-C16-00000000000000AB-16x16-0-0-16x16.\xff.png", false}, // not UTF-8
        {std::string("texupload-C16-00000000000000AB-16x16-0-0-16x16.png") + std::string(150, 'a'), false},
    };
    for (const Case &c : cases) {
        DuckTextureKey key{};
        // Set before the call so that a write to width by a refused parse shows up.
        key.width = 0xBEEF;
        EXPECT_EQ(duck_texture_parse_name(c.name.c_str(), &key), c.ok ? 1 : 0) << c.name;
        if (!c.ok) {
            EXPECT_EQ(key.width, 0xBEEF) << "a refused name leaves the key alone: " << c.name;
        }
    }
    DuckTextureKey k{};
    // The ST prefix sets a flag and leaves the format number that of plain P4. Offset 4 + width
    // 252 = 256 reaches the right edge of the area. Formatting writes hash digits in upper case,
    // so the name made from this key differs from this one in its "ab".
    ASSERT_EQ(duck_texture_parse_name("texupload-STP4-00000000000000ab-00000000000000CD-64x256-4-8-252x16-P3-9", &k), 1);
    EXPECT_EQ(k.kind, 0);
    EXPECT_EQ(k.format, 0);
    EXPECT_EQ(k.semi_transparent, 1);
    EXPECT_EQ(k.texture_hash, 0xABu);
    EXPECT_EQ(k.palette_hash, 0xCDu);
    EXPECT_EQ(k.vram_width, 64);
    EXPECT_EQ(k.vram_height, 256);
    EXPECT_EQ(k.offset_x, 4);
    EXPECT_EQ(k.offset_y, 8);
    EXPECT_EQ(k.width, 252);
    EXPECT_EQ(k.height, 16);
    EXPECT_EQ(k.palette_min, 3);
    EXPECT_EQ(k.palette_max, 9);
    char buf[192];
    ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "texupload-STP4-00000000000000AB-00000000000000CD-64x256-4-8-252x16-P3-9");
    EXPECT_EQ(duck_texture_parse_name(nullptr, &k), 0);
    EXPECT_EQ(duck_texture_parse_name(kP4, nullptr), 0);
}

TEST(DuckNames, FormattedKeysParseBackToThemselves) {
    // The fixed seed gives the same keys on every run. The order of the fields below matters,
    // since later ranges depend on earlier values: texels per word on the format, width on the
    // area, offset on the width.
    std::mt19937_64 rng(105);
    int checked = 0;
    for (int i = 0; i < 4000; i++) {
        DuckTextureKey k{};
        k.kind = rng() % 2;
        k.format = rng() % 3;
        k.semi_transparent = rng() % 2;
        const int tpw = k.format == 0 ? 4 : k.format == 1 ? 2 : 1;
        k.texture_hash = rng();
        k.vram_width = k.kind ? (uint16_t)(256 / tpw) : (uint16_t)(1 + rng() % 1024);
        k.vram_height = k.kind ? 256 : (uint16_t)(1 + rng() % 512);
        // The cap cuts nothing: a page of any format is 256 texels wide, and the widest upload has
        // 1024 * 4 = 4096 texels, which is 256 * 16.
        const uint32_t span = std::min<uint32_t>(k.vram_width * tpw, 256u * (k.kind ? 1 : 16));
        k.width = (uint16_t)(tpw * (1 + rng() % (span / tpw)));
        // Width and offset move in whole words. For a 4-bit page, span 256 and width 252 leave
        // (256 - 252) / 4 + 1 = 2 choices, offset 0 or 4.
        k.offset_x = (uint16_t)(tpw * (rng() % ((span - k.width) / tpw + 1)));
        k.height = (uint16_t)(1 + rng() % k.vram_height);
        k.offset_y = (uint16_t)(rng() % (k.vram_height - k.height + 1));
        // A C16 name has no palette fields, so values set here would be lost on the way back; they
        // must stay zero.
        if (k.format != 2) {
            k.palette_hash = rng();
            const int top = k.format == 0 ? 15 : 255;
            k.palette_min = (uint8_t)(rng() % (top + 1));
            k.palette_max = (uint8_t)(k.palette_min + rng() % (top - k.palette_min + 1));
        }
        char buf[192];
        ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1) << i;
        const size_t len = std::strlen(buf);
        char tight[192];
        // len leaves out the NUL, so a buffer of len bytes is refused and len + 1 is enough.
        EXPECT_EQ(duck_texture_format_name(&k, tight, len), 0) << "one byte short of the NUL";
        EXPECT_EQ(duck_texture_format_name(&k, tight, len + 1), 1);
        DuckTextureKey back{};
        ASSERT_EQ(duck_texture_parse_name((std::string(buf) + ".png").c_str(), &back), 1) << buf;
        EXPECT_EQ(std::memcmp(&back, &k, sizeof k), 0) << buf;
        checked++;
    }
    EXPECT_EQ(checked, 4000);
    DuckTextureKey bad{};
    char buf[192];
    EXPECT_EQ(duck_texture_format_name(&bad, buf, sizeof buf), 0);
}

// Puts the low byte of each word first by shifting, whatever the byte order of the machine, then
// hashes everything in one call.
uint64_t reference(const std::vector<uint16_t> &words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.insert(bytes.end(), {(uint8_t)w, (uint8_t)(w >> 8)});
    return XXH3_64bits(bytes.data(), bytes.size());
}

TEST(DuckNames, HashesAreXxh3OfTheLittleEndianWords) {
    std::vector<uint16_t> vram(524288);
    std::mt19937 rng(7);
    for (uint16_t &w : vram) w = (uint16_t)rng();
    // The counts take in nothing at all, both sides of one 1024-word VRAM row, and the whole 1024
    // x 512 VRAM.
    for (size_t count : {0u, 1u, 1023u, 1024u, 1025u, 5000u, 524288u}) {
        const std::vector<uint16_t> words(vram.begin(), vram.begin() + count);
        EXPECT_EQ(duck_texture_hash_words_le(vram.data(), count), reference(words)) << count;
    }
    // Hashing no words is a valid request, even from a null pointer, and gives XXH3's hash of
    // empty input. A null pointer with a count, or one word more than VRAM holds, gives 0 instead.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), XXH3_64bits(nullptr, 0));
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 4), 0u);
    EXPECT_EQ(duck_texture_hash_words_le(vram.data(), 524289), 0u);

    auto rect = [&](unsigned x, unsigned y, unsigned w, unsigned h) {
        std::vector<uint16_t> words;
        for (unsigned r = 0; r < h; r++)
            words.insert(words.end(), vram.begin() + (y + r) * 1024 + x, vram.begin() + (y + r) * 1024 + x + w);
        return reference(words);
    };
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 3, 24, 9), rect(1000, 3, 24, 9));
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 1024, 512), rect(0, 0, 1024, 512));
    // x counts by its low 16 bits: 0x10000 + 5 gives the hash of column 5.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0x10000 + 5, 6, 7, 8), rect(5, 6, 7, 8));
    // A rectangle over an edge gives 0 and does not wrap: 1000 + 25 = 1025 columns, 500 + 13 = 513
    // rows. The buffer must hold all 524288 words even for a 4 x 4 corner.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 3, 25, 9), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 500, 4, 13), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), 524287, 0, 0, 4, 4), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 0, 4), 0u);
    EXPECT_EQ(duck_texture_hash_rect(nullptr, vram.size(), 0, 0, 4, 4), 0u);
}

} // namespace
