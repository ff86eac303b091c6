// The same guest programs run as the generator's native routines and on
// the interpreter: both must end with the same registers, the same RAM and
// the same guest cycle count. The two implement each instruction
// separately, so a fault in either shows as a difference.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend_run.h"
#include "cases_jump.h"
#include "cases_work.h"
#include "core/check_polls.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "guest_harness.h"
#include "interpreted_backend.h"
#include "psx_cpu.h"
#include "support/test_support.h"

extern "C" {
extern const psx_bios_backend QvGuest_alu_psx_bios_backend;
extern const psx_bios_backend QvGuest_muldiv_psx_bios_backend;
extern const psx_bios_backend QvGuest_lwlr_psx_bios_backend;
extern const psx_bios_backend QvGuest_delay_psx_bios_backend;
extern const psx_bios_backend QvGuest_syscall_psx_bios_backend;
extern const psx_bios_backend QvGuest_adderr_psx_bios_backend;
extern const psx_bios_backend QvGuest_workload_psx_bios_backend;
extern const psx_bios_backend QvGuest_devmix_psx_bios_backend;
extern const psx_bios_backend QvGuest_dev_gte_psx_bios_backend;
extern const psx_bios_backend QvGuest_jumptab_psx_bios_backend;
extern const psx_bios_backend QvGuest_runloops_psx_bios_backend;
extern const psx_bios_backend QvGuest_isoloop_psx_bios_backend;
extern const psx_bios_backend QvGuest_pollfault_psx_bios_backend;
extern const psx_bios_backend QvGuest_gameloop_psx_bios_backend;
extern const psx_bios_backend QvGuest_stgroups_psx_bios_backend;
extern const psx_bios_backend QvGuest_loadstep_psx_bios_backend;
extern const psx_bios_backend QvGuest_ramwait_psx_bios_backend;
extern const psx_bios_backend QvGuest_waitshapes_psx_bios_backend;
}

namespace {

// Where the periodic host poll came: the PC the guest goes on at and the
// guest cycle. Both engines count their quiet interrupt checks alike, so
// they poll at the same checks.
struct Poll {
    uint32_t pc;
    uint64_t cycle;
    bool operator==(const Poll &o) const { return pc == o.pc && cycle == o.cycle; }
};
std::vector<Poll> g_polls;
void note_poll(CPUState *, uint32_t resume_pc) { g_polls.push_back({resume_pc, g_psx_clock.cycle_count}); }

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    std::vector<Poll> polls;
    uint64_t cycles = 0;
    uint64_t static_hits = 0;
    uint64_t interpreted = 0;
    uint64_t rounds = 0; // wait-loop rounds generated code booked at once
    uint32_t done = 0;
    uint32_t value = 0;
};

struct Program {
    const char *name;
    const psx_bios_backend *native;
    uint32_t param;
    bool all_native; // runs no code the generator could not see
    // The program's first value as the same C computes it on the host.
    uint32_t (*expected)(uint32_t param) = nullptr;
    // The host polls come at the same checks (pollfault's address errors
    // leave the two engines' counts of quiet checks one apart).
    bool same_polls = true;
};

uint32_t jump_expected(uint32_t param) { return qv_jump_program(param ? param : 8u); }
// Stores made while Status isolates the cache leave RAM as it was; the
// others land.
uint32_t both_held(uint32_t) { return 1u; }

