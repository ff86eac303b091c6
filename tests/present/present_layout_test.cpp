// The arithmetic of presenting: the aspect fit, the narrowing of wide
// displays to the texture limit, where the overlays land, the swap-gap
// buckets, and the recorded present's payload read back as written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/gl_present.h"

namespace {

// The side that limits the picture keeps its full length and the other follows from the aspect:
// 1280 x 1024 at 4:3 gives 1280 x 3 / 4 = 960 rows, with (1024 - 960) / 2 = 32 above. The return
// value tells whether any border is left.
TEST(PresentFit, ThePictureTakesTheLargestAspectRectangleCentred) {
    struct Case {
        int W, H, num, den;
        PresentRect r;
        int bordered;
    } cases[] = {
        {1280, 1024, 4, 3, {0, 32, 1280, 960}, 1},
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}, 1},
        {640, 480, 4, 3, {0, 0, 640, 480}, 0},
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}, 0},
        {1000, 1000, 16, 9, {0, 219, 1000, 562}, 1}, // 1000 x 9 / 16 truncates to 562
        {801, 480, 4, 3, {80, 0, 640, 480}, 1},      // (801 - 640) / 2 truncates
        {640, 480, 0, 5, {0, 0, 640, 480}, 0},       // no aspect: the whole drawable
    };
    for (const Case &c : cases) {
        PresentRect r{};
        EXPECT_EQ(present_fit_aspect(c.W, c.H, c.num, c.den, &r), c.bordered) << c.W << "x" << c.H;
        EXPECT_EQ(r.x, c.r.x) << c.W << "x" << c.H;
        EXPECT_EQ(r.y, c.r.y) << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.r.w) << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.r.h) << c.W << "x" << c.H;
    }
}

// The limit is the number of columns a texture of max_tex holds at this scale. When the widened
// picture needs more, the aspect is replaced by one that fits and the call returns 1; otherwise
// the aspect stays as it was and the call returns 0.
TEST(PresentFit, AWideDisplayIsNarrowedToWhatTheTextureLimitHolds) {
    struct Case {
        int max_tex, scale, width, num, den;
        int result, out_num, out_den;
    } cases[] = {
        // 16:9 at 320 wide needs 320 + 2 x ((36 + 320 x 12) / 72) = 426 columns.
        {2048, 4, 320, 16, 9, 0, 16, 9},     // 2048 / 4 = 512 columns hold them
        {2048, 4, 480, 16, 9, 1, 511, 360},  // 480 needs 640: (511 x 4) : (480 x 3), reduced by 4
        {16384, 4, 320, 16, 9, 0, 16, 9},    // plenty of room
        {1536, 4, 320, 16, 9, 1, 4, 3},      // below 512 x scale the largest is 1: 4:3
        {2048, 4, 520, 16, 9, 1, 4, 3},      // the width is not below 512 - 1
        {2048, 4, 320, 4, 3, 0, 4, 3},       // 4:3 needs only its width
    };
    for (const Case &c : cases) {
        // Copies, because the call reads the aspect through these pointers and writes the result
        // back to them.
        int num = c.num, den = c.den;
        EXPECT_EQ(present_fit_wide_aspect_limit(c.max_tex, c.scale, c.width, &num, &den), c.result) << c.max_tex;
        EXPECT_EQ(num, c.out_num) << c.max_tex << " " << c.width;
        EXPECT_EQ(den, c.out_den) << c.max_tex << " " << c.width;
    }
}

// A flat picture with a value of its own. The overlay set holds a bare pointer to the pixels, so
// the vector must outlive the set.
std::vector<uint32_t> image(int w, int h, uint32_t v) { return std::vector<uint32_t>((size_t)w * h, v); }

// The scale is H / 480 in whole steps, held between 1 and 8: 1080 gives 2, 479 is raised to 1 and
// 4320, which would give 9, stays at 8. The margin is 8 pixels times the scale.
TEST(PresentOsd, TheOverlaysScaleWithTheDrawableHeight) {
    struct Case {
        int H, scale, margin;
    } cases[] = {{479, 1, 8}, {480, 1, 8}, {1080, 2, 16}, {2160, 4, 32}, {4319, 8, 64}, {4320, 8, 64}, {9000, 8, 64}};
    for (const Case &c : cases) {
        PresentOsdLayout lay;
        // Scale and margin are worked out even with no overlay set.
        present_osd_layout(1920, c.H, nullptr, &lay);
        EXPECT_EQ(lay.scale, c.scale) << c.H;
        EXPECT_EQ(lay.margin, c.margin) << c.H;
    }
}

