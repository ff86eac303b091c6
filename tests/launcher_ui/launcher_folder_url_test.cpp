// Folder texts turned into the file URLs the desktop's opener is handed:
// the URL text of a path alone, and the checked form over real folders of
// the test's own.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "launcher/ui/ui_folder_url.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The path-only form works on the text alone and never looks at the disk. Backslashes turn into
// slashes, two leading ones make the next part the host, and dot parts and doubled slashes are
// folded away. Each byte of a multi-byte character is escaped by itself, so \xC3\xA9 gives %C3%A9.
// A colon stays plain only in a drive prefix followed by a separator: "C:\Games" keeps it, while a
// bare "C:" gives C%3A.
TEST(LauncherFolderUrl, PathsBecomeFileUrlsByteForByte) {
    struct Case {
        const char *path, *url;
    } cases[] = {
        {"C:\\Games\\My Mods", "file:///C:/Games/My%20Mods"},
        {"\\\\server\\share\\mods", "file://server/share/mods"},
        {"//server/share/mods", "file://server/share/mods"},
        {"/srv/games/./mods/../packs//hd", "file:///srv/games/packs/hd"},
        {"/home/u/Mod\xC3\xA9s \xE6\x97\xA5", "file:///home/u/Mod%C3%A9s%20%E6%97%A5"},
        {"C:", "file:///C%3A"},
        {"relative/dir", "file:///relative/dir"},
        {"/a:b/c", "file:///a%3Ab/c"},
        {"/keep-._~/x#y?z%&+\x7F", "file:///keep-._~/x%23y%3Fz%25%26%2B%7F"},
        {"", "file:///"},
    };
    for (const Case &c : cases) EXPECT_EQ(launcher_directory_path_url(fs::path(c.path)), c.url) << c.path;
    // \xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the conversion throws
    // instead of returning a URL.
    EXPECT_THROW(launcher_directory_path_url(fs::path("/tmp/\xC3(")), std::range_error);
}

TEST(LauncherFolderUrl, OnlyAnExistingFolderGivesAUrl) {
    qvtest::TempDir tmp;
    const fs::path folder = tmp.file("My Mods");
    fs::create_directories(folder / "sub");
    std::ofstream(tmp.file("file.txt")) << "x";
    // The temporary folder's own path varies, so the expected URLs are built on its URL and spell
    // out only the ending.
    const std::string base = launcher_directory_path_url(tmp.path());

    struct Case {
        const char *what;
        std::string text;
        // A std::string cannot hold null, so this flag makes the loop pass nullptr.
        bool null_text;
        bool ok;
        std::string url_or_error;
    } cases[] = {
        {"a folder", folder.string(), false, true, base + "/My%20Mods"},
        {"dot parts", (folder / "." / "sub" / ".." / "sub").string(), false, true, base + "/My%20Mods/sub"},
        {"a null text", "", true, false, "No folder selected."},
        {"an empty text", "", false, false, "No folder selected."},
        {"a file", tmp.file("file.txt").string(), false, false, "The selected folder does not exist."},
        {"a missing path", tmp.file("gone").string(), false, false, "No such file or directory"},
        {"text that is not UTF-8", tmp.file("bad\xFF").string(), false, false,
         "Invalid folder path: the path is not valid UTF-8"},
    };
    for (const Case &c : cases) {
        // Both start non-empty so that the last check proves the call clears whichever one it does
        // not fill.
        std::string url = "stale", error = "stale";
        const bool ok = launcher_directory_url(c.null_text ? nullptr : c.text.c_str(), url, error);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(c.ok ? url : error, c.url_or_error) << c.what;
        EXPECT_EQ(c.ok ? error : url, "") << c.what;
    }
}

TEST(LauncherFolderUrl, ARelativeFolderIsTakenFromTheWorkingFolder) {
    qvtest::TempDir tmp;
    fs::create_directories(tmp.file("mods"));
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path());
    std::string url, error;
    const bool ok = launcher_directory_url("mods", url, error);
    // The working folder belongs to the whole process, so it is restored before the results are
    // checked.
    fs::current_path(before);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(url, launcher_directory_path_url(tmp.file("mods")));
}

} // namespace
