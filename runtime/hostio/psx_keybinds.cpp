// Keyboard binds. keybinds.ini is shared with the launcher's bindings
// editor (its table and grammar are config/psx_keybinds_file.h): sections
// "[player1]".."[player5]", one "name = key[, key]" line per control. A
// file that exists but cannot be read, or fails its check, is left alone,
// so a bad moment never costs the user their binds.
#include "hostio/psx_keybinds.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/psx_keybinds_file.h"
#include "platform/publish_file.h"
#include "platform/regular_file.h"
#include "platform/sdl_seam.h"

namespace {

// The stick directions in the control order of the file.
enum { LS_UP = 16, LS_DOWN, LS_LEFT, LS_RIGHT, RS_UP, RS_DOWN, RS_LEFT, RS_RIGHT };
// Controls 0..15 are the ones with a bit in the pad word; 16 (LS_UP) is where the stick directions
// begin, so the two ranges must stay adjacent.
constexpr int kButtonControls = 16;
// The memcpy calls between these sets and the file module's tables rely on both sides having the
// same shape.
static_assert(PSX_KEYBINDS_CONTROLS == kPsxKbControlCount && PSX_KEYBINDS_PLAYERS == kPsxKbPlayers);

PsxKeybindSet default_set() {
    PsxKeybindSet s{};
    for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++) s.code[i] = kPsxKbControls[i].default_code;
    return s;
}

// The binds in force per player (primary and alternate), a session's
// binds that stand in for them, the codes held back from the pad and the
// file they were read from.
struct KeybindsState {
    PsxKeybindSet binds[PSX_KEYBINDS_PLAYERS] = {default_set(), default_set(), default_set(), default_set(),
                                                 default_set()};
    // Zero means unbound, so no player starts with an alternate.
    PsxKeybindSet alt_binds[PSX_KEYBINDS_PLAYERS] = {};
    PsxKeybindSet session_binds[PSX_KEYBINDS_PLAYERS] = {};
    bool session_active[PSX_KEYBINDS_PLAYERS] = {};
    // Indexed by zero-based player and raw key code, not by control, so suppressing a key silences
    // it wherever that player has it bound.
    bool suppressed[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_CODES] = {};
    std::string ini_path;
};
KeybindsState s_kb;

bool valid_player(int p) { return p >= 1 && p <= PSX_KEYBINDS_PLAYERS; }
bool valid_control(int i) { return i >= 0 && i < PSX_KEYBINDS_CONTROLS; }
// Codes reach the sets through setters that do not check them, so this test must come before a
// code is used as an array index. 512 lies between the last scancode and the first mouse button
// and names no key.
bool valid_code(int c) { return c >= 1 && c < PSX_KEYBINDS_CODES && c != 512; }

// Only the primary and alternate binds are copied, which keeps a session's binds out of the file.
PsxKbTables tables() {
    PsxKbTables t{};
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        std::memcpy(t.primary[p], s_kb.binds[p].code, sizeof t.primary[p]);
        std::memcpy(t.alt[p], s_kb.alt_binds[p].code, sizeof t.alt[p]);
    }
    return t;
}

void set_path(const char *path) {
    std::string dir;
    if (path && *path) {
        const std::string p(path);
        struct stat st;
        // A trailing separator marks a folder without asking the file system, so the folder need
        // not exist yet.
        if (p.back() == '/' || p.back() == '\\') {
            dir = p;
        } else if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            dir = p + "/";
        } else {
            // Anything else counts as a file whose folder is wanted: "/a/b/game.cfg" gives
            // "/a/b/keybinds.ini". A bare "game.cfg" has no separator, so dir stays empty and the
            // file lands in the working folder.
            const size_t cut = p.find_last_of("/\\");
            if (cut != std::string::npos) dir = p.substr(0, std::min<size_t>(cut + 1, 1023));
        }
    }
    s_kb.ini_path = dir + "keybinds.ini";
}

// Fills in the default name on first use, so a save works even when no path was given.
const std::string &ini_path() {
    if (s_kb.ini_path.empty()) s_kb.ini_path = "keybinds.ini";
    return s_kb.ini_path;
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
    const std::string text = psx_kb_text(tables(), header, sizeof header / sizeof header[0]);
    const std::string &path = ini_path();
    // The success line is printed only when publishing reports success; a failure is not passed on
    // to the caller.
    if (psx_publish_file(path.c_str(), text.data(), text.size(), nullptr, 0))
        std::printf("[Keybinds] Wrote %s\n", path.c_str());
}

