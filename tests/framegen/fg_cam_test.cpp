// The rigid camera fit per view, vertex placement and the view maps, on
// synthetic point clouds moved by a known rotation and translation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framegen/fg_cam.h"

namespace {

// Checks the camera fit by building an older and a newer primitive list whose vertices are related
// by a known motion, then comparing what fg_cam_fit returns with that motion. Matching source
// numbers in the two lists pair the vertices, and each test spoils the pairing, the motion or the
// limits in one way. The lists must be filled before places() is called, because it sizes its
// result from the newer list. The fitted cameras and the places then feed the later tests, which
// check the view maps and the vertex positions between the two frames.
struct V3 {
    double x, y, z;
};

// Rotation about an axis as a unit quaternion (w >= 0) and its matrix.
struct Motion {
    // Stored w first, the order in which motion() fills it and in which the tests compare it with
    // the fitted view's quaternion.
    double q[4];
    V3 t;
    // Maps a point from the older frame to the newer one: the row-major matrix turns it first and
    // the translation is added after, so t is in the newer camera's axes.
    V3 apply(V3 p) const {
        double m[9];
        q_to_m(q, m);
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + t.x, m[3] * p.x + m[4] * p.y + m[5] * p.z + t.y,
                m[6] * p.x + m[7] * p.y + m[8] * p.z + t.z};
    }
};

// The axis may have any length, since it is divided out, but not zero, so even a motion without
// rotation passes a real axis with angle 0. Half the angle goes into the quaternion: a turn of
// 0.10 about y gives about (0.99875, 0, 0.04998, 0).
Motion motion(V3 axis, double angle, V3 t) {
    const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const double s = std::sin(angle / 2) / n;
    return {{std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s}, t};
}

// Projection scale shared by all vertices: a point at x = 100 and depth 600 lands at 100 * 300 /
// 600 = 50 on screen.
constexpr float kScale = 300;

// A linear congruential step modulo 2^32, with the state kept by the caller, so a fixed seed
// repeats the same points on each run. The lowest eight bits are dropped because they repeat
// soonest, which leaves 24 bits.
uint32_t rng(uint32_t &s) {
    s = s * 747796405u + 2891336453u;
    return (s >> 8) & 0xffffff;
}
// Dividing by 2^24 keeps the result below hi: a draw of 8388608 with limits -300 and 300 gives 0,
// exactly the middle.
double uniform(uint32_t &s, double lo, double hi) { return lo + (hi - lo) * rng(s) / 16777216.0; }

// Two frame lists built one primitive at a time.
struct Frames {
    // Both lists start empty and are released by the destructor, so a Frames is handed on by
    // reference; a copy would release the same storage twice.
    FgPrimList older{}, newer{};
    ~Frames() {
        fg_prims_free(&older);
        fg_prims_free(&newer);
    }
    // Fills the camera-space and the screen position from the same point, so the two agree up to
    // float rounding. The depth must not be zero, as it is the divisor.
    static FgPrim prim(uint32_t view, const uint32_t src[3], const V3 p[3]) {
        FgPrim r{};
        r.view = view;
        // Primitives of one view share one key, and it is the same in both frames.
        r.key = view * 31;
        for (int k = 0; k < 3; k++) {
            r.src[k] = src[k];
            r.cam[3 * k] = static_cast<float>(p[k].x);
            r.cam[3 * k + 1] = static_cast<float>(p[k].y);
            r.cam[3 * k + 2] = static_cast<float>(p[k].z);
            r.scale[k] = kScale;
            r.sx[k] = static_cast<float>(p[k].x * kScale / p[k].z);
            r.sy[k] = static_cast<float>(p[k].y * kScale / p[k].z);
        }
        return r;
    }
    void add(FgPrimList &list, uint32_t view, const uint32_t src[3], const V3 p[3]) {
        const FgPrim r = prim(view, src, p);
        fg_prims_add(&list, &r);
    }
    // n vertices in a cloud in front of the camera, in triangles of three
    // distinct sources; every fifth vertex (when outliers) also moves by
    // itself. Returns the number of vertices that follow the camera.
    int cloud(uint32_t view, int n, const Motion &m, bool outliers, uint32_t seed, uint32_t first_src = 1) {
        uint32_t s = seed;
        int clean = 0;
        // Only whole triangles are made, so a remainder of n is dropped: n = 10 gives nine
        // vertices. The callers pass multiples of three.
        for (int i = 0; i + 2 < n; i += 3) {
            uint32_t src[3];
            V3 a[3], b[3];
            for (int k = 0; k < 3; k++) {
                src[k] = first_src + static_cast<uint32_t>(i + k);
                // Braced values are evaluated left to right, which fixes the order of the draws as
                // x, y, z. The nearest depth of 400 keeps points in front of the camera.
                a[k] = {uniform(s, -300, 300), uniform(s, -220, 220), uniform(s, 400, 1200)};
                b[k] = m.apply(a[k]);
                // Counts vertices, not triangles, so the outliers are numbers 4, 9, 14 and so on,
                // spread over all three corners. Even at depth 1200 a shift of 40 units moves the
                // projection by 40 * 300 / 1200 = 10.
                if (outliers && (i + k) % 5 == 4) {
                    b[k].x += uniform(s, 40, 80);
                    b[k].y -= uniform(s, 40, 80);
                } else {
                    clean++;
                }
            }
            // Both lists get the same source numbers, and these are what make a vertex in one
            // frame the partner of a vertex in the other.
            add(older, view, src, a);
            add(newer, view, src, b);
        }
        return clean;
    }
    // One entry per corner of the newer list: corner k of primitive i is at 3 * i + k. Primitives
    // added after the call would have no entries.
    std::vector<FgVertPlace> places() const { return std::vector<FgVertPlace>(3 * newer.count); }
};

