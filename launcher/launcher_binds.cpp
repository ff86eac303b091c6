/*
 * Carries key, pad and hotkey bindings between their files and the labels of a LauncherModel.
 * launcher_binds_load() sets the paths in s_binds and comes first, as other calls would otherwise
 * use the default file names. An edit of a key or pad then changes its store, has note_stores()
 * put a failure in m->binds_error and redoes the labels concerned. Hotkeys are lines of config.ini
 * instead, changed as text by launcher_ini_kv_text() so that other lines stay. Loads and edits
 * made through a model return at once unless its platform word is "psx". s_binds has no lock, so
 * calls must not overlap.
 */
#include "launcher/launcher_binds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "config/controller_map_text.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "platform/publish_file.h"
#include "platform/regular_file.h"
#include "platform/sdl_seam.h"
#include "savestate/host_keymap.h"

using launcher_util::put;

namespace {

// The binding files in use and the pads of the last poll.
struct BindsState {
    // The files the host named (null or empty: the defaults), and the pad
    // file beside the key bindings.
    const char *config_path = nullptr;
    // This pointer and config_path are kept as the host gave them, not copied, so the host's
    // strings must live as long as bindings are read or written here.
    const char *keybinds_path = nullptr;
    char pad_path[1024] = {};
    // config.ini failed its read: no hotkey is written to it this run.
    bool config_held_back = false;
    LauncherPadInfo polled[LAUNCHER_INPUT_SLOTS] = {};
    int polled_count = 0;
};
BindsState s_binds;

struct Hotkey {
    const char *key;
    const char *label;
};
// An entry's index is the hotkey's number throughout: in hotkey_labels, in the calls that take a
// hotkey and in the mask of launcher_binds_hotkeys_shown(), where OpenLauncher is bit 16. Moving
// or adding an entry means changing that bit and each 18 in step. An empty label means no key by
// default.
const Hotkey kHotkeys[18] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},       {"Pause", "Shift+P"},     {"PauseDimmed", "P"},
    {"Turbo", "Tab"},             {"WindowBigger", ""},      {"WindowSmaller", ""},    {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},   {"DisplayPerf", "F"},      {"ToggleRenderer", "R"},  {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},         {"Rewind", "F8"},         {"SaveStateMenu", "F7"},
    {"OpenLauncher", "Ctrl+L"},   {"TurboToggle", "F9"},
};

// Tests each pointer on the way, so a null model or one without a platform profile gives false,
// and code after this test can use m without a null check of its own.
bool psx_road(const LauncherModel *m) {
    return m && m->platform_profile && m->platform_profile->word && std::strcmp(m->platform_profile->word, "psx") == 0;
}

const char *config_path() { return s_binds.config_path && *s_binds.config_path ? s_binds.config_path : "config.ini"; }
const char *keybinds_path() {
    return s_binds.keybinds_path && *s_binds.keybinds_path ? s_binds.keybinds_path : "keybinds.ini";
}
// Built anew on each call, so it follows keybinds_path() when a load names another file. The
// pointer returned is to the one shared buffer in s_binds, not to a copy.
const char *pad_path() {
    rui_pad_binds_sibling_path(keybinds_path(), "input.ini", s_binds.pad_path, sizeof s_binds.pad_path);
    return s_binds.pad_path;
}

// Callers count players from 1 and the model's arrays from 0, so a player that passes here is used
// as player - 1.
bool valid_player(int player) { return player >= 1 && player <= LAUNCHER_MAX_PLAYERS; }

// The plain word "Gamepad" counts as no name, so a stored, reported or default name may replace
// it.
bool no_name(const char *n) { return !n || !*n || std::strcmp(n, "Gamepad") == 0; }

// "Controller", "Controller <identity>" or "Controller …<last 8>".
std::string default_pad_name(const char *identity) {
    const std::string id = identity ? identity : "";
    if (id.empty()) return "Controller";
    if (id.size() < 8) return "Controller " + id;
    // The bytes are the UTF-8 form of the ellipsis. "0123456789abcdef" becomes "Controller
    // …89abcdef", while an identity shorter than 8, such as "abc", is shown whole as "Controller
    // abc".
    return "Controller \xE2\x80\xA6" + id.substr(id.size() - 8);
}

bool is_gamepad(const LauncherModel *m, int p) { return m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD; }
const char *identity_of(const LauncherModel *m, int p) { return m->player_gamepad_guid[p]; }

