// The generation tick with a fake backend and a fake clock: when it draws,
// when it waits, why sequences end, the unplaced-area test, and the real
// frame's draw state and software rasteriser left as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fg_fake_rt.h"
#include "framegen/fg_tick.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

// kFlip is exactly two kSteps, a 30 fps frame on a 60 Hz display, so one generated frame fits
// between two real ones.
constexpr uint64_t kT0 = 10000000000ull, kStep = 16683350, kFlip = 33366700;

// Each hook appends a word to log instead of touching GL, so a test can compare the exact order of
// calls. The constructor installs the hooks with this object as their user pointer and the
// destructor removes them, so the object must outlive the ticks it observes.
struct FakeBackend {
    std::vector<std::string> log;
    int wide_w = 0;
    std::function<void()> during_replay;
    FakeBackend() {
        FgTickOps o{};
        o.user = this;
        // The comma expression logs the call and then returns 1, so the surfaces count as
        // available in every test that uses this backend.
        o.surfaces = [](void *u, FgGen *, int) { return me(u)->note("surfaces"), 1; };
        o.flush = [](void *u, int packed) { me(u)->note(packed ? "flush packed" : "flush"); };
        o.copy_base = [](void *u, FgGen *, const FgList *, int) { me(u)->note("copy"); };
        // The hook runs inside the replay, the one moment when a test can see the state set up for
        // the generated frame or disturb it as a real replay would.
        o.replay = [](void *u, FgGen *, const FgList *, const FgList *, double, int) {
            me(u)->note("replay");
            if (me(u)->during_replay) me(u)->during_replay();
        };
        o.present = [](void *u, FgGen *, const FgList *, int, int) { me(u)->note("present"); };
        o.swap = [](void *u) { me(u)->note("swap"); };
        // Logged as "real", not "swap", so drew() stays false when only the kept real frame is
        // shown. The hook also advances the present counter itself.
        o.present_real = [](void *u, FgGen *g) {
            me(u)->note("real");
            g->real.presents++;
        };
        o.wide_width = [](void *u) { return me(u)->wide_w; };
        fg_set_tick_ops(&o);
    }
    ~FakeBackend() { fg_set_tick_ops(nullptr); }
    static FakeBackend *me(void *u) { return static_cast<FakeBackend *>(u); }
    void note(const char *s) { log.emplace_back(s); }
    // The swap is what tells a shown frame from one that was given up on the way, so the earlier
    // steps do not count.
    bool drew() const {
        for (const std::string &s : log)
            if (s == "swap") return true;
        return false;
    }
};

// Two complete lists showing the same 320 x 240 picture and a sequence of
// n generated frames after the real present at kT0, its frame kept back.
FgGen *start(int n = 1) {
    // fg_gen() hands out one shared object, so lists and primitives a test filled in beforehand
    // are still there after this call.
    FgGen *g = fg_gen();
    for (int i : {0, 1}) {
        g->lists.list[i].complete = 1;
        g->lists.list[i].display = FgRect{0, 0, 320, 240};
    }
    // Recording points at the third list, which leaves the two lists being blended alone.
    g->lists.newer = 1, g->lists.older = 0, g->lists.cur = 2;
    fg_sequence_begin(g, n, 0, 1, kT0, kFlip, kStep, 0);
    // With kept set, the end of a sequence has a real frame to show, which appears in the log as
    // "real".
    g->real.kept = 1;
    return g;
}

