// The render-pass policy kernel: plans, costs, capture and slot choices,
// the store table the bus follows during a pass, and the VRAM journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gl/render_pass_policy.h"

namespace {

// Checks the rules that decide when extra render passes run and what they may touch, by calling
// plain functions on hand-made inputs and comparing exact results. The timing tests go from a
// window and budget to phases, where 65536 stands for the whole window, and from measured pass
// times to the estimate that limits such a plan. The selection tests turn a phase into one or two
// captures and a blend weight, and choose generation slots by age. The last two follow memory:
// each store must reach one destination or be dropped, and VRAM writes are clipped, saved,
// performed and then rolled back, in that order. State lives in records that the caller owns and
// zeroes first, so the order of calls within a test matters.
RenderPassPlan plan_of(double anchor, double period, double start, double length, double est, double budget,
                       uint32_t limit) {
    return RenderPassPlan{anchor, period, start, length, est, budget, limit};
}

TEST(RenderPassPlan, EdgeCasesOfTheWindow) {
    int32_t ph[RENDER_PASS_PLAN_MAX];
    uint32_t found = 99;
    // The first present at phase 0.01 is the frame the window starts with.
    RenderPassPlan p = plan_of(0.01, 0.1, 0.0, 1.0, 5.0, -1.0, 16);
    // Presents fall at 0.01, 0.11 and so on up to 0.91. The first is skipped, which leaves nine
    // candidates, and the first phase is 0.11 * 65536 rounded, or 7209. The budget of -1 sets no
    // limit by cost.
    int n = render_pass_plan_phases(&p, ph, &found);
    ASSERT_GT(n, 0);
    EXPECT_EQ(found, 9u);
    EXPECT_EQ(ph[0], int32_t(std::floor(0.11 * 65536 + 0.5)));
    // No estimate and a positive budget: exactly one pass, to measure it.
    p = plan_of(0.0, 0.1, 0.0, 1.0, 0.0, 100.0, 16);
    EXPECT_EQ(render_pass_plan_phases(&p, ph, &found), 1);
    // A budget of 0 with an estimate plans nothing but counts the candidates.
    p = plan_of(0.0, 0.1, 0.0, 1.0, 2.0, 0.0, 16);
    EXPECT_EQ(render_pass_plan_phases(&p, ph, &found), 0);
    EXPECT_EQ(found, 9u);
    // Ten candidates spread over four passes.
    p = plan_of(0.0, 0.1, 0.0, 1.05, 1.0, -1.0, 4);
    ASSERT_EQ(render_pass_plan_phases(&p, ph, &found), 4);
    EXPECT_EQ(found, 10u);
    // Indices into the ten candidates, counted from 0. They are the middles of four equal parts:
    // (2i + 1) * 10 / 8 gives 1.25, 3.75, 6.25 and 8.75, rounded down. Candidate k lies at (k + 1)
    // * 0.1, because the present at 0 belongs to the window's own frame.
    const int picked[] = {1, 3, 6, 8};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ph[i], int32_t(std::floor((picked[i] + 1) * 0.1 / 1.05 * 65536 + 0.5))) << i;
    // Phase 0.5 is 32768; the affordable count follows the budget.
    p = plan_of(0.5, 1.0, 0.0, 1.0, 3.0, 7.0, 16);
    // A budget of 7 at 3 a pass affords two, but the window holds a single present, at 0.5, so one
    // is planned. The count of candidates is optional and may be null.
    ASSERT_EQ(render_pass_plan_phases(&p, ph, nullptr), 1);
    EXPECT_EQ(ph[0], 32768);
    // In turn: no period, no length, an anchor that is not a number, an infinite start and a limit
    // of 0. Each must give an empty plan.
    const RenderPassPlan bad[] = {plan_of(0, 0, 0, 1, 1, -1, 1), plan_of(0, 1, 0, 0, 1, -1, 1),
                                  plan_of(NAN, 1, 0, 1, 1, -1, 1), plan_of(0, 1, INFINITY, 1, 1, -1, 1),
                                  plan_of(0, 1, 0, 1, 1, -1, 0)};
    for (const RenderPassPlan &b : bad) EXPECT_EQ(render_pass_plan_phases(&b, ph, &found), 0);
}

