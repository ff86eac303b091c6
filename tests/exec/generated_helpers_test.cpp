// The inline helpers of the generated-routine contract: partial loads and
// stores by the R3000A's little-endian rules, the register masks of the
// cycle step, the Cause write of MTC0, entry and exit of a routine, and a
// run's steps made at once against the same steps one by one.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "core/guest_cycle_scale.h"
#include "mini_image.h"

namespace {

using qvtest::MiniImageTest;

class GeneratedHelpers : public MiniImageTest {};

constexpr uint32_t kA = 0x80040000u;
constexpr uint32_t kMem = 0x44332211u;
constexpr uint32_t kReg = 0xAABBCCDDu;

uint32_t s_handler_calls, s_handler_epc, s_handler_cause;

// A kernel handler that only returns: RFE pops the mode stack, then jumps
// to EPC.
void rfe_to_epc(CPUState *c, uint32_t) {
    s_handler_calls++;
    s_handler_epc = c->cop0[PSX_COP0_EPC];
    s_handler_cause = c->cop0[PSX_COP0_CAUSE];
    uint32_t &sr = c->cop0[PSX_COP0_STATUS];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    c->pc = c->cop0[PSX_COP0_EPC];
}

TEST_F(GeneratedHelpers, PartialLoadsMergeIntoTheRegister) {
    psx_write_word(kA, kMem);
    const uint32_t lwl[4] = {0x11BBCCDDu, 0x2211CCDDu, 0x332211DDu, 0x44332211u};
    const uint32_t lwr[4] = {0x44332211u, 0xAA443322u, 0xAABB4433u, 0xAABBCC44u};
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(psx_gen_lwl(&cpu, kA + k, 8, 0, kReg), lwl[k]);
        EXPECT_EQ(psx_gen_lwr(&cpu, kA + k, 8, 0, kReg), lwr[k]);
    }
}

TEST_F(GeneratedHelpers, PartialStoresMergeIntoMemory) {
    const uint32_t swl[4] = {0x443322AAu, 0x4433AABBu, 0x44AABBCCu, 0xAABBCCDDu};
    const uint32_t swr[4] = {0xAABBCCDDu, 0xBBCCDD11u, 0xCCDD2211u, 0xDD332211u};
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        psx_write_word(kA, kMem);
        psx_gen_swl(&cpu, 0x80010000u, kA + k, kReg);
        EXPECT_EQ(psx_read_word(kA), swl[k]);
        psx_write_word(kA, kMem);
        psx_gen_swr(&cpu, 0x80010004u, kA + k, kReg);
        EXPECT_EQ(psx_read_word(kA), swr[k]);
        EXPECT_EQ(g_debug_last_store_pc, 0x80010004u);
    }
}

// The write functions a store reached, with the address it gave.
uint32_t s_slow_stores, s_slow_address;
void record_word(uint32_t a, uint32_t) { s_slow_stores++, s_slow_address = a; }
void record_half(uint32_t a, uint32_t) { s_slow_stores++, s_slow_address = a; }
void record_byte(uint32_t a, uint32_t) { s_slow_stores++, s_slow_address = a; }

TEST_F(GeneratedHelpers, StoresLandInPlaceOnlyOnRamPagesNobodyWatches) {
    cpu.write_word = record_word;
    cpu.write_half = record_half;
    cpu.write_byte = record_byte;
    constexpr uint32_t kWatched = 0x80050000u;
    psx_ram_page_watch_range(kWatched & 0x1FFFFFFFu, 4, PSX_RAM_PAGE_WATCH_OVERLAY, 1);
    struct Case {
        const char *what;
        uint32_t address;
        bool in_place;
    };
    const Case cases[] = {
        {"unwatched KSEG0", kA, true},
        {"unwatched KUSEG mirror", (kA & 0x1FFFFFFFu) + 0x200000u, true},
        {"unwatched KSEG1", (kA & 0x1FFFFFFFu) | 0xA0000000u, true},
        {"watched page", kWatched + 0x10u, false},
        {"device register", 0x1F801070u, false},
        {"scratchpad", 0x1F800010u, false},
        {"KSEG2 (no RAM there)", (kA & 0x1FFFFFFFu) | 0xC0000000u, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        for (uint32_t width : {4u, 2u, 1u}) {
            SCOPED_TRACE(width);
            const uint32_t ram = k.address & g_psx_ram_mask & 0x1FFFFFFFu;
            std::memset(memory_get_ram_ptr() + ram, 0, 4);
            s_slow_stores = 0;
            const uint64_t counted = g_guest_store_count;
            int fault = 0;
            if (width == 4) fault = psx_gen_sw(&cpu, 0x80010010u, k.address, kReg);
            if (width == 2) fault = psx_gen_sh(&cpu, 0x80010010u, k.address, kReg);
            if (width == 1) psx_gen_sb(&cpu, 0x80010010u, k.address, kReg);
            EXPECT_EQ(fault, 0);
            EXPECT_EQ(g_debug_last_store_pc, 0x80010010u);
            if (k.in_place) {
                uint32_t got = 0;
                std::memcpy(&got, memory_get_ram_ptr() + ram, 4);
                EXPECT_EQ(got, width == 4 ? kReg : kReg & ((1u << (8u * width)) - 1u));
                EXPECT_EQ(s_slow_stores, 0u);
                EXPECT_EQ(g_guest_store_count, counted + 1u);
            } else {
                EXPECT_EQ(s_slow_stores, 1u);
                EXPECT_EQ(s_slow_address, k.address);
            }
            // The same store with the routine's quiet state: only the
            // store made in place keeps it.
            uint32_t quiet = 5;
            s_slow_stores = 0;
            EXPECT_EQ(psx_gen_store_at(&cpu, 0x80010014u, k.address, kReg, width, &quiet), 0);
            EXPECT_EQ(g_debug_last_store_pc, 0x80010014u);
            EXPECT_EQ(s_slow_stores, k.in_place ? 0u : 1u);
            EXPECT_EQ(quiet, k.in_place ? 5u : 0u);
        }
    }
    // With the cache isolated a store reaches the write function, and ends
    // the quiet state (the I-cache it writes is part of what that state
    // stands for).
    cpu.cop0[PSX_COP0_STATUS] |= 0x10000u;
    uint32_t quiet = 5;
    s_slow_stores = 0;
    EXPECT_EQ(psx_gen_store_at(&cpu, 0x80010018u, kA, kReg, 4u, &quiet), 0);
    EXPECT_EQ(s_slow_stores, 1u);
    EXPECT_EQ(quiet, 0u);
    cpu.cop0[PSX_COP0_STATUS] &= ~0x10000u;
    psx_ram_page_watch_range(kWatched & 0x1FFFFFFFu, 4, PSX_RAM_PAGE_WATCH_OVERLAY, 0);
}

// A misaligned LW, LHU, SW or SH raises the address error wherever it
// points (RAM, the scratchpad, a device register, ROM), before it reads or
// writes anything, even on roads that take RAM or the bus at once.
TEST_F(GeneratedHelpers, MisalignedAccessesRaiseTheAddressErrorWhereverTheyPoint) {
    cpu.write_word = record_word;
    cpu.write_half = record_half;
    cpu.write_byte = record_byte;
    constexpr uint32_t kPc = 0x80010020u;
    const uint32_t addrs[] = {kA + 1u, kA + 2u, kA + 3u, 0xA0040001u, 0x1F800011u, 0x1F801072u, 0xBFC00101u};
    enum Access { kLoadWord, kLoadHalf, kStoreWord, kStoreHalf };
    for (const uint32_t addr : addrs) {
        for (const Access access : {kLoadWord, kLoadHalf, kStoreWord, kStoreHalf}) {
            const uint32_t width = access == kLoadWord || access == kStoreWord ? 4u : 2u;
            if (!(addr & (width - 1u))) continue;
            SCOPED_TRACE(testing::Message() << std::hex << addr << " access " << access);
            const bool store = access >= kStoreWord;
            std::memset(memory_get_ram_ptr() + (kA & 0x1FFFFFFFu), 0, 8);
            std::memset(memory_get_scratchpad_ptr(), 0, 0x20);
            s_slow_stores = 0;
            g_debug_last_store_pc = 0;
            cpu.cop0[8] = 0;
            const uint64_t counted = g_guest_store_count;
            uint32_t out = 0x5A5A5A5Au, timed = 7, quiet = 5;
            int raised = 0;
            if (store)
                raised = psx_gen_store_at(&cpu, kPc, addr, kReg, width, &quiet);
            else if (width == 4)
                raised = psx_gen_lw_at(&cpu, kPc, addr, 9, 0, &out, &timed, 0);
            else
                raised = psx_gen_lhu_at(&cpu, kPc, addr, 9, 0, &out, &timed, 0);
            EXPECT_EQ(raised, 1);
            EXPECT_EQ(cpu.cop0[8], addr) << "BadVaddr";
            EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, store ? PSX_EXC_ADES : PSX_EXC_ADEL);
            EXPECT_EQ(s_slow_stores, 0u);
            EXPECT_EQ(g_guest_store_count, counted);
            EXPECT_EQ(g_debug_last_store_pc, 0u);
            const uint8_t *ram = memory_get_ram_ptr() + (kA & 0x1FFFFFFFu), *pad = memory_get_scratchpad_ptr();
            EXPECT_TRUE(std::all_of(ram, ram + 8, [](uint8_t b) { return b == 0; }));
            EXPECT_TRUE(std::all_of(pad, pad + 0x20, [](uint8_t b) { return b == 0; }));
            if (!store) {
                EXPECT_EQ(out, 0x5A5A5A5Au) << "the register keeps its value";
            }
        }
    }
}

