// Guest programs on the interpreter: real MIPS code built by the cross
// compiler, run from RAM, with expected values from the same C compiled
// for the host or from the R3000A's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cases_alu.h"
#include "cases_work.h"
#include "core/check_polls.h"
#include "core/memory_diag.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fallback_interp.h"
#include "gte/pgxp.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "savestate/savestate_fixture.h"
#include "support/test_support.h"

namespace {

class GuestProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The interpreter's own road: with the geometry shadows an earlier
        // case switched on, its blocks run one by one and never chain.
        pgxp_reset();
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
    }

    // Loads and runs a program to its end; returns its values.
    std::vector<uint32_t> run(const char *name, uint32_t param = 0, uint32_t frames = 600) {
        std::string err;
        EXPECT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program(name), &err)) << err;
        qv_guest_results_mut()->param = param;
        last = qv_guest_run(&cpu, frames);
        const QvGuestResults *r = qv_guest_results();
        EXPECT_TRUE(last.finished) << name << ": " << last.error << " at 0x" << std::hex << last.stop_pc;
        EXPECT_EQ(r->magic, QV_GUEST_MAGIC);
        EXPECT_EQ(r->done, 1u);
        EXPECT_LE(r->count, QV_GUEST_MAX_VALUES);
        return std::vector<uint32_t>(r->values, r->values + r->count);
    }

    qvtest::TempDir tmp;
    CPUState cpu{};
    QvGuestRun last;
};

void push(uint32_t v, void *ctx) { static_cast<std::vector<uint32_t> *>(ctx)->push_back(v); }

TEST_F(GuestProgram, AluShiftsAndMultiplyDivideMatchTheHost) {
    std::vector<uint32_t> expected;
    qv_alu_cases(push, &expected);
    const std::vector<uint32_t> got = run("alu");
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], expected[i]) << "value " << i;
}

TEST_F(GuestProgram, WorkloadChecksumMatchesTheHost) {
    const std::vector<uint32_t> got = run("workload", 3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], qv_workload(3));
}

// The R3000A's answers where C has none: LO then HI, signed then unsigned.
TEST_F(GuestProgram, DivideByZeroAndOverflowFollowTheR3000A) {
    struct Case {
        uint32_t n, d;
    };
    const Case cases[] = {{7u, 0u},   {0xFFFFFFF9u, 0u},          {0u, 0u},          {0x80000000u, 0xFFFFFFFFu},
                          {0x80000000u, 0u}, {100u, 7u}, {0xFFFFFF9Cu, 7u}, {0xFFFFFFFFu, 0u}, {0x7FFFFFFFu, 0xFFFFFFFFu}};
    std::vector<uint32_t> expected;
    for (const Case &c : cases) {
        const int32_t n = int32_t(c.n), d = int32_t(c.d);
        if (d == 0) {
            expected.push_back(n >= 0 ? 0xFFFFFFFFu : 1u);
            expected.push_back(c.n);
        } else if (c.n == 0x80000000u && d == -1) {
            expected.push_back(0x80000000u);
            expected.push_back(0);
        } else {
            expected.push_back(uint32_t(n / d));
            expected.push_back(uint32_t(n % d));
        }
        expected.push_back(c.d == 0 ? 0xFFFFFFFFu : c.n / c.d);
        expected.push_back(c.d == 0 ? c.n : c.n % c.d);
    }
    EXPECT_EQ(run("muldiv"), expected);
}

// Byte-wise model of the partial loads and stores (little-endian): LWL at
// offset k fills register bytes 3-k..3 from memory bytes 0..k of the word;
// LWR fills register bytes 0..3-k from memory bytes k..3.
TEST_F(GuestProgram, PartialWordLoadsAndStoresMergeByteOffsets) {
    const uint32_t reg = 0xAABBCCDDu;
    const uint8_t mem[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    auto byte = [](uint32_t w, unsigned i) { return uint8_t(w >> (8 * i)); };
    auto word = [](const uint8_t *b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; };
    std::vector<uint32_t> expected;
    for (unsigned k = 0; k < 4; k++) {
        uint8_t l[4], r[4];
        for (unsigned i = 0; i < 4; i++) l[i] = r[i] = byte(reg, i);
        for (unsigned i = 0; i <= k; i++) l[3 - k + i] = mem[i];
        for (unsigned i = 0; i <= 3 - k; i++) r[i] = mem[k + i];
        expected.push_back(word(l));
        expected.push_back(word(r));
    }
    for (unsigned k = 0; k < 4; k++) {
        uint8_t l[4], r[4];
        for (unsigned i = 0; i < 4; i++) l[i] = r[i] = mem[i];
        for (unsigned i = 0; i <= k; i++) l[i] = byte(reg, 3 - k + i);
        for (unsigned i = 0; i <= 3 - k; i++) r[k + i] = byte(reg, i);
        expected.push_back(word(l));
        expected.push_back(word(r));
    }
    for (unsigned k = 0; k < 4; k++) expected.push_back(word(mem + k));
    EXPECT_EQ(run("lwlr"), expected);
}

TEST_F(GuestProgram, BranchAndLoadDelaySlots) {
    const std::vector<uint32_t> expected = {
        1, 17, 0, 8, 8, 8,
        0x1111u,                                 // kernel area: the slot sees the old value
        0xA1B2C3D4u,                             // one instruction later, the loaded one
        (0xA1B2C3D4u & 0xFFFFu) | (0x7788u << 16), // LWL merges into the loaded word
        0xA1B2C3D4u,                             // game RAM: loads land at once
        42,
    };
    EXPECT_EQ(run("delay"), expected);
}

TEST_F(GuestProgram, SyscallsEnterTheHandlerOrActOnStatus) {
    const std::vector<uint32_t> got = run("syscall");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], 1u);
    EXPECT_EQ(got[1], 0x400u);
    EXPECT_EQ(got[2], 0x401u);
    EXPECT_EQ(got[4], 0x401u);
    const QvGuestResults *r = qv_guest_results();
    ASSERT_EQ(r->exc_count, 1u);
    EXPECT_EQ((r->exc_cause[0] >> 2) & 31u, 8u);
    EXPECT_EQ(r->exc_epc[0], got[3]);
    // Inside the handler the mode stack was pushed: interrupts off, the
    // previous enable kept.
    EXPECT_EQ(r->exc_sr[0] & 0x3Fu, 0x04u);
}

