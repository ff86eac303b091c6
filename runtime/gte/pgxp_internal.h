// State and rules shared by the source files of the precise-geometry layer
// (pgxp.cpp: shadows, settings, checkpoints, diagnostics; pgxp_gte.cpp: the
// GTE side; pgxp_cpu.cpp: propagation through guest instructions;
// pgxp_lookup.cpp: the renderer's lookups). Nothing outside runtime/gte
// includes it.
#pragma once

#include <cstdint>

#include "core/psx_ram_geometry.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"

namespace pgxp_detail {

constexpr uint32_t kRamSlots = 0x440000;
constexpr uint32_t kScratchBit = kRamSlots; // scratchpad slot n has bit kScratchBit + n
constexpr uint32_t kHi = 32, kLo = 33;

// The shadows of the general registers (with HI and LO), the GTE data and
// the GTE control registers: saved and restored whole by a checkpoint.
struct PgxpRegs {
    PGXPValue gpr[34];
    PGXPScalar gpr_s[34];
    PGXPValue gte[32];
    PGXPScalar gte_s[32];
    PGXPValue gtc[32];
    PGXPScalar gtc_s[32];
};

struct CkEntry {
    PGXPValue *slot;
    uint32_t bit;
    PGXPValue old;
};

// The open checkpoint: register shadows saved whole at its start, memory
// slots logged (one bit each) on their first change.
struct PgxpCheckpoint {
    uint32_t depth;
    uint8_t *bits;
    CkEntry *log;
    uint32_t n, cap;
    PGXPValue *ram;
    uint32_t lossy;
    PgxpRegs regs;
    uint32_t gen, suppress, deferred;
};

// The layer's whole state, owned by pgxp.cpp and shared by the layer's
// four sources only. A shadow counts while its gen equals gen.
struct PgxpState {
    PgxpRegs regs;
    PGXPValue scratch[256];
    PGXPValue *ram = nullptr; // one slot per RAM, expansion and BIOS word
    uint32_t enabled = 0;
    uint32_t gen = 1;
    uint32_t suppress = 0;
    uint32_t deferred_invalidate = 0;
    uint32_t cpu_mode = 0;
    uint32_t projection_tracking = 0;
    float tolerance = 0.5f;
    uint32_t position_fallback = 1;
    uint32_t preserve_projection = 0;
    uint32_t culling = 0;
    uint32_t mod_request = 0, mod_request_cpu = 0, mod_request_cull = 0;
    PgxpCheckpoint ck{};
    uint64_t stats[PGXP_STAT_COUNT]{};
};

extern PgxpState g_pgxp;
// What a register without a shadow (r0) reads as.
inline constexpr PGXPValue kNoShadow{};

inline void count(int stat) { g_pgxp.stats[stat]++; }
inline bool current(const PGXPValue &v) { return v.gen == g_pgxp.gen; }
inline bool current(const PGXPScalar &v) { return v.gen == g_pgxp.gen; }

// The shadow slot of a guest address, or null; bit gets its checkpoint bit.
inline PGXPValue *slot_of(uint32_t a, uint32_t *bit) {
    const uint32_t p = a & 0x1FFFFFFFu;
    uint32_t idx;
    if ((a & 0x1F800000u) == 0)
        idx = (p & g_psx_ram_mask) >> 2;
    else if (p >= 0x00800000u && p <= 0x00FFFFFFu)
        idx = 0x200000u + ((p - 0x800000u) >> 2);
    else if (p >= 0x1F000000u && p <= 0x1F0FFFFFu)
        idx = 0x400000u + ((p - 0x1F000000u) >> 2);
    else if ((a & 0x1FFFFC00u) == 0x1F800000u) {
        const uint32_t n = (a >> 2) & 0xFFu;
        *bit = kScratchBit + n;
        return &g_pgxp.scratch[n];
    } else
        return nullptr;
    if (!g_pgxp.ram)
        return nullptr;
    *bit = idx;
    return &g_pgxp.ram[idx];
}

// Records the slot's contents in the open checkpoint before it changes.
void ck_record_slot(PGXPValue *slot, uint32_t bit);
inline void ck_touch(PGXPValue *slot, uint32_t bit) {
    if (g_pgxp.ck.depth)
        ck_record_slot(slot, bit);
}

// The slot of a guest word about to change, already logged in the open
// checkpoint; null when the address has no shadow.
inline PGXPValue *slot_for_change(uint32_t a) {
    uint32_t bit = 0;
    PGXPValue *slot = slot_of(a, &bit);
    if (slot)
        ck_touch(slot, bit);
    return slot;
}

// x = y = z = 0, no flags, this value, the current generation (the
// projection bytes are left as they were).
inline void set_plain(PGXPValue &v, uint32_t value) {
    v.x = v.y = 0;
    v.z = 0;
    v.flags = 0;
    v.value = value;
    v.gen = g_pgxp.gen;
}

// Keeps what still holds of a shadow whose word changed to n.
inline void reconcile(PGXPValue &v, uint32_t n) {
    const uint32_t o = v.value;
    const uint16_t before = v.flags;
    uint16_t f = before & static_cast<uint16_t>(~(PGXP_HAS_PROJECTION | PGXP_UNCLAMPED));
    if ((before & PGXP_VALID_X) && ((n ^ o) & 0xFFFFu))
        f &= 0xFFA2u;
    if ((f & PGXP_VALID_Y) && ((n ^ o) & 0xFFFF0000u))
        f &= 0xFFD9u;
    v.flags = f;
    v.value = n;
}

inline void reconcile_if_changed(PGXPValue &v, uint32_t n) {
    if (v.value != n)
        reconcile(v, n);
}

// The vertex acceptance test of a current shadow with valid x and y
// against a native screen word (consistency and tolerance).
bool vertex_acceptable(const PGXPValue &v, uint32_t native);
// One component of that test; returns 0 pass, 1 consistency fail,
// 2 tolerance fail.
int component_check(int32_t p, int32_t n, bool loose, bool preserve_range_ok);
int tolerance_check(int32_t p, int32_t n, bool loose);

// Store-ring record of a store that changed a slot.
void note_store(uint8_t op, uint8_t reg, const PGXPValue *source, uint32_t address, uint32_t value,
                const PGXPValue *slot);
void note_miss(uint32_t address, uint32_t value, uint32_t stored, uint8_t flags, uint8_t current,
               uint8_t reason);

} // namespace pgxp_detail
