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
// Mirrors "switched on and no suppression open" in one word. It is not computed on demand: code
// that changes g_pgxp.enabled or g_pgxp.suppress must refresh it too, as the functions below do,
// or propagation runs in the wrong state.
uint32_t g_pgxp_active = 0;
}

namespace pgxp_detail {

PgxpState g_pgxp;

namespace {

// Ring capacities must stay powers of two, because ring_slot wraps the sequence number with a mask
// instead of a division.
constexpr uint32_t kStoreRing = 0x40000;
constexpr uint32_t kTriRing = 0x10000;
constexpr uint32_t kMissRing = 0x2000;
// One bit per shadow slot: the RAM slots plus 256 more, which is the number of words in the 1 KiB
// scratchpad.
constexpr uint32_t kCkBitBytes = (kRamSlots + 256) / 8;

// The diagnostic rings, apart from the state record so that their 8 MiB
// stay zero-filled at start instead of taking room in the program file.
struct PgxpRings {
    PGXPStoreRecord *store; // allocated with the RAM shadow
    uint64_t store_seq;
    PGXPTriangleRecord tri[kTriRing];
    uint64_t tri_seq;
    PGXPMissRecord miss[kMissRing];
    uint64_t miss_seq;
    // Borrowed pointers, read anew at each recorded store. They may be null, in which case the
    // record gets 0.
    const uint32_t *trace_pc;
    const int32_t *trace_frame;
};
PgxpRings s_rings;

// Writes the slots directly, without logging them for an open checkpoint; bump_generation
// therefore marks the checkpoint lossy before it calls this.
void zero_all_shadows() {
    if (g_pgxp.ram)
        std::memset(g_pgxp.ram, 0, sizeof(PGXPValue) * kRamSlots);
    std::memset(g_pgxp.scratch, 0, sizeof g_pgxp.scratch);
    g_pgxp.regs = PgxpRegs{};
}

// The whole-shadow invalidation: one increment, deferred under suppression.
void bump_generation() {
    if (g_pgxp.suppress) {
        g_pgxp.deferred_invalidate = 1;
        return;
    }
    // Generation 0 belongs to zero-filled shadows, so the counter must not rest there. When it
    // wraps from 0xFFFFFFFF to 0, shadows left from the first generations could match again, hence
    // the one real clearing before it restarts at 1.
    if (++g_pgxp.gen == 0) {
        if (g_pgxp.ck.depth)
            g_pgxp.ck.lossy = 1;
        zero_all_shadows();
        g_pgxp.gen = 1;
    }
}

// The store ring and the RAM shadow, allocated once and kept.
bool allocate_stores() {
    // The store ring is optional: if its allocation fails, note_store simply records nothing. The
    // result depends on the RAM shadow alone.
    if (!s_rings.store)
        s_rings.store = static_cast<PGXPStoreRecord *>(std::calloc(kStoreRing, sizeof(PGXPStoreRecord)));
    if (!g_pgxp.ram)
        g_pgxp.ram = static_cast<PGXPValue *>(std::calloc(kRamSlots, sizeof(PGXPValue)));
    return g_pgxp.ram != nullptr;
}

// Starts at 65536 entries and doubles, so a second growth gives 131072. When realloc fails, the
// old block and capacity stay in place and the changes logged so far can still be rolled back.
bool grow_ck_log() {
    const uint32_t cap = g_pgxp.ck.cap ? g_pgxp.ck.cap * 2 : 65536;
    void *p = std::realloc(g_pgxp.ck.log, sizeof(CkEntry) * cap);
    if (!p)
        return false;
    g_pgxp.ck.log = static_cast<CkEntry *>(p);
    g_pgxp.ck.cap = cap;
    return true;
}

bool ck_bit(uint32_t bit) { return (g_pgxp.ck.bits[bit >> 3] >> (bit & 7)) & 1; }

// Logging for the restore paths: refuses (false) where a change would make
// the checkpoint lossy instead.
bool ck_record_strict(PGXPValue *slot, uint32_t bit) {
    // After the RAM shadow has been allocated or replaced inside a checkpoint, its slots have no
    // saved counterpart, so the pointer comparison refuses them.
    if (g_pgxp.ck.lossy || !g_pgxp.ck.bits || g_pgxp.ram != g_pgxp.ck.ram)
        return false;
    // A slot already logged needs no second entry: rollback wants the contents from before the
    // first change.
    if (ck_bit(bit))
        return true;
    if (g_pgxp.ck.n == g_pgxp.ck.cap && !grow_ck_log())
        return false;
    g_pgxp.ck.bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    // Copies the slot as it is now, so the caller must log before it writes.
    g_pgxp.ck.log[g_pgxp.ck.n++] = CkEntry{slot, bit, *slot};
    return true;
}

// Claims the next record, overwriting the oldest once the ring is full. The caller must fill the
// remaining fields, as a reused record still holds its old ones. Example: with capacity 0x40000,
// sequence 0x40005 lands in slot 5 and is stored whole in seq, which tells the laps apart.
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
    // The first mask ignores the segment bits and requires bits 23 to 28 to be zero, which means
    // the first 8 MiB, RAM and its mirrors: 0x80012344 passes. The second accepts the 1 KiB from
    // 0x1F800000 to 0x1F8003FF.
    const bool ram_or_scratch = (address & 0x1F800000u) == 0 || (address & 0x1FFFFC00u) == 0x1F800000u;
    return ram_or_scratch || psx_mod_gpu_dma_memory_contains(p, 4);
}

// Gives aliases of one word a single name by dropping the segment bits and folding RAM mirrors.
// With a RAM mask of 0x1FFFFF, 0x80212344 becomes 0x00212344 and then 0x00012344. Scratchpad and
// mod memory addresses lose only the segment bits.
uint32_t canonical_of(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    return (address & 0x1F800000u) == 0 ? (p & g_psx_ram_mask) : p;
}

// Checks the address inside a caller's record: it must already be in the form that canonical_of
// returns. The range from 8 to 16 MiB counts only where mod memory covers the word.
bool record_canonical(uint32_t a) {
    if ((a & 3u) || a > 0xBFFFFFFFu || canonical_of(a) != a)
        return false;
    if (a >= 0x00800000u && a <= 0x00FFFFFFu && !psx_mod_gpu_dma_memory_contains(a, 4))
        return false;
    return true;
}

// Common body of both restore calls. All checks come before the first write, so a refusal (0)
// leaves the slot as it was. The write is logged like other changes, and the outermost rollback
// undoes it.
int restore_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *r, bool same_address) {
    if (!g_pgxp.ck.depth || g_pgxp.ck.lossy || !r || !word_address_ok(address))
        return 0;
    if (!record_canonical(r->address))
        return 0;
    if (same_address && r->address != canonical_of(address))
        return 0;
    // The record must come from the generation in which the outermost checkpoint began and must
    // describe the value now in the word. A record with a valid shadow is refused while the layer
    // is off.
    if (r->value != value || r->valid > 1 || r->gen != g_pgxp.ck.gen || (r->valid && !g_pgxp.enabled))
        return 0;
    uint32_t bit = 0;
    PGXPValue *slot = slot_of(address, &bit);
    // With no slot behind the address, a record that says "no shadow" is already fulfilled, while
    // a valid one has nowhere to go.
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
    // Stamped with the live generation rather than the record's, since an invalidation inside the
    // checkpoint may have moved it on and the slot would be stale at once.
    slot->gen = g_pgxp.gen;
    std::memcpy(&slot->projection, r->projection, sizeof slot->projection);
    return 1;
}

} // namespace