TEST_F(GeneratedHelpers, LoadsSignAndZeroExtend) {
    psx_write_word(kA, 0x80FF7F81u);
    uint32_t v = 0;
    EXPECT_EQ(psx_gen_lh(&cpu, 0, kA, 8, 0, &v), 0);
    EXPECT_EQ(v, 0x00007F81u);
    EXPECT_EQ(psx_gen_lh(&cpu, 0, kA + 2, 8, 0, &v), 0);
    EXPECT_EQ(v, 0xFFFF80FFu);
    EXPECT_EQ(psx_gen_lhu(&cpu, 0, kA + 2, 8, 0, &v), 0);
    EXPECT_EQ(v, 0x000080FFu);
    EXPECT_EQ(psx_gen_lb(&cpu, kA, 8, 0), 0xFFFFFF81u);
    EXPECT_EQ(psx_gen_lbu(&cpu, kA + 1, 8, 0), 0x7Fu);
}

TEST_F(GeneratedHelpers, RegisterMasksFollowTheInstructionRoles) {
    struct Case {
        uint32_t word;
        uint32_t mask;
    };
    const Case cases[] = {
        {0x3C088000u, 1u << 8},                       // lui t0: rt
        {0x250805C4u, 1u << 8},                       // addiu t0,t0: rs, rt
        {0x01000008u, (1u << 8) | 1u},                // jr t0: rs, rd (r0)
        {0x00000000u, 1u},                            // nop: sll r0,r0
        {0x8C880004u, 1u << 4},                       // lw t0,4(a0): rs
        {0xAC880004u, (1u << 4) | (1u << 8)},         // sw t0,4(a0): rs, rt
        {0x0C000010u, 1u << 31},                      // jal: r31
        {0x04910002u, (1u << 4) | (1u << 31)},        // bgezal a0: rs, r31
        {0x00851021u, (1u << 4) | (1u << 5) | (1u << 2)}, // addu v0,a0,a1
        {0x00001010u, 1u << 2},                       // mfhi v0: rd
        {0x00800011u, 1u << 4},                       // mthi a0: rs
        {0x00850018u, (1u << 4) | (1u << 5)},         // mult a0,a1
        {0x4C000000u, 0},                             // no such instruction
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(psx_insn_uses_mask(c.word), c.mask);
    }
}

TEST_F(GeneratedHelpers, Mtc0ToCauseChangesOnlyTheSoftwareBits) {
    cpu.cop0[PSX_COP0_CAUSE] = 0x80000424u;
    EXPECT_EQ(psx_gen_mtc0(&cpu, PSX_COP0_CAUSE, 0xFFFFFFFFu, 0x80010004u), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x80000724u);
    EXPECT_EQ(psx_gen_mtc0(&cpu, PSX_COP0_STATUS, 0x401u, 0x80010008u), 0) << "no software interrupt enabled";
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x401u);
    // The pending software interrupt is taken at once; the handler returns
    // to the instruction after the MTC0, so the routine carries on.
    s_handler_calls = 0;
    psx_exception_set_dispatch(rfe_to_epc);
    const int left = psx_gen_mtc0(&cpu, PSX_COP0_STATUS, 0x701u, 0x8001000Cu);
    psx_exception_set_dispatch(nullptr);
    EXPECT_EQ(left, 0) << "control came back to the next instruction";
    EXPECT_EQ(s_handler_calls, 1u);
    EXPECT_EQ(s_handler_epc, 0x8001000Cu);
    EXPECT_EQ((s_handler_cause >> 2) & 31u, 0u) << "an interrupt, not another exception";
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x701u) << "the handler's RFE popped what delivery pushed";
    psx_gen_rfe(&cpu);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x700u);
}

TEST_F(GeneratedHelpers, EntryTakesTheResumePointAndExitClosesTheBatch) {
    cpu.pc = 0xBFC00110u;
    g_psx_clock.bb_defer = 0;
    EXPECT_EQ(psx_gen_enter(&cpu, 0x1FC00100u), 0xBFC00110u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00100u);
    EXPECT_EQ(g_psx_clock.bb_defer, 1);
    psx_gen_insn(&cpu, 0xBFC00110u, 0);
    psx_gen_leave();
    EXPECT_EQ(g_psx_clock.bb_defer, 0);
    EXPECT_EQ(g_psx_clock.batch, 0u) << "flushed at the outermost exit";
}

// What a run's fetches and steps leave behind.
struct RunMarks {
    uint64_t cycles;
    uint8_t credit[33];
    uint8_t index, prev, pending;
    uint32_t tags[8];

    bool operator==(const RunMarks &o) const {
        return cycles == o.cycles && std::memcmp(credit, o.credit, sizeof credit) == 0 && index == o.index &&
               prev == o.prev && pending == o.pending && std::memcmp(tags, o.tags, sizeof tags) == 0;
    }
};

// Credits running, about to start, ended or stale.
void random_credits(std::mt19937 &rng, CPUState &c) {
    for (uint8_t &v : c.ld_credit) v = rng() % 3 ? 0 : static_cast<uint8_t>(rng() % 7);
    c.ld_credit_index = static_cast<uint8_t>(rng() % 2 ? rng() % 32 : 0);
    c.ld_pending_target = static_cast<uint8_t>(rng() % 2 ? PSX_LD_NONE : rng() % 32);
    c.ld_pending_credit = static_cast<int32_t>(rng() % 6);
}

// The masks of a run of n right after a load of rt, some steps reading
// rt: each step's, their union and that of all but the first. Returns the
// first step after the first that reads rt (0: none does).
uint32_t random_run_after(std::mt19937 &rng, uint32_t rt, uint32_t n, uint32_t *uses, uint32_t &all, uint32_t &rest) {
    uint32_t first = 0;
    for (uint32_t k = 0; k < n; k++) {
        uses[k] = (1u << (rng() % 32)) | (rng() % 3 ? 0u : 1u << rt);
        all |= uses[k];
        if (k) rest |= uses[k];
        if (k && !first && (uses[k] & (1u << rt))) first = k;
    }
    return first;
}

// Fresh guest time and I-cache with the words from pc cached (but the
// one at miss), and one cycle in a batch deferred for the routine or not.
void begin_runs(uint32_t pc, uint32_t words, uint32_t miss, bool deferred) {
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    for (uint32_t k = 0; k < words; k++)
        g_psx_icache_tv[((pc >> 2) + k) & (PSX_ICACHE_WORDS - 1u)] = k == miss ? 0u : pc + 4u * k;
    psx_icache_tags_changed();
    g_psx_clock.bb_defer = deferred ? 1 : 0;
    psx_cyc_charge(1);
}

RunMarks end_runs(const CPUState &cpu, uint32_t pc) {
    g_psx_clock.bb_defer = 0;
    RunMarks m{};
    m.cycles = psx_get_cycle_count();
    std::memcpy(m.credit, cpu.ld_credit, sizeof m.credit);
    m.index = cpu.ld_credit_index;
    m.prev = cpu.ld_prev_target;
    m.pending = cpu.ld_pending_target;
    for (uint32_t k = 0; k < 8; k++) m.tags[k] = g_psx_icache_tv[((pc >> 2) + k) & (PSX_ICACHE_WORDS - 1u)];
    psx_cyc_batch_flush();
    return m;
}