// An identity held by a player other than `except` (0-based), of all 8.
bool held_by_other(const LauncherModel *m, const char *identity, int except) {
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++)
        if (p != except && is_gamepad(m, p) && std::strcmp(identity_of(m, p), identity) == 0) return true;
    return false;
}

void note_error(LauncherModel *m, const char *error) {
    if (error && *error) put(m->binds_error, error);
}

// The stores' failures reach the view; a later success clears the text.
void note_stores(LauncherModel *m) {
    // Cleared before asking, so a hotkey message left from an earlier call goes as well. There is
    // room for one text: the key store's error comes first, and the pad store's is taken only when
    // the key store has none.
    m->binds_error[0] = '\0';
    note_error(m, rui_psx_binds_error());
    if (!m->binds_error[0]) note_error(m, rui_pad_binds_error(rui_psx_pad_spec()));
}

std::string key_label(int32_t code) {
    if (code == 0) return "(unbound)";
    // Codes 513 to 517 stand for mouse buttons and are named before SDL is asked: 515 gives
    // "Mouse3". Negative codes, codes past SDL's table and scancodes without a name all end as
    // "(unbound)".
    if (code >= 513 && code <= 517) return "Mouse" + std::to_string(code - 512);
    const char *n = code > 0 && code < QV_SDL_SCANCODE_COUNT ? qv_sdl_get_scancode_name(code) : nullptr;
    return n && *n ? n : "(unbound)";
}

void refresh_player(LauncherModel *m, int p) {
    for (int c = 0; c < LAUNCHER_CONTROLS; c++) {
        // Indexes 5 to 7 have no keys in the file, so they skip the store and show code 0,
        // "(unbound)". Pad labels go by the pad's identity instead and are asked for all players.
        const bool stored = p < 5; // the file holds five players
        put(m->key_labels[p][c], key_label(stored ? rui_psx_binds_get_slot(keybinds_path(), p, c, 0) : 0).c_str());
        put(m->alt_key_labels[p][c], key_label(stored ? rui_psx_binds_get_slot(keybinds_path(), p, c, 1) : 0).c_str());
        rui_psx_pad_binds_label(pad_path(), identity_of(m, p), c, m->pad_labels[p][c], sizeof m->pad_labels[p][c]);
    }
}

bool ini_line_ok(std::string_view line, std::string &why) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') return true;
    if (line.find('=') != std::string_view::npos) return true;
    why = "is not a comment, a section or a key = value";
    return false;
}

void load_hotkey_labels(LauncherModel *m) {
    // The defaults go in first, so a hotkey that the file does not mention, or a missing file,
    // still leaves a label for each entry.
    for (int i = 0; i < 18; i++) put(m->hotkey_labels[i], kHotkeys[i].label);
    s_binds.config_held_back = false;
    const PsxTextFileRead r = psx_read_text_file(config_path(), kPsxSettingsTextMax, ini_line_ok);
    if (r.result == PsxTextFile::missing) return;
    if (r.result == PsxTextFile::failed) {
        // From here write_hotkey() refuses to write until a later load reads the file. The default
        // labels stay in the model, and an error the stores have already reported is not replaced.
        s_binds.config_held_back = true;
        const std::string why = r.error + "; the hotkeys are not changed there";
        std::fprintf(stderr, "[launcher] %s\n", why.c_str());
        if (!m->binds_error[0]) put(m->binds_error, why.c_str());
        return;
    }
    host_keymap_for_each_entry(r.text, [&](std::string_view name, std::string_view value) {
        // Names match without regard to case. Each match overwrites the label, so of a hotkey
        // given twice the later entry stays, which is the line launcher_ini_kv_text() changes.
        for (int i = 0; i < 18; i++) {
            if (name.size() != std::strlen(kHotkeys[i].key) ||
                strncasecmp(name.data(), kHotkeys[i].key, name.size()) != 0)
                continue;
            // A "#" after a space starts a note; "#" alone or after "+"
            // is SDL's key of that name.
            std::string v(value);
            // With "Ctrl+# # note" the first '#' follows '+' and is kept; the second follows a
            // space, so the text is cut there and its blanks trimmed, leaving "Ctrl+#". A '#' at
            // the very start is kept too.
            for (size_t h = v.find('#'); h != std::string::npos; h = v.find('#', h + 1))
                if (h > 0 && (v[h - 1] == ' ' || v[h - 1] == '\t')) {
                    v.resize(h);
                    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
                    break;
                }
            if (v.empty() || strcasecmp(v.c_str(), "None") == 0 || strcasecmp(v.c_str(), "(unbound)") == 0)
                put(m->hotkey_labels[i], "(unbound)");
            else
                put(m->hotkey_labels[i], v.substr(0, 31).c_str());
        }
    });
}

