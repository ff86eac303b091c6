// Loading config.yaml texture packs from folders made here: the scan and its
// order, ambiguous names, config.yaml settings and their notes, aliases and
// links that would leave the pack.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "duck_pack_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace ducktest;
using hdtest::put;
using hdtest::put_text;

namespace {

// Nothing exists in the temporary folder until a test writes there, so a test may do without
// config.yaml or the replacements folder.
class DuckLoad : public testing::Test {
  protected:
    fs::path pack() const { return tmp.path() / "MyPack"; }
    fs::path repl() const { return pack() / "replacements"; }
    // The same PNG bytes go under whatever name is given, even .webp, .bmp or .txt, so the scan
    // results turn on names and folders, not on content.
    void image(const fs::path &rel) { put(repl() / rel, hdtest::png_rgba(2, 2, 1)); }
    qvtest::TempDir tmp;
};

// A folder that does not exist still opens, as a pack with no entries and no notes. A regular file
// or an empty path fails and leaves the reason in error.
TEST_F(DuckLoad, RootsAndTheirFailures) {
    {
        Opened o;
        ASSERT_TRUE(open_pack((tmp.path() / "missing").string(), o)) << o.error;
        EXPECT_EQ(o.info.replacements, 0u);
        EXPECT_EQ(o.info.ignored, 0u);
        EXPECT_STREQ(o.info.text, "");
    }
    put_text(tmp.path() / "file", "x");
    {
        Opened o;
        EXPECT_FALSE(open_pack((tmp.path() / "file").string(), o));
        EXPECT_EQ(o.error, "texture pack root is not a directory");
        EXPECT_EQ(o.pack, nullptr);
    }
    {
        Opened o;
        EXPECT_FALSE(open_pack("", o));
        EXPECT_EQ(o.error, "texture pack root is unset");
    }
    image(name(1) + ".png");
    // The root may be the pack folder or its replacements folder, in either letter case. The last
    // path goes through "sub", which is never created. POSIX would not resolve it as it stands,
    // and a missing root would give 0 entries instead of 1, so the ".." has to be folded in the
    // path's text.
    for (const fs::path &root : {pack(), repl(), pack() / "REPLACEMENTS", pack() / "sub" / ".." / "replacements"}) {
        if (root.filename() == "REPLACEMENTS") fs::rename(repl(), root);
        Opened o;
        ASSERT_TRUE(open_pack(root.string(), o)) << o.error;
        EXPECT_EQ(o.info.replacements, 1u) << root;
        // The next root in the list uses the lower-case name again, so the folder must get it back
        // first.
        if (root.filename() == "REPLACEMENTS") fs::rename(root, repl());
    }
}

TEST_F(DuckLoad, TheScanSortsKeepsTheFirstOfANameAndNotesWhatItIgnores) {
    // Name 1 comes three times and name 2 twice. Each gives one entry, so with name 4 from the
    // deep folder there are 3 replacements. The ambiguous count is of the 2 names concerned, not
    // of the 3 surplus files.
    image("b/" + name(1) + ".png");
    image("a/" + name(1) + ".png");
    image("c/" + name(1) + ".webp");
    image(name(2) + ".png");
    image(name(2) + ".JPG");
    image(name(3) + ".bmp");
    image("readme.txt");
    image("foo.png");
    image("vram-write-0000.png");
    image("texupload-\xff-x.png"); // not UTF-8
    fs::path deep = repl();
    for (int i = 0; i < 16; i++) deep /= "d";
    image(deep.lexically_relative(repl()) / (name(4) + ".png"));
    image((deep / "e").lexically_relative(repl()) / (name(5) + ".png"));
    Opened o;
    ASSERT_TRUE(open_pack(pack().string(), o)) << o.error;
    EXPECT_EQ(o.info.replacements, 3u) << o.info.text;
    EXPECT_EQ(o.info.ambiguous, 2u);
    const std::string text = o.info.text;
    EXPECT_NE(text.find("unsupported replacement image format: " + name(3) + ".bmp"), std::string::npos) << text;
    EXPECT_NE(text.find("invalid or unsupported replacement filename: vram-write-0000.png"), std::string::npos) << text;
    EXPECT_NE(text.find("replacement nesting exceeds 16 levels"), std::string::npos) << text;
    EXPECT_NE(text.find("invalid or unsupported replacement filename: texupload-?-x.png"), std::string::npos) << text;
    // These names do not resemble a replacement and are passed over without a note, unlike the
    // vram-write and texupload names above.
    EXPECT_EQ(text.find("readme"), std::string::npos);
    EXPECT_EQ(text.find("foo.png"), std::string::npos);
    // The file at depth 16 is taken with its note; the folder "e" at depth
    // 16 is noted and not entered, so the file inside it is never seen.
    const std::string rel = deep.lexically_relative(repl()).string();
    EXPECT_NE(text.find("nesting exceeds 16 levels: " + rel + "/" + name(4) + ".png"), std::string::npos) << text;
    EXPECT_NE(text.find("nesting exceeds 16 levels: " + rel + "/e"), std::string::npos) << text;
    EXPECT_EQ(text.find(name(5)), std::string::npos);
    // The five are the .bmp, the vram-write name, the name with the bad byte and the two nesting
    // notes. Name 4 is counted here although it is loaded; the surplus files of a name are not.
    EXPECT_EQ(o.info.ignored, 5u) << text;
}

TEST_F(DuckLoad, ConfigSettingsTakeTheirValuesAndBadLinesOnlyNote) {
    // The range belongs to the option: 100000 passes for MaxHashCacheEntries while 70000 is
    // refused for DumpVRAMWriteWidthThreshold. Quotes are taken off '32', an unquoted "#" ends the
    // value 48, and the "\r" after "on" is dropped. The last line has 4100 characters and is noted
    // for its length, not as an unknown option.
    put_text(pack() / "config.yaml", "# a comment\n"
                                     "DumpC16Textures: Yes\n"
                                     "DumpTexturePages: maybe\n"
                                     "MaxHashCacheEntries: 100000\n"
                                     "MaxReplacementCacheVRAMUsage: 65\n"
                                     "MaxHashCacheVRAMUsageMB: 0\n"
                                     "Foo: 1\n"
                                     "  Bar: 1\n"
                                     "DumpTextureWidthThreshold: '32'\n"
                                     "DumpTextureHeightThreshold: 48 # note\n"
                                     "DumpVRAMWriteWidthThreshold: 70000\n"
                                     "ReplacementScaleLinearFilter: on\r\n"
                                     "just words\n"
                                     "ReducePaletteRange: \"off # kept\"\n" +
                                         std::string(4097, 'x') + ": 1\n");
    Opened o;
    ASSERT_TRUE(open_pack(pack().string(), o)) << o.error;
    DuckTexturePackConfig c{};
    duck_texture_pack_get_config(o.pack, &c);
    EXPECT_EQ(c.dump_c16_textures, 1);
    EXPECT_EQ(c.dump_texture_pages, 0);
    EXPECT_EQ(c.dump_texture_width_threshold, 32);
    EXPECT_EQ(c.dump_texture_height_threshold, 48);
    EXPECT_EQ(c.dump_vram_write_width_threshold, 128) << "a bad value keeps the setting";
    EXPECT_EQ(c.replacement_scale_linear_filter, 1);
    EXPECT_EQ(c.reduce_palette_range, 1) << "\"off # kept\" is no boolean";
    EXPECT_EQ(duck_texture_pack_builtin_ops()->linear_filter(o.pack), 1);
    EXPECT_STREQ(o.info.text, "invalid config.yaml boolean: DumpTexturePages; unsupported config.yaml option: Foo; "
                              "unsupported nested config.yaml option: Bar; invalid config.yaml integer: "
                              "DumpVRAMWriteWidthThreshold; unsupported config.yaml syntax; invalid config.yaml "
                              "boolean: ReducePaletteRange; oversized config.yaml line");
    EXPECT_EQ(o.info.ignored, 7u);
    EXPECT_EQ(duck_texture_pack_revision(o.pack), 1u);
    // c still holds the values read above, so comparing it with zeros shows that a null pack
    // clears the output rather than leaving it as it was.
    duck_texture_pack_get_config(nullptr, &c);
    const DuckTexturePackConfig zero{};
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
    EXPECT_EQ(duck_texture_pack_revision(nullptr), 0u);

    // One byte more than 1024 * 1024 = 1048576. The file is noted once and the pack still opens.
    put(pack() / "config.yaml", std::vector<uint8_t>(1048577, '#'));
    Opened big;
    ASSERT_TRUE(open_pack(pack().string(), big));
    EXPECT_STREQ(big.info.text, "config.yaml exceeds 1 MiB");
}

TEST_F(DuckLoad, NotesStopGrowingButKeepCounting) {
    std::string yaml;
    // Each message is 32 characters of fixed text plus a key of 118 or 119. With separators, 13
    // messages come to 1977 characters and the 14th brings the text to 2130, past 2048, after
    // which nothing is added. The 160 in the upper bound leaves room for that last whole message.
    for (int i = 0; i < 20; i++) yaml += "Unknown" + std::string(110, 'a' + i % 26) + std::to_string(i) + ": 1\n";
    put_text(pack() / "config.yaml", yaml);
    Opened o;
    ASSERT_TRUE(open_pack(pack().string(), o));
    EXPECT_EQ(o.info.ignored, 20u);
    const size_t len = std::strlen(o.info.text);
    EXPECT_GE(len, 2048u);
    EXPECT_LT(len, 2048u + 160u);
}

TEST_F(DuckLoad, AliasesPointInsideTheReplacementsFolderOnly) {
    image("sub/img.png");
    image(name(9) + ".png");
    put_text(tmp.path() / "outside.png", "x");
    fs::create_directories(repl());
    // link.png and inner.png are not replacement names, so the scan says nothing about them; they
    // matter once aliases 16 and 17 lead to them. Names 20 and 21 are links the scan itself judges
    // by where they end.
    fs::create_symlink(tmp.path() / "outside.png", repl() / "link.png");
    fs::create_symlink(repl() / "sub" / "img.png", repl() / "inner.png");
    fs::create_symlink(tmp.path() / "outside.png", repl() / (name(20) + ".png"));
    fs::create_symlink(repl() / "sub" / "img.png", repl() / (name(21) + ".png"));
    // Names 11 to 14 try a parent folder, an absolute path, a drive letter and a parent folder
    // with a backslash. The block under name 18 is accepted, its backslash read as a folder
    // separator. The alias for name 9, which a file already gives, adds no entry, note or
    // ambiguity. The unindented DumpC16Textures ends the alias list, so name 22 is read as a
    // nested option.
    put_text(pack() / "config.yaml", "Aliases:\n"
                                     "  " + name(10) + ": sub/img.png\n"
                                     "  " + name(11) + ": ../x.png\n"
                                     "  " + name(12) + ": /x.png\n"
                                     "  " + name(13) + ": C:x.png\n"
                                     "  " + name(14) + ": ..\\x.png\n"
                                     "  " + name(15) + ": gone.png\n"
                                     "  " + name(16) + ": link.png\n"
                                     "  " + name(17) + ": inner.png\n"
                                     "  " + name(9) + ": sub/img.png\n"
                                     "  not-a-name: sub/img.png\n"
                                     "  " + name(18) + ": |\n"
                                     "      sub\\img.png\n"
                                     "  " + name(19) + ": >\n"
                                     "  x\n"
                                     "DumpC16Textures: true\n"
                                     "  " + name(22) + ": sub/img.png\n");
    Opened o;
    ASSERT_TRUE(open_pack(pack().string(), o)) << o.error;
    // Files: name 9 and the inner link 21; aliases: 10, 17, 18.
    EXPECT_EQ(o.info.replacements, 5u) << o.info.text;
    EXPECT_EQ(o.info.ambiguous, 0u);
    const std::string text = o.info.text;
    // The notes in file order: the scan's first, then config.yaml's.
    EXPECT_EQ(text, "replacement link leaves the pack: " + name(20) +
                        ".png; unsupported alias path; unsupported alias path; unsupported alias path; unsupported "
                        "alias path; alias target missing; alias target leaves the pack: link.png; invalid alias key; "
                        "unsupported alias block; unsupported nested config.yaml option: " +
                        name(22));
    EXPECT_EQ(o.info.ignored, 10u) << text;
}

} // namespace
