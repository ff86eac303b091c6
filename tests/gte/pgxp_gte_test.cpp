// The GTE side of precise geometry: the precise projection and its
// agreement test, the screen-FIFO shadows under pushes and register
// writes, projection records, the precise NCLIP and full-precision MVMVA
// results, all through the GTE's own entry points where the GTE makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "gte_fixture.h"
#include "gte/gte.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "psx_cpu.h"

namespace {

// Exercises the layer at three depths: bare calls to the projection and agreement functions, RTPS,
// NCLIP and register writes run on a CPUState, and a hand-filled MVMVA record. Outcomes are read
// back mostly from the register shadows, through one helper that copies a whole shadow at once.
// The switches are process-wide and hold until the next reset, so a test that changes preserve
// projection or tolerance midway affects each later call it makes. Sums carry 12 fraction bits and
// screen positions are 16.16, which explains most constants in the tables.
constexpr uint32_t kCop2Sf = 1u << 19;

struct Shadow {
    int32_t current = 0, value = 0, flags = 0, x = 0, y = 0;
    int16_t z = 0;
};

// Selector 2 picks the GTE data registers, so reg is the hardware number: 12 to 14 are the screen
// FIFO from oldest to newest and 15 is its SXYP mirror.
Shadow gte_reg(uint32_t reg) {
    Shadow s;
    pgxp_debug_shadow(2, reg, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

// The mask keeps a negative x out of the y half: sxy(-1, 2) is 0x0002FFFF.
uint32_t sxy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16); }

// Each case starts from the precise-geometry layer's start state and
// leaves it so (its switches would reach later cases of the process).
class PgxpLayerTest : public ::testing::Test {
protected:
    void SetUp() override { gtetest::reset(); }
    void TearDown() override { gtetest::reset(); }
};
class PgxpProjectPrecise : public PgxpLayerTest {};
class PgxpMvmva : public PgxpLayerTest {};

TEST_F(PgxpProjectPrecise, PreciseOnlyWhereTheGteDivideAndClampsAllowIt) {
    struct Case {
        const char *what;
        int preserve;
        int64_t ax, ay, az;
        int shift, ir1, ir2, sz3;
        uint32_t h;
        int result;
    };
    // A depth of 1000 with 12 fraction bits, so az >> 12 matches the sz3 of 1000 that most cases
    // pass.
    const int64_t az = 1000 * 4096;
    // Refusing cases other than the one without a shift mostly break a single condition. 4095 >>
    // 12 is depth 0; h = 2000 reaches twice the depth of 1000; 0x9000 exceeds the IR1 limit of
    // 0x7FFF. 0x10000000 >> 12 is 65536, one past 16 bits, hence sz3 0xFFFF. The last case passes
    // the correct clamp in IR1, so only its sum, the first value outside the signed 44-bit range,
    // can refuse it.
    const Case cases[] = {
        {"plain", 0, 300 * 4096 + 100, -50 * 4096, az, 12, 300, -50, 1000, 500, 1},
        {"no sf shift", 0, 300 * 4096, 0, az, 0, 300, 0, 1000, 500, 0},
        {"behind the eye", 0, 0, 0, 4095, 12, 0, 0, 0, 500, 0},
        {"divide overflow h >= 2 sz", 0, 300 * 4096, 0, az, 12, 300, 0, 1000, 2000, 0},
        {"sz3 not the depth", 0, 300 * 4096, 0, az, 12, 300, 0, 999, 500, 0},
        {"IR1 saturated, preserve off", 0, 0x9000LL * 4096, 0, az, 12, 0x7FFF, 0, 1000, 500, 0},
        {"IR1 saturated, preserve on", 1, 0x9000LL * 4096, 0, az, 12, 0x7FFF, 0, 1000, 500, 2},
        {"depth beyond 16 bits, preserve on", 1, 4096, 0, 0x10000000LL, 12, 1, 0, 0xFFFF, 500, 2},
        {"IR1 not the clamp, preserve on", 1, 0x9000LL * 4096, 0, az, 12, 0x7000, 0, 1000, 500, 0},
        {"sum beyond 43 bits", 1, int64_t{1} << 43, 0, az, 12, 0x7FFF, 0, 1000, 500, 0},
    };
    for (const Case &c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        int32_t x = 0, y = 0;
        EXPECT_EQ(pgxp_project_precise(c.ax, c.ay, c.az, c.shift, c.ir1, c.ir2, c.sz3, c.h, 160 << 16, 120 << 16,
                                       1, 1, &x, &y),
                  c.result)
            << c.what;
    }
    // The plain case in numbers: x = ax * h * 65536 / az + ofx, floored.
    pgxp_set_preserve_projection(0);
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_project_precise(300 * 4096 + 100, -50 * 4096, az, 12, 300, -50, 1000, 500, 160 << 16,
                                   120 << 16, 3, 4, &x, &y),
              1);
    // The factor is 500 * 65536 / 4096000 = 8, so x is 1228900 * 8 * 3 / 4 = 7373400 plus the
    // offset. The extra 100 in ax lies below the shift and is absent from IR1, so a projection
    // made from IR1 would miss it.
    const double ex = (300 * 4096.0 + 100) * (500 * 65536.0 / az) * 3 / 4 + (160 << 16);
    EXPECT_EQ(x, static_cast<int32_t>(std::floor(ex)));
    // The 3/4 ratio scales x alone: y is -50 * 500 / 1000 = -25 pixels from its offset.
    EXPECT_EQ(y, (120 << 16) - 25 * 65536);
    EXPECT_EQ(pgxp_project_precise(1, 1, az, 12, 0, 0, 1000, 500, 0, 0, 1, 0, &x, &y), 0); // den 0
}

