// Runtime files beside the executable: resolution, the upward search, the
// one-line path caches, the picker and warning box, atomic publication.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "config/runtime_files.h"
#include "platform/publish_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// keep_cwd is a member here while tmp comes from the base class. C++ destroys a derived class's
// members before its base, which gives the order described below.
class RuntimeFiles : public qvtest::TempDirTest {
protected:
    // Cases move into their folder; the folder they started in comes back
    // before the temporary one goes.
    qvtest::ScopedCwd keep_cwd;
    // Creates missing parent folders and replaces earlier content, which lets a loop rewrite the
    // same file. The stream is a temporary, so the text is flushed and the file closed before the
    // path is returned.
    fs::path touch(const fs::path &p, const std::string &text = "x") {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string slurp(const fs::path &p) {
        auto b = qvtest::read_file(p);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(RuntimeFiles, PathPredicatesFollowLinuxRules) {
    EXPECT_TRUE(host_path_is_absolute("/x/y"));
    EXPECT_TRUE(host_path_is_absolute("//nas/roms"));
    EXPECT_FALSE(host_path_is_absolute("x/y"));
    // A drive letter has no meaning under these rules, so this is an ordinary relative name.
    EXPECT_FALSE(host_path_is_absolute("C:\\x.bin"));
    EXPECT_EQ(host_resolve("/base", "/abs/f"), fs::path("/abs/f"));
    EXPECT_EQ(host_resolve("/base", "rel/f"), fs::path("/base/rel/f"));
    // A relative base is itself taken from the working directory, so the test moves to a known
    // folder before it checks one.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(host_resolve("base", "f"), tmp.path() / "base" / "f");
    std::error_code ec;
    EXPECT_EQ(host_absolute("q", ec), tmp.path() / "q");
    EXPECT_FALSE(ec);
}

TEST_F(RuntimeFiles, FindUpwardReturnsTheFolderThatHoldsTheName) {
    fs::path root = tmp.path();
    touch(root / "a" / "game.toml");
    fs::path deep = root / "a" / "b" / "c";
    fs::create_directories(deep);
    fs::path file = touch(deep / "f.txt");
    // The result is the folder that holds the name and not the path of the file. The search starts
    // in c and climbs two levels to a.
    EXPECT_EQ(find_upward(deep, "game.toml"), root / "a");
    // Started on a file, the search begins in the file's folder.
    EXPECT_EQ(find_upward(file, "f.txt"), deep);
    // The climb may go on above the temporary folder, so the name has to be one that no parent
    // folder is likely to hold.
    EXPECT_EQ(find_upward(deep, "no-such-name-anywhere.qv"), fs::path());
    // A name with a folder part, and a relative start.
    touch(root / "a" / "cfg" / "x.ini");
    // The whole relative name must resolve from the folder returned, so the answer is a and not
    // a/cfg.
    EXPECT_EQ(find_upward(deep, "cfg/x.ini"), root / "a");
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    EXPECT_EQ(find_upward(".", "game.toml"), root / "a");
}

TEST_F(RuntimeFiles, ExistingRuntimeFileBesideOrAboveTheFolder) {
    fs::path exe_dir = tmp.path() / "inst" / "bin";
    fs::create_directories(exe_dir);
    fs::path above = touch(tmp.path() / "inst" / "game.toml");
    fs::path beside = touch(exe_dir / "settings.toml");
    // Unlike find_upward, this returns the path of the file itself.
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, "game.toml"), above);
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, "settings.toml"), beside);
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, above.c_str()), above);
    // An absolute path is taken as it is or not at all: a missing one gives an empty path and
    // starts no search for its last component.
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, (tmp.path() / "gone.toml").c_str()), fs::path());
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, "no-such-name-anywhere.qv"), fs::path());
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, ""), fs::path());
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, nullptr), fs::path());
    // Never through the working directory.
    touch(tmp.path() / "cwd" / "only-here.toml");
    // The cwd folder is a sibling of inst and not a parent of exe_dir, so the upward search cannot
    // reach the file by itself.
    ASSERT_EQ(::chdir((tmp.path() / "cwd").c_str()), 0);
    EXPECT_EQ(resolve_runtime_path_in(exe_dir, "only-here.toml"), fs::path());
}

TEST_F(RuntimeFiles, CachedPathsRoundTripWithForwardSlashes) {
    fs::path exe_dir = tmp.path() / "inst";
    fs::create_directories(exe_dir / "bios");
    fs::path inside = touch(exe_dir / "bios" / "SCPH1001.BIN");
    fs::path outside = touch(tmp.path() / "dumps" / "disc.cue");

    // A file under the folder is stored relative to it, so the entry still holds if the folder is
    // moved. The file in dumps lies outside and is stored as an absolute path.
    write_cached_path_in(exe_dir, "bios.cfg", inside);
    EXPECT_EQ(slurp(exe_dir / "bios.cfg"), "bios/SCPH1001.BIN\n");
    write_cached_path_in(exe_dir, "disc.cfg", outside);
    EXPECT_EQ(slurp(exe_dir / "disc.cfg"), outside.string() + "\n");

    // Read back against the folder whatever the current directory is.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(read_cached_path_in(exe_dir, "bios.cfg"), exe_dir / "bios/SCPH1001.BIN");
    EXPECT_EQ(read_cached_path_in(exe_dir, "disc.cfg"), outside);
    // The folder holds no leftover temporary files.
    int entries = 0;
    // The bios subfolder is not a regular file and adds nothing, so the two .cfg files account for
    // the whole count.
    for (auto &e : fs::directory_iterator(exe_dir)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2);
}

