// Lockstep tests: the interpreter fixture with a frame counter and native
// stand-ins for generated code written with the generated-routine helpers.
#pragma once

#include "diag/debug_server.h"
#include "exec/lockstep.h"
#include "exec/psx_generated.h"
#include "interp_fixture.h"
#include "support/json_report.h"

namespace qvtest {

class LockstepTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        // Windows, counts and a divergence an earlier case found are gone.
        ls_reset();
        s_frame_count = 100;
        cpu.gpr[mips::sp] = 0x801FFF00u;
        cpu.gpr[mips::ra] = 0x80020000u;
        cpu.gpr[mips::a0] = kData;
        poke(kData, 41);
    }
    void TearDown() override {
        ls_reset();
        InterpTest::TearDown();
    }
    static constexpr uint32_t kCode = 0x80010000u;
    static constexpr uint32_t kData = 0x80030000u;

    // The native side of a load and a store, as a generated routine does them.
    uint32_t native_lw(uint32_t pc, uint32_t addr) {
        uint32_t v = 0;
        EXPECT_EQ(psx_gen_lw(&cpu, pc, addr, 8, 0, &v), 0);
        return v;
    }
    void native_sw(uint32_t pc, uint32_t addr, uint32_t v) { EXPECT_EQ(psx_gen_sw(&cpu, pc, addr, v), 0); }
};

} // namespace qvtest
