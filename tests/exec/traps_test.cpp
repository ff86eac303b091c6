// Syscalls, traps, address errors raised by native code, the unknown
// dispatch report, TCB save and restore, and thread changes in both
// scheduler modes.
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "exec/guest_threads.h"
#include "exec/traps.h"
#include "mini_image.h"
#include "support/test_support.h"

namespace {

using qvtest::kRomEnd;
using qvtest::kRomStep;
using qvtest::MiniImageTest;
using qvtest::MiniLog;
using qvtest::ScopedEnv;

// Calls the trap, syscall and thread functions on the mini image and checks the CPU state, guest
// memory and report files they leave behind. Some syscalls finish in place and clear the PC;
// others fill in the COP0 registers and point the PC at an exception vector, and unhandled traps
// stop fatally after writing a crash report. The thread cases lay out TCBs in guest RAM and change
// threads through a syscall, by swapping contexts or by running fibers. Fatal messages are
// compared as text, so a change of wording has to be made here too.
constexpr uint32_t kEnd = kRomEnd | 0xA0000000u;

class Traps : public MiniImageTest {
protected:
    // Reports are added to the same file, so one read after several stops can be searched for each
    // of them.
    std::string crash_text() {
        auto b = qvtest::read_file(tmp.path() / "diagnostics" / "psx_crash.txt");
        return std::string(b.begin(), b.end());
    }
};

TEST_F(Traps, CriticalSectionSyscalls) {
    struct Case {
        uint32_t a0, sr, v0, sr_after;
    };
    // Enter clears bit 0 of Status and returns its old value in v0: 0x401 becomes 0x400 with v0 =
    // 1. Exit sets both bits of 0x401, so a Status of 0 gains the mask bit 0x400 as well as the
    // enable bit, while unrelated bits such as 0x40000000 stay.
    const Case cases[] = {
        {1, 0x401u, 1, 0x400u}, // EnterCriticalSection: interrupts were on
        {1, 0x400u, 0, 0x400u},
        {2, 0x000u, 0xAAu, 0x401u}, // ExitCriticalSection; v0 untouched
        {2, 0x40000400u, 0xAAu, 0x40000401u},
    };
    for (const Case &c : cases) {
        // Packs both inputs into one number for the failure text: a0 = 1 with Status 0x401 shows
        // as 66561.
        SCOPED_TRACE(c.a0 * 0x10000 + c.sr);
        cpu.gpr[4] = c.a0;
        // A marker that tells a syscall which leaves v0 alone from one that writes 0 or 1.
        cpu.gpr[2] = 0xAAu;
        cpu.cop0[PSX_COP0_STATUS] = c.sr;
        cpu.pc = 0x80010000u;
        EXPECT_EQ(psx_syscall(&cpu), 0);
        EXPECT_EQ(cpu.gpr[2], c.v0);
        EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], c.sr_after);
        EXPECT_EQ(cpu.pc, 0u);
        // More than one path leaves the PC at 0, so a reason code goes with it: 3 here, 4 after an
        // unknown dispatch that carries on.
        EXPECT_EQ(psx_pc0_reason(), 3);
    }
}

TEST_F(Traps, OtherSyscallsEnterTheKernelHandler) {
    struct Case {
        uint32_t sr, vector, sr_after;
    };
    // Entering the exception shifts the low six Status bits left by two: 0x01 becomes 0x04 and
    // 0x05 becomes 0x14. Bit 22 (0x00400000) selects the ROM vector and is kept.
    const Case cases[] = {
        {0x00000401u, 0x80000080u, 0x00000404u},
        {0x00400405u, 0xBFC00180u, 0x00400414u}, // BEV: the ROM vector
    };
    psx_write_word(0x80000080u, 0x3C1A0000u); // the handler stub is in place
    for (const Case &c : cases) {
        cpu.gpr[4] = 0x10;
        cpu.cop0[PSX_COP0_STATUS] = c.sr;
        // Starts with a stale code 4 and the branch-delay bit set, so the check below proves that
        // both are replaced while the pending bit 0x400 survives.
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000400u | (4u << 2);
        cpu.pc = 0x80012340u;
        EXPECT_EQ(psx_syscall(&cpu), 1);
        EXPECT_EQ(cpu.pc, c.vector);
        // EPC holds the syscall's own address; stepping past it is left to the handler.
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000400u | (8u << 2)) << "code 8, BD cleared, IP kept";
        EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], c.sr_after);
    }
    // With the vector word zero the syscall counts as unhandled and stops. The message prints the
    // number in decimal, so a0 = 0x10 reads as 16.
    psx_write_word(0x80000080u, 0);
    cpu.pc = 0x80012340u;
    auto stop = qvtest::catch_fatal([&] { psx_syscall(&cpu); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, qvtest::halt_text("SYSCALL 16 with no handler @ PC=0x80012340"));
    EXPECT_NE(crash_text().find("SYSCALL 16 with no handler"), std::string::npos);
}

