// One generated frame through the tick on llvmpipe: a HUD sprite that moved
// 8 px between two real frames is drawn halfway, exactly as a render of the
// midpoint draws it, while the real frame's surface stays as it was.
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framegen/fg_tick_gl.h"
#include "gl/gl_internal.h"
#include "gl/gl_wide.h"
#include "gl_fixture.h"
#include "present/present_shot.h"

namespace {

using namespace glr;

constexpr uint16_t kBg = 0x1084, kSprite = 0x7c1f;
constexpr int kDw = 320, kDh = 240;

struct Frames {
    FgGen *g = fg_gen();
    Frames() {
        fg_gen_reset(g);
        fg_set_rt_ops(nullptr);
        fg_set_tick_ops(fg_tick_gl_ops());
        g->lists.nbuf = 1;
        g->lists.buf[0] = FgRect{0, 0, kDw, kDh};
        g->lists.cur_buf = 0;
    }
    ~Frames() {
        fg_set_tick_ops(nullptr);
        fg_gen_reset(g);
    }
    void rec(uint16_t op, std::vector<int32_t> w) {
        fg_list_record(&g->lists, op, 0, w.data(), static_cast<uint32_t>(w.size() * 4));
    }
    // One real frame: the background fill and a 16 x 16 sprite at x; a
    // wide one was shown through the wide surface of that width and offset.
    int record(int x, FgCloseInfo info = FgCloseInfo{0, 0, 0, 1}) {
        FgOpenState open{};
        open.area_x2 = 1023, open.area_y2 = 511;
        fg_list_open(&g->lists, &open);
        rec(7, {0, 0, kDw, kDh, kBg});
        const int tris[2][6] = {{x, 40, x + 16, 40, x, 56}, {x + 16, 40, x + 16, 56, x, 56}};
        for (const auto &t : tris) {
            FgRawPrim p{};
            p.record = g->lists.list[g->lists.cur].nrec;
            p.hash = 0x5151;
            for (int v = 0; v < 3; v++) p.sx[v] = static_cast<float>(t[2 * v]), p.sy[v] = static_cast<float>(t[2 * v + 1]);
            p.area[2] = 1023, p.area[3] = 511;
            rec(9, {t[0], t[1], t[2], t[3], t[4], t[5], kSprite});
            fg_list_raw(&g->lists, &p);
        }
        const int index = g->lists.cur;
        fg_rotate(&g->lists, &info, &open);
        g->lists.cur_buf = 0;
        return index;
    }
};

void draw(int x) {
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.fill_rect(0, 0, kDw, kDh, kBg);
    GL_BACKEND.draw_flat_triangle(x, 40, x + 16, 40, x, 56, kSprite);
    GL_BACKEND.draw_flat_triangle(x + 16, 40, x + 16, 56, x, 56, kSprite);
    flush_draw_batches(0, 0);
}

std::vector<uint32_t> read(GLuint fbo, int x = 0, int w = kDw) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * kDh);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glReadPixels(x, 0, w, kDh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

class GeneratedFrame : public GlTest, public testing::WithParamInterface<int> {};

// With the CPU copy as the truth (dual authority) the real frame's VRAM
// must not see the generated frame either.
TEST_P(GeneratedFrame, AMovedHudSpriteIsDrawnHalfwayAndTheRealSurfaceIsUntouched) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_cpu_auth_dual(GetParam());
    Frames f;
    const int a = f.record(100), b = f.record(108);
    ASSERT_TRUE(f.g->lists.list[a].complete && f.g->lists.list[b].complete);
    // The camera fit found no 3D geometry: nothing is placed, but the
    // placements exist so the HUD matcher runs.
    f.g->verts = static_cast<FgVertPlace *>(std::calloc(3 * f.g->lists.list[b].prims.count, sizeof(FgVertPlace)));
    f.g->verts_cap = 3 * f.g->lists.list[b].prims.count;
    draw(108);
    const auto real = read(G.hr_fbo);
    const std::vector<uint16_t> cpu = vram;
    const GLuint real_fbo = G.hr_fbo;

    constexpr uint64_t t0 = 1000000000, step = 16683350, flip = 33366700;
    fg_sequence_begin(f.g, 1, a, b, t0, flip, step, 0);
    EXPECT_EQ(fg_tick(nullptr, t0), t0 + step);
    ASSERT_EQ(f.g->tick.generated, 1u);
    EXPECT_EQ(G.hr_fbo, real_fbo) << "the real surface is current again";
    EXPECT_EQ(read(G.hr_fbo), real) << "the generated frame drew into its own surface";
    EXPECT_TRUE(vram == cpu) << "the CPU copy of VRAM keeps the real frame";
    if (GetParam()) {
        EXPECT_EQ(vram[45 * kW + 110], kSprite) << "the real sprite is in the CPU copy";
        EXPECT_EQ(vram[45 * kW + 104], kBg);
    }

    const auto generated = read(f.g->surf.hr.fbo);
    draw(104);
    const auto midpoint = read(G.hr_fbo);
    int differ = 0;
    for (size_t i = 0; i < midpoint.size(); i++) differ += generated[i] != midpoint[i];
    EXPECT_EQ(differ, 0) << "against a render of the midpoint";
    EXPECT_NE(generated, real);
}

