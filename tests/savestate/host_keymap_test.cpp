// The host hotkey map: defaults, the [KeyMap] reader with SDL's key
// names, modifier groups, the held-keys test and the labels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/sdl_seam.h"
#include "savestate/host_keymap.h"
#include "support/test_support.h"

namespace {

// SDL's modifier bits, with a separate bit for the left and right key. The map accepts either side
// for a group, and Num Lock, Caps Lock and Gui do not affect a match.
constexpr uint32_t kLCtrl = 0x0040, kRCtrl = 0x0080, kLShift = 0x0001, kRShift = 0x0002, kLAlt = 0x0100,
                   kRAlt = 0x0200, kNumLock = 0x1000, kCaps = 0x2000, kGui = 0x0400;

uint32_t key(const char *name) { return qv_sdl_get_key_from_name(name); }
int scan(const char *name) { return qv_sdl_get_scancode_from_name(name); }
// The returned std::string copies the text before buf goes out of scope.
std::string label(int action) {
    char buf[64];
    return host_keymap_label(action, buf, sizeof buf);
}

class KeyMap : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before host_keymap_load() opens the file.
    void load(const std::string &text) {
        const std::string path = tmp.file("input.ini").string();
        std::ofstream(path) << text;
        host_keymap_load(path.c_str());
    }
    qvtest::TempDir tmp;
};

TEST_F(KeyMap, WithoutAFileEveryActionHasItsDefaultKeys) {
    host_keymap_load(tmp.file("missing.ini").c_str());
    // Modifier groups must match exactly: F8 with Ctrl is not Rewind, and Alt+Ctrl+Return is not
    // Fullscreen. That is what lets F alone show the performance display while Ctrl+F switches to
    // full screen. HOST_KEY_ACTIONS is no action of its own and matches nothing.
    const struct {
        int action;
        const char *name;
        uint32_t mods;
        int match;
    } cases[] = {
        {HOST_KEY_REWIND, "F8", 0, 1},          {HOST_KEY_REWIND, "F8", kLCtrl, 0},
        {HOST_KEY_REWIND, "F8", kNumLock | kCaps | kGui, 1},
        {HOST_KEY_FULLSCREEN, "Return", kRAlt, 1}, {HOST_KEY_FULLSCREEN, "Return", kLAlt | kLCtrl, 0},
        {HOST_KEY_FULLSCREEN, "F", kRCtrl, 1},  {HOST_KEY_FULLSCREEN, "F", 0, 0},
        {HOST_KEY_DISPLAY_PERF, "F", 0, 1},     {HOST_KEY_TURBO, "Tab", 0, 1},
        {HOST_KEY_VOLUME_UP, "Keypad +", 0, 1}, {HOST_KEY_VOLUME_DOWN, "Keypad -", 0, 1},
        {HOST_KEY_SAVE_STATE_MENU, "F7", 0, 1}, {HOST_KEY_SCANLINES, "F6", 0, 1},
        {HOST_KEY_TURBO_TOGGLE, "F9", 0, 1},    {HOST_KEY_CAPTURE_MARK, "M", kLCtrl, 1},
        {HOST_KEY_OPEN_LAUNCHER, "L", kLCtrl, 1}, {HOST_KEY_OPEN_LAUNCHER, "F10", 0, 1},
        {HOST_KEY_OPEN_LAUNCHER, "F10", kLShift, 0}, {HOST_KEY_ACTIONS, "F8", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_keymap_match_event(c.action, key(c.name), scan(c.name), c.mods), c.match)
            << "action " << c.action << " key " << c.name << " mods " << c.mods;
    // A key event matches by its scancode as well as by its key code.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, 0x12345u, scan("F8"), 0), 1);
    // Scancode 0 is SDL's unknown key and must not match a binding.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, 0x12345u, 0, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, key("F8"), 0), 1);
    // Only the first binding is shown, in capitals: Fullscreen also answers to Ctrl+F and the
    // launcher to F10, but neither appears in the label.
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "KEYPAD +");
    EXPECT_EQ(label(HOST_KEY_OPEN_LAUNCHER), "Ctrl+L");
    EXPECT_EQ(label(HOST_KEY_ACTIONS), "");
}

