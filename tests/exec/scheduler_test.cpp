// The scheduler run loop and its escapes, over the mini image.
#include <cstdio>

#include "exec/guest_threads.h"
#include "exec/psx_scheduler.h"
#include "mini_image.h"
#include "support/test_support.h"

namespace {

using qvtest::kRomEnd;
using qvtest::kRomStep;
using qvtest::MiniImageTest;
using qvtest::MiniLog;

// Starts the scheduler on the mini image's small routines and checks how the run ends: by
// finishing, by an escape raised inside a routine, or by a fatal stop whose text is compared. The
// start PC comes from cpu.pc or, once kernel threads are set up, from the current thread's TCB.
// Tests raise escapes from step_body, and such a call does not come back to the routine inside a
// run. The log then shows which routines were entered.
constexpr uint32_t kEnd = kRomEnd | 0xA0000000u;
constexpr uint32_t kStep = kRomStep | 0xA0000000u;

class Scheduler : public MiniImageTest {};

// The end routine leaves 0 in the PC, which the run loop takes as the end of the run rather than
// as an address.
TEST_F(Scheduler, RunsFromTheContextPcUntilTheRunEnds) {
    cpu.pc = kEnd;
    psx_scheduler_run(&cpu);
    ASSERT_EQ(log.ran.size(), 1u);
    EXPECT_EQ(psx_scheduler_state()->escape.code, static_cast<uint32_t>(PSX_SCHED_ESC_FINISHED));
    EXPECT_EQ(psx_scheduler_state()->in_run, 0u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST(SchedulerWithoutBackend, StopsWithTheReason) {
    // This case has no fixture to clear the registry, so it makes sure itself that no earlier
    // backend is active.
    psx_bios_registry_reset();
    CPUState cpu{};
    auto stop = qvtest::catch_fatal([&] { psx_scheduler_run(&cpu); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message,
              qvtest::halt_text("guest execution is not available in this build (no BIOS backend is active)"));
}

// Escapes from deep inside a routine: the abandoned frames' depths and
// held cycles are dropped, and the loop goes on as the escape says.
TEST_F(Scheduler, ALobbyRequestInsideTheRunLeavesAtOnce) {
    log.step_body = [](CPUState *) {
        g_psx_clock.bb_defer = 3;
        psx_request_return_to_lobby();
        ADD_FAILURE() << "the request returned";
    };
    cpu.pc = kStep;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(psx_scheduler_state()->escape.code, static_cast<uint32_t>(PSX_SCHED_ESC_LOBBY));
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_scheduler_state()->in_run, 0u);
    // The request outlasts the run it ended and stays set until it is cleared.
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

// With no run to leave, the call returns normally and records no escape.
TEST_F(Scheduler, ALobbyRequestOutsideTheRunOnlySetsTheFlag) {
    psx_request_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_scheduler_state()->escape.code, static_cast<uint32_t>(PSX_SCHED_ESC_NONE));
}

TEST_F(Scheduler, AResumeEscapeRestartsAtTheGivenPc) {
    // step_body is a plain function pointer, so its lambda cannot capture and the counter has to
    // be static; it is zeroed here because a repeated run would find the old count.
    static int entries;
    entries = 0;
    log.step_body = [](CPUState *c) {
        // Escapes on the first entry alone. If the loop wrongly restarted here, the second entry
        // would end the run and the log would show it, instead of looping for ever.
        if (entries++ == 0) {
            g_psx_clock.bb_defer = 5;
            g_psx_clock.batch = 9;
            psx_scheduler_resume_at(kEnd);
        }
        c->pc = 0;
    };
    cpu.pc = kStep;
    cpu.gpr[29] = 0x801FFF00u;
    psx_scheduler_run(&cpu);
    ASSERT_EQ(log.ran.size(), 2u);
    EXPECT_EQ(log.ran[1], kRomEnd);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(psx_scheduler_state()->restore_edge_check, 0u) << "the edge check ran";
    // The escape skipped the routine's normal way out, so the loop itself must bring the depth
    // back to 0.
    EXPECT_EQ(g_psx_exec.dispatch_depth, 0);
    EXPECT_EQ(g_psx_clock.bb_defer, 0);
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);
}

TEST_F(Scheduler, NonDispatchableResumePcsAreFatal) {
    // 0 marks the end of a run and 0x80000048 is the exception sentinel; neither is a place where
    // guest code can resume.
    for (uint32_t pc : {0u, 0x80000048u}) {
        auto stop = qvtest::catch_fatal([&] { psx_scheduler_resume_at(pc); });
        ASSERT_TRUE(stop.has_value());
        char want[80];
        std::snprintf(want, sizeof want, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        EXPECT_EQ(stop->message, qvtest::halt_text(want));
    }
    auto text = qvtest::read_file(tmp.path() / "diagnostics" / "psx_crash.txt");
    EXPECT_NE(std::string(text.begin(), text.end()).find("resume PC 0x80000048"), std::string::npos);
}

TEST_F(Scheduler, AFatalEscapeStops) {
    log.step_body = [](CPUState *) {
        psx_scheduler_escape(PSX_SCHED_ESC_FATAL, 0);
    };
    cpu.pc = kStep;
    auto stop = qvtest::catch_fatal([&] { psx_scheduler_run(&cpu); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, qvtest::halt_text("scheduler: structured FATAL escape"));
}

class SchedulerThreads : public qvtest::KernelThreadsTest {};

TEST_F(SchedulerThreads, TheRunResumesTheCurrentThread) {
    psx_write_word(kPcb, tcb(1));
    psx_write_word(tcb(1), PSX_TCB_IN_USE);
    psx_write_word(tcb(1) + 136, kEnd);
    // Register n sits at 8 + 4n, so s0 (16) is at offset 72.
    psx_write_word(tcb(1) + 8 + 4 * 16, 0x1616u); // s0
    psx_write_word(tcb(1) + 148, 0x40Cu);         // Status as an exception left it
    // An ordinary ROM routine that would log itself if it ran. It is missing from the log, so the
    // TCB's PC took precedence.
    cpu.pc = 0xBFC00100u;
    psx_scheduler_run(&cpu);
    ASSERT_EQ(log.ran.size(), 1u);
    EXPECT_EQ(log.ran[0], kRomEnd);
    EXPECT_EQ(cpu.gpr[16], 0x1616u);
    // Popping shifts the low mode bits right by two: 0x40C has 0xC there, which becomes 0x3.
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x403u) << "the thread's modes are popped";
}

TEST_F(SchedulerThreads, AThreadWithoutAResumePcIsFatal) {
    psx_write_word(kPcb, tcb(2));
    psx_write_word(tcb(2) + 136, 0x80000048u);
    auto stop = qvtest::catch_fatal([&] { psx_scheduler_run(&cpu); });
    ASSERT_TRUE(stop.has_value());
    char want[96];
    std::snprintf(want, sizeof want, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x80000048", tcb(2));
    EXPECT_EQ(stop->message, qvtest::halt_text(want));
}

TEST_F(SchedulerThreads, AMisalignedCurrentTcbIsIgnored) {
    // Four bytes into a slot is not the start of a TCB, so the scheduler falls back to cpu.pc.
    psx_write_word(kPcb, tcb(1) + 4);
    cpu.pc = kEnd;
    psx_scheduler_run(&cpu);
    ASSERT_EQ(log.ran.size(), 1u);
    EXPECT_EQ(log.ran[0], kRomEnd) << "the context PC was kept";
}

} // namespace
