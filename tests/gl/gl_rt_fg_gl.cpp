// Frame-generation capture and planning inside the replay, against fakes
// of frame generation's services that record every call: the display
// buffers and the list moves they cause, the triangle objects and their
// side inputs, and the decisions at each present.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_rt_internal.h"
#include "gl_fixture.h"

namespace {

// Replays hand-built records through the render thread's executor and checks what the
// frame-generation state makes of them. The fakes are lambdas without captures, so they reach
// their scripted answers and their log through the global F, which SetUp points at the fixture's
// Fakes and TearDown clears. A test sets the answers, feeds presents, fills and triangles, then
// compares the logged calls as text along with the fields of gl_rt().fg. That state is shared
// between tests, so many counters are compared with a value taken beforehand, and TearDown undoes
// settings that would leak into the next test.
std::string fmt(const char *f, double a = 0, double b = 0, double c = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// The answers the fakes give, and every call they saw.
struct Fakes {
    std::vector<std::string> calls;
    std::vector<std::vector<uint32_t>> hashed;
    int fit_ok = 1;
    // A breaker value of 1 lets planning go on and 0 stops it. With query_ok at 0 the queued
    // timings are left untouched.
    int plan_n = 1, breaker = 1, ceiling = 7, query_ok = 0;
    double estimate = 0.002;
    std::vector<std::pair<double, double>> queries; // finished GPU, CPU seconds
    // Per cam_fit call in turn: success, usable, candidates {matches, score, x0, x1}.
    struct FitAnswer {
        // ok is what the call returns and usable is a field of the fit. They are separate so that
        // a failed call can still carry a usable-looking fit.
        int ok, usable;
        std::vector<GlFgFitCandidate> cands;
    };
    std::vector<FitAnswer> fits;
    // Index of the next scripted fit. Once the script is used up, or when there is none, cam_fit
    // answers with fit_ok instead.
    size_t next_fit = 0;
    std::vector<GlFgFit> fits_seen; // the fit as placed, after any widening
    int pass_through = 0;
    int late = 0;
    // The calls whose text begins with prefix.
    std::vector<std::string> seen(const std::string &prefix) const {
        // rfind with position 0 can match only at the start, so this is a prefix test. Call order
        // is kept, which lets a test compare a whole sequence, such as "cost_" matching cost_init,
        // cost_add and cost_cold together.
        std::vector<std::string> out;
        for (const std::string &c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};
Fakes *F = nullptr;

// F must be set, so the fakes may be called only between SetUp and TearDown.
void note(const std::string &c) { F->calls.push_back(c); }

GlFgServices make_fakes() {
    // Entries not assigned below stay null. The table is built during static initialisation, when
    // F is still null; that works because the lambdas look at F only when they are called.
    GlFgServices s{};
    s.list_open = [](void *, int list) { note("list_open " + std::to_string(list)); };
    s.rotate = [](void *, int newer, int older) { note("rotate " + std::to_string(newer) + " " + std::to_string(older)); };
    // Keeps a copy of the input words and returns a constant, so tests check what is fed to the
    // hash and do not depend on a hash algorithm.
    s.hash = [](uint32_t, const uint32_t *w, uint32_t n) {
        F->hashed.emplace_back(w, w + n);
        return 0x1234u;
    };
    // Two slots make a forced plan one generated frame long, slots - 1.
    s.slots = [](double, double) { return 2; };
    s.plan_hz = [](double, double) { return 120.0; };
    s.step_s = [](double, double, int) { return 0.004; };
    s.plan = [](void *, double period, double hz, double real, double budget, double share, int ceiling) {
        // Built from two fmt calls because fmt takes at most three numbers. A 60 Hz period appears
        // as 0.0167, four decimals, while the other values use the short %g form.
        note(fmt("plan %.4f %g %g", period, hz, real) + fmt(" %g %g", budget, share) + " " + std::to_string(ceiling));
        return F->plan_n;
    };
    s.breaker_init = [](void *, double a, double b, double c) { note(fmt("breaker_init %g %g %g", a, b, c)); };
    s.breaker_open = [](void *, double) { return F->breaker; };
    s.trip = [](void *, const char *why) { note(std::string("trip ") + why); };
    s.ceiling_init = [](void *, int top, double iv) { note(fmt("ceiling_init %g %g", top, iv)); };
    s.ceiling_get = [](void *, double) { return F->ceiling; };
    s.ceiling_trip = [](void *, int n, double) { note("ceiling_trip " + std::to_string(n)); };
    s.cost_init = [](void *, double a, double b) { note(fmt("cost_init %g %g", a, b)); };
    // Returns half the cost, a value different from its argument, so a test can tell that the
    // stored average is this return value and not the cost itself.
    s.cost_add = [](void *, double cost, double) {
        note(fmt("cost_add %g", cost));
        return cost / 2;
    };
    s.cost_estimate = [](void *, double, double) { return F->estimate; };
    s.cost_cold = [](void *, int n) { note("cost_cold " + std::to_string(n)); };
    s.query_ok = [](void *) { return F->query_ok; };
    // Hands out the oldest pair once and answers 0 when none is left, which tells the caller to
    // stop taking.
    s.query_take = [](void *, double *gpu, double *cpu) {
        if (F->queries.empty()) return 0;
        *gpu = F->queries.front().first, *cpu = F->queries.front().second;
        F->queries.erase(F->queries.begin());
        return 1;
    };
    s.surfaces_ensure = [](void *, int wide) { note("surfaces_ensure " + std::to_string(wide)); };
    s.cam_defaults = [](void *) { note("cam_defaults"); };
    s.cam_fit = [](void *, int first, int second, double threshold, void *verts, GlFgFit *fit) {
        EXPECT_NE(verts, nullptr);
        note(fmt("cam_fit %g %g %g", first, second, threshold));
        // Without a script the return value and the usable flag agree. The reason text is filled
        // in on success too, and shows up only where a fit is rejected.
        if (F->next_fit >= F->fits.size()) {
            fit->usable = F->fit_ok;
            fit->why = "no match";
            return F->fit_ok;
        }
        const Fakes::FitAnswer &a = F->fits[F->next_fit++];
        fit->usable = a.usable;
        fit->why = "no match";
        fit->candidates = static_cast<int32_t>(a.cands.size());
        // A script has to fit in the fit's own candidate array; the longest one here has four
        // entries.
        for (size_t i = 0; i < a.cands.size(); i++) fit->candidate[i] = a.cands[i];
        return a.ok;
    };
    s.cam_place = [](void *, int list, GlFgFit *fit, const void *, double t, float *px, float *py) {
        EXPECT_NE(px, nullptr);
        EXPECT_NE(py, nullptr);
        note(fmt("cam_place %g %g", list, t));
        // The fit is copied before pass_through is written, so fits_seen shows exactly what the
        // planner passed in.
        F->fits_seen.push_back(*fit);
        fit->pass_through = F->pass_through;
    };
    s.blit2 = [](void *, uint32_t src, uint32_t dst, int sx, int sy, int dx, int dy, int w, int h) {
        EXPECT_NE(dst, 0u);
        // Framebuffer names vary from run to run, so the log holds 1 or 0 for whether the source
        // is the upscaled VRAM. The destination is only checked to be non-zero.
        note("blit2 " + std::to_string(src == glr::gl_context().hr_fbo) + " " + std::to_string(sx) + "," +
             std::to_string(sy) + " " + std::to_string(dx) + "," + std::to_string(dy) + " " + std::to_string(w) + "x" +
             std::to_string(h));
    };
    s.present_real = [](void *) { note("present_real"); };
    s.tick = [](void *, uint64_t) -> uint64_t { return 0; };
    s.pace_note = [](void *, double, double, double) { return F->late; };
    return s;
}
const GlFgServices kFakes = make_fakes();

class GlRtFg : public GlTest {
  protected:
    Fakes fakes;
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(start(1), 1);
        // F has to point at the fakes before the services are installed, because a fake called
        // with F null would crash. The calls logged by the set-up itself are dropped at the end,
        // so tests start with an empty log.
        F = &fakes;
        gl_rth_set_fg_services(&kFakes);
        gl_rth_set_fg_on(1);
        // The last argument forces plans: a forced plan goes on even when the fit passes through
        // geometry. Tests that need rejections, the breaker or the plan service configure it again
        // with 0.
        gl_rth_fg_configure(60.0, 60.0, 1);
        glr::rth_fg_reset();
        fakes.calls.clear();
    }
    void TearDown() override {
        // The services are removed before F is cleared, so nothing can reach the fakes afterwards.
        // The last generation time is zeroed as well, or a late frame in the next test would count
        // as happening while generating.
        gl_rth_set_fg_services(nullptr);
        gl_rth_fg_set_reprojection(0);
        gl_rth_fg_hold(0, nullptr);
        glr::gl_rt().fg.last_gen_ns = 0;
        glr::gl_rt().fg.last_cpu_ms = 0;
        F = nullptr;
        GlTest::TearDown();
    }
    // One record replayed as the render thread would.
    static void exec(uint16_t op, const std::vector<int32_t> &words, uint16_t flags = 0) {
        // One static buffer, overwritten by each call, with room for a 16-byte header and up to
        // 124 words. A fill has five words, which gives a payload of 20 bytes and a record of 36.
        alignas(16) static uint8_t rec[512];
        RenderThreadRecord h{static_cast<uint32_t>(16 + 4 * words.size()), op, flags,
                             static_cast<uint32_t>(4 * words.size()), 0};
        std::memcpy(rec, &h, 16);
        std::memcpy(rec + 16, words.data(), 4 * words.size());
        glr::gl_rth_exec(nullptr, reinterpret_cast<RenderThreadRecord *>(rec), rec + 16);
    }
    static void present(int x, int y, int w, int h) {
        alignas(16) static uint8_t rec[16 + PRESENT_PAYLOAD_HEAD];
        const int32_t v[6] = {x, y, w, h, 0, 0};
        present_payload_write(rec + 16, PRESENT_PAYLOAD_HEAD, nullptr, 6, v);
        RenderThreadRecord hd{16 + PRESENT_PAYLOAD_HEAD, RTOP_PRESENT_VRAM, 0, PRESENT_PAYLOAD_HEAD, 0};
        std::memcpy(rec, &hd, 16);
        glr::gl_rth_exec(nullptr, reinterpret_cast<RenderThreadRecord *>(rec), rec + 16);
    }
    // A present handed to the planner as the replay would, stale or not.
    static void present_planned(int x, int y, int w, int h, bool stale) {
        // Goes straight to the planner instead of through the executor, because the stale flag is
        // an argument there and can be chosen by the test.
        alignas(16) static uint8_t pay[PRESENT_PAYLOAD_HEAD];
        const int32_t v[6] = {x, y, w, h, 0, 0};
        present_payload_write(pay, PRESENT_PAYLOAD_HEAD, nullptr, 6, v);
        glr::rth_fg_present(RTOP_PRESENT_VRAM, pay, PRESENT_PAYLOAD_HEAD, stale);
    }
    static void fill(int x, int y) { exec(RTOP_FILL_RECT, {x, y, 16, 16, 0x1F}); }
    // Presents that reached the present path since the last call.
    static uint64_t presents_shown() {
        // Adds skipped and swapped presents, since either kind has reached the present path.
        // Taking the counts starts a new interval, so tests also call this and ignore the result
        // just to reset it.
        uint64_t skipped = 0, swapped = 0, marks = 0;
        int force = 0;
        gl_renderer_present_probe_take(&skipped, &swapped, &marks, &force);
        return skipped + swapped;
    }
    // Two buffers, A at (0, 0) and B at (0, 256), each drawn and presented
    // in turn: the lists end up with A older, B newer.
    void two_buffer_frames(int b_height) {
        // The first two presents only register the rectangles. Each fill then enters its buffer
        // and opens a list, so only the last of the four presents has two drawn lists to plan
        // from. A b_height other than 240 makes the two lists differ in display size.
        present(0, 0, 320, 240);
        present(0, 256, 320, b_height);
        fill(0, 0);
        present(0, 0, 320, 240);
        fill(0, 256);
        present(0, 256, 320, b_height);
    }
};

TEST_F(GlRtFg, AFifthDisplayRectangleEvictsTheOldestAndForgetsTheDrawingBuffer) {
    glr::GlRenderThread &R = glr::gl_rt();
    const int xs[] = {0, 320, 640, 0};
    const int ys[] = {0, 0, 0, 256};
    for (int i = 0; i < 4; i++) present(xs[i], ys[i], 320, 240);
    ASSERT_EQ(R.fg.nbuf, 4);
    // x = 650 lies in the third rectangle, 640 to 959, hence buffer index 2.
    fill(650, 10);
    EXPECT_EQ(R.fg.cur_buf, 2);
    present(320, 256, 320, 240);
    EXPECT_EQ(R.fg.nbuf, 4);
    // Evicting the first entry moves the others down by one, so the old index 2 would now name the
    // rectangle at (0, 256). The index is forgotten instead of being left to point at the wrong
    // buffer.
    EXPECT_EQ(R.fg.cur_buf, -1);
    const int want[4][2] = {{320, 0}, {640, 0}, {0, 256}, {320, 256}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(R.fg.buf[i].x, want[i][0]) << i;
        EXPECT_EQ(R.fg.buf[i].y, want[i][1]) << i;
    }
}

TEST_F(GlRtFg, DrawingMovesTheListsOnlyWhenItEntersAnotherRegisteredBuffer) {
    glr::GlRenderThread &R = glr::gl_rt();
    present(0, 0, 320, 240);
    present(0, 256, 320, 240);
    fakes.calls.clear();
    fill(700, 100); // in no buffer
    EXPECT_TRUE(fakes.calls.empty());
    EXPECT_EQ(R.fg.cur_buf, -1);
    fill(10, 10);
    fill(20, 20); // the same buffer again
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"list_open 0"}));
    // The drawing area and the triangle both lie in the second rectangle. Entering it closes list
    // 0, which becomes the newer one; the older one is -1 because no earlier list has been
    // finished.
    exec(RTOP_SET_DRAW_AREA, {0, 256, 319, 495});
    exec(RTOP_DRAW_FLAT_TRIANGLE, {5, 300, 50, 300, 5, 350, 0x1F});
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"list_open 0", "rotate 0 -1", "list_open 1"}));
    EXPECT_EQ(R.fg.cur_buf, 1);
}

