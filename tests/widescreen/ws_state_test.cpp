// Widescreen state, modes and gates: the configured ratio, the display
// width from the GP1 timings, the native-wide margin, the native 4:3 gate
// with its predicates, latch, hold and movie test, the backend's wide
// target, and the view anchors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu_precise_tri.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_present.h"
#include "ws_fixture.h"

namespace {

using gputest::Call;
using gputest::calls_named;
using wstest::install;
using wstest::set_frame;

// The squeeze ratio is 4 * den over 3 * num in lowest terms, so 21:9 gives 36:63 and then 4:7.
// Modes 0 and 2 leave the ratio at 1:1 but still store the requested aspect, because native wide
// works out its margins from it.
TEST(WsConfigure, TheAspectGivesTheReducedSqueezeRatioInScreenModeOnly) {
    struct Case {
        int num, den, mode;
        int xnum, xden, cfg_num, cfg_den;
        int active;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 1, 4, 3, 0},     // no aspect: 4:3, nothing to squeeze
        {16, 9, 1, 3, 4, 16, 9, 1},   // 36:48
        {21, 9, 1, 4, 7, 21, 9, 1},   // 36:63
        {-5, 9, 1, 3, 1, 4, 9, 1},    // a negative numerator falls back to 4 (36:12)
        {16, 9, 2, 1, 1, 16, 9, 0},   // native wide widens by margins, not by squeezing
        {16, 9, 0, 1, 1, 16, 9, 0},
    };
    for (const Case &c : cases) {
        install();
        // The anchor address and the sprite flag go in with every case, and the checks below want
        // them stored unchanged whatever the mode and aspect.
        gpu_ws_configure(c.num, c.den, 0x800D0000u, 1, c.mode);
        EXPECT_EQ(ws_config.xnum, c.xnum) << c.num << ":" << c.den;
        EXPECT_EQ(ws_config.xden, c.xden) << c.num << ":" << c.den;
        EXPECT_EQ(ws_config.num, c.cfg_num);
        EXPECT_EQ(ws_config.den, c.cfg_den);
        EXPECT_EQ(ws_config.mode, c.mode);
        EXPECT_EQ(ws_config.anchor_addr, 0x800D0000u);
        EXPECT_EQ(ws_config.hud_sprt, 1);
        // Forcing full 2D opens the gate without any gameplay evidence, so ws_active() here
        // depends on the mode and aspect alone. The 0:0 case stays inactive even with the gate
        // open, as its ratio is 1:1.
        gpu_ws_set_full_2d(1); // the gate opens
        EXPECT_EQ(ws_active(), c.active) << c.num << ":" << c.den << " mode " << c.mode;
    }
}

// Expected widths are the GP1 range divided by the dot clock divider, plus 2, rounded down to a
// multiple of 4. With divider 8 and a range of 8 * 198 that is 198 + 2 = 200. With divider 4 and 4
// * 301 it is 303, which rounds down to 300. A range that is empty or runs backwards gives the
// nominal width of the mode, and nothing exceeds 640.
TEST(WsDisplayWidth, FollowsTheGp1DotClockAndRangeCappedAt640) {
    struct Case {
        const char *what;
        uint32_t mode, range; // GP1 08h and 06h words (range 0: the power-on one)
        int width;
    };
    // Packs a GP1 06h word with X1 in bits 0 to 11 and X2 in bits 12 to 23. Both count video
    // clocks, not pixels, so the cases multiply by the divider of their mode.
    auto range = [](uint32_t x1, uint32_t x2) { return 0x06000000u | x2 << 12 | x1; };
    const Case cases[] = {
        {"256, power-on range", 0x08000000u, 0, 256},
        {"320, power-on range", 0x08000001u, 0, 320},
        {"512", 0x08000002u, 0, 512},
        {"640", 0x08000003u, 0, 640},
        {"368-pixel mode", 0x08000040u, 0, 364}, // 2560 / 7 + 2, down to a multiple of 4
        {"368-pixel mode, empty range", 0x08000040u, range(0x800, 0x800), 368},
        {"320, empty range: the default", 0x08000001u, range(0xC00, 0x200), 320},
        {"320, narrow range", 0x08000001u, range(0x200, 0x200 + 8 * 198), 200},
        {"320, the widest range", 0x08000001u, range(0, 0xFFF), 512},
        {"640, the widest range: capped", 0x08000003u, range(0, 0xFFF), 640},
        {"640, range rounds down to 4", 0x08000003u, range(0x200, 0x200 + 4 * 301), 300},
    };
    for (const Case &c : cases) {
        install();
        gpu_write_gp1(c.mode);
        if (c.range) gpu_write_gp1(c.range);
        // The internal width and the public one must agree, or margins and presentation would be
        // computed from different widths.
        EXPECT_EQ(ws_disp_w(), c.width) << c.what;
        EXPECT_EQ(gpu_ws_display_width(), c.width) << c.what;
    }
}

