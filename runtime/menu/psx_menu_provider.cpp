/*
 * Connects the menu model to the host and draws it with ImGui. Key and pad events turn into model
 * input codes; the model then calls the cb_ functions, which read or change s_m and pass the
 * result to the host's callbacks. The p_ functions form the table the host receives, and p_attach
 * must succeed before events or drawing have an effect. They share s_m under one non-recursive
 * mutex, which is held while host callbacks run, so a callback must not re-enter a function that
 * takes it.
 */
#include "menu/psx_menu_provider.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <mutex>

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

// The provider's state: the model and the host it speaks to, what the
// menu shows and has asked for, the ImGui context and the frame clock. The
// mutex guards it between the main thread's events and the draw.
struct MenuProviderState {
    std::mutex mu;
    RecompRuntimeUi *ui = nullptr;
    // Borrowed from p_attach, so it must stay alive until p_detach or the next successful attach.
    const PsxMenuHost *host = nullptr;
    PsxHostVideoSettings video{};
    int32_t disc = 1;
    bool pause_in_menu = true;
    bool paused = false;
    int32_t restart = 0;
    char subtitle[96] = {};
    char status[160] = {};
    // One bit for each pressed button, kept up to date while the menu is closed too, so the
    // opening chord can be seen.
    uint32_t pad_held = 0;
    ImGuiContext *ctx = nullptr;
    bool gl_ready = false;
    bool gl_failed = false; // set once: the renderer is not tried again
    // Time of the last drawn frame; 0 means there is none to measure from.
    uint64_t last_ns = 0;
    // The items beyond the standard ones; the model holds them, and the
    // disc range's end follows the host's discs.
    RecompRuntimeUiItem extra[3] = {
        {"graphics.render_thread", "Graphics", "Render thread",
         "Use a second CPU thread; restarts when this menu closes.", RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0,
         nullptr},
        {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.",
         RECOMP_RUNTIME_UI_RANGE, 1, 1, 1, nullptr, 0, nullptr},
        {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
         RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    };
};
MenuProviderState s_m;

bool is(const RecompRuntimeUiItem *item, const char *key) { return item->key && std::strcmp(item->key, key) == 0; }

int disc_count() { return s_m.host && s_m.host->disc_count ? s_m.host->disc_count() : 0; }

void status(const char *text) {
    std::snprintf(s_m.status, sizeof s_m.status, "%s", text);
    recomp_runtime_ui_set_status(s_m.ui, s_m.status);
}

// A nonzero answer to 1 is taken as paused; without a host or callback the answer is 0.
int set_paused(int paused) { return s_m.host && s_m.host->set_paused ? s_m.host->set_paused(paused) : 0; }

// Resumes only a pause this menu obtained, so a refused pause is not undone, and a second call
// does nothing.
void release_pause() {
    if (s_m.paused) set_paused(0);
    s_m.paused = false;
}

// Opening takes fresh video settings and the mounted disc from the host, then asks for the pause.
// Closing gives the pause back first and only then posts a pending restart.
void cb_visibility(void *, int open) {
    if (open) {
        // The first frame counts as one frame, not as the time it was shut.
        s_m.last_ns = 0;
        recomp_runtime_ui_enter_section(s_m.ui, 0);
        recomp_runtime_ui_leave_section(s_m.ui);
        if (s_m.host && s_m.host->video_get) s_m.host->video_get(&s_m.video);
        s_m.restart = 0;
        s_m.disc = std::max(1, s_m.host && s_m.host->disc_mounted ? s_m.host->disc_mounted() : 1);
        if (disc_count() > 1)
            std::snprintf(s_m.subtitle, sizeof s_m.subtitle, "Mounted: Disc %d", s_m.disc);
        else
            s_m.subtitle[0] = 0;
        if (s_m.pause_in_menu) {
            s_m.paused = set_paused(1) != 0;
            // A network match keeps running under the menu.
            if (!s_m.paused) status("Online: the game keeps running");
        }
        return;
    }
    release_pause();
    if (s_m.restart) {
        s_m.restart = 0;
        if (s_m.host && s_m.host->request_exit) s_m.host->request_exit(2);
    }
}

int cb_get(void *, const RecompRuntimeUiItem *item, int *out) {
    if (is(item, "display.fullscreen"))
        *out = s_m.video.fullscreen;
    else if (is(item, "graphics.render_thread"))
        *out = s_m.video.render_thread;
    else if (is(item, "system.pause_in_menu"))
        *out = s_m.pause_in_menu ? 1 : 0;
    else if (is(item, "media.disc"))
        *out = s_m.disc;
    else
        return 0;
    return 1;
}

// Sends the whole settings block to the host and records what it answered. A negative result means
// the change waits, and an earlier pending restart stays as it was. Otherwise the low three bits
// replace it, so a result of 1 followed by 0 leaves no restart pending.
void apply_video() {
    if (!s_m.host || !s_m.host->video_apply) return;
    const int32_t result = int32_t(s_m.host->video_apply(&s_m.video));
    if (result < 0) {
        status("Applies after the match");
        return;
    }
    s_m.restart = result & 7;
    if (s_m.restart) status("Applies with a quick restart when you close the menu");
}

// Returns 1 for a value taken, 0 for an unknown item or a disc out of range. A video change counts
// as taken even when the host puts it off.
int cb_set(void *, const RecompRuntimeUiItem *item, int value) {
    if (is(item, "display.fullscreen") || is(item, "graphics.render_thread")) {
        if (is(item, "display.fullscreen"))
            s_m.video.fullscreen = value;
        else
            s_m.video.render_thread = value != 0;
        apply_video();
        return 1;
    }
    if (is(item, "system.pause_in_menu")) {
        s_m.pause_in_menu = value != 0;
        // The setting acts at once: turned on in an open menu it pauses now, turned off it
        // releases the pause.
        if (s_m.pause_in_menu && recomp_runtime_ui_is_open(s_m.ui)) {
            if (!s_m.paused) s_m.paused = set_paused(1) != 0;
        } else {
            release_pause();
        }
        return 1;
    }
    if (is(item, "media.disc")) {
        if (value < 1 || value > disc_count()) return 0;
        s_m.disc = value;
        return 1;
    }
    return 0;
}

// Everything outside the "media." keys is enabled. Those need two or more discs and no network
// match.
int cb_enabled(void *, const RecompRuntimeUiItem *item) {
    if (!item->key || std::strncmp(item->key, "media.", 6) != 0) return 1;
    if (!s_m.host || disc_count() < 2) return 0;
    return s_m.host->netplay_active && s_m.host->netplay_active() ? 0 : 1;
}

void request_exit(int kind) {
    if (s_m.host && s_m.host->request_exit) s_m.host->request_exit(kind);
}

// Items that leave the game close the menu first, so cb_visibility hands back the pause before the
// exit is requested.
int cb_action(void *, const RecompRuntimeUiItem *item) {
    if (is(item, "system.resume")) {
        recomp_runtime_ui_close(s_m.ui);
    } else if (is(item, "system.return_to_launcher")) {
        recomp_runtime_ui_close(s_m.ui);
        request_exit(1);
    } else if (is(item, "system.quit")) {
        recomp_runtime_ui_close(s_m.ui);
        request_exit(0);
    } else if (is(item, "media.insert")) {
        // -1 stands for no way to insert and ends in the general failure text; the menu stays open
        // unless the result is 0.
        const int result = s_m.host && s_m.host->disc_insert ? s_m.host->disc_insert(s_m.disc) : -1;
        if (result == 0)
            recomp_runtime_ui_close(s_m.ui);
        else if (result == 3)
            status("Disc changes are unavailable in this game mode.");
        else
            status("That disc could not be inserted.");
    }
    return 0;
}

void toggle() {
    if (recomp_runtime_ui_is_open(s_m.ui))
        recomp_runtime_ui_close(s_m.ui);
    else
        recomp_runtime_ui_open(s_m.ui);
}

int send(int code, int repeat) {
    recomp_runtime_ui_handle_input(s_m.ui, code, 1, repeat);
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
    // The checks come before anything is changed, so a rejected host leaves an attached menu as it
    // was.
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    if (!host || host->version != 1) return 0;
    const int discs = host->disc_count ? host->disc_count() : 0;
    // Taken as the host's fallback, this menu serves only games of two or
    // more discs; a single-disc game has no Game menu.
    if (host->default_selection && discs <= 1) return 0;
    // The old model's close callback still speaks to the host it came
    // with, not to the new one.
    if (s_m.ui) recomp_runtime_ui_destroy(s_m.ui);
    s_m.ui = nullptr;
    s_m.host = host;
    s_m.extra[1].max = std::max(1, discs);
    RecompRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = s_m.subtitle;
    d.base.platform = "psx";
    d.base.accept_hint = "Enter / Cross";
    d.base.back_hint = "Esc / Circle";
    d.base.get = cb_get;
    d.base.set = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.visibility = cb_visibility;
    d.flags = kStandardItems;
    d.extra_items = s_m.extra;
    // One disc leaves just the render-thread item, first in extra; with two or more, the disc
    // items join it.
    d.extra_count = discs >= 2 ? 3 : 1;
    s_m.ui = recomp_runtime_ui_create_standard(&d);
    if (!s_m.ui) {
        s_m.host = nullptr;
        return 0;
    }
    return 1;
}

// Takes no lock here: sdl_event locks for itself, and the mutex is not recursive.
int p_event(void *, const void *event) { return rui_psx::sdl_event(event); }

int p_is_open(void *) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    return recomp_runtime_ui_is_open(s_m.ui);
}

