// Mod memory arenas. Allocation only ever grows the used prefix, so a save
// state is valid exactly when the running session made the same
// allocations; the section therefore never changes the used sizes.
#include "core/mod_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "core/render_pass_seam.h"
#include "psx_section.h"

namespace {

constexpr uint32_t kSectionVersion = 1;
// The four 32-bit header words before the payload: version, GPU-DMA physical base, and the used
// size of each arena.
constexpr uint32_t kSectionHead = 16;
constexpr uint32_t kMaxAlignment = 4096;
// Layout cookie mix: any odd multiplier spreads the used sizes.
constexpr uint32_t kCookieMul = 0x9E3779B1u;
constexpr uint32_t kCookieTag = 0x4D4F4441u;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kHashStart = 0x6D6F645F61726E61ull;

// View of one arena in g_psx_bus. It is passed by value, yet an allocation still advances the
// bus's own counter because used points at it.
struct Arena {
    uint8_t *buf;
    uint32_t *used;
    uint32_t capacity;
    uint32_t guest_base;
};

Arena mod_arena() { return {g_psx_bus.mod_memory, &g_psx_bus.mod_memory_used, PSX_MOD_MEMORY_BYTES, PSX_MOD_MEMORY_GUEST}; }
Arena gpu_arena() { return {g_psx_bus.mod_gpu_dma_memory, &g_psx_bus.mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_BYTES, PSX_MOD_GPU_DMA_GUEST}; }

// Returns a guest address, or 0 with nothing changed when the length is zero, the alignment is no
// power of two or above 4096, or the block does not fit. Alignment applies to the offset within
// the arena, and skipped bytes count as used: with 10 bytes used, 8 bytes at alignment 16 land at
// offset 16 and leave 24 used.
uint32_t alloc_from(const Arena &a, uint32_t n, uint32_t align) {
    if (n == 0) return 0;
    if (align == 0) align = 1;
    if ((align & (align - 1)) != 0 || align > kMaxAlignment) return 0;
    // Rounded up in 64 bits so that the sum cannot wrap. Testing offset against capacity first
    // keeps the subtraction below from going negative.
    uint64_t offset = (uint64_t(*a.used) + align - 1) & ~uint64_t(align - 1);
    if (offset > a.capacity || a.capacity - offset < n) return 0;
    std::memset(a.buf + offset, 0, n);
    *a.used = static_cast<uint32_t>(offset + n);
    return a.guest_base + static_cast<uint32_t>(offset);
}

// The word at a (physical, word-aligned) when it lies in the used arena
// with 4 bytes to spare; else its RAM mirror.
uint32_t arena_or_ram(uint32_t a) {
    uint32_t used = g_psx_bus.mod_gpu_dma_memory_used;
    // An address below the arena wraps to a huge offset and fails off < used. With 6 bytes used,
    // offset 4 has only 2 left and goes to RAM.
    uint32_t off = a - PSX_MOD_GPU_DMA_PHYS;
    if (used <= PSX_MOD_GPU_DMA_BYTES && off < used && used - off >= 4) return a;
    return a & g_psx_ram_mask & 0x7FFFFFu;
}

// A page's content from before its first journalled store. The bit is kept beside the host pointer
// so that rollback can clear the page's flag directly.
struct JournalRecord {
    uint8_t *page;
    uint32_t bit;
    uint8_t copy[PSX_MOD_JOURNAL_PAGE_BYTES];
};

// The render passes' page journal: which pages are journalled, their
// copies (a buffer kept across passes) and how many pages passes
// journalled since the session began.
struct Journal {
    // One flag per page, both arenas sharing the array through their biases; a set flag means a
    // live record holds that page.
    uint64_t bits[PSX_MOD_JOURNAL_BITS / 64];
    JournalRecord *records;
    uint32_t count;
    uint32_t capacity;
    // Rollback leaves this total alone; a session reset zeroes it.
    uint64_t pages;
};

Journal s_journal;

bool bit_set(uint32_t bit) { return (s_journal.bits[bit >> 6] >> (bit & 63)) & 1u; }

// Doubles the buffer, starting at 64 records. On failure the old buffer and capacity stay valid;
// on success records may move, so no reference into them may be held across this call.
bool grow_records() {
    uint32_t cap = s_journal.capacity ? s_journal.capacity * 2 : 64;
    void *p = std::realloc(s_journal.records, size_t(cap) * sizeof(JournalRecord));
    if (!p) return false;
    s_journal.records = static_cast<JournalRecord *>(p);
    s_journal.capacity = cap;
    return true;
}

// Pages an arena has, from its journal bias.
uint32_t arena_pages(uint32_t bias) {
    if (bias == PSX_MOD_JOURNAL_BIAS_MOD) return PSX_MOD_MEMORY_BYTES / PSX_MOD_JOURNAL_PAGE_BYTES;
    if (bias == PSX_MOD_JOURNAL_BIAS_GPU_DMA) return PSX_MOD_GPU_DMA_BYTES / PSX_MOD_JOURNAL_PAGE_BYTES;
    // Zero pages for an unknown bias makes rp_mod_journal refuse every page.
    return 0;
}

// Returns 0 and touches nothing while a render pass is active, since the pass may still need its
// journal.
int reset_session() {
    if (g_psx_render_pass_active) return 0;
    // Must precede the clearing: a later rollback would copy old page contents back into the
    // zeroed arenas.
    render_pass_mod_arenas_rollback();
    std::memset(s_journal.bits, 0, sizeof s_journal.bits);
    std::memset(g_psx_bus.mod_memory, 0, PSX_MOD_MEMORY_BYTES);
    std::memset(g_psx_bus.mod_gpu_dma_memory, 0, PSX_MOD_GPU_DMA_BYTES);
    g_psx_bus.mod_memory_used = 0;
    g_psx_bus.mod_gpu_dma_memory_used = 0;
    s_journal.pages = 0;
    return 1;
}

// Takes the running hash as h so that calls can be chained; zero bytes return h unchanged.
uint64_t fnv(uint64_t h, const uint8_t *p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) h = (h ^ p[i]) * kFnvPrime;
    return h;
}

} // namespace

