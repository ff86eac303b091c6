// Projection enhancements: the aspect, dome and field-of-view factors,
// the far-threshold mode and dome sites, the render pose, the post-effect
// seqlock (read on a second thread) and the fov_scale loader; plus the
// GTE diagnostics that the projection feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "gte_fixture.h"
#include "gte/gte.h"
#include "gte/gte_diag.h"
#include "config/projection_scale.h"
#include "gte/gte_projection.h"
#include "support/ws_engine.h"
#include "support/test_support.h"

namespace {

using Quorvalen::GTE::gte_project_screen;
using Quorvalen::GTE::GteProjectedVertex;

// A vertex whose X before OFX is ir1 * q (q in 16.16).
GteProjectedVertex vertex(int32_t ir1, uint32_t q, uint16_t sz3, int32_t ofx = 0) {
    GteProjectedVertex v{};
    // The sums agree with ir1 and sz3: shifted right by sh = 12 they give both back, so ir1 50 is
    // stored as 204800. Y stays 0 unless a case fills ir2.
    v.sum[0] = int64_t{ir1} << 12;
    v.sum[2] = int64_t{sz3} << 12;
    v.sh = 12;
    v.ir1 = ir1;
    v.sz3 = sz3;
    v.h = v.raw_h = 500;
    v.q = q;
    v.ofx = ofx;
    return v;
}

// The frame is presented widened (the widescreen engine's answer).
int64_t screen_x(int32_t ir1, uint32_t q, uint16_t sz3) {
    // The engine is told to widen before each projection, since the aspect factors are tested on a
    // widened frame. With q = 1 the x returned is ir1 times the factor in force, so the tables
    // below list small whole numbers. The sandbox argument is true, which keeps these calls out of
    // the far-test statistics.
    wstest::wide(1);
    return gte_project_screen(vertex(ir1, q, sz3), true).x;
}

// Each case starts from the GTE modules' and the widescreen engine's start
// state (the cases widen through the engine).
class GteProjectionTest : public ::testing::Test {
protected:
    // Both resets are needed: the first knows nothing of the widescreen engine, whose widened
    // state would otherwise carry over from one case to the next.
    void SetUp() override {
        gtetest::reset();
        wstest::reset();
    }
};
class GteEnhancement : public GteProjectionTest {};
class GteDiagnostics : public GteProjectionTest {};

TEST_F(GteEnhancement, DisplayAspectGivesTheReducedWidescreenFactor) {
    struct Case {
        int32_t num, den;
        int64_t x; // of ir1 * q = 12
    };
    // (16, 9): 3/4; (4, 3): 1/1; (21, 9): 4/7; invalid: 1/1.
    const Case cases[] = {{16, 9, 9}, {4, 3, 12}, {21, 9, 6}, {0, 9, 12}, {16, -9, 12}};
    // Nothing is reset between rows, so their order matters: {0, 9} comes right after 21:9, and
    // its 12 shows that an invalid pair sets 1/1 instead of keeping 4/7. The 21:9 row itself
    // truncates, 12 * 4 / 7 = 6.86 to 6.
    for (const Case &c : cases) {
        gte_set_display_aspect(c.num, c.den);
        EXPECT_EQ(screen_x(12, 1, 100), c.x) << c.num << ":" << c.den;
    }
    // Truncation toward zero: -5 * 3 / 4 = -3.
    gte_set_display_aspect(16, 9);
    // The exact value is -3.75; an arithmetic shift in place of the division would round down to
    // -4.
    EXPECT_EQ(screen_x(-5, 1, 100), -3);
}

TEST_F(GteEnhancement, DomeFactorWidensOnlyFarGeometryWhenItReallyWidens) {
    struct Case {
        int32_t on, num, den;
        uint16_t sz3;
        int64_t x; // of ir1 * q = 36
    };
    // The dome factor is num * 3 over den * 4, so 16:9 gives 48/36 and 36 becomes 48. Depth 900
    // already counts as far, 899 does not.
    const Case cases[] = {
        {1, 16, 9, 900, 48}, // 48/36
        {1, 16, 9, 899, 36}, // near
        {1, 4, 3, 900, 36},  // 3*4 is not above 4*3
        {0, 16, 9, 900, 36}, // off
        {1, 16, 0, 900, 36}, // invalid
    };
    for (const Case &c : cases) {
        // A 4:3 display makes the widescreen factor 1/1, so any change in x comes from the dome
        // factor alone.
        gte_set_display_aspect(4, 3);
        gte_ws_set_dome_expand(c.on, c.num, c.den);
        EXPECT_EQ(screen_x(36, 1, c.sz3), c.x) << c.num << "/" << c.den << " at " << c.sz3;
    }
}

TEST_F(GteEnhancement, FarThresholdModeKeepsWidescreenForNearGeometryAndDomeSitesAreNeverScaled) {
    gte_set_display_aspect(16, 9);
    // A nonzero argument is reported back as 1, whatever its value.
    EXPECT_EQ(gte_ws_set_suppress(7), 1);
    EXPECT_EQ(gte_ws_get_far_threshold(), 900);
    EXPECT_EQ(screen_x(40, 1, 899), 30);
    EXPECT_EQ(screen_x(40, 1, 900), 40);
    // Far geometry with the dome on gets the dome factor instead.
    gte_ws_set_dome_expand(1, 16, 9);
    // The dome factor replaces the widescreen factor and is not multiplied with it: 36 * 4/3 = 48,
    // while both together would give 36 again.
    EXPECT_EQ(screen_x(36, 1, 900), 48);
    gte_ws_set_far_threshold(2000);
    // The dome is still on here, but 1999 lies below the new threshold, so the vertex is near and
    // gets 40 * 3/4 = 30.
    EXPECT_EQ(screen_x(40, 1, 1999), 30);
    EXPECT_EQ(gte_ws_set_suppress(0), 0);

    // A projection called from a dome site (its jal at ra - 8) is left alone.
    const uint32_t sites[2] = {0x80031000u, 0x00032000u};
    // The second site is given without segment bits and still matches the caller 0xA0032008 below,
    // so the comparison ignores the top address bits.
    gte_ws_configure_dome_sites(sites, 2);
    // With the dome and the far mode both off, an unscaled 40 at depth 100 can only come from the
    // site match.
    gte_ws_set_dome_expand(0, 1, 1);
    gte_projection_set_caller_ra(0x80031008u);
    EXPECT_EQ(screen_x(40, 1, 100), 40);
    gte_projection_set_caller_ra(0xA0032008u);
    EXPECT_EQ(screen_x(40, 1, 100), 40);
    gte_projection_set_caller_ra(0x80033008u);
    EXPECT_EQ(screen_x(40, 1, 100), 30);
    // A negative count leaves the list empty: the address that matched before is scaled to 30
    // again.
    gte_ws_configure_dome_sites(sites, -3);
    gte_projection_set_caller_ra(0x80031008u);
    EXPECT_EQ(screen_x(40, 1, 100), 30);
}

TEST_F(GteEnhancement, FieldOfViewScalesHWithinItsRange) {
    struct Case {
        int32_t num, den;
        uint32_t h, scaled;
    };
    // H' is H * num / den, limited to 1..0xFFFF. H 1 halved would be 0 and is raised to 1, but H 0
    // stays 0; 0x9000 doubled is 73728 and is cut to 65535.
    const Case cases[] = {
        {1000, 2000, 1, 1},          // clamped up from 0
        {1000, 2000, 0, 0},
        {1000, 2000, 500, 250},
        {1000, 500, 0x9000, 0xFFFF}, // clamped down
        {0, 5, 500, 500},            // invalid: 1/1
        {7, 7, 500, 500},
    };
    for (const Case &c : cases) {
        gte_set_fov_scale(c.num, c.den);
        EXPECT_EQ(gte_h_scaled(c.h), c.scaled) << c.num << "/" << c.den << " H " << c.h;
    }
}

TEST_F(GteEnhancement, RenderPosesMoveRotateAndReprojectAsTheyAsk) {
    using Quorvalen::GTE::gte_pose_transform;
    using Quorvalen::GTE::gte_pose_translation;
    const int32_t tr[3] = {10, 20, 30};
    int64_t used[3];

    // No pose: TR as it is.
    EXPECT_FALSE(gte_pose_translation(tr, used));
    EXPECT_EQ(used[0], 10);

    // struct_size 0 never rotates; the view offset moves the translation.
    GteRenderPose pose{};
    // The matrix is row by row with 4096 as 1.0: row 0 is (0, -1, 0), row 1 is (1, 0, 0). It is
    // filled in before struct_size is set, to show that size 0 makes it ignored.
    pose.rotation[1] = -4096;
    pose.rotation[3] = 4096;
    pose.rotation[8] = 4096;
    pose.view[0] = 5;
    gte_render_pose_set(&pose);
    EXPECT_FALSE(gte_pose_translation(tr, used));
    EXPECT_EQ(used[0], 15);
    int32_t view[3];
    gte_render_view_get(view);
    EXPECT_EQ(view[0], 5);

    // A rotation about Z by 90 degrees: the sums turn, the view is added after.
    pose.struct_size = sizeof(GteRenderPose);
    gte_render_pose_set(&pose);
    EXPECT_TRUE(gte_pose_translation(tr, used));
    // The view offset is held back now: added to TR it would be turned along with the rotation, so
    // used stays 10 where the unrotated pose gave 15.
    EXPECT_EQ(used[0], 10);
    int64_t sum[3] = {4096 * 7, 4096 * 3, 4096 * 100};
    gte_pose_transform(sum);
    // The sums carry 12 fraction bits, so the view offset 5 is added as 5 << 12: -12288 + 20480 =
    // 8192.
    EXPECT_EQ(sum[0], -4096 * 3 + (5 << 12));
    EXPECT_EQ(sum[1], 4096 * 7);
    EXPECT_EQ(sum[2], 4096 * 100);
    gte_render_view_set(1, 2, 3);
    GteRenderPose got{};
    gte_render_pose_get(&got);
    EXPECT_EQ(got.view[2], 3);

    // The identity rotation with projective 1 reprojects without rotating:
    // X = OFX + x offset + IR1 * x scale / SZ3 (then scaled by H'/ref H).
    GteRenderPose proj{};
    proj.struct_size = sizeof(GteRenderPose);
    proj.rotation[0] = proj.rotation[4] = proj.rotation[8] = 4096;
    proj.projective = 1;
    proj.x_scale = 1000;
    proj.y_scale = 2000;
    proj.x_offset = 3;
    gte_render_pose_set(&proj);
    // False although a rotation is given: the identity needs no turning, so only the projective
    // part acts.
    EXPECT_FALSE(gte_pose_translation(tr, used));
    GteProjectedVertex v = vertex(50, 1, 100, 7);
    v.ir2 = 10;
    auto r = gte_project_screen(v, true);
    EXPECT_TRUE(r.pose_projected);
    // 7 + 3 + 500 = 510. reference_h is still 0 here, which leaves the quotient unscaled.
    EXPECT_EQ(r.x, 7 + 3 + 50 * 1000 / 100);
    EXPECT_EQ(r.y, 10 * 2000 / 100);
    proj.reference_h = 1000; // H' = 500: half the quotient
    gte_render_pose_set(&proj);
    r = gte_project_screen(v, true);
    // Only the quotient is scaled, 500 * 500 / 1000 = 250; the offsets 7 and 3 stay whole, giving
    // 260.
    EXPECT_EQ(r.x, 7 + 3 + 50 * 1000 / 100 * 500 / 1000);
    // SZ3 0: the ordinary projection.
    v.sz3 = 0;
    // A depth of 0 cannot divide, so the pose's scales and offset drop out and x is ir1 * q + OFX
    // = 57.
    r = gte_project_screen(v, true);
    EXPECT_FALSE(r.pose_projected);
    EXPECT_EQ(r.x, 50 + 7);
}

TEST_F(GteEnhancement, FovScaleLoaderTakesGoodValuesAndRefusesBadFilesKeepingOne) {
    qvtest::TempDir tmp;
    struct Case {
        const char *what;
        const char *text;
        double value;
        const char *message; // null: nothing printed
    };
    // In the last row the bad byte follows 8 bytes of "[video]" with its newline and 10 of "note =
    // 'ab", so its offset counted from 0 is 18. The literal is split after \xe3 because the hex
    // escape would otherwise take in the letters d and e.
    const Case cases[] = {
        {"a float", "[video]\nfov_scale = 1.25\n", 1.25, nullptr},
        {"the largest", "[video]\nfov_scale = 8\n", 8.0, nullptr},
        {"no video table", "[audio]\nvolume = 3\n", 1.0, nullptr},
        {"no key", "[video]\nwidth = 3\n", 1.0, nullptr},
        {"too large", "[video]\nfov_scale = 8.5\n", 1.0, "must be > 0 and <= 8"},
        {"zero", "[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"nan", "[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"a string", "[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"video not a table", "video = 3\n", 1.0, "fov_scale ignored"},
        {"a syntax error", "[video\nfov_scale = = 2\n", 1.0, "fov_scale ignored"},
        {"not UTF-8", "[video]\nnote = 'ab\xe3" "de'\nfov_scale = 2\n", 1.0, "not UTF-8 text (byte 18)"},
    };
    for (const Case &c : cases) {
        const auto path = tmp.write("settings.toml", std::vector<uint8_t>(c.text, c.text + std::strlen(c.text)));
        // Capturing starts anew for each row, so err holds the output of this one load.
        testing::internal::CaptureStderr();
        const double v = psx_projection_scale_load_config(path.string().c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(v, c.value) << c.what;
        if (!c.message) {
            EXPECT_EQ(err, "") << c.what;
            continue;
        }
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // Searching from position 0 backwards can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(err.rfind("quorvalen: [video] fov_scale ignored (", 0), 0u) << c.what << ": " << err;
        EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << c.what << ": " << err;
        // The first newline must also be the last character, so a parser message running over
        // several lines would fail here.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": one line";
    }
    testing::internal::CaptureStderr();
    // A missing file is reported like a bad one, unlike a missing key, which gives 1.0 silently.
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config((tmp.path() / "missing.toml").string().c_str()), 1.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fov_scale ignored ("), std::string::npos);
}

TEST_F(GteEnhancement, PostEffectReadsSeeOnlyWholePublicationsFromAnotherThread) {
    uint32_t h = 0;
    int32_t ofx = 0, ofy = 0;
    EXPECT_EQ(gte_postfx_projection_read(&h, &ofx, &ofy), 0); // disabled
    const uint32_t c1 = gte_postfx_projection_enable(1);
    EXPECT_EQ(c1 & 1u, 1u);
    EXPECT_EQ(gte_postfx_projection_enable(1), c1); // unchanged
    EXPECT_EQ(gte_postfx_projection_read(nullptr, &ofx, &ofy), 0);

    // Each publication is (H, 2H, 3H); a torn read would break the ratio.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0}, torn{0};
    // A read that returns 0 is skipped, not counted as torn: the reader may find no whole
    // publication to take.
    std::thread reader([&] {
        while (!stop.load()) {
            uint32_t rh;
            int32_t rx, ry;
            if (gte_postfx_projection_read(&rh, &rx, &ry)) {
                reads++;
                if (rx != static_cast<int32_t>(2 * rh) || ry != static_cast<int32_t>(3 * rh))
                    torn++;
            }
        }
    });
    for (uint32_t k = 1; k < 200000; ++k) {
        GteProjectedVertex v = vertex(1, 1, 100, static_cast<int32_t>(2 * k));
        // H has 16 bits and k runs past them, so both offsets are built from the same truncated k;
        // otherwise the ratio would break at 65536 without any torn read.
        v.raw_h = static_cast<uint16_t>(k);
        v.ofy = static_cast<int32_t>(3 * static_cast<uint16_t>(k));
        v.ofx = static_cast<int32_t>(2 * static_cast<uint16_t>(k));
        gte_project_screen(v, false);
    }
    // The thread is joined before the first ASSERT, because returning from the case with a
    // joinable thread would terminate the process.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    ASSERT_EQ(gte_postfx_projection_read(&h, &ofx, &ofy), 1);
    // The last k wraps to 199999 - 3 * 65536 = 3391.
    EXPECT_EQ(h, static_cast<uint16_t>(199999));

    // Disabling bumps the generation and stops reads.
    const uint32_t c2 = gte_postfx_projection_enable(0);
    // An odd generation means enabled; disabling moves to the next even number, for example 5 to
    // 6.
    EXPECT_EQ(c2, ((c1 + 2) & ~1u));
    EXPECT_EQ(gte_postfx_projection_read(&h, &ofx, &ofy), 0);
}

TEST_F(GteDiagnostics, FarTestStatisticsResetWhenRead) {
    wstest::wide(1);
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_project_screen(vertex(1, 1, 500), false);
    gte_project_screen(vertex(1, 1, 1200), false);
    gte_project_screen(vertex(1, 1, 1300), true); // sandboxed: not counted
    int32_t mn, mx, n, far;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 500);
    EXPECT_EQ(mx, 1200);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(far, 1);
    // The second read finds no samples, and the minimum then reads 0 as well. Null pointers are
    // accepted below.
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(far, 0);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(GteDiagnostics, DomeProbeKeepsFortyEightSitesAndTheirDeepestProjection) {
    gte_dome_probe(1, 100);
    for (uint32_t k = 0; k < 49; ++k) {
        // Each k gives a new return address, one more than the 48 slots hold, so the last site is
        // dropped.
        gte_projection_set_caller_ra(0x80040000u + 8 * k);
        gte_project_screen(vertex(1, 1, static_cast<uint16_t>(100 + k)), false);
    }
    gte_projection_set_caller_ra(0x80040000u);
    gte_project_screen(vertex(1, 1, 4000), false);
    gte_project_screen(vertex(1, 1, 99), false); // below the threshold
    int32_t sites[64], counts[64], sz[64];
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, sz, 64), 48);
    EXPECT_EQ(sites[0], static_cast<int32_t>(0x80040000u));
    // Site 0 counts its first projection at 100 and the one at 4000; depth 99 adds nothing.
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(sz[0], 4000);
    EXPECT_EQ(sites[47], static_cast<int32_t>(0x80040000u + 8 * 47));
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, sz, 2), 2);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, sz, 0), 0);
    // Off keeps the slots; (0, 0) keeps the threshold; on clears them.
    gte_dome_probe(0, 0);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, sz, 64), 48);
    // The threshold stays 100 through both zero arguments, which the next projections at 99 and
    // 100 show.
    gte_dome_probe(1, 0);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, sz, 64), 0);
    gte_project_screen(vertex(1, 1, 99), false);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, sz, 64), 0);
    gte_project_screen(vertex(1, 1, 100), false);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, sz, 64), 1);

    // The buffer starts non-empty, so the empty string below proves that a dump of nothing still
    // terminates it.
    char buf[8] = "x";
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
    // These cases call gte_project_screen directly and execute no GTE command, so the count stays
    // 0.
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

} // namespace
