// The render-pass transaction on a booted machine, with a GL side of the
// test's own (the OpenGL side has its own tests under Xvfb): every pass is
// rolled back whatever its callback did, aborts leave the callback through
// the one jump point, and faults switch passes off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_escape.h"
#include "core/timers.h"
#include "exec/guest_device_fixture.h"
#include "overlay/overlay_loader.h"
#include "psx_env.h"
#include "renderpass/render_pass.h"
#include "renderpass/render_pass_fake_gl.h"
#include "renderpass/render_transaction.h"

namespace {

using namespace qvtest;

// What the checkpoint promises to put back, read independently.
struct Machine {
    // Full copies rather than pointers, so a snapshot taken before a pass keeps its contents while
    // the pass overwrites the live RAM and scratchpad.
    std::vector<uint8_t> ram, scratch;
    CPUState cpu;
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], rems[3];
    uint64_t stores, mmio, cycles;
    int32_t call_unit, host_store, dma_depth;
    uint32_t i_mask;
    // The register file is compared as raw bytes, so a field of CPUState that comes back different
    // fails the test without being listed here.
    bool operator==(const Machine &o) const {
        return ram == o.ram && scratch == o.scratch && std::memcmp(&cpu, &o.cpu, sizeof cpu) == 0 &&
               std::memcmp(counts, o.counts, sizeof counts) == 0 && std::memcmp(modes, o.modes, sizeof modes) == 0 &&
               std::memcmp(targets, o.targets, sizeof targets) == 0 && stores == o.stores && mmio == o.mmio &&
               cycles == o.cycles && call_unit == o.call_unit && host_store == o.host_store &&
               dma_depth == o.dma_depth && i_mask == o.i_mask;
    }
};

// Reads the live machine directly through the core's pointers and globals and never asks the
// checkpoint code, so an error in what the checkpoint saves cannot hide itself in the comparison.
Machine capture(const CPUState &cpu) {
    Machine m{};
    const uint8_t *ram = memory_get_ram_ptr();
    m.ram.assign(ram, ram + memory_get_ram_bytes());
    m.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024);
    m.cpu = cpu;
    timers_get_snapshot(m.counts, m.modes, m.targets, m.toggles, m.rems);
    m.stores = g_guest_store_count;
    m.mmio = g_mmio_access_count;
    m.cycles = psx_get_cycle_count();
    m.call_unit = static_cast<int32_t>(overlay_loader_call_unit_depth());
    m.host_store = g_psx_bus.host_store_depth;
    m.dma_depth = g_dma_move.depth;
    m.i_mask = g_psx_bus.i_mask;
    return m;
}

// Tells scribble how to misbehave. The tests fill it by position, and because escape has a
// default, four values are enough for a pass that does not escape.
struct Scribble {
    bool nesting;       // leave host nesting levels open
    // A physical address, to which scribble adds the uncached segment bits: 0x1F801C00 is read as
    // 0xBF801C00.
    uint32_t read_from; // a device address to read (0: none)
    bool overrun;       // run guest time past the watchdog
    int result;
    bool escape = false; // leave through the scheduler's escape
};

// The callback of most passes here. It damages the kinds of state that capture compares, then
// commits the faults asked for. The damage and the open nesting come first, so that an abort has
// something to roll back; the return value is reached only when no fault has left through the
// jump.
int scribble(CPUState *cpu, void *user, uint32_t) {
    const Scribble *s = static_cast<const Scribble *>(user);
    std::memset(memory_get_ram_ptr() + 0x10000, 0xA5, 0x8000);
    std::memset(memory_get_scratchpad_ptr(), 0x5A, 1024);
    // An XOR with a constant other than zero changes each register whatever it held, where a plain
    // store could happen to write the old value.
    for (uint32_t &r : cpu->gpr) r ^= 0xDEADBEEFu;
    // Register 12 of coprocessor 0 is the status register, and bit 0 its current interrupt enable.
    cpu->cop0[12] ^= 1u;
    const uint16_t counts[3] = {1, 2, 3}, targets[3] = {4, 5, 6};
    const uint32_t modes[3] = {7, 8, 9}, toggles[3] = {0, 0, 0}, rems[3] = {0, 0, 0};
    timers_set_snapshot(counts, modes, targets, toggles, rems);
    g_guest_store_count += 77;
    g_mmio_access_count += 5;
    memory_set_i_mask(0x7FF);
    psx_advance_cycles(1234);
    // These levels are raised and never lowered, as when a jump skips the exits of nested calls.
    // The steps of 2, 1 and 1 are the numbers the rollback messages below must report.
    if (s->nesting) {
        overlay_loader_set_call_unit_depth(static_cast<int32_t>(overlay_loader_call_unit_depth()) + 2);
        g_psx_bus.host_store_depth += 1;
        g_dma_move.depth += 1;
    }
    if (s->read_from) (void)psx_read_half(0xA0000000u | s->read_from);
    if (s->overrun)
        for (int i = 0; i < 1000; i++) psx_advance_cycles(100000);
    // No scheduler runs here: were the pass not aborted first, the jump
    // would land in a frame that does not exist.
    if (s->escape) psx_scheduler_escape(PSX_SCHED_ESC_RESUME_PC, 0x80010000u);
    return s->result;
}

