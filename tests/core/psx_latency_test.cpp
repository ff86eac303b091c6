// Multiply/divide and GTE latency: the tables, and the stall arithmetic
// when a result is read before it is ready.
#include <climits>
#include <cstring>

#include "core/guest_cycle_scale.h"
#include "core/guest_time_fixture.h"
#include "core/psx_cycles.h"
#include "psx_cpu.h"

namespace {

class LatencyTest : public qvtest::GuestTimeTest {
protected:
    void SetUp() override {
        GuestTimeTest::SetUp();
        place(10000, 1u << 30);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_pending_target = PSX_LD_NONE;
    }
    CPUState cpu;
};

TEST(MultiplyLatency, GrowsWithTheOperandsSignificantBits) {
    struct {
        int32_t operand;
        uint32_t cycles;
    } signed_cases[] = {
        {0, 7},        {0x7FF, 7},     {0x800, 10},   {0xFFFFF, 10},      {0x100000, 14},
        {-0x800, 7},   {-0x801, 10},   {-1, 7},       {INT32_MIN, 14},    {INT32_MAX, 14},
        {-0x100000, 10}, {-0x100001, 14},
    };
    for (const auto &c : signed_cases) EXPECT_EQ(psx_mult_latency_s(c.operand), c.cycles) << c.operand;
    struct {
        uint32_t operand;
        uint32_t cycles;
    } unsigned_cases[] = {{0, 7}, {0x7FF, 7}, {0x800, 10}, {0x100000, 14}, {0xFFFFFFFFu, 14}};
    for (const auto &c : unsigned_cases) EXPECT_EQ(psx_mult_latency_u(c.operand), c.cycles) << c.operand;
}

TEST(GteLatency, ComesFromTheCommandNumberInTheLowSixBits) {
    struct {
        uint32_t command;
        uint32_t cycles;
    } cases[] = {
        {0x01, 14}, {0x4A180001u, 14}, {0x02, 0}, {0x06, 7}, {0x0C, 5}, {0x13, 18}, {0x16, 43},
        {0x1B, 16}, {0x1E, 13}, {0x20, 29}, {0x28, 4}, {0x2A, 16}, {0x30, 22}, {0x3E, 4}, {0x3F, 38},
        {0x4B28003Fu, 38}, {0x3C, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(psx_gte_cmd_latency(c.command), c.cycles) << std::hex << c.command;
}

TEST_F(LatencyTest, ReadingHiLoEarlyWaitsTheRemainder) {
    struct {
        const char *what;
        uint64_t ready_in;
        uint8_t credit;
        uint64_t charged;
        uint8_t credit_after;
    } cases[] = {
        {"ready already", 0, 3, 0, 3},
        {"one cycle left overlaps the read", 1, 3, 0, 3},
        {"two cycles early", 2, 0, 2, 0},
        {"the wait eats the load credit", 10, 3, 10, 0},
        {"a larger credit is only reduced", 10, 15, 10, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t now = psx_get_cycle_count();
        cpu.muldiv_ready_cycle = now + c.ready_in;
        cpu.ld_credit_index = 6;
        cpu.ld_credit[6] = c.credit;
        psx_muldiv_stall(&cpu);
        EXPECT_EQ(psx_get_cycle_count() - now, c.charged);
        EXPECT_EQ(cpu.ld_credit[6], c.credit_after);
        if (c.ready_in == 1) {
            EXPECT_EQ(cpu.muldiv_ready_cycle, now);
        }
    }
}

// The unit's start and wait on an open batch (charges waiting in it) reach
// the device deadline exactly where charges of the same cycles would: a
// wait that lands on or past the event services the device at once, a
// shorter one leaves the next charges to land on it, and a deadline
// brought forward while the batch is open is kept.
TEST_F(LatencyTest, MultiplyUnitTimeOnAnOpenBatchMeetsTheDeviceDeadline) {
    struct {
        const char *what;
        uint64_t event_in;  // device event, cycles after 10000
        uint64_t ready_in;  // unit ready, cycles after the open batch's now
        bool forced;        // a service forced while the batch is open
        uint64_t synced_at; // where the multiply leaves the devices
    } cases[] = {
        {"the wait stops short of the event", 40, 20, false, 10000},
        {"the wait ends on the event", 40, 37, false, 10040},
        {"the wait passes the event", 40, 50, false, 10053},
        {"a unit already ready waits nothing", 40, 0, false, 10000},
        {"a forced service is made at the multiply", 1000, 5, true, 10003},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        psx_cycles_reset_for_boot();
        place(10000, 10000 + c.event_in);
        dev = qvtest::ScriptedDevice{};
        dev.pos = 10000;
        dev.events = {10000 + c.event_in};
        psx_cyc_charge(3); // opens the batch and waits in it
        ASSERT_EQ(g_psx_clock.cycle_count, 10000u);
        const uint64_t now = psx_get_cycle_count();
        cpu.muldiv_ready_cycle = now + c.ready_in;
        if (c.forced) {
            g_psx_clock.next_service_cycle = 0;
            psx_muldiv_set(&cpu, 7);
            EXPECT_EQ(cpu.muldiv_ready_cycle, now + 7);
        } else {
            psx_muldiv_stall(&cpu);
            EXPECT_EQ(psx_get_cycle_count(), c.ready_in > 1 ? now + c.ready_in : now);
        }
        EXPECT_EQ(psx_devices_get_synced_cycle(), c.synced_at);
        // Single cycles from here reach the event no sooner and no later.
        const uint64_t event = 10000 + c.event_in;
        while (psx_get_cycle_count() < event) {
            EXPECT_LT(psx_devices_get_synced_cycle(), event);
            psx_cyc_charge(1);
        }
        if (psx_get_cycle_count() == event) {
            EXPECT_EQ(psx_devices_get_synced_cycle(), event);
        }
        EXPECT_EQ(dev.fired_on.size(), 1u);
    }
}

// The unit's start and wait on an open batch short of the deadline take a
// road that skips the flush; with the batch's limit closed they take the
// full one. Both leave the same guest time, an empty batch, the limit a
// charge would open next (the distance to the deadline, at most a batch),
// the same stamp and credit, and the devices where they were.
TEST_F(LatencyTest, StartAndWaitLeaveTheBatchAsTheFullRoadDoes) {
    struct {
        const char *what;
        bool wait;          // MFHI/MFLO, else a MULT/DIV start
        uint64_t event_in;  // device deadline, cycles after 10000
        uint64_t ready_in;  // unit ready, cycles after the open batch's now
        uint64_t count;     // guest time left, cycles after 10000
        uint32_t limit;     // the limit left
        uint8_t credit;     // credit left of 7
    } cases[] = {
        {"a start far from the deadline", false, 5000, 0, 3, PSX_BATCH_MAX, 7},
        {"a start near the deadline", false, 20, 0, 3, 17, 7},
        {"a start just under a batch from the deadline", false, 66, 0, 3, PSX_BATCH_MAX - 1, 7},
        {"a start one cycle short of the deadline", false, 4, 0, 3, 1, 7},
        {"a wait on a ready unit", true, 5000, 0, 3, PSX_BATCH_MAX, 7},
        {"a wait on a unit ready long ago", true, 5000, 0, 3, PSX_BATCH_MAX, 7},
        {"a wait whose last cycle overlaps the read", true, 30, 1, 3, 27, 7},
        {"a short wait", true, 5000, 5, 8, PSX_BATCH_MAX, 2},
        {"a wait that stops near the deadline", true, 40, 30, 33, 7, 0},
        {"a wait that stops one cycle short of the deadline", true, 40, 36, 39, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t stamp[2] = {};
        for (int full = 0; full < 2; full++) {
            psx_cycles_reset_for_boot();
            place(10000, 10000 + c.event_in);
            psx_cyc_charge(3); // opens the batch and waits in it
            ASSERT_EQ(g_psx_clock.batch, 3u);
            if (full) g_psx_clock.batch_limit = 0;
            const uint64_t now = psx_get_cycle_count();
            const bool long_ago = std::strstr(c.what, "long ago") != nullptr;
            cpu.muldiv_ready_cycle = long_ago ? 10 : now + c.ready_in;
            cpu.ld_credit_index = 2;
            cpu.ld_credit[2] = 7;
            if (c.wait)
                psx_muldiv_stall(&cpu);
            else
                psx_muldiv_set(&cpu, 10);
            EXPECT_EQ(g_psx_clock.cycle_count, 10000u + c.count) << "full road " << full;
            EXPECT_EQ(g_psx_clock.batch, 0u) << "full road " << full;
            EXPECT_EQ(g_psx_clock.batch_limit, c.limit) << "full road " << full;
            EXPECT_EQ(cpu.ld_credit[2], c.credit) << "full road " << full;
            EXPECT_EQ(psx_devices_get_synced_cycle(), 10000u) << "full road " << full;
            stamp[full] = cpu.muldiv_ready_cycle;
        }
        EXPECT_EQ(stamp[0], stamp[1]);
        if (!c.wait) {
            EXPECT_EQ(stamp[0], 10013u);
        }
    }
}

// Cycles a generated routine holds outside the batch (its local count)
// are guest time already spent: a start or wait in their presence takes
// the full road, which moves them into the count before the stamp.
TEST_F(LatencyTest, AStartOrWaitWithCyclesHeldOutsideTheBatchCountsThemFirst) {
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "wait" : "start");
        psx_cycles_reset_for_boot();
        place(10000, 1u << 30);
        psx_cyc_charge(3);
        uint32_t held = 5;
        g_psx_clock.local_acc = &held;
        cpu.muldiv_ready_cycle = 10010;
        if (wait)
            psx_muldiv_stall(&cpu);
        else
            psx_muldiv_set(&cpu, 7);
        g_psx_clock.local_acc = nullptr;
        EXPECT_EQ(held, 0u);
        EXPECT_EQ(g_psx_clock.cycle_count + g_psx_clock.batch, wait ? 10010u : 10008u);
        EXPECT_EQ(cpu.muldiv_ready_cycle, wait ? 10010u : 10015u);
    }
}

TEST_F(LatencyTest, MultiplyStartStampsReadyFromExactNow) {
    psx_cyc_charge(12); // still in the batch: the start flushes it first
    psx_muldiv_set(&cpu, psx_mult_latency_s(0x800));
    EXPECT_EQ(g_psx_clock.cycle_count, 10012u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 10022u);
}

TEST_F(LatencyTest, AGteCommandWaitsForThePreviousOne) {
    psx_gte_set(&cpu, 14);
    EXPECT_EQ(cpu.gte_ready_cycle, 10014u);
    psx_cyc_charge(4);
    psx_gte_set(&cpu, 7);
    EXPECT_EQ(g_psx_clock.cycle_count, 10014u) << "waited 10 more cycles";
    EXPECT_EQ(cpu.gte_ready_cycle, 10021u);
    psx_gte_stall(&cpu);
    EXPECT_EQ(g_psx_clock.cycle_count, 10021u);
    psx_gte_stall(&cpu);
    EXPECT_EQ(g_psx_clock.cycle_count, 10021u) << "an idle GTE costs nothing";
}

TEST_F(LatencyTest, GteReadMakesTheTargetTheLoadInFlight) {
    cpu.gte_ready_cycle = 10003;
    psx_gte_read(&cpu, 12);
    EXPECT_EQ(g_psx_clock.cycle_count, 10003u);
    EXPECT_EQ(cpu.ld_pending_credit, 3);
    EXPECT_EQ(cpu.ld_pending_target, 12u);
    psx_gte_read(&cpu, 13);
    EXPECT_EQ(g_psx_clock.cycle_count, 10003u);
    EXPECT_EQ(cpu.ld_pending_credit, 0);
    EXPECT_EQ(cpu.ld_pending_target, 13u);
}

TEST_F(LatencyTest, ScaledTimeShortensLatencyAndCarriesTheFraction) {
    psx_guest_cycle_scale_set(2);
    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 10000u + 18u);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0x8000u);
    psx_guest_cycle_scale_set(1);
}

TEST_F(LatencyTest, AWaitThatCannotMoveTimeEndsInsteadOfSpinning) {
    // A lockstep replay outside a replay window does not count cycles.
    g_psx_bus_replaying = 1;
    cpu.gte_ready_cycle = 10050;
    psx_gte_stall(&cpu);
    psx_gte_set(&cpu, 5);
    EXPECT_EQ(g_psx_clock.cycle_count, 10000u);
    g_psx_bus_replaying = 0;
}

} // namespace
