// The GTE's precision timeline: geometry-correction cache, foreground
// sources, the geometry generation, speculative sections, the replay
// sandbox and checkpoints. The cache and the cells are direct-mapped by
// native screen position, so a lookup per drawn vertex is one index; the
// generation invalidates them in one increment. Runs on the guest's stack
// (C-style: malloc, plain arrays).
#include "gte/gte_precision.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diag/debug_server.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_nclip.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"
#include "gte/pgxp_lookup.h"

namespace {

// One cell exists for each native position from -1024 to 1023 on both axes, so 2048 * 2048 =
// 4194304 cells; at 16 bytes an entry the correction cache takes 64 MiB.
constexpr uint32_t kCells = 2048u * 2048u;

// An entry counts only while gen equals the current generation. Zeroed memory has gen 0, which is
// never current, so a fresh table needs no setup.
struct CacheEntry {
    int32_t x, y;
    uint32_t gen;
    uint32_t ambiguous;
};

// Cells refer to a record by its seq. The ring overwrites old records, so a reader must compare
// seq before it uses f.
struct FgRecord {
    uint32_t seq;
    uint32_t f[6]; // hash, site, camera X, Y, Z, H'
};

// primary and secondary are sequence numbers of up to two distinct camera-space points noted at
// this position, with 0 for none.
struct FgCell {
    uint32_t primary, secondary;
    uint32_t stamp; // frame stamp << 1 | ambiguous
};

// This must stay a power of two, because seq & (kFgRing - 1) picks the slot.
constexpr uint32_t kFgRing = 0x20000;

struct UndoPair {
    CacheEntry *entry;
    CacheEntry old;
};

// Hits and misses of the correction cache since it was last switched.
struct GeomStats {
    uint32_t lookups = 0, hits = 0, miss_unrec = 0, miss_ambig = 0;
};

// An open checkpoint: the cache entries changed since it began (each
// logged once, marked in bits), and the generation and speculation it
// puts back.
struct Checkpoint {
    uint32_t depth = 0;
    CacheEntry *cache = nullptr;
    uint32_t generation = 0;
    int32_t spec_depth = 0, spec_invalidated = 0;
    uint8_t *bits = nullptr;
    UndoPair *log = nullptr;
    uint32_t n = 0, cap = 0;
    uint32_t lossy = 0;
};

// The timeline's state. The tables are allocated when their switch goes
// on; the cache and the checkpoint's bits and log stay for the process.
struct Timeline {
    uint32_t geom_generation = 1;
    CacheEntry *geom_cache = nullptr;
    int32_t geom_enabled = 0;
    GeomStats stats;
    FgRecord *fgsrc_ring = nullptr;
    FgCell *fgsrc = nullptr;
    uint32_t fgsrc_seq = 0;
    int32_t speculative_depth = 0;
    int32_t speculative_timeline_invalidated = 0;
    int32_t replay_sandbox = 0;
    uint32_t replay_saved_caller_ra = 0;
    Checkpoint gck;
};
Timeline s_tl;

// Nothing enters the correction cache in either state. Lookups are stricter only about
// speculation: in the replay sandbox alone they still answer.
bool quiet() { return s_tl.speculative_depth > 0 || s_tl.replay_sandbox; }

// The cell of a packed screen position, or -1 outside -1024..1023.
int64_t cell_of(int32_t sxy) {
    // Both halves are signed 16-bit values: 0x0010FFFF is x = -1, y = 16.
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF), sy = static_cast<int16_t>(static_cast<uint32_t>(sxy) >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023)
        return -1;
    // Rows come first: (-1024, -1024) gives 0, (0, 0) gives 1024 * 2048 + 1024 = 2098176 and
    // (1023, 1023) gives kCells - 1.
    return int64_t{sy + 1024} * 2048 + (sx + 1024);
}

void advance_generation() {
    ++s_tl.geom_generation;
    gte_nclip_generation_advanced();
    // After a wrap, entries from the first generations would look current again, so the table is
    // cleared and counting restarts at 1, which keeps 0 for unwritten entries.
    if (s_tl.geom_generation == 0) {
        if (s_tl.geom_cache)
            std::memset(s_tl.geom_cache, 0, sizeof(CacheEntry) * kCells);
        s_tl.geom_generation = 1;
    }
}

