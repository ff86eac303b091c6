// What a guest store does besides storing: the store filters, the
// isolated cache, the store watch, the last-store pair and the
// bookkeeping of code that may have changed.
#include <cstring>
#include <functional>
#include <string>

#include "boot_fixture.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/memory_diag.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_pages.h"
#include "core/render_pass_seam.h"
#include "renderpass/render_pass.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "psx_cpu.h"

namespace {

using qvtest::BootedBus;
using qvtest::synthetic_rom_word;

// The tests set up a booted bus, make guest stores through its write functions and then compare
// RAM with the side effects that a store leaves in global state. Helpers such as poke_ram_word and
// ram_word prepare and inspect RAM beside the tested path, so an expected value doesn't depend on
// the store under test. The filter and isolation tests ask whether the value lands at all; the
// bookkeeping tests ask what else changed: dirty bits, generation counts, the watch ring, the
// last-store pair. The last test repeats these questions for psx_ram_store, which can bypass the
// bus. Because the state is global, table rows boot anew and tests undo hooks and pointers they
// install.
constexpr uint32_t kSentinel = 0x5A5A5A5Au;
// Differs from the retail CRC that FilterCase uses by default. Rows with this value that still
// expect a drop show that their filter doesn't depend on the BIOS image.
constexpr uint32_t kOtherCrc = 0x9C1E9108u;
// Address of the block's status word, which is also the word the guest stores to. The class word
// lies 4 bytes below it, the mode 4 above and the tail 8 above.
constexpr uint32_t kEvcb = 0x1000u;

// The defaults describe the situation in which filters are armed: game started, retail CRC, code
// unchanged. A row therefore names just what matters to it. Designated initializers must keep the
// order of declaration, so a new field has to be placed with the existing rows in mind.
struct FilterCase {
    const char *what;
    uint32_t pc;
    uint32_t p;
    bool dropped;
    uint32_t v = 0x12345678u;
    bool started = true;
    uint32_t crc = PSX_BIOS_CRC_SCPH1001;
    bool code_intact = true;
    bool drav = false;
    // The event control block around a memory-card store at kEvcb.
    uint32_t evcb_class = 0xF0000011u;
    // This default lets the card filter act. The "not ready" row replaces it with 0x1000 and
    // expects the store to go through.
    uint32_t evcb_status = 0x4000u;
    uint32_t evcb_mode = 0x100u;
    uint32_t evcb_tail = 0x2000u;
};

class StoreFilters : public BootedBus {
protected:
    // The RAM copy of the code at pc equals the ROM bytes it came from.
    static void install_code(uint32_t pc) {
        // Both kernel addresses map to ROM by the same distance, 0xFB00: 0xF00 + 0xFB00 = 0x10A00
        // and 0x1CE4 + 0xFB00 = 0x117E4.
        if (pc == 0x00000F00u) poke_ram_word(0xF00u, synthetic_rom_word(0x10A00u));
        if (pc == 0x00001CE4u) poke_ram_word(0x1CE4u, synthetic_rom_word(0x117E4u));
        // Shell code is found 0x18000 lower in ROM: for 0x80056EB4 the segment bits are masked off
        // to give 0x56EB4, and the word comes from 0x3EEB4. A PC in ROM (0xBFC...) matches none of
        // the tests here, so nothing is copied for it.
        if ((pc & 0xFF000000u) == 0x80000000u) {
            uint32_t code = pc & 0x1FFFFFFFu;
            poke_ram_word(code, synthetic_rom_word(code - 0x18000u));
        }
    }

