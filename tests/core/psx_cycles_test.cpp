// Guest time: batching against the device deadline, stepping devices from
// event to event, the frozen, uncharged and replayed windows, wraps, the
// accumulator, conservative stepping and the resyncs.
#include <cstring>
#include <vector>

#include "core/guest_cycle_scale.h"
#include "core/guest_time_fixture.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "exec/lockstep.h"
#include "psx_cpu.h"
#include "savestate/savestate.h"

namespace {

using qvtest::GuestTimeTest;

// One row of the batching table: charges applied in order from a start cycle and deadline. The
// expected count holds committed cycles only; what is still pending is in batch, and the sum of
// both is what psx_get_cycle_count reports.
struct ChargeCase {
    const char *what;
    uint64_t start;
    uint64_t deadline;
    int32_t defer;
    std::vector<uint32_t> charges;
    uint64_t count;
    uint32_t batch;
    bool serviced;
};

TEST_F(GuestTimeTest, ChargesBatchUntilTheDeadlineAndServiceAtIt) {
    // With 30 cycles to the deadline, 10 and 10 stay batched and the third 10 commits all 30. With
    // a far deadline the first charge only opens the batch, so even 500 stays pending; later
    // charges commit once the sum reaches 64, as 10 + 50 + 4 does. A deferred block ignores both
    // limits and holds 130.
    const ChargeCase cases[] = {
        {"a charge of 0 changes nothing", 100, 130, 0, {0}, 100, 0, 0},
        {"near deadline: batch, then advance at the deadline", 100, 130, 0, {10, 10, 10}, 130, 0, 1},
        {"near deadline: a charge past it advances", 100, 130, 0, {10, 25}, 135, 0, 1},
        {"far deadline: the first charge is batched whatever its size", 100, 10000, 0, {500}, 100, 500, 0},
        {"far deadline: the batch flushes when it reaches 64", 100, 10000, 0, {10, 50, 4}, 164, 0, 0},
        {"far deadline: 63 stays batched", 100, 10000, 0, {10, 50, 3}, 100, 63, 0},
        {"deadline already reached: advances at once", 100, 100, 0, {5}, 105, 0, 1},
        {"charge of exactly the distance advances", 100, 110, 0, {10}, 110, 0, 1},
        {"a deferred block batches past any limit", 100, 130, 1, {10, 10, 10, 100}, 100, 130, 0},
    };
    for (const ChargeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is global, so the batch and limit left by the previous row have to go before
        // the next start is placed.
        psx_cycles_reset_for_boot();
        dev = qvtest::ScriptedDevice{};
        place(c.start, c.deadline);
        g_psx_clock.bb_defer = c.defer;
        for (uint32_t n : c.charges) psx_cyc_charge(n);
        EXPECT_EQ(g_psx_clock.cycle_count, c.count);
        EXPECT_EQ(g_psx_clock.batch, c.batch);
        EXPECT_EQ(!dev.steps.empty(), c.serviced);
        EXPECT_EQ(psx_get_cycle_count(), c.count + c.batch);
        if (c.serviced) {
            // Servicing must leave the device at the committed time, not at the deadline: the 10
            // and 25 row ends at 135 with a deadline of 130.
            EXPECT_EQ(dev.pos, c.count);
        }
    }
}

// n one-cycle steps charged at once leave what the n charges one by one
// leave, or nothing at all when those would do more than commit one batch
// short of the deadline.
TEST_F(GuestTimeTest, StepsChargedAtOnceMatchTheStepsOneByOne) {
    struct Case {
        const char *what;
        uint64_t deadline;
        // Charges made before the measured steps; they open the batch and set how far it is
        // filled.
        std::vector<uint32_t> before;
        uint32_t n;
        bool at_once;
    };
    // From 50, fourteen steps commit at 164 and six start the next batch. From 60, four commit and
    // 63 remain, so 67 steps work and a 68th would commit again. With deadline 170 the six left
    // over would end exactly on it, so the call refuses. It also refuses when no commit is due, as
    // with 10 + 8, and when no batch is open yet.
    const Case cases[] = {
        {"the batch commits once and the rest start the next", 10000, {50}, 20, true},
        {"the last step is the committing one", 10000, {50}, 14, true},
        {"the rest fill the next batch to one short", 10000, {60}, 67, true},
        {"a second commit", 10000, {60}, 68, false},
        {"the commit reaches the deadline", 164, {50}, 20, false},
        {"the commit stops one short of the deadline", 165, {50}, 14, true},
        {"the rest would reach the deadline", 170, {50}, 20, false},
        {"a closed empty batch", 10000, {}, 8, false},
        {"the steps still fit", 10000, {10}, 8, false},
    };
    struct State {
        uint64_t count;
        uint32_t batch, limit, steps;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the same starting point for both runs, so any difference comes from the way the
        // steps are charged.
        auto start = [&] {
            psx_cycles_reset_for_boot();
            dev = qvtest::ScriptedDevice{};
            place(100, c.deadline);
            for (uint32_t k : c.before) psx_cyc_charge(k);
        };
        auto state = [&] {
            return State{g_psx_clock.cycle_count, g_psx_clock.batch, g_psx_clock.batch_limit, (uint32_t)dev.steps.size()};
        };
        start();
        const State before = state();
        for (uint32_t k = 0; k < c.n; k++) psx_cyc_charge(1);
        const State one_by_one = state();
        start();
        const int at_once = psx_cyc_charge_steps_committing(c.n);
        const State after = state();
        EXPECT_EQ(at_once, c.at_once ? 1 : 0);
        // A refusal must leave the clock untouched, so the caller can still charge the steps one
        // by one.
        const State &want = at_once ? one_by_one : before;
        EXPECT_EQ(after.count, want.count);
        EXPECT_EQ(after.batch, want.batch);
        EXPECT_EQ(after.limit, want.limit);
        EXPECT_EQ(after.steps, before.steps) << "nothing serviced";
    }
}

// The room for steps charged far at once: on the plain road with a full
// batch limit, that many steps at once leave what they leave one by one
// (batch commits only, the limit full again after each); anything else in
// the way, or a deadline too near, leaves no room.
TEST_F(GuestTimeTest, StepsChargedFarMatchTheStepsOneByOneWithinTheirRoom) {
    // Static, so the lambdas can name it without a capture; a capturing lambda would not convert
    // to the function pointer in the table.
    static uint32_t acc;
    struct Case {
        const char *what;
        uint64_t deadline;
        void (*between)();
        uint64_t room;
    };
    // The batch already holds 10, so 53 steps fill it to 63, one short of a commit. From cycle
    // 100, 153 full commits reach 9892 and leave 108 cycles to the deadline; another would leave
    // 44, too few for a full limit. With deadline 227 even one commit leaves 63, so there is no
    // room at all, not even for the 53.
    const Case cases[] = {
        {"a far deadline", 10000, [] {}, 153 * 64 + 53},
        {"the last commit a batch short of the deadline", 100 + 5 * 64, [] {}, 4 * 64 + 53},
        {"a deadline too near for two batches", 100 + 2 * 64 - 1, [] {}, 0},
        {"time frozen", 10000, [] { g_psx_clock.guest_time_frozen = 1; }, 0},
        {"conservative stepping", 10000, [] { g_psx_clock.step_conservative = 1; }, 0},
        {"a device service running", 10000, [] { g_psx_clock.in_device_service = 1; }, 0},
        {"a deferred block", 10000, [] { g_psx_clock.bb_defer = 1; }, 0},
        {"an accumulator registered", 10000, [] { g_psx_clock.local_acc = &acc; }, 0},
        {"scaled time", 10000, [] { g_psx_clock.gcs_recip_q16 = PSX_GCS_UNSCALED / 2; }, 0},
        {"a limit short of a batch", 10000, [] { g_psx_clock.batch_limit = PSX_BATCH_MAX - 1; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Saved before the row changes the clock and put back once the room is read, so that a
        // frozen flag, scale or accumulator does not leak into the comparison runs or the next
        // row.
        const PsxClock power_on = g_psx_clock;
        auto start = [&] {
            psx_cycles_reset_for_boot();
            dev = qvtest::ScriptedDevice{};
            place(100, c.deadline);
            psx_cyc_charge(10);
        };
        start();
        ASSERT_EQ(g_psx_clock.batch_limit, PSX_BATCH_MAX);
        c.between();
        const uint64_t room = psx_cyc_steps_far_room();
        g_psx_clock = power_on;
        EXPECT_EQ(room, c.room);
        // With no room there is nothing to charge at once, so the comparison is skipped.
        if (room == 0) continue;
        start();
        for (uint64_t k = 0; k < room; k++) psx_cyc_charge(1);
        const uint64_t count = g_psx_clock.cycle_count;
        const uint32_t batch = g_psx_clock.batch, limit = g_psx_clock.batch_limit;
        start();
        psx_cyc_charge_steps_far((uint32_t)room);
        EXPECT_EQ(g_psx_clock.cycle_count, count);
        EXPECT_EQ(g_psx_clock.batch, batch);
        EXPECT_EQ(g_psx_clock.batch_limit, limit);
        // The limit must end full as well: a shorter one would mean the steps came too close to
        // the deadline.
        EXPECT_EQ(limit, PSX_BATCH_MAX);
        EXPECT_TRUE(dev.steps.empty()) << "nothing serviced";
    }
}

// A charge that commits a full batch leaves the next one inline; whatever
// the slow road must see between the two still reaches that next charge.
struct ReopenCase {
    const char *what;
    // Runs right after the commit at 164, with the batch empty and its limit open, the moment when
    // a change could go unnoticed by the next charge.
    void (*between)(qvtest::ScriptedDevice &dev, psx_cycle_freeze_state &st);
    uint32_t charge;
    uint64_t count;
    uint32_t batch;
    bool serviced;
    // What the registered accumulator must hold at the end; 0 where the row registers none.
    uint32_t acc;
};

TEST_F(GuestTimeTest, AfterACommitTheNextChargeStillSeesWhatChanged) {
    static uint32_t acc;
    const ReopenCase cases[] = {
        {"nothing in between: the next charge batches", [](qvtest::ScriptedDevice &, psx_cycle_freeze_state &) {},
         5, 164, 5, false, 0},
        {"an I/O access with an empty batch brings the deadline near",
         [](qvtest::ScriptedDevice &d, psx_cycle_freeze_state &) {
             // The event is added behind the clock's back; the sync recomputes the deadline as
             // 169, five cycles on, so the charge of 10 crosses it and ends at 174.
             d.events.push_back(169);
             psx_devices_mmio_sync();
         },
         10, 174, 0, true, 0},
        {"a lockstep replay started: the charge does not count",
         [](qvtest::ScriptedDevice &, psx_cycle_freeze_state &) {
             // A replay needs a finished recording, so an empty one is made first.
             ASSERT_EQ(ls_shadow_record_begin(), 1);
             ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
             ASSERT_EQ(ls_shadow_replay_begin(), 1);
         },
         10, 164, 0, false, 0},
        {"an uncharged window thawed just short of an event: the charge reaches it",
         [](qvtest::ScriptedDevice &d, psx_cycle_freeze_state &st) {
             // The window starts at 164 and counts 200 x 100, ending at 20164. That exceeds its
             // limit of 100, so the time is kept, four cycles short of the event, and the charge
             // of 10 must service it.
             d.events.push_back(20168);
             ASSERT_EQ(psx_cycle_uncharged_begin(&st, 100), 1);
             for (int i = 0; i < 200; i++) psx_cyc_charge(100);
             psx_cyc_batch_flush();
             ASSERT_EQ(psx_cycle_uncharged_end(&st), 0);
         },
         10, 20174, 0, true, 0},
        {"a multiply's wait serviced the devices: the charge reaches the next event",
         [](qvtest::ScriptedDevice &d, psx_cycle_freeze_state &) {
             d.events.push_back(10005);
             CPUState cpu{};
             // The wait moves time from 164 to 10000, which is also the placed deadline, so the
             // devices are serviced there and the next deadline becomes the event at 10005.
             cpu.muldiv_ready_cycle = 10000;
             psx_muldiv_stall(&cpu);
             ASSERT_EQ(g_psx_clock.cycle_count, 10000u);
         },
         10, 10010, 0, true, 0},
        {"an accumulator registered takes the charge",
         [](qvtest::ScriptedDevice &, psx_cycle_freeze_state &) { psx_cyc_local_acc_register(&acc); }, 10, 164, 0,
         false, 10},
        {"a scale change charges at the new rate", [](qvtest::ScriptedDevice &, psx_cycle_freeze_state &) {
             // At half rate 10 cycles become 5. They go straight into the count and leave the
             // batch empty, as scaled charges batch only when gcs_batch is set.
             psx_guest_cycle_scale_set(2);
         },
         10, 169, 0, false, 0},
    };
    for (const ReopenCase &c : cases) {
        SCOPED_TRACE(c.what);
        psx_cycles_reset_for_boot();
        dev = qvtest::ScriptedDevice{};
        acc = 0;
        place(100, 10000);
        for (uint32_t n : {10u, 50u, 4u}) psx_cyc_charge(n);
        ASSERT_EQ(g_psx_clock.cycle_count, 164u) << "the batch committed at 64";
        psx_cycle_freeze_state st;
        c.between(dev, st);
        psx_cyc_charge(c.charge);
        EXPECT_EQ(g_psx_clock.cycle_count, c.count);
        EXPECT_EQ(g_psx_clock.batch, c.batch);
        EXPECT_EQ(!dev.steps.empty(), c.serviced);
        if (c.serviced) {
            EXPECT_EQ(dev.pos, c.count);
        }
        // Undoes whatever the row set up, in every row, because registration, scale and replay are
        // global. Unregistering does not clear the accumulator, so its value can still be checked
        // afterwards.
        psx_cyc_local_acc_register(nullptr);
        psx_guest_cycle_scale_set(1);
        ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(acc, c.acc);
    }
}

TEST_F(GuestTimeTest, DeferredBlockFlushesWhenItsLastLevelEnds) {
    place(100, 130);
    g_psx_clock.bb_defer = 2;
    // The 200 cycles run far past the deadline at 130 but stay batched while any level is open.
    // The first end only lowers the depth; the second commits them in one go, giving 300.
    for (int i = 0; i < 20; i++) psx_cyc_charge(10);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_clock.bb_defer, 1);
    EXPECT_EQ(g_psx_clock.cycle_count, 100u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_clock.bb_defer, 0);
    EXPECT_EQ(g_psx_clock.cycle_count, 300u);
    EXPECT_EQ(dev.pos, 300u) << "the flush reached the deadline and serviced";

    g_psx_clock.bb_defer = -1;
    psx_cyc_charge(5);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_clock.bb_defer, -1) << "a negative depth is left alone";
    EXPECT_EQ(g_psx_clock.batch, 5u) << "and does not flush";
}

struct ServiceCase {
    const char *what;
    std::vector<uint64_t> events;
    std::vector<uint32_t> steps;
    size_t fired;
};

TEST_F(GuestTimeTest, ServiceStepsFromEventToEventAndFiresOnSingleCycleSteps) {
    // Devices start at 1000 and now is 1010. For an event at 1004 they move 3 cycles to just
    // before it, then 1 cycle on which it fires, then the remaining 6. Events thus fire on steps
    // of one cycle, even when the event lies exactly at now.
    const ServiceCase cases[] = {
        {"event 4 cycles away, none after", {1004}, {3, 1, 6}, 1},
        {"two events within reach", {1004, 1008}, {3, 1, 3, 1, 2}, 2},
        {"event exactly at now", {1010}, {9, 1}, 1},
        {"event one cycle away", {1001}, {1, 9}, 1},
        {"event beyond now", {1020}, {10}, 0},
        {"no event", {}, {10}, 0},
    };
    for (const ServiceCase &c : cases) {
        SCOPED_TRACE(c.what);
        dev = qvtest::ScriptedDevice{};
        dev.events = c.events;
        place(1000, 0);
        // Moves time on without moving the devices, leaving them ten cycles behind.
        g_psx_clock.cycle_count = 1010;
        psx_devices_service_to_now();
        EXPECT_EQ(dev.steps, c.steps);
        EXPECT_EQ(dev.fired_on.size(), c.fired);
        for (uint32_t k : dev.fired_on) EXPECT_EQ(k, 1u);
        EXPECT_EQ(g_psx_clock.cycle_count, 1010u);
        EXPECT_EQ(psx_devices_get_synced_cycle(), 1010u);
        EXPECT_EQ(g_psx_clock.in_device_service, 0u);
        // The deadline must lie beyond now, or the next charge would service again without need.
        EXPECT_GT(g_psx_clock.next_service_cycle, 1010u);
    }
}

TEST_F(GuestTimeTest, DeadlineIsTheNearestEventClampedToOneToTheMaximum) {
    struct {
        std::vector<uint64_t> events;
        uint64_t deadline;
    } cases[] = {
        {{}, 5000 + PSX_DEADLINE_MAX},
        {{5000 + 0x10000}, 5000 + PSX_DEADLINE_MAX},
        {{5000 + 300}, 5300},
        {{5001}, 5001},
    };
    for (const auto &c : cases) {
        dev = qvtest::ScriptedDevice{};
        dev.events = c.events;
        place(5000, 0);
        // The returned deadline is also stored in the clock, where charges compare against it.
        EXPECT_EQ(psx_devices_recompute_deadline(), c.deadline);
        EXPECT_EQ(g_psx_clock.next_service_cycle, c.deadline);
    }
}

struct SampleLog {
    uint64_t now, due;
    uint32_t periods;
    int calls;
};
SampleLog g_sample;
// Records the last call and counts calls, so a test can tell one call covering several periods
// from several calls.
void sample_hook(uint64_t now, uint32_t periods, uint64_t due) {
    g_sample.now = now;
    g_sample.periods = periods;
    g_sample.due = due;
    g_sample.calls++;
}

TEST_F(GuestTimeTest, CycleSamplerCountsElapsedPeriodsAndCapsTheDeadline) {
    g_sample = {};
    g_psx_clock.sample_period = 100;
    g_psx_clock.sample_hook = sample_hook;
    place(1000, 0);
    psx_devices_service_to_now(); // first service arms the sampler at 1100
    EXPECT_EQ(g_sample.calls, 0);
    EXPECT_EQ(g_psx_clock.next_service_cycle, 1100u) << "the deadline stops at the sampler's due cycle";

    // Due cycles 1100, 1200 and 1300 have passed, so a single call reports 3 periods and the first
    // due cycle. The next due cycle, 1400, keeps to the period grid instead of starting anew from
    // 1350.
    g_psx_clock.cycle_count = 1350;
    psx_devices_service_to_now();
    EXPECT_EQ(g_sample.calls, 1);
    EXPECT_EQ(g_sample.now, 1350u);
    EXPECT_EQ(g_sample.due, 1100u);
    EXPECT_EQ(g_sample.periods, 3u);
    EXPECT_EQ(g_psx_clock.next_service_cycle, 1400u);
    g_psx_clock.sample_period = 0;
    g_psx_clock.sample_hook = nullptr;
}

TEST_F(GuestTimeTest, NowIncludesBatchAndAccumulatorAndFlushCommitsBoth) {
    place(1000, 100000);
    psx_cyc_charge(20);
    // A nonzero start shows that cycles already in the accumulator count towards now: 1000 + 20
    // batched + 7 + 5 makes 1032.
    uint32_t acc = 7;
    psx_cyc_local_acc_register(&acc);
    psx_cyc_charge(5); // goes to the accumulator, not the batch
    EXPECT_EQ(acc, 12u);
    EXPECT_EQ(g_psx_clock.batch, 20u);
    EXPECT_EQ(psx_get_cycle_count(), 1000u + 20 + 12);
    psx_cyc_batch_flush();
    EXPECT_EQ(g_psx_clock.cycle_count, 1032u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_clock.batch, 0u);
    EXPECT_EQ(g_psx_clock.local_acc, &acc) << "the accumulator stays registered";
    psx_cyc_local_acc_register(nullptr);
}

TEST_F(GuestTimeTest, WrapsFlushFirst) {
    // Batch plus charge past 32 bits: both still reach guest time.
    place(1000, 0xFFFFFFFFFFull);
    // Deferral keeps the 100 batched, so the next charge meets a nonempty batch. Their sum,
    // 0x100000054, does not fit in 32 bits, and the code must commit rather than lose the carry.
    g_psx_clock.bb_defer = 1;
    psx_cyc_charge(100);
    psx_cyc_charge(0xFFFFFFF0u);
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u + 100u + 0xFFFFFFF0ull);
    EXPECT_EQ(g_psx_clock.batch, 0u);