// Splits at line feeds; the pieces keep their carriage returns.
std::vector<std::string> split_lines(const std::string &text) {
    // A line feed at the end makes no empty last piece: "a\nb" and "a\nb\n" both give two lines. A
    // caller that joins them again has to remember which it was.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.emplace_back(text, at, nl - at);
        at = nl + 1;
    }
    return lines;
}

std::string_view body(std::string_view line) {
    // Lines keep their carriage return so they can be written back as they were; the tests below
    // look at them through this function, so that CRLF files match too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool is_header(std::string_view line) {
    line = skip_blanks(body(line));
    return !line.empty() && line.front() == '[';
}

bool header_is(std::string_view line, const char *section) {
    line = skip_blanks(body(line));
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    // Without a ']' find() gives npos and min() takes the rest of the line, so "[KeyMap" still
    // names the section. Text after the ']' is ignored.
    const std::string_view name = line.substr(0, std::min(line.find(']'), line.size()));
    return name.size() == std::strlen(section) && strncasecmp(name.data(), section, name.size()) == 0;
}

// "key =" after blanks (and, with commented, after "#" and blanks).
bool key_line(std::string_view line, const char *key, bool commented) {
    line = skip_blanks(body(line));
    if (commented) {
        if (line.empty() || line.front() != '#') return false;
        line = skip_blanks(line.substr(1));
    } else if (!line.empty() && line.front() == '#') {
        return false;
    }
    // The prefix alone is not enough: for the key "Turbo" the line "TurboToggle = F9" passes the
    // comparison, but what follows is "Toggle" and not '=', so it is refused.
    const size_t n = std::strlen(key);
    if (line.size() < n || strncasecmp(line.data(), key, n) != 0) return false;
    line = skip_blanks(line.substr(n));
    return !line.empty() && line.front() == '=';
}

bool blank(std::string_view line) {
    for (char c : body(line))
        if (c != ' ' && c != '\t') return false;
    return true;
}

// SDL's modifier bits, either side.
constexpr uint32_t kShiftBits = 0x0003, kCtrlBits = 0x00C0, kAltBits = 0x0300;

// One binding of a hotkey: SDL's key and the modifier groups held.
struct Chord {
    uint32_t key;
    // Left and right keys count as one group: modifier bits 0x0041, left Ctrl and left Shift, set
    // ctrl and shift. Two labels that differ only in the side therefore compare equal.
    bool ctrl, alt, shift;
    bool operator==(const Chord &o) const { return key == o.key && ctrl == o.ctrl && alt == o.alt && shift == o.shift; }
};

// The bindings a label names, as the session's reader takes them.
std::vector<Chord> chords_of(std::string_view label) {
    std::vector<Chord> out;
    for (const HostKeyPart &part : host_keymap_value_parts(label)) {
        // A name SDL does not know gives 0 and is dropped, so a label without a known key has no
        // chords and conflicts with nothing.
        const uint32_t key = qv_sdl_get_key_from_name(part.name.c_str());
        if (key) out.push_back({key, (part.mods & kCtrlBits) != 0, (part.mods & kAltBits) != 0, (part.mods & kShiftBits) != 0});
    }
    return out;
}

bool share_a_chord(const std::vector<Chord> &a, const std::vector<Chord> &b) {
    for (const Chord &x : a)
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    return false;
}

// The bindings of each shown hotkey's label, parsed once for every pair
// a caller compares (each key name is a look-up in SDL's table).
struct ShownChords {
    unsigned shown;
    std::vector<Chord> of[18];
};

ShownChords shown_chords(const LauncherModel *m) {
    ShownChords all;
    // The entries of hidden hotkeys stay empty. Their bits in shown are still tested by
    // holder_of(), so a hidden hotkey is never named as a holder.
    all.shown = launcher_binds_hotkeys_shown(m);
    for (int i = 0; i < 18; i++)
        if (all.shown & (1u << i)) all.of[i] = chords_of(m->hotkey_labels[i]);
    return all;
}

// The first shown hotkey other than hotkey that has one of these bindings,
// or -1.
int holder_of(const ShownChords &all, int hotkey, const std::vector<Chord> &mine) {
    for (int i = 0; i < 18; i++)
        if (i != hotkey && (all.shown & (1u << i)) && share_a_chord(mine, all.of[i])) return i;
    return -1;
}

} // namespace