void p_set_open(void *, int open) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    if (open)
        recomp_runtime_ui_open(s_m.ui);
    else
        recomp_runtime_ui_close(s_m.ui);
}

void p_draw(void *, int width, int height) { rui_psx::draw(width, height); }

void p_detach(void *) {
    // release_gl takes the same lock, so it has to finish before the lock is taken here. The
    // calling thread needs the GL context current.
    rui_psx::release_gl();
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    // The host has taken its pause back, and a pending quick restart is
    // not asked of it while it goes: the close below must post nothing.
    s_m.restart = 0;
    s_m.paused = false;
    if (s_m.ui) {
        recomp_runtime_ui_close(s_m.ui);
        recomp_runtime_ui_destroy(s_m.ui);
    }
    s_m.ui = nullptr;
    s_m.host = nullptr;
    s_m.pad_held = 0;
}

const PsxMenuProvider kProvider = {1, "imgui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

} // namespace

namespace rui_psx {

std::mutex &lock() { return s_m.mu; }

RecompRuntimeUi *model() { return s_m.ui; }

// The caller holds the lock. Codes outside the known range, and calls with nothing attached, are
// ignored.
void input(int code) {
    if (!s_m.ui) return;
    if (code == RECOMP_RUNTIME_UI_IN_TOGGLE)
        toggle();
    else if (code >= RECOMP_RUNTIME_UI_IN_BACK && code <= RECOMP_RUNTIME_UI_IN_ACCEPT)
        recomp_runtime_ui_handle_input(s_m.ui, code, 1, 0);
}

int sdl_event(const void *event) {
    if (!event) return 0;
    const QvSdlEvent &e = *static_cast<const QvSdlEvent *>(event);
    std::lock_guard<std::mutex> hold(lock());
    if (!s_m.ui) return 0;
    const bool open = recomp_runtime_ui_is_open(s_m.ui) != 0;
    switch (e.type) {
    case QV_SDL_EVENT_KEY_DOWN: {
        const bool ctrl = (e.key.mod & (QV_SDL_KMOD_LCTRL | QV_SDL_KMOD_RCTRL)) != 0;
        // Auto-repeat is left out, or holding the key would open and shut the menu over and over.
        if (!e.key.repeat && (e.key.key == kKeyF10 || (e.key.key == kKeyL && ctrl))) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int code = key_code(e.key.key);
        // While the menu is open, keys it has no use for are still reported as consumed.
        return code < 0 ? 1 : send(code, e.key.repeat ? 1 : 0);
    }
    case QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        const uint32_t before = s_m.pad_held;
        if (e.gamepad_button.button < 32) s_m.pad_held |= 1u << e.gamepad_button.button;
        // Only the press that completes the chord toggles: with bit 4 held (0x10), bit 7 makes
        // 0x90 and toggles the menu, while a further press of another button finds 0x90 already
        // there.
        if ((s_m.pad_held & kToggleChord) == kToggleChord && (before & kToggleChord) != kToggleChord) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int code = pad_code(e.gamepad_button.button);
        return code < 0 ? 1 : send(code, 0);
    }
    case QV_SDL_EVENT_GAMEPAD_BUTTON_UP:
        // Cleared even when the menu is closed, or the chord would count a released button as
        // held.
        if (e.gamepad_button.button < 32) s_m.pad_held &= ~(1u << e.gamepad_button.button);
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
    if (!s_m.ui || !recomp_runtime_ui_is_open(s_m.ui) || width <= 0 || height <= 0) return;
    // The caller may have an ImGui context of its own; each way out below puts it back.
    ImGuiContext *previous = ImGui::GetCurrentContext();
    if (!s_m.ctx) {
        s_m.ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(s_m.ctx);
        // Null names keep ImGui from writing its ini and log files to the working directory.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
    }
    ImGui::SetCurrentContext(s_m.ctx);
    // Needs the GL context current. Setup is tried once; after a failure the menu closes on each
    // draw until release_gl clears the flag.
    if (!s_m.gl_ready && !s_m.gl_failed) {
        s_m.gl_ready = ImGui_ImplOpenGL3_Init("#version 330");
        if (!s_m.gl_ready) {
            s_m.gl_failed = true;
            std::fprintf(stderr, "quorvalen: in-game menu unavailable: OpenGL 3 could not be set up for it\n");
        }
    }
    if (!s_m.gl_ready) {
        // Without its renderer the menu would stay open unseen, holding
        // the game paused: it closes instead.
        ImGui::SetCurrentContext(previous);
        recomp_runtime_ui_close(s_m.ui);
        return;
    }
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // Keys and pads drive the menu: no pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const uint64_t now = psx_host_mono_ns();
    // Seconds since the last draw, or one sixtieth when there is no earlier draw or the clock did
    // not advance, because ImGui needs a step above zero. A gap of 20,000,000 ns gives 0.02.
    io.DeltaTime = s_m.last_ns && now > s_m.last_ns ? float(double(now - s_m.last_ns) / 1e9) : 1.0f / 60.0f;
    s_m.last_ns = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(s_m.ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

// Needs the GL context current, as the backend deletes its GL objects here. The failure flag is
// cleared as well, so a later attach tries the renderer again.
void release_gl() {
    std::lock_guard<std::mutex> hold(lock());
    if (!s_m.ctx) return;
    ImGuiContext *previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s_m.ctx);
    // The backend keeps its data in the context, so it shuts down before the context goes.
    if (s_m.gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(s_m.ctx);
    // If the menu's own context was current it is gone now and must not be made current again.
    ImGui::SetCurrentContext(previous == s_m.ctx ? nullptr : previous);
    s_m.ctx = nullptr;
    s_m.gl_ready = false;
    s_m.gl_failed = false;
    s_m.last_ns = 0;
}

} // namespace rui_psx

extern "C" void recomp_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> hold(rui_psx::lock());
    rui_psx::input(code);
}

extern "C" const PsxMenuProvider *recomp_ui_psx_menu_provider(void) { return &kProvider; }
