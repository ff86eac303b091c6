// Frame generation end to end on llvmpipe: a 30 fps stream (a textured quad
// turning about the view axis, each triangle with its geometry source, and
// one HUD sprite) recorded through the render thread and presented every
// VBlank at 60 Hz. Each real frame that is planned is kept back at its swap,
// one generated frame is shown, then the real one; the first generated
// frame matches a render of the same geometry at the midpoint angle, with
// the HUD sprite where it always is.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framegen/fg_join.h"
#include "framegen/fg_tick_gl.h"
#include "framegen/fg_settings.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_rt_internal.h"
#include "gl_fixture.h"

namespace {

using namespace glr;

constexpr int kDw = 320, kDh = 240;
constexpr int kBufY[2] = {0, 256};     // the two display buffers the game flips between
constexpr uint16_t kBg = 0x2108;       // background fill
constexpr int kTexX = 512, kTexW = 64; // the quad's 15-bit texture
constexpr uint16_t kPage = kTexX / 64 | 2 << 7;
constexpr int kHudX = 24, kHudY = 200, kHud = 16; // the sprite, textured from the texture's corner
constexpr int kGrid = 6;                          // the quad as 6 x 6 cells, two triangles each
constexpr double kHalf = 200, kDepth = 1000, kScale = 300, kTurn = 0.2;

// Where a quad corner at cell (i, j) lands at angle a: camera space and
// screen (relative to the display origin).
struct Vert {
    int32_t cam[3];
    double sx, sy;
};
Vert vert(int i, int j, double a) {
    const double u = -kHalf + 2 * kHalf * i / kGrid, v = -kHalf + 2 * kHalf * j / kGrid;
    const double x = u * std::cos(a) - v * std::sin(a), y = u * std::sin(a) + v * std::cos(a);
    Vert r{{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)), static_cast<int32_t>(kDepth)}, 0,
           0};
    r.sx = kDw / 2.0 + r.cam[0] * kScale / kDepth;
    r.sy = kDh / 2.0 + r.cam[1] * kScale / kDepth;
    return r;
}

int texel(int i) { return std::min(kTexW - 1, i * kTexW / kGrid); }

// Each triangle of the quad: its corners as cells.
struct Tri {
    int c[3][2];
};
std::vector<Tri> tris() {
    std::vector<Tri> t;
    for (int j = 0; j < kGrid; j++)
        for (int i = 0; i < kGrid; i++) {
            t.push_back({{{i, j}, {i + 1, j}, {i, j + 1}}});
            t.push_back({{{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}});
        }
    return t;
}

std::vector<uint16_t> texture() {
    std::vector<uint16_t> t(kTexW * kTexW);
    for (int y = 0; y < kTexW; y++)
        for (int x = 0; x < kTexW; x++) {
            const int check = ((x >> 3) ^ (y >> 3)) & 1;
            t[y * kTexW + x] = static_cast<uint16_t>(check ? (x / 2) | (y / 2) << 5 | 0x10 << 10 : 0x7FFF - x);
        }
    return t;
}

// One real frame into buffer b at angle a, through the given table; with
// sources when the frame goes to the render thread.
void draw_frame(const GpuBackendOps &B, int b, double a, bool sources) {
    const int oy = kBufY[b];
    B.set_draw_area(0, oy, kDw - 1, oy + kDh - 1);
    B.set_draw_offset(0, 0);
    B.set_color_modulation(128, 128, 128, 1);
    B.fill_rect(0, oy, kDw, kDh, kBg);
    uint32_t id = 0;
    for (const Tri &t : tris()) {
        int xs[3], ys[3], us[3], vs[3];
        uint32_t cam[9], sc[3];
        for (int k = 0; k < 3; k++) {
            const Vert v = vert(t.c[k][0], t.c[k][1], a);
            xs[k] = static_cast<int>(std::lround(v.sx));
            ys[k] = static_cast<int>(std::lround(v.sy)) + oy;
            us[k] = texel(t.c[k][0]), vs[k] = texel(t.c[k][1]);
            for (int c = 0; c < 3; c++) cam[3 * k + c] = static_cast<uint32_t>(v.cam[c]);
            sc[k] = static_cast<uint32_t>(kScale);
        }
        if (sources) {
            const uint32_t key[3] = {0x51000000u + id, 0x5EED, 1};
            gl_renderer_fg_source(key, cam, sc, xs, ys);
        } else {
            // The reference sits exactly where the geometry is, not where
            // the rounded vertices of a real frame put it.
            int32_t p[6];
            for (int k = 0; k < 3; k++) {
                const Vert v = vert(t.c[k][0], t.c[k][1], a);
                p[2 * k] = static_cast<int32_t>(std::lround(v.sx * 65536));
                p[2 * k + 1] = static_cast<int32_t>(std::lround((v.sy + oy) * 65536));
            }
            B.set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
        }
        id++;
        B.draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2], vs[2], 0,
                                 0, kPage);
    }
    B.draw_textured_rect(kHudX, oy + kHudY, kHud, kHud, 0, 0, 0, 0, kPage);
}

