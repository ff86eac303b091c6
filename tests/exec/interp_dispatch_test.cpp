// The dirty-RAM dispatch: which PCs it takes, how runs end (return, clean
// page, guard, unsupported), the recursion guard and its statistics.
#include "interp_fixture.h"

#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/interp_spans.h"
#include "exec/psx_bios_backend.h"
#include "overlay/overlay_loader.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

class InterpDispatch : public InterpTest {};

TEST_F(InterpDispatch, CleanTextPageHoldingNoCodeIsRefused) {
    g_dirty_ram.text_image_lo = 0x20000u;
    g_dirty_ram.overlay_region_floor = 0x100000u;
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
    g_dirty_ram.text_image_lo = 0x40000u;
    g_dirty_ram.overlay_region_floor = 0x100000u;
    place(0x80020000u, {jump(0x80050000u), nop});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80050000u);
}

// The per-PC statistics live for the whole process: the tests read what
// their own dispatches added.
uint64_t dispatches_at(uint32_t phys) {
    const PsxDirtyPcStat *s = dirty_ram_pc_stat(phys);
    return s ? s->dispatches : 0u;
}
uint64_t insns_at(uint32_t phys) {
    const PsxDirtyPcStat *s = dirty_ram_pc_stat(phys);
    return s ? s->insns : 0u;
}

TEST_F(InterpDispatch, EndlessLoopYieldsAfterOneMillionInstructions) {
    // Two counted instructions per pass (the delay slot is not counted).
    const uint64_t dispatches0 = dispatches_at(0x20000u), insns0 = insns_at(0x20000u);
    const auto yields0 = dirty_ram_diag()->guard_yields;
    place(0x80020000u, {addiu(t0, t0, 1), bne(t0, t1, -2), nop, jr(ra), nop});
    cpu.gpr[t1] = 750000u;
    cpu.gpr[ra] = 0x80020400u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0x80020400u), 1);
    EXPECT_EQ(dirty_ram_diag()->guard_yields - yields0, 1u);
    EXPECT_EQ(cpu.gpr[t0], 500000u);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_STREQ(dirty_ram_diag()->last_unsupported_reason, "instruction guard");
    ASSERT_NE(dirty_ram_pc_stat(0x20000u), nullptr);
    EXPECT_EQ(dirty_ram_pc_stat(0x20000u)->insns - insns0, 1000000u);
    // The dispatch loop resumes there and the loop finishes.
    EXPECT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, 0x80020400u), 1);
    EXPECT_EQ(cpu.gpr[t0], 750000u);
    EXPECT_EQ(cpu.pc, 0x80020400u);
    EXPECT_EQ(dirty_ram_pc_stat(0x20000u)->dispatches - dispatches0, 2u);
}

TEST_F(InterpDispatch, UnsupportedInstructionFirstIsNotRunLaterEndsTheRun) {
    place(0x80020000u, {0x13u << 26});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80020000u, 0), 0);
    place(0x80021000u, {addiu(v0, zero, 1), 0x13u << 26});
    // The mid-block count and the first-seen latch are process-wide.
    const uint32_t midblock0 = dirty_ram_diag()->unsupported_midblock;
    dirty_ram_diag()->pczero_latched = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80021000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    EXPECT_STREQ(dirty_ram_diag()->last_unsupported_reason, "primary opcode");
    EXPECT_EQ(dirty_ram_diag()->last_unsupported_pc, 0x80021004u);
    EXPECT_EQ(dirty_ram_diag()->last_unsupported_insns, 1u);
    EXPECT_EQ(dirty_ram_diag()->unsupported_midblock - midblock0, 1u);
    EXPECT_EQ(dirty_ram_diag()->pczero_latched, 1u);
    EXPECT_EQ(dirty_ram_diag()->pczero_addr, 0x80021000u);
}

TEST_F(InterpDispatch, DispatchesAreRecordedPerSegment) {
    const uint64_t dispatches0 = dispatches_at(0x20000u);
    place(0x80020000u, {jr(ra), nop});
    cpu.gpr[ra] = 0x80020100u;
    dirty_ram_dispatch(&cpu, 0x80020000u, 0x80020100u);
    dirty_ram_dispatch(&cpu, 0xA0020000u, 0x80020100u);
    const uint32_t p = 0x20000u, w = p >> 7, bit = 1u << ((p >> 2) & 31u);
    EXPECT_TRUE(g_interp.dispatch_pc_bitmap[w] & bit);
    EXPECT_FALSE(g_interp.dispatch_seg_bitmap[0][w] & bit);
    EXPECT_TRUE(g_interp.dispatch_seg_bitmap[1][w] & bit);
    EXPECT_TRUE(g_interp.dispatch_seg_bitmap[2][w] & bit);
    EXPECT_EQ(dirty_ram_pc_stat(p)->dispatches - dispatches0, 2u);
    EXPECT_EQ(dirty_ram_pc_stat(p)->entry_ra, 0x80020100u);
}

TEST_F(InterpDispatch, ExceptionSentinelEndsTheRunOutsideAHandler) {
    const auto dirty0 = dirty_ram_diag()->sentinel_reach_dirty, traps0 = dirty_ram_diag()->sentinel_reach_traps;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(dirty_ram_diag()->sentinel_reach_dirty - dirty0, 1u);
    EXPECT_EQ(dirty_ram_diag()->sentinel_reach_traps - traps0, 1u);
}

