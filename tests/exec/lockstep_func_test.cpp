// Function lockstep: a native stand-in for a generated function runs from
// its entry to its exit with its memory traffic recorded; at the exit the
// interpreter replays the function from the entry snapshot until it reaches
// the native exit PC, and the memory traffic, the PC and the registers are
// compared.
#include "lockstep_fixture.h"

#include "core/exceptions.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;
using nlohmann::ordered_json;

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

constexpr uint32_t kRet = 0x80020000u;

// The guest function: lw t0, 0(a0); addiu t0, t0, 5; sw t0, 4(a0);
// jr ra; addiu v0, t0, 1.
struct Native {
    uint32_t add = 5;
    uint32_t v0_extra = 0;
    uint32_t hi = 0;
    bool extra_store = false;
    bool skip_store = false;
};

class FuncLockstep : public LockstepTest {
protected:
    void SetUp() override {
        LockstepTest::SetUp();
        place(kCode, {lw(t0, 0, a0), addiu(t0, t0, 5), i(0x2B, a0, t0, 4), jr(ra), addiu(v0, t0, 1)});
        ls_func_set_window(100, 100);
    }
    // Entry, first leader, body, exit: what a generated function does.
    void enter() {
        ls_func_enter(kCode, 1);
        ls_at_leader(kCode, &cpu);
    }
    void exit_to(uint32_t pc, int ok = 1) {
        cpu.pc = pc;
        ls_func_exit(kCode, &cpu, ok);
    }
    void run_native(const Native &n) {
        enter();
        uint32_t t = native_lw(kCode, kData) + n.add;
        if (!n.skip_store) native_sw(kCode + 8, kData + 4, t);
        if (n.extra_store) native_sw(kCode + 8, kData + 8, t);
        cpu.gpr[t0] = t;
        cpu.gpr[v0] = t + 1 + n.v0_extra;
        cpu.hi = n.hi;
        exit_to(cpu.gpr[ra]);
    }
    static ordered_json report_json() { return ordered_json::parse(report(ls_get_func_json, 8192)); }
};

TEST_F(FuncLockstep, AMatchingFunctionIsCountedWithoutADivergence) {
    run_native({});
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0);
    EXPECT_EQ(r["kind"], "none");
    EXPECT_EQ(r["segments_checked"], 1);
    EXPECT_EQ(r["trace_ops"], 2);
    EXPECT_EQ(r["replay_ops"], 2);
    EXPECT_EQ(r["steps"], 4) << "four instructions, the delay slot inside the jump";
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    EXPECT_EQ(g_ls.replay_active, 0);
    EXPECT_EQ(cpu.gpr[v0], 47u) << "the live context is the native one";
}

struct WrongFunc {
    const char *name;
    Native native;
    const char *kind;
    uint32_t reg, interp, compiled;
};
const WrongFunc kWrongFuncs[] = {
    {"Register", {.v0_extra = 3}, "gpr", 2, 47, 50},
    {"Hi", {.hi = 9}, "hi", 0, 0, 9},
    {"StoreValue", {.add = 6}, "write-val", 0, 46, 47},
    {"ExtraStore", {.extra_store = true}, "trace-leftover", 0, 0, 0},
    {"MissingStore", {.skip_store = true}, "trace-exhausted", 0, 0, 0},
};
void PrintTo(const WrongFunc &c, std::ostream *os) { *os << c.name; }

class FuncLockstepWrong : public FuncLockstep, public ::testing::WithParamInterface<WrongFunc> {};

TEST_P(FuncLockstepWrong, IsReportedByKind) {
    const WrongFunc &c = GetParam();
    run_native(c.native);
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 1);
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(r["frame"], 100);
    EXPECT_EQ(r["entry"], "0x80010000");
    EXPECT_EQ(r["reg"], c.reg);
    EXPECT_EQ(r["interp_expected"], hex(c.interp));
    EXPECT_EQ(r["compiled_actual"], hex(c.compiled));
    EXPECT_EQ(r["segments_checked"], 1);
    EXPECT_FALSE(r["trace"].empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FuncLockstepWrong, ::testing::ValuesIn(kWrongFuncs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FuncLockstep, TheReplayFollowsCallsIntoOtherRoutines) {
    // addiu sp, -8; sw ra, 0(sp); jal callee; nop; lw ra, 0(sp); jr ra;
    // addiu sp, 8. The callee: lw v0, 0(a0); jr ra; nop.
    place(kCode, {addiu(sp, sp, -8), i(0x2B, sp, ra, 0), jal(0x80011000u), nop, lw(ra, 0, sp), jr(ra),
                  addiu(sp, sp, 8)});
    place(0x80011000u, {lw(v0, 0, a0), jr(ra), nop});
    enter();
    const uint32_t frame = cpu.gpr[sp] - 8;
    native_sw(kCode + 4, frame, kRet);
    cpu.gpr[v0] = native_lw(0x80011000u, kData);
    cpu.gpr[ra] = native_lw(kCode + 16, frame);
    exit_to(kRet);
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0) << r.dump();
    EXPECT_EQ(r["segments_checked"], 1);
    EXPECT_EQ(r["replay_ops"], 3);
}

