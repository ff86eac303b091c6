// The post-effect stages on Mesa's llvmpipe: where a pass draws (the
// clipped output rectangle, nothing below 8 pixels), what it reads (the
// window, the mask map resampled from the presented surface's stencil,
// its own history, the chain's and the live uniforms), FXAA on a hard
// edge, bloom confined to marked primitives, generated frames that run
// only the composite, and a preset whose pass does not link.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gl/gl_fixture.h"
#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl/gl_postfx.h"
#include "postfx/postfx.h"
#include "postfx/postfx_settings.h"
#include "present/present_shot.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb; // top row first
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

constexpr uint16_t kWhite = 0x7FFF;
// 24 of 31 per channel: 192 on screen, above the bloom threshold.
constexpr uint16_t kBright = 24 | 24 << 5 | 24 << 10;

class PostfxGl : public GlTest {
  protected:
    void TearDown() override {
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_aa(0);
        gl_renderer_set_post_shader("");
        GlTest::TearDown();
    }
    void size_window(int w, int h) {
        qv_sdl_set_window_size(window, w, h);
        qv_sdl_sync_window(window);
        int dw = 0, dh = 0;
        qv_sdl_get_window_size_in_pixels(window, &dw, &dh);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        gl_renderer_present_blank(); // the GL surface takes the size at a swap
    }
    // Starts the backend at scale 1 in a 640 x 480 window, where a
    // 320 x 240 VRAM picture fills the window at twice its size.
    void begin() {
        ASSERT_EQ(start(1), 1);
        size_window(640, 480);
    }
    // The drawable as it is now (nothing swapped).
    Picture drawable() {
        Picture p;
        std::vector<uint8_t> buf(640 * 480 * 3);
        if (gl_renderer_read_drawable_rgb(buf.data(), buf.size(), &p.w, &p.h))
            p.rgb.assign(buf.begin(), buf.begin() + (ptrdiff_t)p.w * p.h * 3);
        return p;
    }
    // What a VRAM present of the 320 x 240 picture at (0, 0) put on the
    // screen, read at its swap; never skipped as unchanged.
    Picture present() {
        gl_renderer_invalidate_present();
        const std::string path = (tmp.path() / "shot.png").string();
        fs::remove(path);
        const int ticket = present_shot_request(path.c_str());
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        Picture p;
        EXPECT_EQ(present_shot_result(ticket), 1);
        unsigned char *px = stbi_load(path.c_str(), &p.w, &p.h, nullptr, 3);
        if (!px) return p;
        p.rgb.assign(px, px + (size_t)p.w * p.h * 3);
        stbi_image_free(px);
        return p;
    }
    // Fills the default framebuffer with one grey level and stops.
    void clear_window(float grey) {
        glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glr::p_glDisable(GL_SCISSOR_TEST);
        glr::p_glViewport(0, 0, 640, 480);
        glr::p_glClearColor(grey, grey, grey, 1.0f);
        glr::p_glClear(GL_COLOR_BUFFER_BIT);
    }
    std::string preset(const std::string &name, const std::string &text,
                       const std::vector<std::pair<std::string, std::string>> &shaders) {
        for (const auto &s : shaders) tmp.write(s.first, std::vector<uint8_t>(s.second.begin(), s.second.end()));
        return tmp.write(name, std::vector<uint8_t>(text.begin(), text.end())).string();
    }
    void use_preset(const std::string &path) {
        testing::internal::CaptureStdout();
        gl_renderer_set_post_shader(path.c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    }
    qvtest::TempDir tmp;
};

// The rectangle (top-left origin) where p differs from the background
// grey; w = 0 when it is nowhere.
struct Box {
    int x, y, w, h;
};
Box painted(const Picture &p, uint8_t background) {
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y)[0] != background || p.at(x, y)[1] != background || p.at(x, y)[2] != background) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return Box{0, 0, 0, 0};
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(PostfxGl, APassDrawsOverTheClippedRectangleAndNothingNarrowerThanEight) {
    glr::GlContext &G = glr::gl_context();
    begin();
    use_preset(preset("paint.pfx", "pfx 1\npass p\nshader paint.glsl\n",
                      {{"paint.glsl", "void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n"}}));
    const struct {
        int x, y, w, h;
        Box want; // window rows counted from the top
    } rows[] = {
        {100, 100, 200, 100, {100, 280, 200, 100}},
        {-10, 0, 100, 50, {0, 430, 90, 50}},   // clipped on the left
        {600, 400, 100, 100, {600, 0, 40, 80}}, // clipped on the right and the top
        {0, 0, 8, 8, {0, 472, 8, 8}},
        {0, 0, 7, 100, {0, 0, 0, 0}},
        {0, 0, 100, 7, {0, 0, 0, 0}},
        {-93, 0, 100, 50, {0, 0, 0, 0}}, // 7 left inside the window
        {634, 0, 100, 50, {0, 0, 0, 0}},
    };
    for (const auto &r : rows) {
        clear_window(0.0f);
        postfx_note_source(G.hr_fbo, G.hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(1, 1, r.x, r.y, r.w, r.h);
        const Box b = painted(drawable(), 0);
        EXPECT_EQ(b.x, r.want.x) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(b.y, r.want.y) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(b.w, r.want.w) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(b.h, r.want.h) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        PostfxGlState st{};
        postfx_gl_state(&st);
        EXPECT_EQ(st.source_valid, 0) << "every call leaves the source used up";
    }
}

TEST_F(PostfxGl, UniformsComeFromTheChainOrTheLiveTableForTheDeclaredCountOnly) {
    begin();
    // u_col is declared with two values: a live uniform overrides those
    // two and never reaches a third.
    use_preset(preset("uni.pfx", "pfx 1\npass p\nshader uni.glsl\nuniform u_col 0.25 0.5\nuniform u_b 0.75\n",
                      {{"uni.glsl", "void main() { o = vec4(u_col, u_b, 1.0); }\n"}}));
    const struct {
        bool live;
        uint8_t r, g, b;
    } rows[] = {{false, 64, 128, 191}, {true, 255, 0, 191}};
    for (const auto &row : rows) {
        if (row.live) psx_host_set_post_uniform("u_col", 1.0f, 0.0f, 1.0f, 1.0f);
        clear_window(0.0f);
        postfx_present(0, 1, 0, 0, 640, 480);
        const Picture p = drawable();
        const uint8_t *c = p.at(320, 240);
        EXPECT_NEAR(c[0], row.r, 1) << row.live;
        EXPECT_NEAR(c[1], row.g, 1) << row.live;
        EXPECT_NEAR(c[2], row.b, 1) << row.live;
    }
    pfx_live_uniforms_clear();
}

// The mask map is 1 where the presented surface's stencil carries 0x02:
// an additive rectangle over the top half of the picture marks it, an
// opaque one over the bottom half does not, so the mask shows the top
// half of the window (output rows from the top are source rows from y0).
TEST_F(PostfxGl, TheMaskMapShowsWhereMarkedPrimitivesWereDrawnTheRightWayUp) {
    glr::GlContext &G = glr::gl_context();
    begin();
    use_preset(preset("mask.pfx", "pfx 1\npass p\nshader mask.glsl\ninput u_m mask\n",
                      {{"mask.glsl", "void main() { o = vec4(texture(u_m, v_uv).r, 0.0, 0.0, 1.0); }\n"}}));
    ASSERT_EQ(pfx_mask_wanted(), 1);
    ASSERT_EQ(G.bcls_on, 1) << "the draw paths mark while the mask is wanted";
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_rect(0, 0, 320, 120, kBright);
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.draw_flat_rect(0, 120, 320, 120, kBright);
    const Picture p = present();
    ASSERT_EQ(p.w, 640);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int want = y < 240 ? 255 : 0;
            if (p.at(x, y)[0] != want && wrong++ < 3) ADD_FAILURE() << x << "," << y << " " << (int)p.at(x, y)[0];
        }
    EXPECT_EQ(wrong, 0);

    // From a surface the backend does not know there is no mask: the stage
    // is skipped, not failed, and the window keeps its picture.
    clear_window(0.5f);
    postfx_note_source(G.scratch_fbo, G.scratch_tex, 1024, 512, 0, 0, 320, 240);
    PostfxGlState st{};
    postfx_gl_state(&st);
    EXPECT_EQ(st.source_valid, 0);
    size_window(320, 240); // a new output size invalidates the kept maps
    clear_window(0.5f);
    const Picture before = drawable();
    postfx_present(1, 1, 0, 0, 320, 240);
    EXPECT_EQ(drawable().rgb, before.rgb);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
}

