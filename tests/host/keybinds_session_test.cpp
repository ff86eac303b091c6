// A keyboard binding made in the launcher, played in the session that
// follows: the staged tovalin under Xvfb opens its launcher, the script
// binds player 1's cross (Z in the file) to X in the controller panel and
// plays; the session loads keybinds.ini, and a real press of X at its
// window (the X server's test extension, as a user's key arrives) clears
// the cross bit of the pad word the serial port holds for slot 0, which
// the debug port's pad_status reads; releasing the key sets it again, and
// Z no longer presses cross.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugcmd/debug_cmd_fixture.h"
#include "host/staged_tovalin.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// xdotool at the test's X server: true when it succeeded, its standard
// output in out.
bool xdotool(const std::string &display, const std::string &args, std::string *out = nullptr) {
    const std::string cmd = "DISPLAY=:" + display + " timeout 60 xdotool " + args;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (out) *out = text;
    return ::pclose(p) == 0;
}

// The slot 0 pad word once it reads want (a few frames may pass before
// the key reaches the pad path), else the last word read.
std::string slot0_word_becomes(int port, qvtest::RunningProgram &run, const std::string &want) {
    std::string word;
    for (int tries = 0; tries < 100 && word != want; tries++) {
        word = qvtest::ask_json(port, R"({"cmd":"pad_status","id":1})")["slot0"].value("buttons", "");
        if (word == want) break;
        run.wait_for("\x01never printed", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return word;
}

TEST(KeybindsSession, CrossBoundToXInTheLauncherIsPressedByARealXKeyInTheSession) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    qvtest::stage_first_run_game(tmp.path());
    std::ofstream(tmp.file("keybinds.ini")) << "[player1]\ncross = Z\n";
    const int port = qvtest::free_port();
    const char kTitle[] = "tovalin keybinds session";
    // Cross is control 6; Enter on the dashboard plays.
    qvtest::RunningProgram run(
        {exe.string(), "--launcher", "--window-title", kTitle, "--debug-port", std::to_string(port), "--memcard-dir",
         tmp.path().string()},
        {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
         "LNG_SCRIPT=wait:3;view:controller;wait:2;capbtn:6;key:x;wait:1;view:dashboard;wait:2;key:return",
         std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
             "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"},
        tmp.path(), -1, true);
    ASSERT_TRUE(run.wait_for("tty: demo: drawing\n", 120)) << run.err();

    const std::vector<uint8_t> bytes = qvtest::read_file(tmp.file("keybinds.ini"));
    const std::string ini(bytes.begin(), bytes.end());
    const size_t p1 = ini.find("[player1]\n"), p2 = ini.find("[player2]\n");
    ASSERT_NE(p1, std::string::npos) << ini;
    EXPECT_NE(ini.substr(p1, p2 - p1).find("cross     = X\n"), std::string::npos) << ini;
    EXPECT_NE(run.err().find("[Keybinds] Loaded " + tmp.file("keybinds.ini").string() + "\n"), std::string::npos)
        << run.err();
    ASSERT_EQ(slot0_word_becomes(port, run, "FFFF"), "FFFF") << "no key held yet";

    std::string found;
    ASSERT_TRUE(xdotool(x.display(), std::string("search --sync --onlyvisible --name '^") + kTitle + "$'", &found));
    const std::string wid = found.substr(0, found.find('\n'));
    ASSERT_TRUE(xdotool(x.display(), "windowfocus --sync " + wid + " keydown x")) << "the key goes to the session";
    // Active low: cross is bit 14.
    EXPECT_EQ(slot0_word_becomes(port, run, "BFFF"), "BFFF") << run.err();
    ASSERT_TRUE(xdotool(x.display(), "keyup x"));
    EXPECT_EQ(slot0_word_becomes(port, run, "FFFF"), "FFFF");
    // Z, which the file bound to cross before, is square's default key now.
    ASSERT_TRUE(xdotool(x.display(), "keydown z"));
    EXPECT_EQ(slot0_word_becomes(port, run, "7FFF"), "7FFF");
    ASSERT_TRUE(xdotool(x.display(), "keyup z"));

    EXPECT_EQ(qvtest::ask_json(port, R"({"cmd":"quit","id":2})")["ok"], true);
    EXPECT_EQ(run.wait_exit(60), 0) << run.err();
}

} // namespace