std::string launcher_ini_kv_text(const std::string &text, const char *section, const char *key, const char *value) {
    std::vector<std::string> lines = split_lines(text);
    const bool final_newline = text.empty() || text.back() == '\n';
    // The first line decides the line ending of lines that are added; a line that is replaced
    // keeps its own ending.
    const bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
    const std::string eol_cr = crlf ? "\r" : "";
    std::string line = std::string(key) + " = " + (value ? value : "");
    if (line.size() > 767) line.resize(767);
    // Readers take every section of the name and, of a key given twice, the
    // last line: that line is the one changed. Without one, the last line
    // that is the key commented out; without that, a new line at the end of
    // the last such section.
    std::vector<std::pair<size_t, size_t>> sections; // header, end
    // Each pair holds the header's index and the index just past the section's last line, which is
    // the next header or the end of the text. The same name may occur more than once.
    for (size_t i = 0; i < lines.size(); i++) {
        if (!header_is(lines[i], section)) continue;
        size_t end = i + 1;
        while (end < lines.size() && !is_header(lines[end])) end++;
        sections.push_back({i, end});
    }
    bool appended = false;
    if (sections.empty()) {
        // A blank line sets the new section apart, unless the text is empty or already ends with a
        // blank line. An empty text gives just the header and the key's line.
        if (!lines.empty() && !body(lines.back()).empty()) lines.push_back(eol_cr);
        lines.push_back("[" + std::string(section) + "]" + eol_cr);
        lines.push_back(line + eol_cr);
        appended = true;
    } else {
        // lines.size() means "not found", as no line has that index. The second pass, for
        // commented keys, runs only if the first found none. The loops do not stop at a match, so
        // the last one stays in at.
        size_t at = lines.size();
        for (int pass = 0; pass < 2 && at == lines.size(); pass++)
            for (const auto &[header, end] : sections)
                for (size_t i = header + 1; i < end; i++)
                    if (key_line(lines[i], key, pass == 1)) at = i;
        if (at != lines.size()) {
            const bool had_cr = !lines[at].empty() && lines[at].back() == '\r';
            // The whole line is replaced, so its indentation, its "#" and a note after the old
            // value go with it.
            lines[at] = line + (had_cr ? "\r" : "");
        } else {
            const auto [header, end] = sections.back();
            // The new line goes after the last line with content, ahead of the blank lines that
            // part two sections. In "[KeyMap]", "Reset = Ctrl+R", "", "[Other]" after is 1, so it
            // goes in at index 2. A section with no content gets it right under the header.
            size_t after = header;
            for (size_t i = header + 1; i < end; i++)
                if (!blank(lines[i])) after = i;
            lines.insert(lines.begin() + long(after) + 1, line + eol_cr);
            // True when the new line became the last one; it then ends in a line feed even if the
            // text did not.
            appended = after + 1 == lines.size() - 1;
        }
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        out += lines[i];
        // A changed line does not alter the end of the text: "[KeyMap]\nTurbo = Tab" set to F9
        // still ends without a line feed.
        if (i + 1 < lines.size() || final_newline || appended) out += '\n';
    }
    return out;
}

extern "C" {

int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value, char *why,
                          size_t why_size) {
    if (!path || !*path || !section || !key) return 0;
    // No line check is passed here, unlike in load_hotkey_labels(). A missing file is not a
    // failure and goes on to be written; a file that cannot be read stops here, since writing
    // would replace content never seen.
    const PsxTextFileRead r = psx_read_text_file(path, kPsxSettingsTextMax, nullptr);
    if (r.result == PsxTextFile::failed) {
        if (why && why_size) std::snprintf(why, why_size, "%s; it is not changed", r.error.c_str());
        return 0;
    }
    const std::string out = launcher_ini_kv_text(r.text, section, key, value);
    char err[256] = "";
    if (!psx_publish_file(path, out.data(), out.size(), err, sizeof err)) {
        if (why && why_size) std::snprintf(why, why_size, "could not write %s (%s); it is left as it was", path, err);
        return 0;
    }
    return 1;
}

// The order matters: both stores are set up before their errors are asked for, and note_stores()
// clears binds_error, so it has to run before load_hotkey_labels() can leave a message of its own
// there.
void launcher_binds_load(LauncherModel *m, const char *config, const char *keybinds) {
    if (!psx_road(m)) return;
    s_binds.config_path = config;
    s_binds.keybinds_path = keybinds;
    rui_psx_binds_init(keybinds_path());
    rui_psx_pad_binds_init(pad_path());
    note_stores(m);
    launcher_binds_hydrate_psx_pad_names(m);
    launcher_binds_refresh(m);
    load_hotkey_labels(m);
}