class NativeVsInterpreted : public ::testing::TestWithParam<Program> {
protected:
    Outcome run(const Program &p, const psx_bios_backend *backend) {
        Outcome o;
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        EXPECT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &o.cpu);
        psx_icache_reset();
        dirty_ram_ld_delay_discard();
        EXPECT_TRUE(qv_guest_load_exe(&o.cpu, qv_guest_program(p.name), &err)) << err;
        qv_guest_results_mut()->param = p.param;
        g_polls.clear();
        psx_check_poll_set(PSX_CHECK_POLL_REWIND, note_poll);
        const uint64_t rounds = psx_gen_poll_rounds_skipped();
        const QvBackendRun run = qv_backend_run(&o.cpu, backend);
        o.rounds = psx_gen_poll_rounds_skipped() - rounds;
        psx_check_poll_set(PSX_CHECK_POLL_REWIND, nullptr);
        o.polls.swap(g_polls);
        EXPECT_TRUE(run.activated);
        o.cycles = run.cycles;
        o.static_hits = run.static_hits;
        o.interpreted = run.interpreted;
        o.done = qv_guest_results()->done;
        o.value = qv_guest_results()->values[0];
        o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size());
        return o;
    }
    // Two runs' ends: registers, the load-delay state, RAM, guest time and,
    // with same_polls, where the host polls came.
    static void expect_same(const Outcome &native, const Outcome &interp, bool same_polls) {
        for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
        EXPECT_EQ(native.cpu.hi, interp.cpu.hi);
        EXPECT_EQ(native.cpu.lo, interp.cpu.lo);
        for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.cop0[r], interp.cpu.cop0[r]) << "cop0 r" << r;
        for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gte_data[r], interp.cpu.gte_data[r]) << "GTE data r" << r;
        for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gte_ctrl[r], interp.cpu.gte_ctrl[r]) << "GTE control r" << r;
        EXPECT_EQ(native.cpu.pc, interp.cpu.pc);
        // The load-delay model's state, stale credits included.
        for (int r = 0; r <= 32; r++) EXPECT_EQ(native.cpu.ld_credit[r], interp.cpu.ld_credit[r]) << "credit of r" << r;
        EXPECT_EQ(native.cpu.ld_credit_index, interp.cpu.ld_credit_index);
        EXPECT_EQ(native.cpu.ld_prev_target, interp.cpu.ld_prev_target);
        EXPECT_EQ(native.cpu.ld_pending_target, interp.cpu.ld_pending_target);
        EXPECT_EQ(native.cpu.ld_pending_credit, interp.cpu.ld_pending_credit);
        ASSERT_EQ(native.ram.size(), interp.ram.size());
        size_t diffs = 0, first = 0;
        for (size_t i = 0; i < native.ram.size(); i++)
            if (native.ram[i] != interp.ram[i] && diffs++ == 0) first = i;
        EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
        EXPECT_EQ(native.cycles, interp.cycles);
        if (!same_polls) return;
        ASSERT_EQ(native.polls.size(), interp.polls.size()) << "host polls";
        for (size_t i = 0; i < native.polls.size(); i++)
            EXPECT_TRUE(native.polls[i] == interp.polls[i])
                << "host poll " << i << ": native at 0x" << std::hex << native.polls[i].pc << std::dec << " cycle "
                << native.polls[i].cycle << ", interpreted at 0x" << std::hex << interp.polls[i].pc << std::dec
                << " cycle " << interp.polls[i].cycle;
    }
    qvtest::TempDir tmp;
};

TEST_P(NativeVsInterpreted, EndWithTheSameRegistersMemoryAndCycles) {
    const Program &p = GetParam();
    const Outcome interp = run(p, &qv_interpreted_backend);
    const Outcome native = run(p, p.native);
    ASSERT_EQ(interp.done, 1u) << "the interpreted run did not finish";
    ASSERT_EQ(native.done, 1u) << "the native run did not finish";
    EXPECT_EQ(interp.static_hits, 0u);
    EXPECT_GT(native.static_hits, 0u) << "the native run used no generated routine";
    if (p.all_native) {
        EXPECT_EQ(native.interpreted, 0u) << "every routine of the native run was translated";
    }
    EXPECT_GT(interp.interpreted, 100u);
    if (p.expected) {
        const uint32_t want = p.expected(p.param);
        EXPECT_EQ(interp.value, want) << "the interpreted run's answer";
        EXPECT_EQ(native.value, want) << "the native run's answer";
    }
    expect_same(native, interp, p.same_polls);
}

