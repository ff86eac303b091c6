// The default controller map: every pad bit of the digital pad driven by
// exactly one button entry, the left stick doubling as the D-pad.
#include <gtest/gtest.h>

#include <cstring>

#include "host/controller_map.h"

namespace {

TEST(ControllerMap, EachPadBitHasOneButtonAndTheLeftStickFollowsTheDpad) {
    uint32_t seen = 0;
    for (int i = 0; i < 16; i++) {
        const auto &e = controller_map[i];
        EXPECT_EQ(__builtin_popcount(e.pad_bit), 1) << e.name;
        EXPECT_EQ(seen & e.pad_bit, 0u) << e.name << " drives a bit another button drives";
        seen |= e.pad_bit;
        EXPECT_EQ(e.direction_bit, 0) << e.name;
        EXPECT_TRUE(e.host_sources.empty());
    }
    EXPECT_EQ(seen, 0xFFFFu) << "all sixteen bits";
    const char *dirs[] = {"up", "down", "left", "right"};
    for (int k = 0; k < 4; k++) {
        const auto &stick = controller_map[16 + k];
        EXPECT_EQ(std::string(stick.name), std::string("ls_") + dirs[k]);
        EXPECT_EQ(stick.pad_bit, 0);
        EXPECT_EQ(stick.direction_bit, controller_map[k].pad_bit) << stick.name;
        const auto &right = controller_map[20 + k];
        EXPECT_EQ(std::string(right.name), std::string("rs_") + dirs[k]);
        EXPECT_EQ(right.pad_bit | right.direction_bit, 0);
    }
    // The pad's wire order: select, L3, R3, start, up, right, down, left, L2, R2, L1, R1, triangle, circle, cross, square.
    const char *by_bit[16] = {"select", "l3", "r3", "start", "up", "right", "down", "left",
                              "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square"};
    for (int i = 0; i < 16; i++)
        for (int b = 0; b < 16; b++)
            if (controller_map[i].pad_bit == 1u << b) {
                EXPECT_STREQ(controller_map[i].name, by_bit[b]);
            }
}

} // namespace
