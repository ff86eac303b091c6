// Keyboard binds. keybinds.ini is shared with the launcher's bindings
// editor: sections "[player1]".."[player5]", one "name = key[, key]" line
// per control. A file that exists but cannot be read is left alone, so a
// bad moment never costs the user their binds.
#include "hostio/psx_keybinds.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/publish_file.h"
#include "platform/regular_file.h"
#include "platform/sdl_seam.h"

namespace {

struct Control {
    const char *name;
    const char *label;
    uint16_t bit; // 0 for the stick directions
    int32_t default_code;
};

const Control s_buttons[PSX_KEYBINDS_CONTROLS] = {
    {"up", "Up", 0x0010, QV_SDL_SCANCODE_UP},
    {"down", "Down", 0x0040, QV_SDL_SCANCODE_DOWN},
    {"left", "Left", 0x0080, QV_SDL_SCANCODE_LEFT},
    {"right", "Right", 0x0020, QV_SDL_SCANCODE_RIGHT},
    {"cross", "Cross (X)", 0x4000, QV_SDL_SCANCODE_X},
    {"circle", "Circle (O)", 0x2000, QV_SDL_SCANCODE_S},
    {"square", "Square", 0x8000, QV_SDL_SCANCODE_Z},
    {"triangle", "Triangle", 0x1000, QV_SDL_SCANCODE_A},
    {"l1", "L1", 0x0400, QV_SDL_SCANCODE_Q},
    {"r1", "R1", 0x0800, QV_SDL_SCANCODE_W},
    {"l2", "L2", 0x0100, QV_SDL_SCANCODE_E},
    {"r2", "R2", 0x0200, QV_SDL_SCANCODE_R},
    {"l3", "L3 (stick)", 0x0002, QV_SDL_SCANCODE_T},
    {"r3", "R3 (stick)", 0x0004, QV_SDL_SCANCODE_Y},
    {"start", "Start", 0x0008, QV_SDL_SCANCODE_RETURN},
    {"select", "Select", 0x0001, QV_SDL_SCANCODE_RSHIFT},
    {"ls_up", "L-Stick Up", 0, QV_SDL_SCANCODE_UP},
    {"ls_down", "L-Stick Down", 0, QV_SDL_SCANCODE_DOWN},
    {"ls_left", "L-Stick Left", 0, QV_SDL_SCANCODE_LEFT},
    {"ls_right", "L-Stick Right", 0, QV_SDL_SCANCODE_RIGHT},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

enum { LS_UP = 16, LS_DOWN, LS_LEFT, LS_RIGHT, RS_UP, RS_DOWN, RS_LEFT, RS_RIGHT };
constexpr int kButtonControls = 16;

PsxKeybindSet default_set() {
    PsxKeybindSet s{};
    for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++) s.code[i] = s_buttons[i].default_code;
    return s;
}

PsxKeybindSet s_binds[PSX_KEYBINDS_PLAYERS] = {default_set(), default_set(), default_set(), default_set(),
                                               default_set()};
PsxKeybindSet s_alt_binds[PSX_KEYBINDS_PLAYERS];
PsxKeybindSet s_session_binds[PSX_KEYBINDS_PLAYERS];
bool s_session_active[PSX_KEYBINDS_PLAYERS];
bool s_suppressed[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_CODES];
std::string s_ini_path;

bool valid_player(int p) { return p >= 1 && p <= PSX_KEYBINDS_PLAYERS; }
bool valid_control(int i) { return i >= 0 && i < PSX_KEYBINDS_CONTROLS; }
bool valid_code(int c) { return c >= 1 && c < PSX_KEYBINDS_CODES && c != 512; }

std::string lower(std::string_view s, size_t max) {
    std::string out(s.substr(0, max));
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int32_t name_to_scancode(std::string_view name) {
    if (name.empty()) return 0;
    const std::string whole(name);
    const int sc = qv_sdl_get_scancode_from_name(whole.c_str());
    if (sc != QV_SDL_SCANCODE_UNKNOWN) return sc;
    const std::string n = lower(name, 31);
    struct Alias {
        const char *name;
        int32_t code;
    };
    static const Alias aliases[] = {
        {"enter", 40},      {"return", 40},      {"tab", 43},         {"space", 44},       {"lshift", 225},
        {"rshift", 229},    {"lctrl", 224},      {"rctrl", 228},      {"lalt", 226},       {"ralt", 230},
        {"backslash", 49},  {"escape", 41},      {"esc", 41},         {"backspace", 42},   {"none", 0},
        {"lmb", 513},       {"mouse left", 513}, {"mmb", 514},        {"mouse middle", 514},
        {"rmb", 515},       {"mouse right", 515}, {"mouse x1", 516},  {"mouse x2", 517},
    };
    for (const Alias &a : aliases)
        if (n == a.name) return a.code;
    if (n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5')
        return PSX_KEYBINDS_MOUSE1 + (n[5] - '1');
    return 0;
}

std::string code_name(int32_t code) {
    if (code >= PSX_KEYBINDS_MOUSE1 && code < PSX_KEYBINDS_CODES)
        return "Mouse" + std::to_string(code - PSX_KEYBINDS_MOUSE1 + 1);
    if (code <= 0 || code >= QV_SDL_SCANCODE_COUNT) return "None";
    const char *n = qv_sdl_get_scancode_name(code);
    return n && *n ? n : "None";
}

void set_path(const char *path) {
    std::string dir;
    if (path && *path) {
        const std::string p(path);
        struct stat st;
        if (p.back() == '/' || p.back() == '\\') {
            dir = p;
        } else if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            dir = p + "/";
        } else {
            const size_t cut = p.find_last_of("/\\");
            if (cut != std::string::npos) dir = p.substr(0, std::min<size_t>(cut + 1, 1023));
        }
    }
    s_ini_path = dir + "keybinds.ini";
}

const std::string &ini_path() {
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    return s_ini_path;
}

void write_ini() {
    static const char *const header[] = {
        "# Quorvalen Keyboard Keybinds (keyboard -> DualShock).",
        "# Edit values and restart, or rebind live in the launcher's Controls page.",
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
        "# Each input accepts an optional SECOND binding after a comma - both",
        "# assert the input:  cross = X, Mouse1",
        "#",
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
        "#",
        "# Every player slot defaults to the same keyboard map. Rebind per slot",
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    };
    std::string text;
    for (const char *line : header) text += std::string(line) + "\n";
    text += "\n";
    char line[256];
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++) {
            const std::string primary = code_name(s_binds[p].code[i]);
            if (s_alt_binds[p].code[i] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[i].name, primary.c_str(),
                              code_name(s_alt_binds[p].code[i]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[i].name, primary.c_str());
            text += line;
        }
        text += "\n";
    }
    const std::string &path = ini_path();
    if (psx_publish_file(path.c_str(), text.data(), text.size(), nullptr, 0))
        std::printf("[Keybinds] Wrote %s\n", path.c_str());
}

void parse_ini(const std::string &text) {
    int player = -1; // index of the selected player, -1 for none
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string_view name = line.substr(1, close == std::string_view::npos ? line.npos : close - 1);
            player = -1;
            if (name.substr(0, 6) == "player") {
                const std::string num(name.substr(6));
                const long n = std::strtol(num.c_str(), nullptr, 10);
                if (n >= 1 && n <= PSX_KEYBINDS_PLAYERS) player = static_cast<int>(n - 1);
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || player < 0) continue;
        const std::string key = lower(trim(line.substr(0, eq)), std::string::npos);
        const std::string_view value = trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        const std::string_view primary = trim(value.substr(0, comma));
        const std::string_view alternate = comma == std::string_view::npos ? "" : trim(value.substr(comma + 1));
        for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++) {
            if (key != s_buttons[i].name) continue;
            s_binds[player].code[i] = name_to_scancode(primary);
            s_alt_binds[player].code[i] = name_to_scancode(alternate);
        }
    }
    for (PsxKeybindSet &set : s_binds) {
        bool any = false;
        for (int32_t c : set.code) any = any || c != 0;
        if (!any) set = default_set();
    }
}

