// Times one frame of the built-in ImGui menu at 1280 x 960 on the driver at
// hand (llvmpipe under tests/gpu/display/with_xvfb.sh: figures of the
// logic, not of a real GPU), and the flash guard on one 640 x 480 frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../gl_window.h"
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "host/host_hooks.h"
#include "host/host_window.h"
#include "menu/flash_guard.h"
#include "platform/sdl_seam.h"
#include "savestate/host_menus.h"

namespace {

// Fixed answers for the menu's host callbacks, so the menu draws the same state on each run; the
// pause argument is ignored.
int two() { return 2; }
int one() { return 1; }
int paused(int) { return 1; }

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper middle value: 200 samples yield index 100, the 101st smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The clock is read before push_back runs, so growth of the vector stays out of the sample. The
// round index goes to f; zero or negative rounds give 0.
template <typename F> double median_us(int rounds, F &&f) {
    std::vector<double> t;
    for (int r = 0; r < rounds; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        f(r);
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return median(t);
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) return 1;
    char err[256];
    QvSdlWindow *w = open_gl_test_window(err, sizeof err);
    if (!w || !gl_renderer_init_context(w)) {
        std::fprintf(stderr, "no window: %s\n", err);
        return 1;
    }
    PsxMenuHost host{};
    host.version = 1;
    host.set_paused = paused;
    host.disc_count = two;
    host.disc_mounted = one;
    const PsxMenuProvider *p = recomp_ui_psx_menu_provider();
    if (!p->attach(p->user, nullptr, nullptr, &host)) return 1;
    p->set_open(p->user, 1);
    p->draw(p->user, 1280, 960); // builds the font texture and programs
    const double menu = median_us(rounds, [&](int) {
        p->draw(p->user, 1280, 960);
        // Waits for the GL commands to complete, so a sample covers the drawing and not just its
        // submission.
        glr::p_glFinish();
    });
    p->detach(p->user);
    std::vector<uint32_t> frame(640 * 480);
    RecompFlashGuard *g = recomp_flash_guard_create();
    const double guard = median_us(rounds, [&](int r) {
        // Even rounds are black and odd ones white, so each frame is a full-screen change from the
        // one before.
        std::fill(frame.begin(), frame.end(), r % 2 ? 0xFFFFFFFFu : 0xFF000000u);
        // The last argument is the row stride in bytes: 640 pixels of 4 bytes, 2560.
        recomp_flash_guard_apply(g, frame.data(), 640, 480, 640 * 4);
    });
    recomp_flash_guard_destroy(g);
    std::printf("ImGui menu frame 1280x960: %.1f us; flash guard 640x480 (alternating, with the fill): %.1f us; "
                "median of %d\n",
                menu, guard, rounds);
    // Teardown runs in reverse of setup: renderer, then its window, then SDL.
    gl_renderer_shutdown();
    psx_window_destroy();
    qv_sdl_quit();
    return 0;
}
