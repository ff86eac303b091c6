// Generate, Rebuild scheduling, the deferred rebuild helper and the
// launcher's setup-host record, run against the generator's stand-in
// (tests/host/codegen_standin_cli.py) in a project of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "codegen/codegen_generate.h"
#include "codegen/codegen_host.h"
#include "codegen/codegen_rebuild.h"
#include "host/codegen_apply.h"
#include "support/codegen_project.h"
#include "support/forged_rom.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4::codegen;

namespace {

using qvtest::read_text;

using qvtest::put_file;

// Replaces the file with exactly these bytes, making its folders first. Binary mode matters
// because the BIOS cases turn on a dump's exact size and CRC.
void put_bytes(const fs::path &p, const std::vector<uint8_t> &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Records what the launcher's progress callback receives, in order. Code under test gets cb as a
// plain function and the Progress itself as the user pointer, which cb casts back; passing any
// other object there would break the cast.
struct Progress {
    std::vector<std::pair<float, std::string>> seen;
    static void cb(void *user, float fraction, const char *message) {
        // A null message is stored as "(null)", since a std::string may not be built from a null
        // pointer and the tests must tell "no message" from an empty one.
        static_cast<Progress *>(user)->seen.emplace_back(fraction, message ? message : "(null)");
    }
    // Compares whole messages, not parts, so a case has to name the full text the launcher was
    // shown.
    bool has(const std::string &m) const {
        for (const auto &p : seen)
            if (p.second == m) return true;
        return false;
    }
};

// A project of the test's own: game.toml and the stand-in generator,
// found through the project-root variable; the temporary folder and HOME
// point elsewhere, so the project is not "inside the temporary folder" and
// no cache of the user's is touched.
class CodegenProject : public qvtest::TempDirTest {
protected:
    // The project lies in "proj" and the disc beside it in "discs", both under the test's
    // temporary folder. Both are filled in by SetUp.
    fs::path root, disc;
    RecompLauncherCGameInfo info{};
    CodegenHostConfig cfg = codegen_game_config();
    // Besides running before each test, this is called by hand between the cases of the setup-host
    // record test, so it has to set every field that a case may have changed.
    void SetUp() override {
        // Taken afresh because a case may have altered root_marker; without this the next case
        // would still find no project.
        cfg = codegen_game_config();
        root = tmp.path() / "proj";
        qvtest::make_codegen_project(tmp.path(), root, "[game]\nname = \"Tovalin\"\n");
        // Blanks and double quotes in the name show whether the path reaches the generator, and
        // comes back, as one unchanged argument.
        disc = tmp.path() / "discs" / "my disc \"1\".iso";
        put_file(disc, "not really a disc\n");
        env("TOVALINRECOMP_PROJECT_ROOT", root.string());
        // Each entry is NAME=value and is cut at its first '=', so a value may hold further '='
        // signs.
        for (const std::string &kv : qvtest::codegen_project_env(tmp.path())) {
            const size_t eq = kv.find('=');
            env(kv.substr(0, eq), kv.substr(eq + 1));
        }
        // Values inherited from the shell that started the tests would change which setup state,
        // build folder or time limit the cases see.
        for (const char *name : {"TOVALINRECOMP_FORCE_SETUP", "TOVALINRECOMP_BUILD_DIR", "QUORVALEN_GENERATE_TIMEOUT"})
            unset(name);
        // The current folder belongs to the whole process, so it is kept here and put back in
        // TearDown for the tests that follow.
        old_cwd_ = fs::current_path();
        fs::current_path(tmp.path());
    }
    void TearDown() override {
        // Last set, first put back: a variable set twice ends as it began.
        while (!set_.empty()) set_.pop_back();
        // The codegen state lives outside the fixture object and would otherwise carry this test's
        // project into the next one.
        codegen_state_reset();
        fs::current_path(old_cwd_);
    }
    // Sets a variable until TearDown. Each call stacks another ScopedEnv, even for a name already
    // set, so a test may change a value several times and still end with the one it began with.
    void env(const std::string &name, const std::string &value) {
        set_.push_back(std::make_unique<qvtest::ScopedEnv>(name.c_str(), value.c_str()));
    }
    // Goes on the same stack as env, so sets and unsets of one name are undone in the right order.
    void unset(const char *name) { set_.push_back(std::make_unique<qvtest::ScopedEnv>(name, nullptr)); }
    // Fills info from a blank start, as a fresh launch of the program would. Files, variables and
    // cfg changes that a case depends on must be in place before this call.
    void apply() {
        codegen_state_reset();
        info = RecompLauncherCGameInfo{};
        quorvalen_codegen_host_apply(&info, &cfg);
    }
    int generate(const std::string &mode, std::string &message, Progress *progress = nullptr) {
        env("QV_STANDIN_MODE", mode);
        // Zeroed, so a buffer that the call leaves alone reads as an empty string; the cases that
        // succeed expect exactly that as their message.
        char out[512] = {}, err[256] = {};
        const int ok = host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err,
                                             progress ? Progress::cb : nullptr, progress);
        message = err;
        if (ok) {
            // On success the call hands back the disc path for the launcher to go on with, here
            // the same path that went in, quotes and blanks included.
            EXPECT_EQ(std::string(out), disc.string());
        }
        return ok;
    }

private:
    // Held by pointer and popped from the back by TearDown, because a vector's own destruction
    // promises no order and two settings of one name must be undone newest first.
    std::vector<std::unique_ptr<qvtest::ScopedEnv>> set_;
    fs::path old_cwd_;
};

} // namespace

