// Exception delivery: the decision, EPC, the handler found through the
// vector, the SR mode stack, cooldowns, escapes out of a handler (RFE, a
// state restore, from another fiber) and the check latches. The handler is
// a fake installed in place of the dispatch loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "boot_fixture.h"
#include "core/exceptions.h"
#include "core/exceptions_diag.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "exec/psx_exception_calls.h"
#include "exec/psx_scheduler.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "support/test_support.h"

namespace {

// Word aligned and inside RAM, so it is accepted as an EPC as it stands. check() passes it as the
// resume PC, and the tests compare EPC with it.
constexpr uint32_t kResume = 0x80010000u;
constexpr uint32_t kSrOn = 0x401u; // IEc and IM2

// What the fake handler saw, and what it should do.
struct HandlerRun {
    // Counts every entry, nested ones and repeated dispatches included, while the fields below
    // keep what the first entry saw.
    int calls = 0;
    uint32_t pc = 0, sr = 0, epc = 0, cause = 0, k0 = 0, in_exc = 0;
    // Starts at a value that is neither of the two the EPC test expects (0 and 0x12345678), so a
    // handler that never ran cannot pass for one that did.
    uint32_t sentinel_word = 0xFFFFFFFFu;
    // Runs on every entry, after the record is taken. It may leave by an escape and never come
    // back to fake_handler; when empty, the handler returns at once.
    std::function<void(CPUState *)> body;
};
// The dispatch hook is a plain function without a user pointer, so it finds the running test's
// record here. SetUp points it at a fixture member and TearDown clears it.
HandlerRun *g_run;

void fake_handler(CPUState *cpu, uint32_t pc) {
    HandlerRun &r = *g_run;
    // Only the first entry is recorded, so a nested delivery or a second dispatch cannot overwrite
    // what the outer one saw. The count goes up before body runs, so a body sees 1 on its first
    // call.
    if (r.calls++ == 0) {
        r.pc = pc;
        r.sr = cpu->cop0[PSX_COP0_STATUS];
        r.epc = cpu->cop0[PSX_COP0_EPC];
        r.cause = cpu->cop0[PSX_COP0_CAUSE];
        r.k0 = cpu->gpr[26];
        r.in_exc = g_psx_exc.in_exception;
        // Has to be read while the handler runs, because the word at the sentinel differs between
        // a sentinel delivery and an ordinary one.
        r.sentinel_word = psx_peek_word_untraced(PSX_EXC_SENTINEL_PC);
    }
    if (r.body) r.body(cpu);
}

// The kernel's return: RFE pops the mode stack, then jumps to EPC.
void rfe_return(CPUState *cpu) {
    // Bits 0-3 take the two older pairs and bits 4-5 stay as they are. 0x404 becomes 0x400 |
    // (0x101 & 0xF) = 0x401, so interrupts are on again.
    uint32_t &sr = cpu->cop0[PSX_COP0_STATUS];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
}

// Gives each test a booted bus, a fresh CPU state and the fake handler in place of the dispatch
// loop. A test sets SR and the pending lines, calls check(), and then reads run for what the
// handler saw and cpu for what was restored.
class ExceptionsTest : public qvtest::BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        // A session run earlier may leave the scheduler resuming at its top
        // level, which changes where an unusable EPC falls back to.
        psx_scheduler_reset();
        psx_cycles_reset_for_boot();
        psx_cpu_state_init(&cpu);
        // The interrupt code updates this CPU's Cause through the pointer. It refers to a fixture
        // member, so TearDown must clear it before the fixture goes.
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        interrupts_init();
        // Must be set before any check can deliver, since fake_handler dereferences it without a
        // test for null.
        g_run = &run;
        psx_exception_set_dispatch(fake_handler);
        cpu.cop0[PSX_COP0_STATUS] = kSrOn;
        // The usual kernel stub: lui k0,0x8001 / addiu k0,k0,-0x8000 / jr k0.
        poke_ram_word(0x80, 0x3C1A8001u);
        // The two words carry the whole target address. The jr is not written, because the fake
        // handler stands in for running the code there.
        poke_ram_word(0x84, 0x275A8000u);
        // Well above 0, so that a test can put the end of a cooldown on either side of the current
        // cycle.
        g_psx_clock.cycle_count = 100000;
    }
    // The hook, the Cause pointer and g_run outlive the fixture, so each is taken back here before
    // run and cpu are destroyed.
    void TearDown() override {
        psx_exception_set_dispatch(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        g_run = nullptr;
    }
    static void set_mask(uint32_t m) { interrupt_write_mask_masked(m, 0xFFFFFFFFu, 32); }
    // I_STAT is replaced, not added to, so lines left over from an earlier table row do not leak
    // into the next one.
    static void pend(uint32_t lines, uint32_t mask) {
        memory_set_i_stat(lines);
        set_mask(mask);
    }
    void check() { psx_check_interrupts_at(&cpu, kResume); }

    CPUState cpu{};
    HandlerRun run;
};

