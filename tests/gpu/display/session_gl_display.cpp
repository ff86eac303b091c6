// Whole sessions under Xvfb with the OpenGL renderer: a guest program
// draws a known picture and the session's own window shows it, through
// OpenGL or, when no OpenGL context can be made, through the software
// present it falls back to; Vulkan asks for OpenGL; a headless OpenGL run
// has its hidden context. Each case is a process of its own.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cases_picture.h"
#include "diag/fntrace.h"
#include "gl/gl_backend.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "guest_session.h"
#include "host/present_cadence.h"
#include "host/session.h"
#include "host/session_window.h"
#include "platform/sdl_seam.h"
#include "present/present_shot.h"
#include "present/present_thread.h"
#include "present/temporal_blend_gl.h"
#include "video/host_look.h"

using namespace QuorvalenV4;

namespace {

QvGuestSession s_session;
int s_shot_ticket;
int s_shot_vblank; // the VBlank the screenshot is asked for at; 0: before the run
// What the VBlanks of the run saw.
int s_vblanks, s_gl_active_seen, s_backend_seen;

void ask_for_shot() { s_shot_ticket = present_shot_request((s_session.dir / "window.png").string().c_str()); }

void watched_vblank() {
    s_vblanks++;
    if (s_shot_vblank && s_vblanks == s_shot_vblank) ask_for_shot();
    s_gl_active_seen = present_cadence().gl_active;
    s_backend_seen = gr_backend();
    session_window_vblank();
}

void headless_vblank() {
    s_vblanks++;
    s_gl_active_seen = present_cadence().gl_active;
    s_backend_seen = gr_backend();
    session_headless_vblank();
}

// Asked for before the program runs, the screenshot is written by the
// first present after the picture is drawn.
// A case can ask for the game to count as started, as a restored state
// marks it; the session clears the mark when it starts, so it is set here.
bool s_mark_started;
void before_run() {
    if (!s_shot_vblank) ask_for_shot();
    if (s_mark_started) fntrace_restore_game_started(1);
}

const char *s_hidden_entry;
void *hide_entry(const char *name, void *found) {
    return s_hidden_entry && std::strcmp(name, s_hidden_entry) == 0 ? nullptr : found;
}

struct SessionCase {
    const char *name;
    int renderer;
    bool headless_opengl;
    const char *hidden_entry; // a GL entry point the driver seems to lack
    bool opengl;              // OpenGL is the active backend
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    // What the configuration or a mod asked for before the session, and
    // what the run must show of it afterwards.
    void (*prepare)(SessionPlan &plan) = nullptr;
    void (*verify)(const std::string &out) = nullptr;
};
void PrintTo(const SessionCase &c, std::ostream *os) { *os << c.name; }

class SessionGlDisplay : public testing::TestWithParam<SessionCase> {
  protected:
    void SetUp() override {
        s_session = QvGuestSession{};
        s_session.program = "gl_picture";
        s_session.windowed_vblank = watched_vblank;
        s_session.headless_vblank = headless_vblank;
        s_session.before_run = before_run;
        std::string err;
        ASSERT_TRUE(qv_guest_session_open(&s_session, "session_gl", &err)) << err;
        s_shot_ticket = s_shot_vblank = 0;
        s_vblanks = s_gl_active_seen = 0;
        s_backend_seen = -1;
        s_mark_started = false;
    }
    void TearDown() override {
        qv_sdl_gl_set_proc_filter(nullptr);
        qv_guest_session_close(&s_session);
    }
};

// The window as the screenshot of a present wrote it.
std::vector<uint8_t> window_picture(int *w, int *h) {
    unsigned char *px = stbi_load((s_session.dir / "window.png").string().c_str(), w, h, nullptr, 3);
    if (!px) return {};
    std::vector<uint8_t> out(px, px + (size_t)*w * *h * 3);
    stbi_image_free(px);
    return out;
}

TEST_P(SessionGlDisplay, TheSessionShowsTheGuestPictureThroughItsBackend) {
    const SessionCase &c = GetParam();
    s_hidden_entry = c.hidden_entry;
    if (c.hidden_entry) qv_sdl_gl_set_proc_filter(hide_entry);
    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen session test", c.renderer);
    plan.headless = plan.headless_opengl = c.headless_opengl;
    if (c.prepare) c.prepare(plan);
    testing::internal::CaptureStdout();
    const int code = qv_guest_session_run(&s_session, plan);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(s_session.run.finished) << s_session.run.error << "\n" << out;
    EXPECT_EQ(qv_guest_results()->values[0], QV_PIC_FRAMES);
    for (const std::string &l : c.lines) EXPECT_NE(out.find(l + "\n"), std::string::npos) << l << "\n" << out;
    for (const std::string &l : c.absent) EXPECT_EQ(out.find(l), std::string::npos) << l << "\n" << out;
    EXPECT_GE(s_vblanks, (int)QV_PIC_FRAMES);
    EXPECT_EQ(s_gl_active_seen, c.opengl ? 1 : 0);
    EXPECT_EQ(s_backend_seen, c.opengl ? kRendererOpenGL : kRendererSoftware);
    EXPECT_EQ(gl_backend_get() != nullptr, c.opengl);
    if (c.verify) c.verify(out);
    // The picture pixel (px, py) as the window shows it, or, with nothing
    // presented in a headless run, as the hidden context drew it.
    std::vector<uint8_t> got;
    int w = 0, h = 0;
    std::function<void(uint32_t, uint32_t, uint8_t *)> pixel;
    if (c.headless_opengl) {
        pixel = [](uint32_t px, uint32_t py, uint8_t *rgb) {
            std::vector<uint32_t> bgra(32 * 32);
            int ow = 0, oh = 0;
            ASSERT_GT(gl_renderer_read_display_hires((int)px, (int)py, 1, 1, bgra.data(), (int)bgra.size(), &ow, &oh),
                      0);
            rgb[0] = (uint8_t)(bgra[0] >> 16), rgb[1] = (uint8_t)(bgra[0] >> 8), rgb[2] = (uint8_t)bgra[0];
        };
    } else {
        ASSERT_EQ(present_shot_result(s_shot_ticket), 1) << "the window was never presented\n" << out;
        got = window_picture(&w, &h);
        ASSERT_FALSE(got.empty());
        // The 320 x 240 picture fills the 640 x 480 window of a 1280 x 1024
        // display: each picture pixel is 2 x 2 window pixels.
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        pixel = [&got](uint32_t px, uint32_t py, uint8_t *rgb) {
            std::memcpy(rgb, &got[((size_t)(2 * py + 1) * 640 + 2 * px + 1) * 3], 3);
        };
    }
    auto check = [&](const char *what, uint32_t px, uint32_t py, const uint32_t want[3]) {
        uint8_t rgb[3] = {};
        pixel(px, py, rgb);
        for (int ch = 0; ch < 3; ch++)
            EXPECT_EQ(rgb[ch] >> 3, want[ch]) << what << " at " << px << "," << py << " channel " << ch;
    };
    const uint32_t background[3] = {qv_pic_channel5(QV_PIC_BACKGROUND, 0), qv_pic_channel5(QV_PIC_BACKGROUND, 1),
                                    qv_pic_channel5(QV_PIC_BACKGROUND, 2)};
    check("background", 160, 4, background);
    check("background", 300, 230, background);
    for (uint32_t n = 0; n < QV_PIC_COUNT; n++) {
        const QvPicRect r = qv_pic_rect(n);
        const uint32_t want[3] = {qv_pic_expected5(r, 0), qv_pic_expected5(r, 1), qv_pic_expected5(r, 2)};
        const std::string what = "rectangle " + std::to_string(n);
        check(what.c_str(), r.x + r.w / 2, r.y + r.h / 2, want);
        // Inside its corners, a pixel in from each edge.
        check(what.c_str(), r.x + 2, r.y + 2, want);
        check(what.c_str(), r.x + r.w - 3, r.y + r.h - 3, want);
    }
}

const std::string kOpenGLLines[] = {"quorvalen: renderer backend requested: opengl",
                                    "quorvalen: renderer = opengl (opengl)"};

// The configuration's render and present threads: the window images go
// through the present thread's slots once the render thread has started
// at the first VBlank, the screenshot's among them.
void with_threads(SessionPlan &plan) {
    plan.video.render_thread = plan.video.present_thread = true;
    s_shot_vblank = (int)QV_PIC_FRAMES / 2;
}
void presented_by_the_present_thread(const std::string &) {
    // The threads run until the session's window closes; stopping the
    // render thread, as the close does, ends the present thread after it
    // has presented what was queued.
    gl_renderer_render_thread_stop();
    uint64_t stats[PT_STAT_N];
    pt_get_stats(stats);
    EXPECT_GT(stats[PT_STAT_PRESENTS], 0u);
    EXPECT_EQ(stats[PT_STAT_PRESENTS], stats[PT_STAT_SUBMITS]) << "the session's end presents what was queued";
}

// A mod's temporal blending at 120 presents a second, chosen before the
// session as mods do when they load, in a game that counts as started (as
// a restored state marks it): widescreen engages, so pictures are not held
// at native 4:3 and blending is not suspended.
void with_blending(SessionPlan &) {
    ASSERT_EQ(psx_mod_set_frame_interpolation(120), 1);
    s_mark_started = true;
}
void blended(const std::string &out) {
    EXPECT_NE(out.find("quorvalen: GL temporal frame blending enabled: 120.0 presents/s from "), std::string::npos)
        << out;
    uint64_t presents = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &presents);
    // Two outputs in each VBlank's interval on a quiet machine; on a loaded
    // one the real clock can leave most intervals behind (an interval wholly
    // in the past presents nothing), so only some are asked for.
    EXPECT_GT(presents, 0u) << "blending presented the picture's VBlanks";
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, SessionGlDisplay,
    testing::Values(
        SessionCase{"OpenGL", kRendererOpenGL, false, nullptr, true,
                    {kOpenGLLines[0], kOpenGLLines[1]},
                    {"presenting through the software renderer"}},
        SessionCase{"VulkanAsksForOpenGL", kRendererVulkan, false, nullptr, true,
                    {"quorvalen: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
                     "OpenGL instead.",
                     kOpenGLLines[0], kOpenGLLines[1]},
                    {}},
        // The driver seems to lack a call the pipeline needs: the context
        // goes and the software present takes the window.
        SessionCase{"ContextFailureFallsBackToSoftware", kRendererOpenGL, false, "glBlitFramebuffer", false,
                    {kOpenGLLines[0],
                     "quorvalen: OpenGL unavailable for the window; presenting through the software renderer"},
                    {kOpenGLLines[1]}},
        SessionCase{"Software", kRendererSoftware, false, nullptr, false,
                    {"quorvalen: renderer backend requested: software"},
                    {"OpenGL context created"}},
        SessionCase{"RenderAndPresentThreads", kRendererOpenGL, false, nullptr, true,
                    {kOpenGLLines[1], "quorvalen: present thread on (3 slots)",
                     "quorvalen: render thread on (OpenGL, 2 frame(s) in flight)"},
                    {"swaps stay on the render thread"}, with_threads, presented_by_the_present_thread},
        SessionCase{"TemporalBlending", kRendererOpenGL, false, nullptr, true,
                    {kOpenGLLines[1]}, {}, with_blending, blended},
        SessionCase{"HeadlessOpenGL", kRendererSoftware, true, nullptr, true,
                    {"quorvalen: renderer backend requested: opengl (hidden context)", kOpenGLLines[1],
                     "quorvalen: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)"},
                    {"headless frontend enabled"}}),
    [](const testing::TestParamInfo<SessionCase> &i) { return std::string(i.param.name); });

} // namespace
