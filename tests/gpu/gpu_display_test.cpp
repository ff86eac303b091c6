// The frame side of the GPU: the VBlank tick and deferred presents, the
// displayed picture's description, display pixels through the colour
// table, the 24-bit staging and the split-screen trace.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/memory.h"
#include "gpu/color_lut.h"
#include "recording_backend.h"
#include "support/test_support.h"

namespace {

using gputest::gp0;
using gputest::install;

// Packs the display mode command: the first resolution field takes bits 0 and 1, and the other
// settings one bit each from bit 2 upward. A 320-pixel, 24-bit mode, for instance, is 0x08000011.
uint32_t mode_word(int hres1, int vres, int pal, int depth24, int interlace, int hres2) {
    return 0x08000000u | static_cast<uint32_t>(hres1 | vres << 2 | pal << 3 | depth24 << 4 | interlace << 5 |
                                               hres2 << 6);
}
// Positions are in video clocks, the start in the low 12 bits and the end above it: 0x260 to 0xC60
// gives 0x06C60260.
uint32_t hrange(uint32_t x1, uint32_t x2) { return 0x06000000u | x2 << 12 | x1; }
// Lines use 10 bits each, so 16 to 256 gives 0x07040010.
uint32_t vrange(uint32_t y1, uint32_t y2) { return 0x07000000u | y2 << 10 | y1; }

TEST(GpuDisplayInfo, WidthFollowsTheHorizontalRangeAndResolution) {
    struct Case {
        const char *what;
        uint32_t mode, range;
        int width;
    };
    // The range 0x260 to 0xC60 is 2560 clocks. At 8 clocks a pixel that is 320; at 7 it is 365,
    // which comes out as 364, a multiple of 4. An empty or reversed range falls back to the mode's
    // own width, a single clock still gives 4 pixels, and the widest range stops at 640.
    const Case cases[] = {
        {"320 mode, standard range", mode_word(1, 0, 0, 0, 0, 0), hrange(0x260, 0xC60), 320},
        {"640 mode, empty range", mode_word(3, 0, 0, 0, 0, 0), hrange(0x500, 0x500), 640},
        {"368 mode, empty range", mode_word(0, 0, 0, 0, 0, 1), hrange(0xC00, 0x200), 368},
        {"256 mode, one clock", mode_word(0, 0, 0, 0, 0, 0), hrange(0x200, 0x201), 4},
        {"640 mode, the widest range", mode_word(3, 0, 0, 0, 0, 0), hrange(0, 0xFFF), 640},
        {"512 mode", mode_word(2, 0, 0, 0, 0, 0), hrange(0x200, 0xC00), 512},
        {"368 mode with a range", mode_word(0, 0, 0, 0, 0, 1), hrange(0x260, 0xC60), 364},
    };
    for (const Case &c : cases) {
        install();
        gpu_write_gp1(c.mode);
        gpu_write_gp1(c.range);
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        EXPECT_EQ(d.width, c.width) << c.what;
    }
}

TEST(GpuDisplayInfo, HeightsTopAndCentringFollowTheVerticalRange) {
    struct Case {
        const char *what;
        int pal, vres, depth24;
        uint32_t y1, y2;
        std::array<int, 5> picture_frame_top_skipped_centring;
    };
    const Case cases[] = {
        {"NTSC standard", 0, 0, 0, 16, 256, {240, 240, 0, 0, 0}},
        {"NTSC 24-bit, clamped at the bottom", 0, 0, 1, 0x22, 0x102, {222, 240, 18, 0, 9}},
        {"NTSC 15-bit shows only its lines", 0, 0, 0, 0x22, 0x102, {222, 222, 0, 0, 9}},
        {"NTSC 24-bit above the first line", 0, 0, 1, 8, 248, {232, 240, 0, 8, -4}},
        {"centring truncates toward zero", 0, 0, 0, 16, 255, {239, 239, 0, 0, 0}},
        {"empty range", 0, 0, 0, 0x100, 0x10, {240, 240, 0, 0, 0}},
        {"empty range, interlaced", 1, 1, 1, 0x100, 0x100, {480, 480, 0, 0, 0}},
        {"clamped to nothing, 15-bit", 0, 0, 0, 0, 10, {0, 0, 0, 0, 0}},
        {"clamped to nothing, 24-bit", 0, 0, 1, 0, 10, {0, 240, 0, 0, 0}},
        {"clamped to nothing, 24-bit interlaced", 1, 1, 1, 400, 500, {0, 576, 0, 0, 0}},
        {"NTSC interlaced 15-bit", 0, 1, 0, 16, 256, {480, 480, 0, 0, 0}},
        {"PAL 15-bit clamped both ends", 1, 0, 0, 0, 400, {288, 288, 0, 0, 1}},
        {"PAL interlaced 24-bit", 1, 1, 1, 42, 266, {448, 576, 44, 0, -18}},
        {"PAL 24-bit", 1, 0, 1, 42, 266, {224, 288, 22, 0, -9}},
    };
    for (const Case &c : cases) {
        install();
        // The vertical resolution is passed as the interlace bit too, so the tall cases are always
        // interlaced.
        gpu_write_gp1(mode_word(1, c.vres, c.pal, c.depth24, c.vres, 0));
        gpu_write_gp1(vrange(c.y1, c.y2));
        GpuDisplayInfo d;
        const int result = gpu_get_display_info(&d);
        EXPECT_EQ((std::array<int, 5>{d.picture_height, d.frame_height, d.top, d.skipped, d.centring}),
                  c.picture_frame_top_skipped_centring)
            << c.what;
        // The call also returns the centring, and both ways of getting it must agree.
        EXPECT_EQ(result, d.centring) << c.what;
        EXPECT_EQ(d.depth24, c.depth24) << c.what;
    }
}

TEST(GpuDisplayInfo, OriginAndDisabledFlag) {
    install();
    // The origin command holds x in its low 10 bits and y in the 10 above.
    gpu_write_gp1(0x05000000u | (256u << 10) | 320u);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.x, 320);
    EXPECT_EQ(d.y, 256);
    // The display is off after installing until the enable command below, whose zero bit switches
    // it on.
    EXPECT_EQ(d.disabled, 1);
    gpu_write_gp1(0x03000000u);
    gpu_get_display_info(&d);
    EXPECT_EQ(d.disabled, 0);
    int x1, x2, y1, y2, h1, h2;
    gpu_write_gp1(mode_word(2, 0, 0, 0, 0, 1));
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
    // The ranges are those in force before any range command; the two resolution fields come back
    // as written, not turned into a width.
    EXPECT_EQ((std::array<int, 6>{x1, x2, y1, y2, h1, h2}), (std::array<int, 6>{0x200, 0xC00, 0x10, 0x100, 2, 1}));
    // Any output may be null, so a caller can ask for only some of the values.
    gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Describes a 320 x 240 picture by hand, so the pixel tests depend on VRAM and not on the display
// range commands. Fields not set here are zero.
GpuDisplayInfo info_at(int x, int y, int depth24) {
    GpuDisplayInfo d{};
    d.x = x;
    d.y = y;
    d.width = 320;
    d.picture_height = d.frame_height = 240;
    d.depth24 = depth24;
    return d;
}

// Widens the bytes to int, so that a failed comparison prints numbers and not characters. Without
// a copy the pixel comes from the GPU's own VRAM.
std::array<int, 3> rgb(const GpuDisplayInfo &d, int x, int y, const uint16_t *copy = nullptr) {
    uint8_t r, g, b;
    if (copy)
        gpu_display_pixel_rgb_in(copy, &d, x, y, &r, &g, &b);
    else
        gpu_display_pixel_rgb(&d, x, y, &r, &g, &b);
    return {r, g, b};
}

TEST(GpuDisplayPixels, FifteenBitPixelsWrapAndShiftWithoutReplication) {
    install();
    g_vram[0] = 0x7FFF;                     // (1024, 512) wraps to (0, 0)
    // Each five-bit channel is shifted left by three and the low bits stay zero: 1, 2 and 3 become
    // 8, 16 and 24, and 31 becomes 248, not 255.
    g_vram[3 * 1024 + 1] = 1 | 2 << 5 | 3 << 10;
    const GpuDisplayInfo d = info_at(1023, 511, 0);
    EXPECT_EQ(rgb(d, 1, 1), (std::array<int, 3>{248, 248, 248}));
    EXPECT_EQ(rgb(info_at(0, 0, 0), 1, 3), (std::array<int, 3>{8, 16, 24}));
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 1), 0xFFF8F8F8u);
    std::vector<uint16_t> copy(1024 * 512, 0);
    // The GPU's own VRAM holds white at this place, so pure red can only have come from the copy.
    copy[0] = 0x001F;
    EXPECT_EQ(rgb(d, 1, 1, copy.data()), (std::array<int, 3>{248, 0, 0})) << "a caller's copy of VRAM";
}