// Saves an entry's value for rollback, so it must run before the entry is written. Where it cannot
// save (the cache appeared after the checkpoint began, there is no bitmap, or memory ran out) it
// sets lossy, and rollback then drops the whole generation.
void log_entry(CacheEntry *e) {
    if (s_tl.gck.cache != s_tl.geom_cache || !s_tl.gck.bits) {
        s_tl.gck.lossy = 1;
        return;
    }
    const size_t i = static_cast<size_t>(e - s_tl.geom_cache);
    // Only the first change in a checkpoint is logged, since that one holds the value to return
    // to; this also limits the log to one pair per cell.
    if (s_tl.gck.bits[i >> 3] & (1u << (i & 7)))
        return;
    if (s_tl.gck.n == s_tl.gck.cap) {
        const uint32_t cap = s_tl.gck.cap ? s_tl.gck.cap * 2 : 16384;
        void *p = std::realloc(s_tl.gck.log, sizeof(UndoPair) * cap);
        // A failed realloc leaves the old log valid, so the pairs saved so far can still be
        // undone.
        if (!p) {
            s_tl.gck.lossy = 1;
            return;
        }
        s_tl.gck.log = static_cast<UndoPair *>(p);
        s_tl.gck.cap = cap;
    }
    s_tl.gck.bits[i >> 3] = static_cast<uint8_t>(s_tl.gck.bits[i >> 3] | (1u << (i & 7)));
    s_tl.gck.log[s_tl.gck.n++] = UndoPair{e, *e};
}

// Both public lookups end here. x and y may be null and stay untouched on a miss. Calls refused
// before the cell is known count nothing, so lookups equals hits plus the two kinds of miss.
int lookup(int32_t sxy, int32_t *x, int32_t *y, bool counted) {
    if (s_tl.speculative_depth > 0 || !s_tl.geom_enabled || !s_tl.geom_cache)
        return 0;
    const int64_t c = cell_of(sxy);
    if (c < 0)
        return 0;
    if (counted)
        s_tl.stats.lookups++;
    const CacheEntry &e = s_tl.geom_cache[c];
    if (e.gen != s_tl.geom_generation) {
        if (counted)
            s_tl.stats.miss_unrec++;
        return 0;
    }
    if (e.ambiguous) {
        if (counted)
            s_tl.stats.miss_ambig++;
        return 0;
    }
    if (counted)
        s_tl.stats.hits++;
    if (x)
        *x = e.x;
    if (y)
        *y = e.y;
    return 1;
}

// Feeds the word in low byte first, so the hash does not depend on the host's byte order.
uint32_t fnv1a_word(uint32_t h, uint32_t w) {
    for (int b = 0; b < 4; ++b) {
        h ^= (w >> (8 * b)) & 0xFFu;
        h *= 0x01000193u;
    }
    return h;
}

// Whether ring record seq still holds seq and lies within 2 of (x, y, z).
bool same_point(uint32_t seq, const int32_t p[3]) {
    const FgRecord &r = s_tl.fgsrc_ring[seq & (kFgRing - 1)];
    // An overwritten record matches no point, so the caller treats the new vertex as a different
    // one.
    if (r.seq != seq)
        return false;
    for (int k = 0; k < 3; ++k) {
        // The difference is taken in 64 bits because two 32-bit coordinates can lie further apart
        // than 32 bits hold.
        const int64_t d = int64_t{static_cast<int32_t>(r.f[2 + k])} - p[k];
        if (d < -2 || d > 2)
            return false;
    }
    return true;
}

// Freeing null is harmless, so this also cleans up when only one of the two tables could be
// allocated.
void free_fg_tables() {
    std::free(s_tl.fgsrc_ring);
    std::free(s_tl.fgsrc);
    s_tl.fgsrc_ring = nullptr;
    s_tl.fgsrc = nullptr;
}

} // namespace