TEST_F(GuestProgram, MisalignedAccessesRaiseAddressErrors) {
    const std::vector<uint32_t> got = run("adderr");
    ASSERT_EQ(got.size(), 10u);
    const QvGuestResults *r = qv_guest_results();
    ASSERT_EQ(r->exc_count, 5u);
    const uint32_t codes[4] = {4, 5, 4, 5}; // lw, sw, lh, sh
    for (unsigned i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ((r->exc_cause[i] >> 2) & 31u, codes[i]);
        EXPECT_EQ(r->exc_epc[i], got[2 * i]);
        EXPECT_EQ(r->exc_badvaddr[i], got[2 * i + 1]);
    }
    EXPECT_EQ(got[8], 0u) << "LB, LWL, LWR and SB never fault";
    EXPECT_EQ((r->exc_cause[4] >> 2) & 31u, 4u);
    EXPECT_EQ(r->exc_epc[4], got[9]);
    EXPECT_EQ(r->exc_badvaddr[4], got[9] + 10u);
}

TEST_F(GuestProgram, InterruptsReachTheHandlerAndAreAcknowledged) {
    const std::vector<uint32_t> expected = {1, 1, 0};
    EXPECT_EQ(run("irq"), expected);
    const QvGuestResults *r = qv_guest_results();
    ASSERT_GE(r->exc_count, 4u);
    for (uint32_t i = 0; i < r->exc_count && i < QV_GUEST_MAX_EXC; i++)
        EXPECT_EQ((r->exc_cause[i] >> 2) & 31u, 0u) << "exception " << i << " is an interrupt";
}

TEST_F(GuestProgram, FrameLoopTakesVBlankAndTimerInterruptsAroundOrderingTableDma) {
    const std::vector<uint32_t> expected = {3, 1, 1, 0};
    EXPECT_EQ(run("devmix"), expected);
}

// A wait loop's outcome, run with its rounds made at once (skip 1) or
// one by one: the values, the CPU context, the machine, guest time and the
// counts the interpreter keeps.
struct WaitOutcome {
    std::vector<uint32_t> values;
    CPUState cpu;
    uint64_t hash, cycles, insns, mmio, pumps, rounds, max_gap;
    uint32_t quiet;
    // The host's polls at interrupt checks (a save state's or a rewind's
    // way in): how many, and a hash of the guest time and PC of each.
    uint64_t host_polls, host_poll_hash;
};

WaitOutcome *s_polled = nullptr;
void note_host_poll(CPUState *, uint32_t pc) {
    s_polled->host_polls++;
    s_polled->host_poll_hash = (s_polled->host_poll_hash ^ (psx_get_cycle_count() << 32 | pc)) * 0x100000001B3ull;
}

class WaitLoop : public GuestProgram {
protected:
    WaitOutcome outcome(const char *name, uint32_t param, int32_t skip) {
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        qv_guest_boot(bios, &cpu);
        // The devices as at power on (an empty drive, the sound unit idle):
        // their events are what bound the rounds made at once.
        qv_guest_devices_boot();
        interp_set_poll_skip(skip);
        const uint64_t mmio = g_mmio_access_count, pumps = g_interp.pump_count, rounds = interp_poll_rounds_skipped();
        const uint32_t quiet = (uint32_t)g_psx_exc.irq_quiet_checks;
        g_interp.pump_max_gap_insns = 0;
        WaitOutcome o;
        o.host_polls = o.host_poll_hash = 0;
        s_polled = &o;
        psx_check_poll_set(PSX_CHECK_POLL_REWIND, note_host_poll);
        o.values = run(name, param);
        psx_check_poll_set(PSX_CHECK_POLL_REWIND, nullptr);
        interp_set_poll_skip(1);
        o.cpu = cpu;
        o.hash = qvss::machine_hash(cpu);
        o.cycles = psx_get_cycle_count();
        o.insns = last.insns;
        o.mmio = g_mmio_access_count - mmio;
        o.pumps = g_interp.pump_count - pumps;
        o.quiet = (uint32_t)g_psx_exc.irq_quiet_checks - quiet;
        o.rounds = interp_poll_rounds_skipped() - rounds;
        o.max_gap = g_interp.pump_max_gap_insns;
        return o;
    }