TEST_F(GlRtFg, TrianglesBecomeObjectsAndThePreciseCoordinatesServeOneTriangle) {
    glr::GlRenderThread &R = glr::gl_rt();
    // Registers all of VRAM as one display buffer, so the triangles below are captured wherever
    // they lie.
    present(0, 0, 1024, 512);
    fill(0, 0);
    // The coordinates are 16.16 fixed point: 10 << 16 | 0x8000 is 10.5. The following integer
    // triangle has 10 at that vertex, so a result of 10.5 can only come from this record.
    exec(RTOP_SET_PRECISE_TRIANGLE, {1, 10 << 16 | 0x8000, 20 << 16, 30 << 16, 20 << 16, 10 << 16, 40 << 16});
    exec(RTOP_DRAW_FLAT_TRIANGLE, {10, 20, 30, 20, 10, 40, 0x3E0});
    exec(RTOP_DRAW_FLAT_TRIANGLE, {11, 21, 31, 21, 11, 41, 0x3E0});
    exec(RTOP_DRAW_TEXTURED_TRIANGLE, {0, 0, 1, 2, 8, 0, 3, 4, 0, 8, 5, 6, 16, 480, 7});
    ASSERT_EQ(R.fg.nraw, 3u);
    EXPECT_FLOAT_EQ(R.fg.raw[0].x[0], 10.5f) << "precise";
    EXPECT_FLOAT_EQ(R.fg.raw[1].x[0], 11.0f) << "the next one draws from its own integers";
    EXPECT_EQ(R.fg.raw[0].hash, 0x1234u);
    ASSERT_EQ(fakes.hashed.size(), 3u);
    EXPECT_EQ(fakes.hashed[0], (std::vector<uint32_t>{9, 0x3E0}));
    // The hash input holds the packed texture coordinates and the drawing state but no vertex
    // positions, so an object that moves between two frames keeps its hash. Its fourth word sets
    // it apart from the flat triangle, whose input starts with 9.
    EXPECT_EQ(fakes.hashed[2], (std::vector<uint32_t>{1 | 2 << 16, 3 | 4 << 16, 5 | 6 << 16, 11, 16, 480, 7}));
    // Every captured record is one entry: fill, precise, three triangles.
    EXPECT_EQ(R.fg.lists[R.fg.cur].count, 5);
}