TEST(RenderPassPlan, PhasesOverRandomInputsAscendWithinQ16AndTheLimit) {
    std::mt19937_64 rng(107);
    std::uniform_real_distribution<double> u(-3.0, 3.0), pos(1e-4, 2.0);
    for (int k = 0; k < 20000; k++) {
        // Limits run from 0 to 23, so some exceed the 16 passes a plan may hold and the cap is
        // tested as well.
        const uint32_t limit = uint32_t(rng() % 24);
        // About a third of the estimates are 0, the unmeasured case, and about a quarter of the
        // budgets are -1, the unlimited case.
        const RenderPassPlan p = plan_of(u(rng), pos(rng), u(rng), pos(rng), rng() % 3 ? pos(rng) : 0.0,
                                         rng() % 4 ? pos(rng) * 8 : -1.0, limit);
        int32_t ph[RENDER_PASS_PLAN_MAX + 4];
        // No phase can be -7, so this filler shows where writing stopped. The four spare elements
        // keep ph[n] readable when the plan is full.
        std::fill(std::begin(ph), std::end(ph), -7);
        const int n = render_pass_plan_phases(&p, ph, nullptr);
        ASSERT_GE(n, 0);
        ASSERT_LE(uint32_t(n), std::min(16u, limit));
        for (int i = 0; i < n; i++) {
            ASSERT_GE(ph[i], 1);
            ASSERT_LE(ph[i], 65535);
            // Strictly ascending also means no duplicates after rounding. The tightest case, a
            // period of 0.0001 in a window of 2, still puts neighbouring presents about 3.3 units
            // apart.
            if (i) {
                ASSERT_GT(ph[i], ph[i - 1]);
            }
        }
        ASSERT_EQ(ph[n], -7) << "nothing written past the count";
    }
}

TEST(RenderPassBudget, IsTheIdleAndPassTimeShareWithinTheWindow) {
    EXPECT_EQ(render_pass_budget(10, 5, 0, 0.5), 0.0);
    EXPECT_EQ(render_pass_budget(10, 5, 100, 0), 0.0);
    // Idle time and pass time are added before the share is taken: (10 + 6) * 0.5 is 8.
    EXPECT_DOUBLE_EQ(render_pass_budget(10, 6, 100, 0.5), 8.0);
    // Negative idle time counts as 0 and a share above 1 as 1, so this is (0 + 6) * 1. The next
    // case adds up to 306 and is cut to the window of 100.
    EXPECT_DOUBLE_EQ(render_pass_budget(-10, 6, 100, 2.0), 6.0);
    EXPECT_DOUBLE_EQ(render_pass_budget(300, 6, 100, 1.0), 100.0);
}

TEST(RenderPassCost, SkipsAllocatingPassesTakesTheMedianAndRewarms) {
    RenderPassCost c{};
    // The last argument marks a pass that allocated. Eight of these at 1000 would swamp the
    // estimate if they were measured.
    for (int i = 0; i < 8; i++) render_pass_cost_add(&c, 1000.0, 1);
    EXPECT_EQ(c.samples, 0u) << "eight allocating passes are not measured";
    render_pass_cost_add(&c, 5.0, 1);
    EXPECT_EQ(c.samples, 1u) << "the ninth is";
    render_pass_cost_add(&c, 1.0, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.0) << "cold under three samples";
    render_pass_cost_add(&c, 3.0, 0);
    // The third sample warms the record with the median of 5, 1 and 3, so neither the slow nor the
    // fast one sets it.
    EXPECT_EQ(render_pass_cost_estimate(&c), 3.0);
    render_pass_cost_add(&c, 7.0, 0);
    // Once warm, each sample moves the estimate by a quarter of the difference: 3 + (7 - 3) / 4 is
    // 4. Samples that are negative or not a number leave it alone.
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&c), 4.0);
    render_pass_cost_add(&c, NAN, 0);
    render_pass_cost_add(&c, -1.0, 0);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&c), 4.0);
    // The rewarm comes with the 30th plan.
    for (int i = 1; i < 30; i++) ASSERT_EQ(render_pass_cost_note_plan(&c), 0) << i;
    ASSERT_EQ(render_pass_cost_note_plan(&c), 1);
    // A rewarm drops the estimate to 0, so three new samples are needed before plans are counted
    // again.
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.0);
    EXPECT_EQ(render_pass_cost_note_plan(&c), 0) << "a cold record is not counted";
    // A new median of 3.1 is above 0.75 of 4: the interval grows to 60, then doubles to 960.
    const uint32_t intervals[] = {60, 120, 240, 480, 960, 960};
    for (uint32_t want : intervals) {
        for (double s : {3.1, 3.1, 3.1}) render_pass_cost_add(&c, s, 0);
        EXPECT_EQ(c.rewarm_interval, want);
        // The next rewarm compares its median with the estimate held before it. Putting 4 back
        // keeps the limit at 3 on each round, and after the last round it lets a median of exactly
        // 3 fall on the limit.
        c.estimate = 4.0;
        for (uint32_t i = 1; i < want; i++) ASSERT_EQ(render_pass_cost_note_plan(&c), 0);
        ASSERT_EQ(render_pass_cost_note_plan(&c), 1);
    }
    for (double s : {3.0, 3.0, 3.0}) render_pass_cost_add(&c, s, 0);
    // 3 is not above 0.75 * 4, so the interval goes back to 0, the value the record began with
    // when its rewarm came at the 30th plan.
    EXPECT_EQ(c.rewarm_interval, 0u) << "a median of 3 is a real change";
    EXPECT_DOUBLE_EQ(render_pass_ema(0, 8), 8.0);
    // The same quarter step as above: 4 + (8 - 4) / 4 is 5. An old value of 0 means none yet and
    // takes the sample whole, and an infinite sample is ignored.
    EXPECT_DOUBLE_EQ(render_pass_ema(4, 8), 5.0);
    EXPECT_DOUBLE_EQ(render_pass_ema(4, INFINITY), 4.0);
}

