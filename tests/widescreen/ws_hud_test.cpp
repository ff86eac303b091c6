// HUD and UI adaptation: the native-wide shift by thirds and by anchors,
// the fixed-size sprite squeeze of screen mode, the automatic UI transform
// around its group anchor, and what is never transformed.
#include <gtest/gtest.h>

#include <vector>

#include "core/mod_memory.h"
#include "ws_fixture.h"

namespace {

using wstest::install;
using wstest::place_packet;

constexpr uint32_t kLink = 0x00020000u;

TEST(WsHud, NativeWideHudCornersMoveItemsByTheThirdTheirCentreIsIn) {
    struct Case {
        int centre, shift;
    };
    // 40-pixel items on a 320 display at 16:9 (margin 53).
    for (const Case &c : {Case{20, -53}, Case{106, -53}, Case{107, 0}, Case{160, 0}, Case{213, 0}, Case{214, 53},
                          Case{300, 53}}) {
        install();
        wstest::wide(2);
        EXPECT_EQ(ws_nw_hud_shift(c.centre - 20, 40), 0) << "corners off, no tags";
        gpu_ws_set_nw_hud_corners(1);
        EXPECT_EQ(ws_nw_hud_shift(c.centre - 20, 40), c.shift) << "centre " << c.centre;
        int xs[3] = {c.centre - 20, c.centre + 20, c.centre};
        ws_nw_hud_shift_vertices(xs, 3);
        EXPECT_EQ(xs[0], c.centre - 20 + c.shift);
        EXPECT_EQ(xs[1], c.centre + 20 + c.shift);
        // A frame shown at 4:3 leaves the HUD where it is.
        gpu_ws_set_full_2d(0);
        EXPECT_EQ(ws_nw_hud_shift(c.centre - 20, 40), 0);
    }
}

TEST(WsHud, ExplicitAnchorsAndRoleTagsDecideBeforeTheThirds) {
    struct Case {
        const char *what;
        int anchor, role; // role: 2 = none
        int shift;
    };
    const Case cases[] = {
        {"left anchor", -1, 2, -53}, {"centre anchor", 0, 2, 0}, {"right anchor", 1, 2, 53},
        {"left role", 5, -1, -53},   {"right role", 5, 1, 53},   {"role beats the anchor", 1, -1, -53},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(2);
        place_packet(kLink, {0x60FFFFFFu, 0x00100010u, 0x00080008u});
        if (c.anchor != 5) gpu_ws_tag_hud_prim(kLink, c.anchor);
        if (c.role != 2) gpu_ws_tag_hud_primitive(kLink, c.role);
        // An item in the middle third: only the tags move it.
        EXPECT_EQ(ws_nw_hud_shift(150, 20), c.shift) << c.what;
    }
    // The manual view's shift is taken off a role-tagged item.
    install();
    wstest::wide(2);
    place_packet(kLink, {0x60FFFFFFu, 0x00100010u, 0x00080008u});
    gpu_ws_tag_hud_primitive(kLink, 1);
    gpu_ws_set_manual_view_anchor(1, 10);
    EXPECT_EQ(ws_nw_hud_shift(150, 20), 43);
}

TEST(WsHud, AScreenModeSpriteIsSqueezedTowardsItsAnchor) {
    struct Case {
        const char *what;
        int x, size;
        bool tagged;
        int16_t anchor;
        int want_x, want_w;
    };
    // 16:9 in screen mode: r = 3/4, halves away from zero.
    const Case cases[] = {
        {"right third, anchored at 320", 280, 32, false, 0, 290, 24},
        {"left third, anchored at 0", 10, 16, false, 0, 8, 12},
        {"middle third, anchored at 160", 150, 16, false, 0, 152, 12},
        {"tag anchor", 100, 16, true, 200, 125, 12},
        {"tag anchor, odd distance rounds away", 203, 2, true, 200, 202, 2},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(1);
        gpu_ws_configure(16, 9, 0, 1, 1); // HUD sprites on
        place_packet(kLink, {0x74FFFFFFu, 0, 0});
        if (c.tagged) wstest::sprite_tag(kLink, c.anchor);
        int x = c.x, y = 50, h = c.size;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, c.size, &h), c.want_w) << c.what;
        EXPECT_EQ(x, c.want_x) << c.what;
    }
    // Without the HUD-sprite setting and without a tag nothing happens.
    install();
    wstest::wide(1);
    int x = 280, y = 0, h = 32;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 32, &h), 0);
    EXPECT_EQ(x, 280);
}

