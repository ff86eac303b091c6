// The mod runtime in the real program: tovalin staged in a folder with its
// BIOS, the first-run demo as its game (with a game id) and a mods folder
// beside it. A headless run reads the mods folder, commits the selection
// for the demo disc, says which plan it runs with, and the demo runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "cdrom/disc_digest.h"
#include "host/staged_tovalin.h"
#include "mod_demo_game.h"
#include "modpkg/mod_packages.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuildDir = fs::path(QV_TOVALIN_EXE).parent_path();
const char kGameId[] = "tovalin-demo";

void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string slurp(const fs::path &path) {
    const std::vector<uint8_t> b = qvtest::read_file(path);
    return std::string(b.begin(), b.end());
}

using modrttest::demo_disc;

// tovalin beside the demo's game.toml (with an id) and a mods folder; what
// the run writes goes to the writable folder.
fs::path stage(const fs::path &dir, const fs::path &writable, bool disc_in_game_toml = true) {
    modrttest::write_demo_game_toml(dir, kGameId, writable, disc_in_game_toml);
    return qvtest::stage_tovalin(dir);
}

void package(const fs::path &dir, const std::string &id, const std::string &body) {
    write_text(dir / "mods" / "installed" / id / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                   "\"\n\n[[target]]\ngame_id = \"" + kGameId + "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" +
                   body);
}

// The selection, with a comment the program's own writing of it would drop.
void select(const fs::path &dir, const std::string &id) {
    write_text(dir / "mods" / "state.toml", "format_version = 2\n# chosen by hand\n\n[[feature]]\npackage_id = \"" + id +
                                                "\"\nid = \"main\"\nenabled = true\n");
}

// What the package manager resolves for the folder's selection on the demo disc.
std::string expected_fingerprint(const fs::path &dir) {
    std::string digest, error;
    EXPECT_TRUE(QuorvalenV4::disc_content_sha256(demo_disc(), digest, &error)) << error;
    QuorvalenV4::ModPackageManager manager(dir / "mods");
    EXPECT_TRUE(manager.scan(&error) && manager.load_state(&error)) << error;
    const QuorvalenV4::ModResolution plan = manager.resolve(kGameId, digest, digest);
    EXPECT_TRUE(plan.ok);
    return plan.fingerprint;
}

std::string run_demo(const fs::path &dir, const fs::path &writable, bool disc_in_game_toml = true) {
    const fs::path exe = stage(dir, writable, disc_in_game_toml);
    qvtest::RunningProgram r({exe.string(), "--headless", "--memcard-dir", writable.string()}, {}, writable, -1, true);
    EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    return r.err();
}

