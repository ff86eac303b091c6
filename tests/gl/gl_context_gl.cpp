// Initialisation of the OpenGL backend: the scale it ends at and why, the
// high-resolution window decision, the fall-back to software when the
// driver lacks a required entry point, and the retry one scale lower when
// the surface cannot be allocated.
#include <GL/glcorearb.h>

#include <cstring>

#include "gl/gl_options.h"
#include "gl_fixture.h"

namespace {

using GlContext = GlTest;

class GlContextAtScale : public GlTest, public testing::WithParamInterface<int> {};

TEST_P(GlContextAtScale, TheSurfaceStandsAtTheRequestedScale) {
    const int S = GetParam();
    ASSERT_EQ(start(S), 1);
    ASSERT_EQ(gl_backend_get(), &GL_BACKEND);
    const GlScaleInfo info = scale_info();
    EXPECT_EQ(info.requested_scale, S);
    EXPECT_EQ(info.effective_scale, S);
    EXPECT_EQ(info.hr_scale, S);
    EXPECT_EQ(info.fbo_w, 1024 * S);
    EXPECT_EQ(info.fbo_h, 512 * S);
    EXPECT_EQ(info.gl_clamp_reason, 0);
    EXPECT_EQ(info.gl_alloc_retries, 0);
    EXPECT_EQ(info.windowed, 0);
    EXPECT_EQ(GL_BACKEND.scale(), S);
    // The whole VRAM waits for its first upload.
    int32_t dirty = -1, pending[5], pack[5];
    gl_renderer_diag(&dirty, pending, pack);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(pending[0], 1);
    EXPECT_EQ(pending[3], 1023);
    EXPECT_EQ(pending[4], 511);
    EXPECT_EQ(pack[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlContextAtScale, testing::Values(1, 2, 4));

TEST_F(GlContext, TheRequestedScaleIsKeptInOneToThirtyTwo) {
    struct Case {
        int asked, stored;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {7, 7}, {32, 32}, {40, 32}};
    for (const Case &c : cases) {
        GL_BACKEND.set_scale(c.asked);
        EXPECT_EQ(scale_info().requested_scale, c.stored) << c.asked;
    }
}

struct LimitCase {
    const char *max_dim, *window, *budget;
    int effective, hr, windowed, reason;
};

class GlContextLimits : public GlTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(GlContextLimits, LimitsCutTheSurfaceOrMoveTheScaleIntoAWindow) {
    const LimitCase &c = GetParam();
    setenv("PSX_GL_MAX_DIM", c.max_dim, 1);
    if (c.window) setenv("PSX_GL_HIRES_WINDOW", c.window, 1);
    if (c.budget) setenv("PSX_GL_VRAM_BUDGET_MB", c.budget, 1);
    ASSERT_EQ(start(4), 1);
    const GlScaleInfo info = scale_info();
    EXPECT_EQ(info.effective_scale, c.effective);
    EXPECT_EQ(info.hr_scale, c.hr);
    EXPECT_EQ(info.fbo_w, 1024 * c.hr);
    EXPECT_EQ(info.windowed, c.windowed);
    EXPECT_EQ(info.gl_clamp_reason, c.reason);
    EXPECT_EQ(info.gl_max_dim, 2048);
    EXPECT_EQ(info.gl_max_scale, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlContextLimits,
    testing::Values(
        // 2048 holds a 2x surface only, but a 4x window over the picture.
        LimitCase{"2048", nullptr, nullptr, 4, 1, 1, 0},
        // With windows forbidden the surface stops at 2x for the width.
        LimitCase{"2048", "0", nullptr, 2, 2, 0, 1},
        // A budget that is not a number stays at 2048 MiB.
        LimitCase{"2048", "0", "8x", 2, 2, 0, 1}),
    [](const testing::TestParamInfo<LimitCase> &i) {
        return std::string(i.param.window ? "windows_forbidden" : "windows_allowed") +
               (i.param.budget ? "_bad_budget" : "");
    });

TEST_F(GlContext, ABudgetOfFewMebibytesCutsTheSurfaceForMemory) {
    setenv("PSX_GL_VRAM_BUDGET_MB", "40", 1);
    setenv("PSX_GL_HIRES_WINDOW", "0", 1);
    ASSERT_EQ(start(4), 1);
    const GlScaleInfo info = scale_info();
    // 3x needs 36 MiB, 4x 64 MiB.
    EXPECT_EQ(info.effective_scale, 3);
    EXPECT_EQ(info.gl_clamp_reason, 2);
    EXPECT_EQ(info.gl_budget_mib, 40);
}

const char *s_hidden_name = nullptr;
void *hide_one(const char *name, void *found) {
    return s_hidden_name && std::strcmp(name, s_hidden_name) == 0 ? nullptr : found;
}

struct HiddenCase {
    const char *name;
    int ready;
};

class GlContextHidden : public GlTest, public testing::WithParamInterface<HiddenCase> {};

TEST_P(GlContextHidden, ARequiredEntryPointMissingFallsBackToSoftware) {
    s_hidden_name = GetParam().name;
    qv_sdl_gl_set_proc_filter(hide_one);
    testing::internal::CaptureStderr();
    const int ok = start(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, GetParam().ready);
    if (GetParam().ready) {
        EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
        EXPECT_EQ(scale_info().effective_scale, 2);
        EXPECT_EQ(err.find("falling back"), std::string::npos);
    } else {
        EXPECT_EQ(gl_backend_get(), nullptr);
        EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
        GlScaleInfo info{};
        EXPECT_EQ(gl_renderer_scale_info(&info), 0);
        EXPECT_EQ(info.effective_scale, 0);
        EXPECT_NE(err.find("quorvalen: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
                  std::string::npos)
            << err;
        // Without a pipeline the table still keeps the CPU copy.
        GL_BACKEND.fill_rect(0, 0, 16, 16, 0x1234);
        EXPECT_EQ(vram[5 * kW + 5], 0x1234);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GlContextHidden,
                         testing::Values(HiddenCase{"glBlitFramebuffer", 0},
                                         HiddenCase{"glBindFragDataLocationIndexed", 0},
                                         HiddenCase{"glQueryCounter", 1}, HiddenCase{"glFenceSync", 1}),
                         [](const testing::TestParamInfo<HiddenCase> &i) { return std::string(i.param.name); });

// The driver refuses the depth-stencil buffer of a 4096-pixel surface: a
// size it rejects leaves its own error behind.
PFNGLRENDERBUFFERSTORAGEPROC s_real_storage = nullptr;
void refuse_4x(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    s_real_storage(target, format, w >= 4096 ? -1 : w, h);
}
void *refuse_4x_filter(const char *name, void *found) {
    if (std::strcmp(name, "glRenderbufferStorage") != 0) return found;
    s_real_storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(found);
    return reinterpret_cast<void *>(refuse_4x);
}

TEST_F(GlContext, ASurfaceRefusedAtFourTimesIsRetriedAtThree) {
    qv_sdl_gl_set_proc_filter(refuse_4x_filter);
    testing::internal::CaptureStdout();
    ASSERT_EQ(start(4), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvalen: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n"),
              std::string::npos)
        << out;
    const GlScaleInfo info = scale_info();
    EXPECT_EQ(info.effective_scale, 3);
    EXPECT_EQ(info.fbo_w, 3072);
    EXPECT_EQ(info.gl_alloc_retries, 1);
    // The surface works at 3x.
    GL_BACKEND.fill_rect(8, 8, 8, 8, 0x7C1F);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[10 * kW + 10], 0x7C1F);
}

// Each linked program holds driver memory, so the ones a run may never
// use wait for their first use; a readback is one.
TEST_F(GlContext, TheSeldomUsedProgramsAreBuiltOnFirstUse) {
    ASSERT_EQ(start(2), 1);
    const glr::GlContext &g = glr::gl_context();
    for (const GLuint p : {g.tex_prog, g.pack_prog, g.stencil_prog, g.blit_hi_prog, g.interp_prog}) EXPECT_EQ(p, 0u);
    GL_BACKEND.fill_rect(32, 16, 16, 4, 0x03E0);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[17 * kW + 40], 0x03E0);
    EXPECT_NE(g.pack_prog, 0u);
    for (GLuint (*build)() :
         {glr::tex_program, glr::pack_program, glr::stencil_program, glr::blit_hi_program, glr::interp_program}) {
        const GLuint p = build();
        EXPECT_NE(p, 0u);
        EXPECT_EQ(build(), p) << "built again";
    }
}

// Options set before the first textured draw reach the textured program
// when it is built, at the values they have then; its placement is the
// flat program's.
TEST_F(GlContext, ATexturedProgramBuiltLateTakesTheOptionsAlreadySet) {
    ASSERT_EQ(start(2), 1);
    using GetUniformiv = void (*)(GLuint, GLint, GLint *);
    using GetUniformfv = void (*)(GLuint, GLint, GLfloat *);
    const auto get_i = reinterpret_cast<GetUniformiv>(qv_sdl_gl_get_proc_address("glGetUniformiv"));
    const auto get_f = reinterpret_cast<GetUniformfv>(qv_sdl_gl_get_proc_address("glGetUniformfv"));
    ASSERT_TRUE(get_i && get_f);
    gl_renderer_set_dithering(2);
    gl_renderer_set_accurate_blending(1);
    ASSERT_EQ(glr::gl_context().tex_prog, 0u);
    const GLuint tex = glr::tex_program(), geo = glr::gl_context().geo_prog;
    ASSERT_NE(tex, 0u);
    struct Case {
        const char *name;
        int expected;
    } ints[] = {{"u_dither", 2}, {"u_accurate", 1}, {"u_out_scale", 2}};
    for (const Case &c : ints) {
        GLint v = -1;
        get_i(tex, glr::p_glGetUniformLocation(tex, c.name), &v);
        EXPECT_EQ(v, c.expected) << c.name;
    }
    for (const char *name : {"u_shift", "u_xoff", "u_xhalf", "u_xscale", "u_xcenter"}) {
        GLfloat t = -1, f = -2;
        get_f(tex, glr::p_glGetUniformLocation(tex, name), &t);
        get_f(geo, glr::p_glGetUniformLocation(geo, name), &f);
        EXPECT_EQ(t, f) << name;
    }
}

TEST_F(GlContext, ShutdownMakesTheCpuCopyCurrentAndRemovesTheTable) {
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.fill_rect(32, 16, 16, 4, 0x03E0);
    EXPECT_EQ(vram[17 * kW + 40], 0);
    gl_renderer_shutdown();
    EXPECT_EQ(vram[17 * kW + 40], 0x03E0);
    EXPECT_EQ(gl_backend_get(), nullptr);
    gl_renderer_shutdown();
}

} // namespace
