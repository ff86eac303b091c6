// The precise-geometry layer's shadows: generations and whole-shadow
// invalidation, suppression and projective scopes, the mod request, the
// counters and rings, and checkpoints with word-shadow capture. Shadows are
// seeded through the GTE side (SXY pushes and the SWC2 store path), as the
// system itself makes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gte_fixture.h"
#include "core/psx_ram_geometry.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "gte/pgxp_lookup.h"

namespace {

// Seeds shadows by pushing a vertex and storing its GTE register to memory, then reads them back
// through the debug call. A generation number decides which shadows are current: invalidation
// advances it, suppression puts that off, and a checkpoint rollback returns it together with the
// slots. All of this is process-wide state, so the fixture resets it around each case, and cases
// that seed shadows switch the layer on first. The ring cases also bind outside variables as trace
// sources and must unbind them.
constexpr uint32_t kWord = 0x80010000u;

// A current shadow (x = 10.5, y = 20.25) of the word at address, made as
// RTPS and SWC2 make it.
void store_vertex(uint32_t address, uint32_t value, int32_t x = (10 << 16) | 0x8000,
                  int32_t y = (20 << 16) | 0x4000, int16_t z = 100) {
    // The push makes this vertex the newest SXY entry, which is register 14, so it has to come
    // before the store that copies that register's shadow to address.
    pgxp_gte_push_sxy(x, y, z, value);
    pgxp_store_gte_reg(address, 14);
}

// One shadow as pgxp_debug_shadow reports it. current is 1 only while the shadow belongs to the
// present generation; x and y are 16.16, so 0x000A8000 is 10.5.
struct Slot {
    int32_t current = 0, value = 0, flags = 0, x = 0, y = 0;
    int16_t z = 0;
};

Slot slot(uint32_t address) {
    Slot s;
    // Space 0 is memory. The call answers 1 for a mapped address even when its shadow is stale, so
    // staleness must be read from current. EXPECT is used because ASSERT cannot return from a
    // function with a value.
    EXPECT_EQ(pgxp_debug_shadow(0, address, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z), 1);
    return s;
}

// Reads space 2, the GTE registers, where the SXY entries are 12 to 14.
Slot gte_reg(uint32_t reg) {
    Slot s;
    EXPECT_EQ(pgxp_debug_shadow(2, reg, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z), 1);
    return s;
}

// Takes a new snapshot on each call, so it reports the counter as it stands at the check. k must
// be a PGXP_STAT_ index.
uint64_t stat(int k) {
    PGXPStats st;
    pgxp_get_stats(&st);
    return st.n[k];
}

// Each case starts from the precise-geometry layer's start state and
// leaves it so (its switches would reach later cases of the process).
class PgxpLayerTest : public ::testing::Test {
protected:
    void SetUp() override { gtetest::reset(); }
    void TearDown() override { gtetest::reset(); }
};
class PgxpShadows : public PgxpLayerTest {};
class PgxpRings : public PgxpLayerTest {};
class PgxpTestHooks : public PgxpLayerTest {};
class PgxpCheckpoints : public PgxpLayerTest {};

TEST_F(PgxpShadows, GenerationMovesOnlyOnRealChangesAndMakesEveryShadowStale) {
    struct Case {
        const char *what;
        void (*act)();
        uint32_t advance;
    };
    // advance is how far the generation moves. Switching off twice moves it by 1, since the second
    // call changes nothing, and CPU mode leaves existing shadows current.
    const Case cases[] = {
        {"enable twice", [] { pgxp_set_enabled(1); }, 0},
        {"invalidate all", [] { pgxp_invalidate_all(); }, 1},
        {"projection tracking on", [] { pgxp_set_projection_tracking(1); }, 1},
        {"projection tracking unchanged", [] { pgxp_set_projection_tracking(0); }, 0},
        {"switch off", [] { pgxp_set_enabled(0); }, 1},
        {"switch off twice", [] { pgxp_set_enabled(0); pgxp_set_enabled(0); }, 1},
        {"cpu mode", [] { pgxp_set_cpu_mode(1); }, 0},
    };
    for (const Case &c : cases) {
        // Off then on gives each row the same start. Tracking is cleared before the store because
        // a change there would make the new shadow stale, and gen is read last so that none of
        // this setup counts.
        pgxp_set_enabled(0);
        pgxp_set_enabled(1);
        pgxp_set_projection_tracking(0);
        store_vertex(kWord, 0x00140010u);
        const uint32_t gen = pgxp_test_generation();
        c.act();
        EXPECT_EQ(pgxp_test_generation(), gen + c.advance) << c.what;
        EXPECT_EQ(slot(kWord).current, c.advance ? 0 : 1) << c.what;
    }
}

TEST_F(PgxpShadows, AWrappedGenerationClearsEveryStoreAndStartsAgainAtOne) {
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00140010u);
    pgxp_test_set_generation(0xFFFFFFFFu);
    // Stored again so that the shadow belongs to generation 0xFFFFFFFF, the one about to be left.
    store_vertex(kWord, 0x00140010u);
    pgxp_invalidate_all();
    // Adding 1 to 0xFFFFFFFF gives 0 in 32 bits, yet the count resumes at 1. The zero value and x
    // below tell a cleared slot from one that is merely stale.
    EXPECT_EQ(pgxp_test_generation(), 1u);
    const Slot s = slot(kWord);
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(s.x, 0);
}