TEST_F(KeyMap, TheKeyMapSectionReplacesDefaultsLineByLine) {
    testing::internal::CaptureStderr();
    // Section and action names ignore case, and [Other] is skipped. Each line replaces the
    // action's whole list, so the second Rewind line drops F2 as well as F8. None and (unbound)
    // add no key, and an unknown key name leaves Scanlines empty instead of restoring F6. Turbo
    // keeps four keys, A to D. Spaces, tabs and the carriage return around a value are trimmed,
    // and a repeated alt counts once.
    load("[Other]\n"
         "Rewind = F1\n"
         "[keymap]\n"
         "VolumeUp = ctrl+shift+Up, None\n"
         "DisplayPerf = (unbound)\n"
         "Turbo = A, B, C, D, E\n"
         "rewind = F2\n"
         "Rewind = shift+F3 ,  F4\r\n"
         "Scanlines = Bogus Key\n"
         "SaveStateMenu = none\n"
         "; Fullscreen = F12\n"
         "# Fullscreen = F12\n"
         "Unknown = F12\n"
         "no equals sign\n"
         "\t  Fullscreen=/\n"
         "OpenLauncher = Alt+Ctrl+Shift+alt+Keypad 5\n");
    const std::string err = testing::internal::GetCapturedStderr();
    // The comparison is exact, so the unknown action and the line without "=" must be skipped
    // silently.
    EXPECT_EQ(err, "host_keymap: unknown key 'Bogus Key'\n");
    // CaptureMark has no line in the file and keeps its default Ctrl+M; the other actions lose
    // their defaults even where the new list is empty.
    const struct {
        int action;
        const char *name;
        uint32_t mods;
        int match;
    } cases[] = {
        {HOST_KEY_VOLUME_UP, "Up", kLCtrl | kRShift, 1},
        {HOST_KEY_VOLUME_UP, "Up", kRCtrl | kLShift | kNumLock, 1},
        {HOST_KEY_VOLUME_UP, "Up", kLCtrl, 0},
        {HOST_KEY_VOLUME_UP, "Keypad +", 0, 0},
        {HOST_KEY_DISPLAY_PERF, "F", 0, 0},
        {HOST_KEY_TURBO, "D", 0, 1},
        {HOST_KEY_TURBO, "E", 0, 0},
        {HOST_KEY_TURBO, "Tab", 0, 0},
        {HOST_KEY_REWIND, "F1", 0, 0},
        {HOST_KEY_REWIND, "F2", 0, 0},
        {HOST_KEY_REWIND, "F3", kRShift, 1},
        {HOST_KEY_REWIND, "F3", 0, 0},
        {HOST_KEY_REWIND, "F4", 0, 1},
        {HOST_KEY_SCANLINES, "F6", 0, 0},
        {HOST_KEY_SAVE_STATE_MENU, "F7", 0, 0},
        {HOST_KEY_FULLSCREEN, "/", 0, 1},
        {HOST_KEY_FULLSCREEN, "F12", 0, 0},
        {HOST_KEY_FULLSCREEN, "Return", kLAlt, 0},
        {HOST_KEY_OPEN_LAUNCHER, "Keypad 5", kLAlt | kLCtrl | kLShift, 1},
        {HOST_KEY_OPEN_LAUNCHER, "F10", 0, 0},
        {HOST_KEY_CAPTURE_MARK, "M", kRCtrl, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_keymap_match_event(c.action, key(c.name), scan(c.name), c.mods), c.match)
            << "action " << c.action << " key " << c.name << " mods " << c.mods;
    // Modifiers are listed as Ctrl, Alt, Shift whatever their order in the file:
    // "Alt+Ctrl+Shift+alt" becomes "Ctrl+Alt+Shift".
    const struct {
        int action;
        const char *label;
    } labels[] = {
        {HOST_KEY_VOLUME_UP, "Ctrl+Shift+UP"}, {HOST_KEY_DISPLAY_PERF, ""},     {HOST_KEY_REWIND, "Shift+F3"},
        {HOST_KEY_SCANLINES, ""},              {HOST_KEY_SAVE_STATE_MENU, ""}, {HOST_KEY_FULLSCREEN, "SLASH"},
        {HOST_KEY_OPEN_LAUNCHER, "Ctrl+Alt+Shift+KEYPAD 5"}, {HOST_KEY_TURBO, "A"},
    };
    for (const auto &l : labels) EXPECT_EQ(label(l.action), l.label) << "action " << l.action;
}

// SDL names a key "#": a value holding it is read whole.
TEST_F(KeyMap, TheHashKeyIsAKeyName) {
    // If SDL did not know this name, key() would give 0 and the matches below would prove nothing.
    ASSERT_NE(key("#"), 0u);
    load("[KeyMap]\nTurbo = #, Shift+#\n");
    // A "#" starts a comment only at the start of a line; inside a value it must survive as the
    // key.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, key("#"), scan("#"), 0), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, key("#"), scan("#"), kLShift), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, key("Tab"), scan("Tab"), 0), 0);
    EXPECT_EQ(label(HOST_KEY_TURBO), "#");
}

TEST_F(KeyMap, HeldKeysAreReadByScancodeWithinTheKeyboardState) {
    load("[KeyMap]\nTurbo = Tab, shift+Space\n");
    // The array is indexed by scancode and host_keymap_down() is given no length, so it has to
    // span the full SDL range.
    std::vector<uint8_t> keys(QV_SDL_SCANCODE_COUNT, 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys.data(), 0), 0);
    keys[size_t(scan("Tab"))] = 1;
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys.data(), 0), 1);
    // The modifier rule is the same as for events: an extra Ctrl stops plain Tab from counting as
    // held.
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys.data(), kLCtrl), 0);
    keys[size_t(scan("Tab"))] = 0;
    // With Tab released, only the shift+Space binding can answer, so the next two checks turn on
    // Shift alone.
    keys[size_t(scan("Space"))] = 1;
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys.data(), 0), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys.data(), kRShift), 1);
    // A null keyboard state reads as no key held.
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, nullptr, kRShift), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_ACTIONS, keys.data(), kRShift), 0);
}

