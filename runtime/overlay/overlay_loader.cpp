// The overlay loader's registration and dispatch: modules of the cache
// turned into candidates (native routines with the code ranges and CRC of
// the RAM bytes they were compiled from), the lookups that find the
// candidate serving a guest PC, the validation that proves the RAM still
// holds those bytes, and the native call itself.
//
// Every table is a fixed-size static so the dispatch path never
// allocates; only loading does (manifests and pair copies). Everything
// runs on the emulation thread except overlay_loader_prepare_published.
#include "overlay/overlay_loader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/host_span.h"
#include "diag/json_out.h"
#include "include/psx_cpu.h"
#include "include/psx_env.h"
#include "overlay/loader_diag.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_module.h"
#include "overlay/overlay_paths.h"
#include "overlay/overlay_shadow.h"
#include "overlay/overlay_validate.h"
#include "platform/overlay_posix.h"

namespace {

// Drops the three segment bits of a guest address: 0x80012340, 0xA0012340 and 0x00012340 all
// become 0x00012340. The dropped bits are kept apart in the candidate's seg, because a routine
// registered for one segment does not serve another.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kTextFloor = 0x10000u;
constexpr int32_t kCandCap = OVERLAY_LOADER_CAND_CAP;
// Must stay at 65536: hash16 yields 16 bits and the probe loops wrap with kIdxSlots - 1. The sizes
// of the range cache, the miss memo, the call ring and the hot table are used as masks too, so
// they have to remain powers of two.
constexpr uint32_t kIdxSlots = 65536;
constexpr uint32_t kRangePages = OVERLAY_MAN_PHYS_LIMIT >> 12;
constexpr int32_t kRangeLinkCap = 262144;
constexpr uint32_t kRangeCacheN = 16384;
constexpr int32_t kOwnerCap = 4096;
constexpr int32_t kLoadedPathsCap = 4096;
constexpr int32_t kPairsCap = 4096;
constexpr uint32_t kMemoN = 16384;
constexpr int32_t kActiveCap = 64;
constexpr uint32_t kNringN = 16384;
constexpr uint32_t kHotN = 256;
constexpr int kCheckedRegionsCap = 256;
constexpr uint32_t kAbi = OVERLAY_ABI_VERSION;

// Valid and stale swap as candidate_matches compares the RAM again. Blacklisted is final for a
// registered candidate: no code path moves it back, and each lookup that could run it skips it.
// The dumps print these numbers as they are.
enum : int32_t { kValid = 0, kStale = 1, kBlacklisted = 2 };

// One native routine. Addresses and range starts are stored physical, and all links are array
// indices, so -1 rather than null ends a chain.
struct Candidate {
    uint32_t addr;
    uint32_t seg;
    overlay_routine_fn fn;
    uint32_t start[OVERLAY_MAN_MAX_RANGES];
    uint32_t len[OVERLAY_MAN_MAX_RANGES];
    int32_t nranges;
    uint32_t crc;
    // Page generation sum at the time of the last CRC. While the sum stays the same the last
    // verdict in state still holds, so no bytes need hashing.
    uint32_t gen_sum;
    int32_t state;
    // Index into dll_flush and dll_lib, which are filled in step with each other.
    int32_t owner;
    uint8_t tier;
    // Next candidate at the same physical address, in any segment. The chain is ordered by tier,
    // so lookups can take the first one that fits.
    int32_t next;
    uint32_t shadow_passes;
    // Set by overlay_loader_shadow_gate. A gated routine is still found, but run_candidate hands
    // its PC to the interpreter, and dispatch may look for another module at that address.
    int32_t gated;
};

struct IdxSlot {
    uint32_t addr;
    int32_t first;
};

// Node of a per-page list of candidates. Nodes come from one pool by counting range_link_n up and
// are given back only all together, on a reset.
struct RangeLink {
    int32_t cand;
    int32_t next;
};

// Remembers which candidate served an interior PC. The key is segment and physical address
// together, and the entry counts only while gen equals range_candidate_generation, so a new
// registration drops every cached choice at once.
struct RangeCacheEntry {
    uint32_t key;
    uint32_t gen;
    int32_t cand;
};

// A PC that no candidate and no cached file could serve. The record holds only while all three
// generations are unchanged, so a code write or a load makes dispatch search again.
struct MemoEntry {
    uint32_t pc, code_gen, watched_gen, loader_gen;
};

// One native call. seq starts at 1, so a seq of 0 marks a slot that was never written; returned
// stays 0 when the routine left without coming back to run_candidate.
struct RingRecord {
    uint32_t pc, crc, frame;
    uint64_t seq;
    int32_t returned;
};

struct HotEntry {
    uint32_t addr;
    uint64_t calls;
};

// Contents of a completely registered module, kept to recognise the same module under another
// path. entries is a heap copy that belongs to this record and is freed by both resets.
struct LoadedPair {
    uint64_t pair_id;
    overlay_man_entry *entries;
    int32_t count;
    int32_t tier;
    int32_t provenance;
};

// Trace of one physical PC through dispatch. outcome is -1 before anything happened, 0 when no
// range candidate was found, 2 for a native run, 3 for a gated routine, 4 when native execution
// was off or blocked, and 5 when the shadow comparison held the PC back.
struct Probe {
    uint32_t pc;
    uint32_t count;
    uint32_t found;
    int32_t cand;
    int32_t ranges;
    int32_t matched;
    int32_t outcome;
    int32_t in_range;
    int armed;
};

// The loader's state, re-initialised whole by loader_fresh (by
// overlay_loader_reset once the modules are closed). It holds some ten
// mebibytes, so it has no member initialisers: it stays in .bss, untouched
// by a run that loads no overlay, and a reset clears it in place. Index 0
// of the address hash means an empty slot; physical address 0 is never an
// overlay entry.
struct Loader {
    Candidate cand[kCandCap];
    int32_t cand_n;
    IdxSlot idx[kIdxSlots];
    // Head and tail of the candidate list of each 4 KiB page, -1 when empty. Zero would be a real
    // link index, so these arrays need the fill that overlay_loader_registration_reset gives them
    // before the first registration or range lookup.
    int32_t range_page_head[kRangePages];
    int32_t range_page_tail[kRangePages];
    RangeLink range_links[kRangeLinkCap];
    int32_t range_link_n;
    // Set when the link pool runs out. The page lists are then incomplete, and
    // overlay_find_by_range scans every candidate instead of trusting them.
    int range_index_overflow;
    RangeCacheEntry range_pc_cache[kRangeCacheN];
    uint32_t range_candidate_generation;

    overlay_flush_fn dll_flush[kOwnerCap];
    psx_library *dll_lib[kOwnerCap];
    int32_t ndlls;
    char loaded_paths[kLoadedPathsCap][OVERLAY_PATH_MAX];
    int32_t loaded_n;
    LoadedPair loaded_pairs[kPairsCap];
    int32_t pairs_n;

    uint64_t cand_overflow;
    uint64_t no_manifest;
    uint64_t pair_aliases;
    // Number of candidates in the valid state. Each change of state into or out of valid has to
    // adjust it.
    int32_t valid_count;
    uint64_t load_last_us, load_max_us, load_total_us;
    int capacity_warm_dropped;
    int load_freeze;

    MemoEntry lazy_miss_cache[kMemoN];
    // Advanced on code writes, while lazy_loader_gen below advances on loads and rescans. Both
    // skip 0, so a zeroed memo entry cannot match.
    uint32_t lazy_watched_code_gen;
    uint32_t lazy_loader_gen;
    uint32_t checked_regions[kCheckedRegionsCap];
    int checked_regions_n;
    int last_file_found;

    int native_exec;
    // Indices of the native routines now running, outermost first.
    // overlay_loader_active_write_check walks it to find a routine whose own code is being
    // written.
    int32_t active_stack[kActiveCap];
    int32_t active_depth;
    uint32_t native_inprogress;
    RingRecord nring[kNringN];
    uint64_t nring_pos;
    uint64_t nring_seq;
    int hot_enabled;
    HotEntry native_hot[kHotN];

    uint64_t disp_native, disp_interp, native_calls_total, would_run_native, gen_fastpath;
    uint32_t rehashes, rehash_miss;
    uint64_t invalidations;
    uint32_t revalidations;
    uint64_t stale_blocked, segment_native, segment_alias_interp, diffgate_interp;
    uint32_t last_crc;
    uint32_t last_write_pc, last_write_addr, last_write_size;
    uint32_t selfmod;

