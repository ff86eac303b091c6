// Block lockstep: a native stand-in for a generated block runs with its
// memory traffic recorded; at the next leader the interpreter replays the
// block's guest code from the snapshot and the first difference is kept as
// the divergence report.
#include "lockstep_fixture.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;
using nlohmann::ordered_json;

// The guest block and the leader after it:
//   lw t0, 0(a0); addiu t0, t0, 1; sw t0, 4(a0); beq zero, zero, +1;
//   sw t0, 8(a0) (delay slot); next leader.
constexpr uint32_t kNextLeader = 0x80010014u;

// How a native block may be wrong.
struct Native {
    // The defaults are what the guest block does, so Native{} matches it and a test spells out
    // only the member it gets wrong.
    int32_t add = 1;
    uint32_t load_off = 0;
    uint32_t store_off = 4;
    bool delay_store = true;
};

class BlockLockstep : public LockstepTest {
protected:
    void SetUp() override {
        LockstepTest::SetUp();
        // The branch at 0x8001000C with offset 1 lands on 0x80010014, which is kNextLeader, so the
        // replay ends at the leader that run_native reports.
        place(kCode, {lw(t0, 0, a0), addiu(t0, t0, 1), i(0x2B, a0, t0, 4), beq(zero, zero, 1), i(0x2B, a0, t0, 8),
                      nop});
        ls_set_window(100, 100);
    }
    // One native block run between two leaders.
    void run_native(const Native &n) {
        // The first leader opens the recording and the second closes it and starts the replay, so
        // all native accesses must fall between the two calls. They carry the pc of the guest
        // instruction they stand for: +0 the load, +8 the store, +16 the delay slot.
        ls_at_leader(kCode, &cpu);
        uint32_t t = native_lw(kCode, kData + n.load_off) + uint32_t(n.add);
        native_sw(kCode + 8, kData + n.store_off, t);
        if (n.delay_store) native_sw(kCode + 16, kData + 8, t);
        cpu.gpr[t0] = t;
        ls_at_leader(kNextLeader, &cpu);
    }
    static ordered_json report_json() {
        return ordered_json::parse(report(ls_get_diverge_json, 4096));
    }
};

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Each way a native block can be wrong, with what the report then says.
struct WrongBlock {
    const char *name;
    Native native;
    const char *kind;
    // pc and addr locate the replayed access; interp and compiled are the two sides that
    // disagreed, values for a write-val and addresses for the addr kinds.
    uint32_t pc, addr, interp, compiled;
};
// With 41 in memory the guest stores 42, and a native add of 2 stores 43. Only the first
// difference counts: the wrong load would also spoil the stored values, but its address is
// compared earlier. For the missing store the replay runs out of recorded accesses in the delay
// slot, and the pc reported is that of the branch, 0x8001000C, not of the slot.
const WrongBlock kWrongBlocks[] = {
    {"StoreValue", {.add = 2}, "write-val", 0x80010008u, 0x80030004u, 42, 43},
    {"StoreAddress", {.store_off = 12}, "write-addr", 0x80010008u, 0x80030004u, 0x80030004u, 0x8003000Cu},
    {"LoadAddress", {.load_off = 16}, "read-addr", 0x80010000u, 0x80030000u, 0x80030000u, 0x80030010u},
    {"MissingStore", {.delay_store = false}, "trace-exhausted", 0x8001000Cu, 0, 0, 0},
};
// GoogleTest finds this by argument lookup and prints the case name; without it the parameter
// would show up as raw bytes.
void PrintTo(const WrongBlock &c, std::ostream *os) { *os << c.name; }

class BlockLockstepWrong : public BlockLockstep, public ::testing::WithParamInterface<WrongBlock> {};