TEST(RenderPassSelect, PicksTheCapturesAroundAPhase) {
    const uint32_t ph[] = {0, 32768, 65535};
    struct Case {
        double phase;
        uint32_t a, b;
        float t;
    } cases[] = {{0.25, 0, 1, 0.5f}, {0.5, 1, 1, 0.0f}, {0.001, 0, 0, 0.0f}, {2.0, 2, 2, 0.0f}, {-1, 0, 0, 0.0f}};
    // Phase 0.25 is 16384, halfway from 0 to 32768, hence a weight of 0.5. Phase 0.001 is about 66
    // units from the first capture, close enough to use it alone. Phases beyond either end take
    // the end capture.
    for (const Case &k : cases) {
        uint32_t a = 9, b = 9;
        float t = 9;
        ASSERT_EQ(render_pass_select(ph, 3, k.phase, &a, &b, &t), 1) << k.phase;
        EXPECT_EQ(a, k.a) << k.phase;
        EXPECT_EQ(b, k.b) << k.phase;
        EXPECT_FLOAT_EQ(t, k.t) << k.phase;
    }
    uint32_t a, b;
    float t;
    EXPECT_EQ(render_pass_select(nullptr, 3, 0.5, &a, &b, &t), 0);
    EXPECT_EQ(render_pass_select(ph, 0, 0.5, &a, &b, &t), 0);
    // Unlike the plain selection, which accepted 2.0 above, this one refuses a phase as far out as
    // 4.5.
    EXPECT_EQ(render_pass_gen_select(ph, 3, 4.5, &a, &b, &t), 0);
    EXPECT_EQ(render_pass_gen_select(ph, 3, NAN, &a, &b, &t), 0);
    // Mode 1 does not blend: the phase that gave captures 0 and 1 at 0.5 now gives the earlier one
    // alone.
    ASSERT_EQ(render_pass_gen_select_mode(ph, 3, 0.25, 1, &a, &b, &t), 1);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(t, 0.0f);
}

