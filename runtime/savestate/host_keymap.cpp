// The host hotkey map and its [KeyMap] reader. Key names go through the
// SDL seam's key-from-name, so the file speaks SDL's key names.
#include "savestate/host_keymap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <strings.h>

#include "platform/regular_file.h"
#include "platform/sdl_seam.h"

namespace {

// Each mask joins the left and right bit of one modifier, so a test with & holds for either side
// of the keyboard.
constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;
// Longer lines and values are cut at these lengths, not rejected.
constexpr size_t kLineMax = 511, kValueMax = 255;

struct HostKeyBinding {
    uint32_t key;
    int32_t scancode;
    uint32_t mods;
};

// The keys of one action. The first count entries of bindings are valid. unbound marks an action
// that the file names but leaves without a usable key, which keeps host_keymap_load from giving it
// defaults.
struct HostKeyEntry {
    HostKeyBinding bindings[HOST_KEY_BINDINGS_MAX];
    int32_t count;
    int unbound;
};

struct DefaultKey {
    uint32_t mods;
    const char *name;
};

struct HostKeyAction {
    const char *name;
    DefaultKey defaults[2];
};

// The index is the HOST_KEY_* number, so the rows must stay in the order of that enum. A second
// default of {} has a null name, which host_keymap_load skips.
constexpr HostKeyAction kActions[HOST_KEY_ACTIONS] = {
    {"Fullscreen", {{kAlt, "Return"}, {kCtrl, "F"}}},
    {"Turbo", {{0, "Tab"}, {}}},
    {"VolumeUp", {{0, "Keypad +"}, {}}},
    {"VolumeDown", {{0, "Keypad -"}, {}}},
    {"DisplayPerf", {{0, "F"}, {}}},
    {"Rewind", {{0, "F8"}, {}}},
    {"SaveStateMenu", {{0, "F7"}, {}}},
    {"Scanlines", {{0, "F6"}, {}}},
    {"TurboToggle", {{0, "F9"}, {}}},
    {"CaptureMark", {{kCtrl, "M"}, {}}},
    {"OpenLauncher", {{kCtrl, "L"}, {0, "F10"}}},
};

HostKeyEntry s_actions[HOST_KEY_ACTIONS];

// Folds a modifier mask to one bit per group, so masks compare equal whichever side is held: a
// binding's Ctrl, 0x00C0, and an event's 0x0040 both give 1. Bits outside the three masks drop out
// and cannot spoil a match.
uint32_t groups(uint32_t m) { return ((m & kCtrl) ? 1u : 0u) | ((m & kAlt) ? 2u : 0u) | ((m & kShift) ? 4u : 0u); }

bool valid_action(int action) { return action >= 0 && action < HOST_KEY_ACTIONS; }

std::string trim(const std::string &s) {
    const char *ws = " \t\r\n";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

bool starts_with_nocase(const std::string &s, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// Appends one key to the entry. A name that SDL does not know is reported on stderr and adds
// nothing, so key 0 is never stored; bindings past HOST_KEY_BINDINGS_MAX are dropped silently.
void add_binding(HostKeyEntry &e, uint32_t mods, const std::string &name) {
    const uint32_t key = qv_sdl_get_key_from_name(name.c_str());
    if (key == 0) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
        return;
    }
    if (e.count >= HOST_KEY_BINDINGS_MAX) return;
    e.bindings[e.count++] = HostKeyBinding{key, qv_sdl_get_scancode_from_name(name.c_str()), mods};
}

void read_value(HostKeyEntry &e, std::string_view value) {
    for (const HostKeyPart &part : host_keymap_value_parts(value)) add_binding(e, part.mods, part.name);
}

// Applies the section's lines to s_actions. Action names compare without regard to case, and lines
// naming no known action are ignored.
void read_text(const std::string &text) {
    host_keymap_for_each_entry(text, [](std::string_view name_view, std::string_view value) {
        const std::string name(name_view);
        for (int a = 0; a < HOST_KEY_ACTIONS; a++) {
            if (strcasecmp(name.c_str(), kActions[a].name) != 0) continue;
            HostKeyEntry &e = s_actions[a];
            // Starting from an empty entry makes the last line for an action win; bindings of an
            // earlier line are not kept.
            e = HostKeyEntry{};
            read_value(e, value);
            // Reached for "Turbo=None", and also when no key name in the value was known. Either
            // way the action stays without keys instead of falling back to its defaults.
            if (e.count == 0) e.unbound = 1;
            break;
        }
    });
}

// The groups must be equal, not merely included: plain F does not match while Ctrl is held, which
// keeps DisplayPerf apart from Fullscreen's Ctrl+F.
bool mods_match(const HostKeyBinding &b, uint32_t mods) { return groups(b.mods) == groups(mods); }

// A one-character key name becomes a word the overlay font can draw.
const char *word_for(char c) {
    switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

} // namespace

std::vector<HostKeyPart> host_keymap_value_parts(std::string_view value_in) {
    std::vector<HostKeyPart> out;
    std::string value(value_in.substr(0, kValueMax));
    size_t start = 0;
    // The <= gives an empty value one harmless pass. For "F8,Tab" (6 characters) start goes 0, 3,
    // then 7, which ends the loop.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string part = trim(value.substr(start, comma - start));
        // Must advance before the continue below, or a skipped part would be read again forever.
        start = comma + 1;
        if (part.empty() || strcasecmp(part.c_str(), "(unbound)") == 0 || strcasecmp(part.c_str(), "None") == 0)
            continue;
        uint32_t mods = 0;
        // Strips prefixes until a full pass finds none, so they may come in any order.
        // "Ctrl+Shift+F8" loses "Ctrl+" in the first pass and "Shift+" in the second, the third
        // finds nothing, and the result is mods 0x00C3 with the name "F8".
        for (bool more = true; more;) {
            more = false;
            static const struct {
                const char *prefix;
                uint32_t bits;
            } kPrefixes[] = {{"Shift+", kShift}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};
            for (const auto &p : kPrefixes)
                if (starts_with_nocase(part, p.prefix)) {
                    mods |= p.bits;
                    part.erase(0, std::strlen(p.prefix));
                    more = true;
                }
        }
        // The second trim allows a space after the last prefix, as in "Ctrl+ F8".
        out.push_back({mods, trim(part)});
    }
    return out;
}

// Calls back in file order, duplicates included, so the caller decides which one counts. The views
// passed to the callback point at temporaries that die when it returns; anything kept must be
// copied.
void host_keymap_for_each_entry(std::string_view text,
                                const std::function<void(std::string_view name, std::string_view value)> &each) {
    bool in_section = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, std::min(end - pos, kLineMax)));
        // Moves past the real newline even when the line was cut to kLineMax, so the cut tail is
        // not taken for a line of its own.
        pos = end + 1;
        const size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        line.erase(0, lead);
        if (line[0] == '#' || line[0] == ';' || line[0] == '\r' || line[0] == '\n') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[KeyMap]" the bracket is at 7, giving the 6 characters from 1. Without a
            // closing bracket the rest of the line is the name. Any other section header switches
            // reading off again.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            in_section = strcasecmp(name.c_str(), "KeyMap") == 0;
            continue;
        }
        if (!in_section) continue;
        // Splitting at the first "=" leaves a later one in the value, so "Turbo==" binds the key
        // named "=".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The value is whole: SDL names a key "#".
        each(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
}