// Must run before the slot changes. Unlike ck_record_strict it cannot refuse: when the old
// contents cannot be logged it marks the checkpoint lossy, which rollback answers with a
// generation bump.
void ck_record_slot(PGXPValue *slot, uint32_t bit) {
    if (g_pgxp.ck.lossy || !g_pgxp.ck.bits || g_pgxp.ram != g_pgxp.ck.ram) {
        g_pgxp.ck.lossy = 1;
        return;
    }
    if (ck_bit(bit))
        return;
    if (g_pgxp.ck.n == g_pgxp.ck.cap && !grow_ck_log()) {
        g_pgxp.ck.lossy = 1;
        return;
    }
    g_pgxp.ck.bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    g_pgxp.ck.log[g_pgxp.ck.n++] = CkEntry{slot, bit, *slot};
}

// The slot's flags are recorded as 0 when its shadow is stale, but slot_x and slot_y show what it
// holds either way.
void note_store(uint8_t op, uint8_t reg, const PGXPValue *source, uint32_t address, uint32_t value,
                const PGXPValue *slot) {
    if (!s_rings.store)
        return;
    PGXPStoreRecord *r = ring_slot(s_rings.store, &s_rings.store_seq, kStoreRing);
    r->frame = s_rings.trace_frame ? static_cast<uint32_t>(*s_rings.trace_frame) : 0;
    r->pc = s_rings.trace_pc ? *s_rings.trace_pc : 0;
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
    PGXPMissRecord *r = ring_slot(s_rings.miss, &s_rings.miss_seq, kMissRing);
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

// Switching on while already on keeps the shadows. If the RAM shadow cannot be allocated, the
// request turns into switching off.
void pgxp_set_enabled(int on) {
    if (on) {
        const bool have_ram = allocate_stores();
        if (have_ram && g_pgxp.enabled)
            return;
        if (!have_ram)
            on = 0;
    }
    if (!on && !g_pgxp.enabled)
        return;
    g_pgxp.enabled = on ? 1 : 0;
    // Inside a suppression scope the new setting is stored, but the invalidation and the active
    // flag wait for the last pgxp_suppress_end.
    if (g_pgxp.suppress) {
        g_pgxp.deferred_invalidate = 1;
        g_pgxp_active = 0;
        return;
    }
    // Shadows are not maintained while the layer is off, so those from before must not count when
    // it comes back.
    bump_generation();
    g_pgxp_active = g_pgxp.enabled;
}

// The blocks are freed first because the assignments below overwrite the pointers to them. The
// trace sources are cleared as well and must be set again.
void pgxp_reset(void) {
    std::free(s_rings.store);
    std::free(g_pgxp.ram);
    std::free(g_pgxp.ck.bits);
    std::free(g_pgxp.ck.log);
    g_pgxp = PgxpState{};
    std::memset(&s_rings, 0, sizeof s_rings);
    g_pgxp_active = 0;
}

uint32_t pgxp_enabled(void) { return g_pgxp.enabled; }
int pgxp_active(void) { return static_cast<int>(g_pgxp_active); }
void pgxp_set_cpu_mode(int on) { g_pgxp.cpu_mode = on ? 1 : 0; }
uint32_t pgxp_cpu_mode(void) { return g_pgxp.cpu_mode; }

int pgxp_set_projection_tracking(int on) {
    const uint32_t v = on ? 1 : 0;
    // Setting the same value again must not cost the existing shadows, so only a real change bumps
    // the generation.
    if (v != g_pgxp.projection_tracking) {
        g_pgxp.projection_tracking = v;
        bump_generation();
    }
    return static_cast<int>(g_pgxp.projection_tracking);
}

int pgxp_projection_tracking(void) { return static_cast<int>(g_pgxp.projection_tracking); }
void pgxp_set_tolerance(float pixels) { g_pgxp.tolerance = pixels; }
float pgxp_tolerance(void) { return g_pgxp.tolerance; }
void pgxp_set_position_fallback(int on) { g_pgxp.position_fallback = on ? 1 : 0; }
int pgxp_position_fallback(void) { return static_cast<int>(g_pgxp.position_fallback); }
void pgxp_set_preserve_projection(int on) { g_pgxp.preserve_projection = on ? 1 : 0; }
int pgxp_preserve_projection(void) { return static_cast<int>(g_pgxp.preserve_projection); }
void pgxp_set_culling(int on) { g_pgxp.culling = on ? 1 : 0; }
int pgxp_culling(void) { return static_cast<int>(g_pgxp.culling); }

void pgxp_invalidate_all(void) { bump_generation(); }

int pgxp_suppress_begin(void) {
    g_pgxp.suppress++;
    g_pgxp_active = 0;
    return static_cast<int>(g_pgxp.suppress);
}

int pgxp_suppress_end(void) {
    // An end without a matching begin is ignored, which keeps the unsigned depth from wrapping.
    if (!g_pgxp.suppress)
        return 0;
    if (--g_pgxp.suppress)
        return static_cast<int>(g_pgxp.suppress);
    if (g_pgxp.deferred_invalidate) {
        // The depth is already 0 here, so the bump takes effect instead of being deferred again.
        // However many invalidations were requested under suppression, they amount to this one.
        bump_generation();
        g_pgxp.deferred_invalidate = 0;
    }
    g_pgxp_active = g_pgxp.enabled ? 1 : 0;
    return static_cast<int>(g_pgxp_active);
}

int pgxp_projective_scope_begin(PGXPProjectiveScope *scope) {
    // An open record is refused, as a second begin would overwrite the saved settings with those
    // of the scope itself.
    if (!scope || scope->open)
        return 0;
    scope->saved_enabled = g_pgxp.enabled;
    scope->saved_cpu_mode = g_pgxp.cpu_mode;
    if (!g_pgxp.enabled) {
        // On failure the record stays closed and the settings unchanged, so a following end does
        // nothing.
        if (!allocate_stores())
            return 0;
        g_pgxp.enabled = 1;
        if (g_pgxp.suppress) {
            g_pgxp.deferred_invalidate = 1;
        } else {
            bump_generation();
            g_pgxp_active = 1;
        }
    }
    scope->open = 1;
    g_pgxp.cpu_mode = 1;
    return 1;
}

void pgxp_projective_scope_end(PGXPProjectiveScope *scope) {
    if (!scope || !scope->open)
        return;
    g_pgxp.cpu_mode = scope->saved_cpu_mode;
    // The layer is switched off only if this scope had switched it on and nothing else has turned
    // it off since. The bump drops the shadows made during the scope.
    if (!scope->saved_enabled && g_pgxp.enabled) {
        g_pgxp.enabled = 0;
        bump_generation();
        g_pgxp_active = 0;
    }
    scope->open = 0;
}

void pgxp_mod_request(int enable, int cpu, int cull) {
    g_pgxp.mod_request = enable ? 1 : 0;
    // CPU mode and culling count only as part of an enabling request; with enable 0 all three
    // fields are cleared.
    g_pgxp.mod_request_cpu = enable && cpu ? 1 : 0;
    g_pgxp.mod_request_cull = enable && cull ? 1 : 0;
}

int pgxp_mod_requested(int32_t *cpu, int32_t *cull) {
    if (cpu)
        *cpu = static_cast<int32_t>(g_pgxp.mod_request_cpu);
    if (cull)
        *cull = static_cast<int32_t>(g_pgxp.mod_request_cull);
    return static_cast<int>(g_pgxp.mod_request);
}

// Reads the request and clears it, so a second take returns 0 until a mod asks again.
int pgxp_mod_request_take(int32_t *cpu, int32_t *cull) {
    const int r = pgxp_mod_requested(cpu, cull);
    g_pgxp.mod_request = g_pgxp.mod_request_cpu = g_pgxp.mod_request_cull = 0;
    return r;
}

// --- Checkpoints ---

uint32_t pgxp_checkpoint_begin(void) {
    // Nested checkpoints only raise the depth; the saved state and the log belong to the
    // outermost. After two begins, the first rollback returns 1 and restores nothing, and the
    // second undoes the changes of both levels.
    if (g_pgxp.ck.depth++)
        return g_pgxp.ck.depth;
    // The bitmap is kept between checkpoints and must be all zero here: calloc clears it the first
    // time, and rollback clears the bits of the entries it undoes.
    if (!g_pgxp.ck.bits) {
        g_pgxp.ck.bits = static_cast<uint8_t *>(std::calloc(kCkBitBytes, 1));
        if (!g_pgxp.ck.bits)
            g_pgxp.ck.lossy = 1;
    }
    g_pgxp.ck.n = 0;
    g_pgxp.ck.ram = g_pgxp.ram;
    g_pgxp.ck.regs = g_pgxp.regs;
    g_pgxp.ck.gen = g_pgxp.gen;
    g_pgxp.ck.suppress = g_pgxp.suppress;
    g_pgxp.ck.deferred = g_pgxp.deferred_invalidate;
    return g_pgxp.ck.depth;
}

uint32_t pgxp_checkpoint_rollback(void) {
    if (!g_pgxp.ck.depth)
        return 0;
    if (--g_pgxp.ck.depth)
        return g_pgxp.ck.depth;
    // Newest first, so a slot logged twice ends with its oldest contents.
    for (uint32_t i = g_pgxp.ck.n; i-- > 0;) {
        const CkEntry &e = g_pgxp.ck.log[i];
        *e.slot = e.old;
        g_pgxp.ck.bits[e.bit >> 3] &= static_cast<uint8_t>(~(1u << (e.bit & 7)));
    }
    g_pgxp.ck.n = 0;
    g_pgxp.regs = g_pgxp.ck.regs;
    g_pgxp.deferred_invalidate = g_pgxp.ck.deferred;
    // Restored slots and registers carry the generations they had at the start, so the counter
    // must go back too for them to count as current.
    g_pgxp.gen = g_pgxp.ck.gen;
    g_pgxp.suppress = g_pgxp.ck.suppress;
    if (g_pgxp.ck.lossy || g_pgxp.ram != g_pgxp.ck.ram) {
        g_pgxp.ck.lossy = 0;
        bump_generation();
    }
    // Derived afresh because the checkpoint does not save the enabled setting; a switch made in
    // between persists.
    g_pgxp_active = g_pgxp.enabled && g_pgxp.suppress == 0 ? 1 : 0;
    return 0;
}

// Returns 1 for an acceptable address even when there is no matching shadow. Such a record has
// valid 0, and restoring it clears the slot, so the absence of a shadow is reproduced as well.
int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out) {
    if (!out || !word_address_ok(address))
        return 0;
    std::memset(out, 0, sizeof *out);
    out->address = canonical_of(address);
    out->value = value;
    out->gen = g_pgxp.gen;
    uint32_t bit = 0;
    const PGXPValue *slot = g_pgxp.enabled ? slot_of(address, &bit) : nullptr;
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

// Lets the record go to another address than the one it was captured from, provided the word there
// has the same value.
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
    return restore_shadow(address, value, record, false);
}