// Calls the decision alone, with no handler run. Every row sets all of the inputs, so no row
// depends on the one before, but the counters checked at the end add up over the whole table.
TEST_F(ExceptionsTest, DeliveryDecisionTable) {
    struct {
        const char *what;
        uint32_t sr, i_stat, i_mask;
        // Compared with the clock at 100000: 100001 still blocks and 100000 delivers, so the
        // cooldown ends on the very cycle it names.
        uint64_t cooldown_until;
        uint32_t in_exc;
        int32_t nest;
        uint32_t rfe_pending, reason, frozen;
        int want;
    } cases[] = {
        {"VBlank pending and enabled", kSrOn, 1, 1, 0, 0, 0, 0, 0, 0, 1},
        {"nothing pending", kSrOn, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"pending but masked", kSrOn, 1, 4, 0, 0, 0, 0, 0, 0, 0},
        {"IEc clear", 0x400, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {"IM2 clear", 0x001, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {"cooldown running", kSrOn, 1, 1, 100001, 0, 0, 0, 0, 0, 0},
        {"cooldown just over", kSrOn, 1, 1, 100000, 0, 0, 0, 0, 0, 1},
        {"inside one handler", kSrOn, 1, 1, 0, 1, 1, 0, 0, 0, 1},
        {"two handlers deep", kSrOn, 1, 1, 0, 1, 2, 0, 0, 0, 0},
        {"RFE escape pending", kSrOn, 1, 1, 0, 1, 1, 1, 0, 0, 0},
        {"escape reason set", kSrOn, 1, 1, 0, 1, 1, 0, 3, 0, 0},
        {"guest time frozen", kSrOn, 1, 1, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        cpu.cop0[PSX_COP0_STATUS] = c.sr;
        pend(c.i_stat, c.i_mask);
        g_psx_exc.cooldown_until = c.cooldown_until;
        g_psx_exc.in_exception = c.in_exc;
        g_psx_exc.nest_depth = c.nest;
        g_psx_exc.rfe_escape_pending = c.rfe_pending;
        g_psx_exc.escape_reason = c.reason;
        g_psx_clock.guest_time_frozen = c.frozen;
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), c.want) << c.what;
    }
    // The last row leaves time frozen, and the flag is global, so it is cleared before anything
    // else runs.
    g_psx_clock.guest_time_frozen = 0;
    PsxDeliveryDiag d;
    psx_interrupt_delivery_diag(&d);
    // The counters account for 11 of the 12 rows: 3 deliver, 2 have nothing enabled and pending, 2
    // fail on SR, 1 on the cooldown and 3 on nesting or an escape. The frozen row shows up in none
    // of them. A new row must be added to these totals.
    EXPECT_EQ(d.need_irq, 3u);
    EXPECT_EQ(d.skip_none, 2u);
    EXPECT_EQ(d.skip_sr, 2u);
    EXPECT_EQ(d.skip_cooldown, 1u);
    EXPECT_EQ(d.skip_nested, 3u);
}

// Follows one delivery from end to end: state before, what the handler saw, and state after. The
// handler spoils r8 and HI on purpose, so their old values can only come from the context saved at
// entry.
TEST_F(ExceptionsTest, DeliversThroughTheKernelStubAndReturnsToTheCheckPoint) {
    pend(1, 1);
    cpu.gpr[8] = 0x1234;
    cpu.gpr[26] = 0xAAAA;
    cpu.hi = 7;
    cpu.cop0[PSX_COP0_CAUSE] |= 0x7Cu; // a stale exception code
    run.body = [](CPUState *c) {
        c->gpr[8] = 0xDEAD;
        c->hi = 0;
        memory_set_i_stat(0); // acknowledge
        rfe_return(c);
    };
    check();
    ASSERT_EQ(run.calls, 1);
    EXPECT_EQ(run.pc, 0x80008000u) << "0x8001 << 16 plus the signed -0x8000";
    EXPECT_EQ(run.k0, 0x80008000u) << "k0 holds the target as the stub leaves it";
    EXPECT_EQ(run.epc, kResume);
    // The low four bits move up by two and the lowest pair becomes 0, so 0x401 gives 0x400 | (1 <<
    // 2) = 0x404.
    EXPECT_EQ(run.sr, 0x404u) << "mode stack pushed: interrupts off, previous on";
    EXPECT_EQ(run.cause & 0x7Cu, 0u) << "exception code 0, interrupt";
    EXPECT_EQ(run.cause & PSX_CAUSE_IP2, PSX_CAUSE_IP2);
    EXPECT_EQ(run.in_exc, 1u);
    EXPECT_EQ(g_psx_exc.in_exception, 0u);
    EXPECT_EQ(g_psx_exc.nest_depth, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], kSrOn);
    EXPECT_EQ(cpu.gpr[8], 0x1234u) << "interrupted registers restored";
    EXPECT_EQ(cpu.gpr[26], 0xAAAAu) << "k0 too, in the default mode";
    EXPECT_EQ(cpu.hi, 7u);
    EXPECT_EQ(psx_exception_diag()->irq_deliveries, 1u);
    EXPECT_EQ(psx_exception_diag()->vblank_deliveries, 1u);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << "the check's latch is put back";
    EXPECT_EQ(psx_last_irq_check_pc(), kResume);
}

