// The runtime compiler's contract with its command, tried with small fake
// commands: result line, published paths, exit codes, the environment it
// gets, the backoff series on a fake clock and the end of its process group.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "platform/spawn.h"
#include "support/test_support.h"

namespace {

using qvtest::TempDir;

std::string text_of(const std::filesystem::path &p) {
    std::vector<uint8_t> b = qvtest::read_file(p);
    return std::string(b.begin(), b.end());
}

uint64_t g_now_ms = 5000000;
uint64_t fake_clock() { return g_now_ms; }

class Autocompile : public ::testing::Test {
protected:
    void SetUp() override {
        autocompile_reset();
        autocompile_set_clock(fake_clock);
    }
    void TearDown() override { autocompile_reset(); }
    // A shell script in the temporary folder, run as "/bin/sh <script>".
    std::string script(const std::string &name, const std::string &body) {
        std::filesystem::path p = tmp.file(name);
        std::ofstream(p) << body;
        return "/bin/sh '" + p.string() + "'";
    }
    void configure(const std::string &cmd) {
        testing::internal::CaptureStdout();
        autocompile_configure(cmd.c_str(), tmp.path().c_str());
        configure_out = testing::internal::GetCapturedStdout();
    }
    nlohmann::json status() {
        char buf[8192];
        int n = autocompile_status_json(buf, sizeof buf);
        EXPECT_GT(n, 0);
        EXPECT_LT(n, static_cast<int>(sizeof buf));
        return nlohmann::json::parse(std::string(buf, static_cast<size_t>(n)));
    }
    // Polls as the emulation thread would until the run is finished.
    void finish_run() {
        for (int i = 0; i < 10000 && autocompile_busy(); i++) {
            autocompile_poll_main();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(autocompile_busy(), 0) << "the run did not finish";
    }
    void run(const std::string &cmd) {
        configure(cmd);
        ASSERT_EQ(autocompile_request(), 1);
        finish_run();
    }
    TempDir tmp;
    std::string configure_out;
};

struct ContractCase {
    const char *what;
    std::string body;
    bool ok;
    int exit_code;
};

TEST_F(Autocompile, ARunSucceedsOnlyWithAResultLineNoFailuresAndExitZero) {
    std::string long_path(800, 'p');
    std::vector<ContractCase> cases = {
        {"clean run", "echo 'PSX_SHARD_RESULT ok=2 failed=0 skipped=1'\n", true, 0},
        {"extra tokens", "printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0 secs_10=5 n=3\\r\\n'\n", true, 0},
        {"no result line", "echo compiled\n", false, 0},
        {"non-zero exit", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nexit 3\n", false, 3},
        {"failed shards", "echo 'PSX_SHARD_RESULT ok=1 failed=2 skipped=0'\n", false, 0},
        {"over-long published path", "echo 'PSX_SHARD_PUBLISHED /" + long_path + "'\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n", false, 0},
        {"over-long line", "head -c 2000 /dev/zero | tr '\\0' x; echo\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n", false, 0},
        {"partial last line", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nprintf tail\n", false, 0},
        {"malformed result", "echo 'PSX_SHARD_RESULT ok=1 failed=x skipped=0'\n", false, 0},
        {"killed by a signal", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nkill -9 $$\n", false, 137},
    };
    uint32_t fails = 0;
    for (const ContractCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_now_ms += 1000000; // past any retry delay
        run(script(std::string("c") + std::to_string(fails) + ".sh", c.body));
        nlohmann::json st = status();
        EXPECT_EQ(st["last_exit"], c.exit_code);
        if (!c.ok) fails++;
        EXPECT_EQ(st["fails"], fails);
        if (c.ok) {
            EXPECT_EQ(st["consecutive_fails"], 0);
        }
        EXPECT_EQ(st["state"], "idle");
    }
    EXPECT_EQ(status()["shard_fail_total"], 2);
}

TEST_F(Autocompile, APublishedModuleThatCannotBePreparedFailsTheRunAfterThreeTries) {
    run(script("p.sh", "echo 'PSX_SHARD_PUBLISHED /nowhere/00000000_00000000.so'\n"
                       "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n"));
    nlohmann::json st = status();
    EXPECT_EQ(st["publish_prepare_count"], 1);
    EXPECT_EQ(st["publish_prepare_retry"], 2);
    EXPECT_EQ(st["publish_prepare_giveup"], 1);
    EXPECT_EQ(st["fails"], 1);
    EXPECT_EQ(st["shard_result_seen"], 1);
}

TEST_F(Autocompile, TheCommandGetsItsOwnEnvironmentAndArgumentsWithoutAShell) {
    std::filesystem::path cache = tmp.file("cache");
    std::filesystem::create_directory(cache);
    autocompile_set_cache_paths(cache.c_str(), tmp.file("overlay_captures.json").c_str());
    std::string cmd = script("env.sh", "env > env.txt\n"
                                       "for a in \"$@\"; do echo \"[$a]\"; done > args.txt\n"
                                       "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n") +
                      " 'two words' 'x;touch pwned' '$(touch pwned2)' \"q\\\"uote\"";
    run(cmd);
    EXPECT_EQ(status()["consecutive_fails"], 0);
    std::string env = text_of(tmp.file("env.txt"));
    std::string tmpdir = (cache / "tmp").string();
    for (const std::string &line :
         {"PSX_OVERLAY_CACHE_DIR=" + cache.string(), "PSX_OVERLAY_CAPTURES=" + tmp.file("overlay_captures.json").string(),
          std::string("PSX_OVERLAY_LIVE_AUTOCOMPILE=1"), std::string("PSX_OVERLAY_FLAVOR=0"),
          std::string("PSX_OVERLAY_ARCH_ABI=linux-x64"), "TMPDIR=" + tmpdir, "TEMP=" + tmpdir, "TMP=" + tmpdir})
        EXPECT_NE(env.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_directory(cache / "tmp"));
    EXPECT_EQ(text_of(tmp.file("args.txt")), "[two words]\n[x;touch pwned]\n[$(touch pwned2)]\n[q\"uote]\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("pwned")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("pwned2")));
    // The runtime's own environment is left alone.
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
}

TEST_F(Autocompile, FailedRunsBackOffFromOneSecondTo300AndWarnOnceAtTheThird) {
    configure(script("f.sh", "echo broken\nexit 1\n"));
    std::vector<uint64_t> want = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(autocompile_request(), 1);
        finish_run();
        EXPECT_EQ(status()["retry_ms"], want[i]);
        g_now_ms += want[i] - 1;
        EXPECT_EQ(autocompile_request(), 0);
        EXPECT_EQ(status()["retry_ms"], 1);
        g_now_ms += 1;
    }
    std::string out = testing::internal::GetCapturedStdout();
    size_t first = out.find("quorvalen: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 1).\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("WARNING: overlay autocompile has failed", first + 20), std::string::npos);
    EXPECT_NE(out.find("  Last compiler output:\nbroken\n"), std::string::npos);
    const char *reason = autocompile_degraded_reason();
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason).rfind("overlay autocompile failed 3 consecutive runs (last exit 1);", 0), 0u);
    EXPECT_EQ(status()["runs"], want.size());
}

TEST_F(Autocompile, AProgramThatCannotStartIsAFailedRunAndADegradedConfiguration) {
    configure("/nonexistent/compiler --x");
    EXPECT_NE(configure_out.find("quorvalen: overlay autocompile interpreter '/nonexistent/compiler' does not resolve on "
                                 "PATH"),
              std::string::npos);
    EXPECT_EQ(autocompile_request(), 0);
    nlohmann::json st = status();
    EXPECT_EQ(st["fails"], 1);
    EXPECT_EQ(st["runs"], 0);
    EXPECT_EQ(st["degraded"], 1);
    EXPECT_EQ(std::string(st["degraded_reason"]).rfind("overlay autocompile interpreter \"/nonexistent/compiler\"", 0),
              0u);
}

TEST_F(Autocompile, MissingToolPathsInTheCommandAreDiagnosed) {
    configure("sh --recompiler tools/none --runtime-include=/no/include");
    EXPECT_NE(configure_out.find("quorvalen: overlay autocompile interpreter: "), std::string::npos);
    EXPECT_NE(configure_out.find("quorvalen: WARNING: overlay autocompile --recompiler \"tools/none\" does not exist "
                                 "(resolved to \"" + tmp.file("tools/none").string() + "\")."),
              std::string::npos);
    EXPECT_NE(configure_out.find("--runtime-include \"/no/include\" does not exist"), std::string::npos);
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("overlay autocompile cannot start: --recompiler", 0), 0u);
}

TEST_F(Autocompile, ATooLongCommandDisablesCompilation) {
    std::string cmd(9000, 'x');
    qvtest::StderrCapture err;
    autocompile_configure(cmd.c_str(), nullptr);
    EXPECT_NE(err.take().find("quorvalen: overlay autocompile command is 9000 chars, over the 8191-char limit; "
                              "autocompile DISABLED."),
              std::string::npos);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(autocompile_request(), 0);
}

TEST_F(Autocompile, AStaleToolchainHashIsRefused) {
    EXPECT_EQ(autocompile_check_toolchain_hash(tmp.path().c_str(), AUTOCOMPILE_CODEGEN_HASH), 1); // no header
    std::ofstream(tmp.file("overlay_codegen_hash.h")) << "#define PSX_OVERLAY_CODEGEN_HASH 0xE060FA62u\n";
    EXPECT_EQ(autocompile_check_toolchain_hash(tmp.path().c_str(), AUTOCOMPILE_CODEGEN_HASH), 1);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    std::ofstream(tmp.file("overlay_codegen_hash.h")) << "#define PSX_OVERLAY_CODEGEN_HASH 0x1234abcd\n";
    EXPECT_EQ(autocompile_check_toolchain_hash(tmp.path().c_str(), AUTOCOMPILE_CODEGEN_HASH), 0);
    EXPECT_EQ(std::string(autocompile_degraded_reason())
                  .rfind("stale overlay toolchain: " + tmp.file("overlay_codegen_hash.h").string() +
                             " names codegen hash 0x1234abcd but this runtime was built with 0xe060fa62",
                         0),
              0u);
}

TEST_F(Autocompile, TheStatusEscapesTheOutputTail) {
    run(script("s.sh", "printf 'a\\tb\"c\\\\d\\r\\n\\303\\251\\001\\n'\n"));
    char buf[8192];
    autocompile_status_json(buf, sizeof buf);
    std::string s(buf);
    EXPECT_NE(s.find("\"output_tail\":\"a\\tb\\\"c\\\\d\\n\\u00c3\\u00a9\\u0001\\n\"}"), std::string::npos) << s;
    EXPECT_EQ(s.rfind("{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":1,\"state\":\"idle\",\"runs\":1,", 0),
              0u)
        << s;
}

TEST(SpawnSplit, CommandLinesSplitIntoWordsWithoutExpansion) {
    struct Case {
        const char *cmd;
        std::vector<std::string> words;
    };
    std::vector<Case> cases = {
        {"", {}},
        {"  python3   tools/x.py\t--flag ", {"python3", "tools/x.py", "--flag"}},
        {"\"/opt/my tools/run\" a\"b c\"d", {"/opt/my tools/run", "ab cd"}},
        {"'it''s' '$HOME' \\$HOME a\\ b", {"its", "$HOME", "$HOME", "a b"}},
        {"\"a \\\" b\" 'x\\y'", {"a \" b", "x\\y"}},
        {"\"\" ''", {"", ""}},
    };
    for (const Case &c : cases) {
        char **argv = nullptr;
        int n = psx_spawn_split(c.cmd, &argv, nullptr, 0);
        std::vector<std::string> got;
        for (int i = 0; i < n; i++) got.emplace_back(argv[i]);
        EXPECT_EQ(got, c.words) << c.cmd;
        ASSERT_NE(argv, nullptr);
        EXPECT_EQ(argv[n > 0 ? n : 0], nullptr);
        psx_spawn_free_vector(argv);
    }
    char **argv = nullptr;
    char err[128] = "";
    EXPECT_EQ(psx_spawn_split("run \"open", &argv, err, sizeof err), -1);
    EXPECT_EQ(argv, nullptr);
    EXPECT_STREQ(err, "unterminated \" quote in the command");
}

TEST_F(Autocompile, AnUnreadableCommandIsDegraded) {
    configure("python3 'tools/compile.py");
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("overlay autocompile command cannot be read (unterminated ' quote", 0), 0u);
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(status()["fails"], 1);
}

// The toolchain probe is cached: each case starts with nothing probed.
class AutocompileToolchain : public ::testing::Test {
protected:
    void SetUp() override { autocompile_reset(); }
    void TearDown() override { autocompile_reset(); }
};

TEST_F(AutocompileToolchain, ACompilerIsFoundOnPath) {
    TempDir bin;
    std::filesystem::path cc = bin.write("clang", {'#', '!'});
    std::filesystem::permissions(cc, std::filesystem::perms::owner_all);
    bin.write("gcc", {'x'}); // not executable
    std::string path = "/nonexistent::" + std::string(600, 'd') + ":" + bin.path().string();
    qvtest::ScopedEnv env("PATH", path.c_str());
    EXPECT_EQ(autocompile_toolchain_available(), 1);
}

TEST_F(AutocompileToolchain, NoCompilerOnPathIsReported) {
    TempDir bin;
    qvtest::ScopedEnv env("PATH", bin.path().c_str());
    EXPECT_EQ(autocompile_toolchain_available(), 0);
}

bool process_gone(pid_t pid) {
    for (int i = 0; i < 2000; i++) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<pid_t> wait_pids(const std::filesystem::path &p, size_t count) {
    for (int i = 0; i < 5000; i++) {
        std::ifstream in(p);
        std::vector<pid_t> pids;
        pid_t v;
        while (in >> v) pids.push_back(v);
        if (pids.size() >= count) return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

TEST_F(Autocompile, ShutdownEndsTheWholeProcessGroup) {
    configure(script("g.sh", "sleep 1000 &\necho $! > pids.tmp\necho $$ >> pids.tmp\nmv pids.tmp pids\nwait\n"));
    ASSERT_EQ(autocompile_request(), 1);
    std::vector<pid_t> pids = wait_pids(tmp.file("pids"), 2);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(getpgid(pids[1]), pids[1]) << "the command leads its own group";
    EXPECT_EQ(getpgid(pids[0]), pids[1]);
    EXPECT_EQ(autocompile_request(), 0) << "one run at a time";
    autocompile_shutdown();
    EXPECT_EQ(autocompile_busy(), 0);
    EXPECT_TRUE(process_gone(pids[0]));
    EXPECT_TRUE(process_gone(pids[1]));
}

TEST_F(Autocompile, WhatTheCommandLeavesRunningEndsWithIt) {
    run(script("b.sh", "sleep 1000 &\necho $! > pids.tmp\nmv pids.tmp pids\n"
                       "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n"));
    std::vector<pid_t> pids = wait_pids(tmp.file("pids"), 1);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(process_gone(pids[0]));
    EXPECT_EQ(status()["consecutive_fails"], 0);
}

} // namespace
