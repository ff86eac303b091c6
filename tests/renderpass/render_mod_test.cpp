// The render-pass calls of mod plugins on a booted machine, with GL sides
// of the test's own: pair arguments and re-entry, the shed budget and its
// probe, the RGBA pair capture's length rule, view requests, the plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/render_pass_seam.h"
#include "exec/guest_device_fixture.h"
#include "gpu/psx_video_timing.h"
#include "gte/gte_projection.h"
#include "psx_env.h"
#include "renderpass/render_mod.h"
#include "renderpass/render_pass.h"
#include "renderpass/render_pass_fake_gl.h"
#include "renderpass/stereo_shed.h"

namespace {

using namespace qvtest;

int s_publishes, s_readbacks;
void pair_reset() {}
// The comma makes the result 1 whatever the count has reached, so the publish always reports
// success.
int pair_publish(uint64_t, uint64_t, const int32_t[2][3]) { return ++s_publishes, 1; }
// Eight bytes a pixel are two RGBA pictures of four bytes each: 4 by 2 pixels fill 64 bytes. The
// 0x7E pattern lets a case tell written bytes from its own zeros.
int pair_readback(unsigned w, unsigned h, void *out) {
    std::memset(out, 0x7E, size_t(w) * h * 8);
    return ++s_readbacks, 1;
}
// How many phases the fake plan makes. Cases may lower it but must put 3 back, since it outlives
// the case and SetUp doesn't restore it.
int s_plan_phases = 3;
// The wanted count is always 3, apart from the phases made, so a case can have a plan that wants
// passes and gets none. The phases are quarters of 65536: 16384, 32768 and 49152, cut off at the
// room the caller gives.
int pair_plan(unsigned, unsigned, int *phases, unsigned max, unsigned *count) {
    *count = 3;
    const int n = s_plan_phases < int(max) ? s_plan_phases : int(max);
    for (int i = 0; i < n; i++) phases[i] = 16384 * (i + 1);
    return n;
}
int pair_presentation(unsigned) { return 1; }
int pair_local_presentation(int) { return 1; }
const RenderPairGlSide kFakePair = {pair_reset, pair_publish, pair_readback, pair_plan, pair_presentation,
                                    pair_local_presentation};

// Nothing moves this clock, so a time span measured with it comes out as 0.
uint64_t s_now = 1000;
uint64_t fake_clock() { return s_now; }

class RenderMod : public GuestDeviceProgram {
  protected:
    void SetUp() override {
        GuestDeviceProgram::SetUp();
        run("rp_bus");
        // The cases compare absolute counts, such as attempts against the number of table rows, so
        // each has to start from cleared counters.
        render_pass_session_reset();
        render_pass_set_gl_side(&kFakeGl);
        render_pair_set_gl_side(&kFakePair);
        render_mod_set_clock(fake_clock);
        s_publishes = s_readbacks = 0;
        // Pairs on a loaded machine may outlast the budget: only the shed
        // case lets the policy shed.
        render_pass_shed_policy()->enabled = 0;
    }
    void TearDown() override {
        // The fakes belong to this file's cases; taking them out keeps a later test in the same
        // process from drawing through them or reading the stopped clock.
        render_pass_set_gl_side(nullptr);
        render_pair_set_gl_side(nullptr);
        render_mod_set_clock(nullptr);
    }
    // Returns a copy, so a case can hold the numbers from before a call and compare them with
    // those after it.
    static RenderStereoStats stereo() {
        RenderStereoStats s{};
        render_stereo_get_stats(&s);
        return s;
    }
};

// Stands for an eye that draws nothing and succeeds, so what the cases see comes from the pair's
// own bookkeeping.
int eye_ok(CPUState *, void *, int) { return 1; }

// A pair asked for from inside a running pair.
int eye_reenters(CPUState *cpu, void *user, int) {
    const RenderPairRequest req{16, 1, 0, 0, 320, 240};
    *static_cast<int *>(user) += psx_mod_render_stereo(cpu, &req, eye_ok, nullptr) + 100;
    return 1;
}

TEST_F(RenderMod, PairArgumentsAreCheckedAndAPairInsideAPairCountsNothing) {
    // The request holds size, period, x, y, width and height. Periods run from 1 to 8, and the
    // rectangle must end within 1024 by 512: 704 + 320 = 1024 passes, 705 + 320 = 1025 and 273 +
    // 240 = 513 don't.
    const struct {
        const char *what;
        RenderPairRequest req;
        bool callback;
        int result;
    } cases[] = {
        {"valid", {16, 1, 0, 0, 320, 240}, true, 1},
        {"period 0", {16, 0, 0, 0, 320, 240}, true, 0},
        {"period 9", {16, 9, 0, 0, 320, 240}, true, 0},
        {"period 8", {16, 8, 0, 0, 320, 240}, true, 1},
        {"w 0", {16, 1, 0, 0, 0, 240}, true, 0},
        {"x + w 1025", {16, 1, 705, 0, 320, 240}, true, 0},
        {"x + w 1024", {16, 1, 704, 0, 320, 240}, true, 1},
        {"y + h 513", {16, 1, 0, 273, 320, 240}, true, 0},
        {"size 15", {15, 1, 0, 0, 320, 240}, true, 0},
        {"no callback", {16, 1, 0, 0, 320, 240}, false, 0},
    };
    // Expected running totals. Every row must raise exactly one of them by one, so a call counted
    // twice or in the wrong place fails at its own row.
    uint64_t refused = 0, pairs = 0;
    for (const auto &c : cases) {
        const int r = psx_mod_render_stereo(&cpu, &c.req, c.callback ? eye_ok : nullptr, nullptr);
        EXPECT_EQ(r, c.result) << c.what;
        const RenderStereoStats s = stereo();
        if (c.result) {
            pairs++;
            // The "period 8" row follows two refusals, so this also shows that a good pair clears
            // the reason an earlier one left.
            EXPECT_EQ(s.last_failure, nullptr) << c.what;
        } else {
            refused++;
            // An assert rather than an expect, because building a std::string from a null pointer
            // on the next line would be undefined.
            ASSERT_NE(s.last_failure, nullptr) << c.what;
            EXPECT_EQ(std::string(s.last_failure), "arguments") << c.what;
        }
        EXPECT_EQ(s.refused, refused) << c.what;
        EXPECT_EQ(s.pairs, pairs) << c.what;
    }
    // Refused requests are attempts too: the ten rows split into three pairs and seven refusals.
    EXPECT_EQ(stereo().attempts, sizeof cases / sizeof cases[0]);
    EXPECT_EQ(psx_mod_render_local_pair(&cpu, &cases[1].req, eye_ok, nullptr), 0) << "local pairs check too";

    const RenderStereoStats before = stereo();
    int inner = 0;
    const RenderPairRequest req{16, 1, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &req, eye_reenters, &inner), 1);
    EXPECT_EQ(inner, 200) << "both eyes' inner pairs returned 0";
    const RenderStereoStats after = stereo();
    EXPECT_EQ(after.attempts, before.attempts + 1) << "the inner pairs counted nothing";
    EXPECT_EQ(after.refused, before.refused);
    EXPECT_EQ(after.pairs, before.pairs + 1);
    EXPECT_EQ(psx_mod_render_stereo_status(), 0) << "no pair runs any more";
}

