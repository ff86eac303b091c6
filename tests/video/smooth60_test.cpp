// Smooth-60 on the software present path: which VBlanks are blended, scene
// cuts, size changes, the hash stride, and running out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "video/smooth60.h"

namespace {

constexpr uint32_t kW = 4, kH = 2;

std::vector<uint32_t> picture(uint32_t argb, uint32_t w = kW, uint32_t h = kH) {
    return std::vector<uint32_t>(size_t(w) * h, argb);
}

// Each channel is halved before the addition, so a sum reaches at most 127 + 127 = 254 and cannot
// carry into the next channel. A and B give 0x20 + 0x30 = 0x50 in the upper two colour channels
// and 0x20 + 0x40 = 0x60 in the lowest.
uint32_t half_sum(uint32_t a, uint32_t b) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((((a >> shift) & 0xFF) >> 1) + (((b >> shift) & 0xFF) >> 1)) << shift;
    return out;
}

class Smooth60 : public ::testing::Test {
protected:
    // The smoother's history, switch and test limit live outside the fixture, so both ends of a
    // test put them back; otherwise one test's last picture could pass as a repeat in the next.
    void SetUp() override {
        smooth_60_session_reset();
        smooth_60_set_alloc_limit_for_tests(0);
        psx_smooth_60fps_set(1);
    }
    void TearDown() override {
        smooth_60_set_alloc_limit_for_tests(0);
        psx_smooth_60fps_set(0);
        smooth_60_session_reset();
    }
    // Presents one colour per VBlank and returns what each VBlank showed.
    std::vector<uint32_t> run(const std::vector<uint32_t> &colours, int may = 1) {
        std::vector<uint32_t> shown;
        for (uint32_t c : colours) {
            std::vector<uint32_t> p = picture(c);
            // The present call rewrites the buffer in place, hence a fresh picture per VBlank.
            // Comparing the pixels with the first one lets a single value stand for the whole
            // picture.
            smooth_60_present(p.data(), kW, kH, may);
            for (uint32_t px : p) EXPECT_EQ(px, p[0]);
            shown.push_back(p[0]);
        }
        return shown;
    }
};

constexpr uint32_t A = 0xFF404040u, B = 0xFF606080u, C = 0xFF8080A0u;

TEST_F(Smooth60, blends_the_first_vblank_of_a_new_picture_only_after_a_repeat) {
    struct Case {
        const char *name;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {"30 fps", {A, A, B, B, C, C}, {A, A, half_sum(B, A), B, half_sum(C, B), C}},
        {"60 fps never blends", {A, B, C, A}, {A, B, C, A}},
        {"a single repeat then changes", {A, A, B, C}, {A, A, half_sum(B, A), C}},
    };
    // In the 30 fps row the third VBlank shows a blend, yet the fourth still counts as a repeat of
    // B and the fifth blends C with plain B: what counts is the picture handed in, not the one
    // shown.
    for (const Case &c : cases) {
        smooth_60_session_reset();
        EXPECT_EQ(run(c.in), c.out) << c.name;
    }
}

TEST_F(Smooth60, scene_cuts_and_size_changes_are_shown_unchanged) {
    // Black to white changes every sample by 765: a cut, never blended.
    EXPECT_EQ(run({0xFF000000u, 0xFF000000u, 0xFFFFFFFFu}),
              (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFFFFFFFFu}));
    // A repeat at one size, then a picture of another size.
    smooth_60_session_reset();
    run({A, A});
    std::vector<uint32_t> wide = picture(B, kW * 2, kH);
    // B after a repeated A would be blended at the same size. With another size there is no
    // matching old picture, but the new one becomes the history, so the state stays valid.
    smooth_60_present(wide.data(), kW * 2, kH, 1);
    EXPECT_EQ(wide, picture(B, kW * 2, kH));
    EXPECT_TRUE(smooth_60_valid());
}

TEST_F(Smooth60, a_present_that_may_not_interpolate_invalidates_and_never_blends) {
    EXPECT_EQ(run({A, A, B, B}, 0), (std::vector<uint32_t>{A, A, B, B}));
    EXPECT_FALSE(smooth_60_valid());
    // The switch off, and a blank display, do the same.
    run({A, A});
    EXPECT_TRUE(smooth_60_valid());
    smooth_60_present(nullptr, 0, 0, 0);
    EXPECT_FALSE(smooth_60_valid());
    psx_smooth_60fps_set(0);
    EXPECT_EQ(run({A, A, B}), (std::vector<uint32_t>{A, A, B}));
}

TEST_F(Smooth60, blended_pixels_are_opaque_whatever_the_input_alpha) {
    // The two alphas differ and neither is 0xFF, so an alpha copied or averaged from the input
    // would fail the check.
    const uint32_t a = 0x00FF2040u, b = 0x10E03050u;
    run({a, a});
    std::vector<uint32_t> p = picture(b);
    smooth_60_present(p.data(), kW, kH, 1);
    EXPECT_EQ(p[0] >> 24, 0xFFu);
    EXPECT_EQ(p[0], half_sum(a, b));
}

TEST_F(Smooth60, the_hash_samples_every_pixel_up_to_8191_and_every_other_at_8192) {
    for (size_t n : {size_t(8191), size_t(8192)}) {
        std::vector<uint32_t> p(n, 0x11223344u);
        const uint64_t h = smooth_60_hash(p.data(), n);
        p[1] ^= 1; // an odd pixel
        // With a step of two, index 1 is skipped and the changed pixel leaves the hash as it was;
        // with a step of one the hash must differ.
        const bool sampled = smooth_60_hash(p.data(), n) != h;
        EXPECT_EQ(sampled, n == 8191) << n;
    }
    // The start value, the FNV prime and the final fold with the count.
    const uint32_t one[1] = {7};
    const uint64_t prime = 0x100000001B3ull;
    EXPECT_EQ(smooth_60_hash(one, 1), (1ull ^ ((0x14650FB0739D0383ull ^ 7) * prime)) * prime);
}

TEST_F(Smooth60, running_out_of_memory_turns_smoothing_off_for_the_session_only) {
    // The limit is one pixel short of the 4 x 2 picture, so the first buffer the smoother needs is
    // refused. A limit of 0 means none, as in SetUp.
    smooth_60_set_alloc_limit_for_tests(kW * kH - 1);
    qvtest::StderrCapture err;
    EXPECT_EQ(run({A, A, B, B}), (std::vector<uint32_t>{A, A, B, B}));
    const std::string text = err.take();
    EXPECT_NE(text.find("60 FPS smoothing off for this session"), std::string::npos);
    EXPECT_EQ(text.find("60 FPS smoothing off", text.find("60 FPS") + 1), std::string::npos) << "logged once";
    EXPECT_EQ(psx_smooth_60fps_enabled(), 1) << "the user's switch stays";
    smooth_60_set_alloc_limit_for_tests(0);
    smooth_60_session_reset();
    EXPECT_EQ(run({A, A, B}), (std::vector<uint32_t>{A, A, half_sum(B, A)}));
}

} // namespace
