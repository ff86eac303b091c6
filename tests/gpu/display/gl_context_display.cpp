// An OpenGL window with the core 3.3 attributes under Xvfb (Mesa's
// llvmpipe): the context is core, at least 3.3, and its entry points are
// found through the seam.
#include <cstring>

#include "display_fixture.h"

namespace {

using GlContextDisplay = DisplayTest;

constexpr unsigned kGlVersion = 0x1F02, kGlMajor = 0x821B, kGlMinor = 0x821C, kGlProfileMask = 0x9126;
constexpr int kCoreProfileBit = 0x1;

TEST_F(GlContextDisplay, TheSessionWindowCarriesACoreContextOfAtLeastThreeThree) {
    PsxWindowRequest req{};
    req.title = "gl";
    req.aspect_num = 4;
    req.aspect_den = 3;
    req.renderer = 1;
    req.hidden = 1;
    char err[256];
    QvSdlWindow *w = psx_window_create(&req, err, sizeof err);
    ASSERT_NE(w, nullptr) << err;
    EXPECT_TRUE(qv_sdl_get_window_flags(w) & QV_SDL_WINDOW_OPENGL);
    QvSdlGlContext *ctx = qv_sdl_gl_create_context(w);
    ASSERT_NE(ctx, nullptr) << qv_sdl_get_error();
    EXPECT_EQ(qv_sdl_gl_get_current_context(), ctx);
    int profile = 0, major = 0, stencil = 0;
    ASSERT_TRUE(qv_sdl_gl_get_attribute(QV_SDL_GL_CONTEXT_PROFILE_MASK, &profile));
    ASSERT_TRUE(qv_sdl_gl_get_attribute(QV_SDL_GL_CONTEXT_MAJOR_VERSION, &major));
    ASSERT_TRUE(qv_sdl_gl_get_attribute(QV_SDL_GL_STENCIL_SIZE, &stencil));
    EXPECT_EQ(profile, QV_SDL_GL_CONTEXT_PROFILE_CORE);
    EXPECT_EQ(stencil, 8);

    using GetString = const unsigned char *(*)(unsigned);
    using GetIntegerv = void (*)(unsigned, int *);
    auto get_string = reinterpret_cast<GetString>(qv_sdl_gl_get_proc_address("glGetString"));
    auto get_integer = reinterpret_cast<GetIntegerv>(qv_sdl_gl_get_proc_address("glGetIntegerv"));
    ASSERT_NE(get_string, nullptr);
    ASSERT_NE(get_integer, nullptr);
    int gl_major = 0, gl_minor = 0, mask = 0;
    get_integer(kGlMajor, &gl_major);
    get_integer(kGlMinor, &gl_minor);
    get_integer(kGlProfileMask, &mask);
    EXPECT_GE(gl_major * 10 + gl_minor, 33) << get_string(kGlVersion);
    EXPECT_TRUE(mask & kCoreProfileBit);
    EXPECT_EQ(qv_sdl_gl_get_proc_address(nullptr), nullptr);
    EXPECT_FALSE(qv_sdl_gl_extension_supported("GL_QV_no_such_extension"));
    // Xvfb's GLX offers no swap control: a swap interval is refused, and
    // the seam says so rather than pretending.
    EXPECT_FALSE(qv_sdl_gl_set_swap_interval(1));
    int interval = -2;
    ASSERT_TRUE(qv_sdl_gl_get_swap_interval(&interval));
    EXPECT_NE(interval, 1);
    EXPECT_TRUE(qv_sdl_gl_make_current(w, nullptr));
    EXPECT_TRUE(qv_sdl_gl_destroy_context(ctx));
}

} // namespace
