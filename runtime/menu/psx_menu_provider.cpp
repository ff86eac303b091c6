#include "menu/psx_menu_provider.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "host/host_hooks.h"
#include "menu/runtime_ui_imgui.h"
#include "platform/host_time.h"
#include "platform/sdl_seam.h"
#include "savestate/host_menus.h"

namespace {

// Key codes and the gamepad's button indices of the session's events.
constexpr uint32_t kKeyF10 = 0x40000043u, kKeyL = 'l', kKeyKeypadEnter = 0x40000058u;
enum { kPadSouth = 0, kPadEast = 1, kPadBack = 4, kPadLeftStick = 7, kPadUp = 11, kPadDown, kPadLeft, kPadRight };
constexpr uint32_t kToggleChord = 1u << kPadBack | 1u << kPadLeftStick;

// The standard items: fullscreen, resume, return to launcher, quit and
// pause in menu.
constexpr uint64_t kStandardItems = 0x161001;

RecompRuntimeUi *g_ui;
const PsxMenuHost *g_host;
PsxHostVideoSettings g_video;
int32_t g_disc = 1;
bool g_pause_in_menu = true;
bool g_paused;
int32_t g_restart;
char g_subtitle[96];
char g_status[160];
uint32_t g_pad_held;
ImGuiContext *g_ctx;
bool g_gl_ready;
bool g_gl_failed; // set once: the renderer is not tried again
uint64_t g_last_ns;

RecompRuntimeUiItem g_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread",
     "Use a second CPU thread; restarts when this menu closes.", RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", RECOMP_RUNTIME_UI_RANGE, 1,
     1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

bool is(const RecompRuntimeUiItem *item, const char *key) { return item->key && std::strcmp(item->key, key) == 0; }

int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

void status(const char *text) {
    std::snprintf(g_status, sizeof g_status, "%s", text);
    recomp_runtime_ui_set_status(g_ui, g_status);
}

int set_paused(int paused) { return g_host && g_host->set_paused ? g_host->set_paused(paused) : 0; }

void release_pause() {
    if (g_paused) set_paused(0);
    g_paused = false;
}

void cb_visibility(void *, int open) {
    if (open) {
        // The first frame counts as one frame, not as the time it was shut.
        g_last_ns = 0;
        recomp_runtime_ui_enter_section(g_ui, 0);
        recomp_runtime_ui_leave_section(g_ui);
        if (g_host && g_host->video_get) g_host->video_get(&g_video);
        g_restart = 0;
        g_disc = std::max(1, g_host && g_host->disc_mounted ? g_host->disc_mounted() : 1);
        if (disc_count() > 1)
            std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", g_disc);
        else
            g_subtitle[0] = 0;
        if (g_pause_in_menu) {
            g_paused = set_paused(1) != 0;
            // A network match keeps running under the menu.
            if (!g_paused) status("Online: the game keeps running");
        }
        return;
    }
    release_pause();
    if (g_restart) {
        g_restart = 0;
        if (g_host && g_host->request_exit) g_host->request_exit(2);
    }
}

int cb_get(void *, const RecompRuntimeUiItem *item, int *out) {
    if (is(item, "display.fullscreen"))
        *out = g_video.fullscreen;
    else if (is(item, "graphics.render_thread"))
        *out = g_video.render_thread;
    else if (is(item, "system.pause_in_menu"))
        *out = g_pause_in_menu ? 1 : 0;
    else if (is(item, "media.disc"))
        *out = g_disc;
    else
        return 0;
    return 1;
}

void apply_video() {
    if (!g_host || !g_host->video_apply) return;
    const int32_t result = int32_t(g_host->video_apply(&g_video));
    if (result < 0) {
        status("Applies after the match");
        return;
    }
    g_restart = result & 7;
    if (g_restart) status("Applies with a quick restart when you close the menu");
}

int cb_set(void *, const RecompRuntimeUiItem *item, int value) {
    if (is(item, "display.fullscreen") || is(item, "graphics.render_thread")) {
        if (is(item, "display.fullscreen"))
            g_video.fullscreen = value;
        else
            g_video.render_thread = value != 0;
        apply_video();
        return 1;
    }
    if (is(item, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        if (g_pause_in_menu && recomp_runtime_ui_is_open(g_ui)) {
            if (!g_paused) g_paused = set_paused(1) != 0;
        } else {
            release_pause();
        }
        return 1;
    }
    if (is(item, "media.disc")) {
        if (value < 1 || value > disc_count()) return 0;
        g_disc = value;
        return 1;
    }
    return 0;
}

int cb_enabled(void *, const RecompRuntimeUiItem *item) {
    if (!item->key || std::strncmp(item->key, "media.", 6) != 0) return 1;
    if (!g_host || disc_count() < 2) return 0;
    return g_host->netplay_active && g_host->netplay_active() ? 0 : 1;
}

void request_exit(int kind) {
    if (g_host && g_host->request_exit) g_host->request_exit(kind);
}

int cb_action(void *, const RecompRuntimeUiItem *item) {
    if (is(item, "system.resume")) {
        recomp_runtime_ui_close(g_ui);
    } else if (is(item, "system.return_to_launcher")) {
        recomp_runtime_ui_close(g_ui);
        request_exit(1);
    } else if (is(item, "system.quit")) {
        recomp_runtime_ui_close(g_ui);
        request_exit(0);
    } else if (is(item, "media.insert")) {
        const int result = g_host && g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (result == 0)
            recomp_runtime_ui_close(g_ui);
        else if (result == 3)
            status("Disc changes are unavailable in this game mode.");
        else
            status("That disc could not be inserted.");
    }
    return 0;
}

void toggle() {
    if (recomp_runtime_ui_is_open(g_ui))
        recomp_runtime_ui_close(g_ui);
    else
        recomp_runtime_ui_open(g_ui);
}

int send(int code, int repeat) {
    recomp_runtime_ui_handle_input(g_ui, code, 1, repeat);
    return 1;
}

int key_code(uint32_t key) {
    switch (key) {
    case QV_SDL_KEY_BACKSPACE:
    case QV_SDL_KEY_ESCAPE:
        return RECOMP_RUNTIME_UI_IN_BACK;
    case QV_SDL_KEY_RETURN:
    case QV_SDL_KEY_SPACE:
    case kKeyKeypadEnter:
        return RECOMP_RUNTIME_UI_IN_ACCEPT;
    case QV_SDL_KEY_UP:
        return RECOMP_RUNTIME_UI_IN_UP;
    case QV_SDL_KEY_DOWN:
        return RECOMP_RUNTIME_UI_IN_DOWN;
    case QV_SDL_KEY_LEFT:
        return RECOMP_RUNTIME_UI_IN_LEFT;
    case QV_SDL_KEY_RIGHT:
        return RECOMP_RUNTIME_UI_IN_RIGHT;
    default:
        return -1;
    }
}

int pad_code(int button) {
    switch (button) {
    case kPadSouth:
        return RECOMP_RUNTIME_UI_IN_ACCEPT;
    case kPadEast:
        return RECOMP_RUNTIME_UI_IN_BACK;
    case kPadUp:
        return RECOMP_RUNTIME_UI_IN_UP;
    case kPadDown:
        return RECOMP_RUNTIME_UI_IN_DOWN;
    case kPadLeft:
        return RECOMP_RUNTIME_UI_IN_LEFT;
    case kPadRight:
        return RECOMP_RUNTIME_UI_IN_RIGHT;
    default:
        return -1;
    }
}

// ---- the provider table ----

int p_attach(void *, void *, void *, const PsxMenuHost *host) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    if (!host || host->version != 1) return 0;
    const int discs = host->disc_count ? host->disc_count() : 0;
    // Taken as the host's fallback, this menu serves only games of two or
    // more discs; a single-disc game has no Game menu.
    if (host->default_selection && discs <= 1) return 0;
    // The old model's close callback still speaks to the host it came
    // with, not to the new one.
    if (g_ui) recomp_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    g_host = host;
    g_extra[1].max = std::max(1, discs);
    RecompRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = g_subtitle;
    d.base.platform = "psx";
    d.base.accept_hint = "Enter / Cross";
    d.base.back_hint = "Esc / Circle";
    d.base.get = cb_get;
    d.base.set = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.visibility = cb_visibility;
    d.flags = kStandardItems;
    d.extra_items = g_extra;
    d.extra_count = discs >= 2 ? 3 : 1;
    g_ui = recomp_runtime_ui_create_standard(&d);
    if (!g_ui) {
        g_host = nullptr;
        return 0;
    }
    return 1;
}

int p_event(void *, const void *event) { return rui_psx::sdl_event(event); }

int p_is_open(void *) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    return recomp_runtime_ui_is_open(g_ui);
}

