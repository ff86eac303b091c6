// Dirty-RAM tracking, the text-image guard and the overlay watch.
#include "core/dirty_ram.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_ram_pages.h"
#include "core/psx_ram_geometry.h"
#include "diag/card_read_summary.h"
#include "psx_env.h"

namespace {

// Decides whether guest code at a RAM address may run as native code or must be interpreted, and
// tells the registered observers when code changes. Loads and stores set per-page bits;
// dirty_ram_is_dirty weighs them against the region bounds in g_dirty_ram, while the text checks
// use them only to pick the pages worth comparing with the reference bytes. Paths that add dirty
// pages bump g_dirty_ram.code_gen, so that cached decisions are dropped. A RAM restore bypasses
// the store hooks, so overlay_watch_invalidate_after_ram_restore has to follow it.
constexpr uint32_t kKernelTop = 0xFFFFu;
// The BIOS shell runs from this window when it is forced to interpret.
constexpr uint32_t kShellWinLo = 0x30000u;
constexpr uint32_t kShellWinHi = 0x5AFFFu;
// Compared per native check at one address: enough to cover a routine's
// head without hashing a whole page on every dispatch.
constexpr uint32_t kNativeCheckBytes = 256;

// The environment's switches stay apart from the record: the
// environment's reset list holds their addresses.
PsxEnvSwitch s_env_force_interp = PSX_ENV_SWITCH("PSX_FORCE_INTERP", 0);
PsxEnvSwitch s_env_shellwin_interp = PSX_ENV_SWITCH("PSX_SHELLWIN_INTERP", 0);

// The pages' bits and watches, the reference text and what the text checks
// found. Not read by name outside this file: generated code reaches the
// watch table through g_psx_ram_store_watch and the rest through
// functions.
struct DirtyRamState {
    // Who watches each RAM page's stores (PSX_RAM_PAGE_WATCH_*).
    uint8_t page_watch[PSX_RAM_PAGE_COUNT] = {};
    // Dirty pages took a code load or a kernel store. Modified pages took a store that differed
    // from the reference text, a hint that can be stale once the bytes are put back. Diverged
    // pages failed an actual comparison in dirty_ram_text_native_ok.
    uint32_t dirty_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS] = {};
    uint32_t text_modified_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS] = {};
    uint32_t text_diverged_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS] = {};
    uint32_t overlay_watch_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS] = {};
    uint32_t overlay_page_gen[PSX_DIRTY_RAM_PAGES] = {};
    // Our own copy of the reference text: later blesses update it without
    // touching the registering caller's buffer.
    std::unique_ptr<uint8_t[]> text_ref_image;
    // Half-open physical range [lo, hi) that text_ref_image covers, byte 0 of the copy standing
    // for lo. Both are 0 when no image is held.
    uint32_t text_ref_lo = 0;
    uint32_t text_ref_hi = 0;
    const PsxCodeWriteObserver *code_observers[PSX_CODE_OBS_SLOTS] = {};
    // The text checks' counts and the last exact mismatch (start, length,
    // address, live byte, reference byte).
    uint64_t text_native_blocked = 0;
    uint32_t text_diverged_pages = 0;
    uint64_t text_exact_mismatches = 0;
    uint32_t text_last_mismatch[5] = {};
};
constinit DirtyRamState dr;