void launcher_binds_refresh(LauncherModel *m) {
    if (!psx_road(m)) return;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) refresh_player(m, p);
}

void launcher_binds_set_button(LauncherModel *m, int player, int control, int32_t code) {
    launcher_binds_set_button_slot(m, player, control, 0, code);
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int control, int slot, int32_t code) {
    if (!psx_road(m) || !valid_player(player) || control < 0 || control >= LAUNCHER_CONTROLS) return;
    // The label is read back from the store rather than made from code, so the view shows what the
    // store holds even when the change failed.
    rui_psx_binds_set_slot(keybinds_path(), player - 1, control, slot, code);
    note_stores(m);
    refresh_player(m, player - 1);
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int control, int kind, int code, int direction) {
    if (!psx_road(m) || !valid_player(player) || control < 0 || control >= LAUNCHER_CONTROLS) return;
    const int p = player - 1;
    // Pad bindings are filed under the pad's identity, not the player, so without one there is
    // nowhere to put them.
    if (!identity_of(m, p)[0]) return;
    rui_psx_pad_binds_set(pad_path(), identity_of(m, p), control, kind, code, direction);
    rui_psx_pad_binds_remember(pad_path(), identity_of(m, p), m->player_gamepad_name[p], -1);
    note_stores(m);
    rui_psx_pad_binds_label(pad_path(), identity_of(m, p), control, m->pad_labels[p][control],
                            sizeof m->pad_labels[p][control]);
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
    if (!psx_road(m) || !valid_player(player)) return;
    const int p = player - 1;
    // A player with a pad identity has that pad's bindings reset and keeps the keyboard ones; only
    // without an identity are the keys reset.
    if (identity_of(m, p)[0]) rui_psx_pad_binds_reset(pad_path(), identity_of(m, p));
    else rui_psx_binds_reset(keybinds_path(), p);
    note_stores(m);
    refresh_player(m, p);
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player) {
    if (!psx_road(m) || !valid_player(player)) return;
    rui_psx_binds_save(keybinds_path());
    note_stores(m);
    refresh_player(m, player - 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
    if (!psx_road(m) || !valid_player(player)) return;
    const int p = player - 1;
    const char *id = identity_of(m, p);
    if (!is_gamepad(m, p) || !id[0]) return;
    // The name is copied into a string before the model's field is written, so the put() below
    // does not read from the field it fills.
    const std::string name = no_name(m->player_gamepad_name[p]) ? default_pad_name(id) : m->player_gamepad_name[p];
    // The flag is read and handed back unchanged, so saving a profile does not turn a derived name
    // into one the user chose. The dead zone is held to 0..100: 140 is saved as 100.
    const int custom = rui_psx_pad_binds_name_is_custom(pad_path(), id);
    rui_psx_pad_binds_save_profile(pad_path(), id, name.c_str(), custom, std::clamp(m->player_deadzone[p], 0, 100));
    note_stores(m);
    put(m->player_gamepad_name[p], name.c_str());
    refresh_player(m, p);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
    if (!psx_road(m) || !valid_player(player) || !name || !*name) return;
    const int p = player - 1;
    if (!identity_of(m, p)[0]) return;
    rui_psx_pad_binds_rename(pad_path(), identity_of(m, p), name);
    note_stores(m);
    put(m->player_gamepad_name[p], name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
    if (!psx_road(m) || !valid_player(player)) return;
    // A copy, because the loop below gives players a new source while it still compares with this
    // identity. All players on the deleted pad go back to the keyboard, not just the one asked
    // for.
    const std::string id = identity_of(m, player - 1);
    if (id.empty()) return;
    rui_psx_pad_binds_delete(pad_path(), id.c_str());
    note_stores(m);
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++)
        if (is_gamepad(m, p) && id == identity_of(m, p))
            launcher_model_set_source(m, p, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player) {
    if (!psx_road(m)) return;
    // Here player is an index from 0 and is clamped into range, where the calls that use
    // valid_player() count from 1 and ignore a player out of range.
    const int p = std::clamp(player, 0, LAUNCHER_MAX_PLAYERS - 1);
    const char *id = identity_of(m, p);
    if (!is_gamepad(m, p) || !id[0]) return;
    char name[64];
    rui_psx_pad_binds_name(pad_path(), id, name, sizeof name);
    if (!no_name(name)) put(m->player_gamepad_name[p], name);
    m->player_deadzone[p] = rui_psx_pad_binds_deadzone(pad_path(), id);
    refresh_player(m, p);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
    if (!psx_road(m)) return;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) {
        const char *id = identity_of(m, p);
        // Only a missing name is filled in; one the model already has is left alone, as are
        // players without a gamepad or an identity.
        if (!is_gamepad(m, p) || !id[0] || !no_name(m->player_gamepad_name[p])) continue;
        char name[64];
        rui_psx_pad_binds_name(pad_path(), id, name, sizeof name);
        put(m->player_gamepad_name[p], no_name(name) ? default_pad_name(id).c_str() : name);
    }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!psx_road(m)) return;
    if (!pads) count = 0;
    // Only the visible players are matched here; launcher_binds_prepare_psx_launch() goes through
    // all of them.
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible && p < LAUNCHER_MAX_PLAYERS; p++) {
        if (!is_gamepad(m, p)) continue;
        if (!identity_of(m, p)[0]) {
            if (count > 0) {
                // The first pad is the fallback when the loop finds none that has an identity and
                // is free. held_by_other() looks at all players, later and hidden ones too.
                const LauncherPadInfo *take = &pads[0];
                for (int i = 0; i < count; i++)
                    if (pads[i].guid[0] && !held_by_other(m, pads[i].guid, p)) {
                        take = &pads[i];
                        break;
                    }
                launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, int(take->id), take->name, take->guid);
            } else {
                // With no pad connected, the first pad in the store's list that no other player
                // holds is taken, so the player still has a profile to show and edit.
                const int known = rui_psx_pad_binds_known_count(pad_path());
                for (int k = 0; k < known; k++) {
                    char id[40] = "", name[64] = "";
                    if (!rui_psx_pad_binds_known_at(pad_path(), k, id, sizeof id, name, sizeof name)) break;
                    if (id[0] && held_by_other(m, id, p)) continue;
                    const std::string shown = no_name(name) ? default_pad_name(id) : name;
                    launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, 0, shown.c_str(), id);
                    m->player_gamepad_ref[p] = 0;
                    break;
                }
            }
        }
        // Read only now, because the step above may just have given the player an identity.
        const char *id = identity_of(m, p);
        if (!id[0]) continue;
        char stored[64];
        rui_psx_pad_binds_name(pad_path(), id, stored, sizeof stored);
        const LauncherPadInfo *pad = nullptr;
        for (int i = 0; i < count && !pad; i++)
            if (std::strcmp(pads[i].guid, id) == 0) pad = &pads[i];
        if (pad) {
            m->player_gamepad_id[p] = int32_t(pad->id);
            // The reference is the pad's id plus one, which leaves 0 to mean "not connected": pad
            // id 0 gives 1. The branch for an absent pad sets both fields to 0.
            m->player_gamepad_ref[p] = int32_t(pad->id) + 1;
            if (rui_psx_pad_binds_name_is_custom(pad_path(), id)) {
                if (stored[0]) put(m->player_gamepad_name[p], stored);
            } else if (!no_name(pad->name)) {
                // Compared before put() overwrites the old name. The store is told only of a
                // change, so repeated calls with the same pads do not touch it.
                const bool changed = std::strncmp(m->player_gamepad_name[p], pad->name, 63) != 0;
                put(m->player_gamepad_name[p], pad->name);
                if (changed) {
                    rui_psx_pad_binds_remember(pad_path(), id, m->player_gamepad_name[p], -1);
                    note_stores(m);
                }
            }
        } else {
            // For an absent pad the stored name comes first, then the name the model has, and the
            // default made from the identity only when neither is usable.
            if (!no_name(stored)) put(m->player_gamepad_name[p], stored);
            else if (no_name(m->player_gamepad_name[p])) put(m->player_gamepad_name[p], default_pad_name(id).c_str());
            m->player_gamepad_id[p] = 0;
            m->player_gamepad_ref[p] = 0;
        }
    }
}