std::vector<uint32_t> read_rect(GLuint fbo, int y) {
    std::vector<uint32_t> px(static_cast<size_t>(kDw) * kDh);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glReadPixels(0, y, kDw, kDh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

// Pixels whose channels differ by more than tol.
int differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol, int x0 = 0, int y0 = 0,
              int w = kDw, int h = kDh) {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            const uint32_t p = a[y * kDw + x], q = b[y * kDw + x];
            for (int c = 0; c < 24; c += 8)
                if (std::abs(static_cast<int>(p >> c & 255) - static_cast<int>(q >> c & 255)) > tol) {
                    n++;
                    break;
                }
        }
    return n;
}

// What the render thread showed, in order: K a real frame kept back at its
// swap, G a generated frame, R the kept real frame.
std::mutex s_log_mtx;
std::string s_log;
std::vector<uint32_t> s_first_generated;
int s_first_generated_y = -1;
FgTickOps s_ops;
GlFgServices s_svc;

void log(char c) {
    std::lock_guard<std::mutex> g(s_log_mtx);
    s_log += c;
}

class FgStream : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(start(1), 1);
        s_log.clear();
        s_first_generated.clear();
        s_first_generated_y = -1;
        // The backend's own tick operations, watched.
        s_ops = *fg_tick_gl_ops();
        s_ops.swap = [](void *u) {
            const FgGen *g = fg_gen();
            if (s_first_generated.empty() && g->pb >= 0) {
                const FgList &base = g->lists.list[g->src_older ? g->pa : g->pb];
                s_first_generated_y = base.display.y;
                s_first_generated = read_rect(g->surf.hr.fbo, base.display.y);
            }
            log('G');
            fg_tick_gl_ops()->swap(u);
        };
        s_ops.present_real = [](void *u, FgGen *g) {
            log('R');
            fg_tick_gl_ops()->present_real(u, g);
        };
        fg_set_tick_ops(&s_ops);
        gl_renderer_frame_gen_configure(60.0, 60.0);
        gl_renderer_set_frame_generation(1);
        s_svc = *fg_join_services();
        s_svc.keep_real = [](void *u) {
            const int kept = fg_join_services()->keep_real(u);
            if (kept) log('K');
            return kept;
        };
        gl_rth_set_fg_services(&s_svc);
        gl_rth_set_fg_on(1);
        // The texture is in VRAM before the render thread takes its copy.
        const std::vector<uint16_t> tex = texture();
        GL_BACKEND.vram_transfer_in(kTexX, 0, kTexW, kTexW, tex.data());
        gr_set_backend(1);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_render_thread_measure(0);
        gr_set_backend(0);
        gl_renderer_set_frame_generation(0);
        unsetenv("PSX_FRAME_GEN_FORCE");
        fg_set_tick_ops(nullptr);
        fg_gen_reset(fg_gen());
        GlTest::TearDown();
    }
};

