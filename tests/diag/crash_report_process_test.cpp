// The last-run report and the freeze dumps as real processes leave them:
// the built tovalin stopped by SIGTERM or SIGHUP, killed by a crash
// signal, or ending by itself, and a small program of the runtime that
// aborts, segfaults, blocks its main thread or halts. Every report is a
// whole JSON document in the diagnostics folder beside the writable files,
// and nothing lands in the working folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bios_disc.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using qvtest::RunningProgram;

namespace {

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

json parse_file(const fs::path &p) { return json::parse(slurp(p), nullptr, false); }

// Reads the report over and over while the child ends: every version a
// reader can see parses. Counts the reads that found a file; the last read
// comes after finish() is called, so a report that is there is read.
class ReportWatcher {
public:
    explicit ReportWatcher(fs::path report) : report_(std::move(report)) {
        thread_ = std::thread([this] {
            for (;;) {
                const bool last = stop_.load();
                std::error_code ec;
                if (fs::exists(report_, ec)) {
                    const std::string text = slurp(report_);
                    if (!text.empty()) {
                        reads_++;
                        if (json::parse(text, nullptr, false).is_discarded()) torn_++;
                    }
                }
                if (last) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~ReportWatcher() { finish(); }
    void finish() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    int reads() const { return reads_.load(); }
    int torn() const { return torn_.load(); }

private:
    fs::path report_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0}, torn_{0};
};

// What every report holds, whatever ended the run.
void expect_report_shape(const json &doc, const std::string &reason, const std::string &origin) {
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["reason"], reason);
    EXPECT_EQ(doc["exit_origin"], origin);
    EXPECT_TRUE(doc["timestamp"].is_string());
    EXPECT_TRUE(doc.contains("cpu"));
    ASSERT_TRUE(doc["ram_peeks"].is_object());
    for (const char *k : {"ra", "s0", "jal_target", "overlay_80165000", "scratchpad"}) {
        const json &p = doc["ram_peeks"][k];
        ASSERT_TRUE(p.is_object()) << k;
        EXPECT_EQ(p["hex"].get<std::string>().size(), 2 * p["len"].get<size_t>()) << k;
    }
    EXPECT_TRUE(doc["native_stack"].is_object()) << "the final version, not the checkpoint";
    EXPECT_TRUE(doc["unknown_dispatch_tail"].is_object());
}

void expect_private_file(const fs::path &p) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
}

bool empty_folder(const fs::path &dir) { return fs::is_empty(dir); }

struct TovalinRun {
    qvtest::TempDir writable, cwd;
    fs::path diag() const { return writable.path() / "diagnostics"; }
    fs::path report() const { return diag() / "psx_last_run_report.json"; }
};

TEST(LastRunReport, AStopSignalEndsWithCode0AndRecordsItsOrigin) {
    // twice: the stop delivered twice at once, as timeout(1) does (to the
    // process, then to its group): still one request, answered in order.
    const struct {
        int sig;
        const char *origin;
        bool twice;
    } cases[] = {{SIGTERM, "signal_sigterm", false}, {SIGHUP, "signal_sighup", false}, {SIGTERM, "signal_sigterm", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.origin) + (c.twice ? " twice" : ""));
        TovalinRun t;
        RunningProgram r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", t.writable.path().string()}, {},
                         t.cwd.path());
        ASSERT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
        ReportWatcher watch(t.report());
        if (c.twice) {
            // The second one a moment later, so the two are not merged into
            // one pending signal before the first is handled.
            ASSERT_EQ(::kill(r.pid(), c.sig), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(r.stop(c.sig), 0) << r.err();
        watch.finish();
        ASSERT_GT(watch.reads(), 0);
        EXPECT_EQ(watch.torn(), 0) << "of " << watch.reads() << " reads";
        expect_report_shape(parse_file(t.report()), "atexit", c.origin);
        expect_private_file(t.report());
        // The watchdog's heartbeat is there too, and the cards were written.
        const json hb = parse_file(t.diag() / "psx_freeze_heartbeat.json");
        ASSERT_FALSE(hb.is_discarded());
        EXPECT_EQ(hb["backend"], "psx-runtime");
        // Samples were taken, no fatal stop is named, and the dirty-RAM
        // block counter is read.
        EXPECT_FALSE(hb["ring"].empty());
        EXPECT_TRUE(hb["fatal"].is_null());
        EXPECT_TRUE(hb["dirty_ram_blocks"].is_number());
        expect_private_file(t.diag() / "psx_freeze_heartbeat.json");
        for (const char *card : {"card1.mcd", "card2.mcd"}) {
            std::error_code ec;
            EXPECT_EQ(fs::file_size(t.writable.file(card), ec), 131072u) << card;
        }
        EXPECT_TRUE(empty_folder(t.cwd.path()));
    }
}

TEST(LastRunReport, ACrashSignalLeavesAParseableReportAndEndsByTheSignal) {
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        TovalinRun t;
        RunningProgram r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", t.writable.path().string()}, {},
                         t.cwd.path());
        ASSERT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
        ReportWatcher watch(t.report());
        EXPECT_EQ(r.stop(sig), 128 + sig) << r.err();
        watch.finish();
        ASSERT_GT(watch.reads(), 0);
        EXPECT_EQ(watch.torn(), 0);
        const json doc = parse_file(t.report());
        expect_report_shape(doc, "signal_" + std::to_string(sig), "unknown");
        ASSERT_TRUE(doc["seh"].is_object());
        EXPECT_EQ(doc["seh"]["code"], sig == SIGSEGV ? "0x0000000B" : "0x00000006");
        EXPECT_TRUE(doc["seh"]["platform"].is_string());
        // Sent by kill(): no fault, so no access kind and no fault address
        // (si_addr would be the sender's pid).
        EXPECT_LE(doc["seh"]["si_code"].get<int>(), 0);
        EXPECT_EQ(doc["seh"]["access"], "?");
        EXPECT_EQ(doc["seh"]["fault_addr"], "0x0");
        // A registered CPU: the session's.
        ASSERT_TRUE(doc["cpu"].is_object());
        EXPECT_EQ(doc["cpu"]["gpr"].size(), 32u);
        EXPECT_NE(r.err().find("report written to " + t.report().string()), std::string::npos) << r.err();
        EXPECT_TRUE(empty_folder(t.cwd.path()));
    }
}

