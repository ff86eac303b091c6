// Widescreen stage of GP0 command execution: background phase, view
// hand-off and margin clears, census, off-screen history, backdrop
// coverage grid and the split-screen shared interface.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "prep_fixture.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_census.h"

namespace {

using gputest::calls_named;
using preptest::install;

uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0x7FFu) << 16 | (static_cast<uint32_t>(x) & 0x7FFu); }

// Runs the stage on a polygon whose vertices sit at x (y 0), spaced as the
// opcode's words are.
void stage_polygon(int opcode, std::vector<int> xs) {
    const int stride = 1 + ((opcode >> 4) & 1) + ((opcode >> 2) & 1);
    uint32_t *b = g_gpu.gp0_cmd_buf;
    b[0] = static_cast<uint32_t>(opcode) << 24;
    for (size_t k = 0; k < xs.size(); k++) b[1 + k * stride] = vtx(xs[k], static_cast<int>(k));
    gpu_ws_stage_prepare(opcode);
}

void stage_rect(int opcode, int x, int y, int w = 0, int h = 0) {
    uint32_t *b = g_gpu.gp0_cmd_buf;
    b[0] = static_cast<uint32_t>(opcode) << 24;
    b[1] = vtx(x, y);
    b[2] = 0;
    b[3] = static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w);
    gpu_ws_stage_prepare(opcode);
}

void set_frame(uint64_t f) { s_frame_count = f; }

TEST(GpuWsStage, FirstShadedPolygonOfAFrameEndsTheBackgroundPhase) {
    install();
    set_frame(5);
    stage_polygon(0x20, {0, 1, 2});
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 0);
    stage_polygon(0x30, {0, 1, 2});
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 1);
    EXPECT_EQ(ws_stage_marks.last_3d_stamp, 5);
    set_frame(6);
    gpu_ws_stage_prepare(0xE1);
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 0);
    EXPECT_EQ(ws_stage_marks.last_3d_stamp, 5);
}

TEST(GpuWsStage, OffscreenTestUsesEveryVertexAndA24PixelSlack) {
    struct Case {
        int opcode;
        std::vector<int> xs;
        bool off;
    };
    const Case cases[] = {
        {0x20, {-24, 0, 344}, false}, {0x20, {-25, 0, 10}, true}, {0x20, {0, 10, 345}, true},
        {0x28, {0, 10, 20, 345}, true},       // fourth vertex of a quad
        {0x3C, {0, 10, 20, -30}, true},       // shaded textured quad: 3 words per vertex
        {0x34, {0, 400, 20}, true},           // shaded textured triangle
        {0x24, {0, 10, 345}, true},           // textured triangle: 2 words per vertex
        {0x2C, {0, 10, 20, -25}, true},       // textured quad's fourth vertex
        {0x38, {0, 0, 0, 345}, true},         // shaded quad's fourth vertex
        {0x3C, {-24, 344, -24, 344}, false},  // every vertex on the slack's edge
        {0x60, {-100}, false},                // rectangles are not polygons
    };
    for (const Case &c : cases) {
        install();
        wstest::display_320();
        set_frame(10);
        if (c.opcode >= 0x60)
            stage_rect(c.opcode, c.xs[0], 0, 8, 8);
        else
            stage_polygon(c.opcode, c.xs);
        EXPECT_EQ(ws_scene.ovh_frame, c.off ? 10 : -1000) << std::hex << c.opcode << " " << c.xs[0];
    }
}