TEST_P(BlockLockstepWrong, IsReportedByKindWithBothValues) {
    const WrongBlock &c = GetParam();
    run_native(c.native);
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 1);
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(r["frame"], 100);
    EXPECT_EQ(r["block"], "0x80010000");
    EXPECT_EQ(r["pc"], hex(c.pc));
    EXPECT_EQ(r["addr"], hex(c.addr));
    EXPECT_EQ(r["interp_expected"], hex(c.interp)) << "the interpreter's side";
    EXPECT_EQ(r["compiled_actual"], hex(c.compiled)) << "the native side";
    EXPECT_EQ(r["reg"], 0);
    EXPECT_EQ(r["blocks_checked"], 1);
    // A divergence ends recording, so the leader that found it opens no new block, unlike the
    // leader after a matching block.
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    EXPECT_EQ(g_ls.replay_active, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BlockLockstepWrong, ::testing::ValuesIn(kWrongBlocks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BlockLockstep, AMatchingBlockIsCountedAndLeavesTheLiveMachineAsTheNativeCodeLeftIt) {
    // Interpreter state the replay must not disturb.
    g_interp.unsupported_seen = 1;
    g_interp.unsupported_reason = "earlier";
    // An armed load delay for register 9. The replay executes a load of its own through the same
    // interpreter, so this record has to be saved before it and put back afterwards.
    PsxLdDelayRecord pending{9, 0x77u, 0, 1};
    dirty_ram_ld_delay_restore(&pending);
    const uint64_t insns = g_interp.insns_run;

    run_native({});
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0);
    EXPECT_EQ(r["kind"], "none");
    EXPECT_EQ(r["blocks_checked"], 1);
    EXPECT_EQ(r["window"], ordered_json::parse("[100,100]"));
    EXPECT_EQ(peek(kData + 4), 42u) << "the native store landed; the replayed one did not add anything";
    EXPECT_EQ(cpu.gpr[t0], 42u);
    EXPECT_EQ(g_ls.mode, LS_MODE_RECORD) << "the next block records";
    EXPECT_EQ(g_ls.replay_active, 0);
    EXPECT_EQ(g_interp.unsupported_seen, 1u);
    EXPECT_STREQ(g_interp.unsupported_reason, "earlier");
    // The replay interprets guest instructions, yet the public count must read as if none had run.
    EXPECT_EQ(g_interp.insns_run, insns);
    PsxLdDelayRecord after{};
    dirty_ram_ld_delay_save(&after);
    EXPECT_EQ(after.rt, 9u);
    EXPECT_EQ(after.value, 0x77u);
    EXPECT_EQ(after.armed, 1u);
}

TEST_F(BlockLockstep, OnlyFramesInsideTheWindowAreChecked) {
    ls_set_window(100, 100);
    for (uint64_t frame : {99u, 100u, 101u}) {
        s_frame_count = frame;
        // The leader closing frame 100 already opens another recording; the first leader of frame
        // 101 has to drop it, or the count below would be 2.
        run_native({.add = frame == 100 ? 1 : 2}); // wrong outside the window: must go unnoticed
    }
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0);
    EXPECT_EQ(r["blocks_checked"], 1);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
}

TEST_F(BlockLockstep, RecordOnlyCountsWithoutReplaying) {
    ls_set_record_only(1);
    // This stores 46 where the guest stores 42, so found would be 1 if the replay ran.
    run_native({.add = 5});
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0);
    EXPECT_EQ(r["blocks_checked"], 1);
}

TEST_F(BlockLockstep, ADivergenceStopsFurtherChecksAndFreezesItsReport) {
    run_native({.add = 2});
    const std::string first = report(ls_get_diverge_json, 4096);
    // This error is of another kind, so any later check would change the text; comparing whole
    // reports also covers blocks_checked.
    run_native({.store_off = 12});
    EXPECT_EQ(report(ls_get_diverge_json, 4096), first);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF) << "no further block records";
}

TEST_F(BlockLockstep, NothingIsCheckedWithoutAWindowOrOutsideGameRam) {
    // Frame 100 lies outside 0..0, so this window switches checking off.
    ls_set_window(0, 0);
    run_native({.add = 2});
    EXPECT_EQ(report_json()["blocks_checked"], 0);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    ls_set_window(100, 100);
    ls_at_leader(0x80008000u, &cpu); // the first 64 KiB: kernel and scratch
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    ls_at_leader(0xBFC00100u, &cpu); // ROM
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    // The window is open and the address is in game RAM, so the observe flag alone must keep the
    // recording from starting.
    ls_set_dirty_observe(1);
    ls_at_leader(kCode, &cpu);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    ls_set_dirty_observe(0);
}

