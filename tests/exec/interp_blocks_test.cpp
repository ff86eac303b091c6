// Pre-decoded interpreter blocks: the dispatch runs game code in blocks and
// must give the registers, RAM, cycles and executed-word bits the
// instructions give one at a time, and never run code RAM no longer holds.
#include "exec/psx_dispatch_loop.h"
#include "interp_fixture.h"

#include <array>
#include <vector>

#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/psx_bios_backend.h"
#include "overlay/overlay_loader.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;

inline uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i(0x2B, base, rt, uint32_t(off)); }
inline uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return i(0x28, base, rt, uint32_t(off)); }
inline uint32_t sh(uint32_t rt, int32_t off, uint32_t base) { return i(0x29, base, rt, uint32_t(off)); }
inline uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return i(0x24, base, rt, uint32_t(off)); }
inline uint32_t lui(uint32_t rt, uint32_t imm) { return i(0x0F, 0, rt, imm); }
inline uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0D, rs, rt, imm); }
inline uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r(0x00, 0, rt, rd, sa); }
inline uint32_t mult(uint32_t rs, uint32_t rt) { return r(0x18, rs, rt, 0); }
inline uint32_t mflo(uint32_t rd) { return r(0x12, 0, 0, rd); }
inline uint32_t divu(uint32_t rs, uint32_t rt) { return r(0x1B, rs, rt, 0); }
inline uint32_t bltzal(uint32_t rs, int32_t words) { return i(0x01, rs, 0x10, uint32_t(words)); }
inline uint32_t lh(uint32_t rt, int32_t off, uint32_t base) { return i(0x21, base, rt, uint32_t(off)); }
inline uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0C, rs, rt, imm); }
inline uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0B, rs, rt, imm); }
inline uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r(0x02, 0, rt, rd, sa); }
inline uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r(0x23, rs, rt, rd); }
inline uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r(0x24, rs, rt, rd); }
inline uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r(0x26, rs, rt, rd); }
constexpr uint32_t v1 = 3, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15, s0 = 16, s1 = 17, s4 = 20, t8 = 24;

constexpr uint32_t kCode = 0x80020000u;
constexpr uint32_t kData = 0x80060000u;
constexpr uint32_t kRet = 0x80024000u;

// A loop's lead-in: lead nops, then t8 at the data and t7 the distance
// from it to where the loop's access goes instead while it is off.
std::vector<uint32_t> lead_in(uint32_t lead, uint32_t apart) {
    std::vector<uint32_t> c(lead, nop);
    c.insert(c.end(), {lui(t8, kData >> 16), ori(t8, t8, kData & 0xFFFFu), lui(t7, apart >> 16),
                       ori(t7, t7, apart & 0xFFFFu)});
    return c;
}

// A counted loop's start after its lead-in: t1 counts the rounds down and
// the branch leaves for out words on when it reaches 0. loop: the start.
struct CountedLoop {
    std::vector<uint32_t> code;
    uint32_t loop;
};
CountedLoop counted_loop(uint32_t lead, uint32_t apart, int32_t out) {
    CountedLoop l{lead_in(lead, apart), 0};
    l.loop = kCode + 4u * uint32_t(l.code.size());
    l.code.insert(l.code.end(), {addiu(t1, t1, -1), beq(t1, zero, out), nop});
    return l;
}

struct Outcome {
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint64_t cycles;
    std::vector<uint8_t> data;
    // The load-delay state a state save keeps.
    std::vector<uint8_t> credits;
};