TEST_F(Traps, BreakAndOverflowStop) {
    auto b = qvtest::catch_fatal([&] { psx_break(0x1C00u, 0x80010010u); });
    ASSERT_TRUE(b.has_value());
    // The break code is padded to five hex digits, so 0x1C00 prints as 0x01C00.
    EXPECT_EQ(b->message, qvtest::halt_text("BREAK @ PC=0x80010010, code=0x01C00"));
    auto o = qvtest::catch_fatal([&] { psx_gen_overflow(&cpu, 0x80010020u); });
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->message, qvtest::halt_text("OVERFLOW @ PC=0x80010020"));
    std::string text = crash_text();
    EXPECT_NE(text.find("BREAK @ PC=0x80010010"), std::string::npos) << "earlier reports are kept";
    EXPECT_NE(text.find("OVERFLOW @ PC=0x80010020"), std::string::npos);
}

// The answer says whether a PC may be entered, not whether a routine exists for it: the vector
// 0x80000080 has no entry in the mini table and still gives 1.
TEST_F(Traps, DispatchableTable) {
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000048u), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000080u), 1);
    EXPECT_EQ(psx_is_dispatchable(0xBFC00000u), 1);
}

// Native code meets a misaligned access the way the interpreter does: the
// guest's address-error exception, with the first three reported.
uint32_t s_addr;
// Holds the helper's result. 1 means the exception took over and the routine must leave at once; 0
// means the access is fine and it goes on.
int s_left;
// Does nothing after the helper, so the PC set by the exception is what the dispatch loop finds
// next. The address comes in through a static because the body is a plain function pointer.
void misaligned_load(CPUState *c) {
    uint32_t v;
    s_left = psx_gen_lw(c, 0x80010100u, s_addr, 8, 0, &v);
}
void misaligned_store(CPUState *c) { s_left = psx_gen_sh(c, 0x80010104u, s_addr, 1); }
// A bad jump target raises the same code 4 as a bad load, but it is not counted among the reported
// data accesses.
void misaligned_jump(CPUState *c) { s_left = psx_gen_jump_target_bad(c, 0x80010108u, s_addr); }

TEST_F(Traps, NativeMisalignedAccessesRaiseAddressErrors) {
    struct Case {
        const char *name;
        void (*body)(CPUState *);
        uint32_t addr, epc, code;
    };
    // Code 4 is an address error on a load or fetch, code 5 one on a store. The EPC expected is
    // the address the body passes in, not that of the routine it runs inside.
    const Case cases[] = {
        {"LW", misaligned_load, 0x80020002u, 0x80010100u, 4},
        {"SH", misaligned_store, 0x80020001u, 0x80010104u, 5},
        {"JR", misaligned_jump, 0x80020003u, 0x80010108u, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears step_body, so the body has to be set after this.
        log = {};
        log.step_body = c.body;
        s_addr = c.addr;
        cpu.cop0[PSX_COP0_STATUS] = 0x401u;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        psx_write_word(0x80000080u, 0x4C000000u);
        // The vector holds no runnable code here: the run stops at the report of it.
        auto stop = qvtest::catch_fatal([&] { run(kRomStep | 0xA0000000u); });
        ASSERT_TRUE(stop.has_value());
        EXPECT_NE(stop->message.find("addr=0x80000080"), std::string::npos) << "left for the vector";
        EXPECT_EQ(s_left, 1);
        EXPECT_EQ(cpu.cop0[8], c.addr) << "BadVaddr";
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc);
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, c.code);
        EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x404u);
        // The caught stop leaves the loop's depth raised, and SetUp does not run between the cases
        // of this table.
        g_psx_exec.dispatch_depth = 0;
    }
    uint32_t ok = 0;
    // A word-aligned address raises nothing and returns 0, so native code carries on.
    EXPECT_EQ(psx_gen_lw(&cpu, 0x80010100u, 0x80020004u, 8, 0, &ok), 0);
    std::string text = crash_text();
    EXPECT_NE(text.find("ADEL: addr=0x80020002 PC=0x80010100"), std::string::npos);
    // The load and the store make two hits; the jump does not add a third.
    EXPECT_NE(text.find("(hit #2)"), std::string::npos);
    EXPECT_NE(text.find("Callback table at 0x800DFEE0: [0]=0x"), std::string::npos);
    EXPECT_EQ(text.find("ADEL: addr=0x80020003"), std::string::npos) << "jump targets are no data access";
}