// A wide picture's 4:3 centre is resampled over its own columns: the
// band (the marked left half of the picture) covers the middle half of
// the output, the unmarked source the rest.
TEST_F(PostfxGl, TheCentreBandIsResampledOverItsOwnColumns) {
    glr::GlContext &G = glr::gl_context();
    begin();
    use_preset(preset("mask.pfx", "pfx 1\npass p\nshader mask.glsl\ninput u_m mask\n",
                      {{"mask.glsl", "void main() { o = vec4(texture(u_m, v_uv).r, 0.0, 0.0, 1.0); }\n"}}));
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_rect(0, 0, 160, 240, kBright);
    GL_BACKEND.set_semi_transparency(0, 0);
    present(); // draws the batches, marking while the mask is wanted
    const struct {
        float x0, x1;
        int c0, c1; // marked output columns
    } rows[] = {{0.25f, 0.75f, 160, 480}, {0.5f, 0.5f, 0, 0}, {0.0f, 1.0f, 0, 640}};
    for (const auto &r : rows) {
        clear_window(0.5f);
        postfx_note_source(G.hr_fbo, G.hr_tex, 1024, 512, 160, 0, 160, 240);
        postfx_note_centre_band(G.hr_fbo, G.hr_tex, 1024, 512, 0, 0, 160, 240, r.x0, r.x1);
        postfx_present(1, 1, 0, 0, 640, 480);
        const Picture p = drawable();
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (p.at(x, y)[0] != (x >= r.c0 && x < r.c1 ? 255 : 0)) ++wrong;
        EXPECT_EQ(wrong, 0) << r.x0 << ".." << r.x1;
    }
}

