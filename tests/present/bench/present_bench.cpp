// Times one 4x VRAM present into a 1280 x 960 picture (drawn, finished,
// swapped with interval 0), and the frame pacer's lateness over 600
// periods of 16.683 ms on the host clock. Run under an X server (for
// tests, tests/gpu/display/with_xvfb.sh, Mesa's llvmpipe).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../../gl/gl_window.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "host/host_window.h"
#include "platform/host_time.h"
#include "platform/sdl_seam.h"
#include "present/frame_pacer.h"

namespace {

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[(size_t)(p * (double)(v.size() - 1))];
}

int present_cost(int rounds) {
    char err[256];
    QvSdlWindow *w = open_gl_test_window(err, sizeof err);
    if (!w) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    qv_sdl_set_window_size(w, 1280, 960);
    qv_sdl_sync_window(w);
    std::vector<uint16_t> vram(1024 * 512), words(1024 * 512);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    GL_BACKEND.set_scale(4);
    if (!gl_renderer_init_context(w)) return 1;
    GL_BACKEND.init(vram.data());
    GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, words.data());
    gl_renderer_flush_cpu_uploads();
    gl_renderer_set_swap_interval(0);
    std::vector<double> ms;
    for (int r = 0; r < rounds + 3; r++) {
        gl_renderer_invalidate_present(); // never skipped
        const auto t0 = std::chrono::steady_clock::now();
        gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
        const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (r >= 3) ms.push_back(d); // the first presents build the program and the hold copy
    }
    std::printf("4x present into 1280x960: median %.2f ms, p90 %.2f ms over %d presents\n", pct(ms, 0.5),
                pct(ms, 0.9), rounds);
    // A blank present has the same clear, hold copy and swap, without the
    // picture: the difference is the 4x draw.
    std::vector<double> blank;
    for (int r = 0; r < rounds; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        gl_renderer_present_blank();
        blank.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("blank present (clear, hold copy, swap): median %.2f ms, p90 %.2f ms\n", pct(blank, 0.5),
                pct(blank, 0.9));
    gl_renderer_shutdown();
    psx_window_destroy();
    return 0;
}

void pacer_lateness(int periods) {
    uint64_t deadline = 0;
    std::vector<double> late_us;
    frame_pacer_wait(&deadline, 16.683);
    for (int i = 0; i < periods; i++) {
        const uint64_t due = deadline;
        frame_pacer_wait(&deadline, 16.683);
        const uint64_t now = psx_host_mono_ns();
        late_us.push_back(now > due ? (double)(now - due) / 1000.0 : 0.0);
    }
    std::printf("pacer lateness over %d periods of 16.683 ms: median %.1f us, p99 %.1f us, max %.1f us\n", periods,
                pct(late_us, 0.5), pct(late_us, 0.99), pct(late_us, 1.0));
}

} // namespace

int main() {
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "no display: %s\n", qv_sdl_get_error());
        return 1;
    }
    const int rc = present_cost(60);
    qv_sdl_quit();
    pacer_lateness(600);
    return rc;
}