// Takes the expected colour from the table code itself, so the tests check which table is used and
// not its contents. The table lives only for this call.
std::array<int, 3> lut_entry(int kind, uint16_t c) {
    ColorLutConfig cfg{kind, -1.0, 0};
    unsigned char *t = color_lut_create(&cfg);
    unsigned char r, g, b;
    color_lut_map555(t, c, &r, &g, &b);
    color_lut_destroy(t);
    return {r, g, b};
}

TEST(GpuDisplayPixels, ScreenKindMapsFifteenBitPixelsThroughTheColourTable) {
    install();
    // All three channels are 16, which gives 128 each when no table is applied.
    g_vram[0] = 0x4210;
    const GpuDisplayInfo d = info_at(0, 0, 0);
    EXPECT_EQ(rgb(d, 0, 0), (std::array<int, 3>{128, 128, 128}));
    gpu_set_screen_kind(3);
    EXPECT_EQ(rgb(d, 0, 0), lut_entry(3, 0x4210));
    gpu_set_screen_kind(7); // outside 0..3: raw
    EXPECT_EQ(rgb(d, 0, 0), (std::array<int, 3>{128, 128, 128}));
}

TEST(GpuDisplayPixels, ScreenVariableOverridesTheConfiguredKind) {
    // Set before installing, so the variable is in place whenever the GPU looks for it. It must
    // select the same table as kind 1.
    qvtest::ScopedEnv env("PSX_SCREEN", "crt");
    install();
    g_vram[0] = 0x1234;
    EXPECT_EQ(rgb(info_at(0, 0, 0), 0, 0), lut_entry(1, 0x1234));
}

