// The controller map and input.ini: the default map, the source grammar,
// the file's sections and keys, the default file byte for byte, and files
// that cannot be looked at.
#include "host/controller_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "hostio/host_players.h"
#include "support/test_support.h"

namespace {

// Reads in binary so that a byte-for-byte comparison sees the file as it lies on disk. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns a reference into the given map, so it is good only as long as that map is. An unknown
// name is recorded as a failure and the first entry is handed back, which lets the caller carry on
// without a null check.
const PsxButtonMap &entry(const ControllerMap &map, const char *name) {
    for (const PsxButtonMap &e : map)
        if (std::string(e.name) == name) return e;
    ADD_FAILURE() << "no entry " << name;
    return map[0];
}

// Reduces sources to plain (kind, code) pairs, which gtest can compare and print. Order and
// duplicates are kept. In the expectations below kind 1 is a button, kind 2 an axis pushed towards
// plus and kind 3 an axis pushed towards minus: "a" is {1, 0}, "rightx+" is {2, 2} and "lefty-" is
// {3, 1}.
std::vector<std::pair<uint32_t, uint32_t>> pairs(const std::vector<PadSource> &v) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const PadSource &s : v) out.emplace_back(s.kind, s.code);
    return out;
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Each test writes its own input.ini in a temporary folder and reads it through the real loader.
// The results land in controller_maps() and input_ini_values(), which outlive a test, so a test
// must load before it checks them.
class InputIni : public qvtest::TempDirTest {
  protected:
    std::filesystem::path ini() const { return tmp.file("input.ini"); }
    void load(const std::string &text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(ini(), std::ios::binary) << text;
        load_input_config_file(ini().string());
    }
};

// Relies on the order of the map's entries: 0 to 15 are the buttons with the d-pad first, 16 to 19
// the left stick and 20 to 23 the right stick.
TEST(ControllerMap, EachPadBitHasOneButtonAndTheLeftStickFollowsTheDpad) {
    uint32_t seen = 0;
    for (int i = 0; i < 16; i++) {
        const PsxButtonMap &e = controller_maps().active[i];
        // One bit per entry, no bit twice and 0xFFFF at the end together make the sixteen buttons
        // and the sixteen bits a one-to-one match.
        EXPECT_EQ(__builtin_popcount(e.psx_mask), 1) << e.name;
        EXPECT_EQ(seen & e.psx_mask, 0u) << e.name << " drives a bit another button drives";
        seen |= e.psx_mask;
        EXPECT_EQ(e.dpad_mask, 0) << e.name;
    }
    EXPECT_EQ(seen, 0xFFFFu) << "all sixteen bits";
    // This is also the order of entries 0 to 3, so index k pairs a stick direction with its d-pad
    // button. For k = 2, entry 18 is ls_left and must carry the bit of entry 2, left.
    const char *dirs[] = {"up", "down", "left", "right"};
    for (int k = 0; k < 4; k++) {
        const PsxButtonMap &stick = controller_maps().active[16 + k];
        EXPECT_EQ(std::string(stick.name), std::string("ls_") + dirs[k]);
        // The stick holds its bit in dpad_mask and none in psx_mask, so the rule of one button per
        // bit still holds for psx_mask.
        EXPECT_EQ(stick.psx_mask, 0);
        EXPECT_EQ(stick.dpad_mask, controller_maps().active[k].psx_mask) << stick.name;
        const PsxButtonMap &right = controller_maps().active[20 + k];
        EXPECT_EQ(std::string(right.name), std::string("rs_") + dirs[k]);
        EXPECT_EQ(right.psx_mask | right.dpad_mask, 0);
    }
    // The pad's wire order: select, L3, R3, start, up, right, down, left, L2, R2, L1, R1, triangle, circle, cross, square.
    const char *by_bit[16] = {"select", "l3", "r3", "start", "up", "right", "down", "left",
                              "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square"};
    // The position in by_bit is the bit number: start is at 3, so its mask is 0x0008, and cross is
    // at 14, so its mask is 0x4000.
    for (int i = 0; i < 16; i++)
        for (int b = 0; b < 16; b++)
            if (controller_maps().active[i].psx_mask == 1u << b) {
                EXPECT_STREQ(controller_maps().active[i].name, by_bit[b]);
            }
}