void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!psx_road(m)) return;
    if (!pads) count = 0;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) {
        if (!is_gamepad(m, p)) continue;
        if (!identity_of(m, p)[0] && count > 0) {
            const LauncherPadInfo *take = &pads[0];
            // Player index 0 takes the first pad outright; the others take the first pad that no
            // earlier player holds. With pads A and B and two players without an identity, the
            // first gets A, and the second passes over A and gets B.
            if (p > 0)
                for (int i = 0; i < count; i++) {
                    bool held = false;
                    for (int q = 0; q < p; q++)
                        held = held || (is_gamepad(m, q) && std::strcmp(identity_of(m, q), pads[i].guid) == 0);
                    if (!held) {
                        take = &pads[i];
                        break;
                    }
                }
            launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, int(take->id), take->name, take->guid);
        }
        const char *id = identity_of(m, p);
        if (!id[0]) continue;
        // A custom name comes from the store and is not replaced by what the pad reports.
        // Otherwise a connected pad's own name wins over the one in the model.
        const int custom = rui_psx_pad_binds_name_is_custom(pad_path(), id);
        std::string name;
        if (custom) {
            char stored[64];
            rui_psx_pad_binds_name(pad_path(), id, stored, sizeof stored);
            name = stored[0] ? stored : default_pad_name(id);
        } else {
            name = no_name(m->player_gamepad_name[p]) ? default_pad_name(id) : m->player_gamepad_name[p];
            for (int i = 0; i < count; i++)
                if (std::strcmp(pads[i].guid, id) == 0 && pads[i].name[0]) {
                    name = std::string(pads[i].name).substr(0, 63);
                    put(m->player_gamepad_name[p], name.c_str());
                    m->player_gamepad_id[p] = int32_t(pads[i].id);
                    m->player_gamepad_ref[p] = int32_t(pads[i].id) + 1;
                    break;
                }
        }
        rui_psx_pad_binds_save_profile(pad_path(), id, name.c_str(), custom, std::clamp(m->player_deadzone[p], 0, 100));
        note_stores(m);
    }
}

