// The stand-in compile command (tools/compile_overlays.sh) run by the real
// runtime compiler: it reads a captures file of a guest program's code,
// publishes a module of each tier into the cache folder the loader scans,
// and reports the run on its result line. The captures file's path cannot
// change what runs; a committed module then serves the program's code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cases_work.h"
#include "config/runtime_files.h"
#include "core/memory.h"
#include "guest_harness.h"
#include "host/overlay_worker.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

uint64_t g_now_ms = 9000000;
uint64_t fake_clock() { return g_now_ms; }

std::string base64(const uint8_t *p, size_t n) {
    static const char *k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        o += k[v >> 18 & 63];
        o += k[v >> 12 & 63];
        o += i + 1 < n ? k[v >> 6 & 63] : '=';
        o += i + 2 < n ? k[v & 63] : '=';
    }
    return o;
}

// One capture window of a page of RAM with its guard word.
std::string window(uint32_t kseg0, const std::vector<std::string> &entries) {
    const uint8_t *ram = memory_get_ram_ptr() + (kseg0 & 0x7FFFFFu);
    std::string list;
    for (const std::string &e : entries) list += (list.empty() ? "\"" : ", \"") + e + "\"";
    char head[128];
    std::snprintf(head, sizeof head, "    \"load_addr\": \"0x%08X\",\n", kseg0);
    return "  {\n    \"schema\": \"quorvalen overlay capture v3\",\n" + std::string(head) +
           "    \"size\": 4100,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" + base64(ram, 4100) +
           "\",\n    \"executed_pcs\": [" + list + "],\n    \"dispatch_entry_pcs\": [" + list +
           "],\n    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [" + list +
           "], \"kseg1\": []},\n    \"function_entry_pcs\": [],\n    \"seeds\": [" + list + "]\n  }";
}

class CompileCommand : public ::testing::Test {
protected:
    void SetUp() override {
        autocompile_set_clock(fake_clock);
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("workload"), &err)) << err;
        cache = tmp.path() / "cache";
        fs::create_directories(cache);
    }
    void TearDown() override {
        autocompile_shutdown();
        autocompile_set_clock(nullptr);
        overlay_cache_reset();
    }
    fs::path write_captures(const std::string &name) {
        fs::path p = tmp.path() / name;
        // The program's text and a page that ran but was never entered.
        std::ofstream(p, std::ios::binary) << "[\n" << window(0x80010000u, {"0x80010000"}) << ",\n"
                                           << window(0x80030000u, {}) << "\n]\n";
        return p;
    }
    nlohmann::json run(const fs::path &captures, const std::string &compiler) {
        autocompile_set_cache_paths(cache.c_str(), captures.c_str());
        const std::string cc = compiler == "tcc" ? QV_TCC : QV_CC;
        const std::string cmd = std::string("/bin/sh ") + QV_SOURCE_DIR + "/tools/compile_overlays.sh --psxgen " +
                                QV_PSXGEN_EXE + " --runtime-include " + QV_RUNTIME_INCLUDE_DIR +
                                " --game-id TOV --config-hash C0DE --compiler " + compiler + " --cc " + cc;
        testing::internal::CaptureStdout();
        autocompile_configure(cmd.c_str(), tmp.path().c_str());
        testing::internal::GetCapturedStdout();
        g_now_ms += 10000000; // past any retry delay
        EXPECT_EQ(autocompile_request(), 1);
        // A wall-clock bound, not a poll count: a loaded machine compiles slowly.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(100);
        while (autocompile_busy() && std::chrono::steady_clock::now() < give_up) {
            autocompile_poll_main();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(autocompile_busy(), 0);
        char buf[8192];
        int n = autocompile_status_json(buf, sizeof buf);
        return nlohmann::json::parse(std::string(buf, static_cast<size_t>(n)));
    }
    fs::path tier_dir(const std::string &tier) const {
        return cache / "TOV" / tier / "linux-x64" / "cg22_e060fa62_gc0000c0de_f0";
    }
    qvtest::TempDir tmp;
    CPUState cpu{};
    fs::path cache;
};