// The handler never touches k0, so any change comes from the delivery loading the stub's target
// into it. Mode "2" lets that value through, while an unknown mode such as "9" acts like the
// default.
TEST_F(ExceptionsTest, OnlyTheDefaultRestoreModePutsK0Back) {
    struct {
        const char *mode;
        uint32_t k0_after;
    } cases[] = {{nullptr, 0xAAAAu}, {"1", 0xAAAAu}, {"2", 0x80008000u}, {"9", 0xAAAAu}};
    for (const auto &c : cases) {
        qvtest::ScopedEnv env("PSX_SAME_THREAD_RESTORE", c.mode);
        // Has to follow the change to the environment, so that the delivery below goes by this
        // row's mode and not by a value read earlier.
        psx_env_reset_all();
        run = HandlerRun{};
        run.body = [](CPUState *cp) {
            memory_set_i_stat(0);
            rfe_return(cp);
        };
        cpu.gpr[26] = 0xAAAA;
        cpu.gpr[8] = 8;
        pend(1, 1);
        // The clock does not move between rows, so the cooldown left by the previous row's
        // delivery would otherwise block this one.
        g_psx_exc.cooldown_until = 0;
        check();
        ASSERT_EQ(run.calls, 1);
        EXPECT_EQ(cpu.gpr[26], c.k0_after) << (c.mode ? c.mode : "unset");
        EXPECT_EQ(cpu.gpr[8], 8u);
    }
}

// The handler address is worked out from the two instruction words: upper half << 16 plus the
// signed low half. For k1 that is 0x80020000 + 0x10 = 0x80020010. With BEV set the words are
// ignored and no register is loaded.
TEST_F(ExceptionsTest, HandlerAddressFromBevOrTheStubWords) {
    struct {
        const char *what;
        uint32_t sr_extra, w0, w1;
        uint32_t handler;
        // The register the stub leaves the target in, or -1 when none is loaded. For 0 the address
        // is still computed, but r0 must keep its value.
        int reg;
    } cases[] = {
        {"BEV set: the ROM vector", PSX_SR_BEV, 0x3C1A8001u, 0x275A8000u, PSX_EXC_BEV_HANDLER, -1},
        {"negative low half borrows from the upper", 0, 0x3C1A8001u, 0x275A8000u, 0x80008000u, 26},
        {"positive low half", 0, 0x3C1A8000u, 0x275A1234u, 0x80001234u, 26},
        {"loaded into k1", 0, 0x3C1B8002u, 0x277B0010u, 0x80020010u, 27},
        {"rt of 0 loads no register", 0, 0x3C008003u, 0x24000040u, 0x80030040u, 0},
    };
    for (const auto &c : cases) {
        poke_ram_word(0x80, c.w0);
        poke_ram_word(0x84, c.w1);
        uint32_t regs_before[32];
        uint32_t seen_regs[32];
        // Both k registers get a known value that is no handler address, so a load into the wrong
        // one is noticed.
        cpu.gpr[26] = cpu.gpr[27] = 0x5555;
        std::memcpy(regs_before, cpu.gpr, sizeof regs_before);
        run = HandlerRun{};
        // The registers are copied inside the handler, because the restore at exit would hide what
        // the stub's load did to k0 or k1.
        run.body = [&seen_regs](CPUState *cp) {
            std::memcpy(seen_regs, cp->gpr, sizeof seen_regs);
            memory_set_i_stat(0);
            rfe_return(cp);
        };
        cpu.cop0[PSX_COP0_STATUS] = kSrOn | c.sr_extra;
        pend(1, 1);
        g_psx_exc.cooldown_until = 0;
        check();
        ASSERT_EQ(run.calls, 1) << c.what;
        EXPECT_EQ(run.pc, c.handler) << c.what;
        for (int r = 0; r < 32; r++) {
            // Every other register must reach the handler unchanged. The test for r0 covers the
            // last row, where the register number is 0 but nothing may be written.
            uint32_t want = r == c.reg && r != 0 ? c.handler : regs_before[r];
            EXPECT_EQ(seen_regs[r], want) << c.what << " r" << r;
        }
    }
}

TEST_F(ExceptionsTest, ModeStackPushAndPopOfAHandlerLeftWithoutRfe) {
    struct {
        // The push moves the low four bits up by two: 0x40D gives 0x400 | (0xD << 2) = 0x434. The
        // pop at exit brings them back down and clears bits 4-5, giving 0x40D, where rfe_return
        // would keep those bits and give 0x43D. From 0x433 the pair in bits 4-5 is gone after the
        // push, so only 0x403 comes back.
        uint32_t sr, pushed, popped;
    } cases[] = {
        {0x401, 0x404, 0x401},
        {0x40D, 0x434, 0x40D}, // user mode with previous bits: both pairs move up
        {0x433, 0x40C, 0x403}, // the old pair is lost on push, as on the CPU
    };
    for (const auto &c : cases) {
        run = HandlerRun{};
        // Escape by a state restore's relative: jump out before any RFE.
        run.body = [](CPUState *cp) {
            // Nothing has set the PC yet, as no RFE ran, so the handler picks the resume address
            // itself before it jumps out.
            cp->pc = cp->cop0[PSX_COP0_EPC];
            psx_exception_longjmp();
        };
        cpu.cop0[PSX_COP0_STATUS] = c.sr;
        pend(1, 1);
        g_psx_exc.cooldown_until = 0;
        check();
        ASSERT_EQ(run.calls, 1);
        EXPECT_EQ(run.sr, c.pushed) << std::hex << c.sr;
        EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], c.popped) << std::hex << c.sr;
    }
}