extern "C" {

uint64_t render_pass_mod_pages(void) { return s_journal.pages; }

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return alloc_from(mod_arena(), length, alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return alloc_from(gpu_arena(), length, alignment);
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    if (length == 0) return 0;
    uint32_t used = g_psx_bus.mod_gpu_dma_memory_used;
    uint32_t off = (address & 0x1FFFFFFFu) - PSX_MOD_GPU_DMA_PHYS;
    // Compares the space left instead of off + length, which could wrap. With 0x100 bytes used,
    // offset 0xF0 holds 0x10 bytes but not 0x11.
    return used <= PSX_MOD_GPU_DMA_BYTES && off <= 0x7FFFFFu && off <= used && used - off >= length;
}

// Only the low 24 address bits count, word-aligned: 0x01000010 is looked up as 0x10.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return arena_or_ram(address & 0xFFFFFCu); }

// Drops the segment bits but keeps bits 24 to 28, so 0x80001000 and 0xA0001000 give the same key.
uint32_t psx_gpu_packet_key(uint32_t address) { return arena_or_ram(address & 0x1FFFFFFCu); }

// Zero means there is no section to save. Otherwise 0x100 and 0x40 used bytes make 16 + 256 + 64 =
// 336.
uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (g_psx_bus.mod_memory_used == 0 && g_psx_bus.mod_gpu_dma_memory_used == 0) return 0;
    return kSectionHead + g_psx_bus.mod_memory_used + g_psx_bus.mod_gpu_dma_memory_used;
}

uint32_t psx_mod_memory_layout_cookie(void) {
    if (g_psx_bus.mod_memory_used == 0 && g_psx_bus.mod_gpu_dma_memory_used == 0) return 0;
    // Only one size is multiplied; a plain XOR of both would give swapped sizes the same cookie.
    return (g_psx_bus.mod_memory_used * kCookieMul) ^ g_psx_bus.mod_gpu_dma_memory_used ^ kCookieTag;
}

