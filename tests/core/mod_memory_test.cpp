// Mod memory arenas: bump allocation, address normalisation, the
// save-state section and its cookie, the render-pass journal and the hash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "core/psx_ram_geometry.h"
#include "renderpass/render_pass.h"

namespace {

// Gives the tests empty arenas and a cleared render-pass flag, whatever ran before. The flag is
// cleared ahead of the reset because a reset during a pass returns 0 and leaves the arenas as they
// are.
class ModArenas : public ::testing::Test {
protected:
    void SetUp() override {
        g_psx_render_pass_active = 0;
        ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    }
    void TearDown() override {
        g_psx_render_pass_active = 0;
        psx_mod_memory_reset_session();
    }
    // Sizes the buffer from the current used counts, so allocate first: with both arenas empty the
    // section has zero length.
    static std::vector<uint8_t> section() {
        std::vector<uint8_t> s(psx_mod_memory_snapshot_bytes());
        psx_mod_memory_snapshot_write(s.data());
        return s;
    }
};

TEST_F(ModArenas, AllocationAlignsBumpsAndZeroes) {
    // The fill makes zeroing visible. The first block takes bytes 0 to 5, the second is aligned up
    // to 8 and ends at 14, and padding bytes 6 and 7 keep 0xAB because they belong to no block.
    std::memset(g_psx_bus.mod_memory, 0xAB, 64);
    EXPECT_EQ(psx_mod_memory_alloc(6, 4), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(6, 4), 0x9F000008u);
    EXPECT_EQ(g_psx_bus.mod_memory_used, 14u);
    for (int i = 0; i < 14; i++) EXPECT_EQ(g_psx_bus.mod_memory[i], i < 6 || i >= 8 ? 0 : 0xAB) << i;
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0x9F00000Eu) << "alignment 0 means 1";
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(16, 16), 0x80800000u);
    // From 16 used bytes the offset rounds up to 0x1000, the next multiple of 4096, so the four
    // bytes end at 0x1004.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4096), 0x80801000u);
    EXPECT_EQ(g_psx_bus.mod_gpu_dma_memory_used, 0x1004u);
}

TEST_F(ModArenas, RefusedAllocationsChangeNothing) {
    ASSERT_NE(psx_mod_memory_alloc(10, 1), 0u);
    // With 10 bytes used, a length of PSX_MOD_MEMORY_BYTES - 9 ends one byte past the arena.
    // Adding 0xFFFFFFFF to 10 in 32 bits would wrap to 9, so the bounds check must not rely on
    // that sum. Alignment 8192 is a power of two and is still refused, while 4096 is accepted
    // above.
    struct Case {
        const char *what;
        uint32_t n, align;
    } cases[] = {{"zero length", 0, 4},      {"alignment 3", 4, 3},          {"alignment 8192", 4, 8192},
                 {"one byte too many", PSX_MOD_MEMORY_BYTES - 9, 1}, {"far too many", 0xFFFFFFFFu, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(psx_mod_memory_alloc(c.n, c.align), 0u);
        EXPECT_EQ(g_psx_bus.mod_memory_used, 10u);
    }
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_BYTES - 10, 1), 0x9F00000Au) << "exactly the rest fits";
    EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(PSX_MOD_GPU_DMA_BYTES, 1), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 1), 0u);
}

TEST_F(ModArenas, AddressesResolveIntoTheUsedArenaOrIntoRam) {
    // The mirror results below assume 2 MiB of RAM, where an address outside the arena is cut to
    // its low 21 bits: 0x00800000 becomes 0.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request(); // 2 MiB
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00800000u), 0u) << "empty arena: the RAM mirror";
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 4), 0);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(0x20, 4), 0x80800000u);
    // Only 0x20 bytes are used, so 0x0080001E is inside and rounds down to its word at 0x0080001C,
    // while 0x00800020 is the first address past the end and falls back to RAM at 0x20. The
    // segment bits of 0xA0800004 are dropped before the lookup.
    struct Case {
        uint32_t in, resolved, key;
    } cases[] = {
        {0x00800000u, 0x00800000u, 0x00800000u}, {0x0080001Eu, 0x0080001Cu, 0x0080001Cu},
        {0x00800020u, 0x00000020u, 0x00000020u}, // past the used part
        {0x80100010u, 0x00100010u, 0x00100010u}, {0xA0800004u, 0x00800004u, 0x00800004u},
        {0x003FFFF0u, 0x001FFFF0u, 0x001FFFF0u}, // 2 MiB mirror
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(c.in), c.resolved);
        EXPECT_EQ(psx_gpu_packet_key(c.in), c.key);
    }
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 0x20), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00800010u, 0x10), 1);
    // The whole range must lie in the used part: 0x10 + 0x11 is 0x21, one byte past 0x20.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00800010u, 0x11), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00800000u, 0), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00100000u, 4), 0);
}