TEST(FgTick, AnEarlyTickReturnsTheDueTimeAndDrawsNothing) {
    FakeRt rt;
    FakeBackend be;
    FgGen *g = start();
    EXPECT_EQ(g->due, kT0) << "30 fps at 60 Hz: the one generated frame is due at the real present";
    // One nanosecond early is still early: the tick answers with the unchanged due time, and k
    // stays at 1 so the frame is not lost.
    EXPECT_EQ(fg_tick(nullptr, kT0 - 1), kT0);
    EXPECT_TRUE(be.log.empty());
    EXPECT_EQ(g->k, 1);
    EXPECT_EQ(fg_tick(nullptr, kT0), kT0 + kStep);
    EXPECT_TRUE(be.drew());
    EXPECT_EQ(g->tick.generated, 1u);
    EXPECT_EQ(g->last_gen_ns, kT0);
    EXPECT_EQ(g->k, 2);
    // The one frame was shown: the next call ends the sequence and shows
    // the real frame it kept.
    be.log.clear();
    EXPECT_EQ(fg_tick(nullptr, kT0 + kStep), 0u);
    EXPECT_EQ(be.log, (std::vector<std::string>{"real"}));
    EXPECT_EQ(g->pending, 0);
    // flushed stays 0 because the sequence ran to its end; it counts sequences cut short, as the
    // next test shows.
    EXPECT_EQ(g->tick.flushed, 0u);
    EXPECT_EQ(fg_tick(nullptr, kT0 + 3 * kStep), 0u) << "nothing pending";
}

TEST(FgTick, SequencesEndWhenTheRenderThreadFallsBehindOrThePhaseRunsOut) {
    // ahead and bp are what the fake runtime reports, now is the tick's time and last_gen the time
    // of the last generated frame. The rest are the counters expected afterwards: one end reason
    // per case, and behind for a trip of the breaker.
    struct Case {
        const char *what;
        int ahead;
        uint64_t bp;
        uint64_t now;
        uint64_t last_gen;
        uint64_t end_ahead, end_bp, end_phase;
        uint32_t behind;
    } cases[] = {
        {"frames ahead", 2, 0, kT0, 0, 1, 0, 0, 0},
        {"frames ahead after recent generation trips the ceiling", 2, 0, kT0, kT0 - 1000, 1, 0, 0, 1},
        {"one frame ahead does not trip", 1, 0, kT0, kT0 - 1000, 1, 0, 0, 0},
        {"frames ahead with new back-pressure", 3, 4, kT0, 0, 0, 1, 0, 0},
        {"new back-pressure", 0, 1, kT0, 0, 0, 1, 0, 0},
        {"phase at 0.985", 0, 0, kT0 + kFlip - kStep - kFlip * 15 / 1000 + 1, 0, 0, 0, 1, 0},
    };
    // Back-pressure is counted in preference to frames ahead when both hold. A trip needs two
    // frames ahead and a recent generated frame: 1000 ns ago trips, while a last_gen of 0 lies 10
    // s back and does not. In the phase case now is 16182851 ns after kT0; one more step makes
    // 32866201, just past 0.985 of kFlip (32866199.5).
    for (const Case &c : cases) {
        FakeRt rt;
        FakeBackend be;
        FgGen *g = start(3);
        g->last_gen_ns = c.last_gen;
        rt.ahead = c.ahead;
        rt.bp = c.bp;
        EXPECT_EQ(fg_tick(nullptr, c.now), 0u) << c.what;
        EXPECT_EQ(be.log, (std::vector<std::string>{"real"})) << c.what << ": the kept real frame is shown at once";
        EXPECT_EQ(g->pending, 0) << c.what;
        EXPECT_EQ(g->tick.end_ahead, c.end_ahead) << c.what;
        EXPECT_EQ(g->tick.end_bp, c.end_bp) << c.what;
        EXPECT_EQ(g->tick.end_phase, c.end_phase) << c.what;
        EXPECT_EQ(g->tick.flushed, 1u) << c.what;
        EXPECT_EQ(g->tick.trip_behind, c.behind) << c.what;
        EXPECT_EQ(g->bp_seen, c.bp) << c.what;
        // A trip also lowers the ceiling below the number of frames planned by start(3), so 3
        // becomes 2.
        if (c.behind) {
            EXPECT_EQ(g->ceiling.current, 2) << c.what << ": one less than the 3 planned";
        }
    }
}

TEST(FgTick, ForcedModeIgnoresBackPressureAndFramesAhead) {
    FakeRt rt;
    FakeBackend be;
    FgGen *g = start(2);
    // Without force, either of the values below would end the sequence, as the table in the
    // previous test shows. Here the tick draws, and one of the two planned frames is still
    // pending.
    g->force = 1;
    rt.ahead = 3;
    rt.bp = 9;
    EXPECT_EQ(fg_tick(nullptr, kT0), kT0 + kStep);
    EXPECT_TRUE(be.drew());
    EXPECT_EQ(g->pending, 1);
    EXPECT_EQ(g->tick.end_bp + g->tick.end_ahead, 0u);
}

