// The Controller view and the save panel in a real run of the built
// tovalin --launcher under Xvfb, driven by the launcher's script, with an
// SDL virtual gamepad preloaded into the program
// (virtual_pad_preload.cpp) and keys sent as X events by xdotool: a pad button captured for Cross is
// in input.ini and the session PLAY starts samples it as Cross into the
// serial port; Map All visits the controls in their fixed order; New makes
// a blank card and refuses a second one of the same name; the dashboard
// shows the pad picture, and a second player's device chosen there is kept
// in settings.toml and named unavailable by the session. The screenshots
// are kept in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/staged_tovalin.h"
#include "config/psx_keybinds_file.h"
#include "launcher/launcher_settings.h"
#include "savestate/host_keymap.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

#include <stb_image.h>

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

// The run's screenshots, kept after the test.
void keep_shots(const fs::path &dir, const std::string &test) {
    const fs::path keep = fs::path(QV_TOVALIN_EXE).parent_path() / "test-shots" / test;
    std::error_code ec;
    fs::create_directories(keep, ec);
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".png") fs::copy_file(e.path(), keep / e.path().filename(), fs::copy_options::overwrite_existing, ec);
}

bool wait_file(const fs::path &p, int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// tovalin staged with the first-run demo, the launcher forced, the script
// given and the virtual pad preloaded.
std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const fs::path &dir, const std::string &script,
                                              const std::vector<std::string> &more_env = {},
                                              const std::vector<std::string> &more_args = {}) {
    const fs::path exe = qvtest::stage_tovalin(dir);
    qvtest::stage_first_run_game(dir);
    fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", dir / "assets");
    std::vector<std::string> env{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                 "LNG_SCRIPT=" + script, std::string("LD_PRELOAD=") + QV_VPAD_PRELOAD,
                                 "ASAN_OPTIONS=verify_asan_link_order=0",
                                 std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                     "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
    env.insert(env.end(), more_env.begin(), more_env.end());
    std::vector<std::string> argv{exe.string(), "--launcher", "--memcard-dir", dir.string()};
    argv.insert(argv.end(), more_args.begin(), more_args.end());
    return std::make_unique<qvtest::RunningProgram>(argv, env, dir, -1, true);
}

// The pixels of a shot within 2 per channel of a colour, inside a box
// (the whole shot by default): how many, and the box around them.
struct Found {
    size_t count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Found pixels_of(const fs::path &png, int r, int g, int b, int bx0 = 0, int by0 = 0, int bx1 = 1 << 30,
                int by1 = 1 << 30) {
    Found f;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return f;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
            if (x < bx0 || x > bx1 || y < by0 || y > by1) continue;
            if (std::abs(p[0] - r) > 2 || std::abs(p[1] - g) > 2 || std::abs(p[2] - b) > 2) continue;
            f.count++;
            f.x0 = std::min(f.x0, x), f.y0 = std::min(f.y0, y), f.x1 = std::max(f.x1, x), f.y1 = std::max(f.y1, y);
        }
    stbi_image_free(px);
    return f;
}

constexpr int kGuide = 5; // SDL's guide button: no default binding
// The GUID SDL gives the preloaded virtual pad.
constexpr char kVirtualPadGuid[] = "ff005a1e546573742076697274007601";

TEST(LauncherUiControllerGui, APadButtonCapturedForCrossIsCrossInTheSessionItStarts) {
    qvtest::Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const int port = qvtest::free_port();
    // Player 1 takes the pad from the source list, Cross is clicked, and
    // the pad's guide button pressed once the "press.png" shot exists; it
    // stays down (the last press of the pad's steps) into the session.
    auto run = start(x, tmp.path(),
                     "size:1100x960;wait:5;view:controller;wait:3;clickitem:source:P1;wait:3;clickitem:Test virtual pad;"
                     "wait:3;clickitem:pad:Cross;wait:3;shot:press.png;wait:20;shot:controller.png;view:dashboard;"
                     "wait:3;shot:dashboard.png;key:return",
                     {"QV_TEST_VPAD=@press.png," + std::to_string(kGuide)},
                     {"--debug-port", std::to_string(port)});
    ASSERT_TRUE(run->wait_for("tty: demo: drawing\n", 150)) << run->err();
    const std::string input = text_of(tmp.file("input.ini"));
    const size_t own = input.find("[mapping.");
    ASSERT_NE(own, std::string::npos) << input;
    EXPECT_NE(input.find("cross     = guide\n", own), std::string::npos) << input;
    EXPECT_EQ(run->err().find("clickitem: no item labelled"), std::string::npos) << run->err();

    // The pad's guide button is held from the session's window on: the
    // word sampled into the serial port has Cross (bit 14, active low).
    std::string status;
    bool cross = false;
    for (int tries = 0; tries < 100 && !cross; tries++) {
        status = qvtest::ask(port, "{\"cmd\":\"pad_status\",\"id\":1}\n");
        const size_t at = status.find("\"pad\":\"");
        if (at != std::string::npos) cross = (std::strtoul(status.c_str() + at + 7, nullptr, 16) & 0x4000) == 0;
        if (!cross) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(cross) << status << run->err();
    qvtest::ask(port, "{\"cmd\":\"quit\",\"id\":2}\n");
    run->wait_exit(30);
    keep_shots(tmp.path(), "pad_cross");
}

// Each binding store the launcher writes keeps what the user wrote, through
// every kind of save one launcher run makes: input.ini rewritten at start
// (it has no stick rows), when the pad reports its name and when a pad
// button is bound keeps every source of a row, pads named otherwise than by
// a GUID and more than 16 of them; keybinds.ini keeps the mouse words the
// session reads; a hotkey set in the launcher is the line both readers of
// config.ini take (the last), Reset Assist Controls gives the shortcuts their
// defaults, and a key another shortcut has is refused.
TEST(LauncherUiControllerGui, EveryStoreKeepsWhatTheUserWroteThroughTheLaunchersSaves) {
    qvtest::Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // The virtual pad is known by an older name (listed first among the
    // sources); it reports its own when it is opened.
    std::string input = "; my pads\n[controller]\nenabled = true\n[gamepads]\n" + std::string(kVirtualPadGuid) +
                        " = Old pad name\n[mapping]\ncross = a, x\ncircle = b ; east\n"
                        "[mapping.Arcade-Stick-LEFT]\ncross = y, rightshoulder\n";
    for (int i = 0; i < 18; i++) input += "[mapping.pad" + std::to_string(i) + "]\nsquare = leftshoulder, x\n";
    std::ofstream(tmp.file("input.ini"), std::ios::binary) << input;
    std::ofstream(tmp.file("keybinds.ini"), std::ios::binary)
        << "[player1]\ncross = X, mouse left\ncircle = C, mouse x2\n";
    const std::string config_head = "[KeyMap]\nTurbo = Tab\n\n[Notes]\nx = 1\n";
    std::ofstream(tmp.file("config.ini"), std::ios::binary) << config_head << "[KeyMap]\nTurbo = F3\nRewind = F2\n";
    auto run = start(x, tmp.path(),
                     "size:1100x960;wait:5;view:controller;wait:3;player:0;capbtn:8;wait:2;key:P;wait:3;"
                     "view:assist_tools;wait:3;clickitem:Reset Assist Controls;wait:3;caphk:17;wait:2;key:F8;wait:3;"
                     "shot:conflict.png;caphk:4;wait:2;key:F5;wait:3;view:dashboard;wait:5;view:controller;wait:10;"
                     "clickitem:source:P1;wait:5;shot:sources.png;clickitem:Test virtual pad;wait:5;clickitem:pad:Cross;wait:3;"
                     "shot:press.png;wait:20;quit",
                     {"QV_TEST_VPAD=@press.png," + std::to_string(kGuide)});
    EXPECT_EQ(run->wait_exit(150), 0) << run->err();
    EXPECT_EQ(run->err().find("clickitem: no item labelled"), std::string::npos) << run->err();

    const std::string in = text_of(tmp.file("input.ini"));
    const size_t shared = in.find("\n[mapping]\n");
    ASSERT_NE(shared, std::string::npos) << in;
    for (const char *line : {"cross     = a, x\n", "circle    = b\n", "ls_up     = lefty-\n"})
        EXPECT_NE(in.find(line, shared), std::string::npos) << line << "\n" << in;
    const size_t stick = in.find("[mapping.Arcade-Stick-LEFT]\n");
    ASSERT_NE(stick, std::string::npos) << "an identity that is not a GUID, as written\n" << in;
    EXPECT_NE(in.find("cross     = y, rightshoulder\n", stick), std::string::npos) << in;
    for (int i = 0; i < 18; i++) {
        const size_t at = in.find("[mapping.pad" + std::to_string(i) + "]\n");
        ASSERT_NE(at, std::string::npos) << "pad " << i << "\n" << in;
        EXPECT_NE(in.find("square    = leftshoulder, x\n", at), std::string::npos) << i;
    }
    EXPECT_NE(in.find("= Test virtual pad\n"), std::string::npos) << "the pad's name was saved\n" << in;
    EXPECT_NE(in.find("cross     = guide\n"), std::string::npos) << "the pad edit was saved\n" << in;

    const std::string kb = text_of(tmp.file("keybinds.ini"));
    EXPECT_NE(kb.find("cross     = X, Mouse1\n"), std::string::npos) << kb;
    EXPECT_NE(kb.find("circle    = C, Mouse5\n"), std::string::npos) << kb;
    EXPECT_NE(kb.find(" = P\n"), std::string::npos) << "the key edit was saved\n" << kb;

    const std::string config = text_of(tmp.file("config.ini"));
    EXPECT_EQ(config.rfind(config_head, 0), 0u) << "the first section's line is not the one changed\n" << config;
    EXPECT_NE(config.find("[KeyMap]\nTurbo = F5\nRewind = F8\n", config_head.size()), std::string::npos) << config;
    EXPECT_NE(config.find("TurboToggle = F9\n"), std::string::npos) << "F8 is Rewind's: refused\n" << config;
    EXPECT_NE(config.find("SaveStateMenu = F7\n"), std::string::npos) << config;
    // The session's reader takes what the launcher set.
    host_keymap_load(tmp.file("config.ini").c_str());
    char label[32];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, label, sizeof label), "F5");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, label, sizeof label), "F8");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO_TOGGLE, label, sizeof label), "F9");
    keep_shots(tmp.path(), "stores");
}