TEST(RenderPassGeneration, SlotsFlipsAndFreshness) {
    const uint64_t order[] = {7, 9, 3, 1};
    // Smaller order numbers are older. Slot 1 is current, and of the two in the mask slot 2 has
    // order 3 against 7 for slot 0.
    EXPECT_EQ(render_pass_generation_write(1, 0b101, order, 3), 2) << "the older of slots 0 and 2";
    const uint64_t order2[] = {2, 9, 3};
    EXPECT_EQ(render_pass_generation_write(1, 0b101, order2, 3), 0);
    // The single slot is the current one, so there is nowhere to write. A count of 0 fails in the
    // same way.
    EXPECT_EQ(render_pass_generation_write(0, 0b0, order, 1), -1) << "never the current slot";
    EXPECT_EQ(render_pass_generation_write(0, 0b0, order, 0), -1);
    EXPECT_EQ(render_pass_generation_write(2, 0b1011, order, 4), 3);
    EXPECT_EQ(render_pass_generation_oldest(0b1011, order, 4), 3);
    EXPECT_EQ(render_pass_generation_oldest(0b0011, order, 4), 0);
    EXPECT_EQ(render_pass_generation_oldest(0, order, 4), -1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 1, 320, 240, 0, 0, 1, 320, 240), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 0, 1, 320, 240, 0, 0, 1, 320, 240), 0);
    // With a first argument of 1 the two origins must differ, here row 240 against row 0, while
    // the other values must still agree. With 0 the origins must be equal.
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 240, 1, 320, 240, 0, 0, 1, 320, 240), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 240, 2, 320, 240, 0, 0, 1, 320, 240), 0);
    // Fresh up to and including 24 periods of 1000. One unit more is stale, and so is a present
    // time before the pair's own, where an unsigned difference would wrap.
    EXPECT_EQ(render_pass_stereo_pair_fresh(100, 100 + 24 * 1000, 1000), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(100, 101 + 24 * 1000, 1000), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(100, 99, 1000), 0);
}

// Where each store of a pass goes, for every range and width.
struct DeviceWrite {
    uint32_t p = 0, v = 0, w = 0;
    int calls = 0;
};
// The device callback captures nothing, so it reports through this variable. It is cleared before
// each case, so calls counts one store.
DeviceWrite s_dev;