TEST(LastRunReport, ARunThatEndsByItselfWritesTheAtExitReport) {
    // A game file that is not there: the run ends with its error before
    // the writable folder is known, so the report goes to the diagnostics
    // folder beside the (staged) executable.
    qvtest::TempDir stage, cwd;
    const fs::path exe = qvtest::stage_tovalin(stage.path());
    RunningProgram r({exe.string(), "--headless", "--game", (cwd.path() / "missing.toml").string()}, {}, cwd.path());
    const int code = r.wait_exit(60);
    EXPECT_NE(code, 0) << r.err();
    EXPECT_LT(code, 128) << r.err();
    expect_report_shape(parse_file(stage.path() / "diagnostics" / "psx_last_run_report.json"), "atexit", "unknown");
    EXPECT_TRUE(empty_folder(cwd.path()));
}

// --- The crash child --------------------------------------------------------

struct Child {
    qvtest::TempDir writable, cwd;
    fs::path diag() const { return writable.path() / "diagnostics"; }
    std::vector<fs::path> dumps() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(diag(), ec))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 && e.path().extension() == ".json")
                out.push_back(e.path());
        return out;
    }
    // Waits for a freeze dump to appear.
    fs::path wait_dump(int seconds) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            auto d = dumps();
            if (!d.empty()) return d.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
};

