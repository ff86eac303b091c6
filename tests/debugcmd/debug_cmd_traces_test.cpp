// The trace command families over loopback: the function-entry trace and
// the call/return watch, the thread traces, the parity, device, MMIO and
// read traces, and the write traces. Each family is a table of request
// lines and checks on the parsed reply; the rings are fed through their
// real writers.
#include <cstring>
#include <string>
#include <vector>

#include "debugcmd/debug_cmd_fixture.h"
#include "diag/event_ring.h"
#include "diag/fntrace.h"
#include "diag/parity_trace.h"
#include "exec/exec_diag.h"
#include "psx_cpu.h"

using nlohmann::json;

namespace {

using Case = qvtest::DebugCase;

class DebugCmdTraces : public qvtest::DebugCommands {
};

// Records n entries of targets base, base + 4, ... with a0 = the index.
void feed_fntrace(uint64_t n, uint32_t base) {
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    for (uint64_t i = 0; i < n; i++) {
        cpu.gpr[4] = static_cast<uint32_t>(i);
        fntrace_record(&cpu, base + static_cast<uint32_t>((i % 16) * 4));
    }
}

TEST_F(DebugCmdTraces, FunctionTraceCommandsClampWindowsAndFilterTargets) {
    fntrace_arm(-1);
    feed_fntrace(100, 0x80010000u);
    run({
        {R"({"cmd":"fntrace_dump","id":1,"count":5})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 100);
             EXPECT_EQ(j["available"], 100);
             ASSERT_EQ(j["emitted"], 5);
             EXPECT_EQ(j["entries"][0]["seq"], 99) << "newest first";
             EXPECT_EQ(j["entries"][0]["a0"], "0x00000063");
             EXPECT_EQ(j["seq_lo"], 0);
         }},
        {R"({"cmd":"fntrace_dump","id":2,"seq_lo":10,"seq_hi":0,"count":3})",
         [](const json &j) {
             EXPECT_EQ(j["seq_lo"], 10);
             EXPECT_EQ(j["seq_hi"], 100) << "seq_hi 0 walks to the total";
             EXPECT_EQ(j["entries"][0]["seq"], 10);
             EXPECT_EQ(j["entries"][2]["seq"], 12);
         }},
        {R"({"cmd":"fntrace_dump","id":3,"target_lo":"0x80010008","target_hi":"0x8001000C","count":5000})",
         [](const json &j) {
             EXPECT_EQ(j["emitted"], 7) << "100 entries cycle through 16 targets";
             for (const auto &e : j["entries"]) EXPECT_EQ(e["target"], "0x80010008");
         }},
        {R"({"cmd":"fntrace_armed","id":4})", [](const json &j) { EXPECT_EQ(j["targets"][0], "0xFFFFFFFF"); }},
        {R"({"cmd":"fntrace_arm","id":5})", [](const json &j) { EXPECT_EQ(j["error"], "missing target"); }},
        {R"({"cmd":"fntrace_arm","id":6,"target":"0x80020000"})",
         [](const json &j) {
             EXPECT_EQ(j["target"], "0x80020000");
             EXPECT_EQ(j["armed"], 2);
         }},
        {R"({"cmd":"fntrace_arm","id":7,"target":"0"})",
         [](const json &j) {
             EXPECT_EQ(j["ok"], true);
             EXPECT_FALSE(j.contains("armed")) << "target 0 clears the list";
         }},
        {R"({"cmd":"fntrace_armed","id":8})", [](const json &j) { EXPECT_EQ(j["count"], 0); }},
        {R"({"cmd":"fn_filter","id":9,"lo":"0x80010000"})",
         [](const json &j) {
             EXPECT_EQ(j["lo"], "0x80010000");
             EXPECT_EQ(j["hi"], "0xFFFFFFFF");
             EXPECT_EQ(j["active"], 1);
         }},
        {R"({"cmd":"fn_stats","id":10})",
         [](const json &j) {
             EXPECT_EQ(j["entry_capacity"], 262144);
             EXPECT_EQ(j["filter_lo"], "0x80010000");
             EXPECT_EQ(j["entry_total"], 0);
         }},
        {R"({"cmd":"fn_entry_dump","id":11,"count":5000,"seq_lo":"5"})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 0);
             EXPECT_TRUE(j["entries"].empty()) << "no recorder feeds the entry ring";
         }},
        {R"({"cmd":"call_focus_stats","id":12})", [](const json &j) { EXPECT_EQ(j["capacity"], 1048576); }},
        {R"({"cmd":"call_focus_dump","id":13,"func":"0x80010000","func_lo":"0x1"})",
         [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"fntrace_clear","id":14})", [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {R"({"cmd":"fntrace_dump","id":15})", [](const json &j) { EXPECT_EQ(j["total"], 0); }},
    });
}

