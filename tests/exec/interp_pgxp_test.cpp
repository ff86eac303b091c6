// The interpreter reports what each instruction moved to precise geometry:
// a vertex left by the GTE in memory travels through hand-encoded loads,
// stores, ALU instructions and COP2 transfers, and the shadows end where
// the instructions put the value. Each case has an instruction whose
// destination is also an operand, so the notices must see the operands as
// they were before the instruction wrote.
#include "interp_fixture.h"

#include <functional>
#include <vector>

#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"

namespace {

using namespace qvtest::mips;

constexpr uint32_t kCode = 0x80020000u;
constexpr uint32_t kWord = 0x80030000u;
// A projected vertex at (10.5, 20.25), depth 300, native word (10, 20).
constexpr uint32_t kVertex = 0x0014000Au;
constexpr int32_t kX = (10 << 16) | 0x8000, kY = (20 << 16) | 0x4000;

inline uint32_t sh(uint32_t rt, int32_t off, uint32_t base) { return i(0x29, base, rt, uint32_t(off)); }
inline uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return i(0x28, base, rt, uint32_t(off)); }
inline uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i(0x2B, base, rt, uint32_t(off)); }
inline uint32_t lwc2(uint32_t rt, int32_t off, uint32_t base) { return i(0x32, base, rt, uint32_t(off)); }
inline uint32_t swc2(uint32_t rt, int32_t off, uint32_t base) { return i(0x3A, base, rt, uint32_t(off)); }
inline uint32_t mtc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
inline uint32_t mfc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (rt << 16) | (rd << 11); }

struct Shadow {
    int32_t current = 0, value = 0, flags = 0, x = 0, y = 0;
    int16_t z = 0;
};
Shadow shadow(int kind, uint32_t index) {
    Shadow s;
    pgxp_debug_shadow(kind, index, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFFu), 4);
    return w;
}
Shadow reg(uint32_t r) { return shadow(1, r); }
Shadow mem(uint32_t a) { return shadow(0, a); }

class InterpPgxp : public qvtest::InterpTest {
protected:
    // The layer goes off again: later suites' interpreted code takes the
    // block roads only while it is off.
    void TearDown() override { pgxp_set_enabled(0); }
    // The vertex in memory as RTPS and SWC2 leave it.
    void vertex_at(uint32_t address) {
        pgxp_gte_push_sxy(kX, kY, 300, kVertex);
        poke(address, kVertex);
        psx_pgxp_cop2(&cpu, swc2(14, 0, 0), kVertex, address);
    }
};

TEST_F(InterpPgxp, MovesCarryTheVertexShadowWhereTheInstructionsPutTheValue) {
    struct Case {
        const char *what;
        std::vector<uint32_t> code;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"LW whose base is its destination",
         {lw(t0, 0, t0)},
         [] {
             EXPECT_EQ(reg(t0).x, kX);
             EXPECT_EQ(reg(t0).y, kY);
             EXPECT_EQ(reg(t0).flags & 0x07, 0x07);
         }},
        {"ADDU of zero into its own operand, then SW",
         {lw(t1, 0, t0), addu(t1, t1, zero), sw(t1, 8, t0)},
         [] {
             EXPECT_EQ(mem(kWord + 8).x, kX);
             EXPECT_EQ(mem(kWord + 8).y, kY);
         }},
        {"SH stores the low half with its component; SB into the high half keeps it",
         {lw(t1, 0, t0), sh(t1, 4, t0), sb(t1, 6, t0)},
         [] {
             EXPECT_EQ(ram_word(kWord + 4), 0x000A000Au);
             EXPECT_EQ(mem(kWord + 4).value, 0x000A000A);
             EXPECT_EQ(mem(kWord + 4).flags & PGXP_VALID_X, PGXP_VALID_X);
             EXPECT_EQ(mem(kWord + 4).x, kX);
         }},
        {"LWC2 and SWC2 move the word through SXY2",
         {lwc2(14, 0, t0), swc2(14, 12, t0)},
         [] {
             EXPECT_EQ(ram_word(kWord + 12), kVertex);
             EXPECT_EQ(mem(kWord + 12).x, kX);
             EXPECT_EQ(mem(kWord + 12).y, kY);
         }},
        {"MTC2 into SXYP and MFC2 of SXY2 back into the source register",
         {lw(t1, 0, t0), mtc2(t1, 15), mfc2(t1, 14)},
         [] {
             EXPECT_EQ(reg(t1).x, kX);
             EXPECT_EQ(reg(t1).y, kY);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        pgxp_set_enabled(1);
        ASSERT_EQ(pgxp_active(), 1);
        vertex_at(kWord);
        cpu.gpr[t0] = kWord;
        for (size_t k = 0; k < c.code.size(); ++k) place(kCode + 4u * static_cast<uint32_t>(k), {c.code[k]});
        step(kCode, static_cast<int>(c.code.size()));
        c.check();
    }
}

} // namespace
