// Bookkeeping bitmaps of the dirty-RAM dispatch and its interpreter.
#include "exec/dirty_ram_interp.h"

#include <cstring>

namespace {
// A 4 KiB page is 1024 words: 32 bitmap words.
constexpr uint32_t kPcWordsPerPage = 32;
} // namespace

extern "C" {

uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_DIRTY_RAM_PC_BITMAP_WORDS];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][PSX_DIRTY_RAM_PC_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_pc_bitmap[PSX_DIRTY_RAM_PC_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_bitmap[PSX_DIRTY_RAM_PAGE_BITMAP_WORDS];

void dirty_ram_interp_reset_bitmaps(void) {
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

void dirty_ram_interp_forget_page(uint32_t page) {
    if (page >= PSX_DIRTY_RAM_PAGE_BITMAP_WORDS * 32) return;
    uint32_t first = page * kPcWordsPerPage;
    size_t bytes = kPcWordsPerPage * sizeof(uint32_t);
    std::memset(&g_dirty_ram_exec_pc_bitmap[first], 0, bytes);
    std::memset(&g_dirty_ram_dispatch_pc_bitmap[first], 0, bytes);
    for (auto &seg : g_dirty_ram_dispatch_seg_bitmap) std::memset(&seg[first], 0, bytes);
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
}

} // extern "C"