TEST_F(PgxpProjectPrecise, AgreementWithTheNativeWordWidensOnlyUnderPreserveProjection) {
    struct Case {
        int preserve;
        int sx;
        int32_t x;
        int accepted;
    };
    // With preserve off the whole pixel must match. With it on, a whole-pixel difference of 4
    // passes and 5 fails, but native values at the ends of the range, 1023 and -1024, are refused
    // even when close. The y half agrees throughout, so x decides.
    const Case cases[] = {
        {0, 100, (100 << 16) + 0xFFFF, 1},
        {0, 100, (101 << 16), 0},
        {1, 100, 100 * 65536 + 0x4FFFF, 1},
        {1, 100, 100 * 65536 + 0x50000, 0},
        {1, 1022, 1022 * 65536 + 0x4FFFF, 1},
        {1, 1023, 1023 * 65536 + 0x4FFFF, 0},
        {1, -1024, -1024 * 65536 - 1, 0},
        {1, -100, -100 * 65536 - 0x3FFFF, 1},
    };
    for (const Case &c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        EXPECT_EQ(pgxp_ppp_accept(c.x, 5 << 16, sxy(c.sx, 5)), c.accepted) << c.preserve << " " << c.sx;
    }
    PGXPStats st;
    pgxp_get_stats(&st);
    // Each call adds to one of the two counters, which the fixture's reset cleared; four rows of
    // the table accept and four refuse.
    EXPECT_EQ(st.n[PGXP_STAT_PPP_ACCEPT], 4u);
    EXPECT_EQ(st.n[PGXP_STAT_PPP_REJECT], 4u);
}

// Each test gets a new, zeroed CPUState, so the off-diagonal rotation terms and the X and Y
// translation need no writes. For z = 0 the scale is 500 / 1000, which halves model coordinates: x
// = 11 lands at 165.5.
class GteOnCpu : public ::testing::Test {
protected:
    void SetUp() override {
        gtetest::reset();
        pgxp_set_enabled(1);
        // Identity rotation, pushed back 1000 along Z, centred, H = 500.
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
        gte_write_ctrl(&cpu, 7, 1000);
        gte_write_ctrl(&cpu, 24, 160u << 16);
        gte_write_ctrl(&cpu, 25, 120u << 16);
        gte_write_ctrl(&cpu, 26, 500);
    }
    // Loads V0 and runs one RTPS, which pushes one FIFO entry; three calls are needed to fill SXY0
    // to SXY2.
    void rtps(int16_t x, int16_t y, int16_t z) {
        gte_write_data(&cpu, 0, sxy(x, y));
        gte_write_data(&cpu, 1, static_cast<uint32_t>(z));
        gte_execute(&cpu, kCop2Sf | 0x01);
    }
    CPUState cpu{};
};

