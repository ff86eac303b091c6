// The VSync query stand-in against the guest routine it stands for, laid
// out in RAM and run on the interpreter; and its event horizons while the
// CD-ROM reads.
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_discs.h"
#include "cdrom/cdrom_drive.h"
#include "core/exceptions.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "diag/debug_server.h"
#include "exec/vsync_hle.h"
#include "gpu/psx_video_timing.h"
#include "interp_fixture.h"
#include "stats_json.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

enum : uint32_t { v1 = 3, s0 = 16, s1 = 17 };
uint32_t lui(uint32_t rt, uint32_t imm) { return i(0x0F, 0, rt, imm); }
uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i(0x2B, base, rt, uint32_t(off)); }
uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0C, rs, rt, imm); }
uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r(0x23, rs, rt, rd); }
// The offset counts words from the delay slot, as the hardware does: the routine's bgez is word
// 14, so 5 words on from word 15 lands on word 20, the path for other arguments.
uint32_t bgez(uint32_t rs, int32_t words) { return i(0x01, rs, 1, uint32_t(words)); }

constexpr uint32_t kFunc = 0x80060000u;
// The four variables share the page 0x80070000, so the routine reaches them with lui 0x8007 and
// the offsets 0, 4, 8 and 0xC. Those offsets are written out in SetUp and must change along with
// these addresses.
constexpr uint32_t kCounter = 0x80070000u;
constexpr uint32_t kGpuStatPtr = 0x80070004u;
constexpr uint32_t kTimer1Ptr = 0x80070008u;
constexpr uint32_t kTimer1Cache = 0x8007000Cu;
constexpr uint32_t kRet = 0x80030000u;
constexpr uint32_t kSp = 0x801FFF00u;

class VsyncHle : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        psx_vsync_hle_reset();
        // The routine: its -1 path reads GPUSTAT and timer 1 through the
        // pointer variables, then returns the counter.
        place(kFunc, {lui(v0, 0x8007), lw(v0, 4, v0), lui(v1, 0x8007), lw(v1, 8, v1), addiu(sp, sp, -32),
                      sw(ra, 24, sp), sw(s1, 20, sp), sw(s0, 16, sp), lw(s0, 0, v0), lw(v0, 0, v1), lui(v1, 0x8007),
                      lw(v1, 0xC, v1), subu(v0, v0, v1), andi(s1, v0, 0xFFFF), bgez(a0, 5), nop, lui(v0, 0x8007),
                      lw(v0, 0, v0), jump(kFunc + 0x130), nop,
                      // other arguments: not the stand-in's business
                      addiu(v0, zero, 0), jump(kFunc + 0x130), nop});
        // The epilogue that both paths jump to. It reloads ra, s1 and s0 from offsets 24, 20 and
        // 16 of the 32-byte frame, the slots the prologue stored them in.
        place(kFunc + 0x130, {lw(ra, 24, sp), lw(s1, 20, sp), lw(s0, 16, sp), addiu(sp, sp, 32), jr(ra), nop});
        poke(kCounter, 1234);
        poke(kGpuStatPtr, 0x1F801814u);
        poke(kTimer1Ptr, 0x1F801110u);
        poke(kTimer1Cache, 0x777u);
        EXPECT_EQ(psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache), kTimer1Cache);
        // -1 is negative, so bgez falls through to the path that loads the counter into v0.
        cpu.gpr[a0] = 0xFFFFFFFFu;
        cpu.gpr[sp] = kSp;
        cpu.gpr[ra] = kRet;
        // Distinct values in the saved registers show up both in the stack frame and in a restore
        // that goes wrong.
        cpu.gpr[s0] = 0x1616u;
        cpu.gpr[s1] = 0x1717u;
        // The state at the call, with arguments, stack and return address in place. Tests copy it
        // back into cpu before each run so that the runs are comparable.
        start = cpu;
    }

    // Steps the interpreter from the entry until control reaches kRet. A nonzero result from a
    // step means the next pc is taken from cpu.pc rather than from next. The limit of 1000 steps
    // turns a runaway routine into a failed assertion instead of a hang.
    void run_guest() {
        uint32_t pc = kFunc;
        for (int n = 0; n < 1000 && pc != kRet; n++) {
            uint32_t next;
            int r = exec_one_fetched(&cpu, pc, interp_fetch_word(pc), &next);
            pc = r ? cpu.pc : next;
        }
        ASSERT_EQ(pc, kRet);
    }

    uint64_t stat(const char *name) { return stats_member(psx_vsync_query_hle_stats_json, name); }

    CPUState start{};
};

