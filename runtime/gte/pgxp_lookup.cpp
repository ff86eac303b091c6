// The renderer's questions to the precise-geometry layer: the precise
// position of a vertex word it draws (from the word's shadow, else from the
// geometry-correction cache), its unclamped depth and projection record,
// and the GTE's word lookup with its miss log. Called per drawn vertex on
// the emulation thread: one slot lookup and a few compares.
#include "gte/pgxp_lookup.h"

#include "gte/gte_precision.h"
#include "gte/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// Answers each query from the shadow slot of the word's guest address, and writes no shadow
// itself. For a drawn vertex, decide picks one candidate, undoes its 11-bit wrap, then applies the
// consistency and tolerance tests; the counting lookup and the silent probe both go through it.
// The depth, projection and word queries skip those tests and the cache, and take a slot only if
// its generation is current and its word equals the one asked for.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

// Position in 16.16. A z of 0 means no depth, and a cache candidate has neither depth nor flags.
// The fields stay filled after a rejection, which the vertex lookup relies on.
struct Candidate {
    int32_t x, y;
    uint16_t z;
    uint16_t flags;
    int source; // 2 shadow, 1 cache
};

// Bits 11-12 of a coordinate half equal to its sign (both set below 0).
bool sign_bits_agree(uint32_t half, int native) {
    // 0x0064 with native 100 gives 0 and agrees; 0x0864 also draws at 100 but gives 1, so it does
    // not.
    const uint32_t b = (half >> 11) & 3u;
    return native < 0 ? b == 3u : b == 0u;
}

// The GPU keeps 11 bits: a coordinate whose bits 11-15 are set apart from
// the sign moves the precise value by the same whole pixels.
int32_t wrap_fix(int32_t p, uint32_t half, int native) {
    // Sign-extends the low 11 bits: 0x0864 is 2148 in full but wraps to 100, so a precise 2148.5
    // becomes 100.5. A top of 0 or 0x1F is left alone: 0x0400 keeps 1024 although it draws at
    // -1024, and the plain whole-pixel test then fails.
    const int32_t w = static_cast<int16_t>(static_cast<uint16_t>(half << 5)) >> 5;
    const int32_t full = static_cast<int16_t>(half);
    const uint32_t top = (half >> 11) & 0x1Fu;
    if (native == w && native != full && top != 0 && top != 0x1F)
        return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>((w - full) * 65536));
    return p;
}

// Expects coordinates already passed through wrap_fix, while value is still the raw word. Both
// axes must pass.
bool consistent(const Candidate &c, uint32_t value, int nx, int ny) {
    const bool preserve = g_pgxp.preserve_projection != 0;
    if (preserve && (c.flags & PGXP_UNCLAMPED))
        return true;
    // Widened to 64 bits so that the difference of two full-range 16.16 values cannot overflow.
    const int64_t dx = int64_t{c.x} - int64_t{nx} * 65536, dy = int64_t{c.y} - int64_t{ny} * 65536;
    // The plain rule is an equal whole pixel: for nx 100, 100.5 passes and 99.5 fails. A loose x
    // may lie less than one pixel below or two above, so 99.5 passes. The preserve band widens
    // this to less than four below or five above.
    const bool x_ok = (preserve && !(c.flags & PGXP_LOOSE_X) && nx >= -1023 && nx <= 1022 &&
                       sign_bits_agree(value & 0xFFFFu, nx) && dx >= -0x3FFFF && dx <= 0x4FFFF) ||
                      ((c.flags & PGXP_LOOSE_X) && dx >= -0xFFFF && dx <= 0x1FFFF) || (c.x >> 16) == nx;
    const bool y_ok = ((c.flags & PGXP_LOOSE_Y) && dy >= -0xFFFF && dy <= 0x1FFFF) ||
                      (preserve && ny >= -1023 && ny <= 1022 && sign_bits_agree(value >> 16, ny) && dy >= -0x3FFFF &&
                       dy <= 0x4FFFF) ||
                      (c.y >> 16) == ny;
    return x_ok && y_ok;
}

// The decision shared by the lookup and the probe: 2, 1 or 0, the
// candidate in c; counted only when count is set.
int decide(uint32_t address, uint32_t value, int nx, int ny, Candidate &c, bool counted, bool *depth_reject) {
    bool have = false;
    // The enabled switch gates the shadow only; the cache below can still answer when it is off or
    // there is no address.
    if (g_pgxp.enabled && address != kNoAddress) {
        uint32_t bit = 0;
        const PGXPValue *slot = slot_of(address, &bit);
        if (slot && current(*slot) && (slot->flags & (PGXP_VALID_X | PGXP_VALID_Y))) {
            // The word must be unchanged and both 0x03 bits set. A failure here counts as a
            // mismatch but still lets the cache try.
            if (slot->value == value && (slot->flags & 0x03) == 0x03) {
                c = Candidate{slot->x, slot->y, static_cast<uint16_t>((slot->flags & PGXP_VALID_Z) ? slot->z : 0),
                              static_cast<uint16_t>(slot->flags & (PGXP_LOOSE_X | PGXP_LOOSE_Y | PGXP_UNCLAMPED)),
                              2};
                have = true;
            } else if (counted) {
                count(PGXP_STAT_MISMATCH);
            }
        }
    }
    if (!have && g_pgxp.position_fallback) {
        int32_t x = 0, y = 0;
        const int32_t sxy = static_cast<int32_t>(value);
        // The cache is keyed by the word alone, so it needs no address. The probe uses its own
        // variant of the call.
        if (counted ? gte_geometry_correction_lookup(sxy, &x, &y) : gte_geometry_correction_lookup_probe(sxy, &x, &y)) {
            c = Candidate{x, y, 0, 0, 1};
            have = true;
        }
    }
    if (!have) {
        if (counted)
            count(PGXP_STAT_LOOKUP_NATIVE);
        return 0;
    }
    // Must come before both tests, which compare against the wrapped native position.
    c.x = wrap_fix(c.x, value & 0xFFFFu, nx);
    c.y = wrap_fix(c.y, value >> 16, ny);
    if (!consistent(c, value, nx, ny)) {
        if (counted) {
            count(PGXP_STAT_CONSISTENCY_REJECT);
            count(PGXP_STAT_LOOKUP_NATIVE);
        }
        return 0;
    }
    // Reached only by consistent candidates. The caller must preset depth_reject to false, because
    // it is written only on this path.
    if (tolerance_check(c.x, nx, c.flags & PGXP_LOOSE_X) || tolerance_check(c.y, ny, c.flags & PGXP_LOOSE_Y)) {
        if (counted) {
            count(PGXP_STAT_TOLERANCE_REJECT);
            count(PGXP_STAT_LOOKUP_NATIVE);
            if (c.source == 2 && c.z)
                count(PGXP_STAT_TOLERANCE_REJECT_DEPTH);
        }
        *depth_reject = true;
        return 0;
    }
    return c.source;
}

