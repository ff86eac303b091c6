// The built-in menu provider drawing on a real OpenGL context: the menu
// shows in the theme's panel colour, and every piece of GL state a present
// relies on is as it was before the draw, so a frame after the menu closes
// is the frame a session without a menu shows.
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "gl/gl_internal.h"
#include "gl_fixture.h"
#include "host/host_hooks.h"
#include "menu/psx_menu_provider.h"
#include "savestate/host_menus.h"

using namespace glr;

namespace {

int two_discs() { return 2; }
int one_mounted() { return 1; }
int no_pause(int) { return 1; }

PsxMenuHost fake_host() {
    PsxMenuHost h{};
    h.version = 1;
    h.set_paused = no_pause;
    h.disc_count = two_discs;
    h.disc_mounted = one_mounted;
    h.default_selection = 1;
    return h;
}

// What a present leaves bound and enabled, read back from the driver.
struct GlState {
    std::array<GLint, 4> viewport, scissor;
    std::array<GLint, 6> ints;
    std::array<GLint, 4> blend;
    std::array<GLboolean, 5> enabled;
    bool operator==(const GlState &) const = default;
};
GlState read_state() {
    GlState s{};
    p_glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    p_glGetIntegerv(GL_SCISSOR_BOX, s.scissor.data());
    const GLenum ints[] = {GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING,
                           GL_ACTIVE_TEXTURE,  GL_TEXTURE_BINDING_2D,  GL_DRAW_FRAMEBUFFER_BINDING};
    for (size_t i = 0; i < s.ints.size(); i++) p_glGetIntegerv(ints[i], &s.ints[i]);
    const GLenum blend[] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_EQUATION_RGB, GL_BLEND_SRC_ALPHA};
    for (size_t i = 0; i < s.blend.size(); i++) p_glGetIntegerv(blend[i], &s.blend[i]);
    const GLenum caps[] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
    for (size_t i = 0; i < s.enabled.size(); i++) s.enabled[i] = p_glIsEnabled(caps[i]);
    return s;
}

class MenuProviderGl : public GlTest {};

TEST_F(MenuProviderGl, TheMenuDrawsInThePanelColourAndLeavesThePresentsStateAlone) {
    ASSERT_EQ(start(1), 1);
    const PsxMenuProvider *p = recomp_ui_psx_menu_provider();
    const PsxMenuHost host = fake_host();
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &host), 1);
    int W = 0, H = 0;
    ASSERT_TRUE(qv_sdl_get_window_size_in_pixels(window, &W, &H));
    ASSERT_GE(W, 320);
    ASSERT_GE(H, 240);
    // The state of a present in the middle of its work.
    GLuint vao = 0, tex = 0, buf = 0;
    p_glGenVertexArrays(1, &vao);
    p_glGenTextures(1, &tex);
    p_glGenBuffers(1, &buf);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE2);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glBindVertexArray(vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, buf);
    p_glViewport(7, 9, 100, 50);
    p_glScissor(1, 2, 30, 40);
    p_glEnable(GL_STENCIL_TEST);
    p_glDisable(GL_BLEND);
    p_glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    const GlState before = read_state();
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        p_glDisable(GL_SCISSOR_TEST);
        p_glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
        p->set_open(p->user, open ? 1 : 0);
        p->draw(p->user, W, H);
        EXPECT_TRUE(read_state() == before) << "program, VAO, textures, blend, scissor and viewport";
        std::vector<uint8_t> px(size_t(W) * H * 4);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        size_t panel = 0, red = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            panel += std::abs(px[i] - 18) <= 3 && std::abs(px[i + 1] - 24) <= 3 && std::abs(px[i + 2] - 38) <= 3;
            red += px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 0;
        }
        if (open) {
            EXPECT_GT(panel, px.size() / 4 / 10) << "the panels";
            EXPECT_EQ(red, 0u) << "the backdrop dims the whole picture";
        } else {
            EXPECT_EQ(red, px.size() / 4) << "closed, nothing is drawn";
        }
    }
    // A status set as the menu opens again lasts its frames: the time the
    // menu was shut is not counted as one long frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->set_open(p->user, 1);
    {
        std::lock_guard<std::mutex> hold(rui_psx::lock());
        recomp_runtime_ui_set_status(rui_psx::model(), "Applies after the match");
    }
    p->draw(p->user, W, H);
    uint32_t frames = 0;
    {
        std::lock_guard<std::mutex> hold(rui_psx::lock());
        recomp_runtime_ui_status(rui_psx::model(), &frames);
    }
    EXPECT_GE(frames, 178u);
    p->detach(p->user);
    EXPECT_TRUE(read_state() == before) << "releasing the menu's GL objects";
    p_glBindVertexArray(0);
    p_glDeleteVertexArrays(1, &vao);
    p_glDeleteTextures(1, &tex);
    p_glDeleteBuffers(1, &buf);
}

} // namespace
