// Matrix motion capture and blending over guest RAM: pairing limits,
// rotation checks, slerp and the fixed-point rounding. Expected rotations
// come from the trigonometry of the angle, rounded to 4.12.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "exec/guest_device_fixture.h"
#include "renderpass/motion.h"

namespace {

// Writes matrices, vectors and angles into guest RAM, captures them under two frame numbers and
// checks how the captures pair and blend. Each round runs in a fixed order: begin a frame, write
// the value, track it, do the same for the next frame, then prepare, and then apply to guest RAM
// or ask for a single blend. The motion set carries captures from one round to the next, so cases
// with several rounds usually invalidate it in between.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBase = 0x80100000u;

// Converts to 4.12 fixed point, where 1.0 is 4096, rounding to nearest. The cosine of 45 degrees
// becomes 2896. Values must stay below 8 in magnitude to fit 16 bits.
int16_t fx(double v) { return int16_t(std::lround(v * 4096.0)); }

// Builds a rotation about z with an integer translation. Mirroring negates the third diagonal
// element, which flips the sign of the determinant and so the handedness.
PsxMotionMatrix rot_z(double deg, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0, bool mirrored = false) {
    const double c = std::cos(deg * kPi / 180), s = std::sin(deg * kPi / 180);
    PsxMotionMatrix m{};
    const int16_t r[9] = {fx(c), fx(-s), 0, fx(s), fx(c), 0, 0, 0, int16_t(mirrored ? -4096 : 4096)};
    std::memcpy(m.rotation, r, sizeof r);
    m.translation[0] = tx;
    m.translation[1] = ty;
    m.translation[2] = tz;
    return m;
}

// Gives each case its own set with room for 8 entries per frame, on top of the guest machine that
// the base class sets up.
class Motion : public GuestDeviceProgram {
protected:
    void SetUp() override {
        GuestDeviceProgram::SetUp();
        set = psx_motion_set_create(8);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }

    // Two frames of one matrix at kBase; the pair count of prepare.
    uint32_t two_frames(const PsxMotionMatrix &a, const PsxMotionMatrix &b, uint32_t kind,
                        const PsxMotionLimits *lim = nullptr, PsxMotionStats *st = nullptr) {
        // Frames 10 and 11 are one apart, and address, kind and tag match, so what decides the
        // pairing is the matrices and the limits. Each write comes before its track call, since
        // tracking captures what RAM holds at that moment. The checks here are EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        psx_motion_begin(set, 10);
        psx_motion_write_matrix(kBase, &a, 1);
        EXPECT_EQ(psx_motion_track(set, kind, kBase, 7), 1);
        psx_motion_begin(set, 11);
        psx_motion_write_matrix(kBase, &b, 1);
        EXPECT_EQ(psx_motion_track(set, kind, kBase, 7), 1);
        return psx_motion_prepare(set, lim, st);
    }

    // Reads back the matrix at kBase, so after an apply it shows what the blend wrote there.
    PsxMotionMatrix guest_matrix() {
        PsxMotionMatrix m{};
        psx_motion_read_matrix(kBase, &m);
        return m;
    }