// The margin is half of what the aspect adds to the 4:3 width, to the nearest pixel. 320 at 16:9
// widens by 106.67, so each side gets 53. 256 widens by 85.33, half of that is 42.67, and the
// result is 43. An aspect of 4:3 or narrower gives 0, not a negative margin.
TEST(WsNativeWideOffset, HalfTheExtraWidthOnlyInNativeWideWiderThan43) {
    struct Case {
        int mode, num, den, width, offset;
    };
    const Case cases[] = {
        {2, 16, 9, 320, 53}, {2, 21, 9, 320, 120}, {2, 16, 9, 256, 43},
        {2, 4, 3, 320, 0},   {1, 16, 9, 320, 0},   {2, 3, 4, 320, 0},
    };
    for (const Case &c : cases) {
        install();
        wstest::display_width(c.width);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        // The configured offset ignores the gate, while ws_nw_offset() below is 0 until the gate
        // opens. Both are read before and after to keep the two apart.
        EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.mode << " " << c.num << ":" << c.den << " " << c.width;
        // The gate decides whether the frame shows the margin.
        EXPECT_EQ(ws_nw_offset(), 0) << "no gameplay evidence: shown at 4:3";
        gpu_ws_set_full_2d(1);
        EXPECT_EQ(ws_nw_offset(), c.offset);
        // The extra width is twice the rounded offset, so both sides stay equal: 86 pixels at
        // width 256, where the unrounded figure would be 85.33.
        EXPECT_EQ(ws_nw_extra(), 2 * c.offset);
        // Native wide counts as active in mode 2 even where the margin is 0, as at 4:3 and 3:4.
        // Code that needs a real margin has to look at the offset.
        EXPECT_EQ(ws_native_wide_active(), c.mode == 2 ? 1 : 0);
    }
}

int always() { return 1; }
int never() { return 0; }
// What retained() answers. A test changes it between queries without registering the predicate
// again, and since it is a global it has to be set before each query that depends on it.
int retained_value = 0;
int retained() { return retained_value; }

// A result of 1 from gpu_ws_present_native_43() means the frame is shown at 4:3. The native
// predicate is switched from 1 to 0 while everything else stays put, so each change in the result
// comes from it alone.
TEST(WsGate, TheNativePredicateWinsOverEverything) {
    install();
    wstest::wide(2);
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    // This predicate speaks for a wide scene and stays registered to the end, so the 4:3 result
    // two lines down shows the native predicate overruling it.
    psx_mod_set_world_scene_predicate(always);
    gpu_ws_set_native_scene_predicate(always);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_native_wide_active(), 0);
    gpu_ws_set_native_scene_predicate(never);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // With widescreen off the gate is never asked.
    gpu_ws_configure(16, 9, 0, 0, 0);
    gpu_ws_set_native_scene_predicate(always);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST(WsGate, ATwentyFourBitDisplayIsShownAt43InEveryModeEvenWhenForced) {
    for (int mode : {1, 2}) {
        for (bool forced : {false, true}) {
            install();
            // The variable has to be in the environment before psx_env_reset_all(), and the
            // widescreen setup follows that call, so the forced cases run with it in effect from
            // the start.
            if (forced) setenv("PSX_WS_FORCE_2D", "1", 1);
            psx_env_reset_all();
            wstest::display_320();
            gpu_ws_configure(16, 9, 0, 0, mode);
            // The cases without the variable open the gate through the call instead. Both kinds
            // therefore start out wide, and the later 4:3 result can only come from the colour
            // depth.
            if (!forced) gpu_ws_set_full_2d(1);
            EXPECT_EQ(gpu_ws_present_native_43(), 0) << mode << " " << forced;
            set_frame(101); // the movie test is cached per frame
            gpu_write_gp1(0x08000011u); // 24-bit colour
            EXPECT_EQ(gpu_ws_present_native_43(), 1) << mode << " " << forced;
            // The environment belongs to the whole process, so a variable left set would force
            // later cases and tests. The checks above are EXPECTs, which carry on after a failure,
            // so this line is reached even then.
            unsetenv("PSX_WS_FORCE_2D");
        }
    }
}

