// The software rasteriser benchmark's synthetic frame drawn through
// GL_BACKEND at 1x and 4x, beside the software rasteriser's own figure
// from the same binary: the frame's primitives, textures and mix are the
// ones that benchmark builds (its source is compiled in here). A GL frame
// ends with a 1-pixel read of the native copy, which waits for the draws.
// Run under an X server (tests/gpu/display/with_xvfb.sh for llvmpipe).
#include "../../../bench/sw_raster_bench.cpp"

#include <cstdlib>
#include <vector>

#include "../gl_window.h"
#include "gl_bench_frame.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_hires.h"
#include "gl/gl_present.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"

namespace {

void draw_frame_gl(const Frame &f) {
    draw_bench_frame(GL_BACKEND, f);
    uint16_t one;
    gl_renderer_fbo_peek(0, 0, 1, 1, &one);
}

QvSdlWindow *s_window = nullptr;

// The backend at a scale over the VRAM, its whole VRAM uploaded.
bool start_gl(benchmark::State &state, int scale, uint16_t *vram) {
    GL_BACKEND.set_scale(scale);
    if (!s_window || !gl_renderer_init_context(s_window)) {
        state.SkipWithError("no GL context");
        return false;
    }
    GL_BACKEND.init(vram);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.set_dither(0);
    gl_renderer_flush_cpu_uploads();
    return true;
}

void BM_GlSyntheticFrame(benchmark::State &state) {
    const auto vram = random_vram();
    if (!start_gl(state, static_cast<int>(state.range(2)), vram.get())) return;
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

// The same frame displayed at 320 x 240: on a full surface, or with VRAM
// at 1x and the displayed columns in a high-resolution window (range 2 =
// 1). A frame ends with a read of the displayed area at the drawing scale,
// which replays the window queue and waits for it. Reports the memory of
// the upscaled surface and the window tiles.
void BM_GlDisplayedFrame(benchmark::State &state) {
    const auto vram = random_vram();
    const int scale = static_cast<int>(state.range(1)), windowed = static_cast<int>(state.range(2));
    setenv("PSX_GL_HIRES_WINDOW", windowed ? "1" : "0", 1);
    psx_env_reset_all();
    if (!start_gl(state, scale, vram.get())) return;
    if (windowed && !glr::hiw_ensure(0, 320)) {
        state.SkipWithError("no window");
        gl_renderer_shutdown();
        return;
    }
    const Frame f = make_frame(static_cast<int>(state.range(0)), 18);
    std::vector<uint32_t> px(static_cast<size_t>(320 * scale) * 240 * scale);
    int ow = 0, oh = 0;
    auto frame = [&] {
        draw_frame_gl(f);
        gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), static_cast<int>(px.size()), &ow, &oh);
    };
    frame();
    for (auto _ : state) frame();
    GlScaleInfo info{};
    gl_renderer_scale_info(&info);
    // Colour and depth-stencil, 4 bytes each, of the upscaled surface.
    const double hr_mib = static_cast<double>(info.fbo_w) * info.fbo_h * 8 / 1048576.0;
    state.counters["surface_mib"] = hr_mib + info.hires_window_mib;
    state.counters["effective_scale"] = info.effective_scale;
    gl_renderer_shutdown();
    unsetenv("PSX_GL_HIRES_WINDOW");
}
// Primitives, internal scale, window mode.
BENCHMARK(BM_GlDisplayedFrame)->Args({3000, 4, 0})->Args({3000, 8, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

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