TEST_F(GlRtFg, ADuplicatePresentIsSwallowedWhileAPlanShows) {
    glr::GlRenderThread &R = glr::gl_rt();
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.pending, 1) << R.fg.noplan_why;
    EXPECT_EQ(R.fg.n, 1) << "forced: slots - 1";
    presents_shown();
    const uint64_t dups = R.fg.dups;
    // Buffer B is presented again with nothing drawn in between, which makes it a duplicate.
    // Showing it would put the real picture up in the middle of the plan.
    present(0, 256, 320, 240);
    EXPECT_EQ(R.fg.dups, dups + 1);
    EXPECT_EQ(presents_shown(), 0u) << "swallowed";
    fakes.calls.clear();
    present(0, 0, 320, 240); // a flip ends the plan early
    EXPECT_EQ(R.fg.flushed, 1u);
    EXPECT_EQ(fakes.calls.front(), "present_real");
}

TEST_F(GlRtFg, ListsThatCannotBePairedPresentTheRealFrameWithTheirReason) {
    glr::GlRenderThread &R = glr::gl_rt();
    // Plans are still forced here, and forcing does not help: lists of 240 and 200 lines cannot be
    // paired at all.
    two_buffer_frames(200);
    EXPECT_EQ(R.fg.pending, 0);
    EXPECT_STREQ(R.fg.noplan_why, "display size changed 320x240@0,0 -> 320x200@0,256");
    EXPECT_EQ(R.fg.last_n, 0);
    presents_shown();
    fill(0, 0);
    present(0, 0, 320, 240);
    EXPECT_EQ(presents_shown(), 1u) << "shown at once";

    glr::rth_fg_reset();
    fakes.fit_ok = 0;
    // Forcing is switched off so that the failed fit actually rejects the plan.
    gl_rth_fg_configure(60.0, 60.0, 0);
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.rejected, 1u);
    EXPECT_STREQ(R.fg.reject_why, "no match");
}