// --- Counters, rings and test hooks ---

void pgxp_get_stats(PGXPStats *dst) {
    if (dst)
        std::memcpy(dst->n, g_pgxp.stats, sizeof g_pgxp.stats);
}

void pgxp_note_rect_bypass(int all_precise) { count(all_precise ? PGXP_STAT_RECT_PRECISE : PGXP_STAT_RECT_NOT_PRECISE); }

void pgxp_note_nclip(int disagreed, int culled) {
    if (disagreed)
        count(PGXP_STAT_NCLIP_DISAGREE);
    if (culled)
        count(PGXP_STAT_NCLIP_CULLED);
}

void pgxp_note_triangle(int precise_vertices) {
    // Three or more precise vertices count as precise, one or two as partial, none as native.
    count(precise_vertices >= 3 ? PGXP_STAT_TRI_PRECISE
                                : precise_vertices >= 1 ? PGXP_STAT_TRI_PARTIAL : PGXP_STAT_TRI_NATIVE);
}

void pgxp_note_triangle_detail(const PgxpTriangleDetail *record) {
    static_assert(sizeof(PgxpTriangleDetail) <= sizeof(PGXPTriangleRecord::detail), "triangle record too large");
    if (!record)
        return;
    PGXPTriangleRecord *r = ring_slot(s_rings.tri, &s_rings.tri_seq, kTriRing);
    r->checkpoint = g_pgxp.ck.depth ? 1 : 0;
    std::memset(r->reserved, 0, sizeof r->reserved);
    // Cleared first because detail may be larger than the record copied in, and the rest would
    // otherwise show bytes of an older triangle.
    std::memset(r->detail, 0, sizeof r->detail);
    std::memcpy(r->detail, record, sizeof *record);
}