TEST_F(ModArenas, EmptyArenasHaveNoSectionAndNoCookie) {
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    std::vector<uint8_t> any(64, 0);
    // Size 0 equals the reported snapshot size, yet it is refused too: without allocations there
    // is no valid section.
    for (uint32_t size : {0u, 16u, 64u}) EXPECT_EQ(psx_mod_memory_snapshot_validate(any.data(), size), 0);
}

TEST_F(ModArenas, TheSectionRoundTripsTheContent) {
    psx_mod_memory_alloc(8, 4);
    psx_mod_gpu_dma_memory_alloc(4, 4);
    // Filled after the allocations, since allocating zeroes the block.
    std::memcpy(g_psx_bus.mod_memory, "modbytes", 8);
    std::memcpy(g_psx_bus.mod_gpu_dma_memory, "GPU!", 4);
    auto s = section();
    ASSERT_EQ(s.size(), 16u + 8u + 4u);
    // Four 32-bit words lead the section: the version, the physical GPU-DMA base and the used
    // bytes of the mod and GPU-DMA arenas. The contents follow in that same order, without
    // padding.
    const uint32_t head[4] = {1, 0x00800000u, 8, 4};
    EXPECT_EQ(std::memcmp(s.data(), head, 16), 0);
    EXPECT_EQ(std::memcmp(s.data() + 16, "modbytesGPU!", 12), 0);

    std::memset(g_psx_bus.mod_memory, 0, 8);
    std::memset(g_psx_bus.mod_gpu_dma_memory, 0, 4);
    ASSERT_EQ(psx_mod_memory_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    EXPECT_EQ(std::memcmp(g_psx_bus.mod_memory, "modbytes", 8), 0);
    EXPECT_EQ(std::memcmp(g_psx_bus.mod_gpu_dma_memory, "GPU!", 4), 0);
}

TEST_F(ModArenas, AMismatchedSectionIsRefusedWithoutTouchingMemory) {
    psx_mod_memory_alloc(8, 4);
    psx_mod_gpu_dma_memory_alloc(4, 4);
    const auto good = section();
    // Live memory now differs from the good section, so even a partial copy by a refused read
    // would show.
    std::memcpy(g_psx_bus.mod_memory, "livelive", 8);
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        int size_delta;
    } cases[] = {{"version", 0, 2, 0},       {"base", 4, 0x00900000u, 0}, {"mod used", 8, 4, 0},
                 {"GPU-DMA used", 12, 8, 0}, {"short", 0, 1, -1},         {"long", 0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = good;
        // Overwrites one header word while the section still has its full 28 bytes. The short and
        // long rows write version 1 back unchanged, leaving the size as their only fault.
        std::memcpy(&s[c.at], &c.value, 4);
        if (c.size_delta < 0) s.pop_back();
        if (c.size_delta > 0) s.push_back(0);
        EXPECT_EQ(psx_mod_memory_snapshot_validate(s.data(), static_cast<uint32_t>(s.size())), 0);
        EXPECT_EQ(psx_mod_memory_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 0);
        EXPECT_EQ(std::memcmp(g_psx_bus.mod_memory, "livelive", 8), 0);
    }
    EXPECT_EQ(psx_mod_memory_snapshot_read(nullptr, 28), 0);
}

TEST_F(ModArenas, TheCookieFollowsTheLayout) {
    psx_mod_memory_alloc(8, 4);
    const uint32_t a = psx_mod_memory_layout_cookie();
    EXPECT_NE(a, 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), a) << "stable for one layout";
    std::memset(g_psx_bus.mod_memory, 0x5A, 8);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), a) << "content is not layout";
    psx_mod_gpu_dma_memory_alloc(4, 4);
    const uint32_t b = psx_mod_memory_layout_cookie();
    EXPECT_NE(b, a);
    // Allocates in the opposite order across the two arenas. Each arena ends with the same layout
    // as before, so the cookie must match.
    psx_mod_memory_reset_session();
    psx_mod_gpu_dma_memory_alloc(4, 4);
    psx_mod_memory_alloc(8, 4);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), b) << "the same allocations give the same cookie";
}

