// Cycle-charged loads: access classes by region and width, the load-delay
// credit at each load, device wait states and the poll-proof penalty.
#include <cstring>
#include <random>
#include <vector>

#include "core/bus_observer.h"
#include "core/guest_time_fixture.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_loads.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

using qvtest::ScopedEnv;

// Checks what a load charges in guest cycles and what timing state it leaves in CPUState. Access
// classes by address and width come first, then loads through the inline, slow, timing-only and
// LWC2 calls, measured with cost. For loads into general registers the sums follow one pattern: 1
// for the step, the class, and 2 more when no load is in flight and the class is not 0. The load
// in flight lives in cpu, so a case has to clear cpu to get the first-load cost again, while the
// clock simply runs on.
class LoadTest : public qvtest::GuestTimeTest {
protected:
    void SetUp() override {
        GuestTimeTest::SetUp();
        place(1000, 1u << 30);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_pending_target = PSX_LD_NONE;
        load_delay = g_psx_clock.load_delay;
    }
    // The load-delay setting outlives the environment a case changed: a
    // case that decides it must not leave it decided for the next.
    void TearDown() override {
        g_psx_clock.load_delay = load_delay;
        GuestTimeTest::TearDown();
    }
    // Cycles a call charged.
    template <class F> uint64_t cost(F f) {
        uint64_t before = psx_get_cycle_count();
        f();
        return psx_get_cycle_count() - before;
    }
    CPUState cpu;
    // -1 means undecided: the next load then takes the setting from the environment.
    int32_t load_delay = -1;
};

struct ClassCase {
    uint32_t address;
    // Outside the scratchpad the LWC2 class is one below the word class; inside it, all four are
    // 0.
    uint32_t word, half, byte, lwc2;
};

TEST_F(LoadTest, AccessClassesByRegionAndWidth) {
    // The CD-ROM class grows by 6 a byte over the flat 2: a byte is 2 + 6 = 8, a halfword 2 + 12 =
    // 14, a word 2 + 24 = 26. The SPU gives a byte the halfword's 18, and a word 38. Addresses
    // just past a device's registers check where its class ends.
    const ClassCase cases[] = {
        {0x80001000u, 5, 5, 5, 4},  // RAM (KSEG0)
        {0x00200000u, 5, 5, 5, 4},  // RAM mirror
        {0x1F800000u, 0, 0, 0, 0},  // scratchpad
        {0x9F8003FCu, 0, 0, 0, 0},  // scratchpad, last word
        {0xBFC00000u, 2, 2, 2, 1},  // BIOS ROM
        {0x1F000000u, 2, 2, 2, 1},  // expansion region 1
        {0x00800000u, 2, 2, 2, 1},  // GPU-DMA mod arena: outside RAM's bits
        {0x1F801C00u, 38, 18, 18, 37}, // SPU
        {0x1F801FFEu, 38, 18, 18, 37},
        {0x1F801800u, 26, 14, 8, 25},  // CD-ROM
        {0x1F801810u, 3, 3, 3, 2},     // GPU
        {0x1F801824u, 3, 3, 3, 2},     // MDEC
        {0x1F801000u, 3, 3, 3, 2},     // memory control
        {0x1F801024u, 2, 2, 2, 1},     // past memory control: flat
        {0x1F801044u, 3, 3, 3, 2},     // serial port
        {0x1F801070u, 3, 3, 3, 2},     // interrupt controller
        {0x1F801100u, 3, 3, 3, 2},     // root counters
        {0x1F8010F0u, 3, 3, 3, 2},     // DMA control
        {0x1F801140u, 2, 2, 2, 1},     // rest of the window: flat
        {0x1F802041u, 2, 2, 2, 1},     // expansion 2 inside the window: flat
    };
    for (const ClassCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address);
        EXPECT_EQ(psx_load_access_class(c.address, PSX_LD_WORD), c.word);
        EXPECT_EQ(psx_load_access_class(c.address, PSX_LD_HALF), c.half);
        EXPECT_EQ(psx_load_access_class(c.address, PSX_LD_BYTE), c.byte);
        EXPECT_EQ(psx_load_access_class(c.address, PSX_LD_LWC2), c.lwc2);
    }
}

TEST_F(LoadTest, WithoutDeviceWaitStatesTheIoWindowIsFlat) {
    ScopedEnv env("PSX_MMIO_WAIT", "0");
    for (uint32_t a : {0x1F801C00u, 0x1F801800u, 0x1F801810u, 0x1F801070u}) {
        EXPECT_EQ(psx_load_access_class(a, PSX_LD_WORD), 2u);
        EXPECT_EQ(psx_load_access_class(a, PSX_LD_LWC2), 1u);
    }
    EXPECT_EQ(psx_load_access_class(0x80000000u, PSX_LD_WORD), 5u) << "RAM keeps its class";
}

