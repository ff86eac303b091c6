// OpenGL backend tests: a hidden OpenGL window on the test's own X server,
// the backend initialised at a scale, and a VRAM of its own handed to it.
// The software reference draws into another VRAM through the same
// rasteriser, rebound around each of its operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gl_window.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"

constexpr int kW = 1024, kH = 512;

class GlTest : public testing::Test {
  protected:
    static constexpr const char *kCaseSwitches[] = {
        "PSX_DYNRES_GPU_TIMER",   "PSX_GL_HIRES_WINDOW",    "PSX_GL_MAX_DIM",          "PSX_GL_PRESENT_PROBE",
        "PSX_GL_VRAM_BUDGET_MB",  "PSX_GL_WIDE_QUEUE",      "PSX_HD_GL_CACHE_MIB",     "PSX_PRESENT_SHOT_BURST",
        "PSX_RENDER_PASS_BUDGET", "PSX_RENDER_PASS_REFUSE", "PSX_RENDER_PASS_VERIFY"};
    std::vector<uint16_t> vram = std::vector<uint16_t>(kW * kH, 0);

    void SetUp() override {
        psx_env_reset_all();
        // Every case starts from a fresh backend and none of the switches
        // an earlier case set, whatever order the cases run in.
        for (const char *name : kCaseSwitches) unsetenv(name);
        glr::gl_context_reset();
        sw_reset();
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO)) << "no display: " << qv_sdl_get_error();
        char err[256];
        window = open_gl_test_window(err, sizeof err);
        ASSERT_NE(window, nullptr) << err;
    }
    void TearDown() override {
        gl_renderer_shutdown();
        gl_renderer_set_cpu_auth_dual(0);
        qv_sdl_gl_set_proc_filter(nullptr);
        psx_window_destroy();
        qv_sdl_quit();
    }
    // Initialises the backend at the requested scale; the VRAM goes to it.
    int start(int scale) {
        GL_BACKEND.set_scale(scale);
        const int ok = gl_renderer_init_context(window);
        GL_BACKEND.init(vram.data());
        return ok;
    }
    // The table to draw with: the immediate one, or the recording one with
    // the render thread started (ended again by end_table).
    const GpuBackendOps &begin_table(bool threaded) {
        if (!threaded) return GL_BACKEND;
        gr_set_backend(1);
        EXPECT_EQ(gl_renderer_render_thread_start(1), 1);
        return *gr_current_backend();
    }
    void end_table(bool threaded) {
        if (!threaded) return;
        gl_renderer_render_thread_stop();
        gr_set_backend(0);
    }
    GlScaleInfo scale_info() {
        GlScaleInfo info{};
        gl_renderer_scale_info(&info);
        return info;
    }
    QvSdlWindow *window = nullptr;
};

inline std::vector<uint16_t> random_words(size_t n, uint32_t seed) {
    std::vector<uint16_t> v(n);
    uint32_t s = seed;
    for (auto &w : v) {
        s = s * 1664525u + 1013904223u;
        w = static_cast<uint16_t>(s >> 16);
    }
    return v;
}