void launcher_binds_note_polled(const LauncherPadInfo *pads, int count) {
    // A null list or a negative count leaves no pads, and a count above LAUNCHER_INPUT_SLOTS is
    // cut, so polled_count stays a valid bound for the array.
    s_binds.polled_count = pads ? std::clamp(count, 0, int(LAUNCHER_INPUT_SLOTS)) : 0;
    for (int i = 0; i < s_binds.polled_count; i++) s_binds.polled[i] = pads[i];
}

int launcher_binds_last_polled(LauncherPadInfo *out, int capacity) {
    // At most polled_count entries are copied, whatever the capacity; a null out or a capacity of
    // 0 or less gives 0.
    const int n = out ? std::clamp(capacity, 0, s_binds.polled_count) : 0;
    for (int i = 0; i < n; i++) out[i] = s_binds.polled[i];
    return n;
}

int launcher_binds_psx_known_count(void) { return rui_psx_pad_binds_known_count(pad_path()); }

int launcher_binds_psx_known_at(int index, char *identity, size_t identity_size, char *name, size_t name_size) {
    return rui_psx_pad_binds_known_at(pad_path(), index, identity, identity_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char *identity) {
    return identity && *identity ? rui_psx_pad_binds_name_is_custom(pad_path(), identity) : 0;
}

} // extern "C"

namespace {

// Writes the hotkey's line of config.ini ("None" for no key) and its label.
bool write_hotkey(LauncherModel *m, int hotkey, const std::string &text) {
    // After a failed load the labels are only defaults, so nothing is written on the strength of
    // them.
    if (s_binds.config_held_back) {
        std::snprintf(m->binds_error, sizeof m->binds_error,
                      "%s could not be read at the start; the hotkey is not written to it", config_path());
        return false;
    }
    char why[512] = "";
    // No key is written as "None" rather than as an empty value, and load_hotkey_labels() turns
    // that back into "(unbound)". The label changes only after the write succeeded, so a failure
    // leaves the old one in view.
    if (!launcher_ini_kv_write(config_path(), "KeyMap", kHotkeys[hotkey].key, text.empty() ? "None" : text.c_str(), why,
                               sizeof why)) {
        std::fprintf(stderr, "[launcher] %s\n", why);
        put(m->binds_error, why);
        return false;
    }
    put(m->hotkey_labels[hotkey], text.empty() ? "(unbound)" : text.substr(0, 31).c_str());
    m->binds_error[0] = '\0';
    return true;
}

} // namespace