TEST(GpuDisplayPixels, TwentyFourBitPixelsReadThreeBytesAndNeverTheColourTable) {
    install();
    // A table is selected on purpose: the exact bytes below show that 24-bit pixels bypass it.
    gpu_set_screen_kind(1);
    // The low byte of each halfword comes first, so the line reads 11, 22, 33, 44, 55, 66. The
    // origin counts halfwords but a pixel is three bytes, so the second pixel starts in the upper
    // half of halfword 11.
    g_vram[2 * 1024 + 10] = 0x2211;
    g_vram[2 * 1024 + 11] = 0x4433;
    g_vram[2 * 1024 + 12] = 0x6655;
    const GpuDisplayInfo d = info_at(10, 2, 1);
    EXPECT_EQ(rgb(d, 0, 0), (std::array<int, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(rgb(d, 1, 0), (std::array<int, 3>{0x44, 0x55, 0x66}));
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF112233u);
    g_vram[7 * 1024 + 1022] = 0xBBAA;
    g_vram[7 * 1024 + 1023] = 0xDDCC;
    // Halfword 1022 starts at byte 2044. The first pixel uses bytes 2044 to 2046; the second would
    // need 2047 to 2049, past the 2048 bytes of the line.
    const GpuDisplayInfo edge = info_at(1022, 7, 1);
    EXPECT_EQ(rgb(edge, 0, 0), (std::array<int, 3>{0xAA, 0xBB, 0xCC})) << "the last byte at 2046 fits";
    EXPECT_EQ(rgb(edge, 1, 0), (std::array<int, 3>{0, 0, 0})) << "a pixel past the row end is black";
    EXPECT_EQ(gpu_display_pixel_argb(&edge, 1, 0), 0xFF000000u);
}

TEST(GpuDepth24, PresentRowConvertsWhatFitsAndFillsTheRestBlack) {
    install();
    // The filler differs from black and from the test bytes, so the output shows which bytes were
    // taken.
    for (int i = 0; i < 1024; i++) g_vram[4 * 1024 + i] = 0xA5A5;
    g_vram[4 * 1024 + 1020] = 0x0201;
    g_vram[4 * 1024 + 1021] = 0x0403;
    GpuDisplayInfo d = info_at(1020, 3, 1);
    uint32_t row[4];
    gpu_depth24_present_row(&d, 1, row, 4);
    // Bytes 2040..2047 hold two whole pixels and two stray bytes.
    EXPECT_EQ(row[0], 0xFF010203u);
    // Byte 2043 holds 04 and the next two are filler. Bytes 2046 and 2047 are left over, too few
    // for a third pixel.
    EXPECT_EQ(row[1], 0xFF04A5A5u);
    EXPECT_EQ(row[2], 0xFF000000u);
    EXPECT_EQ(row[3], 0xFF000000u);
    d.x = 1023;
    gpu_depth24_present_row(&d, 1, row, 2);
    EXPECT_EQ(row[0], 0xFF000000u) << "no pixel fits at x = 1023";
}

TEST(GpuDepth24, StagingPlacesThePictureInItsFrameAndBlanksPastTheUpload) {
    install();
    gpu_write_gp1(mode_word(1, 0, 0, 1, 0, 0));
    // VRAM is filled with a visible colour, so any black in the output was put there by the
    // staging.
    for (int i = 0; i < 1024 * 512; i++) g_vram[i] = 0x5555;
    // A 24-bit upload 256 pixels wide sets the span the presenter trusts.
    gp0({0xA0000000u, 0, 0x00010100u});
    // One line of 256 halfwords is 128 words of data; the upload is complete only after the last.
    for (int i = 0; i < 128; i++) gpu_write_gp0(0x55555555u);
    EXPECT_EQ(g_gpu.d24_upload_x1, 256);
    // The span is 256 halfwords or 512 bytes, which hold 170 whole pixels of three bytes. The
    // limit is the smaller of that and the requested width, counted from the given start.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 400), 170);
    EXPECT_EQ(gpu_depth24_rgb_limit(255, 400), 0) << "2 bytes are less than a pixel";
    EXPECT_EQ(gpu_depth24_rgb_limit(254, 400), 1);
    EXPECT_EQ(gpu_depth24_rgb_limit(300, 5), 0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 0), 0);

    GpuDisplayInfo d{};
    d.width = 320;
    d.frame_height = 6;
    d.picture_height = 3;
    d.top = 2;
    d.skipped = 1;
    d.depth24 = 1;
    std::vector<uint32_t> out(320 * 6, 0);
    // Returns the rows of picture staged, not the rows of the frame: three picture rows starting
    // at 2 fill rows 2 to 4, and rows 0, 1 and 5 become black.
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 16), 3);
    for (int y = 0; y < 6; y++) {
        const bool picture = y >= 2 && y < 5;
        EXPECT_EQ(out[y * 320 + 0], picture ? 0xFF555555u : 0xFF000000u) << y;
        // Pixel 169 is the last of the 170 that the upload covers.
        EXPECT_EQ(out[y * 320 + 169], picture ? 0xFF555555u : 0xFF000000u) << y;
        EXPECT_EQ(out[y * 320 + 170], 0xFF000000u) << "blanked from the upload's edge, row " << y;
    }
    // Without a margin nothing is blanked.
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 0), 3);
    EXPECT_EQ(out[2 * 320 + 319], 0xFF555555u);
    // The picture below the frame stages nothing.
    d.top = 6;
    // With the top at 6 in a frame of 6 rows no picture row is left. A missing description or
    // output buffer gives 0 as well.
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 16), 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(nullptr, out.data(), 320, 16), 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, nullptr, 320, 16), 0);

    // A display at x = 1023 stages only black pixels.
    d.top = 0;
    d.x = 1023;
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 320, 0), 3);
    // Stops at the first wrong pixel, where a plain expectation could report all 1920.
    for (uint32_t px : out) ASSERT_EQ(px, 0xFF000000u);

    gpu_depth24_upload_span_reset();
    // An empty span allows no pixels while the display is in 24-bit mode.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 400), 0);
    gpu_write_gp1(mode_word(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 400), 400) << "a 15-bit display has no limit";
}

