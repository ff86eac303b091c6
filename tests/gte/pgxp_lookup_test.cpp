// The renderer's precise vertex lookup: consistency and tolerance against
// the native coordinates, loose components, the 11-bit wrap, the cache
// fallback, the probe, unclamped depths, projection records and the word
// lookup with its miss log. Shadows with arbitrary flags are put in place
// through word-shadow restores inside a checkpoint.
#include <gtest/gtest.h>

#include <cstdint>

#include "gte_fixture.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "gte/pgxp_lookup.h"

namespace {

constexpr uint32_t kAt = 0x80030000u;

uint32_t word(uint32_t lo, uint32_t hi) { return (lo & 0xFFFFu) | (hi << 16); }
int32_t fx(double px) { return static_cast<int32_t>(px * 65536.0); }

// Puts a shadow (x, y in pixels) with the given flags on the word at kAt.
void put(uint32_t value, double x, double y, uint16_t flags, uint16_t z = 0) {
    PGXPWordShadow r{};
    ASSERT_EQ(pgxp_capture_word_shadow(kAt, value, &r), 1);
    r.valid = 1;
    r.x = fx(x);
    r.y = fx(y);
    r.z = z;
    r.flags = flags;
    ASSERT_EQ(pgxp_restore_word_shadow(kAt, value, &r), 1);
}

uint64_t stat(int k) {
    PGXPStats st;
    pgxp_get_stats(&st);
    return st.n[k];
}

class PgxpLookup : public ::testing::Test {
protected:
    void SetUp() override {
        gtetest::reset();
        pgxp_set_enabled(1);
        pgxp_checkpoint_begin();
    }
    void TearDown() override { pgxp_checkpoint_rollback(); }
};

TEST_F(PgxpLookup, ConsistencyAndToleranceDecideBetweenShadowAndNative) {
    struct Case {
        const char *what;
        uint32_t value;
        double x, y;
        uint16_t flags;
        int preserve;
        float tolerance;
        int nx, ny;
        int result;
        double want_x; // when accepted
    };
    const uint16_t v = 0x03;
    const Case cases[] = {
        {"a quarter pixel off", word(10, 20), 10.25, 20.5, v, 0, 0.5f, 10, 20, 2, 10.25},
        {"0.6 pixel off, tolerance 0.5", word(10, 20), 10.6, 20.0, v, 0, 0.5f, 10, 20, 0, 0},
        {"another integer pixel", word(10, 20), 11.2, 20.0, v, 0, 0.5f, 10, 20, 0, 0},
        {"loose: 1.4 above", word(10, 20), 11.4, 20.0, v | PGXP_LOOSE_X, 0, 0.5f, 10, 20, 2, 11.4},
        {"loose: 1.6 above", word(10, 20), 11.6, 20.0, v | PGXP_LOOSE_X, 0, 0.5f, 10, 20, 0, 0},
        {"loose: 0.4 below", word(10, 20), 9.6, 20.0, v | PGXP_LOOSE_X, 0, 0.5f, 10, 20, 2, 9.6},
        {"negative tolerance accepts any consistent", word(10, 20), 10.9, 20.0, v, 0, -1.0f, 10, 20, 2, 10.9},
        {"preserve: 3 pixels off inside the range", word(10, 20), 13.0, 20.0, v, 1, -1.0f, 10, 20, 2, 13.0},
        {"preserve: too far", word(10, 20), 15.0, 20.0, v, 1, -1.0f, 10, 20, 0, 0},
        {"preserve: unclamped skips consistency", word(0x3FF, 20), 1100.0, 20.0, v | PGXP_UNCLAMPED, 1, -1.0f,
         0x3FF, 20, 2, 1100.0},
        {"only y valid", word(10, 20), 10.0, 20.0, PGXP_VALID_Y, 0, 0.5f, 10, 20, 0, 0},
        {"high half differs", word(10, 21), 10.0, 21.0, v, 0, 0.5f, 10, 20, 0, 0},
    };
    for (const Case &c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        pgxp_set_tolerance(c.tolerance);
        put(c.value, c.x, c.y, c.flags);
        // The GPU's word is what it draws: here the native word itself.
        const uint32_t drawn = c.value;
        int x = 0, y = 0;
        uint16_t z = 1;
        const int got = pgxp_get_precise_vertex(kAt, drawn, c.nx, c.ny, &x, &y, &z);
        EXPECT_EQ(got, c.result) << c.what;
        EXPECT_EQ(pgxp_probe_precise_vertex(kAt, drawn, c.nx, c.ny), c.result) << c.what;
        EXPECT_EQ(x, c.result ? fx(c.want_x) : c.nx * 65536) << c.what;
        EXPECT_EQ(z, 0) << c.what;
    }
    EXPECT_GE(stat(PGXP_STAT_CONSISTENCY_REJECT), 2u);
    EXPECT_GE(stat(PGXP_STAT_TOLERANCE_REJECT), 2u);
}

TEST_F(PgxpLookup, TheElevenBitWrapMovesThePreciseValueByTheDroppedPixels) {
    struct Case {
        uint32_t lo;
        int nx;
        double precise, want;
        int result;
    };
    const Case cases[] = {
        {0x0864, 100, 2148.25, 100.25, 2},  // bit 11 set: drawn at 100
        {0xF064, 100, -3996.0 + 0.25, 100.25, 2},
        {0x0064, 100, 100.25, 100.25, 2},   // nothing to fix
        {0x0864, 2148, 2148.25, 2148.25, 2}, // drawn unwrapped: nothing to fix
        {0x0864, 101, 2148.25, 0, 0},       // drawn elsewhere: inconsistent
    };
    for (const Case &c : cases) {
        const uint32_t value = word(c.lo, 5);
        put(value, c.precise, 5.0, 0x03);
        int x = 0, y = 0;
        uint16_t z = 0;
        EXPECT_EQ(pgxp_get_precise_vertex(kAt, value, c.nx, 5, &x, &y, &z), c.result) << std::hex << c.lo;
        if (c.result) {
            EXPECT_EQ(x, fx(c.want)) << std::hex << c.lo;
        }
    }
}

TEST_F(PgxpLookup, WithoutAShadowTheCacheAnswersAndAnUnknownAddressGoesStraightToIt) {
    gte_geometry_correction_set(1);
    const uint32_t value = word(40, 50);
    gte_geometry_correction_note(value, fx(40.5), fx(50.25));
    int x = 0, y = 0;
    uint16_t z = 9;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, value, 40, 50, &x, &y, &z), 1);
    EXPECT_EQ(x, fx(40.5));
    EXPECT_EQ(z, 0);
    // A shadow of another value counts a mismatch and still falls back.
    put(word(40, 51), 40.0, 51.0, 0x03);
    const uint64_t mismatches = stat(PGXP_STAT_MISMATCH);
    EXPECT_EQ(pgxp_get_precise_vertex(kAt, value, 40, 50, &x, &y, &z), 1);
    EXPECT_EQ(stat(PGXP_STAT_MISMATCH), mismatches + 1);
    // No fallback allowed: native.
    pgxp_set_position_fallback(0);
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, value, 40, 50, &x, &y, &z), 0);
    EXPECT_EQ(x, 40 * 65536);
    EXPECT_EQ(stat(PGXP_STAT_LOOKUP_FALLBACK), 2u);
}