    // The accumulator never exceeds 0x0FFFFFFF: its old value is advanced.
    uint32_t acc = 0x0FFFFFF0u;
    psx_cyc_local_acc_register(&acc);
    uint64_t before = g_psx_clock.cycle_count;
    psx_cyc_charge(0x20);
    EXPECT_EQ(g_psx_clock.cycle_count, before + 0x0FFFFFF0u);
    EXPECT_EQ(acc, 0x20u);
    psx_cyc_local_acc_register(nullptr);
}

int g_overruns;
void count_overrun() { g_overruns++; }

TEST_F(GuestTimeTest, FrozenWindowCountsButMovesNoDeviceAndReturnsToItsStart) {
    place(1000, 1000 + PSX_DEADLINE_MAX);
    // Pending when the window opens. It is set aside in the freeze state, is not part of the
    // 100000 cycles counted inside, and returns at the end.
    psx_cyc_charge(30);
    psx_cycle_freeze_state st;
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 0) << "already frozen";
    for (int i = 0; i < 10000; i++) psx_cyc_charge(10);
    // Commits what is still batched, so the count shows the full window, yet must not move the
    // frozen devices.
    psx_devices_mmio_sync();
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u + 100000u);
    EXPECT_TRUE(dev.steps.empty());
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u);
    EXPECT_EQ(g_psx_clock.batch, 30u) << "the batch from before the window comes back";
    EXPECT_EQ(g_psx_clock.guest_time_frozen, 0u);
    EXPECT_TRUE(dev.steps.empty());
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
}

