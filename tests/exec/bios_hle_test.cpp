// BIOS HLE: the plan, configuration, the kernel event calls on a synthetic
// event control block table, the call ring, and the boot skip.
#include <cstring>

#include "diag/fntrace.h"
#include "exec/bios_hle.h"
#include "exec/bios_hle_plan.h"
#include "exec/dirty_ram_interp.h"
#include "mini_image.h"

namespace {

using qvtest::kRomEnd;
using qvtest::kRomStep;
using qvtest::kShellKey;
using qvtest::MiniImageTest;
using qvtest::MiniLog;

TEST(BiosHlePlan, CombinesRequestsWithTheImageAnchors) {
    struct Case {
        const char *name;
        // Rows fill this struct by position, so inserting or reordering a field changes what every
        // row below means without a compile error.
        PsxBiosHleRequest rq; // call_hle, keep_intro, fast_boot, has_deliver, has_shell, skip_allowed
        PsxBiosHlePlan want;  // tier on, skip on, tier unavailable, skip unavailable
    };
    // The tier comes on when call_hle and has_deliver are both 1. The skip is wanted by fast_boot,
    // or by call_hle without keep_intro, and then needs has_shell and skip_allowed. {1, 0, 0, 0,
    // 1, 1} asks for the tier without its anchor, so the tier is reported unavailable while the
    // skip still comes on. Lacking permission is not "unavailable": {0, 0, 1, 1, 1, 0} gives all
    // zeros.
    const Case cases[] = {
        {"nothing asked", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
        {"kernel calls without an anchor", {1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        {"kernel calls with both anchors", {1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {"kernel calls keeping the intro", {1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        {"keeping the intro but fast boot", {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},
        {"fast boot alone", {0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},
        {"fast boot without a shell anchor", {0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},
        {"fast boot not permitted", {0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},
        {"nothing wanted, no anchors", {0, 1, 0, 0, 0, 1}, {0, 0, 0, 0}},
        {"kernel calls, no anchors at all", {1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PsxBiosHlePlan p = psx_bios_hle_plan(c.rq);
        EXPECT_EQ(p.call_tier_on, c.want.call_tier_on);
        EXPECT_EQ(p.boot_skip_on, c.want.boot_skip_on);
        EXPECT_EQ(p.call_tier_unavailable, c.want.call_tier_unavailable);
        EXPECT_EQ(p.boot_skip_unavailable, c.want.boot_skip_unavailable);
    }
}

constexpr uint32_t kAnchor = 0xBFC00200u; // the kernel's DeliverEvent return point
constexpr uint32_t kTable = 0x80010000u;  // the event control blocks
constexpr uint32_t kBlocks = 4;

// The mini image with one field changed. The call tier stays off while deliver_event_ret is 0, so
// the event cases could not run on the plain image.
struct psx_bios_image anchored_image() {
    struct psx_bios_image im = qvtest::kMiniImage;
    im.deliver_event_ret = kAnchor;
    return im;
}
const struct psx_bios_image kAnchoredImage = anchored_image();
const psx_bios_backend kAnchoredBackend = {&kAnchoredImage, qvtest::mini_dispatch, qvtest::mini_dispatch_call,
                                           nullptr, 0, nullptr, 0};

class BiosHle : public MiniImageTest {
protected:
    // The order matters: activating a backend turns HLE off again, so the configure call has to
    // follow it. The tier is on and the boot skip off, which keeps the event cases apart from the
    // shell case.
    void SetUp() override {
        MiniImageTest::SetUp();
        ASSERT_EQ(psx_bios_activate(&kAnchoredBackend), 1);
        psx_bios_hle_configure(1, 0);
        set_table(kTable, kBlocks * 28);
    }
    // The size is in bytes, not blocks. Four blocks of 28 bytes give 112, and a size of 27 holds
    // no whole block.
    void set_table(uint32_t addr, uint32_t size) {
        psx_write_word(0xA0000120u, addr);
        psx_write_word(0xA0000124u, size);
    }
    static uint32_t block(uint32_t i, uint32_t field) { return psx_read_word(kTable + 28 * i + field); }
    // Blocks lie 28 bytes apart: class at 0, status at 4, spec at 8, mode at 12 and handler at 16.
    // The last 8 bytes are left as they were. This writes guest memory directly, so a case can set
    // up states without going through the calls under test.
    static void set_block(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler) {
        uint32_t b = kTable + 28 * i;
        psx_write_word(b, cls);
        psx_write_word(b + 4, status);
        psx_write_word(b + 8, spec);
        psx_write_word(b + 12, mode);
        psx_write_word(b + 16, handler);
    }
    // One B0 call through the hook: returns whether it was served, the v0
    // it left and the cycles it charged.
    struct Result {
        int served;
        uint32_t v0;
        uint64_t cycles;
    };
    // The function number goes in register 9 and the arguments in 4 to 7, as the hook reads them.
    // The cost is the difference of two readings of the cycle counter, so earlier charges do not
    // matter.
    Result call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        // A marker value, so a served call that forgets to set v0 leaves 0xDEAD behind and fails
        // the comparisons.
        cpu.gpr[2] = 0xDEADu;
        uint64_t t = psx_get_cycle_count();
        int served = g_psx_dispatch.bios_hle_hook(&cpu, 0xB0u);
        return {served, cpu.gpr[2], psx_get_cycle_count() - t};
    }
};

TEST_F(BiosHle, ConfigureNeedsTheImageAnchors) {
    struct Case {
        const char *name;
        uint32_t deliver, shell;
        int tier, skip;
        int hook, tier_on, skip_on;
        const char *backend;
    };
    const Case cases[] = {
        {"built-in image: no DeliverEvent anchor", 0, 0x30000u, 1, 0, 0, 0, 0, "LLE (recompiled BIOS)"},
        {"built-in image with fast boot", 0, 0x30000u, 1, 1, 1, 0, 1, "LLE (recompiled BIOS)"},
        {"both anchors", kAnchor, 0x30000u, 1, 1, 1, 1, 1, "HLE (LLE fallback)"},
        {"no shell anchor", kAnchor, 0, 1, 1, 1, 1, 0, "HLE (LLE fallback)"},
        {"all off", kAnchor, 0x30000u, 0, 0, 0, 0, 0, "LLE (recompiled BIOS)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The anchors are changed in the active image's own copy, so the rows need no new
        // activation. The configure call must come after both writes, because it decides from what
        // it finds there.
        psx_bios_image_state()->image.deliver_event_ret = c.deliver;
        psx_bios_image_state()->image.shell_entry_phys = c.shell;
        psx_bios_hle_configure(c.tier, c.skip);
        // One hook serves both features, so it is installed when either is on. With deliver 0,
        // tier 1 and skip 1 asked, the tier stays off but the hook is still there for the skip.
        EXPECT_EQ(g_psx_dispatch.bios_hle_hook != nullptr, c.hook != 0);
        EXPECT_EQ(psx_bios_hle_enabled(), c.tier_on);
        EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), c.skip_on);
        EXPECT_EQ(psx_bios_hle_boot_turbo_active(), c.skip_on);
        // The name follows the call tier alone: a boot skip without the tier still reports the
        // recompiled BIOS.
        EXPECT_STREQ(psx_bios_hle_backend_name(), c.backend);
    }
    fntrace_restore_game_started(1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0) << "the game has started";
    fntrace_restore_game_started(0);
}

TEST_F(BiosHle, OpenEventTakesTheFirstFreeBlock) {
    // A nonzero status makes block 0 taken, so the search has to pass it and settle on block 1.
    set_block(0, 1, 0x2000u, 1, 0x2000u, 0);
    Result r = call(8, 0xF0000001u, 0x20u, 0x2000u, 0x80020000u);
    EXPECT_EQ(r.served, 1);
    // The handle is 0xF1000000 plus the block index, here 1. The later calls find their block from
    // it.
    EXPECT_EQ(r.v0, 0xF1000001u);
    // The cost grows by 6 for each taken block passed before the free one: 46 + 6 = 52 here. A
    // full table of four has its own base and costs 40 + 24 = 64.
    EXPECT_EQ(r.cycles, 46u + 6u * 1);
    EXPECT_EQ(block(1, 0), 0xF0000001u);
    EXPECT_EQ(block(1, 4), 0x1000u) << "opened disabled";
    EXPECT_EQ(block(1, 8), 0x20u);
    EXPECT_EQ(block(1, 12), 0x2000u);
    EXPECT_EQ(block(1, 16), 0x80020000u);

    // Blocks 0 and 1 are already in use, so filling 2 and 3 leaves nothing free and the next open
    // must return all ones.
    for (uint32_t i = 2; i < kBlocks; i++) set_block(i, 9, 0x1000u, 9, 0x1000u, 0);
    r = call(8, 1, 2, 0x2000u, 0);
    EXPECT_EQ(r.v0, 0xFFFFFFFFu) << "a full table";
    EXPECT_EQ(r.cycles, 40u + 6u * kBlocks);
}

TEST_F(BiosHle, EventLifecycle) {
    // Status values drive this case: 0 is free, 0x1000 disabled, 0x2000 enabled and 0x4000 ready.
    // The calls are 8 open, 12 enable, 11 test, 7 deliver, 13 disable and 9 close.
    ASSERT_EQ(call(8, 0xF2000000u, 0x10u, 0x2000u, 0).v0, 0xF1000000u);
    EXPECT_EQ(call(12, 0xF1000000u).cycles, 40u);
    EXPECT_EQ(block(0, 4), 0x2000u) << "enabled";
    EXPECT_EQ(call(11, 0xF1000000u).v0, 0u) << "nothing delivered yet";

    // Delivery names a class and a spec, not a handle, so it has to look through the whole table.
    // That is why the cost counts all four blocks, 36 + 48 = 84, though one matches.
    Result d = call(7, 0xF2000000u, 0x10u);
    EXPECT_EQ(d.served, 1);
    EXPECT_EQ(d.v0, 0u);
    EXPECT_EQ(d.cycles, 36u + 12u * kBlocks);
    EXPECT_EQ(block(0, 4), 0x4000u) << "ready";

    EXPECT_EQ(call(11, 0xF1000000u).v0, 1u);
    // Testing a ready event puts it back to enabled, so it can be delivered again without another
    // enable call.
    EXPECT_EQ(block(0, 4), 0x2000u);
    EXPECT_EQ(call(11, 0xF1000000u).v0, 0u) << "a delivery is taken once";

    EXPECT_EQ(call(13, 0xF1000000u).v0, 1u);
    EXPECT_EQ(block(0, 4), 0x1000u);
    call(7, 0xF2000000u, 0x10u);
    EXPECT_EQ(block(0, 4), 0x1000u) << "a disabled block is not delivered";

    Result c = call(9, 0xF1000000u);
    EXPECT_EQ(c.v0, 1u);
    EXPECT_EQ(c.cycles, 36u);
    EXPECT_EQ(block(0, 4), 0u);
    call(12, 0xF1000000u);
    EXPECT_EQ(block(0, 4), 0u) << "a free block is not enabled";
}

TEST_F(BiosHle, DeliverEventCallsHandlersAsGuestCalls) {
    set_block(0, 0xF0000003u, 0x2000u, 0x4u, 0x1000u, qvtest::kRomStep | 0xA0000000u);
    set_block(1, 0xF0000003u, 0x2000u, 0x4u, 0x1000u, 0); // no handler: skipped
    set_block(2, 0xF0000003u, 0x2000u, 0x5u, 0x1000u, qvtest::kRomStep | 0xA0000000u); // other spec
    // Static storage lets the lambda below write these without capturing anything.
    static uint32_t seen_ra, seen_phase;
    log.step_body = [](CPUState *c) {
        seen_ra = c->gpr[31];
        seen_phase = g_psx_exec.exec_phase;
        c->gpr[4] = c->gpr[5] = 0x5555u; // a handler may clobber the arguments
        c->pc = c->gpr[31];
    };
    // The handler must see phase 3 and the caller must get its own phase back afterwards, as must
    // register 31, which holds the anchor while the handler runs.
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    cpu.gpr[31] = 0x80012345u;
    Result r = call(7, 0xF0000003u, 0x4u);
    EXPECT_EQ(r.served, 1);
    ASSERT_EQ(log.ran.size(), 1u) << "one matching handler";
    EXPECT_EQ(seen_ra, kAnchor);
    EXPECT_EQ(seen_phase, 3u);
    EXPECT_EQ(g_psx_exec.exec_phase, 1u);
    EXPECT_EQ(cpu.gpr[31], 0x80012345u);
    EXPECT_EQ(g_psx_exec.dispatch_depth, 0);
    // With mode 0x1000 the handler is the whole delivery: the block stays enabled and does not
    // become ready, unlike the mode 0x2000 block in the lifecycle case.
    EXPECT_EQ(block(0, 4), 0x2000u);
}

TEST_F(BiosHle, ImplausibleTablesAndOtherCallsGoToTheKernel) {
    struct Case {
        const char *name;
        uint32_t addr, size, fn, a0;
    };
    const Case cases[] = {
        {"no table", 0, 28, 8, 0},
        {"no block", kTable, 27, 8, 0},
        {"more than 4096 blocks", kTable, 4097 * 28, 8, 0},
        {"a call the tier does not serve", kTable, 28, 10, 0},
        {"a block past the table", kTable, 28 * 2, 9, 0xF1000002u},
    };
    // Passed as the second argument to make each call differ. The first three rows are otherwise
    // identical calls, which the ring would fold into one entry, leaving nothing at seq for the
    // later rows.
    uint32_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_table(c.addr, c.size);
        uint64_t seq = psx_hle_ring_seq();
        EXPECT_EQ(call(c.fn, c.a0, n++).served, 0);
        const PsxHleRecord *e = psx_hle_ring_entry(seq);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, PSX_HLE_KIND_PASSED);
        EXPECT_EQ(e->function, c.fn);
    }
    // The limit is inclusive: 4096 blocks are 114688 bytes, one block less than the refused row
    // above.
    set_table(kTable, 28 * 4096);
    EXPECT_EQ(call(11, 0).served, 1) << "4096 blocks are served";
}

TEST_F(BiosHle, TheRingFoldsIdenticalCalls) {
    uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 10; i++) call(11, 0xF1000000u);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRecord *e = psx_hle_ring_entry(seq);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->count, 10u);
    EXPECT_EQ(e->vector, 0xB0u);
    EXPECT_EQ(e->function, 11u);
    EXPECT_EQ(e->kind, PSX_HLE_KIND_SERVED);
    EXPECT_GE(e->last_cycle, e->first_cycle);
    // The different call takes entry seq + 1. Repeating the first call then raises the count at
    // seq from 10 to 11 instead of adding an entry, so seq + 2 is still unwritten and reads as
    // null.
    call(11, 0xF1000001u);
    call(11, 0xF1000000u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2) << "folding looks back past a different call";
    EXPECT_EQ(psx_hle_ring_entry(seq)->count, 11u);
    EXPECT_EQ(psx_hle_ring_entry(seq + 2), nullptr);

    // Past a full ring the oldest entries are gone.
    for (uint32_t i = 0; i < PSX_HLE_RING_LEN; i++) call(11, i);
    // The loop's arguments all differ, so it adds PSX_HLE_RING_LEN entries and pushes out the
    // older ones. The entry exactly that many places back is the oldest still readable.
    EXPECT_EQ(psx_hle_ring_entry(seq), nullptr);
    EXPECT_NE(psx_hle_ring_entry(psx_hle_ring_seq() - PSX_HLE_RING_LEN), nullptr);
}

TEST_F(BiosHle, OtherVectorsAreLoggedAndPassed) {
    for (uint32_t v : {0xA0u, 0xC0u}) {
        uint64_t seq = psx_hle_ring_seq();
        cpu.gpr[9] = 0x3Fu;
        EXPECT_EQ(g_psx_dispatch.bios_hle_hook(&cpu, v), 0);
        ASSERT_NE(psx_hle_ring_entry(seq), nullptr);
        EXPECT_EQ(psx_hle_ring_entry(seq)->vector, v);
    }
    uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(g_psx_dispatch.bios_hle_hook(&cpu, 0x1FC00100u), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq) << "other PCs are not logged";
    // With tier and skip both off no hook is installed, so the function is called directly. It
    // declines the call but still logs it.
    psx_bios_hle_configure(0, 0);
    uint64_t before = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0u), 0) << "tier off";
    EXPECT_EQ(psx_hle_ring_entry(before)->kind, PSX_HLE_KIND_PASSED);
}

// The boot skip through the dispatch loop: the shell entry returns at once
// to its caller, once per configuration and only before the game starts.
TEST_F(BiosHle, TheShellEntryIsSkippedOnce) {
    psx_bios_hle_configure(0, 1);
    constexpr uint32_t kEnd = kRomEnd | 0xA0000000u;
    cpu.gpr[31] = kEnd;
    // A nonzero value, so the zero that the skip leaves in v0 can be told from an untouched
    // register.
    cpu.gpr[2] = 0x77u;
    uint64_t seq = psx_hle_ring_seq();
    run(0x80030000u);
    ASSERT_EQ(log.ran.size(), 1u);
    EXPECT_EQ(log.ran[0], kRomEnd) << "the shell did not run";
    EXPECT_EQ(cpu.gpr[2], 0u);
    const PsxHleRecord *e = psx_hle_ring_entry(seq);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, PSX_HLE_KIND_SHELL_SKIPPED);
    EXPECT_EQ(e->vector, 0x30000u);

    cpu.gpr[31] = kEnd;
    run(0x80030000u);
    // The skipped run logged just the return point. A real shell run logs two steps, the shell and
    // then the return point, so the total goes from 1 to 3.
    ASSERT_EQ(log.ran.size(), 3u);
    EXPECT_EQ(log.ran[1], kShellKey) << "the second entry runs the real shell";

    psx_bios_hle_configure(0, 1);
    fntrace_restore_game_started(1);
    cpu.gpr[31] = kEnd;
    run(0x80030000u);
    EXPECT_EQ(log.ran[3], kShellKey) << "no skip once the game has started";
    // Clearing the flag is enough for the next run to skip: the run refused while the game counted
    // as started did not use up the one skip. Later cases also need it clear.
    fntrace_restore_game_started(0);
    cpu.gpr[31] = kEnd;
    run(0x80030000u);
    EXPECT_EQ(log.ran[5], kRomEnd) << "a new configuration re-arms it";
}

} // namespace