void p_set_open(void *, int open) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    if (open)
        recomp_runtime_ui_open(g_ui);
    else
        recomp_runtime_ui_close(g_ui);
}

void p_draw(void *, int width, int height) { rui_psx::draw(width, height); }

void p_detach(void *) {
    rui_psx::release_gl();
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    // The host has taken its pause back, and a pending quick restart is
    // not asked of it while it goes: the close below must post nothing.
    g_restart = 0;
    g_paused = false;
    if (g_ui) {
        recomp_runtime_ui_close(g_ui);
        recomp_runtime_ui_destroy(g_ui);
    }
    g_ui = nullptr;
    g_host = nullptr;
    g_pad_held = 0;
}

const PsxMenuProvider kProvider = {1, "imgui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

} // namespace

namespace rui_psx {

std::mutex &lock() {
    static std::mutex mu;
    return mu;
}

RecompRuntimeUi *model() { return g_ui; }

void input(int code) {
    if (!g_ui) return;
    if (code == RECOMP_RUNTIME_UI_IN_TOGGLE)
        toggle();
    else if (code >= RECOMP_RUNTIME_UI_IN_BACK && code <= RECOMP_RUNTIME_UI_IN_ACCEPT)
        recomp_runtime_ui_handle_input(g_ui, code, 1, 0);
}

int sdl_event(const void *event) {
    if (!event) return 0;
    const QvSdlEvent &e = *static_cast<const QvSdlEvent *>(event);
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui) return 0;
    const bool open = recomp_runtime_ui_is_open(g_ui) != 0;
    switch (e.type) {
    case QV_SDL_EVENT_KEY_DOWN: {
        const bool ctrl = (e.key.mod & (QV_SDL_KMOD_LCTRL | QV_SDL_KMOD_RCTRL)) != 0;
        if (!e.key.repeat && (e.key.key == kKeyF10 || (e.key.key == kKeyL && ctrl))) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int code = key_code(e.key.key);
        return code < 0 ? 1 : send(code, e.key.repeat ? 1 : 0);
    }
    case QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        const uint32_t before = g_pad_held;
        if (e.gamepad_button.button < 32) g_pad_held |= 1u << e.gamepad_button.button;
        if ((g_pad_held & kToggleChord) == kToggleChord && (before & kToggleChord) != kToggleChord) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int code = pad_code(e.gamepad_button.button);
        return code < 0 ? 1 : send(code, 0);
    }
    case QV_SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (e.gamepad_button.button < 32) g_pad_held &= ~(1u << e.gamepad_button.button);
        return open ? 1 : 0;
    case QV_SDL_EVENT_KEY_UP:
    case QV_SDL_EVENT_TEXT_INPUT:
    case QV_SDL_EVENT_MOUSE_BUTTON_DOWN:
    case QV_SDL_EVENT_MOUSE_BUTTON_UP:
    case QV_SDL_EVENT_MOUSE_WHEEL:
    case QV_SDL_EVENT_GAMEPAD_AXIS_MOTION:
        return open ? 1 : 0;
    default:
        return 0;
    }
}

