// Precise shadows through guest instructions: the words are built as the
// interpreter decodes them and handed over with the addresses and values
// the interpreter computed. Covers the half-word rules of loads and
// stores, COP2 transfers and the screen-FIFO mirror, the ALU's component
// rules, the offset rule and CPU-mode scalars, and MULT/DIV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "gte_fixture.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"

namespace {

constexpr uint32_t kWord = 0x80020000u;

uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
uint32_t cop2(uint32_t rs, uint32_t rt, uint32_t rd) { return (18u << 26) | (rs << 21) | (rt << 16) | (rd << 11); }

enum : uint32_t { LH = 33, LW = 35, LHU = 37, LWL = 34, SB = 40, SH = 41, SWL = 42, SW = 43, LWC2 = 50, SWC2 = 58 };

struct Sh {
    int32_t current = 0, value = 0, flags = 0, x = 0, y = 0;
    int16_t z = 0;
};
Sh gpr(uint32_t r) {
    Sh s;
    pgxp_debug_shadow(1, r, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
Sh mem(uint32_t a) {
    Sh s;
    pgxp_debug_shadow(0, a, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
Sh gte(uint32_t r) {
    Sh s;
    pgxp_debug_shadow(2, r, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

// A projected vertex (x = 10.5, y = 20.25, depth 300) with native word
// 0x0014000A, stored at kWord by SWC2 and loaded into register r by LW.
constexpr uint32_t kVertex = 0x0014000Au;
constexpr int32_t kX = (10 << 16) | 0x8000, kY = (20 << 16) | 0x4000;
void vertex_in_memory(uint32_t address = kWord) {
    pgxp_gte_push_sxy(kX, kY, 300, kVertex);
    psx_pgxp_cop2(nullptr, itype(SWC2, 4, 14, 0), kVertex, address);
}
void vertex_in_register(uint32_t r) {
    vertex_in_memory();
    psx_pgxp_load(nullptr, itype(LW, 4, r, 0), kWord, kVertex);
}

class PgxpCpu : public ::testing::Test {
protected:
    void SetUp() override {
        gtetest::reset();
        pgxp_set_enabled(1);
    }
    // The shadows go off with the case, as a process starts.
    void TearDown() override { gtetest::reset(); }
};

TEST_F(PgxpCpu, WordLoadsAndStoresCarryTheWholeShadowAndReconcileChangedHalves) {
    vertex_in_register(8);
    EXPECT_EQ(gpr(8).x, kX);
    EXPECT_EQ(gpr(8).flags, 0x07);
    EXPECT_EQ(gpr(8).z, 300);
    // The word changed in its low half only: y survives, x and the depth go.
    psx_pgxp_load(nullptr, itype(LW, 4, 9, 0), kWord, 0x0014000Bu);
    EXPECT_EQ(gpr(9).flags, PGXP_VALID_Y);
    EXPECT_EQ(gpr(9).y, kY);
    EXPECT_EQ(mem(kWord).flags, PGXP_VALID_Y);
    // SW of register 0 leaves a current slot with nothing valid.
    psx_pgxp_store(nullptr, itype(SW, 4, 0, 0), kWord + 4, 0);
    EXPECT_EQ(mem(kWord + 4).current, 1);
    EXPECT_EQ(mem(kWord + 4).flags, 0);
    // SWL at offset 3 is a whole store; at offset 1 the slot goes stale.
    psx_pgxp_store(nullptr, itype(SWL, 4, 8, 3), kWord + 11, kVertex);
    EXPECT_EQ(mem(kWord + 8).x, kX);
    psx_pgxp_store(nullptr, itype(SWL, 4, 8, 1), kWord + 9, kVertex);
    EXPECT_EQ(mem(kWord + 8).current, 0);
    // A partial LWL only makes the register plain.
    psx_pgxp_load(nullptr, itype(LWL, 4, 10, 1), kWord + 1, 0x12345678u);
    EXPECT_EQ(gpr(10).flags, 0);
    // The store ring saw the word stores.
    const PGXPStoreRecord *ring;
    uint32_t cap;
    const uint64_t n = pgxp_store_ring(&ring, &cap);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(ring[(n - 1) & (cap - 1)].op, 43);
    EXPECT_EQ(ring[(n - 1) & (cap - 1)].source_current, 1);
}

TEST_F(PgxpCpu, HalfWordLoadsAndStoresKeepTheComponentOfTheirHalf) {
    struct Case {
        const char *what;
        uint32_t op, offset, value;
        int32_t flags, x, y;
    };
    const Case cases[] = {
        {"LH of the low half", LH, 0, 0x0000000Au, 0x03, kX, 0},
        {"LH of the high half", LH, 2, 0x00000014u, 0x03, kY, 0},
        {"LHU of the high half", LHU, 2, 0x00000014u, 0x03, kY, 0},
        {"LH of a half that differs", LH, 0, 0x0000000Bu, 0x02, 0, 0},
        {"LH of a negative half", LH, 0, 0xFFFF8000u, 0x02, 0, static_cast<int32_t>(0xFFFF0000u)},
    };
    for (const Case &c : cases) {
        vertex_in_memory();
        psx_pgxp_load(nullptr, itype(c.op, 4, 8, c.offset), kWord + c.offset, c.value);
        EXPECT_EQ(gpr(8).flags, c.flags) << c.what;
        EXPECT_EQ(gpr(8).x, c.x) << c.what;
        EXPECT_EQ(gpr(8).y, c.y) << c.what;
    }

    // SB into the high half keeps x and drops y.
    vertex_in_memory();
    psx_pgxp_store(nullptr, itype(SB, 4, 0, 2), kWord + 2, 0x15);
    EXPECT_EQ(mem(kWord).flags, PGXP_VALID_X);
    EXPECT_EQ(static_cast<uint32_t>(mem(kWord).value), 0x0015000Au);
    // SH into a stale slot: the other half is 0, so a later LW keeps only
    // the written half's component.
    vertex_in_register(8);
    psx_pgxp_store(nullptr, itype(SH, 4, 8, 0), kWord + 0x40, kVertex & 0xFFFF);
    EXPECT_EQ(static_cast<uint32_t>(mem(kWord + 0x40).value), 0x0000000Au);
    EXPECT_EQ(mem(kWord + 0x40).flags, PGXP_VALID_X);
    EXPECT_EQ(mem(kWord + 0x40).x, kX);
    psx_pgxp_load(nullptr, itype(LW, 4, 9, 0x40), kWord + 0x40, 0x0000000Au);
    EXPECT_EQ(gpr(9).flags, PGXP_VALID_X);
    // SH of the high half from a register whose low half is the coordinate.
    psx_pgxp_store(nullptr, itype(SH, 4, 8, 0x42), kWord + 0x42, kVertex & 0xFFFF);
    EXPECT_EQ(mem(kWord + 0x40).flags, 0x03);
    EXPECT_EQ(mem(kWord + 0x40).y, kX);
}

TEST_F(PgxpCpu, Cop2TransfersMoveShadowsAndMirrorTheScreenFifo) {
    vertex_in_register(8);
    // MTC2 to SXYP pushes the FIFO; MFC2 of SXY2 returns the moved shadow.
    pgxp_gte_reg_written(15, kVertex);
    psx_pgxp_cop2(nullptr, cop2(4, 8, 15), kVertex, 0);
    EXPECT_EQ(gte(14).x, kX);
    psx_pgxp_cop2(nullptr, cop2(0, 9, 14), kVertex, 0);
    EXPECT_EQ(gpr(9).x, kX);
    EXPECT_EQ(gpr(9).z, 300);
    // LWC2 into SXY2 mirrors into SXYP.
    psx_pgxp_cop2(nullptr, itype(LWC2, 4, 14, 0), kVertex, kWord);
    EXPECT_EQ(gte(15).x, kX);
    // MTC2 from a stale register: a plain shadow of the value.
    psx_pgxp_cop2(nullptr, cop2(4, 12, 0), 0x55u, 0);
    EXPECT_EQ(gte(0).flags, 0);
    EXPECT_EQ(gte(0).value, 0x55);
    // CTC2 outside CPU mode leaves the control shadow plain.
    psx_pgxp_cop2(nullptr, cop2(6, 8, 0), kVertex, 0);
    psx_pgxp_cop2(nullptr, cop2(2, 10, 0), kVertex, 0);
    EXPECT_EQ(gpr(10).flags, 0);
    // In CPU mode the control register carries it.
    pgxp_set_cpu_mode(1);
    psx_pgxp_cop2(nullptr, cop2(6, 8, 0), kVertex, 0);
    psx_pgxp_cop2(nullptr, cop2(2, 10, 0), kVertex, 0);
    EXPECT_EQ(gpr(10).x, kX);
}

TEST_F(PgxpCpu, AluInstructionsKeepComponentsOnlyWhereTheyProvablySurvive) {
    struct Case {
        const char *what;
        bool cpu;
        uint32_t insn;
        uint32_t a, b, result;
        int32_t flags, x, y; // -1: not checked
    };
    const uint32_t v = kVertex;
    const Case cases[] = {
        {"ADDIU 0 copies", false, itype(9, 8, 9, 0), v, 0, v, 0x07, kX, kY},
        {"ADDIU 8 outside CPU mode invalidates", false, itype(9, 8, 9, 8), v, 0, v + 8, 0, -1, -1},
        {"ADDIU 8 in CPU mode offsets x", true, itype(9, 8, 9, 8), v, 0, v + 8, 0x07, kX + (8 << 16), kY},
        {"ADDIU with a carry into the high half", true, itype(9, 8, 9, 8), 0x0014FFFCu, 0, 0x00150004u, 0, -1, -1},
        {"ORI flag bits above the coordinate", false, itype(13, 8, 9, 0x1000), v, 0, v | 0x1000, 0x07,
         kX + (0x1000 << 16), kY},
        {"ORI from zero is exact", false, itype(13, 0, 9, 0x40), 0, 0, 0x40, 0x03, 64 << 16, 0},
        {"LUI", false, itype(15, 0, 9, 0x1234), 0, 0, 0x12340000u, 0x03, 0, 0x12340000},
        {"ANDI clearing bits 0-10 drops x", false, itype(12, 8, 9, 0xF800), v, 0, 0, 0x03, 0, 0},
        {"OR with register 0 copies", false, rtype(37, 8, 0, 9), v, 0, v, 0x07, kX, kY},
        {"SLL 16 outside CPU mode", false, rtype(0, 0, 8, 9, 16), v, 0, v << 16, 0, -1, -1},
        {"SLL 16 in CPU mode moves x up", true, rtype(0, 0, 8, 9, 16), v, 0, v << 16, 0x03, 0, kX},
        {"SRL 16 in CPU mode moves y down", true, rtype(2, 0, 8, 9, 16), v, 0, v >> 16, 0x03, kY, 0},
        {"SLT invalidates", false, rtype(42, 8, 8, 9), 0, 0, 0, 0, -1, -1},
        {"ADDU of two registers outside CPU mode", false, rtype(33, 8, 8, 9), v, v, v + v, 0, -1, -1},
    };
    for (const Case &c : cases) {
        pgxp_set_cpu_mode(c.cpu);
        vertex_in_register(8);
        psx_pgxp_alu(nullptr, c.insn, c.result, c.a, c.b);
        const Sh d = gpr(9);
        EXPECT_EQ(d.current, 1) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(d.value), c.result) << c.what;
        EXPECT_EQ(d.flags, c.flags) << c.what;
        if (c.x != -1) {
            EXPECT_EQ(d.x, c.x) << c.what;
            EXPECT_EQ(d.y, c.y) << c.what;
        }
    }
    // A destination equal to its operand reads the operand first.
    pgxp_set_cpu_mode(0);
    vertex_in_register(8);
    psx_pgxp_alu(nullptr, itype(13, 8, 8, 0x1000), v | 0x1000, v, 0);
    EXPECT_EQ(gpr(8).x, kX + (0x1000 << 16));
    // Register 0 is never written.
    psx_pgxp_alu(nullptr, itype(15, 0, 0, 1), 0x10000, 0, 0);
    EXPECT_EQ(gpr(0).current, 0);
}

TEST_F(PgxpCpu, CpuModeScalarsFollowArithmeticIntoStoresAndMultiplyDivide) {
    pgxp_set_cpu_mode(1);
    // IR1 = 100.75 from a precise MVMVA row would do; here the scalar comes
    // from a register with a precise 16-bit value: x = 100.75, y = 0.
    pgxp_gte_push_sxy((100 << 16) | 0xC000, 0, 0, 100);
    psx_pgxp_cop2(nullptr, itype(SWC2, 4, 14, 0), 100, kWord);
    psx_pgxp_load(nullptr, itype(LW, 4, 8, 0), kWord, 100);
    // ADDIU 5: P = 105.75.
    psx_pgxp_alu(nullptr, itype(9, 8, 9, 5), 105, 100, 0);
    // SLL 2: P = 423.
    psx_pgxp_alu(nullptr, rtype(0, 0, 9, 10, 2), 420, 105, 0);
    // SRA 1: P = 211.5.
    psx_pgxp_alu(nullptr, rtype(3, 0, 10, 11, 1), 210, 420, 0);
    // SW of 210 carries floor(211.5 * 65536) with the loose bit (211 != 210).
    psx_pgxp_store(nullptr, itype(SW, 4, 11, 0x10), kWord + 0x10, 210);
    EXPECT_EQ(mem(kWord + 0x10).x, 211 * 65536 + 32768);
    EXPECT_EQ(mem(kWord + 0x10).flags, 0x03 | PGXP_LOOSE_X);
    // SH of the same register puts it in the written half.
    psx_pgxp_store(nullptr, itype(SH, 4, 11, 0x16), kWord + 0x16, 210);
    EXPECT_EQ(mem(kWord + 0x14).y, 211 * 65536 + 32768);
    EXPECT_EQ(mem(kWord + 0x14).flags & (PGXP_VALID_Y | PGXP_LOOSE_Y), PGXP_VALID_Y | PGXP_LOOSE_Y);

    struct Case {
        const char *what;
        uint32_t funct, rs_value, rt_value, lo;
        bool scalar;
        double precise;
    };
    const Case cases[] = {
        {"MULT by 1", 24, 210, 1, 210, true, 211.5},
        {"MULT that does not fit 32 bits", 24, 210, 0x40000000u, 0x80000000u, false, 0},
        {"DIV by 2", 26, 210, 2, 105, true, 211.5 / 2},
        {"DIVU with a negative operand", 27, 210, 0xFFFFFFFEu, 0, false, 0},
        {"DIV by 0", 26, 210, 0, 0xFFFFFFFFu, false, 0},
    };
    for (const Case &c : cases) {
        psx_pgxp_muldiv(nullptr, rtype(c.funct, 11, 12, 0), 0, c.lo, c.rs_value, c.rt_value);
        // MFLO in CPU mode hands the scalar on; SW turns it back into x.
        psx_pgxp_alu(nullptr, rtype(18, 0, 0, 13), c.lo, c.lo, 0);
        psx_pgxp_store(nullptr, itype(SW, 4, 13, 0x20), kWord + 0x20, c.lo);
        const Sh s = mem(kWord + 0x20);
        if (c.scalar && static_cast<int32_t>(c.lo) == static_cast<int16_t>(c.lo)) {
            EXPECT_EQ(s.flags & PGXP_VALID_X, PGXP_VALID_X) << c.what;
            EXPECT_EQ(s.x, static_cast<int32_t>(std::floor(c.precise * 65536))) << c.what;
        } else {
            EXPECT_EQ(s.flags, 0) << c.what;
        }
    }
}

TEST_F(PgxpCpu, NothingPropagatesWhileSuppressedAndForeignWritesMakeWordsStale) {
    pgxp_invalidate_all();
    vertex_in_memory();
    pgxp_invalidate_word(kWord);
    EXPECT_EQ(mem(kWord).current, 0);
    vertex_in_memory();
    pgxp_suppress_begin();
    psx_pgxp_load(nullptr, itype(LW, 4, 8, 0), kWord, kVertex);
    pgxp_invalidate_word(kWord);
    pgxp_suppress_end();
    EXPECT_EQ(gpr(8).current, 0);
    EXPECT_EQ(mem(kWord).current, 1);
}

} // namespace