FgCamParams defaults() {
    FgCamParams p;
    fg_cam_defaults(&p);
    return p;
}

TEST(FgCamFit, TheDefaultsAreTheDocumentedOnes) {
    const FgCamParams p = defaults();
    EXPECT_EQ(p.iterations, 64);
    EXPECT_FLOAT_EQ(p.inlier_tol, 1.0f);
    EXPECT_FLOAT_EQ(p.min_inlier_share, 0.5f);
    EXPECT_EQ(p.min_pairs, 24);
    EXPECT_FLOAT_EQ(p.max_turn, 0.35f);
    EXPECT_FLOAT_EQ(p.max_move, 0.5f);
    EXPECT_FLOAT_EQ(p.own_motion_tol, 0.25f);
    EXPECT_EQ(p.allow_partial + p.copied + p.reserved, 0);
}

TEST(FgCamFit, AKnownCameraMotionIsRecoveredDespiteAFifthOfOutliers) {
    // The motions stay within the default limits: the largest turn is 0.30 against 0.35, and the
    // longest move, 150, is well under half the cloud's median depth of about 800.
    const Motion cases[] = {
        motion({0, 1, 0}, 0.10, {12, -5, 30}),
        motion({0.3, 1, 0.2}, 0.30, {-40, 8, -60}),
        motion({1, 0, 0}, 0.02, {0, 0, 150}),
        motion({0.2, -0.4, 1}, 0.25, {0, 0, 0}),
    };
    uint32_t seed = 1;
    for (const Motion &m : cases) {
        Frames f;
        const int clean = f.cloud(0x1234, 1200, m, true, seed++);
        auto places = f.places();
        FgCamFit fit;
        FgCamParams p = defaults();
        // This field is only carried through: the fit is expected to hand the same number back
        // beside its result.
        p.copied = 77;
        ASSERT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 1) << (fit.why ? fit.why : "");
        EXPECT_EQ(fit.copied, 77);
        ASSERT_EQ(fit.views, 1);
        const FgCamView &v = fit.view[0];
        EXPECT_EQ(v.view, 0x1234u);
        EXPECT_EQ(v.fitted, 1);
        EXPECT_EQ(v.pairs, 1200);
        // Of 1200 vertices, 240 have a number that leaves 4 when divided by 5, so 960 must be
        // inliers. Equality means that no outlier is accepted and no follower is lost.
        EXPECT_EQ(v.inliers, clean);
        // q and -q are the same rotation, so comparing element by element works only because both
        // sides keep w at or above zero.
        for (int i = 0; i < 4; i++) EXPECT_NEAR(v.q[i], m.q[i], 1e-4) << i;
        EXPECT_NEAR(v.t[0], m.t.x, 1e-4);
        EXPECT_NEAR(v.t[1], m.t.y, 1e-4);
        EXPECT_NEAR(v.t[2], m.t.z, 1e-4);
        EXPECT_EQ(fit.n_camera + fit.n_own + fit.n_inferred + fit.n_none, 3 * static_cast<int>(f.newer.count));
        // With the check above, this means no vertex is left unplaced: an outlier still gets a
        // place from its own motion or its neighbours.
        EXPECT_EQ(fit.n_camera + fit.n_own + fit.n_inferred, 1200);
    }
}