    PsxMotionSet *set = nullptr;
};

void expect_rotation(const PsxMotionMatrix &got, const PsxMotionMatrix &want, int slack = 0) {
    for (int i = 0; i < 9; i++) EXPECT_NEAR(got.rotation[i], want.rotation[i], slack) << "element " << i;
}

TEST_F(Motion, CapacityDedupAndLookupBeforeAndAfterPrepare) {
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_track(set, 6, kBase, 1), 0) << "no capture begun";
    psx_motion_begin(set, 1);
    psx_host_write_word(kBase, 5);
    EXPECT_EQ(psx_motion_track(set, 6, kBase, 1), 1);
    psx_host_write_word(kBase, 9);
    EXPECT_EQ(psx_motion_track(set, 6, kBase, 2), 1);
    // Kinds 0 and 8 lie just outside the accepted range.
    EXPECT_EQ(psx_motion_track(set, 0, kBase, 2), 0);
    EXPECT_EQ(psx_motion_track(set, 8, kBase, 2), 0);
    int32_t v = 0;
    // The result tells three cases apart: 1 for a blended value, 0 for the latest capture without
    // a partner, and -1 for no such entry.
    EXPECT_EQ(psx_motion_blend_at(set, 6, kBase, 0.5, &v), 0) << "unsorted: the latest capture";
    EXPECT_EQ(v, 9);
    EXPECT_EQ(psx_motion_blend_at(set, 6, kBase + 4, 0.5, &v), -1);
    PsxMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 0u);
    EXPECT_EQ(st.entries, 1u) << "the same address and kind twice keeps the later";
    EXPECT_EQ(st.unmatched, 1u);
    EXPECT_EQ(psx_motion_blend_at(set, 6, kBase, 0.5, &v), 0);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(psx_motion_blend_at(set, 3, kBase, 0.5, &v), -1) << "another kind";
    // Prepare merged the two captures of kBase into one, so seven more entries fit and bring the
    // frame to its limit of 8.
    for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(psx_motion_track(set, 6, kBase + 4 * (i + 1), 0), 1);
    EXPECT_EQ(psx_motion_track(set, 6, kBase + 64, 0), 0) << "capacity 8 per frame";
}

TEST_F(Motion, FramesPairOnlyWithAGapOfOneToEight) {
    // Covers both ends of the range: gaps 1 and 8 pair, while 9, 0 and a frame number that runs
    // backwards do not. Without pairing, the reported gap is 0.
    struct Case {
        uint32_t f0, f1, pairs, gap;
    } cases[] = {{10, 11, 1, 1}, {10, 18, 1, 8}, {10, 19, 0, 0}, {10, 10, 0, 0}, {10, 9, 0, 0}};
    for (const Case &k : cases) {
        psx_motion_invalidate(set);
        psx_motion_begin(set, k.f0);
        psx_host_write_word(kBase, 100);
        psx_motion_track(set, 6, kBase, 1);
        psx_motion_begin(set, k.f1);
        psx_host_write_word(kBase, 110);
        psx_motion_track(set, 6, kBase, 1);
        // This address exists in the second frame alone, so it stays unmatched even when the
        // frames pair.
        psx_host_write_word(kBase + 4, 1);
        psx_motion_track(set, 6, kBase + 4, 1);
        PsxMotionStats st{};
        EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), k.pairs) << k.f1;
        EXPECT_EQ(st.gap, k.gap);
        EXPECT_EQ(st.entries, 2u);
        EXPECT_EQ(st.unmatched, k.pairs ? 1u : 2u) << "every entry unmatched without pairing";
    }
    // A different tag does not pair.
    psx_motion_begin(set, 20);
    psx_motion_track(set, 6, kBase, 1);
    // The gap of one would allow pairing, which leaves the differing tag as the sole obstacle.
    psx_motion_begin(set, 21);
    psx_motion_track(set, 6, kBase, 2);
    PsxMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 0u);
    EXPECT_EQ(st.unmatched, 1u);
}

