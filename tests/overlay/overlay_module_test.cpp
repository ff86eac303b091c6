// The host side of the overlay module interface: the callback table, the
// interrupt-check policies of the wrappers native code calls, the cycle
// charge and the flush protocol around native calls, bad entries. The
// kernel's handler is a fake installed in place of the dispatch loop.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "exec/psx_dispatch_loop.h"
#include "core/boot_fixture.h"
#include "core/exceptions.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_pages.h"
#include "diag/debug_server.h"
#include "exec/dirty_ram_interp.h"
#include "exec/guest_hooks.h"
#include "exec/psx_bios_backend.h"
#include "gte/pgxp.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "platform/overlay_posix.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

// Runs the interrupt checks that native overlay code asks for and watches what gets through. A
// test raises lines with pend, sets a policy, calls check, and compares the fake handler's count
// with the loader's skip counters. The handler is a plain function, so it reports through g_seen,
// which the fixture sets before a check can run. The tests after the fixture cover the callback
// table, the flush hook swapped around a native call, and bad-entry records; they work on
// process-wide state and set or reset what they depend on.
constexpr uint32_t kSrOn = 0x401u;
constexpr uint32_t kResume = 0x80010000u;

struct Seen {
    int calls = 0;
    uint32_t i_stat = 0;
    uint32_t idle_suppress = 0;
};
Seen *g_seen;

// Plays the kernel's return from exception: the low status bits move down by two, so 0x404 becomes
// 0x401, and execution resumes at the EPC. It leaves the interrupt line pending, and it samples
// i_stat and the idle flag here because both can differ once the wrapper has returned.
void handler(CPUState *c, uint32_t) {
    g_seen->calls++;
    g_seen->i_stat = memory_get_i_stat();
    g_seen->idle_suppress = psx_idle_note_suppressed();
    uint32_t &sr = c->cop0[PSX_COP0_STATUS];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    c->pc = c->cop0[PSX_COP0_EPC];
}

class OverlayPolicy : public qvtest::BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        psx_cycles_reset_for_boot();
        psx_cpu_state_init(&cpu);
        // The cause register is shared by address with a member of this object, so TearDown has to
        // unhook it before the object goes away.
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        interrupts_init();
        g_seen = &seen;
        psx_exception_set_dispatch(handler);
        // Bit 0 enables interrupts and bit 10 unmasks the hardware line; a later test uses 0x400
        // alone to block delivery.
        cpu.cop0[PSX_COP0_STATUS] = kSrOn;
        poke_ram_word(0x80, 0x3C1A8001u);
        poke_ram_word(0x84, 0x275A8000u);
        g_psx_clock.cycle_count = 100000;
        g_psx_clock.next_service_cycle = ~0ull;
        overlay_module_reset();
        overlay_loader_set_call_unit_depth(0);
    }
    void TearDown() override {
        psx_exception_set_dispatch(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        g_seen = nullptr;
        overlay_module_reset();
    }
    static void pend(uint32_t lines, uint32_t mask) {
        memory_set_i_stat(lines);
        interrupt_write_mask_masked(mask, 0xFFFFFFFFu, 32);
    }
    // One check as native code asks for it; the handler leaves the line
    // pending, so the cooldown is cleared for the next one.
    void check() {
        g_psx_exc.cooldown_until = 0;
        overlay_ci_wrapper(&cpu);
    }
    struct Skips {
        uint64_t unit, supp, none, sr, deliv, enter;
    };
    static Skips skips() {
        Skips s;
        overlay_loader_get_ci_skip_diag(&s.unit, &s.supp, &s.none, &s.sr, &s.deliv, &s.enter);
        return s;
    }
    CPUState cpu{};
    Seen seen;
};

