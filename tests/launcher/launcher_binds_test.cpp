// The launcher's binding files: keybinds.ini through the keyboard store,
// input.ini through the controller-map store, the [KeyMap] section of
// config.ini through the binding state and the INI line writer; what the
// launcher writes, what it refuses to touch, how the players' pads follow
// the connected ones, and the session's readers reading the launcher's
// files back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/controller_map.h"
#include "hostio/host_players.h"
#include "hostio/psx_keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_settings.h"
#include "platform/sdl_seam.h"
#include "savestate/host_keymap.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Returns the file's bytes unchanged, so the comparisons below also cover carriage returns and NUL
// bytes.
std::string slurp(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return {bytes.begin(), bytes.end()};
}

// Replaces the whole file. The stream is a temporary, closed at the end of the statement, so a
// read on the next line sees all of the text.
void spit(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// These are the control numbers the stores and the label arrays use, from UP = 0 to L1 = 8, so
// their order must not change. Controls after L1 are left out because no test here names them.
enum { UP, DOWN, LEFT, RIGHT, TRIANGLE, CIRCLE, CROSS, SQUARE, L1 };

// Gives each test its own empty folder with paths for the three files, none of which exists until
// load() or the test writes it.
class Binds : public qvtest::TempDirTest {
protected:
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    LauncherModel m{};
    std::string config, keybinds, input;

    void SetUp() override {
        info.title = "Tovalin";
        info.players = 2;
        info.platform_display_name = "PLAYSTATION";
        info.platform_word = "psx";
        config = tmp.file("config.ini").string();
        keybinds = tmp.file("keybinds.ini").string();
        input = tmp.file("input.ini").string();
    }
    // Stands for a start of the launcher: the model is set up again and the files are read again.
    // No path to input.ini is passed; it is found beside keybinds.ini. Tests that need a player on
    // a gamepad choose that again afterwards.
    void load() {
        launcher_model_init(&m, &settings, &info, nullptr);
        launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    }
    static LauncherPadInfo pad(uint32_t id, const char *name, const char *guid) {
        LauncherPadInfo p{};
        p.id = id;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        return p;
    }
    // Players count from 0 here and in the model's arrays, while the calls that set, reset, rename
    // or delete a binding or pad count from 1. Passing no name or GUID leaves the player without a
    // pad identity.
    void gamepad_player(int p) { launcher_model_set_source(&m, p, LAUNCHER_SOURCE_GAMEPAD, 0, nullptr, nullptr); }
    void keyboard_player(int p) { launcher_model_set_source(&m, p, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr); }
};

TEST_F(Binds, MissingFilesAreCreatedAndBindingsComeBackAsTheirText) {
    load();
    const std::string kb = slurp(keybinds);
    // rfind with position 0 looks at the start of the text alone, so this checks that the file
    // begins with the line.
    EXPECT_EQ(kb.rfind("# Quorvalen Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    for (const char *line : {"[player1]\nup        = Up\n", "cross     = X\n", "start     = Return\n",
                             "rs_right  = None\n\n[player2]\n", "[player5]\n"})
        EXPECT_TRUE(has(kb, line)) << line;
    const std::string in = slurp(input);
    EXPECT_EQ(in.rfind("; Quorvalen input mapping. PSX buttons are active when any listed\n", 0), 0u);
    EXPECT_TRUE(has(in, "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup        = dpup\n"));
    EXPECT_TRUE(has(in, "triangle  = y\n"));
    EXPECT_FALSE(has(in, "\n[gamepads]\n")) << "no named pad yet";
    EXPECT_STREQ(m.key_labels[0][CROSS], "X");
    EXPECT_STREQ(m.alt_key_labels[0][CROSS], "(unbound)");
    EXPECT_STREQ(m.pad_labels[0][CROSS], "a");
    EXPECT_STREQ(m.hotkey_labels[0], "Alt+Return") << "no config.ini: the table's labels";
    EXPECT_STREQ(m.binds_error, "");

    // Lower-case names, another name for Return and a repeated line are all accepted on reading;
    // the rewrite below turns them into the store's own spelling.
    spit(keybinds, "[player1]\ncross = X, Mouse1\nstart = enter\nCROSS = x, mouse1\n");
    spit(input, "[mapping]\ncross = a, b\nsquare = None\ncircle = Disabled\nls_up = lefty-\n");
    load();
    EXPECT_STREQ(m.alt_key_labels[0][CROSS], "Mouse1");
    EXPECT_STREQ(m.pad_labels[0][CROSS], "a, b") << "a list keeps every source";
    // Changing one key of player 2 rewrites the whole file, which shows what the store kept of
    // player 1's lines: both sources of cross, and "enter" written as Return.
    launcher_binds_set_button_slot(&m, 1, L1, 0, 20);
    const std::string kb2 = slurp(keybinds);
    EXPECT_TRUE(has(kb2, "cross     = X, Mouse1\n")) << kb2;
    EXPECT_TRUE(has(kb2, "start     = Return\n"));
    launcher_binds_set_pad_button(&m, 1, CROSS, 1, 1, 0); // no pad identity: nothing
    gamepad_player(0);
    std::snprintf(m.player_gamepad_guid[0], sizeof m.player_gamepad_guid[0], "03000000aaaa");
    // The last three arguments are kind, code and direction. Kind 2 is an axis, so axis 4 with -1
    // gives lefttrigger-; kind 1 is a button, whose direction is 0.
    launcher_binds_set_pad_button(&m, 1, CROSS, 2, 4, -1);
    const std::string in2 = slurp(input);
    // The change belongs to the pad's own section, so the shared mapping keeps "a, b". Its None
    // and Disabled are both written as none.
    EXPECT_TRUE(has(in2, "circle    = none\ncross     = a, b\nsquare    = none\n")) << in2;
    EXPECT_TRUE(has(in2, "[mapping.03000000aaaa]\ndeadzone  = 10\nname_custom = 0\n")) << in2;
    EXPECT_TRUE(has(in2, "cross     = lefttrigger-\n")) << in2;
    EXPECT_STREQ(m.pad_labels[0][CROSS], "lefttrigger-");
}

// Files of another layout, players and pads beyond the stores, old files
// without the stick rows and a mapping whose up and down collide.
TEST_F(Binds, LayoutRulesReplaceKeepAndHealWhatTheFilesHold) {
    spit(keybinds, "[player1]\na = X\nup = W\nstart = Return\n");
    ASSERT_EQ(rui_psx_binds_init(keybinds.c_str()), 1);
    // 82 is the scancode of Up, while the file says W. One file of another layout is dropped as a
    // whole; none of its lines is carried over.
    EXPECT_EQ(rui_psx_binds_get(keybinds.c_str(), 0, UP), 82) << "another layout's file gives the defaults";
    EXPECT_TRUE(has(slurp(keybinds), "[player5]\n")) << "and is rewritten";

    const std::string kept = "[player1]\nl1 = P\n[player6]\nl1 = O\n";
    spit(keybinds, kept);
    ASSERT_EQ(rui_psx_binds_init(keybinds.c_str()), 1);
    EXPECT_EQ(rui_psx_binds_get(keybinds.c_str(), 0, L1), 19);
    // The file has no section for player 2, so this control comes from the defaults. Missing lines
    // do not mean unbound.
    EXPECT_EQ(rui_psx_binds_get(keybinds.c_str(), 1, L1), 20);
    EXPECT_EQ(rui_psx_binds_get(keybinds.c_str(), 5, L1), 0) << "player 6 is not stored";
    EXPECT_EQ(slurp(keybinds), kept) << "a file of this layout is not rewritten by reading";
    // Slot 0 already holds 19, so giving it to slot 1 moves the key there and leaves slot 0 empty.
    rui_psx_binds_set_slot(keybinds.c_str(), 0, L1, 1, 19);
    EXPECT_EQ(rui_psx_binds_get_slot(keybinds.c_str(), 0, L1, 0), 0) << "the slots of a control stay distinct";

    const std::string legacy = "; mine\n[controller]\nenabled = true\ndeadzone = 4000\n[mapping]\nup = dpdown\n"
                               "down = dpdown\nleft = dpright\nright = dpleft\ncross = b\n[other]\nx = 1\n";
    spit(input, legacy);
    ASSERT_EQ(rui_psx_pad_binds_init(input.c_str()), 1);
    const std::string healed = slurp(input);
    // The lines of the other sections, the comment included, stay as they were, while [mapping] is
    // written anew at the end of the file.
    EXPECT_TRUE(has(healed, "; mine\n[controller]\nenabled = true\ndeadzone = 4000\n[other]\nx = 1\n[mapping]\n"))
        << healed;
    // Up and down both named dpdown, so up goes back to its default. Left and right name two
    // different sources, which is no collision, so the swap stays.
    EXPECT_TRUE(has(healed, "up        = dpup\ndown      = dpdown\nleft      = dpright\nright     = dpleft\n"))
        << "up collided with down; left and right swapped on purpose";
    EXPECT_TRUE(has(healed, "ls_up     = lefty-\n")) << "the stick rows are added";
    EXPECT_TRUE(has(healed, "cross     = b\n"));

    for (int i = 0; i < 20; i++)
        ASSERT_EQ(rui_psx_pad_binds_remember(input.c_str(), ("pad" + std::to_string(i)).c_str(), "Pad", 5), 1) << i;
    EXPECT_EQ(rui_psx_pad_binds_known_count(input.c_str()), 20) << "pads beyond the 16th are kept too";
    char label[32];
    rui_psx_pad_binds_label(input.c_str(), "pad99", CROSS, label, sizeof label);
    EXPECT_STREQ(label, "b") << "an unknown pad shows the shared mapping";
    char id[40], name[64];
    // Deleting pad3 frees index 3, and the next new pad takes that place instead of going to the
    // end, so the pads after it keep their indexes.
    ASSERT_EQ(rui_psx_pad_binds_delete(input.c_str(), "pad3"), 1);
    ASSERT_EQ(rui_psx_pad_binds_save_profile(input.c_str(), "0300000012345678abcd", "", 0, -1), 1);
    ASSERT_EQ(rui_psx_pad_binds_known_at(input.c_str(), 3, id, sizeof id, name, sizeof name), 1);
    EXPECT_STREQ(id, "0300000012345678abcd");
    // A pad saved without a name is shown by the last eight characters of its id. The literal is
    // split because a hex escape would otherwise swallow the digits that follow it.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "5678abcd");
    // A dead zone of -1 gives no value, so the default of 10 applies.
    EXPECT_EQ(rui_psx_pad_binds_deadzone(input.c_str(), "0300000012345678abcd"), 10);
    char sibling[64];
    // The new name replaces what follows the last separator and the folder part is kept as
    // written. A path with no folder gives the bare name.
    rui_pad_binds_sibling_path("a/b\\c/keybinds.ini", "input.ini", sibling, sizeof sibling);
    EXPECT_STREQ(sibling, "a/b\\c/input.ini");
    rui_pad_binds_sibling_path("keybinds.ini", "input.ini", sibling, sizeof sibling);
    EXPECT_STREQ(sibling, "input.ini");
}

// A file that fails its read is never written during the run: a binding
// change lives in memory and the view says why.
TEST_F(Binds, AFileThatFailsItsReadIsLeftByteForByte) {
    struct Case {
        const char *what;
        std::string text;
        bool folder, unreadable;
        const char *error;
    };
    // The first text needs its explicit length of 21 (10 + 9 + the NUL + the line feed), because a
    // string built from a plain literal would end at the NUL.
    const Case cases[] = {
        {"a NUL byte", std::string("[player1]\ncross = X\0\n", 21), false, false, "line 2: holds a NUL byte"},
        {"2 MiB", "[player1]\n" + std::string(2u << 20, '#'), false, false, "is larger than 1 MiB"},
        {"a folder", "", true, false, "is a directory"},
        {"a malformed line", "[player1]\ncross X\n", false, false, "line 2: is not a comment, a section or a key"},
        {"no read permission", "[player1]\ncross = Q\n", false, true, "Permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Root can read a file whatever its mode, so the read would succeed and the case would
        // test nothing.
        if (c.unreadable && geteuid() == 0) continue;
        for (const std::string &file : {keybinds, input}) {
            // The case before may have left a file or a folder under this name, and remove_all
            // clears either.
            fs::remove_all(file);
            if (c.folder) fs::create_directory(file);
            else spit(file, c.text);
            if (c.unreadable) chmod(file.c_str(), 0);
        }
        load();
        // The view reports the keyboard file's error, while the controller store keeps its own, so
        // the two are asked for separately.
        EXPECT_TRUE(has(m.binds_error, keybinds)) << m.binds_error;
        EXPECT_TRUE(has(m.binds_error, c.error)) << m.binds_error;
        EXPECT_TRUE(has(rui_pad_binds_error(rui_psx_pad_spec()), input));
        EXPECT_STREQ(m.key_labels[0][CROSS], "X") << "the defaults in memory";
        // From here on a key, a pad button and a reset are all tried. Each would normally write a
        // file, and none may do so now.
        launcher_binds_set_button_slot(&m, 1, CROSS, 0, 20);
        EXPECT_STREQ(m.key_labels[0][CROSS], "Q");
        gamepad_player(0);
        // Without a GUID the pad change below would do nothing at all, and the untouched file
        // would prove nothing.
        std::snprintf(m.player_gamepad_guid[0], sizeof m.player_gamepad_guid[0], "0300");
        launcher_binds_set_pad_button(&m, 1, CROSS, 1, 1, 0);
        launcher_binds_reset_player(&m, 1);
        for (const std::string &file : {keybinds, input}) {
            // Read permission has to come back before the contents can be compared.
            if (c.unreadable) chmod(file.c_str(), 0600);
            if (c.folder) EXPECT_TRUE(fs::is_directory(file));
            else EXPECT_EQ(slurp(file), c.text) << file;
        }
    }
}

// A GUID identifies a pad across reconnects, while the device id belongs to one connection and is
// 0 when the pad is absent. The steps build on each other, so their order matters.
TEST_F(Binds, PadsFollowThePlayersAsTheyComeAndGo) {
    info.players = 2;
    load();
    gamepad_player(0);
    gamepad_player(1);
    const LauncherPadInfo two[] = {pad(5, "Pad A", "aaaa0001"), pad(6, "Pad B", "bbbb0002")};
    launcher_binds_sync_psx_pad_sources(&m, two, 2);
    EXPECT_STREQ(m.player_gamepad_guid[0], "aaaa0001");
    EXPECT_STREQ(m.player_gamepad_guid[1], "bbbb0002") << "two pads, two players: one each";
    EXPECT_EQ(m.player_gamepad_id[1], 6);

    // A fresh start with no identities. With the count of 1, the second entry of the array is not
    // seen.
    load();
    gamepad_player(0);
    gamepad_player(1);
    launcher_binds_sync_psx_pad_sources(&m, two, 1);
    EXPECT_STREQ(m.player_gamepad_guid[0], "aaaa0001");
    EXPECT_STREQ(m.player_gamepad_guid[1], "aaaa0001") << "one pad serves both";

    // Unplugged: the identity and name stay, the device id goes.
    launcher_binds_sync_psx_pad_sources(&m, nullptr, 0);
    EXPECT_EQ(m.player_gamepad_id[0], 0);
    EXPECT_STREQ(m.player_gamepad_guid[0], "aaaa0001");
    EXPECT_STREQ(m.player_gamepad_name[0], "Pad A");

    // No pad at all: the first remembered pad no other player holds.
    rui_psx_pad_binds_remember(input.c_str(), "cccc0003", "Pad C", -1);
    load();
    gamepad_player(0);
    gamepad_player(1);
    // Player 2 holds this pad, so the search for player 1 must not hand it out and takes cccc0003.
    std::snprintf(m.player_gamepad_guid[1], sizeof m.player_gamepad_guid[1], "aaaa0001");
    launcher_binds_sync_psx_pad_sources(&m, nullptr, 0);
    EXPECT_STREQ(m.player_gamepad_guid[0], "cccc0003");
    EXPECT_EQ(m.player_gamepad_id[0], 0);
    EXPECT_STREQ(m.player_gamepad_name[0], "Pad C");

    // Deleting a pad two players share puts both on the keyboard.
    rui_psx_pad_binds_remember(input.c_str(), "aaaa0001", "Pad A", -1);
    ASSERT_TRUE(has(slurp(input), "[mapping.aaaa0001]"));
    // Both players now name the same pad. The delete is asked for player 1, yet player 2 has to
    // lose it too, since the section it refers to is gone.
    std::snprintf(m.player_gamepad_guid[0], sizeof m.player_gamepad_guid[0], "aaaa0001");
    launcher_binds_delete_psx_gamepad(&m, 1);
    EXPECT_EQ(m.player_source[0], LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_EQ(m.player_source[1], LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_STREQ(m.player_gamepad_guid[1], "");
    EXPECT_FALSE(has(slurp(input), "[mapping.aaaa0001]"));

    // A name the user gave survives a reconnect under another name.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 5, "Pad A", "aaaa0001");
    launcher_binds_rename_psx_gamepad(&m, 1, "Left hand");
    EXPECT_EQ(launcher_binds_psx_name_is_custom("aaaa0001"), 1);
    // Same GUID, new device id, new name: the pad is matched by its GUID, the id is updated, and
    // the user's name wins over the device's.
    const LauncherPadInfo renamed[] = {pad(9, "Pad A2", "aaaa0001")};
    launcher_binds_sync_psx_pad_sources(&m, renamed, 1);
    EXPECT_STREQ(m.player_gamepad_name[0], "Left hand");
    EXPECT_EQ(m.player_gamepad_id[0], 9);
    m.player_deadzone[0] = 30;
    // The launch writes the player's dead zone into the pad's section. Setting the model to 0 and
    // applying the profile then shows that 30 comes back from the store.
    launcher_binds_prepare_psx_launch(&m, renamed, 1);
    const std::string in = slurp(input);
    EXPECT_TRUE(has(in, "[gamepads]\n") && has(in, "aaaa0001 = Left hand\n")) << in;
    EXPECT_TRUE(has(in, "[mapping.aaaa0001]\ndeadzone  = 30\nname_custom = 1\n")) << in;
    m.player_deadzone[0] = 0;
    launcher_binds_apply_psx_pad_profile(&m, 0);
    // This call counts the player from 0, unlike the rename and delete calls above.
    EXPECT_EQ(m.player_deadzone[0], 30);
}

TEST_F(Binds, HotkeysAreReadAndWrittenInTheKeyMapSection) {
    const std::string other = "[Video]\r\nscale = 2\r\n";
    // Section and key names match in any letter case. A # after a value and a space starts a
    // comment, but one that is the value itself, or follows a plus sign, is the key.
    spit(config, other + "[keymap]\r\nFullscreen = none\r\nturbo =\r\nREWIND = F5 # mine\r\nDisplayPerf = Ctrl+P\r\n"
                         "Unknown = X\r\nPause = Shift+#\r\nPauseDimmed = # # the hash key\r\n");
    load();
    // Labels are indexed by hotkey number: 0 is Fullscreen, 2 Pause, 3 PauseDimmed, 4 Turbo, 9
    // DisplayPerf, 14 Rewind and 15 the one with F7. That last one has no line here, so it shows
    // its default.
    EXPECT_STREQ(m.hotkey_labels[0], "(unbound)");
    EXPECT_STREQ(m.hotkey_labels[4], "(unbound)") << "an empty value";
    EXPECT_STREQ(m.hotkey_labels[14], "F5") << "a comment is no part of the label";
    EXPECT_STREQ(m.hotkey_labels[9], "Ctrl+P");
    EXPECT_STREQ(m.hotkey_labels[15], "F7");
    EXPECT_STREQ(m.hotkey_labels[2], "Shift+#") << "SDL's key named \"#\"";
    EXPECT_STREQ(m.hotkey_labels[3], "#");
    // The bits are SDL's left Ctrl, right Shift and left Alt. The label drops the side and puts
    // them in a fixed order.
    launcher_binds_set_hotkey(&m, 14, 'r', 0x0040 | 0x0002 | 0x0100);
    EXPECT_STREQ(m.hotkey_labels[14], "Ctrl+Alt+Shift+R");
    const std::string written = slurp(config);
    EXPECT_EQ(written.rfind(other, 0), 0u) << "lines the launcher does not own stay byte for byte";
    // The line is replaced as a whole, so the user's REWIND becomes Rewind and its comment goes,
    // while the file's CRLF endings are kept.
    EXPECT_TRUE(has(written, "\r\nRewind = Ctrl+Alt+Shift+R\r\nDisplayPerf = Ctrl+P\r\n")) << written;
    // Key 0 removes the binding. The file gets None and does not lose the line, because a missing
    // line would bring the default back.
    launcher_binds_set_hotkey(&m, 9, 0, 0);
    EXPECT_STREQ(m.hotkey_labels[9], "(unbound)");
    EXPECT_TRUE(has(slurp(config), "DisplayPerf = None\r\n"));

    // The session reads what the launcher wrote.
    host_keymap_load(config.c_str());
    char label[64];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, label, sizeof label), "Ctrl+Alt+Shift+R");
    // The session shows an unbound key as an empty label, where the launcher shows "(unbound)".
    EXPECT_STREQ(host_keymap_label(HOST_KEY_DISPLAY_PERF, label, sizeof label), "");
}

TEST_F(Binds, TheLineWriterKeepsEverythingElse) {
    struct Case {
        const char *what, *before, *after;
    };
    // The rules in order: replace the last live line of the key in any section of that name; with
    // no live line, replace a commented one; with neither, add the line after the last non-blank
    // line of the last such section; with no section, append one after a blank line.
    const Case cases[] = {
        {"a missing file", "", "[KeyMap]\nTurbo = Tab\n"},
        {"no such section", "[A]\nx = 1\n", "[A]\nx = 1\n\n[KeyMap]\nTurbo = Tab\n"},
        {"a commented key", "[keymap]\n# turbo = Q\nRewind = F8\n", "[keymap]\nTurbo = Tab\nRewind = F8\n"},
        {"a live key first", "[KeyMap]\n#Turbo=Q\n  TURBO\t= Q\n", "[KeyMap]\n#Turbo=Q\nTurbo = Tab\n"},
        {"after the last non-blank line", "[KeyMap]\nRewind = F8\n\n\n[B]\ny = 2\n",
         "[KeyMap]\nRewind = F8\nTurbo = Tab\n\n\n[B]\ny = 2\n"},
        {"a header alone", "[KeyMap]\n[B]\n", "[KeyMap]\nTurbo = Tab\n[B]\n"},
        {"CRLF", "[X]\r\nk = v\r\n[KeyMap]\r\nRewind = F8\r\n", "[X]\r\nk = v\r\n[KeyMap]\r\nRewind = F8\r\nTurbo = Tab\r\n"},
        {"no final line feed", "[KeyMap]\nTurbo = Q", "[KeyMap]\nTurbo = Tab"},
        {"a longer key is another key", "[KeyMap]\nTurboToggle = F9\n", "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
        // Readers take every section of the name and a key's last line.
        {"the key's last line", "[KeyMap]\nTurbo = Q\nTurbo = W\n", "[KeyMap]\nTurbo = Q\nTurbo = Tab\n"},
        {"in the last section", "[KeyMap]\nTurbo = Q\n[A]\n[KeyMap]\nTurbo = W\n[B]\n",
         "[KeyMap]\nTurbo = Q\n[A]\n[KeyMap]\nTurbo = Tab\n[B]\n"},
        {"a live line before a later commented one", "[KeyMap]\nTurbo = Q\n[KeyMap]\n# Turbo = W\n",
         "[KeyMap]\nTurbo = Tab\n[KeyMap]\n# Turbo = W\n"},
        {"new at the end of the last section", "[KeyMap]\nRewind = F8\n[KeyMap]\nTurboToggle = F9\n[C]\n",
         "[KeyMap]\nRewind = F8\n[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n[C]\n"},
    };
    // This function turns text into text without touching a file, so the cases need none. The file
    // version follows below.
    for (const Case &c : cases) EXPECT_EQ(launcher_ini_kv_text(c.before, "KeyMap", "Turbo", "Tab"), c.after) << c.what;

    ASSERT_EQ(launcher_ini_kv_write(config.c_str(), "KeyMap", "Turbo", "Tab", nullptr, 0), 1);
    EXPECT_EQ(slurp(config), "[KeyMap]\nTurbo = Tab\n");
    fs::remove(config);
    // A folder in the file's place makes the write fail, which must return 0 and give the reason.
    fs::create_directory(config);
    char why[256] = "";
    EXPECT_EQ(launcher_ini_kv_write(config.c_str(), "KeyMap", "Turbo", "Tab", why, sizeof why), 0);
    EXPECT_TRUE(has(why, "is a directory")) << why;
}

// Two hotkeys config.ini gives one key are shown as a conflict; a key
// another hotkey has is refused, and the file keeps both as they were.
TEST_F(Binds, AKeyTwoHotkeysShareIsAConflictAndIsNotTakenSilently) {
    spit(config, "[KeyMap]\nRewind = F8\nTurboToggle = f8\n");
    load();
    char text[256];
    ASSERT_EQ(launcher_binds_conflict_text(&m, text, sizeof text), 1);
    EXPECT_TRUE(has(text, "Rewind") && has(text, "Fast-forward toggle")) << text;
    // Asked about hotkey 14, Rewind, the call returns the number of the other holder, 17, the
    // fast-forward toggle. The file spells the key once as F8 and once as f8, which still counts
    // as one key.
    EXPECT_EQ(launcher_binds_hotkey_conflict(&m, 14), 17);
    spit(config, "[KeyMap]\nRewind = F8\n");
    load();
    EXPECT_EQ(launcher_binds_conflict_text(&m, text, sizeof text), 0);
    launcher_binds_set_hotkey(&m, 17, qv_sdl_get_key_from_name("F8"), 0);
    EXPECT_TRUE(has(m.binds_error, "F8 is already the key of Rewind")) << m.binds_error;
    EXPECT_EQ(slurp(config), "[KeyMap]\nRewind = F8\n");
    // The refused change leaves the old key in place. The file has no line for this hotkey, so
    // that is the default.
    EXPECT_STREQ(m.hotkey_labels[17], "F9");
    launcher_binds_set_hotkey(&m, 17, qv_sdl_get_key_from_name("F8"), 0x0040); // Ctrl+F8 is another chord
    EXPECT_STREQ(m.hotkey_labels[17], "Ctrl+F8");
    // A change that succeeds also clears the message left by the refused one.
    EXPECT_STREQ(m.binds_error, "");
    // The reset writes the defaults as explicit lines, so Ctrl+F8 becomes F9 in the file and
    // Rewind is written as F8 again.
    const int shortcuts[2] = {14, 17};
    launcher_binds_reset_hotkeys(&m, shortcuts, 2);
    EXPECT_EQ(slurp(config), "[KeyMap]\nRewind = F8\nTurboToggle = F9\n");
}

// Files the launcher wrote, read by the session's keyboard reader,
// controller map and hotkey map, give the same bindings.
TEST_F(Binds, TheSessionsReadersTakeTheLaunchersFiles) {
    load();
    launcher_binds_set_button_slot(&m, 1, CROSS, 0, 29);     // Z
    // Mouse buttons come after the 512 keyboard scancodes, so 513 is 512 + 1.
    launcher_binds_set_button_slot(&m, 1, CROSS, 1, 513);    // Mouse1
    launcher_binds_set_button_slot(&m, 2, TRIANGLE, 0, 44);  // Space
    // The player needs a pad identity first, so that the two pad changes go into that pad's own
    // section and not nowhere.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 5, "Pad A", "aaaa0001");
    launcher_binds_set_pad_button(&m, 1, CROSS, 1, 3, 0);    // y
    launcher_binds_set_pad_button(&m, 1, SQUARE, 2, 1, 1);   // lefty+
    launcher_binds_set_hotkey(&m, 4, '`', 0);

    // The keyboard reader is given the folder, with its final slash, and finds keybinds.ini in it.
    const std::string dir = tmp.path().string() + "/";
    psx_keybinds_init(dir.c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, CROSS), 29);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, CROSS), 513);
    EXPECT_EQ(psx_keybinds_get_button(2, TRIANGLE), 44);
    // Triangle was changed for player 2 alone, so player 1 still has the default, scancode 4, the
    // A key.
    EXPECT_EQ(psx_keybinds_get_button(1, TRIANGLE), 4);
    uint8_t keys[512] = {};
    keys[29] = 1; // Z held: the pad word has cross pressed (active low)
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0x4000, 0);
    keys[29] = 0;
    // X was the default for cross until Z replaced it, so bit 14 must now stay set, which means
    // not pressed.
    keys[27] = 1; // X no longer drives cross
    EXPECT_NE(psx_keybinds_pad_word(keys, 1) & 0x4000, 0);

    load_input_config_file(input);
    // An otherwise empty player is enough, since the GUID is what selects the mapping.
    PlayerInput player{};
    std::snprintf(player.device_guid, sizeof player.device_guid, "aaaa0001");
    const ControllerMap &map = controller_map_for(player);
    // The map is returned by reference, so comparing addresses shows whether the pad has its own
    // mapping or fell back to the shared one.
    ASSERT_NE(&map, &controller_maps().active) << "the pad's own mapping";
    // Returns a copy of the named control's sources, or an empty list for an unknown name. The
    // size checks are ASSERTs so that [0] is not reached on an empty list.
    auto sources = [&](const ControllerMap &mp, const char *name) {
        for (const PsxButtonMap &e : mp)
            if (std::strcmp(e.name, name) == 0) return e.sources;
        return std::vector<PadSource>{};
    };
    ASSERT_EQ(sources(map, "cross").size(), 1u);
    EXPECT_EQ(sources(map, "cross")[0].kind, kPadSourceButton);
    EXPECT_EQ(sources(map, "cross")[0].code, 3u);
    ASSERT_EQ(sources(map, "square").size(), 1u);
    EXPECT_EQ(sources(map, "square")[0].kind, kPadSourceAxisPositive);
    EXPECT_EQ(sources(map, "square")[0].code, 1u);
    ASSERT_EQ(sources(controller_maps().active, "cross").size(), 1u);
    // Code 0 is button a, the default for cross. The pad's own y must not leak into the mapping
    // that other pads use.
    EXPECT_EQ(sources(controller_maps().active, "cross")[0].code, 0u) << "the shared mapping keeps its default";

    host_keymap_load(config.c_str());
    char label[64];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, label, sizeof label), "GRAVE");
}

} // namespace
