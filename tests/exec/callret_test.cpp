// The call/return watch: calls the interpreter makes by JALR from sites in
// the armed window are recorded with the registers around them and how the
// call handling resolved them.
#include "interp_fixture.h"

#include "diag/debug_server.h"
#include "exec/exec_diag.h"
#include "exec/interp_spans.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

// Chooses the state fake_native leaves behind: stack and PC untouched, stack lowered by 16, or a
// nonzero PC that is not the return address.
enum class Callee { Keeps, MovesStack, LeavesPc };
Callee s_callee;

// Serves as the func_override_hook, where a nonzero result means the call was handled. It adds 3
// to static_hits so that a record's dstatic, the growth of that counter across the call, has a
// known value.
int fake_native(CPUState *c, uint32_t) {
    c->gpr[v0] = 0x55u;
    g_psx_dispatch.static_hits += 3; // what the callee's own dispatches would count
    if (s_callee == Callee::MovesStack) c->gpr[sp] -= 16;
    if (s_callee == Callee::LeavesPc) c->pc = 0x80070000u;
    return 1;
}

constexpr uint32_t kSite = 0x80020000u;
constexpr uint32_t kS0 = 16, kS3 = 19, kT9 = 25;

inline uint32_t jalr(uint32_t rs) { return r(0x09, rs, 0, ra); }

class CallRet : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        cpu.gpr[sp] = 0x801FFF00u;
        cpu.gpr[kS0] = 0x50505050u;
        cpu.gpr[kS3] = 0x53535353u;
        s_frame_count = 321;
        place(0x80040000u, {jr(ra), nop});
        exec_diag_reset();
        // Armed after exec_diag_reset so that the reset cannot undo it. The window is half-open:
        // kSite is inside, kSite + 0x100 is not.
        callret_watch()->lo = kSite;
        callret_watch()->hi = kSite + 0x100u;
    }
    void TearDown() override {
        exec_diag_reset();
        // The hook, the bail flag and precise mode are globals that outlive the fixture, so they
        // are put back for the next test.
        g_psx_dispatch.func_override_hook = nullptr;
        g_psx_exec.call_bail = 0;
        g_psx_exec.precise_mode = 0;
    }
    // Interprets a JALR through t9 to target at site.
    void call(uint32_t site, uint32_t target) {
        // The instruction goes into memory and is also passed in as the fetched word; both must
        // agree. The nop fills the delay slot.
        place(site, {jalr(kT9), nop});
        cpu.gpr[kT9] = target;
        uint32_t next = 0;
        exec_one_fetched(&cpu, site, jalr(kT9), &next);
    }
    // Valid once a call has been recorded. seq counts calls since the reset, so the newest is at
    // (seq - 1) modulo the ring size: with 64 slots, seq 65 gives slot 0.
    const PsxCallRetRecord &last() const {
        const PsxCallRetWatch &w = *callret_watch();
        return w.ring[(w.seq - 1) % PSX_CALLRET_RING];
    }
};

