// Frame-generation capture and planning inside the replay, against fakes
// of frame generation's services that record every call: the display
// buffers and the list moves they cause, the triangle objects and their
// side inputs, and the decisions at each present.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_rt_fg.h"
#include "gl/gl_rt_internal.h"
#include "gl_fixture.h"

namespace {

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
    int plan_n = 1, breaker = 1, ceiling = 7, query_ok = 0;
    double estimate = 0.002;
    std::vector<std::pair<double, double>> queries; // finished GPU, CPU seconds
    // Per cam_fit call in turn: success, usable, candidates {matches, score, x0, x1}.
    struct FitAnswer {
        int ok, usable;
        std::vector<GlFgFitCandidate> cands;
    };
    std::vector<FitAnswer> fits;
    size_t next_fit = 0;
    std::vector<GlFgFit> fits_seen; // the fit as placed, after any widening
    int pass_through = 0;
};
Fakes *F = nullptr;

void note(const std::string &c) { F->calls.push_back(c); }

GlFgServices make_fakes() {
    GlFgServices s{};
    s.list_open = [](void *, int list) { note("list_open " + std::to_string(list)); };
    s.rotate = [](void *, int newer, int older) { note("rotate " + std::to_string(newer) + " " + std::to_string(older)); };
    s.hash = [](uint32_t, const uint32_t *w, uint32_t n) {
        F->hashed.emplace_back(w, w + n);
        return 0x1234u;
    };
    s.slots = [](double, double) { return 2; };
    s.plan_hz = [](double, double) { return 120.0; };
    s.step_s = [](double, double, int) { return 0.004; };
    s.plan = [](void *, double period, double hz, double real, double budget, double share, int ceiling) {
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
    s.cost_add = [](void *, double cost, double) {
        note(fmt("cost_add %g", cost));
        return cost / 2;
    };
    s.cost_estimate = [](void *, double, double) { return F->estimate; };
    s.cost_cold = [](void *, int n) { note("cost_cold " + std::to_string(n)); };
    s.query_ok = [](void *) { return F->query_ok; };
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
        if (F->next_fit >= F->fits.size()) {
            fit->usable = F->fit_ok;
            fit->why = "no match";
            return F->fit_ok;
        }
        const Fakes::FitAnswer &a = F->fits[F->next_fit++];
        fit->usable = a.usable;
        fit->why = "no match";
        fit->candidates = static_cast<int32_t>(a.cands.size());
        for (size_t i = 0; i < a.cands.size(); i++) fit->candidate[i] = a.cands[i];
        return a.ok;
    };
    s.cam_place = [](void *, int list, GlFgFit *fit, const void *, double t, float *px, float *py) {
        EXPECT_NE(px, nullptr);
        EXPECT_NE(py, nullptr);
        note(fmt("cam_place %g %g", list, t));
        F->fits_seen.push_back(*fit);
        fit->pass_through = F->pass_through;
    };
    s.present_real = [](void *) { note("present_real"); };
    s.tick = [](void *, uint64_t) -> uint64_t { return 0; };
    s.pace_note = [](void *, double, double, double) { return 0; };
    return s;
}
const GlFgServices kFakes = make_fakes();

class GlRtFg : public GlTest {
  protected:
    Fakes fakes;
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(start(1), 1);
        F = &fakes;
        gl_rth_set_fg_services(&kFakes);
        gl_rth_set_fg_on(1);
        gl_rth_fg_configure(60.0, 60.0, 1);
        glr::rth_fg_reset();
        fakes.calls.clear();
    }
    void TearDown() override {
        gl_rth_set_fg_services(nullptr);
        F = nullptr;
        GlTest::TearDown();
    }
    // One record replayed as the render thread would.
    static void exec(uint16_t op, const std::vector<int32_t> &words, uint16_t flags = 0) {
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
    static void fill(int x, int y) { exec(RTOP_FILL_RECT, {x, y, 16, 16, 0x1F}); }
    // Presents that reached the present path since the last call.
    static uint64_t presents_shown() {
        uint64_t skipped = 0, swapped = 0, marks = 0;
        int force = 0;
        gl_renderer_present_probe_take(&skipped, &swapped, &marks, &force);
        return skipped + swapped;
    }
    // Two buffers, A at (0, 0) and B at (0, 256), each drawn and presented
    // in turn: the lists end up with A older, B newer.
    void two_buffer_frames(int b_height) {
        present(0, 0, 320, 240);
        present(0, 256, 320, b_height);
        fill(0, 0);
        present(0, 0, 320, 240);
        fill(0, 256);
        present(0, 256, 320, b_height);
    }
};