TEST_F(RuntimeFiles, CachedPathFileReadsItsFirstLineOnly) {
    fs::path dir = tmp.path();
    struct Case {
        const char *text;
        fs::path expected;
    } cases[] = {
        {"bios/SCPH1001.BIN\r\n", dir / "bios/SCPH1001.BIN"},
        {"first.cue\nsecond.cue\n", dir / "first.cue"},
        {"\nlater.cue\n", ""},
        {"", ""},
        {"/abs/disc.chd", "/abs/disc.chd"},
        {" spaced.bin \n", dir / " spaced.bin "},
    };
    for (const Case &c : cases) {
        touch(dir / "disc.cfg", c.text);
        EXPECT_EQ(read_cached_path_in(dir, "disc.cfg"), c.expected) << c.text;
    }
    EXPECT_EQ(read_cached_path_in(dir, "missing.cfg"), fs::path());
    // Remembering nothing writes an empty line, which reads as nothing.
    write_cached_path_in(dir, "bios.cfg", "");
    EXPECT_EQ(slurp(dir / "bios.cfg"), "\n");
    EXPECT_EQ(read_cached_path_in(dir, "bios.cfg"), fs::path());
}

TEST_F(RuntimeFiles, ExecutableFolderAndSidecarPaths) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink does not terminate its result, which is why one byte of the buffer was held back
    // above.
    self[n] = '\0';
    fs::path dir = fs::path(self).parent_path();
    EXPECT_EQ(exe_dir_from_argv(nullptr), dir);
    // The first argument does not matter while the path of the running executable can be read.
    EXPECT_EQ(sidecar_cfg_path("ignored", "bios.cfg"), dir / "bios.cfg");
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "x/y"), dir / "x/y");
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "/abs"), fs::path("/abs"));
    // An empty path stays empty and does not turn into the executable's folder.
    EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
    // Has to come first, as it fills in the paths that launcher_side_files returns.
    ae_rui_set_sidecar_paths(nullptr);
    EXPECT_EQ(launcher_side_files().keybinds_path, (dir / "keybinds.ini").string());
    EXPECT_EQ(launcher_side_files().config_ini_path, (dir / "config.ini").string());
}

TEST_F(RuntimeFiles, ExecutableFolderFallsBackToAppImageThenArgv0ThenDot) {
    // The third row has a relative argv0, which is resolved against the working directory.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    struct Case {
        const char *module, *appimage, *argv0;
        fs::path expected;
    } cases[] = {
        {"/opt/q/tovalin", "/apps/Q.AppImage", "/x/y", "/opt/q"},
        {nullptr, "/apps/Q.AppImage", "/x/y", "/apps"},
        {nullptr, "", "bin/tovalin", tmp.path() / "bin"},
        {nullptr, nullptr, "/x/y", "/x"},
        {nullptr, nullptr, "", "."},
        {nullptr, nullptr, nullptr, "."},
    };
    // Streaming a null char pointer is not allowed, so the last row prints "-" in its place.
    for (const Case &c : cases)
        EXPECT_EQ(exe_dir_from_sources(c.module, c.appimage, c.argv0), c.expected) << (c.argv0 ? c.argv0 : "-");
}

// Stands in for the desktop dialogs.
class FakePrompts : public RuntimePrompts {
public:
    // Left empty it plays a user who cancels the dialog.
    fs::path answer;
    int picks = 0, boxes = 0;
    std::string last_title, last_message;
    // Counts the call before deciding, so a cancelled dialog counts as well, and writes out only
    // when there is an answer. It does not look at whether the file exists; the tests leave that
    // to the code under test.
    bool pick_file(const std::string &title, const char *, fs::path &out) override {
        picks++;
        last_title = title;
        if (answer.empty()) return false;
        out = answer;
        return true;
    }
    void warning_box(const std::string &title, const std::string &message) override {
        boxes++;
        last_title = title;
        last_message = message;
    }
};

class Prompts : public RuntimeFiles {
protected:
    FakePrompts fake;
    void SetUp() override {
        // Registers the address of a member of this fixture. TearDown has to withdraw it before
        // the fixture is destroyed, or the global pointer would outlive its object. The headless
        // switch is global too and is reset so that it does not carry into later tests.
        host_set_runtime_prompts(&fake);
        host_set_prompts_headless(false);
    }
    void TearDown() override {
        host_set_runtime_prompts(nullptr);
        host_set_prompts_headless(false);
    }
};

