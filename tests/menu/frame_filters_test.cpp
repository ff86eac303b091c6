// The frame blend and the flash guard on small frames whose expected
// pixels follow from the filters' arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "menu/flash_guard.h"
#include "menu/frame_blend.h"

namespace {

// Both are opaque, with alpha in the top byte, so a filter that mixed alpha with anything but FF
// would show up as a different pixel.
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// A test picture whose rows can be longer than its width. The fill covers the padding as well, so
// a write past the width can be detected.
struct Image {
    int w, h, stride_px;
    std::vector<uint32_t> px;
    // The members are declared in the order w, h, stride_px, px, so stride_px is already set when
    // the size of px is computed from it.
    Image(int w_, int h_, uint32_t fill, int pad = 0) : w(w_), h(h_), stride_px(w_ + pad), px(size_t(stride_px) * h_, fill) {}
    uint32_t *data() { return px.data(); }
    // The filters take the stride in bytes, at four bytes per pixel, while at() indexes in pixels.
    int stride() const { return stride_px * 4; }
    uint32_t at(int x, int y) const { return px[size_t(y) * stride_px + x]; }
};

// The calls share one blender and build on each other: every expectation depends on which frame
// the earlier calls left in the store, so the steps cannot be reordered.
TEST(FrameBlend, EachFrameMixesWithTheSourceFrameBeforeIt) {
    RecompFrameBlend *b = recomp_frame_blend_create();
    ASSERT_NE(b, nullptr);
    // Two pixels of padding make each row 6 pixels, a stride of 24 bytes.
    Image black(4, 3, kBlack, 2);
    EXPECT_EQ(recomp_frame_blend_apply(b, black.data(), 4, 3, black.stride()), 0) << "the first frame is stored";
    EXPECT_EQ(black.at(3, 2), kBlack);
    Image white(4, 3, kWhite, 2);
    EXPECT_EQ(recomp_frame_blend_apply(b, white.data(), 4, 3, white.stride()), 1);
    // Each colour is the mean of stored black and incoming white, rounded down: (0 + 255) / 2 =
    // 127 = 7F.
    EXPECT_EQ(white.at(0, 0), 0xFF7F7F7Fu) << "alpha FF, 7F in each colour";
    EXPECT_EQ(white.at(3, 2), 0xFF7F7F7Fu);
    // With width 4 and stride 6, index 4 is the first padding pixel of the top row.
    EXPECT_EQ(white.px[4], kWhite) << "the row padding is not touched";
    // The store holds the unblended white: another white frame stays white.
    Image again(4, 3, kWhite, 2);
    // Had the blended 7F frame been stored instead, this would give (127 + 255) / 2 = 191, or BF.
    EXPECT_EQ(recomp_frame_blend_apply(b, again.data(), 4, 3, again.stride()), 1);
    EXPECT_EQ(again.at(1, 1), kWhite);
    // Holding: both images mix with the same stored frame (white).
    for (int i = 0; i < 2; i++) {
        // The call writes into the image, so each pass starts from a fresh black one. If holding
        // replaced the store, the second pass would mix black with black and stay black.
        Image held(4, 3, kBlack);
        EXPECT_EQ(recomp_frame_blend_apply_holding(b, held.data(), 4, 3, held.stride()), 1);
        EXPECT_EQ(held.at(2, 1), 0xFF7F7F7Fu) << i;
    }
    // A size change invalidates; holding then stores nothing.
    Image wide(5, 3, kBlack);
    // The first call finds a store of the wrong size and returns 0. The second returns 0 again,
    // which shows that the first did not put its frame into the store. The plain apply after them
    // also finds nothing to mix with, but does store its frame, so the white one that follows is
    // blended.
    EXPECT_EQ(recomp_frame_blend_apply_holding(b, wide.data(), 5, 3, wide.stride()), 0);
    EXPECT_EQ(recomp_frame_blend_apply_holding(b, wide.data(), 5, 3, wide.stride()), 0);
    EXPECT_EQ(recomp_frame_blend_apply(b, wide.data(), 5, 3, wide.stride()), 0);
    Image wide_white(5, 3, kWhite);
    EXPECT_EQ(recomp_frame_blend_apply(b, wide_white.data(), 5, 3, wide_white.stride()), 1);
    recomp_frame_blend_reset(b);
    Image after(5, 3, kBlack);
    // Without the reset, this black frame would mix with the stored white one and come out as 7F.
    EXPECT_EQ(recomp_frame_blend_apply(b, after.data(), 5, 3, after.stride()), 0);
    EXPECT_EQ(after.at(0, 0), kBlack) << "after a reset the frame is unchanged";
    // Refused images.
    EXPECT_EQ(recomp_frame_blend_apply(b, after.data(), 5, 3, 19), 0) << "stride below the width";
    EXPECT_EQ(recomp_frame_blend_apply(b, nullptr, 5, 3, 20), 0);
    EXPECT_EQ(recomp_frame_blend_apply(b, after.data(), 0, 3, 20), 0);
    EXPECT_EQ(recomp_frame_blend_apply(nullptr, after.data(), 5, 3, 20), 0);
    recomp_frame_blend_destroy(b);
    recomp_frame_blend_destroy(nullptr);
}

// A frame of one colour through the guard; the resulting first pixel.
struct Guarded {
    RecompFlashGuard *g = recomp_flash_guard_create();
    ~Guarded() { recomp_flash_guard_destroy(g); }
    // The result of the latest apply: 1 when the guard changed the frame, 0 when it passed as it
    // was, and -1 before the first feed.
    int last = -1;
    // Returns one pixel for the whole frame, which holds only because the loop reports a failure
    // for any pixel that differs from the first. A new w or h makes the guard start over.
    uint32_t feed(uint32_t colour, int w = 16, int h = 8) {
        Image im(w, h, colour, 3);
        last = recomp_flash_guard_apply(g, im.data(), w, h, im.stride());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (im.at(x, y) != im.at(0, 0)) ADD_FAILURE() << "frame not uniform at " << x << "," << y;
        return im.at(0, 0);
    }
    RecompFlashGuardStats stats() const {
        RecompFlashGuardStats s;
        recomp_flash_guard_get_stats(g, &s);
        return s;
    }
};

uint32_t grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

TEST(FlashGuard, ACutToWhiteIsSpreadOverTwoFramesThenPasses) {
    Guarded f;
    ASSERT_EQ(recomp_flash_guard_get_limit(f.g), 12);
    EXPECT_EQ(f.feed(kBlack), kBlack);
    EXPECT_EQ(f.last, 0) << "the first frame is never changed";
    // The mean jumps by 255, so the factor is 12 * 256 / 255 = 12 and the step 255 * 12 / 256 =
    // 11, both rounded down. The next frame has 244 left to go: the factor is 12 again and the
    // step 11, giving 22.
    EXPECT_EQ(f.feed(kWhite), grey(11));
    EXPECT_EQ(f.last, 1);
    EXPECT_EQ(f.feed(kWhite), grey(22));
    // The output still stands at 22, yet the third white frame passes whole: a lasting cut is
    // delayed by two frames, not faded in.
    EXPECT_EQ(f.feed(kWhite), kWhite);
    EXPECT_EQ(f.last, 0);
    const RecompFlashGuardStats s = f.stats();
    EXPECT_EQ(s.frames, 4u);
    EXPECT_EQ(s.limited_frames, 2u);
    // The brightness moved in one direction only, and a flash needs a reversal.
    EXPECT_EQ(s.flashes, 0u);
    // This is the step as measured, from 0 to 255, not the 11 that was let through.
    EXPECT_EQ(s.max_step, 255u);
    EXPECT_EQ(s.holding, 0u);
}

TEST(FlashGuard, AlternatingFramesCountOneFlashAndHoldTheLimitFor44Frames) {
    Guarded f;
    f.feed(kBlack);
    f.feed(kWhite); // 11
    EXPECT_EQ(f.stats().flashes, 0u);
    // The guard measures from its own output of 11, not from the white input, so the way back is a
    // step of 11 against a limit of 12.
    EXPECT_EQ(f.feed(kBlack), kBlack) << "the way back to black is within the limit of the output";
    EXPECT_EQ(f.stats().flashes, 1u) << "the first reversal";
    EXPECT_EQ(f.stats().holding, 1u);
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.feed(kWhite), grey(11)) << "softened while the hold lasts";
        EXPECT_EQ(f.feed(kBlack), kBlack);
    }
    EXPECT_EQ(f.stats().flashes, 1u) << "reversals within the hold count no new flash";
    // Steady black: the hold runs out after 44 frames.
    for (int i = 0; i < 43; i++) f.feed(kBlack);
    EXPECT_EQ(f.stats().holding, 1u);
    f.feed(kBlack);
    EXPECT_EQ(f.stats().holding, 0u);
    // A fresh reversal after the hold counts again.
    f.feed(kWhite);
    f.feed(kBlack);
    EXPECT_EQ(f.stats().flashes, 2u);
}