    static void expect_same(const WaitOutcome &at_once, const WaitOutcome &one) {
        EXPECT_EQ(one.rounds, 0u);
        EXPECT_EQ(at_once.values, one.values);
        EXPECT_EQ(std::memcmp(&at_once.cpu, &one.cpu, sizeof(CPUState)), 0);
        EXPECT_EQ(at_once.hash, one.hash);
        EXPECT_EQ(at_once.cycles, one.cycles);
        EXPECT_EQ(at_once.insns, one.insns);
        EXPECT_EQ(at_once.mmio, one.mmio);
        EXPECT_EQ(at_once.pumps, one.pumps);
        EXPECT_EQ(at_once.quiet, one.quiet);
        EXPECT_EQ(at_once.max_gap, one.max_gap);
        EXPECT_EQ(at_once.host_polls, one.host_polls);
        EXPECT_EQ(at_once.host_poll_hash, one.host_poll_hash);
    }
};

// A wait for VBlank in a loop of one interrupt-controller load, a mask and
// a branch: its rounds between device events made at once end exactly
// where running them one by one ends, in the CPU context, guest time, the
// devices, the counter the program read after each wait and the counts
// the interpreter keeps.
TEST_F(WaitLoop, WaitLoopRoundsMadeAtOnceEndAsRunOneByOne) {
    const WaitOutcome one = outcome("vpoll", 12, 0), at_once = outcome("vpoll", 12, 1);
    // Most of each frame's rounds are made at once.
    EXPECT_GT(at_once.rounds, at_once.mmio / 2u);
    ASSERT_EQ(one.values.size(), 13u);
    expect_same(at_once, one);
    // The counter read after each wait moved by about a frame each time.
    for (size_t i = 1; i < 12; i++) EXPECT_NE(one.values[i], one.values[i - 1]) << i;
}

// A wait for a RAM word the VBlank handler counts, with a spin counter
// giving up after a limit, in two blocks (the counter's test, then the
// load and the branch back): its rounds made at once stop where the
// counter runs out or the handler's count moves, and end exactly as the
// rounds one by one.
TEST_F(WaitLoop, RamWaitLoopRoundsMadeAtOnceEndAsRunOneByOne) {
    const WaitOutcome one = outcome("ramwait", 16, 0), at_once = outcome("ramwait", 16, 1);
    ASSERT_EQ(one.values.size(), 48u);
    expect_same(at_once, one);
    // Of the waits with the limit far off, a VBlank ended each (the frames
    // counted moved and the counter was left); the short limits ran out.
    for (uint32_t f = 0; f < 16u; f++) {
        const uint32_t left = one.values[3u * f], shape = f % 4u;
        if (f < 4u) {
            EXPECT_NE(left, 0u) << "frame " << f;
            EXPECT_EQ(one.values[3u * f + 1u], (f == 0 ? 0u : one.values[3u * f - 2u]) + 1u) << "frame " << f;
        } else if (shape != 1u) {
            EXPECT_EQ(left, 0u) << "frame " << f;
        } else {
            EXPECT_EQ(left, ~0u) << "frame " << f; // blez moves it once more on the way out
        }
    }
    // Most rounds of the waits are made at once.
    EXPECT_GT(at_once.rounds, 100000u);
}

// The same waits with counters moved by two (tested with bltz) and by
// three in the top's slot (bgtz): the rounds made at once stop where the
// counter's test first branches out, found by arithmetic, as the rounds
// one by one do.
TEST_F(WaitLoop, RamWaitLoopCountersMovedByMoreThanOneEndAsRunOneByOne) {
    const uint32_t wide = 1u << 16;
    const WaitOutcome one = outcome("ramwait", wide | 16u, 0), at_once = outcome("ramwait", wide | 16u, 1);
    ASSERT_EQ(one.values.size(), 48u);
    expect_same(at_once, one);
    const uint32_t limits[4] = {100000000u, 3001u, 77u, 5000u};
    for (uint32_t f = 4; f < 16u; f++) {
        const int32_t n = (int32_t)limits[f / 4u];
        int32_t left = 0;
        if (f % 4u == 0) {
            for (left = n; left >= 0;) left -= 2;
        } else if (f % 4u == 1) {
            for (left = -n; left <= 0;) left += 3;
            left += 3; // the slot moves it on the way out too
        }
        EXPECT_EQ(one.values[3u * f], (uint32_t)left) << "frame " << f;
    }
    EXPECT_GT(at_once.rounds, 100000u);
}

} // namespace