TEST_F(Traps, OnlyTheFirstThreeUnalignedAccessesAreReported) {
    // The addresses end in 01, 11, 21 and 31, so the one missing from the report is 0x80020031.
    // The hit counter starts from zero because SetUp resets the traps.
    for (uint32_t i = 0; i < 4; i++) psx_unaligned_access(&cpu, 0x80020001u + 0x10u * i, 0x80010000u);
    std::string text = crash_text();
    EXPECT_NE(text.find("(hit #3)"), std::string::npos);
    EXPECT_EQ(text.find("(hit #4)"), std::string::npos);
    EXPECT_EQ(text.find("addr=0x80020031"), std::string::npos);
}

TEST_F(Traps, UnknownDispatchReportsAndStops) {
    // Gives the report's search of RAM something to find: the address of this word is expected in
    // the crash text.
    psx_write_word(0x80040000u, 0x80077774u); // a pointer to the bad target
    poke_ram_word(0x77774u, 0xFFFFFFFFu);     // no code there
    cpu.gpr[31] = 0x80012345u;
    cpu.gpr[4] = 0xA0A0u;
    cpu.gpr[5] = 0xA1A1u;
    auto stop = qvtest::catch_fatal([&] { run(0x80077774u); });
    ASSERT_TRUE(stop.has_value());
    // The line names the report by the path it was written to, which is
    // not the working folder.
    const std::filesystem::path report = tmp.path() / "diagnostics" / "psx_last_run_report.json";
    // rfind with position 0 tests for a prefix. What follows the opening bracket is left
    // unchecked, so the text there may vary.
    EXPECT_EQ(stop->message.rfind("quorvalen: fatal: FAIL-FAST unknown dispatch: addr=0x80077774 phys=0x00077774 ra=0x80012345 "
                                  "a0=0x0000A0A0 a1=0x0000A1A1 \xE2\x80\x94 see " +
                                      report.string() + " (",
                                  0),
              0u)
        << stop->message;
    const auto bytes = qvtest::read_file(report);
    // With exceptions turned off, malformed JSON gives a discarded value, which the next line
    // turns into a plain test failure.
    const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["reason"], "fail_fast_unknown_dispatch");
    EXPECT_TRUE(doc["native_stack"].is_object());
    // The working folder is the test's folder, so a report written by bare file name would turn up
    // here.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("psx_last_run_report.json")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("psx_crash.txt")));
    std::string text = crash_text();
    EXPECT_NE(text.find("DISPATCH FATAL: misaligned target 0x80077774"), std::string::npos);
    EXPECT_NE(text.find("RAM words holding the target: 0x80040000"), std::string::npos);
}