TEST(FgCamFit, IdenticalFramesGiveTheIdentityAndEveryPairIsAnInlier) {
    Frames f;
    f.cloud(9, 300, motion({0, 1, 0}, 0, {0, 0, 0}), false, 5);
    auto places = f.places();
    FgCamFit fit;
    const FgCamParams p = defaults();
    ASSERT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 1);
    const FgCamView &v = fit.view[0];
    EXPECT_EQ(v.inliers, v.pairs);
    // The scalar part can be held to a tighter bound than the others, because near the identity it
    // changes only with the square of the angle: an error of 1e-9 in x, y or z moves it by about
    // 5e-19.
    EXPECT_NEAR(v.q[0], 1, 1e-12);
    for (int i = 1; i < 4; i++) EXPECT_NEAR(v.q[i], 0, 1e-9);
    for (double t : v.t) EXPECT_NEAR(t, 0, 1e-6);
    EXPECT_EQ(fit.n_camera, 300);
    for (const FgVertPlace &pl : places) {
        EXPECT_EQ(pl.kind, FG_PLACE_CAMERA);
        // This is the index into fit.view, not the view number 9 that the primitives carry.
        EXPECT_EQ(pl.view, 0);
        EXPECT_EQ(pl.paired, 1);
    }
}

// A strip of 24 triangles over 26 shared vertices; the older frame holds
// only the first `paired` of them.
void strip(Frames &f, uint32_t view, int paired, const Motion &m) {
    // The seed is fixed, so calls that differ only in `paired` see the same points, and the number
    // of pairs is the only thing that changes.
    uint32_t s = 99;
    V3 a[26], b[26];
    for (int i = 0; i < 26; i++) {
        a[i] = {uniform(s, -300, 300), uniform(s, -200, 200), uniform(s, 500, 900)};
        b[i] = m.apply(a[i]);
    }
    // Triangle i uses vertices i, i + 1 and i + 2, so most vertices appear in several triangles.
    // The 72 corners hold 26 different sources, which shows that pairs are counted per vertex and
    // not per corner.
    for (int i = 0; i < 24; i++) {
        // Numbering starts at 1 because a source of 0 marks a vertex without one.
        uint32_t src[3] = {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i + 2), static_cast<uint32_t>(i + 3)};
        f.add(f.newer, view, src, b + i);
        uint32_t osrc[3];
        // From vertex `paired` on, the older frame uses a number that the newer one does not have.
        // With 23, vertex 23 is source 24 in the newer frame and 1024 in the older, so it finds no
        // partner although its position fits.
        for (int k = 0; k < 3; k++) osrc[k] = i + k < paired ? src[k] : 1000 + src[k];
        f.add(f.older, view, osrc, a + i);
    }
}

TEST(FgCamFit, TwentyThreePairsAreTooFewAndTwentyFourAreEnough) {
    const Motion m = motion({0, 1, 0}, 0.05, {5, 0, 10});
    for (int paired : {23, 24}) {
        Frames f;
        strip(f, 3, paired, m);
        auto places = f.places();
        FgCamFit fit;
        const FgCamParams p = defaults();
        const int ok = fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data());
        // The count is reported even when the view is then refused for having too few.
        EXPECT_EQ(fit.view[0].pairs, paired);
        // The default minimum of 24 is itself enough. Below it the reason stands both on the view
        // and on the whole fit, and the paired vertices stay unplaced too.
        if (paired == 23) {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(fit.view[0].why, "few pairs");
            EXPECT_STREQ(fit.why, "few pairs");
            for (const FgVertPlace &pl : places) EXPECT_EQ(pl.kind, FG_PLACE_NONE);
        } else {
            EXPECT_EQ(ok, 1) << (fit.why ? fit.why : "");
            EXPECT_EQ(fit.view[0].why, nullptr);
        }
    }
}