TEST_F(RenderMod, TheBudgetComesFromTheFramePeriodOrTheModsBudget) {
    // At the console's 33.8688 MHz CPU clock this is 1/60 s, or 16.667 ms. The expected budget is
    // four fifths of the frame period: 13.333 ms for period 1, and 26.667 ms for period 2.
    g_psx_vblank_cycles = 564480;
    const RenderPairRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &req, eye_ok, nullptr), 1);
    RenderStereoStats s = stereo();
    EXPECT_NEAR(s.budget_ms, 13.333, 0.001);
    EXPECT_EQ(s.budget_source, 0u);
    EXPECT_EQ(s.budget_resets, 0u);
    // Only the period changes, and that already counts as a new geometry.
    const RenderPairRequest two{16, 2, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &two, eye_ok, nullptr), 1);
    s = stereo();
    EXPECT_NEAR(s.budget_ms, 26.667, 0.001);
    EXPECT_EQ(s.budget_resets, 1u) << "a new geometry resets the budget state";
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(7.5), 7.5);
    // An out-of-range budget is answered with 0.0 instead of the value passed, so 7.5 is set once
    // more before the next pair relies on it.
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(1000), 0.0);
    psx_mod_stereo_set_budget_ms(7.5);
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &two, eye_ok, nullptr), 1);
    s = stereo();
    EXPECT_EQ(s.budget_ms, 7.5);
    EXPECT_EQ(s.budget_source, 1u);
    psx_mod_stereo_reset_budget();
    // The count goes from 1 to 2 through the explicit reset alone: neither setting a budget nor
    // repeating the same request added to it.
    EXPECT_EQ(stereo().budget_resets, 2u);
}

