// The software rasteriser benchmark's synthetic frame drawn through
// GL_BACKEND at 1x and 4x, beside the software rasteriser's own figure
// from the same binary: the frame's primitives, textures and mix are the
// ones that benchmark builds (its source is compiled in here). A GL frame
// ends with a 1-pixel read of the native copy, which waits for the draws.
// Run under an X server (tests/gpu/display/with_xvfb.sh for llvmpipe).
#include "../../../bench/sw_raster_bench.cpp"

#include "../gl_window.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"

namespace {

void draw_frame_gl(const Frame &f) {
    const GpuBackendOps &b = GL_BACKEND;
    b.fill_rect(0, 0, 320, 240, 0);
    for (const Prim &p : f.prims) {
        b.set_semi_transparency(p.semi, p.semi ? 1 : 0);
        switch (p.kind) {
        case 0:
            b.draw_shaded_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.c[0], p.x[1], p.y[1], p.u[1], p.v[1], p.c[1],
                                            p.x[2], p.y[2], p.u[2], p.v[2], p.c[2], p.clut_x, p.clut_y, p.texpage, 0);
            break;
        case 1:
            b.set_color_modulation(p.c[0] & 255, (p.c[0] >> 8) & 255, (p.c[0] >> 16) & 255, 0);
            b.draw_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.x[1], p.y[1], p.u[1], p.v[1], p.x[2], p.y[2], p.u[2],
                                     p.v[2], p.clut_x, p.clut_y, p.texpage);
            break;
        case 2:
            b.set_color_modulation(128, 128, 128, 0);
            b.draw_textured_rect(p.x[0], p.y[0], p.x[1], p.y[1], p.u[0], p.v[0], p.clut_x, p.clut_y, p.texpage);
            break;
        default:
            b.draw_gouraud_triangle(p.x[0], p.y[0], static_cast<uint16_t>(p.c[0] & 0x7FFF), p.x[1], p.y[1],
                                    static_cast<uint16_t>(p.c[1] & 0x7FFF), p.x[2], p.y[2],
                                    static_cast<uint16_t>(p.c[2] & 0x7FFF));
            break;
        }
    }
    uint16_t one;
    gl_renderer_fbo_peek(0, 0, 1, 1, &one);
}

QvSdlWindow *s_window = nullptr;

void BM_GlSyntheticFrame(benchmark::State &state) {
    QvSdlWindow *w = s_window;
    const std::unique_ptr<uint16_t[]> vram = random_vram();
    GL_BACKEND.set_scale(static_cast<int>(state.range(2)));
    if (!w || !gl_renderer_init_context(w)) {
        state.SkipWithError("no GL context");
        return;
    }
    GL_BACKEND.init(vram.get());
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.set_dither(0);
    gl_renderer_flush_cpu_uploads();
    const Frame f = make_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    draw_frame_gl(f);
    for (auto _ : state) draw_frame_gl(f);
    state.counters["pixels_per_frame"] = f.pixels;
    state.counters["pixels_per_s"] =
        benchmark::Counter(f.pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    gl_renderer_shutdown();
}
// Primitives, largest vertex spread, internal scale.
// llvmpipe draws on threads of its own: the wall time is the figure.
BENCHMARK(BM_GlSyntheticFrame)->Args({3000, 18, 1})->Args({3000, 18, 4})->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) return 1;
    char err[256];
    s_window = open_gl_test_window(err, sizeof err);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    psx_window_destroy();
    qv_sdl_quit();
    return 0;
}