// A wide present takes its mask from the wide surface, and the 4:3
// centre that the fast path copies from VRAM from the VRAM surface's
// marks: the mask shows the additive rectangles in the centre and in the
// margins alike.
TEST_F(PostfxGl, AWidePresentsMaskFollowsTheMarksInItsCentreAndMargins) {
    begin();
    use_preset(preset("mask.pfx", "pfx 1\npass p\nshader mask.glsl\ninput u_m mask\n",
                      {{"mask.glsl", "void main() { o = vec4(texture(u_m, v_uv).r, 0.0, 0.0, 1.0); }\n"}}));
    const int kWideW = 428, kMargin = 54; // a 320-column frame buffer widened to 16:9
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0);
    GL_BACKEND.wide_clear(0, 0, 240, 0);
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_rect(100, 40, 100, 80, 0x03E0); // centre
    GL_BACKEND.draw_flat_rect(-50, 140, 40, 60, 0x03E0); // left margin
    GL_BACKEND.draw_flat_rect(330, 140, 40, 60, 0x03E0); // right margin
    GL_BACKEND.set_semi_transparency(0, 0);
    auto present_wide = [&] {
        const std::string path = (tmp.path() / "wide.png").string();
        fs::remove(path);
        gl_renderer_invalidate_present();
        const int ticket = present_shot_request(path.c_str());
        EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        Picture p;
        EXPECT_EQ(present_shot_result(ticket), 1);
        unsigned char *px = stbi_load(path.c_str(), &p.w, &p.h, nullptr, 3);
        if (px) p.rgb.assign(px, px + (size_t)p.w * p.h * 3);
        stbi_image_free(px);
        return p;
    };
    const Picture mask = present_wide();
    gl_renderer_set_post_shader("");
    const Picture plain = present_wide();
    ASSERT_EQ(mask.w, 640);
    ASSERT_EQ(plain.w, 640);
    // Columns of the window: the centre is kMargin..kWideW - kMargin of
    // the wide picture.
    const int cx0 = 640 * kMargin / kWideW, cx1 = 640 * (kWideW - kMargin) / kWideW;
    int marked[3] = {0, 0, 0}, mismatched = 0;
    for (int y = 0; y < mask.h; ++y)
        for (int x = 0; x < mask.w; ++x) {
            const bool green = plain.at(x, y)[1] > 128;
            const bool m = mask.at(x, y)[0] > 128;
            if (green != m) ++mismatched;
            if (m) ++marked[x < cx0 ? 0 : x < cx1 ? 1 : 2];
        }
    EXPECT_GT(marked[0], 0) << "left margin";
    EXPECT_GT(marked[1], 0) << "centre";
    EXPECT_GT(marked[2], 0) << "right margin";
    EXPECT_LT(mismatched, (marked[0] + marked[1] + marked[2]) / 20) << "only along the rectangles' edges";
}

