// GTE commands against the plain reference and against values worked out
// by hand from the hardware's rules: projection and its divide, culling,
// averages, the arithmetic commands, MVMVA and the lighting family.
#include <cstring>
#include <random>
#include <vector>

#include "gte_fixture.h"
#include "gte/gte.h"
#include "gte/gte_commands.h"
#include "gte_reference.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

using gteref::kLm;
using gteref::kSf;
using gteref::Ref;
using gteref::Regs;

constexpr uint32_t kAllCommands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                     0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};

// Runs op on a context loaded from g and on the reference; both register
// files must agree word for word.
::testing::AssertionResult agrees_with_reference(const Regs &g, uint32_t op) {
    CPUState cpu;
    gteref::load(cpu, g);
    gte_execute(&cpu, op);
    Ref ref(g);
    ref.run(op);
    auto r = gteref::same_registers(cpu, ref.r);
    if (!r)
        r << " (command word 0x" << std::hex << op << ")";
    return r;
}

// Each case starts from the GTE modules' start state.
class GteCommands : public gtetest::Fresh {};
class GteProjection : public gtetest::Fresh {};
class GteCulling : public gtetest::Fresh {};
class GteAverageZ : public gtetest::Fresh {};
class GteArithmetic : public gtetest::Fresh {};
class GteMvmva : public gtetest::Fresh {};
class GteLighting : public gtetest::Fresh {};

TEST_F(GteCommands, EveryCommandMatchesTheReferenceOnRandomRegisters) {
    std::mt19937 rng(12345);
    const uint32_t modes[] = {0, kSf, kLm, kSf | kLm};
    for (int round = 0; round < 300; ++round) {
        const bool small = round % 3 != 0; // mostly game-like, some wild
        const Regs g = gteref::random_regs(rng, small);
        for (uint32_t n : kAllCommands)
            for (uint32_t mode : modes)
                ASSERT_TRUE(agrees_with_reference(g, n | mode)) << "round " << round;
    }
}

TEST_F(GteCommands, MvmvaMatchesTheReferenceForEverySelector) {
    std::mt19937 rng(777);
    for (int round = 0; round < 40; ++round) {
        const Regs g = gteref::random_regs(rng, round % 2 == 0);
        for (uint32_t sel = 0; sel < 64; ++sel) {
            const uint32_t op = 0x12 | ((sel & 3) << 13) | (((sel >> 2) & 3) << 15) | (((sel >> 4) & 3) << 17);
            ASSERT_TRUE(agrees_with_reference(g, op | kSf));
            ASSERT_TRUE(agrees_with_reference(g, op | kLm));
        }
    }
}