TEST(FgCamFit, AnAmbiguousOlderCandidateGivesNoPair) {
    struct Case {
        float second; // distance of the second older candidate
        int pairs;
    } cases[] = {{1.9f, 30}, {2.0f, 31}, {1.0f, 30}};
    // The cloud gives 30 sure pairs and the extra triangle can add one, since only its first
    // corner has a source. Its nearer older candidate is 1 unit away, so the other must be at
    // least 2 units away: 2.0 gives 31 pairs, while 1.9 and the tie at 1.0 give 30.
    for (const Case &c : cases) {
        Frames f;
        f.cloud(4, 30, motion({0, 1, 0}, 0, {0, 0, 0}), false, 11, 1);
        const uint32_t src[3] = {500, 0, 0};
        const V3 at[3] = {{100, 50, 500}, {110, 50, 500}, {100, 60, 500}};
        const V3 near[3] = {{101, 50, 500}, at[1], at[2]};
        // The second candidate lies on the other side at the same depth, so the ratio of the two
        // distances is the same in camera space and on screen.
        const V3 far[3] = {{100 - c.second, 50, 500}, at[1], at[2]};
        f.add(f.newer, 4, src, at);
        f.add(f.older, 4, src, near);
        f.add(f.older, 4, src, far);
        auto places = f.places();
        FgCamFit fit;
        FgCamParams p = defaults();
        p.min_pairs = 20;
        // The return value is ignored, as only the pairing is under test here.
        fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data());
        EXPECT_EQ(fit.view[0].pairs, c.pairs) << c.second;
    }
}

TEST(FgCamFit, ImplausibleCamerasAreRefusedWithTheirReason) {
    // Each limit is tried from both sides: turns of 0.40 and 0.34 around the limit of 0.35, and
    // moves of 480 and 300 around half the median depth, about 400. A null reason means that the
    // fit must succeed.
    struct Case {
        Motion m;
        const char *why;
    } cases[] = {
        {motion({0, 1, 0}, 0.40, {0, 0, 0}), "camera turned too far"},
        {motion({1, 0, 0}, 0.34, {0, 0, 0}), nullptr},
        {motion({0, 0, 1}, 0.0, {480, 0, 0}), "camera moved too far"}, // median depth near 800
        {motion({0, 0, 1}, 0.0, {300, 0, 0}), nullptr},
    };
    for (const Case &c : cases) {
        Frames f;
        f.cloud(1, 600, c.m, false, 21);
        auto places = f.places();
        FgCamFit fit;
        const FgCamParams p = defaults();
        const int ok = fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data());
        if (c.why) {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(fit.view[0].why, c.why);
            EXPECT_STREQ(fit.why, c.why);
            EXPECT_EQ(fit.valid, 0);
        } else {
            EXPECT_EQ(ok, 1) << fit.why;
        }
    }
}

TEST(FgCamFit, FramesWithoutAFittableViewFailWithTheirReason) {
    const Motion still = motion({0, 1, 0}, 0, {0, 0, 0});
    {
        Frames f;
        // Each view starts its sources at its own thousand, so no number occurs in two views.
        // Every view could be fitted alone with its 90 vertices; only their number is too high.
        for (uint32_t v = 1; v <= 5; v++) f.cloud(v, 90, still, false, v, v * 1000);
        auto places = f.places();
        FgCamFit fit;
        const FgCamParams p = defaults();
        EXPECT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 0);
        EXPECT_STREQ(fit.why, "too many views");
        Frames four;
        for (uint32_t v = 1; v <= 4; v++) four.cloud(v, 90, still, false, v, v * 1000);
        auto p4 = four.places();
        // Four views are still accepted. The call reuses the fit left by the failed one, so its
        // result must not depend on what was in it.
        EXPECT_EQ(fg_cam_fit(&four.older, &four.newer, &p, &fit, p4.data()), 1);
        EXPECT_EQ(fit.views, 4);
    }
    {
        Frames f;
        // The newer list is not empty, but its corners have no source and the older list holds
        // nothing, so there is no vertex to work with.
        const uint32_t none[3] = {0, 0, 0};
        const V3 p3[3] = {{0, 0, 100}, {1, 0, 100}, {0, 1, 100}};
        f.add(f.newer, 1, none, p3);
        auto places = f.places();
        FgCamFit fit;
        const FgCamParams p = defaults();
        EXPECT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 0);
        EXPECT_STREQ(fit.why, "no projections");
    }
    {
        // Pairs that agree on no camera: every vertex moved its own way.
        Frames f;
        uint32_t s = 3;
        // Forty triangles give 120 pairs, far more than the minimum of 24, so the failure must
        // come from their disagreement and not from their number.
        for (int i = 0; i < 40; i++) {
            const uint32_t src[3] = {3u * i + 1, 3u * i + 2, 3u * i + 3};
            V3 a[3], b[3];
            for (int k = 0; k < 3; k++) {
                a[k] = {uniform(s, -300, 300), uniform(s, -200, 200), uniform(s, 500, 900)};
                b[k] = {uniform(s, -300, 300), uniform(s, -200, 200), uniform(s, 500, 900)};
            }
            f.add(f.older, 1, src, a);
            f.add(f.newer, 1, src, b);
        }
        auto places = f.places();
        FgCamFit fit;
        FgCamParams p = defaults();
        EXPECT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 0);
        // Either reason is right here: which one comes out depends on whether some trial camera
        // happens to gather a few pairs.
        EXPECT_TRUE(std::string(fit.why) == "few inliers" || std::string(fit.why) == "no consistent camera")
            << fit.why;
        // Without iterations no trial camera is made, so only one reason remains possible.
        p.iterations = 0;
        EXPECT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 0);
        EXPECT_STREQ(fit.why, "no consistent camera");
    }
}