    // Boots first and then lays the row's conditions over the fresh state, because booting after
    // them could wipe what was set. The store comes last, once PC, CRC, code and control block are
    // all in place.
    void run(const FilterCase &c) {
        boot();
        // The object needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the store is made.
        qvtest::ScopedEnv drav("PSX_DRAV_CARD_EVCB_PROTECT", c.drav ? "1" : nullptr);
        fntrace_restore_game_started(c.started);
        psx_bios_image_state()->image.crc32 = c.crc;
        // The write function receives no PC, only an address and a value. This global is how the
        // row's store instruction becomes known to the filters.
        g_debug_last_store_pc = c.pc;
        // With code_intact false the ROM word isn't copied, so RAM at pc doesn't match the ROM and
        // the filters that compare the two must let the store pass.
        if (c.code_intact) install_code(c.pc);
        poke_ram_word(kEvcb - 4, c.evcb_class);
        poke_ram_word(kEvcb, c.evcb_status);
        poke_ram_word(kEvcb + 4, c.evcb_mode);
        poke_ram_word(kEvcb + 8, c.evcb_tail);
        // For a card row the target is the status word itself, so a dropped store must leave
        // evcb_status there. Putting the sentinel into it would destroy the condition being
        // tested.
        uint32_t before = c.p == kEvcb ? c.evcb_status : kSentinel;
        if (c.p != kEvcb) poke_ram_word(c.p, kSentinel);

        uint64_t stores = g_guest_store_count;
        // The address gets the 0x80000000 segment, while the rows give physical addresses: p = 8
        // is stored through 0x80000008 and must still count as bytes 0-15.
        psx_write_word_raw(0x80000000u | c.p, c.v);
        EXPECT_EQ(ram_word(c.p), c.dropped ? before : c.v) << c.what;
        EXPECT_EQ(g_guest_store_count, stores + 1) << c.what << ": a dropped store still counts";
    }
};

TEST_F(StoreFilters, EachRowDropsOnlyWhenAllItsConditionsHold) {
    // The groups start with rows that must be dropped, followed by rows that break a single
    // condition and must store. When a filter gains a condition, add a row that breaks just that
    // one.
    const FilterCase cases[] = {
        // Kernel null-pointer store at 0xF00.
        {.what = "kernel 0xF00 into bytes 0-15", .pc = 0xF00u, .p = 0x8u, .dropped = true},
        {.what = "kernel 0xF00 at byte 12", .pc = 0xF00u, .p = 0xCu, .dropped = true},
        {.what = "kernel 0xF00 at 0x10", .pc = 0xF00u, .p = 0x10u, .dropped = false},
        {.what = "kernel 0xF00 patched", .pc = 0xF00u, .p = 0x0u, .dropped = false, .code_intact = false},
        {.what = "kernel 0xF00 other BIOS", .pc = 0xF00u, .p = 0x0u, .dropped = false, .crc = kOtherCrc},
        {.what = "kernel 0xF00 before start", .pc = 0xF00u, .p = 0x0u, .dropped = false, .started = false},
        // Null-pointer stores of any BIOS image.
        {.what = "ROM 0xBFC04E90", .pc = 0xBFC04E90u, .p = 0, .dropped = true, .crc = kOtherCrc},
        {.what = "ROM 0xBFC04EF0", .pc = 0xBFC04EF0u, .p = 0, .dropped = true, .crc = kOtherCrc},
        {.what = "ROM 0xBFC05164", .pc = 0xBFC05164u, .p = 0, .dropped = true, .crc = kOtherCrc},
        {.what = "ROM 0xBFC0D634", .pc = 0xBFC0D634u, .p = 0, .dropped = true, .crc = kOtherCrc},
        {.what = "RAM 0x80012434", .pc = 0x80012434u, .p = 0, .dropped = true, .crc = kOtherCrc},
        {.what = "RAM 0x800125AC", .pc = 0x800125ACu, .p = 0, .dropped = true, .crc = kOtherCrc},
        {.what = "ROM 0xBFC04E90 at 4", .pc = 0xBFC04E90u, .p = 4, .dropped = false},
        {.what = "ROM 0xBFC04E90 before start", .pc = 0xBFC04E90u, .p = 0, .dropped = false, .started = false},
        {.what = "unlisted PC", .pc = 0xBFC04E94u, .p = 0, .dropped = false},
        // Null-pointer stores of retail shell code copied to RAM.
        {.what = "shell 0x80056EB4", .pc = 0x80056EB4u, .p = 0, .dropped = true},
        {.what = "shell 0x800585E4", .pc = 0x800585E4u, .p = 0, .dropped = true},
        {.what = "shell 0x80058788", .pc = 0x80058788u, .p = 0, .dropped = true},
        {.what = "shell 0x80059C50", .pc = 0x80059C50u, .p = 0, .dropped = true},
        {.what = "shell code replaced", .pc = 0x80056EB4u, .p = 0, .dropped = false, .code_intact = false},
        {.what = "shell other BIOS", .pc = 0x80056EB4u, .p = 0, .dropped = false, .crc = kOtherCrc},
        {.what = "shell at 8", .pc = 0x80056EB4u, .p = 8, .dropped = false},
        // Memory-card event control block re-enable.
        {.what = "card event re-enable", .pc = 0x1CE4u, .p = kEvcb, .dropped = true, .v = 0x2000u, .drav = true},
        {.what = "mode 4", .pc = 0x1CE4u, .p = kEvcb, .dropped = true, .v = 0x2000u, .drav = true, .evcb_mode = 4},
        {.what = "mode 0x200", .pc = 0x1CE4u, .p = kEvcb, .dropped = true, .v = 0x2000u, .drav = true,
         .evcb_mode = 0x200u},
        {.what = "mode 0x2000", .pc = 0x1CE4u, .p = kEvcb, .dropped = true, .v = 0x2000u, .drav = true,
         .evcb_mode = 0x2000u},
        {.what = "mode 0x8000", .pc = 0x1CE4u, .p = kEvcb, .dropped = true, .v = 0x2000u, .drav = true,
         .evcb_mode = 0x8000u},
        {.what = "mode 0x400", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u, .drav = true,
         .evcb_mode = 0x400u},
        {.what = "switch off", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u},
        {.what = "other value", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x1000u, .drav = true},
        {.what = "other class", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u, .drav = true,
         .evcb_class = 0xF0000010u},
        {.what = "not ready", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u, .drav = true,
         .evcb_status = 0x1000u},
        {.what = "other tail", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u, .drav = true,
         .evcb_tail = 0x1000u},
        {.what = "kernel patched", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u,
         .code_intact = false, .drav = true},
        {.what = "other BIOS", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u, .crc = kOtherCrc,
         .drav = true},
        {.what = "before start", .pc = 0x1CE4u, .p = kEvcb, .dropped = false, .v = 0x2000u, .started = false,
         .drav = true},
    };
    for (const FilterCase &c : cases) run(c);
}

// Uses a PC whose word store to address 0 is dropped, so the narrow stores would vanish too if the
// filter ignored the width.
TEST_F(StoreFilters, NarrowStoresAreNeverFiltered) {
    fntrace_restore_game_started(1);
    g_debug_last_store_pc = 0xBFC04E90u;
    poke_ram_word(0, kSentinel);
    psx_write_half_raw(0, 0x1111u);
    psx_write_byte_raw(2, 0x22u);
    // The halfword replaces the low half, giving 0x5A5A1111, and the byte at offset 2 replaces
    // bits 16-23, giving 0x5A221111.
    EXPECT_EQ(ram_word(0), 0x5A221111u);
    // Control for the two stores above: a word store under the same PC and to the same address is
    // dropped, which proves that the filter was armed all along.
    psx_write_word_raw(0, 0);
    EXPECT_EQ(ram_word(0), 0x5A221111u);
}

// Gives the bus a pointer to the status register of the fixture's own CPU state. Tests then switch
// isolation by flipping bit 16 of that register, with no further call to the bus.
class IsolatedCache : public BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        psx_cpu_state_init(&cpu);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_STATUS]);
    }
    void TearDown() override {
        // The pointer leads into a member of this fixture, so it has to be withdrawn before the
        // fixture is destroyed. The DMA depth is global and would otherwise be carried into the
        // next test.
        memory_set_sr_ptr(nullptr);
        g_dma_move.depth = 0;
    }
    void set_cache_ctrl(uint32_t v) {
        // Isolation must be off here, since an isolated store to the cache control register is
        // diverted like any other and the register would keep its old value.
        isolate(false);
        psx_write_word_raw(PSX_CACHE_CTRL_ADDR, v);
    }
    void isolate(bool on) {
        if (on)
            cpu.cop0[PSX_COP0_STATUS] |= 0x10000u;
        else
            cpu.cop0[PSX_COP0_STATUS] &= ~0x10000u;
    }
    static std::vector<uint8_t> scratchpad() {
        const uint8_t *s = memory_get_scratchpad_ptr();
        return std::vector<uint8_t>(s, s + PSX_SCRATCHPAD_BYTES);
    }
    CPUState cpu;
};

