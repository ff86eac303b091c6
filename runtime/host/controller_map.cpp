// The controller map and its file. input.ini is read line by line; a
// missing file is created with the default text, and a file that cannot be
// looked at is left alone with the defaults kept in memory.
#include "host/controller_map.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/runtime_files.h"
#include "hostio/host_players.h"
#include "hostio/psx_keybinds.h"
#include "platform/publish_file.h"
#include "platform/regular_file.h"
#include "platform/sdl_seam.h"
#include "savestate/host_keymap.h"

ControllerMap controller_map = {{
    {0x0010, "up", {}, 0},         {0x0040, "down", {}, 0},      {0x0080, "left", {}, 0},
    {0x0020, "right", {}, 0},      {0x4000, "cross", {}, 0},     {0x2000, "circle", {}, 0},
    {0x8000, "square", {}, 0},     {0x1000, "triangle", {}, 0},  {0x0400, "l1", {}, 0},
    {0x0800, "r1", {}, 0},         {0x0100, "l2", {}, 0},        {0x0200, "r2", {}, 0},
    {0x0002, "l3", {}, 0},         {0x0004, "r3", {}, 0},        {0x0008, "start", {}, 0},
    {0x0001, "select", {}, 0},     {0, "ls_up", {}, 0x0010},     {0, "ls_down", {}, 0x0040},
    {0, "ls_left", {}, 0x0080},    {0, "ls_right", {}, 0x0020},  {0, "rs_up", {}, 0},
    {0, "rs_down", {}, 0},         {0, "rs_left", {}, 0},        {0, "rs_right", {}, 0},
}};
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
int32_t controller_deadzone = 3277;
int32_t controller_anti_deadzone = 0;

namespace {

constexpr const char *kDefaultSources[kControllerMapEntries] = {
    "dpup",      "dpdown",     "dpleft",    "dpright",  "a",       "b",       "x",       "y",
    "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",    "lefty+",     "leftx-",    "leftx+",   "righty-", "righty+", "rightx-", "rightx+",
};

std::string lower_copy(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct NamedSource {
    const char *name;
    uint32_t kind;  // 0: an axis whose half the sign chooses; 4: a trigger (negative only with '-')
    uint32_t code;
};

// Our own names first; SDL's names after them.
constexpr NamedSource kNames[] = {
    {"a", kPadSourceButton, 0},           {"b", kPadSourceButton, 1},
    {"x", kPadSourceButton, 2},           {"y", kPadSourceButton, 3},
    {"back", kPadSourceButton, 4},        {"view", kPadSourceButton, 4},
    {"select", kPadSourceButton, 4},      {"start", kPadSourceButton, 6},
    {"menu", kPadSourceButton, 6},        {"guide", kPadSourceButton, 5},
    {"leftstick", kPadSourceButton, 7},   {"rightstick", kPadSourceButton, 8},
    {"leftshoulder", kPadSourceButton, 9}, {"lb", kPadSourceButton, 9},
    {"l1", kPadSourceButton, 9},          {"rightshoulder", kPadSourceButton, 10},
    {"rb", kPadSourceButton, 10},         {"r1", kPadSourceButton, 10},
    {"dpup", kPadSourceButton, 11},       {"dpadup", kPadSourceButton, 11},
    {"dpdown", kPadSourceButton, 12},     {"dpaddown", kPadSourceButton, 12},
    {"dpleft", kPadSourceButton, 13},     {"dpadleft", kPadSourceButton, 13},
    {"dpright", kPadSourceButton, 14},    {"dpadright", kPadSourceButton, 14},
    {"lefttrigger", 4, 4},                {"lt", 4, 4},
    {"l2", 4, 4},                         {"righttrigger", 4, 5},
    {"rt", 4, 5},                         {"r2", 4, 5},
    {"leftx", 0, 0},                      {"lefty", 0, 1},
    {"rightx", 0, 2},                     {"righty", 0, 3},
    {"lsright", kPadSourceAxisPositive, 0}, {"lsleft", kPadSourceAxisNegative, 0},
    {"lsdown", kPadSourceAxisPositive, 1},  {"lsup", kPadSourceAxisNegative, 1},
    {"rsright", kPadSourceAxisPositive, 2}, {"rsleft", kPadSourceAxisNegative, 2},
    {"rsdown", kPadSourceAxisPositive, 3},  {"rsup", kPadSourceAxisNegative, 3},
};

bool parse_one(std::string piece, PadSource *out) {
    if (piece.empty() || piece == "none" || piece == "disabled") return false;
    int sign = 0;
    if (piece.size() > 1 && (piece.back() == '+' || piece.back() == '-')) {
        const unsigned char before = static_cast<unsigned char>(piece[piece.size() - 2]);
        if (std::isalnum(before) || before == '_') {
            sign = piece.back() == '+' ? 1 : -1;
            piece.pop_back();
        }
    }
    for (const NamedSource &n : kNames) {
        if (piece != n.name) continue;
        if (n.kind == kPadSourceButton || n.kind == kPadSourceAxisPositive || n.kind == kPadSourceAxisNegative) {
            *out = {n.kind, n.code};
            return true;
        }
        if (n.kind == 4) {
            *out = {sign < 0 ? kPadSourceAxisNegative : kPadSourceAxisPositive, n.code};
            return true;
        }
        if (sign == 0) return false;
        *out = {sign > 0 ? kPadSourceAxisPositive : kPadSourceAxisNegative, n.code};
        return true;
    }
    const int button = qv_sdl_get_gamepad_button_from_string(piece.c_str());
    if (button >= 0) {
        *out = {kPadSourceButton, static_cast<uint32_t>(button)};
        return true;
    }
    const int axis = qv_sdl_get_gamepad_axis_from_string(piece.c_str());
    if (axis >= 0) {
        *out = {sign < 0 ? kPadSourceAxisNegative : kPadSourceAxisPositive, static_cast<uint32_t>(axis)};
        return true;
    }
    return false;
}

bool apply_to(ControllerMap &map, std::string_view name, std::string_view text) {
    for (PsxButtonMap &e : map)
        if (name == e.name) {
            e.sources = parse_source_list(text);
            return true;
        }
    return false;
}

void reset_defaults() {
    for (PsxButtonMap &e : controller_map) e.sources.clear();
    for (int i = 0; i < kControllerMapEntries; i++) apply_sources_to_map(controller_map[i].name, kDefaultSources[i]);
    controller_maps_by_guid.clear();
}

// The leading decimal digits of a value (with an optional sign), clamped.
int32_t parse_deadzone(const std::string &v) {
    const char *p = v.c_str();
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && n <= 32767) n = n * 10 + (*p++ - '0');
    if (neg) n = -n;
    return static_cast<int32_t>(n < 0 ? 0 : n > 32767 ? 32767 : n);
}

void parse_file(const std::string &text) {
    std::string section;
    ControllerMap *per_guid = nullptr;
    bool enabled = true;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        const size_t cut = line.find_first_of(";#");
        if (cut != std::string::npos) line.resize(cut);
        line = trim_copy(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower_copy(trim_copy(std::string_view(line).substr(1, line.size() - 2)));
            per_guid = nullptr;
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                const std::string guid = section.substr(8);
                auto it = controller_maps_by_guid.find(guid);
                if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
                per_guid = &it->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower_copy(trim_copy(std::string_view(line).substr(0, eq)));
        const std::string value = trim_copy(std::string_view(line).substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                const std::string v = lower_copy(value);
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                controller_deadzone = parse_deadzone(value);
            }
        } else if (section == "mapping") {
            apply_to(controller_map, key, value);
        } else if (per_guid) {
            apply_to(*per_guid, key, value);
        }
    }
    if (!enabled) {
        for (PsxButtonMap &e : controller_map) e.sources.clear();
        for (auto &kv : controller_maps_by_guid)
            for (PsxButtonMap &e : kv.second) e.sources.clear();
    }
}

} // namespace