std::string host_keymap_binding_text(uint32_t keycode, uint32_t modifiers) {
    const char *name = keycode ? qv_sdl_get_key_name(keycode) : nullptr;
    if (!name || !*name) return "";
    std::string text;
    if (modifiers & kCtrl) text += "Ctrl+";
    if (modifiers & kAlt) text += "Alt+";
    if (modifiers & kShift) text += "Shift+";
    return text + name;
}

extern "C" {

void host_keymap_load(const char *path) {
    // Clearing first means a second load keeps nothing from the previous one.
    for (HostKeyEntry &e : s_actions) e = HostKeyEntry{};
    if (path && *path) {
        FILE *f = nullptr;
        std::string text;
        if (psx_fopen_regular(path, &f) == PSX_REGULAR_OK && psx_read_all_and_close(f, text)) read_text(text);
    }
    // Runs after the file was read, since only then do count and unbound tell which actions it
    // left alone.
    for (int a = 0; a < HOST_KEY_ACTIONS; a++) {
        HostKeyEntry &e = s_actions[a];
        if (e.count > 0 || e.unbound) continue;
        for (const DefaultKey &d : kActions[a].defaults)
            if (d.name) add_binding(e, d.mods, d.name);
    }
}

int host_keymap_match_event(int action, uint32_t keycode, int scancode, uint32_t modifiers) {
    if (!valid_action(action)) return 0;
    const HostKeyEntry &e = s_actions[action];
    for (int i = 0; i < e.count; i++) {
        const HostKeyBinding &b = e.bindings[i];
        // The scancode > 0 test matters because host_keymap_match passes 0, which would otherwise
        // match any binding stored with scancode 0.
        if ((b.key == keycode || (scancode > 0 && b.scancode == scancode)) && mods_match(b, modifiers)) return 1;
    }
    return 0;
}

int host_keymap_match(int action, uint32_t keycode, uint32_t modifiers) {
    return host_keymap_match_event(action, keycode, 0, modifiers);
}

int host_keymap_down(int action, const uint8_t *keys, uint32_t modifiers) {
    if (!keys || !valid_action(action)) return 0;
    const HostKeyEntry &e = s_actions[action];
    for (int i = 0; i < e.count; i++) {
        const HostKeyBinding &b = e.bindings[i];
        // The keyboard state is indexed by scancode, so the key code plays no part here; the
        // bounds keep the index inside the array.
        if (b.scancode > 0 && b.scancode < QV_SDL_SCANCODE_COUNT && keys[b.scancode] && mods_match(b, modifiers))
            return 1;
    }
    return 0;
}

const char *host_keymap_label(int action, char *buf, size_t size) {
    if (!buf || size == 0) return "";
    buf[0] = '\0';
    if (!valid_action(action)) return buf;
    const HostKeyEntry &e = s_actions[action];
    // An entry has neither keys nor the unbound mark before host_keymap_load has run, or when none
    // of its default names resolved. Rewind and the save-state menu then still show their usual
    // key.
    if (e.count == 0) {
        const char *fallback = e.unbound ? "" : action == HOST_KEY_REWIND ? "F8"
                                               : action == HOST_KEY_SAVE_STATE_MENU ? "F7" : "";
        std::snprintf(buf, size, "%s", fallback);
        return buf;
    }
    const HostKeyBinding &b = e.bindings[0];
    std::string label;
    if (b.mods & kCtrl) label += "Ctrl+";
    if (b.mods & kAlt) label += "Alt+";
    if (b.mods & kShift) label += "Shift+";
    const char *name = qv_sdl_get_key_name(b.key);
    std::string key = name && *name ? name : "?";
    if (key.size() == 1)
        if (const char *w = word_for(key[0])) key = w;
    // Upper-cases the name and turns whatever lies outside space to 'Z' into '?'. This comes after
    // word_for, since "[" lies above 'Z' and would be lost before it could become "LBRK". The
    // unsigned char cast is required because toupper is undefined for negative values.
    for (char &c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c < ' ' || c > 'Z') c = '?';
    }
    std::snprintf(buf, size, "%s%s", label.c_str(), key.c_str());
    return buf;
}

} // extern "C"
