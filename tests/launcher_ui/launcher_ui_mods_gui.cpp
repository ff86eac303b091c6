// The Mods view in the built tovalin --launcher under an X server of the
// test's own: tovalin staged with the demo as its game and a mods folder
// of two packages, the desktop's file dialog and URL opener stood in by
// small programs on PATH that answer and record. Both pages are shot; a
// feature is switched on by its item and PLAY launches the game with the
// selection committed; a folder chosen for a feature opens as a file URL;
// a package installed through the view is listed; a feature on the quick
// list is switched from the dashboard's save panel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "host/staged_tovalin.h"
#include "support/cd_image.h"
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
    // own_game false stages the build's demo as it is, without a game id:
    // the packages then target another game. game_extra is appended to the
    // staged game.toml.
    explicit Stage(bool own_game = true, const std::string &game_extra = "") {
        const fs::path dir = tmp.path();
        const fs::path build = fs::path(QV_TOVALIN_EXE).parent_path();
        if (!own_game) {
            qvtest::stage_first_run_game(dir);
        } else {
            // The demo as the game the packages target: its executable as
            // the boot file of a disc whose SYSTEM.CNF names the game's
            // serial, so the launcher accepts the disc and the mods commit
            // finds the packages made for it.
            const fs::path root = dir / "disc.root";
            write_text(root / "SYSTEM.CNF",
                       "BOOT = cdrom:\\SLUS_999.99;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
            fs::copy_file(build / "firstrun" / "disc" / "DEMO.EXE", root / "SLUS_999.99");
            qvtest::cd::make_iso(root, "QV MODS", dir / "game.iso");
            fs::remove_all(root);
            write_text(dir / "game.toml", "[game]\nname = \"Tovalin demo\"\nid = \"" + std::string(kGameId) +
                                              "\"\nexe = \"" + (build / "firstrun" / "disc" / "DEMO.EXE").string() +
                                              "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                              "text_size = \"00010000\"\nstack_base = \"801FFF00\"\ndisc = \"" +
                                              (dir / "game.iso").string() + "\"\n\n[recompiler]\nseeds = \"" +
                                              (dir / "seeds.txt").string() + "\"\n" + game_extra);
        }
        exe = qvtest::stage_tovalin(dir);
        fs::create_directory_symlink(build / "assets", dir / "assets");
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

TEST(LauncherModsGui, BothPagesShowAndPlayLaunchesWithTheFeatureSwitchedOn) {
    qvtest::Xvfb x("1280x900x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s;
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;shot:features.png;clickitem:Alpha Boost;wait:2;"
                          "clickitem:Installed packages;wait:3;shot:packages.png;clickitem:Features;wait:2;"
                          "clickitem:PLAY;wait:20");
    // PLAY closed the launcher and the launch committed the one package
    // switched on; the game then starts with it.
    const bool committed = run->wait_for("quorvalen: mod plan committed: 1 package(s), fingerprint ", 150);
    const bool booted = committed && run->wait_for("tty: demo: booted from the disc", 60);
    run->stop(SIGTERM);
    const std::string &e = run->err();
    EXPECT_TRUE(committed) << e;
    EXPECT_TRUE(booted) << e;
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    EXPECT_EQ(e.find("cannot launch with selected mods"), std::string::npos) << e;
    EXPECT_TRUE(is_png(s.dir() / "features.png")) << e;
    EXPECT_TRUE(is_png(s.dir() / "packages.png")) << e;
    // The switch reached the selection file the commit read.
    const std::string state = text_of(s.dir() / "mods" / "state.toml");
    EXPECT_NE(state.find("package_id = \"alpha\""), std::string::npos) << state;
}

// A package made for another game than the one staged: PLAY's commit
// refuses it, so the launcher stays open instead of starting the demo.
TEST(LauncherModsGui, PlayWithAPackageOfAnotherGameKeepsTheLauncherOpen) {
    qvtest::Xvfb x("1280x900x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s(false);
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;clickitem:Alpha Boost;wait:2;"
                          "clickitem:PLAY;wait:5;shot:refused.png;quit");
    EXPECT_EQ(run->wait_exit(150), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    EXPECT_TRUE(is_png(s.dir() / "refused.png")) << e;
    EXPECT_NE(text_of(s.dir() / "mods" / "state.toml").find("package_id = \"alpha\""), std::string::npos);
    EXPECT_EQ(e.find("mod plan committed"), std::string::npos) << e;
    EXPECT_EQ(e.find("tty: demo"), std::string::npos) << e;
}

// A title whose game.toml offers quick controls shows the quick-list
// switch in a feature's pane; switching it is kept in the selection file.
TEST(LauncherModsGui, QuickControlsOfferAFeatureForTheQuickList) {
    qvtest::Xvfb x("1280x900x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s(true, "\n[launcher]\nquick_controls = true\n");
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;clickitem:Alpha Boost\nAlpha Pack  1.0.0;"
                          "wait:2;clickitem:Show in Quick Mods;wait:2;quit");
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    const std::string state = text_of(s.dir() / "mods" / "state.toml");
    EXPECT_NE(state.find("[quick_mods]\n\"alpha/main\" = true\n"), std::string::npos) << state;
}

// The feature put on the quick list shows in the dashboard's save panel,
// beside the memory cards, and its switch there turns it on.
TEST(LauncherModsGui, TheQuickListOnTheDashboardSwitchesAFeature) {
    // Wide enough for the two cards and the list on one row.
    qvtest::Xvfb x("1920x1080x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    Stage s(true, "\n[launcher]\nquick_controls = true\n");
    auto run = s.start(x, "size:1100x760;wait:3;clickitem:Mods;wait:3;clickitem:Alpha Boost\nAlpha Pack  1.0.0;"
                          "wait:2;clickitem:Show in Quick Mods;wait:2;size:1800x900;wait:3;view:dashboard;wait:3;shot:quick.png;"
                          "clickitem:Alpha Boost;wait:2;quit");
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    EXPECT_TRUE(is_png(s.dir() / "quick.png")) << e;
    const std::string state = text_of(s.dir() / "mods" / "state.toml");
    EXPECT_NE(state.find("[quick_mods]\n\"alpha/main\" = true\n"), std::string::npos) << state;
    EXPECT_NE(state.find("package_id = \"alpha\"\nid = \"main\"\nenabled = true\n"), std::string::npos)
        << "switched on from the dashboard\n"
        << state;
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