// A context with the rotation at the identity (1.0 = 0x1000), no
// translation and DQA = 1, DQB = 0, so that MAC0 shows the divide's
// quotient after an RTPS.
struct Projection {
    CPUState cpu{};
    Projection() {
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
        gte_write_ctrl(&cpu, 27, 1);
    }
    void vertex(int slot, int16_t x, int16_t y, int16_t z) {
        gte_write_data(&cpu, 2 * slot, (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
        gte_write_data(&cpu, 2 * slot + 1, static_cast<uint16_t>(z));
    }
    uint32_t data(int r) { return gte_read_data(&cpu, r); }
    uint32_t flag() { return gte_read_ctrl(&cpu, 31); }
};

TEST_F(GteProjection, DivideGivesTheKnownQuotients) {
    struct Case {
        uint32_t h;
        int16_t z; // V0.z with the identity rotation: SZ3 = z
        uint32_t q;
        bool overflow;
    } const cases[] = {
        {0x200, 0x1000, 0x2000, false},
        {1000, 1000, 0x10000, false},
        {0x200, 1, 0x1FFFF, true},  // H not below 2*SZ3
        {0x200, 0, 0x1FFFF, true},  // SZ3 = 0 always overflows
        {0x100, 0x80, 0x1FFFF, true},  // H = 2*SZ3 exactly
        {0x101, 0x81, 0x1FE04, false}, // just below: q = round-ish(0x101 * 65536 / 0x81)
    };
    for (const Case &c : cases) {
        Projection p;
        gte_write_ctrl(&p.cpu, 26, c.h);
        p.vertex(0, 0, 0, c.z);
        gte_execute(&p.cpu, 0x01 | kSf);
        EXPECT_EQ(p.data(19), static_cast<uint32_t>(c.z)) << "SZ3 for z " << c.z;
        EXPECT_EQ(p.data(24), c.q) << "h " << c.h << " z " << c.z;
        EXPECT_EQ((p.flag() >> 17) & 1, c.overflow ? 1u : 0u) << "h " << c.h << " z " << c.z;
    }
}

TEST_F(GteProjection, DivideStaysWithinThreeUnitsOfTheTrueQuotient) {
    // The console's reciprocal is an approximation: never further than 2.5
    // units of 2^-16 from H/SZ3 wherever it does not overflow.
    for (uint32_t sz = 1; sz <= 0xFFFF; sz += 7) {
        for (uint32_t h : {1u, 0x155u, 0x200u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
            if (h >= 2 * sz)
                continue;
            const uint32_t q = Ref::divide(h, sz);
            Projection p;
            gte_write_ctrl(&p.cpu, 26, h);
            gte_write_data(&p.cpu, 19, 0);
            gte_write_ctrl(&p.cpu, 7, sz); // TRZ = SZ3 with V0 = 0
            gte_execute(&p.cpu, 0x01 | kSf);
            ASSERT_EQ(p.data(19), sz);
            ASSERT_EQ(p.data(24), q) << "h " << h << " sz " << sz;
            if (q < 0x1FFFF) {
                const int64_t err2 = 2 * (int64_t{q} * sz - int64_t{h} * 65536);
                ASSERT_LE(err2 < 0 ? -err2 : err2, int64_t{5} * sz) << "h " << h << " sz " << sz;
            }
        }
    }
}

TEST_F(GteProjection, RtpsScreenPositionsAndFlags) {
    Projection p;
    gte_write_ctrl(&p.cpu, 26, 0x200);
    gte_write_ctrl(&p.cpu, 24, 160 << 16);
    gte_write_ctrl(&p.cpu, 25, 120 << 16);
    p.vertex(0, 0x100, -0x80, 0x1000);
    gte_execute(&p.cpu, 0x01 | kSf);
    // q = H/SZ3 = 1/8 (0x2000): X = 0x100 / 8 + 160.0 -> SX = 32 + 160.
    EXPECT_EQ(p.data(14), (static_cast<uint32_t>(160 + 0x20)) | (static_cast<uint32_t>(120 - 0x10) << 16));
    EXPECT_EQ(p.data(15), p.data(14));
    EXPECT_EQ(p.data(9), 0x100u);
    EXPECT_EQ(p.data(10), 0xFFFFFF80u);
    EXPECT_EQ(p.data(11), 0x1000u);
    EXPECT_EQ(p.flag(), 0u);
    EXPECT_EQ(p.data(24), 0x2000u);
    EXPECT_EQ(p.data(8), 2u); // IR0 = MAC0 >> 12

    // With the overflowing divide SX lands on OFX.
    Projection o;
    gte_write_ctrl(&o.cpu, 26, 0x200);
    gte_write_ctrl(&o.cpu, 24, 0x00A00000);
    o.vertex(0, 0, 0, 1);
    gte_execute(&o.cpu, 0x01 | kSf);
    EXPECT_EQ(o.data(14) & 0xFFFF, 0xA0u);
    EXPECT_NE(o.flag() & (1u << 17), 0u);
    EXPECT_NE(o.flag() & 0x80000000u, 0u);
}

// SX is read from MAC0's 32 bits: 2^31 wraps to the most negative value and
// saturates low, while the overflow and saturation flags judge the whole sum.
TEST_F(GteProjection, XOfExactlyTwoToThe31SetsTheMacFlagAndSaturatesSxAsItWraps) {
    // H = 1 over SZ3 = 0xFFFF gives q = 1, so X = IR1 + OFX.
    ASSERT_EQ(Ref::divide(1, 0xFFFF), 1u);
    for (int64_t x : {int64_t{0x80000000}, int64_t{0x7FFFFFFF}}) {
        Projection p;
        gte_write_ctrl(&p.cpu, 26, 1);
        gte_write_ctrl(&p.cpu, 7, 0xFFFF);
        gte_write_ctrl(&p.cpu, 24, static_cast<uint32_t>(x - 0x10));
        p.vertex(0, 0x10, 0, 0);
        gte_execute(&p.cpu, 0x01 | kSf);
        ASSERT_EQ(p.data(24), 1u);
        EXPECT_EQ(p.data(14) & 0xFFFF, x == 0x80000000 ? 0xFC00u : 0x3FFu) << std::hex << x;
        EXPECT_NE(p.flag() & (1u << 14), 0u);
        EXPECT_EQ((p.flag() >> 16) & 1, x == 0x80000000 ? 1u : 0u) << std::hex << x;
    }
}

TEST_F(GteProjection, Ir3FlagFollowsTheDepthNotMac3) {
    struct Case {
        uint32_t op;
        int16_t z;
        uint32_t ir3;
        bool flag22;
    } const cases[] = {
        // lm: a negative MAC3 clamps IR3 to 0, but z >> 12 is in range.
        {0x01 | kSf | kLm, -0x100, 0, false},
        // No sf: MAC3 = z * 4096 saturates IR3, z >> 12 is still in range.
        {0x01, 0x100, 0x7FFF, false},
        // Depth itself out of the signed 16-bit range.
        {0x01 | kSf, 0x7FFF, 0x7FFF, false},
    };
    for (const Case &c : cases) {
        Projection p;
        gte_write_ctrl(&p.cpu, 26, 0x200);
        p.vertex(0, 0, 0, c.z);
        gte_execute(&p.cpu, c.op);
        EXPECT_EQ(p.data(11), c.ir3) << std::hex << c.op << " z " << c.z;
        EXPECT_EQ((p.flag() >> 22) & 1, c.flag22 ? 1u : 0u) << std::hex << c.op << " z " << c.z;
    }
    // RT33 = 2.0 doubles the depth past 0x7FFF: the flag rises, IR3 follows MAC3.
    Projection big;
    gte_write_ctrl(&big.cpu, 4, 0x2000);
    big.vertex(0, 0, 0, 0x7000);
    gte_execute(&big.cpu, 0x01 | kSf);
    EXPECT_EQ(big.data(11), 0x7FFFu);
    EXPECT_NE(big.flag() & (1u << 22), 0u);
    EXPECT_EQ(big.data(19), 0xE000u);
}

TEST_F(GteProjection, HAboveTheSignedRangeStillDividesAsUnsigned) {
    Projection p;
    gte_write_ctrl(&p.cpu, 26, 0x8000);
    ASSERT_EQ(gte_read_ctrl(&p.cpu, 26), 0xFFFF8000u);
    gte_write_ctrl(&p.cpu, 7, 0x8000); // SZ3 = 0x8000 with V0 = 0
    gte_execute(&p.cpu, 0x01 | kSf);
    EXPECT_EQ(p.data(24), 0x10000u);
    EXPECT_EQ(p.flag() & (1u << 17), 0u);
}

TEST_F(GteProjection, RtptFillsBothFifosAndDepthCuesOnlyTheThirdVertex) {
    Projection p;
    gte_write_ctrl(&p.cpu, 26, 0x200);
    p.vertex(0, 0x100, 0, 0x1000);
    p.vertex(1, 0x200, 0, 0x800);
    p.vertex(2, 0x40, 0, 0x400);
    gte_write_data(&p.cpu, 24, 0xDEAD);
    gte_write_data(&p.cpu, 19, 0x1234);
    gte_execute(&p.cpu, 0x30 | kSf);
    EXPECT_EQ(p.data(16), 0x1234u);
    EXPECT_EQ(p.data(17), 0x1000u);
    EXPECT_EQ(p.data(18), 0x800u);
    EXPECT_EQ(p.data(19), 0x400u);
    EXPECT_EQ(p.data(12) & 0xFFFF, 0x20u);  // 0x100 / 8
    EXPECT_EQ(p.data(13) & 0xFFFF, 0x80u);  // 0x200 / 4
    EXPECT_EQ(p.data(14) & 0xFFFF, 0x20u);  // 0x40 / 2
    EXPECT_EQ(p.data(24), 0x8000u);         // q of the third vertex only
    EXPECT_EQ(p.data(8), 8u);
}

uint32_t sxy(int16_t x, int16_t y) {
    return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16);
}

TEST_F(GteCulling, NclipTable) {
    struct Case {
        int16_t x0, y0, x1, y1, x2, y2;
        uint32_t mac0;
        uint32_t flag;
    } const cases[] = {
        {0, 0, 10, 0, 0, 10, 100, 0},
        {0, 0, 0, 10, 10, 0, static_cast<uint32_t>(-100), 0},
        {-5, -5, 0, 0, 7, 7, 0, 0}, // collinear
        // x0 (y1 - y2) + x2 (y0 - y1) beyond 32 bits, both ways.
        {0x7FFF, 0, 0, 0x7FFF, -0x8000, -0x8000,
         static_cast<uint32_t>(int64_t{0x7FFF} * 0xFFFF + int64_t{0x8000} * 0x7FFF), 0x80010000u},
        {-0x8000, 0, 0, 0x7FFF, 0x7FFF, -0x8000,
         static_cast<uint32_t>(int64_t{-0x8000} * 0xFFFF - int64_t{0x7FFF} * 0x7FFF), 0x80008000u},
    };
    for (const Case &c : cases) {
        CPUState cpu{};
        gte_write_data(&cpu, 12, sxy(c.x0, c.y0));
        gte_write_data(&cpu, 13, sxy(c.x1, c.y1));
        gte_write_data(&cpu, 14, sxy(c.x2, c.y2));
        gte_execute(&cpu, 0x06);
        EXPECT_EQ(gte_read_data(&cpu, 24), c.mac0) << c.x0 << "," << c.y0;
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << c.x0 << "," << c.y0;
    }
}

TEST_F(GteAverageZ, Avsz3AndAvsz4Table) {
    struct Case {
        uint32_t op;
        int16_t zsf;
        uint16_t sz[4];
        uint32_t mac0;
        uint32_t otz;
        uint32_t flag;
    } const cases[] = {
        {0x2D, 0x155, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x155u * 3 * 0xFFFF, (0x155u * 3 * 0xFFFF) >> 12, 0},
        {0x2D, -1, {0, 0xFFFF, 0xFFFF, 0xFFFF}, static_cast<uint32_t>(-3 * 0xFFFF), 0, 0x80040000u},
        {0x2D, 0x1000, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x1000u * 3 * 0xFFFF, 0xFFFF, 0x80040000u},
        {0x2E, 0x7FFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         static_cast<uint32_t>(int64_t{0x7FFF} * 4 * 0xFFFF), 0xFFFF, 0x80050000u},
        {0x2E, -0x8000, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         static_cast<uint32_t>(int64_t{-0x8000} * 4 * 0xFFFF), 0, 0x80048000u},
        {0x2E, 0x100, {0x10, 0x20, 0x30, 0x40}, 0x100u * 0xA0, 0xA, 0},
        // SZ0 is not part of AVSZ3.
        {0x2D, 0x100, {0xFFFF, 0x20, 0x30, 0x40}, 0x100u * 0x90, 0x9, 0},
    };
    for (const Case &c : cases) {
        CPUState cpu{};
        gte_write_ctrl(&cpu, c.op == 0x2D ? 29 : 30, static_cast<uint16_t>(c.zsf));
        for (int k = 0; k < 4; ++k)
            gte_write_data(&cpu, 16 + k, c.sz[k]);
        gte_execute(&cpu, c.op);
        EXPECT_EQ(gte_read_data(&cpu, 24), c.mac0) << std::hex << c.op << " zsf " << c.zsf;
        EXPECT_EQ(gte_read_data(&cpu, 7), c.otz) << std::hex << c.op << " zsf " << c.zsf;
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << std::hex << c.op << " zsf " << c.zsf;
    }
}

struct Arith {
    const char *what;
    uint32_t op;
    int16_t ir0, ir1, ir2, ir3;
    int32_t mac1_in; // GPL adds onto the old MAC
    int32_t mac[3];
    uint32_t ir[3];
    uint32_t flag;
};

TEST_F(GteArithmetic, SqrGpfGplAndOpTable) {
    const Arith cases[] = {
        {"SQR sf", 0x28 | kSf, 0, 0x1000, -0x2000, 0x40, 0, {0x1000, 0x4000, 1}, {0x1000, 0x4000, 1}, 0},
        {"SQR saturates without sf", 0x28, 0, 0x7FFF, -0x8000, 2, 0,
         {0x3FFF0001, 0x40000000, 4}, {0x7FFF, 0x7FFF, 4}, 0x81800000u},
        {"GPF", 0x3D | kSf, 0x800, 0x1000, -0x1000, 0x7FFF, 0, {0x800, -0x800, 0x3FFF}, {0x800, 0xFFFFF800u, 0x3FFF},
         (1u << 20) | (1u << 19)}, // G below 0, B above 255: colour flags are not in the summary
        {"GPF lm", 0x3D | kSf | kLm, 0x800, 0x1000, -0x1000, 0x7FFF, 0, {0x800, -0x800, 0x3FFF}, {0x800, 0, 0x3FFF},
         0x80980000u},
        {"GPL adds to MAC", 0x3E | kSf, 0x1000, 0x100, 0, 0, 0x50, {0x150, 0, 0}, {0x150, 0, 0}, 0},
        {"GPL no sf", 0x3E, 2, 0x100, 0, 0, 0x50, {0x250, 0, 0}, {0x250, 0, 0}, 0},
        // OP with the RT diagonal (0x1000, 0x2000, 0x3000).
        {"OP", 0x0C | kSf, 0, 0x10, 0x20, 0x40, 0,
         {(0x2000 * 0x40 - 0x3000 * 0x20) >> 12, (0x3000 * 0x10 - 0x1000 * 0x40) >> 12, (0x1000 * 0x20 - 0x2000 * 0x10) >> 12},
         {0x20, 0xFFFFFFF0u, 0}, 0},
        {"OP no sf saturates", 0x0C, 0, 0x100, 0, 0, 0, {0, 0x300000, -0x200000}, {0, 0x7FFF, 0xFFFF8000u},
         0x80C00000u},
    };
    for (const Arith &c : cases) {
        CPUState cpu{};
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x2000);
        gte_write_ctrl(&cpu, 4, 0x3000);
        gte_write_data(&cpu, 8, static_cast<uint16_t>(c.ir0));
        gte_write_data(&cpu, 9, static_cast<uint16_t>(c.ir1));
        gte_write_data(&cpu, 10, static_cast<uint16_t>(c.ir2));
        gte_write_data(&cpu, 11, static_cast<uint16_t>(c.ir3));
        gte_write_data(&cpu, 25, static_cast<uint32_t>(c.mac1_in));
        gte_execute(&cpu, c.op);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(gte_read_data(&cpu, 25 + k), static_cast<uint32_t>(c.mac[k])) << c.what << " MAC" << k + 1;
            EXPECT_EQ(gte_read_data(&cpu, 9 + k), c.ir[k]) << c.what << " IR" << k + 1;
        }
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << c.what;
    }
}