TEST_F(LoadTest, ConsecutiveLoadsRetireEachOtherAndPayTheClass) {
    g_psx_bus.ram[0x1000] = 0x78;
    g_psx_bus.ram[0x1001] = 0x56;
    g_psx_bus.ram[0x1002] = 0x34;
    g_psx_bus.ram[0x1003] = 0x12;
    uint32_t v = 0;
    // Step 1, class 5 and 2 more because nothing is in flight: 8 cycles. The class is also left as
    // the pending credit.
    EXPECT_EQ(cost([&] { v = psx_cyc_load_word(&cpu, 0x80001000u, 8, 0); }), 1u + 7u);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(cpu.ld_pending_target, 8u);
    EXPECT_EQ(cpu.ld_pending_credit, 5);

    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, 0x80001004u, 9, 0); }), 1u + 5u) << "a load was in flight";
    EXPECT_EQ(cpu.ld_prev_target, 8u);
    EXPECT_EQ(cpu.ld_pending_target, 9u);

    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, 0x80001004u, 9, 0); }), 1u + 5u) << "same register";
    // A load into the register already in flight supersedes it, so the previous target becomes 0
    // and not 9.
    EXPECT_EQ(cpu.ld_prev_target, 0u);
}

TEST_F(LoadTest, SlowPathsFollowTheSameCreditRules) {
    struct {
        const char *what;
        uint32_t address;
        int kind;
        // first is 1 + class + 2 and second is 1 + class: an SPU halfword of class 18 costs 21,
        // then 19. The scratchpad's class 0 gets no extra 2.
        uint64_t first, second; // no load in flight, then one in flight
    } cases[] = {
        {"RAM word", 0x80001000u, PSX_LD_WORD, 1 + 7, 1 + 5},
        {"RAM byte", 0x80001001u, PSX_LD_BYTE, 1 + 7, 1 + 5},
        {"SPU halfword", 0x1F801C00u, PSX_LD_HALF, 1 + 20, 1 + 18},
        {"CD-ROM byte", 0x1F801800u, PSX_LD_BYTE, 1 + 10, 1 + 8},
        {"BIOS word", 0xBFC00000u, PSX_LD_WORD, 1 + 4, 1 + 2},
        {"scratchpad word: only the step", 0x1F800010u, PSX_LD_WORD, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_pending_target = PSX_LD_NONE;
        auto load = [&](uint32_t rt) {
            if (c.kind == PSX_LD_WORD) psx_cyc_load_word_slow(&cpu, c.address, rt, 0);
            if (c.kind == PSX_LD_HALF) psx_cyc_load_half_slow(&cpu, c.address, rt, 0);
            if (c.kind == PSX_LD_BYTE) psx_cyc_load_byte(&cpu, c.address, rt, 0);
        };
        EXPECT_EQ(cost([&] { load(8); }), c.first);
        EXPECT_EQ(cpu.ld_pending_target, 8u);
        EXPECT_EQ(cost([&] { load(9); }), c.second);
    }
}

// The inline RAM road and the slow road apply one credit model: from any
// timing state a RAM load through either costs the same and leaves the
// same state, whether a load is in flight, supersedes one into the same
// register or finds credits left over from a GTE read.
TEST_F(LoadTest, RamRoadInlineAndSlowRoadLeaveTheSameTimingState) {
    // The fixed seed repeats the same 4000 states on each run, so a failing case number can be
    // found again.
    std::mt19937 rng(20240601u);
    auto timing = [](const CPUState &c) {
        return std::vector<uint32_t>{c.ld_credit_index, c.ld_prev_target, c.ld_pending_target,
                                     static_cast<uint32_t>(c.ld_pending_credit)};
    };
    for (int k = 0; k < 4000; k++) {
        CPUState fast{};
        for (uint8_t &credit : fast.ld_credit) credit = rng() % 3 == 0 ? static_cast<uint8_t>(rng() % 6) : 0;
        fast.ld_credit_index = rng() % 2 ? 0 : static_cast<uint8_t>(rng() % 32);
        fast.ld_pending_target = rng() % 3 == 0 ? PSX_LD_NONE : static_cast<uint8_t>(rng() % 32);
        fast.ld_pending_credit = static_cast<int32_t>(rng() % 6);
        fast.ld_prev_target = static_cast<uint8_t>(rng() % 33);
        const uint32_t rt = rng() % 32;
        // Two draws ANDed set a bit about one time in four; bit 0 is kept clear.
        const uint32_t uses = rng() & rng() & ~1u;
        const bool half = k % 2 != 0;
        CPUState slow = fast;
        const uint64_t fast_cost = cost([&] {
            if (half)
                psx_cyc_load_half(&fast, 0x80001000u, rt, uses);
            else
                psx_cyc_load_word(&fast, 0x80001000u, rt, uses);
        });
        const uint64_t slow_cost = cost([&] {
            if (half)
                psx_cyc_load_half_slow(&slow, 0x80001000u, rt, uses);
            else
                psx_cyc_load_word_slow(&slow, 0x80001000u, rt, uses);
        });
        SCOPED_TRACE(::testing::Message() << "case " << k << " rt " << rt << " uses " << std::hex << uses);
        EXPECT_EQ(fast_cost, slow_cost);
        EXPECT_EQ(std::memcmp(fast.ld_credit, slow.ld_credit, sizeof fast.ld_credit), 0);
        EXPECT_EQ(timing(fast), timing(slow));
    }
}

TEST_F(LoadTest, SpuHalfwordWithoutWaitStatesCostsTheFlatClass) {
    ScopedEnv env("PSX_MMIO_WAIT", "0");
    // Step 1, flat class 2, and 2 with nothing in flight: 5 instead of 1 + 18 + 2 = 21.
    EXPECT_EQ(cost([&] { psx_cyc_load_half_slow(&cpu, 0x1F801C00u, 8, 0); }), 1u + 2u + 2u);
}

TEST_F(LoadTest, WithoutTheLoadDelayModelLoadsOnlyRead) {
    ScopedEnv env("PSX_LOAD_DELAY", "0");
    // An earlier load may have decided the setting already; -1 makes the next load read the
    // environment set above.
    g_psx_clock.load_delay = -1;
    psx_write_word_raw(0x80002000u, 0xCAFEF00Du);
    uint32_t v = 0;
    EXPECT_EQ(cost([&] { v = psx_cyc_load_word_slow(&cpu, 0x80002000u, 8, 0); }), 0u);
    EXPECT_EQ(v, psx_read_word(0x80002000u));
    g_psx_clock.load_delay = -1; // the inline RAM road decides the setting on first use too
    EXPECT_EQ(cost([&] { v = psx_cyc_load_word(&cpu, 0x80002000u, 8, 0); }), 0u);
    EXPECT_EQ(g_psx_clock.load_delay, 0);
    EXPECT_EQ(v, 0xCAFEF00Du);
    EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&cpu, 0x80002000u, 8, 0); }), 0u);
    // With the model off no load becomes pending, so the none value from SetUp still stands.
    EXPECT_EQ(cpu.ld_pending_target, PSX_LD_NONE);
}

