// Fills, copies, single pixels and transfers: they wrap at the VRAM
// edges, ignore the drawing area and keep the high-resolution surface in
// step.
#include "sw_test_util.h"

namespace {

using namespace sw_test;

// These tests change the emulated VRAM through the rasteriser's fill, copy, pixel and transfer
// calls, then compare the result with values worked out by hand. Each one starts from the
// fixture's zeroed VRAM, so a pixel nothing wrote is expected to read 0. The 1x result is read
// straight from VRAM through at(), the scaled one through hires(). Tests of the scaled picture set
// the scale before they draw or upload, so that both hold the same content.
class SwVram : public SwTest {};

TEST_F(SwVram, FillWrapsAndIgnoresAreaAndMasks) {
    sw_set_draw_area(100, 100, 200, 200);
    sw_set_mask_bits(1, 1);
    // A protected pixel inside the fill: a mask check would leave it at 0x8000, and forcing the
    // mask bit would turn 0x1234 into 0x9234.
    at(1020, 510) = 0x8000;
    // Columns 1016 .. 1031 wrap to 1016 .. 1023 and 0 .. 7, rows 510 .. 513 to 510, 511, 0 and 1.
    sw_fill_rect(1016, 510, 16, 4, 0x1234);
    for (int y : {510, 511, 0, 1})
        for (int x = 0; x < 1024; x++) {
            const bool in = x >= 1016 || x < 8;
            ASSERT_EQ(at(x, y), in ? 0x1234 : 0) << x << "," << y;
        }
    EXPECT_EQ(at(0, 2), 0);
    // Coordinates arrive modulo the VRAM size.
    sw_fill_rect(1024 + 3, 512 + 7, 1, 1, 0x0042);
    EXPECT_EQ(at(3, 7), 0x0042);
    // A zero width fills nothing, even though the ten rows include row 3.
    sw_fill_rect(0, 0, 0, 10, 0x7FFF);
    EXPECT_EQ(at(0, 3), 0);
}

TEST_F(SwVram, FillKeepsTheHighResolutionSurfaceInStep) {
    sw_set_scale(3);
    sw_fill_rect(1022, 0, 4, 1, 0x7C00);
    // The four columns are 1022, 1023, 0 and 1, so the left read-out has 2 * 3 = 6 filled columns
    // of its 9.
    const std::vector<uint32_t> right = hires(1022, 0, 2, 1), left = hires(0, 0, 3, 1);
    for (uint32_t p : right) EXPECT_EQ(p, argb(0x7C00));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 9; x++) EXPECT_EQ(left[(size_t)y * 9 + x], x < 6 ? argb(0x7C00) : 0xFF000000u) << x;
}

TEST_F(SwVram, CopiesRunRowByRowTopToBottom) {
    for (int x = 0; x < 10; x++) at(x, 0) = (uint16_t)(100 + x);
    for (int y = 1; y < 11; y++)
        for (int x = 0; x < 10; x++) at(x, y) = (uint16_t)(y * 16 + x);
    // Down by one row over itself: row 0 is repeated into every row.
    sw_copy_rect(0, 0, 0, 1, 10, 10);
    // Each row is read after the one above was written. A copy through a buffer of the whole
    // rectangle would leave 16 + x in row 2.
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 10; x++) ASSERT_EQ(at(x, y), 100 + x) << x << "," << y;

    // Right by one column within a row: the row moves intact.
    for (int x = 0; x < 11; x++) at(x, 20) = (uint16_t)(200 + x);
    // Writing pixel by pixel from the left would smear 200 along the row, as each source would
    // already be overwritten.
    sw_copy_rect(0, 20, 1, 20, 10, 1);
    EXPECT_EQ(at(0, 20), 200);
    for (int x = 1; x < 11; x++) EXPECT_EQ(at(x, 20), 200 + x - 1) << x;

    // Copies wrap at both edges.
    at(1023, 511) = 0x0ABC;
    sw_copy_rect(1023, 511, 1023 + 2, 3, 1, 1);
    EXPECT_EQ(at(1, 3), 0x0ABC);
}

TEST_F(SwVram, CopyObeysTheMaskBits) {
    at(0, 0) = 0x0011;
    at(1, 0) = 0x0022;
    at(0, 5) = 0x8000 | 0x0099;
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 0, 0, 5, 2, 1);
    EXPECT_EQ(at(0, 5), 0x8000 | 0x0099) << "protected pixel kept";
    EXPECT_EQ(at(1, 5), 0x0022);
    // Now the check is off and the set bit on, so 0x0011 arrives as 0x8011.
    sw_set_mask_bits(1, 0);
    sw_copy_rect(0, 0, 0, 6, 2, 1);
    EXPECT_EQ(at(0, 6), 0x8011);
    EXPECT_EQ(at(1, 6), 0x8022);
}