TEST_F(GteArithmetic, GpfPushesTheColourFifo) {
    CPUState cpu{};
    gte_write_data(&cpu, 6, 0xAB000000u);
    gte_write_data(&cpu, 20, 0x111111);
    gte_write_data(&cpu, 21, 0x222222);
    gte_write_data(&cpu, 22, 0x333333);
    gte_write_data(&cpu, 8, 0x1000);
    gte_write_data(&cpu, 9, 0x100);
    gte_write_data(&cpu, 10, 0x7FF);
    gte_write_data(&cpu, 11, 0xFFFF); // -1: colour below 0
    gte_execute(&cpu, 0x3D | kSf);
    EXPECT_EQ(gte_read_data(&cpu, 20), 0x222222u);
    EXPECT_EQ(gte_read_data(&cpu, 21), 0x333333u);
    EXPECT_EQ(gte_read_data(&cpu, 22), 0xAB007F10u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 1u << 19); // B clamped; not in the summary
}

TEST_F(GteCommands, EachAdditionOfA44BitSumIsChecked) {
    // Row 1's translation (times 4096) sits 0xFFF below the 44-bit limit and
    // the first two products are 0, so only the third addition crosses it.
    struct Case {
        const char *what;
        uint32_t op;
        uint32_t base_reg;   // TRX or RBK
        uint32_t column_reg; // the word whose low half is row 1, column 3
        uint32_t extra_reg;  // NCS: L33 = 1.0 turns VZ0 into IR3
    } const cases[] = {
        {"RTPS", 0x01 | kSf, 5, 1, 0},
        {"MVMVA", 0x12 | kSf, 5, 1, 0},
        {"NCS light colour", 0x1E | kSf, 13, 17, 12},
    };
    for (const Case &c : cases) {
        for (uint32_t third : {1u, 0u}) {
            CPUState cpu{};
            gte_write_ctrl(&cpu, c.base_reg, 0x7FFFFFFF);
            gte_write_ctrl(&cpu, c.column_reg, 0x1000);
            if (c.extra_reg)
                gte_write_ctrl(&cpu, c.extra_reg, 0x1000);
            gte_write_data(&cpu, 1, third); // VZ0
            gte_execute(&cpu, c.op);
            EXPECT_EQ((gte_read_ctrl(&cpu, 31) >> 30) & 1, third) << c.what;
        }
    }
}