TEST_F(BlockLockstep, AnOverflowedBlockIsSkipped) {
    ls_at_leader(kCode, &cpu);
    // The bound is inclusive: this makes LS_TRACE_CAP + 1 loads, one more than the recording
    // holds.
    for (uint32_t k = 0; k <= LS_TRACE_CAP; k++) native_lw(kCode, kData);
    ls_at_leader(kNextLeader, &cpu);
    ordered_json r = report_json();
    EXPECT_EQ(r["found"], 0) << "an incomplete recording is not a divergence";
    EXPECT_EQ(r["blocks_checked"], 0);
}

TEST_F(BlockLockstep, TraceEntriesStopAtTheBufferMargin) {
    // A block with many accesses: twenty loads, then a wrong store.
    std::vector<uint32_t> code;
    for (int k = 0; k < 20; k++) code.push_back(lw(t1, 4 * k, a0));
    code.push_back(i(0x2B, a0, t1, 0x100));
    // Word 21 branches over its nop to kCode + 92, just past the 23 words, where the closing
    // leader is reported.
    code.push_back(beq(zero, zero, 1));
    code.push_back(nop);
    for (size_t k = 0; k < code.size(); k++) poke(kCode + 4 * uint32_t(k), code[k]);
    dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, uint32_t(code.size() * 4));
    for (uint32_t k = 0; k < 20; k++) poke(kData + 4 * k, 0x1000u + k);

    ls_at_leader(kCode, &cpu);
    uint32_t v = 0;
    for (uint32_t k = 0; k < 20; k++) v = native_lw(kCode + 4 * k, kData + 4 * k);
    // The last load gives 0x1013, which the guest stores; the native side stores 0x1014. The trace
    // lists the native accesses, so its last entry shows 0x1014.
    native_sw(kCode + 80, kData + 0x100, v + 1);
    ls_at_leader(kCode + 4 * uint32_t(code.size()), &cpu);

    const std::string whole = report(ls_get_diverge_json, 4096);
    const ordered_json full = ordered_json::parse(whole);
    ASSERT_EQ(full["kind"], "write-val");
    ASSERT_EQ(full["trace"].size(), 21u);
    EXPECT_EQ(full["trace"][0], "R4:80030000=00001000");
    EXPECT_EQ(full["trace"][20], "W4:80030100=00001014");
    // One past the index of the wrong entry, 20: the replay had already consumed it when the
    // values were compared.
    EXPECT_EQ(full["div_idx"], 21);

    const size_t head = whole.find("\"trace\":[") + 9;
    // The smallest size holds the opening, the closing "]}" and the terminating zero. The largest
    // exceeds the full text by more than the 48 passed to the check, so the sweep covers both cut
    // and complete reports.
    for (size_t size = head + 3; size <= whole.size() + 60; size++) {
        SCOPED_TRACE(size);
        const std::string text = report(ls_get_diverge_json, int(size));
        expect_margin_cut(text, full, "trace", size, 48);
    }
    // Too small for the report's opening: nothing rather than half a report.
    EXPECT_EQ(report(ls_get_diverge_json, int(head + 2)), "");
    EXPECT_EQ(report(ls_get_diverge_json, 1), "");
    char none = 'x';
    // With size 0 there is no room even for a terminator, so the byte must stay untouched.
    EXPECT_EQ(ls_get_diverge_json(&none, 0), 0);
    EXPECT_EQ(none, 'x');
}

TEST_F(BlockLockstep, TheReportKeysComeInTheirOrder) {
    // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
    // and hide a change of order. No block has run here, so the empty report must carry every key
    // too.
    EXPECT_EQ(keys_of(report_json()), (std::vector<std::string>{"found", "kind", "frame", "block", "pc", "addr", "interp_expected",
                                              "compiled_actual", "reg", "blocks_checked", "window", "div_idx",
                                              "trace"}));
}

} // namespace