TEST_F(DebugCmdTraces, FntraceDumpOverAWrappedRingWalksOnlyHeldRecords) {
    fntrace_arm(-1);
    const uint64_t n = PSX_FNTRACE_RING_LEN + 1000;
    feed_fntrace(n, 0x80010000u);
    const json newest = q(R"({"cmd":"fntrace_dump","id":1,"count":2})");
    EXPECT_EQ(newest["total"], n);
    EXPECT_EQ(newest["available"], PSX_FNTRACE_RING_LEN);
    EXPECT_EQ(newest["entries"][0]["seq"], n - 1);
    const json old = q(R"({"cmd":"fntrace_dump","id":2,"seq_lo":"0","count":2})");
    EXPECT_EQ(old["seq_lo"], 1000) << "raised to the oldest held";
    EXPECT_EQ(old["entries"][0]["seq"], 1000);
    EXPECT_EQ(old["entries"][0]["a0"], "0x000003E8");
    // A count of the whole ring stops at the reply's text limit, closed.
    const json all = q(R"({"cmd":"fntrace_dump","id":3,"count":99999999})");
    EXPECT_GT(all["emitted"].get<int>(), 1000);
    EXPECT_LT(all["emitted"].get<int>(), 4194304);
    EXPECT_EQ(all["truncated"], true);
    EXPECT_EQ(all["entries"].size(), all["emitted"].get<size_t>());
}

TEST_F(DebugCmdTraces, CallReturnWatchArmsDisarmsAndDumpsItsNewestSlots) {
    run({
        {R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80010000"})",
         [](const json &j) {
             EXPECT_EQ(j["armed"], false);
             EXPECT_EQ(j["note"], "empty window (hi <= lo) - NOT recording");
         }},
        {R"({"cmd":"callret_watch","id":2,"lo":"0x80010000","hi":"0x80020000"})",
         [](const json &j) { EXPECT_EQ(j["armed"], true); }},
        {R"({"cmd":"callret_watch","id":3,"lo":"0x80030000"})",
         [](const json &j) {
             EXPECT_EQ(j["error"], "lo without hi");
             EXPECT_EQ(j["lo"], "0x80010000") << "window left unchanged";
         }},
    });
    for (uint32_t i = 0; i < 70; i++) {
        callret_watch()->ring[callret_watch()->seq & (PSX_CALLRET_RING - 1)].pc = 0x80010000u + i;
        callret_watch()->seq++;
    }
    const json d = q(R"({"cmd":"callret_watch","id":4})");
    EXPECT_EQ(d["total"], 70);
    ASSERT_EQ(d["entries"].size(), 64u);
    EXPECT_EQ(d["entries"][0]["pc"], "0x80010006") << "the 64 newest, oldest first";
    EXPECT_EQ(q(R"({"cmd":"callret_watch","id":5,"disarm":true})")["armed"], false);
    EXPECT_EQ(callret_watch()->hi, 0u);
    EXPECT_EQ(q(R"({"cmd":"callret_watch","id":6,"lo":0})")["note"],
              "disarmed (legacy lo=0 spelling; prefer disarm=true)");
}