TEST_F(GlRtFg, TheCameraFitPicksTheListItPlacesFrom) {
    glr::GlRenderThread &R = glr::gl_rt();
    struct Case {
        const char *name;
        int reproject;
        std::vector<Fakes::FitAnswer> fits;
        bool two_fits, from_older;
    };
    // Of two candidates, the one with 9 matches decides. With a score of 0.5 the single
    // newer-first fit is enough and placing starts from the older list. With a score of 0 the 0.9
    // of the 5-match candidate does not help, and a second fit, older to newer, is made.
    const Case cases[] = {
        {"reprojection fits older to newer once", 1, {{1, 1, {}}}, false, false},
        {"the newer-first fit scores", 0, {{1, 1, {{5, 0.0f, 0, 0}, {9, 0.5f, 0, 0}}}}, false, true},
        {"its best candidate does not score", 0, {{1, 1, {{5, 0.9f, 0, 0}, {9, 0.0f, 0, 0}}}, {1, 1, {}}}, true, false},
        {"the newer-first fit fails", 0, {{0, 1, {{9, 0.5f, 0, 0}}}, {1, 1, {}}}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        glr::rth_fg_reset();
        // Assigning a fresh value resets the answers and the log but keeps the object's address,
        // so F stays valid.
        fakes = Fakes{};
        fakes.fits = c.fits;
        fakes.plan_n = 3;
        gl_rth_fg_configure(60.0, 60.0, 0);
        gl_rth_fg_set_reprojection(c.reproject);
        two_buffer_frames(240);
        ASSERT_EQ(R.fg.pending, 1) << R.fg.noplan_why << R.fg.reject_why;
        const double o = R.fg.older, n = R.fg.newer;
        std::vector<std::string> want = {"cam_defaults"};
        if (c.reproject)
            want.push_back(fmt("cam_fit %g %g %g", o, n, 0.3));
        else
            want.push_back(fmt("cam_fit %g %g %g", n, o, -1));
        if (c.two_fits) want.push_back(fmt("cam_fit %g %g %g", o, n, -1));
        // With three generated frames the first one sits at 1 / (3 + 1) = 0.25 of the way between
        // the two lists.
        want.push_back(fmt("cam_place %g %g", c.from_older ? o : n, 0.25));
        EXPECT_EQ(fakes.seen("cam_"), want);
        EXPECT_EQ(R.fg.src_older, c.from_older ? 1 : 0);
        EXPECT_GE(R.fg.last_match_ms, 0.0);
    }
}

TEST_F(GlRtFg, AFitThatPassesThroughGeometryIsRejectedUnlessForced) {
    glr::GlRenderThread &R = glr::gl_rt();
    // Turned off because a forced plan would ignore the pass-through result; the second half of
    // the test shows exactly that.
    gl_rth_fg_configure(60.0, 60.0, 0);
    fakes.pass_through = 1;
    const uint64_t rejected = R.fg.rejected;
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.pending, 0);
    EXPECT_EQ(R.fg.rejected, rejected + 1);
    EXPECT_STREQ(R.fg.reject_why, "camera passes through geometry");

    glr::rth_fg_reset();
    gl_rth_fg_configure(60.0, 60.0, 1);
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.pending, 1) << "forced plans go on";
}

