// NCLIP precision: the precise winding beside the native MAC0, the exact
// sign and zero tie-break queries with their statistics, horizontally
// saturated triangles of widened geometry, and precise culling. Screen
// shadows are seeded as RTPT leaves them.
#include <gtest/gtest.h>

#include <cstdint>

#include "gte_fixture.h"
#include "diag/debug_server.h"
#include "gte/gte.h"
#include "gte/gte_nclip.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "psx_cpu.h"
#include "support/ws_engine.h"

namespace {

uint32_t word(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16); }

class GteNclip : public ::testing::Test {
protected:
    void SetUp() override {
        gtetest::reset();
        pgxp_set_enabled(1);
        // Precise NCLIP configured, and a margin, so it applies.
        ws_config.precise_nclip = 1;
        gpu_ws_set_margin_override(40);
        gte_write_ctrl(&cpu, 26, 200); // H
    }
    void TearDown() override {
        ws_config.precise_nclip = 0;
        gpu_ws_set_margin_override(-1);
    }
    // Three projected vertices: native (x, y) and precise (px, py) 16.16,
    // all at depth 1000.
    void triangle(const int nx[3], const int ny[3], const int32_t px[3], const int32_t py[3]) {
        for (int k = 0; k < 3; ++k)
            pgxp_gte_push_sxy(px[k], py[k], 1000, word(nx[k], ny[k]));
        for (int k = 0; k < 3; ++k) {
            cpu.gte_data[12 + k] = word(nx[k], ny[k]);
            cpu.gte_data[17 + k] = 1000;
        }
        cpu.gte_data[15] = cpu.gte_data[14];
    }
    int32_t nclip() {
        gte_execute(&cpu, 0x06);
        return static_cast<int32_t>(cpu.gte_data[24]);
    }
    CPUState cpu{};
};

TEST_F(GteNclip, TheExactSignFollowsThePreciseWindingOfTheMatchingNclip) {
    // Natively MAC0 -5, precisely a sliver of positive area.
    const int nx[3] = {0, 10, 5}, ny[3] = {0, 1, 0};
    const int32_t px[3] = {0, (10 << 16) + 0x8000, 5 << 16}, py[3] = {0, 1 << 16, 0x8000};
    triangle(nx, ny, px, py);
    const int32_t m = nclip();
    EXPECT_EQ(m, -5);
    EXPECT_EQ(gte_nclip_exact_sign(m, 0x80010000u), 1);
    EXPECT_EQ(gte_nclip_exact_sign(-6, 0x80010000u), -1); // another native value
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);
    EXPECT_EQ(gte_nclip_exact_sign(m, 0x80010000u), -1); // still counted
    gte_nclip_exact_set_enabled(1);

    GteNclipStat st[4];
    ASSERT_EQ(gte_nclip_site_stats(st, 4), 1);
    EXPECT_EQ(st[0].key, 0x80010000u);
    EXPECT_EQ(st[0].calls, 3u);
    EXPECT_EQ(st[0].disagreements, 1u);
    EXPECT_EQ(st[0].third, 2u);
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(disagreements, 1u);
    ASSERT_EQ(gte_nclip_func_stats(st, 4), 1);

    // A new geometry generation makes the winding stale.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_nclip_exact_sign(m, 1), -1);
}

TEST_F(GteNclip, HorizontallySaturatedTrianglesAnswerTheWideQueriesAndNeverTheZeroTieBreak) {
    const int nx[3] = {0x3FF, 0, 0}, ny[3] = {0, 0, 50};
    const int32_t px[3] = {1030 * 65536 + 32768, 0, 0}, py[3] = {0, 0, 50 << 16};
    triangle(nx, ny, px, py);
    const int32_t m = nclip();
    int32_t sign = 0;
    ASSERT_EQ(gte_nclip_native_wide_sign(m, &sign), 1);
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(gte_nclip_native_wide_sign(m + 1, &sign), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 7), 0);
    // The next NCLIP moves it to the previous slot.
    nclip();
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(m, &sign), 1);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_nclip_native_wide_sign(m, &sign), 0);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(m, &sign), 0);
}

TEST_F(GteNclip, ANativeZeroOnScreenBreaksTheTieByThePreciseSignUntilTheNextRegisterWrite) {
    const int nx[3] = {0, 10, 20}, ny[3] = {0, 0, 0};
    const int32_t px[3] = {0, 10 << 16, 20 << 16}, py[3] = {0, 0x4000, 0}, up[3] = {0, 0, 0x4000};
    triangle(nx, ny, px, py);
    ASSERT_EQ(nclip(), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 9), 0); // precise sign negative
    triangle(nx, ny, px, up);
    ASSERT_EQ(nclip(), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 9), 1);
    gte_write_data(&cpu, 8, 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 9), 0);
    // Without precise NCLIP configured nothing applies and nothing is taken.
    ws_config.precise_nclip = 0;
    triangle(nx, ny, px, up);
    nclip();
    EXPECT_EQ(gte_nclip_zero_positive(0, 9), 0);
}

TEST_F(GteNclip, CullingTakesThePreciseSignWhenGeometryCorrectionIsOn) {
    gte_geometry_correction_set(1);
    const int nx[3] = {0, 10, 5}, ny[3] = {0, 1, 0};
    const int32_t px[3] = {0, (10 << 16) + 0x8000, 5 << 16}, py[3] = {0, 1 << 16, 0x8000};
    for (int culling : {0, 1}) {
        pgxp_set_culling(culling);
        triangle(nx, ny, px, py);
        EXPECT_EQ(nclip(), culling ? 1 : -5) << culling;
    }
    PGXPStats st;
    pgxp_get_stats(&st);
    EXPECT_EQ(st.n[PGXP_STAT_NCLIP_DISAGREE], 2u);
    EXPECT_EQ(st.n[PGXP_STAT_NCLIP_CULLED], 1u);
}

// Each case starts from the GTE modules' start state.
class GteNclipStats : public gtetest::Fresh {};

TEST_F(GteNclipStats, KeysSpreadOverTwoHundredFiftySixSlotsAndZeroCountsAsOne) {
    for (uint32_t k = 1; k <= 257; ++k)
        gte_nclip_exact_sign(1, k * 4);
    EXPECT_EQ(gte_nclip_site_dropped(), 1u);
    GteNclipStat st[300];
    EXPECT_EQ(gte_nclip_site_stats(st, 300), 256);
    EXPECT_EQ(gte_nclip_site_stats(st, 0), 0);
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(st, 300), 0);
    EXPECT_EQ(gte_nclip_site_dropped(), 0u);
    gte_nclip_exact_sign(1, 0);
    ASSERT_EQ(gte_nclip_site_stats(st, 300), 1);
    EXPECT_EQ(st[0].key, 1u);
    s_frame_count = 42;
    gte_nclip_zero_positive(0, 0);
    gte_nclip_site_stats(st, 300);
    EXPECT_EQ(st[0].calls, 2u);
    EXPECT_EQ(st[0].frame, 42u);
}

} // namespace