TEST(GpuWsStage, OffscreenTestFollowsTheDisplayWidthAsTheDisplayModeAndRangeChange) {
    // x = 300 is off a 256-wide display (past 280) and on a wider one; each
    // step changes one thing the width depends on.
    constexpr uint32_t kRange256 = 0x06000000u | ((0x200u + 8u * 254u) << 12) | 0x200u;
    constexpr uint32_t kRange320 = 0x06000000u | ((0x200u + 8u * 318u) << 12) | 0x200u;
    struct Step {
        const char *name;
        std::vector<uint32_t> gp1;
        bool off;
    };
    const std::vector<Step> steps = {
        {"320 dot clock, default range", {0x08000001u}, false},
        {"256 dot clock", {0x08000000u}, true},
        {"368 dot clock", {0x08000040u}, false},
        {"256 again", {0x08000000u}, true},
        {"a 256 range in the 320 clock", {0x08000001u, kRange256}, true},
        {"a 320 range in the 320 clock", {kRange320}, false},
    };
    for (bool live : {false, true}) {
        install();
        set_frame(10);
        for (const Step &st : steps) {
            for (uint32_t w : st.gp1) gpu_write_gp1(w);
            ws_scene.ovh_frame = -1000;
            uint32_t *b = g_gpu.gp0_cmd_buf;
            b[0] = 0x20u << 24;
            b[1] = vtx(0, 0);
            b[2] = vtx(10, 1);
            b[3] = vtx(300, 2);
            if (live)
                gpu_ws_stage_prepare(0x20);
            else
                gpu_ws_stage_frame_bookkeeping(0x20);
            EXPECT_EQ(ws_scene.ovh_frame, st.off ? 10 : -1000) << st.name << (live ? ", live stage" : "");
        }
    }
}

TEST(GpuWsStage, OffscreenFramesAreStampedFromTheFourthPolygon) {
    install();
    wstest::display_320();
    gpu_ws_configure(16, 9, 0, 0, 1);
    auto offscreen = [] { stage_polygon(0x20, {-100, 0, 10}); };
    set_frame(10);
    for (int i = 0; i < 3; i++) offscreen();
    stage_polygon(0x20, {0, 10, 20}); // on screen: not counted
    wstest::place_packet(0x00011000u, {0x20000000u, 0, 0, 0});
    wstest::sprite_tag(0x00011000u);
    offscreen(); // tagged: not counted
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    EXPECT_EQ(ws_scene.ovh_count, 3);
    EXPECT_EQ(ws_scene.last_ovh_stamp, -1000);
    offscreen();
    EXPECT_EQ(ws_scene.ovh_count, 4);
    EXPECT_EQ(ws_scene.last_ovh_stamp, 10);
    EXPECT_EQ(ws_scene.sust_ovh_stamp, -1000);

    set_frame(11);
    offscreen();
    EXPECT_EQ(ws_scene.ovh_prev, 4);
    EXPECT_EQ(ws_scene.ovh_count, 1);
    for (int i = 0; i < 3; i++) offscreen();
    EXPECT_EQ(ws_scene.last_ovh_stamp, 11);
    EXPECT_EQ(ws_scene.sust_ovh_stamp, 11);

    set_frame(13);
    for (int i = 0; i < 4; i++) offscreen();
    EXPECT_EQ(ws_scene.ovh_prev, 0); // frame 12 had none
    EXPECT_EQ(ws_scene.last_ovh_stamp, 13);
    EXPECT_EQ(ws_scene.sust_ovh_stamp, 11);
}

// A shaded triangle sent through the GP0 port, its vertices at x (y 0..2).
void port_shaded_triangle(int x0, int x1, int x2) {
    gpu_write_gp0(0x30000000u);
    gpu_write_gp0(vtx(x0, 0));
    gpu_write_gp0(0);
    gpu_write_gp0(vtx(x1, 1));
    gpu_write_gp0(0);
    gpu_write_gp0(vtx(x2, 2));
}

// While widescreen is off the port skips the stage, but not its frame
// bookkeeping: the background phase, the last shaded-polygon frame and the
// off-screen history keep moving.
TEST(GpuWsStage, PortKeepsFrameBookkeepingWhileWidescreenIsOff) {
    install();
    wstest::display_320();
    ASSERT_EQ(gpu_ws_stage_live(), 0);
    set_frame(7);
    port_shaded_triangle(0, 10, 20);
    EXPECT_EQ(g_gpu_ws_live, 0);
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 1);
    EXPECT_EQ(ws_stage_marks.last_3d_stamp, 7);
    EXPECT_EQ(ws_scene.ovh_frame, -1000); // on screen: no history
    for (int i = 0; i < 4; i++) port_shaded_triangle(-100, 0, 10);
    EXPECT_EQ(ws_scene.ovh_frame, 7);
    EXPECT_EQ(ws_scene.ovh_count, 4);
    EXPECT_EQ(ws_scene.last_ovh_stamp, 7);
    set_frame(8);
    gpu_write_gp0(0xE1000000u);
    EXPECT_EQ(ws_stage_marks.bg_phase_over, 0);
    EXPECT_EQ(ws_stage_marks.last_3d_stamp, 7);
}

