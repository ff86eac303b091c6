// 2D background layers in native-wide mode at 16:9 on a 320-pixel display
// (53 extra pixels each side): the column hooks' arithmetic, when they
// answer the game's own value, the camera-driven view and the refill of
// three layers' rings from a tile map in guest RAM.
#include <gtest/gtest.h>

#include <functional>

#include "core/memory.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kLayers = 0x80090000u, kRing = 0x800A0000u, kMapSize = 0x800B0000u, kStride = 0x800B0004u;
constexpr uint32_t kMap = 0x80110000u, kTiles = 0x80120000u;
constexpr uint32_t kCamera = 0x800B0010u, kMin = 0x800B0012u, kMax = 0x800B0014u, kActive = 0x800B0016u;

void configure_bg2d(uint32_t layer_count = 3) {
    const uint32_t p[GPU_WS_BG2D_PARAMS] = {0, 0, 0, 0, 0, 0, 0, kLayers, kRing, kMapSize, kStride, 64, layer_count,
                                            84, 0, 1000};
    gpu_ws_set_bg2d(p);
}

void native_wide() {
    wstest::install();
    wstest::wide(2);
    configure_bg2d();
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_zett_set_freshfix(0);
}

TEST(WsBg2d, ColumnHooksWidenByTheRevealedColumns) {
    native_wide();
    struct Case {
        const char *what;
        uint32_t got, want;
    };
    const Case cases[] = {
        {"cols(21): 21 + 4 + 4", psx_ws_bg2d_cols(21), 29},
        {"zett cols(21)", psx_ws_zett_bg_cols(21), 29},
        {"startcol(5, 63): (5 - 4) & 63", psx_ws_bg2d_startcol(5, 63), 1},
        {"startcol(2, 63) wraps", psx_ws_bg2d_startcol(2, 63), 62},
        {"zett startcol(5)", psx_ws_zett_bg_startcol(5), 1},
        {"startx(100): 100 - 64", psx_ws_bg2d_startx(100), 36},
        {"stream_left(100)", psx_ws_bg2d_stream_left(100), 36},
        {"stream_right(1000): 1000 + 53 + 15 - 4", psx_ws_bg2d_stream_right(1000), 1064},
        {"zett stream_right(1000)", psx_ws_zett_bg_stream_right(1000), 1064},
        {"undercap: the drawing budget replaces the game's", psx_ws_bg2d_undercap(600, 500), 1},
        {"zett undercap(999)", psx_ws_zett_bg_undercap(999), 1},
        {"zett undercap(1000)", psx_ws_zett_bg_undercap(1000), 0},
        {"bufbase is unchanged", psx_ws_zett_bg_bufbase(0x800A0000u), 0x800A0000u},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(gpu_ws_bg2d_native_cols(), 21);
}

TEST(WsBg2d, AViewWithNothingOnTheLeftKeepsTheLeftColumns) {
    native_wide();
    gpu_ws_set_manual_view_anchor(1, -53); // all 106 extra pixels on the right
    EXPECT_EQ(psx_ws_bg2d_startcol(5, 63), 5u);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100u);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21u + 7u);
    EXPECT_EQ(psx_ws_bg2d_stream_right(1000), 1000u + 112u);
}

TEST(WsBg2d, HooksAnswerTheGamesValueWhileWideningIsInactive) {
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"host arena on", [] { gpu_ws_bg2d_set_host_arena(0x00180000u, 0x1000); }},
        {"display over 384", [] { wstest::display_width(400); }},
        {"native 4:3 frame", [] { gpu_ws_set_native_scene_predicate([] { return 1; }); }},
        {"screen mode", [] { gpu_ws_configure(16, 9, 0, 0, 1); }},
    };
    for (const auto &[what, setup] : cases) {
        native_wide();
        setup();
        EXPECT_EQ(psx_ws_bg2d_cols(21), 21u) << what;
        EXPECT_EQ(psx_ws_bg2d_startcol(5, 63), 5u) << what;
        EXPECT_EQ(psx_ws_bg2d_startx(100), 100u) << what;
        EXPECT_EQ(psx_ws_bg2d_stream_right(1000), 1000u) << what;
        EXPECT_EQ(psx_ws_bg2d_undercap(600, 500), 0u) << what;
        WsView v{};
        EXPECT_EQ(gpu_ws_bg2d_get_view(0, &v), what == std::string("host arena on") ? 320 : 0) << what;
    }
    gpu_ws_set_native_scene_predicate(nullptr);
}

