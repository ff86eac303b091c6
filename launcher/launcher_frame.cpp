#include "launcher/launcher_frame.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>

#include "diag/crash_trace.h"
#include "launcher/launcher_gl.h"
#include "platform/sdl_seam.h"

namespace {

// The window the toolkit's backends were set up on (gone at teardown).
struct FrameSession {
    LauncherPlatform *window = nullptr;
    bool backends = false;
};

struct FrameState {
    FrameSession session;
    LauncherTheme theme;
    // A close or quit stays asked for once seen: a nested loop (the built-in
    // browser, a message box) that ends on it leaves it for the views' loop,
    // so that the user closes the window once. It outlives the teardown, for
    // the caller that asks after the loop.
    bool close_requested = false;
};
FrameState s_frame;
// The keypad's Enter: its scancode with the key-code bit.
constexpr uint32_t kKeypadEnter = 0x40000058u;

} // namespace

LauncherPlatform *launcher_frame_window() { return s_frame.session.window; }
const LauncherTheme &launcher_frame_theme() { return s_frame.theme; }

bool launcher_frame_setup(LauncherPlatform *w, const LauncherTheme *theme) {
    if (!w || !w->window || !launcher_gl_load()) return false;
    s_frame.theme = *theme;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // The window size lives in launcher-window.ini; nothing else is kept.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (!ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window *>(qv_sdl_window_handle(w->window)),
                                      qv_sdl_gl_context_handle(w->gl_context))) {
        ImGui::DestroyContext();
        return false;
    }
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    s_frame.session.backends = true;
    s_frame.session.window = w;
    s_frame.close_requested = false;
    return true;
}

void launcher_frame_teardown() {
    if (s_frame.session.backends) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    s_frame.session = FrameSession{};
}

void launcher_frame_begin(LauncherPlatform *w, LauncherFrameInput *in) {
    *in = LauncherFrameInput{};
    const uint32_t id = qv_sdl_get_window_id(w->window);
    QvSdlEvent e;
    const void *native = nullptr;
    while (qv_sdl_poll_event_native(&e, &native)) {
        ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event *>(native));
        if (e.type == QV_SDL_EVENT_QUIT) s_frame.close_requested = true;
        if (e.type == QV_SDL_EVENT_WINDOW_CLOSE_REQUESTED && e.window_id == id) s_frame.close_requested = true;
        // The toolkit sees a press and release in one frame as no press at
        // all, so the keys the views act on are read from the events.
        if (e.type == QV_SDL_EVENT_KEY_DOWN && !e.key.repeat) {
            if (!in->key_scancode) in->key_scancode = int(e.key.scancode);
            if (e.key.key == QV_SDL_KEY_RETURN || e.key.key == kKeypadEnter) in->enter = true;
            if (e.key.key == QV_SDL_KEY_ESCAPE) in->escape = true;
        }
        if (e.type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN && !in->mouse_button) in->mouse_button = e.mouse.button;
        if (e.type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN && in->pad_button < 0) {
            in->pad_button = e.gamepad_button.button;
            in->pad_id = e.which;
        }
    }
    // A stop signal closes a nested loop as the window's close does.
    if (psx_crash_trace_stop_requested()) s_frame.close_requested = true;
    in->close_requested = s_frame.close_requested;
    launcher_platform_refresh_metrics(w);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    launcher_frame_logical_override(w);
    ImGui::NewFrame();
}

void launcher_frame_logical_override(LauncherPlatform *w) {
    if (!w->window || w->window_to_logical == 1.0f || w->logical_width <= 0 || w->logical_height <= 0) return;
    ImGuiIO &io = ImGui::GetIO();
    if (qv_sdl_get_window_flags(w->window) & QV_SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2(float(w->logical_width), float(w->logical_height));
    io.DisplayFramebufferScale = ImVec2(w->ui_scale, w->ui_scale);
    // This backend polls the pointer in window units.
    if (ImGui::IsMousePosValid(&io.MousePos))
        io.MousePos = ImVec2(io.MousePos.x / w->window_to_logical, io.MousePos.y / w->window_to_logical);
}

void launcher_frame_render(LauncherPlatform *w, const float background[4]) {
    ImGui::Render();
    launcher_gl_clear(w->pixel_width, w->pixel_height, background);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void launcher_frame_present(LauncherPlatform *w) { launcher_platform_present(w); }

void launcher_frame_clear_close() { s_frame.close_requested = false; }
int launcher_frame_close_pending() { return s_frame.close_requested; }
