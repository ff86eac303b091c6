// The rollback self-check in the built program, headless: on the first-run
// demo every window replays equal and passes, an injected fault fails
// the window where it was put, and a game whose state lives partly outside the
// machine (a counter on the memory card) fails its windows naming RAM.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Running = qvtest::RunningProgram;

// Short windows: the first arms 900 frames in, each takes 8 x 5 frames.
const std::vector<std::string> kQuickWindows = {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120",
                                                 "PSX_RB_SELFCHECK_SPAN=8"};

std::vector<std::string> with(std::vector<std::string> env, const std::string &more) {
    env.push_back(more);
    return env;
}

// The first window arms 900 frames into the game, which the sanitizer
// build (a few frames a second) does not reach within a test's time; there
// the state machine is run by the fake-machine tests instead.
#if defined(__SANITIZE_ADDRESS__)
#define QV_NEEDS_FULL_SPEED() GTEST_SKIP() << "900 frames take minutes in the sanitizer build"
#else
#define QV_NEEDS_FULL_SPEED() (void)0
#endif

int count(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

TEST(SelfcheckRun, TheFirstRunDemoPassesEveryWindow) {
    QV_NEEDS_FULL_SPEED();
    qvtest::TempDir tmp;
    Running r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()}, kQuickWindows, tmp.path());
    ASSERT_TRUE(r.wait_for("quorvalen: selfcheck win#3 PASS", 180)) << r.err();
    r.stop(SIGTERM);
    const std::string &e = r.err();
    EXPECT_NE(e.find("quorvalen: selfcheck enabled interval=120 span=8 fault=0 prime=1 mash=0 rate=75 seed=12648430\n"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("quorvalen: selfcheck win#1 snap boundary=900 pc=0x"), std::string::npos) << e;
    EXPECT_GE(count(e, "post_load MATCH parts=-"), 3 * 2) << e;
    for (const char *w : {"win#1", "win#2", "win#3"})
        EXPECT_NE(e.find(std::string("quorvalen: selfcheck ") + w +
                         " PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; restore-drift 0/8 "),
                  std::string::npos)
            << w << e;
    EXPECT_EQ(e.find("FAIL"), std::string::npos) << e;
    EXPECT_EQ(e.find("DIVERGE"), std::string::npos) << e;
    EXPECT_EQ(e.find("aborted"), std::string::npos) << e;
    // The demo kept running through the reloads (each window takes its
    // frame counter back four times).
    EXPECT_NE(e.find("tty: demo: frame 1080\n"), std::string::npos) << e;
}

// A self-check that cannot fail proves nothing: the injected fault fails
// the window, at the frame it was put in.
TEST(SelfcheckRun, AnInjectedFaultFailsTheWindowAtItsFrameNamingRam) {
    QV_NEEDS_FULL_SPEED();
    qvtest::TempDir tmp;
    Running r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()},
              with(kQuickWindows, "PSX_RB_SELFCHECK_FAULT=1"), tmp.path());
    ASSERT_TRUE(r.wait_for("quorvalen: selfcheck win#1 FAIL", 180)) << r.err();
    r.stop(SIGTERM);
    const std::string &e = r.err();
    EXPECT_NE(e.find("quorvalen: selfcheck win#1 fault injected idx=4\n"), std::string::npos) << e;
    EXPECT_NE(e.find("quorvalen: selfcheck win#1 DIVERGE idx=4 parts=ram "), std::string::npos) << e;
    EXPECT_NE(e.find("FAIL warm-resim(#2vs#3) mismatched=1/8 first_idx=4; cold(#1vs#2) mismatched=0/8 "),
              std::string::npos)
        << e;
    EXPECT_EQ(e.find("win#1 PASS"), std::string::npos) << e;
}

TEST(SelfcheckRun, WithoutTheHleSchedulerTheCheckRefusesAndTheGameRuns) {
    qvtest::TempDir tmp;
    Running r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()},
              with(kQuickWindows, "PSX_HLE_SCHEDULER=0"), tmp.path());
    ASSERT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    r.stop(SIGTERM);
    const std::string &e = r.err();
    EXPECT_NE(e.find("quorvalen: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n"),
              std::string::npos)
        << e;
    EXPECT_EQ(e.find("selfcheck enabled"), std::string::npos) << e;
}

// The card is outside the snapshot: the check keeps the replays' writes
// off the card file and starts every replay from the card it recorded on,
// so the counter the game keeps there goes up once per round of the run
// the player sees, as it would without the check.
TEST(SelfcheckRun, AGameKeepingStateOnTheMemoryCardPassesAndItsCardIsNotRunAhead) {
    QV_NEEDS_FULL_SPEED();
    qvtest::TempDir tmp;
    const fs::path exe_file = fs::path(QV_GUEST_DIR) / "bios" / "card_counter.exe";
    const fs::path root = tmp.file("root"), run = tmp.file("run");
    fs::create_directories(root);
    fs::copy_file(exe_file, root / "PSX.EXE");
    qvtest::cd::make_iso(root, "QV CARD", tmp.file("disc.iso"));
    const fs::path exe = qvtest::stage_tovalin(run);
    // The game named, so that its start (and with it the check) is known.
    std::ofstream(run / "game.toml") << "[game]\nname = \"Card counter\"\nexe = \"" << exe_file.string()
                                     << "\"\ndisc = \"" << tmp.file("disc.iso").string() << "\"\n\n[recompiler]\nseeds = \""
                                     << (run / "seeds.txt").string() << "\"\n";
    Running r({exe.string(), "--headless", "--memcard-dir", tmp.path().string()},
              {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120", "PSX_HLE_SCHEDULER=1"}, run);
    ASSERT_TRUE(r.wait_for("quorvalen: selfcheck win#3 PASS", 300)) << r.err();
    r.stop(SIGTERM);
    const std::string &e = r.err();
    EXPECT_NE(e.find("tty: card_counter: ready\n"), std::string::npos) << e;
    EXPECT_EQ(e.find(" FAIL "), std::string::npos) << e;
    EXPECT_EQ(e.find("aborted"), std::string::npos) << e;
    // The counter on the card moves by one each round; replays that wrote
    // ahead to the card would make it run ahead of the rounds the player's
    // run made, so the difference stays what the first line showed.
    unsigned rounds = 0, last = 0, offset = 0;
    int lines = 0;
    bool first = true;
    const size_t win1 = e.find("quorvalen: selfcheck win#1 snap");
    ASSERT_NE(win1, std::string::npos) << e;
    for (size_t at = e.find("card_counter: round "); at != std::string::npos;
         at = e.find("card_counter: round ", at + 1)) {
        unsigned count = 0;
        ASSERT_EQ(std::sscanf(e.c_str() + at, "card_counter: round %u count %u", &rounds, &count), 2) << e;
        if (first) offset = (rounds - count) & 0xFFu, first = false;
        EXPECT_EQ((rounds - count) & 0xFFu, offset) << e.substr(at, 60);
        last = count;
        if (at > win1) lines++;
    }
    ASSERT_GT(lines, 0) << "no count printed after the first window\n" << e;
    // The file holds the counter of the run seen, at most the rounds
    // until the next line later (the file's one block is block 1).
    std::ifstream card(tmp.file("card1.mcd"), std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(card)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), 131072u);
    const unsigned on_file = uint8_t(image[64 * 128]);
    EXPECT_LT((on_file - last) & 0xFFu, 16u) << "file " << on_file << " printed " << last;
}

} // namespace