// Feeds single lines to the parser with no process involved. A line gives one callback or none; a
// fraction of -1 means that the line carried no progress value.
TEST(CodegenGenerate, ProgressLinesGiveTheLauncherFractionsInZeroToOneAndTheirMessages) {
    struct Case {
        const char *line;
        std::vector<std::pair<float, std::string>> expect;
    };
    // Worked values: 42 is divided by 100 and gives 0.42, 0.5 is already a fraction and stays, and
    // 250 is held to 1. A phase without a message shows its phase name, and one with neither
    // passes null. The byte \xff is not valid UTF-8 and comes out as '?'. An empty expectation
    // means that the callback is not called.
    const std::vector<Case> cases = {
        // A percentage is read as one: the launcher's bar takes 0..1.
        {R"({"event":"phase","phase":"scan","pct":42})", {{0.42f, "scan"}}},
        {R"({"event":"phase","phase":"scan","message":"Scanning","pct": 0.5})", {{0.5f, "Scanning"}}},
        {R"({"event":"phase","phase":"scan"})", {{-1.0f, "scan"}}},
        {R"({"event":"phase","pct":250})", {{1.0f, "(null)"}}},
        {R"({"event":"log","message":"a \"quoted\" word"})", {{-1.0f, "a \"quoted\" word"}}},
        {"{\"event\":\"error\",\"message\":\"bad \xff byte\"}", {{-1.0f, "bad ? byte"}}},
        {R"({"event":"log"})", {}},
        // Blanks after the colons are not this interface's form.
        {R"({"event": "phase", "phase": "scan", "pct": 10})", {}},
        {R"({"event":"other","message":"x"})", {}},
        {"plain text", {}},
    };
    for (const Case &c : cases) {
        Progress p;
        handle_progress_line(c.line, Progress::cb, &p);
        // Stops the test on a mismatch, since the loop below indexes both lists by the same
        // counter.
        ASSERT_EQ(p.seen.size(), c.expect.size()) << c.line;
        for (size_t i = 0; i < c.expect.size(); i++) {
            EXPECT_NEAR(p.seen[i].first, c.expect[i].first, 1e-6) << c.line;
            EXPECT_EQ(p.seen[i].second, c.expect[i].second) << c.line;
        }
    }
}

// Six lines go in. The blank line and the log event without a message leave last_line at "cleaning
// up". last_error moves from the JSON event's "no boot file" to the later plain line "fatal: disc
// unreadable", and the ordinary log line after it does not clear it.
TEST(CodegenGenerate, TheTailKeepsTheLastLineAndTheLastErrorLine) {
    CliTail tail;
    for (const char *line : {"Building", R"({"event":"error","message":"no boot file"})", "fatal: disc unreadable",
                             R"({"event":"log","message":"cleaning up"})", "", R"({"event":"log"})"})
        cli_tail_note(tail, line);
    EXPECT_EQ(tail.last_line, "cleaning up");
    EXPECT_EQ(tail.last_error, "fatal: disc unreadable");
}