// An interpreter safe PC comes first, then the compiled resume PC, and the sentinel is the
// fallback when the candidate is missing, unaligned or outside the RAM. 0x80200000 is the first
// address past 2 MB and is refused.
TEST_F(ExceptionsTest, EpcSelection) {
    struct {
        const char *what;
        uint32_t safe_pc, compiled_pc;
        uint32_t epc;
    } cases[] = {
        {"compiled resume PC in RAM", 0, 0x80010000u, 0x80010000u},
        {"the interpreter's safe PC wins", 0x80020000u, 0x80010000u, 0x80020000u},
        {"dispatchable BIOS code", 0, 0xBFC01000u, 0xBFC01000u},
        {"unaligned: the sentinel", 0, 0x80010002u, PSX_EXC_SENTINEL_PC},
        {"past the RAM size: the sentinel", 0, 0x80200000u, PSX_EXC_SENTINEL_PC},
        {"none: the sentinel", 0, 0, PSX_EXC_SENTINEL_PC},
    };
    for (const auto &c : cases) {
        // Written again for each row, since a delivery through the sentinel shows the handler 0
        // there while any other must leave the word alone.
        poke_ram_word(0x48, 0x12345678u);
        run = HandlerRun{};
        // Starts at a value no row expects, so the comparison below fails if the body never stored
        // the reason.
        uint32_t reason_inside = 99;
        run.body = [&reason_inside](CPUState *cp) {
            reason_inside = g_psx_exc.escape_reason;
            memory_set_i_stat(0);
            rfe_return(cp);
        };
        g_psx_exc.dirty_safe_resume_pc = c.safe_pc;
        cpu.cop0[PSX_COP0_STATUS] = kSrOn;
        pend(1, 1);
        g_psx_exc.cooldown_until = 0;
        // Calls the check directly, because check() would pass kResume in place of the row's PC.
        psx_check_interrupts_at(&cpu, c.compiled_pc);
        ASSERT_EQ(run.calls, 1) << c.what;
        EXPECT_EQ(run.epc, c.epc) << c.what;
        EXPECT_EQ(g_psx_exc.real_epc, c.epc) << c.what;
        bool sentinel = c.epc == PSX_EXC_SENTINEL_PC;
        EXPECT_EQ(run.sentinel_word, sentinel ? 0u : 0x12345678u) << c.what;
        EXPECT_EQ(reason_inside, sentinel ? PSX_EXC_REASON_SENTINEL : 0u) << c.what;
        EXPECT_EQ(g_psx_exc.escape_reason, 0u) << "cleared at exit";
        EXPECT_EQ(g_psx_exc.dirty_safe_resume_pc, c.safe_pc) << "put back after the handler";
    }
    g_psx_exc.dirty_safe_resume_pc = 0;
}

TEST_F(ExceptionsTest, CooldownAfterTheHandler) {
    struct {
        const char *what;
        uint32_t lines_at_entry, mask;
        uint32_t lines_after; // I_STAT the handler leaves
        uint64_t cooldown;
    } cases[] = {
        {"nothing acknowledged", 1, 1, 1, PSX_EXC_COOLDOWN_UNACKED},
        {"the pending line acknowledged", 1, 1, 0, PSX_EXC_COOLDOWN_DEFAULT},
        {"line 7 acknowledged", 0x80, 0x80, 0, 0},
        {"line 7 raised while handling", 1, 0x81, 0x80, 0},
        {"masked line left over", 5, 1, 4, PSX_EXC_COOLDOWN_DEFAULT},
    };
    for (const auto &c : cases) {
        run = HandlerRun{};
        // The body captures a plain copy of the row's value, to be stored in I_STAT when the
        // handler runs.
        uint32_t after = c.lines_after;
        run.body = [after](CPUState *cp) {
            memory_set_i_stat(after);
            rfe_return(cp);
        };
        cpu.cop0[PSX_COP0_STATUS] = kSrOn;
        pend(c.lines_at_entry, c.mask);
        g_psx_exc.cooldown_until = 0;
        check();
        ASSERT_EQ(run.calls, 1) << c.what;
        EXPECT_EQ(g_psx_exc.cooldown_until, psx_get_cycle_count() + c.cooldown) << c.what;
    }
}

TEST_F(ExceptionsTest, NoDeliveryUntilTheCooldownEnds) {
    run.body = [](CPUState *cp) { rfe_return(cp); }; // acknowledges nothing
    pend(1, 1);
    check();
    ASSERT_EQ(run.calls, 1);
    // One cycle short of the end: the line is still pending, so only the cooldown can hold the
    // second delivery back.
    g_psx_clock.cycle_count += PSX_EXC_COOLDOWN_UNACKED - 1;
    check();
    EXPECT_EQ(run.calls, 1);
    g_psx_clock.cycle_count += 1;
    check();
    EXPECT_EQ(run.calls, 2);
}

