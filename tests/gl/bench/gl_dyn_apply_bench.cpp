// Times the live internal-scale change 4x -> 2x and 2x -> 4x on the driver
// at hand, phase by phase (PSX_DYNRES_TIMING prints each change), with a
// 320 x 240 display and a drawing area beside it carried over. The first
// pair also builds the rescaling programs and is left out of the
// medians. Run under an X server (tests/gpu/display/with_xvfb.sh,
// Mesa's llvmpipe).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../gl_window.h"
#include "gl/gl_backend.h"
#include "gl/gl_dyn_apply.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"

namespace {

struct Phases {
    std::vector<double> total, drain, seed, rects, wide;
    void add(const DynresStats &s) {
        total.push_back(s.last_ms);
        drain.push_back(s.last_prep_ms);
        seed.push_back(s.last_seed_ms);
        rects.push_back(s.last_rects_ms);
        wide.push_back(s.last_wide_ms);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void report(const char *what, const Phases &p) {
    std::printf("%s: %.2f ms (drain %.2f, 1x+rects+reseed %.2f, rects back %.2f, wide %.2f; median of %zu)\n", what,
                median(p.total), median(p.drain), median(p.seed), median(p.rects), median(p.wide), p.total.size());
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
    setenv("PSX_DYNRES_TIMING", "1", 1);
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) return 1;
    char err[256];
    QvSdlWindow *w = open_gl_test_window(err, sizeof err);
    if (!w) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); i++) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 9);
    GL_BACKEND.set_scale(4);
    if (!gl_renderer_init_context(w)) return 1;
    GL_BACKEND.init(vram.data());
    gl_renderer_flush_cpu_uploads();
    gpu_write_gp1(0x06000000u | (3168u << 12) | 608u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    GL_BACKEND.set_draw_area(320, 0, 639, 239);
    gl_renderer_set_dynamic_resolution(1);
    Phases down, up;
    for (int r = 0; r <= rounds; r++) {
        DynresStats s{};
        if (!gl_renderer_step_internal_scale_now(2)) return 1;
        gl_renderer_dynres_stats(&s);
        if (r) down.add(s);
        if (!gl_renderer_step_internal_scale_now(4)) return 1;
        gl_renderer_dynres_stats(&s);
        if (r) up.add(s);
    }
    report("4x -> 2x", down);
    report("2x -> 4x", up);
    gl_renderer_shutdown();
    psx_window_destroy();
    qv_sdl_quit();
    return 0;
}