TEST(FlashGuard, LimitZeroDisablesAndAResetKeepsTheCounters) {
    Guarded f;
    // Limits are clamped to 0..255: -5 becomes 0 here, and 300 becomes 255 below.
    recomp_flash_guard_set_limit(f.g, -5);
    EXPECT_EQ(recomp_flash_guard_get_limit(f.g), 0);
    f.feed(kBlack);
    EXPECT_EQ(f.feed(kWhite), kWhite);
    EXPECT_EQ(f.last, 0);
    EXPECT_EQ(f.stats().frames, 0u) << "a disabled guard sees nothing";
    recomp_flash_guard_set_limit(f.g, 300);
    EXPECT_EQ(recomp_flash_guard_get_limit(f.g), 255);
    recomp_flash_guard_set_limit(f.g, 12);
    f.feed(kBlack);
    f.feed(kWhite);
    recomp_flash_guard_reset(f.g);
    EXPECT_EQ(f.feed(kBlack), kBlack) << "after a reset the next frame is the first";
    // Two frames before the reset and one after it. The two fed while the limit was 0 are not
    // among them.
    EXPECT_EQ(f.stats().frames, 3u);
    EXPECT_EQ(f.stats().limited_frames, 1u);
    // A new size starts over too.
    EXPECT_EQ(f.feed(kWhite, 8, 8), kWhite);
    EXPECT_EQ(f.last, 0);
    Image im(4, 4, kWhite);
    EXPECT_EQ(recomp_flash_guard_apply(f.g, im.data(), 4, 4, 15), 0) << "stride below the width";
    EXPECT_EQ(recomp_flash_guard_apply(nullptr, im.data(), 4, 4, 16), 0);
    RecompFlashGuardStats s;
    // A value other than 0 beforehand shows that the call clears the struct even without a guard.
    s.frames = 7;
    recomp_flash_guard_get_stats(nullptr, &s);
    EXPECT_EQ(s.frames, 0u);
    EXPECT_EQ(recomp_flash_guard_get_limit(nullptr), 0);
}