TEST_F(GuestTimeTest, FrozenWindowPastItsLimitCallsTheOverrunOnce) {
    g_overruns = 0;
    place(1000, 1000 + PSX_DEADLINE_MAX);
    psx_cycle_freeze_state st;
    // The limit of 500 is passed early in the 50000 cycles. The callback only reports this: the
    // window stays frozen, and ending it still returns to cycle 1000.
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 500, count_overrun), 1);
    for (int i = 0; i < 5000; i++) psx_cyc_charge(10); // crosses the pushed deadline 3 times
    EXPECT_EQ(g_overruns, 1);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u);
}

TEST_F(GuestTimeTest, UnchargedWindowThawsPastItsLimitAndKeepsTheTime) {
    place(1000, 1000 + PSX_DEADLINE_MAX);
    psx_cycle_freeze_state st;
    // The limit decides how the window ends. Here 20000 cycles exceed 1000, so the window thaws,
    // its end returns 0 and the time stays spent; the next test stays below its limit, gets 1 and
    // returns to the start.
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 1000), 1);
    for (int i = 0; i < 200; i++) psx_cyc_charge(100);
    // Commits the last partial batch before the window ends and the count is checked.
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_uncharged_counted(), 20000u);
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 0) << "thawed";
    EXPECT_EQ(g_psx_clock.cycle_count, 21000u);
    psx_devices_mmio_sync();
    EXPECT_EQ(dev.pos, 21000u) << "devices caught up over the whole window";
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u) << "outside a window";
}

