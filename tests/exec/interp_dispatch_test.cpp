// The dirty-RAM dispatch: which PCs it takes, how runs end (return, clean
// page, guard, unsupported), the recursion guard and its statistics.
#include "interp_fixture.h"

#include "exec/dirty_ram_interp_diag.h"
#include "exec/interp_spans.h"
#include "exec/psx_bios_backend.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

class InterpDispatch : public InterpTest {};

TEST_F(InterpDispatch, CleanTextPageHoldingNoCodeIsRefused) {
    g_text_image_lo = 0x20000u;
    g_overlay_region_floor = 0x100000u;
    poke(0x80030000u, 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0), 0);
    // Below the text it is interpretable without being marked.
    place(0x80018000u, {jr(ra), nop});
    cpu.gpr[ra] = 0x80018100u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80018000u, 0x80018100u), 1);
    EXPECT_EQ(cpu.pc, 0x80018100u);
}

TEST_F(InterpDispatch, RoutineReturningToTheCallersReturnPcEndsTheRun) {
    place(0x80020000u, {addiu(v0, zero, 3), jr(ra), addiu(v0, v0, 4)});
    cpu.gpr[ra] = 0x80020800u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0x80020800u), 1);
    EXPECT_EQ(cpu.pc, 0x80020800u);
    EXPECT_EQ(cpu.gpr[v0], 7u);
    // Falling through onto the return PC ends it as well.
    place(0x80021000u, {addiu(v0, zero, 9)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80021000u, 0x80021004u), 1);
    EXPECT_EQ(cpu.pc, 0x80021004u);
}

TEST_F(InterpDispatch, JumpToACleanPageLeavesTheTargetForNativeCode) {
    g_text_image_lo = 0x40000u;
    g_overlay_region_floor = 0x100000u;
    place(0x80020000u, {jump(0x80050000u), nop});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80050000u);
}

TEST_F(InterpDispatch, EndlessLoopYieldsAfterOneMillionInstructions) {
    // Two counted instructions per pass (the delay slot is not counted).
    place(0x80020000u, {addiu(t0, t0, 1), bne(t0, t1, -2), nop, jr(ra), nop});
    cpu.gpr[t1] = 750000u;
    cpu.gpr[ra] = 0x80020400u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0x80020400u), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, 1u);
    EXPECT_EQ(cpu.gpr[t0], 500000u);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    ASSERT_NE(dirty_ram_pc_stat(0x20000u), nullptr);
    EXPECT_EQ(dirty_ram_pc_stat(0x20000u)->insns, 1000000u);
    // The dispatch loop resumes there and the loop finishes.
    EXPECT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, 0x80020400u), 1);
    EXPECT_EQ(cpu.gpr[t0], 750000u);
    EXPECT_EQ(cpu.pc, 0x80020400u);
    EXPECT_EQ(dirty_ram_pc_stat(0x20000u)->dispatches, 2u);
}

TEST_F(InterpDispatch, UnsupportedInstructionFirstIsNotRunLaterEndsTheRun) {
    place(0x80020000u, {0x13u << 26});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0), 0);
    place(0x80021000u, {addiu(v0, zero, 1), 0x13u << 26});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80021000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, 0x80021004u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 1u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 1u);
    EXPECT_EQ(g_pczero_latched, 1u);
    EXPECT_EQ(g_pczero_addr, 0x80021000u);
}

TEST_F(InterpDispatch, DispatchesAreRecordedPerSegment) {
    place(0x80020000u, {jr(ra), nop});
    cpu.gpr[ra] = 0x80020100u;
    dirty_ram_dispatch(&cpu, 0x80020000u, 0x80020100u);
    dirty_ram_dispatch(&cpu, 0xA0020000u, 0x80020100u);
    const uint32_t p = 0x20000u, w = p >> 7, bit = 1u << ((p >> 2) & 31u);
    EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[w] & bit);
    EXPECT_FALSE(g_dirty_ram_dispatch_seg_bitmap[0][w] & bit);
    EXPECT_TRUE(g_dirty_ram_dispatch_seg_bitmap[1][w] & bit);
    EXPECT_TRUE(g_dirty_ram_dispatch_seg_bitmap[2][w] & bit);
    EXPECT_EQ(dirty_ram_pc_stat(p)->dispatches, 2u);
    EXPECT_EQ(dirty_ram_pc_stat(p)->entry_ra, 0x80020100u);
}

TEST_F(InterpDispatch, ExceptionSentinelEndsTheRunOutsideAHandler) {
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty, 1u);
    EXPECT_EQ(g_sentinel_reach_traps, 1u);
}

// How a run continues after a taken transfer or a fall-through, with the
// interrupt checks it makes on the way: one per taken transfer, and one
// when it ends on the return PC or at a clean page.
struct ChainCase {
    const char *name;
    uint32_t entry;
    uint32_t end_pc;
    uint32_t v0;
    uint64_t checks;
    bool in_span = false;
};

void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

class InterpChain : public InterpTest, public ::testing::WithParamInterface<ChainCase> {};