TEST_F(GteMvmva, FarColourTranslationFlagsTheDroppedColumnOnly) {
    CPUState cpu{};
    gte_write_ctrl(&cpu, 0, 0x1000 | (0x1000u << 16)); // RT11 = RT12 = 1.0
    gte_write_ctrl(&cpu, 21, 0x7FFFFFFF);              // RFC: << 12 overflows 44 bits
    gte_write_data(&cpu, 0, 0x100 | (0x200u << 16));    // V0 = (0x100, 0x200, 0)
    gte_execute(&cpu, 0x12 | kSf | (2u << 13));
    EXPECT_EQ(gte_read_data(&cpu, 25), 0x200u); // RT12 * VY only
    EXPECT_EQ(gte_read_data(&cpu, 9), 0x200u);
    const uint32_t f = gte_read_ctrl(&cpu, 31);
    EXPECT_NE(f & (1u << 30), 0u);
    EXPECT_NE(f & (1u << 24), 0u); // the dropped sum would have saturated IR1
    EXPECT_NE(f & 0x80000000u, 0u);
}

TEST_F(GteMvmva, FourthMatrixMixesRgbcIr0AndRotationEntries) {
    CPUState cpu{};
    gte_write_data(&cpu, 6, 0x10);                      // R = 0x10 -> 0x100
    gte_write_data(&cpu, 8, 0x300);                     // IR0
    gte_write_ctrl(&cpu, 1, 0x0007);                    // RT13 = 7
    gte_write_ctrl(&cpu, 2, 0x0005);                    // RT22 = 5
    gte_write_data(&cpu, 0, 1 | (2u << 16));
    gte_write_data(&cpu, 1, 3);                         // V0 = (1, 2, 3)
    gte_execute(&cpu, 0x12 | (3u << 17) | (3u << 13));  // no sf, no translation
    EXPECT_EQ(gte_read_data(&cpu, 25), static_cast<uint32_t>(-0x100 * 1 + 0x100 * 2 + 0x300 * 3));
    EXPECT_EQ(gte_read_data(&cpu, 26), 7u * 6);
    EXPECT_EQ(gte_read_data(&cpu, 27), 5u * 6);
}