TEST(FgTick, AFrameThatCannotBeMadeIsSkippedButTheSequenceAdvances) {
    struct Case {
        const char *what;
        FgRect older, newer;
        int older_complete;
        bool drawn;
    } cases[] = {
        {"same picture", {0, 0, 320, 240}, {0, 0, 320, 240}, 1, true},
        {"visible heights differ", {0, 0, 320, 240}, {0, 0, 320, 256}, 1, false},
        {"rows above VRAM are not visible", {0, -8, 320, 248}, {0, 0, 320, 240}, 1, true},
        {"widths differ", {0, 0, 256, 240}, {0, 0, 320, 240}, 1, false},
        {"older list incomplete", {0, 0, 320, 240}, {0, 0, 320, 240}, 0, false},
    };
    // The fourth number of a rectangle is a height, and only rows inside VRAM are compared: y = -8
    // with 248 rows leaves 248 - 8 = 240 visible, which matches the newer picture. A frame that is
    // not drawn still uses up its slot, so k and the returned due time move on exactly as for a
    // drawn one.
    for (const Case &c : cases) {
        FakeRt rt;
        FakeBackend be;
        FgGen *g = start(2);
        g->lists.list[0].display = c.older;
        g->lists.list[1].display = c.newer;
        g->lists.list[0].complete = c.older_complete;
        EXPECT_EQ(fg_tick(nullptr, kT0), kT0 + kStep) << c.what;
        EXPECT_EQ(be.drew(), c.drawn) << c.what;
        EXPECT_EQ(g->k, 2) << c.what;
        EXPECT_EQ(g->tick.generated, c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ(g->pending, 1) << c.what;
    }
}

TEST(FgTick, AWideListNeedsItsWideWidthAndSurface) {
    FakeRt rt;
    FakeBackend be;
    FgGen *g = start(2);
    g->lists.list[1].wide = 1;
    g->lists.list[1].wide_w = 424;
    // The list was recorded at 424 and the backend now reports 400, so the recorded wide picture
    // does not fit the current target.
    be.wide_w = 400;
    fg_tick(nullptr, kT0);
    EXPECT_FALSE(be.drew()) << "another wide width";
    be.wide_w = 424;
    fg_tick(nullptr, kT0 + kStep);
    EXPECT_FALSE(be.drew()) << "no wide surface based at the display X";
}

// Placement of newer primitives for the unplaced-area test: a fitted view
// of 200 x 200 and triangles after a placed one.
struct Unplaced {
    // rt is declared first, so the fake runtime is in place before g is fetched and is destroyed
    // after everything else here.
    FakeRt rt;
    FgGen *g = fg_gen();
    FgList *l = &g->lists.list[1];
    std::vector<FgVertPlace> verts;
    // The fitted region covers 200 x 200 = 40000 square pixels, so two percent of it is 800.
    Unplaced() {
        g->fit.valid = 1;
        g->fit.views = 1;
        g->fit.view[0].fitted = 1;
        const float rect[4] = {0, 0, 200, 200};
        std::memcpy(g->fit.view[0].rect, rect, sizeof rect);
    }
    // Adds a right triangle with corners (0,0), (w,0) and (0,h), hence an area of w * h / 2. The
    // record goes to the list at lists.cur but the primitive goes to l, so the caller must set
    // lists.cur to 1 first or the two would end up in different lists.
    void add(float w, float h, bool placed, float depth = 0) {
        // Taken before recording, since fg_list_record advances nrec; this is the index the new
        // record gets.
        const uint32_t r = l->nrec;
        const int32_t payload[7] = {};
        fg_list_record(&g->lists, 9, 0, payload, sizeof payload);
        FgPrim p{};
        p.record = r;
        p.sx[1] = w, p.sy[2] = h;
        for (float &d : p.depth) d = depth;
        fg_prims_add(&l->prims, &p);
        // rec_prim maps a record to its primitive. It grows with nrec, and realloc leaves the new
        // entry unset until the next line fills it.
        l->rec_prim = static_cast<int32_t *>(std::realloc(l->rec_prim, sizeof(int32_t) * l->nrec));
        l->rec_prim[r] = static_cast<int32_t>(l->prims.count - 1);
        // Placements are stored three per primitive in primitive order, so those of primitive i
        // start at 3 * i.
        for (int v = 0; v < 3; v++) verts.push_back(FgVertPlace{static_cast<uint8_t>(placed), 0, 0, 0, 0, 0});
        // push_back may move the vector's storage, so the pointer is taken again after every
        // addition.
        g->verts = verts.data();
        g->verts_cap = static_cast<uint32_t>(verts.size());
    }
    // The placements belong to the vector, not to g. The pointer is dropped before the members are
    // destroyed, so g is not left with freed storage.
    ~Unplaced() { g->verts = nullptr; }
};

TEST(FgTick, UnplacedGeometryBeyondTwoPercentOfTheLargestRegionSkips) {
    // The expected results hold for the default limit, so the test refuses to run with this
    // variable set.
    ASSERT_EQ(std::getenv("PSX_FG_MAX_UNPLACED"), nullptr);
    struct Case {
        const char *what;
        bool placed_first;
        float w, h, depth;
        int ok;
    } cases[] = {
        {"exactly 2 %", true, 40, 40, 0, 1},
        {"just over 2 %", true, 40, 41, 0, 0},
        {"unplaced before any placed geometry", false, 40, 41, 0, 1},
        {"small and thin", true, 150, 23, 0, 1},
        {"long and thin is not small", true, 170, 23, 0, 0},
        {"geometry with its own depth", true, 40, 41, 5, 1},
    };
    // Against the limit of 800, a 40 x 40 triangle has exactly 800 and passes, while 40 x 41 has
    // 820 and fails. The 150 x 23 one passes with 1725 because it is small and thin; at 170 x 23
    // it is too long for that. An unplaced triangle counts only after a placed one and only
    // without a depth of its own.
    for (const Case &c : cases) {
        Unplaced u;
        u.l->nrec = 0;
        u.g->lists.cur = 1;
        if (c.placed_first) u.add(10, 10, true);
        u.add(c.w, c.h, false, c.depth);
        EXPECT_EQ(fg_unplaced_ok(u.g, u.l), c.ok) << c.what;
    }
}

TEST(FgTick, AReprojectedFrameOverTheUnplacedLimitIsCounted) {
    Unplaced u;
    FakeBackend be;
    u.g->lists.cur = 1;
    // The placed triangle has to come first, or the unplaced one after it would not count.
    u.add(10, 10, true);
    u.add(40, 41, false);
    u.g->lists.cur = 2;
    start(2);
    // The unplaced limit applies to reprojected frames, so the mode is switched on before the
    // tick.
    u.g->reproject = 1;
    fg_tick(nullptr, kT0);
    EXPECT_FALSE(be.drew());
    EXPECT_EQ(u.g->tick.skip_unplaced, 1u);
}

TEST(FgTick, TheRealFramesDrawStateAndSoftwareRasteriserAreUnchangedAfterwards) {
    glr::GlContext &G = glr::gl_context();
    FakeRt rt;
    FakeBackend be;
    start(2);
    using namespace glr;
    using namespace swr;
    // The state a real frame is being drawn with.
    G.semi_en = 1, G.semi_mode = 2, G.mask_set = 1, G.mask_check = 0;
    G.tw_mask_x = 3, G.tw_mask_y = 5, G.tw_off_x = 7, G.tw_off_y = 11;
    G.mod_r = 100, G.mod_g = 110, G.mod_b = 120, G.mod_raw = 0;
    G.area_x1 = 16, G.area_y1 = 8, G.area_x2 = 300, G.area_y2 = 200;
    // The tick has to turn these round for the generated frame, with a depth clear wanted and
    // pz_valid off, and put them back afterwards.
    G.depth_need_clear = 0, G.depth_used = 1, G.pz_valid = 1;
    sw_set_semi_transparency(1, 2);
    sw_set_mask_bits(1, 0);
    // Four 5-bit fields packed from the low end: mask x 3, mask y 5, offset x 7 and offset y 11,
    // the same window as in G above.
    sw_set_texture_window(3 | 5 << 5 | 7 << 10 | 11 << 15);
    sw_set_color_modulation(100, 110, 120, 0);
    sw_set_draw_area(16, 8, 300, 200);
    // The snapshot is read back from g_sw, so the later comparison does not depend on the form in
    // which the setters store their values.
    const uint8_t tw[4] = {g_sw.draw.tw_mask_x, g_sw.draw.tw_mask_y, g_sw.draw.tw_off_x, g_sw.draw.tw_off_y};
    const int clip[4] = {g_sw.draw.clip_x1, g_sw.draw.clip_y1, g_sw.draw.clip_x2, g_sw.draw.clip_y2};
    const int semi[2] = {g_sw.draw.semi_trans_enabled, g_sw.draw.semi_trans_mode},
              mask[2] = {g_sw.draw.mask_set_bit, g_sw.draw.mask_check_bit};
    const uint8_t mod[3] = {g_sw.draw.mod_r, g_sw.draw.mod_g, g_sw.draw.mod_b};

    // -1 is a value neither flag takes, so a replay that never ran cannot pass for one that saw 0
    // or 1.
    int forced_clear = -1, pz_during = -1;
    be.during_replay = [&] {
        forced_clear = G.depth_need_clear;
        pz_during = G.pz_valid;
        // The replay drives both renderers with the recorded frame's state.
        G.tw_mask_x = 31, G.semi_mode = 0, G.area_x2 = 1023, G.mask_check = 1;
        // All 20 bits set make each of the four fields 31. The values set here differ from the
        // real frame's, so a group that is not restored fails its check below.
        sw_set_texture_window(0xfffff);
        sw_set_semi_transparency(0, 0);
        sw_set_mask_bits(0, 1);
        sw_set_draw_area(0, 0, 1023, 511);
        sw_set_color_modulation(1, 2, 3, 1);
    };
    fg_tick(nullptr, kT0);
    ASSERT_TRUE(be.drew());
    EXPECT_EQ(forced_clear, 1) << "the generated frame starts with a depth clear";
    EXPECT_EQ(pz_during, 0);
    EXPECT_EQ(G.depth_need_clear, 0) << "the real frame's depth buffer is not cleared mid-frame";
    EXPECT_EQ(G.pz_valid, 1);
    EXPECT_EQ(G.tw_mask_x, 3);
    EXPECT_EQ(G.semi_mode, 2);
    EXPECT_EQ(G.area_x2, 300);
    EXPECT_EQ(G.mask_check, 0);
    const uint8_t tw_after[4] = {g_sw.draw.tw_mask_x, g_sw.draw.tw_mask_y, g_sw.draw.tw_off_x, g_sw.draw.tw_off_y};
    EXPECT_EQ(std::vector<uint8_t>(tw, tw + 4), std::vector<uint8_t>(tw_after, tw_after + 4))
        << "the packed window word";
    EXPECT_EQ(std::vector<int>(clip, clip + 4),
              (std::vector<int>{g_sw.draw.clip_x1, g_sw.draw.clip_y1, g_sw.draw.clip_x2, g_sw.draw.clip_y2}));
    EXPECT_EQ(semi[0], g_sw.draw.semi_trans_enabled);
    EXPECT_EQ(semi[1], g_sw.draw.semi_trans_mode);
    EXPECT_EQ(mask[0], g_sw.draw.mask_set_bit);
    EXPECT_EQ(mask[1], g_sw.draw.mask_check_bit);
    EXPECT_EQ(std::vector<uint8_t>(mod, mod + 3),
              (std::vector<uint8_t>{g_sw.draw.mod_r, g_sw.draw.mod_g, g_sw.draw.mod_b}));
}

// The reason text picks the counter. rt.now is in nanoseconds and blocked_until in seconds: a trip
// at 10 s blocks until 10.5, and after the switch to reprojection a trip at 20 s blocks until
// 20.1. The trip count is 1 then, not 2, because the breaker started afresh.
TEST(FgTick, TripsCountByReasonAndLowerTheCeiling) {
    FakeRt rt;
    FgGen *g = fg_gen();
    rt.now = 10000000000ull;
    g->last_n = 4;
    fg_trip("guest late");
    EXPECT_EQ(g->tick.trip_late, 1u);
    EXPECT_DOUBLE_EQ(g->breaker.blocked_until, 10.5) << "replay blocks for 0.5 s first";
    EXPECT_EQ(fg_ceiling(g)->current, 3);
    g->reproject = 1;
    rt.now = 20000000000ull;
    fg_trip("queue backed up");
    EXPECT_EQ(g->tick.trip_bp, 1u);
    EXPECT_DOUBLE_EQ(g->breaker.blocked_until, 20.1) << "a method change sets the breaker up again";
    EXPECT_EQ(g->breaker.trips, 1);
    g->last_n = 0;
    fg_trip("queue backed up");
    EXPECT_EQ(fg_ceiling(g)->current, 3) << "no planned frames leave the ceiling";
}

} // namespace

