// A triangle projected by the GTE on the interpreter, its screen words
// stored, reloaded and sent to GP0 by DMA as a game does: with precise
// geometry on, the software rasteriser's triangle preparation must place
// the precise sub-pixel positions of the projection under the drawn
// vertices, and the doubled-resolution picture must cover exactly the
// pixels that the fill rule gives for those positions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "gte_fixture.h"
#include "gpu/prep_fixture.h"
#include "gpu/sw_test_util.h"
#include "cases_tri.h"
#include "exec/guest_device_fixture.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "gte/pgxp_lookup.h"
#include "pgxp_reference.h"

namespace {

// The rasteriser's rounding of a scaled 16.16 position: half away from 0.
int round_scaled(int scale, int32_t fixed) {
    const int64_t n = int64_t{scale} * fixed;
    return n >= 0 ? static_cast<int>((n + 32768) >> 16) : -static_cast<int>((32768 - n) >> 16);
}

// Each case starts from the precise-geometry layer's start state, with the
// widescreen engine at rest: a widening an earlier test of the process
// left on would move the drawn vertices.
class PgxpGuestTriangle : public GuestDeviceProgram {
protected:
    void SetUp() override {
        gtetest::reset();
        wstest::reset();
        GuestDeviceProgram::SetUp();
    }
};

TEST_F(PgxpGuestTriangle, APreciseProjectedTriangleReachesTheRasteriserThroughMemoryAndDma) {
    constexpr int kScale = 2;
    ASSERT_EQ(gr_set_scale(kScale), kScale);
    gte_geometry_correction_set(1);
    ASSERT_EQ(pgxp_active(), 1);
    const std::vector<uint32_t> got = run("gte_tri");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3] & 0x01000000u, 0u) << "the transfer finished";

    pgxpref::Vertex model[3];
    for (int k = 0; k < 3; ++k) {
        model[k] = pgxpref::project(qv_tri_rt, qv_tri_tr, qv_tri_v[k], QV_TRI_OFX, QV_TRI_OFY, QV_TRI_H, true, false);
        const uint32_t word = (static_cast<uint32_t>(model[k].sx) & 0xFFFFu) | static_cast<uint32_t>(model[k].sy) << 16;
        ASSERT_EQ(got[k], word) << "vertex " << k;
    }

    // Each vertex was found in the shadow that the loads and stores carried
    // from the GTE into the packet, not in the correction cache.
    PGXPStats st;
    pgxp_get_stats(&st);
    EXPECT_EQ(st.n[PGXP_STAT_LOOKUP_SHADOW], 3u);
    EXPECT_EQ(st.n[PGXP_STAT_LOOKUP_FALLBACK], 0u);
    EXPECT_EQ(st.n[PGXP_STAT_TRI_PRECISE], 1u);

    const PgxpTriangleDetail d = preptest::last_detail();
    EXPECT_EQ(d.opcode, 0x20);
    std::array<sw_test::Pt, 3> scaled{};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "vertex " << k);
        const PgxpTriangleVertex &v = d.v[k];
        EXPECT_EQ(v.word, got[k]);
        EXPECT_EQ(v.word_index, 1 + k);
        EXPECT_EQ(v.precise, 1);
        EXPECT_EQ(v.x, model[k].sx);
        EXPECT_EQ(v.y, model[k].sy);
        // The precise position is the projection's, not the integer one.
        EXPECT_NEAR(v.fx / 65536.0, model[k].x, 1.0 / 256);
        EXPECT_NEAR(v.fy / 65536.0, model[k].y, 1.0 / 256);
        EXPECT_GT(std::fabs(v.fx / 65536.0 - model[k].sx), 1.0 / 64);
        scaled[k] = {round_scaled(kScale, v.fx), round_scaled(kScale, v.fy)};
    }

    // The doubled picture around the triangle against the fill rule.
    constexpr int kX0 = 100, kY0 = 60, kW = 160, kH = 120; // in 1x pixels
    std::array<sw_test::Pt, 3> local = scaled;
    for (sw_test::Pt &p : local) p = {p.x - kScale * kX0, p.y - kScale * kY0};
    const std::vector<uint8_t> want = sw_test::reference_coverage(local, kScale * kW, kScale * kH);
    std::vector<uint32_t> hr(static_cast<size_t>(kScale * kW) * kScale * kH, 0);
    ASSERT_TRUE(gr_render_display_hires(hr.data(), kScale * kW * 4, kX0, kY0, kW, kH));
    const uint32_t red = sw_test::argb(sw_test::rgb15(31, 0, 0));
    int covered = 0, moved = 0;
    const std::vector<uint8_t> integer = sw_test::reference_coverage(
        {{{kScale * (model[0].sx - kX0), kScale * (model[0].sy - kY0)},
          {kScale * (model[1].sx - kX0), kScale * (model[1].sy - kY0)},
          {kScale * (model[2].sx - kX0), kScale * (model[2].sy - kY0)}}},
        kScale * kW, kScale * kH);
    for (int y = 0; y < kScale * kH; ++y)
        for (int x = 0; x < kScale * kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kScale * kW + x;
            ASSERT_EQ(hr[i] == red, want[i] != 0) << "pixel " << x << "," << y;
            covered += want[i];
            moved += want[i] != integer[i];
        }
    EXPECT_GT(covered, 1000);
    EXPECT_GT(moved, 0) << "the precise positions change the picture";
}

} // namespace