TEST_F(OverlayPolicy, RateLimitLetsEveryNthCheckThrough) {
    pend(1, 1);
    EXPECT_EQ(overlay_loader_set_irq_suppress(1, 3), 1);
    std::vector<int> passed;
    for (int i = 1; i <= 9; i++) {
        int before = seen.calls;
        check();
        if (seen.calls > before) passed.push_back(i);
    }
    EXPECT_EQ(passed, (std::vector<int>{3, 6, 9}));
    int on;
    uint32_t limit;
    uint64_t suppressed;
    overlay_loader_get_irq_suppress(&on, &limit, &suppressed);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(limit, 3u);
    EXPECT_EQ(suppressed, 6u);
    EXPECT_EQ(skips().supp, 6u);
    EXPECT_EQ(skips().enter, 3u);

    // Rate limit 0 suppresses every check; setting the policy zeroes the count.
    overlay_loader_set_irq_suppress(1, 0);
    for (int i = 0; i < 4; i++) check();
    EXPECT_EQ(seen.calls, 3);
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    // Four and not ten: the six from the earlier policy were cleared when the new one was set.
    EXPECT_EQ(suppressed, 4u);
    overlay_loader_set_irq_suppress(0, 0);
    check();
    EXPECT_EQ(seen.calls, 4);
}

TEST_F(OverlayPolicy, CycleBudgetSpacesChecks) {
    pend(1, 1);
    overlay_loader_set_irq_budget(1000);
    check();
    EXPECT_EQ(seen.calls, 1) << "the first check always runs";
    g_psx_clock.cycle_count += 999;
    check();
    EXPECT_EQ(seen.calls, 1) << "999 cycles later: skipped";
    g_psx_clock.cycle_count += 1;
    // The interval runs from the last check that ran, not from the skipped one: 100000 + 1000 =
    // 101000. Had the skip at 100999 restarted it, this check would be held back too.
    check();
    EXPECT_EQ(seen.calls, 2) << "1000 cycles after the first: runs";
    EXPECT_EQ(skips().supp, 1u);
}

TEST_F(OverlayPolicy, CdromDeferralHidesTheLineButKeepsItPending) {
    overlay_loader_set_irq_defer_cdrom(1);
    pend(4, 4);
    check();
    EXPECT_EQ(seen.calls, 0) << "only the CD-ROM line: nothing to deliver once hidden";
    // The check is counted as entered although nothing was delivered, so this counter does not
    // measure handler calls.
    EXPECT_EQ(skips().enter, 1u);
    EXPECT_EQ(memory_get_i_stat(), 4u);
    pend(5, 5);
    check();
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.i_stat, 1u) << "the handler does not see the CD-ROM line";
    EXPECT_EQ(memory_get_i_stat() & 4u, 4u) << "and it is pending again afterwards";
}

jmp_buf g_escape;
// Leaves by longjmp, so the wrapper's code after the handler call does not run and cannot put the
// hidden line back.
void escaping_handler(CPUState *, uint32_t) {
    g_seen->calls++;
    g_seen->i_stat = memory_get_i_stat();
    longjmp(g_escape, 1);
}

TEST_F(OverlayPolicy, AHiddenCdromLineIsRestoredWhenTheCheckIsJumpedOutOf) {
    overlay_loader_set_irq_defer_cdrom(1);
    pend(5, 5);
    psx_exception_set_dispatch(escaping_handler);
    g_psx_exc.cooldown_until = 0;
    // setjmp gives 0 the first time and 1 after the jump, so the wrapper is entered once.
    if (setjmp(g_escape) == 0) overlay_ci_wrapper(&cpu);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.i_stat & 4u, 0u);
    overlay_loader_shadow_scheduler_escape_fixup();
    EXPECT_EQ(memory_get_i_stat() & 4u, 4u) << "the CD-ROM interrupt is not lost";
    // The jump also skipped the normal way out of the exception, and these fields are global, so
    // they are cleared by hand before another test runs.
    g_psx_exc.in_exception = 0;
    g_psx_exc.nest_depth = 0;
}