TEST_F(ExceptionsTest, DisabledInterruptTakesTheFastPathAndIsNotDelivered) {
    // IM2 is set but IEc is clear, which is enough to stop the check early.
    cpu.cop0[PSX_COP0_STATUS] = 0x400;
    pend(1, 1);
    check();
    EXPECT_EQ(run.calls, 0);
    PsxCheckPathDiag d;
    psx_interrupt_check_path_diag(&d);
    EXPECT_EQ(d.fast_sr, 1u);
    // The check left before the full decision, so that counter must not move.
    EXPECT_EQ(d.evaluations, 0u);
}

// No I_STAT line is pending here: the request is bit 8 of Cause, matched by bit 8 of SR. The
// handler has to clear that bit itself, as writing I_STAT would not remove it.
TEST_F(ExceptionsTest, SoftwareInterruptIsDelivered) {
    cpu.cop0[PSX_COP0_STATUS] = 0x101; // IEc and the first software mask bit
    cpu.cop0[PSX_COP0_CAUSE] |= 0x100;
    run.body = [](CPUState *cp) {
        cp->cop0[PSX_COP0_CAUSE] &= ~0x100u;
        rfe_return(cp);
    };
    check();
    EXPECT_EQ(run.calls, 1);
}

// The order in the handler matters: the mark comes first, then RFE pops SR and sets the PC, and
// only then does the escape check jump out to the delivery's frame.
TEST_F(ExceptionsTest, RfeEscapeLeavesNestedNativeCodeAndRestoresTheContext) {
    cpu.gpr[4] = 44;
    run.body = [](CPUState *cp) {
        cp->gpr[4] = 0;
        memory_set_i_stat(0);
        EXPECT_EQ(psx_rfe_mark_escape(), 1);
        EXPECT_EQ(g_psx_exc.escape_reason, PSX_EXC_REASON_RFE);
        rfe_return(cp);
        psx_rfe_escape_check(cp); // does not return
        ADD_FAILURE() << "the escape returned";
    };
    pend(1, 1);
    check();
    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(cpu.gpr[4], 44u);
    EXPECT_EQ(g_psx_exc.in_exception, 0u);
    EXPECT_EQ(g_psx_exc.rfe_escape_pending, 0u);
    EXPECT_EQ(g_psx_exc.escape_reason, 0u);
    // The stack must be popped once only. RFE already turned 0x404 into 0x401, and a second pop at
    // exit would give 0x400, with interrupts off.
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], kSrOn);

    // Outside a handler there is nothing to escape from.
    EXPECT_EQ(psx_rfe_mark_escape(), 0);
    EXPECT_EQ(g_psx_exc.rfe_escape_pending, 0u);
    EXPECT_EQ(psx_restore_state_escape(), 0);
}

TEST_F(ExceptionsTest, EscapeCheckWaitsWhileThePcIsTheSentinel) {
    run.body = [](CPUState *cp) {
        memory_set_i_stat(0);
        psx_rfe_mark_escape();
        cp->pc = PSX_EXC_SENTINEL_PC;
        psx_rfe_escape_check(cp); // returns: the sentinel is not a place to resume
        EXPECT_EQ(g_psx_exc.rfe_escape_pending, 1u);
        // The PC moves from the sentinel to EPC and the handler returns in the ordinary way, with
        // the mark still pending.
        rfe_return(cp);
    };
    pend(1, 1);
    check();
    EXPECT_EQ(run.calls, 1);
}

// The first pass sets a new PC and escapes as a restored state would. The delivery then runs the
// handler again from that PC, and the second pass acknowledges the line and returns.
TEST_F(ExceptionsTest, StateRestoredInsideTheHandlerDispatchesAgainFromThePc) {
    run.body = [](CPUState *cp) {
        if (g_run->calls == 1) {
            cp->pc = 0x80007000u; // where the restored state resumes
            psx_restore_state_escape();
            ADD_FAILURE() << "the restore escape returned";
        }
        memory_set_i_stat(0);
        rfe_return(cp);
    };
    uint32_t second_pc = 0;
    // A copy is needed: the wrapper below replaces run.body, and calling run.body from inside it
    // would recurse into itself.
    auto first = run.body;
    run.body = [first, &second_pc](CPUState *cp) {
        if (g_run->calls == 2) second_pc = cp->pc;
        first(cp);
    };
    pend(1, 1);
    check();
    EXPECT_EQ(run.calls, 2);
    EXPECT_EQ(second_pc, 0x80007000u);
    // The restore count is in the top 16 bits of a packed word, so the shift by 48 leaves just the
    // count.
    EXPECT_EQ(psx_exception_diag()->irqctx_ring[0].restores_sp_site >> 48, 1u) << "the restore is counted in the ring entry";
}

