/*
 * Converts key bindings between an INI-like text and per-player tables of primary and alternate
 * codes, where 0 means unbound. psx_kb_read fetches the text using psx_kb_line_ok as its line
 * check, psx_kb_parse stores the bindings it finds, and psx_kb_text writes the tables back out.
 * Parsing leaves unmentioned controls as they were, so the tables must be filled beforehand, for
 * instance by psx_kb_defaults.
 */
#include "config/psx_keybinds_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_seam.h"

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The keys the generic two-player file of other consoles does not have.
bool psx_only_key(int control) { return (control >= 4 && control <= 8) || control == 10 || control >= 16; }

} // namespace

// Resets one player and clears the alternates; a player index out of range is ignored.
void psx_kb_default_player(PsxKbTables &t, int p) {
    if (p < 0 || p >= kPsxKbPlayers) return;
    for (int i = 0; i < kPsxKbControlCount; i++) {
        t.primary[p][i] = kPsxKbControls[i].default_code;
        t.alt[p][i] = 0;
    }
}

void psx_kb_defaults(PsxKbTables &t) {
    for (int p = 0; p < kPsxKbPlayers; p++) psx_kb_default_player(t, p);
}

// SDL's own key names win over the aliases below, which add short forms and mouse buttons. An
// unknown name gives 0, the same as "none", so callers cannot tell the two apart.
int32_t psx_kb_name_to_scancode(std::string_view name) {
    if (name.empty()) return 0;
    // SDL needs a terminated string, which a string_view does not promise.
    const std::string whole(name);
    const int sc = qv_sdl_get_scancode_from_name(whole.c_str());
    if (sc != QV_SDL_SCANCODE_UNKNOWN) return sc;
    const std::string n = psx_text_lower(name, 31);
    struct Alias {
        const char *name;
        int32_t code;
    };
    static const Alias aliases[] = {
        {"enter", 40},       {"return", 40},       {"tab", 43},         {"space", 44},    {"lshift", 225},
        {"rshift", 229},     {"lctrl", 224},       {"rctrl", 228},      {"lalt", 226},    {"ralt", 230},
        {"backslash", 49},   {"escape", 41},       {"esc", 41},         {"backspace", 42}, {"none", 0},
        {"lmb", 513},        {"mmb", 514},         {"rmb", 515},        {"mouse left", 513},
        {"mouse middle", 514}, {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
    };
    for (const Alias &a : aliases)
        if (n == a.name) return a.code;
    // Reads the form psx_kb_code_name writes for mouse buttons: "mouse3" gives kPsxKbMouse1 + 2.
    if (n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5') return kPsxKbMouse1 + (n[5] - '1');
    return 0;
}

// Mouse codes are tested first, since they are not SDL scancodes. Codes out of range or without a
// name become "None", which reads back as 0.
std::string psx_kb_code_name(int32_t code) {
    if (code >= kPsxKbMouse1 && code < kPsxKbMouse1 + 5) return "Mouse" + std::to_string(code - kPsxKbMouse1 + 1);
    if (code <= 0 || code >= QV_SDL_SCANCODE_COUNT) return "None";
    const char *n = qv_sdl_get_scancode_name(code);
    return n && *n ? n : "None";
}

// Checks only the shape of a line, not whether the key or value is known. An empty value passes,
// and why is set only on failure.
bool psx_kb_line_ok(std::string_view line, std::string &why) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') return true;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        why = "is not a comment, a section or a key = value";
        return false;
    }
    if (trim(line.substr(0, eq)).empty()) {
        why = "has no key before \"=\"";
        return false;
    }
    return true;
}

// Returns how many assignments named a control that psx_only_key accepts, so 0 means that none of
// those controls was set. Unknown keys are skipped, and of repeated keys the last one wins.
int psx_kb_parse(std::string_view text, PsxKbTables &t) {
    int player = -1; // the selected player, -1 for none
    int psx_lines = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[player2]" the bracket is at 8, so 7 characters are taken; without a closing
            // bracket the rest of the line is the name.
            const std::string_view name = line.substr(1, close == std::string_view::npos ? line.npos : close - 1);
            // Every section header first deselects the player, so keys under an unrelated section
            // cannot land in the previous player's table.
            player = -1;
            // The digit test keeps out the spaces and signs that strtol would accept.
            if (name.substr(0, 6) == "player" && name.size() > 6 && std::isdigit(static_cast<unsigned char>(name[6]))) {
                const std::string num(name.substr(6));
                const long n = std::strtol(num.c_str(), nullptr, 10);
                if (n >= 1 && n <= kPsxKbPlayers) player = static_cast<int>(n - 1);
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || player < 0) continue;
        const std::string key = psx_text_lower(trim(line.substr(0, eq)), std::string::npos);
        const std::string_view value = trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        const std::string_view primary = trim(value.substr(0, comma));
        // "Return, Space" sets both codes. Without a comma the alternate is empty and becomes 0,
        // so such a line also clears an earlier alternate.
        const std::string_view alternate = comma == std::string_view::npos ? "" : trim(value.substr(comma + 1));
        for (int i = 0; i < kPsxKbControlCount; i++) {
            if (key != kPsxKbControls[i].key) continue;
            t.primary[player][i] = psx_kb_name_to_scancode(primary);
            t.alt[player][i] = psx_kb_name_to_scancode(alternate);
            if (psx_only_key(i)) psx_lines++;
        }
    }
    return psx_lines;
}

// Writes the header lines, a blank line, then one section per player in the layout psx_kb_parse
// reads.
std::string psx_kb_text(const PsxKbTables &t, const char *const *header, size_t header_lines) {
    std::string text;
    for (size_t i = 0; i < header_lines; i++) text += std::string(header[i]) + "\n";
    text += "\n";
    char line[256];
    for (int p = 0; p < kPsxKbPlayers; p++) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < kPsxKbControlCount; i++) {
            const std::string primary = psx_kb_code_name(t.primary[p][i]);
            // An alternate of 0 is left out, since parsing a line without a comma restores that 0.
            if (t.alt[p][i] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kPsxKbControls[i].key, primary.c_str(),
                              psx_kb_code_name(t.alt[p][i]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxKbControls[i].key, primary.c_str());
            text += line;
        }
        text += "\n";
    }
    return text;
}

PsxTextFileRead psx_kb_read(const std::string &path) {
    return psx_read_text_file(path, kPsxSettingsTextMax, psx_kb_line_ok);
}