// The depth map gives back the screen depth of precise 3D triangles (here
// 1280 over the upper-left half) and 0 where the depth stays cleared.
TEST_F(PostfxGl, TheDepthMapHoldsTheScreenDepthOfPreciseTriangles) {
    begin();
    use_preset(preset("depth.pfx", "pfx 1\npass p\nshader depth.glsl\ninput u_d depth\n",
                      {{"depth.glsl", "void main() { o = vec4(texture(u_d, v_uv).r / 2048.0, 0.0, 0.0, 1.0); }\n"}}));
    ASSERT_EQ(pfx_depth_wanted(), 1);
    gl_renderer_set_pgxp_depth(1);
    const float z = 1280.0f;
    uint32_t zb = 0;
    std::memcpy(&zb, &z, sizeof zb);
    GL_BACKEND.set_depth_triangle(1, zb, zb, zb);
    GL_BACKEND.set_precise_triangle(1, 0, 0, 320 << 16, 0, 0, 240 << 16);
    GL_BACKEND.draw_flat_triangle(0, 0, 320, 0, 0, 240, kWhite);
    const Picture p = present();
    ASSERT_EQ(p.w, 640);
    int near_wrong = 0, far_wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int side = 3 * x + 4 * y - 1920; // the diagonal from (640, 0) to (0, 480)
            const int v = p.at(x, y)[0];
            if (side < -30 && std::abs(v - 159) > 1) ++near_wrong; // 1280 / 2048
            if (side > 30 && v != 0) ++far_wrong;
        }
    EXPECT_EQ(near_wrong, 0);
    EXPECT_EQ(far_wrong, 0);
    gl_renderer_set_pgxp_depth(0);
}

// Each real frame adds a quarter to what the pass drew the frame before;
// a generated frame neither reads a fresh history nor stores one, and a
// new output size starts again from transparent black.
TEST_F(PostfxGl, HistoryCarriesAPassOutputToTheNextRealFrame) {
    begin();
    use_preset(preset("hist.pfx", "pfx 1\npass p\nshader hist.glsl\ninput u_h history\n",
                      {{"hist.glsl", "void main() { o = texture(u_h, v_uv) + vec4(0.25); }\n"}}));
    const struct {
        int real, w;
        int want;
    } rows[] = {{1, 640, 64}, {1, 640, 128}, {0, 640, 191}, {1, 640, 191}, {1, 640, 255}, {1, 320, 64}};
    for (const auto &r : rows) {
        clear_window(0.0f);
        postfx_present(0, r.real, 0, 0, r.w, 480);
        EXPECT_NEAR(drawable().at(r.w / 2, 240)[0], r.want, 1) << "real " << r.real << " width " << r.w;
    }
}