class InterpBlocks : public InterpTest {
protected:
    void load(const std::vector<uint32_t> &code, uint32_t at = kCode) {
        uint32_t p = at & 0x1FFFFFu;
        for (uint32_t w : code) {
            std::memcpy(memory_get_ram_ptr() + p, &w, 4);
            p += 4;
        }
        dirty_ram_mark_executable_range(at & 0x1FFFFFu, uint32_t(code.size() * 4));
        for (uint32_t k = 0; k < 64; k++) poke(kData + 4 * k, k * 0x01020304u);
        cpu.gpr[s0] = kData;
        cpu.gpr[s4] = kRet;
    }
    Outcome outcome() {
        Outcome o{};
        psx_cyc_batch_flush();
        std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
        o.hi = cpu.hi;
        o.lo = cpu.lo;
        o.cycles = psx_get_cycle_count();
        o.data.assign(memory_get_ram_ptr() + (kData & 0x1FFFFFu), memory_get_ram_ptr() + (kData & 0x1FFFFFu) + 256);
        o.credits.assign(cpu.ld_credit, cpu.ld_credit + sizeof cpu.ld_credit);
        o.credits.insert(o.credits.end(), {cpu.ld_credit_index, cpu.ld_prev_target, cpu.ld_pending_target,
                                           uint8_t(cpu.ld_pending_credit)});
        return o;
    }
    // The reference: one instruction at a time until control reaches stop.
    Outcome one_by_one(const std::vector<uint32_t> &code, uint32_t entry, uint32_t stop) {
        load(code);
        uint32_t pc = entry;
        for (int guard = 0; pc != stop && guard < 100000; guard++) {
            uint32_t next;
            const int r = exec_one_fetched(&cpu, pc, interp_fetch_word(pc), &next);
            pc = r ? cpu.pc : next;
        }
        EXPECT_EQ(pc, stop);
        return outcome();
    }
    Outcome dispatched(const std::vector<uint32_t> &code, uint32_t entry, uint32_t stop) {
        load(code);
        EXPECT_EQ(dirty_ram_dispatch(&cpu, entry, stop), 1);
        EXPECT_EQ(cpu.pc, stop);
        return outcome();
    }
    void reboot() {
        std::string err;
        const std::string bios = tmp.file("bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        std::memset(cpu.gpr, 0, sizeof cpu.gpr);
        cpu.cop0[PSX_COP0_STATUS] = 0;
        dirty_ram_ld_delay_discard();
    }
};

// A loop of loads right before their use (load-delay credits), stores,
// a multiply and its wait, a linking branch, and a straight line longer
// than a block; then a second pass over the same, now cached, code.
std::vector<uint32_t> loop_program() {
    std::vector<uint32_t> c = {
        addiu(t1, zero, 12),     // 0x00 loop count
        lw(t0, 0, s0),           // 0x04 loop:
        addu(v0, v0, t0),        //      uses the loaded word at once
        lbu(t2, 5, s0),          //
        addiu(t3, t3, 1),        //      overlaps the load
        addu(v0, v0, t2),        //
        mult(v0, t1),            //
        sll(t4, v0, 3),          //
        mflo(a0),                //      waits for the multiply
        sw(a0, 128, s0),         //
        sb(v0, 133, s0),         //
        addiu(s0, s0, 4),        //
        addiu(t1, t1, -1),       //
        bne(t1, zero, -13),      //      back to loop
        addu(a1, a1, t3),        //      delay slot
        bltzal(t1, 2),           // 0x3C not taken, links r31
        nop,
    };
    for (int k = 0; k < 40; k++) c.push_back(addiu(s1, s1, k + 1)); // longer than a block
    c.push_back(jr(s4));
    c.push_back(ori(v0, v0, 0x100));
    return c;
}

// A checksum's bit loop: a block of register arithmetic that branches back
// to its own start, entered from a straight line that loads its seed.
std::vector<uint32_t> crc_program(uint32_t passes) {
    return {
        lui(t1, passes >> 16),  ori(t1, t1, passes & 0xFFFFu), lui(t2, 0xEDB8u), ori(t2, t2, 0x8320u),
        lw(a0, 0, s0),          // its credit runs into the loop
        andi(v1, a0, 1),        // 0x14 loop:
        subu(v1, zero, v1),     //
        srl(a0, a0, 1),         //
        and_(v1, v1, t2),       //
        addiu(t1, t1, -1),      //
        bne(t1, zero, -6),      //      back to loop
        xor_(a0, a0, v1),       //      delay slot
        jr(s4),                 //
        nop,
    };
}

// Two blocks of register arithmetic a pass, one jumping to the other and
// that one branching back.
std::vector<uint32_t> two_plain_program(uint32_t passes) {
    return {
        lui(t1, passes >> 16), ori(t1, t1, passes & 0xFFFFu),
        addiu(v0, v0, 1),    // 0x08 loop:
        sll(t3, v0, 1),      //
        jump(kCode + 0x28u), //
        addu(t2, t2, t3),    //      delay slot
        nop,
        nop,
        nop,
        nop,
        addiu(t1, t1, -1),   // 0x28
        xor_(t4, t4, t2),    //
        bne(t1, zero, -11),  //      back to loop
        addiu(a0, a0, 1),    //      delay slot
        jr(s4),              //
        nop,
    };
}

// Loads whose credits outlast the runs after them: a run right after the
// load (its credit about to start), runs the credit covers without a read
// of the loaded register, and one that reads it part way.
std::vector<uint32_t> credit_program() {
    return {
        lw(t0, 0, s0),       //
        addiu(t1, t1, 1),    // the credit starts here
        sw(t1, 128, s0),     //
        addiu(t2, t2, 2),    // still in the credit, t0 not read
        sw(t2, 132, s0),     //
        lw(t3, 4, s0),       //
        sll(t4, t4, 1),      //
        addiu(t5, t5, 3),    //
        addu(t6, t3, t5),    // reads the loaded word part way
        addiu(t7, t7, 4),    //
        sw(t6, 136, s0),     //
        lw(t0, 12, s0),      //
        sw(t1, 140, s0),     // a lone step starts the credit
        sw(t0, 144, s0),     // and a lone step reading it ends it
        lw(a0, 8, s0),       //
        lbu(a1, 9, s0),      // a load in the credit of the last
        addiu(s1, s1, 5),    //
        jr(s4),              //
        addu(t8, s1, t1),    //
    };
}

// The multiply unit waited for inside load-delay credits: right after a
// load (its credit about to start), in a credit already running, and a
// wait longer than the credit; the steps and loads after each go on from
// what the wait left.
std::vector<uint32_t> muldiv_credit_program() {
    return {
        addiu(t1, zero, 7),  //
        lw(t2, 4, s0),       //
        divu(t2, t1),        //      a long wait ahead
        lw(t0, 0, s0),       //
        mflo(a0),            //      waits right after the load
        addiu(t3, t3, 1),    //
        addu(v0, a0, t0),    //      reads the loaded word
        mult(v0, t1),        //
        lw(t2, 8, s0),       //
        addiu(t4, t4, 1),    //      the credit starts
        mflo(a1),            //      waits inside the credit
        addiu(t5, t5, 1),    //
        sll(t6, t5, 2),      //
        lbu(t7, 9, s0),      //      a load after the wait
        addu(v1, t7, a1),    //
        divu(v1, t1),        //
        lw(t0, 12, s0),      //
        addiu(t3, t3, 2),    //      the credit starts
        mflo(s1),            //      the wait outlasts it
        addu(t8, t0, s1),    //
        jr(s4),              //
        addu(v0, v0, t2),    //
    };
}

// A straight line longer than a block with loads at the first block's
// end: their credits run on into the next block.
std::vector<uint32_t> split_credit_program() {
    std::vector<uint32_t> c;
    for (int k = 0; k < 29; k++) c.push_back(addiu(s1, s1, k + 1));
    c.insert(c.end(), {
                          lw(t0, 0, s0),     // 29
                          lw(t2, 4, s0),     // 30
                          addiu(t3, t3, 1),  // 31, the first block's last
                          addiu(t4, t4, 1),  //     still in the credit
                          addu(v0, t0, t4),  //     reads the first load
                          sll(t5, t2, 1),    //     and the second
                          lbu(t6, 5, s0),    //
                          addiu(t7, t7, 1),  //
                          addu(a0, t6, t7),  //
                          jr(s4),            //
                          nop,
                      });
    return c;
}

// A straight line of register arithmetic ended by a store, which the
// caller's return address cuts in two.
std::vector<uint32_t> cut_program() {
    return {addiu(t0, zero, 1), addiu(t1, t0, 2), addiu(t2, t1, 3), addiu(t3, t2, 4), sll(t4, t3, 2),
            addu(v0, t4, t0), sw(v0, 0, s0), jr(s4), nop};
}

TEST_F(InterpBlocks, DispatchGivesTheRegistersRamAndCyclesOfSingleSteps) {
    struct Case {
        const char *name;
        std::vector<uint32_t> code;
        uint32_t stop; // the return PC: where the routine returns, or one the straight line falls onto
    };
    const Case cases[] = {
        {"loop, links, long straight line", loop_program(), kRet},
        {"return PC inside a straight line", cut_program(), kCode + 20u},
        {"a block round its own start", crc_program(3000), kRet},
        {"two blocks of register arithmetic a pass", two_plain_program(3000), kRet},
        {"load credits outlasting runs", credit_program(), kRet},
        {"multiply waits inside load credits", muldiv_credit_program(), kRet},
        {"load credits running on into the next block", split_credit_program(), kRet},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint32_t> &code = k.code;
        const uint32_t entry = kCode;
        // Cold, warm, and warm with one line of the code invalidated.
        const auto drop_a_line = [] { psx_icache_isc_store(0x804u, kCode + 16u, 0); };
        reboot();
        const Outcome a = one_by_one(code, entry, k.stop);
        const Outcome a2 = one_by_one(code, entry, k.stop);
        drop_a_line();
        const Outcome a3 = one_by_one(code, entry, k.stop);
        reboot();
        const Outcome b = dispatched(code, entry, k.stop);
        const Outcome b2 = dispatched(code, entry, k.stop);
        drop_a_line();
        const Outcome b3 = dispatched(code, entry, k.stop);
        for (const auto &[x, y] : {std::pair{&a, &b}, std::pair{&a2, &b2}, std::pair{&a3, &b3}}) {
            for (int r = 0; r < 32; r++) EXPECT_EQ(x->gpr[r], y->gpr[r]) << "r" << r;
            EXPECT_EQ(x->hi, y->hi);
            EXPECT_EQ(x->lo, y->lo);
            EXPECT_EQ(x->cycles, y->cycles);
            EXPECT_EQ(x->data, y->data);
            EXPECT_EQ(x->credits, y->credits);
        }
        EXPECT_GT(a2.cycles, a.cycles);
    }
}

// Loops whose transfers the blocks take on by themselves must leave what
// the dispatch loop's own tail leaves at every transfer: registers, RAM,
// cycles, the interrupt checks (quiet ones, the periodic poll, device
// deadlines), the guard and the instruction counts. A live overlay
// candidate, declining every target, sends each transfer through that
// tail: the reference.
TEST_F(InterpBlocks, LoopsLeaveWhatTheDispatchTailLeavesAtEveryTransfer) {
    // Each round's delay slot stores a word four bytes above the last
    // one's, on a page no code is on, until round 40 stores over the loop's
    // first word (v0 += 1 becomes v0 += 2) for the last round.
    constexpr uint32_t kPage = 0x80021000u, kWalk = kPage - 4u * 39u;
    const uint32_t twice = addiu(v0, v0, 2);
    const std::vector<uint32_t> self_store = {
        addiu(v0, v0, 1),    // 0x00 loop:
        addiu(t2, t2, 4),    //
        addiu(t1, t1, -1),   //
        bne(t1, zero, -4),   //      back to loop
        sw(t3, -4, t2),      //      delay slot
        jr(s4),              //
        nop,
        nop,
        lui(t2, kWalk >> 16), // 0x20 entry
        ori(t2, t2, kWalk & 0xFFFFu),
        lui(t3, twice >> 16),
        ori(t3, t3, twice & 0xFFFFu),
        jump(kPage),
        nop,
    };
    // Two blocks a pass, each longer than eight words, with loads and stores.
    std::vector<uint32_t> long_blocks = {lw(t0, 0, s0), addiu(v0, v0, 3), addu(a0, a0, t0), sw(a0, 8, s0),
                                         addiu(a1, a1, 1), sll(t4, a1, 2), xor_(v1, v1, t4), addiu(s1, s1, 7),
                                         lbu(t2, 5, s0), addu(v0, v0, t2), jump(kCode + 0x30u), nop};
    for (uint32_t k = 0; k < 9; k++) long_blocks.push_back(addiu(s1, s1, int32_t(k)));
    long_blocks.insert(long_blocks.end(), {addiu(t1, t1, -1), bne(t1, zero, -22), sw(s1, 12, s0), jr(s4), nop});
    // Each round stores through the bus: to a RAM word on a page the bus
    // watches, and in round 20 to the interrupt mask instead, which
    // unmasks a pending interrupt: it is taken at the transfer right
    // after. A root counter's target ahead keeps the deadline where it is.
    constexpr uint32_t kWatched = 0x80079D40u, kMask = 0x1F801074u, kApart = kMask - kWatched;
    const std::vector<uint32_t> unmask = {
        lui(t2, 0x1F80u),      ori(t5, t2, 0x1100u),         addiu(t6, zero, 0x3000), sw(t6, 8, t5),
        addiu(t6, zero, 0x18), sw(t6, 4, t5),                lui(t8, kWatched >> 16), ori(t8, t8, kWatched & 0xFFFFu),
        lui(t7, kApart >> 16), ori(t7, t7, kApart & 0xFFFFu), addiu(t4, zero, 20),    nop,
        xor_(t3, t1, t4),      // 0x30 loop: t3 = 1 in round 20
        sltiu(t3, t3, 1),      //
        subu(t6, zero, t3),    //
        and_(t6, t6, t7),      //
        addu(t2, t8, t6),      //      the RAM word, or the mask in round 20
        sw(t3, 0, t2),         //
        jump(kCode + 0x50u),   //
        addiu(v0, v0, 1),      //
        addiu(t1, t1, -1),     // 0x50
        bne(t1, zero, -10),    //      back to loop
        addiu(a0, a0, 2),      //
        jr(s4),                //
        nop,
    };
    // Three blocks a pass that store in place, in their bodies and their
    // delay slots, one of them register arithmetic alone; in round 20 the
    // first store goes to a RAM word on a page the bus watches instead.
    constexpr uint32_t kToWatched = kWatched - kData;
    const std::vector<uint32_t> stores = {
        lui(t7, kToWatched >> 16), ori(t7, t7, kToWatched & 0xFFFFu), addiu(t4, zero, 20), nop,
        addiu(t1, t1, -1),       // 0x10 loop:
        beq(t1, zero, 15),       //      out when counted out
        nop,                     //
        xor_(t3, t1, t4),        //      t3 = 1 in round 20
        sltiu(t3, t3, 1),        //
        subu(t6, zero, t3),      //
        and_(t6, t6, t7),        //
        addu(t2, s0, t6),        //      RAM, or the watched word then
        sw(t1, 0, t2),           //
        sh(v0, 6, s0),           //
        addiu(v0, v0, 3),        //
        jump(kCode + 0x44u),     //
        sb(v0, 9, s0),           //      delay slot
        addiu(a0, a0, 1),        // 0x44
        sw(a0, 12, s0),          //
        beq(zero, zero, -16),    //      back to loop
        sw(v0, 16, s0),          //      delay slot
        jr(s4),                  // out:
        nop,
    };
    // A block of register arithmetic round its own start while the
    // vertical blank's interrupt, enabled, comes due: whichever of the
    // round's steps the device service falls on (lead: instructions
    // before the loop), the interrupt is taken at the transfer right after.
    const auto vblank_loop = [](uint32_t lead) {
        std::vector<uint32_t> c(lead, nop);
        c.insert(c.end(), {
                              addiu(v0, v0, 1),  // loop:
                              addiu(t2, t2, 3),  //
                              addiu(t1, t1, -1), //
                              bne(t1, zero, -4), //      back to loop
                              addiu(a0, a0, 1),  //      delay slot
                              jr(s4),            //
                              nop,
                          });
        return c;
    };
    // A VBlank poll loop of two blocks, a branch block and a block loading
    // from RAM that stores nothing, round which the batch commits many
    // times and the enabled vertical blank comes due (lead as above). The
    // load block leaves the load-delay state as it found it, so a chain
    // applies its record again without a look; off: its second load reads
    // the interrupt status instead of RAM in rounds 2000 to 2099.
    const auto poll_loop = [](uint32_t lead, bool off) {
        const uint32_t apart = off ? 0x1F801070u - kData : 0u;
        auto [c, loop] = counted_loop(lead, apart, 17); // loop: out when counted out
        c.insert(c.end(), {
                              lbu(t2, 5, s0),       //
                              addiu(a1, a1, 1),     //
                              addiu(t5, a1, -2000), //
                              sltiu(t3, t5, 100),   //      t3 = 1 in rounds 2000 to 2099
                              subu(t6, zero, t3),   //
                              and_(t6, t6, t7),     //
                              addu(t4, t8, t6),     //      RAM, or the status then
                              lw(t0, 0, t4),        //
                              nop,                  //
                              nop,                  //
                              nop,                  //
                              nop,                  //
                              addu(v0, v0, t0),     //
                              addu(a0, a0, t2),     //
                              jump(loop),           //
                              nop,                  //
                              jr(s4),               // out:
                              nop,
                          });
        return c;
    };
    // A sort-like loop of four blocks, round which the enabled vertical
    // blank comes due: a load whose credit is still running when the run
    // reaches a block of register arithmetic, then a block storing in its
    // body and its delay slot. off: in rounds 2000 to 2099 both stores go
    // to a RAM word on a page the bus watches instead, so they leave the
    // in-place road after rounds that made them in place.
    const auto store_loop = [](bool off) {
        const uint32_t apart = off ? kToWatched : 0u;
        auto [c, loop] = counted_loop(0, apart, 14); // loop: out when counted out
        c.insert(c.end(), {
                              lw(t0, 0, s0),             //      its credit outlasts the block
                              addiu(a1, a1, 1),          //
                              jump(loop + 0x1Cu),        //
                              addiu(t5, a1, -2000),      //
                              sltiu(t3, t5, 100),        // loop + 0x1C: t3 = 1 in rounds 2000 to 2099
                              jump(loop + 0x28u),        //
                              subu(t6, zero, t3),        //
                              and_(t6, t6, t7),          // loop + 0x28
                              addu(t4, t8, t6),          //      RAM, or the watched word then
                              sw(v0, 0, t4),             //
                              addu(v0, v0, t0),          //
                              jump(loop),                //
                              sh(a1, 6, t4),             //      delay slot
                              jr(s4),                    // out:
                              nop,
                          });
        return c;
    };
    // A loop whose last block, loading and storing, is entered from two
    // blocks that leave different loads' credits running into it (three:
    // from a third one as well, every other round, so each of its two
    // records in turn is made anew), round which the enabled vertical
    // blank comes due. reads_first: the block's first instruction reads
    // the first entry's loaded register, so what its steps charge depends
    // on the entry it came from (a record made for one entry's state and
    // applied after another's gives other cycles).
    const auto two_entries = [](bool three, bool reads_first = false) {
        const uint32_t to_c = kCode + 4u * 18u;
        return std::vector<uint32_t>{
            addiu(t1, t1, -1),                         // loop:
            beq(t1, zero, 23),                         //      out when counted out
            andi(t3, t1, 3),                           //
            beq(t3, zero, 7),                          //      to the first entry
            addiu(t6, t3, -1),                         //
            beq(t6, zero, 8),                          //      to the second entry
            nop,                                       //
            three ? lbu(t4, 5, s0) : lh(t2, 6, s0),    //      the third entry, or the second's twin
            addiu(a1, a1, 3),                          //
            jump(to_c),                                //
            nop,                                       //
            lw(t0, 0, s0),                             //      first entry: its credit runs into the block
            jump(to_c),                                //
            addiu(a1, a1, 1),                          //
            lh(t2, 6, s0),                             //      second entry
            addiu(a1, a1, 2),                          //
            jump(to_c),                                //
            nop,                                       //
            reads_first ? addu(v0, v0, t0) : lw(t5, 4, s0), // the block entered from both
            reads_first ? lw(t5, 4, s0) : addu(v0, v0, t0), //
            sw(v0, 8, s0),                             //
            addu(a0, a0, t5),                          //
            addu(v1, v1, t2),                          //
            jump(kCode),                               //
            sh(a1, 12, s0),                            //      delay slot
            jr(s4),                                    // out:
            nop,
        };
    };
    // A loop of a branch block and two blocks loading and storing, the
    // second entered on the record the first leads to: their charges do
    // not divide the batch, so the batch's commits fall on every cycle of
    // the second block's charge in turn (its steps and inside its loads'
    // own costs). off: every 64th round its second load reads the interrupt
    // status instead of RAM, leaving the recorded road part way, before or
    // after the commit (lead: instructions before the loop).
    const auto commit_loop = [](uint32_t lead, bool off) {
        const uint32_t apart = off ? 0x1F801070u - kData : 0u;
        auto [c, loop] = counted_loop(lead, apart, 17); // loop: out when counted out
        c.insert(c.end(), {
                              lw(t0, 0, s0),        //
                              addiu(a1, a1, 1),     //
                              andi(t5, a1, 63),     //
                              lbu(t2, 5, s0),       //
                              jump(loop + 0x24u),   //
                              sltiu(t3, t5, 1),     //      t3 = 1 every 64th round
                              subu(t6, zero, t3),   // loop + 0x24
                              and_(t6, t6, t7),     //
                              addu(t4, t8, t6),     //      RAM, or the status then
                              lh(t3, 6, s0),        //
                              addu(v0, v0, t0),     //
                              lw(s1, 0, t4),        //
                              sw(v0, 8, s0),        //
                              addu(a0, a0, t2),     //
                              jump(loop),           //
                              addu(v1, v1, s1),     //      delay slot
                              jr(s4),               // out:
                              nop,
                          });
        return c;
    };
    // A loop whose body is longer than a block: its first block ends with
    // no transfer and the run goes straight on at the next word.
    std::vector<uint32_t> long_body = {lw(t0, 0, s0)}; // loop:
    for (uint32_t k = 0; k < 36; k++) long_body.push_back(addiu(s1, s1, int32_t(k)));
    long_body.insert(long_body.end(), {addu(v0, v0, t0), addiu(t1, t1, -1), bne(t1, zero, -40), sw(s1, 12, s0),
                                       jr(s4), nop});
    struct Case {
        const char *name;
        std::vector<uint32_t> code;
        uint32_t passes; // t1 on entry, for the programs that do not set it
        uint32_t at = kCode, entry = kCode;
        bool irq = false; // interrupts enabled, one pending but masked
        uint32_t mask = 0; // or these enabled, none pending
    };
    const Case cases[] = {
        {"a block round its own start", crc_program(9000), 0},
        {"a block round its own start up to the guard", crc_program(300000), 0},
        {"a block round its own start storing over its own code", self_store, 41, kPage, kPage + 0x20u},
        {"two blocks longer than eight words a pass", long_blocks, 3000},
        {"two blocks a pass storing to the interrupt mask", unmask, 40, kCode, kCode, true},
        {"three blocks a pass storing in place, one round through the bus", stores, 3000},
        {"the vertical blank due in a round, 0 before the loop", vblank_loop(0), 150000, kCode, kCode, false, 1},
        {"the vertical blank due in a round, 1 before the loop", vblank_loop(1), 150000, kCode, kCode, false, 1},
        {"the vertical blank due in a round, 2 before the loop", vblank_loop(2), 150000, kCode, kCode, false, 1},
        {"the vertical blank due in a round, 3 before the loop", vblank_loop(3), 150000, kCode, kCode, false, 1},
        {"the vertical blank due in a round, 4 before the loop", vblank_loop(4), 150000, kCode, kCode, false, 1},
        {"two blocks of register arithmetic a pass, the vertical blank due", two_plain_program(150000), 0, kCode, kCode,
         false, 1},
        {"two blocks of register arithmetic a pass up to the guard", two_plain_program(300000), 0},
        {"a poll loop, 0 before the loop", poll_loop(0, false), 60000, kCode, kCode, false, 1},
        {"a poll loop, 1 before the loop", poll_loop(1, false), 60000, kCode, kCode, false, 1},
        {"a poll loop, 2 before the loop", poll_loop(2, false), 60000, kCode, kCode, false, 1},
        {"a poll loop, 3 before the loop", poll_loop(3, false), 60000, kCode, kCode, false, 1},
        {"a poll loop, 4 before the loop", poll_loop(4, false), 60000, kCode, kCode, false, 1},
        {"a poll loop whose load leaves RAM a while, 0 before the loop", poll_loop(0, true), 60000, kCode, kCode,
         false, 1},
        {"a poll loop whose load leaves RAM a while, 1 before the loop", poll_loop(1, true), 60000, kCode, kCode,
         false, 1},
        {"a sort-like loop storing in place", store_loop(false), 60000, kCode, kCode, false, 1},
        {"a sort-like loop whose stores leave the in-place road a while", store_loop(true), 60000, kCode, kCode,
         false, 1},
        {"a block entered from two load-delay states", two_entries(false), 60000, kCode, kCode, false, 1},
        {"a block entered from three load-delay states", two_entries(true), 60000, kCode, kCode, false, 1},
        {"a block entered from three load-delay states its steps charge apart", two_entries(true, true), 60000, kCode,
         kCode, false, 1},
        {"records entered as the batch commits", commit_loop(0, false), 60000, kCode, kCode, false, 1},
        {"records entered as the batch commits, 1100 rounds", commit_loop(0, false), 1100},
        {"records entered as the batch commits, 1101 rounds", commit_loop(0, false), 1101},
        {"records entered as the batch commits, 1102 rounds", commit_loop(0, false), 1102},
        {"records entered as the batch commits, 1103 rounds", commit_loop(0, false), 1103},
        {"records entered as the batch commits, left part way, 0 before the loop", commit_loop(0, true), 60000, kCode,
         kCode, false, 1},
        {"records entered as the batch commits, left part way, 1 before the loop", commit_loop(1, true), 60000, kCode,
         kCode, false, 1},
        {"records entered as the batch commits, left part way, 2 before the loop", commit_loop(2, true), 60000, kCode,
         kCode, false, 1},
        {"records entered as the batch commits, left part way, 3 before the loop", commit_loop(3, true), 60000, kCode,
         kCode, false, 1},
        {"a loop whose body is longer than a block", long_body, 3000, kCode, kCode, false, 1},
        {"a loop whose body is longer than a block up to the guard", long_body, 30000},
    };
    // Interrupt checks, instructions and guard yields (counted over the
    // run), then the longest gap between checks, the last check's cycle
    // and the quiet checks.
    enum { kPumps, kInsns, kYields, kMaxGap, kLastCheck, kQuiet, kCounts };
    const auto counters = [] {
        return std::array<uint64_t, kCounts>{g_interp.pump_count,      g_interp.insns_run,      dirty_ram_diag()->guard_yields,
                                             g_interp.pump_max_gap_insns, g_psx_exc.last_irq_check_cycle,
                                             uint64_t(uint32_t(g_psx_exc.irq_quiet_checks))};
    };
    struct Loop {
        // Guest time as the batch leaves it: where the steps one by one
        // commit it shows in the count and the batch apart.
        uint64_t committed;
        uint32_t batch, limit;
        Outcome o;
        uint32_t pc, epc;
        std::array<uint64_t, kCounts> n;
    };
    const auto run = [&](const Case &k, bool tail_only) {
        reboot();
        g_dirty_ram.text_image_lo = 0x40000u;
        g_dirty_ram.overlay_region_floor = 0x100000u;
        load(k.code, k.at);
        cpu.gpr[t1] = k.passes;
        if (k.irq || k.mask) {
            memory_set_i_mask(k.mask);
            memory_set_i_stat(k.irq ? 1u : 0u);
            cpu.cop0[PSX_COP0_STATUS] = 0x401u;
        }
        g_overlay_candidate_live = tail_only ? 1u : 0u;
        // Just short of 2^31 at the poll phase of 0: the longer loops count
        // their checks past the signed range.
        g_psx_exc.irq_quiet_checks = 0x7FFFC000u;
        g_interp.pump_max_gap_insns = 0;
        dirty_ram_irq_ambient_resync_after_restore();
        const auto before = counters();
        EXPECT_EQ(dirty_ram_dispatch(&cpu, k.entry, kRet), 1);
        g_overlay_candidate_live = 0;
        Loop l{g_psx_clock.cycle_count, g_psx_clock.batch, g_psx_clock.batch_limit, {}, cpu.pc, cpu.cop0[PSX_COP0_EPC],
               counters()};
        l.o = outcome();
        for (int j = kPumps; j <= kYields; j++) l.n[j] -= before[j];
        return l;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Loop a = run(k, true), b = run(k, false);
        for (int r = 0; r < 32; r++) EXPECT_EQ(a.o.gpr[r], b.o.gpr[r]) << "r" << r;
        EXPECT_EQ(a.o.cycles, b.o.cycles);
        EXPECT_EQ(a.committed, b.committed);
        EXPECT_EQ(a.batch, b.batch);
        EXPECT_EQ(a.limit, b.limit);
        EXPECT_EQ(a.o.data, b.o.data);
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(a.epc, b.epc);
        for (int j = 0; j < kCounts; j++) EXPECT_EQ(a.n[j], b.n[j]) << "counter " << j;
    }
    // What the runs must have done, by the programs' own counts.
    const Loop crc = run(cases[0], false);
    EXPECT_EQ(crc.pc, kRet);
    EXPECT_EQ(crc.n[kInsns], 5u + 9000u * 7u + 2u);
    const Loop guard = run(cases[1], false);
    EXPECT_EQ(guard.n[kYields], 1u);
    EXPECT_TRUE(guard.pc >= kCode + 0x14u && guard.pc < kCode + 0x30u) << std::hex << guard.pc;
    const Loop store = run(cases[2], false);
    EXPECT_EQ(store.o.gpr[v0], 42u);
    EXPECT_EQ(store.pc, kRet);
    const Loop irq = run(cases[4], false);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 0x50u) << "taken at round 20's jump";
    EXPECT_EQ(irq.pc, kRet);
    const Loop body = run(cases[std::size(cases) - 2u], false);
    EXPECT_EQ(body.pc, kRet);
    EXPECT_EQ(body.n[kInsns], 3000u * 41u + 2u);
    // The guard counts the instructions outside delay slots, 40 a pass:
    // it yields at the loop's start after 25000 passes.
    const Loop body_guard = run(cases[std::size(cases) - 1u], false);
    EXPECT_EQ(body_guard.n[kYields], 1u);
    EXPECT_EQ(body_guard.n[kInsns], 25000u * 41u);
    EXPECT_EQ(body_guard.pc, kCode) << std::hex << body_guard.pc;
    g_dirty_ram.text_image_lo = 0x10000u;
    g_dirty_ram.overlay_region_floor = 0x98000u;
}