// Compares the load-delay bookkeeping as well as the registers, since a difference there could
// change the cost of the instructions that follow the call.
void expect_same_context(const CPUState &a, const CPUState &b) {
    for (int n = 0; n < 32; n++) EXPECT_EQ(a.gpr[n], b.gpr[n]) << "r" << n;
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.hi, b.hi);
    EXPECT_EQ(a.lo, b.lo);
    EXPECT_EQ(std::memcmp(a.ld_credit, b.ld_credit, sizeof a.ld_credit), 0) << "load-delay credits";
    EXPECT_EQ(a.ld_credit_index, b.ld_credit_index);
    EXPECT_EQ(a.ld_prev_target, b.ld_prev_target);
    EXPECT_EQ(a.ld_pending_target, b.ld_pending_target);
    EXPECT_EQ(a.ld_pending_credit, b.ld_pending_credit);
}

TEST_F(VsyncHle, TheStandInHasTheRoutinesEffectsAndCost) {
    for (int delay : {1, 0}) {
        SCOPED_TRACE(delay ? "load-delay model on" : "load-delay model off");
        g_psx_clock.load_delay = delay;
        // Puts both runs on equal terms. The instruction cache is reset so that neither run
        // profits from lines the other fetched, and the frame and the last store's pc are cleared
        // so that the second run can't pass on values left by the first.
        auto fresh = [&] {
            cpu = start;
            for (uint32_t k = 0; k < 8; k++) poke(kSp - 32 + 4 * k, 0);
            psx_icache_reset();
            g_debug_last_store_pc = 0;
        };
        fresh();
        uint64_t c0 = psx_get_cycle_count();
        run_guest();
        const uint64_t guest_cycles = psx_get_cycle_count() - c0;
        const CPUState guest = cpu;
        uint32_t guest_frame[8];
        for (uint32_t k = 0; k < 8; k++) guest_frame[k] = peek(kSp - 32 + 4 * k);
        // The last store is sw s0, the eighth instruction: 7 x 4 = 0x1C.
        EXPECT_EQ(g_debug_last_store_pc, kFunc + 0x1Cu);

        fresh();
        c0 = psx_get_cycle_count();
        ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
        // The guest's own run sets the expected cost, so no cycle count is written down here and
        // the check holds for both load-delay settings.
        EXPECT_EQ(psx_get_cycle_count() - c0, guest_cycles);
        expect_same_context(cpu, guest);
        for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(peek(kSp - 32 + 4 * k), guest_frame[k]) << "stack word " << k;
        EXPECT_EQ(g_debug_last_store_pc, kFunc + 0x1Cu);
        // What the routine returns, by its own rules.
        EXPECT_EQ(cpu.gpr[v0], 1234u);
        // v1 is overwritten last by the load of the timer 1 cache variable, so that value is still
        // in it on return.
        EXPECT_EQ(cpu.gpr[v1], 0x777u);
        EXPECT_EQ(cpu.gpr[s0], 0x1616u);
        EXPECT_EQ(cpu.gpr[s1], 0x1717u);
        EXPECT_EQ(cpu.gpr[sp], kSp);
        EXPECT_EQ(cpu.pc, kRet);
        EXPECT_EQ(peek(kSp - 32 + 24), kRet);
    }
    // One call per load-delay setting; SetUp resets the statistics, so the total is exact.
    EXPECT_EQ(stat("handled"), 2u);
}