TEST_F(Prompts, HeadlessPickerPrintsHowToSupplyTheFileAndPicksNothing) {
    host_set_prompts_headless(true);
    // The fake has a valid file ready, so a false result can come only from the headless switch
    // and not from a cancelled or missing pick.
    fake.answer = touch(tmp.file("bios.bin"));
    fs::path out = "unchanged";
    qvtest::StderrCapture err;
    // The filter is a list of NUL-terminated label and pattern pairs closed by an extra NUL, so it
    // must not be handled as one ordinary C string.
    EXPECT_FALSE(pick_runtime_file("Select BIOS", "BIOS\0*.bin\0\0", out, "--bios"));
    EXPECT_EQ(err.take(), "quorvalen: headless \xE2\x80\x94 cannot prompt for 'Select BIOS'.\n"
                          "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n");
    EXPECT_EQ(out, fs::path("unchanged"));
    EXPECT_EQ(fake.picks, 0);
}

TEST_F(Prompts, PickerTakesOnlyAnExistingChosenFile) {
    fs::path out = "unchanged";
    // The dialog reports success here, but the path does not exist, so the picker must refuse it
    // and leave out alone.
    fake.answer = tmp.file("not-there.bin");
    EXPECT_FALSE(pick_runtime_file("Select disc", nullptr, out, "--disc"));
    EXPECT_EQ(out, fs::path("unchanged"));
    fake.answer.clear();
    EXPECT_FALSE(pick_runtime_file("Select disc", nullptr, out, "--disc"));
    fake.answer = touch(tmp.file("disc.cue"));
    EXPECT_TRUE(pick_runtime_file("Select disc", nullptr, out, "--disc"));
    EXPECT_EQ(out, fake.answer);
    // All three calls reached the dialog, the refused and the cancelled ones included.
    EXPECT_EQ(fake.picks, 3);
    EXPECT_EQ(fake.last_title, "Select disc");
}

TEST_F(Prompts, WarningGoesToStandardErrorAndToTheBoxUnlessHeadless) {
    {
        // The inner block ends this capture before the second one starts further down.
        qvtest::StderrCapture err;
        launcher_warning("BIOS", "image is 4 bytes short");
        EXPECT_EQ(err.take(), "BIOS: image is 4 bytes short\n");
    }
    EXPECT_EQ(fake.boxes, 1);
    EXPECT_EQ(fake.last_message, "image is 4 bytes short");
    host_set_prompts_headless(true);
    qvtest::StderrCapture err;
    launcher_warning("Disc", "no disc");
    EXPECT_EQ(err.take(), "Disc: no disc\n");
    // Still 1: headless mode holds back the box but not the line on standard error.
    EXPECT_EQ(fake.boxes, 1);
}

TEST_F(RuntimeFiles, AtomicWriteReportsEachFailureAndLeavesNoTemporaryFile) {
    std::string error;
    fs::path dest = tmp.file("report.json");
    EXPECT_TRUE(psx::atomic_write_file(dest.c_str(), "abc", 3, &error));
    EXPECT_EQ(slurp(dest), "abc");

    // The trailing slash leaves the last component empty, which is reported in the same way as an
    // empty destination.
    EXPECT_FALSE(psx::atomic_write_file((tmp.path() / "out/").c_str(), "x", 1, &error));
    EXPECT_EQ(error, "destination has no filename");
    EXPECT_FALSE(psx::atomic_write_file("", "x", 1, &error));
    EXPECT_EQ(error, "destination has no filename");

    EXPECT_FALSE(psx::atomic_write_file((tmp.path() / "no-folder" / "f").c_str(), "x", 1, &error));
    EXPECT_EQ(error, "temporary write failed");

    // A folder in the destination's place cannot be replaced by a file.
    fs::create_directories(tmp.path() / "taken" / "inner");
    EXPECT_FALSE(psx::atomic_write_file((tmp.path() / "taken").c_str(), "x", 1, &error));
    EXPECT_EQ(error, "atomic replace failed");
    int files = 0;
    // Looks at the top level of tmp, where a leftover from this last case would lie beside its
    // destination.
    for (auto &e : fs::directory_iterator(tmp.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1); // report.json only
    EXPECT_TRUE(fs::is_directory(tmp.path() / "taken" / "inner"));
}

TEST_F(RuntimeFiles, APublishedFileTakesTheModeTheFileCreationMaskAllows) {
    // The expected modes are 0644, 0640 and 0600. Later rounds replace the file of the round
    // before, so the mode must come from the mask and not from the file already there.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        // umask sets the mask and returns the previous one, and it applies to the whole process,
        // so the old value is kept to be put back.
        const mode_t before = ::umask(mask);
        const fs::path dest = tmp.file("masked.bin");
        std::string error;
        EXPECT_TRUE(psx::atomic_write_file(dest.c_str(), "abc", 3, &error)) << error;
        // The mask is left as it was.
        EXPECT_EQ(::umask(before), mask);
        struct stat st {};
        ASSERT_EQ(::stat(dest.c_str(), &st), 0);
        // The 0777 drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

} // namespace
