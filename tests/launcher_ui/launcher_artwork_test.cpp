// Box-art discovery over temporary folders: keys that could leave the
// artwork root, the order of the covers, and what is left out (other
// image kinds, files above 32 MiB, links, folders, names that are not
// UTF-8, roots that cannot be listed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_artwork.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path &p, std::uintmax_t size = 4) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "img!";
    // A sparse file: the size without the blocks.
    fs::resize_file(p, size);
}

std::vector<std::string> names(const std::vector<fs::path> &paths) {
    std::vector<std::string> out;
    for (const fs::path &p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(LauncherArtwork, KeysThatCouldLeaveTheRootGiveNothing) {
    qvtest::TempDir tmp;
    // Every key below names a folder that holds a cover, so only the key
    // check can keep the list empty.
    const fs::path root = tmp.path() / "art" / "root";
    const std::string long_key(65, 'K');
    touch(root / long_key / "front.png");
    touch(root / ".." / "front.png");
    touch(root / ".x" / "front.png");
    touch(root / "a" / "b" / "front.png");
    touch(root / "a b" / "front.png");
    touch(root / "a\\b" / "front.png");
    for (const std::string &key : {std::string(), long_key, std::string(".."), std::string(".x"), std::string("a/b"),
                                   std::string("a b"), std::string("a\\b"), (root / "a").string()})
        EXPECT_TRUE(launcher_artwork::scan(root, key).empty()) << "key '" << key << "'";
    // The longest key and the other characters a serial may hold are taken.
    const std::string max_key = std::string(62, 'K') + "_-";
    touch(root / max_key / "front.png");
    touch(root / "SLUS-012.34" / "front.png");
    EXPECT_EQ(launcher_artwork::scan(root, max_key).size(), 1u);
    EXPECT_EQ(launcher_artwork::scan(root, "SLUS-012.34").size(), 1u);
}

TEST(LauncherArtwork, CoversComeFrontBackDiscThenByName) {
    qvtest::TempDir tmp;
    const fs::path dir = tmp.path() / "SLUS_000.01";
    for (const char *n : {"manual.jpeg", "b.png", "disc.tga", "Back.PNG", "A.png", "front.jpg"}) touch(dir / n);
    const std::vector<fs::path> found = launcher_artwork::scan(tmp.path(), "SLUS_000.01");
    EXPECT_EQ(names(found),
              (std::vector<std::string>{"front.jpg", "Back.PNG", "disc.tga", "A.png", "b.png", "manual.jpeg"}));
    // Absolute, normalised paths, even from a relative root with dots.
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(found[0].is_absolute());
    EXPECT_EQ(found[0], found[0].lexically_normal());
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp.path());
    const std::vector<fs::path> relative = launcher_artwork::scan("./x/..", "SLUS_000.01");
    fs::current_path(cwd);
    EXPECT_EQ(relative, found);
}

TEST(LauncherArtwork, RankFindsTheWordsAnywhereInTheName) {
    struct Case {
        const char *path;
        int rank;
    };
    static const Case kCases[] = {
        {"front.png", 0},        {"FrontBack.png", 0}, {"cover_back.jpg", 1}, {"backdrop.png", 1},
        {"discography.jpg", 2},  {"DISC.TGA", 2},      {"manual.jpeg", 3},    {"/front/cover.png", 3},
        {"/art/back/", 3},
    };
    for (const Case &c : kCases) EXPECT_EQ(launcher_artwork::rank(c.path), c.rank) << c.path;
}

TEST(LauncherArtwork, OnlyRegularImagesUpTo32MiBAreTaken) {
    qvtest::TempDir tmp;
    const fs::path dir = tmp.path() / "KEY";
    touch(dir / "cover.gif");
    touch(dir / "front.bmp");
    touch(dir / "notes.txt");
    touch(dir / "exact.png", 33554432);
    touch(dir / "over.png", 33554433);
    touch(tmp.path() / "elsewhere" / "real.png");
    fs::create_symlink(tmp.path() / "elsewhere" / "real.png", dir / "link.png");
    fs::create_directories(dir / "x.png");
    EXPECT_EQ(names(launcher_artwork::scan(tmp.path(), "KEY")), (std::vector<std::string>{"exact.png"}));
}

TEST(LauncherArtwork, RootsThatCannotBeListedGiveNothing) {
    qvtest::TempDir tmp;
    touch(tmp.path() / "file" / "KEY");
    touch(tmp.path() / "bad" / "KEY" / "front.png");
    touch(tmp.path() / "bad" / "KEY" / "\xff\xfe.png");
    for (const fs::path &root : {tmp.path() / "missing", tmp.path() / "file", tmp.path() / "bad"})
        EXPECT_TRUE(launcher_artwork::scan(root, "KEY").empty()) << root;
    // A name that is not UTF-8 but no image leaves the others alone.
    touch(tmp.path() / "ok" / "KEY" / "front.png");
    touch(tmp.path() / "ok" / "KEY" / "\xff\xfe.txt");
    EXPECT_EQ(launcher_artwork::scan(tmp.path() / "ok", "KEY").size(), 1u);
}

} // namespace
