// Keyboard binds: keybinds.ini read and written, key names and aliases,
// one control per key, held keys, suppression and stick overrides.
#include "hostio/psx_keybinds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

// The binds live in the module and outlast a test, so the fixture resets each player and drops
// session records first, while every test gets its own temporary folder. File tests write
// keybinds.ini, call psx_keybinds_init and read the table back through the getters, or go the
// other way through the setters and psx_keybinds_save. Input tests fill a key array indexed by SDL
// scancode and check the pad word, the stick bytes and the filtered copy for the hotkeys. slurp
// returns the raw bytes, so file contents can be compared exactly.
std::string slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Keybinds : public qvtest::TempDirTest {
protected:
    void SetUp() override {
        for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; p++) psx_keybinds_reset_player(p);
        psx_keybinds_clear_session_players();
    }
    void load(const std::string &text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // init reads it.
        std::ofstream(tmp.file("keybinds.ini")) << text;
        psx_keybinds_init((tmp.path().string() + "/").c_str());
    }
};

// The controls in the file's order.
enum { UP, DOWN, LEFT, RIGHT, TRIANGLE, CIRCLE, CROSS, SQUARE, SELECT = 15, LS_LEFT = 18, LS_RIGHT = 19 };

TEST_F(Keybinds, AMissingFileIsWrittenAndWhatIsSavedReadsBack) {
    psx_keybinds_init(tmp.file("input.ini").c_str()); // the folder of input.ini
    const std::string written = slurp(tmp.file("keybinds.ini"));
    // Searching backwards from position 0 can only match at the start, so this tests the first
    // line.
    EXPECT_EQ(written.rfind("# Quorvalen Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(written.find("(route a port to \"Keyboard\").\n\n[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(written.find("select    = Right Shift\n"), std::string::npos);
    EXPECT_NE(written.find("rs_right  = None\n\n[player2]\n"), std::string::npos);

    psx_keybinds_set_button(2, CROSS, 44);                   // Space
    // Mouse buttons are numbered on from PSX_KEYBINDS_MOUSE1, so + 2 is Mouse3.
    psx_keybinds_set_button_alt(2, CROSS, PSX_KEYBINDS_MOUSE1 + 2);
    // 0 means unbound. It has to survive as None and not come back as the default Right Shift.
    psx_keybinds_set_button(5, SELECT, 0);
    psx_keybinds_save();
    EXPECT_NE(slurp(tmp.file("keybinds.ini")).find("cross     = Space, Mouse3\n"), std::string::npos);
    // Empties the table of the saved values, so what is read next can only come from the file.
    for (int p = 1; p <= 5; p++) psx_keybinds_reset_player(p);
    psx_keybinds_init(tmp.path().c_str()); // the folder itself
    EXPECT_EQ(psx_keybinds_get_button(2, CROSS), 44);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, CROSS), PSX_KEYBINDS_MOUSE1 + 2);
    EXPECT_EQ(psx_keybinds_get_button(5, SELECT), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, CROSS), 27);
}

