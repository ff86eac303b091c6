// Drawing-area mapping of the native-wide mode at 16:9 on a 320-pixel
// display (53 extra pixels a side), the outside tests built on it, and the
// screen-mode squeeze of tagged quads. The projected drawing itself needs
// the OpenGL backend: tests/gl/ws_projected_gl.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "widescreen/ws_project.h"
#include "widescreen/ws_tags.h"
#include "ws_fixture.h"

namespace {

// The packet and its tag are both registered under this guest address, so the two have to agree
// for the quad tests to find the tag.
constexpr uint32_t kPacket = 0x00011000u;

// Packs a GP0 vertex with y in the upper half and x in the lower. The masks keep a negative x from
// spilling sign bits into y: vtx(0, 10) is 0x000A0000.
uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu); }

// The display shown from VRAM (0, 0), 240 lines, and the drawing area at
// (left, 0) .. (left + 319, 239).
void displayed(int mode, int left = 0) {
    wstest::install();
    wstest::wide(mode);
    gpu_write_gp1(0x07040010u);
    gpu_write_gp1(0x03000000u);
    // The corners are inclusive and y sits in bits 10 and up, so left + 319 and 239 describe an
    // area of 320 by 240.
    gpu_write_gp0(0xE3000000u | static_cast<uint32_t>(left));
    gpu_write_gp0(0xE4000000u | (239u << 10) | static_cast<uint32_t>(left + 319));
}

std::pair<int, int> bounds() {
    int l = 0, r = 0;
    draw_area_host_x_bounds(&l, &r);
    return {l, r};
}

TEST(WsProject, TheHostBoundsWidenOnlyADrawingAreaOnATarget) {
    struct Case {
        const char *what;
        int mode, left, shift; // shift: a manual view anchor (0: none)
        std::pair<int, int> want;
    };
    // At 16:9 the area 0..319 grows by 53 on both sides, to -53..372. A view anchor pushes only
    // one edge further: 20 gives -53 - 20 = -73 on the left, -20 gives 372 + 20 = 392 on the
    // right.
    const Case cases[] = {
        {"the displayed buffer", 2, 0, 0, {-53, 372}},
        {"view shifted right by 20", 2, 0, 20, {-73, 372}},
        {"view shifted left by 20", 2, 0, -20, {-53, 392}},
        {"a buffer nobody displays", 2, 512, 0, {512, 831}},
        {"screen mode", 1, 0, 0, {0, 319}},
    };
    for (const Case &c : cases) {
        displayed(c.mode, c.left);
        if (c.shift) gpu_ws_set_manual_view_anchor(1, c.shift);
        EXPECT_EQ(bounds(), c.want) << c.what;
        // Whether the area counts as a target is read off the expected left edge: -53 lies left of
        // 0, so 1, while an unwidened 512 equals its own left, so 0.
        EXPECT_EQ(ws_draw_area_on_target(), c.want.first < c.left ? 1 : 0) << c.what;
    }
    // A buffer the GPU saw as a frame buffer (GP1 05h) is a target too.
    displayed(2, 512);
    // Shows the buffer at 512 and then goes back to 0, so at the check it is no longer displayed
    // and only the memory of it can widen the area, to 459..884.
    gpu_write_gp1(0x05000000u | 512u);
    gpu_write_gp1(0x05000000u);
    EXPECT_EQ(bounds(), (std::pair<int, int>{512 - 53, 512 + 372})) << "known frame buffer at 512";
}

TEST(WsProject, ARectangleIsOutsideWhenItMissesTheWidenedArea) {
    struct Case {
        const char *what;
        int x, y, w, h;
        int outside;
    };
    // The area covers columns -53..372 and rows 0..239, both ends included. From x = -60 a width
    // of 7 ends on column -54 and misses, and a width of 8 ends on -53 and touches.
    const Case cases[] = {
        {"width 0", 100, 100, 0, 10, 1},
        {"height 0", 100, 100, 10, 0, 1},
        {"in the left reveal", -50, 10, 10, 10, 0},
        {"ending left of the reveal", -60, 10, 7, 10, 1},
        {"touching the reveal's first column", -60, 10, 8, 10, 0},
        {"on the last column", 372, 10, 4, 10, 0},
        {"past the last column", 373, 10, 4, 10, 1},
        {"below the area", 10, 240, 4, 4, 1},
    };
    displayed(2);
    for (const Case &c : cases) EXPECT_EQ(draw_area_out_rect(c.x, c.y, c.w, c.h), c.outside) << c.what;
    // The y values lie inside the area, so x alone decides: the rightmost vertex is at -55 here
    // and at -53 in the second triangle.
    const int xs[3] = {-60, -55, -58}, ys[3] = {0, 10, 5};
    EXPECT_EQ(draw_area_out_bbox(xs, ys), 1) << "a triangle wholly left of the reveal";
    const int xs2[3] = {-60, -53, -58};
    EXPECT_EQ(draw_area_out_bbox(xs2, ys), 0) << "one vertex on the reveal's first column";
}

TEST(WsProject, TaggedQuadsAreSqueezedInScreenMode) {
    struct Case {
        const char *what;
        bool stretched;
        std::vector<int> in, want;
    };
    // Results round to the nearest pixel: 321 maps to 320.75 and stays 321. In the stretch, 100
    // lands on 155, so 50 gives 77.5, stored as 78, and 99 gives 153.45, stored as 153.
    const Case cases[] = {
        // About the anchor 320 by 3:4: 280 -> 290, 200 -> 230, 320 stays.
        {"about the tag's anchor", false, {280, 320, 200, 321}, {290, 320, 230, 321}},
        // Range [0, 100) with pivots 0 and 320: h = 0, m = 320 - 165 = 155.
        {"over a stretch range", true, {0, 50, 100, 99}, {0, 78, 155, 153}},
    };
    for (const Case &c : cases) {
        displayed(1);
        wstest::place_packet(kPacket, {0x2C808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0, vtx(10, 10), 0});
        if (c.stretched)
            gpu_ws_tag_stretched_prim(kPacket, 0, 100, 0, 320);
        else
            gpu_ws_tag_screen_prim(kPacket, 320);
        int xs[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        // Rewrites the array in place. The x values come from the array and not from the packet's
        // own vertices, which are the same in both cases.
        ws_screen_transform_quad(xs);
        EXPECT_EQ(std::vector<int>(xs, xs + 4), c.want) << c.what;
    }
    // Untagged: unchanged.
    displayed(1);
    // The same address was tagged by the last case, so this also needs the setup above to have
    // dropped that tag. A tag still in force at anchor 320 would turn 280 into 290.
    wstest::place_packet(kPacket, {0x2C808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0, vtx(10, 10), 0});
    int xs[4] = {280, 320, 200, 321};
    ws_screen_transform_quad(xs);
    EXPECT_EQ(xs[0], 280);
}

TEST(WsProject, WithoutTheOpenGlBackendNothingIsDrawnProjected) {
    displayed(2);
    psx_mod_set_native_wide_projection_correction(1);
    wstest::place_packet(kPacket, {0x2C808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0, vtx(10, 10), 0});
    EXPECT_EQ(native_wide_projective_draw(), 0);
    // The correction is a process-wide setting, so it is switched off again for the tests that
    // follow.
    psx_mod_set_native_wide_projection_correction(0);
}

} // namespace