TEST(CrashChild, RealCrashesReportAndReraise) {
    const struct {
        const char *mode;
        int sig;
    } cases[] = {{"abort", SIGABRT}, {"segv", SIGSEGV}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Child ch;
        RunningProgram r({QV_CRASH_CHILD_EXE, c.mode, ch.writable.path().string()}, {}, ch.cwd.path());
        EXPECT_EQ(r.wait_exit(30), 128 + c.sig) << r.err();
        const json doc = parse_file(ch.diag() / "psx_last_run_report.json");
        expect_report_shape(doc, "signal_" + std::to_string(c.sig), "crash_child");
        EXPECT_TRUE(doc["cpu"].is_null()) << "no CPU registered";
        EXPECT_EQ(doc["ram_peeks"]["ra"]["addr"], "0x00000000");
        const json &seh = doc["seh"];
        ASSERT_TRUE(seh.is_object());
        if (c.sig == SIGSEGV) {
            EXPECT_EQ(seh["access"], "write");
            EXPECT_EQ(seh["fault_addr"], "0x10");
            EXPECT_NE(seh["module"].get<std::string>().find("qv_crash_child"), std::string::npos);
        }
        EXPECT_GT(doc["native_stack"]["total_frames"].get<int>(), 0);
        // The fatal freeze dump, and no other.
        const auto d = ch.dumps();
        ASSERT_EQ(d.size(), 1u);
        const json dump = parse_file(d[0]);
        ASSERT_FALSE(dump.is_discarded());
        EXPECT_EQ(dump["wedge_kind_name"], "fatal");
        expect_private_file(d[0]);
        EXPECT_TRUE(empty_folder(ch.cwd.path()));
    }
}

// A second thread crashing while the first crash's report is written
// waits for it: the process ends by the first signal, with the whole
// report and the fatal dump.
TEST(CrashChild, ASecondCrashingThreadWaitsForTheFirstReport) {
    Child ch;
    RunningProgram r({QV_CRASH_CHILD_EXE, "two-crashes", ch.writable.path().string()}, {}, ch.cwd.path());
    EXPECT_EQ(r.wait_exit(30), 128 + SIGSEGV) << r.err();
    const json doc = parse_file(ch.diag() / "psx_last_run_report.json");
    expect_report_shape(doc, "signal_11", "crash_child");
    EXPECT_EQ(doc["seh"]["access"], "write");
    const auto d = ch.dumps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(parse_file(d[0])["wedge_kind_name"], "fatal");
}