TEST_F(OverlayPolicy, CdromOnlyChecksCanBeSkipped) {
    overlay_loader_set_irq_no_cdrom(1);
    pend(4, 4);
    check();
    EXPECT_EQ(seen.calls, 0);
    // Here the check is skipped before it enters and counts as suppressed, unlike the deferral
    // policy, which enters with the line hidden.
    EXPECT_EQ(skips().supp, 1u);
    pend(5, 5);
    check();
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(OverlayPolicy, EachSkipIsCountedByItsReason) {
    pend(0, 1);
    check();
    cpu.cop0[PSX_COP0_STATUS] = 0x400;
    pend(1, 1);
    check();
    cpu.cop0[PSX_COP0_STATUS] = kSrOn;
    // A cooldown that cannot expire forces the deliv skip. The wrapper is called directly because
    // check would clear the cooldown first; the check after it is the one that enters.
    g_psx_exc.cooldown_until = ~0ull;
    overlay_ci_wrapper(&cpu);
    check();
    Skips s = skips();
    EXPECT_EQ(s.none, 1u);
    EXPECT_EQ(s.sr, 1u);
    EXPECT_EQ(s.deliv, 1u);
    EXPECT_EQ(s.enter, 1u);
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(OverlayPolicy, UnitDeferralSkipsChecksInsideNativeCallUnits) {
    pend(1, 1);
    overlay_loader_set_call_unit_depth(1);
    {
        qvtest::ScopedEnv env("PSX_OVERLAY_UNIT_IRQ_DEFER", nullptr);
        check();
        EXPECT_EQ(seen.calls, 1) << "off by default";
    }
    // The variable is read again at run time: it goes from unset to 1 within one test and the next
    // check obeys. The first override ended with its block.
    qvtest::ScopedEnv env("PSX_OVERLAY_UNIT_IRQ_DEFER", "1");
    check();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(skips().unit, 1u);
    overlay_loader_set_call_unit_depth(0);
    check();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(overlay_loader_call_unit_depth(), 0u);
}

TEST_F(OverlayPolicy, AChecksAtTheReturnAddressIsNotAnIdleLoop) {
    pend(1, 1);
    cpu.gpr[31] = 0x80020000u;
    psx_idle_skip_reset();
    g_psx_exc.cooldown_until = 0;
    overlay_ci_at_wrapper(&cpu, 0x80020000u);
    ASSERT_EQ(seen.calls, 1);
    // The flag is up while the handler runs, and the next line finds it back at 0. It goes up
    // because the checked address equals register 31, the return address; kResume differs, so the
    // second check leaves it at 0.
    EXPECT_EQ(seen.idle_suppress, 1u);
    EXPECT_EQ(psx_idle_note_suppressed(), 0u);
    g_psx_exc.cooldown_until = 0;
    overlay_ci_at_wrapper(&cpu, kResume);
    ASSERT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.idle_suppress, 0u);
}

TEST_F(OverlayPolicy, PostDispatchPump) {
    pend(1, 1);
    overlay_post_dispatch_irq_pump(&cpu);
    EXPECT_EQ(seen.calls, 0) << "off unless asked for";
    overlay_loader_set_irq_post_pump(1);
    cpu.pc = kResume;
    g_psx_exc.cooldown_until = 0;
    overlay_post_dispatch_irq_pump(&cpu);
    EXPECT_EQ(seen.calls, 1);
    // Setting a budget does not hold back the first pump after it. That one runs, and the second,
    // with the clock not moved on by the test, is the single suppressed one.
    overlay_loader_set_irq_budget(1000);
    g_psx_exc.cooldown_until = 0;
    overlay_post_dispatch_irq_pump(&cpu);
    g_psx_exc.cooldown_until = 0;
    overlay_post_dispatch_irq_pump(&cpu);
    EXPECT_EQ(seen.calls, 2) << "the budget spaces pumps too";
    uint64_t suppressed;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    EXPECT_EQ(suppressed, 1u);
}

TEST_F(OverlayPolicy, ChargeTakesTheBatchAndTheCycleScale) {
    g_psx_clock.batch = 3;
    uint64_t start = g_psx_clock.cycle_count;
    overlay_cpu_charge(5);
    // The waiting batch of 3 goes in with the 5 charged, giving 8, and is emptied so it cannot
    // count twice.
    EXPECT_EQ(g_psx_clock.cycle_count, start + 8);
    EXPECT_EQ(g_psx_clock.batch, 0u);
    // At half speed, three cycles are one and a half: one now, the half kept.
    g_psx_clock.gcs_recip_q16 = 0x8000;
    g_psx_clock.gcs_frac = 0;
    overlay_cpu_charge(3);
    EXPECT_EQ(g_psx_clock.cycle_count, start + 9);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0x8000u);
    // The scale 0x8000 is one half in 16-bit fixed point. The earlier 3 * 0x8000 = 0x18000 left
    // 0x8000 over, and this 1 * 0x8000 completes 0x10000, one whole cycle.
    overlay_cpu_charge(1);
    EXPECT_EQ(g_psx_clock.cycle_count, start + 10);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0u);
    g_psx_clock.gcs_recip_q16 = PSX_GCS_UNSCALED;
}