TEST_F(Traps, UnknownDispatchCarriesOnWithoutFailFast) {
    ScopedEnv off("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    poke_ram_word(0x77774u, 0xFFFFFFFFu);
    // The return address leads to a routine that logs itself, so the empty log shows that the run
    // ended on the spot instead of returning to the caller.
    cpu.gpr[31] = kEnd;
    // Compared as a difference, so counts from earlier cases do not matter.
    uint64_t before = psx_unknown_dispatch_count();
    run(0x80077774u);
    EXPECT_EQ(psx_pc0_reason(), 4);
    EXPECT_EQ(cpu.pc, 0u) << "the run ended";
    EXPECT_TRUE(log.ran.empty());
    EXPECT_EQ(psx_unknown_dispatch_count(), before + 1);
    EXPECT_NE(crash_text().find("DISPATCH FATAL"), std::string::npos);
}

TEST_F(Traps, TheBailLedgerCountsRepeatedSites) {
    uint32_t pc = 0, ra = 0, count = 0, unique = 0;
    EXPECT_EQ(psx_bail_ledger_top(&pc, &ra, &count, &unique), 0);
    // Three records of one site and then one of another that differs just in the first argument.
    // The top entry is the most frequent site, with count 3, and unique counts the distinct sites,
    // 2.
    for (int i = 0; i < 3; i++) psx_bail_record(0x80010008u, 0x801FFF00u, 0x80020000u, 0x801FFE00u);
    psx_bail_record(0x80010010u, 0x801FFF00u, 0x80020000u, 0x801FFE00u);
    ASSERT_EQ(psx_bail_ledger_top(&pc, &ra, &count, &unique), 1);
    EXPECT_EQ(pc, 0x80010008u);
    EXPECT_EQ(ra, 0x80020000u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(unique, 2u);
}

// TCBs: registers at +8 + 4n (k0 left out), the resume PC at +136, HI, LO,
// Status with its modes pushed at +148, Cause at +152.
class Threads : public qvtest::KernelThreadsTest {
protected:
    // Makes thread 0 current and marks 0 to 2 as in use. Slot 3 stays free, because a later case
    // needs a target that cannot be switched to.
    void SetUp() override {
        KernelThreadsTest::SetUp();
        psx_write_word(kPcb, tcb(0));
        for (int i = 0; i < 3; i++) psx_write_word(tcb(i), PSX_TCB_IN_USE);
    }
    // The value shows both the register and the fill it came from: 0x1005 is register 5 of the
    // 0x1000 fill. Register 0 is left out since it is hardwired to zero.
    void fill_registers(uint32_t base) {
        for (int r = 1; r < 32; r++) cpu.gpr[r] = base + static_cast<uint32_t>(r);
        cpu.hi = base + 0x40;
        cpu.lo = base + 0x41;
    }
};

TEST_F(Threads, SaveAndRestoreFollowTheTcbLayout) {
    fill_registers(0x1000u);
    cpu.cop0[PSX_COP0_STATUS] = 0x401u;
    cpu.cop0[PSX_COP0_CAUSE] = 0x20u;
    // Plants a value in k0's slot, which the save has to leave alone although cpu.gpr[26] holds
    // 0x101A.
    psx_write_word(tcb(1) + 8 + 4 * 26, 0x2626u);
    psx_save_context_to_tcb(&cpu, tcb(1), 0x80010040u);
    EXPECT_EQ(psx_read_word(tcb(1) + 8 + 4 * 5), 0x1005u);
    EXPECT_EQ(psx_read_word(tcb(1) + 8 + 4 * 31), 0x101Fu);
    EXPECT_EQ(psx_read_word(tcb(1) + 8 + 4 * 26), 0x2626u) << "k0 is not written";
    EXPECT_EQ(psx_read_word(tcb(1) + 136), 0x80010040u);
    EXPECT_EQ(psx_read_word(tcb(1) + 140), 0x1040u);
    EXPECT_EQ(psx_read_word(tcb(1) + 144), 0x1041u);
    // The running Status 0x401 is stored with its modes shifted left by two, as if an exception
    // had been taken; the restore below shifts 0x404 back to 0x401.
    EXPECT_EQ(psx_read_word(tcb(1) + 148), 0x404u) << "modes pushed";
    EXPECT_EQ(psx_read_word(tcb(1) + 152), 0x20u);

    // A different fill makes a register that was not restored visible. k0 is meant to be one: it
    // keeps 0x5000 + 0x1A.
    fill_registers(0x5000u);
    cpu.cop0[PSX_COP0_STATUS] = 0;
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu, tcb(1)), 0x80010040u);
    EXPECT_EQ(cpu.gpr[5], 0x1005u);
    EXPECT_EQ(cpu.gpr[26], 0x501Au) << "k0 is not read";
    EXPECT_EQ(cpu.hi, 0x1040u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x401u) << "modes popped";
    EXPECT_EQ(cpu.gpr[0], 0u);
}

