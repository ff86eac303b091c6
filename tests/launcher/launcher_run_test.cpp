// The launcher in a real run of the built tovalin under Xvfb: the first-run
// demo beside a staged copy, the launcher window opened first and driven
// by its script. Enter on Play starts the demo in its window; Close ends
// the run with code 0; either way settings.toml gains only what the user
// changed. "New" of the dashboard's memory card makes the card the demo
// then runs with, and refuses a path where a file is. A key captured in
// the panel is in keybinds.ini when the session starts and loads it; a
// keybinds.ini the launcher cannot take is named and left as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "host/staged_tovalin.h"
#include "support/png_pixels.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

// tovalin staged with the build's first-run game.toml (the demo disc) and
// started with the launcher forced and the script given.
std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const fs::path &dir, const std::string &script,
                                              bool driver_unloaded_before_exit = false, bool memcard_dir = true) {
    const fs::path exe = qvtest::stage_tovalin(dir);
    qvtest::stage_first_run_game(dir);
    std::vector<std::string> env{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                 "LNG_SCRIPT=" + script,
                                 std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                     "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"};
    // A run that ends at the launcher destroys its only GL window, and SDL
    // unloads Mesa's driver before the process exits: the leak checker then
    // sees the driver's own blocks with no module to match the suppressions
    // against. Leak checking is left off for that run alone.
    if (driver_unloaded_before_exit) env.back() += ":detect_leaks=0";
    std::vector<std::string> argv{exe.string(), "--launcher"};
    if (memcard_dir) argv.insert(argv.end(), {"--memcard-dir", dir.string()});
    return std::make_unique<qvtest::RunningProgram>(argv, env, dir, -1, true);
}

// The dashboard's "New" of slot 1, and in the built-in browser (which
// opens in the working folder) the file name typed and saved. The window
// is as tall as the test's screen, so that the memory cards below the
// controller card are in view without scrolling.
std::string new_card_script(const std::string &name) {
    return "size:880x768;wait:3;clickitem:New 1;wait:3;clickitem:File name;wait:1;text:" + name +
           ";wait:1;key:return;wait:3;shot:cards.png";
}

TEST(LauncherRun, EnterOnPlayStartsTheDemoAfterAScreenshotOfTheDashboard) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    auto run = start(x, tmp.path(), "wait:3;shot:l.png;key:return");
    ASSERT_TRUE(run->wait_for("tty: demo: drawing\n", 120)) << run->err();
    EXPECT_EQ(run->stop(SIGTERM), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_NE(e.find("[dbg] shot -> l.png"), std::string::npos) << e;
    EXPECT_LT(e.find("[dbg] shot -> l.png"), e.find("tty: demo: drawing")) << "the launcher came first";

    // The dashboard: the theme's background with Play in the accent colour.
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(tmp.file("l.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    size_t background = 0, accent = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        const unsigned char *p = px + i * 3;
        // The backdrop runs from the background to its mid tone and back.
        background += p[0] >= 9 && p[0] <= 17 && p[1] >= 11 && p[1] <= 21 && p[2] >= 19 && p[2] <= 32;
        accent += std::abs(p[0] - 46) <= 2 && std::abs(p[1] - 125) <= 2 && std::abs(p[2] - 255) <= 2;
    }
    stbi_image_free(px);
    EXPECT_GT(background, size_t(w) * size_t(h) / 2);
    EXPECT_GT(accent, 500u) << "the Play button";

    // The played disc is remembered; settings.toml gains nothing the user
    // did not change.
    EXPECT_FALSE(fs::exists(tmp.file("settings.toml"))) << text_of(tmp.file("settings.toml"));
    EXPECT_NE(text_of(tmp.file("disc.cfg")).find("demo.iso"), std::string::npos);
    EXPECT_NE(text_of(tmp.file("launcher-window.ini")).find("logical_width="), std::string::npos);
}

TEST(LauncherRun, TheSoftwareRendererChosenInTheSettingsViewIsTheOneThePlayedDemoUses) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // The renderer is chosen in the DISPLAY panel's list (the demo offers
    // OpenGL and Software).
    auto run = start(x, tmp.path(),
                     "size:880x704;wait:3;view:settings;wait:3;clickitem:Renderer;wait:2;clickitem:Software;wait:2;"
                     "shot:s.png;view:dashboard;wait:2;key:return");
    ASSERT_TRUE(run->wait_for("tty: demo: drawing\n", 120)) << run->err();
    EXPECT_EQ(run->stop(SIGTERM), 0) << run->err();
    const std::string &all = run->err();
    EXPECT_NE(all.find("quorvalen: renderer backend requested: software"), std::string::npos) << all;
    EXPECT_NE(run->err().find("[dbg] shot -> s.png"), std::string::npos) << run->err();
    const std::string settings = text_of(tmp.file("settings.toml"));
    EXPECT_NE(settings.find("renderer          = \"software\""), std::string::npos) << settings;
}

TEST(LauncherRun, CloseEndsTheRunWithCodeZeroAndKeepsTheChoices) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    auto run = start(x, tmp.path(), "wait:2;key:escape", true);
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    EXPECT_NE(run->err().find("quorvalen: launcher closed; exiting.\n"), std::string::npos) << run->err();
    EXPECT_EQ(run->err().find("tty: demo"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp.file("settings.toml"))) << "nothing was changed";
    EXPECT_TRUE(fs::exists(tmp.file("launcher-window.ini")));
}