extern "C" {

const char *launcher_binds_hotkey_name(int hotkey) { return hotkey >= 0 && hotkey < 18 ? kHotkeys[hotkey].key : ""; }

unsigned launcher_binds_hotkeys_shown(const LauncherModel *m) {
    if (!m) return 0;
    // Without a profile 2047 sets bits 0 to 10, Fullscreen to ToggleRenderer. Bit 16 is added for
    // OpenLauncher when the model offers it, and the last line drops bits beyond the 18 entries.
    unsigned mask = m->platform_profile ? m->platform_profile->hotkey_mask : 2047u;
    if (m->offers_launcher_hotkey) mask |= 1u << 16;
    return mask & ((1u << 18) - 1);
}

int launcher_binds_hotkey_conflict(const LauncherModel *m, int hotkey) {
    if (!m || hotkey < 0 || hotkey >= 18) return -1;
    const ShownChords all = shown_chords(m);
    // A hidden hotkey gives -1 even if its label names a key that a shown one has.
    return all.shown & (1u << hotkey) ? holder_of(all, hotkey, all.of[hotkey]) : -1;
}

int launcher_binds_conflict_text(const LauncherModel *m, char *buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    if (!m) return 0;
    const ShownChords all = shown_chords(m);
    for (int i = 0; i < 18; i++) {
        // Only the first conflict by index is told. The result is 1 even without a buffer, so a
        // caller can ask merely whether there is one.
        const int other = all.shown & (1u << i) ? holder_of(all, i, all.of[i]) : -1;
        if (other < 0) continue;
        if (buf && size)
            std::snprintf(buf, size, "Conflict: %s is the key of both %s and %s; only one of them can work.",
                          m->hotkey_labels[i], launcher_hotkey_name(i), launcher_hotkey_name(other));
        return 1;
    }
    return 0;
}

void launcher_binds_set_hotkey(LauncherModel *m, int hotkey, uint32_t keycode, uint32_t modifiers) {
    if (!psx_road(m) || hotkey < 0 || hotkey >= 18) return;
    // An empty text means unbind: it skips the conflict test and is written as "None".
    const std::string text = host_keymap_binding_text(keycode, modifiers).substr(0, 63);
    // A key another shown hotkey has would leave one of the two unreachable:
    // it is refused, and the user told which action holds it.
    const int i = text.empty() ? -1 : holder_of(shown_chords(m), hotkey, chords_of(text));
    // The hotkey itself is left out of the search, so giving it the key it already has is no
    // conflict. On a refusal neither the file nor the label changes.
    if (i >= 0) {
        std::snprintf(m->binds_error, sizeof m->binds_error,
                      "Conflict: %s is already the key of %s; %s keeps %s. Unbind or rebind %s first.", text.c_str(),
                      launcher_hotkey_name(i), launcher_hotkey_name(hotkey),
                      m->hotkey_labels[hotkey][0] ? m->hotkey_labels[hotkey] : "(unbound)", launcher_hotkey_name(i));
        return;
    }
    write_hotkey(m, hotkey, text);
}

void launcher_binds_reset_hotkeys(LauncherModel *m, const int *hotkeys, int count) {
    if (!psx_road(m) || !hotkeys) return;
    // Numbers out of range are passed over. The first failed write ends the loop, so its message
    // stays in binds_error; hotkeys written before it keep their defaults.
    for (int k = 0; k < count; k++)
        if (hotkeys[k] >= 0 && hotkeys[k] < 18 && !write_hotkey(m, hotkeys[k], kHotkeys[hotkeys[k]].label)) return;
}

// ---- the roads of other consoles' hosts ----

void launcher_binds_set_field(LauncherModel *, int, int, int, int, int) {}
// The calls in this group touch neither the model nor a file, and the one with a result answers 0,
// no profile.
void launcher_binds_set_camera(LauncherModel *, int, int32_t) {}
void launcher_binds_reset_camera(LauncherModel *) {}
void launcher_binds_refresh_camera(LauncherModel *) {}
void launcher_binds_set_zapper(LauncherModel *, int, int) {}
int launcher_binds_snes_profile_exists(LauncherModel *, int) { return 0; }
void launcher_binds_save_snes_gamepad(LauncherModel *, int) {}
void launcher_binds_rename_snes_gamepad(LauncherModel *, int, const char *) {}
void launcher_binds_delete_snes_gamepad(LauncherModel *, int) {}
void launcher_binds_apply_snes_pad_profile(LauncherModel *, int) {}
void launcher_binds_hydrate_snes_pad_names(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_save_n64_gamepad(LauncherModel *, int) {}
void launcher_binds_rename_n64_gamepad(LauncherModel *, int, const char *) {}
void launcher_binds_delete_n64_gamepad(LauncherModel *, int) {}

} // extern "C"