TEST_F(GlRtFg, ThePlanReadsTheCostEstimateTheCeilingAndThePacing) {
    glr::GlRenderThread &R = glr::gl_rt();
    gl_rth_fg_configure(60.0, 60.0, 0);
    fakes.plan_n = 2;
    two_buffer_frames(240);
    ASSERT_EQ(R.fg.pending, 1);
    // Period of one guest frame, the fake's plan rate, no real cost yet, the
    // swap average plus the estimate, the share and the ceiling.
    EXPECT_EQ(fakes.seen("plan"), (std::vector<std::string>{"plan 0.0167 120 0 0.002 0.85 7"}));
    EXPECT_EQ(fakes.seen("ceiling_init"), (std::vector<std::string>{"ceiling_init 15 2"}));
    EXPECT_EQ(fakes.seen("cost_init"), (std::vector<std::string>{"cost_init 2 16"}));
    EXPECT_EQ(fakes.seen("surfaces_ensure"), (std::vector<std::string>{"surfaces_ensure 0"}));
    // The fake step of 0.004 s is 4,000,000 ns, and a 60 Hz flip is 1e9 / 60, cut to 16,666,666
    // ns. The first picture is due at the plan's own start time.
    EXPECT_EQ(R.fg.step_ns, 4000000u);
    EXPECT_EQ(R.fg.flip_ns, 16666666u);
    EXPECT_EQ(R.fg.due, R.fg.t0);

    // No estimate yet: the plan gets no budget.
    glr::rth_fg_reset();
    fakes.calls.clear();
    fakes.estimate = 0;
    two_buffer_frames(240);
    EXPECT_EQ(fakes.seen("plan"), (std::vector<std::string>{"plan 0.0167 120 0 0 0.85 7"}));
}

