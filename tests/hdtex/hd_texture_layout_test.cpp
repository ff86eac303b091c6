/*
 * Writes pack folders to disk, opens them through hd_texture_pack_create, and checks which layouts
 * are accepted, which message a refused root gives, and how image names and Hashes.ini lines
 * become texture and CLUT keys. The files have to be in place before the pack is opened, since the
 * tests expect its counts and lookups to reflect them right after creation. The hash tests need no
 * folder: they compare the runtime's CRC functions with zlib over the same words. Null arguments
 * are checked along the way, with a fixed result expected where the call returns one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hdtex/hd_pack_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hdtest;

namespace {

// Both outputs start with junk, so the checks prove that a failed create overwrites them: the
// pointer becomes null and "stale" is replaced. The fake pointer is only compared, not followed.
std::string create_message(const char *root) {
    HdTexturePack *pack = reinterpret_cast<HdTexturePack *>(1);
    char msg[256] = "stale";
    const int rc = hd_texture_pack_create(root, &pack, msg, sizeof msg);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pack, nullptr);
    return msg;
}

HdTexturePackInfo info_of(const PackHandle &h) {
    HdTexturePackInfo info;
    hd_texture_pack_get_info(h.get(), &info);
    return info;
}

} // namespace

TEST(HdTextureLayout, EachRefusedRootGivesItsMessage) {
    qvtest::TempDir tmp;
    const std::vector<uint8_t> png = png_rgba(2, 2, 1);
    // build receives a path that does not exist yet and may turn it into a file, a folder or
    // nothing at all.
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> build;
        const char *message;
    };
    const Case cases[] = {
        {"not-a-dir", [](const fs::path &r) { put_text(r, "x"); }, "HD asset root is not a directory"},
        {"missing", [](const fs::path &) {}, "HD asset root is not a directory"},
        {"only-replacements",
         [&](const fs::path &r) { put(r / "a-texture-replacements" / "1-2.png", png); },
         "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"two-replacement-dirs",
         [&](const fs::path &r) {
             // The two folder names differ in letter case, so the suffix must match without regard
             // to case. Otherwise only the first would count and the pack would be accepted.
             put_text(r / "Hashes.ini", "");
             put(r / "a-texture-replacements" / "1-2.png", png);
             put(r / "B-Texture-Replacements" / "1-3.png", png);
         },
         "pack root must contain exactly one *-texture-replacements directory"},
        {"empty-replacements",
         [&](const fs::path &r) {
             // tex.png is not a key, and 1-2.png lies one level too deep: the search of the
             // replacement folder does not descend into subfolders.
             put_text(r / "Hashes.ini", "");
             put(r / "x-texture-replacements" / "tex.png", png);
             put(r / "x-texture-replacements" / "sub" / "1-2.png", png);
         },
         "replacement directory has no numeric PNGs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = tmp.file(c.name);
        c.build(root);
        EXPECT_EQ(create_message(root.c_str()), c.message);
    }
    char msg[64] = "stale";
    // The root exists here, so the null output pointer is the reason for the refusal.
    EXPECT_EQ(hd_texture_pack_create(tmp.path().c_str(), nullptr, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "out_pack is null");
    // The message is cut to the caller's buffer.
    char small[8];
    HdTexturePack *pack = nullptr;
    EXPECT_EQ(hd_texture_pack_create(tmp.file("missing").c_str(), &pack, small, sizeof small), 0);
    // Seven characters and the terminator fill the eight bytes.
    EXPECT_STREQ(small, "HD asse");
}

TEST(HdTextureLayout, AnEmptyRootFallsBackToTheEnvironment) {
    qvtest::TempDir tmp;
    put(tmp.file("0000abcd-index.png"), png_rgba(2, 2, 1));
    {
        // The inner block ends this override before the next one sets the variable to a real
        // folder. Null and empty roots must both fall back to it.
        qvtest::ScopedEnv env("QUORVALEN_HD_TEXTURE_ROOT", nullptr);
        EXPECT_EQ(create_message(nullptr), "HD asset root is unset (QUORVALEN_HD_TEXTURE_ROOT)");
        EXPECT_EQ(create_message(""), "HD asset root is unset (QUORVALEN_HD_TEXTURE_ROOT)");
    }
    qvtest::ScopedEnv env("QUORVALEN_HD_TEXTURE_ROOT", tmp.path().c_str());
    PackHandle h("");
    ASSERT_NE(h.get(), nullptr) << h.message;
    EXPECT_EQ(info_of(h).replacements, 1u);
}

TEST(HdTextureLayout, FlatLayoutWinsOverAReplacementFolder) {
    qvtest::TempDir tmp;
    const fs::path root = tmp.file("pack");
    // The upper-case extension must still count as a PNG.
    put(root / "0000abcd-index.PNG", png_rgba(2, 2, 1));
    put(root / "z-texture-replacements" / "1-2.png", png_rgba(2, 2, 2));
    // The list lies beside the pack folder, not in it, so the name found below shows that the
    // parent is searched too.
    put_text(tmp.file("Hashes.ini"), "0000abcd-index=from parent\n");
    // The trailing slash must be gone from the root that info reports.
    PackHandle h((root.string() + "/").c_str());
    ASSERT_NE(h.get(), nullptr) << h.message;
    const HdTexturePackInfo info = info_of(h);
    EXPECT_STREQ(info.root, root.c_str());
    EXPECT_STREQ(info.replacement_dir, root.c_str());
    // Only the flat image counts; 1-2.png in the replacement folder is ignored.
    EXPECT_EQ(info.numeric_images, 1u);
    EXPECT_EQ(info.hash_list_entries, 1u);
    HdTextureEntryInfo entry;
    ASSERT_EQ(hd_texture_pack_lookup(h.get(), 0xabcd, HD_TEXTURE_CLUT_INDEX, &entry), 1);
    EXPECT_STREQ(entry.name, "from parent");
    EXPECT_EQ(fs::path(entry.image_path), root / "0000abcd-index.PNG");
}

TEST(HdTextureLayout, HashListLinesFollowTheKeyGrammar) {
    qvtest::TempDir tmp;
    const fs::path dir = tmp.file("Game-Texture-Replacements");
    put(dir / "00001234-index.png", png_rgba(2, 2, 1));
    put(dir / "00000005-00000006.png", png_rgba(2, 2, 2));
    // Names outside the grammar are not numeric images.
    for (const char *name : {"1a2b3c4d.png", "1-2-3.png", "123456789-1.png", "0x12-34.png", "00c0ffee-index.jpg",
                             "tex.png", "-1.png", "1-.png"})
        put(dir / name, png_rgba(2, 2, 3));
    // Three keys survive: 1234-index, 5-6 and 7-index. The second 1234 line replaces the first, as
    // INDEX and index are one key. An empty name, a missing CLUT half, a 0x prefix or nine digits
    // drops the line, while surrounding blanks, a carriage return or a missing last line feed do
    // no harm.
    put_text(tmp.file("Hashes.ini"), "# comment\n"
                                     "[section]\n"
                                     "  1234-index = hero  \r\n"
                                     "1234-INDEX=villain\n"
                                     "1234-5=\n"
                                     "1234=x\n"
                                     "no equals sign\n"
                                     "5-6=six\n"
                                     "0x5-6=prefixed\n"
                                     "123456789-1=nine\n"
                                     "7-index=no image, no line feed");
    PackHandle h(tmp.path());
    ASSERT_NE(h.get(), nullptr) << h.message;
    const HdTexturePackInfo info = info_of(h);
    EXPECT_EQ(info.numeric_images, 2u);
    EXPECT_EQ(info.replacements, 2u);
    EXPECT_EQ(info.hash_list_entries, 3u);
    EXPECT_EQ(fs::path(info.replacement_dir), dir);
    HdTextureEntryInfo entry;
    ASSERT_EQ(hd_texture_pack_lookup(h.get(), 0x1234, HD_TEXTURE_CLUT_INDEX, &entry), 1);
    EXPECT_STREQ(entry.name, "villain");
    ASSERT_EQ(hd_texture_pack_lookup(h.get(), 5, 6, &entry), 1);
    EXPECT_STREQ(entry.name, "six");
    // Asks by texture hash alone, whatever the CLUT half. 1a2b3c4d.png has no such half, so its
    // hash stays unknown.
    EXPECT_EQ(hd_texture_pack_has_texture(h.get(), 0x1234), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(h.get(), 0x1a2b3c4d), 0);
}

TEST(HdTextureLayout, TwoImagesOfOneKeyAreAmbiguous) {
    qvtest::TempDir tmp;
    // Leading zeros and letter case do not change a key, so the first three files all mean 0xff
    // with CLUT 0x10. Two of them differ only in the case of the extension, which takes a
    // case-sensitive file system to give four images.
    put(tmp.file("00FF-0010.png"), png_rgba(2, 2, 1));
    put(tmp.file("00ff-10.png"), png_rgba(2, 2, 2));
    put(tmp.file("00ff-10.PNG"), png_rgba(2, 2, 3));
    put(tmp.file("1-1.png"), png_rgba(2, 2, 4));
    PackHandle h(tmp.path());
    ASSERT_NE(h.get(), nullptr) << h.message;
    const HdTexturePackInfo info = info_of(h);
    EXPECT_EQ(info.numeric_images, 4u);
    // Counts keys, not files: three images share the one ambiguous key, and only 1-1 is left as a
    // replacement.
    EXPECT_EQ(info.ambiguous, 1u);
    EXPECT_EQ(info.replacements, 1u);
    HdTextureEntryInfo entry;
    // A nonzero start value shows that an ambiguous lookup clears the entry. The result 2 sets it
    // apart from 1 for found, 0 for absent and -1 for a null pack.
    entry.texture_hash = 7;
    EXPECT_EQ(hd_texture_pack_lookup(h.get(), 0xff, 0x10, &entry), 2);
    EXPECT_EQ(entry.texture_hash, 0u);
    EXPECT_EQ(entry.image_path, nullptr);
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 0xff, 0x10, &entry), -1);
    EXPECT_EQ(hd_texture_pack_lookup(h.get(), 0xff, 0x11, &entry), 0);
}

TEST(HdTextureLayout, IdentityDependsOnlyOnTheKeys) {
    qvtest::TempDir tmp;
    put(tmp.file("a") / "00000001-00000002.png", png_rgba(2, 2, 1));
    put(tmp.file("a") / "00000003-index.png", png_rgba(2, 2, 2));
    // The same keys written another way, in another order, other images.
    put(tmp.file("b") / "3-INDEX.png", png_rgba(2, 2, 9));
    put(tmp.file("b") / "1-2.png", png_rgba(4, 4, 8));
    put(tmp.file("c") / "1-3.png", png_rgba(2, 2, 1));
    PackHandle a(tmp.file("a")), b(tmp.file("b")), c(tmp.file("c"));
    ASSERT_TRUE(a.get() && b.get() && c.get());
    // FNV-1a over the sorted keys, least significant byte first.
    uint32_t expected = 0x811C9DC5u;
    // A key holds the texture hash in its upper 32 bits and the CLUT hash in the lower, with index
    // as all ones. 1-2 therefore feeds the bytes 02 00 00 00 01 00 00 00, and 3-index sorts after
    // it.
    for (uint64_t key : {0x0000000100000002ull, 0x00000003FFFFFFFFull})
        for (int i = 0; i < 8; i++) expected = (expected ^ (uint8_t)(key >> (8 * i))) * 16777619u;
    EXPECT_EQ(hd_texture_pack_identity(a.get()), expected);
    EXPECT_EQ(hd_texture_pack_identity(b.get()), expected);
    EXPECT_NE(hd_texture_pack_identity(c.get()), expected);
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(HdTextureHashes, CrcOfLittleEndianWords) {
    // One word whose bytes differ: hashing it high byte first would give 00 61 and another CRC.
    const uint16_t a = 0x0061;
    const uint8_t bytes[2] = {0x61, 0x00};
    EXPECT_EQ(hd_texture_crc32_words_le(&a, 1), (uint32_t)crc32(0, bytes, 2));
    const std::vector<uint16_t> words = upload_words(64, 3, 5);
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), words.size()), zlib_crc_words(words.data(), words.size()));
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(&a, 0), 0u);
}

TEST(HdTextureHashes, ClutHashReadsItsRowAndWraps) {
    Vram vram;
    // 13 is odd, so no value repeats within 65536 words, or 64 rows, and a read from a nearby
    // wrong place changes the CRC.
    for (uint32_t i = 0; i < vram.words.size(); i++) vram.words[i] = (uint16_t)(i * 13 + 7);
    std::vector<uint16_t> wrapped;
    // The 256 entries take columns 900 to 1023, 124 words, then columns 0 to 131 of the same row
    // 300, not of row 301.
    for (uint32_t i = 0; i < 256; i++) wrapped.push_back(vram.words[300 * 1024 + ((900 + i) & 1023)]);
    EXPECT_EQ(vram.clut_hash(900, 300, 1), zlib_crc_words(wrapped.data(), 256));
    // Rows and columns are taken modulo the VRAM size.
    EXPECT_EQ(vram.clut_hash(900 + 1024, 300 + 512, 1), vram.clut_hash(900, 300, 1));
    // Mode 0 hashes 16 entries where mode 1 hashes 256; modes 2 and 3 give 0.
    EXPECT_EQ(vram.clut_hash(16, 2, 0), zlib_crc_words(&vram.words[2 * 1024 + 16], 16));
    EXPECT_EQ(vram.clut_hash(16, 2, 2), 0u);
    EXPECT_EQ(vram.clut_hash(16, 2, 3), 0u);
    // One word short of the full VRAM is refused, even though row 2 lies well inside the buffer.
    EXPECT_EQ(hd_texture_hash_clut(vram.words.data(), HD_TEXTURE_VRAM_WORDS - 1, 16, 2, 0), 0u);
    EXPECT_EQ(hd_texture_hash_clut(nullptr, HD_TEXTURE_VRAM_WORDS, 16, 2, 0), 0u);
}

TEST(HdTextureLayout, InfoOfNothingIsZeroed) {
    HdTexturePackInfo info;
    // The fill pattern makes the zeros below proof that get_info wrote the struct even without a
    // pack.
    std::memset(&info, 0xAB, sizeof info);
    hd_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.root, nullptr);
    EXPECT_EQ(info.numeric_images, 0u);
    // These calls return nothing to check; the test passes if they come back.
    hd_texture_pack_get_info(nullptr, nullptr);
    hd_texture_pack_destroy(nullptr);
}
