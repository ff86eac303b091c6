// Display read-out as 32-bit pixels and the wide surfaces: slots,
// configuration, where each primitive lands, clears, read-out and dumps,
// and the feedback copy between display buffers.
#include "sw_test_util.h"

namespace {

using namespace sw_test;

// Alpha is 0xFF in converted pixels whatever bit 15 holds, so this is also what an untouched wide
// pixel reads as.
constexpr uint32_t kBlack = 0xFF000000u;

// Cases look at VRAM through at() and at the wide surfaces through wide(), so they can tell which
// of the two a draw reached.
class SwWide : public SwTest {
protected:
    // Rows y .. y + h - 1 of a wide surface as 0xAARRGGBB, W per row.
    std::vector<uint32_t> wide(int target, int y, int h, int *count = nullptr) {
        // Scale and width are read on each call, so after a reconfigure the buffer follows the new
        // width, even when the surface itself is gone.
        const int s = sw_scale(), W = s * sw_wide_width();
        // The fill is 0, not kBlack: a pixel the read-out never wrote has alpha 0 and fails a
        // comparison with black. The test on h keeps a negative count from becoming a huge size_t.
        std::vector<uint32_t> out((size_t)W * s * (h > 0 ? h : 0), 0);
        const int n = sw_render_wide_display(out.data(), W * 4, target, y, h);
        if (count) *count = n;
        return out;
    }
};

TEST_F(SwWide, DisplayConvertsFiveBitChannels) {
    // Red sits in the low five bits of in but in bits 16 to 23 of out, hence 0x001F gives
    // 0xFFFF0000. A channel c widens to c << 3 | c >> 2: in 0x4210 each is 16, giving 128 + 4 =
    // 0x84. Bit 15 has no effect on the result.
    struct Case {
        uint16_t in;
        uint32_t out;
    } cases[] = {
        {0x7FFF, 0xFFFFFFFFu}, {0x001F, 0xFFFF0000u}, {0x03E0, 0xFF00FF00u}, {0x7C00, 0xFF0000FFu},
        {0x8000, 0xFF000000u}, {0x0421, 0xFF080808u}, {0x4210, 0xFF848484u}, {0x8000 | 0x0C63, 0xFF181818u},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    for (int i = 0; i < n; i++) at((1020 + i) & 1023, 511) = cases[i].in; // wraps past column 1023
    // Pitch wider than the row: the gap is left alone.
    std::vector<uint32_t> out(2 * 16, 0x12345678u);
    // The pitch is in bytes: 64 bytes are 16 pixels, so the second row starts at out[16] and
    // out[8] to out[15] are the gap. The return value counts pixels written, 8 * 2.
    EXPECT_EQ(sw_render_display(out.data(), 16 * 4, 1020, 511, n, 2), n * 2);
    for (int i = 0; i < n; i++) EXPECT_EQ(out[i], cases[i].out) << std::hex << cases[i].in;
    EXPECT_EQ(out[n], 0x12345678u);
    EXPECT_EQ(out[16], 0xFF000000u) << "row y + 1 wraps to row 0";
    // An empty width or a negative height yields 0 pixels.
    EXPECT_EQ(sw_render_display(out.data(), 64, 0, 0, 0, 2), 0);
    EXPECT_EQ(sw_render_display(out.data(), 64, 0, 0, 2, -1), 0);
}

TEST_F(SwWide, HiresReadOutAtScaleOneIsTheOneTimesReadOut) {
    // Each channel becomes 3 * x, at most 21, so no channel carries into the next. Row 7 is the
    // second of the two rows read.
    for (int x = 0; x < 8; x++) at(x, 7) = (uint16_t)(x * 0x0C63);
    std::vector<uint32_t> a(8 * 2), b(8 * 2);
    EXPECT_EQ(sw_render_display(a.data(), 32, 0, 6, 8, 2), 16);
    EXPECT_EQ(sw_render_display_hires(b.data(), 32, 0, 6, 8, 2), 16);
    EXPECT_EQ(a, b);
}

TEST_F(SwWide, FourSlotsThenNone) {
    sw_wide_configure(400, 40);
    void *s[4];
    const int targets[4] = {0, 320, 640, 960};
    for (int i = 0; i < 4; i++) {
        s[i] = sw_wide_set_target(targets[i]);
        ASSERT_NE(s[i], nullptr);
        for (int j = 0; j < i; j++) EXPECT_NE(s[i], s[j]);
    }
    EXPECT_EQ(sw_wide_set_target(320), s[1]) << "a known target keeps its slot";
    // All four slots are taken, so a fifth base gets null and no surface is current for the draw
    // below.
    EXPECT_EQ(sw_wide_set_target(100), nullptr);
    int n = -1;
    wide(100, 0, 1, &n);
    EXPECT_EQ(n, 0);
    // Drawing with no current surface only touches VRAM.
    sw_draw_flat_rect(0, 0, 4, 4, 0x7FFF);
    EXPECT_EQ(at(3, 3), 0x7FFF);
}

TEST_F(SwWide, ConfigureKeepsOrReleasesSurfaces) {
    sw_wide_configure(400, 40);
    // No target has been set here: the clear itself creates the surface for buffer 0.
    sw_wide_clear(0, 0, 512, 0x001F);
    sw_wide_configure(400, 30); // same width: only the margin changes
    int n = 0;
    std::vector<uint32_t> row = wide(0, 10, 1, &n);
    EXPECT_EQ(n, 400);
    EXPECT_EQ(row[200], 0xFFFF0000u);
    sw_wide_configure(420, 40);
    wide(0, 10, 1, &n);
    EXPECT_EQ(n, 0) << "another width releases the surfaces";
    // Setting the target allocates the surface again, now at 420 columns.
    sw_wide_set_target(0);
    row = wide(0, 10, 1, &n);
    EXPECT_EQ(n, 420);
    EXPECT_EQ(row[200], kBlack) << "a new surface starts black";
    sw_wide_configure(0, 40);
    EXPECT_EQ(sw_wide_width(), 0);
    EXPECT_EQ(sw_wide_set_target(0), nullptr);
}

TEST_F(SwWide, PrimitivesLandShiftedByTheMargin) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0); // shift 40 + 0 - 0
    sw_draw_flat_rect(10, 5, 4, 2, 0x001F);
    // Both end points of a line are drawn: columns 100 to 102 land on 140 to 142.
    sw_draw_line(100, 9, 102, 9, 0x03E0);
    // The right edge is exclusive, so the top row covers 200 to 203, which land on 240 to 243.
    sw_draw_flat_triangle(200, 20, 204, 20, 200, 24, 0x7C00);
    // The texture page starts at row 256, so v = 44 fetches this texel at row 300. Modulation by
    // 128 leaves its colour unchanged.
    at(0, 300) = 0x8000 | 0x7FFF;
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(300, 30, 1, 1, 0, 44, 0, 0, texpage(0, 1, 2));