TEST_F(GeneratedHelpers, ARunGivesTheFetchesAndStepsOfItsInstructionsOneByOne) {
    constexpr uint32_t kPc = 0x80012340u;
    std::mt19937 rng(41);
    uint32_t shortcuts = 0, shortcuts_after_load = 0;
    for (int round = 0; round < 4000; round++) {
        SCOPED_TRACE(round);
        // Random credits; fetches that all hit or miss once; a batch
        // deferred for the routine or not.
        CPUState start = cpu;
        random_credits(rng, start);
        const uint32_t n = 1 + rng() % 8;
        uint32_t uses[8] = {}, all = 0, rest = 0;
        for (uint32_t k = 0; k < n; k++) {
            uses[k] = (1u << (rng() % 32)) | (rng() % 2 ? 1u << (rng() % 32) : 0u);
            all |= uses[k];
            if (k) rest |= uses[k];
        }
        const uint32_t miss = rng() % 4 == 0 ? rng() % n : n;
        const bool deferred = rng() % 8 != 0;
        // Half the rounds as a run right after a load: mostly the load's
        // register about to start with no credit running, as it is there,
        // sometimes not (the run must then notice).
        uint32_t loaded = PSX_LD_NONE, first = 0;
        uint64_t seen = 0;
        if (rng() % 2) {
            loaded = rng() % 32;
            if (rng() % 4) {
                start.ld_pending_target = static_cast<uint8_t>(loaded);
                start.ld_credit_index = 0;
            }
            for (uint32_t k = 1; k < n && !first; k++)
                if (uses[k] & (1u << loaded) & ~1u) first = k;
            shortcuts_after_load += deferred && miss == n && start.ld_pending_target == loaded &&
                                    start.ld_credit_index == 0;
        }
        auto marks = [&](bool as_run) {
            cpu = start;
            begin_runs(kPc, n, miss, deferred);
            if (as_run && loaded != PSX_LD_NONE)
                psx_gen_run_load_at(&cpu, kPc, n, all, rest, uses, &seen, loaded, first, 0u);
            else if (as_run)
                psx_gen_run(&cpu, kPc, n, all, rest, uses);
            else
                for (uint32_t k = 0; k < n; k++) psx_gen_insn(&cpu, kPc + 4u * k, uses[k]);
            return end_runs(cpu, kPc);
        };
        const RunMarks one_by_one = marks(false);
        EXPECT_TRUE(marks(true) == one_by_one);
        shortcuts += deferred && miss == n;
    }
    EXPECT_GT(shortcuts, 2000u) << "most rounds take a shortcut";
    EXPECT_GT(shortcuts_after_load, 500u) << "many take the one after a load";
}

// A load that tells the run after it its road (RAM or not, timed or not),
// from any credits and under a quiet state where they allow one: the
// value, the fetches and the steps are those of the load and the
// instructions one by one.
TEST_F(GeneratedHelpers, ARunAfterALoadThatToldItsRoadGivesTheStepsOneByOne) {
    constexpr uint32_t kPc = 0x80012340u;
    std::mt19937 rng(47);
    uint32_t told = 0, quiets = 0;
    const int32_t model = g_psx_clock.load_delay;
    for (int round = 0; round < 2000; round++) {
        SCOPED_TRACE(round);
        CPUState start = cpu;
        random_credits(rng, start);
        if (rng() % 3 == 0) { // the credits as a run leaves them
            start.ld_pending_target = PSX_LD_NONE;
            start.ld_credit[start.ld_credit_index] = 0;
            start.ld_prev_target = PSX_LD_NONE;
            start.ld_credit[PSX_LD_NONE] = static_cast<uint8_t>(start.ld_pending_credit);
        }
        const uint32_t rt = 1 + rng() % 31, lu = 1u << (rng() % 32), n = 1 + rng() % 7;
        const uint32_t op = rng() % 3; // LW, LHU, LH
        // Mostly RAM, sometimes the scratchpad (the slow road); the
        // load-delay model mostly on.
        const uint32_t addr = rng() % 4 ? kA + 4u * (rng() % 4) : 0x1F800010u;
        const int32_t on = rng() % 5 ? 1 : 0;
        uint32_t uses[8] = {}, all = 0, rest = 0;
        const uint32_t first = random_run_after(rng, rt, n, uses, all, rest);
        const uint32_t word = static_cast<uint32_t>(rng());
        const uint32_t miss = rng() % 4 ? n + 1 : 0; // sometimes the load's own fetch misses
        uint32_t value[2] = {};
        auto marks = [&](bool as_run) {
            cpu = start;
            g_psx_clock.load_delay = on;
            psx_write_word(addr, word);
            begin_runs(kPc - 4u, n + 1, miss, true);
            uint32_t v = 0, timed = 0;
            uint64_t seen = 0;
            if (as_run) {
                // Under a quiet state when the credits allow one (no load
                // pending, none running), as a run leaves them.
                const uint32_t quiet = cpu.ld_pending_target == PSX_LD_NONE && !cpu.ld_credit[cpu.ld_credit_index] &&
                                       cpu.ld_prev_target == PSX_LD_NONE &&
                                       cpu.ld_credit[PSX_LD_NONE] == static_cast<uint8_t>(cpu.ld_pending_credit);
                const uint32_t lq = psx_gen_insn_load_at(&cpu, kPc - 4u, lu, quiet);
                quiets += lq;
                const int bad = op == 0   ? psx_gen_lw_at(&cpu, kPc - 4u, addr, rt, lu, &v, &timed, lq)
                                : op == 1 ? psx_gen_lhu_at(&cpu, kPc - 4u, addr, rt, lu, &v, &timed, lq)
                                          : psx_gen_lh_at(&cpu, kPc - 4u, addr, rt, lu, &v, &timed, lq);
                EXPECT_EQ(bad, 0);
                told += timed;
                psx_gen_run_load_at(&cpu, kPc, n, all, rest, uses, &seen, rt, first, timed);
            } else {
                psx_gen_insn_load(&cpu, kPc - 4u, lu);
                const int bad = op == 0   ? psx_gen_lw(&cpu, kPc - 4u, addr, rt, lu, &v)
                                : op == 1 ? psx_gen_lhu(&cpu, kPc - 4u, addr, rt, lu, &v)
                                          : psx_gen_lh(&cpu, kPc - 4u, addr, rt, lu, &v);
                EXPECT_EQ(bad, 0);
                for (uint32_t k = 0; k < n; k++) psx_gen_insn(&cpu, kPc + 4u * k, uses[k]);
            }
            value[as_run] = v;
            return end_runs(cpu, kPc - 4u);
        };
        const RunMarks one_by_one = marks(false);
        EXPECT_TRUE(marks(true) == one_by_one);
        EXPECT_EQ(value[1], value[0]);
    }
    g_psx_clock.load_delay = model;
    EXPECT_GT(told, 1000u) << "most loads are timed on the RAM road";
    EXPECT_GT(quiets, 300u) << "many are made under a quiet state";
}

// Two run sites of one routine met in any order, with single steps and
// flushes between some of them (each of which, as in a routine, ends the
// quiet state): the shortcuts of a site met again give what the steps one
// by one give.
TEST_F(GeneratedHelpers, RunSitesMetAgainGiveTheStepsOfTheirInstructionsOneByOne) {
    constexpr uint32_t kPc = 0x80012340u;
    std::mt19937 rng(43);
    uint32_t met_again = 0;
    for (int round = 0; round < 2000; round++) {
        SCOPED_TRACE(round);
        CPUState start = cpu;
        random_credits(rng, start);
        struct Site {
            uint32_t pc, n, all = 0, rest = 0, uses[4] = {};
            uint64_t seen = 0;
        } sites[2] = {{kPc, static_cast<uint32_t>(1 + rng() % 4)}, {kPc + 16u, static_cast<uint32_t>(1 + rng() % 4)}};
        for (Site &st : sites)
            for (uint32_t k = 0; k < st.n; k++) {
                st.uses[k] = (1u << (rng() % 32)) | (rng() % 2 ? 1u << (rng() % 32) : 0u);
                st.all |= st.uses[k];
                if (k) st.rest |= st.uses[k];
            }
        // Visits: the site, then what comes between it and the next one
        // (0 nothing, 1 a single step, 2 a flush).
        struct Visit {
            uint32_t site, between;
        } visits[8];
        for (Visit &v : visits) v = {static_cast<uint32_t>(rng() % 2), static_cast<uint32_t>(rng() % 3 ? 0 : 1 + rng() % 2)};
        const uint32_t miss = rng() % 4 == 0 ? rng() % 8 : 8;
        const uint32_t step_uses = 1u << (rng() % 32);
        auto marks = [&](bool as_runs) {
            cpu = start;
            for (Site &st : sites) st.seen = 0;
            begin_runs(kPc, 8, miss, true);
            uint32_t quiet = 0;
            for (const Visit &v : visits) {
                Site &st = sites[v.site];
                if (as_runs) {
                    met_again += quiet == v.site + 1u;
                    psx_gen_run_at(&cpu, st.pc, st.n, st.all, st.rest, st.uses, &st.seen, &quiet, v.site + 1u);
                } else {
                    for (uint32_t k = 0; k < st.n; k++) psx_gen_insn(&cpu, st.pc + 4u * k, st.uses[k]);
                }
                if (v.between == 1) psx_gen_insn(&cpu, kPc + 4u * miss, step_uses);
                if (v.between == 2) psx_cyc_batch_flush();
                if (v.between) quiet = 0;
            }
            return end_runs(cpu, kPc);
        };
        const RunMarks one_by_one = marks(false);
        EXPECT_TRUE(marks(true) == one_by_one);
    }
    EXPECT_GT(met_again, 1000u) << "many visits find their own site quiet";
}