// The second view turns by 0.6, beyond the limit of 0.35, while the first is within it. The return
// value follows allow_partial, but the failed view's reason is reported in both cases.
TEST(FgCamFit, APartialFitKeepsTheGoodViewAndUnplacesTheFailedOne) {
    for (int partial : {0, 1}) {
        Frames f;
        f.cloud(1, 300, motion({0, 1, 0}, 0.05, {3, 0, 0}), false, 8, 1);
        f.cloud(2, 300, motion({0, 1, 0}, 0.6, {0, 0, 0}), false, 9, 5000);
        auto places = f.places();
        FgCamFit fit;
        FgCamParams p = defaults();
        p.allow_partial = partial;
        EXPECT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), partial);
        EXPECT_STREQ(fit.why, "camera turned too far");
        EXPECT_EQ(fit.view[0].fitted, 1);
        EXPECT_EQ(fit.view[1].fitted, 0);
        for (uint32_t i = 0; i < f.newer.count; i++) {
            // Without allow_partial the good view's vertices are unplaced as well, although that
            // view still counts as fitted.
            const bool good = partial && f.newer.p[i].view == 1;
            for (int k = 0; k < 3; k++) EXPECT_EQ(places[3 * i + k].kind, good ? FG_PLACE_CAMERA : FG_PLACE_NONE);
        }
    }
}

// Reads the float matrix row by row and adds the translation last, the same layout as
// Motion::apply.
void apply(const float m[9], const float t[3], V3 p, double out[3]) {
    out[0] = m[0] * p.x + m[1] * p.y + m[2] * p.z + t[0];
    out[1] = m[3] * p.x + m[4] * p.y + m[5] * p.z + t[1];
    out[2] = m[6] * p.x + m[7] * p.y + m[8] * p.z + t[2];
}

