// Frame generation joined to the render thread's capture: the source
// record as the emulation thread writes it and the capture reads it, the
// closed capture list copied into the frame lists, and the choice of the
// next list around a pending sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fg_fake_rt.h"
#include "framegen/fg_join.h"
#include "framegen/fg_settings.h"
#include "framegen/fg_tick.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_rt_ops.h"

namespace {

// Hands hand-built records to the render thread's capture and checks what ends up in its raw
// objects and in the frame lists. Source records are not built here: gl_renderer_fg_source writes
// them into the fake's sent list and the tests pass them on, so writer and reader are checked
// against each other. The record size counts a 16-byte header plus the payload, so five words give
// 36 bytes. The drawing area, the capture and the generator are global, which is why the fixture
// sets them up before each test.
void capture(uint16_t op, const std::vector<uint32_t> &words) {
    RenderThreadRecord h{static_cast<uint32_t>(16 + 4 * words.size()), op, 0, static_cast<uint32_t>(4 * words.size()),
                         0};
    glr::rth_fg_capture(&h, reinterpret_cast<const uint8_t *>(words.data()));
}

// A textured triangle at the given whole-pixel vertices.
std::vector<uint32_t> textured(const int xs[3], const int ys[3]) {
    // Four words per vertex and three at the end make 15, the payload size that the list test
    // expects to find again.
    std::vector<uint32_t> w;
    for (int v = 0; v < 3; v++) w.insert(w.end(), {uint32_t(xs[v]), uint32_t(ys[v]), uint32_t(8 * v), 4});
    w.insert(w.end(), {0, 480, 7});
    return w;
}

struct Joined : ::testing::Test {
    // As a member it is built before SetUp runs, so its callbacks are in place when frame
    // generation is switched on.
    FakeRt rt;
    void SetUp() override {
        gl_renderer_set_frame_generation(1);
        glr::rth_fg_reset();
        // The edges are inclusive, so this opens an area of 1024 by 512 that contains the
        // triangles drawn by the tests.
        glr::gl_context().area_x1 = 0, glr::gl_context().area_y1 = 0, glr::gl_context().area_x2 = 1023,
        glr::gl_context().area_y2 = 511;
    }
};

TEST_F(Joined, TheSourceTheEmulationThreadSendsIsTheOneTheCaptureAttaches) {
    glr::GlRenderThread &R = glr::gl_rt();
    // Negative camera-space values and scales: every word is a signed
    // integer, read back as such.
    const uint32_t key[3] = {0xDEADBEEF, 0x1234, 0x77};
    // -120 travels as 0xFFFFFF88. Read as unsigned it would become 4294967176, so the checks below
    // convert through int32_t first.
    const uint32_t cam[9] = {uint32_t(-120), 45, 900, 130, uint32_t(-60), 905, 0, 10, 910};
    const uint32_t sc[3] = {300, 301, uint32_t(-2)};
    const int xs[3] = {100, 140, 120}, ys[3] = {50, 52, 90};
    gl_renderer_fg_source(key, cam, sc, xs, ys);
    ASSERT_EQ(rt.sent.size(), 1u);
    ASSERT_EQ(rt.sent[0].first, RTOP_FG_SOURCE);
    // Copied once so that each case replays the same source record.
    const std::vector<uint32_t> payload = rt.sent[0].second;

    struct Case {
        const char *what;
        int dx, dy;
        bool attached;
    } cases[] = {{"drawn where the source is", 0, 0, true},
                 {"within a pixel and a half", 1, -1, true},
                 {"two pixels off", 2, 0, false},
                 {"off in Y", 0, -2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glr::rth_fg_reset();
        capture(RTOP_FG_SOURCE, payload);
        // All three vertices shift together, so the triangle keeps its shape and only its distance
        // from the source changes.
        const int dx[3] = {xs[0] + c.dx, xs[1] + c.dx, xs[2] + c.dx}, dy[3] = {ys[0] + c.dy, ys[1] + c.dy, ys[2] + c.dy};
        capture(RTOP_DRAW_TEXTURED_TRIANGLE, textured(dx, dy));
        capture(RTOP_DRAW_TEXTURED_TRIANGLE, textured(xs, ys)); // the source served one triangle only
        ASSERT_EQ(R.fg.nraw, 2u);
        const glr::FgRawObj &o = R.fg.raw[0];
        if (!c.attached) {
            // The combined ids are zero only if all three are, which is how a triangle without a
            // source looks.
            EXPECT_EQ(o.id[0] | o.id[1] | o.id[2], 0u);
            continue;
        }
        EXPECT_EQ(std::vector<uint32_t>(o.id, o.id + 3), std::vector<uint32_t>(key, key + 3));
        for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(o.src[k], float(int32_t(cam[k]))) << k;
        // The three scales follow the nine camera values, at places 9 to 11.
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(o.src[9 + k], float(int32_t(sc[k]))) << k;
        EXPECT_EQ(R.fg.raw[1].id[0], 0u);
    }
}

TEST_F(Joined, AClosedCaptureListBecomesTheNewerFrameList) {
    glr::GlContext &G = glr::gl_context();
    glr::GlRenderThread &R = glr::gl_rt();
    R.fg.nbuf = 2;
    R.fg.buf[0] = {0, 0, 320, 240};
    R.fg.buf[1] = {0, 256, 320, 240};
    // The area covers rows 256 to 495, the 240 rows of buffer 1, so the next draws count as
    // drawing into that buffer.
    G.area_x1 = 0, G.area_y1 = 256, G.area_x2 = 319, G.area_y2 = 495;
    capture(RTOP_FILL_RECT, {0, 256, 16, 16, 0x1F}); // opens a list on buffer 1
    const uint32_t key[3] = {5, 6, 7}, cam[9] = {1, 2, 900, 3, 4, 900, 5, 6, 900}, sc[3] = {300, 300, 300};
    const int xs[3] = {10, 40, 20}, ys[3] = {300, 300, 330};
    gl_renderer_fg_source(key, cam, sc, xs, ys);
    capture(RTOP_FG_SOURCE, rt.sent.back().second);
    capture(RTOP_DRAW_TEXTURED_TRIANGLE, textured(xs, ys));
    // Remembered before the next fill, because closing the list moves the capture on to another
    // one.
    const int list = R.fg.cur;
    G.area_x1 = 0, G.area_y1 = 0, G.area_x2 = 319, G.area_y2 = 239;
    capture(RTOP_FILL_RECT, {0, 0, 16, 16, 0x1F}); // drawing moves to buffer 0: the list closes

    const FgLists &l = fg_gen()->lists;
    ASSERT_EQ(l.newer, list);
    EXPECT_EQ(l.cur, R.fg.cur) << "the frame lists record where the capture does";
    const FgList &n = l.list[list];
    EXPECT_EQ(n.complete, 1);
    ASSERT_EQ(n.nrec, 2u) << "the fill and the triangle; the source is not a record";
    const uint8_t *payload;
    uint32_t bytes;
    EXPECT_EQ(fg_list_rec(&n, 1, nullptr, &payload, &bytes), RTOP_DRAW_TEXTURED_TRIANGLE);
    EXPECT_EQ(bytes, 15u * 4);
    // A fill has no primitive and is marked -1; the triangle, though second among the records, is
    // primitive 0.
    EXPECT_EQ(n.rec_prim[0], -1);
    ASSERT_EQ(n.rec_prim[1], 0);
    ASSERT_EQ(n.prims.count, 1u);
    const FgPrim &p = n.prims.p[0];
    // Buffer 1 starts at row 256, so row 330 becomes 74.
    EXPECT_FLOAT_EQ(p.sy[2], 330.0f - 256.0f) << "relative to the display origin";
    EXPECT_NE(p.src[0], 0u) << "a 3D primitive: its vertices carry the source";
    EXPECT_FLOAT_EQ(p.cam[2], 900.0f);
    EXPECT_FLOAT_EQ(p.scale[1], 300.0f);
}

TEST_F(Joined, TheNextListAvoidsAPendingSequenceAndEndsItWhenNoneIsFree) {
    const GlFgServices *s = fg_join_services();
    FgGen *g = fg_gen();
    fg_sequence_begin(g, 1, 0, 1, 1000, 33000000, 16000000, 0);
    // The arguments rule out lists 1 and 2 and the sequence holds 0 and 1, which leaves 3. The
    // sequence goes on.
    EXPECT_EQ(s->next_list(s->user, 1, 2), 3) << "lists 0 and 1 feed the sequence";
    EXPECT_EQ(g->pending, 1);
    // The counter keeps growing, so the check compares it with its value just before the call.
    const uint64_t flushed = g->tick.flushed;
    // The arguments now rule out 2 and 3 while the sequence holds 0 and 1, so nothing is free. The
    // sequence has to give way, and list 0 is handed out.
    EXPECT_EQ(s->next_list(s->user, 2, 3), 0);
    EXPECT_EQ(g->pending, 0) << "the sequence ended before its list is reused";
    EXPECT_EQ(g->tick.flushed, flushed + 1) << "its generated frame was never shown";
}

} // namespace

namespace {

TEST_F(Joined, ASequenceLeftWhenTheRenderThreadStoppedEndsAtItsNextStart) {
    FgGen *g = fg_gen();
    fg_sequence_begin(g, 1, 0, 1, 1000, 33000000, 16000000, 0);
    const uint64_t flushed = g->tick.flushed;
    glr::rth_fg_reset(); // as a start does
    // The generator and the render thread each keep a pending mark, and both must be cleared.
    EXPECT_EQ(g->pending, 0);
    EXPECT_EQ(glr::gl_rt().fg.pending, 0);
    EXPECT_EQ(g->tick.flushed, flushed + 1);
    // Duplicate presents are no longer taken for the old sequence's.
    const GlFgServices *s = fg_join_services();
    int n = 0, k = 0;
    // A result of 0 says that no sequence is running, in spite of the one begun above.
    EXPECT_EQ(s->sequence(s->user, &n, &k), 0);
}

} // namespace
