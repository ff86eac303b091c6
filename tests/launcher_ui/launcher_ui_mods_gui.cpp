// The Mods view in the built tovalin --launcher under an X server of the
// test's own: tovalin staged with the demo as its game and a mods folder
// of two packages, the desktop's file dialog and URL opener stood in by
// small programs on PATH that answer and record. Both pages are shot; a
// feature is switched on by its item and PLAY commits the selection the
// game then runs with; a folder chosen for a feature opens as a file URL;
// a package installed through the view is listed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kGameId[] = "SLUS-99999";

void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> b = qvtest::read_file(p);
    return std::string(b.begin(), b.end());
}

std::string manifest(const std::string &id, const std::string &name, const std::string &features) {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + name +
           "\"\ndescription = \"A test package.\"\n\n[[target]]\ngame_id = \"" + kGameId + "\"\n" + features;
}

// A program on PATH standing in for a desktop tool: it appends its
// arguments to a file and prints the answer file's text.
void stand_in(const fs::path &bin, const std::string &name, const fs::path &record, const fs::path &answer) {
    write_text(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.string() + "'\n[ -f '" + answer.string() +
                               "' ] && cat '" + answer.string() + "'\nexit 0\n");
    fs::permissions(bin / name, fs::perms::owner_all);
}

struct Stage {
    qvtest::TempDir tmp;
    fs::path exe, bin;
    explicit Stage() {
        const fs::path dir = tmp.path();
        // The build's own demo game.toml: its disc is accepted, so the Mods
        // view may be opened (a game id of its own would not match the
        // demo disc, which has no serial).
        fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "game.toml", dir / "game.toml");
        exe = qvtest::stage_tovalin(dir);
        fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", dir / "assets");
        write_text(dir / "mods" / "installed" / "alpha" / "1.0.0" / "manifest.toml",
                   manifest("alpha", "Alpha Pack", "\n[[feature]]\nid = \"main\"\nname = \"Alpha Boost\"\n"));
        write_text(dir / "mods" / "installed" / "beta" / "1.0.0" / "manifest.toml",
                   manifest("beta", "Beta Pack",
                            "\n[[feature]]\nid = \"look\"\nname = \"Beta Look\"\ngroup = \"Visuals\"\n"
                            "\n[[resource]]\nfeature = \"look\"\nid = \"art\"\nlabel = \"Art folder\"\n"
                            "format = \"directory\"\n"));
        bin = dir / "bin";
        stand_in(bin, "zenity", dir / "zenity.txt", dir / "zenity-answer.txt");
        stand_in(bin, "xdg-open", dir / "opened.txt", dir / "none");
    }
    const fs::path &dir() const { return tmp.path(); }
    std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const std::string &script) const {
        const char *path = std::getenv("PATH");
        std::vector<std::string> env{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                     "LNG_SCRIPT=" + script, "PATH=" + bin.string() + ":" + (path ? path : ""),
                                     "HOME=" + dir().string(), "XDG_CONFIG_HOME=" + (dir() / "cfg").string(),
                                     std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                         "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
        return std::make_unique<qvtest::RunningProgram>(
            std::vector<std::string>{exe.string(), "--launcher", "--memcard-dir", dir().string()}, env, dir(), -1,
            true);
    }
};

// A screenshot that decodes; it is kept beside the test program for a
// look afterwards.
bool is_png(const fs::path &p) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(p.c_str(), &w, &h, &n, 3);
    if (!px) return false;
    stbi_image_free(px);
    std::error_code ec;
    fs::create_directories(QV_SHOT_DIR, ec);
    fs::copy_file(p, fs::path(QV_SHOT_DIR) / p.filename(), fs::copy_options::overwrite_existing, ec);
    return w > 0 && h > 0;
}

TEST(LauncherModsGui, BothPagesShowAndPlayCommitsTheFeatureSwitchedOn) {
    qvtest::Xvfb x("1280x900x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s;
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;shot:features.png;clickitem:Alpha Boost;wait:2;"
                          "clickitem:Installed packages;wait:3;shot:packages.png;clickitem:Features;wait:2;"
                          "clickitem:PLAY;wait:5;shot:refused.png;quit");
    EXPECT_EQ(run->wait_exit(150), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    EXPECT_TRUE(is_png(s.dir() / "features.png")) << e;
    EXPECT_TRUE(is_png(s.dir() / "packages.png")) << e;
    EXPECT_TRUE(is_png(s.dir() / "refused.png")) << e;
    // The switch reached the selection file; PLAY committed it, and the
    // commit refused the packages (they target another game than the
    // demo's), so the launcher stayed open instead of starting the demo.
    const std::string state = text_of(s.dir() / "mods" / "state.toml");
    EXPECT_NE(state.find("package_id = \"alpha\""), std::string::npos) << state;
    EXPECT_EQ(e.find("tty: demo"), std::string::npos) << e;
}

TEST(LauncherModsGui, AFolderChosenForAFeatureOpensAsAFileUrl) {
    qvtest::Xvfb x("1280x900x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s;
    const fs::path art = s.dir() / "My Art";
    fs::create_directories(art);
    write_text(s.dir() / "zenity-answer.txt", art.string() + "\n");
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;clickitem:Beta Look\nBeta Pack  1.0.0;wait:2;"
                          "clickitem:Select folder;wait:3;clickitem:Open folder;wait:3;shot:files.png;quit");
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    EXPECT_NE(text_of(s.dir() / "zenity.txt").find("--directory"), std::string::npos);
    const std::string opened = text_of(s.dir() / "opened.txt");
    EXPECT_NE(opened.find("file://" + s.dir().string() + "/My%20Art"), std::string::npos) << opened << run->err();
}

TEST(LauncherModsGui, APackageInstalledThroughTheViewIsListed) {
    qvtest::Xvfb x("1280x900x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s;
    const fs::path src = s.dir() / "gamma-src";
    write_text(src / "manifest.toml",
               manifest("gamma", "Gamma Pack", "\n[[feature]]\nid = \"main\"\nname = \"Gamma Glow\"\n"));
    const fs::path archive = s.dir() / "gamma.zuvura";
    ASSERT_EQ(qvtest::run_process({"/usr/bin/zip", "-q", "-r", archive.string(), "."}, {}, src).exit_code, 0);
    write_text(s.dir() / "zenity-answer.txt", archive.string() + "\n");
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;clickitem:Install .zuvura;wait:3;"
                          "clickitem:Installed packages;wait:3;clickitem:Gamma Pack\n1.0.0;wait:2;shot:installed.png;"
                          "clickitem:Features;wait:2;clickitem:Gamma Glow;wait:2;quit");
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    EXPECT_NE(text_of(s.dir() / "zenity.txt").find("*.zuvura"), std::string::npos);
    EXPECT_TRUE(fs::exists(s.dir() / "mods" / "installed" / "gamma" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(is_png(s.dir() / "installed.png"));
    // Its feature was switched on from the list.
    EXPECT_NE(text_of(s.dir() / "mods" / "state.toml").find("gamma"), std::string::npos);
}

} // namespace