TEST_F(FgStream, OneGeneratedFrameAtTheMidpointFallsBetweenRealFramesWithTheHudInPlace) {
    glr::GlContext &G = glr::gl_context();
    glr::GlRenderThread &R = glr::gl_rt();
    const GpuBackendOps &B = *gr_current_backend();
    ASSERT_EQ(&B, &GL_RT_BACKEND);

    using clock = std::chrono::steady_clock;
    auto vblank = clock::now();
    // Frame f into its buffer, shown for two VBlanks at 60 Hz.
    const auto run = [&](int f, bool sources) {
        const int b = f & 1;
        draw_frame(B, b, kTurn * f, sources);
        for (int v = 0; v < 2; v++) {
            gl_renderer_present_vram(0, kBufY[b], kDw, kDh, 0, 0);
            gl_renderer_render_thread_frame_boundary();
            // The emulation thread of a game that keeps up: the render
            // thread is done with the VBlank before the next one.
            for (RenderThreadStats st{}; rt_get_stats(&st), st.frames_done < st.frames_submitted;)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            vblank = std::max(vblank + std::chrono::microseconds(16667), clock::now());
            std::this_thread::sleep_until(vblank);
        }
    };
    // Measured without frame generation first: the programs are built and
    // the real frames' cost average is what a running game would have.
    gl_renderer_set_frame_generation(0);
    gl_renderer_render_thread_measure(1);
    for (int f = 0; f < 24; f++) run(f, false);
    // Forced: llvmpipe on a busy machine may cost more than the budget a
    // real frame leaves, and the plan would rightly make no room; what is
    // tested here is what follows a plan.
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    gl_rth_set_fg_services(&s_svc);
    gl_rth_set_fg_on(1);
    gl_renderer_render_thread_frame_boundary(); // the switch held the render thread: it runs again

    constexpr int kFrames = 8;
    const uint64_t swaps0 = gl_present_swaps();
    for (int f = 0; f < kFrames; f++) run(f, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the last kept frame's turn
    gl_renderer_render_thread_sync("check");
    const uint64_t swaps = gl_present_swaps() - swaps0;

    const FgGen *g = fg_gen();
    std::string shown;
    {
        std::lock_guard<std::mutex> lock(s_log_mtx);
        shown = s_log;
    }
    // From the third real frame on both lists are complete: every flip is
    // planned, kept, followed by one generated frame and then shown.
    std::vector<char> stats(8192);
    gl_renderer_frame_gen_json(stats.data(), stats.size());
    ASSERT_FALSE(shown.empty()) << stats.data();
    EXPECT_EQ(shown.size() % 3, 0u) << shown;
    for (size_t i = 0; i + 2 < shown.size(); i += 3) EXPECT_EQ(shown.substr(i, 3), "KGR") << shown;
    EXPECT_GE(shown.size(), 3u * (kFrames - 3)) << shown << " " << stats.data();
    EXPECT_EQ(g->tick.generated, shown.size() / 3);
    EXPECT_EQ(g->real.presents, shown.size() / 3);
    EXPECT_GT(swaps, 2 * g->tick.generated) << "the swap counter counts every present path";
    const std::string swaps_member = "\"swaps\":" + std::to_string(gl_present_swaps()) + ",";
    EXPECT_NE(std::string(stats.data()).find(swaps_member), std::string::npos) << "the statistics read it";
    EXPECT_EQ(g->fit.valid, 1) << (g->fit.why ? g->fit.why : "") << ": the turn is fitted, not only forced through";
    EXPECT_EQ(R.fg.rejected, 0u) << R.fg.reject_why;

    // The first generated frame lies between real frames 2 (buffer 0) and
    // 3 (buffer 1): the quad at 2.5 turns, drawn where its base list is.
    ASSERT_FALSE(s_first_generated.empty());
    const int base = s_first_generated_y == kBufY[1] ? 1 : 0;
    ASSERT_EQ(s_first_generated_y, kBufY[base]);
    draw_frame(GL_BACKEND, base, kTurn * 2.5, false);
    flush_draw_batches(0, 0);
    const auto midpoint = read_rect(G.hr_fbo, kBufY[base]);
    draw_frame(GL_BACKEND, base, kTurn * (base == 0 ? 2 : 3), false);
    flush_draw_batches(0, 0);
    const auto real = read_rect(G.hr_fbo, kBufY[base]);

    const int area = kDw * kDh;
    const int off_mid = differing(s_first_generated, midpoint, 24), off_real = differing(real, midpoint, 24);
    EXPECT_GT(off_real, area / 50) << "a real frame is clearly not the midpoint";
    // The generated frame's vertices come from rounded real ones: edge
    // pixels may differ, a percent of the picture at most.
    EXPECT_LT(off_mid, area / 100) << "within tolerance of the midpoint render (" << off_real << " for a real frame)";
    EXPECT_EQ(differing(s_first_generated, midpoint, 0, kHudX, kHudY, kHud, kHud), 0) << "the HUD sprite in place";
}

} // namespace