// A UI item of the prepass list for the current packet, grouped around (gx, gy).
void ui_item(int gx, int gy) {
    uint32_t words = 0;
    uint64_t hash = 0;
    ASSERT_TRUE(ws_current_packet_hash(&words, &hash));
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    WsUiPrepassEntry e{};
    e.src = psx_gpu_packet_key(source);
    e.anchor_x = gx;
    e.anchor_y = gy;
    e.words = words;
    e.hash = hash;
    ws_ui_list()->items[0] = e;
    ws_ui_list()->count = 1;
}

TEST(WsHud, TheAutomaticUiScalesItemsAroundTheirGroupAnchor) {
    struct Case {
        const char *what;
        int x, y, w, h;
        bool proportional;
        int want; // 1 transformed
        std::vector<int> out;
    };
    const Case cases[] = {
        {"group at 300", 260, 10, 40, 20, false, 1, {270, 10, 30, 20}},
        {"full screen never", 0, 0, 320, 240, false, 0, {0, 0, 320, 240}},
        {"too big to be UI", 0, 0, 200, 100, false, 0, {0, 0, 200, 100}},
        // s = sqrt(4/3 * 3/4 ... ) at 16:9: f = 1, so proportional falls back.
        {"proportional at 16:9", 260, 10, 40, 20, true, 1, {270, 10, 30, 20}},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(1);
        gpu_ws_set_auto_ui_squash(1);
        gpu_ws_set_auto_ui_proportional(c.proportional);
        place_packet(kLink, {0x60FFFFFFu, 0, 0});
        ui_item(300, 0);
        int x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), c.want) << c.what;
        EXPECT_EQ((std::vector<int>{x, y, w, h}), c.out) << c.what;
    }
}

TEST(WsHud, ProportionalUiScalesBothAxesAtWiderAspects) {
    install();
    wstest::wide(1, 32, 9); // r = 12/32 = 3/8, f = 1/2, s = 0.7071
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_auto_ui_proportional(1);
    place_packet(kLink, {0x60FFFFFFu, 0, 0});
    ui_item(300, 200);
    int x = 260, y = 180, w = 40, h = 20;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    // x: 300 + lround(-40 * 3/8 * 0.7071) = 289; right: 300 + lround(0) = 300.
    // y: 200 + lround(-20 * 0.7071) = 186; bottom: 200 + lround(0) = 200.
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{289, 186, 11, 14}));
}

TEST(WsHud, AChangedPacketEmptiesTheUiListAtOnce) {
    install();
    wstest::wide(1);
    gpu_ws_set_auto_ui_squash(1);
    place_packet(kLink, {0x60FFFFFFu, 0, 0});
    ui_item(300, 0);
    ws_ui_list()->rank = 4;
    const int32_t gen = ws_ui_list()->gen;
    ASSERT_NE(ws_auto_ui_item(), nullptr);
    EXPECT_EQ(ws_auto_ui_counters()->candidates, 1);
    place_packet(kLink, {0x60FFFF00u, 0, 0});
    EXPECT_EQ(ws_auto_ui_item(), nullptr);
    EXPECT_EQ(ws_ui_list()->count, 0);
    EXPECT_EQ(ws_ui_list()->gen, gen + 1);
    EXPECT_EQ(ws_ui_list()->rank, -1);
    EXPECT_EQ(ws_auto_ui_counters()->candidates, 0);
}

TEST(WsHud, QuadsAreAxisAlignedWhenTheirVerticesTakeFourDistinctCorners) {
    struct Case {
        std::vector<int> xs, ys;
        int aligned;
    };
    const Case cases[] = {
        {{0, 10, 0, 10}, {0, 0, 5, 5}, 1},
        {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},
        {{0, 10, 0, 10}, {0, 0, 0, 5}, 0}, // a corner twice
        {{0, 10, 1, 10}, {0, 0, 5, 5}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs.data(), c.ys.data()), c.aligned);
}

TEST(WsHud, SharedUiCopiesSitAQuarterOfTheDisplayApart) {
    install();
    wstest::wide(1);
    EXPECT_EQ(ws_shared_ui_delta(), 0);
    ws_stage_marks.shared_ui_copy = 0;
    EXPECT_EQ(ws_shared_ui_delta(), -80);
    ws_stage_marks.shared_ui_copy = 1;
    EXPECT_EQ(ws_shared_ui_delta(), 80);
    ws_stage_marks.shared_ui_copy = -1;
}

TEST(WsHud, AProjectedHudPointMovesBackByTheSqueezeAroundTheCentre) {
    install();
    wstest::wide(1);
    // c = 160, r = 3/4: x - round(3x/4) - 160 + 120.
    EXPECT_EQ(ws_projected_hud_shift(320), 40);
    EXPECT_EQ(ws_projected_hud_shift(0), -40);
    EXPECT_EQ(ws_projected_hud_shift(160), 0);
}

} // namespace
