// The user's saves through the built program: one run per writable
// folder, a card that is a link saved through the link, save states kept
// per disc, a run whose output pipe closes going on, and a card folder
// that is full said once and named at the exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/staged_tovalin.h"
#include "sio/memcard.h"
#include "support/cd_image.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Running = qvtest::RunningProgram;

const char kNever[] = "\x01 never printed";

// A disc whose PSX.EXE is the game that rewrites a counter on card 1
// without end.
fs::path card_counter_disc(const qvtest::TempDir &tmp) {
    const fs::path root = tmp.file("root");
    fs::create_directories(root);
    fs::copy_file(fs::path(QV_GUEST_DIR) / "bios" / "card_counter.exe", root / "PSX.EXE");
    qvtest::cd::make_iso(root, "QV CARD", tmp.file("card.iso"));
    fs::remove_all(root);
    return tmp.file("card.iso");
}

std::vector<std::string> card_run(const fs::path &exe, const fs::path &disc, const fs::path &cards) {
    return {exe.string(), "--headless", "--disc", disc.string(), "--memcard-dir", cards.string()};
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(SavesKept, ASecondRunOnTheSameFolderRefusesAndNamesTheRunHoldingIt) {
    qvtest::TempDir tmp;
    const fs::path disc = card_counter_disc(tmp), cards = tmp.file("cards");
    const fs::path exe = qvtest::stage_tovalin(tmp.file("run"));
    Running first(card_run(exe, disc, cards), {}, tmp.file("run"), -1, true);
    ASSERT_TRUE(first.wait_for("tty: card_counter: ready\n", 60)) << first.err();

    Running second(card_run(exe, disc, cards), {}, tmp.file("run"), -1, true);
    EXPECT_EQ(second.wait_exit(30), 1) << second.err();
    EXPECT_NE(second.err().find("quorvalen: the folder " + cards.string() + " is in use by another tovalin (process " +
                                std::to_string(first.pid()) + ")"),
              std::string::npos)
        << second.err();
    EXPECT_EQ(second.err().find("tty: card_counter"), std::string::npos) << "the second run never played";

    // The first run is untouched by the refusal and keeps saving.
    EXPECT_TRUE(first.wait_for("tty: card_counter: round 32 ", 60)) << first.err();
    EXPECT_EQ(first.stop(SIGTERM), 0) << first.err();
    // Once it has ended the folder is free again, also after a kill.
    Running third(card_run(exe, disc, cards), {}, tmp.file("run"), -1, true);
    EXPECT_TRUE(third.wait_for("tty: card_counter: ready\n", 60)) << third.err();
    EXPECT_EQ(third.stop(SIGKILL), 128 + SIGKILL);
    Running fourth(card_run(exe, disc, cards), {}, tmp.file("run"), -1, true);
    EXPECT_TRUE(fourth.wait_for("tty: card_counter: ready\n", 60)) << fourth.err();
    EXPECT_EQ(fourth.stop(SIGTERM), 0) << fourth.err();
}

TEST(SavesKept, ACardThatIsALinkIsSavedThroughTheLinkAndStaysALink) {
    qvtest::TempDir tmp;
    const fs::path disc = card_counter_disc(tmp), cards = tmp.file("cards");
    const fs::path exe = qvtest::stage_tovalin(tmp.file("run"));
    fs::create_directories(cards);
    fs::create_directories(tmp.file("elsewhere"));
    std::vector<uint8_t> blank(MEMCARD_IMAGE_BYTES);
    memcard_format(blank.data());
    const fs::path target = tmp.write("elsewhere/mine.mcd", blank);
    fs::create_symlink("../elsewhere/mine.mcd", cards / "card1.mcd");
    // A temporary a killed run left beside the card goes at the next start.
    std::ofstream(tmp.file("elsewhere/mine.mcd.tmpK1ll3d")) << "torn";

    Running r(card_run(exe, disc, cards), {}, tmp.file("run"), -1, true);
    ASSERT_TRUE(r.wait_for("tty: card_counter: round 16 ", 60)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();

    EXPECT_TRUE(fs::is_symlink(cards / "card1.mcd"));
    const std::vector<uint8_t> saved = qvtest::read_file(target);
    ASSERT_EQ(saved.size(), MEMCARD_IMAGE_BYTES);
    // Directory entry 1 in use (0x51: first block of a file), and the
    // counter in its block moved on.
    EXPECT_EQ(saved[1 * MEMCARD_FRAME_BYTES], 0x51);
    EXPECT_GE(saved[64 * MEMCARD_FRAME_BYTES], 8);
    EXPECT_FALSE(fs::exists(tmp.file("elsewhere/mine.mcd.tmpK1ll3d")));
    std::vector<std::string> beside;
    for (const fs::directory_entry &e : fs::directory_iterator(tmp.file("elsewhere")))
        beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"mine.mcd"}) << "nothing but the card beside it";
}