TEST(OverlayModule, CallbackTableSlots) {
    void *const *t = overlay_loader_callbacks();
    EXPECT_EQ(t, overlay_loader_callbacks()) << "modules may keep the table's address";
    EXPECT_EQ(OVERLAY_CB_SLOTS, 55);
    EXPECT_EQ(t[0], reinterpret_cast<void *>(&overlay_dispatch_call_probed));
    EXPECT_EQ(t[1], reinterpret_cast<void *>(&overlay_ci_wrapper));
    EXPECT_EQ(t[2], reinterpret_cast<void *>(&overlay_ci_at_wrapper));
    EXPECT_EQ(t[3], reinterpret_cast<void *>(&overlay_cpu_charge));
    EXPECT_EQ(t[7], nullptr);
    EXPECT_EQ(t[9], static_cast<void *>(&g_psx_exec.call_bail));
    EXPECT_EQ(t[10], static_cast<void *>(&g_psx_dispatch.bail_first));
    EXPECT_EQ(t[16], reinterpret_cast<void *>(&psx_native_bad_entry));
    EXPECT_EQ(t[46], static_cast<void *>(&g_debug_last_store_pc));
    EXPECT_EQ(t[45], reinterpret_cast<void *>(&psx_guest_mod_function_entry));
    EXPECT_EQ(t[54], reinterpret_cast<void *>(&psx_guest_mod_try_function_replacement));
    // Slot 43 holds the address of a second table, not a function, so it is unpacked one level
    // further.
    void *const *pgxp = static_cast<void *const *>(t[43]);
    EXPECT_EQ(pgxp[0], reinterpret_cast<void *>(&psx_pgxp_load));
    EXPECT_EQ(pgxp[4], reinterpret_cast<void *>(&psx_pgxp_cop2));
    // Slot 7 is the one empty slot. Modules find these entries by index, so moving one would send
    // them to the wrong function or variable.
    for (int i = 0; i < OVERLAY_CB_SLOTS; i++)
        EXPECT_EQ(t[i] == nullptr, i == 7) << "slot " << i;
    EXPECT_EQ(overlay_loader_codegen_hash(), 0xE060FA62u);
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

std::vector<std::string> *g_log;
void flush_outer() { g_log->push_back("outer"); }
void flush_inner() { g_log->push_back("inner"); }
void routine_logs(CPUState *) {
    g_log->push_back("routine phase " + std::to_string(g_psx_exec.exec_phase));
}

TEST(OverlayModule, FlushProtocolChargesTheRightModuleAroundEachCall) {
    std::vector<std::string> log;
    g_log = &log;
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    g_psx_bus.overlay_flush_pending_cycles = flush_outer;
    overlay_module_call(routine_logs, nullptr, flush_inner);
    // The outer hook runs before the routine starts, so cycles already pending go to the module
    // that ran them, and the inner hook runs after the routine returns. The phase is 2 during the
    // call and back at 1, the interpreter's, afterwards.
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "routine phase 2", "inner"}));
    EXPECT_EQ(g_psx_bus.overlay_flush_pending_cycles, &flush_outer);
    EXPECT_NE(g_psx_ram_store_watch, psx_ram_page_watch_table()) << "a module's cycles pending: stores take the bus's road";
    EXPECT_EQ(g_psx_exec.exec_phase, 1u);
    // An escape flushes the running module once and forgets it.
    log.clear();
    overlay_flush_escape();
    // The second call finds no hook and does nothing, which is why the log holds one entry.
    overlay_flush_escape();
    EXPECT_EQ(log, (std::vector<std::string>{"outer"}));
    EXPECT_EQ(g_psx_bus.overlay_flush_pending_cycles, nullptr);
    EXPECT_EQ(g_psx_ram_store_watch, psx_ram_page_watch_table()) << "none pending: stores go back to their page's road";
    // A module without a flush export (owner out of range) is entered with none.
    log.clear();
    overlay_module_call(routine_logs, nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"routine phase 2"}));
    g_psx_exec.exec_phase = PSX_PHASE_NONE;
    // The log is a local vector, so the global must not keep pointing at it.
    g_log = nullptr;
}