TEST(WsBg2d, AnArenaOnlyTakesAlignedBasesOfAtLeast32Bytes) {
    struct Case {
        uint32_t base, size, want_size;
    };
    const Case cases[] = {{0x80180000u, 0x1000, 0x1000}, {0x80180010u, 0x1000, 0}, {0x80180000u, 31, 0}};
    for (const Case &c : cases) {
        gpu_ws_bg2d_set_host_arena(c.base, c.size);
        EXPECT_EQ(ws_bg2d_host.size, c.want_size) << std::hex << c.base << " " << c.size;
        if (c.want_size) {
            EXPECT_EQ(ws_bg2d_host.base, c.base & 0x1FFFFFFFu);
        }
    }
}

TEST(WsBg2d, TheCameraDecidesWhichSideShowsTheExtraColumns) {
    struct Case {
        const char *what;
        int16_t camera, min, max;
        uint8_t active;
        WsView want;
    };
    const Case cases[] = {
        {"at the world's left bound", 100, 100, 2000, 1, {{0, 106, -53, 0, 0}}},
        {"in the middle", 1000, 100, 2000, 1, {{53, 53, 0, 0, 0}}},
        {"10 from the right bound", 1990, 100, 2000, 1, {{96, 10, 43, 0, 0}}},
        {"a world narrower than the reveal", 150, 100, 180, 1, {{50, 30, 10, 13, 13}}},
        {"outside the bounds", 50, 100, 2000, 1, {{53, 53, 0, 0, 0}}},
        {"the camera is not active", 100, 100, 2000, 0, {{53, 53, 0, 0, 0}}},
    };
    uint64_t frame = 200;
    for (const Case &c : cases) {
        native_wide();
        wstest::set_frame(frame++);
        gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
        psx_write_half_raw(kCamera, static_cast<uint16_t>(c.camera));
        psx_write_half_raw(kMin, static_cast<uint16_t>(c.min));
        psx_write_half_raw(kMax, static_cast<uint16_t>(c.max));
        psx_write_byte_raw(kActive, c.active);
        psx_ws_bg2d_cols(21); // the first hook of the frame samples the camera
        WsView v{};
        ASSERT_EQ(gpu_ws_bg2d_get_view(0, &v), 320) << c.what;
        for (int k = 0; k < 5; k++) EXPECT_EQ(v.v[k], c.want.v[k]) << c.what << " field " << k;
    }
}

// ---- the refill ------------------------------------------------------------------

uint16_t tile_entry(uint32_t tile, uint32_t row, uint32_t col) {
    return static_cast<uint16_t>(0x8000u | tile << 8 | row << 4 | col);
}

// Three layers on an 8-block wide, 4-block tall map; every map byte names
// a tile, every tile entry says which tile, row and column it is.
void place_map() {
    psx_write_word_raw(0x1F800004u, kMap);
    psx_write_word_raw(0x1F800008u, kTiles);
    psx_write_byte_raw(kMapSize, 8);
    psx_write_half_raw(kStride, 32);
    for (uint32_t layer = 0; layer < 3; layer++)
        for (uint32_t row = 0; row < 4; row++)
            for (uint32_t col = 0; col < 8; col++)
                psx_write_byte_raw(kMap + layer * 32 + row * 8 + col, static_cast<uint8_t>(1 + layer * 32 + row * 8 + col));
    for (uint32_t tile = 0; tile < 100; tile++)
        for (uint32_t row = 0; row < 16; row++)
            for (uint32_t col = 0; col < 16; col++)
                psx_write_half_raw(kTiles + tile * 512 + row * 32 + col * 2, tile_entry(tile, row, col));
    struct L {
        int16_t x, y;
        uint8_t first, last, flags;
    };
    const L layers[3] = {{100, 40, 0, 7, 0x80}, {300, 0, 0, 7, 0x80}, {0, 20, 0, 7, 0x80}};
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t rec = kLayers + 84 * i;
        psx_write_half_raw(rec + 10, static_cast<uint16_t>(layers[i].x));
        psx_write_half_raw(rec + 14, static_cast<uint16_t>(layers[i].y));
        psx_write_byte_raw(rec + 77, layers[i].first);
        psx_write_byte_raw(rec + 78, layers[i].last);
        psx_write_byte_raw(rec + 82, layers[i].flags);
    }
    // Ring entries the refill must overwrite.
    for (uint32_t a = 0; a < 3 * 64 * 64; a += 2) psx_write_half_raw(kRing + a, 0xEEEE);
}

uint16_t ring(uint32_t layer, uint32_t row, uint32_t col) {
    return static_cast<uint16_t>(psx_read_half_raw(kRing + layer * 64 * 64 + 64 * row * 2 + col * 2));
}