// A disc booting the first-run demo under the serial in boot.
fs::path demo_disc(const fs::path &dir, const std::string &boot) {
    const fs::path root = dir / "disc.root";
    fs::create_directories(root);
    std::ofstream(root / "SYSTEM.CNF", std::ios::binary)
        << "BOOT = cdrom:\\" << boot << ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    const fs::path demo = fs::path(QV_TOVALIN_EXE).parent_path() / "firstrun" / "disc" / "DEMO.EXE";
    fs::copy_file(demo, root / boot);
    qvtest::cd::make_iso(root, "QV DEMO", dir / "demo.iso");
    fs::remove_all(root);
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nexe = \"" << demo.string()
                                     << "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                        "text_size = \"00010000\"\nstack_base = \"801FFF00\"\ndisc = \""
                                     << (dir / "demo.iso").string() << "\"\n\n[recompiler]\nseeds = \""
                                     << (dir / "seeds.txt").string() << "\"\n";
    return dir / "demo.iso";
}

// The slot-0 state files under states.
std::vector<fs::path> slot0_files(const fs::path &states) {
    std::vector<fs::path> out;
    if (!fs::exists(states)) return out;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(states)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 11 && n.compare(n.size() - 11, 11, "_slot00.pst") == 0) out.push_back(e.path());
    }
    return out;
}

