// The precise-geometry layer's shadow stores, settings, generations,
// suppression and projective scopes, the mod request, the counters and
// rings, and the checkpoints with word-shadow capture. Runs on the guest's
// stack (C-style: plain arrays, malloc, no owning objects).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mod_memory.h"
#include "gte/pgxp_internal.h"
#include "gte/pgxp_lookup.h"

extern "C" {
uint32_t g_pgxp_active = 0;
}

namespace pgxp_detail {

PGXPValue s_gpr[34];
PGXPScalar s_gpr_s[34];
PGXPValue s_gte[32];
PGXPScalar s_gte_s[32];
PGXPValue s_gtc[32];
PGXPScalar s_gtc_s[32];
PGXPValue s_scratch[256];
PGXPValue *s_ram = nullptr;
const PGXPValue kNoShadow{};

uint32_t s_enabled = 0;
uint32_t s_gen = 1;
uint32_t s_suppress = 0;
uint32_t s_cpu_mode = 0;
uint32_t s_projection_tracking = 0;
float s_tolerance = 0.5f;
uint32_t s_position_fallback = 1;
uint32_t s_preserve_projection = 0;
uint32_t s_culling = 0;
uint32_t s_ck_depth = 0;
uint64_t s_stats[PGXP_STAT_COUNT];

namespace {

uint32_t s_deferred_invalidate = 0;
uint32_t s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;

constexpr uint32_t kStoreRing = 0x40000;
constexpr uint32_t kTriRing = 0x10000;
constexpr uint32_t kMissRing = 0x2000;
PGXPStoreRecord *s_store_ring = nullptr;
uint64_t s_store_seq = 0;
PGXPTriangleRecord s_tri_ring[kTriRing];
uint64_t s_tri_seq = 0;
PGXPMissRecord s_miss_ring[kMissRing];
uint64_t s_miss_seq = 0;
const uint32_t *s_trace_pc = nullptr;
const int32_t *s_trace_frame = nullptr;

// Checkpoint state.
struct CkEntry {
    PGXPValue *slot;
    uint32_t bit;
    PGXPValue old;
};
constexpr uint32_t kCkBitBytes = (kRamSlots + 256) / 8;
uint8_t *s_ck_bits = nullptr;
CkEntry *s_ck_log = nullptr;
uint32_t s_ck_n = 0, s_ck_cap = 0;
PGXPValue *s_ck_ram = nullptr;
uint32_t s_ck_lossy = 0;
PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
PGXPScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
uint32_t s_ck_gen = 0, s_ck_suppress = 0, s_ck_deferred = 0;

void zero_all_shadows() {
    if (s_ram)
        std::memset(s_ram, 0, sizeof(PGXPValue) * kRamSlots);
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_gpr, 0, sizeof s_gpr);
    std::memset(s_gte, 0, sizeof s_gte);
    std::memset(s_gtc, 0, sizeof s_gtc);
    std::memset(s_gpr_s, 0, sizeof s_gpr_s);
    std::memset(s_gte_s, 0, sizeof s_gte_s);
    std::memset(s_gtc_s, 0, sizeof s_gtc_s);
}

// The whole-shadow invalidation: one increment, deferred under suppression.
void bump_generation() {
    if (s_suppress) {
        s_deferred_invalidate = 1;
        return;
    }
    if (++s_gen == 0) {
        if (s_ck_depth)
            s_ck_lossy = 1;
        zero_all_shadows();
        s_gen = 1;
    }
}

// The store ring and the RAM shadow, allocated once and kept.
bool allocate_stores() {
    if (!s_store_ring)
        s_store_ring = static_cast<PGXPStoreRecord *>(std::calloc(kStoreRing, sizeof(PGXPStoreRecord)));
    if (!s_ram)
        s_ram = static_cast<PGXPValue *>(std::calloc(kRamSlots, sizeof(PGXPValue)));
    return s_ram != nullptr;
}

bool grow_ck_log() {
    const uint32_t cap = s_ck_cap ? s_ck_cap * 2 : 65536;
    void *p = std::realloc(s_ck_log, sizeof(CkEntry) * cap);
    if (!p)
        return false;
    s_ck_log = static_cast<CkEntry *>(p);
    s_ck_cap = cap;
    return true;
}

bool ck_bit(uint32_t bit) { return (s_ck_bits[bit >> 3] >> (bit & 7)) & 1; }

// Logging for the restore paths: refuses (false) where a change would make
// the checkpoint lossy instead.
bool ck_record_strict(PGXPValue *slot, uint32_t bit) {
    if (s_ck_lossy || !s_ck_bits || s_ram != s_ck_ram)
        return false;
    if (ck_bit(bit))
        return true;
    if (s_ck_n == s_ck_cap && !grow_ck_log())
        return false;
    s_ck_bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    s_ck_log[s_ck_n++] = CkEntry{slot, bit, *slot};
    return true;
}

template <typename T> T *ring_slot(T *ring, uint64_t *seq, uint32_t capacity) {
    T *r = &ring[*seq & (capacity - 1)];
    r->seq = (*seq)++;
    return r;
}

// Physical word address as the slot mapping sees it, and whether the
// address may carry a captured shadow at all.
bool word_address_ok(uint32_t address) {
    if ((address & 3u) || address > 0xBFFFFFFFu)
        return false;
    const uint32_t p = address & 0x1FFFFFFFu;
    const bool ram_or_scratch = (address & 0x1F800000u) == 0 || (address & 0x1FFFFC00u) == 0x1F800000u;
    return ram_or_scratch || psx_mod_gpu_dma_memory_contains(p, 4);
}

uint32_t canonical_of(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    return (address & 0x1F800000u) == 0 ? (p & g_psx_ram_mask) : p;
}

bool record_canonical(uint32_t a) {
    if ((a & 3u) || a > 0xBFFFFFFFu || canonical_of(a) != a)
        return false;
    if (a >= 0x00800000u && a <= 0x00FFFFFFu && !psx_mod_gpu_dma_memory_contains(a, 4))
        return false;
    return true;
}

int restore_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *r, bool same_address) {
    if (!s_ck_depth || s_ck_lossy || !r || !word_address_ok(address))
        return 0;
    if (!record_canonical(r->address))
        return 0;
    if (same_address && r->address != canonical_of(address))
        return 0;
    if (r->value != value || r->valid > 1 || r->gen != s_ck_gen || (r->valid && !s_enabled))
        return 0;
    uint32_t bit = 0;
    PGXPValue *slot = slot_of(address, &bit);
    if (!slot)
        return r->valid ? 0 : 1;
    if (!ck_record_strict(slot, bit))
        return 0;
    if (!r->valid) {
        std::memset(slot, 0, sizeof *slot);
        return 1;
    }
    slot->x = r->x;
    slot->y = r->y;
    slot->z = r->z;
    slot->flags = r->flags;
    slot->value = r->value;
    slot->gen = s_gen;
    std::memcpy(&slot->projection, r->projection, sizeof slot->projection);
    return 1;
}

} // namespace