TEST_F(IsolatedCache, GuestStoresLeaveMemoryAndMirrorIntoScratchpadInScratchpadMode) {
    struct Case {
        const char *what;
        uint32_t cache_ctrl;
        uint32_t address;
        uint32_t width;
        uint32_t value;
        // Lists the scratchpad bytes the store must change. An empty list means that the whole
        // scratchpad stays as it was.
        std::vector<std::pair<uint32_t, uint8_t>> scratch;    // offset, byte
    };
    // The low ten address bits choose the scratchpad offset, and the low byte goes first. For
    // 0x1FFE that is 0x3FE, so the four bytes land at 0x3FE, 0x3FF, 0 and 1. Mirroring needs bit 7
    // set and bit 0 clear: 0x80 and 0x88 qualify, 0x81 and 0x08 don't.
    const Case cases[] = {
        {"word, scratchpad mode", 0x80u, 0x00001000u, 4, 0x44332211u, {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}}},
        {"halfword at 0x13FE", 0x80u, 0x800013FEu, 2, 0xBBAAu, {{0x3FE, 0xAA}, {0x3FF, 0xBB}}},
        {"word wraps at the end", 0x80u, 0x00001FFEu, 4, 0x44332211u,
         {{0x3FE, 0x11}, {0x3FF, 0x22}, {0, 0x33}, {1, 0x44}}},
        {"byte", 0x88u, 0x00000123u, 1, 0x7Eu, {{0x123, 0x7E}}},
        {"bit 0 set: cache mode", 0x81u, 0x00001000u, 4, 0x44332211u, {}},
        {"bit 7 clear", 0x08u, 0x00001000u, 4, 0x44332211u, {}},
    };
    for (const Case &c : cases) {
        boot();
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_STATUS]); // set-up forgets the context
        set_cache_ctrl(c.cache_ctrl);
        isolate(true);
        // Finds the aligned RAM word that holds the first byte of the store: 0x800013FE becomes
        // 0x13FC.
        uint32_t p = c.address & 0x1FFFFFu & ~3u;
        poke_ram_word(p, kSentinel);
        uint32_t gen = g_dirty_ram.code_gen;
        // The copy is taken just before the store and patched with the listed bytes, so the
        // comparison also catches a change anywhere else in the scratchpad.
        std::vector<uint8_t> expected = scratchpad();
        for (auto [off, byte] : c.scratch) expected[off] = byte;
        uint64_t stores = g_guest_store_count;

        if (c.width == 4) psx_write_word(c.address, c.value);
        if (c.width == 2) psx_write_half(c.address, c.value);
        if (c.width == 1) psx_write_byte(c.address, c.value);

        EXPECT_EQ(ram_word(p), kSentinel) << c.what;
        EXPECT_EQ(scratchpad(), expected) << c.what;
        EXPECT_EQ(g_guest_store_count, stores + 1) << c.what;
        EXPECT_EQ(g_dirty_ram.code_gen, gen) << c.what << ": no bookkeeping for a diverted store";
        // The addresses lie in the kernel area, where a store that reached RAM would set its
        // page's bit, for example bit 1 for 0x1000.
        EXPECT_EQ(dirty_ram_get_bitmap(), 0u) << c.what;
        isolate(false);
        EXPECT_EQ(psx_read_word_raw(PSX_CACHE_CTRL_ADDR), c.cache_ctrl) << c.what;
    }
}

