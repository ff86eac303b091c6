// The project root of a configuration file, folder-relative paths and the
// default output stem.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "config/project_paths.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

class ProjectRoot : public qvtest::TempDirTest {
protected:
    // Cases move into their folder; the folder they started in comes back
    // before the temporary one goes.
    qvtest::ScopedCwd keep_cwd;
    fs::path touch(const fs::path &p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }
};

TEST_F(ProjectRoot, LicenceMarkerBesideTheConfigWinsOverACheckoutAbove) {
    fs::path p = tmp.path();
    fs::create_directories(p / ".git");
    touch(p / "config" / "licenses" / "quorvalen-LICENSE");
    EXPECT_EQ(find_project_root(touch(p / "config" / "game.toml")), p / "config");
}

TEST_F(ProjectRoot, NearestFolderWithAMarkerIsTheRoot) {
    fs::path p = tmp.path();
    for (const char *marker : {".gitignore", "CMakeLists.txt"}) {
        fs::path root = p / marker;
        touch(root / marker);
        EXPECT_EQ(find_project_root(touch(root / "a" / "b" / "game.toml")), root) << marker;
    }
    // A .git folder counts as much as a file.
    fs::create_directories(p / "g" / ".git");
    EXPECT_EQ(find_project_root(touch(p / "g" / "x" / "game.toml")), p / "g");
}

TEST_F(ProjectRoot, SearchLooksAtEightFoldersOnly) {
    // The file's folder and seven ancestors are looked at; the eighth
    // ancestor is not, and the root then falls back to the file's folder.
    for (int up : {7, 8}) {
        fs::path top = tmp.path() / ("up" + std::to_string(up));
        touch(top / "CMakeLists.txt");
        fs::path dir = top;
        for (int i = 0; i < up; i++) dir /= "d" + std::to_string(i);
        fs::path cfg = touch(dir / "game.toml");
        EXPECT_EQ(find_project_root(cfg), up == 7 ? top : dir) << up;
    }
    // The licence marker counts in the file's own folder only.
    touch(tmp.path() / "lic" / "licenses" / "quorvalen-LICENSE");
    fs::path cfg = touch(tmp.path() / "lic" / "sub" / "game.toml");
    EXPECT_EQ(find_project_root(cfg), cfg.parent_path());
}

TEST_F(ProjectRoot, RelativeConfigPathStartsFromTheCurrentDirectory) {
    touch(tmp.path() / "proj" / ".gitignore");
    touch(tmp.path() / "proj" / "cfg" / "game.toml");
    ASSERT_EQ(::chdir((tmp.path() / "proj").c_str()), 0);
    EXPECT_EQ(find_project_root("cfg/game.toml"), tmp.path() / "proj");
    EXPECT_EQ(find_project_root("missing/game.toml"), tmp.path() / "proj");
}

class RelativeToFolder : public qvtest::TempDirTest {};

TEST_F(RelativeToFolder, InsidePathsBecomeRelativeOthersStayAsGiven) {
    fs::path app = tmp.path() / "app";
    fs::create_directories(app / "bios");
    fs::create_directories(tmp.path() / "other");
    // A link inside the folder that points outside it, and a link to the
    // folder that a remembered path goes through.
    fs::create_directory_symlink(tmp.path() / "other", app / "out");
    fs::create_directory_symlink(app, tmp.path() / "applink");
    struct Case {
        fs::path path;
        fs::path expected;
    } cases[] = {
        {app / "bios" / "x.bin", "bios/x.bin"},
        {app / "not-yet" / "y.bin", "not-yet/y.bin"},
        {app, "."},
        {tmp.path() / "other" / "x.bin", tmp.path() / "other" / "x.bin"},
        {app / ".." / "other" / "x.bin", app / ".." / "other" / "x.bin"},
        {app / "bios" / ".." / "x.bin", "x.bin"},
        {app / "out" / "x.bin", app / "out" / "x.bin"},
        {tmp.path() / "applink" / "bios" / "x.bin", "bios/x.bin"},
        {"bios/x.bin", "bios/x.bin"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(relative_to_folder(c.path, app), c.expected) << c.path;
    EXPECT_EQ(relative_to_folder(app / "x.bin", ""), app / "x.bin");
}

TEST(OutStem, BinAndExeEndingsAreRemovedInAnyCase) {
    struct Case {
        const char *name, *stem;
    } cases[] = {{"SCPH1001.BIN", "SCPH1001"}, {"game.exe", "game"}, {"Game.ExE", "Game"},   {".bin", ""},
                 {"game.iso", "game.iso"},     {"bin", "bin"},       {"a.bin.bin", "a.bin"}, {"", ""}};
    for (const Case &c : cases) EXPECT_EQ(derive_out_stem(c.name), c.stem) << c.name;
}

} // namespace