// Widescreen switched on at run time after 4:3 frames finds the evidence
// those frames left: the debug record shows it at once.
TEST(GpuWsStage, WidescreenSwitchedOnAfter43FramesHasTheEvidence) {
    install();
    wstest::display_320();
    for (uint64_t f = 20; f <= 21; f++) {
        set_frame(f);
        for (int i = 0; i < 4; i++) port_shaded_triangle(-100, 0, 10);
    }
    WsDebugInfo off{};
    gpu_ws_get_debug(&off);
    EXPECT_EQ(off.last_3d_frame, 21);
    EXPECT_EQ(off.last_ovh_frame, 21);
    EXPECT_EQ(off.ovh_prims, 4);

    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_NE(gpu_ws_stage_live(), 0);
    WsDebugInfo on{};
    gpu_ws_get_debug(&on);
    EXPECT_EQ(on.last_3d_frame, 21);
    EXPECT_EQ(on.last_ovh_frame, 21);
    set_frame(22);
    port_shaded_triangle(-100, 0, 10);
    EXPECT_EQ(g_gpu_ws_live, 1);
    EXPECT_EQ(ws_scene.ovh_prev, 4);
    EXPECT_EQ(ws_stage_marks.last_3d_stamp, 22);
}

// The grid as it starts for a 320-pixel display with 64-pixel margins
// (28:15), or 5000-pixel ones (43:1).
void native_wide(bool huge = false) {
    if (huge)
        wstest::wide(2, 43, 1);
    else
        wstest::wide(2, 28, 15);
}

TEST(GpuWsStage, BackdropGridStartsFromTheDisplayAndMargins) {
    install();
    native_wide();
    set_frame(3);
    stage_rect(0x64, 0, 0, 8, 8);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int h = info.picture_height ? info.picture_height : 240;
    const int cell = (h + 31) >> 5;
    EXPECT_EQ(ws_scene.bdx.frame, 3);
    EXPECT_EQ(ws_scene.bdx.active, 1);
    EXPECT_EQ(ws_scene.bdx.pending, 1);
    EXPECT_EQ(ws_scene.bdx.width, 320);
    EXPECT_EQ(ws_scene.bdx.height, h);
    EXPECT_EQ(ws_scene.bdx.offset, 64);
    EXPECT_EQ(ws_scene.bdx.origin_x, -64);
    EXPECT_EQ(ws_scene.bdx.columns, 56); // 448 pixels in 8-pixel columns
    EXPECT_EQ(ws_scene.bdx.cell_h, cell);
    EXPECT_EQ(ws_scene.bdx.rows, (h + cell - 1) / cell);

    // Margins so wide that the grid would pass 8192 pixels are centred.
    install();
    native_wide(true);
    stage_rect(0x64, 0, 0, 8, 8);
    EXPECT_EQ(ws_scene.bdx.origin_x, (320 - 8192) / 2);
    EXPECT_EQ(ws_scene.bdx.columns, 1024);
}

TEST(GpuWsStage, BackdropRectanglesMarkTheirColumnsAndRowBands) {
    struct Case {
        const char *what;
        int opcode, x, y, w, h;
        std::vector<int> columns;
        uint32_t rows;
    };
    // Origin -64, 56 columns; display height 240: 8-line bands.
    const Case cases[] = {
        {"three pixels left of the origin, width 8", 0x64, -67, 0, 8, 8, {0}, 0x1},
        {"four pixels left of the origin", 0x64, -68, 0, 8, 8, {}, 0},
        {"at origin + 3", 0x64, -61, 0, 8, 8, {0}, 0x1},
        {"two columns", 0x64, -59, 0, 16, 16, {1, 2}, 0x3},
        {"clipped at the right edge", 0x64, 380, 0, 16, 8, {55}, 0x1},
        {"above the picture", 0x64, 0, -10, 8, 16, {8}, 0x1},
        {"16x16 sprite", 0x7C, 0, 20, 0, 0, {8, 9}, 0xC},
        {"8x8 sprite", 0x74, 0, 0, 0, 0, {8}, 0x1},
        {"dot", 0x6C, 0, 0, 0, 0, {}, 0},
        {"empty rectangle", 0x64, 0, 0, 0, 8, {}, 0},
        {"untextured rectangle", 0x60, 0, 0, 8, 8, {}, 0},
    };
    for (const Case &c : cases) {
        install();
        native_wide();
        gpu_write_gp1(0x07040010u); // vertical range 16..256: 240 lines
        stage_rect(c.opcode, c.x, c.y, c.w, c.h);
        ASSERT_EQ(ws_scene.bdx.cell_h, 8) << c.what;
        std::vector<int> got;
        for (int col = 0; col < 1024; col++)
            if (ws_scene.bdx.mask[col]) got.push_back(col);
        EXPECT_EQ(got, c.columns) << c.what;
        for (int col : got) EXPECT_EQ(ws_scene.bdx.mask[col], c.rows) << c.what << " column " << col;
    }
}