// One bit per page in 32-bit words: page 37 is bit 5 of word 1. The page is not range-checked, so
// callers clip or mask the address first.
inline bool bit_test(const uint32_t *bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }
inline void bit_set(uint32_t *bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
inline void bit_clear(uint32_t *bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

inline uint32_t page_of(uint32_t p) { return p / PSX_DIRTY_RAM_PAGE_BYTES; }

// Pages covered by a range argument: nothing for a zero length or a start
// outside RAM; the end is cut at the last byte of RAM.
bool clip_pages(uint32_t start, uint32_t length, uint32_t *first, uint32_t *last) {
    uint32_t ram = psx_ram_size();
    if (length == 0 || start >= ram) return false;
    // Summed in 64 bits so that a huge length cannot wrap to a small end. Start 0x1F00 with length
    // 0x200 ends at 0x20FF and gives pages 1 to 2, both inclusive.
    uint64_t end = uint64_t(start) + length - 1;
    if (end >= ram) end = ram - 1;
    *first = page_of(start);
    *last = page_of(uint32_t(end));
    return true;
}

inline bool force_interp() { return psx_env_flag(&s_env_force_interp) != 0; }

// A page with neither bit set is taken to match the reference without reading it, which keeps the
// usual check cheap. This holds only while every change to text sets one of the two bits.
bool text_page_suspect(uint32_t page) {
    return bit_test(dr.text_modified_bitmap, page) || bit_test(dr.dirty_bitmap, page);
}

// First byte of [p, p + n) where RAM differs from the reference, or -1.
int64_t first_text_difference(uint32_t p, uint32_t n) {
    // The caller must keep [p, p + n) inside both RAM and the reference range; nothing is checked
    // here.
    const uint8_t *live = g_psx_bus.ram + p;
    const uint8_t *ref = dr.text_ref_image.get() + (p - dr.text_ref_lo);
    if (std::memcmp(live, ref, n) == 0) return -1;
    for (uint32_t i = 0; i < n; i++)
        if (live[i] != ref[i]) return int64_t(p) + i;
    return -1;
}

void clear_text_verdicts() {
    std::memset(dr.text_modified_bitmap, 0, sizeof dr.text_modified_bitmap);
    std::memset(dr.text_diverged_bitmap, 0, sizeof dr.text_diverged_bitmap);
    dr.text_diverged_pages = 0;
}

} // namespace

extern "C" {

// Without native game text everything the game loads into RAM above the
// kernel must be interpretable, so the overlay region starts right there.
DirtyRamShared g_dirty_ram = {1, 0x10000u, 0x10000u, {}};
const uint8_t *g_psx_ram_store_watch = dr.page_watch;

const uint8_t *psx_ram_page_watch_table(void) { return dr.page_watch; }

} // extern "C"

namespace {
// The pages whose stores are always heard: the kernel's (its dirty bits,
// kernel bless and the PC-filtered stores) and the store-watch word's.
bool watch_fixed_pages() {
    for (uint32_t page = 0; page < (0x10000u >> PSX_RAM_PAGE_SHIFT); page++)
        dr.page_watch[page] |= PSX_RAM_PAGE_WATCH_FIXED;
    dr.page_watch[PSX_STORE_WATCH_ADDR >> PSX_RAM_PAGE_SHIFT] |= PSX_RAM_PAGE_WATCH_FIXED;
    return true;
}
// Exists only to run watch_fixed_pages at start-up. The record is constinit, so it is already in
// place when this dynamic initialiser writes to it.
[[maybe_unused]] const bool s_fixed_pages_watched = watch_fixed_pages();
} // namespace

extern "C" {

// Pages come from clip_pages in 4 KiB units and index page_watch directly, so PSX_RAM_PAGE_SHIFT
// must describe the same page size. Whole pages change: clearing a range also drops the bit for
// the rest of its first and last page.
void psx_ram_page_watch_range(uint32_t address, uint32_t length, uint32_t bit, int on) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) {
        if (on)
            dr.page_watch[page] |= uint8_t(bit);
        else
            dr.page_watch[page] &= uint8_t(~bit);
    }
}

void psx_ram_page_watch_clear_all(uint32_t bit) {
    for (uint8_t &w : dr.page_watch) w &= uint8_t(~bit);
}

void psx_ram_store_road_update(void) {
    // Every page watched, by no watcher of its own.
    static const struct AllWatched {
        uint8_t page[PSX_RAM_PAGE_COUNT];
        constexpr AllWatched() : page() {
            for (uint8_t &w : page) w = 0xFF;
        }
    } s_all_watched;
    // Swaps the published table instead of setting bits in page_watch, so each page's own watchers
    // survive and are back in force once the last of these conditions ends. Has to be called again
    // after any of them changes.
    const bool every_store = g_psx_bus_observed | g_psx_render_pass_active | g_psx_bus.track_last_store |
                             g_card_data_writes_armed | (g_psx_bus.overlay_flush_pending_cycles != nullptr);
    g_psx_ram_store_watch = every_store ? s_all_watched.page : dr.page_watch;
}

void dirty_ram_set_code_write_observer(int slot, const PsxCodeWriteObserver *observer) {
    if (slot >= 0 && slot < PSX_CODE_OBS_SLOTS) dr.code_observers[slot] = observer;
}

void dirty_ram_reset_for_boot(void) {
    std::memset(dr.dirty_bitmap, 0, sizeof dr.dirty_bitmap);
    std::memset(dr.overlay_watch_bitmap, 0, sizeof dr.overlay_watch_bitmap);
    psx_ram_page_watch_clear_all(PSX_RAM_PAGE_WATCH_OVERLAY);
    std::memset(dr.overlay_page_gen, 0, sizeof dr.overlay_page_gen);
    clear_text_verdicts();
    for (const PsxCodeWriteObserver *o : dr.code_observers)
        if (o && o->boot_reset) o->boot_reset();
    g_dirty_ram.code_gen++;
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    // A range given through a RAM mirror marks the one copy it lands in.
    if ((address & 0x1F800000u) == 0) address &= g_psx_ram_mask;
    psx_kernel_bless_note_range(address, length);
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) bit_set(dr.dirty_bitmap, page);
    g_dirty_ram.code_gen++;
}