// A native callee that runs a loop of the caller's page itself (its own
// run, with its own return PC), then sends control to that loop.
constexpr uint32_t kLoopAt = kCode + 0x20u, kLoopBack = kCode + 0x40u, kCalleeRet = kCode + 0x100u;
int s_callee_runs;
int callee_runs_the_loop(CPUState *c, uint32_t) {
    s_callee_runs++;
    // Twice: the second run decodes nothing new on its way out.
    for (int k = 0; k < 2; k++) {
        c->gpr[t1] = 10;
        c->gpr[ra] = kCalleeRet;
        EXPECT_EQ(dirty_ram_dispatch(c, kLoopAt, kCalleeRet), 1);
        EXPECT_EQ(c->pc, kCalleeRet);
    }
    c->gpr[t1] = 10;
    c->pc = kLoopAt;
    return 1;
}

TEST_F(InterpBlocks, ACalleesRunLeavesNothingTheCallersRunTakesPastItsReturnPc) {
    // The callee's runs go round the loop through kLoopBack ten times;
    // the caller's run, whose return PC is kLoopBack, must stop there.
    g_dirty_ram.text_image_lo = 0x40000u;
    g_dirty_ram.overlay_region_floor = 0x100000u;
    place(kCode, {jal(0x80040000u), nop});
    place(kLoopAt, {addiu(v0, v0, 1), jump(kLoopBack), nop});
    place(kLoopBack, {addiu(t1, t1, -1), bne(t1, zero, -10), nop, jr(ra), nop});
    g_psx_dispatch.func_override_hook = callee_runs_the_loop;
    s_callee_runs = 0;
    cpu.gpr[v0] = 0;
    const int took = dirty_ram_dispatch(&cpu, kCode, kLoopBack);
    g_psx_dispatch.func_override_hook = nullptr;
    g_dirty_ram.text_image_lo = 0x10000u;
    g_dirty_ram.overlay_region_floor = 0x98000u;
    ASSERT_EQ(took, 1);
    EXPECT_EQ(s_callee_runs, 1);
    EXPECT_EQ(cpu.pc, kLoopBack);
    EXPECT_EQ(cpu.gpr[v0], 21u);
    EXPECT_EQ(cpu.gpr[t1], 10u);
}