TEST_F(CompileCommand, PublishesEachTiersModuleWhereTheLoaderFindsItAndReportsTheRun) {
    const fs::path captures = write_captures("overlay_captures.json");
    for (const std::string tier : {"gcc", "tcc"}) {
        if (tier == "tcc" && !QV_TCC[0]) continue;
        SCOPED_TRACE(tier);
        nlohmann::json st = run(captures, tier);
        EXPECT_EQ(st["last_exit"], 0) << st["output_tail"];
        EXPECT_EQ(st["shard_result_seen"], 1);
        EXPECT_EQ(st["shard_ok"], 1);
        EXPECT_EQ(st["shard_fail"], 0);
        EXPECT_EQ(st["shard_skipped"], 1) << "the page without entries";
        std::vector<fs::path> modules;
        for (const auto &e : fs::directory_iterator(tier_dir(tier))) {
            EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file was left: " << e.path();
            if (e.path().extension() == ".so") modules.push_back(e.path());
        }
        ASSERT_EQ(modules.size(), 1u);
        EXPECT_TRUE(fs::exists(fs::path(modules[0]).replace_extension(".ranges")));
        const std::string tail = st["output_tail"];
        EXPECT_NE(tail.find("PSX_SHARD_PUBLISHED " + modules[0].string() + "\n"), std::string::npos) << tail;

        // Nothing changed: the next run publishes nothing and skips both.
        st = run(captures, tier);
        EXPECT_EQ(st["shard_ok"], 0);
        EXPECT_EQ(st["shard_skipped"], 2);
        EXPECT_EQ(st["last_exit"], 0);
        EXPECT_EQ(std::string(st["output_tail"]).find("PSX_SHARD_PUBLISHED"), std::string::npos);
    }
    // The loader's scan takes what was published, in both tiers.
    overlay_cache_reset();
    overlay_loader_init(cache.c_str(), "TOV", 0xC0DEu);
    ASSERT_EQ(overlay_cache_count(), QV_TCC[0] ? 2 : 1) << overlay_loader_last_msg();
    for (int32_t i = 0; i < overlay_cache_count(); i++) {
        EXPECT_EQ(overlay_cache_entry_at(i)->manifest_accepted, 1);
        EXPECT_GT(overlay_cache_entry_at(i)->indexed_count, 1);
    }
    EXPECT_TRUE(fs::exists(tier_dir("gcc") / ".abi_00000023.ok"));
}

TEST_F(CompileCommand, TheCapturesPathIsOnlyEverAFileName) {
    const fs::path captures = write_captures("c$(touch pwned);touch pwned2 `touch pwned3`.json");
    nlohmann::json st = run(captures, "gcc");
    EXPECT_EQ(st["shard_ok"], 1) << st["output_tail"];
    EXPECT_EQ(st["last_exit"], 0);
    for (const char *f : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(tmp.path() / f)) << f;
        EXPECT_FALSE(fs::exists(fs::path(QV_SOURCE_DIR) / f)) << f;
    }
}

TEST_F(CompileCommand, BadInputFailsTheRunWithAResultLine) {
    struct Case {
        const char *what;
        std::string captures_text;
    } cases[] = {
        {"not JSON", "{"},
        {"bad Base64", "[\n  {\"schema\": \"quorvalen overlay capture v3\", \"load_addr\": \"0x80010000\", "
                       "\"guard_bytes\": 0, \"bytes_b64\": \"@@@@\", \"seeds\": [\"0x80010000\"]}\n]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = tmp.path() / "bad.json";
        std::ofstream(p, std::ios::binary) << c.captures_text;
        nlohmann::json st = run(p, "gcc");
        EXPECT_EQ(st["shard_result_seen"], 1) << st["output_tail"];
        EXPECT_EQ(st["shard_fail"], 1);
        EXPECT_NE(st["last_exit"], 0);
        EXPECT_NE(std::string(st["output_tail"]).find("bad.json"), std::string::npos) << "the message names the file";
    }
}

} // namespace