TEST(GpuDepth24, HoldSkipsThreePresentsAfterAHeightChange) {
    install();
    gpu_write_gp1(mode_word(1, 0, 0, 1, 0, 0));
    gpu_write_gp1(vrange(16, 256));
    // Changing the end from 256 to 240 alters the height while in 24-bit mode, which starts the
    // hold.
    gpu_write_gp1(vrange(16, 240));
    EXPECT_EQ(g_gpu.d24_present_hold, 3);
    // Uploads do not widen the span while the hold lasts.
    gp0({0xA0000000u, 0, 0x00010100u});
    for (int i = 0; i < 128; i++) gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.d24_upload_x1, 0);
    std::vector<int> skips;
    for (int i = 0; i < 5; i++) {
        // Each pass stands for one frame: the tick first, then the question whether its present is
        // to be skipped. Three answers of 1 use up the hold.
        gpu_vblank_tick();
        skips.push_back(gpu_depth24_present_hold_tick());
    }
    EXPECT_EQ(skips, (std::vector<int>{1, 1, 1, 0, 0}));
    gpu_write_gp1(vrange(16, 200));
    gpu_vblank_tick();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    // The second height change started a new hold and only one present has used it. Loading a
    // state drops the rest, so the next present is not skipped.
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    EXPECT_EQ(g_gpu.d24_present_hold, 0);
}