// Writes the vertex to the ring, then decides whether its cell refers to it. A cell keeps two
// different points per frame, and a third makes it ambiguous. The ring slot is used even when the
// cell ends up ignoring the record.
void gte_fg_source_note(const Quorvalen::GTE::GTEState &s, uint32_t sxy, const Quorvalen::GTE::GTEVector &v,
                        uint32_t site) {
    if (!s_tl.fgsrc)
        return;
    const int64_t c = cell_of(static_cast<int32_t>(sxy));
    if (c < 0)
        return;
    uint32_t seq = s_tl.fgsrc_seq + 1;
    // 0 means an empty reference in a cell, so the counter skips it when it wraps.
    if (seq == 0)
        seq = 1;
    s_tl.fgsrc_seq = seq;
    FgRecord &r = s_tl.fgsrc_ring[seq & (kFgRing - 1)];
    r.seq = seq;
    uint32_t h = fnv1a_word(0x811C9DC5u, site);
    for (int16_t comp : {v.x, v.y, v.z}) {
        const uint32_t w = static_cast<uint16_t>(comp);
        h = fnv1a_word(h, w ? w : 1u);
    }
    r.f[0] = h;
    r.f[1] = site;
    int32_t p[3];
    for (int i = 0; i < 3; ++i) {
        // TR is raised to the 12 fraction bits of RT and the sum shifted back to whole units: TR
        // 100, a row of 4096, 0, 0 and v.x = 20 give (409600 + 81920) >> 12 = 120.
        const int64_t cam = (int64_t{s.TR[i]} * 4096 + int64_t{s.RT[i][0]} * v.x + int64_t{s.RT[i][1]} * v.y +
                             int64_t{s.RT[i][2]} * v.z) >> 12;
        p[i] = static_cast<int32_t>(cam);
        r.f[2 + i] = static_cast<uint32_t>(p[i]);
    }
    r.f[5] = gte_h_scaled(s.H);

    FgCell &cell = s_tl.fgsrc[c];
    const uint32_t stamp = static_cast<uint32_t>((s_frame_count + 1) & 0x7FFFFFFFu);
    // The first note of a frame restarts the cell, which drops the points and the ambiguous mark
    // of earlier frames.
    if ((cell.stamp >> 1) != stamp) {
        cell.primary = seq;
        cell.secondary = 0;
        cell.stamp = stamp << 1;
        return;
    }
    // For a repeat of the primary point, the record with the lower hash stays, and the secondary
    // is not touched.
    if (cell.primary && same_point(cell.primary, p)) {
        if (h < s_tl.fgsrc_ring[cell.primary & (kFgRing - 1)].f[0])
            cell.primary = seq;
        return;
    }
    if (cell.secondary) {
        if (!same_point(cell.secondary, p)) {
            cell.stamp |= 1u;
            return;
        }
        if (h >= s_tl.fgsrc_ring[cell.secondary & (kFgRing - 1)].f[0])
            return;
    }
    // Reached when the secondary is empty, or when the vertex repeats the secondary point with a
    // lower hash.
    cell.secondary = seq;
}

