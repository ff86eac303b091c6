// Split-screen local viewports: the layout of the local half at the target
// aspect, the split ages and the state gate that keep it live, the divider
// bar between the halves and the draw target.
#include <gtest/gtest.h>

#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_present.h"
#include "ws_fixture.h"

namespace {

using wstest::install;

// A two-player split at 16:9 on a 320 x 240 display, both halves drawn
// this frame.
void split(int slot, int num = 16, int den = 9) {
    wstest::display_320();
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x03000000u); // display on
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(num, den, 0, 0, 2);
    gpu_ws_set_netplay_local_viewport(1, slot);
    // Age 0 for both halves makes the split live at once. Tests that need an old half overwrite an
    // age after this call, so split has to come before such a write.
    split_recent_left_age = split_recent_right_age = 0;
}

// The half grows from 160 to s = 427 pixels, so d = 427 - 160 = 267. Halved and rounded down this
// gives the offset 133, and wide = 160 + 2 * 133 = 426, one less than s.
TEST(WsLocalViewport, TheLocalHalfIsLaidOutAtTheTargetAspect) {
    struct Case {
        int slot, num, den;
        int live, x, half, wide, offset;
    };
    // 320 at 16:9: s = 427, d = 267, offset 133, wide 426.
    const Case cases[] = {
        {1, 16, 9, 1, 160, 160, 426, 133},
        {0, 16, 9, 1, 0, 160, 426, 133},
        {1, 4, 3, 0, 0, 0, 0, 0}, // not wider than 4:3: no layout
    };
    for (const Case &c : cases) {
        install();
        split(c.slot, c.num, c.den);
        // No case expects -1, so an output the layout leaves unwritten fails the comparison.
        int x = -1, half = -1, wide = -1, offset = -1;
        EXPECT_EQ(ws_local_viewport_layout(&x, &half, &wide, &offset), c.live) << c.slot << " " << c.num;
        if (!c.live) continue;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(half, c.half);
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), c.wide);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), c.x);
        // The half is the display width the rest of the engine sees.
        EXPECT_EQ(ws_disp_w(), c.half);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset);
        // The margin is added once more on each side of the widened half: 426 + 2 * 133 = 692.
        EXPECT_EQ(ws_nw_present_width(), c.wide + 2 * c.offset);
    }
}

TEST(WsLocalViewport, BothHalvesMustHaveBeenDrawnWithin8Frames) {
    struct Case {
        int left, right, live;
    };
    // An age of 8 still counts and 9 does not, and one old half is enough to end the split.
    const Case cases[] = {{9, 0, 0}, {0, 9, 0}, {8, 8, 1}, {255, 255, 0}};
    for (const Case &c : cases) {
        install();
        split(1);
        split_recent_left_age = static_cast<uint8_t>(c.left);
        split_recent_right_age = static_cast<uint8_t>(c.right);
        EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), c.live) << c.left << "/" << c.right;
        EXPECT_EQ(gpu_last_frame_vertical_split_screen(), c.live);
        EXPECT_EQ(ws_disp_w(), c.live ? 160 : 320) << "without a live split the full display counts";
        int active = -1, l = -1, r = -1;
        gpu_vertical_split_debug(&active, &l, &r);
        // The debug call reports the raw ages even when the split is off.
        EXPECT_EQ(active, c.live);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
    }
}

TEST(WsLocalViewport, AStateGateThatNeverMatchesTurnsOnlyTheSplitOff) {
    constexpr uint32_t kState = 0x000C0100u;
    const uint32_t values[2] = {4, 6};
    install();
    split(1);
    gpu_ws_set_local_viewport_state_gate(kState, values, 2);
    psx_write_word_raw(kState, 6);
    // The gate is read when the width is asked for: changing the word in RAM is enough, with no
    // new configuration. 6 matches the second listed value, 5 matches neither.
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    psx_write_word_raw(kState, 5);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    EXPECT_EQ(ws_native_wide_active(), 1) << "the rest of widescreen stays";
    // The margin is that of the full display again: (427 - 320) / 2, rounded down to 53, instead
    // of the half's 133.
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    // RAM still holds 5, so the width can only come back because the gate is gone.
    gpu_ws_set_local_viewport_state_gate(kState, values, 0);
    EXPECT_EQ(ws_config.local_viewport_state_addr, 0u) << "no values: no gate";
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
}

TEST(WsLocalViewport, ABlackBarAcrossTheCentreIsTheDivider) {
    struct Case {
        const char *what;
        int x0, x1, y0, y1;
        uint16_t colour;
        int semi, divider;
    };
    const Case cases[] = {
        {"from 159 to 161", 159, 161, 0, 240, 0, 0, 1},
        {"from 157", 157, 161, 0, 240, 0, 0, 0},
        {"short of the picture", 159, 161, 0, 239, 0, 0, 0},
        {"below the top", 159, 161, 1, 240, 0, 0, 0},
        {"coloured", 159, 161, 0, 240, 0x7FFF, 0, 0},
        {"semi-transparent", 159, 161, 0, 240, 0, 1, 0},
    };
    for (const Case &c : cases) {
        install();
        split(1);
        // The call takes corner pairs, x0, y0, x1, y1, while the table lists both x values first.
        EXPECT_EQ(ws_local_viewport_divider(c.x0, c.y0, c.x1, c.y1, c.colour, c.semi), c.divider) << c.what;
    }
    install();
    split(1);
    split_recent_left_age = 9;
    EXPECT_EQ(ws_local_viewport_divider(159, 0, 161, 240, 0, 0), 0) << "no live split";
}

TEST(WsLocalViewport, TheDrawingAreaOnTheLocalHalfIsTheWideTarget) {
    struct Case {
        uint32_t left, right;
        int target;
    };
    // The local half of slot 1 covers columns 160 to 319. An area that reaches it by one column (0
    // to 160) counts, while areas ending at 159 or starting at 320 miss it.
    const Case cases[] = {{160, 319, 1}, {0, 159, 0}, {0, 160, 1}, {320, 639, 0}};
    for (const Case &c : cases) {
        install();
        split(1);
        // GP0 commands E3h and E4h set the top left and bottom right corners of the drawing area,
        // with y from bit 10 up. The right column is inclusive.
        gpu_write_gp0(0xE3000000u | c.left);
        gpu_write_gp0(0xE4000000u | (239u << 10) | c.right);
        int x = -1;
        EXPECT_EQ(ws_local_viewport_draw_target(&x), c.target) << c.left << ".." << c.right;
        // The output is checked just for a hit. It is the left edge of the local half, not of the
        // drawing area: 160 even for the area starting at 0.
        if (c.target) {
            EXPECT_EQ(x, 160);
        }
    }
}

} // namespace