TEST_F(IsolatedCache, HostStoresAndDmaReachRamWhileIsolated) {
    set_cache_ctrl(0x80u);
    isolate(true);

    psx_host_write_word(0x00001000u, 0x22222222u);
    EXPECT_EQ(ram_word(0x1000u), 0x22222222u);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x2u) << "a host store into the kernel area dirties its page";
    EXPECT_EQ(g_psx_bus.host_store_depth, 0);

    // A nonzero depth makes the bus treat the store as part of a transfer. It has to return to 0
    // before the guest store below, or that one would reach RAM as well.
    g_dma_move.depth = 1;
    psx_write_word_raw(0x00002000u, 0x33333333u);
    EXPECT_EQ(ram_word(0x2000u), 0x33333333u);
    g_dma_move.depth = 0;

    psx_write_word(0x00003000u, 0x44444444u);
    EXPECT_EQ(ram_word(0x3000u), 0u) << "a guest store still goes to the cache";
    EXPECT_EQ(memory_get_scratchpad_ptr()[0], 0x44u);

    psx_write_word(PSX_CACHE_CTRL_ADDR, 0x1E988u);
    isolate(false);
    EXPECT_EQ(psx_read_word_raw(PSX_CACHE_CTRL_ADDR), 0x80u) << "cache control itself is diverted too";
}

using StoreBookkeeping = BootedBus;

