// Reprojection on llvmpipe: a textured plane under a known camera pan warps
// to where a render of the blend moment would put it; a snapshot at another
// scale falls back; cells whose corners lie in two views are never warped.
#include <cstdlib>
#include <utility>
#include <vector>

#include "framegen/fg_reproj.h"
#include "gl/gl_internal.h"
#include "gl_fixture.h"

namespace {

using namespace glr;

constexpr int W = 64, H = 48;
constexpr float kCx = 32, kCy = 24, kF = 250, kZ = 500;

// The picture's colour at a PS1 pixel (RGBA8).
uint32_t pattern(int x, int y) {
    const uint32_t r = (x * 4) & 255, g = (y * 5) & 255, b = (x * 7 + y * 13) & 255;
    return r | g << 8 | b << 16 | 0xffu << 24;
}

struct Target {
    GLuint tex = 0, rb = 0, fbo = 0;
    void make(int w, int h, const uint32_t *pixels, bool depth) {
        p_glGenTextures(1, &tex);
        p_glBindTexture(GL_TEXTURE_2D, tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        if (depth) {
            p_glGenRenderbuffers(1, &rb);
            p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
            p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
        }
        ASSERT_EQ(p_glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    std::vector<uint32_t> read(int w, int h) const {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px;
    }
};

class Reproject : public GlTest {
  protected:
    FgLists lists{};
    FgCamFit fit{};
    std::vector<FgVertPlace> places;
    Target target;
    int S = 1;

    void TearDown() override {
        rp_free();
        fg_lists_free(&lists);
        GlTest::TearDown();
    }
    // A plane at depth kZ over the picture in 8-pixel quads; quads left of
    // split are drawn in one draw area, the others in a second.
    void scene(int split) { frame(split, 0, -1, true); }
    // Two frames of the plane: the older one with the camera 16 units to
    // the left (the picture 8 px to the right), and when hud is set a small
    // HUD triangle at hud_x in the newer frame, 2 px further left in the
    // older one.
    void scene_pair(float hud_x) {
        frame(1000, -8, hud_x - 2, true);
        frame(1000, 0, hud_x, false);
    }
    void hud(uint32_t rec, float x) {
        FgRawPrim p{};
        p.record = rec;
        p.hash = 0x4455;
        p.area[0] = 0, p.area[1] = 0, p.area[2] = W - 1, p.area[3] = H - 1;
        const float xs[3] = {0, 12, 0}, ys[3] = {0, 0, 12};
        for (int k = 0; k < 3; k++) p.sx[k] = x + xs[k], p.sy[k] = 16 + ys[k];
        ASSERT_EQ(fg_list_record(&lists, 9, 0, nullptr, 0), 1);
        ASSERT_EQ(fg_list_raw(&lists, &p), 1);
    }
    void frame(int split, float shift, float hud_x, bool first) {
        if (first) fg_lists_init(&lists);
        lists.nbuf = 1;
        lists.buf[0] = FgRect{0, 0, W, H};
        lists.cur_buf = 0;
        uint32_t rec = 0;
        if (hud_x >= 0) hud(rec++, hud_x);
        for (int qy = -8; qy < H + 8; qy += 8)
            for (int qx = -8; qx < W + 8; qx += 8)
                for (int half = 0; half < 2; half++) {
                    const float xs[2][3] = {{0, 8, 0}, {8, 8, 0}}, ys[2][3] = {{0, 0, 8}, {0, 8, 8}};
                    FgRawPrim p{};
                    p.record = rec++;
                    p.key[0] = rec;
                    const bool left = qx < split;
                    p.area[0] = left ? 0 : split, p.area[1] = 0, p.area[2] = left ? split - 1 : W - 1, p.area[3] = H - 1;
                    for (int k = 0; k < 3; k++) {
                        p.sx[k] = qx + xs[half][k] + shift;
                        p.sy[k] = qy + ys[half][k];
                        p.cam[3 * k] = (p.sx[k] - shift - kCx) * kZ / kF + shift * 2;
                        p.cam[3 * k + 1] = (p.sy[k] - kCy) * kZ / kF;
                        p.cam[3 * k + 2] = kZ;
                        p.scale[k] = kF;
                    }
                    ASSERT_EQ(fg_list_record(&lists, 9, 0, nullptr, 0), 1);
                    ASSERT_EQ(fg_list_raw(&lists, &p), 1);
                }
        fg_rotate(&lists, nullptr, nullptr);
        const FgList &base = lists.list[lists.newer];
        places.assign(3 * base.prims.count, FgVertPlace{});
        fit = FgCamFit{};
        fit.valid = 1;
        for (uint32_t i = 0; i < base.prims.count; i++) {
            const FgPrim &p = base.prims.p[i];
            int v = 0;
            while (v < fit.views && fit.view[v].view != p.view) v++;
            if (v == fit.views) {
                FgCamView &cv = fit.view[fit.views++];
                cv.view = p.view;
                cv.fitted = 1;
                cv.q[0] = 1;
                for (int k = 0; k < 4; k++) cv.rect[k] = p.rect[k];
            }
            const uint8_t kind = fg_prim_is_hud(&p) ? FG_PLACE_NONE : FG_PLACE_CAMERA;
            for (int k = 0; k < 3; k++) places[3 * i + k] = FgVertPlace{kind, static_cast<int8_t>(v), 1, 0, 0, 0};
        }
    }
    void snapshot(int scale) {
        std::vector<uint32_t> px(static_cast<size_t>(W) * scale * H * scale);
        for (int y = 0; y < H * scale; y++)
            for (int x = 0; x < W * scale; x++) px[static_cast<size_t>(y) * W * scale + x] = pattern(x / scale, y / scale);
        Target t;
        t.make(W * scale, H * scale, px.data(), false);
        *rp_snapshot(0) = RpSnapshot{lists.newer, t.tex, t.fbo, W * scale, H * scale, scale};
    }
    // The older frame's picture: the plane 8 px further right, in another
    // blue so that a pixel shows which picture it came from.
    static uint32_t older_pattern(int x, int y) { return pattern(x + 8, y) ^ 0x00800000u; }
    void snapshot_older() {
        std::vector<uint32_t> px(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) px[static_cast<size_t>(y) * W + x] = older_pattern(x, y);
        Target t;
        t.make(W, H, px.data(), false);
        *rp_snapshot(1) = RpSnapshot{lists.older, t.tex, t.fbo, W, H, 1};
    }
    int run_pair(double w) {
        const RpFrame f{&lists, lists.newer, lists.older, w, target.fbo, 0, 0, W, H, 0, S, &fit, places.data(), 1,
                        nullptr, nullptr, nullptr};
        return fg_reproject(&f);
    }
    int run(double w) {
        const RpFrame f{&lists, lists.newer, -1, w, target.fbo, 0, 0, W, H, 0, S, &fit, places.data(), 1, nullptr, nullptr,
                        nullptr};
        return fg_reproject(&f);
    }
};

class ReprojectAtScale : public Reproject, public testing::WithParamInterface<int> {};

TEST_P(ReprojectAtScale, APannedPlaneLandsWhereTheMidpointRenderShowsIt) {
    S = GetParam();
    ASSERT_EQ(start(S), 1);
    scene(1000);
    ASSERT_EQ(fit.views, 1);
    // The camera moved 16 units along x between the frames: at depth 500 and
    // focal length 250 the picture moved 8 px, so halfway it is 4 px back.
    fit.view[0].t[0] = 16;
    snapshot(S);
    target.make(W * S, H * S, nullptr, true);
    const uint64_t before = rp_stats()->reprojected;
    ASSERT_EQ(run(0.5), 1);
    const auto px = target.read(W * S, H * S);
    int compared = 0, differ = 0;
    for (int y = 0; y < H * S; y++)
        for (int x = 0; x < (W - 4) * S; x++) {
            compared++;
            differ += px[static_cast<size_t>(y) * W * S + x] != pattern(x / S + 4, y / S);
        }
    // Tolerance: at most 1 % of the compared pixels may differ (rounding at
    // cell edges); a wrong direction or size of the shift differs nearly
    // everywhere.
    EXPECT_LE(differ, compared / 100) << differ << " of " << compared;
    EXPECT_EQ(rp_stats()->reprojected, before + 1);
    EXPECT_GT(rp_stats()->id_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, ReprojectAtScale, testing::Values(1, 2));

TEST_F(Reproject, ASnapshotAtAnotherScaleFallsBackAndLeavesTheTarget) {
    ASSERT_EQ(start(1), 1);
    scene(1000);
    snapshot(2);
    std::vector<uint32_t> grey(static_cast<size_t>(W) * H, 0xff808080u);
    target.make(W, H, grey.data(), true);
    const uint64_t before = rp_stats()->fallbacks;
    EXPECT_EQ(run(0.5), 0);
    EXPECT_EQ(rp_stats()->fallbacks, before + 1);
    EXPECT_EQ(target.read(W, H), grey);
}

TEST_F(Reproject, ACellWithCornersInTwoViewsIsNeverWarped) {
    // The debug checker paints every warped cell; the picture shows through
    // where a cell was refused.
    setenv("PSX_RP_DEBUG", "1", 1);
    ASSERT_EQ(start(1), 1);
    scene(32);
    ASSERT_EQ(fit.views, 2);
    snapshot(1);
    target.make(W, H, nullptr, true);
    ASSERT_EQ(run(0.5), 1);
    unsetenv("PSX_RP_DEBUG");
    const auto px = target.read(W, H);
    auto checker = [](uint32_t c) { return c == 0xffff00ffu || c == 0xff00ff00u; };
    for (int y = 1; y < H - 1; y++) {
        EXPECT_TRUE(checker(px[y * W + 30])) << y;
        EXPECT_EQ(px[y * W + 31], pattern(31, y)) << y;
        EXPECT_TRUE(checker(px[y * W + 32])) << y;
    }
}

TEST_F(Reproject, NearerTheOlderFrameTheOlderPictureIsWarpedForward) {
    ASSERT_EQ(start(1), 1);
    scene_pair(-1);
    ASSERT_EQ(fit.views, 1);
    fit.view[0].t[0] = 16;
    snapshot(1);
    snapshot_older();
    target.make(W, H, nullptr, true);
    const uint64_t before = rp_stats()->from_older;
    // A quarter of the way from the older frame the plane has moved 2 of
    // its 8 px: each pixel shows what the older picture had 6 px further.
    ASSERT_EQ(run_pair(0.25), 1);
    EXPECT_EQ(rp_stats()->from_older, before + 1);
    const auto px = target.read(W, H);
    int compared = 0, differ = 0;
    // The two columns the plane moved in from the left edge were never in
    // the older picture.
    for (int y = 0; y < H; y++)
        for (int x = 2; x < W - 8; x++) {
            compared++;
            differ += px[static_cast<size_t>(y) * W + x] != older_pattern(x - 2, y);
        }
    EXPECT_LE(differ, compared / 100) << differ << " of " << compared;

    // Past the midpoint the newer picture is warped back instead.
    ASSERT_EQ(run_pair(0.75), 1);
    EXPECT_EQ(rp_stats()->from_older, before + 1);
    const auto late = target.read(W, H);
    differ = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W - 8; x++) differ += late[static_cast<size_t>(y) * W + x] != pattern(x + 2, y);
    EXPECT_LE(differ, compared / 100) << differ << " of " << compared;
}

TEST_F(Reproject, AMovedHudPieceComesFromTheOlderPictureUnlessNoPrevSaysOtherwise) {
    struct Case {
        const char *noprev;
        bool older;
    } cases[] = {{nullptr, true}, {"0", true}, {"1", false}, {"yes", false}};
    ASSERT_EQ(start(1), 1);
    for (const Case &c : cases) {
        rp_free();
        if (c.noprev)
            setenv("PSX_RP_NOPREV", c.noprev, 1);
        else
            unsetenv("PSX_RP_NOPREV");
        scene_pair(30);
        fit.view[0].t[0] = 16;
        snapshot(1);
        snapshot_older();
        target = Target{};
        target.make(W, H, nullptr, true);
        ASSERT_EQ(run_pair(0.75), 1) << (c.noprev ? c.noprev : "unset");
        const auto px = target.read(W, H);
        // Inside the HUD triangle (30..42 x 16..28, lower-left half).
        for (const auto &[x, y] : {std::pair{32, 18}, std::pair{33, 22}, std::pair{31, 25}}) {
            const uint32_t want = c.older ? older_pattern(x, y) : pattern(x, y);
            EXPECT_EQ(px[static_cast<size_t>(y) * W + x], want) << (c.noprev ? c.noprev : "unset") << " at " << x << "," << y;
        }
        fg_lists_free(&lists);
    }
    unsetenv("PSX_RP_NOPREV");
}

TEST_F(Reproject, TheSnapshotAtARealPresentAlternatesSlotsAndKeepsTheVisibleRows) {
    ASSERT_EQ(start(2), 1);
    // A 1024 x 512 surface at scale 2 with a pattern per PS1 pixel.
    std::vector<uint32_t> px(2048u * 1024u);
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 2048; x++) px[static_cast<size_t>(y) * 2048 + x] = pattern(x / 2, y / 2);
    Target surface;
    surface.make(2048, 1024, px.data(), false);
    FgCost cost;
    fg_cost_init(&cost, 2, 16);
    ASSERT_EQ(rp_snapshot_take(1, surface.fbo, 16, -8, 64, 48, 2, &cost), 1);
    EXPECT_EQ(cost.skip, 3) << "a new snapshot surface makes the next costs cold";
    const RpSnapshot *a = rp_snapshot(0);
    EXPECT_EQ(a->list, 1);
    EXPECT_EQ(a->w, 128);
    EXPECT_EQ(a->h, 80) << "rows above VRAM are not kept";
    ASSERT_EQ(rp_snapshot_take(2, surface.fbo, 16, -8, 64, 48, 2, &cost), 1);
    EXPECT_EQ(rp_snapshot(1)->list, 2);
    EXPECT_EQ(rp_snapshot(0)->list, 1) << "the older slot is kept";
    ASSERT_EQ(rp_snapshot_take(3, surface.fbo, 16, 0, 64, 48, 2, &cost), 1);
    const RpSnapshot *c = rp_snapshot(0);
    EXPECT_EQ(c->list, 3) << "the third goes over the first";
    Target view{c->tex, 0, c->fbo};
    const auto got = view.read(c->w, c->h);
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{127, 95}, std::pair{40, 51}})
        EXPECT_EQ(got[static_cast<size_t>(y) * c->w + x], pattern(16 + x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(rp_snapshot_take(-1, surface.fbo, 0, 0, 64, 48, 2, &cost), 0);
    EXPECT_EQ(rp_snapshot_take(4, surface.fbo, 0, 600, 64, 48, 2, &cost), 0) << "nothing visible";
}

} // namespace