// A transfer back to a run site: the one-test roads leave what the check
// and the site's run leave when made one after the other. psx_gen_loop_at
// is taken only when the quiet state names the site and nothing is due;
// psx_gen_loop_on also when it names another site, while the site's
// fetches hit (known, or found so in their tags), and then clears the
// credits the run reads as the run does.
TEST_F(GeneratedHelpers, ALoopBackToAQuietRunSiteGivesTheCheckAndTheRunApart) {
    constexpr uint32_t kPc = 0x80012340u, kN = 5, kSite = 3, kAll = 0x70u;
    static const uint32_t uses[kN] = {0x10u, 0x20u, 0x30u, 0x40u, 0x50u};
    struct Case {
        const char *what;
        uint32_t quiet;
        uint32_t attention;
        int32_t polls;    // the poll count before the check
        int32_t deadline; // the deadline against count plus batch plus the run
        bool closed;      // the batch was flushed just before
        bool stale;       // the site has not seen its fetches hit since the tags last moved
        uint32_t miss;    // the run's word whose fetch misses (kN: none)
        uint8_t credit;   // credit left on a register the run reads (r5), none running
        bool taken;       // psx_gen_loop_at
        bool taken_on;    // psx_gen_loop_on
    };
    constexpr int32_t kPoll = static_cast<int32_t>(PSX_IRQ_POLL_PERIOD_MASK);
    const Case cases[] = {
        {"nothing due", kSite, 0, 7, 1, false, false, kN, 0, true, true},
        {"the quiet state names another site", kSite + 1, 0, 7, 1, false, false, kN, 0, false, true},
        {"another site named, a credit left on a register the run reads", kSite + 1, 0, 7, 1, false, false, kN, 2,
         false, true},
        {"another site named, the site's hits not known but found in the tags", kSite + 1, 0, 7, 1, false, true, kN,
         2, false, true},
        {"another site named, a fetch of the run misses", kSite + 1, 0, 7, 1, false, true, 2, 0, false, false},
        {"another site named, the host poll falls due", kSite + 1, 0, kPoll, 1, false, false, kN, 2, false, false},
        {"another site named, the batch reaches the deadline", kSite + 1, 0, 7, -static_cast<int32_t>(kN), false,
         false, kN, 2, false, false},
        {"another site named, the batch is closed", kSite + 1, 0, 7, 1, true, false, kN, 2, false, false},
        {"a credit running on a register the run reads", PSX_GEN_CREDIT_ON(5, 2), 0, 7, 1, false, false, kN, 2, false,
         false},
        {"no quiet state", 0, 0, 7, 1, false, false, kN, 0, false, false},
        {"the attention word is up", kSite, 1, 7, 1, false, false, kN, 0, false, false},
        {"the host poll falls due", kSite, 0, kPoll, 1, false, false, kN, 0, false, false},
        {"the run's charge reaches the deadline (a deferred batch holds it)", kSite, 0, 7, 0, false, false, kN, 0,
         true, true},
        {"the batch reaches the deadline", kSite, 0, 7, -static_cast<int32_t>(kN), false, false, kN, 0, false,
         false},
        {"the batch is closed", kSite, 0, 7, 1, true, false, kN, 0, false, false},
    };
    struct Marks {
        uint64_t cycles;
        bool seen; // the site's hits known at the tags' generation
        uint32_t batch, quiet, pc;
        uint32_t polls;
        uint8_t credit[sizeof(CPUState::ld_credit)];
        bool operator==(const Marks &o) const {
            return cycles == o.cycles && seen == o.seen && batch == o.batch && quiet == o.quiet && pc == o.pc &&
                   polls == o.polls && std::memcmp(credit, o.credit, sizeof credit) == 0;
        }
    };
    enum class Road { Apart, At, On };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto road = [&](Road fused, int *taken) {
            begin_runs(kPc, kN, k.miss, true);
            psx_cyc_charge(9);
            if (k.closed) psx_cyc_batch_flush();
            g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + g_psx_clock.batch + kN + static_cast<int64_t>(k.deadline);
            for (uint8_t &v : cpu.ld_credit) v = 0;
            cpu.ld_credit[5] = k.credit;
            cpu.ld_credit_index = (k.quiet & PSX_GEN_CREDIT) ? 5u : 0u;
            cpu.ld_pending_target = PSX_LD_NONE;
            g_psx_exc.attention = k.attention;
            g_psx_exc.irq_quiet_checks = k.polls;
            cpu.pc = 0x1234u;
            uint64_t seen = k.stale ? 0u : g_psx_icache_gen + 1u;
            uint32_t quiet = k.quiet;
            *taken = fused == Road::At   ? psx_gen_loop_at(&cpu, kN, &quiet, kSite)
                     : fused == Road::On ? psx_gen_loop_on(&cpu, kPc, kN, kAll, &seen, &quiet, kSite)
                                         : 0;
            if (!*taken) {
                EXPECT_EQ(psx_gen_check_run(&cpu, kPc, &quiet), 0);
                psx_gen_run_at(&cpu, kPc, kN, kAll, kAll, uses, &seen, &quiet, kSite);
            }
            Marks m{psx_get_cycle_count(), seen == g_psx_icache_gen + 1u, g_psx_clock.batch, quiet, cpu.pc, g_psx_exc.irq_quiet_checks, {}};
            std::memcpy(m.credit, cpu.ld_credit, sizeof m.credit);
            g_psx_exc.attention = 0;
            g_psx_clock.bb_defer = 0;
            psx_cyc_batch_flush();
            return m;
        };
        int taken = 0, taken_on = 0, unused = 0;
        // The first full check reads the environment switches it keeps.
        (void)road(Road::Apart, &unused);
        const Marks apart = road(Road::Apart, &unused);
        EXPECT_TRUE(road(Road::At, &taken) == apart);
        EXPECT_TRUE(road(Road::On, &taken_on) == apart);
        EXPECT_EQ(taken != 0, k.taken);
        EXPECT_EQ(taken_on != 0, k.taken_on);
    }
}

// A loop that is one run goes round on host locals as many times in a row
// as the fused test at its back-edge would let it (psx_gen_loop_room) and
// books those passes as the test makes them (psx_gen_loop_passes).
TEST_F(GeneratedHelpers, ALoopThatIsOneRunMakesThePassesTheFusedTestWouldMake) {
    constexpr uint32_t kPc = 0x80012340u, kN = 7, kSite = 4;
    constexpr int32_t kPoll = static_cast<int32_t>(PSX_IRQ_POLL_PERIOD_MASK);
    struct Case {
        const char *what;
        uint32_t quiet, attention;
        int32_t polls;  // quiet checks so far
        uint64_t ahead; // the deadline's distance from count plus batch
        uint32_t batch; // the open batch (0: the one cycle begin_runs leaves)
        bool closed;    // the batch was flushed
        bool exact;     // the room is all the test allows (else at most that)
        bool some;      // the test allows more than one pass
    };
    const Case cases[] = {
        {"the deadline ends it", kSite, 0, 5, 30, 0, false, true, true},
        {"the deadline a whole number of passes away", kSite, 0, 5, 4 * kN, 0, false, true, true},
        {"the deadline one cycle away", kSite, 0, 5, 1, 0, false, true, false},
        {"the deadline far away, the host poll ends it", kSite, 0, kPoll - 40, 0x4000, 0, false, true, true},
        {"the host poll due at the first pass", kSite, 0, kPoll, 0x4000, 0, false, true, false},
        {"the poll count about to wrap", kSite, 0, -2, 0x4000, 0, false, true, false},
        {"the poll count just wrapped", kSite, 0, INT32_MIN + 3, 0x4000, 0, false, true, true},
        {"the deadline beyond 32 bits of cycles", kSite, 0, 9, 0x1'0000'0000ull, 0, false, true, true},
        {"the attention word is up", kSite, 1, 5, 0x4000, 0, false, true, false},
        {"the quiet state names another site", kSite + 1, 0, 5, 0x4000, 0, false, true, false},
        {"no quiet state", 0, 0, 5, 0x4000, 0, false, true, false},
        {"the batch closed", kSite, 0, 5, 0x4000, 0, true, true, false},
        {"the open batch near its limit", kSite, 0, 5, 0x4000, 0xFFFFFFFFu - 3 * kN, false, false, true},
    };
    struct Marks {
        uint64_t cycles;
        uint32_t batch, pc;
        uint32_t polls;
        bool operator==(const Marks &o) const {
            return cycles == o.cycles && batch == o.batch && pc == o.pc && polls == o.polls;
        }
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto begin = [&] {
            begin_runs(kPc, kN, kN, true);
            if (k.closed) psx_cyc_batch_flush();
            if (k.batch) g_psx_clock.batch = k.batch;
            g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + g_psx_clock.batch + k.ahead;
            g_psx_exc.attention = k.attention;
            g_psx_exc.irq_quiet_checks = k.polls;
            cpu.pc = 0x1234u;
        };
        auto marks = [&] {
            const Marks m{g_psx_clock.cycle_count, g_psx_clock.batch, cpu.pc, g_psx_exc.irq_quiet_checks};
            g_psx_exc.attention = 0;
            g_psx_clock.bb_defer = 0;
            g_psx_clock.batch = 0;
            g_psx_clock.batch_limit = 0;
            return m;
        };
        const uint32_t quiet = k.quiet;
        begin();
        const uint32_t room = psx_gen_loop_room(&quiet, kSite, kN);
        (void)marks();
        // The fused test itself, pass after pass.
        begin();
        uint32_t allowed = 0;
        while (allowed < 2u * (PSX_IRQ_POLL_PERIOD_MASK + 1u) && psx_gen_loop_at(&cpu, kN, &quiet, kSite)) allowed++;
        (void)marks();
        if (k.exact)
            EXPECT_EQ(room, allowed);
        else
            EXPECT_LE(room, allowed);
        EXPECT_EQ(allowed > 1u, k.some) << allowed;
        begin();
        for (uint32_t j = 0; j < room; j++) ASSERT_TRUE(psx_gen_loop_at(&cpu, kN, &quiet, kSite));
        const Marks one_by_one = marks();
        begin();
        psx_gen_loop_passes(&cpu, kN, room);
        EXPECT_TRUE(marks() == one_by_one);
    }
}