TEST_F(VsyncHle, CallsItCannotStandForRunTheRoutine) {
    struct Case {
        const char *what;
        void (*set)(CPUState &);
        void (*undo)(CPUState &);
        const char *counter;
    };
    // Each case names the counter its refusal must raise. The timer 1 case stores 0x1F801100,
    // which is timer 0's counter, so a nonzero pointer to the wrong register has to be refused
    // too.
    const Case cases[] = {
        {"an argument other than -1", [](CPUState &c) { c.gpr[4] = 0; }, [](CPUState &c) { c.gpr[4] = ~0u; },
         "fallback_mode"},
        {"switched off", [](CPUState &) { psx_vsync_query_hle_set_enabled(0); },
         [](CPUState &) { psx_vsync_query_hle_set_enabled(1); }, "fallback_mode"},
        {"a precise slice running", [](CPUState &) { g_psx_exec.precise_mode = 1; }, [](CPUState &) { g_psx_exec.precise_mode = 0; },
         "fallback_diagnostic"},
        {"GPUSTAT's address not stored yet", [](CPUState &) { psx_write_word(kGpuStatPtr, 0); },
         [](CPUState &) { psx_write_word(kGpuStatPtr, 0x1F801814u); }, "fallback_layout"},
        {"timer 1's address not stored yet", [](CPUState &) { psx_write_word(kTimer1Ptr, 0x1F801100u); },
         [](CPUState &) { psx_write_word(kTimer1Ptr, 0x1F801110u); }, "fallback_layout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cpu = start;
        c.set(cpu);
        // Taken after set, so a register the case itself changes, such as a0, is part of the
        // expected state.
        const CPUState before = cpu;
        const uint64_t n = stat(c.counter), calls = stat("calls"), c0 = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0);
        EXPECT_EQ(psx_get_cycle_count(), c0) << "no time passed";
        expect_same_context(cpu, before);
        EXPECT_EQ(stat(c.counter), n + 1);
        EXPECT_EQ(stat("calls"), calls + 1);
        // undo takes back what set changed in RAM or in global switches; the registers come back
        // with the copy of start.
        c.undo(cpu);
        cpu = start;
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1) << "handled again once the cause is gone";
    }
    // One handled call for each of the five cases, made after its undo; the refused ones don't
    // count.
    EXPECT_EQ(stat("handled"), 5u);
    // Other routines are not looked at, nor anything when none is set.
    const uint64_t calls = stat("calls");
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc + 4), 0);
    // A function address of 0 means none is set, so even a call at address 0 must not match.
    psx_vsync_query_hle_configure(0, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0), 0);
    EXPECT_EQ(stat("calls"), calls);
}

// Horizons need a CD-ROM read in progress; the next event is the VBlank,
// placed where each case wants it (its period stretched past the upper
// limit), with the CD-ROM drive's own next event as the fallback.
class VsyncHorizons : public VsyncHle {
protected:
    static constexpr uint32_t kMain = 0x80031000u, kExtra = 0x80032000u, kOther = 0x80033000u;
    void SetUp() override {
        VsyncHle::SetUp();
        cdrom_init(cdtest::make_cooked_image(tmp, 100, 7).c_str());
        cdtest::command(0x02, {0x00, 0x02, 0x20}); // Setloc 00:02:20
        ASSERT_EQ(cdtest::poll_response().type, 3);
        memory_set_i_mask(1); // only the VBlank counts as an event
        saved_vblank_cycles = g_psx_vblank_cycles;
        // Has to exceed the largest distance a case asks for, 1200001, because skipped() subtracts
        // that distance from it in unsigned arithmetic.
        g_psx_vblank_cycles = 1300000u;
        psx_vsync_query_hle_add_event_horizon_site(kMain);
        psx_vsync_query_hle_add_extra_event_horizon_site(kExtra);
    }
    // The frame length belongs to the video standard, which no boot sets
    // again: later cases get the standard's own.
    void TearDown() override {
        g_psx_vblank_cycles = saved_vblank_cycles;
        VsyncHle::TearDown();
    }
    uint32_t saved_vblank_cycles = 0;
    void start_read() {
        cdtest::command(0x06);
        ASSERT_EQ(cdtest::poll_response().type, 3);
        ASSERT_NE(cdrom_load_in_progress(), 0);
    }
    // One call from `site` with the VBlank `vblank_in` cycles away: the
    // cycles the call took beyond the routine itself.
    uint64_t skipped(uint32_t site, uint32_t vblank_in) {
        // Taken before the VBlank is placed: the first measurement makes a call of its own, which
        // moves the clock.
        const uint64_t cost = routine_cycles();
        cpu = start;
        cpu.gpr[ra] = site;
        psx_icache_reset();
        // With the VBlank wanted 65 cycles away, 1300000 - 65 = 1299935 cycles are set as already
        // passed.
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - vblank_in);
        const uint64_t c0 = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
        return psx_get_cycle_count() - c0 - cost;
    }
    // Measured once per process and then reused, so the first use must come while no jump can
    // happen. It calls from kOther, which is in neither list, and puts the caller's registers back
    // afterwards.
    uint64_t routine_cycles() {
        static uint64_t cost = [this] {
            CPUState saved = cpu;
            cpu = start;
            cpu.gpr[ra] = kOther;
            psx_icache_reset();
            const uint64_t c0 = psx_get_cycle_count();
            EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
            cpu = saved;
            return psx_get_cycle_count() - c0;
        }();
        return cost;
    }
};