TEST_F(StoreBookkeeping, KernelAreaStoresDirtyTheirPageOnce) {
    // The generation rises when a page turns dirty, not per store. Pages are 4 KiB, so 0x8000 is
    // page 8 and 0xFFFE is page 15, the last one tracked; 0x10000 is already beyond. Two pages
    // turn dirty here, hence gen + 2 at the end.
    uint32_t gen = g_dirty_ram.code_gen;
    psx_write_byte_raw(0x00008000u, 1);
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 8);
    EXPECT_EQ(g_dirty_ram.code_gen, gen + 1);
    psx_write_word_raw(0x80008FFCu, 2);
    EXPECT_EQ(g_dirty_ram.code_gen, gen + 1) << "the page was already dirty";
    psx_write_half_raw(0xA000FFFEu, 3);
    EXPECT_EQ(dirty_ram_get_bitmap(), (1u << 8) | (1u << 15));
    psx_write_word_raw(0x00010000u, 4);
    psx_write_word_raw(0x00208000u, 5);    // 2 MiB mirror of page 8
    EXPECT_EQ(dirty_ram_get_bitmap(), (1u << 8) | (1u << 15));
    EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0u) << "no dirty bit above the kernel area";
    EXPECT_EQ(g_dirty_ram.code_gen, gen + 2);

    psx_write_word_raw(0x1F800000u, 6);
    EXPECT_EQ(g_dirty_ram.code_gen, gen + 2) << "scratchpad stores keep no bookkeeping";
}

// The pair keeps the address as the guest gave it, segment bits included, and 0xFFFFFFFF stands
// for no store. A halfword store doesn't leave the previous pair in place but invalidates it, so a
// stale word can't be taken for the latest store.
TEST_F(StoreBookkeeping, TrackedLastStoreKeepsOnlyWordStores) {
    psx_write_word_raw(0x00040000u, 1);
    EXPECT_EQ(g_psx_bus.last_store_addr, 0xFFFFFFFFu) << "tracking is off";
    g_psx_bus.track_last_store = 1;
    psx_write_word_raw(0x80040010u, 0xABCD0123u);
    EXPECT_EQ(g_psx_bus.last_store_addr, 0x80040010u);
    EXPECT_EQ(g_psx_bus.last_store_val, 0xABCD0123u);
    psx_write_half_raw(0x80040014u, 7);
    EXPECT_EQ(g_psx_bus.last_store_addr, 0xFFFFFFFFu);
    g_psx_bus.track_last_store = 0;
}

TEST_F(StoreBookkeeping, StoreWatchRecordsWordStoresTo79D44) {
    poke_ram_word(PSX_STORE_WATCH_ADDR, 0x0000BEEFu);
    g_debug_last_store_pc = 0x80012340u;
    // Wider than 32 bits on purpose: the record keeps the low half, so 0x100000007 must come back
    // as 7.
    s_frame_count = 0x100000007ull;
    ASSERT_EQ(memory_diag()->store_watch_seq, 0u);

    psx_write_word(0x80079D44u, 0x11112222u);
    psx_write_byte(0x80079D44u, 0x33u);
    psx_write_word(0x80079D48u, 0x44u);
    ASSERT_EQ(memory_diag()->store_watch_seq, 1u) << "only word stores to the watched word";
    // This refers to slot 0 itself, which the loop below overwrites. The checks through r have to
    // stay ahead of that loop.
    const PsxStoreWatchRecord &r = memory_diag()->store_watch[0];
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.new_value, 0x11112222u);
    EXPECT_EQ(r.old_value, 0x0000BEEFu);
    EXPECT_EQ(r.store_pc, 0x80012340u);
    EXPECT_EQ(r.dma_depth, 0);
    EXPECT_EQ(r.dma_channel, 0xFFFFFFFFu) << "no transfer runs";
    EXPECT_EQ(r.frame, 7u);

    // The first record has sequence 0, so these 32 get 1 to 32 and the last one returns to slot 0.
    // It stores 31 over the 30 of the pass before.
    for (uint32_t i = 0; i < 32; i++) psx_write_word_raw(0x00279D44u, i);    // 2 MiB mirror
    EXPECT_EQ(memory_diag()->store_watch_seq, 33u);
    EXPECT_EQ(memory_diag()->store_watch[0].seq, 32u) << "slot = sequence mod 32";
    EXPECT_EQ(memory_diag()->store_watch[0].old_value, 30u);
    EXPECT_EQ(memory_diag()->store_watch[0].new_value, 31u);
}