// Forgets the dirty bits of the game's own text, which loading it had set, so that it can run
// natively. A floor of 0x10000 means there is no native text and nothing is cleared. With text
// from 0x10000 to a floor of 0x80000, pages 16 to 127 are cleared; kernel pages keep their bits.
void dirty_ram_clear_image_baseline(void) {
    if (g_dirty_ram.overlay_region_floor <= 0x10000u) return;
    uint32_t lo = g_dirty_ram.text_image_lo > 0x10000u ? g_dirty_ram.text_image_lo : 0x10000u;
    uint32_t hi = g_dirty_ram.overlay_region_floor < psx_ram_size() ? g_dirty_ram.overlay_region_floor : psx_ram_size();
    if (lo >= hi) return;
    for (uint32_t page = page_of(lo); page <= page_of(hi - 1); page++) bit_clear(dr.dirty_bitmap, page);
}

// Below the kernel's top and inside the text image the page bit decides; anything between the two,
// or from the overlay floor up, counts as dirty whatever its bit says. With text at 0x20000 and a
// floor of 0x80000, 0x18000 and 0x90000 are dirty, while 0x30000 follows its page. Addresses
// outside RAM are never dirty. Forced interpretation still lets clean kernel pages run natively.
int dirty_ram_is_dirty(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    if (p >= psx_ram_size()) return 0;
    bool page_bit = bit_test(dr.dirty_bitmap, page_of(p));
    if (force_interp()) {
        if (p > kKernelTop || p >= g_dirty_ram.overlay_region_floor) return 1;
        return page_bit;
    }
    if (psx_env_flag(&s_env_shellwin_interp) && p >= kShellWinLo && p <= kShellWinHi) return 1;
    if (p >= g_dirty_ram.overlay_region_floor) return 1;
    if (p <= kKernelTop) return page_bit;
    if (p < g_dirty_ram.text_image_lo) return 1;
    return page_bit;
}

uint32_t dirty_ram_get_bitmap(void) { return dr.dirty_bitmap[0]; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < PSX_DIRTY_RAM_BITMAP_WORDS ? dr.dirty_bitmap[index] : 0;
}

// Rounded up to whole words: 2 MiB is 512 pages, so 16 words; 8 MiB fills all 64.
uint32_t dirty_ram_get_bitmap_word_count(void) { return (psx_ram_size() / PSX_DIRTY_RAM_PAGE_BYTES + 31) / 32; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count) {
    // Cleared first, so a short or null list leaves the remaining pages clean instead of keeping
    // their old bits.
    std::memset(dr.dirty_bitmap, 0, sizeof dr.dirty_bitmap);
    uint32_t n = dirty_ram_get_bitmap_word_count();
    if (count < n) n = count;
    if (words) std::memcpy(dr.dirty_bitmap, words, n * sizeof(uint32_t));
    g_dirty_ram.code_gen++;
}

void dirty_ram_register_text_image(uint32_t lo, const uint8_t *data, uint32_t size) {
    uint32_t ram = psx_ram_size();
    if (!data || size == 0 || lo >= ram) return;
    uint32_t n = size < ram - lo ? size : ram - lo;
    // The copy is made before anything is changed, so a failed allocation leaves an earlier image
    // and its page watches in force.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[n]);
    if (!copy) {
        std::fprintf(stderr, "quorvalen: text image guard not armed: no memory for %u reference bytes at 0x%08X\n",
                     n, lo);
        return;
    }
    std::memcpy(copy.get(), data, n);
    psx_ram_page_watch_clear_all(PSX_RAM_PAGE_WATCH_TEXT);
    psx_ram_page_watch_range(lo, n, PSX_RAM_PAGE_WATCH_TEXT, 1);
    dr.text_ref_image = std::move(copy);
    dr.text_ref_lo = lo;
    dr.text_ref_hi = lo + n;
    clear_text_verdicts();
    dr.text_native_blocked = 0;
    dr.text_exact_mismatches = 0;
    std::memset(dr.text_last_mismatch, 0, sizeof dr.text_last_mismatch);
}

int dirty_ram_text_image_registered(void) { return dr.text_ref_image ? 1 : 0; }