    Probe probe;
};
Loader s_ld;

// The fields that start non-zero: the generations (0 would match a
// cleared cache entry) and the native switch.
void loader_set_starting_values() {
    s_ld.range_candidate_generation = 1;
    s_ld.lazy_watched_code_gen = s_ld.lazy_loader_gen = 1;
    s_ld.native_exec = 1;
}
// Does not close libraries or free pair copies: their pointers are lost in the memset, so the
// caller has to release them first. It also leaves the page lists at 0 rather than -1.
void loader_fresh() {
    memset(&s_ld, 0, sizeof s_ld);
    loader_set_starting_values();
}
// Static storage starts zero: at start-up only the non-zero fields are
// set, so the tables' pages stay untouched (and take no memory) until a
// run loads overlays.
[[maybe_unused]] const bool s_ld_fresh = (loader_set_starting_values(), true);

// Multiplicative hash that keeps the low 16 bits, which depend only on the low 16 bits of the
// address. 0x00012340 and 0x00022340 therefore start at the same slot, and linear probing has to
// tell them apart.
uint32_t hash16(uint32_t phys) { return (phys * 0x9E3779B1u) & 0xFFFFu; }

// Guest segment bits of a PC: kuseg and kseg0 apart, kseg1 kept.
uint32_t seg_of(uint32_t pc) { return pc & 0xE0000000u; }
// The first test ignores bit 31, so it accepts 0x00000000 to 0x1FFFFFFF and 0x80000000 to
// 0x9FFFFFFF; the second adds 0xA0000000 to 0xBFFFFFFF. A PC such as 0xC0000000 goes to the
// interpreter.
bool seg_served(uint32_t pc) { return (pc & 0x60000000u) == 0 || seg_of(pc) == 0xA0000000u; }

// The game's own text below the overlay region that no store has touched:
// its PCs are served by range only and never remembered as misses.
bool clean_text(uint32_t phys, uint32_t pc) {
    return phys >= kTextFloor && phys < g_dirty_ram.overlay_region_floor && !dirty_ram_is_dirty(pc);
}

bool range_in_ram(uint32_t start, uint32_t len) {
    uint32_t phys = start & kPhysMask;
    // The mask covers bits 23 to 28, so a physical address of 0x00800000 or above is no RAM, and
    // an empty range is refused too.
    if (len == 0 || (phys & 0x1F800000u)) return false;
    // Folds a RAM mirror onto the base copy first: with a mask of 0x1FFFFF, 0x00210000 becomes
    // 0x00010000. The sum is 64 bits wide so that a huge length cannot wrap round and pass.
    return static_cast<uint64_t>(phys & g_psx_ram_mask) + len <= psx_ram_size();
}

bool in_ranges(uint32_t phys, const uint32_t *start, const uint32_t *len, int32_t n) {
    for (int32_t r = 0; r < n; r++) {
        uint32_t s = start[r] & kPhysMask;
        // Subtracting instead of forming start + len avoids overflow. The end is exclusive: start
        // 0x10000 with length 0x100 holds 0x100FF but not 0x10100.
        if (phys >= s && phys - s < len[r]) return true;
    }
    return false;
}

// Whether a candidate's code still equals the RAM bytes.
bool candidate_matches(Candidate &c) {
    if (c.state == kBlacklisted) return false;
    uint32_t sum = overlay_ranges_pagegen_sum(c.start, c.len, c.nranges);
    // No page under the ranges has changed since the last hash, so its verdict is reused. This
    // holds for a stale routine as well: it stays refused at no cost until one of its pages is
    // written.
    if (sum == c.gen_sum) {
        if (c.state == kStale) return false;
        s_ld.gen_fastpath++;
        return true;
    }
    uint32_t crc = 0;
    bool ok = overlay_ranges_crc(c.start, c.len, c.nranges, &crc);
    s_ld.rehashes++;
    // Stored before the result is known, so that a mismatch is remembered just like a match.
    // Otherwise a stale routine would be hashed again on every dispatch.
    c.gen_sum = sum;
    s_ld.last_crc = ok ? crc : 0;
    // Equal bytes alone do not suffice: ranges_delay_slots_hashed must accept the ranges as well.
    // Registration applies the same two conditions.
    if (ok && crc == c.crc && ranges_delay_slots_hashed(c.start, c.len, c.nranges)) {
        if (c.state == kStale) {
            // The old bytes are back, for instance after an overlay was loaded again. The existing
            // registration becomes usable again without opening its module a second time.
            c.state = kValid;
            s_ld.revalidations++;
            s_ld.valid_count++;
        }
        return true;
    }
    s_ld.rehash_miss++;
    s_ld.stale_blocked++;
    // Only the change from valid to stale counts as an invalidation. A routine that was stale
    // already and failed another hash adds to rehash_miss and stale_blocked alone.
    if (c.state == kValid) {
        c.state = kStale;
        s_ld.invalidations++;
        if (s_ld.valid_count > 0) s_ld.valid_count--;
    }
    return false;
}

// Zeroed entries cannot hit, since lazy_watched_code_gen and lazy_loader_gen are never 0.
void memo_clear() { memset(s_ld.lazy_miss_cache, 0, sizeof s_ld.lazy_miss_cache); }

// Makes every remembered miss invalid without touching the table. Only at the wrap is the table
// cleared, because a very old entry with generation 1 would otherwise match again.
void advance_loader_gen() {
    if (s_ld.lazy_loader_gen == 0xFFFFFFFFu) {
        memo_clear();
        s_ld.lazy_loader_gen = 1;
    } else {
        s_ld.lazy_loader_gen++;
    }
}

// Keyed by the whole PC: a miss in one segment says nothing of another.
MemoEntry &memo_slot(uint32_t pc) { return s_ld.lazy_miss_cache[(pc >> 2) & (kMemoN - 1)]; }

bool memo_hit(uint32_t pc) {
    const MemoEntry &m = memo_slot(pc);
    return m.pc == pc && m.code_gen == g_dirty_ram.code_gen && m.watched_gen == s_ld.lazy_watched_code_gen &&
           m.loader_gen == s_ld.lazy_loader_gen;
}

void memo_store(uint32_t pc) {
    MemoEntry &m = memo_slot(pc);
    m = {pc, g_dirty_ram.code_gen, s_ld.lazy_watched_code_gen, s_ld.lazy_loader_gen};
}

// Linear probing from the hashed slot. An empty slot ends the search, which is correct only
// because addresses are not removed singly; the resets clear the whole table. The result is the
// head of a chain that may mix segments, so callers compare seg themselves.
int32_t idx_find(uint32_t phys) {
    uint32_t h = hash16(phys);
    for (uint32_t i = 0; i < kIdxSlots; i++) {
        const IdxSlot &s = s_ld.idx[(h + i) & (kIdxSlots - 1)];
        if (s.addr == phys) return s.first;
        if (s.addr == 0) return -1;
    }
    return -1;
}

uint64_t now_us() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

bool path_loaded(const char *path) {
    for (int32_t i = 0; i < s_ld.loaded_n; i++)
        if (cache_path_equal(s_ld.loaded_paths[i], path)) return true;
    return false;
}

// The entry address is compared with its segment bits, the range starts without them, since
// candidates keep only physical ranges.
bool pair_entries_equal(const overlay_man_entry &a, const overlay_man_entry &b) {
    if (a.addr != b.addr || a.crc != b.crc || a.valid != b.valid || a.nranges != b.nranges) return false;
    for (int32_t r = 0; r < a.nranges; r++)
        if ((a.start[r] & kPhysMask) != (b.start[r] & kPhysMask) || a.len[r] != b.len[r]) return false;
    return true;
}

// The pair id is only a first filter. Two modules count as the same when tier, provenance and
// count agree too and every entry is equal in the same order. A provenance of -1 never matches, so
// such a module is always registered on its own.
bool loaded_pair_find(const overlay_manifest &m, int tier) {
    if (m.provenance == -1) return false;
    for (int32_t i = 0; i < s_ld.pairs_n; i++) {
        const LoadedPair &p = s_ld.loaded_pairs[i];
        if (p.tier != tier || p.provenance != m.provenance || p.pair_id != m.pair_id || p.count != m.count)
            continue;
        bool same = true;
        for (int32_t k = 0; k < m.count && same; k++) same = pair_entries_equal(p.entries[k], m.entries[k]);
        if (same) return true;
    }
    return false;
}

// Adds a candidate to the list of every page its ranges touch. A range from 0x10F00 with length
// 0x200 ends at 0x110FF and so goes into pages 0x10 and 0x11. A lookup then needs to read just one
// list.
void link_range_pages(int32_t ci) {
    const Candidate &c = s_ld.cand[ci];
    for (int32_t r = 0; r < c.nranges && !s_ld.range_index_overflow; r++) {
        uint32_t s = c.start[r];
        if (s >= OVERLAY_MAN_PHYS_LIMIT || c.len[r] == 0) continue;
        // Address of the last byte, in 64 bits so that a long range cannot wrap. An end beyond the
        // table is cut to its last page.
        uint64_t end = static_cast<uint64_t>(s) + c.len[r] - 1;
        uint32_t last = end >> 12 >= kRangePages ? kRangePages - 1 : static_cast<uint32_t>(end >> 12);
        for (uint32_t page = s >> 12; page <= last; page++) {
            int32_t tail = s_ld.range_page_tail[page];
            // Two ranges of one routine can share a page. Candidates are linked one after another,
            // so if this one is already on the list it is the tail, and no search is needed.
            if (tail >= 0 && s_ld.range_links[tail].cand == ci) continue;
            if (s_ld.range_link_n >= kRangeLinkCap) {
                s_ld.range_index_overflow = 1;
                return;
            }
            int32_t link = s_ld.range_link_n++;
            s_ld.range_links[link] = {ci, -1};
            if (tail >= 0)
                s_ld.range_links[tail].next = link;
            else
                s_ld.range_page_head[page] = link;
            s_ld.range_page_tail[page] = link;
        }
    }
}

// The caller has made sure that a table slot is free and that the entry is structurally valid. The
// routine gets its place in the address chain and the page lists even when its code is not in RAM
// at present.
void register_candidate(const overlay_man_entry &e, overlay_routine_fn fn, int32_t owner, int tier) {
    int32_t ci = s_ld.cand_n++;
    Candidate &c = s_ld.cand[ci];
    // After a registration reset the slot may still hold an old candidate, with its gate and its
    // shadow passes.
    memset(&c, 0, sizeof c);
    c.addr = e.addr & kPhysMask;
    c.seg = seg_of(e.addr);
    c.fn = fn;
    c.owner = owner;
    c.tier = static_cast<uint8_t>(tier);
    c.nranges = e.nranges;
    for (int32_t r = 0; r < e.nranges; r++) {
        c.start[r] = e.start[r] & kPhysMask;
        c.len[r] = e.len[r];
    }
    c.crc = e.crc;
    c.next = -1;
    // Only ranges that lie wholly in RAM are watched for writes, at their offset after mirrors are
    // folded.
    for (int32_t r = 0; r < c.nranges; r++)
        if (range_in_ram(c.start[r], c.len[r])) overlay_watch_set_range(c.start[r] & g_psx_ram_mask, c.len[r]);
    c.gen_sum = overlay_ranges_pagegen_sum(c.start, c.len, c.nranges);
    uint32_t crc = 0;
    bool ok = overlay_ranges_crc(c.start, c.len, c.nranges, &crc);
    // A mismatch is no reason to refuse the routine. It starts stale and candidate_matches makes
    // it valid once its bytes appear in RAM.
    c.state = ok && crc == c.crc && ranges_delay_slots_hashed(c.start, c.len, c.nranges) ? kValid : kStale;

    uint32_t h = hash16(c.addr);
    for (uint32_t i = 0; i < kIdxSlots; i++) {
        IdxSlot &s = s_ld.idx[(h + i) & (kIdxSlots - 1)];
        if (s.addr == 0) {
            s.addr = c.addr;
            s.first = ci;
            break;
        }
        // The slot belongs to another address with the same hash start, so probing goes on.
        if (s.addr != c.addr) continue;
        // Best tier first; within a tier the newest first.
        int32_t *link = &s.first;
        while (*link >= 0 && s_ld.cand[*link].tier > c.tier) link = &s_ld.cand[*link].next;
        // The walk above passed only strictly higher tiers. In a chain of tiers 2, 1, 1 a new tier
        // 1 routine goes second, before the older ones of its tier. Dispatch takes the first
        // match, so this order decides which version runs.
        c.next = *link;
        *link = ci;
        break;
    }
    overlay_cache_set_exact_entry(c.addr);
    link_range_pages(ci);
    // A cached range lookup may have chosen an older routine than this one, so all of them expire.
    // On the wrap 0 is skipped, as it is the generation of a cleared cache entry.
    if (++s_ld.range_candidate_generation == 0) s_ld.range_candidate_generation = 1;
    if (c.state == kValid) s_ld.valid_count++;
}

// "func_" and eight hex digits naming a non-zero guest address.
bool routine_export_address(const char *name, uint32_t *addr) {
    // A total of 13 characters is the prefix and exactly eight digits, as in "func_80012340", so
    // the value built below always fits in 32 bits.
    if (!name || strncmp(name, "func_", 5) != 0 || strlen(name) != 13) return false;
    uint32_t v = 0;
    for (int i = 5; i < 13; i++) {
        char ch = name[i];
        uint32_t d;
        if (ch >= '0' && ch <= '9')
            d = static_cast<uint32_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            d = static_cast<uint32_t>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            d = static_cast<uint32_t>(ch - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *addr = v;
    return v != 0;
}

// Reached once a library open was attempted or a prepared library was taken up. Modules refused
// earlier, over their manifest or for lack of slots, leave the load times unchanged.
void finish_timing(uint64_t t0) {
    uint64_t us = now_us() - t0;
    s_ld.load_last_us = us;
    s_ld.load_total_us += us;
    if (us > s_ld.load_max_us) s_ld.load_max_us = us;
}

void close_lib(psx_library *lib) {
    if (lib) psx_overlay_posix_library_close(lib);
}

// Turns one module file into candidates: > 0 routines registered, -1 a
// duplicate of a pair already loaded, 0 nothing. Consumes lib.
int load_one_dll_impl(const char *path, psx_library *lib) {
    // Checked before anything else, because every successful load has to be able to record its
    // path at the end.
    if (s_ld.loaded_n >= kLoadedPathsCap) {
        overlay_loader_msg("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                           "MAX_LOADED_DLLS.",
                           kLoadedPathsCap, path);
        close_lib(lib);
        return 0;
    }
    // The cache index is consulted first for the tier; a module it does not list gets its tier
    // from the path. Without an index entry the early capacity check below is skipped, and the
    // later one decides.
    const int32_t ci = overlay_cache_find_path(path);
    overlay_cache_entry *ce = ci >= 0 ? overlay_cache_entry_at(ci) : nullptr;
    const int tier = ce ? ce->tier : overlay_cache_tier_from_path(path);
    const uint64_t t0 = now_us();

    char man_path[OVERLAY_PATH_MAX + 8];
    overlay_manifest m;
    // Cleared so that entries is null if the path could not even be built, which the clean-up in
    // the failure branch relies on.
    memset(&m, 0, sizeof m);
    if (!overlay_manifest_path(path, man_path, sizeof man_path) ||
        !overlay_manifest_read(man_path, &m, nullptr, 0) || m.count == 0) {
        if (m.entries) overlay_manifest_free(&m);
        overlay_loader_msg("no/empty manifest %s — DLL left to interpreter", man_path);
        close_lib(lib);
        return 0;
    }
    const uint32_t dir_seg = cache_seg_from_path(path);
    // The segment named in the manifest has to agree with the directory the module lies in.
    // Candidates take their segment from the entry addresses, and a misplaced module could
    // otherwise serve PCs of the wrong segment.
    if (m.segment != dir_seg) {
        overlay_loader_msg("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                           man_path, m.segment, dir_seg);
        overlay_manifest_free(&m);
        close_lib(lib);
        return 0;
    }

    // Found out before the capacity check, because a duplicate needs no candidate slots and may be
    // accepted while the table is full.
    const bool duplicate = m.has_pair && loaded_pair_find(m, tier);
    if (!duplicate && ce) {
        const int32_t free_slots = kCandCap - s_ld.cand_n;
        const bool full = free_slots <= 0;
        // The module was refused before and there is still no room, so it is dropped without
        // another message or a second count in cand_overflow.
        if (ce->suppressed && full) {
            overlay_manifest_free(&m);
            close_lib(lib);
            return 0;
        }
        int32_t needed = m.count;
        // With no slot left the figure comes from the cache entry and is at least 1, so the test
        // below always refuses.
        if (full) needed = ce->indexed_count ? ce->indexed_count : ce->manifest_count ? ce->manifest_count : 1;
        // A module is taken whole or not at all: with 3 slots left and 5 manifest entries it is
        // refused and 5 is added to cand_overflow. This happens before the library is opened.
        if (needed > free_slots) {
            // Once the table is full no warmed module can be registered any more, so all warm work
            // is dropped, but only the first time. In the other cases only the work for this
            // module is cancelled.
            if (full && !s_ld.capacity_warm_dropped) {
                overlay_warm_drop_all();
                s_ld.capacity_warm_dropped = 1;
            } else {
                overlay_warm_cancel(ci);
            }
            s_ld.cand_overflow += static_cast<uint64_t>(needed);
            // Keeps lazy loading and the resident preload from choosing this file again.
            ce->suppressed = 1;
            overlay_loader_msg("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots "
                               "remain); native coverage is falling back to the interpreter",
                               kCandCap, path, needed, free_slots);
            overlay_manifest_free(&m);
            close_lib(lib);
            return 0;
        }
    }

    char err[512];
    // A published module arrives with its library already open; lazy and resident loads open it
    // here, after the cheaper checks have passed.
    if (!lib) lib = psx_overlay_posix_library_open(path, err, sizeof err);
    int result = 0;
    if (!lib) {
        overlay_loader_msg("LoadLibrary(%s) failed: %s", path, err);
        finish_timing(t0);
        overlay_manifest_free(&m);
        return 0;
    }

    // The checks run in order and the first failure names the reason. Until all have passed, only
    // overlay_abi and overlay_pair_id of the module's exports are called and no loader table is
    // changed apart from counters.
    const char *reject = nullptr;
    char missing[16] = "";
    auto abi = reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    // Module and manifest are separate files, so both must carry the same pair id. If the manifest
    // has none the module must not export one either; this catches a new file lying beside an old
    // one.
    auto pair = reinterpret_cast<overlay_pair_id_fn>(psx_overlay_posix_library_symbol(lib, "overlay_pair_id"));
    auto init = reinterpret_cast<overlay_init_fn>(psx_overlay_posix_library_symbol(lib, "overlay_init"));
    auto flush = reinterpret_cast<overlay_flush_fn>(psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles"));
    uint32_t dll_abi = abi ? abi() : 0;
    if (dll_abi != kAbi) {
        overlay_loader_msg("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion",
                           path, dll_abi, kAbi);
        reject = "abi";
    } else if (m.has_pair ? (!pair || pair() != m.pair_id) : pair != nullptr) {
        overlay_loader_msg("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
                           "progress)",
                           path);
        reject = "pair";
    } else if (!init) {
        overlay_loader_msg("no overlay_init in %s", path);
        reject = "init";
    } else {
        // Every manifest entry needs its export, named with the full address including the segment
        // bits, so 0x80012340 asks for "func_80012340". One missing name refuses the whole module.
        for (int32_t k = 0; k < m.count && !reject; k++) {
            snprintf(missing, sizeof missing, "func_%08X", m.entries[k].addr);
            if (!psx_overlay_posix_library_symbol(lib, missing)) {
                overlay_loader_msg("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path,
                                   missing);
                reject = "export";
            }
        }
        if (!reject && !flush) {
            overlay_loader_msg("no ABI-v11 cycle flush export in %s", path);
            reject = "flush";
        }
    }
    // The alias is accepted only after the module has passed every check above. Its library is
    // closed, since the routines registered earlier do the work, and -1 lets the caller count the
    // file as loaded.
    if (!reject && duplicate) {
        s_ld.pair_aliases++;
        overlay_loader_msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        result = -1;
        reject = "duplicate";
    }
    if (!reject) {
        if (s_ld.ndlls >= kOwnerCap) {
            overlay_loader_msg("overlay DLL owner table full for %s", path);
            reject = "owners";
        } else if (kCandCap - s_ld.cand_n < m.count) {
            // Second capacity check, for modules without a cache entry, which the early one did
            // not cover.
            s_ld.cand_overflow += static_cast<uint64_t>(m.count);
            overlay_loader_msg("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest "
                               "candidates); native coverage is falling back to the interpreter",
                               kCandCap, path, m.count);
            reject = "capacity";
        } else if (psx_overlay_posix_library_export_count(lib) < 0) {
            overlay_loader_msg("no export dir in %s", path);
            reject = "exports";
        }
    }
    if (reject) {
        close_lib(lib);
    } else {
        // The module receives the runtime callbacks before any of its routines becomes visible to
        // dispatch.
        init(overlay_loader_callbacks());
        // The owner number is only provisional: ndlls is raised at the end, and only if at least
        // one routine was registered. A module that yields none leaves the slot to the next.
        const int32_t owner = s_ld.ndlls;
        s_ld.dll_flush[owner] = flush;
        const uint64_t overflow_before = s_ld.cand_overflow;
        int count = 0;
        const int32_t nexp = psx_overlay_posix_library_export_count(lib);
        for (int32_t i = 0; i < nexp; i++) {
            const char *name = nullptr;
            void *sym = psx_overlay_posix_library_entry(lib, i, &name);
            uint32_t addr = 0;
            // Exports that are not routine names, such as overlay_init, are passed over without
            // being counted.
            if (!sym || !routine_export_address(name, &addr)) continue;
            const overlay_man_entry *e = nullptr;
            for (int32_t k = 0; k < m.count && !e; k++)
                if (m.entries[k].addr == addr) e = &m.entries[k];
            if (!e) {
                // A routine without a manifest entry has no ranges or CRC to validate against, so
                // it cannot be registered.
                s_ld.no_manifest++;
                continue;
            }
            if (e->nranges <= 0) continue;
            if (s_ld.cand_n >= kCandCap) {
                s_ld.cand_overflow++;
                continue;
            }
            if (!man_structurally_valid(e)) continue;
            register_candidate(*e, reinterpret_cast<overlay_routine_fn>(sym), owner, tier);
            count++;
        }
        // Only a module whose every manifest entry was registered may stand in for later
        // duplicates. If some had been dropped, a duplicate reported as loaded would leave those
        // addresses without native code.
        if (m.has_pair && count == m.count && m.provenance != -1 && m.count > 0 && s_ld.pairs_n < kPairsCap &&
            !loaded_pair_find(m, tier)) {
            LoadedPair &p = s_ld.loaded_pairs[s_ld.pairs_n];
            p.entries = static_cast<overlay_man_entry *>(malloc(sizeof(overlay_man_entry) * m.count));
            // When memory runs out the module stays loaded and is merely not remembered as a pair,
            // so an equal one loaded later is registered as well.
            if (p.entries) {
                memcpy(p.entries, m.entries, sizeof(overlay_man_entry) * m.count);
                p.pair_id = m.pair_id;
                p.count = m.count;
                p.tier = tier;
                p.provenance = m.provenance;
                s_ld.pairs_n++;
            }
        }
        if (s_ld.cand_overflow == overflow_before)
            overlay_loader_msg("loaded %s -> %d candidates (%u no-manifest)", path, count,
                               static_cast<unsigned>(s_ld.no_manifest));
        else
            overlay_loader_msg("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native "
                               "coverage is falling back to the interpreter. Raise CAND_CAP.",
                               kCandCap, path, count,
                               static_cast<unsigned long long>(s_ld.cand_overflow - overflow_before));
        // No candidate points into the library, so it can be closed. Otherwise it has to stay open
        // until a reset, because the candidates hold function pointers into it.
        if (count == 0) {
            s_ld.dll_flush[owner] = nullptr;
            close_lib(lib);
        } else {
            s_ld.dll_lib[owner] = lib;
        }
        result = count;
    }
    finish_timing(t0);
    overlay_manifest_free(&m);
    // Also true for a duplicate (-1): its path is recorded so that it is not opened again, and
    // remembered misses expire. A result of 0 leaves no record here; the lazy loader marks such a
    // file as failed itself.
    if (result != 0) {
        advance_loader_gen();
        snprintf(s_ld.loaded_paths[s_ld.loaded_n++], OVERLAY_PATH_MAX, "%s", path);
        if (result > 0) s_ld.ndlls++;
    }
    return result;
}

// --- Lazy loading. ---

bool file_loaded(overlay_cache_entry &c) {
    if (c.loaded_check_paths != s_ld.loaded_n) {
        c.loaded_result = path_loaded(c.path) ? 1 : 0;
        c.loaded_check_paths = s_ld.loaded_n;
    }
    return c.loaded_result != 0;
}

// Whether this indexed routine makes its file worth loading for the PC. The comparison with RAM
// comes last because the other tests are cheaper. An entry found through a page list must also
// belong to the located region, while one at the exact address need not.
bool lazy_loadable(overlay_lazy_entry &le, uint32_t seg, uint32_t phys, bool via_page, uint32_t region) {
    overlay_cache_entry *c = overlay_cache_entry_at(le.cache_index);
    if (!c || c->load_failed || c->suppressed || file_loaded(*c)) return false;
    if (seg_of(le.man.addr) != seg) return false;
    if ((le.man.addr & kPhysMask) != phys && !in_ranges(phys, le.man.start, le.man.len, le.man.nranges))
        return false;
    if (via_page && (c->region & kPhysMask) != region) return false;
    return lazy_man_matches(&le) != 0;
}

// True when all of the file's routines match the RAM, not just the one wanted. A file with fewer
// indexed entries than manifest entries is never complete, as nothing is known about the rest.
bool file_complete(int32_t ci) {
    overlay_cache_entry *c = overlay_cache_entry_at(ci);
    if (!c || c->indexed_count != c->manifest_count) return false;
    for (int32_t li = overlay_lazy_file_head(ci); li >= 0;) {
        overlay_lazy_entry *le = overlay_lazy_at(li);
        if (!le || !lazy_man_matches(le)) return false;
        li = le->next_same_file;
    }
    return true;
}

// Higher tier, then the later write, then the greater path.
bool file_better(int32_t a, int32_t b) {
    // A negative b means that nothing has been chosen yet. The last tie-break on the path makes
    // the choice independent of the order in which the lists are walked.
    if (b < 0) return true;
    const overlay_cache_entry *x = overlay_cache_entry_at(a), *y = overlay_cache_entry_at(b);
    if (x->tier != y->tier) return x->tier > y->tier;
    if (x->mtime_ns != y->mtime_ns) return x->mtime_ns > y->mtime_ns;
    return strcmp(x->path, y->path) > 0;
}

// Keeps two winners in one pass: the best file of the located region, and the best file of any
// region that is wholly in RAM. The rank is tested before completeness, which has to walk every
// entry of the file.
void consider(overlay_lazy_entry &le, uint32_t region, int32_t *exact, int32_t *complete) {
    const int32_t ci = le.cache_index;
    const overlay_cache_entry *c = overlay_cache_entry_at(ci);
    if ((c->region & kPhysMask) == region && file_better(ci, *exact)) *exact = ci;
    if (file_better(ci, *complete) && file_complete(ci)) *complete = ci;
}

// The start of the run of dirty pages that holds phys, not below its floor.
uint32_t recovered_region(uint32_t phys) {
    uint32_t page = phys >> 12;
    // Where the walk back has to stop: page 0 for addresses below 0x10000, page 0x10 up to the
    // overlay region, and the region's first page above that. For 0x15678 below the region, with
    // pages 0x13 and 0x14 dirty and 0x12 clean, the result is 0x13000.
    uint32_t floor_page = phys < kTextFloor ? 0 : phys < g_dirty_ram.overlay_region_floor ? kTextFloor >> 12 : g_dirty_ram.overlay_region_floor >> 12;
    while (page > floor_page && dirty_ram_is_dirty((page - 1) << 12)) page--;
    return page << 12;
}

uint32_t located_region(uint32_t phys) {
    const uint32_t region = recovered_region(phys);
    bool seen = false;
    for (int i = 0; i < s_ld.checked_regions_n && !seen; i++) seen = s_ld.checked_regions[i] == region;
    // The list serves the status report only. When it is full the region is still returned and
    // used, just not listed.
    if (!seen && s_ld.checked_regions_n < kCheckedRegionsCap) s_ld.checked_regions[s_ld.checked_regions_n++] = region;
    return region;
}

// Chooses and loads at most one file for a PC that no registered routine serves. Returns 1 when a
// module was loaded or recognised as a duplicate, after which dispatch searches again.
int try_load_region_impl(uint32_t seg, uint32_t phys) {
    if (s_ld.load_freeze) return 0;
    const uint64_t span = host_span_begin();
    const uint32_t region = located_region(phys);
    int loaded = 0;
    // A file that fails is marked and the choice is made afresh without it, so a broken module
    // does not hide a usable one. One pass more than there are files bounds the loop.
    for (int32_t attempt = 0; attempt <= overlay_cache_count() && !loaded; attempt++) {
        int32_t exact = -1, complete = -1;
        for (int32_t li = overlay_lazy_addr_head(phys); li >= 0;) {
            overlay_lazy_entry *le = overlay_lazy_at(li);
            if (!le) break;
            // The list may also hold entries of other addresses, so the address is compared again.
            if ((le->man.addr & kPhysMask) == phys && lazy_loadable(*le, seg, phys, false, region))
                consider(*le, region, &exact, &complete);
            li = le->next_same_addr;
        }
        // Files with a routine that merely covers the PC are considered only if no entry at the
        // exact address gave a file of this region. Entries at the exact address are skipped here,
        // as the loop above has judged them.
        if (exact < 0 && phys < OVERLAY_MAN_PHYS_LIMIT) {
            int32_t next;
            for (int32_t link = overlay_lazy_page_head(phys >> 12); link >= 0; link = next) {
                int32_t li = overlay_lazy_page_link(link, &next);
                overlay_lazy_entry *le = overlay_lazy_at(li);
                if (le && (le->man.addr & kPhysMask) != phys && lazy_loadable(*le, seg, phys, true, region))
                    consider(*le, region, &exact, &complete);
            }
        }
        // The complete file wins unless the file of the region has a strictly higher tier. With
        // complete at tier 1 and exact at tier 2 the latter is taken; at equal tiers the complete
        // one stays.
        int32_t pick = complete;
        if (pick < 0 || (exact >= 0 && overlay_cache_entry_at(exact)->tier > overlay_cache_entry_at(complete)->tier))
            pick = exact;
        if (pick < 0) break;
        overlay_cache_entry *c = overlay_cache_entry_at(pick);
        if (c->load_failed || c->suppressed || file_loaded(*c) || c->manifest_count == 0) break;
        // Taken before the load and released after it, whatever the result, so the two calls must
        // stay paired.
        overlay_warm_take(pick);
        int r = load_one_dll_impl(c->path, nullptr);
        overlay_warm_release(pick);
        // A duplicate returns -1 and counts as loaded, because its routines are already registered
        // through the earlier copy.
        if (r != 0)
            loaded = 1;
        else
            c->load_failed = 1;
    }
    host_span_end(6, span, static_cast<int>(phys));
    s_ld.last_file_found = loaded;
    return loaded;
}

// --- Range lookup. ---

bool range_candidate_matches(int32_t ci, uint32_t seg, uint32_t phys) {
    Candidate &c = s_ld.cand[ci];
    if (c.state == kBlacklisted || c.seg != seg || !in_ranges(phys, c.start, c.len, c.nranges)) return false;
    uint32_t lowest = c.start[0];
    for (int32_t r = 1; r < c.nranges; r++)
        if (c.start[r] < lowest) lowest = c.start[r];
    // A PC inside a routine is served only if the routine's entry is the lowest address of its
    // ranges. The RAM comparison is last, so routines that do not cover the PC are not hashed.
    return c.addr == lowest && candidate_matches(c);
}

void range_consider(int32_t ci, uint32_t seg, uint32_t phys, int32_t *best) {
    const Candidate &c = s_ld.cand[ci];
    // Counts the routines covering the probed PC even if they are stale, blacklisted or of another
    // segment, which separates "none there" from "there but refused".
    if (s_ld.probe.armed && s_ld.probe.pc == phys && in_ranges(phys, c.start, c.len, c.nranges)) s_ld.probe.in_range++;
    if (!range_candidate_matches(ci, seg, phys)) return;
    // The highest tier wins and within a tier the newest registration, the same preference as in
    // the address chains.
    if (*best < 0 || c.tier > s_ld.cand[*best].tier || (c.tier == s_ld.cand[*best].tier && ci > *best)) *best = ci;
}

// Finds a routine that can be entered at an interior PC. Returns its index, or -1 when none covers
// the PC with matching RAM.
int32_t overlay_find_by_range(uint32_t seg, uint32_t phys) {
    if (!overlay_loader_is_active() || phys >= OVERLAY_MAN_PHYS_LIMIT) return -1;
    const uint32_t key = seg | phys;
    RangeCacheEntry &ce = s_ld.range_pc_cache[(key * static_cast<uint32_t>(-1615)) & (kRangeCacheN - 1)];
    // A cached routine is compared with the RAM again, since writes do not advance this
    // generation. A stored -1 is no hit: a stale routine may have become valid meanwhile, so
    // misses are always searched again.
    if (ce.key == key && ce.gen == s_ld.range_candidate_generation && ce.cand >= 0 &&
        range_candidate_matches(ce.cand, seg, phys))
        return ce.cand;
    int32_t best = -1;
    if (s_ld.range_index_overflow) {
        for (int32_t ci = 0; ci < s_ld.cand_n; ci++) range_consider(ci, seg, phys, &best);
    } else {
        for (int32_t link = s_ld.range_page_head[phys >> 12]; link >= 0; link = s_ld.range_links[link].next)
            range_consider(s_ld.range_links[link].cand, seg, phys, &best);
    }
    ce = {key, s_ld.range_candidate_generation, best};
    return best;
}

void probe_outcome(uint32_t phys, int32_t outcome) {
    if (s_ld.probe.armed && s_ld.probe.pc == phys) s_ld.probe.outcome = outcome;
}

// One address per slot. A different address with the same slot takes it over and starts from 0, so
// the counts are approximate.
void hot_count(uint32_t addr) {
    HotEntry &h = s_ld.native_hot[((addr >> 2) * 0x9E3779B1u) & (kHotN - 1)];
    if (h.addr != addr) {
        h.addr = addr;
        h.calls = 0;
    }
    h.calls++;
}

// Whether the lazy index holds an entry at exactly this physical address.
bool lazy_entry_at(uint32_t phys) {
    for (int32_t li = overlay_lazy_addr_head(phys); li >= 0;) {
        overlay_lazy_entry *le = overlay_lazy_at(li);
        if (!le) break;
        if ((le->man.addr & kPhysMask) == phys) return true;
        li = le->next_same_addr;
    }
    return false;
}

// Whether the shadow comparison looks at this routine: every one without
// a filter address; else the routine at the filter address, one whose
// ranges hold it, or one overlapping the ranges of a routine entered there.
bool cand_selected_for_diff(int32_t ci) {
    const uint32_t filter = overlay_shadow_diff_addr();
    if (filter == 0) return true;
    const Candidate &c = s_ld.cand[ci];
    if (c.addr == filter || in_ranges(filter, c.start, c.len, c.nranges)) return true;
    for (int32_t oi = idx_find(filter); oi >= 0; oi = s_ld.cand[oi].next) {
        const Candidate &o = s_ld.cand[oi];
        if (oi == ci || o.addr != filter) continue;
        for (int32_t r = 0; r < c.nranges; r++)
            for (int32_t q = 0; q < o.nranges; q++) {
                const uint32_t a = c.start[r] & kPhysMask, b = o.start[q] & kPhysMask;
                // Half-open ranges: [0x10000, 0x10100) and [0x10100, 0x10200) do not overlap,
                // because 0x10100 < 0x10100 is false.
                if (a < b + o.len[q] && b < a + c.len[r]) return true;
            }
    }
    return false;
}

// Runs a chosen candidate: 1 when it ran and the context holds the
// continuation.
int run_candidate(CPUState *ctx, int32_t ci, uint32_t pc, bool range_path) {
    Candidate &c = s_ld.cand[ci];
    const uint32_t phys = pc & kPhysMask;
    if (c.gated) {
        s_ld.disp_interp++;
        probe_outcome(phys, 3);
        return 0;
    }
    // The routine a shadow comparison is replaying runs natively on its
    // interior entries without being compared or held back again.
    const bool replaying = overlay_shadow_replaying_candidate() == ci;
    // A routine is compared until it has passed PSX_SHADOW_PASS_LIMIT times, or without limit when
    // a filter address is set. A comparison already in progress suppresses new ones, and addresses
    // below 0x10000 are left out.
    if (!replaying && overlay_shadow_diff_mode() && phys >= kTextFloor && !psx_overlay_shadow_diff_active() &&
        (overlay_shadow_diff_addr() != 0 || c.shadow_passes < PSX_SHADOW_PASS_LIMIT) && cand_selected_for_diff(ci)) {
        // Only a normal entry outside an exception is compared. Interior entries and exception
        // code go to the interpreter while the routine is still under comparison.
        if (!range_path && !psx_get_in_exception()) {
            overlay_shadow_run(ctx, ci, pc);
            return 1;
        }
        s_ld.diffgate_interp++;
        s_ld.disp_interp++;
        probe_outcome(phys, 5);
        return 0;
    }
    // An interior entry can be blocked by the routine's address or by the PC itself.
    // would_run_native counts calls that only this switch or a block kept from running.
    if (!replaying && (!s_ld.native_exec || overlay_native_blocked(c.addr) || (range_path && overlay_native_blocked(pc)))) {
        s_ld.would_run_native++;
        s_ld.disp_interp++;
        probe_outcome(phys, 4);
        return 0;
    }
    s_ld.native_calls_total++;
    RingRecord &rec = s_ld.nring[s_ld.nring_pos++ & (kNringN - 1)];
    rec = {pc, c.crc, static_cast<uint32_t>(s_frame_count), ++s_ld.nring_seq, 0};
    // Native calls nest, so the outer routine's address is kept here and put back after the call.
    const uint32_t saved_inprogress = s_ld.native_inprogress;
    s_ld.native_inprogress = c.addr;
    if (s_ld.hot_enabled) hot_count(c.addr);
    // Restored, not decremented, on return: a nested routine that left by
    // an exception escape never popped itself.
    const int32_t saved_depth = s_ld.active_depth;
    if (s_ld.active_depth < kActiveCap) s_ld.active_stack[s_ld.active_depth++] = ci;
    s_ld.disp_native++;
    // An interior entry needs the wanted address in the context before the call; at an exact entry
    // the context is left as it is.
    if (range_path) ctx->pc = pc;
    overlay_flush_fn flush = c.owner >= 0 && c.owner < kOwnerCap ? s_ld.dll_flush[c.owner] : nullptr;
    overlay_module_call(c.fn, ctx, flush);
    overlay_post_dispatch_irq_pump(ctx);
    s_ld.active_depth = saved_depth;
    s_ld.native_inprogress = saved_inprogress;
    rec.returned = 1;
    probe_outcome(phys, 2);
    // The routine reported that it could not start at this PC. The call moves from the native to
    // the interpreted count and 0 sends the PC to the interpreter; native_calls_total and the ring
    // still include it.
    if (overlay_take_native_bad_entry()) {
        s_ld.disp_native--;
        s_ld.disp_interp++;
        return 0;
    }
    return 1;
}

// Searches from cheap to costly: the memo of misses, routines at the exact address, routines
// covering the PC, then the cache files. The first routine whose RAM matches decides the result,
// even if run_candidate then declines it.
int overlay_loader_dispatch_seg(CPUState *ctx, uint32_t pc) {
    if (!seg_served(pc)) {
        s_ld.disp_interp++;
        return 0;
    }
    const uint32_t phys = pc & kPhysMask;
    const uint32_t seg = seg_of(pc);
    const bool text = clean_text(phys, pc);
    if (!text && memo_hit(pc)) {
        s_ld.disp_interp++;
        return 0;
    }
    bool lazy_tried = false;
    // The second round happens only after a file was loaded, so the new routines go through the
    // same order of exact address before range.
    for (int round = 0; round < 2; round++) {
        for (int32_t ci = idx_find(phys); ci >= 0; ci = s_ld.cand[ci].next) {
            Candidate &c = s_ld.cand[ci];
            if (c.seg != seg || c.state == kBlacklisted) continue;
            if (candidate_matches(c)) return run_candidate(ctx, ci, pc, false);
        }
        if (!overlay_loader_is_active()) break;
        if (s_ld.probe.armed && s_ld.probe.pc == phys) {
            s_ld.probe.count++;
            s_ld.probe.in_range = 0;
        }
        int32_t rc = overlay_find_by_range(seg, phys);
        if (s_ld.probe.armed && s_ld.probe.pc == phys) {
            s_ld.probe.cand = rc;
            if (rc < 0) {
                s_ld.probe.found = 0;
                s_ld.probe.ranges = -1;
                s_ld.probe.matched = -1;
                s_ld.probe.outcome = 0;
            } else {
                s_ld.probe.found = s_ld.cand[rc].addr;
                s_ld.probe.ranges = s_ld.cand[rc].nranges;
                s_ld.probe.matched = 1;
            }
        }
        // Untouched game text is never looked up in the cache files, so the search ends here with
        // or without a routine.
        if (text) {
            if (rc >= 0) return run_candidate(ctx, rc, pc, true);
            break;
        }
        // A file is sought when nothing covers the PC, and also when the routine found is gated
        // and the index lists one at this very address. lazy_tried limits this to one attempt per
        // dispatch.
        bool want_lazy = !lazy_tried && (rc < 0 || (s_ld.cand[rc].gated && lazy_entry_at(phys)));
        if (want_lazy) {
            lazy_tried = true;
            if (try_load_region_impl(seg, phys)) continue;
        }
        if (rc >= 0) return run_candidate(ctx, rc, pc, true);
        break;
    }
    // Reached only when no routine was found. One that was found but held back is not remembered
    // as a miss, since its gate, block or switch is not covered by the memo's generations.
    if (!text) memo_store(pc);
    s_ld.disp_interp++;
    return 0;
}

void count_segment(uint32_t pc, int handled) {
    // PCs from 0x80000000 to 0x9FFFFFFF are the usual case and are not counted; the two counters
    // describe the other segments only.
    if (pc >= 0x80000000u && pc <= 0x9FFFFFFFu) return;
    if (handled)
        s_ld.segment_native++;
    else
        s_ld.segment_alias_interp++;
}

// Asks only whether a routine is registered or indexed at this address and segment, not whether
// the RAM matches. Dispatch decides that afterwards.
bool known_call_target(uint32_t pc) {
    const uint32_t phys = pc & kPhysMask, seg = seg_of(pc);
    for (int32_t ci = idx_find(phys); ci >= 0; ci = s_ld.cand[ci].next)
        if (s_ld.cand[ci].seg == seg) return true;
    for (int32_t li = overlay_lazy_addr_head(phys); li >= 0;) {
        overlay_lazy_entry *le = overlay_lazy_at(li);
        if (!le) break;
        if (le->man.addr == pc) return true;
        li = le->next_same_addr;
    }
    return false;
}

void preload_resident_impl() {
    const uint64_t span = host_span_begin();
    int files = 0, cands = 0;
    for (int32_t i = 0; i < overlay_cache_count(); i++) {
        overlay_cache_entry *c = overlay_cache_entry_at(i);
        // Takes only resident files whose whole manifest was indexed, and leaves out suppressed
        // and loaded ones. No RAM match is required, since routines whose bytes are absent are
        // registered as stale.
        if (!c->bios_resident || c->manifest_count <= 0 || c->indexed_count != c->manifest_count || c->suppressed ||
            path_loaded(c->path))
            continue;
        int r = load_one_dll_impl(c->path, nullptr);
        if (r != 0) files++;
        if (r > 0) cands += r;
    }
    if (files) overlay_loader_msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", files, cands);
    host_span_end(5, span, files);
}

bool root_and_name_ok(const char *canonical) {
    uint32_t region, checksum;
    return cache_path_has_root(canonical) &&
           psx_overlay_cache_name_parse(overlay_path_file_name(canonical), &region, &checksum);
}

}  // namespace

// An open library waiting to be registered. It owns the library until exactly one of
// overlay_loader_commit_published and overlay_loader_discard_prepared takes the record; both free
// it.
struct overlay_prepared {
    psx_library *lib;
    char path[OVERLAY_PATH_MAX];
};

extern "C" {

// Lets dispatch retry every remembered miss, because the written code may now match a routine. At
// the wrap the table is cleared for the same reason as in advance_loader_gen.
void overlay_loader_note_code_write(void) {
    if (s_ld.lazy_watched_code_gen == 0xFFFFFFFFu) {
        memo_clear();
        s_ld.lazy_watched_code_gen = 1;
    } else {
        s_ld.lazy_watched_code_gen++;
    }
}

// Checks a write against all native routines now running, not just the innermost, as an outer one
// continues after the inner returns. A routine that changes its own code is blacklisted, since the
// native version cannot follow the change; from the next dispatch on it is interpreted.
void overlay_loader_active_write_check(uint32_t addr, uint32_t size) {
    const uint32_t p = addr & kPhysMask;
    for (int32_t i = 0; i < s_ld.active_depth; i++) {
        Candidate &c = s_ld.cand[s_ld.active_stack[i]];
        if (c.state == kBlacklisted) continue;
        bool hit = false;
        for (int32_t r = 0; r < c.nranges && !hit; r++) {
            uint32_t s = c.start[r] & g_psx_ram_mask;
            // Half-open overlap: a write of 4 bytes at 0x10100 does not touch a range from 0x10000
            // with length 0x100, while one at 0x100FC does.
            hit = p < s + c.len[r] && s < p + size;
        }
        if (!hit) continue;
        // Only a valid routine still counts among the valid ones.
        if (c.state == kValid && s_ld.valid_count > 0) s_ld.valid_count--;
        c.state = kBlacklisted;
        s_ld.selfmod++;
        s_ld.last_write_addr = addr;
        s_ld.last_write_size = size;
        s_ld.last_write_pc = g_debug_last_store_pc;
        overlay_loader_msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c.addr, addr);
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    // Shifts each stored sum by half the 32-bit range, so 5 becomes 0x80000005. After a restore
    // the page generations could happen to equal the old sum although the bytes differ; the shift
    // makes the next check hash the RAM.
    for (int32_t i = 0; i < s_ld.cand_n; i++) s_ld.cand[i].gen_sum -= 0x80000000u;
}

int overlay_loader_dispatch(CPUState *ctx, uint32_t pc) {
    if (!overlay_loader_is_active()) return 0;
    int r = overlay_loader_dispatch_seg(ctx, pc);
    count_segment(pc, r);
    return r;
}

int overlay_loader_call_native(CPUState *ctx, uint32_t target) {
    if (!overlay_loader_is_active() || !s_ld.native_exec || !seg_served(target)) return 0;
    // A target that is neither registered nor indexed at its exact address is refused before
    // dispatch, so a call does not start a range search or a file load on its behalf.
    if (!known_call_target(target)) return 0;
    const bool unit = overlay_unit_defer_enabled() != 0;
    // The depth is raised for the length of the dispatch and lowered by one afterwards; the
    // setting is read once so that both steps happen or neither does.
    if (unit) overlay_loader_set_call_unit_depth(static_cast<int32_t>(overlay_loader_call_unit_depth()) + 1);
    int r = overlay_loader_dispatch_seg(ctx, target);
    if (unit) overlay_loader_set_call_unit_depth(static_cast<int32_t>(overlay_loader_call_unit_depth()) - 1);
    count_segment(target, r);
    return r ? 1 : 0;
}

int psx_overlay_resident_crc_at(uint32_t, uint32_t *out) {
    if (out) *out = 0;
    return static_cast<int>(s_ld.last_crc);
}

// Looks at the innermost running routine only, and the segment has to agree as well as the
// physical range.
int overlay_loader_active_covers(uint32_t pc) {
    if (s_ld.active_depth <= 0) return 0;
    const Candidate &c = s_ld.cand[s_ld.active_stack[s_ld.active_depth - 1]];
    return c.seg == seg_of(pc) && in_ranges(pc & kPhysMask, c.start, c.len, c.nranges);
}

int overlay_loader_candidate_table_full(void) { return s_ld.cand_n >= kCandCap; }

// Empties all registrations so that modules can be loaded afresh. Nothing may be running natively,
// because the libraries are closed. The dispatch counters, the call ring and the probe keep their
// values, unlike in overlay_loader_reset.
void overlay_loader_registration_reset(void) {
    for (int32_t i = 0; i < s_ld.ndlls; i++) {
        close_lib(s_ld.dll_lib[i]);
        s_ld.dll_lib[i] = nullptr;
        s_ld.dll_flush[i] = nullptr;
    }
    for (int32_t i = 0; i < s_ld.pairs_n; i++) free(s_ld.loaded_pairs[i].entries);
    s_ld.pairs_n = 0;
    s_ld.ndlls = 0;
    s_ld.loaded_n = 0;
    // The candidates are not erased: nothing reads beyond cand_n, and register_candidate clears
    // each slot before use.
    s_ld.cand_n = 0;
    memset(s_ld.idx, 0, sizeof s_ld.idx);
    // Bytes of 0xFF make every entry -1, the end of a list.
    memset(s_ld.range_page_head, 0xFF, sizeof s_ld.range_page_head);
    memset(s_ld.range_page_tail, 0xFF, sizeof s_ld.range_page_tail);
    s_ld.range_link_n = 0;
    s_ld.range_index_overflow = 0;
    memset(s_ld.range_pc_cache, 0, sizeof s_ld.range_pc_cache);
    if (++s_ld.range_candidate_generation == 0) s_ld.range_candidate_generation = 1;
    memo_clear();
    s_ld.lazy_watched_code_gen = s_ld.lazy_loader_gen = 1;
    s_ld.checked_regions_n = 0;
    s_ld.last_file_found = 0;
    s_ld.cand_overflow = s_ld.no_manifest = s_ld.pair_aliases = 0;
    s_ld.valid_count = 0;
    s_ld.load_last_us = s_ld.load_max_us = s_ld.load_total_us = 0;
    s_ld.capacity_warm_dropped = 0;
    s_ld.load_freeze = 0;
    s_ld.native_exec = 1;
    s_ld.active_depth = 0;
    s_ld.native_inprogress = 0;
}

// Closes the libraries and frees the pair copies while their pointers still exist, then clears all
// state. The page lists need overlay_loader_registration_reset before the loader is used again.
void overlay_loader_reset(void) {
    for (int32_t i = 0; i < s_ld.ndlls; i++) close_lib(s_ld.dll_lib[i]);
    for (int32_t i = 0; i < s_ld.pairs_n; i++) free(s_ld.loaded_pairs[i].entries);
    loader_fresh();
}

void overlay_loader_preload_resident(void) { preload_resident_impl(); }

void overlay_loader_mark_registered_exact(void) {
    // Repeats the mark that register_candidate made in the cache module, for every candidate in
    // the table.
    for (int32_t i = 0; i < s_ld.cand_n; i++) overlay_cache_set_exact_entry(s_ld.cand[i].addr);
}

void overlay_loader_perf_diag_enable(void) { s_ld.hot_enabled = 1; }

int overlay_loader_dump_native_ring(char *buffer, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 3); // "]}" and the terminator
    psx_json_put(&o, "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
                 s_ld.native_exec, (unsigned long long)s_ld.native_calls_total, (unsigned long long)s_ld.would_run_native,
                 s_ld.native_inprogress);
    // Newest call first. The index may wrap below 0, which the mask turns into a valid slot, and
    // the loop ends early when less than a full record might fit, so the JSON is closed properly.
    for (uint32_t i = 0; i < kNringN && psx_json_room(&o) > 140; i++) {
        const RingRecord &r = s_ld.nring[(s_ld.nring_pos - 1 - i) & (kNringN - 1)];
        if (r.seq == 0) break;
        if (!psx_json_put_item(&o, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                               i ? "," : "", r.pc, r.crc, r.frame, (unsigned long long)r.seq, r.returned))
            break;
    }
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

namespace {
// The RAM as it stands against what a candidate was compiled from.
struct LiveView {
    uint32_t live, gen;
    int match;
};
// Computes the comparison afresh and changes neither state nor gen_sum, so a dump has no influence
// on dispatch. match reflects the CRC alone, without the delay slot condition.
LiveView live_view(const Candidate &c) {
    uint32_t crc = 0;
    const bool ok = overlay_ranges_crc(c.start, c.len, c.nranges, &crc) != 0;
    return {ok ? crc : 0u, overlay_ranges_pagegen_sum(c.start, c.len, c.nranges), ok && crc == c.crc};
}
} // namespace

int overlay_loader_dump_candidates(char *buffer, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 2);
    psx_json_put(&o, "[");
    for (int32_t i = 0; i < s_ld.cand_n && psx_json_room(&o) > 160; i++) {
        const Candidate &c = s_ld.cand[i];
        const LiveView v = live_view(c);
        if (!psx_json_put_item(&o,
                               "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                               "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                               i ? "," : "", c.addr, c.state, c.nranges, c.crc, v.live, v.match, c.gen_sum, v.gen,
                               c.owner, c.shadow_passes))
            break;
    }
    psx_json_put_tail(&o, "]");
    return psx_json_end(&o);
}

int overlay_loader_dump_candidates_at(uint32_t pc, char *buffer, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 2);
    psx_json_put(&o, "[");
    bool first = true;
    // Follows one address chain in the order dispatch would try it, across all segments; index is
    // the position in the candidate table.
    for (int32_t i = idx_find(pc & kPhysMask); i >= 0 && psx_json_room(&o) > 180; i = s_ld.cand[i].next) {
        const Candidate &c = s_ld.cand[i];
        const LiveView v = live_view(c);
        if (!psx_json_put_item(&o,
                               "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,"
                               "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,"
                               "\"diff_passes\":%u,\"device_touch\":%d}",
                               first ? "" : ",", i, c.addr, c.seg, c.state, c.nranges, c.crc, v.live, v.match,
                               c.gen_sum, v.gen, c.owner, c.shadow_passes, c.gated))
            break;
        first = false;
    }
    psx_json_put_tail(&o, "]");
    return psx_json_end(&o);
}

int overlay_loader_dump_lazy_at(uint32_t pc, char *buffer, int size) {
    const uint32_t phys = pc & kPhysMask;
    PsxJsonOut o;
    psx_json_begin(&o, buffer, size, 3); // "]}" and the terminator
    psx_json_put(&o, "{\"recovered_region\":\"0x%08X\",\"entries\":[", recovered_region(phys));
    bool first = true;
    for (int32_t li = overlay_lazy_addr_head(phys); li >= 0 && psx_json_room(&o) > 320;) {
        overlay_lazy_entry *le = overlay_lazy_at(li);
        if (!le) break;
        const int32_t next = le->next_same_addr;
        overlay_cache_entry *c = overlay_cache_entry_at(le->cache_index);
        if ((le->man.addr & kPhysMask) == phys && c) {
            const char *slash = strrchr(c->path, '/');
            uint32_t live = 0;
            const bool ok = overlay_ranges_crc(le->man.start, le->man.len, le->man.nranges, &live) != 0;
            if (!ok) live = 0;
            if (!psx_json_put_item(&o,
                                   "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\","
                                   "\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                                   "\"match\":%d,\"contains\":%d}",
                                   first ? "" : ",", li, le->cache_index, c->region, le->man.addr,
                                   slash ? slash + 1 : c->path, c->manifest_count, c->indexed_count,
                                   file_loaded(*c) ? 1 : 0, le->man.crc, live, ok && live == le->man.crc ? 1 : 0,
                                   in_ranges(phys, le->man.start, le->man.len, le->man.nranges) ? 1 : 0))
                break;
            first = false;
        }
        li = next;
    }
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

void overlay_loader_get_status(int *active, int32_t *valid, int *regions, char *cache_dir, int cache_dir_size,
                               char *game_id, int game_id_size, uint32_t *region_out, int max, int *copied,
                               uint32_t *last_crc, int *last_file_found) {
    *active = overlay_loader_is_active();
    *valid = s_ld.valid_count;
    *regions = s_ld.checked_regions_n;
    if (cache_dir && cache_dir_size > 0) snprintf(cache_dir, (size_t)cache_dir_size, "%s", overlay_cache_dir());
    if (game_id && game_id_size > 0) snprintf(game_id, (size_t)game_id_size, "%s", overlay_cache_game_id());
    int n = 0;
    // Copies at most max regions. A null region_out gives a copied count of 0, while regions still
    // reports the full number.
    for (; region_out && n < max && n < s_ld.checked_regions_n; n++) region_out[n] = s_ld.checked_regions[n];
    *copied = n;
    *last_crc = s_ld.last_crc;
    *last_file_found = s_ld.last_file_found;
}

void overlay_loader_get_reload_debug(int32_t *valid, uint32_t *selfmod, int32_t *candidates, int32_t *modules,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_miss,
                                     uint32_t *last_crc2) {
    *valid = s_ld.valid_count;
    *selfmod = s_ld.selfmod;
    *candidates = s_ld.cand_n;
    *modules = s_ld.ndlls;
    *last_crc = s_ld.last_crc;
    *rehashes = s_ld.rehashes;
    *rehash_miss = s_ld.rehash_miss;
    *last_crc2 = s_ld.last_crc;
}

uint32_t overlay_loader_shadow_cand_addr(int32_t ci) { return s_ld.cand[ci].addr; }

// Calls the routine directly for the shadow comparison: no RAM check, no gate, no entry in the
// ring or on the active stack. The index has to come from the loader, as it is not checked here.
void overlay_loader_shadow_call_cand(int32_t ci, CPUState *ctx) {
    const Candidate &c = s_ld.cand[ci];
    overlay_module_call(c.fn, ctx, c.owner >= 0 && c.owner < kOwnerCap ? s_ld.dll_flush[c.owner] : nullptr);
}

void overlay_loader_shadow_pass(int32_t ci) {
    if (s_ld.cand[ci].shadow_passes < PSX_SHADOW_PASS_LIMIT) s_ld.cand[ci].shadow_passes++;
}

// Holds the routine back from native runs for as long as it stays registered, though it can still
// be found. Its passes start again from 0.
void overlay_loader_shadow_gate(int32_t ci) {
    s_ld.cand[ci].shadow_passes = 0;
    s_ld.cand[ci].gated = 1;
}

void overlay_loader_shadow_blacklist(int32_t ci, const char *why) {
    Candidate &c = s_ld.cand[ci];
    // An already blacklisted routine left the valid count earlier, so it must not be subtracted
    // twice.
    if (c.state == kBlacklisted) return;
    if (c.state == kValid && s_ld.valid_count > 0) s_ld.valid_count--;
    c.state = kBlacklisted;
    overlay_loader_msg("blacklist shadow %s divergence 0x%08X", why, c.addr);
}

uint32_t overlay_loader_shadow_passes(int32_t ci) { return s_ld.cand[ci].shadow_passes; }
int overlay_loader_shadow_gated(int32_t ci) { return s_ld.cand[ci].gated; }

int overlay_loader_set_native_exec(int on) {
    s_ld.native_exec = on != 0;
    return s_ld.native_exec;
}
int overlay_loader_get_native_exec(void) { return s_ld.native_exec; }

uint32_t overlay_loader_native_inprogress(void) { return s_ld.native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_ld.native_inprogress; }
void overlay_loader_native_nesting(int32_t *depth, uint32_t *inprogress) {
    if (depth) *depth = s_ld.active_depth;
    if (inprogress) *inprogress = s_ld.native_inprogress;
}
void overlay_loader_set_native_nesting(int32_t depth, uint32_t inprogress) {
    // Puts back a depth read earlier with overlay_loader_native_nesting, for exits that skip the
    // restore in run_candidate. A depth outside 0 to 64 is ignored, but the address in progress is
    // set in any case.
    if (depth >= 0 && depth <= kActiveCap) s_ld.active_depth = depth;
    s_ld.native_inprogress = inprogress;
}

void overlay_loader_take_hot_native(uint32_t *addr, uint64_t *calls) {
    uint32_t best_addr = 0;
    uint64_t best = 0;
    if (s_ld.hot_enabled)
        for (HotEntry &h : s_ld.native_hot) {
            // Reads and clears in one pass, so each call reports only what ran since the last one.
            // At equal counts the earlier slot wins, and without counting enabled both results are
            // 0.
            if (h.calls > best) {
                best = h.calls;
                best_addr = h.addr;
            }
            h.calls = 0;
        }
    if (addr) *addr = best_addr;
    if (calls) *calls = best;
}

void overlay_loader_cps_probe_set(uint32_t pc) {
    s_ld.probe = {};
    s_ld.probe.pc = pc & kPhysMask;
    // -2 means that no lookup has taken place yet, as distinct from -1 for a lookup that found
    // nothing.
    s_ld.probe.cand = -2;
    s_ld.probe.ranges = s_ld.probe.matched = s_ld.probe.outcome = -1;
    s_ld.probe.armed = 1;
}

void overlay_loader_cps_probe_get(uint32_t *pc, uint32_t *count, uint32_t *found, int32_t *cand, int32_t *ranges,
                                  int32_t *matched, int32_t *outcome, int32_t *in_range) {
    if (pc) *pc = s_ld.probe.pc;
    if (count) *count = s_ld.probe.count;
    if (found) *found = s_ld.probe.found;
    if (cand) *cand = s_ld.probe.cand;
    if (ranges) *ranges = s_ld.probe.ranges;
    if (matched) *matched = s_ld.probe.matched;
    if (outcome) *outcome = s_ld.probe.outcome;
    if (in_range) *in_range = s_ld.probe.in_range;
}

void overlay_loader_get_counters(int32_t *modules, uint64_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native, uint64_t *interp, uint64_t *stale_blocked, uint32_t *write_pc,
                                 uint32_t *write_addr, uint32_t *write_size, int32_t *modules2,
                                 uint32_t *revalidations) {
    if (modules) *modules = s_ld.ndlls;
    if (invalidations) *invalidations = s_ld.invalidations;
    if (no_manifest) *no_manifest = s_ld.no_manifest;
    if (native) *native = s_ld.disp_native;
    if (interp) *interp = s_ld.disp_interp;
    if (stale_blocked) *stale_blocked = s_ld.stale_blocked;
    if (write_pc) *write_pc = s_ld.last_write_pc;
    if (write_addr) *write_addr = s_ld.last_write_addr;
    if (write_size) *write_size = s_ld.last_write_size;
    if (modules2) *modules2 = s_ld.ndlls;
    if (revalidations) *revalidations = s_ld.revalidations;
}

uint64_t overlay_loader_gen_fastpath(void) { return s_ld.gen_fastpath; }
uint64_t overlay_loader_segment_native(void) { return s_ld.segment_native; }
uint64_t overlay_loader_segment_alias_interp(void) { return s_ld.segment_alias_interp; }

void overlay_loader_get_dispatch_stats(overlay_loader_dispatch_stats *out) {
    out->native_calls_total = s_ld.native_calls_total;
    out->would_run_native = s_ld.would_run_native;
    out->rehashes = s_ld.rehashes;
    out->rehash_miss = s_ld.rehash_miss;
    out->selfmod = s_ld.selfmod;
    out->diffgate_interp = s_ld.diffgate_interp;
    out->last_crc = s_ld.last_crc;
}

int32_t overlay_loader_range_link_count(void) { return s_ld.range_link_n; }
int overlay_loader_range_index_overflow(void) { return s_ld.range_index_overflow; }
uint64_t overlay_loader_candidate_overflow(void) { return s_ld.cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return s_ld.pair_aliases; }
// Reports the routines in the valid state, not all registered ones; overlay_loader_candidate_count
// gives the total.
int32_t overlay_loader_registered_count(void) { return s_ld.valid_count; }
void overlay_loader_get_load_timing(uint64_t *total, uint64_t *max, uint64_t *last) {
    if (total) *total = s_ld.load_total_us;
    if (max) *max = s_ld.load_max_us;
    if (last) *last = s_ld.load_last_us;
}

int overlay_loader_candidate_count(void) { return s_ld.cand_n; }

int overlay_loader_candidate_info(int32_t i, overlay_loader_candidate_view *out) {
    if (i < 0 || i >= s_ld.cand_n) return 0;
    const Candidate &c = s_ld.cand[i];
    out->addr = c.addr;
    out->seg = c.seg;
    out->state = c.state;
    out->tier = c.tier;
    out->owner = c.owner;
    out->next = c.next;
    return 1;
}

// Head of the chain for the physical address, whatever its segment or state, or -1. The next field
// of overlay_loader_candidate_info leads on from there.
int32_t overlay_loader_chain_head(uint32_t pc) { return idx_find(pc & kPhysMask); }

int overlay_loader_load_module(const char *path) { return load_one_dll_impl(path, nullptr); }

int overlay_loader_try_load_region(uint32_t pc) { return try_load_region_impl(seg_of(pc), pc & kPhysMask); }

// The scan comes first so that the preload sees new files. The generation advances even if nothing
// was preloaded, because a new file may serve a PC remembered as a miss.
void overlay_loader_rescan(void) {
    if (!overlay_loader_is_active() || s_ld.load_freeze) return;
    const uint64_t span = host_span_begin();
    overlay_cache_scan();
    preload_resident_impl();
    s_ld.checked_regions_n = 0;
    advance_loader_gen();
    host_span_end(4, span, overlay_cache_count());
}

void overlay_loader_clear_lazy_miss(void) {
    advance_loader_gen();
    s_ld.checked_regions_n = 0;
}

// While frozen, lazy loads, rescans and the commit of published modules do nothing.
// overlay_loader_load_module and overlay_loader_preload_resident do not consult the switch.
int overlay_loader_set_load_freeze(int on) {
    s_ld.load_freeze = on != 0;
    return s_ld.load_freeze;
}
int overlay_loader_load_frozen(void) { return s_ld.load_freeze; }

// Does the slow part of a publication, opening the library, and leaves the loader's tables alone
// so that it can run off the emulation thread. Returns null on any failure, with nothing left
// open.
overlay_prepared *overlay_loader_prepare_published(const char *path) {
    if (!overlay_loader_is_active() || !path || !*path) return nullptr;
    if (!overlay_cache_root_canonical()) {
        overlay_loader_msg("publication rejected: cache root %s does not canonicalize", overlay_cache_root_dir());
        return nullptr;
    }
    char canonical[OVERLAY_PATH_MAX];
    char err[512];
    int fd = overlay_path_open_under_root(path, canonical, sizeof canonical, err, sizeof err);
    if (fd < 0) return nullptr;
    uint32_t region, checksum;
    if (!psx_overlay_cache_name_parse(overlay_path_file_name(canonical), &region, &checksum)) {
        close(fd);
        return nullptr;
    }
    // Opens the library through the descriptor whose canonical name was just checked. The
    // descriptor is closed right after, whether or not this succeeded.
    psx_library *lib = psx_overlay_posix_library_open_fd(fd, canonical, err, sizeof err);
    close(fd);
    if (!lib) return nullptr;
    overlay_prepared *rec = static_cast<overlay_prepared *>(malloc(sizeof(overlay_prepared)));
    if (!rec) {
        close_lib(lib);
        return nullptr;
    }
    rec->lib = lib;
    snprintf(rec->path, sizeof rec->path, "%s", canonical);
    return rec;
}

// Registers a prepared module on the emulation thread and consumes the record in every case.
// Returns the number of routines, -1 for a duplicate pair or 0.
int overlay_loader_commit_published(overlay_prepared *rec) {
    if (!rec) return 0;
    const uint64_t span = host_span_begin();
    int r = 0;
    // Asked again here, because loading may have been frozen or the same file loaded since the
    // module was prepared.
    if (!s_ld.load_freeze && overlay_loader_is_active() && root_and_name_ok(rec->path) && !path_loaded(rec->path)) {
        // The library passes to the load, which keeps it or closes it, so only the record itself
        // is freed below.
        r = load_one_dll_impl(rec->path, rec->lib);
    } else {
        close_lib(rec->lib);
    }
    free(rec);
    host_span_end(3, span, r);
    return r;
}

void overlay_loader_discard_prepared(overlay_prepared *rec) {
    if (!rec) return;
    close_lib(rec->lib);
    free(rec);
}

}  // extern "C"

// The loader hears of code writes and exception delivery for as long as
// the program runs.
namespace {
// Supplies the handlers for a thread switch and an exception escape out of native code, and the
// current call unit depth.
const PsxDeliveryObserver kDelivery = {nullptr,
                                       nullptr,
                                       nullptr,
                                       overlay_loader_shadow_native_thread_switch_bail,
                                       overlay_loader_shadow_escape_fixup,
                                       overlay_loader_call_unit_depth};
// The variable exists only so that its initialiser registers the observer at program start. The
// table has static storage, so the stored pointer stays valid.
[[maybe_unused]] const bool s_delivery_registered =
    (psx_exception_set_observer(PSX_DELIVERY_OBS_NATIVE, &kDelivery), true);
// Connects writes to the loader in three ways: any noted code write expires the misses, a write
// with its address is checked against running routines, and a restored state forces every
// candidate to be hashed again.
const PsxCodeWriteObserver kCodeWrites = {nullptr, nullptr, overlay_loader_note_code_write,
                                          overlay_loader_active_write_check,
                                          overlay_loader_resync_validation_after_restore};
[[maybe_unused]] const bool s_code_writes_registered =
    (dirty_ram_set_code_write_observer(PSX_CODE_OBS_OVERLAY, &kCodeWrites), true);
} // namespace
