// The generation surfaces and the kept real frame on llvmpipe: the
// surfaces follow a live change of the internal scale; the kept frame is
// copied to the window from its origin, black around it only when the
// window is another size, then swapped, counted and the next due time set.
#include <vector>

#include "framegen/fg_gen.h"
#include "framegen/fg_surfaces.h"
#include "framegen/fg_tick_gl.h"
#include "gl/gl_dyn_apply.h"
#include "gl/gl_internal.h"
#include "gl_fixture.h"

namespace {

using namespace glr;

// Puts a kept picture through fg_present_real and remakes the generation surfaces at several
// scales, checking the pixels and sizes that come out. Window plays the window behind
// FgPresentOps: its lambdas capture nothing and find the object through user, so a Window must
// outlive the ops it hands out. The first test draws into framebuffer 0 and compares what the swap
// read back. The second works on the state shared through fg_gen(), so it resets that before and
// after. Both need a successful start(1) first.
struct Window {
    int w, h;
    Window(int w_, int h_) : w(w_), h(h_) {}
    int swaps = 0;
    std::vector<uint32_t> seen; // the window at the swap, w x h
    FgPresentOps ops() {
        FgPresentOps o{};
        o.user = this;
        o.window_size = [](void *u, int *w, int *h) {
            *w = static_cast<Window *>(u)->w;
            *h = static_cast<Window *>(u)->h;
        };
        // Nothing is really swapped: framebuffer 0 is read at the moment of the call, so seen
        // holds what was ready by then. The assign makes room for w * h pixels before glReadPixels
        // writes through the pointer.
        o.swap_now = [](void *u) {
            auto *win = static_cast<Window *>(u);
            win->swaps++;
            win->seen.assign(static_cast<size_t>(win->w) * win->h, 0);
            p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
            p_glReadPixels(0, 0, win->w, win->h, GL_RGBA, GL_UNSIGNED_BYTE, win->seen.data());
        };
        o.now_ns = [](void *) -> uint64_t { return 10000; };
        return o;
    }
};

using RealFrame = GlTest;

TEST_F(RealFrame, TheKeptFrameIsShownAtTheWindowOriginAndCounted) {
    ASSERT_EQ(start(1), 1);
    constexpr int RW = 64, RH = 48;
    std::vector<uint32_t> px(RW * RH);
    // The unsigned product wraps and the shift leaves 24 bits, so alpha stays 0xff: i = 1 gives
    // 0x9e3779b1, then the pixel 0xff9e3779.
    for (int i = 0; i < RW * RH; i++) px[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    FgRealFrame real{};
    p_glGenTextures(1, &real.tex);
    p_glBindTexture(GL_TEXTURE_2D, real.tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, RW, RH, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glGenFramebuffers(1, &real.fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, real.fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, real.tex, 0);
    real.w = RW, real.h = RH;

    struct Case {
        int w, h;
    } cases[] = {{RW, RH}, {96, 72}};
    for (const Case &c : cases) {
        // Red beforehand, so a clear shows.
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        p_glDisable(GL_SCISSOR_TEST);
        p_glClearColor(1, 0, 0, 1);
        p_glClear(GL_COLOR_BUFFER_BIT);
        Window win(c.w, c.h);
        const FgPresentOps ops = win.ops();
        // Set again for each case, since presenting clears it; presents keeps adding up, hence the
        // comparison with before.
        real.kept = 1;
        const uint64_t before = real.presents;
        uint64_t due = 9000;
        fg_present_real(&real, &ops, &due, 1000);
        EXPECT_EQ(real.kept, 0);
        EXPECT_EQ(real.presents, before + 1);
        EXPECT_EQ(win.swaps, 1);
        // The clock stands at 10000 and the interval is 1000, so 11000; counting on from the old
        // due time of 9000 would give 10000.
        EXPECT_EQ(due, 11000u) << "the next due time restarts from now";
        // The two row strides differ: in the 96 wide window pixel (0, 1) is at index 96, in the
        // picture at 64.
        for (int y = 0; y < RH; y++)
            for (int x = 0; x < RW; x++) ASSERT_EQ(win.seen[y * c.w + x], px[y * RW + x]) << x << "," << y;
        if (c.w > RW) {
            EXPECT_EQ(win.seen[10 * c.w + RW + 5], 0xff000000u) << "opaque black beside the picture";
        }
    }
    // A window of the picture's size is not cleared: read a pixel beyond it.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glClearColor(1, 0, 0, 1);
    p_glClear(GL_COLOR_BUFFER_BIT);
    // The ops report 64 x 48, so the red at column 68 survives only if nothing clears the whole
    // framebuffer.
    Window same(RW, RH);
    const FgPresentOps ops = same.ops();
    uint64_t due = 0;
    fg_present_real(&real, &ops, &due, 1000);
    uint32_t beyond = 0;
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
    p_glReadPixels(RW + 4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &beyond);
    EXPECT_EQ(beyond, 0xff0000ffu);
    p_glDeleteFramebuffers(1, &real.fbo);
    p_glDeleteTextures(1, &real.tex);
}

using GenerationSurfaces = GlTest;

// The size of a surface's colour texture.
void texture_size(GLuint tex, int *w, int *h) {
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
}

TEST_F(GenerationSurfaces, ALiveScaleChangeRemakesThemAtTheNewSize) {
    ASSERT_EQ(start(1), 1);
    FgGen *g = fg_gen();
    fg_gen_reset(g);
    const FgTickOps *t = fg_tick_gl_ops();
    int w = 0, h = 0;
    // Up and back down, so both a larger and a smaller remake are covered.
    for (int scale : {1, 2, 1}) {
        if (scale != gl_context().hr_scale) {
            ASSERT_EQ(gl_renderer_set_internal_scale_live(scale), scale);
        }
        ASSERT_EQ(t->surfaces(t->user, g, 0), 1) << "scale " << scale;
        EXPECT_EQ(g->surf.hr.scale, scale);
        texture_size(g->surf.hr.tex, &w, &h);
        EXPECT_EQ(w, kVramW * scale);
        EXPECT_EQ(h, kVramH * scale);
        p_glBindFramebuffer(GL_FRAMEBUFFER, g->surf.hr.fbo);
        EXPECT_EQ(p_glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // The release works on the surfaces and operations held in g, so it comes before the reset.
    fg_surfaces_release(&g->surf, &g->surf_ops);
    fg_gen_reset(g);
}

} // namespace