TEST_F(LoadTest, PollProofPenaltyChargesRamLoadsOnly) {
    ScopedEnv env("PSX_POLL_PROOF", "12");
    struct {
        uint32_t address;
        // RAM pays 1 + 5 + 2 and the 12 set above, 20 in all; the interrupt controller, class 3,
        // stays at 1 + 3 + 2 = 6.
        uint64_t cost;
    } cases[] = {
        {0x80001000u, 1 + 7 + 12},
        {0x1F800000u, 1},
        {0x1F801070u, 1 + 5},
        {0xBFC00000u, 1 + 4},
    };
    for (const auto &c : cases) {
        // Without this the previous case's load would still be in flight, and the 2 would drop out
        // of the sum.
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_pending_target = PSX_LD_NONE;
        EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, c.address, 8, 0); }), c.cost) << std::hex << c.address;
    }
}

TEST_F(LoadTest, Lwc2PaysTheClassAndLeavesNoGeneralRegisterPending) {
    psx_write_word_raw(0x80003000u, 0x01020304u);
    // With no previous target the read costs LWC2's RAM class 4 plus 2, and no step of 1. Once 8
    // is stored here further down, the SPU read costs the bare class, 37.
    cpu.ld_prev_target = PSX_LD_NONE;
    cpu.ld_credit_index = 8;
    cpu.ld_credit[8] = 3;
    uint32_t v = 0;
    EXPECT_EQ(cost([&] { v = psx_cyc_lwc2_read(&cpu, 0x80003000u); }), 4u + 2u);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(cpu.ld_credit[8], 0u) << "the credit about to be consumed is cancelled";
    EXPECT_EQ(cpu.ld_pending_target, PSX_LD_NONE);
    EXPECT_EQ(cpu.ld_pending_credit, 4);

    cpu.ld_prev_target = 8;
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x1F801C00u); }), 37u);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x1F800000u); }), 0u);
    // The pending credit is the class of the last read: 4 after RAM, 0 after the scratchpad.
    EXPECT_EQ(cpu.ld_pending_credit, 0);
}

