// Backdrop adaptation in native-wide mode at 16:9 on a 320-pixel display
// (53 revealed pixels a side): which packets are backdrop, the full-screen
// quad stretch, the radial mask, the repeat into the revealed columns and
// the coverage judgement that feeds the native 4:3 gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "gpu/gpu_state.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_tags.h"
#include "ws_fixture.h"

namespace {

using gputest::calls_named;

constexpr uint32_t kPacket = 0x00011000u;

// Packs a vertex as the GPU reads it, y in the upper half and x in the lower. The masks keep a
// negative x from spilling into y. Example: vtx(150, 110) is 0x006E0096.
uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu); }

// Native wide at 16:9 with the 320 x 240 display shown from VRAM (0, 0)
// and the drawing area on it.
void native_wide() {
    wstest::install();
    wstest::wide(2);
    gpu_write_gp1(0x07040010u); // 240 lines
    gpu_write_gp1(0x03000000u); // display on
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    // The set-up commands must not show up among the recorded calls that a test looks at.
    gputest::calls().clear();
}

TEST(WsBackdrop, AFullScreenQuadIsStretchedOverTheWideWidth) {
    struct Case {
        const char *what;
        int x0, x1, y0, y1;
        std::vector<int> want; // xs after, for (x0, x1, x0, x1)
    };
    const Case cases[] = {
        {"64 rows tall", 0, 320, 0, 64, {-53, 373, -53, 373}},
        {"60 rows tall", 0, 320, 0, 60, {0, 320, 0, 320}},
        {"edges 24 in", 24, 296, 0, 240, {-21, 341, -21, 341}},
        {"30 .. 290 does not reach the edges", 30, 290, 0, 240, {30, 290, 30, 290}},
    };
    // The stretch is about x 160 by 426 / 320. The edge at 24 lies 136 from the centre, 136 * 426
    // / 320 = 181, so it moves to 160 - 181 = -21, and 296 moves to 341. A quad that is too low or
    // too far from the edges keeps its coordinates.
    for (const Case &c : cases) {
        native_wide();
        gpu_ws_set_nw_backdrop(1);
        int xs[4] = {c.x0, c.x1, c.x0, c.x1}, ys[4] = {c.y0, c.y0, c.y1, c.y1};
        ws_nw_backdrop_stretch_quad(xs, ys);
        EXPECT_EQ(std::vector<int>(xs, xs + 4), c.want) << c.what;
    }
    // Without the switch, or when a vertex sits in the middle of an edge.
    native_wide();
    int xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], 0) << "switch off";
    gpu_ws_set_nw_backdrop(1);
    // Only the third vertex is moved, so the left side is no longer upright. Such a shape must
    // stay as it is even with the switch on.
    int ms[4] = {0, 320, 160, 320}, ns[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(ms, ns);
    EXPECT_EQ(ms[0], 0) << "a vertex at x 160 makes no near-rectangle";
}

TEST(WsBackdrop, MembershipFollowsTagsRolesEdgesAndThePhase) {
    struct Case {
        const char *what;
        // The set-up runs after the packet is placed, so tags refer to a packet that is already
        // there. Lambdas without captures convert to this plain function pointer.
        void (*setup)();
        int want;
    };
    const Case cases[] = {
        {"nothing says backdrop", [] {}, 0},
        {"a background tag", [] { gpu_ws_tag_background_prim(kPacket); }, 1},
        {"the backdrop phase", [] { gpu_ws_set_nw_phase_backdrop(1); }, 1},
        {"the phase is over", [] {
             gpu_ws_set_nw_phase_backdrop(1);
             ws_stage_marks.bg_phase_over = 1;
         },
         0},
        {"a world role wins over the phase", [] {
             gpu_ws_set_nw_phase_backdrop(1);
             gpu_ws_tag_world_primitive(kPacket, 1);
         },
         0},
        {"textured edges: a textured polygon", [] { gpu_ws_set_nw_textured_edges(1, 100); }, 2},
        {"classifier mode 7 takes everything", [] { ws_backdrop_classifier()->mode = 7; }, 1},
        {"classifier mode 9 answers 0", [] {
             ws_backdrop_classifier()->mode = 9;
             gpu_ws_set_nw_phase_backdrop(1);
         },
         0},
        {"classifier mode 2 on the CLUT", [] {
             ws_backdrop_classifier()->mode = 2;
             // This equals the upper half of the packet's first uv word, 0x7FC00000, which is
             // where a textured polygon carries its CLUT.
             ws_backdrop_classifier()->clut = 0x7FC0;
         },
         1},
    };
    for (const Case &c : cases) {
        native_wide();
        // The classifier mode is global and overrides tags and phase, as the mode 9 row shows. A
        // mode left over from the row before would decide the next one, so it is cleared here and
        // again after the loop.
        ws_backdrop_classifier()->mode = 0;
        // A textured triangle: colour, then vertex and uv/CLUT per vertex.
        wstest::place_packet(kPacket, {0x24808080u, vtx(0, 0), 0x7FC00000u, vtx(50, 0), 0x00200000u, vtx(0, 50), 0});
        c.setup();
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.want) << c.what;
    }
    ws_backdrop_classifier()->mode = 0;
}