std::string trim_copy(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::vector<PadSource> parse_source_list(std::string_view text) {
    std::vector<PadSource> out;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string_view piece = text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
        PadSource s{};
        if (parse_one(lower_copy(trim_copy(piece)), &s)) out.push_back(s);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return out;
}

void apply_sources_to_map(std::string_view name, std::string_view text) { apply_to(controller_map, name, text); }

const ControllerMap &controller_map_for(const PlayerInput &player) {
    if (player.device_guid[0]) {
        const auto it = controller_maps_by_guid.find(player.device_guid);
        if (it != controller_maps_by_guid.end()) return it->second;
    }
    return controller_map;
}

const std::string &input_ini_default_text() {
    static const std::string text = [] {
        std::string t =
            "; Quorvalen input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\n"
            "enabled = true\n"
            "device = 0\n"
            "deadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (int i = 0; i < kControllerMapEntries; i++)
            t += std::string(controller_map[i].name) + " = " + kDefaultSources[i] + "\n";
        return t;
    }();
    return text;
}

void load_input_config_file(const std::string &path) {
    reset_defaults();
    FILE *f = nullptr;
    const PsxRegularOpen r = psx_fopen_regular(path.c_str(), &f);
    if (r == PSX_REGULAR_OPEN_FAILED && errno == ENOENT) {
        const std::string &text = input_ini_default_text();
        char err[256];
        if (!psx_publish_file(path.c_str(), text.data(), text.size(), err, sizeof err))
            std::fprintf(stderr, "quorvalen input: %s could not be created (%s); using the default mapping\n",
                         path.c_str(), err);
        return;
    }
    if (r != PSX_REGULAR_OK) {
        std::fprintf(stderr, "quorvalen input: %s cannot be read (%s); using the default mapping\n", path.c_str(),
                     r == PSX_REGULAR_OPEN_FAILED ? std::strerror(errno) : psx_regular_open_text(r));
        return;
    }
    std::string text;
    if (!psx_read_all_and_close(f, text)) {
        std::fprintf(stderr, "quorvalen input: %s could not be read; using the default mapping\n", path.c_str());
        return;
    }
    parse_file(text);
}

void load_input_config(const char *argv0) {
    const std::string input_ini = (exe_dir_from_argv(argv0) / "input.ini").string();
    load_input_config_file(input_ini);
    // The host hotkeys live in the same file, in its [KeyMap] section.
    host_keymap_load(input_ini.c_str());
    psx_keybinds_init(argv0);
}