TEST_F(Threads, TheSentinelNeverPersistsInATcb) {
    auto s = qvtest::catch_fatal([&] { psx_save_context_to_tcb(&cpu, tcb(1), 0x80000048u); });
    ASSERT_TRUE(s.has_value());
    char want[128];
    std::snprintf(want, sizeof want,
                  "fatal: exception sentinel 0x80000048 persisted in TCB 0x%08X resume PC (save_context_to_tcb)",
                  tcb(1));
    EXPECT_EQ(s->message, qvtest::halt_text(want));
    // Written straight to memory, past the check in the save, so that the restore has to catch the
    // sentinel itself.
    psx_write_word(tcb(2) + 136, 0x80000048u);
    auto r = qvtest::catch_fatal([&] { psx_restore_context_from_tcb(&cpu, tcb(2)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->message.find("(restore_context_from_tcb)"), std::string::npos);
}

TEST_F(Threads, HleChangeThreadSwapsContextsThroughTheTcbs) {
    ScopedEnv hle("PSX_HLE_SCHEDULER", "1");
    psx_write_word(tcb(1) + 136, 0x80011000u);
    psx_write_word(tcb(1) + 8 + 4 * 16, 0x1616u);
    psx_write_word(tcb(1) + 148, 0x404u);
    fill_registers(0x3000u);
    // Syscall 3 changes threads, with the target TCB in a1.
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb(1);
    cpu.cop0[PSX_COP0_STATUS] = 0x401u;
    cpu.pc = 0x80010200u; // the syscall
    EXPECT_EQ(psx_syscall(&cpu), 1);
    // The new thread's PC, registers and popped Status are loaded into the same cpu, so the caller
    // simply goes on from cpu.pc.
    EXPECT_EQ(cpu.pc, 0x80011000u);
    EXPECT_EQ(cpu.gpr[16], 0x1616u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x401u);
    EXPECT_EQ(psx_read_word(kPcb), tcb(1));
    // The saved PC is the syscall's address plus 4; saving 0x80010200 itself would make the old
    // thread repeat the syscall when it is resumed.
    EXPECT_EQ(psx_read_word(tcb(0) + 136), 0x80010204u) << "the old thread resumes after its syscall";
    EXPECT_EQ(psx_read_word(tcb(0) + 8 + 4 * 16), 0x3010u);
}

TEST_F(Threads, TheSchedulerModeComesFromTheEnvironmentOrTheDefault) {
    struct Case {
        const char *env;
        uint32_t def;
        int want;
    };
    // An unset variable gives the default. A set one overrides it, and among these values just "1"
    // turns the mode on, so an empty string counts as off, not as unset.
    const Case cases[] = {{nullptr, 0, 0}, {nullptr, 1, 1}, {"1", 0, 1}, {"0", 1, 0}, {"off", 1, 0}, {"", 1, 0}};
    for (const Case &c : cases) {
        ScopedEnv mode("PSX_HLE_SCHEDULER", c.env);
        psx_hle_scheduler_set_default(c.def);
        EXPECT_EQ(psx_hle_scheduler_enabled(), c.want) << (c.env ? c.env : "(unset)") << " default " << c.def;
    }
    // The default is global, so it is put back for later cases.
    psx_hle_scheduler_set_default(0);
}

TEST_F(Threads, ChangingToAnUnusableThreadReturnsToTheCaller) {
    for (bool hle : {true, false}) {
        ScopedEnv mode("PSX_HLE_SCHEDULER", hle ? "1" : "0");
        // The array starts at 0x80009000, so 0x80002000 lies below it.
        for (uint32_t target : {tcb(3), tcb(1) + 4, 0x80002000u}) { // free, misaligned, outside
            SCOPED_TRACE(target);
            cpu.gpr[4] = 3;
            cpu.gpr[5] = target;
            cpu.cop0[PSX_COP0_STATUS] = 0x401u;
            cpu.pc = 0x80010200u;
            EXPECT_EQ(psx_syscall(&cpu), 1);
            // The refused change acts as a syscall that did nothing: the PC moves past it, and
            // Status and the current thread stay as they were, in both modes.
            EXPECT_EQ(cpu.pc, 0x80010204u);
            EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x401u);
            EXPECT_EQ(psx_read_word(kPcb), tcb(0));
        }
    }
}

// Fiber mode: the new thread runs on its own fiber; when its function
// returns, the thread that changed to it resumes after its syscall.
TEST_F(Threads, FiberThreadsRunAndReturnToTheirCaller) {
    ScopedEnv mode("PSX_HLE_SCHEDULER", "0");
    ScopedEnv stack("PSX_FIBER_STACK_KB", "64"); // raised to the 256 KiB floor
    // The thread starts in the step routine, so step_body runs as the thread's own code.
    psx_write_word(tcb(1) + 136, kRomStep | 0xA0000000u);
    psx_write_word(tcb(1) + 8 + 4 * 29, 0x80100000u);
    // Static because the body cannot capture; the values are checked after the thread has
    // finished.
    static uint32_t seen_sp, seen_tcb;
    log.step_body = [](CPUState *c) {
        seen_sp = c->gpr[29];
        seen_tcb = psx_read_word(kPcb);
        // Overwrites s0 while the thread runs, so the 0x7010 found afterwards (0x7000 + 16) must
        // have been restored for the caller.
        c->gpr[16] = 0xBADu; // the thread's own registers
        c->pc = 0;           // its function returns
    };
    fill_registers(0x7000u);
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb(1);
    cpu.pc = 0x80010200u;
    // Does not return until the thread's function has ended, so its effects can be checked right
    // away.
    EXPECT_EQ(psx_syscall(&cpu), 1);
    ASSERT_EQ(log.ran.size(), 1u) << "the thread ran";
    EXPECT_EQ(seen_sp, 0x80100000u);
    EXPECT_EQ(seen_tcb, tcb(1));
    EXPECT_EQ(psx_read_word(kPcb), tcb(0)) << "back on the calling thread";
    EXPECT_EQ(cpu.pc, 0x80010204u);
    EXPECT_EQ(cpu.gpr[16], 0x7010u) << "the caller's registers came back";
}

} // namespace