INSTANTIATE_TEST_SUITE_P(Authority, GeneratedFrame, testing::Values(0, 1));

// A wide list is generated into the wide generation surface standing in
// for its wide target: the margins come from the real wide picture, the
// 4:3 centre is the generated VRAM picture, and the real wide surface is
// back in its slot afterwards.
class GeneratedWide : public GlTest {};

TEST_F(GeneratedWide, TheWideTargetGetsTheRealMarginsAndTheGeneratedCentre) {
    glr::GlContext &G = glr::gl_context();
    constexpr int kWideW = 428, kOff = 54;
    constexpr uint16_t kMargin = 0x001F;
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.wide_configure(kWideW, kOff);
    ASSERT_NE(GL_BACKEND.wide_set_target(0), nullptr);
    GL_BACKEND.wide_clear(0, 0, kDh, kMargin);
    GL_BACKEND.wide_disable_target();
    const int slot = wide_slot_for_base(0);
    ASSERT_GE(slot, 0);
    const GLuint real_wide = G.wide_fbo[slot];
    const auto margins = read(real_wide, 0, kOff);

    Frames f;
    const FgCloseInfo wide{1, kWideW, kOff, 1};
    const int a = f.record(100, wide), b = f.record(108, wide);
    f.g->verts = static_cast<FgVertPlace *>(std::calloc(3 * f.g->lists.list[b].prims.count, sizeof(FgVertPlace)));
    f.g->verts_cap = 3 * f.g->lists.list[b].prims.count;
    draw(108);
    constexpr uint64_t t0 = 1000000000, step = 16683350, flip = 33366700;
    fg_sequence_begin(f.g, 1, a, b, t0, flip, step, 0);
    fg_tick(nullptr, t0);
    ASSERT_EQ(f.g->tick.generated, 1u);
    EXPECT_EQ(G.wide_fbo[slot], real_wide) << "the real wide surface is back in its slot";
    ASSERT_NE(f.g->surf.wide.fbo, 0u);

    const auto centre = read(f.g->surf.wide.fbo, kOff, kDw), margin = read(f.g->surf.wide.fbo, 0, kOff);
    draw(104);
    EXPECT_EQ(centre, read(G.hr_fbo)) << "the centre is the midpoint";
    EXPECT_EQ(margin, margins) << "the margins are the real wide picture's";
}

// The window's picture at the next swap, as the screenshot queue writes it.
std::vector<uint8_t> shot_of(const std::string &path, const std::function<void()> &swap) {
    std::filesystem::remove(path);
    const int ticket = present_shot_request(path.c_str());
    swap();
    EXPECT_EQ(present_shot_result(ticket), 1);
    int w = 0, h = 0;
    unsigned char *px = stbi_load(path.c_str(), &w, &h, nullptr, 3);
    std::vector<uint8_t> rgb;
    if (px) rgb.assign(px, px + static_cast<size_t>(w) * h * 3);
    stbi_image_free(px);
    return rgb;
}

class GeneratedPresent : public GlTest {
  protected:
    void TearDown() override {
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_bezel(nullptr, 0, 0);
        gl_present_gamma() = 1.0f;
        std::filesystem::remove(path);
        GlTest::TearDown();
    }
    const std::string path = testing::TempDir() + "fg_generated_present.png";
};

// A generated frame reaches the window through the real present's steps:
// letterboxed by the same fit, with the same bezel and picture gamma, it is
// the very picture a real present of the midpoint shows.
TEST_F(GeneratedPresent, AGeneratedFrameIsFittedWithTheBezelAndGammaOfARealPresent) {
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_display_aspect(16, 9); // letterboxed in the window
    std::vector<uint8_t> bezel(8 * 8 * 4);
    for (size_t i = 0; i < bezel.size(); i += 4) bezel[i] = 200, bezel[i + 1] = 30, bezel[i + 2] = 90, bezel[i + 3] = 255;
    ASSERT_EQ(gl_renderer_set_bezel(bezel.data(), 8, 8), 1);
    gl_present_gamma() = 0.8f;
    Frames f;
    const int a = f.record(100), b = f.record(108);
    f.g->verts = static_cast<FgVertPlace *>(std::calloc(3 * f.g->lists.list[b].prims.count, sizeof(FgVertPlace)));
    f.g->verts_cap = 3 * f.g->lists.list[b].prims.count;
    draw(108);

    constexpr uint64_t t0 = 1000000000, step = 16683350, flip = 33366700;
    fg_sequence_begin(f.g, 1, a, b, t0, flip, step, 0);
    const auto generated = shot_of(path, [&] { fg_tick(nullptr, t0); });
    ASSERT_EQ(f.g->tick.generated, 1u);
    draw(104);
    const auto real = shot_of(path, [] { gl_renderer_present_vram(0, 0, kDw, kDh, 0, 0); });
    ASSERT_FALSE(real.empty());
    ASSERT_EQ(generated.size(), real.size());
    size_t differ = 0;
    for (size_t i = 0; i < real.size(); i++) differ += generated[i] != real[i];
    EXPECT_EQ(differ, 0u) << "against a real present of the midpoint";
    EXPECT_GT(real[0], 100) << "the corner is the bezel's";
    EXPECT_LT(real[1], 100);
}

} // namespace