TEST_F(Motion, TheStepLimitGrowsWithTheGap) {
    // Two units per frame over a gap of 3 allow a step of 6. A move of (6, 0) is exactly at the
    // limit and pairs; (6, 1) is about 6.08 long and is rejected.
    const PsxMotionLimits lim{2.0, 0.0};
    auto moved = [&](int32_t dx, int32_t dy) {
        psx_motion_invalidate(set);
        psx_motion_begin(set, 0);
        for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kBase + 4 * i, 0);
        psx_motion_track(set, 3, kBase, 0);
        psx_motion_begin(set, 3);
        psx_host_write_word(kBase, uint32_t(dx));
        psx_host_write_word(kBase + 4, uint32_t(dy));
        psx_motion_track(set, 3, kBase, 0);
        PsxMotionStats st{};
        psx_motion_prepare(set, &lim, &st);
        return st;
    };
    EXPECT_EQ(moved(6, 0).pairs, 1u);
    const PsxMotionStats far = moved(6, 1);
    EXPECT_EQ(far.pairs, 0u);
    EXPECT_EQ(far.rejected, 1u);
    // A paired vector blends linearly, halves away from zero.
    psx_motion_invalidate(set);
    psx_motion_begin(set, 0);
    // The first frame holds -3, -2, -1 and the second 0, 2, 4, so the midpoints are -1.5, 0 and
    // 1.5.
    for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kBase + 4 * i, uint32_t(-3 + int(i)));
    psx_motion_track(set, 3, kBase, 0);
    psx_motion_begin(set, 1);
    for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kBase + 4 * i, uint32_t(2 * i));
    psx_motion_track(set, 3, kBase, 0);
    ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 1u);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(int32_t(psx_read_word(kBase)), -2) << "-1.5 rounds away from zero";
    EXPECT_EQ(int32_t(psx_read_word(kBase + 4)), 0);
    EXPECT_EQ(int32_t(psx_read_word(kBase + 8)), 2) << "1.5 rounds away from zero";
    // Far outside the frames the blend saturates instead of wrapping.
    int32_t out[3];
    ASSERT_EQ(psx_motion_blend_at(set, 3, kBase, 1e12, out), 1);
    EXPECT_EQ(out[1], INT32_MAX);
    EXPECT_EQ(out[0], INT32_MAX);
    // For a NaN position the return value is checked, not the output.
    ASSERT_EQ(psx_motion_blend_at(set, 3, kBase, NAN, out), 1);
}

TEST_F(Motion, NinetyDegreesPairUnderPiAndBlendToFortyFive) {
    PsxMotionStats st{};
    // 1.2 radians is about 69 degrees, so a quarter turn exceeds it. The default limits used
    // further down accept the same turn.
    const PsxMotionLimits tight{0.0, 1.2};
    EXPECT_EQ(two_frames(rot_z(0), rot_z(90), PSX_MOTION_ROTATION, &tight, &st), 0u);
    EXPECT_EQ(st.rejected, 1u);
    psx_motion_invalidate(set);
    ASSERT_EQ(two_frames(rot_z(0, 100, 0, -50), rot_z(90, 200, 0, 51), PSX_MOTION_MATRIX), 1u);
    psx_motion_apply(set, 0.5);
    const PsxMotionMatrix got = guest_matrix();
    expect_rotation(got, rot_z(45));
    EXPECT_EQ(got.rotation[0], 2896);
    EXPECT_EQ(got.translation[0], 150);
    EXPECT_EQ(got.translation[2], 1) << "0.5 rounds away from zero";
    // The projection replay's own entry point and limit.
    PsxMotionMatrix out{};
    const PsxMotionMatrix a = rot_z(0), b = rot_z(90, 8);
    // Beyond the limit the call returns 0 and hands out the second matrix whole, its translation
    // of 8 included, instead of a blend.
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 1.2, &out), 0);
    expect_rotation(out, b);
    EXPECT_EQ(out.translation[0], 8);
    // With 0.0 as the limit the quarter turn is accepted, so zero does not mean that no rotation
    // is tolerated. A quarter of the way gives 22.5 degrees and 8 / 4 = 2.
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.25, 0.0, &out), 1);
    expect_rotation(out, rot_z(22.5));
    EXPECT_EQ(out.translation[0], 2);
}

TEST_F(Motion, QuaternionsOfOppositeSignBlendTheShortWay) {
    // The turns are 20 degrees apart across 180, but their half angles of 85 and -85 degrees give
    // quaternions with a negative dot product. Unless one is negated, the midpoint would come out
    // at 0 degrees instead of 180.
    ASSERT_EQ(two_frames(rot_z(170), rot_z(-170), PSX_MOTION_ROTATION), 1u);
    psx_motion_apply(set, 0.5);
    // The slack of one unit allows for the captured matrices being already rounded to 4.12.
    expect_rotation(guest_matrix(), rot_z(180), 1);
}