TEST(RenderPassStore, EveryRangeAndWidthLandsOrDropsAsTheTableSays) {
    std::vector<uint8_t> ram(0x200000), pad(1024);
    PsxRenderPassStoreCtx ctx{ram.data(), uint32_t(ram.size()), pad.data(), uint32_t(pad.size()), 0,
                              [](uint32_t p, uint32_t v, uint32_t w) { s_dev = {p, v, w, s_dev.calls + 1}; }};
    struct Case {
        uint32_t address, value, width;
        int result;      // -1 performed, else the drop class
        int where;       // 0 nothing, 1 RAM, 2 scratchpad, 3 device
        uint32_t offset; // into RAM or the scratchpad, or the device address
    };
    // The rows pin the edges. 0x1F8003FE with width 2 fills the last two scratchpad bytes, and
    // 0x1F800400 just after them is dropped. Mirrors fold by the RAM size, so 0x00601232 lands at
    // 0x1232, while 0x00800000 is past the last mirror. For the GPU registers width and value
    // count too: at 0x1F801814 a word with top byte 0x04 passes, and one with 0x01 is dropped.
    const Case cases[] = {
        {0x80001230u, 0xAABBCCDDu, 4, -1, 1, 0x1230},
        {0xA0001231u, 0xAABBCCDDu, 1, -1, 1, 0x1231},
        {0x00601232u, 0xAABBCCDDu, 2, -1, 1, 0x1232}, // a mirror of 2 MB RAM
        {0x9F800010u, 0x11223344u, 4, -1, 2, 0x10},
        {0x1F8003FEu, 0x5566u, 2, -1, 2, 0x3FE},
        {0x1F800400u, 1, 4, PSX_RP_DROP_OTHER, 0, 0},
        {0x1F000000u, 1, 4, PSX_RP_DROP_OTHER, 0, 0}, // expansion and mod arenas
        {0x00800000u, 1, 4, PSX_RP_DROP_OTHER, 0, 0},
        {0xBFC00000u, 1, 4, PSX_RP_DROP_OTHER, 0, 0}, // the ROM
        {0xFFFE0130u, 1, 4, PSX_RP_DROP_OTHER, 0, 0}, // KSEG2
        {0x1F801810u, 0x02000000u, 4, -1, 3, 0x1F801810u},
        {0x1F801810u, 0x0200u, 2, PSX_RP_DROP_GPU, 0, 0},
        {0x1F801814u, 0x04000002u, 4, -1, 3, 0x1F801814u},
        {0x1F801814u, 0x10000007u, 4, -1, 3, 0x1F801814u},
        {0x1F801814u, 0x01000000u, 4, PSX_RP_DROP_GPU, 0, 0},
        {0x1F801814u, 0x0400u, 2, PSX_RP_DROP_GPU, 0, 0},
        {0x1F801070u, 0xFFFFu, 4, -1, 3, 0x1F801070u},
        {0x1F801076u, 0x1u, 2, -1, 3, 0x1F801076u},
        {0x1F8010A8u, 0x01000401u, 4, -1, 3, 0x1F8010A8u},
        {0x1F8010F4u, 0x0u, 4, -1, 3, 0x1F8010F4u},
        {0x1F8010F8u, 0x0u, 4, PSX_RP_DROP_DMA, 0, 0},
        {0x1F801080u, 0x0u, 4, PSX_RP_DROP_DMA, 0, 0},
        {0x1F8010B8u, 0x0u, 4, PSX_RP_DROP_DMA, 0, 0},
        {0x1F801C00u, 0x0u, 2, PSX_RP_DROP_SPU, 0, 0},
        {0x1F801DAAu, 0x0u, 2, PSX_RP_DROP_SPU, 0, 0},
        {0x1F801800u, 0x0u, 1, PSX_RP_DROP_CDROM, 0, 0},
        {0x1F801803u, 0x0u, 1, PSX_RP_DROP_CDROM, 0, 0},
        {0x1F801100u, 0x0u, 4, PSX_RP_DROP_TIMERS, 0, 0},
        {0x1F80112Cu, 0x0u, 4, PSX_RP_DROP_TIMERS, 0, 0},
        {0x1F801820u, 0x0u, 4, PSX_RP_DROP_OTHER, 0, 0}, // MDEC
        {0x1F801040u, 0x0u, 1, PSX_RP_DROP_OTHER, 0, 0}, // serial port
        {0x1F802023u, 0x41u, 1, PSX_RP_DROP_OTHER, 0, 0},
        {0x1F804000u, 0x0u, 4, PSX_RP_DROP_OTHER, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.address << " width " << k.width);
        std::fill(ram.begin(), ram.end(), 0);
        std::fill(pad.begin(), pad.end(), 0);
        s_dev = {};
        EXPECT_EQ(render_pass_store_to(&ctx, k.address, k.value, k.width), k.result);
        // The classifier is compared only for drops inside the device range, since drops elsewhere
        // are decided by address before any device is involved.
        if (k.result >= 0 && k.address >= 0x1F801000u && k.address <= 0x1F803FFFu) {
            EXPECT_EQ(render_pass_mmio_class(k.address, k.value, k.width), k.result);
        }
        std::vector<uint8_t> want_ram(ram.size()), want_pad(pad.size());
        uint8_t *want = k.where == 1 ? want_ram.data() : k.where == 2 ? want_pad.data() : nullptr;
        // Bytes go in little endian order: 0xAABBCCDD at 0x1230 leaves DD there and AA at 0x1233.
        // Comparing both whole memories afterwards also catches a store that strays outside its
        // target.
        for (uint32_t i = 0; want && i < k.width; i++) want[k.offset + i] = uint8_t(k.value >> (8 * i));
        EXPECT_TRUE(ram == want_ram);
        EXPECT_TRUE(pad == want_pad);
        EXPECT_EQ(s_dev.calls, k.where == 3 ? 1 : 0);
        if (k.where == 3) {
            EXPECT_EQ(s_dev.p, k.offset);
            EXPECT_EQ(s_dev.v, k.value);
            EXPECT_EQ(s_dev.w, k.width);
        }
    }
    // With the cache isolated the bus has stored into the cache: nothing else.
    ctx.isolated = 1;
    // The result is -1, as for a performed store, yet RAM stays untouched. The 7 would have shown
    // in the byte at 0x1000.
    EXPECT_EQ(render_pass_store_to(&ctx, 0x80001000u, 7, 4), -1);
    EXPECT_EQ(ram[0x1000], 0);
    // Isolation does not turn this address into a cache store; it is still dropped.
    EXPECT_EQ(render_pass_store_to(&ctx, 0xFFFE0130u, 7, 4), PSX_RP_DROP_OTHER);
}