TEST_F(PgxpLookup, DepthsProjectionsAndWordLookupsNeedTheirFlags) {
    pgxp_set_preserve_projection(1);
    pgxp_set_projection_tracking(1);
    pgxp_checkpoint_rollback(); // tracking changed the generation: start again
    pgxp_checkpoint_begin();
    const uint32_t value = word(10, 20);
    put(value, 10.0, 20.0, 0x03 | PGXP_VALID_Z | PGXP_UNCLAMPED, 0xFFFF);
    EXPECT_EQ(pgxp_get_unclamped_depth(kAt, value), 0.0f); // the record's depth float is 0
    EXPECT_EQ(pgxp_get_unclamped_depth(kAt, value + 1), 0.0f);
    PGXPProjection p{};
    EXPECT_EQ(pgxp_load_projection(kAt, value, &p), 0); // no projection record

    int x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_load_precise_word(kAt, value, &x, &y, &z), 1);
    EXPECT_EQ(z, 0xFFFF);
    // A vertex without depth: x and y written, answer 0, miss logged.
    put(value, 10.5, 20.0, 0x03);
    x = 0;
    EXPECT_EQ(pgxp_load_precise_word(kAt, value, &x, &y, &z), 0);
    EXPECT_EQ(x, fx(10.5));
    EXPECT_EQ(pgxp_load_precise_word(kAt, value + 1, &x, &y, &z), 0);
    EXPECT_EQ(pgxp_load_precise_word(0x1F801000u, value, &x, &y, &z), 0);
    const PGXPMissRecord *ring;
    uint32_t cap;
    const uint64_t n = pgxp_word_miss_ring(&ring, &cap);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(ring[0].reason, 4);
    EXPECT_EQ(ring[1].reason, 2);
    EXPECT_EQ(ring[1].stored, value);
    EXPECT_EQ(ring[2].reason, 1);
    EXPECT_EQ(stat(PGXP_STAT_WORD_NO_DEPTH), 1u);
    EXPECT_EQ(stat(PGXP_STAT_WORD_DEPTH), 1u);
}

} // namespace