void dirty_ram_forget_text_image(void) {
    psx_ram_page_watch_clear_all(PSX_RAM_PAGE_WATCH_TEXT);
    dr.text_ref_image.reset();
    dr.text_ref_lo = dr.text_ref_hi = 0;
    clear_text_verdicts();
}

// Outside the reference range the dirty test decides. Inside it, a dirty page can still run
// natively if its bytes match. Only the bytes from address on are compared, at most 256 and never
// past the image: with the image ending at 0x20000, address 0x1FFC0 compares 64. One mismatch
// marks the whole page diverged, and later calls refuse it without comparing until a bless or a
// reset of the verdicts lifts the mark.
int dirty_ram_text_native_ok(uint32_t address) {
    if (force_interp() && address > kKernelTop) return 0;
    if (!dr.text_ref_image || address < dr.text_ref_lo || address >= dr.text_ref_hi) return !dirty_ram_is_dirty(address);
    uint32_t page = page_of(address);
    if (bit_test(dr.text_diverged_bitmap, page)) {
        dr.text_native_blocked++;
        return 0;
    }
    if (!text_page_suspect(page)) return 1;
    uint32_t n = dr.text_ref_hi - address < kNativeCheckBytes ? dr.text_ref_hi - address : kNativeCheckBytes;
    if (first_text_difference(address, n) < 0) return 1;
    bit_set(dr.text_diverged_bitmap, page);
    dr.text_diverged_pages++;
    dr.text_native_blocked++;
    return 0;
}

// Stricter than dirty_ram_text_native_ok: every range must lie wholly inside the image and match
// to its last byte, and having no image or no ranges is a refusal. It neither reads nor sets the
// diverged bits, so a mismatch elsewhere on the page does not block a routine whose own bytes are
// intact.
int dirty_ram_text_native_ok_ranges(const uint32_t *pairs, uint32_t count) {
    if (!dr.text_ref_image || !pairs || count == 0 || force_interp()) return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t start = pairs[2 * i] & 0x1FFFFFFFu;
        uint32_t len = pairs[2 * i + 1];
        // The length is compared with the room left rather than added to start, which could
        // overflow.
        if (len == 0 || start < dr.text_ref_lo || start >= dr.text_ref_hi || len > dr.text_ref_hi - start) {
            dr.text_native_blocked++;
            return 0;
        }
        bool suspect = false;
        for (uint32_t page = page_of(start); page <= page_of(start + len - 1) && !suspect; page++)
            suspect = text_page_suspect(page);
        if (!suspect) continue;
        int64_t at = first_text_difference(start, len);
        if (at < 0) continue;
        uint32_t a = uint32_t(at);
        dr.text_exact_mismatches++;
        dr.text_last_mismatch[0] = start;
        dr.text_last_mismatch[1] = len;
        dr.text_last_mismatch[2] = a;
        dr.text_last_mismatch[3] = g_psx_bus.ram[a];
        dr.text_last_mismatch[4] = dr.text_ref_image[a - dr.text_ref_lo];
        dr.text_native_blocked++;
        return 0;
    }
    return 1;
}

// Accepts new bytes as the reference, cut to the part that overlaps the image. With the image at
// 0x10000, blessing 0x200 bytes at 0xFF00 skips the first 0x100 of src and updates 0x10000 to
// 0x100FF.
void dirty_ram_text_bless(uint32_t address, const uint8_t *src, uint32_t length) {
    if (!dr.text_ref_image || !src || length == 0) return;
    uint64_t end = uint64_t(address) + length;
    uint32_t lo = address > dr.text_ref_lo ? address : dr.text_ref_lo;
    uint32_t hi = end < dr.text_ref_hi ? uint32_t(end) : dr.text_ref_hi;
    if (lo >= hi) return;
    uint8_t *ref = dr.text_ref_image.get() + (lo - dr.text_ref_lo);
    const uint8_t *now = src + (lo - address);
    if (std::memcmp(ref, now, hi - lo) == 0) return;
    std::memcpy(ref, now, hi - lo);
    // Lets the next check compare these pages again. Their modified bits stay, so the comparison
    // is really made.
    for (uint32_t page = page_of(lo); page <= page_of(hi - 1); page++) bit_clear(dr.text_diverged_bitmap, page);
}

void dirty_ram_text_exact_mismatch_stats(uint64_t *mismatches, uint32_t last[5]) {
    if (mismatches) *mismatches = dr.text_exact_mismatches;
    if (last) std::memcpy(last, dr.text_last_mismatch, sizeof dr.text_last_mismatch);
}