TEST(FgViewAffine, TheMapsRunFromEitherFrameToTheBlendPosition) {
    const Motion m = motion({0.3, 1, 0.2}, 0.2, {-20, 6, 40});
    Frames f;
    f.cloud(1, 300, m, false, 31);
    auto places = f.places();
    FgCamFit fit;
    const FgCamParams p = defaults();
    ASSERT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 1);
    const V3 older{50, -30, 700};
    const V3 newer = m.apply(older);
    // Half the angle about the same axis with half the translation: the blend turns at an even
    // rate and moves in a straight line, so at 0.5 the older point must lie at mid.
    const Motion half = motion({0.3, 1, 0.2}, 0.1, {-10, 3, 20});
    const V3 mid = half.apply(older);
    float M[9], t[3];
    double out[3];
    // The blend runs from 0 at the older frame to 1 at the newer one. A map that starts from the
    // newer frame is therefore the identity at 1, and one that starts from the older frame is the
    // identity at 0.
    struct Case {
        bool from_older;
        double a;
        V3 from, to;
    } cases[] = {
        {false, 1.0, newer, newer}, {false, 0.0, newer, older}, {false, 0.5, newer, mid},
        {true, 1.0, older, newer},  {true, 0.0, older, older},  {true, 0.5, older, mid},
    };
    for (const Case &c : cases) {
        ASSERT_EQ((c.from_older ? fg_view_affine_older : fg_view_affine)(&fit, 0, c.a, M, t), 1);
        apply(M, t, c.from, out);
        // The maps are stored as floats and the point is 700 deep, so the bound is wider than for
        // the fit itself.
        EXPECT_NEAR(out[0], c.to.x, 2e-3) << c.from_older << " " << c.a;
        EXPECT_NEAR(out[1], c.to.y, 2e-3) << c.from_older << " " << c.a;
        EXPECT_NEAR(out[2], c.to.z, 2e-3) << c.from_older << " " << c.a;
    }
    ASSERT_EQ(fg_view_affine(&fit, 0, 1.0, M, t), 1);
    // Elements 0, 4 and 8 are the diagonal.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(M[i], i % 4 == 0 ? 1 : 0, 1e-6);
    for (float v : t) EXPECT_NEAR(v, 0, 1e-4);
    // The fit has one view, so index 1 is just past the end. That, a negative index and a null fit
    // are each answered with 0.
    EXPECT_EQ(fg_view_affine(&fit, 1, 0.5, M, t), 0);
    EXPECT_EQ(fg_view_affine(&fit, -1, 0.5, M, t), 0);
    EXPECT_EQ(fg_view_affine(nullptr, 0, 0.5, M, t), 0);
}

TEST(FgCamPlace, VerticesMoveWithTheirCameraTheirOwnMotionOrTheirNeighbours) {
    // The camera slides along x; one triangle also moves by itself, and one
    // has a vertex without a source between two placed ones.
    const V3 T{30, 0, 0};
    Frames f;
    f.cloud(1, 300, motion({0, 1, 0}, 0, T), false, 41, 1);
    const uint32_t own_src[3] = {900, 901, 902};
    const V3 own_old[3] = {{0, 0, 600}, {40, 0, 600}, {0, 40, 600}};
    V3 own_new[3];
    // This triangle moves 80 units where the camera accounts for 30. The other 50 come to 50 * 300
    // / 600 = 25 on screen, so the camera alone cannot explain it.
    for (int k = 0; k < 3; k++) own_new[k] = {own_old[k].x + T.x + 50, own_old[k].y, own_old[k].z};
    f.add(f.older, 1, own_src, own_old);
    f.add(f.newer, 1, own_src, own_new);
    // The third corner has no source and so no partner; its place has to come from the two corners
    // that have one.
    const uint32_t mixed_src[3] = {950, 951, 0};
    const V3 mixed_old[3] = {{1200, 50, 800}, {1240, 50, 800}, {1220, 80, 800}}; // clear of the cloud on screen
    V3 mixed_new[3];
    for (int k = 0; k < 3; k++) mixed_new[k] = {mixed_old[k].x + T.x, mixed_old[k].y, mixed_old[k].z};
    f.add(f.older, 1, mixed_src, mixed_old);
    f.add(f.newer, 1, mixed_src, mixed_new);

    auto places = f.places();
    FgCamFit fit;
    const FgCamParams p = defaults();
    ASSERT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 1);
    // The two special triangles were added last, in this order, so they are found by counting back
    // from the end.
    const uint32_t own = f.newer.count - 2, mixed = f.newer.count - 1;
    for (int k = 0; k < 3; k++) EXPECT_EQ(places[3 * own + k].kind, FG_PLACE_OWN) << k;
    EXPECT_EQ(places[3 * mixed + 2].kind, FG_PLACE_INFERRED);
    EXPECT_EQ(places[3 * mixed + 2].view, 0);
    EXPECT_EQ(fit.n_own, 3);
    EXPECT_EQ(fit.n_inferred, 1);

    const uint32_t n = 3 * f.newer.count;
    std::vector<float> x(n), y(n);
    double stats[FG_PLACE_STATS];
    const double a = 0.25;
    fg_cam_place(&f.newer, &fit, places.data(), a, x.data(), y.data(), stats);
    EXPECT_EQ(stats[FG_PLACE_STAT_OWN], 3);
    EXPECT_EQ(stats[FG_PLACE_STAT_GUESSED], 1);
    for (uint32_t i = 0; i < f.newer.count; i++) {
        const FgPrim &pr = f.newer.p[i];
        for (int k = 0; k < 3; k++) {
            const double X = pr.cam[3 * k], Y = pr.cam[3 * k + 1], Z = pr.cam[3 * k + 2];
            double ex, ey;
            if (i == own) {
                // Halfway along its own path: from older to newer by a.
                const V3 o = own_old[k];
                // The first corner goes from x = 0 to 80, so at a = 0.25 it is at 20 and lands at
                // 20 * 300 / 600 = 10. Following the camera, it would land at 28.75.
                const double px = o.x + (X - o.x) * a, py = o.y + (Y - o.y) * a, pz = o.z + (Z - o.z) * a;
                ex = px * kScale / pz, ey = py * kScale / pz;
            } else if (i == mixed && k == 2) {
                // Both placed neighbours sit at one depth: the same shift.
                ex = pr.sx[k] - (1 - a) * T.x * kScale / Z, ey = pr.sy[k];
            } else {
                // The camera only slides, so the depth stays and the part of the slide still to
                // come is taken back: at a = 0.25 that is 0.75 * 30 = 22.5 units.
                ex = (X - (1 - a) * T.x) * kScale / Z, ey = Y * kScale / Z;
            }
            ASSERT_NEAR(x[3 * i + k], ex, 2e-2) << i << " " << k;
            ASSERT_NEAR(y[3 * i + k], ey, 2e-2) << i << " " << k;
        }
    }
    // At the newer frame, or without a valid fit, the recorded positions stand.
    for (double at : {1.0, 1.5}) {
        // From 1 on nothing is projected again, so the values must be equal and not just near. The
        // statistics are optional and may be null.
        fg_cam_place(&f.newer, &fit, places.data(), at, x.data(), y.data(), nullptr);
        for (uint32_t i = 0; i < f.newer.count; i++) ASSERT_EQ(x[3 * i], f.newer.p[i].sx[0]);
    }
    // Clearing the flag by hand leaves cameras and places filled in, so the flag alone must stop
    // the placement.
    fit.valid = 0;
    fg_cam_place(&f.newer, &fit, places.data(), 0.5, x.data(), y.data(), nullptr);
    for (uint32_t i = 0; i < f.newer.count; i++) ASSERT_EQ(x[3 * i + 1], f.newer.p[i].sx[1]);
}

