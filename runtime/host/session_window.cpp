#include "host/session_window.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"
#include "host/host_main.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/session.h"
#include "host/shell_diag.h"
#include "host/sw_present.h"
#include "platform/sdl_seam.h"

namespace {

volatile std::sig_atomic_t s_stop_requested;
bool s_video_started;

void on_stop_signal(int) { s_stop_requested = 1; }

// A stop signal takes the road of a closed window: the runtime's orderly
// shutdown, then the process ends with code 0 (the exit handlers flush the
// memory cards).
void service_stop_request() {
    if (!s_stop_requested) return;
    std::fputs("quorvalen: stop signal received; ending the session\n", stderr);
    shutdown_runtime();
    QuorvalenV4::session_window_close();
    std::exit(0);
}

} // namespace

namespace QuorvalenV4 {

bool session_window_open(const SessionPlan &plan, std::string *error) {
    qv_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", plan.antialias ? "1" : "0");
    qv_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    qv_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1");
    qv_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0");
    qv_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1");
    qv_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
    if (!s_video_started) {
        if (!qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD)) {
            *error = std::string("SDL_Init failed: ") + qv_sdl_get_error();
            return false;
        }
        s_video_started = true;
    }
    PsxWindowRequest req{};
    req.title = plan.window_title.c_str();
    req.argv0 = plan.argv0;
    req.width = plan.window_width;
    req.aspect_num = 4;
    req.aspect_den = 3;
    req.renderer = kRendererSoftware;
    req.hidden = plan.hidden_window ? 1 : 0;
    char err[256] = "";
    if (!psx_window_create(&req, err, sizeof err)) {
        *error = std::string("SDL_CreateWindow failed: ") + err;
        return false;
    }
    // The OpenGL backend is not part of this build: every window presents
    // through the software path (its failures print their own message).
    if (sw_present_session_setup(sdl_window, 1) != 0) {
        *error = "quorvalen: the software presentation could not be set up";
        return false;
    }
    return true;
}

void session_window_close() {
    sw_present_session_teardown();
    psx_window_destroy();
}

void session_install_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace QuorvalenV4

extern "C" void session_window_vblank(void) {
    service_stop_request();
    sdl_vblank_present();
}

extern "C" void session_headless_vblank(void) {
    static uint64_t frame;
    service_stop_request();
    openxr_ready_report_tick(++frame);
}