// The host callback takes no arguments, so frames are counted in a global that each test sets back
// to zero first.
int g_frames;
void count_frame() { g_frames++; }

TEST(GpuVblank, TickFlipsTheLineFlagRaisesTheInterruptAndCallsTheHost) {
    install();
    g_frames = 0;
    gpu_set_vblank_callback(count_frame);
    // Cleared first, so the bit seen below was raised by this tick.
    memory_set_i_stat(0);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u);
    EXPECT_EQ(memory_get_i_stat() & 1u, 1u);
    EXPECT_EQ(g_frames, 1);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, 0u);
    EXPECT_EQ(g_frames, 2);
    EXPECT_EQ(gpu_vblank_present_pending(), 0) << "without netplay nothing is deferred";
    // Interlaced: the field is the opposite of the line flag.
    gpu_write_gp1(mode_word(1, 1, 0, 0, 1, 0));
    gpu_vblank_tick();
    // The line flag was 0 after two ticks. The third sets it and the field bit reads 0; the fourth
    // clears it and the field bit reads 1.
    EXPECT_EQ(gpu_read_gpustat() & (1u << 13), 0u);
    gpu_vblank_tick();
    EXPECT_NE(gpu_read_gpustat() & (1u << 13), 0u);
    // The callback outlives the test body, so it is removed here. The tick after that shows that a
    // missing callback is accepted: the count stays at 4.
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_tick();
    EXPECT_EQ(g_frames, 4);
}

TEST(GpuVblank, TickTurnsThisFramesOffsetStatisticsIntoTheLastOnes) {
    install();
    // The vertical offset is a signed 11-bit field starting at bit 11, so 0x7F0 is 2032 - 2048 =
    // -16. The smallest of the three is -16 and the largest is 9.
    gp0({0xE5000000u | (5u << 11), 0xE5000000u | (0x7F0u << 11), 0xE5000000u | (9u << 11)});
    gpu_vblank_tick();
    EXPECT_EQ((std::array<int, 3>{g_gpu_split.doff_cnt_last, g_gpu_split.doff_min_last, g_gpu_split.doff_max_last}),
              (std::array<int, 3>{3, -16, 9}));
    EXPECT_EQ(g_gpu_split.doff_cnt_this, 0);
    // The running minimum restarts at the largest value and the maximum near the smallest, so the
    // next frame's first offset replaces both.
    EXPECT_EQ(g_gpu_split.doff_min_this, 0x7FFFFFFF);
    EXPECT_EQ(g_gpu_split.doff_max_this, static_cast<int32_t>(0x80000001u));
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_split.doff_cnt_last, 3) << "a frame without offsets keeps the last statistics";
}

int g_nested_result;
void reentrant_frame() {
    g_frames++;
    // The added 100 tells a nested flush that returned 0 from one that never ran, which would
    // leave the -1 set by the test.
    g_nested_result = gpu_vblank_flush_present() + 100;
}

