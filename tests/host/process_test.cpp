// The program run as a whole, and the exit trace it leaves.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "core/memory.h"
#include "host/host_main.h"
#include "host/staged_tovalin.h"
#include "support/test_support.h"

namespace {

using qvtest::run_process;

std::vector<uint8_t> bios_image(size_t size) { return std::vector<uint8_t>(size, 0); }



// The harness's extra environment must win over what the test process
// inherited, or a test meaning to turn a variable off would silently keep it.
TEST(Harness, AnExtraVariableReplacesTheInheritedOne) {
    ::setenv("QV_HARNESS_PROBE", "inherited", 1);
    // The shell prints the value and then the number of environment entries with that name. The
    // expected output "extra" then 1 shows that the inherited entry was replaced; an entry merely
    // added beside it would make grep count 2.
    auto r = run_process({"/bin/sh", "-c", "echo \"$QV_HARNESS_PROBE\"; env | grep -c '^QV_HARNESS_PROBE='"},
                         {"QV_HARNESS_PROBE=extra"});
    ::unsetenv("QV_HARNESS_PROBE");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "extra\n1\n");
}

// Each case starts a process of its own with the temporary folder as its working directory. The
// self-check case depends on that: the folder holds no project tree, so there is no root to find.
TEST(Program, ExitCodesAndMessages) {
    qvtest::TempDir tmp;
    // This file exists, unlike none.bin, but holds only 1000 bytes. The two cases therefore reach
    // the bundled BIOS by different ways: one path leads to no file, the other to a file that
    // cannot be run.
    std::string short_bios = tmp.write("short.bin", bios_image(1000)).string();
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        // The two texts are looked for as substrings, so a case pins the one message it is about
        // and other log lines may come before or after it.
        std::string in_err;
        std::string in_out;
    };
    const std::vector<Case> cases = {
        {"audit with no manifests fails", {"--audit-mod-plugins"}, {}, 1, "",
         "mod plugin audit: 0 manifest(s), 0 declared id(s), 15 registered id(s)\n"},
        {"a BIOS that does not exist: the bundled BIOS runs until the guest stops", {"--bios", tmp.file("none.bin").string(), "--headless"}, {}, 1,
         "quorvalen runtime: loading BIOS from " + (tmp.path() / "bios" / "openbios.bin").string() + "\n", ""},
        {"a BIOS this build cannot run: the bundled BIOS runs", {short_bios, "--headless"}, {}, 1,
         "the guest stopped running (top-level dispatch returned at PC=0x00000000)", ""},
        // A headless OpenGL run never falls back to the software renderer.
        {"headless OpenGL without a display", {"--headless-opengl"}, {"SDL_VIDEODRIVER=x11", "DISPLAY="}, 1,
         "quorvalen: hidden OpenGL SDL init failed: ", "quorvalen: renderer backend requested: opengl (hidden context)\n"},
        {"setup self-check outside any project", {"--setup-selfcheck"}, {}, 1, "",
         "{\"error\": \"project root not found\"}\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{qvtest::stage_tovalin(tmp.path()).string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, c.env, tmp.path());
        // The captured stderr goes into the failure text, since the exit code alone would not tell
        // why a child process ended.
        EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.what << "\n" << r.out;
    }
}

TEST(Program, StartLinesNameTheBuild) {
    qvtest::TempDir tmp;
    auto r = run_process({qvtest::stage_tovalin(tmp.path()).string(), "--headless"}, {}, tmp.path());
    // The two lines must follow each other directly, and the identity must be exactly 64
    // lower-case hex digits up to the newline. Its value is left open, as it changes with the
    // build.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^quorvalen: main\\(\\) entered\n"
                                                    "quorvalen: execution=REFERENCE identity=[0-9a-f]{64}\n")))
        << r.err;
    EXPECT_NE(r.err.find("quorvalen runtime: loading BIOS from " + (tmp.path() / "bios" / "openbios.bin").string() + "\n"), std::string::npos);
    EXPECT_NE(r.err.find("quorvalen runtime: executing from PC=0xBFC00000\n"), std::string::npos);
}

namespace fs = std::filesystem;