TEST_F(StoreBookkeeping, StoresForgetInterpretedCodeOnExecutedPagesOnly) {
    const uint32_t page = 0x20;
    // A page has 1024 instruction words, one bit for each, which makes 32 bitmap words per page.
    auto fill = [](uint32_t pg) {
        for (uint32_t i = 0; i < 32; i++) {
            g_interp.exec_pc_bitmap[pg * 32 + i] = 0xFFFFFFFFu;
            g_interp.dispatch_pc_bitmap[pg * 32 + i] = 0xFFFFFFFFu;
            for (auto &seg : g_interp.dispatch_seg_bitmap) seg[pg * 32 + i] = 0xFFFFFFFFu;
        }
    };
    fill(page);
    fill(page + 1);
    // Plain assignment clears the other bits of this bitmap word, including the one for page + 1.
    // Page 0x20 is bit 0 of word 1.
    g_dirty_ram.exec_page_bitmap[page >> 5] = 1u << (page & 31);    // page + 1 never executed

    psx_write_word(0x80020FFCu, 0);
    psx_write_word(0x80021000u, 0);
    // A single store to the last word of the page must clear the bits of the whole page. The
    // neighbour got a store too, but without its executed bit the bitmaps keep their content.
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(g_interp.exec_pc_bitmap[page * 32 + i], 0u);
        EXPECT_EQ(g_interp.dispatch_pc_bitmap[page * 32 + i], 0u);
        for (auto &seg : g_interp.dispatch_seg_bitmap) EXPECT_EQ(seg[page * 32 + i], 0u);
        EXPECT_EQ(g_interp.exec_pc_bitmap[(page + 1) * 32 + i], 0xFFFFFFFFu);
        EXPECT_EQ(g_interp.dispatch_pc_bitmap[(page + 1) * 32 + i], 0xFFFFFFFFu);
    }
    EXPECT_EQ(g_dirty_ram.exec_page_bitmap[page >> 5], 0u);
}

TEST_F(StoreBookkeeping, WatchedPagesCountEveryStoreAndEveryRestore) {
    overlay_watch_set_range(0x00040000u, 0x2000u);
    // The sum adds one counter per page in the range. Page 0x40 gets two stores and page 0x41 one,
    // which gives 2 for the first page and 3 for both; the store to 0x42000 isn't counted.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x2000u), 0u);
    psx_write_word(0x80040004u, 1);
    psx_write_byte(0x80040005u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x1000u), 2u);
    psx_write_half(0x80041000u, 1);
    psx_write_word(0x80042000u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x2000u), 3u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x42000u, 0x1000u), 0u) << "unwatched page";

    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x1000u), 3u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x42000u, 0x1000u), 1u) << "a restore bumps every page";

    // A length of 1 still releases the entire page. The counter isn't reset: it keeps its 3 and
    // merely stops rising.
    overlay_watch_clear_range(0x40000u, 1);
    psx_write_word(0x80040000u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x1000u), 3u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000u, 0x1000u), 0u) << "outside RAM";
}