// At 1080 rows the scale is 2 and the margin 16. The OSD doubles to 200 x 40 at the margin; the
// volume bar doubles to 64 x 480, with x = 1920 - 64 - 16 = 1840 and y = (1080 - 480) / 2 = 300.
// The menu fills the drawable.
TEST(PresentOsd, EachImageLandsWhereItsRuleSays) {
    const std::vector<uint32_t> osd = image(100, 20, 1), vol = image(32, 240, 2), rew = image(640, 176, 3),
                                menu = image(320, 240, 4);
    PresentOverlaySet set{};
    set.image[PRESENT_IMG_OSD] = {osd.data(), 100, 20};
    set.image[PRESENT_IMG_VOLUME] = {vol.data(), 32, 240};
    set.image[PRESENT_IMG_REWIND] = {rew.data(), 640, 176};
    set.image[PRESENT_IMG_MENU] = {menu.data(), 320, 240};
    // Half slid in: 198 of the strip's 396 rows are above the bottom edge, the rest below it.
    set.rewind_slide = 0.5f;
    PresentOsdLayout lay;
    present_osd_layout(1920, 1080, &set, &lay);
    struct Want {
        int i;
        PresentRect r;
    } wants[] = {
        {PRESENT_IMG_OSD, {16, 16, 200, 40}},
        {PRESENT_IMG_VOLUME, {1840, 300, 64, 480}},
        // 1080 x 176 >= 3840: the strip is 1080 x 176 / 480 = 396 rows, half shown.
        {PRESENT_IMG_REWIND, {0, 1080 - 198, 1920, 396}},
        {PRESENT_IMG_MENU, {0, 0, 1920, 1080}},
    };
    for (const Want &w : wants) {
        const PresentRect &r = lay.image[w.i];
        EXPECT_EQ(r.x, w.r.x) << w.i;
        EXPECT_EQ(r.y, w.r.y) << w.i;
        EXPECT_EQ(r.w, w.r.w) << w.i;
        EXPECT_EQ(r.h, w.r.h) << w.i;
    }
    // A narrow, short drawable: the volume bar falls back to the margin.
    present_osd_layout(40, 200, &set, &lay);
    // At scale 1 the right-hand place would be 40 - 32 - 8 = 0 and the centred row (200 - 240) / 2
    // = -20; both are raised to the margin of 8.
    EXPECT_EQ(lay.image[PRESENT_IMG_VOLUME].x, 8);
    EXPECT_EQ(lay.image[PRESENT_IMG_VOLUME].y, 8);
    EXPECT_EQ(lay.image[PRESENT_IMG_REWIND].h, 200 * 176 / 480);
    // 20 x 176 = 3520 would scale the strip to only 7 rows.
    present_osd_layout(40, 20, &set, &lay);
    EXPECT_EQ(lay.image[PRESENT_IMG_REWIND].h, 176) << "below 3840 the strip keeps its own height";
    // A missing or empty image is not placed.
    set.image[PRESENT_IMG_OSD].width = 0;
    // Either sign is enough on its own: the OSD still has its pixels and the menu still has its
    // size.
    set.image[PRESENT_IMG_MENU].pixels = nullptr;
    present_osd_layout(1920, 1080, &set, &lay);
    EXPECT_EQ(lay.image[PRESENT_IMG_OSD].w, 0);
    EXPECT_EQ(lay.image[PRESENT_IMG_MENU].w, 0);
}

// The last bucket is open-ended and takes every gap from 63 ms up. The largest 64-bit value checks
// that the limit is applied before the gap becomes an int, which would make it negative.
TEST(PresentSwap, GapsCountInWholeMillisecondBuckets) {
    struct Case {
        uint64_t gap;
        int bucket;
    } cases[] = {{0, 0}, {16, 16}, {62, 62}, {63, 63}, {200, 63}, {~0ull, 63}};
    for (const Case &c : cases) EXPECT_EQ(present_swap_gap_bucket(c.gap), c.bucket) << c.gap;
}