// The parent folders come first because an ofstream creates no directories. The stream is a
// temporary, so it is flushed and closed before the function returns and a process started next
// reads the full text. Binary mode keeps the bytes as given.
void put(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A project tree: the marker and the generator script, and, when complete,
// the game's dispatch source and one BIOS backend.
fs::path make_project(const fs::path &root, bool complete) {
    // The self-check test reads this setting back as overlay_cache_configured, which is true for
    // partial trees too because the marker is written in either case.
    put(root / "game.toml", "[game]\noverlay_cache = true\n");
    put(root / "quorvalen/quorvalen_cli.py", "# generator\n");
    // The dispatch source and the BIOS backend are left out together, so in a partial tree
    // game_dispatch_present and bios_backends_present are both false and sources_missing is true.
    if (complete) {
        put(root / "generated/SVLN_418.62_dispatch.c", "");
        put(root / "quorvalen/generated/OpenBIOS_full.c", "");
        put(root / "quorvalen/generated/OpenBIOS_dispatch.c", "extern int OpenBIOS_psx_bios_backend;\n");
    }
    return root;
}

TEST(SetupSelfCheck, ReportsTheTreeAsJson) {
    qvtest::TempDir tmp;
    // The program is staged beside the project trees and not inside one, so the root in the report
    // has to come from the working directory or from the environment variable.
    const fs::path exe = qvtest::stage_tovalin(tmp.path() / "bin", false);
    const fs::path complete = make_project(tmp.path() / "complete", true);
    const fs::path partial = make_project(tmp.path() / "partial", false);
    // A name no JSON text may hold unescaped.
    const fs::path odd = make_project(tmp.path() / "we\"ird\x01 root\\", true);
    // A Latin-1 name: its byte is no UTF-8, so it is written as the code
    // point of the same value.
    const fs::path latin = make_project(tmp.path() / "caf\xE9", true);
    struct Case {
        const char *what;
        fs::path cwd;
        std::vector<std::string> env;
        // Exit code 0 stands for a complete tree and 2 for missing sources. The checks on the
        // three presence flags below are derived from this one number, so a new case with another
        // code needs checks of its own.
        int code;
        fs::path root;
        // Set only where the report cannot repeat the path byte for byte. The single byte E9
        // becomes code point U+00E9, which UTF-8 writes as the two bytes C3 A9.
        std::string shown = {}; // the root as the report reads; empty: as it is
    };
    // The first case starts in the generated subfolder yet expects its parent as the root, so the
    // search must climb from the working directory. The cases that start in the temporary folder
    // itself find a root only through the variable.
    const std::vector<Case> cases = {
        {"complete sources", complete / "generated", {}, 0, complete},
        {"sources missing", partial, {}, 2, partial},
        {"a root whose name holds a quote and a control character", tmp.path(),
         {"TOVALINRECOMP_PROJECT_ROOT=" + odd.string()}, 0, odd},
        {"a root whose name is not UTF-8", tmp.path(), {"TOVALINRECOMP_PROJECT_ROOT=" + latin.string()}, 0, latin,
         (tmp.path() / "caf\xC3\xA9").string()},
    };
    for (const Case &c : cases) {
        // The self-check option stands between another option and an unknown one, so the report
        // must come out wherever the option is placed and whatever follows it.
        auto r = run_process({exe.string(), "--headless", "--setup-selfcheck", "--ignored"}, c.env, c.cwd);
        EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
        // With exceptions turned off, malformed text gives a discarded value, and the assertion
        // below can then print what the program really wrote. The ordered type keeps the keys as
        // they appear in the text; the plain json type would sort them and hide a changed order.
        nlohmann::ordered_json report = nlohmann::ordered_json::parse(r.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << c.what << "\n" << r.out;
        std::vector<std::string> keys;
        for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"display_name", "project_root", "expected_bios_stem",
                                                  "expected_bios_id", "expected_bios_crc32", "game_dispatch",
                                                  "game_dispatch_present", "bios_backends_present",
                                                  "sources_missing", "overlay_cache_configured",
                                                  "toolchain_ready", "toolchain_note"}))
            << c.what;
        EXPECT_EQ(report["display_name"], "Tovalin");
        EXPECT_EQ(report["project_root"], c.shown.empty() ? c.root.string() : c.shown) << c.what;
        EXPECT_EQ(report["expected_bios_crc32"], "0x37157331");
        EXPECT_EQ(report["game_dispatch"], "generated/SVLN_418.62_dispatch.c");
        EXPECT_EQ(report["sources_missing"], c.code == 2) << c.what;
        EXPECT_EQ(report["game_dispatch_present"], c.code == 0) << c.what;
        EXPECT_EQ(report["bios_backends_present"], c.code == 0) << c.what;
        EXPECT_EQ(report["overlay_cache_configured"], true);
    }
    // A report that cannot be written is a failure, told on stderr.
    auto r = run_process({"/bin/sh", "-c", "exec \"$0\" --headless --setup-selfcheck > /dev/full", exe.string()},
                         {}, complete);
    // Opening /dev/full succeeds and writing to it fails for lack of space. The shell takes the
    // program's path as $0 and exec replaces the shell, so the code is the program's own. The tree
    // is complete and would otherwise give 0, so the 1 comes from the failed write.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("quorvalen-codegen: cannot write the self-check report: "), std::string::npos) << r.err;
}