    std::vector<uint32_t> r = wide(0, 5, 1);
    for (int x = 0; x < 400; x++) ASSERT_EQ(r[x], (x >= 50 && x < 54) ? 0xFFFF0000u : kBlack) << x;
    r = wide(0, 9, 1);
    for (int x = 0; x < 400; x++) ASSERT_EQ(r[x], (x >= 140 && x <= 142) ? 0xFF00FF00u : kBlack) << x;
    r = wide(0, 20, 1);
    for (int x = 0; x < 400; x++) ASSERT_EQ(r[x], (x >= 240 && x < 244) ? 0xFF0000FFu : kBlack) << x;
    r = wide(0, 30, 1);
    EXPECT_EQ(r[340], 0xFFFFFFFFu);
    EXPECT_EQ(r[339], kBlack);

    // The surface of display buffer 320 holds VRAM column X at X + 40 - 320.
    sw_wide_set_target(320);
    sw_draw_flat_rect(330, 5, 2, 1, 0x001F);
    r = wide(320, 5, 1);
    EXPECT_EQ(r[50], 0xFFFF0000u);
    EXPECT_EQ(r[51], 0xFFFF0000u);
    EXPECT_EQ(r[52], kBlack);

    // After disabling, drawing reaches VRAM only.
    sw_wide_disable_target();
    sw_draw_flat_rect(12, 6, 1, 1, 0x001F);
    r = wide(0, 6, 1);
    EXPECT_EQ(r[52], 0xFFFF0000u) << "from the first rectangle";
    EXPECT_EQ(at(12, 6), 0x001F);
}

