// The codegen host's own rules: where the project is, where the product
// lives, which setup files it writes, and how its children are run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codegen/codegen_host.h"
#include "platform/spawn.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4::codegen;

// Parent folders come first, so a test can name a nested file straight away. Opening the stream
// truncates, so a second call replaces the content. The unnamed stream closes at the end of the
// statement, which means the text is on disk before the next call reads it.
void put(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing the result with expected
// text also fails when the file is absent.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder that is a project root: the marker and the generator script.
fs::path make_root(const fs::path &dir) {
    put(dir / "game.toml", "[game]\n");
    put(dir / "quorvalen/quorvalen_cli.py", "# generator\n");
    return dir;
}

// Tests here fill in the one state object behind codegen_state(), so it is reset on both sides of
// each test. Without that, a project root or build folder set by one test would steer the next.
class CodegenHost : public qvtest::TempDirTest {
protected:
    void SetUp() override { codegen_state_reset(); }
    void TearDown() override { codegen_state_reset(); }
};

// Each case feeds find_project_root its own variable, working folder and executable folder, so one
// table covers both the order of the sources and the reasons a source is passed over.
TEST_F(CodegenHost, RootDiscoveryTakesTheFirstSourceThatHoldsAProject) {
    const fs::path t = tmp.path();
    const fs::path env_root = make_root(t / "env-root");
    const fs::path cwd_root = make_root(t / "cwd-root");
    const fs::path exe_root = make_root(t / "exe-root");
    // The releases case starts in install/releases/1.2.3/bin, and no folder on the way up is
    // itself a root. The answer is install/src/current, beside the releases folder rather than
    // above the start.
    const fs::path release_root = make_root(t / "install/src/current");
    fs::create_directories(t / "install/releases/1.2.3/bin");
    fs::create_directories(cwd_root / "a/b/c");
    fs::create_directories(exe_root / "build-release");
    put(t / "marker-only/game.toml", "");
    fs::create_directories(t / "marker-only/sub");
    fs::path deep = cwd_root;
    // The root is itself a valid project, so only the distance of ten folders can make this lookup
    // fail.
    for (int i = 0; i < 10; i++) deep /= "d";
    fs::create_directories(deep);
    put(t / "a-file", "");
    const fs::path nowhere = t / "nowhere";
    fs::create_directories(nowhere);
    const std::string long_value = "/" + std::string(1100, 'x');

    struct Case {
        const char *what;
        const char *env; // null: unset
        fs::path cwd, exe_dir;
        fs::path expect; // empty: not found
    };
    // The cases keep bare pointers into these strings, so the strings have to be named locals that
    // outlive the table. A temporary's c_str() would dangle by the time the loop runs.
    const std::string env_root_s = env_root.string();
    const std::string newline_value = env_root_s + "\n";
    const std::string file_value = (t / "a-file").string();
    const std::vector<Case> cases = {
        {"the root variable", env_root_s.c_str(), nowhere, nowhere, env_root},
        {"a walk up from the working folder", nullptr, cwd_root / "a/b/c", nowhere, cwd_root},
        {"a walk up from the executable's folder", nullptr, nowhere, exe_root / "build-release", exe_root},
        {"the working folder comes before the executable's", nullptr, cwd_root / "a", exe_root, cwd_root},
        {"the releases layout", nullptr, t / "install/releases/1.2.3/bin", nowhere, release_root},
        {"a marker without the generator script", nullptr, t / "marker-only/sub", nowhere, {}},
        {"ten levels below the root is too far", nullptr, deep, nowhere, {}},
        {"an empty variable goes on to the next source", "", cwd_root, nowhere, cwd_root},
        {"a relative variable", "env-root", cwd_root, nowhere, cwd_root},
        {"an over-long variable", long_value.c_str(), cwd_root, nowhere, cwd_root},
        {"a variable holding a line end", newline_value.c_str(), cwd_root, nowhere, cwd_root},
        {"a variable naming a file", file_value.c_str(), cwd_root, nowhere, cwd_root},
        {"a variable naming a folder that is no project", nowhere.c_str(), cwd_root, nowhere, cwd_root},
        {"an over-long working folder is skipped", nullptr, fs::path("/" + std::string(1030, 'y')), exe_root,
         exe_root},
    };
    for (const Case &c : cases) {
        RootSources src;
        const char *value = c.env;
        // The lookup answers for the one variable and gives null for other names, so a value set
        // in the real environment cannot decide a case.
        src.getenv = [value](const char *name) -> const char * {
            return std::string(name) == "TOVALINRECOMP_PROJECT_ROOT" ? value : nullptr;
        };
        src.cwd = c.cwd.string();
        src.exe_dir = c.exe_dir.string();
        std::string root, cli;
        // The capture is made anew in each round, so a message from an earlier case cannot satisfy
        // the check below.
        qvtest::StderrCapture err;
        const bool found = find_project_root(codegen_game_config(), src, root, cli);
        const std::string said = err.take();
        EXPECT_EQ(found, !c.expect.empty()) << c.what << ": " << root;
        if (!found) continue;
        EXPECT_EQ(root, c.expect.string()) << c.what;
        EXPECT_EQ(cli, (c.expect / "quorvalen/quorvalen_cli.py").string()) << c.what;
        // The message is demanded only when a non-empty variable lost to another source. The
        // relative value "env-root", for instance, ends at cwd-root and must be reported, while
        // the case whose variable is accepted and the one with an empty variable are left out.
        if (c.env && *c.env && c.expect != env_root) {
            EXPECT_NE(said.find("quorvalen-codegen: TOVALINRECOMP_PROJECT_ROOT "), std::string::npos)
                << c.what << ": a refused variable is told\n" << said;
        }
    }
}

TEST_F(CodegenHost, PathsAreJoinedWithinTheirLimitAndNeverCut) {
    // Trailing slashes go before the last name is cut, so "/a/b//" gives "/a" and not "/a/b". A
    // path with no folder part gives ".", and the root is its own parent.
    const std::vector<std::pair<std::string, std::string>> parents = {
        {"/a/b/c", "/a/b"}, {"/a/b//", "/a"}, {"/a", "/"}, {"a", "."}, {"a/b", "a"}, {"/", "/"}, {"", "."}};
    for (const auto &[path, parent] : parents) EXPECT_EQ(dirname_copy(path), parent) << path;

    // The old value serves as a witness: it must be replaced on success and, further down, survive
    // a refused join.
    std::string out = "kept";
    EXPECT_TRUE(join_path(out, "/root", "x"));
    EXPECT_EQ(out, "/root/x");
    EXPECT_TRUE(join_path(out, "/root/", "x"));
    EXPECT_EQ(out, "/root/x");
    EXPECT_TRUE(join_path(out, "", "x"));
    EXPECT_EQ(out, "x");
    out = "kept";
    // The parent is kPathCap - 2 characters long. A slash and "xy" bring it to kPathCap + 1, so
    // the join is refused.
    EXPECT_FALSE(join_path(out, "/" + std::string(kPathCap - 3, 'p'), "xy"));
    EXPECT_EQ(out, "kept") << "a path that does not fit leaves nothing behind";
    // Here the parent has kPathCap - 3 characters, and the slash and "x" make kPathCap - 1, a
    // length that must still be accepted.
    EXPECT_TRUE(join_path(out, "/" + std::string(kPathCap - 4, 'p'), "x"));
    EXPECT_EQ(out.size(), kPathCap - 1);
}

TEST_F(CodegenHost, FoldersAreMadeAndComparedNameByName) {
    const std::string base = tmp.path().string();
    // Doubled and trailing slashes must not count as names of their own.
    EXPECT_TRUE(mkdir_p(base + "/x/y//z/"));
    EXPECT_TRUE(is_dir(base + "/x/y/z"));
    put(tmp.file("file"), "");
    // A regular file stands in the middle of the path, so the folder below it cannot be made and
    // the call has to say so.
    EXPECT_FALSE(mkdir_p(base + "/file/sub"));
    struct Case {
        std::string path, folder;
        bool under;
    };
    // Whole names are compared, not leading characters: "/a/bc" shares a prefix with "/a/b" but is
    // outside it. A folder counts as under itself, "." is ignored, letter case matters, and the
    // path with ".." is not accepted as inside.
    const std::vector<Case> cases = {
        {"/a/b/c", "/a/b", true},   {"/a/b", "/a/b/", true},   {"/a/bc", "/a/b", false},
        {"/A/b/c", "/a/b", false},  {"/a/b/../x", "/a/b", false}, {"/a/./b/c", "/a/b", true},
        {"/a", "/a/b", false},
    };
    for (const Case &c : cases) EXPECT_EQ(path_is_under_dir(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

TEST_F(CodegenHost, TheProductLivesInTheBuildFolder) {
    const fs::path root = make_root(tmp.path() / "proj");
    // This is a reference to the shared state, so the checks below see what each
    // resolve_build_paths call writes. The record, base name and root must be set first, because
    // the call takes no arguments.
    CodegenHostState &s = codegen_state();
    s.cfg = &codegen_game_config();
    s.exe_basename = codegen_game_config().exe_basename;
    s.project_root = root.string();

    // No build folder yet: the record's name, though it does not exist.
    ASSERT_TRUE(resolve_build_paths());
    EXPECT_EQ(s.build_dir, (root / "build-release").string());
    EXPECT_EQ(s.exe_path, (root / "build-release/Tovalin_Recompiled").string());
    fs::create_directories(root / "build-ci");
    ASSERT_TRUE(resolve_build_paths());
    EXPECT_EQ(s.build_dir, (root / "build-ci").string()) << "an existing candidate wins";
    // Now build and build-ci both exist and build is chosen, which fixes the order among the
    // candidates and not just that an existing one is preferred.
    fs::create_directories(root / "build");
    ASSERT_TRUE(resolve_build_paths());
    EXPECT_EQ(s.build_dir, (root / "build").string());
    {
        // The inner block limits the variable's life. If it stayed set, the name file cases below
        // would resolve against /no/such/build.
        qvtest::ScopedEnv env("TOVALINRECOMP_BUILD_DIR", "/no/such/build");
        ASSERT_TRUE(resolve_build_paths());
        EXPECT_EQ(s.build_dir, "/no/such/build") << "the variable is used as it stands";
    }

    const fs::path name_file = root / "build/quorvalen_exe_name-psx-runtime.txt";
    struct Case {
        std::string content, base;
        bool refused;
    };
    // Trailing blanks and the line end are stripped, and a blank file falls back to the record's
    // name without a word. Names with a slash, "..", an embedded zero byte or 256 characters fall
    // back too, but are reported. The zero byte case gives its length, 6, because a string built
    // from the literal alone would stop after "na".
    const std::vector<Case> cases = {
        {"Tovalin_Fast  \r\n", "Tovalin_Fast", false},
        {"\n", "Tovalin_Recompiled", false},
        {"../x\n", "Tovalin_Recompiled", true},
        {"/usr/bin/x\n", "Tovalin_Recompiled", true},
        {"sub/x\n", "Tovalin_Recompiled", true},
        {"..\n", "Tovalin_Recompiled", true},
        {std::string("na\0me\n", 6), "Tovalin_Recompiled", true},
        {std::string(256, 'n') + "\n", "Tovalin_Recompiled", true},
    };
    for (const Case &c : cases) {
        put(name_file, c.content);
        qvtest::StderrCapture err;
        ASSERT_TRUE(resolve_build_paths());
        const std::string said = err.take();
        EXPECT_EQ(s.exe_path, (root / "build" / c.base).string()) << c.content;
        // The comparison works both ways: a refused name must be reported with the file's path,
        // and an accepted or blank one must not mention it.
        EXPECT_EQ(said.find(name_file.string()) != std::string::npos, c.refused) << c.content << said;
    }
    // The name from the file goes into exe_path only. Overwriting the base name would lose the
    // fallback that the refused cases rely on.
    EXPECT_EQ(s.exe_basename, "Tovalin_Recompiled") << "the record's name stays";
}

TEST_F(CodegenHost, SourcesAreCompleteWithTheGameDispatchAndOneBiosBackend) {
    const fs::path root = make_root(tmp.path() / "proj");
    CodegenHostState &s = codegen_state();
    s.cfg = &codegen_game_config();
    s.project_root = root.string();
    // The result is 1 while something is lacking and 0 when complete, so each step below adds one
    // piece and asks again.
    EXPECT_EQ(sources_missing_test(), 1);
    put(root / "generated/SVLN_418.62_dispatch.c", "");
    EXPECT_TRUE(game_dispatch_present());
    EXPECT_EQ(sources_missing_test(), 1) << "no BIOS backend yet";
    put(root / "quorvalen/generated/OpenBIOS_full.c", "");
    // The backend's name is broken by a line end, so a search that joined lines would wrongly find
    // it.
    put(root / "quorvalen/generated/OpenBIOS_dispatch.c", "int x;\nextern int OpenBIOS_psx_bios\n_backend;\n");
    EXPECT_EQ(bios_backends_missing(), 1) << "the name must stand within one line";
    // The OpenBIOS pair stays unusable, so the zero that follows shows that one good backend is
    // enough.
    put(root / "quorvalen/generated/SCPH1001_full.c", "");
    put(root / "quorvalen/generated/SCPH1001_dispatch.c", "const void *p = &SCPH1001_psx_bios_backend;\n");
    EXPECT_EQ(bios_backends_missing(), 0);
    EXPECT_EQ(sources_missing_test(), 0);
    // A folder takes the source's place under the same name, so a check for mere existence would
    // still pass here.
    fs::remove(root / "generated/SVLN_418.62_dispatch.c");
    fs::create_directories(root / "generated/SVLN_418.62_dispatch.c");
    EXPECT_EQ(sources_missing_test(), 1) << "a folder is not the dispatch source";
}

TEST_F(CodegenHost, OverlayCacheSwitchIsTheLastMatchingLine) {
    // The key must match whole, which is why overlay_cache_dir does not count, and the value must
    // be a bare true, not a quoted one. Tabs, blanks and a trailing comment are allowed. With true
    // followed by false, the later line decides.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"overlay_cache = true\n", true},
        {"[game]\n\t overlay_cache\t=\ttrue # on\n", true},
        {"overlay_cache = true\noverlay_cache = false\n", false},
        {"overlay_cache_dir = true\n", false},
        {"overlay_cache = \"true\"\n", false},
        {"# overlay_cache = true\n", false},
    };
    for (const auto &[text, expect] : cases) {
        put(tmp.file("game.toml"), text);
        EXPECT_EQ(overlay_cache_configured(tmp.file("game.toml").string()), expect) << text;
    }
    // A missing file reads as switched off, not as an error.
    EXPECT_FALSE(overlay_cache_configured(tmp.file("missing.toml").string()));
}

TEST_F(CodegenHost, DiscRosterComesFromTheGameTable) {
    const fs::path root = tmp.path();
    CodegenHostState &s = codegen_state();
    s.project_root = root.string();
    s.game_toml = (root / "game.toml").string();
    struct Case {
        std::string text;
        std::vector<std::string> discs;
        int roster;
    };
    const std::string r = root.string() + "/";
    // Relative entries are joined to the project root and absolute ones stay as they are. One disc
    // gives a list of one but a roster of 0; two give a roster of 2. Only the [game] table counts,
    // an entry without its closing quote is dropped while reading goes on at the next line, and
    // nine entries are held to eight.
    const std::vector<Case> cases = {
        {"[game]\ndiscs = [\"one.cue\"]\n", {r + "one.cue"}, 0},
        {"[game]\ndiscs = [\"/abs/a.cue\", \"b.chd\"] # two\n", {"/abs/a.cue", r + "b.chd"}, 2},
        {"[game]\n  discs\t= [\n  \"a.cue\", # first\n  # \"skipped.cue\"\n  \"b.cue\"\n]\nother = [\"x\"]\n",
         {r + "a.cue", r + "b.cue"}, 2},
        {"[other]\ndiscs = [\"a.cue\", \"b.cue\"]\n", {}, 0},
        {"[game]\ndiscs = [\"a.cue\", \"unclosed\n\"b.cue\"]\n", {r + "a.cue", r + "b.cue"}, 2},
        {"[game]\ndiscs = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]\n",
         {r + "1", r + "2", r + "3", r + "4", r + "5", r + "6", r + "7", r + "8"}, 8},
    };
    for (const Case &c : cases) {
        // The same file and state serve each case, so a load must also clear what the previous one
        // left: the [other] case expects 0 discs right after a case with two.
        put(root / "game.toml", c.text);
        load_game_toml_disc_roster();
        // The count is asserted, not just expected, so a wrong one ends the test before the loop
        // indexes entries that were not loaded.
        ASSERT_EQ(s.num_discs, static_cast<int>(c.discs.size())) << c.text;
        for (size_t k = 0; k < c.discs.size(); k++) EXPECT_EQ(s.disc_paths[k], c.discs[k]) << c.text;
        ASSERT_EQ(s.disc_roster_count, c.roster) << c.text;
        for (int k = 0; k < c.roster; k++) {
            // Roster numbers start at 1 while the arrays start at 0, so entry k carries k + 1.
            EXPECT_EQ(s.disc_roster[k].number, static_cast<unsigned>(k + 1));
            EXPECT_EQ(s.disc_roster[k].label, nullptr);
            EXPECT_EQ(std::string(s.disc_roster[k].path), c.discs[k]);
        }
    }
}

TEST_F(CodegenHost, PythonIsFoundFromTheVariablesThenThePath) {
    const fs::path bin = tmp.path() / "bin";
    put(bin / "python3", "#!/bin/sh\n");
    // The execute permission is what sets this file apart from the "not-executable" one, which
    // exists but must not be taken for a program.
    fs::permissions(bin / "python3", fs::perms::owner_all);
    put(tmp.file("not-executable"), "");
    CodegenHostState &s = codegen_state();
    const std::string py = (bin / "python3").string();
    struct Case {
        const char *what;
        const char *daplent, *python, *path;
        std::string expect; // empty: not found
    };
    const std::string bin_s = bin.string();
    const std::string nx = tmp.file("not-executable").string();
    // The form of the result depends on the source. A hit on the search path alone leaves the bare
    // name "python3", while a bare name given in a variable becomes the full path of the file
    // found.
    const std::vector<Case> cases = {
        {"DAPLENT_PYTHON first", py.c_str(), "/nonexistent", "", py},
        {"PYTHON next", nullptr, py.c_str(), "", py},
        {"a variable naming no program is passed over", nx.c_str(), "/nonexistent", bin_s.c_str(), "python3"},
        {"nothing anywhere", nullptr, nullptr, "/nonexistent", ""},
        {"a bare name is looked up on the search path", "python3", nullptr, bin_s.c_str(), py},
    };
    for (const Case &c : cases) {
        qvtest::ScopedEnv a("DAPLENT_PYTHON", c.daplent), b("PYTHON", c.python), p("PATH", c.path);
        // Clearing first makes sure the value checked comes from this call and not from the case
        // before.
        s.python.clear();
        EXPECT_EQ(find_python(), !c.expect.empty()) << c.what;
        EXPECT_EQ(s.python, c.expect) << c.what;
    }
    // A name is checked where running it would look: a bare one on the
    // search path, not in the working folder; a relative one is kept whole.
    {
        const fs::path before = fs::current_path();
        // The working folder now holds a python3, so a bare name that was looked up there would be
        // found and the first check below would fail.
        fs::current_path(bin);
        qvtest::ScopedEnv b("PYTHON", nullptr), p("PATH", "/nonexistent");
        {
            qvtest::ScopedEnv a("DAPLENT_PYTHON", "python3");
            s.python.clear();
            EXPECT_FALSE(find_python());
            EXPECT_EQ(s.python, "");
        }
        {
            qvtest::ScopedEnv a("DAPLENT_PYTHON", "./python3");
            s.python.clear();
            EXPECT_TRUE(find_python());
            // The result must be absolute, so that it still names the same program after the
            // working folder changes. It is compared as a file and not as text, since the two
            // spellings may differ.
            EXPECT_EQ(s.python.front(), '/') << s.python;
            EXPECT_TRUE(fs::equivalent(s.python, py)) << s.python;
        }
        fs::current_path(before);
    }
    // The toolchain pack's own Python comes only after the search path.
    put(tmp.path() / "pack/python/bin/python3", "");
    fs::permissions(tmp.path() / "pack/python/bin/python3", fs::perms::owner_all);
    // The pack's Python is not inside this folder but in python/bin beside it: from pack/bin the
    // search arrives at pack/python/bin/python3.
    s.toolchain_bin = (tmp.path() / "pack/bin").string();
    {
        qvtest::ScopedEnv a("DAPLENT_PYTHON", nullptr), b("PYTHON", nullptr), p("PATH", "/nonexistent");
        ASSERT_TRUE(find_python());
        EXPECT_EQ(s.python, (tmp.path() / "pack/python/bin/python3").string());
    }
    EXPECT_EQ(python_path_is_store("/x/WindowsApps/python.exe"), 0);
}

TEST(CodegenProcess, WindowsCommandLinesSplitBackIntoTheSameWords) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"prog", "plain"}, "prog plain"},
        {{"C:\\a b\\prog.exe", ""}, "\"C:\\a b\\prog.exe\" \"\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"trail\\"}, "trail\\"},
        {{"a b\\"}, "\"a b\\\\\""},
        {{"x\\\\\"y"}, "\"x\\\\\\\\\\\"y\""},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const auto &[argv, line] : cases) EXPECT_EQ(windows_command_line(argv), line) << line;
}