TEST(WsBackdrop, TheClassifierCountsItsMatchesPerFrame) {
    native_wide();
    ws_backdrop_classifier()->mode = 6;
    wstest::place_packet(kPacket, {0x64808080u, vtx(0, 0), 0x7FC00000u, 0x00100010u});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    wstest::place_packet(kPacket + 0x40, {0x60808080u, vtx(0, 0), 0x00100010u});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "untextured";
    // The match count is read only after the frame snapshot. It is 1 because the untextured
    // rectangle did not match, while the source range below spans both packets, matched or not.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(ws_backdrop_classifier()->matches, 1);
    uint32_t lo = 0, hi = 0;
    ws_backdrop_source_range(&lo, &hi);
    EXPECT_EQ(lo, kPacket + 4);
    EXPECT_EQ(hi, kPacket + 0x44);
    ws_backdrop_classifier()->mode = 0;
}

TEST(WsBackdrop, ATaggedRadialMaskIsScaledAboutTheScreenCentre) {
    native_wide();
    const std::vector<uint32_t> quad = {0x28000000u, vtx(150, 110), vtx(170, 110), vtx(150, 130), vtx(170, 130)};
    wstest::place_packet(kPacket, quad);
    int xs[4] = {150, 170, 150, 170}, ys[4] = {110, 110, 130, 130};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 0) << "untagged";
    // With a factor of 2.5 about the centre (160, 120), x 150 is 10 to the left and lands at 160 -
    // 25 = 135, and y 110 lands at 120 - 25 = 95.
    gpu_ws_tag_radial_screen_mask_quad(kPacket, 2.5f);
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(std::vector<int>(xs, xs + 4), (std::vector<int>{135, 185, 135, 185}));
    EXPECT_EQ(std::vector<int>(ys, ys + 4), (std::vector<int>{95, 95, 145, 145}));
    wstest::set_frame(103);
    // Fresh arrays are needed because the successful call above has already scaled the first pair
    // in place.
    int xs2[4] = {150, 170, 150, 170}, ys2[4] = {110, 110, 130, 130};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs2, ys2), 0) << "the tag is 3 frames old";
}

TEST(WsBackdrop, ARepeatTaggedRectangleIsTiledIntoTheRevealedColumns) {
    struct Case {
        const char *what;
        int count;       // repeat tag (0: none)
        int x, w, call_w; // the rectangle as drawn
        std::vector<std::vector<int>> pieces; // x, w, u of each extra draw
    };
    // In the second row the copy at 10 - 100 = -90 ends at -50, so 3 columns from -53 on are
    // visible, starting at u 90 - 53 = 37. The copy at 110 lies inside the picture and is not
    // drawn; the one at 310 shows from 320 to 350, starting at u 10.
    const Case cases[] = {
        // Period 64 from x 0: copies at -64 (its right 53 columns reach
        // the left reveal) and 320, 384 (cut at 373).
        {"period 64", 64, 0, 64, 64, {{-53, 53, 11}, {320, 53, 0}}},
        {"period 100, 40 wide", 100, 10, 40, 40, {{-53, 3, 37}, {320, 30, 10}}},
        {"no tag", 0, 0, 64, 64, {}},
        {"width 257", 64, 0, 64, 257, {}},
    };
    for (const Case &c : cases) {
        native_wide();
        wstest::place_packet(kPacket, {0x64808080u, vtx(c.x, 0), 0x7FC00000u, 0x00100000u | static_cast<uint32_t>(c.w)});
        if (c.count) gpu_ws_tag_repeat_rect(kPacket, c.count);
        gputest::calls().clear();
        ws_repeat_textured_rect_reveal(c.x, 0, c.call_w, 16, 0, 0, 0, 0);
        std::vector<std::vector<int>> got;
        for (const auto &call : calls_named("tex_rect")) got.push_back({call.args[0], call.args[2], call.args[4]});
        EXPECT_EQ(got, c.pieces) << c.what;
    }
}

// ---- coverage judgement ----------------------------------------------------------