extern "C" {

// Every call clears the counters and advances the generation, so a cache switched on again starts
// empty without being wiped. If the allocation fails, correction stays off.
void gte_geometry_correction_set(int on) {
    s_tl.stats = GeomStats{};
    if (on) {
        if (!s_tl.geom_cache)
            s_tl.geom_cache = static_cast<CacheEntry *>(std::calloc(kCells, sizeof(CacheEntry)));
        s_tl.geom_enabled = s_tl.geom_cache ? 1 : 0;
    } else {
        s_tl.geom_enabled = 0;
    }
    advance_generation();
    gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void) { return s_tl.geom_enabled; }

int gte_geometry_correction_lookup(int32_t sxy, int32_t *x, int32_t *y) { return lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(int32_t sxy, int32_t *x, int32_t *y) { return lookup(sxy, x, y, false); }

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *miss_unrecorded,
                                   uint32_t *miss_ambiguous) {
    if (lookups)
        *lookups = s_tl.stats.lookups;
    if (hits)
        *hits = s_tl.stats.hits;
    if (miss_unrecorded)
        *miss_unrecorded = s_tl.stats.miss_unrec;
    if (miss_ambiguous)
        *miss_ambiguous = s_tl.stats.miss_ambig;
}

uint32_t gte_geometry_correction_hits(void) { return s_tl.stats.hits; }

void gte_geometry_correction_note(uint32_t sxy, int32_t x, int32_t y) {
    if (quiet() || !s_tl.geom_enabled || !s_tl.geom_cache || !pgxp_position_fallback())
        return;
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF), sy = static_cast<int16_t>(sxy >> 16);
    // Saturated positions say nothing about where the vertex really is.
    if (sx < -0x3FF || sx > 0x3FE || sy < -0x3FF || sy > 0x3FE)
        return;
    // The range test above also keeps this index inside the table. It excludes -1024 and 1023, so
    // those cells are never filled from here.
    CacheEntry *e = &s_tl.geom_cache[int64_t{sy + 1024} * 2048 + (sx + 1024)];
    if (s_tl.gck.depth)
        log_entry(e);
    // The first position of a generation is stored and an identical one changes nothing. A
    // different one marks the cell ambiguous until the generation ends, as a lookup could not tell
    // which vertex is meant.
    if (e->gen != s_tl.geom_generation)
        *e = CacheEntry{x, y, s_tl.geom_generation, 0};
    else if (e->x != x || e->y != y)
        e->ambiguous = 1;
}

uint32_t gte_geometry_generation(void) { return s_tl.geom_generation; }

// Inside a speculative section the advance waits for the outermost end, while the precise shadows
// are invalidated at once.
void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (s_tl.speculative_depth > 0)
        s_tl.speculative_timeline_invalidated = 1;
    else
        advance_generation();
}

void gte_precision_speculative_begin(void) {
    if (s_tl.speculative_depth++ == 0)
        s_tl.speculative_timeline_invalidated = 0;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An end without a begin is ignored, which keeps the suppress calls paired.
    if (s_tl.speculative_depth <= 0)
        return;
    pgxp_suppress_end();
    if (--s_tl.speculative_depth == 0 && s_tl.speculative_timeline_invalidated) {
        advance_generation();
        s_tl.speculative_timeline_invalidated = 0;
    }
}

int gte_precision_speculative_active(void) { return s_tl.speculative_depth > 0; }

int gte_replay_side_effects_begin(void) {
    // The sandbox does not nest: a second begin answers 0 and changes nothing, so only the caller
    // that got 1 may end it.
    if (s_tl.replay_sandbox)
        return 0;
    s_tl.replay_sandbox = 1;
    s_tl.replay_saved_caller_ra = gte_projection_caller_ra();
    pgxp_suppress_begin();
    return 1;
}

uint32_t gte_replay_side_effects_end(void) {
    if (!s_tl.replay_sandbox)
        return 0;
    pgxp_suppress_end();
    gte_projection_set_caller_ra(s_tl.replay_saved_caller_ra);
    s_tl.replay_sandbox = 0;
    return s_tl.replay_saved_caller_ra;
}

int gte_replay_sandbox_active(void) { return s_tl.replay_sandbox; }

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Nested begins only count here; the state to return to is that of the outermost one.
    if (s_tl.gck.depth++)
        return;
    // One bit per cell makes 524288 bytes. The bitmap is all zero between checkpoints, because
    // rollback clears exactly the bits it finds in the log.
    if (s_tl.geom_cache && !s_tl.gck.bits)
        s_tl.gck.bits = static_cast<uint8_t *>(std::calloc(kCells / 8, 1));
    s_tl.gck.cache = s_tl.geom_cache;
    s_tl.gck.n = 0;
    s_tl.gck.generation = s_tl.geom_generation;
    s_tl.gck.spec_depth = s_tl.speculative_depth;
    s_tl.gck.spec_invalidated = s_tl.speculative_timeline_invalidated;
}