TEST(OverlayModule, AModuleChargesItsCyclesAtTheFlush) {
    char err[256];
    psx_library *lib = psx_overlay_posix_library_open(QV_OVERLAY_MODULES_DIR "/good.so", err, sizeof err);
    ASSERT_NE(lib, nullptr) << err;
    auto init = reinterpret_cast<overlay_init_fn>(psx_overlay_posix_library_symbol(lib, "overlay_init"));
    auto flush = reinterpret_cast<overlay_flush_fn>(psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles"));
    auto routine = reinterpret_cast<overlay_routine_fn>(psx_overlay_posix_library_symbol(lib, "func_80010000"));
    auto pending = reinterpret_cast<uint32_t (*)(void)>(psx_overlay_posix_library_symbol(lib, "test_module_pending"));
    ASSERT_TRUE(init && flush && routine && pending);
    // The module reaches the host through this table, so it must be handed over before the routine
    // runs.
    init(overlay_loader_callbacks());
    psx_cycles_reset_for_boot(); // no batch of an earlier case commits with the module's cycles
    g_psx_clock.next_service_cycle = ~0ull;
    uint64_t start = g_psx_clock.cycle_count;
    CPUState cpu{};
    overlay_module_call(routine, &cpu, flush);
    // The routine's 10 cycles reach the clock through the flush that follows it, which also leaves
    // the module's pending count at 0.
    EXPECT_EQ(g_psx_clock.cycle_count, start + 10);
    EXPECT_EQ(pending(), 0u);
    psx_overlay_posix_library_close(lib);
}

TEST(OverlayModule, BadEntryIsRecorded) {
    overlay_module_reset();
    psx_native_bad_entry(nullptr, 3, 0x80012340u);
    psx_native_bad_entry(nullptr, 4, 0x80012344u);
    // A flag, not a count: two bad entries still give 1, while the statistics keep the latest
    // owner and pc with a total of 2.
    EXPECT_EQ(overlay_native_bad_entry_pending(), 1);
    int32_t owner;
    uint32_t pc;
    uint64_t count;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(owner, 4);
    EXPECT_EQ(pc, 0x80012344u);
    EXPECT_EQ(count, 2u);
    overlay_loader_bad_entry_stats(nullptr, nullptr, nullptr);
}

TEST(OverlayModule, UnitDeferSwitch) {
    {
        qvtest::ScopedEnv env("PSX_OVERLAY_UNIT_DEFER", nullptr);
        // Unset means on, the opposite default of PSX_OVERLAY_UNIT_IRQ_DEFER above.
        EXPECT_EQ(overlay_unit_defer_enabled(), 1);
    }
    qvtest::ScopedEnv env("PSX_OVERLAY_UNIT_DEFER", "0");
    EXPECT_EQ(overlay_unit_defer_enabled(), 0);
}

}  // namespace