// A grid as the GPU stage leaves it for a frame: 53-pixel reveals, 8-pixel
// columns (7 left, 40 canonical, 7 right), 30 row bands; the canonical
// columns covered to pct of their cells, the reveals per flag.
void grid(int32_t frame, int pct, bool reveals) {
    WsBackdropGrid &g = ws_scene.bdx;
    std::memset(&g, 0, sizeof g);
    g.frame = frame;
    g.active = 1;
    g.width = 320;
    g.height = 240;
    g.offset = 53;
    g.origin_x = -53;
    g.columns = 54;
    g.cell_h = 8;
    g.rows = 30;
    g.hits = 1;
    const uint32_t all = (1u << 30) - 1u;
    // Integer arithmetic over 1200 canonical cells: 90 % is 1080 cells and 89 % is 1068, which
    // puts the two rows on either side of the limit for a full backdrop.
    const int cells = 40 * 30 * pct / 100;
    for (int c = 0; c < 54; c++) {
        const bool canon = c >= 7 && c < 47;
        if (!canon) {
            g.mask[c] = reveals ? all : 0u;
            continue;
        }
        const int k = c - 7;
        // The cells are handed out column by column from the left, 30 to a column. For 1068 cells,
        // 35 columns are full, the next gets the remaining 18 as its low bits, and the rest stay
        // empty.
        const int here = std::min(30, std::max(0, cells - 30 * k));
        g.mask[c] = here >= 30 ? all : (1u << here) - 1u;
    }
}

std::vector<int32_t> published() {
    // The debug call fills 13 values. The tests rely on 0 for live evidence, 1 for the frame
    // judged last, 3 for a full picture, 4 for short reveals, 8 for left coverage and 11 for the
    // number of judgements.
    std::vector<int32_t> d(13);
    ws_backdrop_debug(d.data());
    return d;
}

TEST(WsBackdrop, ABackdropCoveringThe43PictureButNotTheRevealsIsConfirmedWithin6Frames) {
    struct Case {
        const char *what;
        int pct;
        bool reveals;
        int second_after; // frames between the two judgements
        bool full, live;
    };
    const Case cases[] = {
        {"89 % is not full", 89, false, 1, false, false},
        {"90 % is full, confirmed by the next frame", 90, false, 1, true, true},
        {"confirmed 6 frames later", 100, false, 6, true, true},
        {"7 frames later is no confirmation", 100, false, 7, true, false},
        {"a backdrop that fills the reveals too", 100, true, 1, true, false},
    };
    for (const Case &c : cases) {
        wstest::install();
        wstest::set_frame(200);
        grid(200, c.pct, c.reveals);
        ws_bdx_evaluate();
        // One judgement alone confirms nothing: live evidence needs a second one of the same kind
        // at most 6 frames later. The frame counter and the grid's own frame number are moved
        // together so that the grid counts as current.
        const int32_t second = 200 + c.second_after;
        wstest::set_frame(static_cast<uint64_t>(second));
        grid(second, c.pct, c.reveals);
        ws_bdx_evaluate();
        const std::vector<int32_t> d = published();
        EXPECT_EQ(d[3], c.full ? 1 : 0) << c.what;
        EXPECT_EQ(ws_backdrop_evidence_live(), c.live ? 1 : 0) << c.what;
        EXPECT_EQ(d[0], c.live ? 1 : 0) << c.what;
        EXPECT_EQ(d[1], second) << c.what;
        EXPECT_EQ(d[11], 2) << c.what;
        if (c.full && !c.reveals) {
            EXPECT_EQ(d[4], 1) << c.what << ": short";
            EXPECT_EQ(d[8], 0) << c.what << ": left coverage";
            EXPECT_EQ(d[10], second) << c.what;
        }
    }
}

TEST(WsBackdrop, AConfirmedBackdropGoesStaleAfter6FramesAndVetoesTheWideGate) {
    wstest::install();
    wstest::wide(2);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(0);
    wstest::set_frame(300);
    grid(300, 100, false);
    ws_bdx_evaluate();
    wstest::set_frame(301);
    grid(301, 100, false);
    ws_bdx_evaluate();
    ASSERT_EQ(ws_backdrop_evidence_live(), 1);
    // Both marks speak for a wide gameplay picture, so the 4:3 answer below can be put down to the
    // backdrop evidence.
    ws_set_last_tag_frame(301); // gameplay by the tag evidence
    ws_scene.sust_ovh_stamp = 301; // and off-screen geometry, but no world scale
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "a live 2D backdrop without a 3D world keeps 4:3";
    // Frame 308 is 7 after the last judgement at 301, the first frame outside the window of 6.
    wstest::set_frame(308);
    EXPECT_EQ(ws_backdrop_evidence_live(), 0);
}

} // namespace
