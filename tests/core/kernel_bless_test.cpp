// Kernel bless on a synthetic ROM/RAM pair: the kernel window of the ROM is
// copied to RAM as the BIOS would at boot, and routines are blessed or
// refused by comparing the two.
#include <cstring>

#include "boot_fixture.h"
#include "core/dirty_ram.h"
#include "core/kernel_bless.h"
#include "core/kernel_patch_ranges.h"
#include "exec/psx_bios_backend.h"

namespace {

using qvtest::BootedBus;
using qvtest::ScopedEnv;

// The window is 0x1000 bytes of RAM from 0x500, matched with the ROM from offset 0x10000. RAM
// address 0x540 is therefore compared with ROM offset 0x10000 + 0x40 = 0x10040.
constexpr uint32_t kLo = 0x500u;
constexpr uint32_t kHi = 0x1500u;
constexpr uint32_t kRomOff = 0x10000u;

// Each row gives an entry address, then the start and the exclusive end of the routine it belongs
// to. Two entries may share one routine, as the first two rows do.
const psx_bios_kernel_body kBodies[] = {
    {0x540u, 0x540u, 0x600u},
    {0x580u, 0x540u, 0x600u},    // a resume point inside the routine above
    {0x700u, 0x700u, 0x780u},
    {0x800u, 0x800u, 0x900u},    // holds both patch ranges
    {0x1480u, 0x1480u, 0x1600u}, // reaches past the window
};
// Ranges are half open: 0x840 is the first byte left out of the comparison and 0x850 is compared
// again.
const psx_bios_kernel_patch_range kPatches[] = {{0x840u, 0x850u}, {0x880u, 0x884u}};

// Every test starts from a booted machine whose kernel window matches the ROM, so a refusal comes
// from what the test itself changes.
class KernelBless : public BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        install(kBodies, 5, kPatches, 2);
        copy_kernel();
    }
    // The image state outlives the test, so the tables are taken out again with counts of 0.
    void TearDown() override { install(nullptr, 0, nullptr, 0); }

    // Only the pointers are stored, so the tables must stay alive as long as they are installed.
    // The window fields are rewritten on each call; a test that wants another window has to change
    // them after this call.
    static void install(const psx_bios_kernel_body *bodies, uint32_t n, const psx_bios_kernel_patch_range *pr,
                        uint32_t pn) {
        psx_bios_image_state()->image.kbless_ram_lo = kLo;
        psx_bios_image_state()->image.kbless_ram_hi = kHi;
        psx_bios_image_state()->image.kbless_rom_off = kRomOff;
        psx_bios_image_state()->kernel_bodies = bodies;
        psx_bios_image_state()->kernel_body_count = n;
        psx_bios_image_state()->kernel_patch_ranges = pr;
        psx_bios_image_state()->kernel_patch_range_count = pn;
    }
    static void copy_kernel() {
        // The copy goes straight to host memory and not through a guest store, so it drops no
        // verdict. A boot has to be followed by it, or RAM no longer matches the ROM.
        std::memcpy(memory_get_ram_ptr() + kLo, memory_get_bios_ptr() + kRomOff, kHi - kLo);
    }
    static qvtest::KernelBlessStats stats() { return qvtest::kernel_bless_stats(); }
};

TEST_F(KernelBless, FirstCallVerifiesAndLaterCallsHit) {
    // The first call both compares and answers yes, so it counts as a verify and as a hit.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    qvtest::KernelBlessStats s = stats();
    EXPECT_EQ(s.verifies, 1u);
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.blessed, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    // This entry lies in the routine already compared for 0x540 but is compared again: two
    // verifies, and three hits for three positive answers.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x580u), 1);
    s = stats();
    EXPECT_EQ(s.verifies, 2u) << "each entry keeps its own verdict";
    EXPECT_EQ(s.hits, 3u);
    EXPECT_EQ(s.bodies, 5u);
    EXPECT_EQ(s.ranges, 2u);
}

// An address must match an entry exactly. Others are turned away before any comparison, so neither
// counter moves.
TEST_F(KernelBless, PcsThatAreNotEntriesChangeNothing) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x544u), 0) << "inside a body but not an entry";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FCu), 0) << "below the window";
    EXPECT_EQ(psx_kernel_bless_dispatchable(kHi), 0) << "the window is [lo, hi)";
    qvtest::KernelBlessStats s = stats();
    EXPECT_EQ(s.verifies, 0u);
    EXPECT_EQ(s.hits, 0u);
}

