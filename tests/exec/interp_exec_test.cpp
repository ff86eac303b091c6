// One instruction at a time: load-delay visibility, no-overflow adds, the
// interpreter's own address errors, delay-slot rules, COP0 writes and the
// pending-load record.
#include "interp_fixture.h"

#include "core/mips_decode.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

// Runs single hand-encoded instructions and checks what they leave in the registers, COP0, the
// pending-load record and the g_unsupported_* variables. Tests usually pass the word straight to
// exec_one_fetched: zero means execution goes on at next, nonzero that the instruction ended in an
// exception or was refused. The fixture boots afresh for each test, but the cases of a loop share
// one CPU, so a loop resets the state it checks. The decoder test at the end needs no machine.
class InterpExec : public InterpTest {};

// Only kernel and ROM code sees the old register in a load delay slot.
TEST_F(InterpExec, LoadDelaySlotSeesTheOldValueOnlyInTheKernelArea) {
    struct Case {
        uint32_t code;
        uint32_t expect_t1;
    };
    // The first two addresses lie in low RAM, one reached through the 0x80000000 segment and one
    // without it, so the rule must follow the physical address. The other two are above the kernel
    // area.
    const Case cases[] = {{0x80001000u, 0x1111u}, {0x00002000u, 0x1111u}, {0x80020000u, 0xCAFEF00Du},
                          {0x80100000u, 0xCAFEF00Du}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Drops any load still pending, which could otherwise land in t0 during this case.
        dirty_ram_ld_delay_discard();
        poke(0x80050000u, 0xCAFEF00Du);
        // The first addu sits in the load's delay slot and the second just after it, so t1 and t2
        // sample t0 at the two moments that matter.
        place(c.code, {lw(t0, 0, a0), addu(t1, t0, zero), addu(t2, t0, zero)});
        cpu.gpr[a0] = 0x80050000u;
        cpu.gpr[t0] = 0x1111u;
        step(c.code, 3);
        EXPECT_EQ(cpu.gpr[t1], c.expect_t1);
        EXPECT_EQ(cpu.gpr[t2], 0xCAFEF00Du) << "two instructions later the load has landed";
        EXPECT_EQ(cpu.gpr[t0], 0xCAFEF00Du);
    }
}

TEST_F(InterpExec, AddAndSubtractWrapWithoutOverflowException) {
    struct Case {
        uint32_t word, a, b, expect;
    };
    // The ADDI cases take no second register, so their b is unused. The last immediate
    // sign-extends to 0xFFFF8000, and 0x80000000 plus that wraps to 0x7FFF8000.
    const Case cases[] = {
        {r(0x20, t0, t1, t2), 0x7FFFFFFFu, 1u, 0x80000000u},          // ADD
        {i(0x08, t0, t2, 1), 0x7FFFFFFFu, 0u, 0x80000000u},           // ADDI
        {r(0x22, t0, t1, t2), 0x80000000u, 1u, 0x7FFFFFFFu},          // SUB
        {i(0x08, t0, t2, 0x8000), 0x80000000u, 0u, 0x7FFF8000u},      // ADDI, negative immediate
    };
    for (const Case &c : cases) {
        cpu.gpr[t0] = c.a;
        cpu.gpr[t1] = c.b;
        // Starts from zero so that an exception code written by the add or subtract would show in
        // the final check.
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        place(0x80020000u, {c.word});
        uint32_t next;
        EXPECT_EQ(exec_one_fetched(&cpu, 0x80020000u, c.word, &next), 0);
        EXPECT_EQ(next, 0x80020004u);
        EXPECT_EQ(cpu.gpr[t2], c.expect);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u);
    }
}

TEST_F(InterpExec, MisalignedJumpTargetRaisesAnAddressErrorAtTheVector) {
    struct Case {
        uint32_t sr, vector;
    };
    // Status bit 22 picks the ROM vector over the RAM one. Bit 0 is set in both so that the push
    // has an enable bit to move.
    const Case cases[] = {{0x00000001u, 0x80000080u}, {0x00400001u, 0xBFC00180u}};
    for (const Case &c : cases) {
        cpu.cop0[PSX_COP0_STATUS] = c.sr;
        // Seeds the branch-delay bit and another code, 8, so the check proves that both were
        // replaced rather than merely left clear.
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (8u << 2);
        cpu.gpr[t0] = 0x80020011u;
        place(0x80020000u, {jr(t0), addiu(v0, zero, 7)});
        cpu.gpr[v0] = 0;
        uint32_t next;
        EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, jr(t0), &next), 0);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 4u << 2) << "code 4, branch-delay bit cleared";
        EXPECT_EQ(cpu.cop0[8], 0x80020011u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80020000u);
        // The push shifts the low six bits left by two: 0x01 becomes 0x04, leaving the current
        // enable clear.
        EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS] & 0x3Fu, 0x04u) << "mode stack pushed";
        EXPECT_EQ(cpu.gpr[v0], 0u) << "the delay slot did not run";
    }
}

TEST_F(InterpExec, BranchOverAJumpInItsDelaySlotIsUnsupported) {
    place(0x80020000u, {beq(zero, zero, 4), jr(ra)});
    g_unsupported_seen = 0;
    uint32_t next;
    EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, beq(zero, zero, 4), &next), 0);
    EXPECT_EQ(g_unsupported_seen, 1u);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    // The PC reported is that of the jump in the slot, not of the branch at 0x80020000.
    EXPECT_EQ(g_unsupported_pc, 0x80020004u);
}

