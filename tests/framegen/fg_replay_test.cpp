// Frame replay through a recording backend table: what is drawn, where,
// and when the precise-vertex road is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fg_fake_rt.h"
#include "framegen/fg_replay.h"

namespace {

// Replays hand-built lists through fg_replay into a backend table whose drawing functions write
// each call to a log as text. Those functions get no user pointer, so the log is global and has to
// be cleared before each replay that is checked. ListBuilder appends records to one list: tri()
// also adds the primitive that places a triangle, while plain() marks its record as having none.
// draws() then returns the log without the draw areas, ready to compare with the expected calls.
std::vector<std::string> g_log;

void note(const std::string &s) { g_log.push_back(s); }
// Puts a space before each number, so the result can follow the call's name directly.
std::string nums(std::initializer_list<long> v) {
    std::string s;
    for (long x : v) s += " " + std::to_string(x);
    return s;
}

// State setters that no test checks are filled with empty functions, so the replay can call them
// without adding to the log.
GpuBackendOps recorder() {
    GpuBackendOps o{};
    o.name = "recorder";
    o.set_semi_transparency = [](int, int) {};
    o.set_mask_bits = [](int, int) {};
    o.set_texture_window = [](uint32_t) {};
    o.set_color_modulation = [](int, int, int, int) {};
    o.set_perspective_triangle = [](int, float, float, float) {};
    o.set_dither = [](int) {};
    o.set_depth_triangle = [](int, uint32_t, uint32_t, uint32_t) {};
    o.set_draw_offset = [](int, int) {};
    o.set_draw_area = [](int x1, int y1, int x2, int y2) { note("area" + nums({x1, y1, x2, y2})); };
    // The on flag is logged as well, so an unexpected call with 0 would also fail a comparison.
    o.set_precise_triangle = [](int on, int x0, int y0, int x1, int y1, int x2, int y2) {
        note("precise" + nums({on, x0, y0, x1, y1, x2, y2}));
    };
    o.fill_rect = [](int x, int y, int w, int h, uint16_t c) { note("fill" + nums({x, y, w, h, c})); };
    o.draw_flat_triangle = [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
        note("flat" + nums({x0, y0, x1, y1, x2, y2, c}));
    };
    o.draw_textured_triangle = [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                  int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
        note("textured" + nums({x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp}));
    };
    o.draw_flat_rect = [](int x, int y, int w, int h, uint16_t c) { note("rect" + nums({x, y, w, h, c})); };
    o.draw_line = [](int x0, int y0, int x1, int y1, uint16_t c) { note("line" + nums({x0, y0, x1, y1, c})); };
    return o;
}

// A list shown at (64, 16) with a draw area covering the picture.
struct ListBuilder {
    // Members are initialised in this order: rt exists before fg_gen() is called, and g is set
    // before l takes an address inside it.
    FakeRt rt;
    FgGen *g = fg_gen();
    FgList *l = &g->lists.list[1];
    std::vector<FgVertPlace> verts;
    ListBuilder() {
        // fg_list_record writes to the current list, so cur has to name the same list as l.
        g->lists.cur = 1;
        l->display = FgRect{64, 16, 320, 240};
        // The area's corners are inclusive: 64 + 320 - 1 is 383 and 16 + 240 - 1 is 255.
        l->open.area_x1 = 64, l->open.area_y1 = 16, l->open.area_x2 = 383, l->open.area_y2 = 255;
    }
    // g->verts points into this object's vector, so the pointer must not outlive it.
    ~ListBuilder() { g->verts = nullptr; }
    void rec(uint16_t op, std::vector<int32_t> words) {
        fg_list_record(&g->lists, op, 0, words.data(), static_cast<uint32_t>(words.size() * 4));
    }
    // A triangle record whose primitive sits at the given display-relative
    // positions.
    void tri(uint16_t op, std::vector<int32_t> words, const float sx[3], const float sy[3]) {
        // Taken before recording, while nrec is still the index the new record will get.
        const uint32_t r = l->nrec;
        rec(op, std::move(words));
        FgPrim p{};
        p.record = r;
        std::memcpy(p.sx, sx, sizeof p.sx);
        std::memcpy(p.sy, sy, sizeof p.sy);
        fg_prims_add(&l->prims, &p);
        l->rec_prim = static_cast<int32_t *>(std::realloc(l->rec_prim, sizeof(int32_t) * (r + 1)));
        // Records added through rec() alone since the last entry have no primitive.
        for (uint32_t i = l->rec_prim_cap; i < r; i++) l->rec_prim[i] = -1;
        l->rec_prim_cap = r + 1;
        l->rec_prim[r] = static_cast<int32_t>(l->prims.count - 1);
        verts.resize(3 * l->prims.count);
        // The resize may move the storage, so the pointer and its capacity are set again after
        // each triangle. Each primitive needs three vertices.
        g->verts = verts.data();
        g->verts_cap = static_cast<uint32_t>(verts.size());
    }
    void plain(uint16_t op, std::vector<int32_t> words) {
        const uint32_t r = l->nrec;
        rec(op, std::move(words));
        l->rec_prim = static_cast<int32_t *>(std::realloc(l->rec_prim, sizeof(int32_t) * (r + 1)));
        // Writes only its own entry, so earlier records must have been added through tri() or
        // plain().
        l->rec_prim[r] = -1;
        l->rec_prim_cap = r + 1;
    }
};

std::vector<std::string> draws() {
    std::vector<std::string> d;
    // rfind from position 0 can match only at the start of the string, so this tests for a prefix.
    for (const std::string &s : g_log)
        if (s.rfind("area", 0) != 0) d.push_back(s);
    return d;
}

TEST(FgReplay, WithNoOlderListEveryPrimitiveIsDrawnWhereItWasRecorded) {
    ListBuilder b;
    // Relative to the display at (64, 16), so these are the record's own corners: 10 + 64 is 74.
    const float wx[3] = {0, 10, 0}, wy[3] = {0, 0, 10};
    // Fractions of a pixel, which send this triangle down the precise road. The whole-pixel one
    // above produces no precise call.
    const float fx[3] = {1.25f, 20.5f, 3.75f}, fy[3] = {2.5f, 4.0f, 30.25f};
    b.plain(13, {100, 50, 8, 8, 0x1f});
    b.tri(9, {64, 16, 74, 16, 64, 26, 0x7c00}, wx, wy);
    b.tri(11, {65, 18, 1, 2, 84, 20, 3, 4, 67, 46, 5, 6, 7, 8, 9}, fx, fy);
    b.plain(7, {0, 0, 1024, 512, 0x10});
    b.plain(9, {1, 1, 2, 2, 3, 3, 5}); // a triangle without a primitive
    g_log.clear();
    const GpuBackendOps gpu = recorder();
    // Only the backend table is given; the replay has to do without the other hooks.
    const FgReplayOps ops{&gpu, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(fg_replay(b.g, &ops, nullptr, b.l, 0.5, 0, nullptr, 0), FG_REPLAY_PLACED);
    // Halves round up here: 18.5 is drawn at 19 and 84.5 at 85, where rounding to even would give
    // 18 and 84. The triangle without a primitive leaves no entry.
    const std::vector<std::string> want = {
        "rect 100 50 8 8 31",
        "flat 64 16 74 16 64 26 31744",
        // 16.16 positions with the display origin added, then drawn rounded.
        "precise 1" + nums({std::lrint(65.25 * 65536), std::lrint(18.5 * 65536), std::lrint(84.5 * 65536),
                            std::lrint(20.0 * 65536), std::lrint(67.75 * 65536), std::lrint(46.25 * 65536)}),
        "textured 65 19 1 2 85 20 3 4 68 46 5 6 7 8 9",
        "fill 0 0 1024 512 16",
    };
    EXPECT_EQ(draws(), want);
    EXPECT_EQ(g_log.front(), "area 64 16 383 255") << "the replay starts from the list's opening state";
}

TEST(FgReplay, OutsideTheDisplayAndOverAReprojectedBackgroundOnlyStateIsReplayed) {
    ListBuilder b;
    const float wx[3] = {0, 10, 0}, wy[3] = {0, 0, 10};
    // This area starts at x 400, right of the picture's last column 383, so the rectangle and the
    // line after it are skipped. The area record that follows them covers the picture again and
    // lets drawing resume.
    b.plain(20, {400, 0, 700, 255}); // another buffer's area
    b.plain(13, {450, 10, 8, 8, 1});
    b.plain(16, {450, 10, 460, 20, 2});
    b.plain(20, {64, 16, 383, 255});
    b.plain(13, {70, 20, 8, 8, 3});
    b.tri(9, {64, 16, 74, 16, 64, 26, 4}, wx, wy);
    const GpuBackendOps gpu = recorder();
    const FgReplayOps ops{&gpu, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    g_log.clear();
    fg_replay(b.g, &ops, nullptr, b.l, 0.5, 0, nullptr, 0);
    EXPECT_EQ(draws(), (std::vector<std::string>{"rect 70 20 8 8 3", "flat 64 16 74 16 64 26 4"}));

    // Over a reprojected background without an older list nothing moves
    // by itself: rectangles stay, the recorded triangles are drawn as they
    // were.
    b.g->replay_objects_only = 1;
    g_log.clear();
    EXPECT_EQ(fg_replay(b.g, &ops, nullptr, b.l, 0.5, 0, nullptr, 0), FG_REPLAY_RECORDED);
    // The rectangle at (70, 20) was drawn in the first replay and is now left out.
    EXPECT_EQ(draws(), (std::vector<std::string>{"flat 64 16 74 16 64 26 4"}));
}

TEST(FgReplay, MatchedHudPrimitivesAreBlendedTowardsTheOlderFrame) {
    ListBuilder b;
    const float nx[3] = {100, 110, 100}, ny[3] = {20, 20, 30};
    b.tri(9, {164, 36, 174, 36, 164, 46, 4}, nx, ny);
    // The same HUD primitive one frame earlier, 8 pixels to the left.
    FgList older{};
    // The copy keeps the key, the view and the empty sources, so it is the same HUD element to the
    // matcher.
    FgPrim p = b.l->prims.p[0];
    for (float &x : p.sx) x -= 8;
    fg_prims_add(&older.prims, &p);
    const GpuBackendOps gpu = recorder();
    const FgReplayOps ops{&gpu, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // w is the weight of the newer frame. The first corner lies at x 92 in the older list and 100
    // in the newer: w 0.5 gives 96, or 160 on screen with the display's 64 added, w 0.75 gives 98
    // and so 162, and w 1 leaves the recorded 164.
    struct Case {
        double w;
        const char *want;
    } cases[] = {{0.5, "flat 160 36 170 36 160 46 4"}, {0.75, "flat 162 36 172 36 162 46 4"}, {1.0, "flat 164 36 174 36 164 46 4"}};
    for (const Case &c : cases) {
        g_log.clear();
        fg_replay(b.g, &ops, &older, b.l, c.w, 0, nullptr, 0);
        EXPECT_EQ(draws(), (std::vector<std::string>{c.want})) << "w " << c.w;
    }
    // older is a bare local outside the generator's lists, so its primitives are freed by hand.
    fg_prims_free(&older.prims);
}

} // namespace