namespace {

// Both vectors are indexed by query name and must cover every name a test hands out. An unfinished
// query returns 0 and leaves the output untouched.
struct Queries {
    std::vector<int> ready; // per query name: 1 finished
    std::vector<uint64_t> gpu;
    Queries() {
        FgTickOps o{};
        o.user = this;
        o.query_result = [](void *u, uint32_t q, uint64_t *ns) {
            auto *me = static_cast<Queries *>(u);
            if (!me->ready[q]) return 0;
            *ns = me->gpu[q];
            return 1;
        };
        fg_set_tick_ops(&o);
    }
    ~Queries() { fg_set_tick_ops(nullptr); }
};

TEST(FgPresentStep, FinishedQueriesFeedTheCostModelInOrder) {
    FakeRt rt;
    Queries qs;
    FgGen *g = fg_gen();
    g->qok = 1;
    for (uint32_t i = 0; i < 4; i++) g->q[i] = i;
    // The fourth query is finished too, which shows that the walk stops at the unfinished third
    // one and does not step over it.
    qs.ready = {1, 1, 0, 1};
    qs.gpu = {4000000, 2000000, 1, 1};
    g->q_cpu[0] = 3000000, g->q_cpu[1] = 5000000;
    g->qt = 0, g->qh = 4;
    fg_queries_retire(g, 0.01);
    EXPECT_EQ(g->qt, 2u) << "the third query still runs: the walk stops there";
    EXPECT_EQ(g->gen_measured, 2u);
    EXPECT_EQ(g->gen_cost_ns, 4000000u + 5000000u) << "each cost is the larger of CPU and GPU";
    // The first cost, max(3, 4) = 4 ms, is taken whole; the second, max(5, 2) = 5 ms, is blended
    // in with weight 0.2, giving 4.2 ms.
    EXPECT_NEAR(g->cost_pub, 0.8 * 0.004 + 0.2 * 0.005, 1e-12);
    EXPECT_DOUBLE_EQ(g->tick.gen_gpu_ms, 2.0);
    EXPECT_DOUBLE_EQ(g->tick.gen_cpu_ms, 5.0);
}

TEST(FgPresentStep, APlanFollowsTheBudgetAndWaitsOutAHold) {
    struct Case {
        const char *what;
        double period, refresh, real_cost, hold_s;
        int want;
    } cases[] = {
        {"30 fps at 60 Hz, cheap real frame", 2 / 59.94, 60, 0.004, 0, 1},
        {"60 fps at 60 Hz", 1 / 59.94, 60, 0.004, 0, 0},
        {"a real frame over two thirds of the budget", 2 / 59.94, 60, 0.02, 0, 0},
        {"a hold", 2 / 59.94, 60, 0.004, 0.5, 0},
    };
    for (const Case &c : cases) {
        FakeRt rt;
        FgGen *g = fg_gen();
        // Planning happens at 1.0 s. A hold_s of 0 puts the end of the hold exactly there, which
        // no longer holds; 0.5 moves it to 1.5 s, and the plan is 0.
        g->hold_until_ns = static_cast<uint64_t>(c.hold_s * 1e9) + 1000000000ull;
        EXPECT_EQ(fg_plan_frame(g, 1.0, c.period, c.refresh, c.real_cost), c.want) << c.what;
        EXPECT_EQ(g->plan.np_held, c.hold_s > 0 ? 1u : 0u) << c.what;
    }
}

TEST(FgPresentStep, AFrameWithout3DGeometryIsGeneratedButAFailedFitIsNot) {
    FakeRt rt;
    FgGen *g = fg_gen();
    FgPrim hud{};
    hud.sx[1] = 10, hud.sy[2] = 10;
    fg_prims_add(&g->lists.list[0].prims, &hud);
    fg_prims_add(&g->lists.list[1].prims, &hud);
    const char *why = nullptr;
    // A reason is given although the result is 1: having no projections is no failure, and the
    // placements are still allocated, three for the one primitive.
    EXPECT_EQ(fg_fit_lists(g, 0, 1, &why), 1);
    EXPECT_STREQ(why, "no projections");
    EXPECT_EQ(g->verts_cap, 3u);
    // Thirty 3D primitives with no partner in the older frame: too few pairs.
    for (uint32_t i = 0; i < 30; i++) {
        FgPrim p{};
        for (int v = 0; v < 3; v++) p.src[v] = 100 + 3 * i + v, p.cam[3 * v + 2] = 500, p.scale[v] = 256;
        fg_prims_add(&g->lists.list[1].prims, &p);
    }
    EXPECT_EQ(fg_fit_lists(g, 0, 1, &why), 0);
    EXPECT_STREQ(why, "few pairs");
    // The placements grow even when the fit fails: 1 HUD and 30 3D primitives need 31 * 3 = 93.
    EXPECT_EQ(g->verts_cap, 93u);
}

} // namespace