TEST_F(SwVram, CopyMovesHighResolutionBlocks) {
    sw_set_scale(2);
    // Draw a shape the surface alone holds at its own resolution: a
    // triangle with a diagonal inside the 1x pixel (0, 0).
    sw_draw_flat_triangle(0, 0, 1, 0, 0, 1, 0x7FFF);
    // The triangle covers three of the four scaled pixels, so a copy that merely replicated the 1x
    // pixel would not match.
    const std::vector<uint32_t> before = hires(0, 0, 1, 1);
    sw_copy_rect(0, 0, 40, 30, 1, 1);
    EXPECT_EQ(hires(40, 30, 1, 1), before);
    EXPECT_EQ(at(40, 30), at(0, 0));
}

TEST_F(SwVram, SinglePixelsWrapAndIgnoreMasks) {
    sw_set_mask_bits(1, 1);
    at(5, 3) = 0x8000;
    sw_vram_write(1024 + 5, 512 + 3, 0x1111);
    EXPECT_EQ(at(5, 3), 0x1111);
    EXPECT_EQ(sw_vram_read(1024 + 5, 512 + 3), 0x1111);
    // Negative coordinates wrap too: -1019 + 1024 = 5 and -509 + 512 = 3.
    EXPECT_EQ(sw_vram_read(-1019, -509), 0x1111);
}

TEST_F(SwVram, UploadAndDownloadRectangles) {
    std::vector<uint16_t> src(6 * 3);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint16_t)(i + 1);
    sw_vram_transfer_in(10, 20, 6, 3, src.data());
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(at(10 + x, 20 + y), src[(size_t)y * 6 + x]);
    // Across the corner: wraps.
    sw_vram_transfer_in(1021, 510, 6, 3, src.data());
    // The columns run 1021, 1022, 1023, 0, 1, 2 and the rows 510, 511, 0, so the fourth value
    // lands at (0, 510) and the last, 18, at (2, 0).
    EXPECT_EQ(at(1021, 510), 1);
    EXPECT_EQ(at(0, 510), 4);
    EXPECT_EQ(at(2, 0), 18);
    std::vector<uint16_t> out(6 * 3, 0);
    sw_vram_transfer_out(1021, 510, 6, 3, out.data());
    EXPECT_EQ(out, src);
    sw_vram_transfer_out(10, 20, 6, 3, out.data());
    EXPECT_EQ(out, src);
    // Nothing for empty sizes or null buffers.
    sw_vram_transfer_in(500, 400, 0, 3, src.data());
    sw_vram_transfer_in(500, 400, 3, -3, src.data());
    sw_vram_transfer_in(500, 400, 3, 3, nullptr);
    EXPECT_EQ(at(500, 400), 0);
    // A nonzero filler, so that a stray write shows.
    std::vector<uint16_t> untouched(4, 0xEEEE);
    sw_vram_transfer_out(10, 20, 0, 2, untouched.data());
    EXPECT_EQ(untouched[0], 0xEEEE);
}

TEST_F(SwVram, WholeUploadAtScaleThreeReplicatesEveryPixel) {
    sw_set_scale(3);
    std::vector<uint16_t> src((size_t)kW * kH);
    // Scrambled values make neighbours differ, so a shifted pixel or row is noticed. Bit 15 varies
    // too: the VRAM comparison covers it, argb() drops it.
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint16_t)((i * 2654435761u) >> 7);
    sw_vram_transfer_in(0, 0, kW, kH, src.data());
    EXPECT_EQ(vram, src);
    std::vector<uint32_t> hr((size_t)3 * kW * 3 * kH);
    // The pitch is in bytes, the returned count in scaled pixels.
    ASSERT_EQ(sw_render_display_hires(hr.data(), 3 * kW * 4, 0, 0, kW, kH), 3 * kW * 3 * kH);
    for (int y = 0; y < 3 * kH; y++)
        for (int x = 0; x < 3 * kW; x++)
            ASSERT_EQ(hr[(size_t)y * 3 * kW + x], argb(src[(size_t)(y / 3) * kW + x / 3])) << x << "," << y;
    std::vector<uint16_t> back((size_t)kW * kH);
    sw_vram_transfer_out(0, 0, kW, kH, back.data());
    EXPECT_EQ(back, src);
}

TEST_F(SwVram, PartialUploadAtScaleThreeWritesBlocks) {
    sw_set_scale(3);
    const uint16_t src[2] = {0x001F, 0x03E0};
    sw_vram_transfer_in(100, 50, 2, 1, src);
    const std::vector<uint32_t> hr = hires(100, 50, 2, 1);
    // Columns 0 .. 2 take the first pixel and 3 .. 5 the second, on all three rows.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(hr[(size_t)y * 6 + x], argb(src[x / 3]));
}

} // namespace