// The inline store road skips the bus only where nothing is told: every
// watcher the bus road tells must still hear a store made through it.
TEST_F(StoreBookkeeping, InlineStoresTakeTheBusRoadWhereverSomeoneWatches) {
    // Static, like the other locals that the lambdas use, so that they can be reached without a
    // capture. A lambda with captures wouldn't convert to the plain function pointers stored in
    // the observer and the bus.
    static int heard;
    static const PsxBusObserver observer = {nullptr, [](uint32_t, uint32_t, uint32_t) { return ++heard, 0; },
                                            nullptr};
    static const uint8_t text[0x1000] = {};
    static psx_cycle_freeze_state frozen;
    // The bus's own road for a store in a frozen window: a session run
    // earlier leaves the render passes' seam installed, whose answer the
    // render-pass cases test.
    static const PsxRenderPassSeam *pass_seam;
    struct Case {
        const char *what;
        uint32_t addr;
        // Runs after boot and right before the store. Whatever it installs must be taken back by
        // disarm, because these hooks are global and the next row would hear them too.
        std::function<void(CPUState *)> arm;
        std::function<bool()> heard_it;
        std::function<void(CPUState *)> disarm = [](CPUState *) {};
        bool reaches_ram = true;
        bool counted = true; // a render pass filters the store before the bus counts it
    };
    const Case cases[] = {
        {"a page nobody watches", 0x80040000u, [](CPUState *) {}, [] { return true; }},
        {"the kernel area", 0x80008000u, [](CPUState *) {}, [] { return dirty_ram_get_bitmap() == 1u << 8; }},
        {"the store-watch word", 0x80079D44u, [](CPUState *) {}, [] { return memory_diag()->store_watch_seq == 1u; }},
        {"an overlay-watched page", 0x80041000u, [](CPUState *) { overlay_watch_set_range(0x41000u, 1); },
         [] { return overlay_watch_pagegen_sum(0x41000u, 1) == 1u; }},
        {"the text image", 0x00051004u, [](CPUState *) { dirty_ram_register_text_image(0x51000u, text, 0x1000u); },
         [] { return dirty_ram_text_modified_bitmap_word(0x51u >> 5) == 1u << (0x51u & 31u); }},
        {"an observed bus", 0xA0042000u, [](CPUState *) { psx_bus_observer_set(PSX_BUS_OBS_NOTES, &observer); },
         [] { return heard == 1; }, [](CPUState *) { psx_bus_observer_set(PSX_BUS_OBS_NOTES, nullptr); }},
        {"last-store tracking", 0x80043000u,
         [](CPUState *) {
             // The flag is set directly, so the choice between inline road and bus has to be
             // recomputed by hand. The same holds when disarm clears it.
             g_psx_bus.track_last_store = 1;
             psx_ram_store_road_update();
         },
         [] { return g_psx_bus.last_store_addr == 0x80043000u; },
         [](CPUState *) {
             g_psx_bus.track_last_store = 0;
             psx_ram_store_road_update();
         }},
        {"an overlay module's pending cycles", 0x80044000u,
         [](CPUState *) {
             g_psx_bus.overlay_flush_pending_cycles = [] { heard++; };
             psx_ram_store_road_update();
         },
         [] { return heard == 1; },
         [](CPUState *) {
             g_psx_bus.overlay_flush_pending_cycles = nullptr;
             psx_ram_store_road_update();
         }},
        {"a render pass", 0x80045000u,
         [](CPUState *) {
             pass_seam = psx_render_pass_seam();
             psx_render_pass_seam_set(nullptr);
             psx_cycle_freeze_begin(&frozen, 0, nullptr);
         },
         [] { return psx_render_pass_dropped_writes()[PSX_RP_DROP_OTHER] == 1u; },
         [](CPUState *) {
             psx_cycle_freeze_end(&frozen);
             psx_render_pass_seam_set(pass_seam);
         },
         false, false},
        {"the isolated cache", 0x80046000u,
         [](CPUState *c) {
             // The condition under heard_it is trivially true for this row; the evidence is the
             // sentinel left in RAM together with the raised store count.
             c->cop0[PSX_COP0_STATUS] = 0x10000u;
             memory_set_sr_ptr(&c->cop0[PSX_COP0_STATUS]);
         },
         [] { return true; },
         [](CPUState *c) {
             // The CPU state is a local of the loop body, so the bus must let go of the pointer
             // before the iteration ends.
             c->cop0[PSX_COP0_STATUS] = 0;
             memory_set_sr_ptr(nullptr);
         },
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        boot();
        CPUState cpu{};
        psx_cpu_state_init(&cpu);
        cpu.cop0[PSX_COP0_STATUS] = 0;
        heard = 0;
        memory_diag()->store_watch_seq = 0;
        psx_render_pass_dropped_clear();
        const uint32_t p = k.addr & 0x1FFFFFFFu;
        poke_ram_word(p, kSentinel);
        k.arm(&cpu);
        const uint64_t stores = g_guest_store_count;
        psx_ram_store(&cpu, k.addr, 0x12345678u, 4);
        // Asked before disarm, which may erase the evidence, but asserted after it, so the hooks
        // are already gone when the results are checked.
        const bool heard_it = k.heard_it();
        k.disarm(&cpu);
        EXPECT_TRUE(heard_it);
        EXPECT_EQ(ram_word(p), k.reaches_ram ? 0x12345678u : kSentinel);
        EXPECT_EQ(g_guest_store_count, stores + (k.counted ? 1u : 0u));
    }
}

} // namespace
