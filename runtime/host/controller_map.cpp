// The controller map and its file. input.ini is read line by line; a
// missing file is created with the default text, and a file that cannot be
// looked at is left alone with the defaults kept in memory.
#include "host/controller_map.h"

#include <cctype>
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

namespace {

// The default map's inputs, without sources.
const ControllerMap kInputs = {{
    {0x0010, "up", {}, 0},         {0x0040, "down", {}, 0},      {0x0080, "left", {}, 0},
    {0x0020, "right", {}, 0},      {0x4000, "cross", {}, 0},     {0x2000, "circle", {}, 0},
    {0x8000, "square", {}, 0},     {0x1000, "triangle", {}, 0},  {0x0400, "l1", {}, 0},
    {0x0800, "r1", {}, 0},         {0x0100, "l2", {}, 0},        {0x0200, "r2", {}, 0},
    {0x0002, "l3", {}, 0},         {0x0004, "r3", {}, 0},        {0x0008, "start", {}, 0},
    {0x0001, "select", {}, 0},     {0, "ls_up", {}, 0x0010},     {0, "ls_down", {}, 0x0040},
    {0, "ls_left", {}, 0x0080},    {0, "ls_right", {}, 0x0020},  {0, "rs_up", {}, 0},
    {0, "rs_down", {}, 0},         {0, "rs_left", {}, 0},        {0, "rs_right", {}, 0},
}};

// Before the first load the entries carry names and masks but no sources. Callers get references
// into this one record, and a load assigns all of it anew, so a reference to a per-GUID map must
// not be kept across a load.
ControllerMaps s_maps{kInputs, {}, 0, {}};

// Parallel to kInputs by index: entry 4, "cross", gets "a", and entry 16, "ls_up", gets "lefty-".
// Reordering one table without the other gives inputs the wrong sources.
constexpr const char *kDefaultSources[kControllerMapEntries] = {
    "dpup",      "dpdown",     "dpleft",    "dpright",  "a",       "b",       "x",       "y",
    "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",    "lefty+",     "leftx-",    "leftx+",   "righty-", "righty+", "rightx-", "rightx+",
};

// Names are compared exactly, so parse_file lower-cases keys first. An unknown name changes
// nothing and gives false, which the callers here ignore: a misspelt key in the file is skipped
// silently.
bool apply_to(ControllerMap &map, std::string_view name, std::string_view text) {
    for (PsxButtonMap &e : map)
        if (name == e.name) {
            // Replaces the list and does not add to it, so a line in the file displaces the
            // default source, and of two lines for one key the later wins.
            e.sources = parse_source_list(text);
            return true;
        }
    return false;
}

// Assigning the whole record also drops the per-GUID maps and both dead zones of an earlier load.
// The defaults go through the same parser as the file's values, and a key absent from the file
// keeps its default.
void reset_defaults() {
    s_maps = ControllerMaps{kInputs, {}, 0, {}};
    for (int i = 0; i < kControllerMapEntries; i++) apply_sources_to_map(kInputs[i].name, kDefaultSources[i]);
}

// The leading decimal digits of a value (with an optional sign), clamped.
int32_t parse_deadzone(const std::string &v) {
    const char *p = v.c_str();
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // The loop stops once n passes 32767, so n never exceeds 327679 however many digits follow.
    // "40000" gives 32767, "-5" gives 0, "12abc" gives 12, and text without leading digits gives
    // 0.
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && n <= 32767) n = n * 10 + (*p++ - '0');
    if (neg) n = -n;
    return static_cast<int32_t>(n < 0 ? 0 : n > 32767 ? 32767 : n);
}

