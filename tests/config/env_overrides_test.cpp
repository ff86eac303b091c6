// The environment overrides of start-up as pure functions of the text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/env_overrides.h"

using namespace QuorvalenV4;

// An unset variable gives no value, which a caller can tell apart from one that switches something
// off; an empty variable counts as off. Text that is not one of the off forms counts as on, even
// "garbage".
TEST(EnvOverrides, SwitchesGoThroughTheSharedOnOffParser) {
    struct Case {
        const char *value;
        std::optional<bool> on;
    };
    const Case cases[] = {{nullptr, std::nullopt}, {"", false},   {"0", false}, {"00", false}, {"off", false},
                          {"false", false},        {"no", false}, {"1", true},  {"on", true},  {"yes", true},
                          {"garbage", true}};
    for (const Case &c : cases) EXPECT_EQ(env::on_off(c.value), c.on) << (c.value ? c.value : "(unset)");
    EXPECT_FALSE(env::is_set(nullptr));
    // Presence is a separate question from the value: an empty variable is set, although on_off
    // reads it as false.
    EXPECT_TRUE(env::is_set(""));
}

// These readers differ from on_off on the same text. The word "on" is true there but false for
// first_char_one, which looks for a leading 1 and ignores what follows, so "1abc" is true.
TEST(EnvOverrides, FirstCharacterOneAndNumericSwitches) {
    const std::pair<const char *, std::optional<bool>> one[] = {
        {nullptr, std::nullopt}, {"1", true}, {"1abc", true}, {"on", false}, {"0", false}, {"", false}, {"2", false}};
    for (auto [v, on] : one) EXPECT_EQ(env::first_char_one(v), on) << (v ? v : "(unset)");
    // Leading space is skipped and reading stops at the first character that is not a digit, so
    // "2x" gives 2 and "off", with no digits, gives 0. A number too large for 32 bits is clamped
    // to INT32_MAX instead of wrapping.
    const std::pair<const char *, std::optional<int>> numbers[] = {
        {nullptr, std::nullopt}, {"", 0}, {"off", 0}, {"-1", -1}, {"2x", 2}, {" 7", 7}, {"99999999999", INT32_MAX}};
    for (auto [v, n] : numbers) EXPECT_EQ(env::number(v), n) << (v ? v : "(unset)");
    EXPECT_EQ(env::nonzero("0"), false);
    EXPECT_EQ(env::nonzero("off"), false);
    EXPECT_EQ(env::nonzero("3"), true);
    EXPECT_EQ(env::nonzero(nullptr), std::nullopt);
}

TEST(EnvOverrides, NumbersWithRanges) {
    EXPECT_EQ(env::guest_cycle_scale("4"), 4u);
    // Zero, negative and non-numeric text give no value, so a caller is not handed a scale of 0.
    EXPECT_EQ(env::guest_cycle_scale("0"), std::nullopt);
    EXPECT_EQ(env::guest_cycle_scale("off"), std::nullopt);
    EXPECT_EQ(env::guest_cycle_scale(""), std::nullopt);
    EXPECT_EQ(env::guest_cycle_scale("-3"), std::nullopt);

    // The result is the physical address: 0x80020000 loses its segment bits and becomes
    // 0x00020000. The prefix picks the base, and 131072, octal 0400000 and 0x20000 are the same
    // number.
    EXPECT_EQ(env::overlay_region_floor("0x80020000"), 0x00020000u);
    EXPECT_EQ(env::overlay_region_floor("0xA0123456"), 0x00123456u);
    EXPECT_EQ(env::overlay_region_floor("131072"), 0x20000u);
    EXPECT_EQ(env::overlay_region_floor("0400000"), 0x20000u); // octal
    // The largest address with no bit set at or above bit 16, so it is refused.
    EXPECT_EQ(env::overlay_region_floor("0xFFFF"), std::nullopt);
    EXPECT_EQ(env::overlay_region_floor("0x80000000"), std::nullopt); // bits 16..28 clear
    EXPECT_EQ(env::overlay_region_floor(""), std::nullopt);
    EXPECT_EQ(env::overlay_region_floor("garbage"), std::nullopt);
    EXPECT_EQ(env::overlay_region_floor(nullptr), std::nullopt);

    for (const char *ok : {"0", "90", "120"}) EXPECT_EQ(env::frame_interpolation_fps(ok), std::stoi(ok)) << ok;
    for (const char *bad : {"60", "1", "89", "-5"}) EXPECT_EQ(env::frame_interpolation_fps(bad), std::nullopt) << bad;
    // The word "off" reads as 0, which is an accepted rate, while 60 is refused although it is a
    // number.
    EXPECT_EQ(env::frame_interpolation_fps("off"), 0);

    // The fallback covers a variable that is set but gives no usable count. An unset one gives no
    // value, not the fallback.
    EXPECT_EQ(env::count_or("0", 3), 3);
    EXPECT_EQ(env::count_or("word", 2), 2);
    EXPECT_EQ(env::count_or("5", 3), 5);
    EXPECT_EQ(env::count_or(nullptr, 3), std::nullopt);

    // Both 0.25 and the 8192.5 below are exact in binary, so comparing doubles for equality is
    // sound here.
    EXPECT_EQ(env::scanline_strength("0.25"), 0.25);
    EXPECT_EQ(env::scanline_strength("1"), 1.0);
    EXPECT_EQ(env::scanline_strength("1.5"), std::nullopt);
    EXPECT_EQ(env::scanline_strength("-0.1"), std::nullopt);
    EXPECT_EQ(env::scanline_strength("half"), std::nullopt);
    EXPECT_EQ(env::decimal("8192.5"), 8192.5);
    EXPECT_EQ(env::decimal("nan"), std::nullopt);
    EXPECT_EQ(env::decimal(""), std::nullopt);
}