TEST_F(GteOnCpu, ProjectionsPushTheFifoShadowAndRegisterWritesFollowTheFifo) {
    rtps(3, 4, 0);
    rtps(7, 9, 0);
    rtps(11, -13, 0);
    for (int k = 0; k < 3; ++k) {
        const Shadow s = gte_reg(12 + k);
        EXPECT_EQ(s.current, 1) << k;
        EXPECT_EQ(static_cast<uint32_t>(s.value), cpu.gte_data[12 + k]) << k;
        EXPECT_EQ(s.flags, 0x07) << k;
        EXPECT_EQ(s.z, 1000) << k;
    }
    // RTPS at q = 0.5: x = 160 + 11 * 0.5 exactly (the GTE's own 16.16).
    EXPECT_EQ(gte_reg(14).x, (160 << 16) + 11 * 32768);
    EXPECT_EQ(gte_reg(15).x, gte_reg(14).x);

    // MTC2 to SXY2 does not shift; it mirrors into SXYP.
    const Shadow s1 = gte_reg(13);
    gte_write_data(&cpu, 14, 0x00050005u);
    EXPECT_EQ(gte_reg(13).x, s1.x);
    // A word written by the CPU has no projection behind it, so its shadow keeps the value but no
    // validity flags.
    EXPECT_EQ(gte_reg(14).flags, 0);
    EXPECT_EQ(gte_reg(15).value, 0x00050005);
    // MTC2 to SXYP shifts.
    gte_write_data(&cpu, 15, 0x00060006u);
    // The second vertex, at 163.5, has moved from SXY1 to SXY0 with its precise position intact.
    EXPECT_EQ(gte_reg(12).x, s1.x);
    EXPECT_EQ(gte_reg(13).value, 0x00050005);
    EXPECT_EQ(gte_reg(14).value, 0x00060006);
    EXPECT_EQ(gte_reg(15).value, 0x00060006);

    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_get_gte_sxy(0, &x, &y), 1);
    EXPECT_EQ(x, s1.x);
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 0); // written, not projected
    EXPECT_EQ(pgxp_get_gte_sxy(4, &x, &y), 0);
    EXPECT_EQ(pgxp_get_gte_sxy_checked(0, cpu.gte_data[12], 1, &x, &y), 1);
    // The checked form also compares the caller's word with the shadow's value, so a word that is
    // off by one is refused.
    EXPECT_EQ(pgxp_get_gte_sxy_checked(0, cpu.gte_data[12] + 1, 1, &x, &y), 0);
}

TEST_F(GteOnCpu, PreserveProjectionKeepsSaturatedVerticesAsUnclamped) {
    pgxp_set_preserve_projection(1);
    pgxp_set_projection_tracking(1);
    // IR1 saturates (0x7FFF) but the 44-bit sum is kept: result 2.
    gte_write_ctrl(&cpu, 0, 0x7FFF);
    // 0x7FFF * 0x7FFF >> 12 is 262128, far above what IR1 can hold, while the full sum still fits.
    rtps(0x7FFF, 10, 0);
    const Shadow s = gte_reg(14);
    EXPECT_EQ(s.flags & PGXP_UNCLAMPED, PGXP_UNCLAMPED);
    EXPECT_EQ(static_cast<int16_t>(cpu.gte_data[14] & 0xFFFF), 0x3FF); // native x clamped
    EXPECT_GT(s.x >> 16, 0x3FF);
    PGXPProjection p{};
    EXPECT_EQ(pgxp_get_gte_projection(2, cpu.gte_data[14], &p), 1);
    EXPECT_FLOAT_EQ(p.depth, 1000.0f);

    // Without preserve projection the same vertex gets the GTE's own value.
    pgxp_set_preserve_projection(0);
    rtps(0x7FFF, 10, 0);
    EXPECT_EQ(gte_reg(14).flags & PGXP_UNCLAMPED, 0);
    // (160 + 0x7FFF / 2 pixels lies beyond the 16.16 range kept: clamped.)
    EXPECT_EQ(gte_reg(14).x, 0x0FFFFFFF);
}

