// The dispatch loop over the mini image: the kernel vector trampolines,
// the key remaps of the kernel and shell windows, the links before the
// table, call return detection and bail unwinding.
#include <cstring>

#include "core/psx_icache.h"
#include "diag/debug_server.h"
#include "exec/traps.h"
#include "mini_image.h"
#include "mods/mod_runtime.h"

namespace {

using qvtest::kMiniTable;
using qvtest::kRomEnd;
using qvtest::kRomRoutine;
using qvtest::kRomStep;
using qvtest::kShellKey;
using qvtest::kShellRam;
using qvtest::MiniImageTest;
using qvtest::MiniLog;
using qvtest::ScopedEnv;

constexpr uint32_t kEnd = kRomEnd | 0xA0000000u;

class DispatchLoop : public MiniImageTest {
protected:
    void poke(uint32_t p, uint32_t w) { std::memcpy(memory_get_ram_ptr() + p, &w, 4); }
};

TEST_F(DispatchLoop, KernelTrampolinesChargeTheirFetchesAndSteps) {
    struct Case {
        const char *name;
        uint32_t pc;
        uint32_t words[4];
        const char *icache;
        uint32_t t0;
        uint32_t target_key;
        uint64_t cycles;
    };
    // With the cache on, the vector's line misses once (7 cycles at the
    // first word of a line) and each instruction steps 1 cycle; with it
    // off only the steps count.
    const Case cases[] = {
        {"addiu/jr at B0, cache on", 0xB0u, {0x240805E0u, 0x01000008u, 0, 0}, "1", 0x5E0u, 0x5E0u, 7 + 3},
        {"addiu/jr at B0, cache off", 0xB0u, {0x240805E0u, 0x01000008u, 0, 0}, "0", 0x5E0u, 0x5E0u, 3},
        {"lui/addiu/jr at A0, cache on", 0xA0u, {0x3C088000u, 0x250805C4u, 0x01000008u, 0}, "1", 0x800005C4u,
         0x5C4u, 7 + 4},
        {"lui/addiu/jr at A0, cache off", 0xA0u, {0x3C088000u, 0x250805C4u, 0x01000008u, 0}, "0", 0x800005C4u,
         0x5C4u, 4},
        {"addiu/jr at C0 through KSEG0", 0x800000C0u, {0x24080540u, 0x01000008u, 0, 0}, "0", 0x540u, 0x540u, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv icache("PSX_ICACHE", c.icache);
        psx_icache_reset();
        log = {};
        for (int k = 0; k < 4; k++) poke((c.pc & 0xFFu) + 4u * k, c.words[k]);
        cpu.gpr[31] = kEnd;
        uint64_t before = psx_get_cycle_count();
        run(c.pc);
        ASSERT_EQ(log.ran.size(), 2u);
        EXPECT_EQ(log.ran[0], c.target_key);
        EXPECT_EQ(log.entry_cyc[0] - before, c.cycles);
        EXPECT_EQ(cpu.gpr[8], c.t0);
        EXPECT_EQ(log.ran[1], kRomEnd);
    }
}

TEST_F(DispatchLoop, WordsThatAreNoTrampolineFallThroughToTheTable) {
    // jr t0 without its nop is not the stub; nothing at 0xB0 is in the
    // table, so the PC ends at the unknown-dispatch report.
    poke(0xB0u, 0x240805E0u);
    poke(0xB4u, 0x01000008u);
    poke(0xB8u, 0x24090001u);
    cpu.gpr[31] = kEnd;
    auto stop = qvtest::catch_fatal([&] { run(0xB0u); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->message.find("FAIL-FAST unknown dispatch: addr=0x000000B0"), std::string::npos);
    EXPECT_TRUE(log.ran.empty());
}

TEST_F(DispatchLoop, KeysOfTheKernelAndShellWindowsMapToTheirRoutines) {
    struct Case {
        uint32_t pc;
        uint32_t key;
        uint64_t segment_misses;
    };
    const Case cases[] = {
        {0x80030000u, kShellKey, 0},          // the shell in RAM at its home (KSEG0)
        {0x00030000u, kShellKey, 1},          // the same routine through KUSEG
        {0xBFC20000u, kShellKey, 1},          // the shell's ROM copy
        {0x80030100u, kShellKey + 0x100u, 0}, // its second routine
        {0x00000540u, 0x540u, 0},             // kernel at its home (KUSEG)
        {0x80000540u, 0x540u, 1},             // the kernel through KSEG0
        {0xBFC10040u, 0x540u, 1},             // the kernel's ROM copy runs the RAM routine
        {0xBFC00100u, kRomRoutine, 0},        // ROM code at home (KSEG1)
        {0x9FC00100u, kRomRoutine, 1},        // ROM code through KSEG0
        {0x80230000u, kShellKey, 0},          // a RAM mirror (2 MiB) folds onto the shell
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pc);
        log = {};
        g_psx_dispatch.segment_misses = 0;
        cpu.gpr[31] = kEnd;
        uint64_t hits = g_psx_dispatch.static_hits;
        run(c.pc);
        ASSERT_EQ(log.ran.size(), 2u);
        EXPECT_EQ(log.ran[0], c.key);
        EXPECT_EQ(g_psx_dispatch.segment_misses, c.segment_misses);
        EXPECT_EQ(g_psx_dispatch.static_hits - hits, 2u);
        EXPECT_EQ(cpu.pc, 0u) << "the run leaves the PC slot zero";
        EXPECT_EQ(g_psx_exec.dispatch_depth, 0);
    }
}

TEST_F(DispatchLoop, ResumeWrappersEnterTheirRoutineAtTheResumePoint) {
    run(qvtest::kRomEndResume | 0xA0000000u);
    ASSERT_EQ(log.ran.size(), 1u);
    EXPECT_EQ(log.resume[0], qvtest::kRomEndResume | 0xA0000000u);
    EXPECT_EQ(cpu.gpr[3], 0xC047u);
}

// A kernel or shell routine whose RAM bytes no longer are the image's is a
// miss: the dirty-RAM dispatch gets it, and where that cannot run it (an
// instruction no interpreter runs) the PC is reported.
TEST_F(DispatchLoop, ChangedKernelAndShellCopiesAreNotRunNatively) {
    struct Case {
        const char *name;
        uint32_t store_at; // a guest store puts an unrunnable word here
        uint32_t pc;
        const char *report;
    };
    const Case cases[] = {
        {"kernel routine changed outside its patch range", 0x544u, 0x540u, "addr=0x00000540"},
        {"shell entry routine overwritten", kShellRam, 0x80030000u, "addr=0x80030000"},
        {"shell entry overwritten deep in its body", kShellRam + 0xFCu, 0x80030000u, "addr=0x80030000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // COP3 is no R3000A instruction: an interpreter refuses it first.
        psx_write_word(c.store_at, 0x4C000000u);
        cpu.gpr[31] = kEnd;
        uint64_t hits = g_psx_dispatch.static_hits;
        auto stop = qvtest::catch_fatal([&] { run(c.pc); });
        ASSERT_TRUE(stop.has_value());
        EXPECT_NE(stop->message.find(c.report), std::string::npos) << stop->message;
        EXPECT_EQ(g_psx_dispatch.static_hits, hits);
        EXPECT_TRUE(log.ran.empty());
        SetUp();
    }
}

TEST_F(DispatchLoop, ChangesOutsideARoutineKeepItNative) {
    // A patch-range store inside the kernel routine, and a store into the
    // shell's second routine, leave the entry routines native.
    psx_write_word(0x584u, 0x12345678u);
    psx_write_word(kShellRam + 0x180u, 0x4C000000u);
    cpu.gpr[31] = kEnd;
    run(0x540u);
    cpu.gpr[31] = kEnd;
    run(0x80030000u);
    ASSERT_EQ(log.ran.size(), 4u);
    EXPECT_EQ(log.ran[0], 0x540u);
    EXPECT_EQ(log.ran[2], kShellKey);
    // Once restored, the refused routine runs natively again.
    std::memcpy(memory_get_ram_ptr() + kShellRam + 0x180u, memory_get_bios_ptr() + 0x20180u, 4);
    cpu.gpr[31] = kEnd;
    run(0x80030100u);
    EXPECT_EQ(log.ran[4], kShellKey + 0x100u);
}

// Links before the table, in their order: a served PC continues at r31.
int s_hook_calls;
uint32_t s_hook_phys;
int hle_hook(CPUState *, uint32_t phys) {
    s_hook_calls++;
    s_hook_phys = phys;
    return phys == (kRomRoutine & 0x1FFFFFFFu) || phys == 0xB0u;
}
int override_hook(CPUState *, uint32_t phys) {
    s_hook_calls += 100;
    return phys == (kRomRoutine & 0x1FFFFFFFu);
}

TEST_F(DispatchLoop, ServedLinksContinueAtTheLinkRegister) {
    struct Case {
        const char *name;
        psx_dispatch_hook_fn hle;
        int (*override)(CPUState *, uint32_t);
        uint32_t pc;
        int hook_calls;
        bool routine_ran;
    };
    const Case cases[] = {
        {"HLE serves the routine", hle_hook, nullptr, 0xBFC00100u, 2, false},
        {"HLE first, then the override", hle_hook, override_hook, 0xBFC00100u, 1 + 1 + 100, false},
        {"the override serves it", nullptr, override_hook, 0xBFC00100u, 200, false},
        {"HLE before the trampoline", hle_hook, override_hook, 0xB0u, 1 + 100 + 1, false},
        {"nobody serves it", nullptr, override_hook, 0xBFC00300u, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        log.step_body = [](CPUState *cc) { cc->pc = cc->gpr[31]; };
        s_hook_calls = 0;
        g_psx_dispatch.bios_hle_hook = c.hle;
        g_psx_dispatch.func_override_hook = c.override;
        poke(0xB0u, 0x240805E0u);
        poke(0xB4u, 0x01000008u);
        cpu.gpr[31] = kEnd;
        run(c.pc);
        EXPECT_EQ(s_hook_calls, c.hook_calls);
        EXPECT_EQ(!log.ran.empty() && log.ran[0] == (c.pc & 0x1FFFFFFFu), c.routine_ran);
        EXPECT_EQ(log.ran.back(), kRomEnd) << "the run went on at r31";
    }
    g_psx_dispatch.bios_hle_hook = nullptr;
    g_psx_dispatch.func_override_hook = nullptr;
}

// psx_dispatch_call: the callee's jr ra back to ret with the entry SP ends
// the call, and so does a return that crossed between the scratchpad stack
// and the RAM stack with r31 still ret.
uint32_t s_sp_at_return;
uint32_t s_entry_sp;
// As the callee: return with the chosen SP. Dispatched again as the code
// at ret (when that was no return): put the caller's SP back and return.
void return_with_sp(CPUState *c) {
    c->gpr[29] = MiniLog::current->ran.size() == 1 ? s_sp_at_return : s_entry_sp;
    c->pc = c->gpr[31];
}

TEST_F(DispatchLoop, CallsEndWhenTheCalleeReturnsToRet) {
    struct Case {
        const char *name;
        uint32_t entry_sp;
        uint32_t sp_at_return;
        bool returned;
    };
    const Case cases[] = {
        {"same stack", 0x801FFF00u, 0x801FFF00u, true},
        {"RAM stack to scratchpad", 0x801FFF00u, 0x1F8003F0u, true},
        {"scratchpad to RAM stack", 0x1F8003F0u, 0x801FFE00u, true},
        {"another RAM stack is not a return", 0x801FFF00u, 0x801FF000u, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        cpu.gpr[29] = s_entry_sp = c.entry_sp;
        s_sp_at_return = c.sp_at_return;
        log.step_body = return_with_sp;
        constexpr uint32_t ret = kRomStep | 0xA0000000u;
        cpu.gpr[31] = ret;
        EXPECT_EQ(psx_dispatch_call(&cpu, kRomStep | 0xA0000000u, ret), 1);
        EXPECT_EQ(log.ran.size(), c.returned ? 1u : 2u) << "a return with the wrong stack runs the code at ret";
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(g_psx_exec.dispatch_depth, 0);
    }
}

TEST_F(DispatchLoop, ACallWhoseCalleeEndsTheRunWithItsFrameReturns) {
    // jr ra through r31 = ret with PC 0 left behind counts as the return.
    cpu.gpr[31] = kEnd;
    log.step_body = [](CPUState *c) { c->pc = 0; };
    EXPECT_EQ(psx_dispatch_call(&cpu, kRomStep | 0xA0000000u, kEnd), 1);
    EXPECT_EQ(g_psx_dispatch.bail_first, 0u);
}

// Bails: the inner call ends the run on another stack; every nested loop
// unwinds to the frame whose ret and SP match, or the outermost loop
// carries on at r31.
constexpr uint32_t kRetA = kRomEnd | 0xA0000000u;
uint32_t s_outer_sp;
int s_inner_result;
void calls_inner(CPUState *c) {
    if (MiniLog::current->ran.size() > 1) return; // the inner callee
    uint32_t sp = c->gpr[29];
    c->gpr[29] = sp - 0x20u;
    c->gpr[31] = 0xBFC00100u;
    MiniLog::current->step_body = [](CPUState *cc) {
        cc->gpr[29] = s_outer_sp;
        cc->gpr[31] = kRetA;
        cc->pc = 0;
    };
    s_inner_result = psx_dispatch_call(c, kRomStep | 0xA0000000u, 0xBFC00100u);
    MiniLog::current->step_body = calls_inner;
    if (g_psx_exec.call_bail) return; // unwind: leave the routine as it stands
    c->gpr[29] = sp;
}

TEST_F(DispatchLoop, ABailUnwindsToTheMatchingFrame) {
    s_outer_sp = cpu.gpr[29];
    log.step_body = calls_inner;
    cpu.gpr[31] = kRetA;
    int r = psx_dispatch_call(&cpu, kRomStep | 0xA0000000u, kRetA);
    EXPECT_EQ(s_inner_result, 0) << "the inner loop unwound";
    EXPECT_EQ(r, 1) << "the outer frame matched ret and SP";
    EXPECT_EQ(g_psx_dispatch.bail_first, 1u);
    EXPECT_EQ(g_psx_dispatch.bail_resolved, 1u);
    EXPECT_EQ(g_psx_dispatch.bail_flattened, 0u);
    EXPECT_EQ(g_psx_exec.call_bail, 0u);
    EXPECT_EQ(g_psx_exec.dispatch_depth, 0);
    EXPECT_EQ(log.ran.size(), 2u) << "ret itself was not run";
}

TEST_F(DispatchLoop, ABailWithNoMatchingFrameIsFlattenedByTheOutermostLoop) {
    s_outer_sp = cpu.gpr[29] + 0x100u; // no frame has this SP
    log.step_body = calls_inner;
    run(kRomStep | 0xA0000000u);
    EXPECT_EQ(g_psx_dispatch.bail_first, 1u);
    EXPECT_EQ(g_psx_dispatch.bail_flattened, 1u);
    EXPECT_EQ(g_psx_dispatch.bail_resolved, 0u);
    ASSERT_EQ(log.ran.size(), 3u);
    EXPECT_EQ(log.ran[2], kRomEnd) << "the outermost loop went on at r31";
    EXPECT_EQ(g_psx_exec.dispatch_depth, 0);
}

TEST_F(DispatchLoop, TheTableIsSortedAndUnique) {
    for (size_t i = 1; i < sizeof kMiniTable / sizeof kMiniTable[0]; i++)
        EXPECT_LT(kMiniTable[i - 1].addr, kMiniTable[i].addr);
}

} // namespace
