#include "host/session_window.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/runtime_files.h"
#include "diag/crash_trace.h"
#include "diag/latency_ring.h"
#include "gl/gl_backend.h"
#include "gl/gl_dyn_apply.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/host_main.h"
#include "host/host_vblank.h"
#include "host/frame_session.h"
#include "host/host_window.h"
#include "host/menu_host.h"
#include "host/present_cadence.h"
#include "host/session.h"
#include "host/shell_diag.h"
#include "host/sw_present.h"
#include "platform/image_decode.h"
#include "platform/sdl_seam.h"
#include "postfx/postfx_settings.h"
#include "present/temporal_blend_gl.h"
#include "video/dynres_host.h"
#include "video/host_look.h"
#include "video/video_settings.h"

namespace {

// A stop signal (SIGINT, SIGTERM, SIGHUP; the crash handlers record which)
// takes the road of a closed window: the exit trace, the runtime's orderly
// shutdown, then the process ends with code 0 (the exit handlers flush the
// memory cards and write the last-run report).
} // namespace

void QuorvalenV4::session_service_stop_request() {
    if (!psx_crash_trace_stop_requested()) return;
    std::fputs("quorvalen: stop signal received; ending the session\n", stderr);
    session_end_process(nullptr);
}

void QuorvalenV4::session_end_process(const char *origin) {
    if (origin) psx_crash_trace_set_exit_origin(origin);
    host_write_exit_trace();
    shutdown_runtime();
    session_window_close_at_exit();
    std::exit(0);
}

namespace {

// The post effects every OpenGL context starts with: the mod's post
// antialiasing when it chose one, else the configured mode.
void set_post_effects(const QuorvalenV4::SessionPlan &plan) {
    gl_renderer_set_post_aa(host_look()->video_post_aa ? host_look()->video_post_aa : plan.video.antialiasing_mode);
    gl_renderer_set_bloom(plan.bloom);
    gl_renderer_set_post_shader(plan.post_shader.c_str());
}

// The OpenGL table replaces the one the GPU started on once a context
// exists; 1 then, 0 when the caller keeps the software renderer.
int start_gl(QvSdlWindow *window) {
    if (!gl_renderer_init_context(window)) return 0;
    present_cadence().gl_active = 1;
    gr_set_backend(1);
    return 1;
}

// The bezel artwork a mod chose, its path taken from the program's folder
// when relative. A failure only warns.
void load_bezel(const char *argv0) {
    if (!host_look()->bezel_path[0]) return;
    std::filesystem::path path(host_look()->bezel_path);
    if (path.is_relative()) path = exe_dir_from_argv(argv0) / path;
    const std::string name = path.string();
    // A PNG or JPEG of at most 8192 pixels a side and 64 MiB decoded.
    const PsxImageLimits limits{kPsxImagePng | kPsxImageJpeg, 8192, 64ull << 20};
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    if (!psx_image_decode_file(name, limits, rgba, w, h, error)) {
        std::fprintf(stderr, "quorvalen: bezel artwork not loaded: %s (%s)\n", name.c_str(), error.c_str());
        return;
    }
    if (gl_renderer_set_bezel(rgba.data(), w, h))
        std::printf("quorvalen: bezel artwork %dx%d from %s\n", w, h, name.c_str());
    else
        std::fprintf(stderr, "quorvalen: bezel artwork not loaded: %s (the renderer refused it)\n", name.c_str());
}

// What the session needs of a new OpenGL context on the game window: the
// in-game menu provider, the bezel and frame interpolation.
void gl_session_ready(const QuorvalenV4::SessionPlan &plan) {
    QuorvalenV4::recomp_overlay_setup(plan.argv0, plan.game_name);
    load_bezel(plan.argv0);
    const double guest_hz = present_cadence().frame_period_ms > 0 ? 1000.0 / present_cadence().frame_period_ms : 59.94;
    gl_renderer_set_interpolation(present_cadence().frame_interpolation, present_cadence().host_refresh_hz, present_cadence().frame_interpolation_fps, guest_hz,
                                  present_cadence().frame_interpolation_blend);
    gl_renderer_set_interpolation_source(host_look()->frame_interpolation_source);
}

} // namespace