TEST(FgCamPlace, APlacedDepthIsKeptOffTheCamera) {
    // The camera backs away 400 units: a vertex 500 in front is, at a = 0,
    // 100 in front of the older camera, below a quarter of its depth.
    Frames f;
    f.cloud(1, 300, motion({0, 1, 0}, 0, {0, 0, 0}), false, 51);
    FgCamFit fit;
    auto places = f.places();
    const FgCamParams p = defaults();
    ASSERT_EQ(fg_cam_fit(&f.older, &f.newer, &p, &fit, places.data()), 1);
    // Set after the fit, so the vertices keep their camera places while the camera itself now
    // moves along the depth axis only.
    fit.view[0].t[2] = 400;
    const uint32_t n = 3 * f.newer.count;
    std::vector<float> x(n), y(n);
    double stats[FG_PLACE_STATS];
    fg_cam_place(&f.newer, &fit, places.data(), 0, x.data(), y.data(), stats);
    int clamped = 0;
    for (uint32_t i = 0; i < f.newer.count; i++)
        for (int k = 0; k < 3; k++) {
            const FgPrim &pr = f.newer.p[i];
            const double X = pr.cam[3 * k], Z = pr.cam[3 * k + 2];
            // At a = 0 the whole 400 is taken back, but never below a quarter of the vertex's own
            // depth: 500 would give 100 and is held at 125. A vertex at depth 400 would otherwise
            // be divided by zero.
            const double z = std::max(Z - 400, 0.25 * Z);
            // True for depths below about 533, where Z - 400 drops under Z / 4.
            clamped += Z - 400 < 0.25 * Z;
            ASSERT_NEAR(x[3 * i + k], X * kScale / z, 2e-2);
        }
    // The cloud starts at depth 400, so some vertices must be held back; without this check the
    // count below could agree at zero.
    EXPECT_GT(clamped, 0);
    EXPECT_EQ(stats[FG_PLACE_STAT_CLAMPED], clamped);
}

} // namespace