// Unknown and empty words drop out without an error. A trigger without a sign counts as plus ("lt"
// is {2, 4}), whereas a bare stick axis gives no source.
TEST(ControllerMap, SourceListsFollowTheGrammar) {
    struct Case {
        const char *text;
        Pairs want;
    } cases[] = {
        {"a, b", {{1, 0}, {1, 1}}},
        {"", {}},
        {"none, disabled, , nonsense", {}},
        {"lefttrigger-", {{3, 4}}},
        {"lt", {{2, 4}}},
        {"r2+", {{2, 5}}},
        {"lefty", {}},                      // a stick axis needs its sign
        {"LeftY-", {{3, 1}}},               // case folds
        {"rightx+,rsup", {{2, 2}, {3, 3}}},
        {"a+", {{1, 0}}},                   // a sign on a button is ignored
        {"view, menu, guide, lb, rb", {{1, 4}, {1, 6}, {1, 5}, {1, 9}, {1, 10}}},
        {"dpadup,dpright", {{1, 11}, {1, 14}}},
        {"south, misc1, touchpad", {{1, 0}, {1, 15}, {1, 20}}}, // SDL's own names
        {"left_trigger-", {{3, 4}}},
        {"b,b", {{1, 1}, {1, 1}}},          // duplicates stay
        {"+", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(pairs(parse_source_list(c.text)), c.want) << c.text;
}

TEST_F(InputIni, SectionsKeysAndCommentsApplyAsWritten) {
    // One text holds many rules because several depend on order. The device section stands between
    // two [mapping] sections, so its copy is taken after cross and circle were set but before
    // square becomes back.
    load("; comment\n"
         "[Controller]\n"
         "deadzone = 4000 ; trailing comment\n"
         "[MAPPING]\n"
         "CROSS = a, b\n"
         "circle = x ; b\n"
         "circle = y\n"
         "ls_up = lefty\n"
         "# [mapping.0000]\n"
         "triangle =\n"
         "nonsense = a\n"
         "no equals sign\n"
         "[MAPPING.0300ABCD]\n"
         "square = start\n"
         "[mapping]\n"
         "square = back\n"
         "[gamepads]\n"
         "l1 = a\n");
    EXPECT_TRUE(input_ini_values().has_deadzone);
    EXPECT_EQ(input_ini_values().deadzone, 4000);
    EXPECT_EQ(pairs(entry(controller_maps().active, "cross").sources), (Pairs{{1, 0}, {1, 1}}));
    EXPECT_EQ(pairs(entry(controller_maps().active, "circle").sources), (Pairs{{1, 3}})) << "a later line replaces";
    // A bare "lefty" is no source, yet the line still replaces the default list. The result is an
    // empty list and not the default, just as for "triangle =".
    EXPECT_TRUE(entry(controller_maps().active, "ls_up").sources.empty());
    EXPECT_TRUE(entry(controller_maps().active, "triangle").sources.empty());
    EXPECT_EQ(pairs(entry(controller_maps().active, "l1").sources), (Pairs{{1, 9}})) << "[gamepads] is ignored";
    // The second [mapping] header goes on with the same active map: square is now back, {1, 4},
    // while the cross and circle set earlier remain.
    EXPECT_EQ(pairs(entry(controller_maps().active, "square").sources), (Pairs{{1, 4}}));
    // Must be fatal, because at() on the next line throws when the key is absent.
    ASSERT_EQ(controller_maps().by_guid.count("0300abcd"), 1u) << "the GUID is lower-cased";
    const ControllerMap &per = controller_maps().by_guid.at("0300abcd");
    EXPECT_EQ(pairs(entry(per, "square").sources), (Pairs{{1, 6}}));
    EXPECT_EQ(pairs(entry(per, "cross").sources), (Pairs{{1, 0}, {1, 1}})) << "copied at its header";
    EXPECT_EQ(pairs(entry(per, "circle").sources), (Pairs{{1, 3}}));

    PlayerInput p{};
    std::snprintf(p.device_guid, sizeof p.device_guid, "0300abcd");
    // Compares addresses, so the very map stored under the GUID has to be returned, not one with
    // equal contents.
    EXPECT_EQ(&controller_map_for(p), &per);
    std::snprintf(p.device_guid, sizeof p.device_guid, "0300ABCD");
    EXPECT_EQ(&controller_map_for(p), &controller_maps().active) << "exact text only";

    // This load empties by_guid, so the reference per must not be used from here on.
    load("[mapping]\ncross = a\n");
    EXPECT_FALSE(input_ini_values().has_deadzone) << "each load is its own file's";
    EXPECT_EQ(input_ini_values().deadzone, 3277);
    EXPECT_TRUE(controller_maps().by_guid.empty());
    EXPECT_EQ(pairs(entry(controller_maps().active, "circle").sources), (Pairs{{1, 1}}));

    // A NUL byte: the file is not used at all (nor written), not half used.
    const std::string bad("[mapping]\ncross = b\n\0\n", 22);
    // The string was built with its length, 10 + 10 + 1 + 1 = 22 bytes. Without the length it
    // would end before the NUL, and the file would be a valid one that binds cross to b.
    load(bad);
    EXPECT_EQ(pairs(entry(controller_maps().active, "cross").sources), (Pairs{{1, 0}}));
    EXPECT_EQ(slurp(ini()), bad);
}

// An unknown word for enabled leaves the mapping on, and the last of two lines wins. The deadzone
// is held to 0..32767; text without leading digits reads as 0, not as the default 3277, and "12ab"
// reads as 12.
TEST_F(InputIni, EnabledAndDeadzoneValues) {
    struct Case {
        const char *lines;
        bool sources;
        int32_t deadzone;
    } cases[] = {
        {"enabled = off\n", false, 3277},
        {"enabled = maybe\n", true, 3277},
        {"enabled = NO\nenabled = yes\n", true, 3277},
        {"deadzone = -5\n", true, 0},
        {"deadzone = 99999\n", true, 32767},
        {"deadzone = soft\n", true, 0},
        {"deadzone = 12ab\n", true, 12},
    };
    for (const Case &c : cases) {
        // The device binding comes before the switch and the active one after it, so "enabled =
        // off" has to clear sources on both sides of its own line.
        load(std::string("[mapping.00ff]\ncross = b\n[controller]\n") + c.lines + "[mapping]\nup = a\n");
        EXPECT_EQ(input_ini_values().deadzone, c.deadzone) << c.lines;
        EXPECT_EQ(!entry(controller_maps().active, "up").sources.empty(), c.sources) << c.lines;
        EXPECT_EQ(!entry(controller_maps().by_guid.at("00ff"), "cross").sources.empty(), c.sources) << c.lines;
    }
}

TEST_F(InputIni, AMissingFileIsCreatedWithTheDefaultText) {
    load_input_config_file(ini().string());
    const std::string want =
        "; Quorvalen input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"
        "\n"
        "[mapping]\n"
        "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
        "cross = a\ncircle = b\nsquare = x\ntriangle = y\n"
        "l1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\n"
        "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\n"
        "ls_up = lefty-\nls_down = lefty+\nls_left = leftx-\nls_right = leftx+\n"
        "rs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";
    EXPECT_EQ(slurp(ini()), want);
    // Read back, it gives the default map.
    const ControllerMap before = controller_maps().active;
    // The map was saved by value above, since this load rewrites the active one.
    load_input_config_file(ini().string());
    for (int i = 0; i < kControllerMapEntries; i++)
        EXPECT_EQ(pairs(controller_maps().active[i].sources), pairs(before[i].sources)) << controller_maps().active[i].name;
    // The loop would also pass if both loads had given empty lists; these fixed pairs rule that
    // out.
    EXPECT_EQ(pairs(entry(controller_maps().active, "ls_up").sources), (Pairs{{3, 1}}));
    EXPECT_EQ(pairs(entry(controller_maps().active, "l2").sources), (Pairs{{2, 4}}));
}

TEST_F(InputIni, AFileThatCannotBeLookedAtIsLeftAlone) {
    // Under a regular file, the status query fails with "not a folder".
    const std::filesystem::path plain = tmp.file("plain");
    std::ofstream(plain) << "x";
    load_input_config_file((plain / "input.ini").string());
    EXPECT_EQ(slurp(plain), "x");
    EXPECT_EQ(pairs(entry(controller_maps().active, "cross").sources), (Pairs{{1, 0}})) << "the defaults stay";
    // Root is not held back by permission bits, so mode 0 would refuse nothing and the checks
    // below would fail.
    if (geteuid() != 0) {
        const std::string text = "[mapping]\ncross = b\n";
        std::ofstream(ini()) << text;
        ASSERT_EQ(chmod(ini().c_str(), 0), 0);
        load_input_config_file(ini().string());
        // The mode is restored before slurp, which needs to read the file.
        chmod(ini().c_str(), 0600);
        EXPECT_EQ(slurp(ini()), text) << "byte-identical";
        // The file binds cross to b, {1, 1}; seeing a, {1, 0}, shows that its text was not
        // applied.
        EXPECT_EQ(pairs(entry(controller_maps().active, "cross").sources), (Pairs{{1, 0}}));
        const std::filesystem::path locked = tmp.file("locked");
        std::filesystem::create_directory(locked);
        // Without search permission on the folder, even asking whether the file exists fails. That
        // must not be taken for a missing file, which would be created.
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        load_input_config_file((locked / "input.ini").string());
        // Access has to come back first, or exists() below would itself be refused and throw.
        chmod(locked.c_str(), 0700);
        EXPECT_FALSE(std::filesystem::exists(locked / "input.ini")) << "nothing is written on a refused look";
    }
}

} // namespace