TEST(GpuWsStage, GpuResetClearsTheBackdropGrid) {
    install();
    native_wide();
    gpu_write_gp1(0x07040010u);
    stage_rect(0x64, -59, 0, 16, 16);
    ASSERT_NE(ws_scene.bdx.mask[1], 0u);
    gpu_reset_state(0);
    for (int col = 0; col < 1024; col++) ASSERT_EQ(ws_scene.bdx.mask[col], 0u) << "column " << col;
}

// Judgements of the backdrop grid so far.
int evaluations() {
    int32_t d[13];
    ws_backdrop_debug(d);
    return d[11];
}

TEST(GpuWsStage, BackdropEndsWithTheFirstPolygonOrLineAndSkipsTaggedPackets) {
    install();
    native_wide();
    set_frame(4);
    stage_rect(0x64, 0, 0, 8, 8);
    wstest::place_packet(0x00011000u, {0x64000000u, 0, 0, 0});
    wstest::sprite_tag(0x00011000u);
    stage_rect(0x64, 100, 0, 8, 8);
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    gpu_ws_set_nw_phase_backdrop(1); // the backdrop phase makes every packet backdrop
    stage_rect(0x64, 108, 0, 8, 8);
    gpu_ws_set_nw_phase_backdrop(0);
    EXPECT_EQ(ws_scene.bdx.hits, 1);
    EXPECT_EQ(ws_scene.bdx.min_x, 0);
    EXPECT_EQ(ws_scene.bdx.max_x, 8);
    EXPECT_EQ(evaluations(), 0);
    stage_polygon(0x40, {0, 10}); // a line
    EXPECT_EQ(ws_scene.bdx.pending, 0);
    EXPECT_EQ(evaluations(), 1);
    stage_rect(0x64, 200, 0, 8, 8);
    EXPECT_EQ(ws_scene.bdx.hits, 1);

    // A new frame whose grid is still pending is judged before it restarts.
    set_frame(5);
    stage_rect(0x64, 0, 0, 8, 8);
    set_frame(6);
    stage_rect(0x64, 0, 0, 8, 8);
    EXPECT_EQ(evaluations(), 2);
    // A frame number that went back clears the grid without judging it.
    set_frame(2);
    stage_rect(0x64, 16, 0, 8, 8);
    EXPECT_EQ(evaluations(), 2);
    EXPECT_EQ(ws_scene.bdx.frame, 2);
    EXPECT_EQ(ws_scene.bdx.hits, 1);
}

TEST(GpuWsStage, BackdropSkips2DHostPacketsByTheirMarker) {
    install();
    native_wide();
    ws_bg2d_host.base = 0x00040000u;
    ws_bg2d_host.size = 0x1000;
    ws_bg2d_host.packet_marker = 0x51A0;
    const uint32_t packet = ws_bg2d_host.base + 4 + 32;
    psx_write_word_raw(packet + 24, 0x80000000u | 0x51A1); // second marker value, bit 31 ignored
    EXPECT_EQ(gpu_ws_bg2d_marked_packet(packet | 0x80000000u), 1);
    EXPECT_EQ(gpu_ws_bg2d_marked_packet(packet + 4), 0); // off the 32-byte stride
    psx_write_word_raw(packet + 24, 0x51A2);
    EXPECT_EQ(gpu_ws_bg2d_marked_packet(packet), 0);
    psx_write_word_raw(packet + 24, 0x51A0);
    g_gpu.gp0_cmd_source_addr = packet;
    stage_rect(0x64, 0, 0, 8, 8);
    EXPECT_EQ(ws_scene.bdx.hits, 0);
}