void ck_record_slot(PGXPValue *slot, uint32_t bit) {
    if (s_ck_lossy || !s_ck_bits || s_ram != s_ck_ram) {
        s_ck_lossy = 1;
        return;
    }
    if (ck_bit(bit))
        return;
    if (s_ck_n == s_ck_cap && !grow_ck_log()) {
        s_ck_lossy = 1;
        return;
    }
    s_ck_bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    s_ck_log[s_ck_n++] = CkEntry{slot, bit, *slot};
}

void note_store(uint8_t op, uint8_t reg, const PGXPValue *source, uint32_t address, uint32_t value,
                const PGXPValue *slot) {
    if (!s_store_ring)
        return;
    PGXPStoreRecord *r = ring_slot(s_store_ring, &s_store_seq, kStoreRing);
    r->frame = s_trace_frame ? static_cast<uint32_t>(*s_trace_frame) : 0;
    r->pc = s_trace_pc ? *s_trace_pc : 0;
    r->address = address;
    r->value = value;
    r->op = op;
    r->reg = reg;
    r->source_current = source && current(*source) ? 1 : 0;
    r->reserved = 0;
    r->source_flags = source ? source->flags : 0;
    const bool slot_current = slot && current(*slot);
    r->slot_flags = slot_current ? slot->flags : 0;
    r->slot_x = slot ? slot->x : 0;
    r->slot_y = slot ? slot->y : 0;
}