namespace QuorvalenV4 {

void session_select_backend(int backend) {
    if (backend == kRendererOpenGL)
        gr_set_backend_table(&GL_BACKEND);
    else
        gr_set_backend(kRendererSoftware);
    latency_ring_set_backend(backend == kRendererOpenGL ? "opengl" : "software");
}

bool session_hidden_gl_open(const SessionPlan &plan, std::string *error) {
    // SDL counts the starts: each session starts what it uses, so one that
    // follows a launcher or a session that shut SDL down finds it up again.
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) {
        *error = std::string("quorvalen: hidden OpenGL SDL init failed: ") + qv_sdl_get_error();
        return false;
    }
    configure_core_gl_context_attributes();
    QvSdlWindow *&hidden = host_window().hidden_gl_window;
    hidden = qv_sdl_create_window("quorvalen hidden OpenGL validation", 640, 480,
                                  QV_SDL_WINDOW_OPENGL | QV_SDL_WINDOW_HIDDEN);
    if (!hidden) {
        *error = std::string("quorvalen: hidden OpenGL window failed: ") + qv_sdl_get_error();
        return false;
    }
    gl_renderer_set_swap_interval(0);
    set_post_effects(plan);
    if (!start_gl(hidden)) {
        qv_sdl_destroy_window(hidden);
        hidden = nullptr;
        *error = "quorvalen: hidden OpenGL validation unavailable; refusing fallback";
        return false;
    }
    // Nothing is shown: no interpolation, no swap pacing.
    gl_renderer_set_interpolation(0, 59.94, 0, 59.94, 0);
    latency_ring_set_present_mode(0);
    std::printf("quorvalen: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return true;
}

bool session_window_open(const SessionPlan &plan, int backend, std::string *error) {
    qv_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", plan.antialias ? "1" : "0");
    qv_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    qv_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1");
    qv_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0");
    qv_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1");
    qv_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD)) {
        *error = std::string("SDL_Init failed: ") + qv_sdl_get_error();
        return false;
    }
    PsxWindowRequest req{};
    req.title = plan.window_title.c_str();
    req.argv0 = plan.argv0;
    req.width = plan.window_width;
    req.aspect_num = sw_present().aspect_num;
    req.aspect_den = sw_present().aspect_den;
    req.renderer = backend;
    // Pixels beyond the window's points pay only for a picture drawn above
    // 1x or at the display's own size.
    req.high_density = backend == kRendererOpenGL && video_request()->scale_applies &&
                               (video_request()->requested_scale >= 2 || effective_internal_resolution() == -1)
                           ? 1
                           : 0;
    req.hidden = plan.hidden_window ? 1 : 0;
    req.fullscreen_mode = plan.video.fullscreen;
    char err[256] = "";
    if (!psx_window_create(&req, err, sizeof err)) {
        *error = std::string("SDL_CreateWindow failed: ") + err;
        return false;
    }
    refresh_host_display_cadence(1, 1);
    if (backend == kRendererOpenGL) {
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        const int dynres = dynres_requested();
        gl_renderer_set_dynamic_resolution(dynres && video_request()->scale_applies ? 1 : 0);
        set_post_effects(plan);
        if (start_gl(host_window().window)) {
            gl_session_ready(plan);
        } else {
            // The software renderer takes over the window, at the largest
            // scale it draws (1x for a netplay authority).
            std::puts("quorvalen: OpenGL unavailable for the window; presenting through the software renderer");
            gr_set_backend(kRendererSoftware);
            sw_present().video_scale = std::min(sw_present().video_scale, 4);
            gr_set_scale(plan.netplay ? 1 : sw_present().video_scale);
        }
    }
    latency_ring_set_present_mode(present_effective_swap_interval());
    // Without OpenGL the software present makes its renderer, texture and
    // staging buffer; with it, nothing until a picture is staged.
    if (sw_present_session_setup(host_window().window, 1) != 0) {
        *error = "quorvalen: the software presentation could not be set up";
        return false;
    }
    return true;
}

namespace {

void close_window(bool at_exit) {
    // The renderer's threads stop and its context goes before any SDL
    // object it draws into.
    if (present_cadence().gl_active) {
        menu_host_teardown();
        if (at_exit) gl_renderer_shutdown_at_exit();
        else gl_renderer_shutdown();
        present_cadence().gl_active = 0;
        gr_set_backend(kRendererSoftware);
    }
    sw_present_session_teardown();
    psx_window_destroy();
    if (host_window().hidden_gl_window) qv_sdl_destroy_window(host_window().hidden_gl_window);
    host_window().hidden_gl_window = nullptr;
    host_frame_session_teardown();
}

} // namespace

void session_window_close() { close_window(false); }

void session_window_close_at_exit() { close_window(true); }

void session_install_stop_signals() {
    // The crash handlers own the signals; from here the VBlank answers
    // their stop requests.
    psx_crash_trace_serve_stops(1);
}

} // namespace QuorvalenV4

extern "C" void session_window_vblank(void) {
    QuorvalenV4::session_service_stop_request();
    sdl_vblank_present();
}

// Headless runs take the same frame body, which presents and paces
// nothing without a window but counts the frame and feeds the idle pads.
extern "C" void session_headless_vblank(void) {
    QuorvalenV4::session_service_stop_request();
    sdl_vblank_present();
}