// Three entries are blessed here but only two routines are involved, since 0x540 and 0x580 share
// the bytes from 0x540 to 0x600.
TEST_F(KernelBless, GuestStoresIntoARoutineMakeItVerifyAgain) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x580u), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x700u), 1);

    psx_write_word(0x80001400u, 0);    // in the window, in no body
    EXPECT_EQ(stats().invalidations, 0u);
    EXPECT_EQ(stats().blessed, 3u);

    // 0x5FC is the last word of the routine. A verdict drops because of the address stored to, not
    // because the contents changed, so 3 blessed entries become 1. Asking for 0x540 again then
    // costs the fourth verify.
    psx_write_word(0x800005FCu, ram_word(0x5FCu));    // same bytes: the verdict still drops
    EXPECT_EQ(stats().invalidations, 2u) << "both entries of the routine";
    EXPECT_EQ(stats().blessed, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    EXPECT_EQ(stats().verifies, 4u);

    // The KSEG1 address reaches the same RAM at 0x5F0, and this time the bytes differ from the
    // ROM. The first call compares and refuses; the second repeats the refusal without comparing,
    // so the count stops at 5.
    psx_write_half(0xA00005F0u, 0x1234u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0);
    qvtest::KernelBlessStats s = stats();
    EXPECT_EQ(s.refused, 1u);
    EXPECT_EQ(s.verifies, 5u) << "a refusal is kept too";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700u), 1) << "another routine keeps its verdict";
}

TEST_F(KernelBless, PatchRangesAreSkippedUnlessSwitchedOff) {
    // The two stores fall inside [0x840, 0x850) and [0x880, 0x884). One comparison of the routine
    // steps over both ranges, which gives 2 skips.
    psx_write_word(0x80000844u, 0xFFFFFFFFu);
    psx_write_byte(0x80000882u, 0xEEu);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 1);
    EXPECT_EQ(stats().skips, 2u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x850u), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x884u), 1);
    // Only the exclusive end of a range is reported. Its start, 0x840, is not.
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x840u), 0);

    // This counts as a change only because the ROM byte at the matching place is not 0.
    psx_write_byte(0x80000850u, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 0) << "the first byte after a range is compared";

    boot();
    copy_kernel();
    // The setting is made after the boot and still takes effect, because it is read at the first
    // decision and not at boot.
    ScopedEnv off("PSX_KERNEL_PATCH_RANGES", "0");
    psx_write_word(0x80000844u, 0xFFFFFFFFu);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 0) << "compared whole";
    EXPECT_EQ(stats().ranges, 0u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x850u), 0);
}

TEST_F(KernelBless, PatchRangeEndsAreUnknownUntilTheFirstDecision) {
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x850u), 0);
    // 0x2000 lies outside the window, so the answer itself does not matter. Asking is enough to
    // load the tables, and the range end is known afterwards.
    psx_kernel_bless_dispatchable(0x2000u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x850u), 1);
    boot();
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x850u), 0) << "boot forgets the window";
}

TEST_F(KernelBless, RestoresAndLoadedCodeDropEveryVerdict) {
    struct Case {
        const char *what;
        uint32_t address;
        uint32_t length;
        // Counts the verdicts the range must clear, blessed and refused alike: 2 when it touches
        // the window, 0 when it misses.
        uint64_t dropped;
    };
    // Here the window decides, not the routine. The first range reaches only to 0x504 and touches
    // no routine, yet both verdicts fall. The range at 0x400 ends exactly at 0x500, the first byte
    // of the window, and so misses it.
    const Case cases[] = {
        {"overlapping range", 0x0u, 0x504u, 2},
        {"whole RAM", 0x0u, 0x200000u, 2},
        {"last byte of the window", kHi - 1, 1, 2},
        {"just past the window", kHi, 0x100u, 0},
        {"just before the window", 0x400u, 0x100u, 0},
        {"empty", 0x600u, 0, 0},
        {"end saturates", 0xFFFFFF00u, 0x200u, 0},
    };
    for (const Case &c : cases) {
        boot();
        copy_kernel();
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x700u), 1);
        psx_write_word(0x80000704u, 0);
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x700u), 0);    // one blessed, one refused
        // The starting count is read after the store above, because that store already dropped a
        // verdict of its own.
        uint64_t before = stats().invalidations;
        psx_kernel_bless_note_range(c.address, c.length);
        EXPECT_EQ(stats().invalidations - before, c.dropped) << c.what;
    }

    boot();
    copy_kernel();
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    uint64_t before = stats().invalidations;
    // 0x1000 is inside the window but between two routines. A guest store there would drop
    // nothing; loaded code drops every verdict.
    dirty_ram_mark_executable_range(0x1000u, 4);
    EXPECT_EQ(stats().blessed, 0u) << "code loaded into the window";
    EXPECT_EQ(stats().invalidations, before + 1);

    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(stats().blessed, 0u) << "a RAM restore clears every verdict";
    EXPECT_EQ(stats().invalidations, before + 1) << "without counting";
}

TEST_F(KernelBless, ABodyReachingOutsideTheWindowIsRefused) {
    // The routine runs to 0x1600 while the window ends at 0x1500, so its tail has nothing to be
    // compared with. The entry itself is inside the window, which is why this counts as a refusal.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x1480u), 0);
    EXPECT_EQ(stats().refused, 1u);
}