// Lighting set-up: light matrix row 1 = (1.0, 0, 0), colour matrix
// identity, no background, far colour (0x800, 0x1000, 0x1FFF) << 0.
struct Lighting {
    CPUState cpu{};
    Lighting() {
        gte_write_ctrl(&cpu, 8, 0x1000);
        gte_write_ctrl(&cpu, 16, 0x1000);
        gte_write_ctrl(&cpu, 18, 0x1000);
        gte_write_ctrl(&cpu, 20, 0x1000);
        gte_write_ctrl(&cpu, 21, 0x800);
        gte_write_ctrl(&cpu, 22, 0x1000);
        gte_write_ctrl(&cpu, 23, 0x1FFF);
        gte_write_data(&cpu, 6, 0x5A804020u); // R 0x20, G 0x40, B 0x80, CODE 0x5A
    }
    uint32_t d(int r) { return gte_read_data(&cpu, r); }
};

TEST_F(GteLighting, DepthCueEndsAtTheColourOrTheFarColour) {
    Lighting a;
    gte_write_data(&a.cpu, 8, 0);
    gte_execute(&a.cpu, 0x10 | kSf);
    EXPECT_EQ(a.d(22), 0x5A804020u);
    EXPECT_EQ(gte_read_ctrl(&a.cpu, 31), 0u);

    Lighting b;
    gte_write_data(&b.cpu, 8, 0x1000);
    gte_execute(&b.cpu, 0x10 | kSf);
    // FC >> 4 = (0x80, 0x100 -> 255, 0x1FF -> 255): G and B clamp.
    EXPECT_EQ(b.d(22), 0x5AFFFF80u);
    EXPECT_EQ(gte_read_ctrl(&b.cpu, 31), (1u << 20) | (1u << 19));
}