TEST_F(CallRet, EachResolutionOfAWatchedCallIsRecordedWithItsPath) {
    struct Case {
        const char *name;
        bool override_hook;
        Callee callee;
        bool precise;
        uint32_t target;
        uint32_t path;
    };
    const Case cases[] = {
        {"a native callee keeping the contract", true, Callee::Keeps, false, 0x80040000u, PSX_CALLRET_OVERRIDE},
        {"a native callee moving the stack", true, Callee::MovesStack, false, 0x80040000u, PSX_CALLRET_OVERRIDE},
        {"a native callee sending control elsewhere", true, Callee::LeavesPc, false, 0x80040000u,
         PSX_CALLRET_OVERRIDE},
        {"an interpretable callee", false, Callee::Keeps, false, 0x80040000u, PSX_CALLRET_INTERPRETED},
        {"a callee below the first 64 KiB, through the dispatch loop", false, Callee::Keeps, false, 0x80008000u,
         PSX_NL_RETURNED},
        {"precise mode", false, Callee::Keeps, true, 0x80040000u, PSX_CALLRET_TO_DISPATCHER},
    };
    // The watch is not reset between cases, so each case must raise seq by exactly one.
    uint64_t seq = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_psx_dispatch.func_override_hook = c.override_hook ? fake_native : nullptr;
        s_callee = c.callee;
        g_psx_exec.precise_mode = c.precise ? 1u : 0u;
        // The bail, stack and v0 are set afresh because the case before may have changed them.
        g_psx_exec.call_bail = 0;
        cpu.gpr[sp] = 0x801FFF00u;
        cpu.gpr[v0] = 0;
        call(kSite + 8, c.target);
        ASSERT_EQ(callret_watch()->seq, ++seq);
        const PsxCallRetRecord &r = last();
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.f, 321u);
        EXPECT_EQ(r.pc, kSite + 8);
        EXPECT_EQ(r.tgt, c.target);
        EXPECT_EQ(r.sp_b, 0x801FFF00u);
        // The JALR sits at kSite + 8 and links past its delay slot, hence kSite + 16.
        EXPECT_EQ(r.ra_b, kSite + 16) << "the link is written before the call";
        EXPECT_EQ(r.s0_b, 0x50505050u);
        EXPECT_EQ(r.s3_b, 0x53535353u);
        // Callees end in different states, so the after-values are compared with the live CPU, not
        // with constants.
        EXPECT_EQ(r.pc_a, cpu.pc);
        EXPECT_EQ(r.sp_a, cpu.gpr[sp]);
        EXPECT_EQ(r.v0_a, cpu.gpr[v0]);
        EXPECT_EQ(r.bail, g_psx_exec.call_bail);
        EXPECT_EQ(r.dstatic, c.override_hook ? 3u : 0u);
    }
}

TEST_F(CallRet, OnlyJalrCallsFromSitesInsideAnArmedWindowAreRecorded) {
    g_psx_dispatch.func_override_hook = fake_native;
    s_callee = Callee::Keeps;
    call(kSite + 0x100u, 0x80040000u); // the window's end is outside
    call(kSite - 8, 0x80040000u);
    // A JAL inside the window goes unrecorded, so the kind of call matters as well as its site.
    place(kSite, {jal(0x80040000u), nop});
    uint32_t next = 0;
    exec_one_fetched(&cpu, kSite, jal(0x80040000u), &next);
    EXPECT_EQ(callret_watch()->seq, 0u);
    // Equal bounds make an empty window, which counts as disarmed.
    callret_watch()->hi = callret_watch()->lo;
    EXPECT_EQ(callret_armed(), 0);
    call(kSite, 0x80040000u);
    EXPECT_EQ(callret_watch()->seq, 0u);
    // One byte is enough to arm the watch and cover the site at kSite.
    callret_watch()->hi = kSite + 1;
    EXPECT_EQ(callret_armed(), 1);
    call(kSite, 0x80040000u);
    EXPECT_EQ(callret_watch()->seq, 1u);
}

TEST_F(CallRet, TheRingKeepsTheNewest64Calls) {
    // Targets differ by 0x100 per call, so a slot shows which call filled it: k = 64 leaves
    // 0x80044000 in slot 0, and slot 63 still holds 0x80043F00.
    for (uint32_t k = 0; k < 65; k++) call(kSite, 0x80040000u + 0x100u * k);
    EXPECT_EQ(callret_watch()->seq, 65u);
    EXPECT_EQ(callret_watch()->ring[0].tgt, 0x80040000u + 0x100u * 64) << "the 65th call took the first slot";
    EXPECT_EQ(callret_watch()->ring[63].tgt, 0x80040000u + 0x100u * 63);
}

TEST_F(CallRet, ARecordTheRingReusedBeforeItsCallEndedIsLeftAlone) {
    const uint64_t outer = callret_call_begin(&cpu, kSite, 0x80040000u);
    ASSERT_NE(outer, 0u);
    // The outer call took slot 0, so these 64 fill slots 1 to 63 and then slot 0 again. The late
    // end of the outer call must notice that; otherwise slot 0 would show PSX_CALLRET_OVERRIDE in
    // place of 14.
    for (uint32_t k = 0; k < 64; k++) callret_call_end(callret_call_begin(&cpu, kSite, 0x80050000u), &cpu, 14);
    callret_call_end(outer, &cpu, PSX_CALLRET_OVERRIDE);
    EXPECT_EQ(callret_watch()->ring[0].tgt, 0x80050000u);
    EXPECT_EQ(callret_watch()->ring[0].path, 14u);
    EXPECT_EQ(callret_call_begin(&cpu, kSite - 4, 0x80040000u), 0u) << "an unwatched site opens nothing";
}

} // namespace