void note_miss(uint32_t address, uint32_t value, uint32_t stored, uint8_t flags, uint8_t is_current,
               uint8_t reason) {
    PGXPMissRecord *r = ring_slot(s_miss_ring, &s_miss_seq, kMissRing);
    r->address = address;
    r->value = value;
    r->stored = stored;
    r->flags = flags;
    r->current = is_current;
    r->reason = reason;
    r->spare = 0;
}

} // namespace pgxp_detail

using namespace pgxp_detail;

extern "C" {

void pgxp_set_enabled(int on) {
    if (on) {
        const bool have_ram = allocate_stores();
        if (have_ram && s_enabled)
            return;
        if (!have_ram)
            on = 0;
    }
    if (!on && !s_enabled)
        return;
    s_enabled = on ? 1 : 0;
    if (s_suppress) {
        s_deferred_invalidate = 1;
        g_pgxp_active = 0;
        return;
    }
    bump_generation();
    g_pgxp_active = s_enabled;
}

uint32_t pgxp_enabled(void) { return s_enabled; }
int pgxp_active(void) { return static_cast<int>(g_pgxp_active); }
void pgxp_set_cpu_mode(int on) { s_cpu_mode = on ? 1 : 0; }
uint32_t pgxp_cpu_mode(void) { return s_cpu_mode; }

int pgxp_set_projection_tracking(int on) {
    const uint32_t v = on ? 1 : 0;
    if (v != s_projection_tracking) {
        s_projection_tracking = v;
        bump_generation();
    }
    return static_cast<int>(s_projection_tracking);
}

int pgxp_projection_tracking(void) { return static_cast<int>(s_projection_tracking); }
void pgxp_set_tolerance(float pixels) { s_tolerance = pixels; }
float pgxp_tolerance(void) { return s_tolerance; }
void pgxp_set_position_fallback(int on) { s_position_fallback = on ? 1 : 0; }
int pgxp_position_fallback(void) { return static_cast<int>(s_position_fallback); }
void pgxp_set_preserve_projection(int on) { s_preserve_projection = on ? 1 : 0; }
int pgxp_preserve_projection(void) { return static_cast<int>(s_preserve_projection); }
void pgxp_set_culling(int on) { s_culling = on ? 1 : 0; }
int pgxp_culling(void) { return static_cast<int>(s_culling); }

void pgxp_invalidate_all(void) { bump_generation(); }

int pgxp_suppress_begin(void) {
    s_suppress++;
    g_pgxp_active = 0;
    return static_cast<int>(s_suppress);
}

int pgxp_suppress_end(void) {
    if (!s_suppress)
        return 0;
    if (--s_suppress)
        return static_cast<int>(s_suppress);
    if (s_deferred_invalidate) {
        bump_generation();
        s_deferred_invalidate = 0;
    }
    g_pgxp_active = s_enabled ? 1 : 0;
    return static_cast<int>(g_pgxp_active);
}

int pgxp_projective_scope_begin(PGXPProjectiveScope *scope) {
    if (!scope || scope->open)
        return 0;
    scope->saved_enabled = s_enabled;
    scope->saved_cpu_mode = s_cpu_mode;
    if (!s_enabled) {
        if (!allocate_stores())
            return 0;
        s_enabled = 1;
        if (s_suppress) {
            s_deferred_invalidate = 1;
        } else {
            bump_generation();
            g_pgxp_active = 1;
        }
    }
    scope->open = 1;
    s_cpu_mode = 1;
    return 1;
}

void pgxp_projective_scope_end(PGXPProjectiveScope *scope) {
    if (!scope || !scope->open)
        return;
    s_cpu_mode = scope->saved_cpu_mode;
    if (!scope->saved_enabled && s_enabled) {
        s_enabled = 0;
        bump_generation();
        g_pgxp_active = 0;
    }
    scope->open = 0;
}

void pgxp_mod_request(int enable, int cpu, int cull) {
    s_mod_request = enable ? 1 : 0;
    s_mod_request_cpu = enable && cpu ? 1 : 0;
    s_mod_request_cull = enable && cull ? 1 : 0;
}

int pgxp_mod_requested(int32_t *cpu, int32_t *cull) {
    if (cpu)
        *cpu = static_cast<int32_t>(s_mod_request_cpu);
    if (cull)
        *cull = static_cast<int32_t>(s_mod_request_cull);
    return static_cast<int>(s_mod_request);
}

int pgxp_mod_request_take(int32_t *cpu, int32_t *cull) {
    const int r = pgxp_mod_requested(cpu, cull);
    s_mod_request = s_mod_request_cpu = s_mod_request_cull = 0;
    return r;
}

// --- Checkpoints ---

uint32_t pgxp_checkpoint_begin(void) {
    if (s_ck_depth++)
        return s_ck_depth;
    if (!s_ck_bits) {
        s_ck_bits = static_cast<uint8_t *>(std::calloc(kCkBitBytes, 1));
        if (!s_ck_bits)
            s_ck_lossy = 1;
    }
    s_ck_n = 0;
    s_ck_ram = s_ram;
    std::memcpy(s_ck_gpr, s_gpr, sizeof s_gpr);
    std::memcpy(s_ck_gte, s_gte, sizeof s_gte);
    std::memcpy(s_ck_gtc, s_gtc, sizeof s_gtc);
    std::memcpy(s_ck_gpr_s, s_gpr_s, sizeof s_gpr_s);
    std::memcpy(s_ck_gte_s, s_gte_s, sizeof s_gte_s);
    std::memcpy(s_ck_gtc_s, s_gtc_s, sizeof s_gtc_s);
    s_ck_gen = s_gen;
    s_ck_suppress = s_suppress;
    s_ck_deferred = s_deferred_invalidate;
    return s_ck_depth;
}

uint32_t pgxp_checkpoint_rollback(void) {
    if (!s_ck_depth)
        return 0;
    if (--s_ck_depth)
        return s_ck_depth;
    // Newest first, so a slot logged twice ends with its oldest contents.
    for (uint32_t i = s_ck_n; i-- > 0;) {
        const CkEntry &e = s_ck_log[i];
        *e.slot = e.old;
        s_ck_bits[e.bit >> 3] &= static_cast<uint8_t>(~(1u << (e.bit & 7)));
    }
    s_ck_n = 0;
    std::memcpy(s_gpr, s_ck_gpr, sizeof s_gpr);
    std::memcpy(s_gte, s_ck_gte, sizeof s_gte);
    std::memcpy(s_gtc, s_ck_gtc, sizeof s_gtc);
    std::memcpy(s_gpr_s, s_ck_gpr_s, sizeof s_gpr_s);
    std::memcpy(s_gte_s, s_ck_gte_s, sizeof s_gte_s);
    std::memcpy(s_gtc_s, s_ck_gtc_s, sizeof s_gtc_s);
    s_deferred_invalidate = s_ck_deferred;
    s_gen = s_ck_gen;
    s_suppress = s_ck_suppress;
    if (s_ck_lossy || s_ram != s_ck_ram) {
        s_ck_lossy = 0;
        bump_generation();
    }
    g_pgxp_active = s_enabled && s_suppress == 0 ? 1 : 0;
    return 0;
}

int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out) {
    if (!out || !word_address_ok(address))
        return 0;
    std::memset(out, 0, sizeof *out);
    out->address = canonical_of(address);
    out->value = value;
    out->gen = s_gen;
    uint32_t bit = 0;
    const PGXPValue *slot = s_enabled ? slot_of(address, &bit) : nullptr;
    if (slot && current(*slot) && slot->value == value) {
        out->valid = 1;
        out->x = slot->x;
        out->y = slot->y;
        out->z = slot->z;
        out->flags = slot->flags;
        std::memcpy(out->projection, &slot->projection, sizeof out->projection);
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
    return restore_shadow(address, value, record, true);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
    return restore_shadow(address, value, record, false);
}

// --- Counters, rings and test hooks ---

void pgxp_get_stats(PGXPStats *dst) {
    if (dst)
        std::memcpy(dst->n, s_stats, sizeof s_stats);
}

void pgxp_note_rect_bypass(int all_precise) { count(all_precise ? PGXP_STAT_RECT_PRECISE : PGXP_STAT_RECT_NOT_PRECISE); }

void pgxp_note_nclip(int disagreed, int culled) {
    if (disagreed)
        count(PGXP_STAT_NCLIP_DISAGREE);
    if (culled)
        count(PGXP_STAT_NCLIP_CULLED);
}

void pgxp_note_triangle(int precise_vertices) {
    count(precise_vertices >= 3 ? PGXP_STAT_TRI_PRECISE
                                : precise_vertices >= 1 ? PGXP_STAT_TRI_PARTIAL : PGXP_STAT_TRI_NATIVE);
}

void pgxp_note_triangle_detail(const PgxpTriangleDetail *record) {
    static_assert(sizeof(PgxpTriangleDetail) <= sizeof(PGXPTriangleRecord::detail), "triangle record too large");
    if (!record)
        return;
    PGXPTriangleRecord *r = ring_slot(s_tri_ring, &s_tri_seq, kTriRing);
    r->checkpoint = s_ck_depth ? 1 : 0;
    std::memset(r->reserved, 0, sizeof r->reserved);
    std::memset(r->detail, 0, sizeof r->detail);
    std::memcpy(r->detail, record, sizeof *record);
}

uint64_t pgxp_tri_ring(const PGXPTriangleRecord **ring, uint32_t *capacity) {
    if (ring)
        *ring = s_tri_ring;
    if (capacity)
        *capacity = kTriRing;
    return s_tri_seq;
}

uint64_t pgxp_store_ring(const PGXPStoreRecord **ring, uint32_t *capacity) {
    if (ring)
        *ring = s_store_ring;
    if (capacity)
        *capacity = s_store_ring ? kStoreRing : 0;
    return s_store_ring ? s_store_seq : 0;
}

uint64_t pgxp_word_miss_ring(const PGXPMissRecord **ring, uint32_t *capacity) {
    if (ring)
        *ring = s_miss_ring;
    if (capacity)
        *capacity = kMissRing;
    return s_miss_seq;
}

void pgxp_set_trace_sources(const uint32_t *pc, const int32_t *frame) {
    s_trace_pc = pc;
    s_trace_frame = frame;
}

int pgxp_debug_shadow(int kind, uint32_t index, int32_t *is_current, int32_t *value, int32_t *flags, int32_t *x,
                      int32_t *y, int16_t *z) {
    const PGXPValue *v = nullptr;
    uint32_t bit = 0;
    switch (kind) {
    case 0: v = slot_of(index, &bit); break;
    case 1: v = index < 34 ? &s_gpr[index] : nullptr; break;
    case 2: v = index < 32 ? &s_gte[index] : nullptr; break;
    default: break;
    }
    if (!v)
        return 0;
    if (is_current)
        *is_current = current(*v) ? 1 : 0;
    if (value)
        *value = static_cast<int32_t>(v->value);
    if (flags)
        *flags = v->flags;
    if (x)
        *x = v->x;
    if (y)
        *y = v->y;
    if (z)
        *z = static_cast<int16_t>(v->z);
    return 1;
}

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, int16_t z, int is_current) {
    if (index > 3)
        return;
    PGXPValue &v = s_gte[12 + index];
    v.x = x;
    v.y = y;
    v.z = static_cast<uint16_t>(z);
    v.flags = z ? 0x07 : 0x03;
    v.value = value;
    v.gen = is_current ? s_gen : 0;
}

void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *value, int32_t *x, int32_t *y, int16_t *z, uint8_t *valid) {
    if (index > 3)
        return;
    const PGXPValue &v = s_gte[12 + index];
    if (value)
        *value = v.value;
    if (x)
        *x = v.x;
    if (y)
        *y = v.y;
    if (z)
        *z = static_cast<int16_t>(v.z);
    if (valid)
        *valid = current(v) && (v.flags & (PGXP_VALID_X | PGXP_VALID_Y)) ? 1 : 0;
}

uint32_t pgxp_test_generation(void) { return s_gen; }
void pgxp_test_set_generation(uint32_t gen) { s_gen = gen; }
int pgxp_test_suppress_depth(void) { return static_cast<int>(s_suppress); }
int pgxp_test_active(void) { return static_cast<int>(g_pgxp_active); }

} // extern "C"