INSTANTIATE_TEST_SUITE_P(GuestPrograms, NativeVsInterpreted,
                         ::testing::Values(Program{"alu", &QvGuest_alu_psx_bios_backend, 0, true},
                                           Program{"muldiv", &QvGuest_muldiv_psx_bios_backend, 0, true},
                                           Program{"lwlr", &QvGuest_lwlr_psx_bios_backend, 0, true},
                                           Program{"delay", &QvGuest_delay_psx_bios_backend, 0, false},
                                           Program{"syscall", &QvGuest_syscall_psx_bios_backend, 0, false},
                                           Program{"adderr", &QvGuest_adderr_psx_bios_backend, 0, false},
                                           Program{"workload", &QvGuest_workload_psx_bios_backend, 3, true, qv_workload},
                                           // Interrupts, DMA and polling of a game's frame loop.
                                           Program{"devmix", &QvGuest_devmix_psx_bios_backend, 0, false},
                                           // Every COP2 form: commands, moves, LWC2 and SWC2.
                                           Program{"dev_gte", &QvGuest_dev_gte_psx_bios_backend, 0, true},
                                           // A switch compiled to a jump through a table of cases.
                                           Program{"jumptab", &QvGuest_jumptab_psx_bios_backend, 5, true,
                                                   jump_expected},
                                           // Runs that end in a wait making a register the load in flight.
                                           Program{"runloops", &QvGuest_runloops_psx_bios_backend, 0, true},
                                           // A wait whose load faults, ending the chain going round.
                                           Program{"pollfault", &QvGuest_pollfault_psx_bios_backend, 0, false, nullptr, false},
                                           // A loop on host locals storing with the cache isolated.
                                           Program{"isoloop", &QvGuest_isoloop_psx_bios_backend, 0, true, both_held},
                                           // Stores in straight line, in place and on the bus's road,
                                           // straddling pages and raising address errors.
                                           Program{"stgroups", &QvGuest_stgroups_psx_bios_backend, 0, false},
                                           // The game-like benchmark's frame loop, three frames.
                                           Program{"gameloop", &QvGuest_gameloop_psx_bios_backend, 3, true},
                                           // Waits polling a RAM word the VBlank handler counts.
                                           Program{"ramwait", &QvGuest_ramwait_psx_bios_backend, 16, true},
                                           Program{"waitshapes", &QvGuest_waitshapes_psx_bios_backend, 0, true},
                                           // A load's credit started by the lone instruction after it,
                                           // running into the run at a branch target.
                                           Program{"loadstep", &QvGuest_loadstep_psx_bios_backend, 0, true}),
                         [](const ::testing::TestParamInfo<Program> &i) { return std::string(i.param.name); });

// Generated code run with a RAM wait loop's rounds booked at once and run
// with them made one by one (both native).
class WaitRounds : public NativeVsInterpreted {};

// A wait polling a RAM word, its rounds booked at once up to the first
// that would leave the copy's roads (the counter running out, the device
// deadline, the periodic host poll), ends exactly where the rounds made
// one by one end: registers, RAM, guest time and every host poll.
TEST_P(WaitRounds, RoundsBookedAtOnceEndAsTheRoundsOneByOne) {
    const Program &p = GetParam();
    psx_gen_set_poll_skip(0);
    const Outcome one = run(p, p.native);
    psx_gen_set_poll_skip(1);
    const Outcome at_once = run(p, p.native);
    ASSERT_EQ(one.done, 1u);
    ASSERT_EQ(at_once.done, 1u);
    EXPECT_EQ(one.rounds, 0u);
    EXPECT_GT(at_once.rounds, 10000u) << "most rounds of the waits are booked at once";
    EXPECT_GT(one.polls.size(), 4u);
    expect_same(at_once, one, true);
}

INSTANTIATE_TEST_SUITE_P(GuestPrograms, WaitRounds,
                         ::testing::Values(Program{"ramwait", &QvGuest_ramwait_psx_bios_backend, 16, true},
                                           Program{"waitshapes", &QvGuest_waitshapes_psx_bios_backend, 0, true},
                                           Program{"gameloop", &QvGuest_gameloop_psx_bios_backend, 3, true}),
                         [](const ::testing::TestParamInfo<Program> &i) { return std::string(i.param.name); });

} // namespace
