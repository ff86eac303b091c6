// Interpreted spans (render-pass re-execution of a code range) and precise
// slices.
#include "interp_fixture.h"

#include "core/psx_cycles.h"
#include "exec/interp_spans.h"
#include "exec/psx_scheduler.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

// Runs hand-encoded guest code through dirty_ram_run_span and psx_slice_block_impl and checks the
// return value, the registers and the failure or exit record left behind. The span tests place
// code, run a half-open address range under an instruction budget, then use the two helpers here
// to read the last failure and to confirm that no range stays registered. The slice tests set the
// environment switch first, because it is read by psx_precise_slice_init_from_env and not by the
// block call.
class InterpSpans : public InterpTest {
protected:
    PsxSpanFailure failure() {
        PsxSpanFailure f{};
        dirty_ram_span_last_failure(&f);
        return f;
    }
    void expect_no_span() {
        // Both start at 1 so that a getter which writes nothing cannot pass for a cleared span.
        uint32_t lo = 1, hi = 1;
        dirty_ram_span_get(&lo, &hi);
        EXPECT_EQ(lo, 0u);
        EXPECT_EQ(hi, 0u);
    }
};

TEST_F(InterpSpans, BadBoundsFailWithoutRunning) {
    struct Case {
        uint32_t start, end;
    };
    // In order: an empty range, an end before its start, an unaligned end, an unaligned start, and
    // bounds in two different address segments (KSEG0 and KSEG1).
    const Case cases[] = {{0x80020008u, 0x80020008u}, {0x80020010u, 0x80020000u}, {0x80020000u, 0x80020006u},
                          {0x80020002u, 0x80020010u}, {0x80020000u, 0xA0020010u}};
    // Every word adds one to v0, so v0 still being 0 after a call proves that no instruction ran.
    place(0x80020000u, {addiu(v0, v0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        cpu.gpr[v0] = 0;
        EXPECT_EQ(dirty_ram_run_span(&cpu, c.start, c.end, 100), 0);
        EXPECT_EQ(failure().code, uint32_t(PSX_SPAN_BAD_ARGS));
        EXPECT_EQ(failure().pc, c.start);
        EXPECT_EQ(cpu.gpr[v0], 0u);
        expect_no_span();
    }
    EXPECT_EQ(dirty_ram_run_span(nullptr, 0x80020000u, 0x80020010u, 100), 0);
}

TEST_F(InterpSpans, RunsTheRangeUntilControlReachesItsEnd) {
    // v0 goes 1, then 3 in the delay slot of the branch; the branch at 0x80020004 lands on
    // 0x80020010, skipping the 64, and the last word makes it 7.
    place(0x80020000u, {addiu(v0, zero, 1), beq(zero, zero, 2), addiu(v0, v0, 2), addiu(v0, v0, 64),
                        addiu(v0, v0, 4)});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80020000u, 0x80020014u, 100), 1);
    EXPECT_EQ(cpu.gpr[v0], 7u);
    EXPECT_EQ(cpu.pc, 0x80020014u);
    expect_no_span();
}

TEST_F(InterpSpans, CallLeavingTheRangeContinuesAfterItsReturn) {
    place(0x80020000u, {jal(0x80040000u), nop, addiu(v0, v0, 5)});
    place(0x80040000u, {jr(ra), addiu(v0, v0, 100)});
    cpu.gpr[v0] = 0;
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80020000u, 0x8002000Cu, 100), 1);
    // The link is the address of the jal plus 8, past its delay slot, which is the word where the
    // span resumes.
    EXPECT_EQ(cpu.gpr[ra], 0x80020008u);
    EXPECT_EQ(cpu.gpr[v0] & 0xFFu, 5u) << "execution went on after the call inside the span";
}

