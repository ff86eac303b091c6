// Times one reprojected generated frame of a 320 x 240 picture (a plane of
// 4,800 triangles panned by the camera) against a plain copy of the picture,
// at 1x and 4x, on the driver at hand. The first frame of a real frame also
// rebuilds the ID pass; the others of the same interval only warp and
// resolve. Run under an X server (tests/gpu/display/with_xvfb.sh).
#include <GL/glcorearb.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "../../gl/gl_window.h"
#include "framegen/fg_reproj.h"
#include "framegen/fg_surfaces.h"
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"

using namespace glr;

namespace {

constexpr int W = 320, H = 240;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Makes a texture of w x h pixels with a framebuffer around it and hands both names back. Nearest
// filtering is required as well as exact: the default minifying filter expects mipmaps, and the
// texture has none. Only the target that is drawn into asks for depth and stencil.
void surface(int w, int h, bool depth, GLuint &tex, GLuint &fbo) {
    p_glGenTextures(1, &tex);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    // The multiplier scatters the colours so that neighbouring pixels differ, and the OR sets the
    // top byte, which is alpha on a little-endian machine, to opaque.
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint32_t>(i * 2654435761u) | 0xff000000u;
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (depth) {
        GLuint rb;
        p_glGenRenderbuffers(1, &rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int run(int S, int rounds) {
    char err[256];
    QvSdlWindow *win = open_gl_test_window(err, sizeof err);
    if (!win) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    // Passed on by pointer below, so it stays alive until the renderer has been shut down.
    std::vector<uint16_t> vram(1024 * 512);
    GL_BACKEND.set_scale(S);
    if (!gl_renderer_init_context(win)) return 1;
    GL_BACKEND.init(vram.data());

    FgLists lists;
    fg_lists_init(&lists);
    lists.nbuf = 1;
    lists.buf[0] = FgRect{0, 0, W, H};
    lists.cur_buf = 0;
    uint32_t rec = 0;
    // 60 rows of 40 cells with two triangles each give the 4,800 triangles.
    for (int qy = 0; qy < H; qy += 4)
        for (int qx = 0; qx < W; qx += 8)
            for (int half = 0; half < 2; half++) {
                // The halves share the diagonal from the top right to the bottom left corner, so
                // they cover the 8 x 4 cell without a gap.
                const float xs[2][3] = {{0, 8, 0}, {8, 8, 0}}, ys[2][3] = {{0, 0, 4}, {0, 4, 4}};
                FgRawPrim p{};
                p.record = rec++;
                // rec has already been raised, so record 0 carries key 1 and no key is 0.
                p.key[0] = rec;
                p.area[2] = W - 1, p.area[3] = H - 1;
                for (int k = 0; k < 3; k++) {
                    p.sx[k] = qx + xs[half][k];
                    p.sy[k] = qy + ys[half][k];
                    // Inverts the projection for depth 500 and scale 250: x = 168 gives 16 in
                    // camera space, and 16 x 250 / 500 + 160 is 168 again.
                    p.cam[3 * k] = (p.sx[k] - 160) * 2, p.cam[3 * k + 1] = (p.sy[k] - 120) * 2, p.cam[3 * k + 2] = 500;
                    p.scale[k] = 250;
                }
                fg_list_record(&lists, 9, 0, nullptr, 0);
                fg_list_raw(&lists, &p);
            }
    fg_rotate(&lists, nullptr, nullptr);
    // Taken after the rotation, which turns the list just filled into the newer one.
    const FgList &base = lists.list[lists.newer];
    std::vector<FgVertPlace> places(3 * base.prims.count, FgVertPlace{FG_PLACE_CAMERA, 0, 1, 0, 0, 0});
    // The fit is filled in by hand, so no fitting is timed. The move of 16 units shifts the whole
    // plane by 16 x 250 / 500 = 8 pixels, as all vertices share one depth.
    FgCamFit fit{};
    fit.valid = 1;
    fit.views = 1;
    fit.view[0].view = base.prims.p[0].view;
    fit.view[0].fitted = 1;
    fit.view[0].q[0] = 1;
    fit.view[0].t[0] = 16;
    fit.view[0].rect[2] = W - 1, fit.view[0].rect[3] = H - 1;

    GLuint snap_tex, snap_fbo, dst_tex, dst_fbo;
    surface(W * S, H * S, false, snap_tex, snap_fbo);
    surface(W * S, H * S, true, dst_tex, dst_fbo);
    *rp_snapshot(0) = RpSnapshot{lists.newer, snap_tex, snap_fbo, W * S, H * S, S};
    RpFrame f{&lists, lists.newer, -1, 0.5, dst_fbo, 0, 0, W, H, 0, S, &fit, places.data(), 0, nullptr, nullptr, nullptr};
    if (!fg_reproject(&f)) return 1; // programs built outside the timing
    // Waits until the warm-up work is done, so it does not run into the first measurement.
    p_glFinish();

    double copy = 0, first = 0, again = 0;
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        fg_blit2(snap_fbo, dst_fbo, 0, 0, 0, 0, W * S, H * S);
        // GL calls may return before the work is done, so each measurement ends with a finish. The
        // next one then starts with nothing pending.
        p_glFinish();
        copy += ms_since(t0);
        // Takes the values 1, 2, 3 and so on, different in every round. The second call below
        // keeps the value and so reuses the ID pass.
        f.flips = static_cast<uint32_t>(r + 1); // a new real frame: the ID pass runs
        t0 = std::chrono::steady_clock::now();
        fg_reproject(&f);
        p_glFinish();
        first += ms_since(t0);
        t0 = std::chrono::steady_clock::now();
        fg_reproject(&f);
        p_glFinish();
        again += ms_since(t0);
    }
    std::printf("%dx (%dx%d): plain copy %.3f ms, reprojected frame %.3f ms with its ID pass, %.3f ms without "
                "(mean of %d)\n",
                S, W * S, H * S, copy / rounds, first / rounds, again / rounds, rounds);
    // The GL objects are released while the context still exists, then the renderer, and the
    // window last.
    rp_free();
    fg_lists_free(&lists);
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
    // The OR keeps a failure from either scale in the exit code, and 4x still runs when 1x has
    // failed.
    for (int scale : {1, 4}) rc |= run(scale, 20);
    qv_sdl_quit();
    return rc;
}