TEST(CodegenProcess, ChildrenRunFromArgumentVectors) {
    qvtest::TempDir tmp;
    const fs::path marker = tmp.file("marker");
    int code = -1;
    // The return value tells whether the child ran, and the exit code comes back separately, so a
    // program that exits with 3 is still a successful run.
    ASSERT_TRUE(run_cmdline_wait({"/bin/sh", "-c", "exit 3"}, &code));
    EXPECT_EQ(code, 3);
    // A word that looks like shell syntax stays one argument.
    ASSERT_TRUE(run_cmdline_wait({"/bin/echo", "$(touch " + marker.string() + ")"}, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(run_cmdline_wait({tmp.file("missing").string()}, &code));

    EXPECT_TRUE(cmake_path_runs("/bin/true"));
    // This program starts without trouble but exits with a failure, so being able to start is not
    // enough.
    EXPECT_FALSE(cmake_path_runs("/bin/false"));
    EXPECT_FALSE(cmake_path_runs(tmp.file("missing").string()));

    std::string line;
    // Both characters of the line end are removed, and the second line is ignored.
    EXPECT_TRUE(capture_cmd_first_line({"/bin/sh", "-c", "printf 'first\\r\\nsecond\\n'"}, line));
    EXPECT_EQ(line, "first");
    EXPECT_FALSE(capture_cmd_first_line({"/bin/sh", "-c", "echo to-stderr >&2"}, line));
    EXPECT_EQ(line, "") << "errors are not the output";
    // The line is 2000 characters long. The string must come back empty, so a caller that
    // overlooks the result does not go on with part of a path.
    EXPECT_FALSE(capture_cmd_first_line({"/bin/sh", "-c", "head -c 2000 /dev/zero | tr '\\0' x; echo"}, line));
    EXPECT_EQ(line, "") << "a line that does not fit is none, not a cut one";
}

// In /proc/<pid>/stat the state letter follows the command name, which is in parentheses and may
// itself hold a ")", hence the search from the end. In "123 (sh) Z 1" the last parenthesis is at
// index 7 and the state at 9. No text at all means the process no longer exists.
bool process_gone(pid_t pid) {
    // Killed children of a container may linger as zombies of its init.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.empty()) return true;
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

TEST(CodegenProcess, ASilentChildIsEndedWithItsGroupAtTheDeadline) {
    qvtest::TempDir tmp;
    const fs::path pids = tmp.file("pids");
    // The shell records its own id and that of its background sleep, then prints nothing, so only
    // the deadline can end the wait.
    const std::string script = "echo $$ > '" + pids.string() + "'; sleep 30 & echo $! >> '" + pids.string() +
                               "'; sleep 30";
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(capture_cmd_first_line({"/bin/sh", "-c", script}, line));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bounds place the deadline at about eight seconds. The upper one is far below the 30
    // seconds of the sleeps, so a call that just waited for them would fail.
    EXPECT_GE(took, 7.9);
    EXPECT_LT(took, 12.0);
    std::ifstream in(pids);
    pid_t leader = 0, grandchild = 0;
    in >> leader >> grandchild;
    // An id of 0 would make process_gone true, as there is no such entry in /proc, and the checks
    // below would pass without testing anything.
    ASSERT_GT(leader, 0);
    ASSERT_GT(grandchild, 0);
    // A killed process does not vanish at once, so this polls for up to a second, 100 times 10 ms.
    for (int i = 0; i < 100 && !process_gone(grandchild); i++) usleep(10000);
    EXPECT_TRUE(process_gone(leader));
    EXPECT_TRUE(process_gone(grandchild));
}

TEST(CodegenProcess, AProgramThatLeavesAChildBehindIsDoneAtOnceAndTheChildEnded) {
    qvtest::TempDir tmp;
    const fs::path pids = tmp.file("pids");
    // The leader ends at once; the child it leaves keeps the pipe open.
    const std::vector<std::string> scripts = {
        "echo v; sleep 30 & echo $! > '" + pids.string() + "'",
        "printf v; sleep 30 & echo $! > '" + pids.string() + "'",
    };
    // The printf script is the harder one: it sends no line end, and the sleep holds the pipe
    // open, so no end of file arrives either. The leader's exit has to be enough to accept "v" as
    // the line.
    for (const std::string &script : scripts) {
        std::string line;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(capture_cmd_first_line({"/bin/sh", "-c", script}, line)) << script;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(line, "v") << script;
        // Two seconds is well below both the 30 second sleep and the deadline for silent children,
        // so neither can have ended the call.
        EXPECT_LT(took, 2.0) << script;
        std::ifstream in(pids);
        pid_t grandchild = 0;
        in >> grandchild;
        ASSERT_GT(grandchild, 0) << script;
        for (int i = 0; i < 100 && !process_gone(grandchild); i++) usleep(10000);
        EXPECT_TRUE(process_gone(grandchild)) << script;
    }
}

TEST(CodegenProcess, ChildrenGetNoDescriptorThisProcessLeftOpen) {
    qvtest::TempDir tmp;
    const int fd = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // Numbers 0 to 2 are the standard streams, which a child has anyway, so the probe would prove
    // nothing with one of them.
    ASSERT_GE(fd, 3);
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd) + " && echo open || echo closed";
    std::string line;
    EXPECT_TRUE(capture_cmd_first_line({"/bin/sh", "-c", probe}, line));
    EXPECT_EQ(line, "closed");
    int code = -1;
    // The test is negated, so exit code 0 means the descriptor is not there.
    ASSERT_TRUE(run_cmdline_wait({"/bin/sh", "-c", "test ! -e /proc/self/fd/" + std::to_string(fd)}, &code));
    EXPECT_EQ(code, 0);
    // A started-and-left program too.
    const fs::path out = tmp.file("detached");
    const std::string script = probe + " > '" + out.string() + "'";
    // The argument list is a plain array ended by a null pointer, and it points into script, which
    // must stay alive until the call returns.
    std::vector<char *> argv = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                                const_cast<char *>(script.c_str()), nullptr};
    pid_t pid = 0;
    char err[256];
    ASSERT_TRUE(psx_spawn_detached(argv.data(), nullptr, &pid, err, sizeof err)) << err;
    int status = 0;
    // The program runs on its own after the spawn, so its output is complete only once it has been
    // waited for.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(slurp(out), "closed\n");
    ::close(fd);
}

TEST_F(CodegenHost, SetupFilesArePublishedOrTheFailureIsTold) {
    const fs::path root = make_root(tmp.path() / "proj");
    const fs::path bios = tmp.file("scph1001.bin");
    put(bios, "bios");
    CodegenHostState &s = codegen_state();
    s.project_root = root.string();
    // The build folder's path is taken by a regular file: nothing can be
    // written under it.
    put(tmp.file("build"), "not a folder\n");
    s.build_dir = tmp.file("build").string();

    // The current folder is one of the places: the test's own.
    fs::create_directories(tmp.file("cwd"));
    const fs::path old_cwd = fs::current_path();
    fs::current_path(tmp.file("cwd"));
    // The destructor puts the working folder back on each way out, including a failed ASSERT that
    // returns early. Otherwise later tests would run from inside a temporary folder.
    struct Restore {
        fs::path to;
        ~Restore() { fs::current_path(to); }
    } restore{old_cwd};

    std::string why;
    // One place that cannot be written makes the whole call false, but it must not stop the rest:
    // the checks below find the files in the root and the working folder, and the choice recorded
    // in the state.
    EXPECT_FALSE(host_persist_setup("disc.cue", bios.c_str(), &why));
    EXPECT_NE(why.find("quorvalen-codegen: cannot write " + tmp.file("build").string() + "/bios.cfg"),
              std::string::npos)
        << why;
    EXPECT_EQ(slurp(tmp.file("build")), "not a folder\n") << "what stands at the path stays whole";
    EXPECT_EQ(slurp(root / "bios.cfg"), bios.string() + "\n") << "the other places are still written";
    EXPECT_EQ(slurp(root / "disc.cfg"), "disc.cue\n");
    EXPECT_EQ(slurp(tmp.file("cwd/bios.cfg")), bios.string() + "\n");
    EXPECT_EQ(s.wizard_bios, bios.string());
    EXPECT_EQ(s.wizard_bios_explicit, 1);

    // With the blocked build folder out of the way, the calls from here on can succeed.
    s.build_dir.clear();
    why.clear();
    // The built-in BIOS: every bios.cfg goes.
    EXPECT_TRUE(host_persist_setup(nullptr, "", &why)) << why;
    EXPECT_FALSE(fs::exists(root / "bios.cfg"));
    EXPECT_EQ(slurp(root / "disc.cfg"), "disc.cue\n") << "no disc given: disc.cfg stays";

    // A gap inside the list becomes a blank line, so c.cue stays on the third line and keeps its
    // disc position. The empty entry at the end is dropped, which is why four entries give a count
    // of 3.
    const char *discs[] = {"a.cue", nullptr, "c.cue", ""};
    EXPECT_TRUE(host_persist_setup_discs(discs, 4, nullptr, &why)) << why;
    EXPECT_EQ(slurp(root / "disc.cfg"), "a.cue\n\nc.cue\n");
    EXPECT_EQ(s.wizard_disc_count, 3);
    // Nothing in this list names a disc. The call still succeeds, and the file written above must
    // survive it.
    const char *none[] = {"", nullptr};
    EXPECT_TRUE(host_persist_setup_discs(none, 2, nullptr, &why));
    EXPECT_EQ(slurp(root / "disc.cfg"), "a.cue\n\nc.cue\n") << "an empty list writes nothing";
}

} // namespace