// Once a state gate is set, ws_game_mode() follows the word in RAM: 5 and 9 are gameplay and 3 is
// not. A sprite tag or full 2D cannot turn 3 into gameplay, and 9 needs no tag. Of the five cases
// only the last, with word 9 and full 2D, is shown wide.
TEST(WsGate, TheGameplayStateGateBeatsTagsAndForcing) {
    constexpr uint32_t kState = 0x000C0000u;
    const uint32_t values[2] = {5, 9};
    struct Case {
        uint32_t word;
        bool tagged, full_2d;
        int game_mode;
    };
    const Case cases[] = {
        {3, true, false, 0}, {3, false, true, 0}, {9, false, false, 1}, {5, true, false, 1}, {9, false, true, 1},
    };
    for (const Case &c : cases) {
        install();
        wstest::display_320();
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(c.full_2d);
        gpu_ws_set_gameplay_state_gate(kState, values, 2);
        psx_write_word_raw(kState, c.word);
        if (c.tagged) wstest::sprite_tag(0x00011000u);
        EXPECT_EQ(ws_game_mode(), c.game_mode) << c.word << " " << c.tagged;
        // Gameplay without scene evidence or forcing is still shown at 4:3.
        EXPECT_EQ(gpu_ws_present_native_43(), c.game_mode && c.full_2d ? 0 : 1) << c.word << " " << c.tagged;
    }
}

// The counter stands at 100 after install(), so the sprite tag made there still counts at 102 and
// has expired at 103. Each kind of evidence has its own age limit.
TEST(WsGate, GameplayEvidenceAgesOut) {
    install();
    wstest::display_320();
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_game_mode(), 0);
    wstest::sprite_tag(0x00011000u);
    set_frame(102);
    EXPECT_EQ(ws_game_mode(), 1) << "a sprite tag two frames ago";
    set_frame(103);
    EXPECT_EQ(ws_game_mode(), 0);
    // With the GTE game mode, 3 projected vertices count for 45 frames.
    gpu_ws_set_gte_game_mode(1);
    // The vertex count adds up over calls in a frame: 2 here is too few, and 1 more reaches the
    // threshold of 3. The last call is at frame 103, so the evidence holds up to 148 and is gone
    // at 149.
    psx_ws_note_gte_project(2);
    EXPECT_EQ(ws_game_mode(), 0) << "two vertices are no scene";
    psx_ws_note_gte_project(1);
    set_frame(103 + 45);
    EXPECT_EQ(ws_game_mode(), 1);
    set_frame(103 + 46);
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST(WsGate, TheSceneLatchHoldsOnWorldEvidenceAndIsDroppedWhenTheCounterGoesBack) {
    install();
    wstest::display_320();
    gpu_ws_configure(16, 9, 0, 0, 2);
    // Moves to frame f and tags a sprite there, so each step has fresh gameplay evidence. Without
    // it the gate would close for lack of gameplay, and the checks would say nothing about the
    // latch.
    auto gameplay = [](uint64_t f) {
        set_frame(f);
        wstest::sprite_tag(0x00011000u);
    };
    // Frames with only 3D-world evidence are not wide until overhangs latched.
    gameplay(100);
    ws_scene.last_world3d_stamp = 100;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gameplay(101);
    // The stamps are written directly, in place of drawing real overhangs. This one has to equal
    // the current frame to count as present evidence.
    ws_scene.sust_ovh_stamp = 101;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "sustained overhangs latch the scene";
    gameplay(110);
    ws_scene.last_world3d_stamp = 110;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "world evidence keeps the latch";
    gameplay(111);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "within 6 frames of the last confirmation";
    // A state load took the counter back: the latch goes before new evidence counts.
    gameplay(50);
    // World evidence is supplied at frame 50 on purpose: as at frame 110, it would keep a
    // surviving latch wide. The 4:3 result therefore shows that the latch was dropped first.
    ws_scene.last_world3d_stamp = 50;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gameplay(120);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "nothing latched any more";
}