// Reads the fake product's record once it has been published.
nlohmann::json wait_for_record(const fs::path &record) {
    // Waits at most 1000 times 10 ms, about 10 seconds, as the record may appear after the setup
    // host has already exited. A missing record gives a JSON null and a malformed one a discarded
    // value; the caller's is_object check fails on both.
    for (int i = 0; i < 1000 && !fs::exists(record); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(record)) return nullptr;
    auto bytes = qvtest::read_file(record);
    return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()), nullptr, false);
}

TEST(StartupForwarding, TheBuiltProductGetsTheArgumentsIntact) {
    qvtest::TempDir tmp;
    const fs::path root = make_project(tmp.path() / "proj", true);
    const fs::path product = root / "build-release/Tovalin_Recompiled";
    fs::create_directories(product.parent_path());
    // The argument recorder takes the product's place under the product's file name, so what the
    // product was given can be read back from the record.
    fs::copy_file(QV_ARGV_RECORDER_EXE, product);
    const fs::path exe = qvtest::stage_tovalin(tmp.path() / "setup", false);
    const fs::path record = tmp.file("record.json");
    struct Case {
        const char *what;
        // The expected arguments leave out argv[0], which is put in front in the loop because it
        // is the product's path in every case.
        std::vector<std::string> args, env, expect;
    };
    // The option --launcher is added at the end unless it is already there: x becomes x
    // --launcher, while the list that ends in --launcher comes through without a second one.
    const std::vector<Case> cases = {
        {"no arguments: the launcher", {}, {}, {"--launcher"}},
        {"blanks, quotes and a trailing backslash",
         {"a b", "say \"hi\"", "trail\\", "--launcher"},
         {},
         {"a b", "say \"hi\"", "trail\\", "--launcher"}},
        {"a force-setup value of 0 does not stop it", {"x"}, {"TOVALINRECOMP_FORCE_SETUP=0"}, {"x", "--launcher"}},
        {"nor does an empty one", {}, {"TOVALINRECOMP_FORCE_SETUP="}, {"--launcher"}},
    };
    for (const Case &c : cases) {
        // A record left by the case before would end the wait at once and be compared with the
        // wrong arguments.
        fs::remove(record);
        std::vector<std::string> argv{exe.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = c.env;
        env.push_back("TOVALINRECOMP_PROJECT_ROOT=" + root.string());
        env.push_back("QV_RECORD_TO=" + record.string());
        auto r = run_process(argv, env, tmp.path());
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("quorvalen-codegen: setup host forwarding to product build:\n  " + product.string() + "\n"),
                  std::string::npos)
            << c.what << "\n" << r.err;
        nlohmann::json rec = wait_for_record(record);
        ASSERT_TRUE(rec.is_object()) << c.what;
        // The product must see its own path as argv[0], not the path of the setup host that
        // started it.
        std::vector<std::string> expect{product.string()};
        expect.insert(expect.end(), c.expect.begin(), c.expect.end());
        EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), expect) << c.what;
        EXPECT_EQ(rec["cwd"], root.string()) << c.what << ": the product runs in the project";
    }
}