// A loop on host locals keeps the batch and the quiet-check count in one
// local: each of its checks finds what the inline check finds with the
// batch and the count in their globals (quiet or not, and counted the
// same), and booked back at any check the two are what that check left.
// Cases near each limit: the deadline and the host poll, the count about
// to wrap, charges of none to many cycles between two checks.
TEST_F(GeneratedHelpers, ALoopOnHostLocalsChecksAsTheInlineCheckDoes) {
    constexpr uint32_t kPc = 0x80012340u;
    constexpr int32_t kPoll = static_cast<int32_t>(PSX_IRQ_POLL_PERIOD_MASK);
    struct Case {
        const char *what;
        int32_t polls;          // quiet checks so far
        uint64_t ahead;         // the deadline's distance from the count
        uint32_t batch;         // the open batch at entry
        uint32_t attention;
        std::vector<uint32_t> charges; // cycles before each check, repeated
        bool enters;
    };
    const Case cases[] = {
        {"the deadline ends it", 5, 100, 0, 0, {7}, true},
        {"a check lands on the deadline", 5, 70, 0, 0, {7}, true},
        {"the batch one short of the deadline", 5, 1000, 999, 0, {0, 0, 1}, true},
        {"the deadline one cycle away", 5, 1, 0, 0, {0, 1}, true},
        {"uneven charges to the deadline", 40, 5000, 17, 0, {3, 0, 12, 1, 250, 7}, true},
        {"the host poll ends it", kPoll - 40, 0x3000000, 0, 0, {7}, true},
        {"the host poll due at the first check", kPoll, 0x3000000, 0, 0, {7}, true},
        {"a whole poll period to go", kPoll + 1, 0x3000000, 0, 0, {2, 0}, true},
        {"the poll count about to wrap", -3, 0x3000000, 0, 0, {7}, true},
        {"the poll count just wrapped", INT32_MIN + 3, 0x3000000, 0, 0, {7}, true},
        {"the deadline as far as it may be", 9, 0x3FFFFFFFu, 0, 0, {0x10000}, true},
        {"the deadline just too far", 9, 0x40000000u, 0, 0, {7}, false},
        {"the batch at the deadline", 9, 500, 500, 0, {7}, false},
        {"the batch past the deadline", 9, 500, 0x7FFFFFF0u, 0, {7}, false},
        {"the attention word is up", 9, 500, 0, 1, {7}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        begin_runs(kPc, 1, 1, true);
        g_psx_clock.batch = k.batch;
        g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + k.ahead;
        g_psx_exc.attention = k.attention;
        g_psx_exc.irq_quiet_checks = k.polls;
        uint64_t batch = 0, base = 0;
        const int entered = psx_gen_loop_enter(&cpu, &batch, &base, PSX_GEN_LOOP_STORES);
        EXPECT_EQ(entered != 0, k.enters);
        if (entered) {
            uint32_t checks = 0;
            for (bool quiet = true; quiet; checks++) {
                ASSERT_LT(checks, 3u * (PSX_IRQ_POLL_PERIOD_MASK + 1u)) << "no check ever due";
                const uint32_t charge = k.charges[checks % k.charges.size()];
                g_psx_clock.batch += charge;
                quiet = psx_gen_check_quiet(&cpu) != 0;
                const uint32_t want_batch = g_psx_clock.batch;
                const int32_t want_polls = g_psx_exc.irq_quiet_checks;
                batch += charge;
                ASSERT_EQ(psx_gen_loop_check(&batch) != 0, quiet) << "check " << checks;
                psx_gen_loop_book(batch, base);
                ASSERT_EQ(g_psx_clock.batch, want_batch) << "check " << checks;
                ASSERT_EQ(g_psx_exc.irq_quiet_checks, want_polls) << "check " << checks;
            }
        }
        g_psx_exc.attention = 0;
        g_psx_clock.bb_defer = 0;
        g_psx_clock.batch = 0;
        g_psx_clock.batch_limit = 0;
    }
    // A loop with stores is not entered while Status isolates the cache
    // (its stores look no more); one without is.
    {
        begin_runs(kPc, 1, 1, true);
        g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + 500u;
        const uint32_t sr = cpu.cop0[PSX_COP0_STATUS];
        cpu.cop0[PSX_COP0_STATUS] = sr | 0x10000u;
        uint64_t batch = 0, base = 0;
        EXPECT_EQ(psx_gen_loop_enter(&cpu, &batch, &base, PSX_GEN_LOOP_STORES), 0);
        EXPECT_NE(psx_gen_loop_enter(&cpu, &batch, &base, 0u), 0);
        cpu.cop0[PSX_COP0_STATUS] = sr;
        EXPECT_NE(psx_gen_loop_enter(&cpu, &batch, &base, PSX_GEN_LOOP_STORES), 0);
        g_psx_clock.bb_defer = 0;
        g_psx_clock.batch = 0;
        g_psx_clock.batch_limit = 0;
    }
    // The constants the checks read from memory are the contract's.
    EXPECT_EQ(g_psx_gen_loop_bits[0], PSX_GEN_LOOP_CHECK);
    EXPECT_EQ(g_psx_gen_loop_bits[1], PSX_GEN_LOOP_DUE);
}

// A loop inside a copy on host locals that goes round a fixed number of
// times books its passes at once only when each of their checks, made one
// by one, finds nothing due, and then leaves the local as they leave it;
// swept across the deadline and the host poll, so the last check lands on
// either side of each.
TEST_F(GeneratedHelpers, AFixedCountLoopInsideBooksItsPassesAsTheChecksOneByOne) {
    constexpr uint32_t kPc = 0x80012340u;
    constexpr int32_t kPoll = static_cast<int32_t>(PSX_IRQ_POLL_PERIOD_MASK);
    struct Shape {
        uint32_t checks, n; // checks: one after every pass but the last
    };
    const Shape shapes[] = {{1, 1}, {1, 7}, {7, 7}, {15, 3}};
    const int32_t polls[] = {5, kPoll - 16, kPoll - 7, kPoll - 1, kPoll};
    uint32_t booked = 0, refused = 0;
    for (const Shape &s : shapes) {
        for (const int32_t p : polls) {
            for (uint64_t ahead = 1; ahead <= 70; ahead++) {
                SCOPED_TRACE(testing::Message() << s.checks << " checks of " << s.n << ", polls " << p << ", ahead " << ahead);
                begin_runs(kPc, 1, 1, true);
                g_psx_clock.batch = 0;
                g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + ahead;
                g_psx_exc.attention = 0;
                g_psx_exc.irq_quiet_checks = p;
                uint64_t batch = 0, base = 0;
                ASSERT_NE(psx_gen_loop_enter(&cpu, &batch, &base, 0u), 0);
                batch += s.n; // the first pass, charged before the loop
                uint64_t one = batch;
                bool quiet = true;
                for (uint32_t j = 0; quiet && j < s.checks; j++) {
                    quiet = psx_gen_loop_check(&one) != 0;
                    if (quiet) one += s.n;
                }
                uint64_t at = batch;
                const bool ahead_ok = psx_gen_loop_ahead(&at, s.checks, s.n) != 0;
                ASSERT_EQ(ahead_ok, quiet);
                EXPECT_EQ(at, quiet ? one : batch);
                (quiet ? booked : refused)++;
                g_psx_clock.bb_defer = 0;
                g_psx_clock.batch = 0;
                g_psx_clock.batch_limit = 0;
            }
        }
    }
    // The sweep reaches both sides.
    EXPECT_GT(booked, 0u);
    EXPECT_GT(refused, 0u);
}

// A RAM wait loop's copy on host locals as its code goes round: the
// counter's test at the top (taken: out), a check, the load's cycles and
// the counter's step, a check at the branch back and the top's charge;
// with at_once, the rounds booked at once at every branch back. Ends at
// the first test that leaves, with the local, the counter and which test
// it was (0: the counter's, 1 and 2: the checks).
struct WaitEnd {
    uint64_t batch;
    uint32_t v;
    int left_at;
    bool operator==(const WaitEnd &o) const { return batch == o.batch && v == o.v && left_at == o.left_at; }
};
bool counter_leaves(uint32_t exit, uint32_t v) {
    const int32_t x = static_cast<int32_t>(v);
    switch (exit) {
    case PSX_GEN_EXIT_EQZ: return x == 0;
    case PSX_GEN_EXIT_NEZ: return x != 0;
    case PSX_GEN_EXIT_LEZ: return x <= 0;
    case PSX_GEN_EXIT_GTZ: return x > 0;
    case PSX_GEN_EXIT_LTZ: return x < 0;
    default: return x >= 0;
    }
}
WaitEnd wait_copy(uint64_t batch, uint32_t v, uint32_t step, uint32_t exit, uint32_t load, uint32_t top,
                  bool at_once) {
    for (;;) {
        const uint64_t mark = batch;
        if (counter_leaves(exit, v)) return {batch, v, 0};
        if (!psx_gen_loop_check(&batch)) return {batch, v, 1};
        batch += load;
        v += step;
        if (!psx_gen_loop_check(&batch)) return {batch, v, 2};
        batch += top;
        if (at_once) v = psx_gen_loop_rounds(&batch, mark, v, step, exit);
    }
}

// The rounds a wait loop's copy books at once stop short of the first
// round that would leave it (the counter's test, the device deadline or
// the host poll, whichever comes first), so the copy leaves exactly where
// and as going round one by one leaves it, for every test of the counter
// and counters that wrap.
TEST_F(GeneratedHelpers, AWaitLoopsRoundsBookedAtOnceLeaveWhereTheRoundsOneByOneLeave) {
    constexpr uint32_t kFar = 1u << 29;
    struct Case {
        const char *what;
        uint32_t ahead, polls; // cycles to the deadline, checks to the host poll
        uint32_t v, step, exit;
        uint32_t load, top;
        int left_at;
    };
    const Case cases[] = {
        {"the deadline ends it", 5000, kFar, 100000000u, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 1},
        {"the deadline at the branch back", 5003, kFar, 100000000u, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 2},
        {"the host poll ends it", kFar, 301, 100000000u, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 1},
        {"the host poll at the branch back", kFar, 300, 100000000u, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 2},
        {"counted down to zero", kFar, kFar, 1000, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 0},
        {"counted up to zero", kFar, kFar, 0u - 1000u, 1, PSX_GEN_EXIT_EQZ, 8, 2, 0},
        {"counted down by two to zero", kFar, kFar, 1000, 0xFFFFFFFEu, PSX_GEN_EXIT_EQZ, 9, 3, 0},
        {"counted by three past zero to the deadline", 70001, kFar, 1000, 3, PSX_GEN_EXIT_EQZ, 7, 1, 2},
        {"left once the counter moves off zero", kFar, kFar, 0, 1, PSX_GEN_EXIT_NEZ, 8, 2, 0},
        {"down by three to zero or below", kFar, kFar, 1000, 0xFFFFFFFDu, PSX_GEN_EXIT_LEZ, 8, 2, 0},
        {"down by three below zero", kFar, kFar, 999, 0xFFFFFFFDu, PSX_GEN_EXIT_LTZ, 8, 2, 0},
        {"up by two above zero", kFar, kFar, 0u - 1001u, 2, PSX_GEN_EXIT_GTZ, 8, 2, 0},
        {"up by one to zero", kFar, kFar, 0u - 1000u, 1, PSX_GEN_EXIT_GEZ, 8, 2, 0},
        {"up past the largest, wrapping below zero", kFar, kFar, 0x7FFF0000u, 5, PSX_GEN_EXIT_LEZ, 8, 2, 0},
        {"up past the largest, wrapping below zero", kFar, kFar, 0x7FFF0000u, 7, PSX_GEN_EXIT_LTZ, 8, 2, 0},
        {"down past the smallest, wrapping above zero", kFar, kFar, 0x80010000u, 0xFFFFFFF9u, PSX_GEN_EXIT_GTZ, 8, 2, 0},
        {"down past the smallest, wrapping above zero", kFar, kFar, 0x80010000u, 0xFFFFFFFBu, PSX_GEN_EXIT_GEZ, 8, 2, 0},
        {"the counter and the deadline together", 8001, kFar, 800, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 0},
        {"a counter that never leaves", 20000, kFar, 5, 0, PSX_GEN_EXIT_LEZ, 8, 2, 1},
        {"already out", kFar, kFar, 0, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, 0},
    };
    psx_gen_set_poll_skip(1);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The local as psx_gen_loop_enter makes it: each half's bit 31
        // comes up at its limit.
        const uint64_t batch = (uint64_t)(0x80000000u - k.polls) << 32 | (0x80000000u - k.ahead);
        const WaitEnd one = wait_copy(batch, k.v, k.step, k.exit, k.load, k.top, false);
        const uint64_t before = psx_gen_poll_rounds_skipped();
        const WaitEnd at_once = wait_copy(batch, k.v, k.step, k.exit, k.load, k.top, true);
        EXPECT_TRUE(at_once == one) << "left at " << at_once.left_at << " with " << at_once.v << ", one by one at "
                                    << one.left_at << " with " << one.v;
        EXPECT_EQ(one.left_at, k.left_at);
        if (k.v != 0 && k.exit != PSX_GEN_EXIT_NEZ) {
            EXPECT_GT(psx_gen_poll_rounds_skipped() - before, 100u) << "rounds booked at once";
        }
    }
    // Switched off, none are.
    psx_gen_set_poll_skip(0);
    const uint64_t before = psx_gen_poll_rounds_skipped();
    (void)wait_copy(0x7FFF000079000000ull, 100000u, 0xFFFFFFFFu, PSX_GEN_EXIT_EQZ, 8, 2, true);
    EXPECT_EQ(psx_gen_poll_rounds_skipped(), before);
    psx_gen_set_poll_skip(1);
}