// The predicate's answer selects how the last decision is used: 1 keeps it, 2 keeps it only while
// the display start is unchanged, and 0 decides afresh. The test removes and restores the forcing
// so that a held decision and a fresh one would differ.
TEST(WsGate, TheRetainedPredicateHoldsItsDecisionPerDisplayStart) {
    install();
    wstest::display_320();
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_retained_scene_predicate(retained);
    gpu_ws_set_full_2d(1);
    retained_value = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "the first decision is held";
    // A fresh decision would now be 4:3, so a wide result from here on must come from the hold.
    gpu_ws_set_full_2d(0); // no gameplay now
    set_frame(101);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "held while the predicate says 1";
    retained_value = 2;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "2 on the same display start keeps the hold";
    gpu_write_gp1(0x05000000u | (240u << 10)); // another display start
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "2 elsewhere decides afresh";
    retained_value = 0;
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// Each case sets up display and drawing area first, then lets gpu_ws_configure() pass the result
// to the backend. 426 is 320 plus two margins of 53. When the wide path does not apply, the view
// is zeroed before the target is disabled. When only the drawing area is elsewhere, the geometry
// is still sent and just the target is disabled.
TEST(WsTarget, SyncTellsTheBackendTheWideGeometryAndTarget) {
    struct Case {
        const char *what;
        int mode, num;
        bool gate_open;
        uint32_t draw_left; // drawing area's left edge
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"native wide on the displayed buffer", 2, 16, true, 0,
         {{"wide_configure", {426, 53}}, {"wide_target", {0}}}},
        {"drawing away from the display", 2, 16, true, 640, {{"wide_configure", {426, 53}}, {"wide_disable", {}}}},
        {"gate closed", 2, 16, false, 0, {{"wide_view", {0, 0, 0, 0}}, {"wide_disable", {}}}},
        {"screen mode", 1, 16, true, 0, {{"wide_view", {0, 0, 0, 0}}, {"wide_disable", {}}}},
    };
    for (const Case &c : cases) {
        install();
        wstest::display_320();
        // The vertical range runs from 16 to 256, giving 240 lines, the same height as the drawing
        // area set below.
        gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
        gpu_write_gp1(0x03000000u); // display on
        gpu_ws_set_full_2d(c.gate_open);
        gpu_write_gp0(0xE3000000u | c.draw_left);
        // The bottom right corner is inclusive, so left + 319 and 239 make an area of 320 x 240.
        // With left at 640 it ends at 959, clear of the displayed buffer.
        gpu_write_gp0(0xE4000000u | (239u << 10) | (c.draw_left + 319u));
        // The setup above may have made backend calls of its own. Clearing them here leaves just
        // those caused by the configure call.
        gputest::calls().clear();
        gpu_ws_configure(c.num, 9, 0, 0, c.mode);
        std::vector<Call> got;
        // Keeps the calls whose name starts with wide_ in the order they were made. Since whole
        // vectors are compared, a swapped, missing or extra call fails the case.
        for (const Call &k : gputest::calls())
            if (k.op.rfind("wide_", 0) == 0) got.push_back(k);
        EXPECT_EQ(got, c.calls) << c.what;
    }
}