// Only the outermost rollback undoes cache changes. The generation is not set back: if it advanced
// meanwhile, restored entries of the older one simply miss.
void gte_precision_checkpoint_rollback(void) {
    if (s_tl.gck.depth > 0 && --s_tl.gck.depth == 0) {
        for (uint32_t i = s_tl.gck.n; i-- > 0;) {
            UndoPair &p = s_tl.gck.log[i];
            *p.entry = p.old;
            const size_t k = static_cast<size_t>(p.entry - s_tl.geom_cache);
            s_tl.gck.bits[k >> 3] = static_cast<uint8_t>(s_tl.gck.bits[k >> 3] & ~(1u << (k & 7)));
        }
        s_tl.gck.n = 0;
        s_tl.speculative_depth = s_tl.gck.spec_depth;
        s_tl.speculative_timeline_invalidated = s_tl.gck.spec_invalidated;
        // Some changes were not logged, so the old contents cannot be rebuilt and everything is
        // made stale instead.
        if (s_tl.gck.lossy || s_tl.gck.cache != s_tl.geom_cache) {
            s_tl.gck.lossy = 0;
            advance_generation();
        } else if (s_tl.geom_generation < s_tl.gck.generation) {
            // A number lower than at the start means the counter wrapped during the checkpoint, so
            // the restored entries carry numbers from before the wrap.
            advance_generation();
        }
    }
    pgxp_checkpoint_rollback();
}

void gte_fg_source_set(int on) {
    if (!on) {
        free_fg_tables();
        return;
    }
    if (s_tl.fgsrc)
        return;
    s_tl.fgsrc_ring = static_cast<FgRecord *>(std::calloc(kFgRing, sizeof(FgRecord)));
    s_tl.fgsrc = static_cast<FgCell *>(std::calloc(kCells, sizeof(FgCell)));
    // Both tables exist or neither does, which lets gte_fg_source_note test only fgsrc.
    if (!s_tl.fgsrc_ring || !s_tl.fgsrc)
        free_fg_tables();
}

int gte_fg_source_enabled(void) { return s_tl.fgsrc != nullptr; }

// Answers how many records were found, 0 to 2; out may be null to ask only for the count.
int gte_fg_source_lookup(uint32_t vertex_word, GteFgSourcePair *out) {
    if (!s_tl.fgsrc || !s_tl.fgsrc_ring)
        return 0;
    const int64_t c = cell_of(static_cast<int32_t>(vertex_word));
    if (c < 0)
        return 0;
    const FgCell &cell = s_tl.fgsrc[c];
    if (!cell.primary || (cell.stamp & 1u))
        return 0;
    // The stamp holds the frame plus one, so this is the age in frames, and up to 4 passes: a note
    // of frame 100 has stamp 101, giving 104 - 101 + 1 = 4 at frame 104 and a refusal at 105. The
    // mask keeps it right across a wrap.
    if (((static_cast<uint32_t>(s_frame_count) - (cell.stamp >> 1) + 1u) & 0x7FFFFFFFu) > 4u)
        return 0;
    int n = 0;
    for (uint32_t seq : {cell.primary, cell.secondary}) {
        if (!seq)
            continue;
        const FgRecord &r = s_tl.fgsrc_ring[seq & (kFgRing - 1)];
        // If the primary's record was overwritten, the secondary moves into rec[0].
        if (r.seq != seq)
            continue;
        if (out)
            std::memcpy(out->rec[n].f, r.f, sizeof r.f);
        n++;
    }
    return n;
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Registers 12 to 15 are the screen positions SXY0 to SXY2 and SXYP.
    if (s_tl.replay_sandbox || reg < 12 || reg > 15)
        return;
    pgxp_store_gte_reg(address, reg);
}

int gte_precision_load_word(uint32_t where, uint32_t word, int *x_fixed, int *y_fixed, uint16_t *z) {
    if (s_tl.speculative_depth > 0)
        return 0;
    return pgxp_load_precise_word(where, word, x_fixed, y_fixed, z);
}

void gte_precision_invalidate_word(void) {}

} // extern "C"