TEST(ModRuntimeProcess, TheSelectedPackageIsCommittedAndTheDemoRuns) {
    qvtest::TempDir tmp;
    package(tmp.path(), "demo-mod", "\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 16\n"
                                    "expected = \"00\"\nreplace = \"00\"\n");
    select(tmp.path(), "demo-mod");
    const std::string fingerprint = expected_fingerprint(tmp.path());
    const std::string out = run_demo(tmp.path(), tmp.path());
    EXPECT_EQ(out.find("mods unavailable"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: mod plan committed: 1 package(s), fingerprint " + fingerprint + "\n"),
              std::string::npos)
        << out;
    EXPECT_LT(out.find("quorvalen: mod plan committed"), out.find("tty: demo: booted from the disc"));
    // The launch changed no selection, so the user's file stays as written.
    const std::string state = slurp(tmp.path() / "mods" / "state.toml");
    EXPECT_NE(state.find("# chosen by hand"), std::string::npos) << state;
}

// The address of the demo's "booted" in RAM, from its EXE: the text
// segment is loaded at the header's address from file offset 0x800.
uint32_t demo_booted_address() {
    const std::vector<uint8_t> exe = qvtest::read_file(kBuildDir / "firstrun" / "disc" / "DEMO.EXE");
    const std::string text(exe.begin(), exe.end());
    const size_t at = text.find("demo: booted from the disc");
    EXPECT_NE(at, std::string::npos);
    EXPECT_GE(at, 0x800u);
    const uint32_t load = uint32_t(exe[0x18]) | uint32_t(exe[0x19]) << 8 | uint32_t(exe[0x1A]) << 16 |
                          uint32_t(exe[0x1B]) << 24;
    return load + static_cast<uint32_t>(at - 0x800 + 6);
}

// A package that rewrites the demo's text in its executable: the boot
// dispatch applies it when its guard holds and boots the stock executable
// when it does not.
TEST(ModRuntimeProcess, AMainExecutableWriteChangesTheDemoOnlyWhenItsGuardHolds) {
    const uint32_t address = demo_booted_address();
    struct Case {
        const char *expected;
        const char *tty;
        bool applied;
    };
    for (const Case &c : {Case{"626f6f746564", "tty: demo: BOOTED from the disc by the bundled BIOS\n", true},
                          Case{"626f6f746567", "tty: demo: booted from the disc by the bundled BIOS\n", false}}) {
        SCOPED_TRACE(c.expected);
        qvtest::TempDir tmp;
        package(tmp.path(), "loud-demo",
                std::string("\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = ") +
                    std::to_string(address) + "\nexpected = \"" + c.expected + "\"\nreplace = \"424f4f544544\"\n");
        select(tmp.path(), "loud-demo");
        const std::string fingerprint = expected_fingerprint(tmp.path());
        const fs::path exe = stage(tmp.path(), tmp.path());
        qvtest::RunningProgram r({exe.string(), "--headless", "--memcard-dir", tmp.path().string()}, {}, tmp.path(), -1,
                                 true);
        EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
        EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
        EXPECT_NE(r.err().find(c.tty), std::string::npos) << r.err();
        char rejected[200];
        std::snprintf(rejected, sizeof rejected,
                      "quorvalen: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                      fingerprint.c_str(), address + 5);
        EXPECT_EQ(r.err().find(rejected) != std::string::npos, !c.applied) << r.err();
        EXPECT_EQ(r.err().find("quorvalen: applied mod plan " + fingerprint + "\n") != std::string::npos, c.applied)
            << r.err();
    }
}

// A launch that selects nothing writes nothing beside the program, so it
// runs from a folder the user cannot write to.
TEST(ModRuntimeProcess, AProgramFolderWithoutModsIsLeftUntouched) {
    qvtest::TempDir tmp;
    const fs::path dir = tmp.path() / "program";
    const fs::path writable = tmp.path() / "writable";
    fs::create_directories(writable);
    stage(dir, writable);
    // Root passes every permission check: there only the absence of the
    // mods folder below shows the fault.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    if (::geteuid() != 0) {
        EXPECT_NE(::access(dir.c_str(), W_OK), 0);
    }
    const std::string out = run_demo(dir, writable);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(out.find("cannot launch with selected mods"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: mod plan committed: 0 package(s)"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "mods")) << "a run without mods made a mods folder";
}

// A disc remembered in disc.cfg is the one the start-up measures, so a
// package made for that exact disc applies.
TEST(ModRuntimeProcess, APackageForTheRememberedDiscApplies) {
    qvtest::TempDir tmp;
    std::string digest, error;
    ASSERT_TRUE(QuorvalenV4::disc_content_sha256(demo_disc(), digest, &error)) << error;
    write_text(tmp.path() / "mods" / "installed" / "exact" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"exact\"\nversion = \"1.0.0\"\nname = \"exact\"\n\n[[target]]\ngame_id = \"" +
                   std::string(kGameId) + "\"\nexe_sha256 = \"" + digest +
                   "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n");
    select(tmp.path(), "exact");
    write_text(tmp.path() / "disc.cfg", demo_disc().string() + "\n");
    const std::string out = run_demo(tmp.path(), tmp.path(), false);
    EXPECT_EQ(out.find("cannot launch with selected mods"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: mod plan committed: 1 package(s)"), std::string::npos) << out;
}

TEST(ModRuntimeProcess, ABrokenManifestIsReportedAndTheEmptyPlanRuns) {
    qvtest::TempDir tmp;
    write_text(tmp.path() / "mods" / "installed" / "broken" / "1.0.0" / "manifest.toml", "format_version = 99\n");
    select(tmp.path(), "broken");
    const std::string fingerprint = expected_fingerprint(tmp.path());
    const std::string out = run_demo(tmp.path(), tmp.path());
    EXPECT_NE(out.find("quorvalen: mod manifest ignored: " +
                       (tmp.path() / "mods" / "installed" / "broken" / "1.0.0" / "manifest.toml").string() + ": "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quorvalen: mod selection kept but inactive: broken is not in this build's mod catalog\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quorvalen: mod plan committed: 0 package(s), fingerprint " + fingerprint + "\n"),
              std::string::npos)
        << out;
}

TEST(ModRuntimeProcess, ASelectionThatCannotBeMetEndsTheLaunch) {
    qvtest::TempDir tmp;
    package(tmp.path(), "needs-code", "\n[[plugin]]\nfeature = \"main\"\nid = \"cam.none\"\n");
    select(tmp.path(), "needs-code");
    const auto r = qvtest::run_process({stage(tmp.path(), tmp.path()).string(), "--headless", "--memcard-dir", tmp.path().string()},
                                       {}, tmp.path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("quorvalen: cannot launch with selected mods: needs-code/main: trusted plugin is "
                         "unavailable: cam.none\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("loading BIOS"), std::string::npos) << r.err;
    EXPECT_NE(slurp(tmp.path() / "mods" / "state.toml").find("# chosen by hand"), std::string::npos)
        << "a refused launch writes no selection";
}

} // namespace