TEST_F(GlRtFg, TheBreakerIsSetUpForEachModeOnce) {
    gl_rth_fg_configure(60.0, 60.0, 0);
    two_buffer_frames(240);
    fill(0, 0);
    present(0, 0, 320, 240);
    // Two presents have been planned by now and the breaker was still set up once. Doing it at
    // each plan would wipe the state it had gathered.
    EXPECT_EQ(fakes.seen("breaker_init"), (std::vector<std::string>{"breaker_init 0.5 8 2"}));
    gl_rth_fg_set_reprojection(1);
    fill(0, 256);
    present(0, 256, 320, 240);
    fill(0, 0);
    present(0, 0, 320, 240);
    gl_rth_fg_set_reprojection(0);
    // Nothing is drawn between the switch back and this present, and the replay settings are still
    // put in place again.
    present(0, 256, 320, 240);
    EXPECT_EQ(fakes.seen("breaker_init"),
              (std::vector<std::string>{"breaker_init 0.5 8 2", "breaker_init 0.1 1 1", "breaker_init 0.5 8 2"}));
}

TEST_F(GlRtFg, AClosedBreakerOrAHoldSkipsThePlanWithItsCount) {
    glr::GlRenderThread &R = glr::gl_rt();
    gl_rth_fg_configure(60.0, 60.0, 0);
    fakes.breaker = 0;
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.pending, 0);
    EXPECT_GE(R.fg.np_brk, 1u);
    EXPECT_TRUE(fakes.seen("plan").empty());

    glr::rth_fg_reset();
    fakes.breaker = 1;
    const uint64_t held = R.fg.np_held;
    gl_rth_fg_hold(30.0, "menu open");
    presents_shown();
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.pending, 0);
    // Four presents run under the hold but only one is counted, because the first three do not yet
    // have two drawn lists to plan from.
    EXPECT_EQ(R.fg.np_held, held + 1);
    EXPECT_STREQ(R.fg.hold_why, "menu open");
    EXPECT_TRUE(fakes.seen("plan").empty());
    EXPECT_EQ(presents_shown(), 4u) << "every real frame is shown";

    gl_rth_fg_hold(0, nullptr);
    glr::rth_fg_reset();
    two_buffer_frames(240);
    EXPECT_EQ(R.fg.pending, 1) << "the hold is over";
}