// Stop requests served by a main loop that does not answer: the first
// stop signal is only recorded, a second one ends the process by the
// signal with the report.
TEST(CrashChild, ASecondStopSignalEndsAProcessThatDoesNotAnswer) {
    Child ch;
    RunningProgram r({QV_CRASH_CHILD_EXE, "hang-served", ch.writable.path().string()}, {}, ch.cwd.path());
    ASSERT_TRUE(r.wait_for("crash_child: ready\n", 30)) << r.err();
    // Sent twice at once (to the process and to its group, as timeout(1)
    // does; the second a little later, so the two are not merged into one
    // pending signal), it is still the first request.
    ASSERT_EQ(::kill(r.pid(), SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(r.pid(), SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The first stop is only recorded: the process runs on (a report the
    // watchdog writes of the blocked thread meanwhile already names the
    // recorded origin). Asked without reaping it, so an ended one is seen
    // as ended and not as the zombie it is until waited for.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(r.pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, 0) << "the first stop does not end the process";
    EXPECT_EQ(r.stop(SIGTERM), 128 + SIGTERM) << r.err();
    expect_report_shape(parse_file(ch.diag() / "psx_last_run_report.json"), "signal_15", "signal_sigterm");
}

TEST(CrashChild, NormalExitWritesTheAtExitReport) {
    Child ch;
    RunningProgram r({QV_CRASH_CHILD_EXE, "exit", ch.writable.path().string()}, {}, ch.cwd.path());
    EXPECT_EQ(r.wait_exit(30), 0) << r.err();
    const json doc = parse_file(ch.diag() / "psx_last_run_report.json");
    expect_report_shape(doc, "atexit", "crash_child");
    EXPECT_FALSE(doc.contains("seh"));
    EXPECT_TRUE(empty_folder(ch.cwd.path()));
}

TEST(CrashChild, ABlockedMainThreadIsAHardFreezeNamingItsFunction) {
    Child ch;
    RunningProgram r({QV_CRASH_CHILD_EXE, "hang", ch.writable.path().string()}, {}, ch.cwd.path());
    ASSERT_TRUE(r.wait_for("crash_child: ready\n", 30)) << r.err();
    const fs::path dump = ch.wait_dump(20);
    ASSERT_FALSE(dump.empty()) << r.err();
    expect_private_file(dump);
    // The dump is published whole (renamed into place).
    const json doc = parse_file(dump);
    ASSERT_FALSE(doc.is_discarded()) << slurp(dump).substr(0, 400);
    EXPECT_EQ(doc["backend"], "crash-child");
    EXPECT_EQ(doc["wedge_kind"], 1);
    EXPECT_EQ(doc["wedge_kind_name"], "hard_freeze");
    EXPECT_GE(doc["heartbeat_ring"].size(), 20u);
    ASSERT_TRUE(doc["main_stack"].is_array());
    ASSERT_FALSE(doc["main_stack"].empty());
    bool named = false;
    for (const json &f : doc["main_stack"]) {
        EXPECT_TRUE(f["addr"].is_string());
        if (f.contains("symbol") && f["symbol"].get<std::string>().find("qv_child_native_block") != std::string::npos)
            named = true;
    }
    EXPECT_TRUE(named) << doc["main_stack"].dump();
    // The stack starts where the main thread was, not in the signal
    // trampoline: its first frame in the program itself is the blocked
    // function (the frames before it, if any, are the C library's call it
    // blocks in).
    std::string first_own;
    for (const json &f : doc["main_stack"]) {
        if (f.value("module", "") == "libc.so.6") continue;
        first_own = f.value("symbol", "");
        break;
    }
    EXPECT_NE(first_own.find("qv_child_native_block"), std::string::npos) << doc["main_stack"].dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const json hb = parse_file(ch.diag() / "psx_freeze_heartbeat.json");
    ASSERT_FALSE(hb.is_discarded());
    EXPECT_EQ(hb["automatic_freeze_dumps"], 1);
    EXPECT_EQ(hb["automatic_freeze_dump_limit"], 2);
    EXPECT_EQ(r.stop(SIGKILL), 128 + SIGKILL);
}

TEST(CrashChild, AfterAFatalHaltOnlyTheFatalDumpIsWritten) {
    Child ch;
    const int port = qvtest::free_port();
    RunningProgram r({QV_CRASH_CHILD_EXE, "fatal", ch.writable.path().string(), std::to_string(port)}, {},
                     ch.cwd.path());
    ASSERT_TRUE(r.wait_for("TCP debug server stays live on port " + std::to_string(port), 30)) << r.err();
    // The halted process serves the debug server and runs no frame: long
    // enough for the heartbeat to see a hard freeze, which it must not dump.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const auto d = ch.dumps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(parse_file(d[0])["wedge_kind_name"], "fatal");
    const json hb = parse_file(ch.diag() / "psx_freeze_heartbeat.json");
    ASSERT_FALSE(hb.is_discarded());
    EXPECT_EQ(hb["fatal"], "child fatal stop");
    EXPECT_EQ(hb["automatic_freeze_dumps"], 0);
    expect_report_shape(parse_file(ch.diag() / "psx_last_run_report.json"), "child fatal stop", "crash_child");
    EXPECT_NE(r.err().find("quorvalen: last-run report: " + (ch.diag() / "psx_last_run_report.json").string()),
              std::string::npos)
        << r.err();
    // A stop signal then ends the process; the report keeps the fatal
    // reason.
    EXPECT_EQ(r.stop(SIGTERM), 128 + SIGTERM);
    expect_report_shape(parse_file(ch.diag() / "psx_last_run_report.json"), "child fatal stop", "crash_child");
}

// With stop requests served (as in a session), the halted process still
// ends on a stop signal: the serving loop answers it and exits 1.
TEST(CrashChild, AHaltedProcessServingStopsEndsOnAStopSignal) {
    Child ch;
    const int port = qvtest::free_port();
    RunningProgram r({QV_CRASH_CHILD_EXE, "fatal-served", ch.writable.path().string(), std::to_string(port)}, {},
                     ch.cwd.path());
    ASSERT_TRUE(r.wait_for("TCP debug server stays live on port " + std::to_string(port), 30)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 1) << r.err();
    EXPECT_NE(r.err().find("quorvalen: stop signal received; ending the halted process"), std::string::npos) << r.err();
    expect_report_shape(parse_file(ch.diag() / "psx_last_run_report.json"), "child fatal stop", "crash_child");
}

// A guest program that really hangs (interrupts masked, a tight loop) as
// generated code in the built program: the frames go on, the guest stays
// in one place, and the watchdog writes a spin-freeze dump with the main
// thread's stacks sampled.
TEST(GuestSpin, AHangingGuestProgramIsCaughtAsASpinFreeze) {
    qvtest::TempDir tmp, writable;
    const fs::path root = tmp.file("root");
    fs::create_directories(root);
    fs::copy_file(fs::path(QV_GUEST_DIR) / "bios" / "spin.exe", root / "PSX.EXE");
    const fs::path iso = tmp.file("disc.iso");
    qvtest::cd::make_iso(root, "QV SPIN", iso);
    const fs::path exe = qvtest::stage_bios_run(tmp.file("run"), qvtest::BiosRun::generated);
    RunningProgram r({exe.string(), "--headless", "--disc", iso.string(), "--memcard-dir", writable.path().string()},
                     {}, tmp.file("run"));
    ASSERT_TRUE(r.wait_for("spin: looping with interrupts masked", 60)) << r.err();
    const fs::path diag = writable.path() / "diagnostics";
    // A slow boot under load may leave other dumps: the one that counts is
    // the dump whose last 20 samples show the spin (frames advance, the
    // guest's function and last store stay put).
    auto shows_spin = [](const json &d) {
        const json &ring = d["heartbeat_ring"];
        if (!ring.is_array() || ring.size() < 20) return false;
        const json &first = ring[ring.size() - 20], &last = ring[ring.size() - 1];
        return last["frame"].get<uint64_t>() > first["frame"].get<uint64_t>() + 9 &&
               last["cur_fn"] == first["cur_fn"] && last["store_pc"] == first["store_pc"];
    };
    json doc;
    for (int i = 0; i < 400 && doc.is_null(); i++) {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(diag, ec))
            if (e.path().filename().string().rfind("psx_freeze_dump_psx-runtime_", 0) == 0 &&
                e.path().extension() == ".json") {
                json d = parse_file(e.path());
                if (!d.is_discarded() && shows_spin(d)) doc = std::move(d);
            }
        if (doc.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(doc.is_null()) << r.err();
    EXPECT_EQ(doc["wedge_kind_name"], "spin_freeze");
    EXPECT_TRUE(doc["main_stack"].empty()) << "only a hard freeze takes the single stack";
    ASSERT_EQ(doc["main_stack_samples"].size(), 8u);
    for (const json &stack : doc["main_stack_samples"]) {
        ASSERT_TRUE(stack.is_array());
        EXPECT_FALSE(stack.empty());
        for (const json &f : stack) {
            EXPECT_TRUE(f["depth"].is_number());
            EXPECT_EQ(f["addr"].get<std::string>().size(), 18u);
        }
    }
    EXPECT_EQ(doc["cpu"]["gpr"].size(), 32u);
    // The dump carries the interpreter pump's, the bails' and the
    // presents' figures; the guest's VBlanks were raised meanwhile.
    for (const char *key : {"dirty_pump_max_gap_insns", "dirty_pump_count", "bail_first", "bail_resolved",
                            "bail_flattened", "bail_anomaly", "present_slow_count", "present_vsync_disabled"})
        EXPECT_TRUE(doc.contains(key) && doc[key].is_number()) << key;
    // The heartbeat shows the spin: frames advance, the guest's function
    // and last store stay put. (The heartbeat after the dump books it.)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const json hb = parse_file(diag / "psx_freeze_heartbeat.json");
    ASSERT_FALSE(hb.is_discarded());
    const json &ring = hb["ring"];
    ASSERT_GE(ring.size(), 20u);
    const json &first = ring[ring.size() - 20], &last = ring[ring.size() - 1];
    EXPECT_GT(last["frame"].get<uint64_t>(), first["frame"].get<uint64_t>() + 9);
    EXPECT_EQ(last["cur_fn"], first["cur_fn"]);
    EXPECT_EQ(last["store_pc"], first["store_pc"]);
    EXPECT_GE(hb["automatic_freeze_dumps"].get<int>(), 1);
    EXPECT_GT(hb.value("vblank_raise_count", uint64_t{0}), 0u) << "frames go on while the guest spins";
    EXPECT_EQ(r.stop(SIGKILL), 128 + SIGKILL);
}

} // namespace