TEST_F(PgxpShadows, SuppressionStopsPropagationAndDefersInvalidationToTheOutermostEnd) {
    pgxp_set_enabled(1);
    const uint32_t gen = pgxp_test_generation();
    EXPECT_EQ(pgxp_suppress_begin(), 1);
    EXPECT_EQ(pgxp_suppress_begin(), 2);
    EXPECT_EQ(pgxp_test_active(), 0);
    // This and the tracking change each call for an invalidation. Both are held back and merge
    // into one, so the generation ends at gen + 1, not gen + 2.
    pgxp_invalidate_all();
    pgxp_set_projection_tracking(1);
    EXPECT_EQ(pgxp_test_generation(), gen);
    // Register writes are not followed while suppressed either.
    pgxp_gte_reg_written(14, 0x1234u);
    EXPECT_NE(gte_reg(14).value, 0x1234);
    // Closing the inner scope leaves one open, so the pending invalidation still waits.
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_EQ(pgxp_suppress_end(), 1); // the active flag, now the last scope closed
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(pgxp_test_active(), 1);
    // An unmatched end must not take the depth below zero, or a later begin would fail to
    // suppress.
    EXPECT_EQ(pgxp_suppress_end(), 0); // nothing open
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

TEST_F(PgxpShadows, ProjectiveScopesSwitchOnForTheirSpanAndRestoreWhatTheyFound) {
    struct Case {
        const char *what;
        int enabled_before, cpu_before;
        int enabled_after;
    };
    const Case cases[] = {
        {"opened while off", 0, 0, 0},
        {"opened while on", 1, 0, 1},
        {"opened while on in CPU mode", 1, 1, 1},
    };
    for (const Case &c : cases) {
        pgxp_set_enabled(c.enabled_before);
        pgxp_set_cpu_mode(c.cpu_before);
        PGXPProjectiveScope scope{};
        EXPECT_EQ(pgxp_projective_scope_begin(&scope), 1) << c.what;
        // The refused second begin leaves the scope as it was, so the end below still restores the
        // state found by the first.
        EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << c.what << ": already open";
        // Both switches are on inside the scope whatever the row started with; only the end brings
        // back the earlier pair.
        EXPECT_EQ(pgxp_enabled(), 1u) << c.what;
        EXPECT_EQ(pgxp_cpu_mode(), 1u) << c.what;
        EXPECT_EQ(pgxp_test_active(), 1) << c.what;
        pgxp_projective_scope_end(&scope);
        EXPECT_EQ(static_cast<int>(pgxp_enabled()), c.enabled_after) << c.what;
        EXPECT_EQ(static_cast<int>(pgxp_cpu_mode()), c.cpu_before) << c.what;
        EXPECT_EQ(scope.open, 0u) << c.what;
    }
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);
    pgxp_projective_scope_end(nullptr);
}