void parse_ini(const std::string &text) {
    // Parsing starts from the binds in force, so a control the parser does not touch keeps its
    // present codes.
    PsxKbTables t = tables();
    psx_kb_parse(text, t);
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        std::memcpy(s_kb.binds[p].code, t.primary[p], sizeof t.primary[p]);
        std::memcpy(s_kb.alt_binds[p].code, t.alt[p], sizeof t.alt[p]);
    }
    // A player left without a single primary code gets the default map back. One bound control is
    // enough to prevent this, and alternates neither count nor change.
    for (PsxKeybindSet &set : s_kb.binds) {
        bool any = false;
        for (int32_t c : set.code) any = any || c != 0;
        if (!any) set = default_set();
    }
}

// One code of a player: held unless suppressed; a suppressed key seen up
// counts again from then on.
bool held_sc(int p, int32_t code, const uint8_t *keys, uint32_t mouse) {
    if (!valid_code(code)) return false;
    // Mouse codes map to bits counted from 513: code 514 tests bit 1 of the mouse mask. Lower
    // codes index the keyboard array directly.
    const bool down = code >= PSX_KEYBINDS_MOUSE1 ? (mouse >> (code - PSX_KEYBINDS_MOUSE1)) & 1u : keys[code] != 0;
    bool &suppressed = s_kb.suppressed[p][code];
    // Suppression ends here, by polling: the call that finds the key up lifts the flag but still
    // reports not held, and the next press counts. A key kept down stays silent for as long as it
    // is held.
    if (suppressed) {
        if (!down) suppressed = false;
        return false;
    }
    return down;
}

bool held(int p, int i, const uint8_t *keys, uint32_t mouse) {
    const bool session = s_kb.session_active[p];
    const int32_t primary = session ? s_kb.session_binds[p].code[i] : s_kb.binds[p].code[i];
    // Code 0 fails valid_code, so during a session the alternate lookup reports not held.
    const int32_t alternate = session ? 0 : s_kb.alt_binds[p].code[i];
    if (held_sc(p, primary, keys, mouse)) return true;
    return held_sc(p, alternate, keys, mouse);
}

uint32_t mouse_buttons() { return qv_sdl_get_mouse_buttons(); }

// Searches both the primary and alternate sets of one player, sparing only the slot about to be
// written. Other players are untouched, so two players may share a key.
void take_code_off(int p, int32_t code, PsxKeybindSet *keep_set, int keep_index) {
    for (PsxKeybindSet *set : {&s_kb.binds[p], &s_kb.alt_binds[p]})
        for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++)
            if (set->code[i] == code && !(set == keep_set && i == keep_index)) set->code[i] = 0;
}

} // namespace

extern "C" void psx_keybinds_init(const char *path) {
    set_path(path);
    const std::string &file = ini_path();
    // A line without "=" is skipped where it is; a NUL byte, an oversize or
    // unreadable file keeps the current binds.
    const PsxTextFileRead r = psx_read_text_file(file, kPsxSettingsTextMax, nullptr);
    if (r.result == PsxTextFile::missing) {
        write_ini();
        return;
    }
    if (r.result == PsxTextFile::failed) {
        std::fprintf(stderr, "[Keybinds] %s; keeping the current binds and leaving the file as it is\n",
                     r.error.c_str());
        return;
    }
    parse_ini(r.text);
    std::printf("[Keybinds] Loaded %s\n", file.c_str());
}

extern "C" void psx_keybinds_save(void) { write_ini(); }

extern "C" int32_t psx_keybinds_pad_word(const uint8_t *keys, int player) {
    if (!valid_player(player) || !keys) return -1;
    const uint32_t mouse = mouse_buttons();
    // All bits set means nothing is pressed. Each held control clears its own bit: a bit of 0x4000
    // turns the low half from 0xFFFF into 0xBFFF.
    int32_t word = -1;
    for (int i = 0; i < kButtonControls; i++)
        if (held(player - 1, i, keys, mouse)) word &= ~static_cast<int32_t>(kPsxKbControls[i].bit);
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
    // Axes with no held direction are not written, so the caller's stick values in out survive.
    for (const auto &r : rules)
        if (held(p, r.control, keys, mouse)) out[r.axis] = r.value;
}