TEST(LauncherRun, ANewCardFromTheDashboardIsTheCardTheDemoRunsWith) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // Without --memcard-dir the session takes the cards the launcher chose.
    auto run = start(x, tmp.path(), new_card_script("mine.mcd") + ";view:dashboard;wait:2;key:return", false, false);
    ASSERT_TRUE(run->wait_for("tty: demo: drawing\n", 120)) << run->err();
    EXPECT_EQ(run->stop(SIGTERM), 0) << run->err();
    const std::string &e = run->err();
    const fs::path card = tmp.file("mine.mcd");
    const std::vector<uint8_t> b = qvtest::read_file(card);
    ASSERT_EQ(b.size(), 131072u) << e;
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'C');
    struct stat st{};
    ASSERT_EQ(::stat(card.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Slot 1 ran on the new card, not on the folder's; slot 2 on the folder's.
    EXPECT_FALSE(fs::exists(tmp.file("card1.mcd")));
    EXPECT_TRUE(fs::exists(tmp.file("card2.mcd"))) << e;
    EXPECT_EQ(e.find("left empty"), std::string::npos) << e;
    EXPECT_NE(text_of(tmp.file("settings.toml")).find("mine.mcd"), std::string::npos);
    // The panel said so in the good colour.
    EXPECT_GT(qvtest::png_pixels_near(tmp.file("cards.png"), 70, 227, 155), 100u);
}

TEST(LauncherRun, ANewCardWhereAFileIsShowsTheRefusalAndLeavesTheFile) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    std::ofstream(tmp.file("taken.mcd"), std::ios::binary) << "my saves";
    auto run = start(x, tmp.path(), new_card_script("taken.mcd") + ";quit", true, false);
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_NE(e.find("[rui] memory card 1: " + tmp.file("taken.mcd").string() + ": A file with that name already exists"),
              std::string::npos)
        << e;
    EXPECT_EQ(text_of(tmp.file("taken.mcd")), "my saves");
    for (const auto &entry : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(entry.path().filename().string().find("taken.mcd.tmp"), std::string::npos);
    // The refusal is on the panel in the warning colour.
    EXPECT_GT(qvtest::png_pixels_near(tmp.file("cards.png"), 245, 178, 60), 100u);
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST(LauncherRun, AKeyCapturedInTheControllerPanelIsTheKeyTheSessionLoads) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path ini = tmp.file("keybinds.ini");
    std::ofstream(ini) << "[player1]\ncross = Z\n";
    // Cross is control 6; Enter on the dashboard is Play.
    auto run = start(x, tmp.path(),
                     "wait:3;view:controller;wait:2;capbtn:6;key:x;wait:2;view:dashboard;wait:2;key:return");
    ASSERT_TRUE(run->wait_for("tty: demo: drawing\n", 120)) << run->err();
    EXPECT_EQ(run->stop(SIGTERM), 0) << run->err();
    const std::string text = text_of(ini);
    const size_t p1 = text.find("[player1]\n"), p2 = text.find("[player2]\n");
    ASSERT_NE(p1, std::string::npos) << text;
    EXPECT_NE(text.substr(p1, p2 - p1).find("cross     = X\n"), std::string::npos) << text;
    EXPECT_EQ(count_of(run->err(), "[Keybinds] Loaded " + ini.string() + "\n"), 2u)
        << "the launcher's store and then the session's reader: " << run->err();
    EXPECT_TRUE(fs::exists(tmp.file("input.ini")));
}

TEST(LauncherRun, AKeybindsFileWithANulByteIsNamedAndLeftAsItIs) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path ini = tmp.file("keybinds.ini");
    const std::string bad("[player1]\ncross = Z\0\n", 21);
    std::ofstream(ini, std::ios::binary) << bad;
    auto run = start(x, tmp.path(), "size:880x704;wait:3;view:controller;wait:2;capbtn:6;key:x;wait:2;shot:nul.png;quit",
                     true);
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    EXPECT_NE(run->err().find("[Keybinds] " + ini.string() + " line 2: holds a NUL byte"), std::string::npos)
        << run->err();
    EXPECT_EQ(text_of(ini), bad);
    // The controller panel says so in the warning colour.
    EXPECT_GT(qvtest::png_pixels_near(tmp.file("nul.png"), 245, 178, 60), 100u);
}

// A hotkey clicked in the controller panel takes the next key: it is in
// config.ini's [KeyMap], where the session reads its hotkeys, and on the
// button.
TEST(LauncherRun, AHotkeyCapturedInThePanelIsWrittenToConfigIni) {
    qvtest::Xvfb x("1024x1600x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    auto run = start(x, tmp.path(),
                     "size:880x1500;wait:3;view:controller;wait:2;clickitem:F8;wait:2;key:F5;wait:3;clickitem:F5;wait:2;"
                     "key:escape;wait:2;quit",
                     true);
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string config = text_of(tmp.file("config.ini"));
    EXPECT_NE(config.find("[KeyMap]"), std::string::npos) << config;
    EXPECT_NE(config.find("Rewind = F5"), std::string::npos) << config;
    EXPECT_EQ(run->err().find("clickitem: no item labelled"), std::string::npos) << run->err();
}

} // namespace