TEST_F(CodegenProject, ScriptedGeneratorsEndWithTheirResultAndMessage) {
    apply();
    // A set hook shows that apply() found a project with a usable generator; otherwise each case
    // below would fail for that reason alone.
    ASSERT_TRUE(info.prepare_disc_progress != nullptr);
    struct Case {
        const char *mode;
        int ok;
        std::string message;
        const char *progress; // a message the launcher saw, or null
    };
    const std::vector<Case> cases = {
        {"wrong-dump", 0, "Disc verification failed: Disc hash mismatch: not the expected dump", "Checking the disc"},
        {"wrong-dump-silent", 0, "Disc verification failed (wrong dump).", nullptr},
        {"traceback", 0, "quorvalen generate failed (exit 1): KeyError: 'boot'", nullptr},
        {"long-line", 0, "quorvalen generate failed (exit 1): the last words failed", nullptr},
        {"bad-bytes", 0, "quorvalen generate failed (exit 1): bad bytes ?? failed", "bad bytes ?? failed"},
        {"stdin", 1, "", "stdin gave 0 bytes"},
        {"spaced", 1, "", "Generate complete"},
        {"no-files", 1, "", "Generate complete"},
        // Closing its output is no reason to kill a generator still at work.
        {"closed-output", 1, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        std::string message;
        Progress p;
        EXPECT_EQ(generate(c.mode, message, &p), c.ok);
        EXPECT_EQ(message, c.message);
        if (c.progress) {
            EXPECT_TRUE(p.has(c.progress));
        }
        // No mode may pass this text on, "spaced" included, although that run succeeds and reports
        // "Generate complete".
        EXPECT_FALSE(p.has("spaced out"));
        // The launcher's bar takes either a fraction from 0 to 1 or exactly -1 for "no value";
        // nothing else may reach it, whatever the generator printed.
        for (const auto &[fraction, text] : p.seen) EXPECT_TRUE(fraction == -1.0f || (fraction >= 0 && fraction <= 1));
    }
    // A generator that said it succeeded but wrote nothing: the next start
    // explains instead of offering the same Generate again.
    const char *note = host_loop_breaker_note();
    // The note is null when there is nothing to explain, so it is checked before a string is built
    // from it.
    ASSERT_TRUE(note);
    EXPECT_NE(std::string(note).find("cannot find generated/SVLN_418.62_dispatch.c and the BIOS backends"),
              std::string::npos)
        << note;
    // Besides the file that was looked for, the note says what was found in its place, here no
    // dispatch file of any name.
    EXPECT_NE(std::string(note).find("no *_dispatch.c at all"), std::string::npos);
}

// The full successful run: both sets of sources are written, the project counts as complete, and
// the disc choice is recorded.
TEST_F(CodegenProject, TheOkGeneratorWritesTheSourcesThroughPsxgenAndTheStamp) {
    apply();
    std::string message;
    Progress p;
    ASSERT_EQ(generate("ok", message, &p), 1) << message;
    EXPECT_TRUE(fs::is_regular_file(root / "generated/SVLN_418.62_dispatch.c"));
    EXPECT_NE(read_text(root / "quorvalen/generated/OpenBIOS_full.c").find("OpenBIOS_psx_bios_backend"),
              std::string::npos);
    // Zero means that no sources are missing, the same test that decides whether the next start
    // demands setup.
    EXPECT_EQ(sources_missing_test(), 0);
    EXPECT_TRUE(p.has("Translating the BIOS with psxgen"));
    EXPECT_TRUE(fs::is_regular_file(root / ".quorvalen_last_generate"));
    // The stamp alone is no reason for a note. It takes a recent Generate and missing sources
    // together, and here the sources are present.
    EXPECT_EQ(host_loop_breaker_note(), nullptr);
    // The disc is recorded in the project, the built-in BIOS chosen (no
    // bios.cfg anywhere and no retail dump near).
    EXPECT_EQ(read_text(root / "disc.cfg"), disc.string() + "\n");
    EXPECT_FALSE(fs::exists(root / "bios.cfg"));
}

TEST_F(CodegenProject, TheGeneratorGetsItsArgumentsInOrderAndARetailBiosOnlyWhenItMatches) {
    // An image made to have the expected CRC, so the test needs no real dump.
    const std::vector<uint8_t> good = qvtest::forged_rom(kRetailBiosCrc);
    const std::vector<uint8_t> other = qvtest::forged_rom(0x12345678u);
    // The matching image with one byte added, so its size no longer fits.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    struct Case {
        const char *what;
        std::function<void()> place;
        bool adopted;
    };
    const fs::path bios = root / "bios" / "SCPH1001.BIN";
    const std::vector<Case> cases = {
        {"the retail dump", [&] { put_bytes(bios, good); }, true},
        {"another CRC", [&] { put_bytes(bios, other); }, false},
        {"another size", [&] { put_bytes(bios, longer); }, false},
        {"a link to the retail dump",
         [&] {
             put_bytes(tmp.path() / "elsewhere.bin", good);
             fs::create_directories(bios.parent_path());
             // The bytes behind the link match, yet the link is not adopted: the file itself has
             // to stand in the bios folder.
             fs::create_symlink(tmp.path() / "elsewhere.bin", bios);
         },
         false},
        {"a FIFO", [&] {
             fs::create_directories(bios.parent_path());
             // Opening a FIFO to read waits for a writer, and none ever comes. The search has to
             // turn it down without such an open, or the test would hang.
             ASSERT_EQ(::mkfifo(bios.c_str(), 0600), 0);
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A dump or bios.cfg left by the case before could choose the BIOS for this one, so both
        // go, as does a bios.cfg in the folder above the project.
        fs::remove_all(root / "bios");
        fs::remove(root / "bios.cfg");
        fs::remove(tmp.path() / "bios.cfg");
        c.place();
        apply();
        std::string message;
        ASSERT_EQ(generate("argv", message), 1) << message;
        const nlohmann::json argv = nlohmann::json::parse(read_text(root / "argv.json"));
        // The whole list is compared, so an extra, missing or moved argument fails. It has ten
        // entries without a BIOS and twelve with one, the --bios pair standing between the disc
        // and --gen-marker.
        std::vector<std::string> expect{"generate", "--project-root", root.string(), "--config",
                                        (root / "game.toml").string(), "--disc", disc.string()};
        if (c.adopted) expect.insert(expect.end(), {"--bios", bios.string()});
        expect.insert(expect.end(), {"--gen-marker", "SVLN_418.62_dispatch.c", "--json-progress"});
        EXPECT_EQ(argv.get<std::vector<std::string>>(), expect);
        // An adopted dump is written to bios.cfg for later runs; a refused one leaves no record.
        EXPECT_EQ(fs::exists(root / "bios.cfg"), c.adopted);
        if (c.adopted) {
            EXPECT_EQ(read_text(root / "bios.cfg"), bios.string() + "\n");
        }
    }
}

// Each script starts a "sleep" child of its own and records both process ids. Ending the script
// alone would leave that child running, so the test asks for the whole group to be gone.
TEST_F(CodegenProject, ACancelledOrOverdueGeneratorEndsWithItsWholeGroup) {
    // The disc-set script sleeps like the sleeper generator: a cancel while
    // it runs ends it with its group, and the generator never starts.
    put_file(root / "quorvalen/tools/new_project_layout/update_disc_set.py",
             "import os, subprocess, sys, time\n"
             "child = subprocess.Popen(['sleep', '1000'])\n"
             "with open(os.path.join(os.path.dirname(sys.argv[2]), 'sleeper.pids'), 'w') as f:\n"
             "    f.write('%d %d\\n' % (os.getpid(), child.pid))\n"
             "time.sleep(1000)\n");
    struct Case {
        const char *what;
        bool by_time, disc_set;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"cancel", false, false, "quorvalen generate was cancelled."},
        {"time limit", true, false,
         "quorvalen generate did not finish within 2 s and was stopped (QUORVALEN_GENERATE_TIMEOUT)."},
        {"cancel during the disc set", false, true, "quorvalen generate was cancelled."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The wait below takes this file as the sign that the child runs; one left from the case
        // before would end the wait too early.
        fs::remove(root / "sleeper.pids");
        fs::remove(root / "commands.txt");
        if (c.by_time) env("QUORVALEN_GENERATE_TIMEOUT", "2");
        else unset("QUORVALEN_GENERATE_TIMEOUT");
        apply();
        // With two discs recorded, Generate first runs the disc-set script written above. That
        // script sleeps, so the cancel lands before the generator's turn.
        if (c.disc_set) {
            const std::string d2 = (tmp.path() / "discs/second.iso").string();
            const char *const discs[] = {disc.c_str(), d2.c_str()};
            fs::create_directories(root / "build-release"); // disc.cfg goes there too
            std::string why;
            ASSERT_TRUE(host_persist_setup_discs(discs, 2, nullptr, &why)) << why;
        }
        std::string message;
        // Generate blocks until its child has ended, so it runs on a thread of its own. That
        // thread writes message and, through env, the fixture's list of variables; this thread
        // must touch neither until the join.
        std::thread job([&] { generate("sleeper", message); });
        int group = 0;
        // Waits up to 200 x 50 ms, ten seconds in all, for both signs: the script has opened its
        // pid file and the host reports a running group. The group is asked for once the file
        // exists.
        for (int i = 0; i < 200 && !(fs::exists(root / "sleeper.pids") && (group = host_generate_running_group())); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The thread has to be joined before FAIL leaves the test, as destroying a running
        // std::thread ends the program. The cancel comes first so that the join can return.
        if (group <= 0) {
            host_generate_cancel();
            job.join();
            FAIL() << "no child started";
        }
        // The pid file exists from the moment it is opened, so this leaves the script time to
        // write its line and close it before it is stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!c.by_time) host_generate_cancel();
        job.join();
        EXPECT_EQ(message, c.message);
        const qvtest::SleeperPids pids = qvtest::read_sleeper_pids(root / "sleeper.pids");
        // The child leads a process group of its own, whose number is the child's pid. Signals to
        // that group therefore do not reach the test program.
        EXPECT_EQ(pids.leader, group);
        EXPECT_TRUE(qvtest::sleeper_group_gone(pids));
        // The generator itself ran only where it was the one cancelled.
        EXPECT_EQ(fs::exists(root / "commands.txt"), !c.disc_set);
    }
}

// Walks through the refusals one at a time: no codegen state, no disc, a project inside the
// temporary folder, a folder that cannot be written. Each gives its own message.
TEST_F(CodegenProject, GuardsRefuseBeforeAnythingRuns) {
    std::string message;
    codegen_state_reset();
    EXPECT_EQ(generate("argv", message), 0);
    EXPECT_EQ(message, "Local codegen tools are not available.");
    apply();
    char err[256] = {};
    EXPECT_EQ(host_prepare_generate("", nullptr, 0, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No disc selected.");
    // tmp.path() holds the project, so naming it as TMPDIR makes the project count as lying in a
    // temporary folder.
    env("TMPDIR", tmp.path().string());
    EXPECT_EQ(generate("argv", message), 0);
    EXPECT_EQ(message.rfind("This game is running from a temporary folder (" + root.string() + ")", 0), 0u) << message;
    env("TMPDIR", (tmp.path() / "t").string());
    // The superuser may write whatever the mode bits say, so the read-only folder would prove
    // nothing there.
    if (::geteuid() != 0) {
        fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(generate("argv", message), 0);
        // Put back before the message is checked, so that the folder can be written and removed
        // again even when the check fails.
        fs::permissions(root, fs::perms::owner_all);
        EXPECT_EQ(message.rfind("The install folder is not writable: " + root.string(), 0), 0u) << message;
    }
    // "argv" mode would have left this file, so its absence shows that none of the refused calls
    // got as far as starting the generator.
    EXPECT_FALSE(fs::exists(root / "argv.json"));
}

// Puts the project into one state per case and checks the record handed to the launcher: what is
// required, what is offered, and that each hook is set just when its feature is available.
TEST_F(CodegenProject, TheSetupHostRecordFollowsTheProjectsState) {
    struct Case {
        const char *what;
        std::function<void()> prepare;
        int required, generate, rebuild, discs;
        const char *label;
        const char *desc_start; // null: not checked
    };
    // The least that counts as complete: the game's dispatch file and the two BIOS files, the BIOS
    // dispatch file naming its backend.
    auto complete = [&] {
        put_file(root / "generated/SVLN_418.62_dispatch.c", "x\n");
        put_file(root / "quorvalen/generated/OpenBIOS_full.c", "x\n");
        put_file(root / "quorvalen/generated/OpenBIOS_dispatch.c", "OpenBIOS_psx_bios_backend\n");
    };
    // Seconds since the epoch, as text, set one minute back so that the Generate counts as recent.
    auto stamp = [&] { put_file(root / ".quorvalen_last_generate", std::to_string(std::time(nullptr) - 60) + "\n"); };
    // A marker no folder has: the test program's own build folder is a
    // project, and it lies above wherever the test runs.
    const auto no_project = [&] { cfg.root_marker = "no-such-marker.toml"; };
    // The cache this runtime's own build folder holds.
    const std::string kOwnCache = "# cache\nCMAKE_PROJECT_NAME:STATIC=tovalin\r\nCMAKE_BUILD_TYPE:STRING=Release\n";
    // The 1200-letter build folder is longer than a file name may be, so it cannot be made and
    // rebuilding is not offered. "tovalin_game" begins like the runtime's own project name but is
    // another project, so the names must match in full. One disc is no set and gives a count of 0;
    // the list of three runs over two lines and counts 3.
    const std::vector<Case> cases = {
        {"no project", no_project, 0, 0, 0, 0, nullptr, nullptr},
        {"no project, setup forced",
         [&] {
             no_project();
             env("TOVALINRECOMP_FORCE_SETUP", "1");
         },
         1, 0, 0, 0, nullptr, nullptr},
        {"sources missing", [] {}, 1, 1, 1, 0, "Generate & rebuild\xE2\x80\xA6", "Uses your legal disc"},
        {"sources missing after a recent Generate", stamp, 1, 1, 1, 0, "Generate & rebuild\xE2\x80\xA6",
         "A Generate completed here recently"},
        {"complete", [&] { complete(), stamp(); }, 0, 1, 1, 0, "Generate & rebuild\xE2\x80\xA6", "Uses your legal disc"},
        {"complete, setup forced",
         [&] {
             complete();
             env("TOVALINRECOMP_FORCE_SETUP", "1");
         },
         1, 1, 1, 0, "Generate & rebuild\xE2\x80\xA6", nullptr},
        {"no build folder", [&] { env("TOVALINRECOMP_BUILD_DIR", "/" + std::string(1200, 'b')); }, 1, 1, 0, 0,
         "Generate sources\xE2\x80\xA6", "Uses your legal disc with the local quorvalen SDK to generate BIOS + game C. Rebuild"},
        // This runtime's own build folder as a project: nothing to rebuild,
        // and its missing sources offer setup without requiring it.
        {"the root is a CMake build folder", [&] { put_file(root / "CMakeCache.txt", kOwnCache); }, 0, 1, 0, 0,
         "Generate sources\xE2\x80\xA6", nullptr},
        {"the root is a CMake build folder, setup forced",
         [&] {
             put_file(root / "CMakeCache.txt", kOwnCache);
             env("TOVALINRECOMP_FORCE_SETUP", "1");
         },
         1, 1, 0, 0, "Generate sources\xE2\x80\xA6", nullptr},
        // Another project's cache (a game built in its own folder), or a
        // build folder named outright: the product is rebuilt as usual.
        {"the root is another project's build folder",
         [&] { put_file(root / "CMakeCache.txt", "# cache\nCMAKE_PROJECT_NAME:STATIC=tovalin_game\n"); }, 1, 1, 1, 0,
         "Generate & rebuild\xE2\x80\xA6", nullptr},
        {"the build folder is named outright",
         [&] {
             put_file(root / "CMakeCache.txt", kOwnCache);
             fs::create_directories(root / "out");
             env("TOVALINRECOMP_BUILD_DIR", (root / "out").string());
         },
         1, 1, 1, 0, "Generate & rebuild\xE2\x80\xA6", nullptr},
        {"three discs",
         [&] { put_file(root / "game.toml", "[game]\ndiscs = [\"a.cue\", \"b.cue\",\n  \"/c.cue\"]\n"); }, 1, 1, 1, 3,
         nullptr, nullptr},
        {"one disc", [&] { put_file(root / "game.toml", "[game]\ndiscs = [\"a.cue\"]\n"); }, 1, 1, 1, 0, nullptr,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a new project: variables and current folder go back first, then the old
        // tree is removed, then SetUp builds it again. The last SetUp is matched by the TearDown
        // that the test framework runs itself.
        TearDown();
        fs::remove_all(root);
        SetUp();
        c.prepare();
        apply();
        EXPECT_EQ(info.setup_host, 1);
        EXPECT_EQ(info.setup_required, c.required);
        // Carries the same value as setup_required in each case, also when setup is forced on a
        // project whose sources are complete.
        EXPECT_EQ(info.setup_sources_missing, c.required);
        EXPECT_EQ(info.setup_generate_available, c.generate);
        EXPECT_EQ(info.prepare_disc_progress != nullptr, c.generate != 0);
        EXPECT_EQ(info.setup_persist != nullptr, c.generate != 0);
        EXPECT_EQ(info.setup_rebuild_available, c.rebuild);
        // These eight go together: a launcher offered a rebuild gets the toolchain hooks and the
        // build and restart steps with it, and otherwise gets none of them.
        for (const bool there : {info.rebuild != nullptr, info.setup_pgo != nullptr, info.setup_ensure_toolchain != nullptr,
                                 info.setup_toolchain_ready != nullptr, info.setup_toolchain_repair_note != nullptr,
                                 info.setup_toolchain_update_available != nullptr, info.build_after_prepare != 0,
                                 info.restart_after_build != 0})
            EXPECT_EQ(there, c.rebuild != 0);
        EXPECT_EQ(info.setup_disc_count, c.discs);
        EXPECT_EQ(info.setup_disc_roster != nullptr, c.discs > 0);
        EXPECT_EQ(info.setup_persist_discs != nullptr, c.discs > 0);
        if (c.discs) {
            // The third entry was written as an absolute path and has to stay as it is, not be
            // joined to the project root.
            EXPECT_STREQ(info.setup_disc_roster[2].default_path, "/c.cue");
        }
        if (c.label) {
            EXPECT_STREQ(info.setup_generate_label, c.label);
        }
        if (c.desc_start) {
            EXPECT_EQ(std::string(info.setup_generate_desc).rfind(c.desc_start, 0), 0u) << info.setup_generate_desc;
        }
        // A complete project forgets its Generate stamp.
        if (std::string(c.what) == "complete") {
            EXPECT_FALSE(fs::exists(root / ".quorvalen_last_generate"));
        }
    }
}

// The helper is produced as a string, so its batch text can be checked on any host without running
// it.
TEST(CodegenRebuild, TheWindowsHelperIsTextWithCrlfAndPercentSignsDoubled) {
    // In a batch file a single '%' starts a variable or an argument such as %1. "100% Game" must
    // therefore be set as "100%% Game", and "C:\d%1.cue" as "C:\d%%1.cue".
    const BuildVars vars{{"PARENT_PID", "42"}, {"DISPLAY", "100% Game"}, {"DISC", "C:\\d%1.cue"}};
    for (const int mode : {0, 1}) {
        const std::string text = write_windows_deferred_rebuild_helper(mode, vars, "100% Game");
        EXPECT_EQ(text.rfind("@echo off\r\nsetlocal EnableExtensions\r\ntitle 100% Game - ", 0), 0u);
        EXPECT_NE(text.find("\r\nset \"DISPLAY=100%% Game\"\r\nset \"DISC=C:\\d%%1.cue\"\r\n"), std::string::npos);
        size_t lf = 0, crlf = 0;
        // Counts the line feeds and those that follow a carriage return; equal counts mean that no
        // line ends in a bare line feed.
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == '\n') lf++, crlf += i > 0 && text[i - 1] == '\r';
        EXPECT_EQ(lf, crlf);
        // Mode 1 asks for the profile-guided build and mode 0 for the plain one; each text must
        // hold its own flags and not the other's.
        EXPECT_EQ(text.find("--force-pgo --pgo-video") != std::string::npos, mode == 1);
        EXPECT_EQ(text.find("--no-pgo --prune-after build-intermediates") != std::string::npos, mode == 0);
        // "start" takes its first quoted argument for a window title, so the empty pair of quotes
        // keeps the program's path from being read as one.
        EXPECT_NE(text.find("start \"\" /D \"%ROOT%\" \"%EXE_FINAL%\" --launcher\r\n"), std::string::npos);
    }
}

TEST(CodegenStart, AProductAnyoneButItsOwnerMayChangeIsNotStartedOrRelaunched) {
    qvtest::TempDir tmp;
    // The refusals name the resolved folder. If the temporary path itself ran through a link, the
    // expected texts would not match without this.
    const fs::path base = fs::canonical(tmp.path()), good = base / "good", open = base / "open";
    put_file(good / "product", "#!/bin/sh\n", true);
    put_file(open / "product", "#!/bin/sh\n", true);
    fs::permissions(good, fs::perms::owner_all);
    fs::create_symlink(open / "product", good / "link");
    // Sets both modes on every call, so no check depends on the one before. The owner keeps full
    // rights and the arguments add to them; an empty answer means that the product may start.
    const auto refusal = [&](const fs::path &exe, fs::perms product, fs::perms folder) {
        fs::permissions(open, fs::perms::owner_all | folder);
        fs::permissions(open / "product", fs::perms::owner_all | product);
        return product_start_refusal(exe.string());
    };
    const fs::perms none = fs::perms::none;
    EXPECT_EQ(refusal(open / "product", none, none), "");
    EXPECT_EQ(refusal(open / "product", fs::perms::others_write, none), "others may write it");
    EXPECT_EQ(refusal(open / "product", fs::perms::group_write, none), "its group may write it");
    EXPECT_EQ(refusal(open / "product", none, fs::perms::group_write),
              "its group may write its folder " + open.string());
    EXPECT_EQ(refusal(open / "product", none, fs::perms::others_write), "others may write its folder " + open.string());
    // Through a link from a sound folder: the folder the file is in counts.
    EXPECT_EQ(refusal(good / "link", none, none), "");
    EXPECT_EQ(refusal(good / "link", none, fs::perms::group_write), "its group may write its folder " + open.string());

    // The relaunch checks the very path it starts: a relative name is made
    // absolute against the current folder first (the product then starts
    // in the project root, where the same name could be another file).
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_write);
    // relaunch_refusal takes the name by reference and replaces it with the absolute path it
    // checked, so what is started is what was checked.
    std::string exe = "open/product";
    EXPECT_EQ(relaunch_refusal(exe, base.string()), "its group may write its folder " + open.string());
    EXPECT_EQ(exe, (open / "product").string());
    exe = "good/product";
    EXPECT_EQ(relaunch_refusal(exe, base.string()), "");
    EXPECT_EQ(exe, (good / "product").string());
    exe = "good/product";
    // This product was accepted just above; it is refused here because a relative name cannot be
    // resolved without a current folder.
    EXPECT_EQ(relaunch_refusal(exe, ""), "its path is relative and the current folder is unknown");
    fs::permissions(open, fs::perms::owner_all);
}

// Writes the state for a deferred rebuild, spoils one thing, then runs the helper in this process.
// Each case must return 1, leave a status that the next start shows, and not start the product.
TEST_F(CodegenProject, TheHelperRunsOnlyTheStateItWasGivenAndLeavesAStatusOnFailure) {
    apply();
    ASSERT_TRUE(info.rebuild != nullptr);
    // A parent that has ended already.
    const pid_t gone = ::fork();
    // _exit leaves at once, without running the exit handlers or flushing the output buffers that
    // the child copied from the test program.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path build = root / "build-release";
    const fs::path state = build / kStateFileName, status = build / kStatusFileName;
    struct Case {
        const char *what;
        std::function<void()> spoil;
        const char *status_has;
        bool ran; // the generator's commands ran
    };
    // The first four are refused on the state file alone, before any command runs. The last three
    // pass that check, run the build commands and fail afterwards, which the ran column tells
    // apart.
    const std::vector<Case> cases = {
        {"edited", [&] { std::ofstream(state, std::ios::app) << "X=1\n"; }, "is not the state this program wrote", false},
        {"cut", [&] { fs::resize_file(state, fs::file_size(state) - 4); }, "is not the state this program wrote", false},
        {"world-writable", [&] { fs::permissions(state, fs::perms::all); }, "is not private to its owner", false},
        {"a link in its place",
         [&] {
             fs::rename(state, build / "real.state");
             fs::create_symlink(build / "real.state", state);
         },
         "cannot open", false},
        {"no generated game source", [&] { env("QV_STANDIN_REBUILD", "no-gen"); },
         "Build finished but the generated game code is missing", true},
        {"a failed build", [&] { env("QV_STANDIN_REBUILD", "fail"); }, "Build failed (exit 1)", true},
        // Built, but anyone could swap it before it starts: the same refusal
        // as forwarding's.
        {"a product folder others may write", [&] { fs::permissions(build, fs::perms::all); },
         "is not started: others may write its folder", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put_file(root / "generated/SVLN_418.62_dispatch.c", "x\n");
        unset("QV_STANDIN_REBUILD");
        // Back to 0755, as the last case opens the folder to everyone. On the first round there
        // may be no build folder yet.
        if (fs::exists(build)) fs::permissions(build, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                          fs::perms::others_read | fs::perms::others_exec);
        fs::remove(root / "commands.txt");
        // After the link case the state path is a link, and this leaves it pointing at nothing.
        // Writing the state has to put a regular file in its place, or the helper would refuse the
        // cases that follow.
        fs::remove(build / "real.state");
        std::string digest, why;
        // The digest comes back separately and is handed to the helper beside the path, not read
        // from the file; that is how an appended or shortened state is noticed.
        ASSERT_TRUE(write_deferred_rebuild_state(0, disc.c_str(), digest, &why, gone)) << why;
        EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // Writing a new state also removes the status of the run before, so the text read below
        // must come from this run.
        EXPECT_FALSE(fs::exists(status));
        c.spoil();
        EXPECT_EQ(run_deferred_rebuild_helper(state.c_str(), digest.c_str()), 1);
        EXPECT_NE(read_text(status).find(c.status_has), std::string::npos) << read_text(status);
        EXPECT_EQ(fs::exists(root / "commands.txt"), c.ran);
        // Holds for the last case too, where the build itself succeeded and the refusal came just
        // before the start.
        EXPECT_FALSE(fs::exists(root / "product_started.txt"));
        // The next start shows it in the launcher.
        apply();
        ASSERT_TRUE(info.setup_last_build_error);
        EXPECT_NE(std::string(info.setup_last_build_error).find(c.status_has), std::string::npos);
    }
}