// Each test starts on a machine that has run a guest program, with the session's counters at zero
// and a fake GL side in place, so the tests can check absolute counts.
class RenderTransaction : public GuestDeviceProgram {
  protected:
    void SetUp() override {
        GuestDeviceProgram::SetUp();
        run("rp_bus");
        render_pass_session_reset();
        render_pass_set_gl_side(&kFakeGl);
        // The fake's counters live outside the fixture and would carry over from the test before.
        s_fake_leaks = 0;
        s_fake_begins = s_fake_ends = 0;
    }
    // The GL side is registered globally and would otherwise stay in place after the test that set
    // it.
    void TearDown() override { render_pass_set_gl_side(nullptr); }
    // Runs scribble as one pass over a 320 by 240 request. The result is 1 for a pass that is kept
    // and 0 for one that is refused, aborted or discarded.
    uint32_t pass(const Scribble &s, int kind = RENDER_PASS_KIND_EYE_LEFT, uint32_t alpha = 0) {
        RenderPassRequest req{16, alpha, 0, 0, 320, 240};
        // The user pointer is a plain void pointer, hence the cast; scribble turns it back into a
        // const Scribble and only reads it.
        return render_transaction(&cpu, &req, scribble, const_cast<Scribble *>(&s), kind);
    }
    // Returns a copy, which does not follow later passes: a test that runs another pass has to
    // call this again.
    static RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }
};

TEST_F(RenderTransaction, EveryKindPutsTheMachineBackWhateverTheCallbackScribbled) {
    const Scribble ok{false, 0, false, 1};
    for (int kind : {-2, -1, 0, 1, 2, 3}) {
        const Machine before = capture(cpu);
        // Kind -1 needs an alpha from 1 to 65535, since 0 and 65536 are refused as arguments
        // further down; 0x8000 lies in the middle.
        const uint32_t kept = pass(ok, kind, kind == -1 ? 0x8000u : 0u);
        EXPECT_TRUE(capture(cpu) == before) << "kind " << kind;
        // Netplay is compiled out: a local view is not allowed now, the
        // other kinds run.
        EXPECT_EQ(kept, kind == -2 ? 0u : 1u) << "kind " << kind;
    }
    const RenderPassStats s = stats();
    // Six kinds were tried and kind -2 was refused by status, which leaves five passes. The fake
    // GL side also counts five begins, so the refusal came before it was opened.
    EXPECT_EQ(s.passes, 5u);
    EXPECT_EQ(s.status_refused, 1u);
    EXPECT_EQ(std::string(s.last_failure.reason), "status");
    EXPECT_EQ(s.last_failure.status, 4u);
    EXPECT_EQ(s_fake_begins, 5);
    EXPECT_EQ(s_fake_ends, 5) << "every open GL side is ended";
    EXPECT_EQ(s.aborted, 0u);
}

TEST_F(RenderTransaction, VerificationFindsTheStateEqualAndNamesOpenNesting) {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    psx_env_reset_all();
    // Ends the test here if the switch did not take, because the verification counts below would
    // mean nothing.
    ASSERT_EQ(render_pass_verification_enabled(), 1);
    const Machine before = capture(cpu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(Scribble{false, 0, false, 1}), 1u);
    // The callback returns 1 and commits no fault, so it is the verification alone that turns this
    // pass down.
    EXPECT_EQ(pass(Scribble{true, 0, false, 1}), 0u) << "an eye with open nesting is not kept";
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_RENDER_PASS_VERIFY");
    // Covers the rejected pass too: its open nesting levels were reported and still put back.
    EXPECT_TRUE(capture(cpu) == before);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.verify_checks, 2u);
    EXPECT_EQ(s.verify_mismatch, 1u) << err;
    EXPECT_NE(err.find("quorvalen: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)"),
              std::string::npos);
    EXPECT_EQ(err.find("(state "), std::string::npos) << "the state hash matched after both restores: " << err;
}