TEST_F(Motion, MirroredRotations) {
    PsxMotionStats st{};
    EXPECT_EQ(two_frames(rot_z(0), rot_z(0, 0, 0, 0, true), PSX_MOTION_ROTATION, nullptr, &st), 0u);
    EXPECT_EQ(st.rejected, 1u) << "a change of handedness";
    psx_motion_invalidate(set);
    // A limit of a full turn lets the two hands pair, yet no rotation lies between them, so the
    // blend keeps the current one.
    const PsxMotionLimits any{0.0, 2.0 * kPi};
    ASSERT_EQ(two_frames(rot_z(0), rot_z(30, 0, 0, 0, true), PSX_MOTION_ROTATION, &any), 1u);
    psx_motion_apply(set, 0.5);
    expect_rotation(guest_matrix(), rot_z(30, 0, 0, 0, true)); // the current rotation is written
    psx_motion_invalidate(set);
    ASSERT_EQ(two_frames(rot_z(0, 0, 0, 0, true), rot_z(90, 0, 0, 0, true), PSX_MOTION_ROTATION), 1u);
    psx_motion_apply(set, 0.5);
    // When both frames are mirrored the rotation blends as usual and the mirroring survives.
    expect_rotation(guest_matrix(), rot_z(45, 0, 0, 0, true));
}

TEST_F(Motion, AnglesGoTheShorterWayRoundTheCircle) {
    // A full turn is 4096 units. From 4090 to 6 the short way is +12, so the midpoint is 4096,
    // which the blend returns unwrapped and apply writes as 0. From 100 to 4000 it is -196, giving
    // 100 - 98 = 2. An exact half turn, 0 to 2048, goes upwards to 1024.
    struct Case {
        int16_t from, to, written, blended;
    } cases[] = {{4090, 6, 0, 4096}, {0, 2048, 1024, 1024}, {6, 4090, 0, 0}, {100, 4000, 2, 2}};
    for (const Case &k : cases) {
        psx_motion_invalidate(set);
        psx_motion_begin(set, 0);
        psx_host_write_half(kBase, uint16_t(k.from));
        psx_motion_track(set, PSX_MOTION_ANGLES, kBase, 0);
        psx_motion_begin(set, 1);
        psx_host_write_half(kBase, uint16_t(k.to));
        psx_motion_track(set, PSX_MOTION_ANGLES, kBase, 0);
        ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 1u) << k.from;
        int32_t out[3];
        ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_ANGLES, kBase, 0.5, out), 1);
        EXPECT_EQ(out[0], k.blended) << k.from << " to " << k.to;
        psx_motion_apply(set, 0.5);
        EXPECT_EQ(psx_read_half(kBase), uint32_t(k.written)) << k.from << " to " << k.to;
    }
}

TEST_F(Motion, IdentityStaysIdentityAtAnyT) {
    // Equal rotations have a zero angle between them, where the plain slerp formula divides by sin
    // 0. The value 1.7 also covers extrapolation past the second frame.
    for (double t : {0.0, 0.3, 0.5, 1.0, 1.7}) {
        psx_motion_invalidate(set);
        ASSERT_EQ(two_frames(rot_z(0, 4), rot_z(0, 4), PSX_MOTION_MATRIX), 1u);
        psx_motion_apply(set, t);
        const PsxMotionMatrix got = guest_matrix();
        expect_rotation(got, rot_z(0));
        EXPECT_EQ(got.translation[0], 4);
    }
}

TEST_F(Motion, NonRotationsBlendElementwiseWhenClose) {
    PsxMotionMatrix a{}, b{};
    for (int i = 0; i < 9; i++) {
        a.rotation[i] = int16_t(100 * i);
        // Each element differs by 4096, or 1.0, the largest difference still blended. Neither
        // matrix is a rotation, so elements blend one by one and the midpoint adds 2048.
        b.rotation[i] = int16_t(100 * i + 4096);
    }
    PsxMotionMatrix out{};
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0.0, &out), 1);
    for (int i = 0; i < 9; i++) EXPECT_EQ(out.rotation[i], 100 * i + 2048);
    // One unit more in a single element is enough to give up the blend for the whole matrix and
    // return the second one.
    b.rotation[4] = int16_t(a.rotation[4] + 4097);
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0.0, &out), 0);
    expect_rotation(out, b);
    EXPECT_NE(psx_motion_identity(1, 2, 3), psx_motion_identity(1, 2, 4));
    EXPECT_EQ(psx_motion_identity(1, 2, 3), psx_motion_identity(1, 2, 3));
}

} // namespace