TEST(EnvOverrides, ValuesWithMessagesSayWhyTheyWereRefused) {
    struct Case {
        const char *value;
        std::optional<double> fov;
    };
    // The range excludes 0 and includes 8. Trailing spaces are accepted but trailing letters are
    // not, so "2x" is refused here although env::number reads it as 2.
    const Case fovs[] = {{"2", 2.0},
                         {"8", 8.0},
                         {"0.5  ", 0.5},
                         {"0", std::nullopt},
                         {"8.01", std::nullopt},
                         {"-1", std::nullopt},
                         {"2x", std::nullopt},
                         {"inf", std::nullopt},
                         {"nan", std::nullopt},
                         {"", std::nullopt},
                         {"off", std::nullopt}};
    for (const Case &c : fovs) {
        // Fresh for each row, because the check below needs a message exactly when the value was
        // refused.
        std::string m;
        EXPECT_EQ(env::fov_scale(c.value, &m), c.fov) << c.value;
        EXPECT_EQ(m.empty(), c.fov.has_value()) << c.value;
        if (!c.fov) {
            EXPECT_EQ(m, std::string("quorvalen: PSX_GTE_FOV_SCALE=\"") + c.value +
                             "\" ignored (must be a number > 0 and <= 8)");
        }
    }
    std::string m;
    // Unset is not a refusal: there is no value and no message either.
    EXPECT_EQ(env::fov_scale(nullptr, &m), std::nullopt);
    EXPECT_TRUE(m.empty());

    // Names are matched without regard to case, so "4K" is 2160 lines, and a bare number is taken
    // as lines. The variable's name is passed in because the message quotes it.
    EXPECT_EQ(env::internal_resolution("PSX_INTERNAL_RESOLUTION", "4K", &m), 2160);
    EXPECT_EQ(env::internal_resolution("PSX_INTERNAL_RESOLUTION", "900", &m), 900);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(env::internal_resolution("PSX_DYNRES_MIN", "huge", &m), std::nullopt);
    EXPECT_EQ(m, "quorvalen: PSX_DYNRES_MIN=huge not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
                 "lines)");

    // The refusal above left text in m, which would fail the emptiness check below.
    m.clear();
    // The factor comes back in thousandths, so "1.5x" is 1500; 4.0 is still inside the range.
    EXPECT_EQ(env::supersample("2", &m), 2000);
    EXPECT_EQ(env::supersample("1.5x", &m), 1500);
    EXPECT_EQ(env::supersample("4.0", &m), 4000);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(env::supersample("4.5", &m), std::nullopt);
    EXPECT_EQ(m, "quorvalen: PSX_SUPERSAMPLE=4.5 not understood (1.0..4.0)");

    m.clear();
    EXPECT_EQ(env::aa_mode("fxaa_hq", &m), 2);
    // Case matters here, unlike in internal_resolution.
    EXPECT_EQ(env::aa_mode("FXAA", &m), std::nullopt);
    EXPECT_EQ(m, "quorvalen: PSX_AA_MODE=FXAA not understood (off, fxaa, fxaa_hq)");

    m.clear();
    EXPECT_EQ(env::frame_gen_method("reprojection", &m), 1);
    // Empty text gives no value and stays silent, while an unknown word gives no value and a
    // message.
    EXPECT_EQ(env::frame_gen_method("", &m), std::nullopt);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(env::frame_gen_method("warp", &m), std::nullopt);
    EXPECT_EQ(m, "quorvalen: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)");
}