// The environment budget is read once until the environment switches are
// reset (ScopedEnv resets them on both ends).
TEST_F(RenderMod, TheEnvironmentBudgetComesFirst) {
    {
        const qvtest::ScopedEnv budget("PSX_STEREO_SHED_BUDGET_MS", "5.5");
        // The mod's budget is set as well, so that the environment's 5.5 has something to win
        // over.
        psx_mod_stereo_set_budget_ms(7.5);
        const RenderPairRequest req{16, 1, 0, 0, 320, 240};
        ASSERT_EQ(psx_mod_render_stereo(&cpu, &req, eye_ok, nullptr), 1);
    }
    // The switch is already gone here, but the stats still hold the budget and source recorded by
    // the last pair.
    const RenderStereoStats s = stereo();
    EXPECT_EQ(s.budget_ms, 5.5);
    EXPECT_EQ(s.budget_source, 2u);
}

TEST_F(RenderMod, EightShedsThenAProbePair) {
    // SetUp turned shedding off for every case, so this one has to turn it back on.
    render_pass_shed_policy()->enabled = 1;
    psx_mod_stereo_set_budget_ms(0.000001); // any real pair takes longer
    const RenderPairRequest req{16, 1, 0, 0, 320, 240};
    testing::internal::CaptureStderr();
    std::vector<int> got;
    for (int i = 0; i < 10; i++) got.push_back(psx_mod_render_stereo(&cpu, &req, eye_ok, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    // The first pair runs because no cost is known yet, and it overruns the budget. The next eight
    // calls are skipped, then the tenth runs as a probe although the budget hasn't changed. Ten
    // calls are thus two pairs and eight sheds.
    EXPECT_EQ(got, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    const RenderStereoStats s = stereo();
    EXPECT_EQ(s.shed, 8u);
    EXPECT_EQ(s.stale_frames, 8u);
    EXPECT_EQ(s.shed_streak_max, 8u);
    EXPECT_EQ(s.pairs, 2u);
    // The line is printed once a pair runs again and ends the streak. It says 0 ms because the
    // fixture's clock stands still.
    EXPECT_NE(err.find("quorvalen: stereo shed streak ended after 8 skipped, 0 ms"), std::string::npos) << err;
    // Local pairs are never shed.
    EXPECT_EQ(psx_mod_render_local_pair(&cpu, &req, eye_ok, nullptr), 1);
    EXPECT_EQ(stereo().shed, 8u);
}

int capture_cb(CPUState *, void *user, uint32_t) { return ++*static_cast<int *>(user), 1; }

TEST_F(RenderMod, ThePairCaptureNeedsRoomForBothPictures) {
    // A picture of 4 by 2 pixels takes 32 bytes as RGBA, so both need 64, and the 63 offered first
    // is a single byte short.
    const RenderPassRequest req{16, 0, 0, 0, 4, 2};
    std::vector<uint8_t> out(64, 0);
    // One counter for each picture, so the case sees that the callback ran once with each user
    // pointer and not twice with the same one.
    int a = 0, b = 0;
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &req, capture_cb, &a, &b, out.data(), 63), 0);
    EXPECT_EQ(a + b, 0) << "refused before anything ran";
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0)) << "nothing written";
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &req, capture_cb, &a, &b, out.data(), 64), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    // A single readback delivers both pictures.
    EXPECT_EQ(s_readbacks, 1);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0x7E));
}

RenderViewRequest valid_view() {
    RenderViewRequest v{};
    v.size = 176;
    // 4096 is 1.0 in the GTE's fixed-point matrices, so this is the identity, the same rotation
    // that rotation_f gives in floating point below.
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 4096;
    v.translation[2] = 1000;
    v.projection = 1;
    v.focal_x = v.focal_y = 300;
    v.has_float_pose = 1;
    v.rotation_f[0] = v.rotation_f[4] = v.rotation_f[8] = 1.0;
    return v;
}

// Carries the request into the pass and brings back the call's result with the pose on either side
// of it, since the callback can only reach the case through its user pointer.
struct ViewRun {
    RenderViewRequest view;
    int result;
    GteRenderPose before, after;
};

int set_view(CPUState *, void *user, uint32_t) {
    ViewRun *r = static_cast<ViewRun *>(user);
    gte_render_pose_get(&r->before);
    r->result = psx_mod_render_view(&r->view);
    gte_render_pose_get(&r->after);
    // The pass succeeds even when the view is refused; the refusal travels back in r->result, so
    // the case can tell the two apart.
    return 1;
}