TEST_F(KeyMap, OneCharacterKeyNamesAreLabelledWithWordsTheOverlayFontCanDraw) {
    // Only a name that is a single punctuation character becomes a word. Letters are capitalised,
    // digits stay, and "Keypad *" keeps its asterisk.
    const struct {
        const char *key, *label;
    } cases[] = {{"'", "APOS"}, {"+", "PLUS"},  {"-", "MINUS"}, {".", "DOT"},   {"/", "SLASH"},
                 {";", "SEMI"}, {"=", "EQUAL"}, {"[", "LBRK"},  {"\\", "BSLH"}, {"]", "RBRK"},
                 {"`", "GRAVE"}, {"q", "Q"},    {"7", "7"},     {"Keypad *", "KEYPAD *"}};
    for (const auto &c : cases) {
        // For the plus key this writes "ctrl++": the first plus joins the modifier and the last
        // one is the key itself.
        load(std::string("[KeyMap]\nRewind = ctrl+") + c.key + "\n");
        EXPECT_EQ(label(HOST_KEY_REWIND), std::string("Ctrl+") + c.label) << c.key;
    }
    // A buffer too small keeps a terminated prefix; none at all gives "".
    char small[6];
    // Six bytes hold five characters and the terminator, so the label left by the last case,
    // "Ctrl+KEYPAD *", is cut to "Ctrl+".
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, small, sizeof small), "Ctrl+");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, nullptr, 0), "");
}

} // namespace