TEST_F(GteLighting, IntplClampsItsFirstStepSignedEvenWithLm) {
    Lighting l;
    gte_write_ctrl(&l.cpu, 21, 0);
    gte_write_data(&l.cpu, 9, 0x7FFF); // FC - IR = -0x7FFF: signed, no clamp
    gte_write_data(&l.cpu, 8, 0x800);
    gte_execute(&l.cpu, 0x11 | kSf | kLm);
    // MAC1 = IR1 + IR0 * (-0x7FFF) >> 12 = 0x7FFF - 0x3FFF (rounded down)
    EXPECT_EQ(l.d(25), static_cast<uint32_t>(0x7FFF + ((0x800 * -0x7FFF) >> 12)));
    EXPECT_EQ(gte_read_ctrl(&l.cpu, 31) & (1u << 24), 0u);

    // A far colour whose difference goes below -0x8000 is clamped (flag)
    // in the first step even though lm is set; the final IR is limited to 0.
    Lighting m;
    gte_write_ctrl(&m.cpu, 21, static_cast<uint32_t>(-0x9000));
    gte_write_data(&m.cpu, 9, 0);
    gte_write_data(&m.cpu, 8, 0x1000);
    gte_execute(&m.cpu, 0x11 | kSf | kLm);
    EXPECT_EQ(m.d(25), static_cast<uint32_t>(-0x8000));
    EXPECT_EQ(m.d(9), 0u);
    EXPECT_NE(gte_read_ctrl(&m.cpu, 31) & (1u << 24), 0u);
}