TEST_F(GuestTimeTest, UnchargedWindowWithinItsLimitLeavesNoTrace) {
    place(1000, 1000 + PSX_DEADLINE_MAX);
    psx_cycle_freeze_state st;
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 100000), 1);
    for (int i = 0; i < 200; i++) psx_cyc_charge(100);
    // No flush comes first here, so the counted value takes in cycles that are still batched.
    EXPECT_EQ(psx_cycle_uncharged_counted(), 20000u);
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 1);
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u);
    EXPECT_TRUE(dev.steps.empty());
}

TEST_F(GuestTimeTest, ReplayWindowCountsOnItsOwnTimelineOnlyDuringALockstepReplay) {
    place(1000, 1000 + PSX_DEADLINE_MAX);
    EXPECT_EQ(psx_cycle_replay_begin(500), 0) << "outside a lockstep replay";
    // Sets the replay flag directly instead of recording and replaying a block.
    g_psx_bus_replaying = 1;
    psx_cyc_charge(10);
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u) << "a replay without a window does not count";
    ASSERT_EQ(psx_cycle_replay_begin(500), 1);
    EXPECT_EQ(psx_cycle_replay_begin(600), 0) << "one window at a time";
    // The window's own timeline starts at the given 500 and becomes 517, while guest time stays at
    // 1000.
    psx_cyc_charge(10);
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_replay_end(), 517u);
    EXPECT_EQ(g_psx_clock.cycle_count, 1000u);
    EXPECT_TRUE(dev.steps.empty()) << "devices never move during a replay";
    g_psx_bus_replaying = 0;
}

