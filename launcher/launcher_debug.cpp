#include "launcher/launcher_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_gl.h"
#include "platform/sdl_seam.h"

namespace {

char g_script[LAUNCHER_SCRIPT_BYTES];
const char *g_cmds[LAUNCHER_SCRIPT_COMMANDS];
bool g_active = false;
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
char s_text[256];

bool starts(const char *cmd, const char *prefix) { return std::strncmp(cmd, prefix, std::strlen(prefix)) == 0; }

// The commands that need no model.
bool model_free(const char *cmd) {
    return starts(cmd, "size:") || starts(cmd, "click:") || starts(cmd, "key:") || starts(cmd, "text:") ||
           starts(cmd, "wait:") || starts(cmd, "shot:") || std::strcmp(cmd, "quit") == 0;
}

uint32_t window_id(LauncherPlatform *w) { return w && w->window ? qv_sdl_get_window_id(w->window) : 0; }

void push_key(LauncherPlatform *w, const char *name) {
    const uint32_t key = std::strcmp(name, "escape") == 0 ? uint32_t(QV_SDL_KEY_ESCAPE) : qv_sdl_get_key_from_name(name);
    if (!key) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    int scancode = 0;
    for (int s = 1; s < QV_SDL_SCANCODE_COUNT && !scancode; s++)
        if (qv_sdl_get_key_from_scancode(s) == key) scancode = s;
    QvSdlEvent e{};
    e.type = QV_SDL_EVENT_KEY_DOWN;
    e.window_id = window_id(w);
    e.key.key = key;
    e.key.scancode = uint32_t(scancode);
    e.key.down = 1;
    qv_sdl_push_event(&e);
    e.type = QV_SDL_EVENT_KEY_UP;
    e.key.down = 0;
    qv_sdl_push_event(&e);
}

void push_click(LauncherPlatform *w, float x, float y) {
    if (w && w->window) qv_sdl_warp_mouse_in_window(w->window, x, y);
    QvSdlEvent e{};
    e.window_id = window_id(w);
    e.mouse.x = x, e.mouse.y = y;
    e.type = QV_SDL_EVENT_MOUSE_MOTION;
    qv_sdl_push_event(&e);
    e.type = QV_SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.mouse.button = 1, e.mouse.down = 1, e.mouse.clicks = 1;
    qv_sdl_push_event(&e);
    e.type = QV_SDL_EVENT_MOUSE_BUTTON_UP;
    e.mouse.down = 0;
    qv_sdl_push_event(&e);
}

void run_command(LauncherPlatform *w, LauncherModel *m, const char *cmd) {
    if (starts(cmd, "size:")) {
        int sw = 0, sh = 0;
        if (std::sscanf(cmd + 5, "%dx%d", &sw, &sh) == 2 && sw > 0 && sh > 0 && w && w->window) {
            qv_sdl_set_window_size(w->window, sw, sh);
            qv_sdl_sync_window(w->window);
            launcher_platform_refresh_metrics(w);
        }
    } else if (starts(cmd, "click:")) {
        float x = 0, y = 0;
        if (std::sscanf(cmd + 6, "%f,%f", &x, &y) == 2) push_click(w, x, y);
    } else if (starts(cmd, "key:")) {
        push_key(w, cmd + 4);
    } else if (starts(cmd, "text:")) {
        std::snprintf(s_text, sizeof s_text, "%s", cmd + 5);
        qv_sdl_push_text_event(window_id(w), s_text);
    } else if (starts(cmd, "wait:")) {
        const int n = std::atoi(cmd + 5);
        g_wait_frames = n > 0 ? n : 0;
    } else if (starts(cmd, "shot:")) {
        if (w) launcher_platform_refresh_metrics(w);
        launcher_capture_png(cmd + 5, w ? w->pixel_width : 0, w ? w->pixel_height : 0);
    } else if (m && starts(cmd, "view:")) {
        const char *name = cmd + 5;
        if (std::strcmp(name, "dashboard") == 0) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        else if (std::strcmp(name, "settings") == 0) launcher_model_set_view(m, LAUNCHER_VIEW_SETTINGS);
        else if (std::strcmp(name, "controller") == 0) launcher_model_set_view(m, LAUNCHER_VIEW_CONTROLLER);
    } else if (m && std::strcmp(cmd, "generate") == 0) {
        launcher_model_start_prepare_disc(m, m->media_path);
    } else if (m && std::strcmp(cmd, "rebuild") == 0) {
        launcher_model_start_rebuild(m);
    } else if (m && std::strcmp(cmd, "wait-job") == 0) {
    } else if (m && starts(cmd, "player:")) {
        const int n = std::atoi(cmd + 7);
        m->selected_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

int step(LauncherPlatform *w, LauncherModel *m, bool with_model) {
    if (!g_active || (with_model && m && m->action != LAUNCHER_ACTION_NONE)) return 0;
    if (g_wait_frames > 0) {
        g_wait_frames--;
        return 0;
    }
    auto finish = [&] {
        if (m) m->action = LAUNCHER_ACTION_CLOSE;
        return 1;
    };
    if (g_cmd_index >= g_cmd_count) return finish();
    const char *cmd = g_cmds[g_cmd_index];
    if (!with_model && !model_free(cmd)) return 0;
    // The setup jobs run on for many frames: the script waits for them.
    if (m && std::strcmp(cmd, "wait-job") == 0 && m->job_running) return 0;
    g_cmd_index++;
    if (std::strcmp(cmd, "quit") == 0) {
        g_cmd_index = g_cmd_count;
        return finish();
    }
    run_command(w, m, cmd);
    return 0;
}

} // namespace

extern "C" {

int launcher_debug_load(const char *script) {
    g_active = false;
    g_cmd_count = g_cmd_index = g_wait_frames = 0;
    if (!script || !*script) return 0;
    std::snprintf(g_script, sizeof g_script, "%s", script);
    for (char *piece = g_script; piece;) {
        char *next = std::strchr(piece, ';');
        if (next) *next++ = '\0';
        while (*piece == ' ' || *piece == '\t') piece++;
        if (*piece) {
            if (g_cmd_count == LAUNCHER_SCRIPT_COMMANDS) break;
            g_cmds[g_cmd_count++] = piece;
        }
        piece = next;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
    return g_cmd_count;
}

void launcher_debug_init(void) { launcher_debug_load(std::getenv("LNG_SCRIPT")); }
int launcher_debug_active(void) { return g_active; }
const char *launcher_debug_command(int index) { return index >= 0 && index < g_cmd_count ? g_cmds[index] : nullptr; }
int launcher_debug_step(LauncherPlatform *w, LauncherModel *m) { return step(w, m, true); }
int launcher_debug_step_pending(LauncherPlatform *w) { return step(w, nullptr, false); }

} // extern "C"