// Leaves the flags unchecked, so callers must test the bits they need. The pointer refers to the
// live slot, not a copy.
const PGXPValue *exact_slot(uint32_t address, uint32_t value) {
    uint32_t bit = 0;
    const PGXPValue *slot = slot_of(address, &bit);
    return slot && current(*slot) && slot->value == value ? slot : nullptr;
}

} // namespace

extern "C" {

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int nx, int ny, int *px, int *py, uint16_t *z) {
    // Each call adds one lookup and exactly one of shadow, fallback or native, so those three sum
    // to this counter.
    count(PGXP_STAT_LOOKUPS);
    Candidate c{};
    bool tolerance_reject = false;
    const int source = decide(address, word, nx, ny, c, true, &tolerance_reject);
    // The native position goes out as 16.16, so 10 becomes 655360.
    if (!source) {
        *px = nx * 65536;
        *py = ny * 65536;
        // A tolerance reject keeps the shadow's depth (none from the cache).
        *z = tolerance_reject && c.source == 2 ? c.z : 0;
        return 0;
    }
    count(source == 2 ? PGXP_STAT_LOOKUP_SHADOW : PGXP_STAT_LOOKUP_FALLBACK);
    if (c.z)
        count(PGXP_STAT_ACCEPT_DEPTH);
    *px = c.x;
    *py = c.y;
    *z = c.z;
    return source;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int nx, int ny) {
    Candidate c{};
    bool tolerance_reject = false;
    return decide(address, word, nx, ny, c, false, &tolerance_reject);
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp_active || !g_pgxp.preserve_projection)
        return 0.0f;
    const PGXPValue *slot = exact_slot(address, word);
    // Both bits of 0x44 are required; with either missing the answer is 0, meaning unknown.
    return slot && (slot->flags & 0x44) == 0x44 ? slot->projection.depth : 0.0f;
}

int pgxp_load_projection(uint32_t address, uint32_t word, PGXPProjection *out) {
    if (!g_pgxp.enabled || !g_pgxp.projection_tracking)
        return 0;
    const PGXPValue *slot = exact_slot(address, word);
    // All three bits of 0x0B must be set before the record is used. A null out turns the call into
    // a plain test.
    if (!slot || (slot->flags & 0x0B) != 0x0B)
        return 0;
    if (out)
        *out = slot->projection;
    return 1;
}

// Once enabled, each call adds one word lookup and exactly one outcome counter. Misses for reasons
// 1 to 3 leave the outputs unwritten.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int *x, int *y, uint16_t *z) {
    if (!g_pgxp.enabled)
        return 0;
    count(PGXP_STAT_WORD_LOOKUPS);
    uint32_t bit = 0;
    const PGXPValue *slot = slot_of(address, &bit);
    if (!slot) {
        note_miss(address, word, 0, 0, 0, 1);
        count(PGXP_STAT_WORD_NO_SHADOW);
        return 0;
    }
    if (!current(*slot)) {
        // Shares reason 1 with an absent slot, but logs the stale word and flags.
        note_miss(address, word, slot->value, static_cast<uint8_t>(slot->flags), 0, 1);
        count(PGXP_STAT_WORD_NO_SHADOW);
        return 0;
    }
    if (slot->value != word) {
        note_miss(address, word, slot->value, static_cast<uint8_t>(slot->flags), 1, 2);
        count(PGXP_STAT_WORD_VALUE);
        return 0;
    }
    if ((slot->flags & 0x03) != 0x03) {
        note_miss(address, word, word, static_cast<uint8_t>(slot->flags), 1, 3);
        count(PGXP_STAT_WORD_COMPONENT);
        return 0;
    }
    const uint16_t depth = (slot->flags & PGXP_VALID_Z) ? slot->z : 0;
    // Written before the depth test, so a return of 0 for reason 4 still delivers x and y, with z
    // as 0.
    if (x)
        *x = slot->x;
    if (y)
        *y = slot->y;
    if (z)
        *z = depth;
    if ((slot->flags & PGXP_VALID_Z) && slot->z) {
        count(PGXP_STAT_WORD_DEPTH);
        return 1;
    }
    note_miss(address, word, slot->value, static_cast<uint8_t>(slot->flags), 1, 4);
    count(PGXP_STAT_WORD_NO_DEPTH);
    return 0;
}

} // extern "C"