// Returns the total number of records written, not an index. After 70000 triangles the newest has
// sequence 69999 and sits in slot 69999 AND 0xFFFF, which is 4463; the oldest left is in slot
// 4464.
uint64_t pgxp_tri_ring(const PGXPTriangleRecord **ring, uint32_t *capacity) {
    if (ring)
        *ring = s_rings.tri;
    if (capacity)
        *capacity = kTriRing;
    return s_rings.tri_seq;
}

uint64_t pgxp_store_ring(const PGXPStoreRecord **ring, uint32_t *capacity) {
    if (ring)
        *ring = s_rings.store;
    // Capacity and count read 0 until the ring exists. The pointer handed out becomes invalid at
    // pgxp_reset.
    if (capacity)
        *capacity = s_rings.store ? kStoreRing : 0;
    return s_rings.store ? s_rings.store_seq : 0;
}

uint64_t pgxp_word_miss_ring(const PGXPMissRecord **ring, uint32_t *capacity) {
    if (ring)
        *ring = s_rings.miss;
    if (capacity)
        *capacity = kMissRing;
    return s_rings.miss_seq;
}

// Keeps the pointers themselves, so both variables must outlive their use here or be replaced with
// null.
void pgxp_set_trace_sources(const uint32_t *pc, const int32_t *frame) {
    s_rings.trace_pc = pc;
    s_rings.trace_frame = frame;
}