TEST_F(PostfxGl, FxaaSoftensAHardDiagonalAndLeavesFlatAreasExact) {
    begin();
    GL_BACKEND.draw_flat_triangle(0, 0, 320, 0, 0, 240, kWhite);
    const Picture plain = present();
    for (int mode : {1, 2}) {
        gl_renderer_set_post_aa(mode);
        const uint64_t runs = gl_renderer_post_aa_passes();
        const Picture aa = present();
        EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 1);
        ASSERT_EQ(aa.w, plain.w);
        int softened = 0, changed_far = 0, grey_before = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                // The edge runs from (640, 0) to (0, 480): 3x + 4y = 1920.
                const int d = std::abs(3 * x + 4 * y - 1920) / 5;
                const uint8_t a = aa.at(x, y)[1], b = plain.at(x, y)[1];
                if (b != 0 && b != 248) ++grey_before;
                if (d > 6 && a != b) ++changed_far;
                if (d <= 3 && a != 0 && a != 248) ++softened;
            }
        EXPECT_EQ(grey_before, 0) << "the plain picture has only two levels";
        EXPECT_EQ(changed_far, 0) << "mode " << mode;
        EXPECT_GT(softened, 400) << "mode " << mode << ": the edge gets intermediate levels";
        gl_renderer_set_post_aa(0);
    }
}

// Bloom glows from 3D and additive primitives only: a bright additive
// rectangle gets brighter, the same colour drawn opaque stays exact.
TEST_F(PostfxGl, BloomBrightensOnlyWhereStencilBitTwoWasMarked) {
    begin();
    gl_renderer_set_bloom(1.0f);
    ASSERT_EQ(glr::gl_context().bcls_on, 1);
    GL_BACKEND.draw_flat_rect(20, 60, 120, 120, kBright);
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_rect(180, 60, 120, 120, kBright);
    GL_BACKEND.set_semi_transparency(0, 0);
    present(); // draws the batches, marking while the mask is wanted
    gl_renderer_set_bloom(0.0f);
    const Picture plain = present();
    gl_renderer_set_bloom(1.0f);
    const uint64_t runs = pfx_counter(PFX_COUNT_BLOOM_PASSES);
    const Picture p = present();
    EXPECT_EQ(pfx_counter(PFX_COUNT_BLOOM_PASSES), runs + 1);
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(plain.w, 640);
    int unmarked_changed = 0, brighter = 0, additive = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t v = p.at(x, y)[1], was = plain.at(x, y)[1];
            if (x >= 320 && was == 192) {
                ++additive;
                if (v > was) ++brighter;
            } else if (v != was && unmarked_changed++ < 3) {
                ADD_FAILURE() << x << "," << y << " " << (int)v << " was " << (int)was;
            }
        }
    EXPECT_EQ(unmarked_changed, 0) << "the opaque rectangle and the black around stay exact";
    EXPECT_GT(additive, 230 * 230);
    EXPECT_GT(brighter, additive * 9 / 10);
}