TEST_F(SwWide, ViewShiftAndPadsClipTheWidePass) {
    sw_wide_configure(400, 40);
    sw_wide_set_view(1, 8, 45, 10);
    sw_wide_set_target(0); // shift 8 + 40 - 0 = 48; columns 45 .. 389 drawable
    // Columns -6 to 3 shift to 42 to 51, and the left pad of 45 cuts off the first three.
    sw_draw_flat_rect(-6, 0, 10, 1, 0x001F);
    std::vector<uint32_t> r = wide(0, 0, 1);
    for (int x = 0; x < 400; x++) ASSERT_EQ(r[x], (x >= 45 && x < 52) ? 0xFFFF0000u : kBlack) << x;
    // A full 4:3 rectangle (it covers columns 0 .. 319 of buffer 0) widens
    // to the whole surface less the pads.
    sw_draw_flat_rect(0, 2, 320, 1, 0x03E0);
    // The shift alone would give columns 48 to 367; widening stretches that to 45 to 389.
    r = wide(0, 2, 1);
    for (int x = 0; x < 400; x++) ASSERT_EQ(r[x], (x >= 45 && x <= 389) ? 0xFF00FF00u : kBlack) << x;
    // A disabled view has no shift and no pads.
    sw_wide_set_view(0, 8, 45, 10);
    sw_draw_flat_rect(0, 3, 320, 1, 0x03E0);
    r = wide(0, 3, 1);
    for (int x = 0; x < 400; x++) ASSERT_EQ(r[x], 0xFF00FF00u) << x;
}

TEST_F(SwWide, WidePassAtScaleTwo) {
    sw_set_scale(2);
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    // One pixel becomes a 2 x 2 block: column (10 + 40) * 2 = 100 and its neighbour, on both
    // output rows of row 5.
    sw_draw_flat_rect(10, 5, 1, 1, 0x001F);
    std::vector<uint32_t> r = wide(0, 5, 1);
    ASSERT_EQ(r.size(), 800u * 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 800; x++)
            ASSERT_EQ(r[(size_t)y * 800 + x], (x == 100 || x == 101) ? 0xFFFF0000u : kBlack) << x << "," << y;
}

TEST_F(SwWide, ClearsAndMargins) {
    sw_wide_configure(400, 40);
    sw_wide_clear(0, 10, 2, 0x001F);
    // The last argument picks the sides: 1 is the left margin, 2 the right, 3 both. With a margin
    // of 40 these are columns 0 to 39 and 360 to 399.
    sw_wide_clear_margins(0, 11, 1, 0x03E0, 1);
    sw_wide_clear_margins(0, 10, 1, 0x7C00, 2);
    std::vector<uint32_t> r = wide(0, 9, 4);
    for (int x = 0; x < 400; x++) {
        ASSERT_EQ(r[x], kBlack);
        ASSERT_EQ(r[400 + x], x >= 360 ? 0xFF0000FFu : 0xFFFF0000u) << x;
        ASSERT_EQ(r[800 + x], x < 40 ? 0xFF00FF00u : 0xFFFF0000u) << x;
        ASSERT_EQ(r[1200 + x], kBlack);
    }
    // Margins that would meet in the middle clear nothing.
    sw_wide_configure(400, 200);
    sw_wide_clear_margins(0, 0, 1, 0x7FFF, 3);
    r = wide(0, 0, 1);
    EXPECT_EQ(r[0], kBlack);
}

