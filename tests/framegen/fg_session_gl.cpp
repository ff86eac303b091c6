// Frame generation in a whole session under Xvfb: the video settings ask
// for the render thread and Smooth motion, the session's first VBlank
// starts the render thread and switches frame generation on with the
// chosen method, and a 30 fps guest program (a square moving across a
// double-buffered display, flipped every second VBlank) gets generated
// frames between its real ones at the window's 60 Hz, through the present
// thread too when that is on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cases_fg_motion.h"
#include "cases_fg_plane.h"
#include "framegen/fg_settings.h"
#include "gl/gl_present.h"
#include "gl/gl_renderer_triangle.h"
#include "guest_session.h"
#include "host/session.h"
#include "host/session_window.h"
#include "present/present_thread.h"

using namespace QuorvalenV4;

namespace {

QvGuestSession s_session;
// What the VBlanks of the run saw: frame generation's switch and method
// and its counters while the render thread ran.
int s_fg_on, s_method, s_rt_seen;
uint64_t s_generated, s_real;
char s_stats[8192];
// The most source triangles, fitted lists and reprojected frames seen.
int64_t s_sources, s_fitted, s_reprojected;

void watched_vblank() {
    session_window_vblank();
    s_fg_on = std::max(s_fg_on, gl_renderer_frame_generation());
    s_method = gl_renderer_frame_generation_method();
    s_rt_seen |= gl_renderer_render_thread_active();
    gl_renderer_frame_gen_counts(&s_generated, &s_real);
    gl_renderer_frame_gen_json(s_stats, sizeof s_stats);
    const nlohmann::json j = nlohmann::json::parse(std::string("{") + s_stats + "}");
    s_sources = std::max(s_sources, j["src_triangles"].get<int64_t>());
    s_fitted = std::max(s_fitted, j["verdict_ok"].get<int64_t>());
    s_reprojected = std::max(s_reprojected, j["reprojected"].get<int64_t>());
}

struct FgSessionCase {
    const char *name;
    int method; // 0 redraw, 1 reprojection
    bool present_thread;
    // The 3D program under geometry correction: its triangles bring their
    // camera-space sources and the lists are fitted; else the 2D one.
    bool camera;
};
void PrintTo(const FgSessionCase &c, std::ostream *os) { *os << c.name; }

class FgSession : public testing::TestWithParam<FgSessionCase> {
  protected:
    void SetUp() override {
        const FgSessionCase &c = GetParam();
        s_session = QvGuestSession{};
        s_session.program = c.camera ? "fg_plane" : "fg_motion";
        s_session.frames = 4 * QV_FGM_FRAMES * QV_FGM_VBLANKS_PER_FRAME;
        if (c.camera) setenv("PSX_GEOMETRY_CORRECTION", "1", 1);
        s_session.windowed_vblank = watched_vblank;
        std::string err;
        ASSERT_TRUE(qv_guest_session_open(&s_session, "fg_session", &err)) << err;
        // Xvfb reports no refresh rate; the display is said to run at 60 Hz.
        setenv("PSX_HOST_REFRESH_HZ", "60", 1);
        s_fg_on = s_method = s_rt_seen = 0;
        s_generated = s_real = 0;
        s_sources = s_fitted = s_reprojected = 0;
    }
    void TearDown() override {
        unsetenv("PSX_HOST_REFRESH_HZ");
        unsetenv("PSX_GEOMETRY_CORRECTION");
        qv_guest_session_close(&s_session);
    }
};

TEST_P(FgSession, SmoothMotionFromTheSettingsGeneratesFramesBetweenTheRealOnes) {
    const FgSessionCase &c = GetParam();
    const int method = c.method;
    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen frame generation test", kRendererOpenGL);
    plan.video.render_thread = true;
    plan.video.frame_generation = true;
    plan.video.frame_generation_method = method;
    plan.video.present_thread = c.present_thread;
    testing::internal::CaptureStdout();
    const int code = qv_guest_session_run(&s_session, plan);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(s_session.run.finished) << s_session.run.error << "\n" << out;
    EXPECT_EQ(qv_guest_results()->values[0], c.camera ? QV_FGP_FRAMES : QV_FGM_FRAMES);
    for (const char *line : {"quorvalen: render thread on (OpenGL, 2 frame(s) in flight)\n",
                             "quorvalen: Smooth motion (frame generation) on (render thread, from surplus only)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(s_rt_seen, 1);
    EXPECT_EQ(s_fg_on, 1);
    EXPECT_EQ(s_method, method);
    // Each planned real frame is followed by one generated frame at most:
    // 30 fps at 60 Hz leaves one slot.
    EXPECT_GT(s_generated, 0u) << s_stats << "\n" << out;
    EXPECT_GT(s_real, 0u);
    EXPECT_LE(s_generated, s_real + 1) << out;
    if (c.camera) {
        EXPECT_GT(s_sources, 0) << s_stats;
        EXPECT_EQ(s_fitted, 1) << s_stats;
        // Reprojection warps the kept pictures rather than falling back.
        if (method == 1) {
            EXPECT_GT(s_reprojected, 0) << s_stats;
        }
    }
    if (c.present_thread) {
        EXPECT_NE(out.find("quorvalen: present thread on (3 slots)\n"), std::string::npos) << out;
        uint64_t stats[PT_STAT_N];
        pt_get_stats(stats);
        EXPECT_GE(stats[PT_STAT_PRESENTS], s_generated + s_real) << "generated and kept frames went through it";
    }
}

// The present thread, when on, takes every swap: the generated frames' and
// the kept real frames' too.
INSTANTIATE_TEST_SUITE_P(Methods, FgSession,
                         testing::Values(FgSessionCase{"Redraw", 0, false, false},
                                         FgSessionCase{"Reprojection", 1, false, false},
                                         FgSessionCase{"RedrawThroughThePresentThread", 0, true, false},
                                         FgSessionCase{"RedrawOfAPanned3DPlane", 0, false, true},
                                         FgSessionCase{"ReprojectionOfAPanned3DPlane", 1, false, true}),
                         [](const testing::TestParamInfo<FgSessionCase> &i) { return std::string(i.param.name); });

} // namespace