constexpr uint32_t kChainRet = 0x80022000u;

TEST_P(InterpChain, TransfersChainOnlyWithinInterpretableRamAboveTheFirst64KiB) {
    const ChainCase c = GetParam();
    g_text_image_lo = 0x40000u;
    g_overlay_region_floor = 0x100000u;
    // Across two dirty pages and back, to the return PC.
    place(0x80020000u, {addiu(v0, v0, 1), jump(0x80021000u), nop});
    place(0x80021000u, {addiu(v0, v0, 2), jump(0x80020010u), nop});
    place(0x80020010u, {addiu(v0, v0, 4), jr(ra), nop});
    // The first 64 KiB of RAM: interpreted, never chained.
    place(0x8000F000u, {addiu(v0, v0, 1), jump(0x8000F010u), nop});
    place(0x8000F010u, {addiu(v0, v0, 2), jr(ra), nop});
    place(0x80023000u, {addiu(v0, v0, 1), jump(0x8000F010u), nop});
    // Falling through onto the next page, then a jump within it.
    place(0x80024FF8u, {addiu(v0, v0, 1), addiu(v0, v0, 2), jump(0x80025010u), nop});
    place(0x80025010u, {addiu(v0, v0, 4), jr(ra), nop});
    // A clean page ends the run at the jump.
    place(0x80026000u, {addiu(v0, v0, 1), jump(0x80050000u), nop});
    // The return PC inside a straight line ends it there.
    place(0x80027000u, {addiu(v0, v0, 1), addiu(v0, v0, 2), addiu(v0, v0, 4), jr(ra), nop});
    // A render-pass span never chains, even within its page.
    place(0x80028000u, {addiu(v0, v0, 1), jump(0x80028010u), nop});
    place(0x80028010u, {addiu(v0, v0, 2), jr(ra), nop});
    if (c.in_span) dirty_ram_span_set(0x28000u, 0x28100u);
    cpu.gpr[v0] = 0;
    cpu.gpr[ra] = kChainRet;
    const uint32_t ret = c.entry == 0x80027000u ? 0x80027008u : kChainRet;
    dirty_ram_irq_ambient_resync_after_restore(); // no entry poll, no exit pump
    const uint64_t checks = g_dirty_pump_count;
    const int took = dirty_ram_dispatch(&cpu, c.entry, ret);
    dirty_ram_span_set(0, 0);
    ASSERT_EQ(took, 1);
    EXPECT_EQ(cpu.pc, c.end_pc);
    EXPECT_EQ(cpu.gpr[v0], c.v0);
    EXPECT_EQ(g_dirty_pump_count - checks, c.checks);
}

INSTANTIATE_TEST_SUITE_P(Runs, InterpChain,
                         ::testing::Values(ChainCase{"across_dirty_pages", 0x80020000u, kChainRet, 7, 3},
                                           ChainCase{"low_ram_jump_leaves", 0x8000F000u, 0x8000F010u, 1, 1},
                                           ChainCase{"jump_into_low_ram_leaves", 0x80023000u, 0x8000F010u, 1, 1},
                                           ChainCase{"fall_onto_next_page", 0x80024FF8u, kChainRet, 7, 2},
                                           ChainCase{"jump_to_clean_page", 0x80026000u, 0x80050000u, 1, 1},
                                           ChainCase{"return_pc_mid_line", 0x80027000u, 0x80027008u, 3, 1},
                                           ChainCase{"span_never_chains", 0x80028000u, 0x80028010u, 1, 1, true}),
                         [](const ::testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

struct GuardCase {
    const char *limit;
    int32_t depth;
    bool trips;
};

void PrintTo(const GuardCase &c, std::ostream *os) {
    *os << "limit " << (c.limit ? c.limit : "unset") << ", depth " << c.depth;
}

// The guard trips once per process, so each case is its own test.
class InterpRecursionGuard : public InterpTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(InterpRecursionGuard, TripsAboveTheLimitNeverBelowThirtyTwo) {
    const GuardCase c = GetParam();
    ScopedEnv env("PSX_RECURSION_LIMIT", c.limit);
    place(0x80020000u, {jr(ra), nop});
    auto stop = catch_fatal([&] {
        g_psx_dispatch_depth = c.depth;
        dirty_ram_dispatch(&cpu, 0x80020000u, 0);
    });
    g_psx_dispatch_depth = 0;
    ASSERT_EQ(stop.has_value(), c.trips);
    if (stop) {
        EXPECT_NE(stop->message.find("dispatch recursion guard tripped"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, InterpRecursionGuard,
                         ::testing::Values(GuardCase{nullptr, 256, false}, GuardCase{nullptr, 257, true},
                                           GuardCase{"8", 32, false}, GuardCase{"8", 33, true},
                                           GuardCase{"100", 101, true}),
                         [](const ::testing::TestParamInfo<GuardCase> &info) {
                             return std::string("limit_") + (info.param.limit ? info.param.limit : "unset") +
                                    "_depth_" + std::to_string(info.param.depth);
                         });

} // namespace
