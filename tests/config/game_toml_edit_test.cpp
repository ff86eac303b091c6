// The in-place edit of one [controller] switch of game.toml: only the key's
// line changes or is added, everything else stays; a file that cannot be
// read in full, or is read-only, is left untouched.
#include <gtest/gtest.h>

#include <fstream>

#include "config/game_toml_edit.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// Converts the file byte for byte, so line endings and a missing final newline count in every
// comparison made with it.
std::string slurp(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

class ControllerEdit : public qvtest::TempDirTest {
protected:
    fs::path file() const { return tmp.path() / "game.toml"; }
    // Runs one successful edit on the fixture's single file. Truncating on open lets a loop of
    // cases reuse the same path without text of the previous case surviving, and binary mode keeps
    // the CRLF case as written. The stream is a temporary, so it is flushed and closed before the
    // edit opens the file. A refusal is recorded with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::string edit(const std::string &before, bool value = true) {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << before;
        EXPECT_TRUE(upsert_game_toml_controller_bool(file(), "multitap_analog", value));
        return slurp(file());
    }
};

} // namespace

TEST_F(ControllerEdit, OnlyTheKeysLineChangesOrIsAdded) {
    struct Case {
        std::string before, after;
    };
    // The key's line is rewritten whole as "key = value", so its indentation, spacing and trailing
    // comment go, and CRLF becomes LF in the whole file. A missing key goes after the table's last
    // non-blank line: with lock_mode followed by two blank lines and [video], it lands directly
    // under lock_mode. A commented-out key or a longer name such as multitap_analog_extra is no
    // match. Without a [controller] header, a blank line and a new table are appended, which is
    // why empty input yields a leading newline.
    const Case cases[] = {
        {"[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = "
         "false\nmultitap = true\n",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\nmultitap "
         "= true\n"},
        {"# c\r\n[controller]\r\nmultitap_analog = false\r\n", "# c\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\n  multitap_analog   =   false  # note\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog=false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog\t= false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog_extra = 1\n# multitap_analog = false\n",
         "[controller]\nmultitap_analog_extra = 1\n# multitap_analog = "
         "false\nmultitap_analog = true\n"},
        {"[controller]\nlock_mode = true\n\n\n[video]\nvsync = \"on\"\n",
         "[controller]\nlock_mode = true\nmultitap_analog = "
         "true\n\n\n[video]\nvsync = \"on\"\n"},
        {"[game]\n[controller]\n", "[game]\n[controller]\nmultitap_analog = true\n"},
        {"[game]\n[controller]", "[game]\n[controller]\nmultitap_analog = true"},
        {"[game]\nname = \"x\"", "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"", "\n[controller]\nmultitap_analog = true\n"},
        {"[ controller ] # pads\nx = 1\n", "[ controller ] # pads\nx = 1\nmultitap_analog = true\n"},
        {"[controller.sub]\nmultitap_analog = "
         "false\n[[controller]]\nmultitap_analog = false\n",
         "[controller.sub]\nmultitap_analog = "
         "false\n[[controller]]\nmultitap_analog = false\n\n[controller]\n"
         "multitap_analog = true\n"},
        {"[video]\nmultitap_analog = false\n[controller]\nx = 1\n",
         "[video]\nmultitap_analog = false\n[controller]\nx = 1\nmultitap_analog "
         "= true\n"},
        {"[controller]\n# only a note\n\n", "[controller]\n# only a note\nmultitap_analog = true\n\n"},
    };
    // The input is streamed so that a failure names its row.
    for (const Case &c : cases) EXPECT_EQ(edit(c.before), c.after) << c.before;
    // The rows above write true only; this one covers the other value.
    EXPECT_EQ(edit("[controller]\nmultitap_analog = true\n", false), "[controller]\nmultitap_analog = false\n");
}

TEST_F(ControllerEdit, AMissingFileIsCreated) {
    // The fixture has not written the file yet. A missing file ends up like the empty-input row of
    // the table above, leading blank line included, and differs from a file that exists but cannot
    // be read, which is refused.
    ASSERT_TRUE(upsert_game_toml_controller_bool(file(), "multitap_analog", false));
    EXPECT_EQ(slurp(file()), "\n[controller]\nmultitap_analog = false\n");
}

TEST_F(ControllerEdit, FilesThatCannotBeReadOrWrittenAreLeftUntouched) {
    const std::string text = "[controller]\nmultitap_analog = false\n";
    std::ofstream(file(), std::ios::binary) << text;
    // A null or empty key is refused before the file is touched, which the comparison after the
    // two calls confirms.
    EXPECT_FALSE(upsert_game_toml_controller_bool(file(), nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(file(), "", true));
    EXPECT_EQ(slurp(file()), text);

    // Read-only: refused even where the process could replace it anyway.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(upsert_game_toml_controller_bool(file(), "multitap_analog", true));
    EXPECT_EQ(slurp(file()), text);
    // Unreadable and unwritable alike.
    fs::permissions(file(), fs::perms::none);
    EXPECT_FALSE(upsert_game_toml_controller_bool(file(), "multitap_analog", true));
    // Read permission has to come back before slurp can open the file for the comparison.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(file()), text);

    // Something that cannot be read as a whole file is never replaced by
    // the appended table alone.
    const fs::path folder = tmp.path() / "folder.toml";
    fs::create_directory(folder);
    // Opening a path is not proof that it can be read: a directory has to be refused as well, and
    // must still be a directory afterwards.
    EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "multitap_analog", true));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ControllerEdit, TheEditedFileKeepsItsMode) {
    std::ofstream(file(), std::ios::binary) << "[controller]\n";
    // Owner-only access is narrower than what a newly created file usually gets, so an edit that
    // swapped in a new file with default permissions would show up here.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(upsert_game_toml_controller_bool(file(), "multitap_analog", true));
    // The mask limits the comparison to the read, write and execute bits of owner, group and
    // others.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A file that parsed before the edit parses after it and holds the value,
// whichever way it writes the table; where a line edit cannot promise that,
// the edit is refused with a reason and the file left as it was.
TEST_F(ControllerEdit, EveryWayOfWritingTheTableStaysValid) {
    struct Case {
        std::string before, after;
    };
    // Where the table exists only through dotted keys, the new line is dotted too, because TOML
    // forbids a [controller] header for a table already defined that way. Quoted and spaced
    // spellings match the same key and are rewritten in the bare form. In the last row the [video]
    // inside the string does not end the table, so the key goes after the closing quotes.
    const Case cases[] = {
        {"controller.multitap = true\n", "controller.multitap = true\ncontroller.multitap_analog = true\n"},
        {"controller . multitap_analog = false\n[video]\nx = 1\n",
         "controller.multitap_analog = true\n[video]\nx = 1\n"},
        {"\"controller\".'multitap_analog' = false\n", "controller.multitap_analog = true\n"},
        {"[controller]\n\"multitap_analog\" = false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller]\n'multitap_analog' = false\nx = 2\n", "[controller]\nmultitap_analog = true\nx = 2\n"},
        // A header and a key inside a multi-line string are text of the string.
        {"[game]\nnote = '''\n[controller]\nmultitap_analog = false\n'''\n",
         "[game]\nnote = '''\n[controller]\nmultitap_analog = false\n'''\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\nnote = \"\"\"\nmultitap_analog = false\n[video]\n\"\"\"\n",
         "[controller]\nnote = \"\"\"\nmultitap_analog = false\n[video]\n\"\"\"\nmultitap_analog = true\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(edit(c.before), c.after) << c.before;

    // An inline table cannot be extended from outside, and an array of tables or a number is not a
    // table that could take the key. In the last row the value spans two lines, so replacing the
    // key's line alone would leave the string's tail behind as broken text.
    const std::string refused[] = {
        "controller = { multitap = true }\n",
        "[[controller]]\nx = 1\n",
        "controller = 3\n",
        "[controller]\nmultitap_analog = \"\"\"\nyes\"\"\"\n",
    };
    for (const std::string &before : refused) {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << before;
        std::string why;
        EXPECT_FALSE(upsert_game_toml_controller_bool(file(), "multitap_analog", true, &why)) << before;
        // rfind with position 0 can match only at the start, so this checks that the reason begins
        // with the file's path.
        EXPECT_EQ(why.rfind(file().string() + ": ", 0), 0u) << why;
        EXPECT_NE(why.find("multitap_analog was not written"), std::string::npos) << why;
        EXPECT_EQ(slurp(file()), before);
    }
}
