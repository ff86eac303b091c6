// Calls made by interpreted code: a native callee (here a function
// override) that keeps the call contract lets the run go on after the
// call; one that breaks it starts a call bail; interpretable callees run in
// place; everything else goes through the dispatch loop.
#include "exec/psx_dispatch_loop.h"
#include "interp_fixture.h"

#include "exec/psx_bios_backend.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

enum class Callee { Keeps, MovesStack, LeavesPc };
Callee s_callee;
uint32_t s_override_phys;

int fake_native(CPUState *c, uint32_t phys) {
    s_override_phys = phys;
    c->gpr[v0] = 0x55u;
    if (s_callee == Callee::MovesStack) c->gpr[sp] -= 16;
    if (s_callee == Callee::LeavesPc) c->pc = 0x80070000u;
    return 1;
}

class InterpCalls : public InterpTest {
protected:
    void TearDown() override {
        g_psx_dispatch.func_override_hook = nullptr;
        g_psx_exec.call_bail = 0;
    }
};

TEST_F(InterpCalls, NativeCalleeKeepingTheContractContinuesAfterTheCall) {
    g_psx_dispatch.func_override_hook = fake_native;
    s_callee = Callee::Keeps;
    cpu.gpr[sp] = 0x801FFF00u;
    place(0x80020000u, {jal(0x80040000u), nop});
    uint32_t next = 0;
    EXPECT_EQ(exec_one_fetched(&cpu, 0x80020000u, jal(0x80040000u), &next), 0);
    EXPECT_EQ(next, 0x80020008u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[v0], 0x55u);
    EXPECT_EQ(s_override_phys, 0x00040000u);
    EXPECT_EQ(g_psx_exec.call_bail, 0u);
}

TEST_F(InterpCalls, NativeCalleeBreakingTheContractStartsABail) {
    g_psx_dispatch.func_override_hook = fake_native;
    s_callee = Callee::MovesStack;
    cpu.gpr[sp] = 0x801FFF00u;
    const uint64_t bails = g_psx_dispatch.bail_first;
    place(0x80020000u, {jal(0x80040000u), nop});
    uint32_t next = 0;
    EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, jal(0x80040000u), &next), 0);
    EXPECT_EQ(g_psx_exec.call_bail, 1u);
    EXPECT_EQ(g_psx_dispatch.bail_first, bails + 1);
    EXPECT_EQ(cpu.pc, 0x80020008u) << "the bail carries on from r31";
    // The unwinding frame with the caller's stack back ends it.
    cpu.gpr[sp] = 0x801FFF00u;
    EXPECT_EQ(psx_call_contract(&cpu, 0x80020008u, 0x801FFF00u), 0);
    EXPECT_EQ(g_psx_exec.call_bail, 0u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(InterpCalls, NativeCalleeThatSentControlElsewhereEndsTheStraightLine) {
    g_psx_dispatch.func_override_hook = fake_native;
    s_callee = Callee::LeavesPc;
    place(0x80020000u, {jal(0x80040000u), nop});
    uint32_t next = 0;
    EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, jal(0x80040000u), &next), 0);
    EXPECT_EQ(cpu.pc, 0x80070000u);
    EXPECT_EQ(g_psx_exec.call_bail, 0u);
}

TEST_F(InterpCalls, InterpretableCalleeRunsInPlaceOthersGoThroughTheDispatchLoop) {
    place(0x80020000u, {jal(0x80040000u), nop, jal(0x80041000u), nop});
    place(0x80040000u, {jr(ra), nop});
    place(0x80041000u, {0xFFFFFFFFu});
    uint32_t next = 0;
    EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, jal(0x80040000u), &next), 0);
    EXPECT_EQ(cpu.pc, 0x80040000u);
    EXPECT_EQ(cpu.gpr[ra], 0x80020008u);
    // A word that is no code is not interpreted as a callee: the dispatch
    // loop gets the call (no backend here, so it comes straight back).
    EXPECT_EQ(exec_one_fetched(&cpu, 0x80020008u, jal(0x80041000u), &next), 0);
    EXPECT_EQ(interp_nl_exit_code(), uint32_t(PSX_NL_RETURNED));
    EXPECT_EQ(next, 0x80020010u);
}

} // namespace