TEST(RenderPassVram, PolicyClipsJournalsAndCoversAllVramAtTheLastEntry) {
    RenderPassJournal j{};
    // The rectangle is passed by pointer and clipped in place: columns -8 to 7 become 0 to 7, so
    // the width falls to 8.
    int x = -8, y = 0, w = 16, h = 16;
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 64, 64, 1024, 512, 1, &x, &y, &w, &h), RENDER_PASS_VRAM_JOURNAL);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 16);
    x = 110, y = 110, w = 10, h = 10;
    // Lies wholly inside the 64 by 64 area at (100, 100), so it needs no saving even with the
    // journal switched off.
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 64, 64, 1024, 512, 0, &x, &y, &w, &h), RENDER_PASS_VRAM_ALLOW);
    x = 0, y = 0, w = 10, h = 10;
    // Outside that area and with no journal to undo it, the write is refused.
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 64, 64, 1024, 512, 0, &x, &y, &w, &h), RENDER_PASS_VRAM_REFUSE);
    x = 1020, y = 500, w = 0, h = 10;
    // An empty rectangle changes nothing and is allowed. One clipped to nothing, below, is treated
    // alike.
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 64, 64, 1024, 512, 0, &x, &y, &w, &h), RENDER_PASS_VRAM_ALLOW);
    x = 2000, y = 0, w = 10, h = 10;
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 64, 64, 1024, 512, 0, &x, &y, &w, &h), RENDER_PASS_VRAM_ALLOW)
        << "clipped away";

    // A fixture VRAM: journaled writes, then the rollback restores it.
    std::vector<uint16_t> vram(1024 * 512), before;
    for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 2654435761u >> 7);
    before = vram;
    // Coordinates come in by value because the policy rewrites them. The old pixels must be saved
    // before the loop writes; saving afterwards would make the rollback restore the new ones.
    auto write = [&](int wx, int wy, int ww, int wh, uint16_t v) {
        const int r = render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &wx, &wy, &ww, &wh);
        if (r == RENDER_PASS_VRAM_JOURNAL) {
            EXPECT_GE(render_pass_journal_add(&j, vram.data(), 1024, wx, wy, ww, wh), 0);
        }
        if (r == RENDER_PASS_VRAM_REFUSE) return r;
        for (int yy = wy; yy < wy + wh; yy++)
            for (int xx = wx; xx < wx + ww; xx++) vram[size_t(yy) * 1024 + xx] = v;
        return r;
    };
    EXPECT_EQ(write(200, 100, 30, 20, 0x1111), RENDER_PASS_VRAM_JOURNAL);
    EXPECT_EQ(j.count, 1);
    EXPECT_EQ(write(205, 105, 5, 5, 0x2222), RENDER_PASS_VRAM_ALLOW) << "inside an earlier entry";
    EXPECT_EQ(j.count, 1);
    // The second entry saves 0x1111 where it overlaps the first. Undone newest first, that is put
    // back and then replaced by the original pixels; the other order would leave 0x1111 behind.
    EXPECT_EQ(write(220, 110, 30, 30, 0x3333), RENDER_PASS_VRAM_JOURNAL) << "overlapping, newest rolled back first";
    // Steps of 7 columns keep these 4 by 4 squares apart, so each needs its own entry: 61 of them
    // and the two before make 63.
    for (int i = 2; i < 63; i++) ASSERT_EQ(write(300 + 7 * i, 3 * i, 4, 4, uint16_t(i)), RENDER_PASS_VRAM_JOURNAL);
    ASSERT_EQ(j.count, 63);
    int fx = 900, fy = 400, fw = 3, fh = 3;
    // Asking the policy adds no entry. With one entry left it widens the 3 by 3 request to all of
    // VRAM, so whatever is written later is already saved.
    ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &fx, &fy, &fw, &fh), RENDER_PASS_VRAM_JOURNAL);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 0);
    EXPECT_EQ(fw, 1024);
    EXPECT_EQ(fh, 512);
    // The helper writes the widened rectangle, so all of VRAM becomes 0x6464 and the rollback has
    // every pixel to restore.
    EXPECT_EQ(write(900, 400, 3, 3, 0x6464), RENDER_PASS_VRAM_JOURNAL) << "the 64th entry saves everything";
    ASSERT_EQ(j.count, 64);
    EXPECT_EQ(write(10, 500, 3, 3, 0x6565), RENDER_PASS_VRAM_ALLOW) << "every later write lies in it";
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 1, 1), -1) << "64 entries at most";
    render_pass_journal_rollback(&j, vram.data(), 1024);
    EXPECT_EQ(j.count, 0);
    EXPECT_TRUE(vram == before) << "the rollback restores the fixture exactly";
    EXPECT_NE(j.saved[0], nullptr) << "buffers are kept";
    // The journal is empty again, so it is the row that refuses this: 1020 + 8 passes 1024.
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 1020, 0, 8, 1), -1) << "past the row";
    // Rollback keeps the pixel buffers for reuse, so they need this separate release.
    render_pass_journal_free(&j);
    EXPECT_EQ(j.saved[63], nullptr);
    EXPECT_EQ(j.capacity[0], 0);
}

} // namespace