TEST_F(RenderMod, ViewRequestsAreValidatedAndOnlyTakenInsideAPass) {
    // Some limits hold only while their field is in use: a focal length of 0 passes once
    // projection is 0, and 1.002 in the float matrix passes once has_float_pose is 0. The integer
    // limits include their ends, as -4096 passes and 4097 doesn't.
    const struct {
        const char *what;
        void (*change)(RenderViewRequest &);
        int result;
    } cases[] = {
        {"valid", [](RenderViewRequest &) {}, 1},
        {"size 175", [](RenderViewRequest &v) { v.size = 175; }, 0},
        {"rotation 4097", [](RenderViewRequest &v) { v.rotation[3] = 4097; }, 0},
        {"rotation -4096", [](RenderViewRequest &v) { v.rotation[3] = -4096; }, 1},
        {"translation 65537", [](RenderViewRequest &v) { v.translation[0] = 65537; }, 0},
        {"focal 0", [](RenderViewRequest &v) { v.focal_x = 0; }, 0},
        {"focal 0 unprojected", [](RenderViewRequest &v) { v.focal_x = 0, v.projection = 0; }, 1},
        {"scale 65536", [](RenderViewRequest &v) { v.projection_scale = 65536; }, 0},
        {"NaN", [](RenderViewRequest &v) { v.rotation_f[2] = NAN; }, 0},
        {"1.002", [](RenderViewRequest &v) { v.rotation_f[2] = 1.002; }, 0},
        {"1.001", [](RenderViewRequest &v) { v.rotation_f[2] = 1.001; }, 1},
        {"1.002 unused", [](RenderViewRequest &v) { v.rotation_f[2] = 1.002, v.has_float_pose = 0; }, 1},
    };
    const RenderPassRequest req{16, 0, 0, 0, 320, 240};
    for (const auto &c : cases) {
        // The result starts at -1, which no row expects, so a callback that never ran can't pass
        // for a refusal.
        ViewRun r{valid_view(), -1, {}, {}};
        c.change(r.view);
        EXPECT_EQ(psx_mod_render_view(&r.view), 0) << c.what << " outside a pass";
        ASSERT_EQ(render_transaction(&cpu, &req, set_view, &r, RENDER_PASS_KIND_EYE_LEFT), 1u) << c.what;
        EXPECT_EQ(r.result, c.result) << c.what;
        if (c.result)
            EXPECT_EQ(std::memcmp(&r.after, &r.view, sizeof r.view), 0) << c.what << ": the pose installed";
        else
            EXPECT_EQ(std::memcmp(&r.after, &r.before, sizeof r.before), 0) << c.what << ": the pose unchanged";
    }
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0) << "outside a pass";
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, 0x80010000u, 0x80010004u), 0) << "outside a pass";
}

TEST_F(RenderMod, PlansCountOnlyWhatTheyMade) {
    int32_t alphas[16];
    RenderPassStats s{};
    // Each of the four calls spoils one argument and leaves the others good: the first number, the
    // second, the array, and the room in it.
    EXPECT_EQ(psx_mod_render_pass_plan(9, 1, alphas, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(2, 9, alphas, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, nullptr, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, alphas, 0), 0u);
    render_pass_get_stats(&s);
    EXPECT_EQ(s.plans + s.planned + s.wanted + s.refused, 0u) << "refusals count nothing";
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, alphas, 16), 3u);
    EXPECT_EQ(alphas[2], 49152);
    // The fake still reports 3 wanted but makes none, which is the case counted as refused.
    s_plan_phases = 0;
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, alphas, 16), 0u);
    // The frame request at the end expects three passes, and later cases use the same static.
    s_plan_phases = 3;
    render_pass_get_stats(&s);
    EXPECT_EQ(s.plans, 1u);
    EXPECT_EQ(s.planned, 3u);
    // Both accepted plans wanted 3, so 6 in all, while plans and planned count only the one that
    // made phases.
    EXPECT_EQ(s.wanted, 6u);
    EXPECT_EQ(s.refused, 1u) << "a plan that wanted passes and made none";
    const RenderPassFrameRequest frame{20, 2, 1, 0, 0, 320, 240};
    // One pass for each of the three phases. s_readbacks is merely an int for the callback to
    // raise, and its value isn't checked.
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, capture_cb, &s_readbacks), 3u);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, nullptr, capture_cb, &s_readbacks), 0u);
}

} // namespace
