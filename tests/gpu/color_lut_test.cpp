// The display colour table against the television models' published greys
// and colour example.
#include <array>

#include "gpu/color_lut.h"
#include "support/test_support.h"

namespace {

// Looks up one 15-bit colour in the table and returns its red, green and blue as ints, so a case
// can compare all three at once and a failed check prints numbers rather than characters.
std::array<int, 3> entry(const unsigned char *t, uint16_t c) {
    unsigned char r, g, b;
    color_lut_map555(t, c, &r, &g, &b);
    return {r, g, b};
}

TEST(ColorLut, PassthroughExpandsFiveBitChannels) {
    unsigned char *t = color_lut_create(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), 1);
    EXPECT_EQ(entry(t, 0x7FFF), (std::array<int, 3>{255, 255, 255}));
    // 0x0421 holds 1 in each five-bit channel and must give 8, while 31 must give 255. A plain
    // shift left by three would pass here but leave white at 248.
    EXPECT_EQ(entry(t, 0x0421), (std::array<int, 3>{8, 8, 8}));
    color_lut_destroy(t);
    // Kind 0 in a config must act like no config at all.
    ColorLutConfig raw{0, -1.0, 0};
    t = color_lut_create(&raw);
    EXPECT_EQ(color_lut_is_passthrough(t), 1);
    color_lut_destroy(t);
    // A null table does not count as passthrough.
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColorLut, GreysStayNeutralForEveryKindAndTarget) {
    struct Case {
        int kind;
        std::array<int, 3> black, mid, white;
    };
    // One row serves both targets, since a change of target may shift colours but not greys.
    // 0x4210, the mid grey, is 16 in each channel.
    const Case cases[] = {
        {1, {13, 13, 13}, {121, 121, 121}, {246, 246, 246}},
        {2, {29, 29, 29}, {118, 118, 118}, {244, 244, 244}},
        {3, {7, 7, 7}, {124, 124, 124}, {249, 249, 249}},
    };
    for (const Case &c : cases) {
        for (int target : {0, 1}) {
            ColorLutConfig cfg{c.kind, -1.0, target};
            unsigned char *t = color_lut_create(&cfg);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(color_lut_is_passthrough(t), 0);
            EXPECT_EQ(entry(t, 0x0000), c.black) << "kind " << c.kind << " target " << target;
            EXPECT_EQ(entry(t, 0x4210), c.mid) << "kind " << c.kind << " target " << target;
            EXPECT_EQ(entry(t, 0x7FFF), c.white) << "kind " << c.kind << " target " << target;
            EXPECT_EQ(entry(t, 0x8000), entry(t, 0x0000)) << "bit 15 is ignored";
            color_lut_destroy(t);
        }
    }
}

TEST(ColorLut, SaturatedRedThroughCrtPicksUpThePrimaries) {
    ColorLutConfig cfg{1, -1.0, 0};
    unsigned char *t = color_lut_create(&cfg);
    // Red sits in the low five bits. Green rises above this kind's black level of 13 while blue
    // stays on it.
    EXPECT_EQ(entry(t, 0x001F), (std::array<int, 3>{239, 39, 13}));
    color_lut_destroy(t);
}

TEST(ColorLut, ScreenKindNamesAreExact) {
    // Starts at a value no lookup here returns, so the 3 must have been written by the match; the
    // failed lookup after it must leave that 3 alone.
    int kind = 9;
    EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
}

} // namespace