TEST_F(GlRtFg, ALateGuestTripsOnlyWhileGeneratingAndNotWhenReprojectionIsCheap) {
    glr::GlRenderThread &R = glr::gl_rt();
    struct Case {
        const char *name;
        int reproject;
        double cpu_ms;
        bool recent, trips;
    };
    // The last two cases sit on either side of the limit: at 2.9 ms of CPU time a late guest is
    // ignored, at 3.0 ms it trips.
    const Case cases[] = {
        {"replay, generating", 0, 0.0, true, true},
        {"replay, nothing generated lately", 0, 0.0, false, false},
        {"cheap reprojection", 1, 2.9, true, false},
        {"costly reprojection", 1, 3.0, true, true},
    };
    gl_rth_fg_configure(60.0, 60.0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes.calls.clear();
        gl_rth_fg_set_reprojection(c.reproject);
        R.fg.last_cpu_ms = c.cpu_ms;
        R.fg.last_gen_ns = c.recent ? rt_now_ns() : 0;
        const uint64_t ignored = R.fg.ignored_late;
        // The pacing fake answers late only during the frame boundary. That leaves a mark, and the
        // trip itself happens at the next present, which is why the presents come after the flag
        // is cleared.
        fakes.late = 1;
        gl_rth_fg_frame_boundary();
        fakes.late = 0;
        present(0, 0, 320, 240);
        present(0, 256, 320, 240); // the mark is taken once
        EXPECT_EQ(fakes.seen("trip guest late").size(), c.trips ? 1u : 0u);
        EXPECT_EQ(R.fg.ignored_late, ignored + (c.trips ? 0 : 1));
    }
}

TEST_F(GlRtFg, AStalePresentWhileGeneratingLowersTheCeiling) {
    glr::GlRenderThread &R = glr::gl_rt();
    gl_rth_fg_configure(60.0, 60.0, 0);
    fakes.plan_n = 3;
    two_buffer_frames(240);
    ASSERT_EQ(R.fg.pending, 1);
    fakes.calls.clear();
    // Set by hand to make generation look recent; a value of 0 stands for nothing generated, as
    // the second half uses it.
    R.fg.last_gen_ns = rt_now_ns();
    fill(0, 0);
    present_planned(0, 0, 320, 240, true);
    EXPECT_EQ(R.fg.trip_behind, 1u);
    EXPECT_EQ(fakes.seen("ceiling_trip"), (std::vector<std::string>{"ceiling_trip 3"})) << "the plan that was showing";
    EXPECT_EQ(R.fg.np_stale, 1u) << "a stale present is not planned";

    fakes.calls.clear();
    R.fg.last_gen_ns = 0;
    present_planned(0, 256, 320, 240, true);
    EXPECT_EQ(R.fg.trip_behind, 1u) << "nothing generated lately";
    EXPECT_TRUE(fakes.seen("ceiling_trip").empty());
}

TEST_F(GlRtFg, FinishedGeneratedFrameTimingsFeedTheCostModel) {
    glr::GlRenderThread &R = glr::gl_rt();
    // The larger of the GPU and CPU time is the cost of a frame: 0.003 and 0.004 s here, together
    // 7,000,000 ns. The fake returns half of the last cost, so the average ends at 0.002, and the
    // last times are 1 ms GPU and 4 ms CPU.
    fakes.queries = {{0.003, 0.001}, {0.001, 0.004}};
    present(0, 0, 320, 240);
    EXPECT_TRUE(fakes.seen("cost_").empty()) << "queries not usable";
    EXPECT_EQ(fakes.queries.size(), 2u);

    fakes.query_ok = 1;
    // Both totals are compared as differences, so earlier tests may have left them at any value.
    const uint64_t ns = R.fg.gen_cost_ns.load(), measured = R.fg.gen_measured;
    present(0, 256, 320, 240);
    EXPECT_EQ(fakes.seen("cost_"), (std::vector<std::string>{"cost_init 2 16", "cost_add 0.003", "cost_add 0.004"}));
    EXPECT_TRUE(fakes.queries.empty());
    EXPECT_EQ(R.fg.gen_cost_ns.load() - ns, 7000000u);
    EXPECT_EQ(R.fg.gen_measured - measured, 2u);
    EXPECT_DOUBLE_EQ(R.fg.cost_avg.load(), 0.002);
    EXPECT_DOUBLE_EQ(R.fg.last_gpu_ms, 1.0);
    EXPECT_DOUBLE_EQ(R.fg.last_cpu_ms, 4.0);
}