TEST_F(InterpBlocks, StoreOverALaterInstructionOfTheRunningBlockRunsTheNewOne) {
    // sw writes "addiu v0, zero, 2" over the addiu two words on; the
    // block was decoded (and is run a second time) with the old word.
    const uint32_t patched = addiu(v0, zero, 2);
    place(kCode, {lui(t2, kCode >> 16), sw(t1, 12, t2), nop, addiu(v0, zero, 1), jr(ra), nop});
    cpu.gpr[ra] = kRet;
    cpu.gpr[t1] = addiu(v0, zero, 1);
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    cpu.gpr[t1] = patched;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.gpr[v0], 2u);
    EXPECT_EQ(peek(kCode + 12u), patched);
    // The overwritten page's executed words are those run after the store.
    const uint32_t p = kCode & 0x1FFFFFu;
    EXPECT_FALSE(g_interp.exec_pc_bitmap[p >> 7] & (1u << ((p >> 2) & 31u)));
    EXPECT_TRUE(g_interp.exec_pc_bitmap[(p + 12u) >> 7] & (1u << (((p + 12u) >> 2) & 31u)));
}

TEST_F(InterpBlocks, CodeReplacedWithoutAStoreIsDecodedAfresh) {
    place(kCode, {addiu(v0, zero, 5), jr(ra), addiu(v0, v0, 1)});
    cpu.gpr[ra] = kRet;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.gpr[v0], 6u);
    // A loader or a state restore writes RAM behind the store path.
    poke(kCode, addiu(v0, zero, 40));
    poke(kCode + 8u, addiu(v0, v0, 2));
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.gpr[v0], 42u);
    // An instruction the per-instruction road must run ends the block
    // before it and is refused there as before.
    poke(kCode + 4u, 0x13u << 26);
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.gpr[v0], 40u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(dirty_ram_diag()->last_unsupported_pc, kCode + 4u);
}