void draw(int width, int height) {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui || !recomp_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
    ImGuiContext *previous = ImGui::GetCurrentContext();
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    if (!g_gl_ready && !g_gl_failed) {
        g_gl_ready = ImGui_ImplOpenGL3_Init("#version 330");
        if (!g_gl_ready) {
            g_gl_failed = true;
            std::fprintf(stderr, "quorvalen: in-game menu unavailable: OpenGL 3 could not be set up for it\n");
        }
    }
    if (!g_gl_ready) {
        // Without its renderer the menu would stay open unseen, holding
        // the game paused: it closes instead.
        ImGui::SetCurrentContext(previous);
        recomp_runtime_ui_close(g_ui);
        return;
    }
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // Keys and pads drive the menu: no pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const uint64_t now = psx_host_mono_ns();
    io.DeltaTime = g_last_ns && now > g_last_ns ? float(double(now - g_last_ns) / 1e9) : 1.0f / 60.0f;
    g_last_ns = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

void release_gl() {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ctx) return;
    ImGuiContext *previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    ImGui::SetCurrentContext(previous == g_ctx ? nullptr : previous);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_gl_failed = false;
    g_last_ns = 0;
}

} // namespace rui_psx

extern "C" void recomp_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    rui_psx::input(code);
}

extern "C" const PsxMenuProvider *recomp_ui_psx_menu_provider(void) { return &kProvider; }