TEST_F(GlRtFg, AFifthDisplayRectangleEvictsTheOldestAndForgetsTheDrawingBuffer) {
    const int xs[] = {0, 320, 640, 0};
    const int ys[] = {0, 0, 0, 256};
    for (int i = 0; i < 4; i++) present(xs[i], ys[i], 320, 240);
    ASSERT_EQ(glr::g_fg.nbuf, 4);
    fill(650, 10);
    EXPECT_EQ(glr::g_fg.cur_buf, 2);
    present(320, 256, 320, 240);
    EXPECT_EQ(glr::g_fg.nbuf, 4);
    EXPECT_EQ(glr::g_fg.cur_buf, -1);
    const int want[4][2] = {{320, 0}, {640, 0}, {0, 256}, {320, 256}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(glr::g_fg.buf[i].x, want[i][0]) << i;
        EXPECT_EQ(glr::g_fg.buf[i].y, want[i][1]) << i;
    }
}

TEST_F(GlRtFg, DrawingMovesTheListsOnlyWhenItEntersAnotherRegisteredBuffer) {
    present(0, 0, 320, 240);
    present(0, 256, 320, 240);
    fakes.calls.clear();
    fill(700, 100); // in no buffer
    EXPECT_TRUE(fakes.calls.empty());
    EXPECT_EQ(glr::g_fg.cur_buf, -1);
    fill(10, 10);
    fill(20, 20); // the same buffer again
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"list_open 0"}));
    exec(RTOP_SET_DRAW_AREA, {0, 256, 319, 495});
    exec(RTOP_DRAW_FLAT_TRIANGLE, {5, 300, 50, 300, 5, 350, 0x1F});
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"list_open 0", "rotate 0 -1", "list_open 1"}));
    EXPECT_EQ(glr::g_fg.cur_buf, 1);
}

TEST_F(GlRtFg, TrianglesBecomeObjectsAndThePreciseCoordinatesServeOneTriangle) {
    present(0, 0, 1024, 512);
    fill(0, 0);
    exec(RTOP_SET_PRECISE_TRIANGLE, {1, 10 << 16 | 0x8000, 20 << 16, 30 << 16, 20 << 16, 10 << 16, 40 << 16});
    exec(RTOP_DRAW_FLAT_TRIANGLE, {10, 20, 30, 20, 10, 40, 0x3E0});
    exec(RTOP_DRAW_FLAT_TRIANGLE, {11, 21, 31, 21, 11, 41, 0x3E0});
    exec(RTOP_DRAW_TEXTURED_TRIANGLE, {0, 0, 1, 2, 8, 0, 3, 4, 0, 8, 5, 6, 16, 480, 7});
    ASSERT_EQ(glr::g_fg.nraw, 3u);
    EXPECT_FLOAT_EQ(glr::g_fg.raw[0].x[0], 10.5f) << "precise";
    EXPECT_FLOAT_EQ(glr::g_fg.raw[1].x[0], 11.0f) << "the next one draws from its own integers";
    EXPECT_EQ(glr::g_fg.raw[0].hash, 0x1234u);
    ASSERT_EQ(fakes.hashed.size(), 3u);
    EXPECT_EQ(fakes.hashed[0], (std::vector<uint32_t>{9, 0x3E0}));
    EXPECT_EQ(fakes.hashed[2], (std::vector<uint32_t>{1 | 2 << 16, 3 | 4 << 16, 5 | 6 << 16, 11, 16, 480, 7}));
    // Every captured record is one entry: fill, precise, three triangles.
    EXPECT_EQ(glr::g_fg.lists[glr::g_fg.cur].count, 5);
}

TEST_F(GlRtFg, ADuplicatePresentIsSwallowedWhileAPlanShows) {
    two_buffer_frames(240);
    EXPECT_EQ(glr::g_fg.pending, 1) << glr::g_fg.noplan_why;
    EXPECT_EQ(glr::g_fg.n, 1) << "forced: slots - 1";
    presents_shown();
    const uint64_t dups = glr::g_fg.dups;
    present(0, 256, 320, 240);
    EXPECT_EQ(glr::g_fg.dups, dups + 1);
    EXPECT_EQ(presents_shown(), 0u) << "swallowed";
    fakes.calls.clear();
    present(0, 0, 320, 240); // a flip ends the plan early
    EXPECT_EQ(glr::g_fg.flushed, 1u);
    EXPECT_EQ(fakes.calls.front(), "present_real");
}

TEST_F(GlRtFg, ListsThatCannotBePairedPresentTheRealFrameWithTheirReason) {
    two_buffer_frames(200);
    EXPECT_EQ(glr::g_fg.pending, 0);
    EXPECT_STREQ(glr::g_fg.noplan_why, "display size changed 320x240@0,0 -> 320x200@0,256");
    EXPECT_EQ(glr::g_fg.last_n, 0);
    presents_shown();
    fill(0, 0);
    present(0, 0, 320, 240);
    EXPECT_EQ(presents_shown(), 1u) << "shown at once";

    glr::rth_fg_reset();
    fakes.fit_ok = 0;
    gl_rth_fg_configure(60.0, 60.0, 0);
    two_buffer_frames(240);
    EXPECT_EQ(glr::g_fg.rejected, 1u);
    EXPECT_STREQ(glr::g_fg.reject_why, "no match");
}

} // namespace