// One code of a player: held unless suppressed; a suppressed key seen up
// counts again from then on.
bool held_sc(int p, int32_t code, const uint8_t *keys, uint32_t mouse) {
    if (!valid_code(code)) return false;
    const bool down = code >= PSX_KEYBINDS_MOUSE1 ? (mouse >> (code - PSX_KEYBINDS_MOUSE1)) & 1u : keys[code] != 0;
    bool &suppressed = s_suppressed[p][code];
    if (suppressed) {
        if (!down) suppressed = false;
        return false;
    }
    return down;
}

bool held(int p, int i, const uint8_t *keys, uint32_t mouse) {
    const bool session = s_session_active[p];
    const int32_t primary = session ? s_session_binds[p].code[i] : s_binds[p].code[i];
    const int32_t alternate = session ? 0 : s_alt_binds[p].code[i];
    if (held_sc(p, primary, keys, mouse)) return true;
    return held_sc(p, alternate, keys, mouse);
}

uint32_t mouse_buttons() { return qv_sdl_get_mouse_buttons(); }

void take_code_off(int p, int32_t code, PsxKeybindSet *keep_set, int keep_index) {
    for (PsxKeybindSet *set : {&s_binds[p], &s_alt_binds[p]})
        for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++)
            if (set->code[i] == code && !(set == keep_set && i == keep_index)) set->code[i] = 0;
}

} // namespace

extern "C" void psx_keybinds_init(const char *path) {
    set_path(path);
    const std::string &file = ini_path();
    FILE *f = nullptr;
    const PsxRegularOpen r = psx_fopen_regular(file.c_str(), &f);
    if (r == PSX_REGULAR_OPEN_FAILED && errno == ENOENT) {
        write_ini();
        return;
    }
    if (r != PSX_REGULAR_OK) {
        std::fprintf(stderr, "[Keybinds] %s %s; keeping the current binds\n", file.c_str(),
                     r == PSX_REGULAR_OPEN_FAILED ? std::strerror(errno) : psx_regular_open_text(r));
        return;
    }
    std::string text;
    if (!psx_read_all_and_close(f, text)) {
        std::fprintf(stderr, "[Keybinds] %s could not be read; keeping the current binds\n", file.c_str());
        return;
    }
    parse_ini(text);
    std::printf("[Keybinds] Loaded %s\n", file.c_str());
}