TEST_F(GteLighting, DpctInterpolatesTheFifoInItsOldOrder) {
    Lighting l;
    gte_write_data(&l.cpu, 8, 0);
    gte_write_data(&l.cpu, 20, 0x01102030u);
    gte_write_data(&l.cpu, 21, 0x02405060u);
    gte_write_data(&l.cpu, 22, 0x03708090u);
    gte_execute(&l.cpu, 0x2A | kSf);
    // IR0 = 0 keeps each colour; the CODE byte is RGBC's.
    EXPECT_EQ(l.d(20), 0x5A102030u);
    EXPECT_EQ(l.d(21), 0x5A405060u);
    EXPECT_EQ(l.d(22), 0x5A708090u);
}

TEST_F(GteLighting, TripleCommandsLeaveTheThirdPassInMacAndIr) {
    for (uint32_t triple : {0x20u, 0x3Fu, 0x16u}) {
        const uint32_t single = triple == 0x20 ? 0x1E : triple == 0x3F ? 0x1B : 0x13;
        Lighting t;
        gte_write_data(&t.cpu, 8, 0x400);
        gte_write_data(&t.cpu, 0, 0x100);
        gte_write_data(&t.cpu, 2, 0x200);
        gte_write_data(&t.cpu, 4, 0x300);
        gte_execute(&t.cpu, triple | kSf);

        Lighting s; // the single command on V2 alone
        gte_write_data(&s.cpu, 8, 0x400);
        gte_write_data(&s.cpu, 0, 0x300);
        gte_execute(&s.cpu, single | kSf);
        for (int r : {9, 10, 11, 25, 26, 27, 22})
            EXPECT_EQ(t.d(r), s.d(r)) << std::hex << triple << " register " << std::dec << r;
        EXPECT_NE(t.d(20), t.d(22)) << std::hex << triple;
    }
}

