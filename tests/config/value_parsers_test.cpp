// The internal-resolution, aspect-ratio and pad-mode parsers.
#include <gtest/gtest.h>

#include <string>

#include "config/value_parsers.h"

using namespace QuorvalenV4;

TEST(ValueParsers, InternalResolutionTakesFoldedPresetKeysAndPlainLineCounts) {
    struct Case {
        const char *text;
        int ok;
        int code;
    };
    // Preset n x encodes as -(100 + n), so 32x gives -132, while 33x has no row and is refused.
    // Plain counts run from 2 to 8640: the digit 1 is refused although the word native yields 1.
    // Leading zeros pass, but signs and spaces do not.
    const Case cases[] = {
        {"4K", 1, 2160},  {"4k", 1, 2160}, {"AUTO", 1, -2},    {"1X", 1, -101},       {"1x", 1, -101},
        {"32x", 1, -132}, {"33x", 0, 0},   {"native", 1, 1},   {"NaTiVe", 1, 1},      {"display", 1, -1},
        {"5K", 1, 2880},  {"8k", 1, 4320}, {"1440P", 1, 1440}, {"2", 1, 2},           {"8640", 1, 8640},
        {"1", 0, 0},      {"0", 0, 0},     {"8641", 0, 0},     {"99999999999", 0, 0}, {"0720", 1, 720},
        {"720p", 1, 720}, {"721p", 0, 0},  {"720 ", 0, 0},     {"+720", 0, 0},        {" 720", 0, 0},
        {"", 0, 0},       {"-101", 0, 0},
    };
    for (const Case &c : cases) {
        // The sentinel shows that a refused text leaves the caller's value untouched.
        int code = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &code), c.ok) << c.text;
        EXPECT_EQ(code, c.ok ? c.code : 12345) << c.text;
    }
    int code = 7;
    EXPECT_EQ(psx_ir_parse(nullptr, &code), 0);
    EXPECT_EQ(code, 7);
}

TEST(ValueParsers, PresetTableHasFortyOneRowsInOrderWithLowerCaseKeys) {
    // Fatal on a mismatch, because the fixed indexes below would read past the end of a shorter
    // table.
    ASSERT_EQ(PSX_IR_PRESET_COUNT, 41);
    for (int n = 1; n <= 32; n++) {
        EXPECT_EQ(k_psx_ir_presets[n - 1].key, std::to_string(n) + "x");
        EXPECT_EQ(k_psx_ir_presets[n - 1].value, -(100 + n));
    }
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
    EXPECT_STREQ(k_psx_ir_presets[36].label, "4K");
    EXPECT_STREQ(k_psx_ir_presets[39].label, "Match display");
    EXPECT_STREQ(k_psx_ir_presets[40].key, "auto");
    // Labels may keep capitals, as 4K does; the rule covers the keys alone.
    for (const PsxIrPreset &p : k_psx_ir_presets)
        for (const char *c = p.key; *c; c++) EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << p.key;
}

TEST(ValueParsers, AspectRatioIsStoiPerSideFrom4By3To32By9) {
    struct Case {
        const char *text;
        bool ok;
        int w, h;
    };
    // The bounds apply to the ratio: 5:4 is 1.25, below 1.33, and 4:1 is above 3.56. Yet 100:75,
    // exactly 4:3, is refused, so the ratio alone does not decide. std::stoi skips leading blanks
    // and takes a plus sign; leftover characters after either number are refused, and overflow
    // must come back as false, not as an exception.
    const Case cases[] = {
        {"4:3", true, 4, 3},     {"16:9", true, 16, 9},          {"21:9", true, 21, 9},   {"32:9", true, 32, 9},
        {"2:1", true, 2, 1},     {"16:09", true, 16, 9},         {" 16:9", true, 16, 9},  {"16: 9", true, 16, 9},
        {"+16:9", true, 16, 9},  {"5:4", false, 0, 0},           {"33:9", false, 0, 0},   {"4:1", false, 0, 0},
        {"100:75", false, 0, 0}, {"16 :9", false, 0, 0},         {"16:9 ", false, 0, 0},  {"16.0:9", false, 0, 0},
        {":9", false, 0, 0},     {"16:", false, 0, 0},           {"16/9", false, 0, 0},   {"0:0", false, 0, 0},
        {"-16:9", false, 0, 0},  {"99999999999:9", false, 0, 0}, {"16:9:1", false, 0, 0}, {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        // Neither side may be stored early: "16:" has a good width but must leave both at -7.
        int w = -7, h = -7;
        EXPECT_EQ(parse_aspect_ratio(c.text, &w, &h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.w : -7) << c.text;
        EXPECT_EQ(h, c.ok ? c.h : -7) << c.text;
    }
}

TEST(ValueParsers, PadModesFoldCaseAndHybridIsRefusedOnlyInGameToml) {
    // The second argument is the fallback for empty or unknown text. Here it differs from the
    // expected code, so a fallback cannot pass for a match.
    EXPECT_EQ(pad_mode_from_string("Analog", 2), 1);
    EXPECT_EQ(pad_mode_from_string("DIGITAL", 1), 2);
    EXPECT_EQ(pad_mode_from_string("", 2), 2);
    EXPECT_EQ(pad_mode_from_string("wheel", 1), 1);
    try {
        pad_mode_from_string("Hybrid", 1);
        FAIL() << "hybrid accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "[controller] pad mode \"hybrid\" is not selectable. Hybrid "
                               "is a game-owned mod policy, "
                               "not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
    // Hybrid maps to 1 here although the fallback is 2, so it is recognised, not defaulted.
    EXPECT_EQ(pad_mode_from_settings_string("Hybrid", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("analog", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("Digital", 1), 2);
    EXPECT_EQ(pad_mode_from_settings_string("dual", 2), 2);
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    // Zero is neither mode's code and still prints as analog.
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
}