TEST_F(InterpSpans, JumpOutOfTheRangeFailsNamingTheWordBeforeTheReturnAddress) {
    place(0x80020000u, {jump(0x80040000u), nop, nop});
    // r31 - 8 is then 0x80020000, the J itself, and the detail checked below is its primary
    // opcode, 2.
    cpu.gpr[ra] = 0x80020008u;
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80020000u, 0x8002000Cu, 100), 0);
    const PsxSpanFailure f = failure();
    EXPECT_EQ(f.code, uint32_t(PSX_SPAN_LEFT));
    EXPECT_EQ(f.detail, 2u) << "J at r31 - 8";
    EXPECT_EQ(f.pc, 0x80040000u);
    expect_no_span();
}

TEST_F(InterpSpans, EndlessLoopFailsOnItsInstructionBudget) {
    // Offset -1 counts from the delay slot, so the branch targets itself and control never reaches
    // the end at 0x80020008.
    place(0x80020000u, {beq(zero, zero, -1), nop, nop});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80020000u, 0x80020008u, 1000), 0);
    const PsxSpanFailure f = failure();
    EXPECT_EQ(f.code, uint32_t(PSX_SPAN_BUDGET));
    EXPECT_GT(f.insns, 1000u);
    EXPECT_LE(f.insns, 1002u) << "each pass is one branch and its delay slot";
    expect_no_span();
}

TEST(InterpPreciseSlice, OnlyTheValueOneTurnsSlicesOn) {
    for (const char *v : {"true", "yes", "0", ""}) {
        ScopedEnv env("PSX_PRECISE_SLICE", v);
        EXPECT_STREQ(psx_precise_slice_init_from_env(), v);
        EXPECT_EQ(psx_precise_slice_enabled(), 0u) << v;
    }
    ScopedEnv env("PSX_PRECISE_SLICE", "1");
    psx_precise_slice_init_from_env();
    EXPECT_EQ(psx_precise_slice_enabled(), 1u);
}

TEST_F(InterpSpans, ForcedSliceRunsTheBlockToItsFirstTransfer) {
    ScopedEnv env("PSX_PRECISE_SLICE", "1");
    psx_precise_slice_init_from_env();
    place(0x80020000u, {addiu(v0, zero, 1), addiu(v0, v0, 1), jr(ra), addiu(v0, v0, 1)});
    cpu.gpr[ra] = 0x80030000u;
    // The next event is 1000 cycles away: a window of 10 falls short of it, one of 2000 reaches
    // it.
    g_psx_clock.next_service_cycle = psx_get_cycle_count() + 1000u;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80020000u, 10, 0), 0) << "nothing due, not forced, event far";
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80020000u, 2000, 0), 1) << "the window reaches the next event";
    cpu.gpr[v0] = 0;
    // A window of 0 reaches no event, so only the last argument, the force flag, makes this block
    // run.
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80020000u, 0, 1), 1);
    EXPECT_EQ(cpu.gpr[v0], 3u);
    EXPECT_EQ(cpu.pc, 0x80030000u);
    EXPECT_EQ(psx_slice_stats()->exit_reason, uint32_t(PSX_SLICE_BLOCK_END));
    // Four instructions ran but only three iterations count, since jr takes its delay slot along.
    EXPECT_EQ(psx_slice_stats()->exit_iter, 3u);
    EXPECT_EQ(g_psx_exec.precise_mode, 0u);
    // The end-of-run line reads the same exit through the scheduler.
    PsxSliceDiag d;
    psx_scheduler_slice_diag(&d);
    // The two calls that returned 1 count; the refused one does not.
    EXPECT_EQ(d.slice_fired, 2u);
    EXPECT_EQ(d.exit_pc, 0x80030000u);
    EXPECT_EQ(d.reason, uint32_t(PSX_SLICE_BLOCK_END));
    EXPECT_EQ(d.iter, 3u);
    EXPECT_EQ(d.dispatchable, 1u);
    EXPECT_EQ(d.dirty_insns, g_interp.insns_run);
}

} // namespace