// The first two values of the view are the left and right margins, which add up to 106, and the
// third is the anchor. The anchor shifts width from one side to the other: -20 gives 53 - 20 = 33
// and 53 + 20 = 73. A request for 100 is clamped to 53 and leaves 106 and 0.
TEST(WsView, AManualAnchorIsClampedToTheMarginAndLastsTwoFrames) {
    install();
    wstest::wide(2);
    gputest::calls().clear();
    gpu_ws_set_manual_view_anchor(1, 100);
    EXPECT_EQ(calls_named("wide_view"), (std::vector<Call>{{"wide_view", {1, 53, 0, 0}}}));
    WsView v;
    ws_view_current(&v);
    EXPECT_EQ(std::vector<int>(v.v, v.v + 5), (std::vector<int>{106, 0, 53, 0, 0}));
    gpu_ws_set_manual_view_anchor(1, -20);
    ws_view_current(&v);
    EXPECT_EQ(std::vector<int>(v.v, v.v + 5), (std::vector<int>{33, 73, -20, 0, 0}));
    set_frame(101);
    ws_view_current(&v);
    EXPECT_EQ(v.v[2], -20) << "written the frame before";
    set_frame(102);
    ws_view_current(&v);
    EXPECT_EQ(std::vector<int>(v.v, v.v + 5), (std::vector<int>{53, 53, 0, 0, 0})) << "stale: the centred view";
    gputest::calls().clear();
    // Switching off tells the backend even though the anchor had already gone stale, because the
    // backend still holds the view it was last sent. The second call changes nothing and must stay
    // silent.
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(calls_named("wide_view"), (std::vector<Call>{{"wide_view", {0, 0, 0, 0}}}));
    gputest::calls().clear();
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_TRUE(calls_named("wide_view").empty()) << "already off";
}

// The list, counter and rank are filled with leftovers first, so the zeros and -1 below prove a
// reset. The generation has to go up by one, so that results of the earlier prepass can be told
// from new ones.
TEST(WsSwitches, TheSquashSwitchRestartsTheUiPrepass) {
    install();
    ws_ui_list()->count = 7;
    ws_auto_ui_counters()->candidates = 3;
    ws_ui_list()->rank = 12;
    const int32_t gen = ws_ui_list()->gen;
    // Any non-zero switch value is stored as 1.
    gpu_ws_set_auto_ui_squash(5);
    EXPECT_EQ(ws_config.auto_ui_squash, 1);
    EXPECT_EQ(ws_ui_list()->count, 0);
    EXPECT_EQ(ws_auto_ui_counters()->candidates, 0);
    EXPECT_EQ(ws_ui_list()->rank, -1);
    EXPECT_EQ(ws_ui_list()->gen, gen + 1);
    WsDebugInfo d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.ui_ot_rank, -1);
    EXPECT_EQ(d.ui_configured, 1);

    const uint32_t many[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    gpu_ws_set_gameplay_state_gate(0x000C0000u, many, 20);
    EXPECT_EQ(ws_config.gameplay_state_count, 16) << "the first 16 values are kept";
    // The bounds come from two address segments, 80h and A0h, and both are stored as physical
    // addresses. Packet addresses can then be compared whichever mirror the caller used.
    gpu_ws_set_nw_left_hud_packet_range(0x80100000u, 0xA0100400u);
    EXPECT_EQ(ws_config.nw_left_hud_lo, 0x00100000u);
    EXPECT_EQ(ws_config.nw_left_hud_hi, 0x00100400u);
}

TEST(WsProjectionCorrection, TheSwitchResetsItsCounterAndDrivesProjectionTracking) {
    install();
    // A leftover count that the switch must clear. n starts at 1 below for the same reason: a
    // getter that wrote nothing would be noticed.
    s_native_wide_projection_vertices = 9;
    psx_mod_set_native_wide_projection_correction(1);
    uint64_t n = 1;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    EXPECT_EQ(pgxp_enabled(), 1);
    ws_clear_native_wide_projection_correction();
    // The counter pointer is optional, and null asks for the switch alone.
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0);
    EXPECT_EQ(pgxp_projection_tracking(), 0);
}

} // namespace