TEST_F(GteOnCpu, PreciseNclipNeedsThreeMatchingShadowsAndAgreesWithTheWinding) {
    rtps(-100, -100, 0);
    rtps(100, -100, 0);
    rtps(0, 100, 0);
    int64_t area = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(cpu.gte_data[12], cpu.gte_data[13], cpu.gte_data[14], &area), 1);
    gte_execute(&cpu, 0x06);
    const int32_t native = static_cast<int32_t>(cpu.gte_data[24]);
    // The native area is 10000, from (110,70), (210,70) and (160,170). Multiplying two 16.16
    // values leaves 32 fraction bits, hence the shift.
    EXPECT_EQ(area, int64_t{native} << 32); // the positions are exact halves here
    EXPECT_EQ(pgxp_gte_nclip_precise(cpu.gte_data[12], cpu.gte_data[13] ^ 1, cpu.gte_data[14], &area), 0);
    // A negative tolerance accepts any consistent vertex; a tiny one refuses
    // the half-pixel fractions.
    pgxp_set_tolerance(0.1f);
    // -101 projects to 109.5, half a pixel from the native 109 and so outside the 0.1 tolerance.
    rtps(-101, -100, 0);
    rtps(100, -100, 0);
    rtps(1, 100, 0);
    EXPECT_EQ(pgxp_gte_nclip_precise(cpu.gte_data[12], cpu.gte_data[13], cpu.gte_data[14], &area), 0);
    pgxp_set_tolerance(-1.0f);
    // Nothing was projected since the refusal, so the tolerance is applied when the area is taken,
    // not when a vertex is pushed.
    EXPECT_EQ(pgxp_gte_nclip_precise(cpu.gte_data[12], cpu.gte_data[13], cpu.gte_data[14], &area), 1);
}

TEST_F(PgxpMvmva, WithoutAPreciseOperandTheResultsGetPlainShadowsOfTheirValues) {
    for (int cpu_mode : {0, 1}) {
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(cpu_mode);
        PGXPMvmva r{};
        // Selects rotation matrix, V0 and no translation. With 0x1000 as 1.0 on the diagonal, the
        // vector (100, 200, 300) comes out unchanged, and the record must already carry those
        // results in mac and ir.
        r.mx = 0;
        r.v = 0;
        r.cv = 3;
        r.shift = 12;
        r.m[0] = r.m[4] = r.m[8] = 0x1000;
        for (int k = 0; k < 3; ++k) {
            r.vec[k] = static_cast<int16_t>(100 * (k + 1));
            r.mac[k] = r.ir[k] = 100 * (k + 1);
        }
        pgxp_gte_mvmva(&r);
        for (int k = 0; k < 3; ++k) {
            // Starting flags at -1 shows that the 0 expected below was really written by the call.
            int32_t cur = 0, val = 0, flags = -1;
            pgxp_debug_shadow(2, 25 + k, &cur, &val, &flags, nullptr, nullptr, nullptr);
            EXPECT_EQ(cur, 1);
            EXPECT_EQ(val, 100 * (k + 1));
            EXPECT_EQ(flags, 0);
            // IR1 to IR3 must receive the same values as MAC1 to MAC3, checked just above.
            pgxp_debug_shadow(2, 9 + k, &cur, &val, &flags, nullptr, nullptr, nullptr);
            EXPECT_EQ(val, 100 * (k + 1));
        }
    }
}

} // namespace