TEST_F(RenderTransaction, FaultsAbortThroughTheJumpPointAndAreRolledBack) {
    struct Case {
        const char *what;
        Scribble s;
        const char *message;
        // A pointer to a member lets the one loop check a different counter for each fault.
        uint64_t RenderPassStats::*counter;
    } cases[] = {
        {"scheduler escape", {true, 0, false, 1, true},
         "rolled back (scheduler escape; restored skipped exits: call unit +2, DMA depth +1, host store depth +1)",
         &RenderPassStats::escapes},
        {"watchdog", {true, 0, true, 1}, "rolled back (guest-cycle watchdog; restored skipped exits: call unit +2, "
                                         "DMA depth +1, host store depth +1)",
         &RenderPassStats::watchdog},
        {"SPU read", {false, 0x1F801C00u, false, 1}, "rolled back (read from an uncheckpointed device)",
         &RenderPassStats::device_reads},
    };
    for (const Case &c : cases) {
        // Clears the counts and the faults of the case before, so each counter must read exactly
        // 1. The fake's own end count is not touched by this, which is why it is compared with its
        // earlier value.
        render_pass_session_reset();
        const Machine before = capture(cpu);
        const int ends = s_fake_ends;
        testing::internal::CaptureStderr();
        EXPECT_EQ(pass(c.s), 0u) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        // The callback never returned in these cases, so the end has to come from the abort path;
        // a second end would close a GL side that is no longer open.
        EXPECT_EQ(s_fake_ends, ends + 1) << "the GL side is ended and restored exactly once after " << c.what;
        EXPECT_TRUE(capture(cpu) == before) << c.what;
        // The frozen clock and the active flag are globals that outlive the pass, and the jump
        // skips whatever the callback had left to run, so the abort path has to clear both.
        EXPECT_EQ(g_psx_clock.guest_time_frozen, 0u) << "time thawed after " << c.what;
        EXPECT_EQ(g_psx_render_pass_active, 0) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        const RenderPassStats s = stats();
        EXPECT_EQ(s.*c.counter, 1u) << c.what;
        EXPECT_EQ(s.aborted, 1u) << c.what;
        EXPECT_EQ(transaction_status(RENDER_PASS_TYPE_STEREO), 0) << "the next pass may run after " << c.what;
    }
    // The session was reset at the start of each round, so these numbers belong to the last case
    // alone, the SPU read.
    RenderPassStats s = stats();
    EXPECT_EQ(s.last_device_read, 0x1F801C00u);
    // The read was a halfword, hence 2 bytes, and the address is recorded without the segment bits
    // that scribble added.
    EXPECT_EQ(s.last_device_read_width, 2u);
    EXPECT_EQ(std::string(s.last_failure.reason), "device_read");

    // The interrupt controller is checkpointed: reading it is no fault.
    EXPECT_EQ(pass(Scribble{false, 0x1F801070u, false, 1}), 1u);
    s = stats();
    // Still the one read from the loop. The pass count beside it is also 1, as the aborted pass
    // was not counted among the passes.
    EXPECT_EQ(s.device_reads, 1u);
    EXPECT_EQ(s.passes, 1u);
}