TEST_F(GlRtFg, ReprojectionSnapshotsTheNewerPictureIntoAlternatingSurfaces) {
    glr::GlRenderThread &R = glr::gl_rt();
    gl_rth_fg_configure(60.0, 60.0, 0);
    gl_rth_fg_set_reprojection(1);
    // Before the first plan there is no snapshot to report. The outputs are optional, and null is
    // passed here for all three.
    EXPECT_EQ(gl_rth_fg_snapshot(nullptr, nullptr, nullptr), 0);
    two_buffer_frames(240);
    ASSERT_EQ(R.fg.pending, 1);
    // From the upscaled VRAM at the newer list's display rectangle.
    EXPECT_EQ(fakes.seen("blit2"), (std::vector<std::string>{"blit2 1 0,256 0,0 320x240"}));
    EXPECT_EQ(fakes.seen("cost_cold"), (std::vector<std::string>{"cost_cold 3"})) << "a new surface";
    int list = -1, scale = 0;
    uint32_t first = 0, second = 0;
    ASSERT_EQ(gl_rth_fg_snapshot(&list, &scale, &first), 1);
    // The snapshot has to belong to the newer list, since that list's picture is the one copied.
    EXPECT_EQ(list, R.fg.newer);
    EXPECT_EQ(scale, 1);

    fakes.calls.clear();
    fill(0, 0);
    present(0, 0, 320, 240);
    ASSERT_EQ(R.fg.pending, 1);
    ASSERT_EQ(gl_rth_fg_snapshot(nullptr, nullptr, &second), 1);
    EXPECT_NE(second, first) << "the other surface";
    EXPECT_EQ(fakes.seen("blit2"), (std::vector<std::string>{"blit2 1 0,0 0,0 320x240"}));

    // Both surfaces have this size now: no new one, no cold start.
    fakes.calls.clear();
    fill(0, 256);
    present(0, 256, 320, 240);
    uint32_t third = 0;
    gl_rth_fg_snapshot(nullptr, nullptr, &third);
    EXPECT_EQ(third, first);
    EXPECT_TRUE(fakes.seen("cost_cold").empty());

    // Replay takes no snapshot.
    gl_rth_fg_set_reprojection(0);
    fakes.calls.clear();
    fill(0, 0);
    present(0, 0, 320, 240);
    EXPECT_TRUE(fakes.seen("blit2").empty());
}

TEST_F(GlRtFg, AWideListWidensTheCandidatesThatSpanItsVisibleWidth) {
    glr::GlContext &G = glr::gl_context();
    glr::GlRenderThread &R = glr::gl_rt();
    // 448 columns less 64 on each side leave 320, so the visible columns run from 0 to 319. A
    // candidate that covers all of them is moved out by 64 at both ends: 0..319 becomes -64..383,
    // and -4..330 becomes -68..394.
    G.wide_w = 448, G.wide_off = 64; // 320 visible columns
    // A wide present carries x, y and height but no width, so its payload has four values where
    // the plain one has six.
    const auto wide_present = [](int x, int y, int h) {
        alignas(16) static uint8_t rec[16 + PRESENT_PAYLOAD_HEAD];
        const int32_t v[4] = {x, y, h, 0};
        present_payload_write(rec + 16, PRESENT_PAYLOAD_HEAD, nullptr, 4, v);
        RenderThreadRecord hd{16 + PRESENT_PAYLOAD_HEAD, RTOP_PRESENT_WIDE, 0, PRESENT_PAYLOAD_HEAD, 0};
        std::memcpy(rec, &hd, 16);
        glr::gl_rth_exec(nullptr, reinterpret_cast<RenderThreadRecord *>(rec), rec + 16);
    };
    gl_rth_fg_configure(60.0, 60.0, 0);
    // The candidate with the most matches has a positive score, so this one scripted fit is enough
    // and no second one is asked for.
    fakes.fits = {{1, 1,
                   {{9, 0.5f, 0, 319},    // spans the visible width
                    {5, 0.5f, -4, 330},   // reaches past both edges
                    {4, 0.5f, 1, 319},    // starts inside
                    {3, 0.5f, 0, 318}}}}; // ends inside
    wide_present(0, 0, 240);
    wide_present(0, 256, 240);
    fill(0, 0);
    wide_present(0, 0, 240);
    fill(0, 256);
    wide_present(0, 256, 240);
    // Put back before the first ASSERT, which returns from the test on failure and would leave the
    // wide size set in the shared context.
    G.wide_w = G.wide_off = 0;
    ASSERT_EQ(R.fg.pending, 1) << R.fg.noplan_why << R.fg.reject_why;
    ASSERT_EQ(fakes.fits_seen.size(), 1u);
    const GlFgFit &f = fakes.fits_seen[0];
    const int want[4][2] = {{-64, 383}, {-68, 394}, {1, 319}, {0, 318}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(f.candidate[i].x0, want[i][0]) << i;
        EXPECT_EQ(f.candidate[i].x1, want[i][1]) << i;
    }
    EXPECT_EQ(fakes.seen("surfaces_ensure").back(), "surfaces_ensure 1");
}

} // namespace