extern "C" void psx_keybinds_save(void) { write_ini(); }

extern "C" int32_t psx_keybinds_pad_word(const uint8_t *keys, int player) {
    if (!valid_player(player) || !keys) return -1;
    const uint32_t mouse = mouse_buttons();
    int32_t word = -1;
    for (int i = 0; i < kButtonControls; i++)
        if (held(player - 1, i, keys, mouse)) word &= ~static_cast<int32_t>(s_buttons[i].bit);
    return word;
}

extern "C" void psx_keybinds_sticks(const uint8_t *keys, int player, uint8_t out[4]) {
    if (!valid_player(player) || !keys || !out) return;
    const uint32_t mouse = mouse_buttons();
    const int p = player - 1;
    // Per axis the later direction (right or down) wins when both are held.
    static const struct {
        int control, axis;
        uint8_t value;
    } rules[] = {{LS_LEFT, 0, 0},   {LS_RIGHT, 0, 255}, {LS_UP, 1, 0},   {LS_DOWN, 1, 255},
                 {RS_LEFT, 2, 0},   {RS_RIGHT, 2, 255}, {RS_UP, 3, 0},   {RS_DOWN, 3, 255}};
    for (const auto &r : rules)
        if (held(p, r.control, keys, mouse)) out[r.axis] = r.value;
}

extern "C" int32_t psx_keybinds_dpad_active(const uint8_t *keys, int player) {
    if (!valid_player(player) || !keys) return 0;
    const uint32_t mouse = mouse_buttons();
    for (int i = 0; i < 4; i++)
        if (held(player - 1, i, keys, mouse)) return 1;
    return 0;
}

extern "C" void psx_keybinds_host_keys(const uint8_t keys[512], uint8_t out[512]) {
    if (!out) return;
    if (!keys) {
        std::memset(out, 0, 512);
        return;
    }
    std::memcpy(out, keys, 512);
    for (int c = 1; c < 512; c++)
        if (s_suppressed[0][c]) out[c] = 0;
}

extern "C" void psx_keybinds_suppress_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code < PSX_KEYBINDS_CODES) s_suppressed[player - 1][code] = true;
}

extern "C" void psx_keybinds_release_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code < PSX_KEYBINDS_CODES) s_suppressed[player - 1][code] = false;
}

extern "C" int32_t psx_keybinds_control_suppressed(int player, int code) {
    return valid_player(player) && code >= 1 && code < PSX_KEYBINDS_CODES && s_suppressed[player - 1][code] ? 1 : 0;
}

extern "C" int32_t psx_keybinds_set_session_player(int player, const int32_t binds[PSX_KEYBINDS_CONTROLS]) {
    if (!valid_player(player) || !binds) return 0;
    std::memcpy(s_session_binds[player - 1].code, binds, sizeof s_session_binds[0].code);
    s_session_active[player - 1] = true;
    return 1;
}

extern "C" void psx_keybinds_clear_session_players(void) {
    for (bool &a : s_session_active) a = false;
}

extern "C" const PsxKeybindSet *psx_keybinds_get(void) { return s_binds; }
extern "C" int psx_keybinds_button_count(void) { return PSX_KEYBINDS_CONTROLS; }
extern "C" const char *psx_keybinds_button_name(int i) { return valid_control(i) ? s_buttons[i].name : "?"; }
extern "C" const char *psx_keybinds_button_label(int i) { return valid_control(i) ? s_buttons[i].label : "?"; }

extern "C" int32_t psx_keybinds_get_button(int player, int i) {
    return valid_player(player) && valid_control(i) ? s_binds[player - 1].code[i] : 0;
}

extern "C" void psx_keybinds_set_button(int player, int i, int32_t code) {
    if (!valid_player(player) || !valid_control(i)) return;
    const int p = player - 1;
    if (code != 0) take_code_off(p, code, &s_binds[p], i);
    s_binds[p].code[i] = code;
}

extern "C" int32_t psx_keybinds_get_button_alt(int player, int i) {
    if (!valid_player(player)) player = 1;
    return valid_control(i) ? s_alt_binds[player - 1].code[i] : 0;
}

extern "C" void psx_keybinds_set_button_alt(int player, int i, int32_t code) {
    if (!valid_player(player)) player = 1;
    if (!valid_control(i)) return;
    const int p = player - 1;
    if (code != 0) take_code_off(p, code, &s_alt_binds[p], i);
    s_alt_binds[p].code[i] = code;
}

extern "C" void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    s_binds[player - 1] = default_set();
    s_alt_binds[player - 1] = PsxKeybindSet{};
}