TEST_F(DebugCmdTraces, ThreadTracesAnswerTheirEmptyShapes) {
    run({
        {R"({"cmd":"thread_trace","id":1,"count":0,"tcb":"0x100"})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 0);
             EXPECT_EQ(j["emitted"], 0);
         }},
        {R"({"cmd":"thread_ctx_ring","id":2})", [](const json &j) { EXPECT_TRUE(j["entries"].empty()); }},
        {R"({"cmd":"restore_trace_window","id":3})", [](const json &j) { EXPECT_EQ(j["error"], "missing byte_seq"); }},
        {R"({"cmd":"restore_trace_window","id":4,"byte_seq":3,"before":8})",
         [](const json &j) { EXPECT_EQ(j["byte_seq"], 3); }},
        {R"({"cmd":"sreg_trace_stats","id":5})", [](const json &j) { EXPECT_EQ(j["capacity"], 262144); }},
        {R"({"cmd":"sreg_trace_find","id":6,"window":200})", [](const json &j) { EXPECT_EQ(j["found"], false); }},
        {R"({"cmd":"sreg_trace_dump","id":7,"frame_hi":"5"})", [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"probe_trace","id":8})", [](const json &j) { EXPECT_TRUE(j["entries"].empty()); }},
        {R"({"cmd":"restore_trace","id":9})", [](const json &j) { EXPECT_EQ(j["available"], 0); }},
    });
}

TEST_F(DebugCmdTraces, ParityDeviceAndReadTraceCommands) {
    device_trace_arm(1);
    for (int i = 0; i < 6; i++) device_trace_note(i % 2 ? 3 : 2, i);
    run({
        {R"({"cmd":"parity_ctl","id":1,"arm":2})",
         [](const json &j) { EXPECT_EQ(j["armed"], 0) << "2 leaves the arming"; }},
        {R"({"cmd":"parity_ctl","id":2,"arm":1})", [](const json &j) { EXPECT_EQ(j["armed"], 1); }},
        {R"({"cmd":"devtrace_dump","id":3,"src":3})",
         [](const json &j) {
             EXPECT_EQ(j["emitted"], 3);
             for (const auto &e : j["events"]) EXPECT_EQ(e["srcn"], 3);
         }},
        {R"({"cmd":"devtrace_dump","id":4,"count":2})", [](const json &j) { EXPECT_EQ(j["count"], 2); }},
        {R"({"cmd":"devtrace_ctl","id":5,"reset":1})", [](const json &j) { EXPECT_EQ(j["total"], 0); }},
        {R"({"cmd":"mmio_dump","id":6,"frame_lo":10,"frame_hi":10})",
         [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"rtrace_stats","id":7})", [](const json &j) { EXPECT_EQ(j["ranges"], 2); }},
        {R"({"cmd":"rtrace_arm","id":8,"lo":"0xBF801800","hi":"0xBF801804"})",
         [](const json &j) {
             EXPECT_EQ(j["slot"], 2);
             EXPECT_EQ(j["lo"], "0x1F801800") << "the uncached mirror is stored physical";
         }},
        {R"({"cmd":"rtrace_arm","id":9,"lo":"0x10"})", [](const json &j) { EXPECT_EQ(j["error"], "missing hi"); }},
        {R"({"cmd":"rtrace_arm","id":10,"hi":"0x10"})", [](const json &j) { EXPECT_EQ(j["error"], "missing lo"); }},
    });
    for (int i = 3; i < 8; i++)
        EXPECT_EQ(q(R"({"cmd":"rtrace_arm","id":11,"lo":"0x10","hi":"0x20"})")["slot"], i);
    EXPECT_EQ(error_of(R"({"cmd":"rtrace_arm","id":12,"lo":"0x10","hi":"0x20"})"), "max ranges reached");
    const json r = q(R"({"cmd":"rtrace_ranges","id":13})");
    EXPECT_EQ(r["count"], 8);
    EXPECT_EQ(r["ranges"][7]["slot"], 7);
}