TEST_F(SwWide, ReadOutClampsRowsAndDumpChecksCapacity) {
    sw_wide_configure(400, 40);
    sw_wide_clear(0, 511, 1, 0x001F);
    int n = 0;
    // Rows past 511 repeat the last row and still count, unlike sw_render_display, which wraps to
    // row 0.
    std::vector<uint32_t> r = wide(0, 510, 4, &n);
    EXPECT_EQ(n, 4 * 400);
    EXPECT_EQ(r[0], kBlack);
    for (int row = 1; row < 4; row++) EXPECT_EQ(r[(size_t)row * 400 + 7], 0xFFFF0000u) << "row " << row;

    std::vector<uint32_t> dump((size_t)400 * 512, 0x5A5A5A5Au);
    int w = 0, h = 0;
    // Capacity is in pixels. One short of 400 * 512 refuses the whole dump and leaves the buffer
    // and w untouched.
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 400 * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(dump[0], 0x5A5A5A5Au);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 400 * 512, &w, &h, 0), 400 * 512);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(dump[0], kBlack);
    EXPECT_EQ(dump[(size_t)511 * 400 + 399], 0xFFFF0000u);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 400 * 512, nullptr, nullptr, 320), 0) << "no surface for 320";
}

TEST_F(SwWide, FeedbackCopiesBetweenDisplayBuffers) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 0, 2, 1, rgb15(20, 10, 8)); // wide columns 40, 41
    sw_wide_set_target(320);
    EXPECT_EQ(sw_wide_feedback_rect(320, 0, 0, 320, 4, 2, 1, 128, 128, 128, 0, -1), 0) << "source is current";
    // Buffer 0's column 0 to buffer 320's column 330 (wide column 50),
    // modulated by (255, 128, 64): (20 * 31 >> 4, 10, 8 * 8 >> 4).
    EXPECT_EQ(sw_wide_feedback_rect(0, 0, 0, 330, 4, 3, 1, 255, 128, 64, 0, -1), 1);
    std::vector<uint32_t> r = wide(320, 4, 1);
    EXPECT_EQ(r[50], argb(rgb15(31, 10, 4)));
    EXPECT_EQ(r[51], argb(rgb15(31, 10, 4)));
    EXPECT_EQ(r[52], kBlack) << "a 0x0000 source pixel is not copied";
    // Raw and blended: mode 0 halves against the copied pixel.
    sw_wide_feedback_rect(0, 0, 0, 330, 4, 1, 1, 0, 0, 0, 1, 0);
    r = wide(320, 4, 1);
    EXPECT_EQ(r[50], argb(rgb15((31 + 20) >> 1, 10, (4 + 8) >> 1)));
}

TEST_F(SwWide, TileDrawsIntoTheCurrentSurfaceOnly) {
    sw_wide_configure(400, 40);
    // Red holds the texel's column and green its row, so a misplaced fetch shows in the colour.
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++) at(u, 300 + v) = (uint16_t)(0x8000 | u | v << 5);
    sw_wide_emit_tile(0, 0, 0, 0, 44, 0, 0, texpage(0, 1, 2), 0x808080, 0, 0, 0);
    int n = -1;
    wide(0, 0, 1, &n);
    EXPECT_EQ(n, 0) << "no current surface: nothing drawn, nothing allocated";
    sw_wide_set_target(0);
    // Column -40 plus the margin of 40 lands on wide column 0. The tile starts at row 2, so row 5
    // shows texel row 3.
    sw_wide_emit_tile(0, -40, 2, 0, 44, 0, 0, texpage(0, 1, 2), 0x808080, 0, 0, 0);
    std::vector<uint32_t> r = wide(0, 5, 1);
    for (int x = 0; x < 16; x++) EXPECT_EQ(r[x], argb((uint16_t)(x | 3 << 5))) << x;
    EXPECT_EQ(r[16], kBlack);
    EXPECT_EQ(at(0, 5), 0) << "VRAM is untouched";
}

} // namespace