// Applies the file on top of the maps as they stand, so reset_defaults must have run. Keys before
// the first section header, or in an unknown section, have no effect.
void parse_file(const std::string &text) {
    std::string section;
    ControllerMap *per_guid = nullptr;
    bool enabled = true;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a newline still counts: nl becomes the text's size and at one more,
        // which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        const std::string line = input_ini_line_text(std::string_view(text).substr(at, nl - at));
        at = nl + 1;
        if (line.empty()) continue;
        // A lone "[" fails the second test, so the line has at least two characters here and
        // size() - 2 cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            section = psx_text_lower(trim_copy(std::string_view(line).substr(1, line.size() - 2)));
            per_guid = nullptr;
            // "mapping." is 8 characters long; a header with nothing after it names no device, and
            // its keys are dropped.
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                const std::string guid = section.substr(8);
                auto it = s_maps.by_guid.find(guid);
                // A new per-GUID map starts as a copy of the default map as read so far. A
                // [mapping] line above this section is inherited, one below it is not. A repeated
                // section goes on with the map it already has.
                if (it == s_maps.by_guid.end()) it = s_maps.by_guid.emplace(guid, s_maps.active).first;
                // Elements of an unordered_map stay where they are when it grows, so the pointer
                // survives later insertions.
                per_guid = &it->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = psx_text_lower(trim_copy(std::string_view(line).substr(0, eq)));
        const std::string value = trim_copy(std::string_view(line).substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                const std::string v = psx_text_lower(value);
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                s_maps.ini.has_deadzone = true;
                s_maps.ini.deadzone = parse_deadzone(value);
            }
        } else if (section == "mapping") {
            apply_to(s_maps.active, key, value);
        } else if (per_guid) {
            apply_to(*per_guid, key, value);
        }
    }
    // Done after the whole file is read, so "enabled = false" also silences sections that follow
    // it. Only the sources go; names, masks and the dead zone stay.
    if (!enabled) {
        for (PsxButtonMap &e : s_maps.active) e.sources.clear();
        for (auto &kv : s_maps.by_guid)
            for (PsxButtonMap &e : kv.second) e.sources.clear();
    }
}

} // namespace

ControllerMaps &controller_maps() { return s_maps; }
const InputIniValues &input_ini_values() { return s_maps.ini; }

// Per-GUID maps are copies made during the load, so a change here does not reach them.
void apply_sources_to_map(std::string_view name, std::string_view text) { apply_to(s_maps.active, name, text); }

// No merging happens at lookup: a per-GUID map is complete because it began as a copy of the
// default one. Its keys are lower case and the comparison is exact, so a GUID with upper-case
// letters falls back to the default map.
const ControllerMap &controller_map_for(const PlayerInput &player) {
    if (player.device_guid[0]) {
        const auto it = s_maps.by_guid.find(player.device_guid);
        if (it != s_maps.by_guid.end()) return it->second;
    }
    return s_maps.active;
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
        // Takes the sources from the default table, not from the live map, so the text is the same
        // whatever bindings are in force when it is first built.
        for (int i = 0; i < kControllerMapEntries; i++)
            t += std::string(s_maps.active[i].name) + " = " + kDefaultSources[i] + "\n";
        return t;
    }();
    return text;
}

void load_input_config_file(const std::string &path) {
    // Comes before the read, so each early return below leaves a complete default mapping.
    reset_defaults();
    // A line without "=" is skipped where it is; a NUL byte, an oversize or
    // unreadable file keeps the default mapping.
    const PsxTextFileRead r = psx_read_text_file(path, kPsxSettingsTextMax, nullptr);
    // The new file is not parsed, since its mapping is already in force; has_deadzone stays false
    // until a later load reads the file. If it cannot be created, only the file is lost, not the
    // mapping.
    if (r.result == PsxTextFile::missing) {
        const std::string &text = input_ini_default_text();
        char err[256];
        if (!psx_publish_file(path.c_str(), text.data(), text.size(), err, sizeof err))
            std::fprintf(stderr, "quorvalen input: %s could not be created (%s); using the default mapping\n",
                         path.c_str(), err);
        return;
    }
    if (r.result == PsxTextFile::failed) {
        std::fprintf(stderr, "quorvalen input: %s; using the default mapping and leaving the file as it is\n",
                     r.error.c_str());
        return;
    }
    parse_file(r.text);
}

// The binding files live beside the executable, wherever it was started
// from: input.ini, keybinds.ini, and the hotkeys in config.ini's [KeyMap]
// section, which the launcher's hotkey editor writes.
void load_input_config(const char *argv0) {
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    load_input_config_file((dir / "input.ini").string());
    host_keymap_load((dir / "config.ini").string().c_str());
    // The folder is passed with a trailing slash. An empty one is passed as "", because adding the
    // slash would turn it into the root folder.
    psx_keybinds_init(dir.empty() ? "" : (dir.string() + "/").c_str());
}