TEST_F(VsyncHorizons, TimeJumpsOnlyWithinTheLimitsAndFromListedSites) {
    // Fills the cached cost before a read starts and before the cases below allow horizons from
    // unlisted sites, which would add a jump to it.
    routine_cycles();
    EXPECT_EQ(skipped(kMain, 65), 0u) << "no CD-ROM read in progress";
    start_read();
    struct Case {
        const char *what;
        uint32_t site;
        uint32_t vblank_in;
        int any, extra_on, horizons_on;
        uint64_t skip; // UINT64_MAX: the drive's next event
        // Chooses the pair of counters a jump is booked under, the extra sites' or the main ones.
        bool extra_set;
    };
    // The limits are inclusive: 65 and 1200000 cycles are jumped, 64 and 1200001 are not. A VBlank
    // that is too near gives way to the drive's next event, while one that is too far means no
    // jump.
    const Case cases[] = {
        {"event 64 cycles away: the drive's next event", kMain, 64, 0, 1, 1, UINT64_MAX, false},
        {"lower limit", kMain, 65, 0, 1, 1, 65, false},
        {"upper limit", kMain, 1200000, 0, 1, 1, 1200000, false},
        {"beyond the upper limit", kMain, 1200001, 0, 1, 1, 0, false},
        {"an unlisted site", kOther, 5000, 0, 1, 1, 0, false},
        {"an unlisted site with horizons anywhere", kOther, 5000, 1, 1, 1, 5000, false},
        {"an extra site", kExtra, 7000, 0, 1, 1, 7000, true},
        {"an extra site with extra horizons off", kExtra, 7000, 0, 0, 1, 0, true},
        {"horizons off", kMain, 5000, 0, 1, 0, 0, false},
    };
    uint64_t main_hits = 0, main_cycles = 0, extra_hits = 0, extra_cycles = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(cdrom_load_in_progress(), 0);
        EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(c.any), c.any);
        EXPECT_EQ(psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_on), c.extra_on);
        EXPECT_EQ(psx_vsync_query_hle_set_horizon_enabled(c.horizons_on), c.horizons_on);
        uint64_t want = c.skip;
        if (want == UINT64_MAX) {
            // Read before the call, which moves the clock. The two assertions make sure that the
            // drive's event is itself within the limits, or no jump could be expected.
            want = cdrom_cycles_to_irq(0xFFFFFFFFu);
            ASSERT_GE(want, 65u);
            ASSERT_LE(want, 1200000u);
        }
        EXPECT_EQ(skipped(c.site, c.vblank_in), want);
        // A call that skips nothing is no hit. The sums run on over the cases, as the statistics
        // do.
        if (want) (c.extra_set ? extra_hits : main_hits)++;
        (c.extra_set ? extra_cycles : main_cycles) += want;
        EXPECT_EQ(stat("horizon_hits"), main_hits);
        EXPECT_EQ(stat("horizon_cycles"), main_cycles);
        EXPECT_EQ(stat("extra_horizon_hits"), extra_hits);
        EXPECT_EQ(stat("extra_horizon_cycles"), extra_cycles);
    }
    // The VBlank and the drive both 64 cycles away: nothing worth a jump.
    psx_vsync_query_hle_set_horizon_enabled(1);
    // Stops 64 cycles short of the drive's event, one below the lower limit, so the fallback is
    // too near as well.
    cdtest::run(cdrom_cycles_to_irq(0xFFFFFFFFu) - 64u);
    ASSERT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 64u);
    EXPECT_EQ(skipped(kMain, 64), 0u);

    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, main_hits + extra_hits);
    EXPECT_EQ(cycles, main_cycles + extra_cycles);
    // Both outputs may be null.
    psx_vsync_query_hle_horizon_totals(nullptr, nullptr);
}

TEST_F(VsyncHorizons, ASiteListHoldsFortyEightSites) {
    start_read();
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_event_horizon_site(kMain); // already listed
    // kMain from SetUp plus these 47 make 48. That leaves no room for the 0 or the repeated kMain:
    // had either taken a slot, the last of these sites would be dropped and its jump below would
    // fail.
    for (uint32_t k = 1; k < 48; k++) psx_vsync_query_hle_add_event_horizon_site(0x80040000u + 8 * k);
    psx_vsync_query_hle_add_event_horizon_site(0x80050000u); // the 49th
    EXPECT_EQ(stat("horizon_sites"), 48u);
    EXPECT_EQ(stat("extra_horizon_sites"), 1u);
    EXPECT_EQ(skipped(0x80040000u + 8 * 47, 3000), 3000u) << "the 48th site";
    EXPECT_EQ(skipped(0x80050000u, 3000), 0u) << "the 49th site was ignored";
}

} // namespace