// Blocks that go on to one another by themselves must leave what the
// dispatch loop's own tail leaves at every transfer: registers, cycles,
// the interrupt checks (quiet ones, the periodic poll and device
// deadlines among 18000 transfers), the guard and the return PC. A live
// overlay candidate, declining every target here, sends each transfer
// through that tail: the reference.
TEST_F(InterpDispatch, ChainedBlocksLeaveWhatTheLoopsTailLeavesAtEveryTransfer) {
    constexpr uint32_t kLoop = 0x80020000u, kRet = 0x80022000u;
    struct Case {
        const char *name;
        uint32_t count; // passes of the loop
        uint32_t ret; // the return PC of the run
    };
    const Case cases[] = {
        {"long loop over two blocks", 9000u, kRet},
        {"return PC a jump's target", 50u, kLoop + 0x14u},
        {"return PC inside the next block", 50u, kLoop + 0x18u},
        {"loop reaching the guard", 400000u, kRet},
    };
    struct Outcome {
        uint32_t gpr[32], pc;
        uint64_t cycles, pumps, insns, max_gap, yields, last_check;
        int32_t quiet;
    };
    const auto run = [&](const Case &k, bool tail_only) {
        std::string err;
        const std::string bios = tmp.file("bios.bin").string();
        EXPECT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        cpu.cop0[PSX_COP0_STATUS] = 0;
        dirty_ram_ld_delay_discard();
        g_dirty_ram.text_image_lo = 0x40000u;
        g_dirty_ram.overlay_region_floor = 0x100000u;
        // Two blocks a pass: a jump within the page, then the back branch.
        place(kLoop, {addiu(v0, v0, 3), jump(kLoop + 0x14u), addiu(t0, t0, 1), nop, nop, addiu(t1, t1, -1),
                      bne(t1, zero, -7), addu(a0, a0, v0), jr(ra), nop});
        cpu.gpr[ra] = kRet;
        // A short pass first, so the measured run finds its blocks decoded
        // and marked.
        cpu.gpr[t1] = 2;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kLoop, kRet), 1);
        std::memset(cpu.gpr + 1, 0, sizeof cpu.gpr - 4);
        cpu.gpr[t1] = k.count;
        cpu.gpr[ra] = kRet;
        g_overlay_candidate_live = tail_only ? 1u : 0u;
        g_psx_exc.irq_quiet_checks = 0;
        g_interp.pump_max_gap_insns = 0;
        dirty_ram_irq_ambient_resync_after_restore();
        psx_cyc_batch_flush();
        Outcome o{};
        const uint64_t cycles = psx_get_cycle_count(), pumps = g_interp.pump_count, insns = g_interp.insns_run,
                       yields = dirty_ram_diag()->guard_yields;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kLoop, k.ret), 1);
        g_overlay_candidate_live = 0;
        psx_cyc_batch_flush();
        std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
        o.pc = cpu.pc;
        o.cycles = psx_get_cycle_count() - cycles;
        o.pumps = g_interp.pump_count - pumps;
        o.insns = g_interp.insns_run - insns;
        o.yields = dirty_ram_diag()->guard_yields - yields;
        o.max_gap = g_interp.pump_max_gap_insns;
        o.last_check = g_psx_exc.last_irq_check_cycle;
        o.quiet = g_psx_exc.irq_quiet_checks;
        return o;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome a = run(k, true), b = run(k, false);
        for (int r = 0; r < 32; r++) EXPECT_EQ(a.gpr[r], b.gpr[r]) << "r" << r;
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.pumps, b.pumps);
        EXPECT_EQ(a.insns, b.insns);
        EXPECT_EQ(a.max_gap, b.max_gap);
        EXPECT_EQ(a.yields, b.yields);
        EXPECT_EQ(a.last_check, b.last_check);
        EXPECT_EQ(a.quiet, b.quiet);
    }
    // What each run must have done, by the program's own count.
    const Outcome loop = run(cases[0], false);
    EXPECT_EQ(loop.pc, kRet);
    EXPECT_EQ(loop.gpr[t0], 9000u);
    EXPECT_EQ(loop.insns, 9000u * 6u + 2u);
    EXPECT_GT(loop.quiet, 16384); // the periodic poll came due on the way
    const Outcome cut = run(cases[1], false);
    EXPECT_EQ(cut.pc, kLoop + 0x14u);
    EXPECT_EQ(cut.gpr[t1], 50u);
    const Outcome inside = run(cases[2], false);
    EXPECT_EQ(inside.pc, kLoop + 0x18u);
    EXPECT_EQ(inside.gpr[t1], 49u);
    const Outcome guard = run(cases[3], false);
    EXPECT_EQ(guard.yields, 1u);
    EXPECT_EQ(guard.gpr[t0], 250000u); // four instructions outside delay slots a pass
    EXPECT_EQ(guard.pc, kLoop);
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
    g_dirty_ram.text_image_lo = 0x40000u;
    g_dirty_ram.overlay_region_floor = 0x100000u;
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
    const uint64_t checks = g_interp.pump_count;
    const int took = dirty_ram_dispatch(&cpu, c.entry, ret);
    dirty_ram_span_set(0, 0);
    ASSERT_EQ(took, 1);
    EXPECT_EQ(cpu.pc, c.end_pc);
    EXPECT_EQ(cpu.gpr[v0], c.v0);
    EXPECT_EQ(g_interp.pump_count - checks, c.checks);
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

// The guard trips once a boot (the fixture boots), each case in its own test.
class InterpRecursionGuard : public InterpTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(InterpRecursionGuard, TripsAboveTheLimitNeverBelowThirtyTwo) {
    const GuardCase c = GetParam();
    ScopedEnv env("PSX_RECURSION_LIMIT", c.limit);
    place(0x80020000u, {jr(ra), nop});
    auto stop = catch_fatal([&] {
        g_psx_exec.dispatch_depth = c.depth;
        dirty_ram_dispatch(&cpu, 0x80020000u, 0);
    });
    g_psx_exec.dispatch_depth = 0;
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