TEST_F(Keybinds, NamesAliasesSectionsAndDefaultsFollowTheFileRules) {
    // The lines after [player6] matter for player 3 too: if that section were taken for the one
    // before it, square = Q would break the all-None case.
    load("; comment\n"
         "[player1]\n"
         "Select = rshift\n"
         "cross = x, mouse1\n"
         "circle = lmb\n"
         "triangle = Nonsense\n"
         "no equals sign\n"
         "[player2]\n"
         "select = Right Shift\n"
         "up = None\n"
         "cross = " + std::string(300, ' ') + "Tab\n"
         "[player3]\n"
         "up=None\ndown=None\nleft=None\nright=None\ncross=None\ncircle=None\nsquare=None\ntriangle=None\n"
         "l1=None\nr1=None\nl2=None\nr2=None\nl3=None\nr3=None\nstart=None\nselect=None\n"
         "ls_up=None\nls_down=None\nls_left=None\nls_right=None\n"
         "[player6]\n"
         "square = Q\n"
         "[Player4]\n"
         "square = Q\n");
    EXPECT_EQ(psx_keybinds_get_button(1, SELECT), 229) << "alias";
    EXPECT_EQ(psx_keybinds_get_button(2, SELECT), 229) << "SDL name, past a line without = (skipped)";
    EXPECT_EQ(psx_keybinds_get_button(1, CROSS), 27);
    // Loading lets two controls share a key: cross keeps mouse1 as its alternate although circle
    // names the same button. The setters, in contrast, move a key.
    EXPECT_EQ(psx_keybinds_get_button_alt(1, CROSS), PSX_KEYBINDS_MOUSE1);
    EXPECT_EQ(psx_keybinds_get_button(1, CIRCLE), PSX_KEYBINDS_MOUSE1);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, CIRCLE), 0);
    // The default 4 is lost as well; a bad name does not fall back to it.
    EXPECT_EQ(psx_keybinds_get_button(1, TRIANGLE), 0) << "an unknown name binds nothing";
    // A single None is respected; only a player with everything unbound gets the defaults back.
    EXPECT_EQ(psx_keybinds_get_button(2, UP), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, DOWN), 81) << "the other defaults stay";
    EXPECT_EQ(psx_keybinds_get_button(2, CROSS), 43) << "a long line is read whole";
    // In control order. The arrow codes 82, 81, 80, 79 appear twice because they drive both the
    // d-pad and the left stick; the last four, the right stick, are unbound.
    const int32_t defaults[PSX_KEYBINDS_CONTROLS] = {82, 81, 80, 79, 4,  22, 27, 29, 20, 8, 26, 21,
                                                     23, 28, 40, 229, 82, 81, 80, 79, 0,  0, 0, 0};
    for (int i = 0; i < PSX_KEYBINDS_CONTROLS; i++)
        EXPECT_EQ(psx_keybinds_get_button(3, i), defaults[i]) << "all None gets the defaults: " << i;
    // 29 is the default Z, where Q would be 20. Section names are case-sensitive, although control
    // names such as Select are not.
    EXPECT_EQ(psx_keybinds_get_button(4, SQUARE), 29) << "[Player4] selects nothing";
    EXPECT_EQ(psx_keybinds_get_button(5, SQUARE), 29) << "[player6] selects nothing";
}

TEST_F(Keybinds, AFileThatCannotBeReadIsLeftAsItIs) {
    // A FIFO would block a plain open; a folder cannot be read at all.
    const std::filesystem::path ini = tmp.file("keybinds.ini");
    // If init opened this without checking, the test would hang here, as the FIFO has no writer.
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    psx_keybinds_init((tmp.path().string() + "/").c_str());
    EXPECT_TRUE(std::filesystem::is_fifo(ini));
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);
    psx_keybinds_init((tmp.path().string() + "/").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(ini));
    EXPECT_EQ(psx_keybinds_get_button(1, CROSS), 27);
    // Root can read the file whatever its mode, so the case proves nothing there.
    if (geteuid() != 0) {
        std::filesystem::remove(ini);
        const std::string text = "[player1]\ncross = Q\n";
        std::ofstream(ini) << text;
        ASSERT_EQ(chmod(ini.c_str(), 0), 0);
        psx_keybinds_init((tmp.path().string() + "/").c_str());
        // The mode is restored so that slurp can read the file.
        chmod(ini.c_str(), 0600);
        EXPECT_EQ(slurp(ini), text) << "byte-identical";
    }
}