TEST_F(GuestTimeTest, ConservativeSteppingWalksCycleByCycle) {
    place(0, 0);
    g_psx_clock.step_conservative = 1;
    psx_advance_cycles(5);
    EXPECT_EQ(dev.steps, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(g_psx_clock.cycle_count, 5u);
    // The deadline stays at 0 in this mode, so no later advance can batch past a device cycle.
    EXPECT_EQ(g_psx_clock.next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_get_synced_cycle(), 5u);
    g_psx_clock.step_conservative = 0;
}

TEST_F(GuestTimeTest, ChargeInsideADeviceServiceOnlyCounts) {
    place(1000, 1000);
    // The deadline is already reached, so without this flag the charge would service the devices.
    // Inside a service it only raises the count, which keeps the service from entering itself.
    g_psx_clock.in_device_service = 1;
    psx_cyc_charge(10);
    EXPECT_EQ(g_psx_clock.cycle_count, 1010u);
    EXPECT_EQ(g_psx_clock.batch, 0u);
    EXPECT_TRUE(dev.steps.empty());
    g_psx_clock.in_device_service = 0;
}

TEST_F(GuestTimeTest, ScaledChargesCarryTheFraction) {
    struct {
        uint32_t divisor;
        std::vector<uint32_t> charges;
        uint64_t total;
        uint32_t frac;
    } cases[] = {
        {2, {3}, 1, 0x8000},
        {2, {3, 3}, 3, 0},
        {3, {1, 1, 1}, 0, 3 * 21845},            // 3 x 21845 stays below one cycle
        {3, {1, 1, 1, 1}, 1, 4 * 21845 - 65536}, // the fourth crosses it
        {1, {3, 3}, 6, 0},
    };
    for (const auto &c : cases) {
        psx_guest_cycle_scale_set(c.divisor);
        // The row before may leave a fraction, such as 65535, that would tip the first charge here
        // over a full cycle.
        g_psx_clock.gcs_frac = 0;
        place(1000, 100000);
        for (uint32_t n : c.charges) psx_cyc_charge(n);
        EXPECT_EQ(psx_get_cycle_count() - 1000u, c.total) << "divisor " << c.divisor;
        EXPECT_EQ(g_psx_clock.gcs_frac, c.frac) << "divisor " << c.divisor;
    }
    psx_guest_cycle_scale_set(1);
}

TEST_F(GuestTimeTest, ScaledChargesMayBatch) {
    psx_guest_cycle_scale_set(2);
    // Lets scaled charges use the batch. The limit is then measured in scaled cycles: 8 gives 4 of
    // the 10 available, and 12 gives the 6 that reach the deadline.
    g_psx_clock.gcs_batch = 1;
    place(1000, 1010);
    psx_cyc_charge(8); // 4 cycles: batched (limit 10)
    EXPECT_EQ(g_psx_clock.batch, 4u);
    psx_cyc_charge(12); // 6 more: reaches the deadline
    EXPECT_EQ(g_psx_clock.cycle_count, 1010u);
    EXPECT_EQ(dev.pos, 1010u);
    g_psx_clock.gcs_batch = 0;
    psx_guest_cycle_scale_set(1);
}

TEST_F(GuestTimeTest, ScaleChangeCommitsCyclesBatchedAtTheOldRate) {
    place(1000, 100000);
    psx_cyc_charge(10);
    psx_cyc_charge(10);
    // The 20 cycles already charged must be committed at full rate here; only the later 10 are
    // halved, giving 1000 + 20 + 5.
    psx_guest_cycle_scale_set(2);
    psx_cyc_charge(10);
    EXPECT_EQ(psx_get_cycle_count(), 1025u);
    psx_guest_cycle_scale_set(1);
}

TEST_F(GuestTimeTest, ResyncAfterRestoreResetsTimingUnlessTheStateCarriedIt) {
    for (int carried = 0; carried < 2; carried++) {
        place(5000, 6000);
        g_psx_clock.bb_defer = 3;
        // Left pending on purpose: the resync drops it instead of committing it, so time is still
        // 5000 afterwards.
        psx_cyc_charge(10);
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        cpu.muldiv_ready_cycle = 77;
        cpu.gte_ready_cycle = 88;
        cpu.ld_credit[4] = 3;
        cpu.ld_pending_target = 4;
        cpu.ld_pending_credit = 5;
        // Tells the resync whether the CPU's timing fields came from the saved state. The mark
        // serves one resync and reads 0 afterwards, so it cannot affect a later restore.
        psx_cycles_mark_timing_restored(carried);
        psx_cycles_resync_after_restore(&cpu);
        EXPECT_EQ(g_psx_clock.batch, 0u);
        EXPECT_EQ(g_psx_clock.bb_defer, 0);
        EXPECT_EQ(g_psx_clock.next_service_cycle, 0u);
        EXPECT_EQ(psx_devices_get_synced_cycle(), 5000u);
        EXPECT_EQ(psx_cycles_timing_restored(), 0);
        if (carried) {
            EXPECT_EQ(cpu.muldiv_ready_cycle, 77u);
            EXPECT_EQ(cpu.ld_credit[4], 3u);
        } else {
            // Without saved timing the ready cycles become the present, so neither unit makes the
            // CPU wait for a cycle from before the restore.
            EXPECT_EQ(cpu.muldiv_ready_cycle, 5000u);
            EXPECT_EQ(cpu.gte_ready_cycle, 5000u);
            EXPECT_EQ(cpu.ld_credit[4], 0u);
            EXPECT_EQ(cpu.ld_pending_target, PSX_LD_NONE);
            EXPECT_EQ(cpu.ld_prev_target, PSX_LD_NONE);
            EXPECT_EQ(cpu.ld_pending_credit, 0);
        }
        psx_cyc_charge(1);
        EXPECT_EQ(g_psx_clock.cycle_count, 5001u) << "the next charge services at once";
        EXPECT_EQ(dev.pos, 5001u);
    }
}

TEST_F(GuestTimeTest, MmioSyncBringsDevicesToExactlyNow) {
    place(1000, 100000);
    psx_cyc_charge(40);
    // The deadline is far off, so an ordinary charge would have left the 40 cycles batched; the
    // sync commits them and moves the devices regardless.
    psx_devices_mmio_sync();
    EXPECT_EQ(g_psx_clock.cycle_count, 1040u);
    EXPECT_EQ(dev.pos, 1040u);
    EXPECT_EQ(g_psx_clock.batch, 0u);
}

TEST_F(GuestTimeTest, InstructionStepSpendsTheCreditOfALoadInFlight) {
    // After a load into r8, the delay slot pays, the next five overlap the
    // load; an instruction reading r8 still runs free but ends the credit.
    struct {
        const char *what;
        std::vector<uint32_t> uses;
        std::vector<uint64_t> costs;
    } cases[] = {
        {"independent instructions", {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 1}},
        {"a reader of r8 ends the credit", {0, 0, 1u << 8, 0}, {1, 0, 0, 1}},
        {"bit 0 (r0) is ignored", {0, 0, 1u, 0}, {1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        place(1000, 1u << 30);
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        // Zeroed memory would name register 0 as the pending target, so the empty marker has to be
        // set by hand.
        cpu.ld_pending_target = PSX_LD_NONE;
        psx_cyc_load_word(&cpu, 0x80001000u, 8, 0);
        for (size_t i = 0; i < c.uses.size(); i++) {
            uint64_t before = psx_get_cycle_count();
            psx_cyc_step(&cpu, c.uses[i]);
            EXPECT_EQ(psx_get_cycle_count() - before, c.costs[i]) << "step " << i;
        }
    }
}

// The look that skips the clearing when no credit is left must see a
// credit in any register: each one, alone, is ended exactly when the
// instruction reads it.
TEST(LoadDelayCredit, ReadingARegisterEndsItsCreditWhereverItSits) {
    for (uint32_t r = 1; r < 32; r++) {
        // The masks read r alone, everything except r, and all registers. The middle one catches
        // code that clears a neighbour's credit along with its own.
        for (uint32_t uses : {1u << r, ~(1u << r), 0xFFFFFFFFu}) {
            CPUState cpu;
            std::memset(&cpu, 0, sizeof cpu);
            cpu.ld_credit[r] = 3;
            // The sink's slot also holds a credit, so a mask with all bits set can show that it is
            // left alone.
            cpu.ld_credit[PSX_LD_NONE] = 4;
            psx_cyc_clear_uses(&cpu, uses);
            EXPECT_EQ(cpu.ld_credit[r], (uses >> r) & 1u ? 0u : 3u) << "register " << r << " uses " << std::hex << uses;
            EXPECT_EQ(cpu.ld_credit[PSX_LD_NONE], 4u) << "the sink is no register";
        }
    }
}

} // namespace