uint64_t dirty_ram_text_native_blocked(void) { return dr.text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return dr.text_diverged_pages; }

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < PSX_DIRTY_RAM_BITMAP_WORDS ? dr.text_modified_bitmap[index] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < PSX_DIRTY_RAM_BITMAP_WORDS ? dr.text_diverged_bitmap[index] : 0;
}

// Rebuilds the modified bits from RAM itself, since restored bytes never passed through
// dirty_ram_text_note_store. Pages are cut to the image at both ends, because the reference has no
// bytes beyond it.
void dirty_ram_text_guard_resync_after_restore(void) {
    clear_text_verdicts();
    if (!dr.text_ref_image) return;
    uint32_t hi = dr.text_ref_hi < psx_ram_size() ? dr.text_ref_hi : psx_ram_size();
    if (dr.text_ref_lo >= hi) return;
    for (uint32_t page = page_of(dr.text_ref_lo); page <= page_of(hi - 1); page++) {
        uint32_t from = page * PSX_DIRTY_RAM_PAGE_BYTES;
        uint32_t to = from + PSX_DIRTY_RAM_PAGE_BYTES;
        if (from < dr.text_ref_lo) from = dr.text_ref_lo;
        if (to > hi) to = hi;
        if (first_text_difference(from, to - from) >= 0) bit_set(dr.text_modified_bitmap, page);
    }
}

void overlay_watch_set_range(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) bit_set(dr.overlay_watch_bitmap, page);
    psx_ram_page_watch_range(address, length, PSX_RAM_PAGE_WATCH_OVERLAY, 1);
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; page++) bit_clear(dr.overlay_watch_bitmap, page);
    psx_ram_page_watch_range(address, length, PSX_RAM_PAGE_WATCH_OVERLAY, 0);
}

// A caller can keep this sum and compare it later: a store to any watched page in the range
// changes it. It may wrap, so test for a difference, not for a larger value.
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return 0;
    uint32_t sum = 0;
    for (uint32_t page = first; page <= last; page++) sum += dr.overlay_page_gen[page];
    return sum;
}

// Every generation moves, watched or not, so no sum taken before the restore still matches. The
// ram_restored calls come last, so that observers see text and kernel state already resynced.
void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t &gen : dr.overlay_page_gen) gen++;
    for (const PsxCodeWriteObserver *o : dr.code_observers)
        if (o && o->watch_changed) o->watch_changed();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    for (const PsxCodeWriteObserver *o : dr.code_observers)
        if (o && o->ram_restored) o->ram_restored();
}

void dirty_ram_note_kernel_store(uint32_t p) {
    uint32_t page = page_of(p);
    // Only the first store to a clean page bumps code_gen; otherwise each kernel write would throw
    // away the cached decisions.
    if (bit_test(dr.dirty_bitmap, page)) return;
    bit_set(dr.dirty_bitmap, page);
    g_dirty_ram.code_gen++;
}

void dirty_ram_text_note_store(uint32_t p, uint32_t value, uint32_t width) {
    if (!dr.text_ref_image || p < dr.text_ref_lo || p >= dr.text_ref_hi || width > dr.text_ref_hi - p) return;
    const uint8_t *ref = dr.text_ref_image.get() + (p - dr.text_ref_lo);
    // Compares in guest order, low byte first: value 0x1234 with width 2 checks 0x34 at p and 0x12
    // at p + 1. A matching store does not clear an earlier mark.
    for (uint32_t i = 0; i < width; i++)
        if (ref[i] != uint8_t(value >> (8 * i))) {
            bit_set(dr.text_modified_bitmap, page_of(p));
            return;
        }
}

void dirty_ram_note_code_store(uint32_t p, uint32_t width) {
    if (p >= psx_ram_size()) return;
    uint32_t page = page_of(p);
    if (bit_test(g_dirty_ram.exec_page_bitmap, page))
        for (const PsxCodeWriteObserver *o : dr.code_observers)
            if (o && o->exec_page_store) o->exec_page_store(page);
    if (bit_test(dr.overlay_watch_bitmap, page)) {
        // Moved before any observer is called, so one that sums the generations in its callback
        // already sees the change. All watch_changed calls finish before the first watched_store.
        dr.overlay_page_gen[page]++;
        for (const PsxCodeWriteObserver *o : dr.code_observers)
            if (o && o->watch_changed) o->watch_changed();
        for (const PsxCodeWriteObserver *o : dr.code_observers)
            if (o && o->watched_store) o->watched_store(p, width);
    }
}

} // extern "C"