namespace {

// End to end: the program's captured code is compiled by the command, the
// runtime compiler commits the published module, and the program then runs
// with its code served natively, ending as it does interpreted.
TEST_F(CompileCommand, CapturedCodeIsCompiledCommittedAndServedNatively) {
    const fs::path captures = write_captures("overlay_captures.json");
    overlay_cache_reset();
    overlay_loader_init(cache.c_str(), "TOV", 0xC0DEu);
    const int32_t before = overlay_loader_registered_count();
    nlohmann::json st = run(captures, "gcc");
    ASSERT_EQ(st["shard_ok"], 1) << st["output_tail"];
    ASSERT_GT(overlay_loader_registered_count(), before) << overlay_loader_last_msg();

    uint64_t native_before = 0, native_after = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_before, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    qv_guest_results_mut()->param = 3;
    const QvGuestRun r = qv_guest_run(&cpu, 600);
    ASSERT_TRUE(r.finished) << r.error << " at 0x" << std::hex << r.stop_pc;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_after, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_GT(native_after, native_before) << "no routine of the program ran natively";
    const QvGuestResults *res = qv_guest_results();
    ASSERT_EQ(res->count, 1u);
    EXPECT_EQ(res->values[0], qv_workload(3));
}

// The same, configured the way `main` does it: the worker reads the
// captures file and the compile command from its environment, prepares the
// loader under the executable's cache folder and enables runtime
// compilation; the request then compiles, commits and serves the code.
TEST_F(CompileCommand, TheWorkersConfigurationCompilesAndServesCapturedCode) {
    const fs::path captures = write_captures("overlay_captures.json");
    const std::string id = "WORKER_E2E_" + std::to_string(::getpid());
    const fs::path own_cache = exe_dir_from_argv(nullptr) / "cache" / id;
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{own_cache};
    const std::string cmd = std::string("/bin/sh ") + QV_SOURCE_DIR + "/tools/compile_overlays.sh --psxgen " +
                            QV_PSXGEN_EXE + " --runtime-include " + QV_RUNTIME_INCLUDE_DIR + " --game-id " + id +
                            " --config-hash C0DE --compiler gcc --cc " + QV_CC;
    const std::map<std::string, std::string> vars{{"PSX_OVERLAY_CAPTURES", captures.string()},
                                                  {"PSX_OVERLAY_AUTOCOMPILE_CMD", cmd},
                                                  {"PSX_OVERLAY_AUTOCOMPILE_CWD", tmp.path().string()}};
    QuorvalenV4::OverlayWorkerInputs in;
    in.project_root = tmp.path();
    in.game_id = id;
    in.config_hash = 0xC0DEu;
    in.backend = "gcc";
    overlay_cache_reset();
    testing::internal::CaptureStdout();
    QuorvalenV4::OverlayWorker worker;
    worker.start(in, [&vars](const char *name) -> const char * {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    });
    ASSERT_TRUE(worker.join());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find("quorvalen: overlay autocompile enabled (gcc)"), std::string::npos) << out;
    ASSERT_EQ(autocompile_configured(), 1);
    overlay_autocapture_set_enabled(0); // the test asks for the run itself

    const int32_t before = overlay_loader_registered_count();
    g_now_ms += 10000000;
    ASSERT_EQ(autocompile_request(), 1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (autocompile_busy() && std::chrono::steady_clock::now() < give_up) {
        autocompile_poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(autocompile_busy(), 0);
    ASSERT_TRUE(fs::exists(own_cache / "gcc" / "linux-x64" / "cg22_e060fa62_gc0000c0de_f0"));
    ASSERT_GT(overlay_loader_registered_count(), before) << overlay_loader_last_msg();

    uint64_t native_before = 0, native_after = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_before, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    qv_guest_results_mut()->param = 3;
    const QvGuestRun r = qv_guest_run(&cpu, 600);
    ASSERT_TRUE(r.finished) << r.error << " at 0x" << std::hex << r.stop_pc;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_after, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_GT(native_after, native_before) << "no routine of the program ran natively";
    ASSERT_EQ(qv_guest_results()->count, 1u);
    EXPECT_EQ(qv_guest_results()->values[0], qv_workload(3));
}

} // namespace