TEST_F(PgxpShadows, AModRequestIsRecordedOnlyWhenEnabledAndTakenOnce) {
    struct Case {
        int enable, cpu, cull;
        int req, req_cpu, req_cull;
    };
    // A request with enable 0 drops its cpu and cull values too, and any nonzero argument is
    // stored as 1, as {5, 7, 9} shows.
    const Case cases[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 0, 1}, {1, 1, 0, 1, 1, 0}, {5, 7, 9, 1, 1, 1}};
    for (const Case &c : cases) {
        pgxp_mod_request(c.enable, c.cpu, c.cull);
        // The -1 start values prove that both outputs are written even when there is no request.
        int32_t cpu = -1, cull = -1;
        // This query only looks; the take below clears the request, and the query after it then
        // finds nothing.
        EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), c.req);
        EXPECT_EQ(cpu, c.req_cpu);
        EXPECT_EQ(cull, c.req_cull);
        EXPECT_EQ(pgxp_mod_request_take(nullptr, &cull), c.req);
        EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 0);
        EXPECT_EQ(cpu, 0);
        EXPECT_EQ(cull, 0);
    }
}

TEST_F(PgxpShadows, SlotsMapRamMirrorsScratchpadAndTheArenaAndNothingElse) {
    pgxp_set_enabled(1);
    store_vertex(0x80010000u, 0x11u);
    // Every RAM mirror and segment reaches the same slot.
    for (uint32_t a : {0x00010000u, 0xA0010000u, 0x80010000u + g_psx_ram_mask + 1u})
        EXPECT_EQ(slot(a).value, 0x11) << std::hex << a;
    // Scratchpad addresses that differ only in their segment bits, 0x1F800010 and 0x9F800010,
    // share a slot.
    store_vertex(0x1F800010u, 0x22u);
    EXPECT_EQ(slot(0x9F800010u).value, 0x22);
    // The first address is just past the 1 KB scratchpad, which ends at 0x1F8003FF; I/O ports and
    // the BIOS ROM have no shadows either. The null outputs show that the call can be used as a
    // plain mapping test.
    for (uint32_t a : {0x1F800410u, 0x1F801810u, 0x1FC00000u, 0x1F900000u})
        EXPECT_EQ(pgxp_debug_shadow(0, a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
            << std::hex << a;
    EXPECT_EQ(pgxp_debug_shadow(1, 34, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pgxp_debug_shadow(2, 32, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pgxp_debug_shadow(3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(PgxpShadows, CountersFollowTheirNotices) {
    // Values -1 and 0 count as native, 2 as partial, 3 and 4 as precise, which gives the 2, 1 and
    // 2 checked below.
    pgxp_note_triangle(-1);
    pgxp_note_triangle(0);
    pgxp_note_triangle(2);
    pgxp_note_triangle(3);
    pgxp_note_triangle(4);
    pgxp_note_rect_bypass(1);
    pgxp_note_rect_bypass(0);
    // Both notices count as a disagreement, but only the one with a nonzero second argument counts
    // as culled.
    pgxp_note_nclip(1, 0);
    pgxp_note_nclip(1, 1);
    EXPECT_EQ(stat(PGXP_STAT_TRI_NATIVE), 2u);
    EXPECT_EQ(stat(PGXP_STAT_TRI_PARTIAL), 1u);
    EXPECT_EQ(stat(PGXP_STAT_TRI_PRECISE), 2u);
    EXPECT_EQ(stat(PGXP_STAT_RECT_PRECISE), 1u);
    EXPECT_EQ(stat(PGXP_STAT_RECT_NOT_PRECISE), 1u);
    EXPECT_EQ(stat(PGXP_STAT_NCLIP_DISAGREE), 2u);
    EXPECT_EQ(stat(PGXP_STAT_NCLIP_CULLED), 1u);
}

TEST_F(PgxpRings, TheStoreRingExistsOnceSwitchedOnAndWrapsKeepingTheNewest) {
    const PGXPStoreRecord *ring = nullptr;
    uint32_t cap = 7;
    EXPECT_EQ(pgxp_store_ring(&ring, &cap), 0u);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(cap, 0u);

    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_store_ring(&ring, &cap), 0u);
    ASSERT_NE(ring, nullptr);
    // These are ASSERTs because the checks further down index the ring directly and need it to
    // exist at this size.
    ASSERT_EQ(cap, 0x40000u);
    // Half-word stores write store records directly.
    uint32_t pc = 0x80012340u;
    int32_t frame = 7;
    // The ring keeps the pointers and reads through them for each record, which is why changing pc
    // in the loop is enough.
    pgxp_set_trace_sources(&pc, &frame);
    // The sources are this case's locals: the ring must not read them later.
    struct Unbind {
        // Being a destructor, this also runs when a failed ASSERT leaves the test early. It is
        // declared after pc and frame, so it runs while both still exist.
        ~Unbind() { pgxp_set_trace_sources(nullptr, nullptr); }
    } unbind;
    pgxp_set_enabled(1);
    // One record more than the capacity of 0x40000, so exactly one slot is overwritten.
    for (uint32_t n = 0; n < 0x40001u; ++n) {
        pc = 0x80020000u + 4 * n;
        pgxp_store_flagged_gte_sxy(kWord, 14, 0, 0); // refused: no ring record
        // The instruction word holds opcode 41, a half-word store, in its top six bits and source
        // register 2 from bit 16. The record's op field gives back the 41.
        psx_pgxp_store(nullptr, (41u << 26) | (2u << 16), kWord, n & 0xFFFF);
    }
    // The result is the running total of records, not a slot index; it equals the loop count
    // because the refused stores added none.
    const uint64_t next = pgxp_store_ring(&ring, &cap);
    ASSERT_EQ(next, 0x40001u);
    // Index 0 was overwritten by record 0x40000; the oldest survivor is 1.
    EXPECT_EQ(ring[0].seq, 0x40000u);
    EXPECT_EQ(ring[1].seq, 1u);
    EXPECT_EQ(ring[0].pc, 0x80020000u + 4 * 0x40000u);
    EXPECT_EQ(ring[0].frame, 7u);
    EXPECT_EQ(ring[0].op, 41);
}

TEST_F(PgxpRings, TriangleAndMissRingsWrapByTheirCapacity) {
    PgxpTriangleDetail d{};
    // Two records more than the 0x10000 slots: 0x10000 and 0x10001 land in slots 0 and 1, while
    // slot 2 still holds record 2.
    for (uint32_t n = 0; n < 0x10002u; ++n) {
        d.frame = n;
        pgxp_note_triangle_detail(&d);
    }
    const PGXPTriangleRecord *tri = nullptr;
    uint32_t cap = 0;
    EXPECT_EQ(pgxp_tri_ring(&tri, &cap), 0x10002u);
    ASSERT_EQ(cap, 0x10000u);
    EXPECT_EQ(tri[1].seq, 0x10001u);
    PgxpTriangleDetail got;
    // The detail is kept as raw bytes, so it is copied into a real object instead of being read
    // through a cast pointer.
    std::memcpy(&got, tri[1].detail, sizeof got);
    EXPECT_EQ(got.frame, 0x10001u);
    EXPECT_EQ(tri[2].seq, 2u);
    EXPECT_EQ(tri[1].checkpoint, 0);
    pgxp_checkpoint_begin();
    // This is record 0x10002, so it goes to slot 2, and it is marked as made inside a checkpoint.
    pgxp_note_triangle_detail(&d);
    EXPECT_EQ(tri[2].checkpoint, 1);
    pgxp_checkpoint_rollback();

    const PGXPMissRecord *miss = nullptr;
    EXPECT_EQ(pgxp_word_miss_ring(&miss, &cap), 0u);
    EXPECT_EQ(cap, 8192u);
}

TEST_F(PgxpTestHooks, SeededSxyReadsBackAndValidNeedsOnlyOneComponent) {
    pgxp_set_enabled(1);
    // Index 1 is register 13. The packed word carries y = 5 in its high half and x = 6 in its low
    // half, matching the 16.16 values passed after it.
    pgxp_test_seed_gte_sxy(1, 0x00050006u, 6 << 16, 5 << 16, 0, 1);
    uint32_t v = 0;
    int32_t x = 0, y = 0;
    int16_t z = -1;
    uint8_t valid = 0;
    pgxp_test_get_gte_sxy(1, &v, &x, &y, &z, &valid);
    EXPECT_EQ(v, 0x00050006u);
    EXPECT_EQ(x, 6 << 16);
    EXPECT_EQ(y, 5 << 16);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(gte_reg(13).flags, 0x03);
    // With z = 9 the flags read 0x07, against 0x03 for z = 0 above. A last argument of 0 makes
    // valid read 0 while the flags stay set, so one does not stand for the other.
    pgxp_test_seed_gte_sxy(2, 1, 0, 0, 9, 0);
    pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(gte_reg(14).flags, 0x07);
    pgxp_test_seed_gte_sxy(4, 1, 0, 0, 0, 1); // out of range: nothing
}

// --- Checkpoints ---

TEST_F(PgxpCheckpoints, RollbackRestoresSlotsRegistersAndTheGenerationExactly) {
    struct Case {
        const char *what;
        void (*inside)();
    };
    const Case cases[] = {
        {"a slot changed twice", [] {
             // Two changes to one slot: the rollback must return to the shadow from before the
             // checkpoint, not to the first of these.
             store_vertex(kWord, 0x00140010u, 1 << 16, 2 << 16);
             store_vertex(kWord, 0x00140010u, 3 << 16, 4 << 16);
         }},
        {"a generation bump", [] { pgxp_invalidate_all(); store_vertex(kWord + 4, 0x99u); }},
        {"a nested checkpoint", [] {
             pgxp_checkpoint_begin();
             store_vertex(kWord, 0x00140010u, 7 << 16, 7 << 16);
             pgxp_checkpoint_rollback(); // inner: changes nothing
             EXPECT_EQ(slot(kWord).x, 7 << 16);
         }},
        {"a register write", [] { pgxp_gte_reg_written(14, 0xABCDu); }},
        {"suppression left open", [] { pgxp_suppress_begin(); pgxp_invalidate_all(); }},
    };
    for (const Case &c : cases) {
        pgxp_set_enabled(0);
        pgxp_set_enabled(1);
        store_vertex(kWord, 0x00140010u);
        const Slot before = slot(kWord);
        const Slot reg_before = gte_reg(14);
        // The generation-bump row writes this neighbour. Rollback returns the generation to a
        // number that later bumps count up from again, so a slot left with a stamp from inside
        // could become current once more.
        const Slot other_before = slot(kWord + 4);
        const uint32_t gen = pgxp_test_generation();
        // Begin and rollback both return the depth that results, so a balanced pair gives 1 and
        // then 0.
        EXPECT_EQ(pgxp_checkpoint_begin(), 1u) << c.what;
        c.inside();
        EXPECT_EQ(pgxp_checkpoint_rollback(), 0u) << c.what;
        const Slot after = slot(kWord);
        EXPECT_EQ(after.current, before.current) << c.what;
        EXPECT_EQ(after.x, before.x) << c.what;
        EXPECT_EQ(after.y, before.y) << c.what;
        EXPECT_EQ(after.flags, before.flags) << c.what;
        EXPECT_EQ(gte_reg(14).value, reg_before.value) << c.what;
        EXPECT_EQ(slot(kWord + 4).current, other_before.current) << c.what;
        EXPECT_EQ(pgxp_test_generation(), gen) << c.what;
        // In the row that leaves suppression open, the rollback closes that scope and drops its
        // waiting invalidation, so the generation above stays at gen.
        EXPECT_EQ(pgxp_test_suppress_depth(), 0) << c.what;
        EXPECT_EQ(pgxp_test_active(), 1) << c.what;
    }
    EXPECT_EQ(pgxp_checkpoint_rollback(), 0u); // none open: nothing
}

TEST_F(PgxpCheckpoints, ALossyCheckpointInvalidatesInsteadOfRestoring) {
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00140010u);
    const uint32_t gen = pgxp_test_generation();
    pgxp_checkpoint_begin();
    // The generation wraps inside: the stores are zeroed, the log is useless.
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_invalidate_all();
    store_vertex(kWord, 0x00140010u);
    pgxp_checkpoint_rollback();
    // Counted from the generation before the checkpoint, not from the 1 reached by the wrap. The
    // extra step makes the shadow stale instead of trusting a log that no longer matches the
    // stores.
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(slot(kWord).current, 0);
}

TEST_F(PgxpCheckpoints, WordShadowsAreCapturedAndPutBackOnlyWithinTheirCheckpoint) {
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00140010u);
    PGXPWordShadow rec{};
    EXPECT_EQ(pgxp_capture_word_shadow(kWord + 2, 0x00140010u, &rec), 0); // unaligned
    EXPECT_EQ(pgxp_capture_word_shadow(0xC0000000u, 0, &rec), 0);
    EXPECT_EQ(pgxp_capture_word_shadow(0x1F801810u, 0, &rec), 0); // I/O has no shadow
    EXPECT_EQ(pgxp_capture_word_shadow(kWord, 0x00140010u, nullptr), 0);

    // Outside a checkpoint nothing can be restored.
    ASSERT_EQ(pgxp_capture_word_shadow(kWord, 0x00140010u, &rec), 1);
    // Capture works outside a checkpoint, but its record cannot be restored, so it is taken again
    // inside one below.
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00140010u, &rec), 0);

    pgxp_checkpoint_begin();
    ASSERT_EQ(pgxp_capture_word_shadow(kWord, 0x00140010u, &rec), 1);
    // The record holds the address without its segment bits: 0x80010000 becomes 0x00010000.
    EXPECT_EQ(rec.address, kWord & 0x1FFFFFFFu);
    EXPECT_EQ(rec.valid, 1u);
    EXPECT_EQ(rec.x, (10 << 16) | 0x8000);
    // Overwrites the slot with different coordinates, so a successful restore can be told from one
    // that did nothing.
    store_vertex(kWord, 0x00140010u, 1 << 16, 1 << 16);
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00140011u, &rec), 0); // value differs
    EXPECT_EQ(pgxp_restore_word_shadow(kWord + 8, 0x00140010u, &rec), 0); // another address
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00140010u, &rec), 1);
    EXPECT_EQ(slot(kWord).x, (10 << 16) | 0x8000);
    // Relocated: the same value on another word.
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(kWord + 8, 0x00140010u, &rec), 1);
    EXPECT_EQ(slot(kWord + 8).x, (10 << 16) | 0x8000);
    EXPECT_EQ(slot(kWord + 8).current, 1);
    // An invalid record zeroes its slot.
    PGXPWordShadow empty{};
    // A word with no shadow is still captured with success; valid = 0 records that absence so that
    // it can be put back too.
    ASSERT_EQ(pgxp_capture_word_shadow(kWord + 12, 0x5u, &empty), 1);
    EXPECT_EQ(empty.valid, 0u);
    // The slot held the relocated vertex until now, so the zeros below prove that it was erased
    // and not just skipped.
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(kWord + 8, 0x5u, &empty), 1);
    EXPECT_EQ(slot(kWord + 8).value, 0);
    EXPECT_EQ(slot(kWord + 8).current, 0);
    // A record of another generation is refused.
    PGXPWordShadow stale = rec;
    stale.gen++;
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00140010u, &stale), 0);
    PGXPWordShadow bad = rec;
    // Only 0 and 1 are accepted in valid; any other value has the record refused before it reaches
    // the slot.
    bad.valid = 2;
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00140010u, &bad), 0);
    pgxp_checkpoint_rollback();
    // The rollback undoes the restores too.
    EXPECT_EQ(slot(kWord).x, (10 << 16) | 0x8000);
    // This word had no shadow before the checkpoint, so neither the relocated copy nor the later
    // erasure may outlive it.
    EXPECT_EQ(slot(kWord + 8).current, 0);
}

} // namespace