// Every tree here has something at the product path, so a missing product cannot be what stops the
// forwarding; each case has to be stopped by the rule it names.
TEST(StartupForwarding, EachSkipRuleStartsNothing) {
    qvtest::TempDir tmp;
    const fs::path root = make_project(tmp.path() / "proj", true);
    const fs::path partial = make_project(tmp.path() / "partial", false);
    const fs::path product = root / "build-release/Tovalin_Recompiled";
    fs::create_directories(product.parent_path());
    fs::copy_file(QV_ARGV_RECORDER_EXE, product);
    fs::create_directories(partial / "build-release");
    // The partial tree gets a working product as well, which leaves the missing sources as the
    // only reason not to start it.
    fs::copy_file(QV_ARGV_RECORDER_EXE, partial / "build-release/Tovalin_Recompiled");
    const fs::path open_root = make_project(tmp.path() / "open", true);
    fs::create_directories(open_root / "build-release");
    fs::copy_file(QV_ARGV_RECORDER_EXE, open_root / "build-release/Tovalin_Recompiled");
    // The add option keeps the copied permission bits, the execute bits among them. The file
    // differs from the product under proj only in being writable by others.
    fs::permissions(open_root / "build-release/Tovalin_Recompiled", fs::perms::others_write, fs::perm_options::add);
    const fs::path exe = qvtest::stage_tovalin(tmp.path() / "setup", false);
    // The setup host as its own product; and a product path that is a
    // symlink to the setup host.
    const fs::path self_root = make_project(tmp.path() / "self", true);
    const fs::path self = qvtest::stage_tovalin(self_root / "build-release", false);
    // After the rename the setup host itself lies at the product path. The case runs it from
    // there, so forwarding would mean starting itself again.
    fs::rename(self, self_root / "build-release/Tovalin_Recompiled");
    const fs::path link_root = make_project(tmp.path() / "link", true);
    fs::create_directories(link_root / "build-release");
    fs::create_symlink(exe, link_root / "build-release/Tovalin_Recompiled");
    // A sound product in a folder anyone may write to.
    const fs::path open_folder = make_project(tmp.path() / "open-folder", true);
    fs::create_directories(open_folder / "build-release");
    fs::copy_file(QV_ARGV_RECORDER_EXE, open_folder / "build-release/Tovalin_Recompiled");
    // Only the folder is opened to others here; the product in it keeps the permissions it was
    // copied with. This separates the rule on the folder from the rule on the file.
    fs::permissions(open_folder / "build-release", fs::perms::others_write, fs::perm_options::add);
    const fs::path record = tmp.file("record.json");
    struct Case {
        const char *what;
        // The program to start: the staged setup host, except in the one case where the setup host
        // is its own product.
        fs::path run;
        std::vector<std::string> env;
    };
    const std::vector<Case> cases = {
        {"forwarding switched off", exe, {"QUORVALEN_NO_FORWARD=1", "TOVALINRECOMP_PROJECT_ROOT=" + root.string()}},
        {"setup forced", exe, {"TOVALINRECOMP_FORCE_SETUP=1", "TOVALINRECOMP_PROJECT_ROOT=" + root.string()}},
        {"setup forced with yes", exe, {"TOVALINRECOMP_FORCE_SETUP=yes", "TOVALINRECOMP_PROJECT_ROOT=" + root.string()}},
        {"sources missing", exe, {"TOVALINRECOMP_PROJECT_ROOT=" + partial.string()}},
        {"the product is this program", self_root / "build-release/Tovalin_Recompiled",
         {"TOVALINRECOMP_PROJECT_ROOT=" + self_root.string()}},
        {"a product anyone may change", exe, {"TOVALINRECOMP_PROJECT_ROOT=" + open_root.string()}},
        {"the product is a symlink to this program", exe, {"TOVALINRECOMP_PROJECT_ROOT=" + link_root.string()}},
        {"a product in a folder anyone may write to", exe,
         {"TOVALINRECOMP_PROJECT_ROOT=" + open_folder.string()}},
        {"a build folder but no project", exe, {"TOVALINRECOMP_BUILD_DIR=" + (root / "build-release").string()}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> env = c.env;
        env.push_back("QV_RECORD_TO=" + record.string());
        // A bad option ends the setup host right after the forwarding check.
        auto r = run_process({c.run.string(), "--debug-port", "nope"}, env, tmp.path());
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("--debug-port value 'nope'"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("forwarding to product build"), std::string::npos) << c.what << "\n" << r.err;
        // A product started by mistake would run on its own and needs a moment to write its
        // record. The cases share one record path that is not cleared between them, so a record
        // written once also fails the cases after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(fs::exists(record)) << c.what;
    }
}

TEST(StartupForwarding, AProductThatCannotStartLeavesTheSetupHostRunning) {
    qvtest::TempDir tmp;
    const fs::path root = make_project(tmp.path() / "proj", true);
    // A file that is no program.
    put(root / "build-release/Tovalin_Recompiled", "not a program\n");
    // The owner's execute bit is set and group and others get no rights, so the permissions give
    // no reason to skip the file. The attempt to start it is made, and fails on the contents.
    fs::permissions(root / "build-release/Tovalin_Recompiled", fs::perms::owner_all);
    const fs::path exe = qvtest::stage_tovalin(tmp.path() / "setup", false);
    auto r = run_process({exe.string(), "--debug-port", "nope"}, {"TOVALINRECOMP_PROJECT_ROOT=" + root.string()},
                         tmp.path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("quorvalen-codegen: failed to start product exe (cannot start "), std::string::npos) << r.err;
    // The complaint about the bad option comes after the forwarding step, so seeing it proves that
    // the failed start did not end the setup host.
    EXPECT_NE(r.err.find("--debug-port value 'nope'"), std::string::npos) << "the setup host went on\n" << r.err;
}

// Each word depends on its own address, so a value read from the wrong place shows up. For example
// 0x801FFEC0 xor 0x5A5A0000 is 0xDA45FEC0, the first stack value expected below.
uint32_t fake_read_word(uint32_t addr) { return addr ^ 0x5A5A0000u; }

// Writes a trace with made-up entries and returns it parsed. Frame and target are computed from
// the sequence number, so a test can tell which entry landed where: number 299 has frame 29 and
// target 0x8001012B. The file must be read before the temporary folder goes at the return.
nlohmann::json trace_of(const CPUState &cpu, uint64_t count) {
    qvtest::TempDir tmp;
    std::string path = tmp.file("psx_cps_exit_trace.json").string();
    EXPECT_TRUE(QuorvalenV4::write_exit_trace(path, cpu, count, [](uint64_t seq, PsxFnTraceEntry &e) {
        e.frame = static_cast<uint32_t>(seq / 10);
        e.target = 0x80010000u + static_cast<uint32_t>(seq);
        e.ra = 1;
        e.sp = 2;
        e.a0 = 3;
        e.a1 = 4;
        return true;
    }));
    auto bytes = qvtest::read_file(path);
    return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
}

TEST(ExitTrace, RegistersTailAndStack) {
    CPUState cpu{};
    cpu.pc = 0x80012345u;
    cpu.gpr[31] = 0x80011110u;
    // Deliberately not a multiple of four: 0x801FFF02 minus 64 is 0x801FFEC2, which has to be
    // rounded down to 0x801FFEC0 before words can be read.
    cpu.gpr[29] = 0x801FFF02u;
    cpu.read_word = fake_read_word;

    auto empty = trace_of(cpu, 0);
    EXPECT_EQ(empty["final_pc"], "0x80012345");
    EXPECT_EQ(empty["final_ra"], "0x80011110");
    EXPECT_EQ(empty["final_sp"], "0x801FFF02");
    EXPECT_EQ(empty["fntrace_seq"], 0);
    EXPECT_TRUE(empty["tail"].empty());
    ASSERT_EQ(empty["stack"].size(), 40u);
    EXPECT_EQ(empty["stack"][0]["addr"], "0x801FFEC0") << "(sp - 64) rounded down to a word";
    EXPECT_EQ(empty["stack"][0]["val"], "0xDA45FEC0");
    // The last of 40 words lies 39 times 4, or 0x9C, bytes after the first: 0x801FFEC0 plus 0x9C
    // is 0x801FFF5C. The window thus reaches past the stack pointer as well as below it.
    EXPECT_EQ(empty["stack"][39]["addr"], "0x801FFF5C");

    auto few = trace_of(cpu, 5);
    ASSERT_EQ(few["tail"].size(), 5u);
    EXPECT_EQ(few["tail"][0]["seq"], 0);
    EXPECT_EQ(few["tail"][4]["target"], "0x80010004");

    auto many = trace_of(cpu, 300);
    // With 300 entries counted and 128 kept, the tail starts at 300 minus 128, which is 172. The
    // run of 5 above shows the other side: fewer than 128 are listed from number 0 without
    // padding.
    ASSERT_EQ(many["tail"].size(), 128u);
    EXPECT_EQ(many["tail"][0]["seq"], 172) << "the newest 128, oldest first";
    EXPECT_EQ(many["tail"][127]["seq"], 299);
    EXPECT_EQ(many["tail"][127]["frame"], 29);
    EXPECT_EQ(many["fntrace_seq"], 300);
}

TEST(ExitTrace, AnUnwritableFolderIsSkipped) {
    CPUState cpu{};
    // The folder does not exist, so the file cannot be created. The writer has to answer false and
    // must not throw.
    EXPECT_FALSE(QuorvalenV4::write_exit_trace("/nonexistent-dir/psx_cps_exit_trace.json", cpu, 0,
                                               [](uint64_t, PsxFnTraceEntry &) { return false; }));
}

} // namespace