extern "C" int32_t psx_keybinds_dpad_active(const uint8_t *keys, int player) {
    if (!valid_player(player) || !keys) return 0;
    const uint32_t mouse = mouse_buttons();
    // The d-pad is the first four controls of the table, so this loop depends on their order.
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
    // Suppression flags are only read here; they are lifted by the held-key queries or an explicit
    // release. Mouse codes start above 512 and have no place in this array.
    std::memcpy(out, keys, 512);
    for (int c = 1; c < 512; c++)
        if (s_kb.suppressed[0][c]) out[c] = 0;
}

// The range check protects the array index; code 0 is refused because it stands for unbound.
extern "C" void psx_keybinds_suppress_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code < PSX_KEYBINDS_CODES) s_kb.suppressed[player - 1][code] = true;
}

extern "C" void psx_keybinds_release_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code < PSX_KEYBINDS_CODES) s_kb.suppressed[player - 1][code] = false;
}

extern "C" int32_t psx_keybinds_control_suppressed(int player, int code) {
    return valid_player(player) && code >= 1 && code < PSX_KEYBINDS_CODES && s_kb.suppressed[player - 1][code] ? 1 : 0;
}

extern "C" int32_t psx_keybinds_set_session_player(int player, const int32_t binds[PSX_KEYBINDS_CONTROLS]) {
    if (!valid_player(player) || !binds) return 0;
    // Copies all 24 codes, so the caller's array may go away afterwards. The player's own binds
    // stay stored underneath and return when the session is cleared.
    std::memcpy(s_kb.session_binds[player - 1].code, binds, sizeof s_kb.session_binds[0].code);
    s_kb.session_active[player - 1] = true;
    return 1;
}

extern "C" void psx_keybinds_clear_session_players(void) {
    // Dropping the flags is enough: the old session codes stay in memory but are not consulted
    // until a new session overwrites them.
    for (bool &a : s_kb.session_active) a = false;
}

// Points at the live primary sets, one per player, so later edits show through it. Alternates and
// session binds are not included.
extern "C" const PsxKeybindSet *psx_keybinds_get(void) { return s_kb.binds; }
extern "C" int psx_keybinds_button_count(void) { return PSX_KEYBINDS_CONTROLS; }
extern "C" const char *psx_keybinds_button_name(int i) { return valid_control(i) ? kPsxKbControls[i].key : "?"; }
extern "C" const char *psx_keybinds_button_label(int i) { return valid_control(i) ? kPsxKbControls[i].label : "?"; }

extern "C" int32_t psx_keybinds_get_button(int player, int i) {
    return valid_player(player) && valid_control(i) ? s_kb.binds[player - 1].code[i] : 0;
}

extern "C" void psx_keybinds_set_button(int player, int i, int32_t code) {
    if (!valid_player(player) || !valid_control(i)) return;
    const int p = player - 1;
    // Unbinding skips the sweep, since 0 may sit on many controls at once. Binding a key that is
    // already this control's alternate clears that alternate. The change stays in memory until
    // psx_keybinds_save.
    if (code != 0) take_code_off(p, code, &s_kb.binds[p], i);
    s_kb.binds[p].code[i] = code;
}

extern "C" int32_t psx_keybinds_get_button_alt(int player, int i) {
    // The alternate calls treat an invalid player as player 1, whereas the primary calls reject
    // it.
    if (!valid_player(player)) player = 1;
    return valid_control(i) ? s_kb.alt_binds[player - 1].code[i] : 0;
}

extern "C" void psx_keybinds_set_button_alt(int player, int i, int32_t code) {
    if (!valid_player(player)) player = 1;
    if (!valid_control(i)) return;
    const int p = player - 1;
    if (code != 0) take_code_off(p, code, &s_kb.alt_binds[p], i);
    s_kb.alt_binds[p].code[i] = code;
}

// Restores the default primary map and drops all alternates; suppressed keys and an active session
// are left as they are, and the file is not written.
extern "C" void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    s_kb.binds[player - 1] = default_set();
    s_kb.alt_binds[player - 1] = PsxKeybindSet{};
}