TEST(GpuWsStage, CensusRecordsEachDrawingPrimitive) {
    install();
    gpu_ws_census_set(1);
    psx_write_half_raw(0x1F800176u, 0xFFF0);
    psx_write_half_raw(0x1F800186u, 0x0123);
    g_gpu.draw_area_left = 320;
    g_gpu.gp0_cmd_source_addr = 0x80012340u;
    set_frame(9);
    stage_polygon(0x28, {50, -20, 70, 10});
    gpu_ws_stage_prepare(0xE1); // not a drawing command
    gpu_ws_configure(16, 9, 0, 0, 1);
    wstest::place_packet(0x00012340u - 4, {0x60000000u, 0, 0});
    wstest::sprite_tag(0x00012340u - 4);
    stage_rect(0x60, 33, 44, 8, 8);
    ASSERT_EQ(gpu_ws_census_seq(), 2u);
    ASSERT_NE(gpu_ws_census_record(0), nullptr);
    const WsCensusRecord &a = *gpu_ws_census_record(0);
    EXPECT_EQ(a.frame, 9u);
    EXPECT_EQ(a.src_addr, 0x80012340u);
    EXPECT_EQ(a.cam_x, -16);
    EXPECT_EQ(a.cam_y, 0x123);
    EXPECT_EQ(a.x, 50);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.xmin, -20);
    EXPECT_EQ(a.xmax, 70);
    EXPECT_EQ(a.base_x, 320);
    EXPECT_EQ(a.opcode, 0x28);
    EXPECT_EQ(a.tagged, 0);
    const WsCensusRecord &b = *gpu_ws_census_record(1);
    EXPECT_EQ(b.x, 33);
    EXPECT_EQ(b.y, 44);
    EXPECT_EQ(b.xmin, 33);
    EXPECT_EQ(b.xmax, 33);
    EXPECT_EQ(b.tagged, 1);
}

TEST(GpuWsStage, ViewIsHandedToTheBackendByPacketClass) {
    struct Case {
        const char *what;
        int mode, manual, camera, disp_w, explicit_anchor;
        bool left_hud;
        std::vector<int> view;
    };
    const Case cases[] = {
        {"manual view, native wide", 2, 1, 0, 320, 0, false, {1, 7, 8, 9}},
        {"display wider than 384", 2, 1, 0, 400, 0, false, {0, 7, 8, 9}},
        {"camera view, native wide", 2, 0, 1, 320, 0, false, {1, 7, 8, 9}},
        {"explicit HUD anchor", 2, 0, 1, 320, 1, false, {1, 0, 0, 0}},
        {"left HUD packet", 2, 1, 0, 320, 0, true, {1, 0, 0, 0}},
        {"plain packet, screen mode", 1, 0, 1, 320, 0, false, {0, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(c.mode);
        wstest::display_width(c.disp_w);
        // The packet's view {x 7, left 8, width 9} comes from a record of
        // the 2D background host's view table.
        const uint32_t source = c.left_hud ? 0x00030010u : 0x00050010u;
        const uint32_t link = source - 4;
        ws_bg2d_host.base = 0x0002FFECu;
        ws_bg2d_host.size = 0x40000u;
        ws_bg2d_host.packet_marker = 0x51A0u;
        psx_write_word_raw(source + 12, 7);
        psx_write_word_raw(source + 16, 8);
        psx_write_word_raw(source + 20, 9);
        psx_write_word_raw(source + 24, 0x51A0u);
        ws_config.view_manual = c.manual;
        if (c.camera)
            ws_config.view_camera_addr = ws_config.view_min_addr = ws_config.view_max_addr =
                ws_config.view_active_addr = 0x100;
        ws_config.nw_left_hud_lo = 0x00030000u;
        ws_config.nw_left_hud_hi = 0x00030100u;
        wstest::place_packet(link, {0x60000000u, 0, 0});
        if (c.explicit_anchor) gpu_ws_tag_hud_prim(link, 1);
        gputest::calls().clear();
        stage_rect(0x60, 0, 0, 8, 8);
        const auto views = calls_named("wide_view");
        ASSERT_EQ(views.size(), 1u) << c.what;
        EXPECT_EQ(views[0].args, c.view) << c.what;
    }
    // Nothing configured: no view is handed over at all.
    install();
    stage_rect(0x60, 0, 0, 8, 8);
    EXPECT_TRUE(calls_named("wide_view").empty());
}

TEST(GpuWsStage, WideMarginsAreClearedOncePerFrameAndRow) {
    install();
    native_wide();
    ws_config.view_manual = 1;
    // With a 2D background host the margins are cleared once per host
    // generation and row.
    ws_bg2d_host.size = 0x1000;
    ws_bg2d_host.generation = 1;
    gpu_write_gp1(0x05000000u); // frame buffer at x 0
    gpu_write_gp0(0xE3000000u | (16u << 10));         // area top 16
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u); // area bottom 239
    gputest::calls().clear();
    set_frame(1);
    gpu_ws_stage_prepare(0xE1); // not a drawing command
    stage_rect(0x60, 0, 0, 8, 8);
    stage_rect(0x60, 0, 0, 8, 8);
    set_frame(2);
    ws_bg2d_host.generation = 2;
    stage_rect(0x60, 0, 0, 8, 8);
    const auto clears = calls_named("wide_clear_margins");
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].args, (std::vector<int>{0, 16, 224, 0, 3}));
}