// A copy on host locals is entered only when the credits it takes as
// clear are: each register's byte, index 0's included, answers for its
// own bit, and the sink past r31 for none.
TEST_F(GeneratedHelpers, ALoopOnHostLocalsFindsTheCreditsOfItsMaskClear) {
    struct Case {
        const char *what;
        uint32_t credited; // register (32: the sink) with a credit of 3, or none
        uint32_t mask;
        bool clear;
    };
    constexpr uint32_t kNone = 99;
    const Case cases[] = {
        {"no credit anywhere", kNone, 0xFFFFFFFFu, true},
        {"the credit of index 0", 0, 0x00000001u, false},
        {"index 0 outside the mask", 0, 0xFFFFFFFEu, true},
        {"a credit in the first half", 9, 0x00000200u, false},
        {"a credit in the second half", 16, 0x00010000u, false},
        {"r31's credit", 31, 0x80000000u, false},
        {"a credit outside the mask", 31, 0x7FFFFFFFu, true},
        {"the sink's credit", 32, 0xFFFFFFFFu, true},
        {"an empty mask", 5, 0u, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CPUState c{};
        if (k.credited != kNone) c.ld_credit[k.credited] = 3;
        EXPECT_EQ(psx_gen_loop_credits_clear(&c, k.mask) != 0, k.clear);
    }
}

// Inside a loop on host locals a load made with its run, and an in-place
// store, do what psx_gen_load_run_at and psx_gen_store_at do on their
// roads under a plain quiet state (with the batch in a local), or nothing
// when the address sends them another way.
TEST_F(GeneratedHelpers, ALoopOnHostLocalsLoadsAndStoresAsTheQuietRoads) {
    constexpr uint32_t kPc = 0x80012340u, kSite = 2;
    std::mt19937 rng(71);
    const int32_t model = g_psx_clock.load_delay;
    const uint32_t addrs[] = {kA, kA + 2u, kA + 1u, 0x1F800010u, 0xBF801070u};
    uint32_t made = 0;
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        CPUState start = cpu;
        // A plain quiet state: no load about to start, none running.
        random_credits(rng, start);
        start.ld_pending_target = PSX_LD_NONE;
        start.ld_prev_target = PSX_LD_NONE;
        start.ld_credit[PSX_LD_NONE] = static_cast<uint8_t>(start.ld_pending_credit);
        start.ld_credit[start.ld_credit_index] = 0;
        const uint32_t rt = 1 + rng() % 31, lu = 1u << (rng() % 32), width = rng() % 3 ? 4u : 2u;
        const uint32_t n = 2 + rng() % 6, addr = addrs[rng() % 5];
        uint32_t uses[8] = {}, all = 0, rest = 0;
        const uint32_t first = random_run_after(rng, rt, n, uses, all, rest);
        psx_write_word(kA, rng());
        psx_write_word(kA + 4u, rng());
        g_psx_clock.load_delay = 1;
        auto begin = [&] {
            cpu = start;
            begin_runs(kPc, n + 1, n + 1, true);
        };
        begin();
        uint64_t seen = g_psx_icache_gen + 1u;
        uint32_t quiet = kSite, v_usual = 0;
        // A misaligned load raises the address error there (non-zero).
        (void)psx_gen_load_run_at(&cpu, kPc, addr, rt, lu, &v_usual, width, kPc + 4u, n, all, rest, uses, &seen, first,
                                  &quiet, kSite + 1, 0);
        const uint32_t quiet_usual = quiet;
        const RunMarks usual = end_runs(cpu, kPc);
        begin();
        uint64_t batch = g_psx_clock.batch;
        uint32_t v = 0;
        const int took = psx_gen_loop_load(&cpu, addr, rt, lu, &v, width, n, rest, uses[0], first, &batch, 0u);
        g_psx_clock.batch = static_cast<uint32_t>(batch);
        const RunMarks mine = end_runs(cpu, kPc);
        if (took) {
            made++;
            EXPECT_TRUE(mine == usual);
            EXPECT_EQ(v, v_usual);
            // A copy that knows the credits of some registers clear (its
            // entry found them so, index 0's among them) leaves their
            // clears and index 0's look out, to the same end.
            const uint32_t known = ~(1u << rt) & ~(rng() % 2 ? 0u : 1u << (rng() % 32));
            CPUState known_start = start;
            for (uint32_t r = 0; r < 32; r++)
                if ((known >> r) & 1u) known_start.ld_credit[r] = 0;
            const uint32_t z0 = known & 1u;
            for (const uint32_t strip : {0u, known & ~1u}) {
                SCOPED_TRACE(strip ? "with the known clears left out" : "with every clear");
                cpu = known_start;
                begin_runs(kPc, n + 1, n + 1, true);
                seen = g_psx_icache_gen + 1u;
                quiet = kSite;
                (void)psx_gen_load_run_at(&cpu, kPc, addr, rt, lu, &v_usual, width, kPc + 4u, n, all, rest, uses, &seen,
                                          first, &quiet, kSite + 1, 0);
                const RunMarks want = end_runs(cpu, kPc);
                cpu = known_start;
                begin_runs(kPc, n + 1, n + 1, true);
                batch = g_psx_clock.batch;
                ASSERT_TRUE(psx_gen_loop_load(&cpu, addr, rt, lu & ~strip, &v, width, n, rest & ~strip,
                                              uses[0] & ~strip, first, &batch, strip ? z0 : 0u));
                g_psx_clock.batch = static_cast<uint32_t>(batch);
                EXPECT_TRUE(end_runs(cpu, kPc) == want);
                EXPECT_EQ(v, v_usual);
            }
            // A run that leaves the credit running is not one a loop on
            // host locals makes; every other keeps the state.
            if (first || n - 1 >= PSX_LD_CLASS_RAM) {
                EXPECT_EQ(quiet_usual, kSite);
            }
        } else {
            EXPECT_EQ(quiet_usual, 0u) << "the usual road left the quiet road too";
        }
        // A store there (the scratchpad and RAM only: device registers
        // answer stores).
        if (addr >= 0xBF000000u) continue;
        const uint32_t sw = 1u << (rng() % 3), value = rng(), before = rng();
        begin();
        psx_write_word(kA, before);
        quiet = kSite;
        const int raised = psx_gen_store_at(&cpu, kPc, addr, value, sw, &quiet);
        const bool in_place = !raised && quiet == kSite;
        const uint32_t word_usual = psx_read_word(kA);
        begin();
        psx_write_word(kA, before);
        EXPECT_EQ(psx_gen_loop_store(&cpu, kPc, addr, value, sw), in_place ? 1 : 0);
        EXPECT_EQ(psx_read_word(kA), in_place ? word_usual : before);
        (void)end_runs(cpu, kPc);
    }
    EXPECT_GT(made, 100u);
    g_psx_clock.load_delay = model;
}