struct FiberEscape {
    psx_fiber *worker = nullptr;
    bool worker_ran = false;
};
// Shared by the test body and the worker, whose entry argument is null. It points at a local of
// the running test and is of use only while that test runs.
FiberEscape *g_fe;

// Runs on its own stack, so it cannot jump straight into the delivery's frame. The call below
// hands the escape over and switches to the fiber that owns the frame.
void escaping_worker(void *) {
    g_fe->worker_ran = true;
    // The handler's frame lives on the other fiber: the escape goes there.
    deferred_exception_longjmp(PSX_EXC_ESCAPE, 0);
    ADD_FAILURE() << "switched back to the worker";
    // Keeps the entry function from returning after the failure is reported, and gives control
    // back to the thread's own fiber each time round.
    for (;;) psx_fiber_switch(psx_fiber_convert_thread());
}

// The handler switches to the worker, the worker leaves its request in pending_longjmp and control
// returns here, where the handler takes the escape on the stack that holds the delivery's frame.
TEST_F(ExceptionsTest, EscapeFromAnotherFiberIsTakenOnTheOwner) {
    FiberEscape fe;
    g_fe = &fe;
    // The thread must be a fiber itself before it can switch to another one and be switched back
    // to.
    ASSERT_NE(psx_fiber_convert_thread(), nullptr);
    fe.worker = psx_fiber_create(0, escaping_worker, nullptr);
    ASSERT_NE(fe.worker, nullptr);
    cpu.gpr[9] = 9;
    run.body = [](CPUState *cp) {
        cp->gpr[9] = 0;
        cp->pc = cp->cop0[PSX_COP0_EPC];
        memory_set_i_stat(0);
        psx_fiber_switch(g_fe->worker);
        EXPECT_EQ(g_psx_exc.pending_longjmp, PSX_EXC_ESCAPE);
        psx_exception_take_pending_longjmp(); // does not return
        ADD_FAILURE() << "the pending escape was not taken";
    };
    pend(1, 1);
    check();
    EXPECT_TRUE(fe.worker_ran);
    EXPECT_EQ(g_psx_exc.in_exception, 0u);
    EXPECT_EQ(g_psx_exc.pending_longjmp, 0);
    EXPECT_EQ(cpu.gpr[9], 9u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], kSrOn) << "left before RFE: the stack is popped";
    // The worker is still suspended inside its escape call. It is destroyed from the owner and
    // never resumed.
    psx_fiber_destroy(fe.worker);
}

// The first handler enables interrupts and is interrupted at depth 2. The second tries the same
// and is refused, so calls stops at 2 and one re-entry block is counted.
TEST_F(ExceptionsTest, NestedDeliveryIsAllowedOneLevelDeep) {
    int depth_seen = 0;
    run.body = [&depth_seen](CPUState *cp) {
        depth_seen = g_psx_exc.nest_depth > depth_seen ? g_psx_exc.nest_depth : depth_seen;
        // A bound for the case where the refusal does not work: the test then fails on the count
        // of calls and does not recurse without end.
        if (g_run->calls < 4) {
            // A new line arrives and the handler re-enables interrupts.
            uint32_t sr = cp->cop0[PSX_COP0_STATUS];
            cp->cop0[PSX_COP0_STATUS] = sr | PSX_SR_IEC;
            // With the cooldown out of the way, nesting depth is the only thing left that can
            // refuse the inner check.
            g_psx_exc.cooldown_until = 0;
            memory_set_i_stat(memory_get_i_stat() | 1u);
            psx_check_interrupts_at(cp, kResume);
            // SR goes back to its value at entry, so the RFE below pops the pushed stack and not
            // the one with interrupts enabled.
            cp->cop0[PSX_COP0_STATUS] = sr;
        }
        memory_set_i_stat(0);
        rfe_return(cp);
    };
    pend(1, 1);
    check();
    EXPECT_EQ(run.calls, 2) << "the third level is refused";
    EXPECT_EQ(depth_seen, 2);
    EXPECT_EQ(psx_exception_diag()->reentry_blocks, 1u);
}

TEST_F(ExceptionsTest, DispatchEntryCheckRunsOncePerCycleAndPc) {
    run.body = [](CPUState *cp) { rfe_return(cp); };
    pend(1, 1);
    g_psx_exc.cooldown_until = g_psx_clock.cycle_count + 1000; // evaluate, do not deliver
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_interrupt_total_checks(), 1u);
    EXPECT_EQ(psx_last_irq_check_cycle(), g_psx_clock.cycle_count);
    // The segment bits are masked off, so 0x80010000 and 0x00010000 count as the same place.
    EXPECT_TRUE(psx_interrupts_checked_at_current_cycle(kResume & 0x1FFFFFFFu)) << "compared physically";
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_interrupt_total_checks(), 1u) << "skipped";
    psx_check_interrupts_dispatch_entry(&cpu, kResume + 4);
    EXPECT_EQ(psx_interrupt_total_checks(), 2u) << "another PC";
    g_psx_clock.cycle_count++;
    psx_check_interrupts_dispatch_entry(&cpu, kResume + 4);
    EXPECT_EQ(psx_interrupt_total_checks(), 3u) << "another cycle";
    EXPECT_EQ(run.calls, 0);
}