// A flat variable-size rectangle through the GP0 port from a known address.
void send_rect(uint32_t source) {
    gputest::gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u}); // whole VRAM
    gpu_set_gp0_source(source);
    gputest::gp0({0x60FFFFFFu, vtx(200, 10), 0x00080008u});
}

TEST(GpuWsStage, SharedInterfaceElementsAreDrawnOncePerLocalViewport) {
    constexpr uint32_t kSource = 0x80012000u;
    constexpr uint32_t kStateAddr = 0x00020000u;
    struct Case {
        const char *what;
        int mode, age, shared, auto_ui;
        int state_index; // index of the matching state value, -1 none checked
        size_t draws;
    };
    const Case cases[] = {
        {"shared element", 1, 0, 1, 1, -1, 2},
        {"not shared", 1, 0, 0, 1, -1, 1},
        {"no interface item", 1, 0, 1, 0, -1, 1},
        {"native wide", 2, 0, 1, 1, -1, 1},
        {"half not seen lately", 1, 9, 1, 1, -1, 1},
        {"state value among the first 16", 1, 0, 1, 1, 15, 2},
        {"state value past the 16 compared", 1, 0, 1, 1, 17, 1},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(c.mode);
        gpu_ws_set_auto_ui_squash(c.auto_ui);
        ws_config.local_viewport = 1;
        g_gpu_split.left_age = 0;
        g_gpu_split.right_age = static_cast<uint8_t>(c.age);
        // The element's group is anchored at the centre, so both copies
        // (a quarter of the display left and right) stay on screen.
        const uint32_t words[3] = {0x60FFFFFFu, vtx(200, 10), 0x00080008u};
        const uint64_t hash = ws_content_hash(words, 3);
        auto item = [&](uint32_t source, int shared) {
            WsUiPrepassEntry e{};
            e.src = psx_gpu_packet_key(source);
            e.shared = static_cast<uint8_t>(shared);
            e.anchor_x = 160;
            e.words = 3;
            e.hash = hash;
            return e;
        };
        ws_ui_list()->items[0] = item(kSource + 0x100, 1);
        ws_ui_list()->items[1] = item(kSource, c.shared);
        ws_ui_list()->count = 2;
        if (c.state_index >= 0) {
            ws_config.local_viewport_state_addr = kStateAddr;
            ws_config.local_viewport_state_count = 20;
            for (int i = 0; i < 16; i++) ws_config.local_viewport_state_values[i] = 100u + static_cast<uint32_t>(i);
            psx_write_word_raw(kStateAddr, 100u + static_cast<uint32_t>(c.state_index));
        }
        send_rect(kSource);
        EXPECT_EQ(calls_named("flat_rect").size(), c.draws) << c.what;
        EXPECT_EQ(ws_stage_marks.shared_ui_copy, -1) << c.what;
    }
}

} // namespace
