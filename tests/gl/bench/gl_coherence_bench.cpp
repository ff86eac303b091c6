// Times the coherence paths of the OpenGL backend on the driver at hand:
// a full-VRAM upload flush, a pack of the whole surface and a readback
// into the CPU copy, at 1x and 4x. Run under an X server (for tests,
// tests/gpu/display/with_xvfb.sh, Mesa's llvmpipe).
#include <chrono>
#include <cstdio>
#include <vector>

#include "../gl_window.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int run(int scale, int rounds) {
    char err[256];
    QvSdlWindow *w = open_gl_test_window(err, sizeof err);
    if (!w) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    std::vector<uint16_t> vram(1024 * 512), words(1024 * 512);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    GL_BACKEND.set_scale(scale);
    if (!gl_renderer_init_context(w)) return 1;
    GL_BACKEND.init(vram.data());
    gl_renderer_flush_cpu_uploads();
    double up = 0, pack = 0, back = 0;
    std::vector<uint16_t> peek(1024 * 512);
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, words.data());
        gl_renderer_flush_cpu_uploads();
        uint16_t one;
        gl_renderer_fbo_peek(0, 0, 1, 1, &one); // waits for the GL work
        up += ms_since(t0);
        t0 = std::chrono::steady_clock::now();
        gl_renderer_fbo_peek(0, 0, 1024, 512, peek.data()); // packs everything
        pack += ms_since(t0);
        GL_BACKEND.copy_rect(0, 0, 0, 0, 1024, 512);
        gl_renderer_fbo_peek(0, 0, 1, 1, &one);
        t0 = std::chrono::steady_clock::now();
        gl_renderer_sync_cpu(); // the pack is done: only the readback is left
        back += ms_since(t0);
    }
    std::printf("%dx: full upload flush %.2f ms, full pack + native read %.2f ms, full readback %.2f ms (mean of %d)\n", scale,
                up / rounds, pack / rounds, back / rounds, rounds);
    gl_renderer_shutdown();
    psx_window_destroy();
    return 0;
}

} // namespace

int main() {
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) return 1;
    int rc = run(1, 10);
    if (rc == 0) rc = run(4, 10);
    qv_sdl_quit();
    return rc;
}