// An exception in a delay slot keeps the vector the slot chose.
TEST_F(InterpExec, FaultInADelaySlotIsNotOverwrittenByTheBranch) {
    cpu.gpr[a0] = 0x80050001u;
    place(0x80020000u, {beq(zero, zero, 4), lw(t0, 0, a0)});
    uint32_t next;
    EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, beq(zero, zero, 4), &next), 0);
    // The taken branch would have gone to 0x80020004 + 4 * 4 = 0x80020014; the vector must stand
    // instead.
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[8], 0x80050001u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80020004u);
}

TEST_F(InterpExec, UnsupportedFormsAreReportedWithTheirReason) {
    struct Case {
        uint32_t word;
        const char *reason;
    };
    const Case cases[] = {
        {0x13u << 26, "primary opcode"},
        {i(0x01, t0, 2, 0), "REGIMM rt"},
        {(0x10u << 26) | (8u << 21), "COP0 op"},
        {(0x12u << 26) | (8u << 21), "COP2 op"},
        {0x30u << 26, "primary opcode"}, // LWC0
    };
    for (const Case &c : cases) {
        g_unsupported_seen = 0;
        uint32_t next;
        // Nothing is placed in RAM here: the word passed in is what gets decoded.
        EXPECT_NE(exec_one_fetched(&cpu, 0x80020000u, c.word, &next), 0);
        EXPECT_EQ(g_unsupported_seen, 1u);
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(g_unsupported_insn, c.word);
    }
    // The unused SPECIAL function codes do nothing.
    g_unsupported_seen = 0;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&cpu, 0x80020000u, r(0x01, t0, t1, t2), &next), 0);
    EXPECT_EQ(g_unsupported_seen, 0u);
}

TEST_F(InterpExec, CauseWritesKeepAllButTheSoftwareInterruptBits) {
    // Bits 31, 10 and 4 are set beforehand. Writing all ones may add only bits 8 and 9, so 0x410
    // becomes 0x710 and the top bit stays.
    cpu.cop0[PSX_COP0_CAUSE] = 0x80000410u;
    cpu.gpr[t0] = 0xFFFFFFFFu;
    cpu.cop0[PSX_COP0_STATUS] = 0;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&cpu, 0x80020000u, mtc0(t0, PSX_COP0_CAUSE), &next), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x80000710u);
}

TEST_F(InterpExec, RfePopsTheModeStack) {
    // The low six bits are 111100. RFE copies bits 5..2 down to 3..0 and leaves the top pair,
    // giving 111111; bit 10 is untouched.
    cpu.cop0[PSX_COP0_STATUS] = 0x0000043Cu;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&cpu, 0x80020000u, 0x42000010u, &next), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x0000043Fu);
}

TEST_F(InterpExec, PendingLoadCanBeSavedRestoredFlushedAndDiscarded) {
    poke(0x80050000u, 0x12345678u);
    cpu.gpr[a0] = 0x80050000u;
    cpu.gpr[t0] = 1;
    uint32_t next;
    // The load runs from the kernel area because in game RAM it would land at once and leave
    // nothing pending to save.
    exec_one_fetched(&cpu, 0x80001000u, lw(t0, 0, a0), &next);
    EXPECT_EQ(cpu.gpr[t0], 1u);
    PsxLdDelayRecord rec{};
    dirty_ram_ld_delay_save(&rec);
    EXPECT_EQ(rec.armed, 1u);
    EXPECT_EQ(rec.rt, t0);
    EXPECT_EQ(rec.value, 0x12345678u);
    EXPECT_EQ(rec.age, 0u);
    dirty_ram_ld_delay_discard();
    // Flush returns the number of the register it wrote, or 0 when no load was pending.
    EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), 0u);
    EXPECT_EQ(cpu.gpr[t0], 1u);
    dirty_ram_ld_delay_restore(&rec);
    // Restoring from null must leave the pending load as it is: the flush below still delivers it.
    dirty_ram_ld_delay_restore(nullptr);
    EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), uint32_t(t0));
    EXPECT_EQ(cpu.gpr[t0], 0x12345678u);
    EXPECT_EQ(cpu.gpr[0], 0u);
}

TEST_F(InterpExec, ExecutedWordsAreMarkedAndForgottenWhenOverwritten) {
    place(0x80020000u, {addiu(t0, zero, 1)});
    uint32_t next;
    exec_one_fetched(&cpu, 0x80020000u, addiu(t0, zero, 1), &next);
    const uint32_t p = 0x20000u;
    // One bit per instruction word, 32 to an entry: 0x20000 is bit 0 of entry 0x400. The page map
    // holds one bit per 4 KiB, here bit 0 of entry 1.
    EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31u)));
    EXPECT_TRUE(g_dirty_ram.exec_page_bitmap[p >> 17] & (1u << ((p >> 12) & 31u)));
    // The store hits another word of the same page, yet the mark at 0x80020000 must go too:
    // forgetting reaches beyond the word written.
    psx_write_word(0x80020100u, 0);
    EXPECT_FALSE(g_dirty_ram_exec_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31u)));
    EXPECT_FALSE(g_dirty_ram.exec_page_bitmap[p >> 17] & (1u << ((p >> 12) & 31u)));
}

TEST(MipsDecode, DecodableFormsFollowTheOpcodeSets) {
    struct Case {
        uint32_t word;
        int decodable;
    };
    // Decodable is stricter than executable: SPECIAL 0x01 is refused here, though the interpreter
    // runs it as a no-op.
    const Case cases[] = {
        {0x00000000u, 1},              // sll
        {0x00000001u, 0},              // SPECIAL 0x01
        {0x0000000Cu, 1},              // syscall
        {0x04110000u, 1},              // bgezal
        {0x04020000u, 0},              // REGIMM rt 2
        {0x8C000000u, 1},              // lw
        {0x9C000000u, 0},              // 0x27
        {0xE8000000u, 1},              // swc2
        {0xFFFFFFFFu, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(mips_is_decodable(c.word), c.decodable) << std::hex << c.word;
}

} // namespace
