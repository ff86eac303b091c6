/*
 * Cuts a script text into commands and plays them against the launcher, at most one per frame.
 * launcher_debug_load splits the text inside one static driver record; each call of either step
 * function then counts down a wait, holds, or hands the next command to run_command. Commands that
 * imitate input become SDL events on the queue, so the interface meets them as it would a user's,
 * while the others act on the model or the window directly. Running out of commands, or quit, asks
 * the launcher to close.
 */
#include "launcher/launcher_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "platform/sdl_seam.h"

namespace {

// The script loaded last: its text cut into commands, and where it is.
struct Script {
    char text[LAUNCHER_SCRIPT_BYTES] = {};
    // These point into text above, so a loaded Script must stay where it is: a copy's pointers
    // would still lead to the first one's text.
    const char *cmds[LAUNCHER_SCRIPT_COMMANDS] = {};
    bool active = false;
    int cmd_count = 0;
    int cmd_index = 0;
    // Calls of step still to let pass: "wait:2" stores 2, the next two calls only count down, and
    // the third runs the following command.
    int wait_frames = 0;
    // The text a "text:" command types, kept for the events that carry it.
    char typed[256] = {};
};

// The scripted driver: the script, and how "clickitem:" finds an item (set
// once by the interface, so a new script keeps it).
struct ScriptDriver {
    Script run;
    LauncherItemFinder item_finder = nullptr;
};
ScriptDriver s_debug;

bool starts(const char *cmd, const char *prefix) { return std::strncmp(cmd, prefix, std::strlen(prefix)) == 0; }

// The commands that need no model.
bool model_free(const char *cmd) {
    // Without a model, step holds the script at the first command not listed here. A new command
    // that can do without the model must be added, or it waits for the model's frames; unknown
    // words wait too and are reported only then.
    return starts(cmd, "size:") || starts(cmd, "click:") || starts(cmd, "clickitem:") || starts(cmd, "key:") || starts(cmd, "text:") ||
           starts(cmd, "wait:") || starts(cmd, "shot:") || std::strcmp(cmd, "quit") == 0;
}

uint32_t window_id(LauncherPlatform *w) { return w && w->window ? qv_sdl_get_window_id(w->window) : 0; }

void push_key(LauncherPlatform *w, const char *name) {
    const uint32_t key = std::strcmp(name, "escape") == 0 ? uint32_t(QV_SDL_KEY_ESCAPE) : qv_sdl_get_key_from_name(name);
    if (!key) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    // The event carries the physical key as well: the first scancode that maps to this key is
    // taken, and 0 stays when none does.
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

// x and y are in window units. The motion goes first so that the pointer is over the target before
// the press arrives; the release reuses the record and so keeps the position and button.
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

// The gamepad id the injected gamepad events carry.
constexpr uint32_t kScriptPadId = 42;

void push_pad_button(int button) {
    if (button < 0 || button > 31) return;
    QvSdlEvent e{};
    e.which = kScriptPadId;
    e.gamepad_button.button = uint8_t(button);
    e.type = QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gamepad_button.down = 1;
    qv_sdl_push_event(&e);
    e.type = QV_SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gamepad_button.down = 0;
    qv_sdl_push_event(&e);
}

void push_pad_axis(const char *args) {
    int axis = 0, value = 0;
    char tail = 0;
    // The extra %c catches trailing characters: "1,32767" gives 2 conversions and passes,
    // "1,32767x" gives 3 and is dropped.
    if (std::sscanf(args, "%d,%d%c", &axis, &value, &tail) != 2) return;
    if (axis < 0 || axis > 5 || value < -32768 || value > 32767) return;
    QvSdlEvent e{};
    e.type = QV_SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.which = kScriptPadId;
    e.gamepad_axis.axis = uint8_t(axis);
    e.gamepad_axis.value = int16_t(value);
    qv_sdl_push_event(&e);
}

// One text event holds 31 bytes: longer text goes as several events, each
// cut before a byte that continues a UTF-8 character.
void push_text(LauncherPlatform *w, const char *text) {
    // Forty ASCII bytes go as 31 and 9. If a two-byte character starts at byte 30, text[31]
    // continues it, so the first piece ends after 30 bytes.
    constexpr size_t kPiece = LAUNCHER_TEXT_EVENT_BYTES;
    size_t len = std::strlen(text);
    while (len > 0) {
        size_t n = len < kPiece ? len : kPiece;
        while (n < len && n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
        // Only malformed text, with continuation bytes all the way back, arrives here with 0; a
        // full piece is taken then, or the loop would never end.
        if (n == 0) n = len < kPiece ? len : kPiece;
        char piece[kPiece + 1];
        std::memcpy(piece, text, n);
        piece[n] = '\0';
        qv_sdl_push_text_event(window_id(w), piece);
        text += n, len -= n;
    }
}

// "view:" names and the views they open.
struct ViewName {
    const char *name;
    int view;
};
constexpr ViewName kViewCommands[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"assist_tools", 5},
                                      {"credits", 6},   {"netplay_mode", 8}, {"netplay", 3}, {"lobby", 7}};

// Branches that touch the model test m first, so without one their commands would end in the
// unknown message; step holds them back before that.
void run_command(LauncherPlatform *w, LauncherModel *m, const char *cmd) {
    if (starts(cmd, "size:")) {
        int sw = 0, sh = 0;
        if (std::sscanf(cmd + 5, "%dx%d", &sw, &sh) == 2 && sw > 0 && sh > 0 && w && w->window) {
            qv_sdl_set_window_size(w->window, sw, sh);
            // Waits for the resize to take effect, since the metrics read next could otherwise
            // still be those of the old size.
            qv_sdl_sync_window(w->window);
            launcher_platform_refresh_metrics(w);
        }
    } else if (starts(cmd, "click:")) {
        float x = 0, y = 0;
        if (std::sscanf(cmd + 6, "%f,%f", &x, &y) == 2) push_click(w, x, y);
    } else if (starts(cmd, "clickitem:")) {
        // The item's rectangle is in logical units; the click goes where
        // the pointer would be in window units.
        float x = 0, y = 0;
        if (!s_debug.item_finder || !s_debug.item_finder(cmd + 10, &x, &y)) {
            std::fprintf(stderr, "[dbg] clickitem: no item labelled %s\n", cmd + 10);
        } else {
            const float k = w && w->window_to_logical > 0.0f ? w->window_to_logical : 1.0f;
            push_click(w, x * k, y * k);
        }
    } else if (starts(cmd, "key:")) {
        push_key(w, cmd + 4);
    } else if (starts(cmd, "text:")) {
        // Cut to fit at a character's start, never inside one.
        const size_t n = launcher_util::utf8_fit(cmd + 5, sizeof s_debug.run.typed - 1);
        std::memcpy(s_debug.run.typed, cmd + 5, n);
        s_debug.run.typed[n] = '\0';
        push_text(w, s_debug.run.typed);
    } else if (starts(cmd, "wait:")) {
        const int n = std::atoi(cmd + 5);
        s_debug.run.wait_frames = n > 0 ? n : 0;
    } else if (starts(cmd, "shot:")) {
        if (w) launcher_platform_refresh_metrics(w);
        launcher_capture_png(cmd + 5, w ? w->pixel_width : 0, w ? w->pixel_height : 0);
    } else if (m && starts(cmd, "view:")) {
        for (const ViewName &v : kViewCommands) {
            if (std::strcmp(cmd + 5, v.name) != 0) continue;
            if (v.view == LAUNCHER_VIEW_NETPLAY) m->netplay_opened_at_start = 0;
            launcher_model_set_view(m, v.view);
            break;
        }
    } else if (m && starts(cmd, "capbtn:")) {
        launcher_model_begin_capture(m, std::atoi(cmd + 7));
    } else if (m && starts(cmd, "cappad:")) {
        launcher_model_begin_pad_capture(m, std::atoi(cmd + 7));
    } else if (m && starts(cmd, "caphk:")) {
        launcher_model_begin_hk_capture(m, std::atoi(cmd + 6));
    } else if (m && starts(cmd, "padbutton:")) {
        // atoi turns text without digits into 0, so "padbutton:x" presses button 0.
        push_pad_button(std::atoi(cmd + 10));
    } else if (m && starts(cmd, "padaxis:")) {
        push_pad_axis(cmd + 8);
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

// Returns 1 once the script has ended, else 0. An action already set on the model stops the script
// here, so finish cannot overwrite it with close.
int step(LauncherPlatform *w, LauncherModel *m, bool with_model) {
    if (!s_debug.run.active || (with_model && m && m->action != LAUNCHER_ACTION_NONE)) return 0;
    if (s_debug.run.wait_frames > 0) {
        s_debug.run.wait_frames--;
        return 0;
    }
    // The script stays active after its end, so without a model each later call answers 1 again.
    auto finish = [&] {
        if (m) m->action = LAUNCHER_ACTION_CLOSE;
        return 1;
    };
    if (s_debug.run.cmd_index >= s_debug.run.cmd_count) return finish();
    const char *cmd = s_debug.run.cmds[s_debug.run.cmd_index];
    // Returning before the index moves keeps the command for a later frame instead of skipping it.
    if (!with_model && !model_free(cmd)) return 0;
    // The setup jobs run on for many frames: the script waits for them.
    if (m && std::strcmp(cmd, "wait-job") == 0 && m->job_running) return 0;
    // Moved on before the command runs, so no command runs twice. wait-job gets past the test
    // above only when no job runs, which is why its branch in run_command is empty.
    s_debug.run.cmd_index++;
    if (std::strcmp(cmd, "quit") == 0) {
        s_debug.run.cmd_index = s_debug.run.cmd_count;
        return finish();
    }
    run_command(w, m, cmd);
    return 0;
}

} // namespace

extern "C" {

int launcher_debug_load(const char *script) {
    s_debug.run = Script{};
    if (!script || !*script) return 0;
    std::snprintf(s_debug.run.text, sizeof s_debug.run.text, "%s", script);
    // The text is cut in place, each ';' becoming the end of the piece before it. "size:800x600;
    // ;quit" gives two commands, as blank pieces are not counted. Only leading blanks are dropped:
    // "quit ;" keeps its trailing space and no longer equals quit.
    for (char *piece = s_debug.run.text; piece;) {
        char *next = std::strchr(piece, ';');
        if (next) *next++ = '\0';
        while (*piece == ' ' || *piece == '\t') piece++;
        if (*piece) {
            if (s_debug.run.cmd_count == LAUNCHER_SCRIPT_COMMANDS) {
                std::fprintf(stderr, "[dbg] script: only the first %d commands are kept\n", LAUNCHER_SCRIPT_COMMANDS);
                break;
            }
            s_debug.run.cmds[s_debug.run.cmd_count++] = piece;
        }
        piece = next;
    }
    s_debug.run.active = s_debug.run.cmd_count > 0;
    if (s_debug.run.active) std::fprintf(stderr, "[dbg] script: %d commands\n", s_debug.run.cmd_count);
    return s_debug.run.cmd_count;
}

void launcher_debug_set_item_finder(LauncherItemFinder finder) { s_debug.item_finder = finder; }
void launcher_debug_init(void) { launcher_debug_load(std::getenv("LNG_SCRIPT")); }
int launcher_debug_active(void) { return s_debug.run.active; }
const char *launcher_debug_command(int index) { return index >= 0 && index < s_debug.run.cmd_count ? s_debug.run.cmds[index] : nullptr; }
int launcher_debug_step(LauncherPlatform *w, LauncherModel *m) { return step(w, m, true); }
int launcher_debug_step_pending(LauncherPlatform *w) { return step(w, nullptr, false); }

} // extern "C"
