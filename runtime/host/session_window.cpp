#include "host/session_window.h"

#include <SDL.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "host/host_main.h"
#include "host/session.h"

namespace {

// Software presentation at 1x: the staging area holds the largest picture
// the GPU can display.
constexpr int kStageWidth = 640;
constexpr int kStageHeight = 576;

SDL_Window *s_window;
SDL_Renderer *s_renderer;
SDL_Texture *s_texture;
std::vector<uint32_t> s_stage;
unsigned long s_frames;
volatile std::sig_atomic_t s_stop_requested;

void on_stop_signal(int) { s_stop_requested = 1; }

// Window close and stop signals: the runtime's orderly shutdown, then the
// process ends with code 0 at once (exit handlers flush the cards).
[[noreturn]] void leave_session(const char *origin) {
    std::fprintf(stderr, "quorvalen: session ended (%s)\n", origin);
    shutdown_runtime();
    QuorvalenV4::session_window_close();
    std::exit(0);
}

void service_stop_request() {
    if (s_stop_requested) leave_session("stop signal");
}

void drain_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) leave_session("sdl_window_close");
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) leave_session("sdl_window_close");
    }
}

void present_display() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    int w = info.width < kStageWidth ? info.width : kStageWidth;
    int h = info.picture_height < kStageHeight ? info.picture_height : kStageHeight;
    if (info.disabled || w <= 0 || h <= 0) w = h = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) s_stage[size_t(y) * kStageWidth + size_t(x)] = gpu_display_pixel_argb(&info, x, y);
    SDL_RenderClear(s_renderer);
    if (w > 0 && h > 0) {
        SDL_UpdateTexture(s_texture, nullptr, s_stage.data(), kStageWidth * 4);
        SDL_Rect src{0, 0, w, h};
        SDL_RenderCopy(s_renderer, s_texture, &src, nullptr);
    }
    SDL_RenderPresent(s_renderer);
    s_frames++;
}

} // namespace

namespace QuorvalenV4 {

bool session_window_open(const SessionPlan &plan, std::string *error) {
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", plan.antialias ? "1" : "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        *error = std::string("SDL_Init failed: ") + SDL_GetError();
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (plan.hidden_window) flags |= SDL_WINDOW_HIDDEN;
    const int width = plan.window_width > 0 ? plan.window_width : 960;
    s_window = SDL_CreateWindow(plan.window_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                width * 3 / 4, flags);
    if (!s_window) {
        *error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
        return false;
    }
    SDL_SetHint("SDL_RENDER_DRIVER", "opengl");
    s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!s_renderer) s_renderer = SDL_CreateRenderer(s_window, -1, 0);
    if (!s_renderer) {
        *error = std::string("SDL_CreateRenderer failed: ") + SDL_GetError();
        return false;
    }
    SDL_RenderSetLogicalSize(s_renderer, 640, 480);
    s_stage.assign(size_t(kStageWidth) * kStageHeight, 0xFF000000u);
    s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kStageWidth,
                                  kStageHeight);
    if (!s_texture) {
        *error = std::string("SDL_CreateTexture failed: ") + SDL_GetError();
        return false;
    }
    return true;
}

void session_window_close() {
    if (s_texture) SDL_DestroyTexture(s_texture);
    if (s_renderer) SDL_DestroyRenderer(s_renderer);
    if (s_window) SDL_DestroyWindow(s_window);
    s_texture = nullptr;
    s_renderer = nullptr;
    s_window = nullptr;
}

void session_install_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

unsigned long session_window_frames() { return s_frames; }

} // namespace QuorvalenV4

extern "C" void session_window_vblank(void) {
    service_stop_request();
    if (!s_renderer) return;
    drain_events();
    present_display();
}

extern "C" void session_headless_vblank(void) { service_stop_request(); }