TEST_F(Keybinds, AKeyDrivesOneControlPerPlayer) {
    psx_keybinds_set_button(1, CROSS, 29); // Z, held by square
    EXPECT_EQ(psx_keybinds_get_button(1, CROSS), 29);
    EXPECT_EQ(psx_keybinds_get_button(1, SQUARE), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, SQUARE), 29) << "other players keep theirs";
    // The rule spans both columns: an alternate also takes the key from another control's primary.
    psx_keybinds_set_button_alt(1, CIRCLE, 29);
    EXPECT_EQ(psx_keybinds_get_button(1, CROSS), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, CIRCLE), 29);
    // 0 is not a key, so setting it must not count as a clash with other controls.
    psx_keybinds_set_button(1, TRIANGLE, 0);
    EXPECT_EQ(psx_keybinds_get_button(1, TRIANGLE), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, CIRCLE), 29) << "unbinding takes nothing else";
    psx_keybinds_set_button_alt(9, UP, 4);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, UP), 4) << "alternates fall back to player 1";
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, SQUARE), 29);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, CIRCLE), 0);
    // 24 is one past the last control.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
    EXPECT_STREQ(psx_keybinds_button_label(6), "Cross (X)");
    EXPECT_EQ(psx_keybinds_button_count(), 24);
}

TEST_F(Keybinds, HeldKeysMakeTheActiveLowPadWordAndTheStickBytes) {
    uint8_t keys[512] = {};
    // The word is active low, so nothing held is all ones, or -1 as an int.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    keys[27] = 1; // X: cross
    keys[82] = 1; // Up: up and ls_up
    // Cross is 0x4000 and d-pad up is 0x0010; the stick half of the Up key adds no bit.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x4010);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 0), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);

    uint8_t sticks[4] = {128, 128, 128, 128};
    keys[80] = keys[79] = 1; // Left and Right
    psx_keybinds_sticks(keys, 1, sticks);
    EXPECT_EQ(sticks[0], 255) << "right wins over left";
    // Up is still held from above and drives ls_up, hence 0. The right stick has no binds and
    // keeps its 128.
    EXPECT_EQ(sticks[1], 0);
    EXPECT_EQ(sticks[2], 128);

    // A session record replaces the primary codes and silences alternates.
    psx_keybinds_set_button_alt(1, CIRCLE, 44);
    // Controls left at 0 are unbound for the session, so X now presses triangle and nothing else.
    int32_t session[PSX_KEYBINDS_CONTROLS] = {};
    session[TRIANGLE] = 27;
    ASSERT_EQ(psx_keybinds_set_session_player(1, session), 1);
    keys[44] = 1;
    // Space is held too, but its bind is an alternate, so circle stays up.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x1000);
    EXPECT_EQ(psx_keybinds_set_session_player(6, session), 0);
    psx_keybinds_clear_session_players();
    // The normal binds return with all five keys held: cross and up, then left 0x0080, right
    // 0x0020 and circle 0x2000 from Space.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~(0x4010 | 0x0080 | 0x0020 | 0x2000));
}

TEST_F(Keybinds, ASuppressedKeyCountsAgainOnceSeenUp) {
    uint8_t keys[512] = {}, host[512];
    keys[27] = 1;
    psx_keybinds_suppress_control(1, 27);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 27), 1);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    psx_keybinds_host_keys(keys, host);
    EXPECT_EQ(host[27], 0) << "nor does it reach the hotkeys";
    keys[27] = 0;
    // This call sees the key up and lifts the suppression, so it must come before the next check.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 27), 0);
    keys[27] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x4000);
    psx_keybinds_host_keys(keys, host);
    EXPECT_EQ(host[27], 1);
    psx_keybinds_host_keys(nullptr, host);
    // Without a key array the output is cleared, not left with the 1 from before.
    EXPECT_EQ(host[27], 0);
    psx_keybinds_suppress_control(1, 518);
    psx_keybinds_suppress_control(6, 27);
    EXPECT_EQ(psx_keybinds_control_suppressed(6, 27), 0);
    psx_keybinds_suppress_control(2, 27);
    // Releasing lifts the suppression directly, without the key being seen up.
    psx_keybinds_release_control(2, 27);
    EXPECT_EQ(psx_keybinds_control_suppressed(2, 27), 0);
}

} // namespace