// Arming sets both the resume PC and the last checked PC. A refused address leaves the resume PC
// at 0.
TEST_F(ExceptionsTest, ResumeLatchesArmAndClear) {
    psx_irq_arm_compiled_resume_pc(0x80010002u);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << "unaligned is refused";
    psx_irq_arm_compiled_resume_pc(0x80010004u);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80010004u);
    EXPECT_EQ(psx_last_irq_check_pc(), 0x80010004u);
    psx_irq_clear_resume_latches();
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    EXPECT_EQ(psx_last_irq_check_pc(), 0u);
    // All ones means that no check has run, a value that cycle 0 cannot be mistaken for.
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
}

TEST_F(ExceptionsTest, SnapshotSafety) {
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1) << "no pump site recorded";
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 0) << "host call open";
    psx_snapshot_host_call_end();
    // One end more than there were begins: the depth must stay at 0 and not wrap round.
    psx_snapshot_host_call_end();
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u) << "end stops at 0";

    // The table needs all of these together: an accepted site (1, 4 and 6 pass, 5 does not), a
    // nonzero PC equal to this one, and a dispatch depth of at most 1. 0xA0030000 passes because
    // the comparison is physical.
    g_psx_exc.dirty_safe_resume_pc = 0x80030000u;
    struct {
        int32_t site;
        uint32_t pc;
        int32_t depth;
        int safe;
    } cases[] = {
        {1, 0x80030000u, 1, 1}, {4, 0xA0030000u, 0, 1}, {6, 0x80030000u, 1, 1}, {5, 0x80030000u, 1, 0},
        {1, 0x80030004u, 1, 0}, {1, 0x80030000u, 2, 0}, {1, 0, 1, 0},
    };
    for (const auto &c : cases) {
        g_psx_exc.cosim_dirty_pump_site = c.site;
        g_psx_exec.dispatch_depth = c.depth;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.safe) << c.site << " " << std::hex << c.pc;
    }
    // These fields are global, and a recorded site would change the answer for whatever asks next.
    g_psx_exc.cosim_dirty_pump_site = 0;
    g_psx_exec.dispatch_depth = 0;
    g_psx_exc.dirty_safe_resume_pc = 0;
}

// The fields are set as if a state had been restored in the middle of a handler. Left alone, the
// cooldown of all ones would hold off every later delivery, and the depth and escape marks would
// belong to a frame that no longer exists.
TEST_F(ExceptionsTest, ResyncAfterRestoreForgetsTheHandlerState) {
    g_psx_exc.in_exception = 1;
    g_psx_exc.nest_depth = 1;
    g_psx_exc.cooldown_until = ~0ull;
    g_psx_exc.rfe_escape_pending = 1;
    g_psx_exc.escape_reason = 3;
    g_psx_exc.cosim_dirty_pump_site = 2;
    psx_irq_arm_compiled_resume_pc(kResume);
    interrupts_resync_after_restore();
    EXPECT_EQ(g_psx_exc.in_exception, 0u);
    EXPECT_EQ(g_psx_exc.nest_depth, 0);
    EXPECT_EQ(g_psx_exc.cooldown_until, 0u);
    EXPECT_EQ(g_psx_exc.rfe_escape_pending, 0u);
    EXPECT_EQ(g_psx_exc.escape_reason, 0u);
    EXPECT_EQ(g_psx_exc.cosim_dirty_pump_site, 0);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
}

TEST_F(ExceptionsTest, FrozenTimeChecksNothing) {
    pend(1, 1);
    g_psx_clock.guest_time_frozen = 1;
    check();
    g_psx_clock.guest_time_frozen = 0;
    EXPECT_EQ(run.calls, 0);
    // A check made while time is frozen leaves before it is even counted.
    EXPECT_EQ(psx_interrupt_total_checks(), 0u);
}