TEST_F(GteLighting, ColourPushClampsBothWays) {
    struct Case {
        int16_t ir1;
        uint32_t r;
        uint32_t flag;
    } const cases[] = {
        {-0x10, 0, 1u << 21},
        {0xFF0, 0xFF, 0},
        {0x1000, 0xFF, 1u << 21},
        {0x7FF, 0x7F, 0},
    };
    // GPF with IR0 = 1.0 copies IR into MAC, so MAC1 is IR1.
    for (const Case &c : cases) {
        CPUState cpu{};
        gte_write_data(&cpu, 8, 0x1000);
        gte_write_data(&cpu, 9, static_cast<uint16_t>(c.ir1));
        gte_execute(&cpu, 0x3D | kSf);
        EXPECT_EQ(gte_read_data(&cpu, 22) & 0xFF, c.r) << c.ir1;
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << c.ir1;
    }
}

TEST_F(GteLighting, NcdsOfAWhiteLightAtFullStrength) {
    // V0 = (1.0, 0, 0) under LLM row 1 -> IR1 = 0x1000; LCM identity ->
    // IR = (0x1000, 0, 0); colour times IR: R = 0x20 -> 0x20 << 4 in MAC1.
    Lighting l;
    gte_write_data(&l.cpu, 8, 0);
    gte_write_data(&l.cpu, 0, 0x1000);
    gte_execute(&l.cpu, 0x13 | kSf);
    EXPECT_EQ(l.d(25), 0x200u);
    EXPECT_EQ(l.d(26), 0u);
    EXPECT_EQ(l.d(22), 0x5A000020u);
    EXPECT_EQ(gte_read_ctrl(&l.cpu, 31), 0u);
}

TEST_F(GteCommands, WholeCommandFunctionsClearFlagAndReturnIt) {
    using namespace Quorvalen::GTE;
    GTEState s{};
    s.FLAG = 0xFFFFF000u;
    s.H = 0x200;
    EXPECT_EQ(gte_rtps(s, kSf), 0x80020000u); // SZ3 = 0: divide overflow only
    s.FLAG = 0xFFFFF000u;
    s.ZSF3 = -1;
    s.SZ1 = 1;
    EXPECT_EQ(gte_avsz3(s, 0), 0x80040000u);
    s.FLAG = 0x1000;
    EXPECT_EQ(gte_sqr(s, 0), 0u);
}

} // namespace
