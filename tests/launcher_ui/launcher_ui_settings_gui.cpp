// The Settings view in a real run of the built tovalin under Xvfb, with the
// build's first-run demo beside a staged copy: the view is drawn in one
// column and in two, Fullscreen is chosen in its list, and Play starts the
// demo, which opens its window at the screen's size; settings.toml beside
// the program holds the choice. A settings.toml with a syntax error is
// kept byte for byte (moved aside, with the reason on standard error) and
// the choice still reaches the session and a fresh file. A window width of
// the user's own that the view's cycle does not list survives a run that
// changes something else.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"
#include "support/window_picture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kTitle = "QV Settings Demo";

std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const fs::path &dir, const std::string &script) {
    const fs::path exe = qvtest::stage_tovalin(dir);
    qvtest::stage_first_run_game(dir);
    fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", dir / "assets");
    std::vector<std::string> env{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                 "LNG_SCRIPT=" + script,
                                 std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                     "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"};
    std::vector<std::string> argv{exe.string(), "--launcher", "--window-title", kTitle, "--memcard-dir", dir.string()};
    return std::make_unique<qvtest::RunningProgram>(argv, env, dir, -1, true);
}

// Both arrangements of the view, then Fullscreen's list and Borderless in
// it, then Play from the dashboard.
const std::string kScript = "size:819x700;wait:3;view:settings;wait:4;shot:s819.png;clickitem:DISPLAY;wait:2;"
                            "size:1400x800;wait:4;shot:s1400.png;clickitem:DISPLAY;wait:2;"
                            "clickitem:Fullscreen;wait:3;clickitem:Borderless;wait:3;view:dashboard;wait:2;key:return";

// The shot's size, 0x0 when it is not a picture.
std::pair<int, int> png_size(const fs::path &png) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return {0, 0};
    stbi_image_free(px);
    return {w, h};
}

void expect_played_borderless(qvtest::Xvfb &x, qvtest::RunningProgram &run, const qvtest::TempDir &tmp) {
    ASSERT_TRUE(run.wait_for("tty: demo: drawing\n", 120)) << run.err();
    const std::string display = ":" + x.display();
    ASSERT_EQ(qvtest::x11_probe(display, {"wait", kTitle, "30"}), 0) << run.err();
    const qvtest::Picture p = qvtest::grab_window(display, kTitle, tmp.file("game.ppm"));
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();
    const std::string &e = run.err();
    for (const char *shot : {"s819.png", "s1400.png"})
        EXPECT_NE(e.find(std::string("[dbg] shot -> ") + shot), std::string::npos) << e;
    // Both shots were of a frame holding the DISPLAY panel.
    EXPECT_EQ(e.find("[dbg] clickitem: no item labelled"), std::string::npos) << e;
    EXPECT_EQ(png_size(tmp.file("s819.png")).first, 819);
    EXPECT_EQ(png_size(tmp.file("s1400.png")).first, 1400);
    // The session's window covers the screen: borderless fullscreen.
    EXPECT_EQ(p.w, 1600);
    EXPECT_EQ(p.h, 1000);
    const std::string settings = text_of(tmp.file("settings.toml"));
    EXPECT_NE(settings.find("fullscreen        = 1"), std::string::npos) << settings;
}

TEST(LauncherUiSettingsRun, FullscreenChosenInTheSettingsViewIsWrittenAndPlayed) {
    qvtest::Xvfb x("1600x1000x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    auto run = start(x, tmp.path(), kScript);
    expect_played_borderless(x, *run, tmp);
}

TEST(LauncherUiSettingsRun, ABrokenSettingsFileIsKeptAsItWasAndSaysWhy) {
    qvtest::Xvfb x("1600x1000x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const std::string broken = "[video]\nrenderer = \"software\nfullscreen = 2\n";
    std::ofstream(tmp.file("settings.toml"), std::ios::binary) << broken;
    auto run = start(x, tmp.path(), kScript);
    expect_played_borderless(x, *run, tmp);
    EXPECT_EQ(text_of(tmp.file("settings.toml.bad")), broken);
    EXPECT_NE(run->err().find("settings.toml has a TOML syntax error"), std::string::npos) << run->err();
}

TEST(LauncherUiSettingsRun, AnUnlistedWindowWidthSurvivesARunThatChangesSomethingElse) {
    qvtest::Xvfb x("1600x1000x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    std::ofstream(tmp.file("settings.toml"), std::ios::binary) << "[video]\nwindow_width = 1100\n";
    auto run = start(x, tmp.path(), kScript);
    expect_played_borderless(x, *run, tmp);
    const std::string settings = text_of(tmp.file("settings.toml"));
    EXPECT_NE(settings.find("window_width      = 1100"), std::string::npos) << settings;
}

} // namespace