TEST_F(ModArenas, ARenderPassJournalsEachPageOnceAndRollsBack) {
    psx_mod_gpu_dma_memory_alloc(0x3000, 4);
    psx_mod_memory_alloc(0x100, 4);
    for (uint32_t i = 0; i < 0x3000; i++) g_psx_bus.mod_gpu_dma_memory[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before(g_psx_bus.mod_gpu_dma_memory, g_psx_bus.mod_gpu_dma_memory + 0x3000);
    const uint64_t pages0 = render_pass_mod_pages();

    g_psx_render_pass_active = 1;
    // Four pages get journalled: page 0 once for both words, pages 1 and 2 for the halfword
    // covering 0x1FFF and 0x2000, and one page of the mod arena.
    psx_write_word(0x80800010u, 0x11111111u);
    psx_write_word(0x80800020u, 0x22222222u); // same page
    psx_write_half(0x80801FFFu, 0xBEEF);      // straddles pages 1 and 2
    psx_write_byte(0x9F000004u, 0x77);        // mod arena
    EXPECT_EQ(render_pass_mod_pages() - pages0, 4u);
    uint32_t w;
    std::memcpy(&w, g_psx_bus.mod_gpu_dma_memory + 0x20, 4);
    EXPECT_EQ(w, 0x22222222u) << "journalled stores land";
    EXPECT_EQ(g_psx_bus.mod_memory[4], 0x77);

    // Rolled back while the pass is still active, then the flag is cleared. The page counter is
    // not wound back, which is why the next pass brings the difference to 5.
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    EXPECT_EQ(std::memcmp(g_psx_bus.mod_gpu_dma_memory, before.data(), before.size()), 0);
    EXPECT_EQ(g_psx_bus.mod_memory[4], 0);

    // After rollback the bits are clear: the next pass journals afresh.
    g_psx_render_pass_active = 1;
    psx_write_word(0x80800010u, 1);
    EXPECT_EQ(render_pass_mod_pages() - pages0, 5u);
    render_pass_mod_arenas_rollback();
}

TEST_F(ModArenas, JournalEdgesRefuseWhatCannotBePutBack) {
    EXPECT_EQ(rp_mod_journal(g_psx_bus.mod_memory, PSX_MOD_JOURNAL_BIAS_MOD, 0, 0), 1) << "nothing to journal";
    // Four bytes starting two before the end would run past the arena, so the call reports 0 and
    // takes no page.
    EXPECT_EQ(rp_mod_journal(g_psx_bus.mod_memory, PSX_MOD_JOURNAL_BIAS_MOD, PSX_MOD_MEMORY_BYTES - 2, 4), 0);
    EXPECT_EQ(rp_mod_journal(g_psx_bus.mod_memory, 7, 0, 4), 0) << "unknown arena bias";
    EXPECT_EQ(render_pass_mod_pages(), 0u);
}

TEST_F(ModArenas, ASectionLoadedDuringARenderPassIsUndoneByRollback) {
    psx_mod_memory_alloc(8, 4);
    std::memcpy(g_psx_bus.mod_memory, "original", 8);
    auto s = section();
    // Offset 16 is the first content byte after the header, so the section stays valid and only
    // the mod arena's bytes differ.
    std::memcpy(s.data() + 16, "restored", 8);
    g_psx_render_pass_active = 1;
    ASSERT_EQ(psx_mod_memory_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    EXPECT_EQ(std::memcmp(g_psx_bus.mod_memory, "restored", 8), 0);
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(std::memcmp(g_psx_bus.mod_memory, "original", 8), 0);
}

TEST_F(ModArenas, SessionResetsEmptyTheArenasOutsideRenderPasses) {
    psx_mod_memory_alloc(8, 4);
    g_psx_bus.mod_memory[0] = 9;
    // Returns 1 although it resets nothing; 0 is kept for a call refused because a render pass is
    // active.
    EXPECT_EQ(psx_mod_memory_begin_session(0), 1);
    EXPECT_EQ(g_psx_bus.mod_memory_used, 8u) << "disabled: nothing changes";
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_memory_begin_session(1), 0);
    EXPECT_EQ(psx_mod_memory_reset_session(), 0);
    EXPECT_EQ(g_psx_bus.mod_memory_used, 8u);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_mod_memory_begin_session(1), 1);
    EXPECT_EQ(g_psx_bus.mod_memory_used, 0u);
    EXPECT_EQ(g_psx_bus.mod_memory[0], 0);
    EXPECT_EQ(render_pass_mod_pages(), 0u);
}

TEST_F(ModArenas, TheHashIsFnv1aOverBothArenasUsedBytes) {
    // Taking the start value from the empty arenas avoids repeating the constant here.
    const uint64_t start = render_pass_mod_arenas_hash(); // both empty: the start value
    psx_mod_memory_alloc(2, 1);
    psx_mod_gpu_dma_memory_alloc(1, 1);
    g_psx_bus.mod_memory[0] = 0x12;
    g_psx_bus.mod_memory[1] = 0x34;
    g_psx_bus.mod_gpu_dma_memory[0] = 0x56;
    uint64_t h = start;
    // FNV-1a xors the byte in before multiplying, modulo 2^64. The mod arena's bytes come first
    // and the GPU-DMA bytes continue the same hash, with nothing mixed in between.
    for (uint8_t b : {0x12, 0x34, 0x56}) h = (h ^ b) * 0x100000001B3ull;
    EXPECT_EQ(render_pass_mod_arenas_hash(), h);
    g_psx_bus.mod_gpu_dma_memory[1] = 0x99; // beyond the used part
    EXPECT_EQ(render_pass_mod_arenas_hash(), h);
}

} // namespace
