// The software present's cost over a bare SDL present: one 320 x 240
// picture at 1x into a 640 x 480 window, both through the "opengl" render
// driver. Needs a display; run by hand under the display tests' Xvfb:
//   tests/gpu/display/with_xvfb.sh build/release/bench/present_bench
// Prints the best of five rounds' mean time per present for each, and
// their difference.
#include <cstdio>
#include <vector>

#include "gpu/gpu.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "platform/host_time.h"
#include "platform/sdl_seam.h"

namespace {

constexpr int kRuns = 300;

double bare_present_ms() {
    QvSdlWindow *w = qv_sdl_create_window("bare", 640, 480, 0);
    qv_sdl_set_hint(QV_SDL_HINT_RENDER_DRIVER, "opengl");
    QvSdlRenderer *r = qv_sdl_create_renderer(w, nullptr);
    qv_sdl_set_render_logical_presentation(r, 640, 480, QV_SDL_LOGICAL_PRESENTATION_LETTERBOX);
    QvSdlTexture *t = qv_sdl_create_streaming_texture(r, 320, 240);
    qv_sdl_set_texture_scale_mode(t, QV_SDL_SCALEMODE_NEAREST);
    std::vector<uint32_t> px(320 * 240, 0xFF336699u);
    const QvSdlFRect src{0, 0, 320, 240}, dst{0, 0, 640, 480};
    const uint64_t t0 = psx_host_mono_ns();
    for (int i = 0; i < kRuns; i++) {
        px[(size_t)i] ^= 0xFFFFFFu;
        qv_sdl_update_texture(t, nullptr, px.data(), 320 * 4);
        qv_sdl_render_clear(r);
        qv_sdl_render_texture(r, t, &src, &dst);
        qv_sdl_render_present(r);
    }
    const uint64_t t1 = psx_host_mono_ns();
    qv_sdl_destroy_texture(t);
    qv_sdl_destroy_renderer(r);
    qv_sdl_destroy_window(w);
    return (double)(t1 - t0) / 1e6 / kRuns;
}

double host_present_ms() {
    gpu_init();
    gpu_write_gp1(0x08000001u);                           // 320 x 240, 15-bit
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u); // 320 pixels
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);      // 240 rows
    gpu_write_gp1(0x03000000u);                           // display on
    PsxWindowRequest req{};
    req.title = "host";
    req.aspect_num = 4;
    req.aspect_den = 3;
    psx_window_create(&req, nullptr, 0);
    sw_present_session_setup(host_window().window, 0);
    sw_present().video_aa = 0;
    present_cadence().frame_period_ms = present_cadence().guest_frame_period_ms = 0;
    present_cadence().mod_native_vblank_rate = 1;
    const uint64_t t0 = psx_host_mono_ns();
    for (int i = 0; i < kRuns; i++) {
        gpu_get_vram()[i] ^= 0x7FFF;
        sdl_vblank_present();
    }
    const uint64_t t1 = psx_host_mono_ns();
    sw_present_session_teardown();
    psx_window_destroy();
    return (double)(t1 - t0) / 1e6 / kRuns;
}

} // namespace

int main() {
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "present_bench: no display: %s\n", qv_sdl_get_error());
        return 1;
    }
    // Alternating rounds, the fastest of each kept: the machine's other
    // load only ever adds time.
    double bare = 1e9, host = 1e9;
    for (int round = 0; round < 5; round++) {
        const double b = bare_present_ms(), h = host_present_ms();
        if (b < bare) bare = b;
        if (h < host) host = h;
    }
    std::printf("bare SDL present 320x240 into 640x480: %.3f ms\n", bare);
    std::printf("software present path at 1x into a 2x window: %.3f ms (%+.3f ms)\n", host, host - bare);
    qv_sdl_quit();
    return 0;
}