// The inline test at control transfers reads one attention word in place of
// every condition that gives the check work: each way such a condition comes
// about must raise it, and it settles back once the condition is gone.
TEST_F(ExceptionsTest, EveryConditionThatGivesTheCheckWorkMakesTheTransferTestLoud) {
    // Static, because the runtime is given the addresses of these objects and keeps using them
    // until the undo step.
    static uint32_t acc;
    static const PsxDeliveryObserver listener = {nullptr, [] {}, nullptr, nullptr, nullptr, nullptr};
    static psx_cycle_freeze_state frozen;
    // raise brings the condition about and undo takes it away again, so that the next case starts
    // from a quiet state.
    struct Case {
        const char *what;
        std::function<void(CPUState *)> raise, undo;
    };
    const Case cases[] = {
        {"a masked line is requested", [](CPUState *) { psx_irq_raise(4, 0); },
         [](CPUState *) { memory_set_i_stat(0); }},
        {"the mask opens on a requested line",
         [](CPUState *) {
             set_mask(0);
             psx_irq_raise(4, 0);
             g_psx_exc.attention = 0; // nothing due yet: the line is masked
             set_mask(1u << 4);
         },
         [](CPUState *) { memory_set_i_stat(0); }},
        {"RFE enables a software interrupt",
         [](CPUState *c) {
             c->cop0[PSX_COP0_STATUS] = 0x100u;
             c->cop0[PSX_COP0_CAUSE] |= 0x100u;
             g_psx_exc.attention = 0; // as generated code's MTC0 leaves it
             psx_rfe_mark_escape();
         },
         [](CPUState *c) { c->cop0[PSX_COP0_CAUSE] &= ~0x100u; }},
        {"guest time freezes", [](CPUState *) { psx_cycle_freeze_begin(&frozen, ~0ull, nullptr); },
         [](CPUState *) { psx_cycle_freeze_end(&frozen); }},
        {"a cycle accumulator takes the charges", [](CPUState *) { psx_cyc_local_acc_register(&acc); },
         [](CPUState *) { psx_cyc_local_acc_register(nullptr); }},
        {"a listener hears every check", [](CPUState *) { psx_exception_set_observer(PSX_DELIVERY_OBS_NATIVE, &listener); },
         [](CPUState *) { psx_exception_set_observer(PSX_DELIVERY_OBS_NATIVE, nullptr); }},
    };
    // The setting outlives the test, so the old value is kept here and put back after the loop.
    const int32_t idle = psx_idle_skip_setting();
    psx_idle_skip_set_enabled(0);
    set_mask(1u << 4);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The clock stands still, so a service 1000 cycles ahead cannot come due and make the
        // check loud for a reason other than the case's own.
        g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + 1000u;
        g_psx_exc.irq_quiet_checks = 0;
        ASSERT_TRUE(psx_irq_check_would_be_quiet(&cpu));
        EXPECT_EQ(g_psx_exc.attention, 0u);
        k.raise(&cpu);
        EXPECT_FALSE(psx_irq_check_would_be_quiet(&cpu));
        // Asked twice, because the first call may work the attention word out anew, and the second
        // shows that it was not lowered while the condition holds.
        EXPECT_FALSE(psx_irq_check_would_be_quiet(&cpu)) << "settled while the condition holds";
        k.undo(&cpu);
        // Raising or undoing the condition may have moved the next service, so it is pushed ahead
        // again before quiet is expected.
        g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + 1000u;
        EXPECT_TRUE(psx_irq_check_would_be_quiet(&cpu));
    }
    psx_idle_skip_set_enabled(idle);
}

// Pages of [p, p+n) in memory and the process's own (the pagemap's present
// and exclusive bits: a page only read maps the kernel's shared zero page,
// which costs nothing); -1 when unreadable.
long own_pages(const void *p, size_t n) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    FILE *f = std::fopen("/proc/self/pagemap", "rb");
    if (!f) return -1;
    long present = 0;
    // The start is rounded down to a page boundary, so a first page that the range covers only in
    // part is counted too.
    for (uintptr_t a = uintptr_t(p) & ~(page - 1); a < uintptr_t(p) + n; a += page) {
        uint64_t e = 0;
        // The pagemap holds one 8-byte entry per virtual page: with 4096-byte pages, address
        // 0x5000 is page 5 and its entry is at offset 40. A failed read gives up the whole count,
        // as a partial one would look like a good result.
        if (std::fseek(f, long(a / page * 8), SEEK_SET) != 0 || std::fread(&e, sizeof e, 1, f) != 1) {
            present = -1;
            break;
        }
        // Adds 1 only when bit 63 (present) and bit 56 (mapped by this process alone) are both
        // set.
        present += long((e >> 63) & (e >> 56) & 1u);
    }
    std::fclose(f);
    return present;
}

// Machine set-up clears the counters and the interrupt-context ring as a
// whole clear would, but a page of the ring no delivery wrote stays out
// of memory: a plain run fills it only as deliveries come.
TEST(Exceptions, SetUpClearsTheContextRingWithoutTouchingItsUnwrittenPages) {
    PsxExcDiag *d = psx_exception_diag();
    const size_t ring_bytes = sizeof d->irqctx_ring;
    // An early entry and the very last one are dirtied, so a clear that stops short of the end of
    // the ring is caught.
    d->irqctx_ring[3].seq = 3;
    d->irqctx_ring[3].tcb = 0x80010000u;
    d->irqctx_ring[PSX_IRQCTX_RING_LEN - 1].v0 = 1;
    d->irqctx_seq = 4;
    d->entries_total = 4;
    psx_exception_state_reset();
    EXPECT_EQ(d->irqctx_ring[3].seq, 0u);
    EXPECT_EQ(d->irqctx_ring[3].tcb, 0u);
    EXPECT_EQ(d->irqctx_ring[PSX_IRQCTX_RING_LEN - 1].v0, 0u);
    EXPECT_EQ(d->irqctx_seq, 0u);
    EXPECT_EQ(d->entries_total, 0u);
    // Reading the entries above does not spoil the count, because a page only read maps the shared
    // zero page, which own_pages leaves out.
    const long pages = own_pages(d->irqctx_ring, ring_bytes);
    ASSERT_GE(pages, 0);
    EXPECT_LE(pages, 4) << "of " << ring_bytes / 4096 << " pages of the ring in memory after set-up";
}

} // namespace