TEST_F(DebugCmdTraces, ParityTransitionsCollapseRunsOfEqualDispatches) {
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_arm(1);
    const auto rd = [](void *, uint32_t) -> uint32_t { return 0; };
    for (int i = 0; i < 3; i++) parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 4, rd, nullptr);
    parity_trace_record(PARITY_YIELD, 1, 2, 3, 4, rd, nullptr);
    const json all = q(R"({"cmd":"parity_dump","id":1})");
    EXPECT_EQ(all["emitted"], 4);
    const json t = q(R"({"cmd":"parity_dump","id":2,"transitions":1})");
    ASSERT_EQ(t["emitted"], 2);
    EXPECT_EQ(t["entries"][0]["reps"], 3);
    EXPECT_EQ(t["entries"][0]["kind"], parity_kind_str(PARITY_DISPATCH));
    EXPECT_EQ(t["entries"][1]["reps"], 1);
}

TEST_F(DebugCmdTraces, WriteTraceRangesAreArmedReplacedAndRemoved) {
    run({
        {R"({"cmd":"wtrace_stats","id":1})",
         [](const json &j) {
             EXPECT_EQ(j["ranges"], 22);
             EXPECT_EQ(j["capacity"], 262144);
         }},
        {R"({"cmd":"wtrace_range","id":2,"lo":"0x80001000","hi":"0x80001000"})",
         [](const json &j) { EXPECT_EQ(j["lo"], "0x00001000"); }},
        {R"({"cmd":"wtrace_stats","id":3})", [](const json &j) { EXPECT_EQ(j["ranges"], 0) << "lo == hi disarms"; }},
        {R"({"cmd":"wtrace_add","id":4,"lo":"0x10","hi":"0x20"})", [](const json &j) { EXPECT_EQ(j["slot"], 0); }},
        {R"({"cmd":"wtrace_add","id":5,"lo":"0x30","hi":"0x40"})", [](const json &j) { EXPECT_EQ(j["slot"], 1); }},
        {R"({"cmd":"wtrace_arm","id":6,"lo":"0x50","hi":"0x60"})", [](const json &j) { EXPECT_EQ(j["slot"], 2); }},
        {R"({"cmd":"wtrace_del","id":7,"slot":0})", [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {R"({"cmd":"wtrace_ranges","id":8})",
         [](const json &j) {
             ASSERT_EQ(j["count"], 2);
             EXPECT_EQ(j["ranges"][0]["lo"], "0x00000030");
             EXPECT_EQ(j["ranges"][1]["lo"], "0x00000050");
         }},
        {R"({"cmd":"wtrace_disarm","id":9,"slot":2})", [](const json &j) { EXPECT_EQ(j["error"], "invalid slot"); }},
        {R"({"cmd":"wtrace_arm","id":10,"hi":"0x60"})", [](const json &j) { EXPECT_EQ(j["error"], "missing lo"); }},
        {R"({"cmd":"wtrace_reset","id":11})", [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {R"({"cmd":"wtrace_stats","id":12})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 0);
             EXPECT_EQ(j["oldest_seq"], 0);
             EXPECT_EQ(j["newest_seq"], 0);
         }},
        {R"({"cmd":"wtrace_dump","id":13,"count":5000,"pc_hi":"0x80"})",
         [](const json &j) {
             EXPECT_EQ(j["pc_hi"], "0x00000080");
             EXPECT_EQ(j["emitted"], 0);
         }},
        {R"({"cmd":"wtrace_boot_stats","id":14})", [](const json &j) { EXPECT_EQ(j["ranges"], 1); }},
        {R"({"cmd":"wtrace_all_stats","id":15})", [](const json &j) { EXPECT_EQ(j["capacity"], 4194304); }},
        {R"({"cmd":"wtrace_boot_summary","id":16,"max_addrs":5000})",
         [](const json &j) { EXPECT_EQ(j["overflow"], false); }},
    });
    for (int i = 2; i < 64; i++) q(R"({"cmd":"wtrace_add","id":17,"lo":"0x10","hi":"0x20"})");
    EXPECT_EQ(error_of(R"({"cmd":"wtrace_add","id":18,"lo":"0x10","hi":"0x20"})"), "max ranges reached");
    EXPECT_EQ(q(R"({"cmd":"wtrace_stats","id":19})")["ranges"], 64);
}

} // namespace
