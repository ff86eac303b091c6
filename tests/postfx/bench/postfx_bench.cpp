// Times the post effects over a 1280 x 960 output (a 4x picture of
// 320 x 240): bloom, FXAA and FXAA HQ on a real frame, and bloom on a
// generated frame (its composite alone). Each call is finished before the
// clock stops. Run under an X server (for tests,
// tests/gpu/display/with_xvfb.sh, Mesa's llvmpipe).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_postfx.h"
#include "gl/gl_present.h"
#include "gl/gl_window.h"
#include "postfx/postfx_settings.h"

namespace {

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[(size_t)(p * (double)(v.size() - 1))];
}

struct Case {
    const char *name;
    float bloom;
    int aa, real;
};

} // namespace

int main(int argc, char **argv) {
    glr::GlContext &G = glr::gl_context();
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) return 1;
    char err[256];
    QvSdlWindow *w = open_gl_test_window(err, sizeof err);
    if (!w) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    qv_sdl_set_window_size(w, 1280, 960);
    qv_sdl_sync_window(w);
    std::vector<uint16_t> vram(1024 * 512), words(320 * 240);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    GL_BACKEND.set_scale(4);
    if (!gl_renderer_init_context(w)) return 1;
    GL_BACKEND.init(vram.data());
    gl_renderer_set_swap_interval(0);
    gl_renderer_set_bloom(1.0f); // the draws below mark while the mask is wanted
    GL_BACKEND.vram_transfer_in(0, 0, 320, 240, words.data());
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_rect(80, 60, 160, 120, 0x3DEF);
    GL_BACKEND.set_semi_transparency(0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    int W = 0, H = 0;
    qv_sdl_get_window_size_in_pixels(w, &W, &H);
    const Case cases[] = {{"bloom", 1.0f, 0, 1}, {"bloom, generated frame", 1.0f, 0, 0}, {"fxaa", 0.0f, 1, 1},
                          {"fxaa_hq", 0.0f, 2, 1}};
    for (const Case &c : cases) {
        gl_renderer_set_bloom(c.bloom);
        gl_renderer_set_post_aa(c.aa);
        std::vector<double> ms;
        for (int r = 0; r < rounds + 3; r++) {
            // The picture under the effect, as a present leaves it.
            present_target_quad(G.hr_tex, 1024, 512, 0, 0, 320, 240, 1, 0, 0, W, H, 1, 1, 4);
            postfx_note_source(G.hr_fbo, G.hr_tex, 1024, 512, 0, 0, 320, 240);
            glr::p_glFinish();
            const auto t0 = std::chrono::steady_clock::now();
            postfx_present(c.real, c.real, 0, 0, W, H);
            glr::p_glFinish();
            const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (r >= 3) ms.push_back(d); // the first calls build programs and targets
            gl_swap_now();
        }
        std::printf("%-24s %dx%d: median %.2f ms, p90 %.2f ms over %d frames\n", c.name, W, H, pct(ms, 0.5),
                    pct(ms, 0.9), rounds);
    }
    gl_renderer_shutdown();
    qv_sdl_quit();
    return 0;
}