TEST_F(InterpBlocks, AnyWordOfABlockReplacedBehindTheStorePathIsSeen) {
    // Blocks of every length left over by the word check's steps of four
    // and two, and over one to four of its steps of eight, each word in
    // turn replaced by a loader's write.
    for (uint32_t len : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 16u, 17u, 25u, 32u}) {
        for (uint32_t j = 0; j < len; j++) {
            if (j == len - 2) continue; // the jr
            SCOPED_TRACE("block of " + std::to_string(len) + ", word " + std::to_string(j));
            std::vector<uint32_t> code(len - 2, addiu(v0, v0, 1));
            code.push_back(jr(ra));
            code.push_back(addiu(v0, v0, 1));
            for (uint32_t k = 0; k < len; k++) poke(kCode + 4u * k, code[k]);
            dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, len * 4u);
            cpu.gpr[ra] = kRet;
            cpu.gpr[v0] = 0;
            ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
            EXPECT_EQ(cpu.gpr[v0], len - 1u);
            poke(kCode + 4u * j, addiu(v0, v0, 100));
            cpu.gpr[v0] = 0;
            ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
            EXPECT_EQ(cpu.gpr[v0], len - 1u + 99u);
        }
    }
}

TEST_F(InterpBlocks, ABlockRunAfterItsPageWasForgottenMarksItsWordsAgain) {
    place(kCode, {addiu(v0, zero, 1), addiu(v0, v0, 2), jr(ra), nop});
    cpu.gpr[ra] = kRet;
    const uint32_t p = kCode & 0x1FFFFFu;
    const auto marked = [&](uint32_t k) {
        const uint32_t a = p + 4u * k;
        return (g_interp.exec_pc_bitmap[a >> 7] >> ((a >> 2) & 31u)) & 1u;
    };
    for (int pass = 0; pass < 2; pass++) ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    dirty_ram_interp_forget_page(p >> 12);
    for (uint32_t k = 0; k < 4; k++) EXPECT_FALSE(marked(k)) << k;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.gpr[v0], 3u);
    for (uint32_t k = 0; k < 4; k++) EXPECT_TRUE(marked(k)) << k;
}