TEST(WsBg2d, ARefillOfThreeLayersCopiesTheMapIntoTheRings) {
    native_wide();
    place_map();
    gpu_ws_zett_set_freshfix(1);
    psx_ws_zett_bg_refill_all();
    // 21 native columns and 4 each side per layer; layer 2 at x 0 has its
    // 4 left columns below 0, which are cleared and not counted.
    EXPECT_EQ(gpu_ws_zett_refill_cols(), 3 * 29 - 4);
    int32_t mismatches = -1;
    const int32_t compared = gpu_ws_zett_validate(&mismatches);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(compared, 29 * 18 + 29 * 17 + 29 * 18) << "layer 1 at y 0 has no row above the screen: 17 rows";

    // Layer 0 at (100, 40): the first row drawn is y 24 (row 1 of block
    // row 0), world x 100 is block 0, ring column 6, tile column 6.
    EXPECT_EQ(ring(0, 1, 6), tile_entry(1, 1, 6));
    // The leftmost extra column, x 100 - 64 = 36: ring column 2.
    EXPECT_EQ(ring(0, 1, 2), tile_entry(1, 1, 2));
    // Layer 1 at x 300 streams x 300 + 16 * 24 = 684 on the right: block 2,
    // ring column (684 mod 1024) / 16 = 42, tile column 10.
    EXPECT_EQ(ring(1, 0, 42), tile_entry(1 + 32 + 2, 0, 10));
    // 16 rows further down the next map row's tile is read.
    EXPECT_EQ(ring(0, 17, 6), tile_entry(1 + 8, 1, 6));
    // Layer 2's columns left of x 0 are cleared.
    EXPECT_EQ(ring(2, 1, 60), 0);

    psx_write_half_raw(kRing + 64 * 1 * 2 + 6 * 2, 0x1234);
    gpu_ws_zett_validate(&mismatches);
    EXPECT_EQ(mismatches, 1) << "a changed ring entry is found";
}

TEST(WsBg2d, ARefillWithoutMapPointersLeavesTheRingsAlone) {
    native_wide();
    place_map();
    psx_write_word_raw(0x1F800004u, 0);
    gpu_ws_zett_set_freshfix(1);
    psx_ws_zett_bg_refill_all();
    EXPECT_EQ(ring(0, 1, 6), 0xEEEE);
    EXPECT_EQ(gpu_ws_zett_refill_cols(), 0);
    gpu_ws_zett_set_freshfix(0);
}

TEST(WsBg2d, ThePhaseNoteEndsTheBackdropPhaseForTheFrame) {
    wstest::install();
    wstest::set_frame(500);
    ws_bg_phase_note(10);
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 0);
    ws_bg_phase_note(48);
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 1);
    EXPECT_EQ(ws_stage_marks.last_3d_stamp, 500);
    wstest::set_frame(501);
    ws_bg_phase_note(64);
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 0) << "a new frame starts the phase again";
}

} // namespace

namespace {

// A layer bracket records the layer's view for the packets inside it; an
// independent layer whose scroll sits at its map's left edge shows all
// its extra columns on the right.
TEST(WsBg2d, AnIndependentLayerAtItsMapsLeftEdgeShowsTheExtraColumnsOnTheRight) {
    struct Case {
        const char *what;
        uint32_t mask;
        int16_t scroll;
        WsView want;
    };
    const Case cases[] = {
        {"independent, at the map's left edge", 0x1, 0, {{0, 106, -53, 0, 0}}},
        {"independent, well inside the map", 0x1, 600, {{53, 53, 0, 0, 0}}},
        {"not independent", 0x0, 0, {{53, 53, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        native_wide();
        gpu_ws_set_manual_view_anchor(1, 0);
        const uint32_t rec = kLayers;
        psx_write_half_raw(rec + 10, static_cast<uint16_t>(c.scroll));
        psx_write_byte_raw(rec + 77, 0);  // blocks 0 ..
        psx_write_byte_raw(rec + 78, 7);  // .. 7: 2048 pixels
        psx_write_byte_raw(rec + 82, 0x80);
        gpu_ws_bg2d_begin_view_layer(0, 0x80140000u, c.mask);
        gpu_ws_bg2d_end_view_layer(0, 0x80140100u);
        wstest::place_packet(0x00140040u, {0x64808080u, 0, 0, 0x00100010u});
        WsView v{};
        ws_view_packet(&v);
        for (int k = 0; k < 5; k++) EXPECT_EQ(v.v[k], c.want.v[k]) << c.what << " field " << k;
        wstest::place_packet(0x00140200u, {0x64808080u, 0, 0, 0x00100010u});
        ws_view_packet(&v);
        EXPECT_EQ(v.v[0], 53) << c.what << ": a packet after the layer has the frame's view";
    }
}

} // namespace
