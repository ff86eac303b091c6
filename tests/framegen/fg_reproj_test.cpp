// Reprojection inputs: view projections, the depth scale, the own-motion
// test and the classes of the ID pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framegen/fg_reproj.h"

namespace {

// Makes a right-angled triangle with its corner at (x, y) whose camera-space vertices project
// exactly back to its screen points, with centre (160, 120) and focal length 250. For keyed(10,
// 10, 20, 20, 500), vertex 0 gets cam x (10 - 160) * 500 / 250 = -300 and cam y -220.
FgPrim keyed(float x, float y, float w, float h, float z, uint32_t src = 1) {
    FgPrim p{};
    const float xs[3] = {x, x + w, x}, ys[3] = {y, y, y + h};
    for (int k = 0; k < 3; k++) {
        // A nonzero src numbers the three vertices consecutively. With 0 all three stay 0, which
        // the ID stream cases use for their 2D triangles.
        p.src[k] = src ? src + k : 0;
        p.sx[k] = xs[k];
        p.sy[k] = ys[k];
        p.scale[k] = 250;
        p.cam[3 * k] = (xs[k] - 160) * z / 250;
        p.cam[3 * k + 1] = (ys[k] - 120) * z / 250;
        p.cam[3 * k + 2] = z;
    }
    return p;
}

// Ten triangles at depths 300 to 660 are placed by the camera in view 1, so the centre and focal
// length behind keyed() must come back out for that view alone.
TEST(RpViewProjections, CentreAndFocalLengthComeFromCameraPlacedVertices) {
    FgPrimList t{};
    std::vector<FgVertPlace> pl;
    for (int i = 0; i < 10; i++) {
        const FgPrim p = keyed(20.0f * i, 10.0f * i, 30, 20, 300 + 40.0f * i);
        fg_prims_add(&t, &p);
        for (int k = 0; k < 3; k++) pl.push_back(FgVertPlace{FG_PLACE_CAMERA, 1, 1, 0, 0, 0});
    }
    // Vertices that moved by themselves or sit behind the camera do not count.
    FgPrim odd = keyed(0, 0, 10, 10, 500);
    // Moving the screen point and leaving cam alone breaks the projection, so this vertex would
    // drag the centre away from 160 if it were counted.
    odd.sx[0] += 50;
    fg_prims_add(&t, &odd);
    for (int k = 0; k < 3; k++) pl.push_back(FgVertPlace{FG_PLACE_OWN, 1, 1, 0, 0, 0});
    // This triangle is marked as placed by the camera, so only its depth of 0.5 can keep its
    // shifted vertex out of the result.
    FgPrim behind = keyed(0, 0, 10, 10, 0.5f);
    behind.sx[0] += 50;
    fg_prims_add(&t, &behind);
    for (int k = 0; k < 3; k++) pl.push_back(FgVertPlace{FG_PLACE_CAMERA, 1, 1, 0, 0, 0});
    // The array starts uninitialised, so the 0, 0, 1 expected for the views without vertices must
    // be written by the call itself.
    RpViewProj out[FG_CAM_MAX_VIEWS];
    rp_view_projections(&t, pl.data(), out);
    EXPECT_NEAR(out[1].cx, 160, 1e-3);
    EXPECT_NEAR(out[1].cy, 120, 1e-3);
    EXPECT_FLOAT_EQ(out[1].f, 250);
    for (int v : {0, 2, 3}) {
        EXPECT_EQ(out[v].cx, 0);
        EXPECT_EQ(out[v].cy, 0);
        EXPECT_EQ(out[v].f, 1);
    }
    fg_prims_free(&t);
}

// The ratio is camera z over stored depth. Sorted, the ratios rise in steps of 0.25 from 2.0, and
// the element at index count / 2 is expected: index 8 of 16 gives 4.0, index 10 of 21 gives 4.5.
// With 15 the scale stays at 1.
TEST(RpPzScale, IsTheMedianRatioOverAtLeastSixteenVertices) {
    struct Case {
        int usable;
        float scale;
    } cases[] = {{15, 1.0f}, {16, 2.0f + 8 * 0.25f}, {21, 2.0f + 10 * 0.25f}};
    for (const Case &c : cases) {
        FgPrimList t{};
        int made = 0;
        // The loop runs until enough usable vertices exist, not for a set number of triangles,
        // because the fillers take up corners too.
        for (int i = 0; made < c.usable; i++) {
            FgPrim p = keyed(0, 0, 10, 10, 100);
            for (int k = 0; k < 3; k++) {
                // Ratios 2.0, 2.25, ... in a scrambled order; every fourth
                // vertex lacks a depth.
                const int n = (made * 5) % c.usable;
                // Corners left over once the count is reached get the filler depth as well. For 15
                // usable vertices this makes 21 corners, six of them fillers, so counting the
                // fillers would pass the limit of sixteen and change the result.
                if ((3 * i + k) % 4 == 3 || made >= c.usable) {
                    p.depth[k] = 0.5f;
                    continue;
                }
                // Dividing the camera depth of 100 by the wanted ratio makes the vertex yield
                // exactly that ratio: n = 0 stores 50, n = 8 stores 25. Since 5 shares no factor
                // with 16 or 21, each n turns up once in those two cases.
                p.depth[k] = 100 / (2.0f + 0.25f * n);
                made++;
            }
            fg_prims_add(&t, &p);
        }
        EXPECT_NEAR(rp_pz_scale(&t), c.scale, 1e-5) << c.usable;
        fg_prims_free(&t);
    }
    EXPECT_EQ(rp_pz_scale(nullptr), 1.0f);
}

// A valid fit of two views: a large one (0) and a small one (1), both still.
FgCamFit two_views() {
    // The identity rotation and zero shift make the older and newer camera positions equal, so a
    // test can use cam unchanged as the older position. Vertex places refer to a view by its
    // index, 0 or 1, while a primitive carries the number 100 or 101.
    FgCamFit fit{};
    fit.valid = 1;
    fit.views = 2;
    const float rects[2][4] = {{0, 0, 320, 240}, {0, 0, 40, 40}};
    for (int v = 0; v < 2; v++) {
        fit.view[v].view = 100 + v;
        fit.view[v].fitted = 1;
        fit.view[v].q[0] = 1;
        std::memcpy(fit.view[v].rect, rects[v], sizeof rects[v]);
    }
    return fit;
}

// The offset of 30 exceeds the limit and 10 does not. In the third case one vertex placed by the
// camera is enough to keep the whole triangle from counting, although another vertex is still 30
// off.
TEST(RpIsCar, AVertexOffItsCameraPathMovesByItself) {
    FgPrimList t{};
    const FgPrim p = keyed(10, 10, 20, 20, 500);
    fg_prims_add(&t, &p);
    const FgCamFit fit = two_views();
    struct Case {
        uint8_t kind0;
        float off; // older position off the camera path, camera units
        int car;
    } cases[] = {{FG_PLACE_OWN, 30, 1}, {FG_PLACE_OWN, 10, 0}, {FG_PLACE_CAMERA, 30, 0}};
    for (const Case &c : cases) {
        FgVertPlace pl[3];
        for (int k = 0; k < 3; k++) {
            const uint8_t kind = k == 0 ? c.kind0 : uint8_t{FG_PLACE_OWN};
            pl[k] = FgVertPlace{kind, 0, 1, p.cam[3 * k], p.cam[3 * k + 1], p.cam[3 * k + 2]};
        }
        pl[1].x += c.off; // 0.04 x 501 = 20.04 is the limit
        EXPECT_EQ(rp_is_car(&t, 0, &fit, pl), c.car) << int(c.kind0) << " " << c.off;
    }
    fg_prims_free(&t);
}

// Stands in as the callback that reads a rectangle from a record. The zero-byte triangle records
// get 0 here and so are not taken for rectangles; the copy avoids reading floats through a byte
// pointer that may be unaligned.
int rect_of(uint16_t, const uint8_t *payload, uint32_t bytes, float out[4]) {
    if (bytes < 16) return 0;
    std::memcpy(out, payload, 16);
    return 1;
}

// Each case builds a list of three records and checks the vertex stream, which holds five floats
// per vertex: x, y, inverse depth, class and view.
TEST(RpIdStream, EachRecordGetsItsClassDepthAndView) {
    struct Case {
        const char *what;
        FgPrim prim;
        uint8_t kind[3];
        int8_t view[3];
        uint8_t mask;
        int cls, view_out;
        float inv0; // inverse depth of vertex 0
    };
    FgPrim hud_depth = keyed(10, 10, 20, 20, 400, 0);
    // No vertex of this triangle is placed, so its view number, equal to that of fitted view 0, is
    // what ties it to a draw area.
    hud_depth.view = 100;
    for (float &d : hud_depth.depth) d = 200;
    const FgPrim hud_flat = keyed(10, 10, 20, 20, 400, 0);
    const uint8_t C = FG_PLACE_CAMERA, N = FG_PLACE_NONE;
    // The last three rows straddle the size limit: a partly placed triangle 96 wide is still an
    // object, while one 97 wide becomes far, or real if its view is the small one.
    const Case cases[] = {
        {"placed in the large view", keyed(10, 10, 20, 20, 400), {C, C, C}, {0, 0, 0}, 0, RP_CLASS_STATIC, 0, 1 / 400.0f},
        {"placed in a view too small", keyed(10, 10, 20, 20, 400), {C, C, C}, {1, 1, 1}, 1, RP_CLASS_HUD, 0, 0},
        {"placed across two views", keyed(10, 10, 20, 20, 400), {C, C, C}, {0, 0, 1}, 0, RP_CLASS_OBJECT, 0, 0},
        {"2D with depth in a fitted draw area", hud_depth, {N, N, N}, {-1, -1, -1}, 0, RP_CLASS_STATIC, 0, 1 / (200 * 0.5f)},
        {"2D without depth, matched HUD", hud_flat, {N, N, N}, {-1, -1, -1}, 1, RP_CLASS_HUD, 0, 0},
        {"2D without depth", hud_flat, {N, N, N}, {-1, -1, -1}, 0, RP_CLASS_REAL, 0, 0},
        {"small, partly placed", keyed(10, 10, 96, 64, 400), {C, N, N}, {0, -1, -1}, 0, RP_CLASS_OBJECT, 0, 0},
        {"large, partly placed", keyed(10, 10, 97, 64, 400), {C, N, N}, {0, -1, -1}, 0, RP_CLASS_FAR, 0, 1e-6f},
        {"large, partly placed in a small view", keyed(10, 10, 97, 64, 400), {C, N, N}, {1, -1, -1}, 0, RP_CLASS_REAL, 0, 0},
    };
    const FgCamFit fit = two_views();
    const RpViewProj proj[FG_CAM_MAX_VIEWS] = {{160, 120, 250}, {160, 120, 250}, {0, 0, 1}, {0, 0, 1}};
    for (const Case &c : cases) {
        FgList l{};
        std::vector<uint8_t> buf;
        std::vector<uint32_t> off;
        std::vector<int32_t> rec_prim;
        // Appends a record as a 2-byte op, 2-byte flags, a 4-byte payload length and the payload.
        // The offset is taken before anything is appended, so the three records below start at 0,
        // 24 and 32.
        auto add = [&](uint16_t op, const void *payload, uint32_t bytes, int32_t prim) {
            off.push_back(static_cast<uint32_t>(buf.size()));
            const uint16_t flags = 0;
            buf.insert(buf.end(), reinterpret_cast<const uint8_t *>(&op), reinterpret_cast<const uint8_t *>(&op) + 2);
            buf.insert(buf.end(), reinterpret_cast<const uint8_t *>(&flags),
                       reinterpret_cast<const uint8_t *>(&flags) + 2);
            buf.insert(buf.end(), reinterpret_cast<const uint8_t *>(&bytes),
                       reinterpret_cast<const uint8_t *>(&bytes) + 4);
            buf.insert(buf.end(), static_cast<const uint8_t *>(payload), static_cast<const uint8_t *>(payload) + bytes);
            rec_prim.push_back(prim);
        };
        const float rect[4] = {5, 6, 10, 20};
        add(14, rect, 16, -1);  // a textured rectangle
        add(9, rect, 0, -1);    // a triangle without a primitive: skipped
        add(11, rect, 0, 0);    // the case's triangle
        // The pointers are taken after the last add, because a growing vector may move its
        // storage. The list only borrows these arrays, which is why just its primitives are freed
        // at the end.
        l.buf = buf.data();
        l.off = off.data();
        l.nrec = static_cast<uint32_t>(off.size());
        l.rec_prim = rec_prim.data();
        fg_prims_add(&l.prims, &c.prim);
        FgVertPlace pl[3];
        for (int k = 0; k < 3; k++) pl[k] = FgVertPlace{c.kind[k], c.view[k], 1, 0, 0, 0};
        const RpIdInput in{&l, &fit, pl, &c.mask, proj, 0.5f, 8.0f, rect_of};
        RpStream s{};
        ASSERT_EQ(rp_build_id_stream(&in, &s), 1) << c.what;
        ASSERT_EQ(s.count, 9u) << c.what;
        // The rectangle at (5, 6), 10 wide and 20 high, is shifted 8 to the right and doubled: x
        // runs from 2 * (5 + 8) = 26 to 46 and y from 12 to 52, as two triangles.
        const float quad[6][2] = {{26, 12}, {46, 12}, {26, 52}, {46, 12}, {46, 52}, {26, 52}};
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(s.v[5 * i], quad[i][0]) << c.what;
            EXPECT_EQ(s.v[5 * i + 1], quad[i][1]) << c.what;
            EXPECT_EQ(s.v[5 * i + 2] + s.v[5 * i + 3] + s.v[5 * i + 4], 0) << c.what;
        }
        // The rectangle's six vertices take 30 floats, so the triangle starts here; the skipped
        // record adds nothing in between.
        const float *v0 = s.v + 30;
        EXPECT_EQ(v0[0], 2 * (c.prim.sx[0] + 8)) << c.what;
        EXPECT_EQ(v0[1], 2 * c.prim.sy[0]) << c.what;
        EXPECT_FLOAT_EQ(v0[2], c.inv0) << c.what;
        EXPECT_EQ(v0[3], static_cast<float>(c.cls)) << c.what;
        EXPECT_EQ(v0[4], static_cast<float>(c.view_out)) << c.what;
        rp_stream_free(&s);
        fg_prims_free(&l.prims);
    }
}

// The keys include values with the top bit set, which a signed comparison or a plain subtraction
// would sort before 0.
TEST(RpCompare, OrdersFloatsAndKeysAscending) {
    float f[] = {3.5f, -1.0f, 2.0f, 2.0f, -7.25f};
    std::qsort(f, 5, sizeof(float), rp_float_cmp);
    EXPECT_TRUE(std::is_sorted(f, f + 5));
    uint32_t k[] = {0xffffffffu, 0, 0x80000000u, 7};
    std::qsort(k, 4, sizeof(uint32_t), rp_vm_cmp);
    EXPECT_EQ(k[0], 0u);
    EXPECT_EQ(k[3], 0xffffffffu);
    EXPECT_EQ(k[2], 0x80000000u);
}

} // namespace