TEST_F(RenderTransaction, EightFaultsDisablePassesUntilTheSessionReset) {
    // Device reads and scheduler escapes both count: a pass that escapes
    // every time must not be rolled back for ever.
    const struct {
        const char *what;
        Scribble s;
        uint64_t RenderPassStats::*counter;
    } cases[] = {
        {"device read", {false, 0x1F801800u, false, 1}, &RenderPassStats::device_reads},
        {"scheduler escape", {false, 0, false, 1, true}, &RenderPassStats::escapes},
    };
    for (const auto &c : cases) {
        render_pass_session_reset();
        testing::internal::CaptureStderr();
        // Ten attempts are two more than the limit: eight run and fault, and the last two are
        // refused by status without running the callback, which gives the 8 and the 2 checked
        // below.
        for (int i = 0; i < 10; i++) pass(c.s);
        const std::string err = testing::internal::GetCapturedStderr();
        // Counts how often the notice appears. It must come once, with the fault that reaches the
        // limit, and not again for the refused passes.
        size_t said = 0;
        for (size_t at = err.find("disabled for this session"); at != std::string::npos;
             at = err.find("disabled for this session", at + 1))
            said++;
        EXPECT_EQ(said, 1u) << c.what << ": " << err;
        EXPECT_NE(err.find("quorvalen: render passes disabled for this session after 8 faults"), std::string::npos)
            << c.what;
        RenderPassStats s = stats();
        EXPECT_EQ(s.*c.counter, 8u) << c.what;
        EXPECT_EQ(s.disabled, 1) << c.what;
        EXPECT_EQ(s.status_refused, 2u) << c.what;
        // All the faults came from left-eye passes, yet the plain type is switched off as well:
        // the limit belongs to the session, not to a type.
        EXPECT_EQ(transaction_status(RENDER_PASS_TYPE_PLAIN), RENDER_PASS_DISABLED) << c.what;
        EXPECT_EQ(transaction_status(RENDER_PASS_TYPE_STEREO), RENDER_PASS_DISABLED) << c.what;
        render_pass_session_reset();
        EXPECT_EQ(transaction_status(RENDER_PASS_TYPE_STEREO), RENDER_PASS_OK) << c.what;
        // An accepted status alone would not prove much, so a real pass must run and be kept after
        // the reset.
        EXPECT_EQ(pass(Scribble{false, 0, false, 1}), 1u) << c.what;
    }
}

TEST_F(RenderTransaction, LeaksFailThePassAndCountAsFaults) {
    // Starts above zero to show that a pass is judged by the change in the counter, not its value:
    // 3 to 3 is no leak, while the later 3 to 5 is two.
    s_fake_leaks = 3;
    // The leak counter moves during the callback only; here it moves by 0.
    EXPECT_EQ(pass(Scribble{false, 0, false, 1}), 1u);
    struct Leaky {
        // The comma operator adds two leaks and then returns 1, so the callback itself reports
        // success and only the leak check can fail the pass.
        static int cb(CPUState *, void *, uint32_t) { return s_fake_leaks += 2, 1; }
    };
    RenderPassRequest req{16, 0, 0, 0, 64, 64};
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_transaction(&cpu, &req, Leaky::cb, nullptr, 0), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rolled back (VRAM write outside the pass rect)"), std::string::npos) << err;
    const RenderPassStats s = stats();
    EXPECT_EQ(s.vram_leaks, 2u);
    EXPECT_EQ(s.aborted, 1u);
}

TEST_F(RenderTransaction, RefusedArgumentsAndDiscardedPassesAreNoFaults) {
    const Scribble ok{false, 0, false, 1};
    // One wrong value in each row: a first field of 15, no width, no height, and for kind -1 an
    // alpha of 0 and one of 65536, just past the range.
    struct Case {
        RenderPassRequest req;
        int kind;
    } refused[] = {
        {{15, 0, 0, 0, 16, 16}, 0},   {{16, 0, 0, 0, 0, 16}, 0},      {{16, 0, 0, 0, 16, 0}, 1},
        {{16, 0, 0, 0, 16, 16}, -1},  {{16, 65536, 0, 0, 16, 16}, -1},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(render_transaction(&cpu, &c.req, scribble, const_cast<Scribble *>(&ok), c.kind), 0u);
        EXPECT_EQ(std::string(stats().last_failure.reason), "arguments");
    }
    // This request is valid for kind -1, so in the next three calls the null callback, CPU or
    // request is the only reason to refuse.
    RenderPassRequest req{16, 1, 0, 0, 16, 16};
    EXPECT_EQ(render_transaction(&cpu, &req, nullptr, nullptr, -1), 0u);
    EXPECT_EQ(render_transaction(nullptr, &req, scribble, const_cast<Scribble *>(&ok), -1), 0u);
    EXPECT_EQ(render_transaction(&cpu, nullptr, scribble, const_cast<Scribble *>(&ok), -1), 0u);
    const Machine before = capture(cpu);
    // A callback that returns 0 has run and scribbled like the others; its pass is rolled back and
    // counted as discarded, which is neither an abort nor a refusal.
    EXPECT_EQ(pass(Scribble{false, 0, false, 0}), 0u);
    EXPECT_TRUE(capture(cpu) == before) << "a discarded pass is rolled back";
    const RenderPassStats s = stats();
    // Five rows of the table and three null arguments.
    EXPECT_EQ(s.argument_refused, 8u);
    EXPECT_EQ(s.discarded, 1u);
    EXPECT_EQ(s.aborted, 0u);
    EXPECT_EQ(s_fake_begins, 1) << "refused arguments never reach the GL side";
}