// What the quiet state says holds: plain, no load about to start and no
// credit running in an open batch; a credit state, its credit running on
// its register and nothing about to start; right after a load, that
// load's credit about to start and none running.
bool quiet_holds(const CPUState &c, uint32_t quiet) {
    if (!quiet) return true;
    if ((quiet & PSX_GEN_PENDING_ON(0)) == PSX_GEN_PENDING_ON(0))
        return c.ld_pending_target == ((quiet >> 8) & 31u) && c.ld_credit_index == 0 &&
               c.ld_pending_credit == static_cast<int32_t>(PSX_LD_CLASS_RAM) && c.ld_prev_target == PSX_LD_NONE;
    const bool open = g_psx_clock.batch_limit == 0xFFFFFFFFu && c.ld_pending_target == PSX_LD_NONE &&
                      c.ld_prev_target == PSX_LD_NONE &&
                      c.ld_credit[PSX_LD_NONE] == static_cast<uint8_t>(c.ld_pending_credit);
    if (!(quiet & PSX_GEN_CREDIT)) return open && c.ld_credit[c.ld_credit_index] == 0;
    return open && c.ld_credit_index == ((quiet >> 8) & 31u) && c.ld_credit[c.ld_credit_index] == (quiet & 0xFFu);
}

// A loop as a routine makes it: its own run site, a load made with the
// run after it (sometimes right after another load), an in-place store,
// sometimes a multiply, and a run that keeps the quiet state and expects
// the credit the load leaves (sometimes ended by a wait for the
// multiply, which may eat all of that credit and leave a plain state
// naming no site); then the back-edge. From any
// credits, with loads on RAM or off it and fetches that miss now and
// then, every pass gives the fetches, steps and values of the
// instructions one by one, and the quiet state never says what does not
// hold.
TEST_F(GeneratedHelpers, ALoopOfLoadsAndRunsGivesTheStepsOneByOne) {
    constexpr uint32_t kPc = 0x80012340u, kPasses = 6, kSiteA = 1, kSiteB = 2, kSiteC = 3;
    std::mt19937 rng(53);
    uint32_t fused = 0, credited = 0, credited_loads = 0, pending_loads = 0, eaten = 0;
    const int32_t model = g_psx_clock.load_delay;
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        CPUState start = cpu;
        random_credits(rng, start);
        const uint32_t rt = 1 + rng() % 31, lu = 1u << (rng() % 32), width = rng() % 3 ? 4u : 2u;
        const uint32_t na = 1 + rng() % 3, nb = 2 + rng() % 5, nc = 1 + rng() % 3;
        uint32_t a_uses[3] = {}, b_uses[6] = {}, c_uses[3] = {};
        uint32_t a_all = 0, a_rest = 0, b_all = 0, b_rest = 0, c_all = 0, c_rest = 0, first = 0;
        auto masks = [&](uint32_t *u, uint32_t n, uint32_t &all, uint32_t &rest) {
            for (uint32_t k = 0; k < n; k++) {
                u[k] = (1u << (rng() % 32)) | (rng() % 4 ? 0u : 1u << rt);
                all |= u[k];
                if (k) rest |= u[k];
            }
        };
        masks(a_uses, na, a_all, a_rest);
        masks(b_uses, nb, b_all, b_rest);
        masks(c_uses, nc, c_all, c_rest);
        for (uint32_t k = 1; k < nb && !first; k++)
            if (b_uses[k] & (1u << rt)) first = k;
        // The credit state the load leaves, as the generator works it out.
        const uint32_t spent = std::min(PSX_LD_CLASS_RAM, first ? first : nb - 1);
        const uint32_t after_b = !first && spent < PSX_LD_CLASS_RAM ? PSX_GEN_CREDIT_ON(rt, PSX_LD_CLASS_RAM - spent) : 0u;
        // Then what is left after C's steps and A's (the back-edge's
        // state), as the sites are told to expect.
        auto after = [&](uint32_t state, const uint32_t *u, uint32_t n) {
            uint32_t k = state & 0xFFu;
            for (uint32_t j = 0; j < n && k; j++) k = u[j] & (1u << rt) ? 0 : k - 1;
            return state && k ? PSX_GEN_CREDIT_ON(rt, k) : 0u;
        };
        const uint32_t after_c = after(after_b, c_uses, nc), after_a = after(after_c, a_uses, na);
        const bool pre = rng() % 2, mul = rng() % 3 == 0;
        const uint32_t rp = rng() % 4 ? 1 + rng() % 31 : rt, pu = 1u << (rng() % 32), latency = 1 + rng() % 40;
        const uint32_t pre_pc = kPc + 4u * na, load_pc = pre_pc + (pre ? 4u : 0u), b_pc = load_pc + 4u,
                       c_pc = b_pc + 4u * nb;
        const uint32_t expect_load = pre ? PSX_GEN_PENDING_ON(rp) : after_a;
        const uint32_t words = na + pre + 1 + nb + nc;
        const uint32_t miss = rng() % 4 == 0 ? rng() % words : words;
        const int32_t on = rng() % 6 ? 1 : 0;
        uint32_t addrs[kPasses];
        for (uint32_t &ad : addrs) ad = rng() % 5 ? kA + 4u * (rng() % 4) : 0x1F800010u;
        uint32_t values[2][kPasses] = {};
        auto marks = [&](bool made) {
            cpu = start;
            g_psx_clock.load_delay = on;
            for (uint32_t k = 0; k < 4; k++) psx_write_word(kA + 4u * k, 0x01020304u * (k + 1));
            begin_runs(kPc, words, miss, true);
            uint64_t seen[3] = {};
            uint32_t quiet = 0;
            for (uint32_t pass = 0; pass < kPasses; pass++) {
                uint32_t v = 0;
                if (made) {
                    const bool looped = pass && psx_gen_loop_at(&cpu, na, &quiet, kSiteA);
                    fused += looped;
                    if (!looped) {
                        if (pass) {
                            EXPECT_EQ(psx_gen_check_run(&cpu, kPc, &quiet), 0);
                        }
                        psx_gen_run_on(&cpu, kPc, na, a_all, a_rest, a_uses, &seen[0], &quiet, kSiteA, 0u, after_c);
                    }
                    EXPECT_TRUE(quiet_holds(cpu, quiet));
                    if (pre) { // a lone load, as a routine makes one before a load made with its run
                        uint32_t timed = 0, pv = 0;
                        const uint32_t lq = psx_gen_insn_load_at(&cpu, pre_pc, pu, quiet);
                        EXPECT_EQ(psx_gen_lw_at(&cpu, pre_pc, kA + 8u, rp, pu, &pv, &timed, lq), 0);
                        quiet = lq && timed ? PSX_GEN_PENDING_ON(rp) : 0u;
                        EXPECT_TRUE(quiet_holds(cpu, quiet));
                        pending_loads += quiet != 0;
                    }
                    credited_loads += after_a && quiet == after_a;
                    EXPECT_EQ(psx_gen_load_run_at(&cpu, load_pc, addrs[pass], rt, lu, &v, width, b_pc, nb, b_all, b_rest,
                                                  b_uses, &seen[1], first, &quiet, kSiteB, expect_load),
                              0);
                    EXPECT_TRUE(quiet_holds(cpu, quiet));
                    credited += after_b && quiet == after_b;
                    EXPECT_EQ(psx_gen_store_at(&cpu, c_pc - 4u, kA + 0x100u, v, 4u, &quiet), 0);
                    if (mul) psx_gen_muldiv_set_at(&cpu, latency, &quiet);
                    EXPECT_TRUE(quiet_holds(cpu, quiet));
                    psx_gen_run_on(&cpu, c_pc, nc, c_all, c_rest, c_uses, &seen[2], &quiet, kSiteC, 1u, after_b);
                    if (mul) psx_gen_muldiv_stall_at(&cpu, &quiet);
                    EXPECT_TRUE(quiet_holds(cpu, quiet));
                    eaten += quiet == PSX_GEN_PLAIN;
                } else {
                    if (pass) {
                        EXPECT_EQ(psx_gen_check(&cpu, kPc), 0);
                    }
                    for (uint32_t k = 0; k < na; k++) psx_gen_insn(&cpu, kPc + 4u * k, a_uses[k]);
                    if (pre) {
                        uint32_t pv = 0;
                        psx_gen_insn_load(&cpu, pre_pc, pu);
                        EXPECT_EQ(psx_gen_lw(&cpu, pre_pc, kA + 8u, rp, pu, &pv), 0);
                    }
                    psx_gen_insn_load(&cpu, load_pc, lu);
                    EXPECT_EQ(width == 4u ? psx_gen_lw(&cpu, load_pc, addrs[pass], rt, lu, &v)
                                          : psx_gen_lhu(&cpu, load_pc, addrs[pass], rt, lu, &v),
                              0);
                    for (uint32_t k = 0; k < nb; k++) psx_gen_insn(&cpu, b_pc + 4u * k, b_uses[k]);
                    EXPECT_EQ(psx_gen_sw(&cpu, c_pc - 4u, kA + 0x100u, v), 0);
                    if (mul) psx_gen_muldiv_set(&cpu, latency);
                    for (uint32_t k = 0; k < nc; k++) psx_gen_insn(&cpu, c_pc + 4u * k, c_uses[k]);
                    if (mul) psx_gen_muldiv_stall(&cpu);
                }
                values[made][pass] = v;
            }
            return end_runs(cpu, kPc);
        };
        const RunMarks one_by_one = marks(false);
        EXPECT_TRUE(marks(true) == one_by_one);
        EXPECT_EQ(std::memcmp(values[0], values[1], sizeof values[0]), 0);
    }
    g_psx_clock.load_delay = model;
    EXPECT_GT(fused, 1000u) << "many back-edges find the whole body quiet";
    EXPECT_GT(credited, 300u) << "many loads leave the credit the next site expects";
    EXPECT_GT(credited_loads, 3u) << "some loads start while a credit they expect runs";
    EXPECT_GT(pending_loads, 1000u) << "many follow a load whose credit they expect to start";
    EXPECT_GT(eaten, 100u) << "many waits eat all of the credit a credit state says runs";
}