TEST(FlashGuard, MeansAreSampledEveryFourthPixelOfEverySecondRow) {
    // White only where the guard does not look: the mean stays black.
    Guarded f;
    f.feed(kBlack, 16, 8);
    Image im(16, 8, kBlack);
    // Leaves black the 4 columns of the 4 rows that are sampled, 16 of the 128 pixels, and paints
    // the rest white.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            if (y % 2 || x % 4) im.px[size_t(y) * 16 + x] = kWhite;
    EXPECT_EQ(recomp_flash_guard_apply(f.g, im.data(), 16, 8, im.stride()), 0);
    EXPECT_EQ(im.at(1, 0), kWhite);
    EXPECT_EQ(f.stats().max_step, 0u);
}

// The guard's rule written out plainly: means over every fourth pixel of
// every second row, and each colour channel stepped by m / 256 of its
// change (rounded down), alpha from the input.
void reference_means(const std::vector<uint32_t> &px, int w, int h, int out[3]) {
    long sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 4, n++)
            for (int c = 0; c < 3; c++) sum[c] += (px[size_t(y) * w + x] >> (8 * c)) & 0xFF;
    for (int c = 0; c < 3; c++) out[c] = int(sum[c] / n);
}

TEST(FlashGuard, SteppedFramesFollowThePlainRuleOnNoisyPictures) {
    const int w = 13, h = 7; // rows of three groups of four and one pixel more
    uint32_t seed = 12345;
    // Fills all four bytes, alpha included, with values from lo to hi inclusive. The fixed seed
    // makes every run identical, and the top byte is used because the low bits of such a generator
    // repeat quickly.
    auto noise = [&](int lo, int hi) {
        std::vector<uint32_t> v(size_t(w) * h);
        for (auto &p : v) {
            p = 0;
            for (int c = 0; c < 4; c++) {
                seed = seed * 1664525u + 1013904223u;
                p |= uint32_t(lo + int(seed >> 24) % (hi - lo + 1)) << (8 * c);
            }
        }
        return v;
    };
    Guarded f;
    // From here on out is the guard's previous output as the plain rule predicts it. The first
    // frame passes unchanged, so it starts as the input itself.
    std::vector<uint32_t> out = noise(0, 100);
    std::vector<uint32_t> first = out;
    ASSERT_EQ(recomp_flash_guard_apply(f.g, first.data(), w, h, w * 4), 0);
    // One step up and one step down, so the rounding is checked for positive and for negative
    // changes.
    for (const auto &[lo, hi] : {std::pair{150, 255}, std::pair{0, 60}}) {
        SCOPED_TRACE(lo);
        std::vector<uint32_t> in = noise(lo, hi), img = in;
        int mi[3], mo[3];
        reference_means(in, w, h, mi);
        reference_means(out, w, h, mo);
        // The channel that moves furthest sets one factor for all three.
        int far = 0;
        for (int c = 0; c < 3; c++) far = std::max(far, std::abs(mi[c] - mo[c]));
        // At 12 or less the frame would pass unchanged and the apply below would return 0.
        ASSERT_GT(far, 12);
        // A difference of 150 gives 3072 / 150 = 20. With far between 13 and 255 the quotient lies
        // between 236 and 12, so the clamp does not act here.
        const int m = std::clamp(12 * 256 / far, 1, 255);
        ASSERT_EQ(recomp_flash_guard_apply(f.g, img.data(), w, h, w * 4), 1);
        for (size_t i = 0; i < in.size(); i++) {
            uint32_t want = in[i] & 0xFF000000u;
            for (int c = 0; c < 3; c++) {
                const int o = int(out[i] >> (8 * c)) & 0xFF, n = int(in[i] >> (8 * c)) & 0xFF;
                // The shift rounds towards minus infinity, not towards zero: -30 * 99 = -2970
                // becomes -12, not -11.
                want |= uint32_t(o + (((n - o) * m) >> 8)) << (8 * c);
            }
            ASSERT_EQ(img[i], want) << "pixel " << i;
            // The next picture is measured against this output, not against the noisy input.
            out[i] = want;
        }
    }
}

} // namespace