TEST_F(KernelBless, SettingsAndTablesThatTurnBlessingOff) {
    {
        // The inner block restores the setting before the next part boots. While blessing is off
        // the answer is no without any comparison.
        ScopedEnv off("PSX_KERNEL_BLESS", "0");
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0);
        EXPECT_EQ(stats().verifies, 0u);
    }
    boot();
    copy_kernel();
    // Static because the image state keeps the pointer until TearDown, which runs after the test
    // body has returned.
    static psx_bios_kernel_body many[4097];
    for (uint32_t i = 0; i < 4097; i++) many[i] = {0x540u + 4 * i, 0x540u, 0x600u};
    install(many, 4097, kPatches, 2);
    // RAM matches the ROM here, so the answer can only come from the size of the table.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0) << "more than 4096 bodies";

    boot();
    // At exactly 4096 the table is accepted. RAM was not copied after the boot, so the comparison
    // fails, and the counted refusal shows that it took place.
    install(many, 4096, kPatches, 2);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0) << "4096 bodies are tracked (RAM not copied)";
    EXPECT_EQ(stats().refused, 1u);

    boot();
    install(kBodies, 5, kPatches, 2);
    // Set after install, which would otherwise put the normal end back.
    psx_bios_image_state()->image.kbless_ram_hi = kLo;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0) << "empty window";
}

TEST_F(KernelBless, AWindowBeyondTheRomIsFatal) {
    // 0x7F800 + 0x1000 = 0x80800, which is 0x800 bytes past the end of the 0x80000-byte ROM.
    psx_bios_image_state()->image.kbless_rom_off = 0x7F800u;
    auto stop = qvtest::catch_fatal([] { psx_kernel_bless_dispatchable(0x540u); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, "FATAL: psx_bios_image kbless window [0x7F800,+0x1000) exceeds the 524288-byte ROM\n");
    EXPECT_EQ(stop->exit_code, 1);

    // The boot makes the next decision read the window afresh. 0x7F000 + 0x1000 is exactly
    // 0x80000, the largest end allowed. Only the absence of a stop is checked, not the verdict.
    boot();
    psx_bios_image_state()->image.kbless_rom_off = 0x7F000u;
    psx_bios_image_state()->image.kbless_ram_hi = kLo + 0x1000u;
    EXPECT_FALSE(qvtest::catch_fatal([] { psx_kernel_bless_dispatchable(0x540u); }).has_value())
        << "a window ending exactly at the end of the ROM";
}

TEST(KernelPatchCmp, SkipsRangesInTableOrder) {
    // RAM and ROM agree except where marked; window at 0x100, ROM offset 0.
    uint8_t rom[0x100], ram[0x200];
    // Every ROM byte differs from its neighbours, so a comparison that starts at the wrong offset
    // would not pass by luck.
    for (int i = 0; i < 0x100; i++) rom[i] = uint8_t(i);
    std::memcpy(ram + 0x100, rom, sizeof rom);
    ram[0x120] ^= 1;    // inside the first range
    ram[0x150] ^= 1;    // inside the second range
    // The third range begins at 0x1F0, exactly where the longest spans below end, so it must not
    // count as skipped.
    const psx_bios_kernel_patch_range ranges[] = {{0x110, 0x130}, {0x140, 0x160}, {0x1F0, 0x200}};

    struct Case {
        const char *what;
        uint32_t start, end, count;
        int result;
        uint64_t skips;
    };
    // A result of 0 means equal outside the ranges. For 0x100 to 0x1F0 the walk compares up to
    // 0x110, from 0x130 to 0x140 and from 0x160 on, passing both changed bytes with 2 skips. From
    // 0x125 to 0x145 it starts inside one range and ends inside the next, so only 0x130 to 0x140
    // is compared. With one range in use the change at 0x150 is seen.
    const Case cases[] = {
        {"empty span", 0x130, 0x130, 3, 0, 0},
        {"reversed span", 0x150, 0x100, 3, 0, 0},
        {"both changes skipped", 0x100, 0x1F0, 3, 0, 2},
        {"range ahead of the span stops the walk", 0x100, 0x135, 3, 0, 1},
        {"span starts inside a range", 0x125, 0x145, 3, 0, 2},
        {"range behind the span is passed over", 0x130, 0x140, 3, 0, 0},
        {"no ranges", 0x100, 0x1F0, 0, 1, 0},
        {"second range not in use", 0x100, 0x1F0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        uint64_t skips = 0;
        EXPECT_EQ(psx_kernel_patch_cmp(ranges, c.count, ram, rom, 0x100, 0, c.start, c.end, &skips), c.result)
            << c.what;
        EXPECT_EQ(skips, c.skips) << c.what;
    }
    ram[0x135] ^= 1;
    // The skip counter is optional: a null pointer is accepted.
    EXPECT_EQ(psx_kernel_patch_cmp(ranges, 3, ram, rom, 0x100, 0, 0x100, 0x1F0, nullptr), 1) << "change in a gap";
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 3, 0x160), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 3, 0x140), 0);
    // A null table has no range ends, even with a count of 3.
    EXPECT_EQ(psx_kernel_patch_ends_at(nullptr, 3, 0x160), 0);
}

} // namespace