TEST(GpuVblank, DeferredPresentRunsOnceAtTheNextFlush) {
    install();
    g_frames = 0;
    gpu_set_vblank_callback(count_frame);
    EXPECT_EQ(gpu_vblank_flush_present(), 0) << "nothing pending";
    // The result says whether a present was already waiting: 0 the first time, 1 the second.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1) << "arming twice keeps one present";
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    EXPECT_EQ(g_frames, 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);

    gpu_set_vblank_callback(reentrant_frame);
    gpu_vblank_arm_deferred_present();
    g_nested_result = -1;
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    // Only one more frame is counted, so the nested flush did not call the host again.
    EXPECT_EQ(g_frames, 2);
    EXPECT_EQ(g_nested_result, 100) << "a flush from inside the callback returns 0 at once";

    gpu_set_vblank_callback(nullptr);
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(gpu_vblank_flush_present(), 0) << "without a callback the count is dropped";
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

// A 320 x 240 display at (0, 0), switched on.
void split_display() {
    // The common starting point of the split tests: each one departs from a display that qualifies
    // for tracing, so a later command can spoil a single condition.
    install();
    gpu_write_gp1(mode_word(1, 0, 0, 0, 0, 0));
    gpu_write_gp1(hrange(0x260, 0xC60));
    gpu_write_gp1(vrange(16, 256));
    gpu_write_gp1(0x03000000u);
}

// Sends the two corner commands, top left first. Both corners belong to the area, so the left half
// of a 320-pixel picture ends at 159.
void draw_area(int left, int top, int right, int bottom) {
    gp0({0xE3000000u | static_cast<uint32_t>(top) << 10 | static_cast<uint32_t>(left),
         0xE4000000u | static_cast<uint32_t>(bottom) << 10 | static_cast<uint32_t>(right)});
}

TEST(GpuSplitTrace, AgesCountFramesSinceEachHalfWasDrawn) {
    split_display();
    // An age of 255 stands for a half that has not been seen.
    EXPECT_EQ(g_gpu_split.left_age, 255);
    draw_area(0, 0, 159, 239); // left half (tolerance 10)
    // The drawing area is judged at the tick, so each area must be set before the tick that closes
    // its frame.
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_split.last.left_seen, 1);
    EXPECT_EQ(g_gpu_split.last.width, 320);
    EXPECT_EQ(g_gpu_split.last.height, 240);
    EXPECT_EQ(g_gpu_split.left_age, 0);
    EXPECT_EQ(g_gpu_split.right_age, 255) << "the size changed: an unseen half stays 255";
    // The left edge is 5 past the middle at 160 and the right edge 9 short of 319, both inside the
    // tolerance of 10.
    draw_area(165, 0, 310, 239); // right half, within tolerance
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_split.left_age, 1);
    EXPECT_EQ(g_gpu_split.right_age, 0);
    draw_area(0, 0, 319, 239); // full screen: neither half
    // With neither half seen, both ages grow by one.
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_split.left_age, 2);
    EXPECT_EQ(g_gpu_split.right_age, 1);
    draw_area(0, 0, 171, 239); // right edge 12 past the middle: too far
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_split.left_age, 3);
}

TEST(GpuSplitTrace, OnlyEnabledFifteenBitDisplaysAreTraced) {
    struct Case {
        const char *what;
        uint32_t gp1;
    };
    // Each command breaks one condition: 16 to 140 leaves 124 lines, an origin of 800 plus 320
    // pixels ends at 1120, past the 1024 of VRAM, and 0x260 to 0x760 is 1280 clocks, or 160
    // pixels.
    const Case cases[] = {
        {"display off", 0x03000001u},
        {"24-bit", mode_word(1, 0, 0, 1, 0, 0)},
        {"too few lines", vrange(16, 140)},
        {"area past the right edge", 0x05000000u | 800u},
        {"narrow display", hrange(0x260, 0x760)},
    };
    for (const Case &c : cases) {
        split_display();
        gpu_write_gp1(c.gp1);
        // This area counts as a left half on the unchanged display, so a result of 0 is due to the
        // case's own command.
        draw_area(0, 0, 159, 239);
        gpu_vblank_tick();
        EXPECT_EQ(g_gpu_split.last.left_seen, 0) << c.what;
        EXPECT_EQ(g_gpu_split.left_age, 255) << c.what;
    }
}

} // namespace