// The index is a guest address for kind 0 and a register number for kinds 1 and 2. Stale shadows
// are reported too, with is_current 0; the return value 0 means there is no such slot.
int pgxp_debug_shadow(int kind, uint32_t index, int32_t *is_current, int32_t *value, int32_t *flags, int32_t *x,
                      int32_t *y, int16_t *z) {
    const PGXPValue *v = nullptr;
    uint32_t bit = 0;
    switch (kind) {
    case 0: v = slot_of(index, &bit); break;
    case 1: v = index < 34 ? &g_pgxp.regs.gpr[index] : nullptr; break;
    case 2: v = index < 32 ? &g_pgxp.regs.gte[index] : nullptr; break;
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
    // GTE data registers 12 to 15 are SXY0, SXY1, SXY2 and SXYP.
    PGXPValue &v = g_pgxp.regs.gte[12 + index];
    v.x = x;
    v.y = y;
    v.z = static_cast<uint16_t>(z);
    // A depth of 0 leaves out PGXP_VALID_Z: 0x07 marks X, Y and Z valid, 0x03 only X and Y.
    v.flags = z ? 0x07 : 0x03;
    v.value = value;
    v.gen = is_current ? g_pgxp.gen : 0;
}

void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *value, int32_t *x, int32_t *y, int16_t *z, uint8_t *valid) {
    if (index > 3)
        return;
    const PGXPValue &v = g_pgxp.regs.gte[12 + index];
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

uint32_t pgxp_test_generation(void) { return g_pgxp.gen; }
// Changes the counter without touching the shadows. Setting 0xFFFFFFFF makes the next invalidation
// outside suppression take the wrap path of bump_generation.
void pgxp_test_set_generation(uint32_t gen) { g_pgxp.gen = gen; }
int pgxp_test_suppress_depth(void) { return static_cast<int>(g_pgxp.suppress); }
int pgxp_test_active(void) { return static_cast<int>(g_pgxp_active); }

} // extern "C"