// Replays that end without reaching the exit.
struct StoppedFunc {
    const char *name;
    std::vector<uint32_t> code;
    const char *kind;
    uint64_t steps;
};
const StoppedFunc kStoppedFuncs[] = {
    // beq zero, zero, -1 with its nop: never reaches the exit.
    {"EndlessLoop", {beq(zero, zero, -1), nop}, "path-cap", LS_FUNC_REPLAY_CAP},
    // A syscall would act on the real machine for the scratch context.
    {"Trap", {0x0000000Cu, jr(ra), nop}, "unsupported", 0},
    // jr t1 with t1 = 0: the interpreted run ends where the native one returned.
    {"JumpToNowhere", {jr(t1), nop}, "pc", 1},
};
void PrintTo(const StoppedFunc &c, std::ostream *os) { *os << c.name; }

class FuncLockstepStopped : public FuncLockstep, public ::testing::WithParamInterface<StoppedFunc> {};

TEST_P(FuncLockstepStopped, IsReportedByKind) {
    const StoppedFunc &c = GetParam();
    for (size_t k = 0; k < c.code.size(); k++) poke(kCode + 4 * uint32_t(k), c.code[k]);
    cpu.gpr[t1] = 0;
    enter();
    exit_to(kRet);
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 1);
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(r["steps"], c.steps);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    EXPECT_EQ(g_ls.replay_active, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FuncLockstepStopped, ::testing::ValuesIn(kStoppedFuncs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FuncLockstep, UncheckableRunsAreCountedByReason) {
    // Not ok at the exit.
    enter();
    exit_to(kRet, 0);
    // An exception inside the function.
    enter();
    ls_note_exception_entry();
    exit_to(kRet);
    // An entry while an exception handler runs.
    g_psx_exc.in_exception = 1;
    ls_func_enter(kCode, 1);
    g_psx_exc.in_exception = 0;
    // An overflowing recording.
    enter();
    for (uint32_t k = 0; k <= LS_TRACE_CAP; k++) native_lw(kCode, kData);
    exit_to(kRet);
    // Another function's exit while this one runs.
    enter();
    ls_func_exit(0x80012000u, &cpu, 1);
    // A second entry while one is active.
    enter();
    ls_func_enter(0x80012000u, 1);
    exit_to(kRet, 0);
    // A frame outside the window.
    s_frame_count = 101;
    ls_func_enter(kCode, 1);
    // An exit without an entry changes nothing.
    ls_func_exit(kCode, &cpu, 1);
    // Record-only checks without replaying (the native run is wrong).
    s_frame_count = 100;
    ls_func_set_record_only(1);
    run_native({.v0_extra = 1});

    LsFuncCounters n{};
    ls_func_counters(&n);
    EXPECT_EQ(n.unhandled, 2u);
    EXPECT_EQ(n.skipped_irq, 2u);
    EXPECT_EQ(n.overflow, 1u);
    EXPECT_EQ(n.conflict, 2u);
    EXPECT_EQ(n.disabled, 1u);
    EXPECT_EQ(n.checked, 1u);
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0);
    EXPECT_EQ(r["skipped_unhandled"], 2);
    EXPECT_EQ(r["skipped_irq"], 2);
    EXPECT_EQ(r["skipped_overflow"], 1);
    EXPECT_EQ(r["skipped_conflict"], 2);
    EXPECT_EQ(r["skipped_disabled"], 1);
    EXPECT_EQ(r["segments_checked"], 1);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
}

TEST_F(FuncLockstep, FunctionAndBlockAndShadowChecksExcludeEachOther) {
    ls_set_window(100, 100);
    // A pending block recording turns a function entry away.
    ls_at_leader(0x80018000u, &cpu);
    ASSERT_EQ(g_ls.mode, LS_MODE_RECORD);
    ls_func_enter(kCode, 1);
    LsFuncCounters n{};
    ls_func_counters(&n);
    EXPECT_EQ(n.conflict, 1u);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "a block recording is pending";
    // Switching the window off ends the recording at the next leader.
    ls_set_window(0, 0);
    ls_at_leader(kCode, &cpu);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    // An armed function: no shadow run starts and no block recording.
    ls_set_window(100, 100);
    ls_func_enter(kCode, 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    ls_at_leader(kCode, &cpu); // the function's first leader
    ls_at_leader(kCode + 8, &cpu);
    native_lw(kCode, kData);
    exit_to(kRet, 0);
    EXPECT_EQ(ls_blocks_checked(), 0u) << "no block was checked inside the function";
    // A shadow run turns a function entry away.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_func_enter(kCode, 1);
    ls_func_counters(&n);
    EXPECT_EQ(n.conflict, 2u);
    ls_shadow_abort();
}

TEST_F(FuncLockstep, TheReportKeysComeInTheirOrderAndTraceEntriesStopAtTheMargin) {
    run_native({.v0_extra = 1});
    const std::string whole = report(ls_get_func_json, 8192);
    const ordered_json full = ordered_json::parse(whole);
    EXPECT_EQ(keys_of(full),
              (std::vector<std::string>{"found", "kind", "frame", "entry", "pc", "addr", "interp_expected",
                                        "compiled_actual", "reg", "segments_checked", "skipped_irq",
                                        "skipped_overflow", "skipped_unhandled", "skipped_conflict",
                                        "skipped_disabled", "window", "trace_ops", "replay_ops", "steps", "div_idx",
                                        "trace"}));
    ASSERT_EQ(full["trace"], ordered_json::parse(R"(["R4:80030000=00000029","W4:80030004=0000002E"])"));
    const size_t head = whole.find("\"trace\":[") + 9;
    for (size_t size = head + 3; size <= whole.size() + 4; size++) {
        SCOPED_TRACE(size);
        expect_margin_cut(report(ls_get_func_json, int(size)), full, "trace", size, 48);
    }
    EXPECT_EQ(report(ls_get_func_json, int(head + 2)), "");
}

} // namespace