TEST(PresentPayload, ARecordedPresentReadsBackAsWritten) {
    const std::vector<uint32_t> osd = image(3, 2, 0xFF112233u), menu = image(5, 4, 0xFF445566u);
    struct Case {
        bool with_osd, with_menu;
        // How many of the six values are handed to the writer; the others must read back as 0.
        int count;
        int32_t values[6];
    } cases[] = {
        {false, false, 6, {0, 0, 320, 240, 1, 0}},
        {true, false, 6, {16, 8, 256, 224, 0, 1}},
        {true, true, 4, {512, 0, 240, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        PresentOverlaySet set{};
        set.needs_present = c.with_osd;
        set.rewind_slide = 0.25f;
        if (c.with_osd) set.image[PRESENT_IMG_OSD] = {osd.data(), 3, 2};
        if (c.with_menu) set.image[PRESENT_IMG_MENU] = {menu.data(), 5, 4};
        const size_t n = present_payload_size(&set);
        // A fixed part of 80 bytes, then 4 bytes a pixel for each image present: 3 x 2 x 4 = 24
        // and 5 x 4 x 4 = 80.
        EXPECT_EQ(n, 80u + (c.with_osd ? 24u : 0u) + (c.with_menu ? 80u : 0u));
        // Filled with a non-zero byte, so the zeros checked at offset 68 must have been put there
        // by the writer.
        std::vector<uint8_t> buf(n + 16, 0xEE);
        EXPECT_EQ(present_payload_write(buf.data(), n - 1, &set, c.count, c.values), 0u) << "short buffer";
        ASSERT_EQ(present_payload_write(buf.data(), buf.size(), &set, c.count, c.values), n);
        // The layout itself: mask, sizes, values, the zero tail.
        const uint32_t mask = (c.with_osd ? 1u : 0u) | (c.with_menu ? 8u : 0u);
        uint32_t word;
        std::memcpy(&word, &buf[4], 4);
        // One bit per image, by its index: 1 for the OSD and 8 for the menu.
        EXPECT_EQ(word, mask);
        for (int i = 0; i < 12; i++) EXPECT_EQ(buf[68 + i], 0);
        PresentPayload p{};
        ASSERT_EQ(present_payload_read(buf.data(), n, &p), 1);
        EXPECT_EQ(p.overlays.needs_present, c.with_osd ? 1 : 0);
        EXPECT_FLOAT_EQ(p.overlays.rewind_slide, 0.25f);
        for (int i = 0; i < 6; i++) EXPECT_EQ(p.values[i], i < c.count ? c.values[i] : 0) << i;
        EXPECT_EQ(p.overlays.image[PRESENT_IMG_VOLUME].pixels, nullptr);
        if (c.with_osd) {
            ASSERT_EQ(p.overlays.image[PRESENT_IMG_OSD].width, 3);
            EXPECT_EQ(std::memcmp(p.overlays.image[PRESENT_IMG_OSD].pixels, osd.data(), 24), 0);
        }
        if (c.with_menu) {
            ASSERT_EQ(p.overlays.image[PRESENT_IMG_MENU].height, 4);
            EXPECT_EQ(std::memcmp(p.overlays.image[PRESENT_IMG_MENU].pixels, menu.data(), 80), 0);
        }
        // Cut or padded payloads and a stray mask bit are refused.
        EXPECT_EQ(present_payload_read(buf.data(), n - 1, &p), 0);
        // The length must match exactly; extra bytes are refused like missing ones.
        EXPECT_EQ(present_payload_read(buf.data(), n + 4, &p), 0);
        // A bit above the four images' own. This comes last because it spoils the buffer for
        // further reads.
        buf[4] |= 0x10;
        EXPECT_EQ(present_payload_read(buf.data(), n, &p), 0);
    }
    const int32_t v[6] = {};
    uint8_t small[80];
    // Seven values are one more than the payload has room for, so nothing is written. With six and
    // no overlay set, the fixed 80 bytes fill the buffer exactly.
    EXPECT_EQ(present_payload_write(small, sizeof small, nullptr, 7, v), 0u);
    EXPECT_EQ(present_payload_write(small, sizeof small, nullptr, 6, v), 80u);
}

// The fixed part is followed by 16 bytes of pixels. The OSD's width is at offset 8 and its height
// at 24, both low byte first, so setting one byte is enough to change a size.
TEST(PresentPayload, ImageSizesThatOverrunThePayloadAreRefused) {
    std::vector<uint8_t> buf(80 + 16, 0);
    buf[4] = 1;  // OSD image
    buf[8] = 2;  // 2 wide
    buf[24] = 3; // 3 high: 24 bytes, only 16 present
    PresentPayload p{};
    EXPECT_EQ(present_payload_read(buf.data(), buf.size(), &p), 0);
    buf[24] = 2; // 2 x 2 x 4 = 16: fits exactly
    EXPECT_EQ(present_payload_read(buf.data(), buf.size(), &p), 1);
    // The top byte of the width: 0x80000002 is negative as a signed 32-bit number. The size has to
    // be refused before it is used to compute a length.
    buf[11] = 0x80; // a negative width
    EXPECT_EQ(present_payload_read(buf.data(), buf.size(), &p), 0);
}

} // namespace
