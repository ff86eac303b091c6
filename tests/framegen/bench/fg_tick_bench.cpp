// Times a generated frame against a real one on the driver at hand, at 1x
// and 4x: the real frame draws a 320 x 240 picture (a background fill, a 3D
// plane of 4,800 triangles and 32 HUD sprites) and presents it; a generated
// frame goes through the tick, by replay (the picture copied, everything
// drawn again at blended positions) and by reprojection (the background
// warped, the first frame of an interval with its ID pass). Each includes
// its present and swap. Run under an X server
// (tests/gpu/display/with_xvfb.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../gl/gl_window.h"
#include "framegen/fg_reproj.h"
#include "framegen/fg_tick_gl.h"
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"

using namespace glr;

namespace {

constexpr int W = 320, H = 240;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Tri {
    int x[3], y[3];
    uint16_t c;
    bool hud;
};

std::vector<Tri> scene(int shift) {
    std::vector<Tri> t;
    for (int qy = 0; qy < H; qy += 4)
        for (int qx = 0; qx < W; qx += 8) {
            const uint16_t c = static_cast<uint16_t>((qx * 7 + qy * 3) & 0x7fff);
            t.push_back(Tri{{qx + shift, qx + 8 + shift, qx + shift}, {qy, qy, qy + 4}, c, false});
            t.push_back(Tri{{qx + 8 + shift, qx + 8 + shift, qx + shift}, {qy, qy + 4, qy + 4}, c, false});
        }
    for (int i = 0; i < 32; i++) {
        const int x = 8 + (i % 16) * 18 + shift / 4, y = i < 16 ? 8 : 216;
        t.push_back(Tri{{x, x + 16, x}, {y, y, y + 16}, 0x7fff, true});
        t.push_back(Tri{{x + 16, x + 16, x}, {y, y + 16, y + 16}, 0x7fff, true});
    }
    return t;
}

void record(FgGen *g, const std::vector<Tri> &tris) {
    FgOpenState open{};
    open.area_x2 = 1023, open.area_y2 = 511;
    fg_list_open(&g->lists, &open);
    const int32_t fill[5] = {0, 0, W, H, 0x0421};
    fg_list_record(&g->lists, 7, 0, fill, sizeof fill);
    uint32_t key = 1;
    for (const Tri &t : tris) {
        FgRawPrim p{};
        p.record = g->lists.list[g->lists.cur].nrec;
        p.hash = t.hud ? 0x77 : key;
        if (!t.hud) p.key[0] = key;
        key++;
        for (int v = 0; v < 3; v++) {
            p.sx[v] = static_cast<float>(t.x[v]), p.sy[v] = static_cast<float>(t.y[v]);
            if (!t.hud) {
                p.cam[3 * v] = (p.sx[v] - 160) * 2, p.cam[3 * v + 1] = (p.sy[v] - 120) * 2, p.cam[3 * v + 2] = 500;
                p.scale[v] = 250;
            }
        }
        p.area[2] = 1023, p.area[3] = 511;
        const int32_t rec[7] = {t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.c};
        fg_list_record(&g->lists, 9, 0, rec, sizeof rec);
        fg_list_raw(&g->lists, &p);
    }
    const FgCloseInfo info{0, 0, 0, 1};
    fg_rotate(&g->lists, &info, &open);
    g->lists.cur_buf = 0;
}

void draw_real(const std::vector<Tri> &tris) {
    GL_BACKEND.fill_rect(0, 0, W, H, 0x0421);
    for (const Tri &t : tris) GL_BACKEND.draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.c);
    gl_renderer_present_vram(0, 0, W, H, 0, 0);
}

int run(int S, int rounds) {
    char err[256];
    QvSdlWindow *win = open_gl_test_window(err, sizeof err);
    if (!win) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    std::vector<uint16_t> vram(1024 * 512);
    GL_BACKEND.set_scale(S);
    if (!gl_renderer_init_context(win)) return 1;
    GL_BACKEND.init(vram.data());
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);

    FgGen *g = fg_gen();
    fg_gen_reset(g);
    fg_set_tick_ops(fg_tick_gl_ops());
    g->lists.nbuf = 1;
    g->lists.buf[0] = FgRect{0, 0, W, H};
    g->lists.cur_buf = 0;
    const std::vector<Tri> older = scene(-8), newer = scene(0);
    record(g, older);
    const int a = g->lists.newer;
    record(g, newer);
    const int b = g->lists.newer;
    const char *why = nullptr;
    // The plane follows the camera (pairs by key); the HUD moves by itself.
    if (!fg_fit_lists(g, a, b, &why)) std::fprintf(stderr, "fit: %s\n", why ? why : "?");

    double real = 0, replay = 0, rp_first = 0, rp_again = 0;
    const uint64_t reprojected0 = rp_stats()->reprojected; // the count runs on across scales
    constexpr uint64_t step = 16683350, flip = 33366700;
    for (int pass = -1; pass < rounds; pass++) { // pass -1 warms everything up
        auto t0 = std::chrono::steady_clock::now();
        draw_real(newer);
        p_glFinish();
        if (pass >= 0) real += ms_since(t0);
        rp_snapshot_take(b, gl_context().hr_fbo, 0, 0, W, H, S, fg_cost(g));

        g->reproject = 0;
        fg_sequence_begin(g, 1, a, b, 1000000000ull, flip, step, 0);
        g->due = 1000000000ull;
        t0 = std::chrono::steady_clock::now();
        fg_tick(nullptr, 1000000000ull);
        p_glFinish();
        if (pass >= 0) replay += ms_since(t0);

        g->reproject = 1;
        g->plan.flips = static_cast<uint64_t>(pass + 2); // a new real frame: the ID pass runs
        for (int k = 0; k < 2; k++) {
            fg_sequence_begin(g, 2, a, b, 1000000000ull, flip * 3 / 2, step, 0);
            g->due = 1000000000ull;
            t0 = std::chrono::steady_clock::now();
            fg_tick(nullptr, 1000000000ull);
            p_glFinish();
            if (pass >= 0) (k ? rp_again : rp_first) += ms_since(t0);
        }
    }
    std::printf("%dx (%dx%d): real frame %.3f ms, generated by replay %.3f ms, by reprojection %.3f ms with its ID "
                "pass, %.3f ms without (mean of %d; %llu generated, %llu reprojected)\n",
                S, W * S, H * S, real / rounds, replay / rounds, rp_first / rounds, rp_again / rounds, rounds,
                static_cast<unsigned long long>(g->tick.generated),
                static_cast<unsigned long long>(rp_stats()->reprojected - reprojected0));
    fg_set_tick_ops(nullptr);
    rp_free();
    fg_surfaces_release(&g->surf, &g->surf_ops);
    fg_gen_reset(g);
    gl_renderer_shutdown();
    psx_window_destroy();
    return 0;
}

} // namespace

int main() {
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "no display: %s\n", qv_sdl_get_error());
        return 1;
    }
    int rc = 0;
    for (int scale : {1, 4}) rc |= run(scale, 20);
    qv_sdl_quit();
    return rc;
}