namespace {

TEST(FgTick, AGeneratedFrameBorrowsTheOverlaysOfTheKeptPresentForItsSwapOnly) {
    FakeRt rt;
    FakeBackend be;
    // Static so that the lambdas below can reach it without a capture, which a plain function
    // pointer does not allow. It outlives the test body, hence the clear.
    static std::vector<std::string> seen;
    seen.clear();
    // Starts from the fake backend's hooks and replaces two of them. Swaps now go to seen and no
    // longer to be.log, so drew() says nothing in this test.
    FgTickOps o = *fg_tick_ops();
    o.set_overlays = [](void *, const PresentOverlaySet *set) {
        seen.push_back(set ? "osd " + std::to_string(set->image[PRESENT_IMG_OSD].width) : "drop");
    };
    o.swap = [](void *) { seen.push_back("swap"); };
    fg_set_tick_ops(&o);
    FgGen *g = start(2);
    const uint32_t px[6] = {1, 2, 3, 4, 5, 6};
    PresentOverlaySet set{};
    set.image[PRESENT_IMG_OSD] = PresentOverlayImage{px, 3, 2};
    const int32_t values[6] = {0, 0, 320, 240, 0, 0};
    std::vector<uint8_t> rec(present_payload_size(&set));
    ASSERT_GT(present_payload_write(rec.data(), rec.size(), &set, 6, values), 0u);
    g->real_p = static_cast<uint8_t *>(std::malloc(rec.size()));
    std::memcpy(g->real_p, rec.data(), rec.size());
    g->real_p_size = g->real_p_cap = static_cast<uint32_t>(rec.size());
    fg_tick(nullptr, kT0);
    // The 3 is the width of the recorded image, which shows that the set was read back from the
    // record. The overlays are lent just before the swap and dropped right after it.
    EXPECT_EQ(seen, (std::vector<std::string>{"osd 3", "swap", "drop"}));
    // A kept record that does not hold what it says lends nothing.
    seen.clear();
    // Four bytes short, the record no longer matches its own contents; the frame is still swapped,
    // only without overlays.
    g->real_p_size -= 4;
    start(2);
    g->due = kT0;
    fg_tick(nullptr, kT0);
    EXPECT_EQ(seen, (std::vector<std::string>{"swap", "drop"}));
}

} // namespace