// A headless run of the game staged in dir that saves slot 0 through the
// debug port; the state files afterwards.
void save_slot0(const fs::path &dir, const fs::path &states) {
    const int port = qvtest::free_port();
    Running r({qvtest::stage_tovalin(dir).string(), "--headless", "--memcard-dir", states.string(), "--debug-port",
               std::to_string(port)},
              {}, dir, -1, true);
    ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
    EXPECT_NE(qvtest::ask(port, "{\"cmd\":\"savestate\",\"id\":1,\"op\":\"save\",\"slot\":0}\n").find("\"ok\":true"),
              std::string::npos);
    EXPECT_TRUE(r.wait_for("savestate: SAVED slot 0", 30)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
}

TEST(SavesKept, EachDiscHasItsOwnSlotsAndAnotherDiscsStateIsRefused) {
    qvtest::TempDir tmp;
    const fs::path states = tmp.file("states");
    demo_disc(tmp.file("a"), "SLUS_111.11");
    demo_disc(tmp.file("b"), "SLUS_222.22");
    save_slot0(tmp.file("a"), states);
    const std::vector<fs::path> after_a = slot0_files(states);
    ASSERT_EQ(after_a.size(), 1u);
    EXPECT_NE(after_a[0].filename().string().find("SLUS-11111"), std::string::npos) << after_a[0];
    const std::vector<uint8_t> a_state = qvtest::read_file(after_a[0]);

    // The other disc's save is a file of its own; the first is untouched.
    save_slot0(tmp.file("b"), states);
    std::vector<fs::path> both = slot0_files(states);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(qvtest::read_file(after_a[0]), a_state);
    const fs::path b_slot = both[0] == after_a[0] ? both[1] : both[0];
    EXPECT_NE(b_slot.filename().string().find("SLUS-22222"), std::string::npos) << b_slot;

    // Disc A's state put in disc B's slot is refused by name of both.
    fs::copy_file(after_a[0], b_slot, fs::copy_options::overwrite_existing);
    Running r({qvtest::stage_tovalin(tmp.file("b")).string(), "--headless", "--memcard-dir", states.string()},
              {"PSX_LOAD_SLOT=0"}, tmp.file("b"), -1, true);
    EXPECT_TRUE(r.wait_for("savestate: LOAD FAILED slot 0", 60)) << r.err();
    r.wait_for(kNever, 2);
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    const std::string e = r.err();
    const size_t why = e.find("it was saved on disc SLUS-11111-");
    ASSERT_NE(why, std::string::npos) << e;
    EXPECT_NE(e.find(", and the disc in the drive is SLUS-22222-", why), std::string::npos) << e;
    EXPECT_EQ(e.find("savestate: LOADED slot 0"), std::string::npos) << e;
}

TEST(SavesKept, ARunWhoseOutputPipeClosesGoesOnAndEndsAsItWould) {
    qvtest::TempDir tmp;
    const fs::path disc = card_counter_disc(tmp), cards = tmp.file("cards");
    const fs::path exe = qvtest::stage_tovalin(tmp.file("run"));
    // `tovalin 2>&1 | head -n 3`: three lines read, then the reader gone.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::vector<std::string> args = card_run(exe, disc, cards);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        if (::chdir(tmp.file("run").c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    int lines = 0;
    for (char c; lines < 3 && ::read(fds[0], &c, 1) == 1;) lines += c == '\n';
    ::close(fds[0]);
    EXPECT_EQ(lines, 3);
    // Well past the first writes into the closed pipe, the run still plays
    // and saves.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended with status " << status;
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(fs::exists(cards / "diagnostics" / "psx_last_run_report.json"));
    const std::vector<uint8_t> card = qvtest::read_file(cards / "card1.mcd");
    ASSERT_EQ(card.size(), MEMCARD_IMAGE_BYTES);
    EXPECT_EQ(card[1 * MEMCARD_FRAME_BYTES], 0x51) << "the game's file is on the card";
}

// The words that run a command in a mount namespace of its own with a
// small empty tmpfs on dir; empty when this machine cannot.
std::vector<std::string> on_small_tmpfs(const fs::path &dir, const char *size) {
    for (const char *flags : {"-m", "-rm"}) {
        const auto probe = qvtest::run_process({"/usr/bin/unshare", flags, "/bin/true"}, {}, fs::path());
        if (probe.exit_code != 0) continue;
        return {"/usr/bin/unshare", flags, "/bin/sh", "-c",
                std::string("mount -t tmpfs -o size=") + size + " tmpfs \"$0\" && exec \"$@\"", dir.string()};
    }
    return {};
}

TEST(SavesKept, AFullCardFolderIsSaidOnceAndTheUnsavedCardAndReportAreNamedAtTheEnd) {
    qvtest::TempDir tmp;
    const fs::path disc = card_counter_disc(tmp), cards = tmp.file("cards");
    const fs::path exe = qvtest::stage_tovalin(tmp.file("run"));
    fs::create_directories(cards);
    // Room for card 1 and little else: every later write of it fails.
    std::vector<std::string> argv = on_small_tmpfs(cards, "136k");
    if (argv.empty()) GTEST_SKIP() << "no mount namespace for a small folder here";
    for (const std::string &a : card_run(exe, disc, cards)) argv.push_back(a);
    Running r(argv, {}, tmp.file("run"), -1, true);
    ASSERT_TRUE(r.wait_for("tty: card_counter: round 48 ", 90)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    const std::string e = r.err();
    // Dozens of sector writes failed; the user is told once.
    EXPECT_EQ(count_of(e, "quorvalen: memory card 1 not saved: "), 1u) << e;
    EXPECT_NE(e.find("No space left on device"), std::string::npos) << e;
    const fs::path card1 = cards / "card1.mcd";
    EXPECT_NE(e.find("quorvalen: memory card 1 (" + card1.string() + ") was left unsaved: "), std::string::npos) << e;
    EXPECT_NE(e.find("quorvalen: the last-run report could not be written to " +
                     (cards / "diagnostics" / "psx_last_run_report.json").string()),
              std::string::npos)
        << e;
}

} // namespace