TEST_F(LoadTest, AChargeThatReachesTheDeadlineServicesBeforeTheRead) {
    // The load charges 1 + 5 + 2 = 8, which carries time from 1000 past the deadline at 1005; the
    // device is serviced at 1008.
    place(1000, 1005);
    psx_cyc_load_word_slow(&cpu, 0x80001000u, 8, 0);
    EXPECT_EQ(dev.pos, 1008u);
}

// The slow loads read the scratchpad in place: each gives what the bus
// gives, by segment and width (kseg2 and the neighbours are not the
// scratchpad), and an observer installed on the bus still answers them.
TEST_F(LoadTest, ScratchpadLoadsGiveWhatTheBusGivesAndObserversStillAnswer) {
    // Multiplying by the odd 37 gives 256 different bytes in a row, so a wrong offset or byte
    // order shows; the first four are 11, 48, 85 and 122.
    for (uint32_t i = 0; i < PSX_SCRATCHPAD_BYTES; i++) psx_write_byte_raw(0x1F800000u + i, (i * 37u + 11u) & 0xFFu);
    // 0xFF800010 and 0x3F800010 become 0x1F800010 once the top three bits are dropped, so a range
    // check on the masked address alone would take them for the scratchpad. 0x1F800400 and
    // 0x1F7FFFFC lie just outside its two ends.
    const uint32_t addresses[] = {0x1F800000u, 0x1F8003FCu, 0x9F800102u, 0xBF800201u, 0x1F800400u,
                                  0x1F7FFFFCu, 0xFF800010u, 0x3F800010u};
    for (uint32_t a : addresses) {
        const uint32_t wa = a & ~3u, ha = a & ~1u;
        struct {
            const char *what;
            uint32_t address;
            uint32_t (*load)(CPUState *, uint32_t);
            uint32_t (*bus)(uint32_t);
        } loads[] = {
            {"word", wa, [](CPUState *c, uint32_t x) { return psx_cyc_load_word_slow(c, x, 8, 0); }, psx_read_word},
            {"half", ha, [](CPUState *c, uint32_t x) { return psx_cyc_load_half_slow(c, x, 8, 0); }, psx_read_half},
            {"byte", a, [](CPUState *c, uint32_t x) { return psx_cyc_load_byte(c, x, 8, 0); }, psx_read_byte},
            {"lwc2", wa, [](CPUState *c, uint32_t x) { return psx_cyc_lwc2_read(c, x); }, psx_read_word},
        };
        for (const auto &l : loads) {
            std::memset(&cpu, 0, sizeof cpu);
            cpu.ld_pending_target = PSX_LD_NONE;
            EXPECT_EQ(l.load(&cpu, l.address), l.bus(l.address)) << l.what << " at " << std::hex << l.address;
        }
    }
    static const PsxBusObserver observer = {
        [](uint32_t, uint32_t width, uint32_t *value) {
            *value = 0xA5A5A5A5u & (width == 4 ? ~0u : width == 2 ? 0xFFFFu : 0xFFu);
            // 1 means answered: the load must return *value, cut to its width, and not the
            // scratchpad bytes.
            return 1;
        },
        nullptr, nullptr};
    psx_bus_observer_set(PSX_BUS_OBS_NOTES, &observer);
    EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x1F800010u, 8, 0), 0xA5A5A5A5u);
    EXPECT_EQ(psx_cyc_load_half_slow(&cpu, 0x1F800012u, 8, 0), 0xA5A5u);
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x1F800013u, 8, 0), 0xA5u);
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x1F800014u), 0xA5A5A5A5u);
    // The observer is installed globally; left in place it would answer the loads of later cases.
    psx_bus_observer_set(PSX_BUS_OBS_NOTES, nullptr);
}

TEST_F(LoadTest, AMisalignedWordAtTheEndOfRamStaysInsideTheBuffer) {
    uint32_t saved = g_psx_ram_mask;
    // The mask is global and restored at the end, so a check in between must not leave the test
    // early. A word at offset 0x7FFFFE would run to 0x800001, across the 8 MiB end, and a halfword
    // at 0x7FFFFF to 0x800000.
    g_psx_ram_mask = PSX_RAM_BUFFER_BYTES - 1;
    uint32_t v = psx_cyc_load_word(&cpu, 0x807FFFFEu, 8, 0);
    EXPECT_EQ(v, psx_read_word(0x807FFFFEu));
    v = psx_cyc_load_half(&cpu, 0x807FFFFFu, 8, 0);
    EXPECT_EQ(v, psx_read_half(0x807FFFFFu));
    g_psx_ram_mask = saved;
}

} // namespace