TEST_F(RenderTransaction, ASecondEyeReusesTheCheckpointOnlyWhileTheMachineStandsStill) {
    const Scribble ok{false, 0, false, 1};
    EXPECT_EQ(pass(ok, RENDER_PASS_KIND_EYE_LEFT), 1u);
    // Rolling back the left eye left the machine exactly as its checkpoint holds it, so the right
    // eye needs no new one.
    EXPECT_EQ(pass(ok, RENDER_PASS_KIND_EYE_RIGHT), 1u);
    RenderPassEyeStats e{};
    render_pass_eye_stats(&e);
    EXPECT_EQ(e.checkpoint_saves, 1u);
    EXPECT_EQ(e.checkpoint_reuses, 1u);
    EXPECT_EQ(e.checkpoint_ram_bytes, memory_get_ram_bytes());
    // The machine runs on before the next eye: the old checkpoint would
    // take it back to the past.
    memory_get_ram_ptr()[0x20000] ^= 0xFF;
    // The byte above was changed through a host pointer, which does not pass through the guest's
    // store path, so the store count is moved by hand as a guest store would move it.
    g_guest_store_count++;
    const Machine moved = capture(cpu);
    EXPECT_EQ(pass(ok, RENDER_PASS_KIND_EYE_RIGHT), 1u);
    // The machine must return to the moved state; a reused checkpoint would bring back the old
    // byte at 0x20000.
    EXPECT_TRUE(capture(cpu) == moved);
    render_pass_eye_stats(&e);
    EXPECT_EQ(e.checkpoint_saves, 2u);
    EXPECT_EQ(e.checkpoint_reuses, 1u);
}

TEST(RenderTransactionEnv, WatchdogBudgetTakesOnlyValuesInRange) {
    // Accepted values run from 1000 to 7999999. 999 is too low, 8000000 is the default itself and
    // lowers nothing, and 5000x is turned down whole rather than read as 5000. The last field says
    // whether the notice of a lowered budget is expected.
    struct Case {
        const char *value;
        uint64_t budget;
        bool said;
    } cases[] = {{"999", 8000000u, false},     {"5000", 5000u, true},   {"8000000", 8000000u, false},
                 {"1000", 1000u, true},        {"7999999", 7999999u, true}, {"5000x", 8000000u, false},
                 {"", 8000000u, false}};
    // The budget is read once per process: each value in a child that
    // starts as a fresh process (a forked child would inherit a budget an
    // earlier case of this process read).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        // The variable is changed to 2000 after the first read, and the second read must still
        // give the first budget. Where no notice is expected the pattern starts with ^, so any
        // output ahead of the budget line fails the case.
        EXPECT_EXIT(
            {
                setenv("PSX_RENDER_PASS_WATCHDOG", c.value, 1);
                psx_env_reset_all();
                const uint64_t first = render_pass_watchdog_budget();
                setenv("PSX_RENDER_PASS_WATCHDOG", "2000", 1);
                psx_env_reset_all();
                std::fprintf(stderr, "budget=%llu again=%llu\n", static_cast<unsigned long long>(first),
                             static_cast<unsigned long long>(render_pass_watchdog_budget()));
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            (c.said ? std::string("lowered to ") + std::to_string(c.budget) + " guest cycles \\(PSX_RENDER_PASS_"
                                                                                  "WATCHDOG\\)\n"
                    : std::string("^")) +
                "budget=" + std::to_string(c.budget) + " again=" + std::to_string(c.budget))
            << c.value;
    }
    // The flag is global to the test program, so the style found at the start is put back for the
    // tests that follow.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(RenderTransactionEnv, TheVerificationSwitchReadsOnAndOffLikeEveryOther) {
    // Unset and empty are separate cases: the first removes the variable, the second sets it to
    // nothing, and both must read as off.
    struct Case {
        const char *value; // null: unset
        int on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}, {"yes", 1}, {"0", 0}, {"off", 0}, {"false", 0}, {"no", 0}};
    for (const Case &c : cases) {
        // The switch is read once per process: each value in a child.
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("PSX_RENDER_PASS_VERIFY", c.value, 1);
                else
                    unsetenv("PSX_RENDER_PASS_VERIFY");
                psx_env_reset_all();
                std::fprintf(stderr, "verify=%d\n", render_pass_verification_enabled());
                std::exit(0);
            },
            testing::ExitedWithCode(0), std::string("verify=") + std::to_string(c.on))
            << (c.value ? c.value : "(unset)");
    }
}

} // namespace