// dst must have room for psx_mod_memory_snapshot_bytes(). The field order here is the one the
// validator and reader rely on.
void psx_mod_memory_snapshot_write(void *dst) {
    uint32_t size = psx_mod_memory_snapshot_bytes();
    if (!dst || size == 0) return;
    PsxSectionCursor c;
    psx_sec_writer(&c, dst, size);
    psx_sec_w_u32(&c, kSectionVersion);
    psx_sec_w_u32(&c, PSX_MOD_GPU_DMA_PHYS);
    psx_sec_w_u32(&c, g_psx_bus.mod_memory_used);
    psx_sec_w_u32(&c, g_psx_bus.mod_gpu_dma_memory_used);
    psx_sec_w_bytes(&c, g_psx_bus.mod_memory, g_psx_bus.mod_memory_used);
    psx_sec_w_bytes(&c, g_psx_bus.mod_gpu_dma_memory, g_psx_bus.mod_gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const void *src, uint32_t size) {
    if (!src || size < kSectionHead) return 0;
    if (g_psx_bus.mod_memory_used == 0 && g_psx_bus.mod_gpu_dma_memory_used == 0) return 0;
    // The size must match exactly, summed in 64 bits. Together with the header check this lets the
    // reader take its copy lengths from the bus.
    if (uint64_t(size) != uint64_t(kSectionHead) + g_psx_bus.mod_memory_used + g_psx_bus.mod_gpu_dma_memory_used) return 0;
    PsxSectionCursor c;
    psx_sec_reader(&c, src, size);
    uint32_t version = 0, base = 0, u1 = 0, u2 = 0;
    psx_sec_r_u32(&c, &version);
    psx_sec_r_u32(&c, &base);
    psx_sec_r_u32(&c, &u1);
    psx_sec_r_u32(&c, &u2);
    return version == kSectionVersion && base == PSX_MOD_GPU_DMA_PHYS && u1 == g_psx_bus.mod_memory_used &&
           u2 == g_psx_bus.mod_gpu_dma_memory_used;
}

int psx_mod_memory_snapshot_read(const void *src, uint32_t size) {
    if (!psx_mod_memory_snapshot_validate(src, size)) {
        std::fprintf(stderr, "quorvalen: mod arena section refused: it does not match the arenas in use "
                             "(mod %u bytes, GPU-DMA %u bytes)\n",
                     g_psx_bus.mod_memory_used, g_psx_bus.mod_gpu_dma_memory_used);
        return 0;
    }
    // Inside a pass both used prefixes are journalled before either is overwritten, so rollback
    // can undo the load and a failure here leaves the arenas' contents as they were.
    if (g_psx_render_pass_active) {
        if (g_psx_bus.mod_memory_used && !rp_mod_journal(g_psx_bus.mod_memory, PSX_MOD_JOURNAL_BIAS_MOD, 0, g_psx_bus.mod_memory_used)) return 0;
        if (g_psx_bus.mod_gpu_dma_memory_used &&
            !rp_mod_journal(g_psx_bus.mod_gpu_dma_memory, PSX_MOD_JOURNAL_BIAS_GPU_DMA, 0, g_psx_bus.mod_gpu_dma_memory_used))
            return 0;
    }
    const uint8_t *p = static_cast<const uint8_t *>(src) + kSectionHead;
    std::memcpy(g_psx_bus.mod_memory, p, g_psx_bus.mod_memory_used);
    std::memcpy(g_psx_bus.mod_gpu_dma_memory, p + g_psx_bus.mod_memory_used, g_psx_bus.mod_gpu_dma_memory_used);
    return 1;
}

int psx_mod_memory_begin_session(int enable) {
    // A disabled session counts as success and leaves arenas and journal untouched.
    if (!enable) return 1;
    return reset_session();
}

int psx_mod_memory_reset_session(void) { return reset_session(); }

// Call before storing to an arena; 0 means the store must not happen. A 2-byte store at the last
// byte of page 0 journals pages 0 and 1.
int rp_mod_journal(uint8_t *arena, uint32_t page_bias, uint32_t offset, uint32_t bytes) {
    if (bytes == 0) return 1;
    uint32_t last = offset + bytes - 1;
    if (last < offset) return 1;
    uint32_t first_page = offset / PSX_MOD_JOURNAL_PAGE_BYTES;
    uint32_t last_page = last / PSX_MOD_JOURNAL_PAGE_BYTES;
    // A page outside its arena cannot be put back, so the store is dropped.
    if (!arena || last_page >= arena_pages(page_bias)) return 0;
    for (uint32_t page = first_page; page <= last_page; page++) {
        uint32_t bit = page_bias + page;
        // The first copy wins: copying again would save data the pass has already changed.
        if (bit_set(bit)) continue;
        // Growth comes before the flag is set, so a page whose copy could not be made is never
        // marked as journalled.
        if (s_journal.count == s_journal.capacity && !grow_records()) return 0;
        JournalRecord &r = s_journal.records[s_journal.count++];
        r.page = arena + size_t(page) * PSX_MOD_JOURNAL_PAGE_BYTES;
        r.bit = bit;
        std::memcpy(r.copy, r.page, PSX_MOD_JOURNAL_PAGE_BYTES);
        s_journal.bits[bit >> 6] |= uint64_t(1) << (bit & 63);
        s_journal.pages++;
    }
    return 1;
}

// Restores contents but not used sizes, and keeps the record buffer for the next pass. A page has
// at most one live record, so restore order does not affect the result.
void render_pass_mod_arenas_rollback(void) {
    while (s_journal.count > 0) {
        JournalRecord &r = s_journal.records[--s_journal.count];
        std::memcpy(r.page, r.copy, PSX_MOD_JOURNAL_PAGE_BYTES);
        s_journal.bits[r.bit >> 6] &= ~(uint64_t(1) << (r.bit & 63));
    }
}

uint64_t render_pass_mod_arenas_hash(void) {
    // Only used prefixes are hashed, capped at capacity so the hash never reads past a buffer.
    uint32_t u1 = g_psx_bus.mod_memory_used <= PSX_MOD_MEMORY_BYTES ? g_psx_bus.mod_memory_used : PSX_MOD_MEMORY_BYTES;
    uint32_t u2 = g_psx_bus.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES ? g_psx_bus.mod_gpu_dma_memory_used : PSX_MOD_GPU_DMA_BYTES;
    return fnv(fnv(kHashStart, g_psx_bus.mod_memory, u1), g_psx_bus.mod_gpu_dma_memory, u2);
}

} // extern "C"