// A generated frame reuses the bloom's glow and draws only its composite;
// the post-AA stages do not run at all.
TEST_F(PostfxGl, AGeneratedFrameRunsOnlyTheComposite) {
    begin();
    gl_renderer_set_bloom(1.0f);
    gl_renderer_set_post_aa(1);
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_rect(100, 60, 120, 120, kBright);
    GL_BACKEND.set_semi_transparency(0, 0);
    const Picture real = present();
    const uint64_t reused = pfx_counter(PFX_COUNT_REUSED), bloom = pfx_counter(PFX_COUNT_BLOOM_PASSES),
                   paa = pfx_counter(PFX_COUNT_PAA_PASSES), builds = pfx_counter(PFX_COUNT_BUILDS);

    clear_window(0.0f);
    postfx_present(0, 0, 0, 0, 640, 480);
    const PfxChain *chain = pfx_stage_chain(PFX_STAGE_BLOOM);
    EXPECT_EQ(pfx_counter(PFX_COUNT_REUSED) - reused, (uint64_t)chain->pass_count - 1)
        << "every pass but the composite";
    EXPECT_EQ(pfx_counter(PFX_COUNT_BLOOM_PASSES) - bloom, 1u);
    EXPECT_EQ(pfx_counter(PFX_COUNT_PAA_PASSES) - paa, 0u);
    EXPECT_EQ(pfx_counter(PFX_COUNT_BUILDS), builds);
    // Over black the composite leaves the real frame's glow, inside the
    // mask the real frame kept.
    const Picture gen = drawable();
    int glow = 0, marked = 0, outside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t v = gen.at(x, y)[1], was = real.at(x, y)[1];
            if (was == 0) {
                if (v != 0) ++outside;
                continue;
            }
            ++marked;
            if (v > 0 && v < was) ++glow;
        }
    EXPECT_GT(marked, 230 * 230);
    EXPECT_GT(glow, marked * 9 / 10);
    EXPECT_EQ(outside, 0);
}

// A new gamma redraws the next two presents of an unchanged picture and
// drops the held one; the same gamma again changes nothing.
TEST_F(PostfxGl, AGammaChangeRedrawsTheNextTwoPresentsAndDropsTheHeldPicture) {
    begin();
    for (int i = 0; i < 10; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    const struct {
        float gamma;
        int held, forced;
        uint64_t skipped, swapped; // of three presents
    } rows[] = {{2.0f, 0, 2, 1, 2}, {2.0f, 1, 0, 3, 0}, {1.0f, 0, 2, 1, 2}};
    for (const auto &r : rows) {
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
        gl_renderer_set_post_gamma(r.gamma);
        uint64_t skipped = 0, swapped = 0;
        int forced = -1;
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
        EXPECT_EQ(forced, r.forced) << r.gamma;
        EXPECT_EQ(gl_renderer_present_hold_last(), r.held) << r.gamma;
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < 3; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
        EXPECT_EQ(skipped, r.skipped) << r.gamma;
        EXPECT_EQ(swapped, r.swapped) << r.gamma;
    }
}

TEST_F(PostfxGl, APassThatDoesNotLinkTurnsThePresetOffWithOneLine) {
    begin();
    const std::string path = preset("two.pfx", "pfx 1\npass a\nshader ok.glsl\npass b\nshader bad.glsl\ninput u_t a\n",
                                    {{"ok.glsl", "void main() { o = vec4(1.0); }\n"},
                                     {"bad.glsl", "void main() { o = texture(u_t, v_uv) + undeclared; }\n"}});
    use_preset(path);
    const std::string name = pfx_stage_chain(PFX_STAGE_USER)->name;
    const std::string line = "quorvalen: post effect '" + name + "' pass 'b' did not compile; effect off\n";
    auto lines_in = [&](const std::string &out) {
        int n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    };
    qvtest::StderrCapture driver_log; // the builder's own line with the driver's log
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) present();
    EXPECT_EQ(lines_in(testing::internal::GetCapturedStdout()), 1);
    driver_log.take();
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char status[192];
    pfx_user_status_copy(status, sizeof status);
    EXPECT_STREQ(status, "pass 'b' did not compile");

    // Set anew, the preset is parsed and tried again.
    qvtest::StderrCapture again;
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(path.c_str());
    present();
    EXPECT_EQ(lines_in(testing::internal::GetCapturedStdout()), 1);
    again.take();
}

} // namespace
