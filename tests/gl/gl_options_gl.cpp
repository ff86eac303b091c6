// The OpenGL backend's options and mask-bit stencils: values are kept in
// their ranges, anisotropy reaches the programs only with the driver's
// extension, and stencil bit 0 is rebuilt from the mask bits once when
// check-mask comes on, in tiles at high scales.
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl_fixture.h"

namespace {

using GlOptions = GlTest;

TEST_F(GlOptions, OptionsAreKeptInTheirRanges) {
    struct Case {
        const char *what;
        void (*set)(int);
        int (*get)(void);
        int value, stored;
    } cases[] = {
        {"anisotropy 0", [](int v) { gl_renderer_set_texture_lod(1, v); }, gl_renderer_anisotropy, 0, 1},
        {"anisotropy 64", [](int v) { gl_renderer_set_texture_lod(1, v); }, gl_renderer_anisotropy, 64, 16},
        {"anisotropy 8", [](int v) { gl_renderer_set_texture_lod(1, v); }, gl_renderer_anisotropy, 8, 8},
        {"lod on", [](int v) { gl_renderer_set_texture_lod(v, 4); }, gl_renderer_texture_lod, 5, 1},
        {"dithering 3", gl_renderer_set_dithering, gl_renderer_dithering, 3, 0},
        {"dithering 2", gl_renderer_set_dithering, gl_renderer_dithering, 2, 2},
        {"dithering -1", gl_renderer_set_dithering, gl_renderer_dithering, -1, 0},
        {"accurate 7", gl_renderer_set_accurate_blending, gl_renderer_accurate_blending, 7, 1},
        {"ablate 4", [](int v) { gl_renderer_set_ws_ablate(v); }, gl_renderer_get_ws_ablate, 4, 0},
        {"ablate 3", [](int v) { gl_renderer_set_ws_ablate(v); }, gl_renderer_get_ws_ablate, 3, 3},
    };
    // Without a context the values are stored; with one they are too.
    for (int with_context = 0; with_context < 2; with_context++) {
        if (with_context) {
            ASSERT_EQ(start(2), 1);
        }
        for (const Case &c : cases) {
            c.set(c.value);
            EXPECT_EQ(c.get(), c.stored) << c.what << (with_context ? " (context)" : "");
        }
    }
}

const char *s_hidden_ext = nullptr;
int hide_extension(const char *name, int supported) {
    return s_hidden_ext && std::strstr(name, "texture_filter_anisotropic") ? 0 : supported;
}

TEST_F(GlOptions, AnisotropyReachesTheProgramsOnlyWithTheExtension) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(G.aniso_ext, 1) << "llvmpipe filters anisotropically";
    gl_renderer_shutdown();
    s_hidden_ext = "anisotropic";
    qv_sdl_gl_set_extension_filter(hide_extension);
    ASSERT_EQ(start(1), 1);
    qv_sdl_gl_set_extension_filter(nullptr);
    EXPECT_EQ(G.aniso_ext, 0);
    gl_renderer_set_texture_lod(1, 8);
    EXPECT_EQ(gl_renderer_anisotropy(), 8);
}

TEST_F(GlOptions, CheckMaskTurnedOnRebuildsAStaleStencilOnce) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    G.stencil_valid = 0;
    GL_BACKEND.set_mask_bits(0, 0);
    EXPECT_EQ(G.stencil_rebuilds, 0u) << "turning check-mask off never rebuilds";
    GL_BACKEND.set_mask_bits(1, 0);
    EXPECT_EQ(G.stencil_rebuilds, 0u) << "set-mask alone does not";
    GL_BACKEND.set_mask_bits(0, 1);
    EXPECT_EQ(G.stencil_rebuilds, 1u);
    EXPECT_EQ(G.stencil_valid, 1);
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.set_mask_bits(0, 0);
    GL_BACKEND.set_mask_bits(0, 1);
    EXPECT_EQ(G.stencil_rebuilds, 1u);
}

TEST_F(GlOptions, AFullyStaleFourTimesSurfaceIsRebuiltInTwoTiles) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(4), 1);
    G.stencil_valid = 0;
    G.stencil_stale = glr::VramDirtyRect{0, 0, 1023, 511, 1};
    const uint64_t tiles = G.stencil_tiles;
    GL_BACKEND.set_mask_bits(0, 1);
    EXPECT_EQ(G.stencil_tiles - tiles, 2u);
    EXPECT_EQ(G.stencil_stale.valid, 0);
}

class GlStencil : public GlTest, public testing::WithParamInterface<int> {};

// A stencil that lost the mask bits is rebuilt from the alpha: a copy
// under check-mask then leaves every masked pixel alone, as the software
// copy does.
TEST_P(GlStencil, TheRebuiltStencilGuardsMaskedPixels) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(GetParam()), 1);
    std::vector<uint16_t> words = random_words(kW * kH, 77);
    GL_BACKEND.vram_transfer_in(0, 0, kW, kH, words.data());
    gl_renderer_flush_cpu_uploads();
    // Lose stencil bit 0 behind the backend's back.
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
    glr::p_glDisable(GL_SCISSOR_TEST);
    glr::p_glStencilMask(255);
    glr::p_glClearStencil(0);
    glr::p_glClear(GL_STENCIL_BUFFER_BIT);
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    G.stencil_valid = 0;
    G.stencil_stale = glr::VramDirtyRect{0, 0, 1023, 511, 1};
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.copy_rect(0, 0, 400, 200, 256, 128);
    gl_renderer_sync_cpu();
    // The software copy on the same words.
    std::vector<uint16_t> ref = words;
    sw_rebind_vram(ref.data());
    sw_copy_rect(0, 0, 400, 200, 256, 128);
    sw_rebind_vram(vram.data());
    size_t bad = 0;
    for (size_t i = 0; i < ref.size(); i++) bad += vram[i] != ref[i];
    EXPECT_EQ(bad, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlStencil, testing::Values(1, 2));

} // namespace