// The dashboard's player card shows the pad picture: its four face
// buttons, in their own colours, together inside the card's 120 x 78 box.
// A second player (the game is for two) takes the keyboard on its tab;
// PLAY keeps the choice in settings.toml, and the session says that the
// device cannot reach the game, whose console has port 1 only.
TEST(LauncherUiControllerGui, TheCardShowsThePadAndASecondPlayerIsKeptButUnavailable) {
    qvtest::Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // The staged game, for two players.
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", tmp.file("assets"));
    qvtest::stage_first_run_game(tmp.path());
    std::string game = text_of(tmp.file("game.toml"));
    const size_t at = game.find("[game]\n");
    ASSERT_NE(at, std::string::npos) << game;
    game.insert(at + 7, "players = 2\n");
    std::ofstream(tmp.file("game.toml"), std::ios::binary) << game;
    const std::vector<std::string> env{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                       "LNG_SCRIPT=size:1100x960;wait:5;shot:dashboard.png;clickitem:PLAYER 2;wait:3;"
                                       "clickitem:source:P2;wait:3;clickitem:Keyboard;wait:3;shot:player2.png;"
                                       "clickitem:PLAY;wait:20",
                                       std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                           "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
    qvtest::RunningProgram run({exe.string(), "--launcher", "--memcard-dir", tmp.path().string()}, env, tmp.path(), -1,
                               true);
    const bool told = run.wait_for("quorvalen runtime: player 2's input device (keyboard) is unavailable: this "
                                   "build's console has controller port 1 only\n",
                                   150);
    const bool played = told && run.wait_for("tty: demo: drawing\n", 60);
    run.stop(SIGTERM);
    EXPECT_TRUE(told) << run.err();
    EXPECT_TRUE(played) << run.err();
    EXPECT_EQ(run.err().find("clickitem: no item labelled"), std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("player 1's input device"), std::string::npos) << "player 1 reaches the game";
    const std::string settings = text_of(tmp.file("settings.toml"));
    EXPECT_NE(settings.find("p2_device = \"keyboard\"\n"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("p3_device"), std::string::npos) << settings;

    // The face buttons: triangle, circle, cross and square. Circle and
    // square (colours nothing else of the screen has) place the picture;
    // all four lie inside the 120 x 78 box around them.
    const int kFace[4][3] = {{62, 200, 149}, {239, 86, 98}, {88, 140, 242}, {229, 116, 191}};
    const fs::path shot = tmp.file("dashboard.png");
    const Found circle = pixels_of(shot, 239, 86, 98), square = pixels_of(shot, 229, 116, 191);
    ASSERT_GE(circle.count, 15u);
    ASSERT_GE(square.count, 15u);
    const int x0 = std::min(circle.x0, square.x0), x1 = std::max(circle.x1, square.x1);
    const int y0 = std::min(circle.y0, square.y0), y1 = std::max(circle.y1, square.y1);
    EXPECT_LE(x1 - x0, 120) << x0 << ".." << x1;
    EXPECT_LE(y1 - y0, 78) << y0 << ".." << y1;
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    for (const auto &c : kFace) {
        const Found in = pixels_of(shot, c[0], c[1], c[2], cx - 60, cy - 39, cx + 60, cy + 39);
        EXPECT_GE(in.count, 15u) << c[0] << "," << c[1] << "," << c[2] << " near " << cx << "," << cy;
    }
    keep_shots(tmp.path(), "pad_picture");
}

TEST(LauncherUiControllerGui, MapAllTakesKeysFromXInTheFixedOrder) {
    qvtest::Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    auto run = start(x, tmp.path(),
                     "size:1100x960;wait:5;view:controller;wait:3;clickitem:source:P1;wait:3;clickitem:Keyboard;wait:3;"
                     "clickitem:Map All Bindings;wait:3;shot:ready.png;wait:900;shot:mapped.png;quit");
    ASSERT_TRUE(wait_file(tmp.file("ready.png"), 120)) << run->err();
    // One letter per step: the k-th key goes to the k-th control of the order.
    std::string keys;
    for (int k = 0; k < 24; k++) keys += std::string(" ") + char('a' + k);
    const std::string find = "xdotool search --sync --onlyvisible --name ' - Launcher$' > " + tmp.file("wid.txt").string();
    ASSERT_EQ(std::system(("DISPLAY=:" + x.display() + " timeout 60 " + find).c_str()), 0);
    const std::string wid = text_of(tmp.file("wid.txt"));
    ASSERT_EQ(std::system(("DISPLAY=:" + x.display() + " xdotool windowfocus --sync " + wid.substr(0, wid.find('\n')) + " key --delay 120" + keys).c_str()),
              0);
    EXPECT_EQ(run->wait_exit(150), 0) << run->err();
    const std::string kb = text_of(tmp.file("keybinds.ini"));
    const size_t p1 = kb.find("[player1]\n"), p2 = kb.find("[player2]\n");
    ASSERT_NE(p1, std::string::npos) << kb;
    const std::string player1 = kb.substr(p1, p2 - p1);
    for (int k = 0; k < 24; k++) {
        const PsxKbControl &c = kPsxKbControls[launcher_psx_bind_order()[k]];
        std::string line = c.key;
        line.resize(10, ' ');
        line += std::string("= ") + char('A' + k);
        EXPECT_NE(player1.find(line), std::string::npos) << "step " << k << " " << c.key << "\n" << player1;
    }
    EXPECT_EQ(run->err().find("clickitem: no item labelled"), std::string::npos) << run->err();
    keep_shots(tmp.path(), "map_all");
}

TEST(LauncherUiControllerGui, NewWritesABlankCardAndASecondNewIsRefused) {
    qvtest::Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const std::string new_card = "clickitem:New 1;wait:3;clickitem:File name;wait:1;text:fresh.mcd;wait:1;key:return;wait:4";
    auto run = start(x, tmp.path(), "size:1100x960;wait:5;" + new_card + ";shot:cards.png;" + new_card +
                                        ";shot:refused.png;quit");
    EXPECT_EQ(run->wait_exit(150), 0) << run->err();
    const std::vector<uint8_t> card = qvtest::read_file(tmp.file("fresh.mcd"));
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');
    EXPECT_EQ(run->err().find("clickitem: no item labelled"), std::string::npos) << run->err();
    EXPECT_NE(run->err().find("[rui] memory card 1: " + tmp.file("fresh.mcd").string() +
                              ": A file with that name already exists\n"),
              std::string::npos)
        << run->err();
    // The refusal shows in the warning colour in the dashboard's right
    // column (the game panel's marks on the left share the colour); the
    // first New showed none.
    EXPECT_GE(pixels_of(tmp.file("refused.png"), 245, 178, 60, 430, 0).count, 5u);
    EXPECT_EQ(pixels_of(tmp.file("cards.png"), 245, 178, 60, 430, 0).count, 0u);
    keep_shots(tmp.path(), "new_card");
}

} // namespace