// The multiply unit's quiet road (worked out without a flush) asks little
// more than whether the routine's batch is open without a limit: whatever
// makes a flush do more than move the batch into the count must close
// that limit, or else be asked itself. Each case opens the batch, finds
// the quiet road, makes the change and must find the full road.
TEST_F(GeneratedHelpers, TheMultiplyUnitLeavesItsQuietRoadWheneverAFlushWouldDoMore) {
    uint32_t acc = 0;
    struct Case {
        const char *what;
        void (*change)(uint32_t *acc);
    };
    const Case cases[] = {
        {"the routine's batch closes", [](uint32_t *) { psx_gen_leave(); }},
        {"an accumulator is registered", [](uint32_t *a) { psx_cyc_local_acc_register(a); }},
        {"guest time is scaled", [](uint32_t *) { psx_guest_cycle_scale_set(2); }},
        {"a replay starts", [](uint32_t *) { g_psx_bus_replaying = 1; }},
        {"events step conservatively", [](uint32_t *) { g_psx_clock.step_conservative = 1; }},
        {"the batch reaches the deadline", [](uint32_t *) { g_psx_clock.next_service_cycle = psx_get_cycle_count(); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        psx_cycles_reset_for_boot();
        g_psx_clock.next_service_cycle = 1000;
        cpu.pc = 0x80010000u;
        (void)psx_gen_enter(&cpu, 0x00010000u);
        psx_cyc_charge(3);
        ASSERT_EQ(g_psx_clock.batch_limit, 0xFFFFFFFFu) << "a routine's batch opens without a limit";
        EXPECT_EQ(psx_gen_quiet_now(), 3u);
        k.change(&acc);
        EXPECT_EQ(psx_gen_quiet_now(), 0u);
        // A wait in the quiet state a site left ends that state.
        uint32_t quiet = 7;
        cpu.muldiv_ready_cycle = psx_get_cycle_count() + 20u;
        psx_gen_muldiv_stall_at(&cpu, &quiet);
        EXPECT_EQ(quiet, 0u);
        g_psx_bus_replaying = 0;
        g_psx_clock.step_conservative = 0;
        psx_cyc_local_acc_register(nullptr);
        psx_guest_cycle_scale_set(1);
        g_psx_clock.bb_defer = 0;
    }
    psx_cycles_reset_for_boot();
}

TEST_F(GeneratedHelpers, LoadDelaySlotsLieInTheRomAndTheKernelArea) {
    EXPECT_TRUE(psx_gen_load_delayed(0xBFC00100u));
    EXPECT_TRUE(psx_gen_load_delayed(0x9FC7FFFCu));
    EXPECT_TRUE(psx_gen_load_delayed(0x00000540u));
    EXPECT_FALSE(psx_gen_load_delayed(0x80030000u)) << "the shell runs from RAM";
    EXPECT_FALSE(psx_gen_load_delayed(0x80010000u));
    EXPECT_FALSE(psx_gen_load_delayed(0x00010000u));
}

} // namespace
