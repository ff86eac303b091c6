// The software rasteriser benchmark's frame through the OpenGL backend at 4x
// with the render thread off and on, and the ring's own record rate. With
// the thread off a frame ends with a 1-pixel read of the native copy (the
// draws are done); with it on the emulation thread records the frame and
// ends it at the frame boundary, and the run ends with one take. Reported:
// emulation-thread ms and total ms per frame. Run under an X server
// (tests/gpu/display/with_xvfb.sh for llvmpipe).
#include "../../../bench/sw_raster_bench.cpp"

#include <chrono>

#include "../gl_window.h"
#include "gl_bench_frame.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_ring.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"

namespace {

QvSdlWindow *s_window = nullptr;
double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Args: render thread (0/1), internal scale.
void BM_GlFrameRenderThread(benchmark::State &state) {
    const bool threaded = state.range(0) != 0;
    const auto vram = random_vram();
    GL_BACKEND.set_scale(static_cast<int>(state.range(1)));
    if (!s_window || !gl_renderer_init_context(s_window)) {
        state.SkipWithError("no GL context");
        return;
    }
    gr_set_backend(1);
    GL_BACKEND.init(vram.get());
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.set_dither(0);
    gl_renderer_flush_cpu_uploads();
    if (threaded && !gl_renderer_render_thread_start(2)) {
        state.SkipWithError("render thread did not start");
        gl_renderer_shutdown();
        return;
    }
    const GpuBackendOps &b = *gr_current_backend();
    const Frame f = make_frame(3000, 18);
    uint16_t one;
    double emu_ms = 0, total_ms = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; i++) {
            const auto e0 = std::chrono::steady_clock::now();
            draw_bench_frame(b, f);
            if (threaded)
                gl_renderer_render_thread_frame_boundary();
            else
                gl_renderer_fbo_peek(0, 0, 1, 1, &one);
            emu_ms += ms_since(e0);
        }
        gl_renderer_render_thread_sync("bench");
        gl_renderer_fbo_peek(0, 0, 1, 1, &one);
        total_ms += ms_since(t0);
        frames += 10;
        gl_renderer_render_thread_frame_boundary(); // releases
    }
    state.counters["emu_ms_per_frame"] = emu_ms / static_cast<double>(frames);
    state.counters["total_ms_per_frame"] = total_ms / static_cast<double>(frames);
    gl_renderer_shutdown();
}
BENCHMARK(BM_GlFrameRenderThread)->Args({0, 4})->Args({1, 4})->UseRealTime()->Unit(benchmark::kMillisecond);

void rate_exec(void *, const RenderThreadRecord *, const uint8_t *) {}
void rate_ctx(void *, int32_t) {}

// Records of a 28-byte payload (a flat triangle) through the ring to an
// exec that does nothing, until drained.
void BM_RingRecords(benchmark::State &state) {
    RenderThreadConfig c{1u << 25, 8, rate_exec, rate_ctx, nullptr, nullptr};
    if (!rt_start(&c)) {
        state.SkipWithError("ring did not start");
        return;
    }
    constexpr int kRecords = 1000000;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; i++) {
            auto *p = static_cast<uint32_t *>(rt_cmd_begin(9, 0, 28));
            for (int k = 0; k < 7; k++) p[k] = static_cast<uint32_t>(i + k);
            rt_cmd_commit();
        }
        rt_drain();
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    rt_stop();
}
BENCHMARK(BM_RingRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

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