TEST_F(InterpBlocks, AnAddressErrorEndsTheBlockWhereSingleStepsTakeTheException) {
    // Each program faults once, at the vector's entry the run ends: the
    // registers, the exception's record, the cycles and the count of
    // instructions run are those of the instructions one at a time.
    constexpr uint32_t kVector = 0x80000080u;
    struct Case {
        const char *name;
        std::vector<uint32_t> code;
        uint64_t insns; // run before the vector, the faulting one included
    };
    const Case cases[] = {
        {"load in the middle of a run",
         {addiu(v0, zero, 1), addiu(a0, s0, 2), addiu(t1, zero, 3), lw(t0, 0, a0), addiu(v0, v0, 5), jr(s4), nop},
         4},
        {"store in a taken branch's delay slot",
         {addiu(v0, zero, 1), addiu(a0, s0, 1), beq(zero, zero, 2), sw(v0, 0, a0), addiu(v0, v0, 5), jr(s4), nop},
         4},
        {"half load in a jump's delay slot", {addiu(a0, s0, 3), jr(s4), lh(t0, 0, a0), addiu(v0, v0, 5)}, 3},
        {"jump to a misaligned target", {addiu(v0, zero, 1), addiu(t1, s4, 2), jr(t1), addiu(v0, v0, 1)}, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        reboot();
        const Outcome a = one_by_one(k.code, kCode, kVector);
        const uint32_t a_epc = cpu.cop0[PSX_COP0_EPC], a_cause = cpu.cop0[PSX_COP0_CAUSE], a_bad = cpu.cop0[8];
        reboot();
        const uint64_t before = g_interp.insns_run;
        const Outcome b = dispatched(k.code, kCode, kVector);
        EXPECT_EQ(g_interp.insns_run - before, k.insns);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], a_epc);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], a_cause);
        EXPECT_EQ(cpu.cop0[8], a_bad);
        EXPECT_NE(a_bad & 3u, 0u) << "the fault's address is the misaligned one";
        for (int r = 0; r < 32; r++) EXPECT_EQ(a.gpr[r], b.gpr[r]) << "r" << r;
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.data, b.data);
    }
}

} // namespace
