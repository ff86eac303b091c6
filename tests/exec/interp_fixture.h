// A booted bus with a CPU context and a tiny assembler, for placing
// hand-encoded R3000A code in RAM and running it on the interpreter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fallback_interp.h"
#include "exec/psx_bios_backend.h"
#include "guest_harness.h"
#include "support/test_support.h"

namespace qvtest {

// Encoders for the forms the tests use.
namespace mips {
inline uint32_t r(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
inline uint32_t i(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
inline uint32_t j(uint32_t op, uint32_t target) { return (op << 26) | ((target >> 2) & 0x03FFFFFFu); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i(0x09, rs, rt, uint32_t(imm)); }
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r(0x21, rs, rt, rd); }
inline uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return i(0x23, base, rt, uint32_t(off)); }
inline uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return i(0x04, rs, rt, uint32_t(words)); }
inline uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return i(0x05, rs, rt, uint32_t(words)); }
inline uint32_t jr(uint32_t rs) { return r(0x08, rs, 0, 0); }
inline uint32_t jump(uint32_t target) { return j(0x02, target); }
inline uint32_t jal(uint32_t target) { return j(0x03, target); }
inline uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t nop = 0;
enum : uint32_t { zero = 0, v0 = 2, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, sp = 29, ra = 31 };
} // namespace mips

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        const std::string bios = tmp.file("bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        cpu.cop0[PSX_COP0_STATUS] = 0; // BEV clear: exceptions vector to RAM
        dirty_ram_ld_delay_discard();
        // No backend: a call the interpreter hands to the dispatch loop
        // comes straight back, whatever an earlier test activated.
        psx_bios_registry_reset();
    }

    // Writes code at a guest address as a loader would and makes its pages
    // interpretable.
    void place(uint32_t addr, std::initializer_list<uint32_t> words) {
        uint32_t p = addr & 0x1FFFFFu;
        for (uint32_t w : words) {
            std::memcpy(memory_get_ram_ptr() + p, &w, 4);
            p += 4;
        }
        dirty_ram_mark_executable_range(addr & 0x1FFFFFu, uint32_t(words.size() * 4));
    }
    void poke(uint32_t addr, uint32_t w) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFFu), &w, 4); }
    uint32_t peek(uint32_t addr) {
        uint32_t w;
        std::memcpy(&w, memory_get_ram_ptr() + (addr & 0x1FFFFFu), 4);
        return w;
    }

    // Interprets n instructions straight from pc, following fall-throughs
    // and the PC slot after transfers.
    void step(uint32_t pc, int n) {
        for (int k = 0; k < n; k++) {
            uint32_t next;
            int r = exec_one_fetched(&cpu, pc, interp_fetch_word(pc), &next);
            pc = r ? cpu.pc : next;
        }
    }

    TempDir tmp;
    CPUState cpu{};
};

} // namespace qvtest
